// The menus' side of a photo shoot over a real Runtime of the runtime kit, drawn on SDL's
// software renderer: the faces the screen draws, the render face's presence, the shoot and
// picture slots, the text measure, the map step and leaving.

#include "game/menu_pages/menu_photo.h"

#include "engine/input/pad_state.h"
#include "engine/ui/ui.h"
#include "game/menu/live_widget.h"
#include "game/menu_widgets/text_measure.h"
#include "game/session/game_state.h"
#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace kelv {
namespace {

using test::LayoutWidget;
using test::rect_widget;

// A page with the map window at the top left, the live view and, when asked, the render face, so
// that tests can compare a page with and without it.
LayoutWidget shoot_page(bool with_render) {
    LayoutWidget map("PhotoMapWindow");
    map.set("name", std::string("Map")).set("geometry", "rect", {"0", "0", "200", "100"});
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(map).child(rect_widget("PhotoViewFace", "View", 300, 40, 160, 120));
    if (with_render) page.child(rect_widget("PhotoRenderFace", "Render", 100, 200, 200, 150));
    return page;
}

// The members build on each other in the order declared: surface, software renderer on it, then
// the Ui. The page is started before the menus are made because they are made from its Runtime.
struct PhotoMenusKit : test::PageKit {
    SDL_Surface* surface = SDL_CreateSurface(640, 360, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    std::unique_ptr<torv::Ui> ui = std::make_unique<torv::Ui>(renderer);
    std::shared_ptr<PhotoMenus> menus;
    explicit PhotoMenusKit(bool with_render = true) {
        start(shoot_page(with_render));
        PageDrawer::Services services;
        services.renderer = renderer;
        menus = photo_menus_of(*rt, services, renderer);
    }
    ~PhotoMenusKit() {
        // Released in reverse order, with the users of the renderer first, then the renderer, then
        // the surface it draws on. The Runtime belongs to the base class and outlives them all.
        menus.reset();
        ui.reset();
        SDL_DestroyRenderer(renderer);
        SDL_DestroySurface(surface);
    }
};

// Copies of the callback's arguments, kept so that they can be checked after draw() returns.
struct Drawn {
    PhotoFace face;
    PhotoPageRect page;
    SDL_FRect pixels;
};

TEST(PhotoMenus, TheMapWindowAndTheLiveViewGoToTheScreenAtTheirRectangles) {
    PhotoMenusKit k;
    std::vector<Drawn> drawn;
    k.menus->draw(*k.ui, 80, 0.75f, [&](PhotoFace face, const PhotoPageRect& page, const SDL_FRect& pixels, float) {
        drawn.push_back({face, page, pixels});
    });
    // The page also holds a render face, but that one is not handed to the callback, so the count
    // is two.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].face, PhotoFace::map_window);
    EXPECT_FLOAT_EQ(drawn[0].page.w, 200);
    // The page rectangle stays in page units, while the pixel one is scaled and offset: 200 × 0.75
    // = 150 wide, starting at 80.
    EXPECT_FLOAT_EQ(drawn[0].pixels.x, 80);
    EXPECT_FLOAT_EQ(drawn[0].pixels.w, 150);
    EXPECT_EQ(drawn[1].face, PhotoFace::view_face);
    // 80 + 300 × 0.75 = 305; only x takes the offset, so y is 40 × 0.75 = 30.
    EXPECT_FLOAT_EQ(drawn[1].pixels.x, 80 + 300 * 0.75f);
    EXPECT_FLOAT_EQ(drawn[1].pixels.y, 40 * 0.75f);
    EXPECT_FLOAT_EQ(drawn[1].pixels.h, 120 * 0.75f);
    // An empty callback draws nothing and keeps nothing.
    k.menus->draw(*k.ui, 80, 0.75f, nullptr);
}

TEST(PhotoMenus, TheRenderFaceIsSeenOnlyWhenAPageHoldsIt) {
    PhotoMenusKit with(true);
    EXPECT_TRUE(with.menus->render_face_open());
    PhotoMenusKit without(false);
    EXPECT_FALSE(without.menus->render_face_open());
}

TEST(PhotoMenus, SlotsMeasureAndLeavingActOnTheRuntime) {
    PhotoMenusKit k;
    auto shoot = std::make_shared<menu::PhotoShoot>(photo::PhotoCourse{}, nullptr);
    k.menus->set_shoot(shoot);
    EXPECT_EQ(k.rt->photo_shoot(), shoot);
    auto picture = std::make_shared<menu::PhotoPicture>();
    k.menus->set_picture(picture);
    EXPECT_EQ(k.rt->photo_picture(), picture);
    EXPECT_EQ(k.menus->picture(), picture);

    bool before_called = false;
    // Stands for a measure that was installed earlier. Turning the menus' measure on must hide it,
    // and turning it off must bring it back.
    menu::text_measure().measure = [&](const menu::LiveWidget&, float& w, float& h) {
        before_called = true;
        w = h = 1;
    };
    k.menus->use_text_measure(true);
    float w = 0, h = 0;
    menu::text_measure().measure(*k.find("Map"), w, h);
    EXPECT_FALSE(before_called);
    k.menus->use_text_measure(false);
    menu::text_measure().measure(*k.find("Map"), w, h);
    EXPECT_TRUE(before_called);
    // The measure refers to local variables of this test, so the process-wide slot is emptied
    // before they go.
    menu::text_measure().measure = nullptr;

    // One step: the map window sizes the camera's map.
    k.menus->step_pad(torv::PadState{}, *shoot);
    // A neutral pad is enough: the map becomes ready from the step itself, not from a button.
    EXPECT_TRUE(shoot->map_ready);
    k.menus->step_menus();

    k.rt->state().options["photo_quality"] = std::string("STANDARD");
    EXPECT_EQ(k.menus->option_text("photo_quality"), "STANDARD");
    EXPECT_TRUE(k.menus->apertures().empty());
    k.menus->note("stopped: x");
    // Checked on both sides of leave(), so the end is known to come from that call and not from
    // the steps before it.
    EXPECT_FALSE(k.menus->finished());
    k.menus->leave();
    EXPECT_TRUE(k.menus->finished());
    // A null shoot empties the Runtime's slot.
    k.menus->set_shoot(nullptr);
    EXPECT_EQ(k.rt->photo_shoot(), nullptr);
}

} // namespace
} // namespace kelv

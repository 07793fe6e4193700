// The painter of menu pages for other screens, drawing a real Runtime's pages with SDL's
// software renderer: the page pass and its zoom, the side margin, course map faces, the
// cursor's catch-up and the text measure it installs.

#include "game/menu_pages/menu_painter.h"

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/transition.h"
#include "game/menu_pages/page_pass.h"
#include "game/race/photo/photo_shoot.h"
#include "game/menu_widgets/text_measure.h"
#include "tests/game/menu_pages/page_fixture.h"
#include "tests/support/jpeg_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelv::test {
namespace {

// Red, green, blue and alpha as separate texts, the form in which a layout carries property
// values.
const std::vector<std::string> kRed{"255", "0", "0", "255"};
const std::vector<std::string> kGreen{"0", "255", "0", "255"};
constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kRedPixel{255, 0, 0, 255};

// A grey JPEG of two 8 × 8 blocks across, of level 128 + dc / 8.
std::vector<std::uint8_t> grey_jpeg(int dc) {
    // The DC value is coded as a difference from the block before, so the second block's 0 repeats
    // the first one's level.
    JpegScanWriter scan;
    scan.block(dc);
    scan.block(0);
    return jpeg_join({jpeg_soi(), jpeg_flat_quant(0, 1), jpeg_block_tables(), jpeg_frame(16, 8, {{1, 0x11, 0}}),
                      jpeg_scan({{1, 0x00}}), scan.finish(), jpeg_eoi()});
}

// Runs the painter on a real Runtime. The text measure is a process-wide slot that making a
// painter may fill, so the fixture empties it before each test and puts the former one back
// afterwards.
class Painter : public PageCanvas {
protected:
    void SetUp() override {
        PageCanvas::SetUp();
        kept_measure = std::exchange(menu::text_measure().measure, nullptr);
        start();
    }

    void TearDown() override {
        // The painter goes first, while the slot still holds what it installed and the renderer it
        // draws with still exists.
        painter.reset();
        menu::text_measure().measure = std::move(kept_measure);
        PageCanvas::TearDown();
    }

    // Gives everything the fixture's one renderer, so all drawing lands on the canvas that at()
    // and lit() read. The read callback captures the fixture, so the painter must not outlive it.
    std::unique_ptr<MenuPainter> make() {
        MenuPainter::Services services;
        services.drawer.renderer = renderer;
        services.drawer.read = [this](const std::string& path) { return vfs->read(path); };
        for (auto& c : services.drawer.buttons) c = menu::TextColor{255, 255, 255, 255};
        services.models.renderer = renderer;
        services.photos = renderer;
        return make_menu_painter(std::move(services));
    }

    // Starts project "p" with `page_layout` (named "P") as its page, with the cursor project
    // when asked: its page "CursorRoot" holds an 8 × 8 red "Cursor".
    menu::Runtime& run(LayoutWidget page_layout, bool cursor = false) {
        page_layout.set("name", std::string("P"));
        if (cursor) {
            LayoutWidget root = named("RootWindow", "CursorRoot");
            root.child(colour_face("Cursor", 0, 0, 8, 8, {kRed}));
            kit.add_project("cursor", layout_root("Cursors", {root}));
        }
        // Projects are added to the kit before the Runtime is made from it, and the render context
        // is given before the project starts. The context is kept so that a test can hang a
        // transition on it.
        kit.add_project("p", layout_root("Root", {page_layout}));
        rt = kit.runtime();
        context = give_render_context(*rt);
        rt->start_project("p", "");
        EXPECT_EQ(rt->pages().size(), 1u);
        return *rt;
    }

    // Another Runtime of the same disc on project "p".
    std::unique_ptr<menu::Runtime> another() {
        // Relies on run() having added project "p" to the kit. Its render context is not kept,
        // since no test changes it.
        auto second = kit.runtime();
        give_render_context(*second);
        second->start_project("p", "");
        return second;
    }

    // Looks in the front page only, which is enough because run() expects exactly one open page.
    std::shared_ptr<menu::LiveWidget> widget(const std::string& name) const { return rt->pages().front()->child(name); }

    std::shared_ptr<menu::Object> context;
    std::unique_ptr<MenuPainter> painter;
    menu::TextMeasurer kept_measure;
};

TEST_F(Painter, AHalfZoomDrawsAndRecordsThePagesAboutThePageCentre) {
    LayoutWidget page("RootWindow");
    page.child(colour_face("Box", 0, 0, 200, 100, {kRed}));
    run(page);
    // A point moves to centre + (point - centre) × 0.5, so (640, 480) becomes 320 + 160 = 480 and
    // 240 + 120 = 360.
    const menu::Affine zoom = page_zoom(0.5f);
    float x = 0, y = 0;
    zoom.apply(640, 480, x, y);
    EXPECT_EQ(x, 480.0f);
    EXPECT_EQ(y, 360.0f);
    // The list starts with one empty entry, which must be gone afterwards: a pass replaces the
    // boxes of the last one and does not add to them.
    std::vector<menu::DrawnBox> boxes{{}};
    draw_open_pages(*drawer, *rt, boxes, 0, 1, zoom, 1);
    // The drawer may point at the caller's list only during the pass, or a later draw would write
    // to a list that may no longer exist.
    EXPECT_EQ(drawer->boxes, nullptr);
    const menu::LiveWidget* box = widget("Box").get();
    const auto found = std::find_if(boxes.begin(), boxes.end(), [box](const auto& b) { return b.widget == box; });
    ASSERT_NE(found, boxes.end());
    // The box (0, 0, 200, 100) becomes 320 - 160 = 160 across and 240 - 120 = 120 down, at half
    // its size. The pixels below are taken just inside and just outside these edges.
    EXPECT_EQ(found->box.x, 160.0f);
    EXPECT_EQ(found->box.y, 120.0f);
    EXPECT_EQ(found->box.width, 100.0f);
    EXPECT_EQ(found->box.height, 50.0f);
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const auto& b) { return b.widget == nullptr; }), 0);
    EXPECT_EQ(at(161, 121), kRedPixel);
    EXPECT_EQ(at(258, 168), kRedPixel);
    EXPECT_EQ(at(262, 121), kBlack);
    EXPECT_EQ(at(161, 172), kBlack);
    EXPECT_EQ(at(10, 10), kBlack);
}

TEST_F(Painter, ACrossTransitionZoomsAndFadesThePagesItDraws) {
    LayoutWidget page("RootWindow");
    page.child(colour_face("Box", 400, 300, 40, 20, {kRed}));
    run(page);
    auto cross = menu::make_transition("MCrossTransition");
    // The painter finds the transition through the render context, so it takes effect without
    // being passed to draw().
    context->set("transition", cross->as_value());
    cross->running = true;
    cross->phase = 2;
    cross->cross = 0.5f; // zoom 1 + 0.5², opacity 0.5
    cross->type = 0;
    painter = make();
    painter->draw(*rt, 0, 1);
    // (400, 300, 40, 20) zoomed 1.25 about (320, 240): (420, 315, 50, 25).
    const Pixel inside = at(421, 316);
    // Red at opacity 0.5 over black gives 127.5; the tolerance of 2 allows for the renderer's
    // rounding.
    EXPECT_NEAR(inside.r, 128, 2);
    EXPECT_EQ(inside.g, 0);
    EXPECT_NEAR(at(468, 338).r, 128, 2);
    // This point lies inside the box as laid out but left of its zoomed place, so red here would
    // mean an unzoomed draw.
    EXPECT_EQ(at(405, 305), kBlack);
    EXPECT_EQ(at(472, 316), kBlack);
}

TEST_F(Painter, AnOffsetAtScaleTwoGivesAMarginThatReachesTheWindowEdge) {
    LayoutWidget page("RootWindow");
    page.child(colour_face("Band", 0, 10, 640, 20, {kGreen}));
    run(page);
    painter = make();
    painter->draw(*rt, 160, 2); // a side margin of 80 units: 160 pixels
    // Page x 0 falls on pixel 160, so columns 0 to 159 can be green only through the margin. The
    // band's y 10 to 30 covers rows 20 to 60 at scale 2.
    EXPECT_EQ(at(0, 40), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(159, 21), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(0, 61), kBlack);
    wipe();
    // The margin is the offset divided by the scale, so a scale of 0 has to be caught before the
    // division.
    painter->draw(*rt, 160, 0); // no scale: nothing is drawn and no margin
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
}

TEST_F(Painter, CourseMapFacesGoToTheScreensDrawerOrNowhere) {
    LayoutWidget page("RootWindow");
    page.child(boxed("RaceCourseMapFace", "Map", 100, 50, 200, 100));
    run(page);
    painter = make();
    // With no drawer set the face is passed over, and the page draws without it.
    painter->draw(*rt, 80, 0.75f);
    EXPECT_EQ(lit(0, 0, 640, 480), 0);

    struct Call {
        std::string name;
        SDL_FRect pixels;
        float scale;
        float opacity;
    };
    std::vector<Call> calls;
    painter->course_map_drawer = [&](const menu::LiveWidget& w, const SDL_FRect& pixels, float scale, float opacity) {
        calls.push_back({w.name, pixels, scale, opacity});
    };
    painter->draw(*rt, 80, 0.75f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "Map");
    // Offset plus page position times scale: 80 + 100 × 0.75 = 155 across. Down there is no
    // offset: 50 × 0.75 = 37.5.
    EXPECT_FLOAT_EQ(calls[0].pixels.x, 155);
    EXPECT_FLOAT_EQ(calls[0].pixels.y, 37.5f);
    EXPECT_FLOAT_EQ(calls[0].pixels.w, 150);
    EXPECT_FLOAT_EQ(calls[0].pixels.h, 75);
    EXPECT_FLOAT_EQ(calls[0].scale, 0.75f);
    EXPECT_FLOAT_EQ(calls[0].opacity, 1);
}

TEST_F(Painter, PhotoFacesShowThePhotoOfTheRuntimeDrawnLast) {
    LayoutWidget page("RootWindow");
    page.child(boxed("PhotoRenderFace", "Photo", 100, 100, 160, 80));
    run(page);
    auto second = another();
    painter = make();
    painter->draw(*rt, 0, 1);
    EXPECT_EQ(lit(0, 0, 640, 480), 0); // no photo yet
    // Level 128 + 64 / 8 = 136 is 0x88 and 128 - 64 / 8 = 120 is 0x78, so the grey on the canvas
    // tells whose photo was drawn.
    for (auto [runtime, dc] : {std::pair{rt.get(), 64}, std::pair{second.get(), -64}}) {
        runtime->set_photo_picture(std::make_shared<menu::PhotoPicture>());
        runtime->photo_picture()->jpeg = grey_jpeg(dc);
    }
    painter->draw(*rt, 0, 1);
    EXPECT_EQ(at(180, 140), (Pixel{0x88, 0x88, 0x88, 255}));
    wipe();
    // The same painter now draws the other Runtime and must not show the photo it drew for the
    // first.
    painter->draw(*second, 0, 1);
    EXPECT_EQ(at(180, 140), (Pixel{0x78, 0x78, 0x78, 255}));
}

// The cursor's 8-unit box is drawn from its position minus 4 to plus 4, and 8 units down.
TEST_F(Painter, TheCursorCatchesUpAtMostTenFramesADraw) {
    LayoutWidget page("RootWindow");
    page.child(layout_button("A", 20, 200, 40, 40).set("cursor_align", 2.0));
    page.child(layout_button("B", 520, 200, 40, 40).set("cursor_align", 2.0));
    run(page, true);
    rt->set_focus(*rt->pages().front(), widget("A"));
    painter = make();
    // Steps are counted from the difference between this frame number and the one at the last
    // draw.
    rt->set_frame(1);
    painter->draw(*rt, 0, 1);
    // The first step snaps to A's target: the middle of its bottom edge, 2 units in.
    EXPECT_EQ(at(40, 242), kRedPixel);

    rt->set_focus(*rt->pages().front(), widget("B"));
    // 25 frames have passed since frame 1, but only 10 may be caught up.
    rt->set_frame(26);
    wipe();
    painter->draw(*rt, 0, 1);
    // 10 steps of 15 % towards x 540: 540 - 500 × 0.85^10 = 441.6 (9 steps: 424.2, 11: 456.3).
    EXPECT_EQ(at(441, 242), kRedPixel);
    // The box covers about x 437.6 to 445.6. One step fewer would light this strip and one step
    // more the next, so together they pin the count to 10.
    EXPECT_EQ(lit(400, 236, 436, 250), 0);
    EXPECT_EQ(lit(447, 236, 500, 250), 0);

    wipe();
    painter->draw(*rt, 0, 1); // the same frame again: no step
    EXPECT_EQ(at(441, 242), kRedPixel);

    rt->set_frame(1); // counting again from 0: one step, to 540 - 98.4 × 0.85 = 456.3
    wipe();
    painter->draw(*rt, 0, 1);
    EXPECT_EQ(at(456, 242), kRedPixel);
    // The strip holds the cursor's previous place, so it is empty only if the step was taken.
    EXPECT_EQ(lit(400, 236, 451, 250), 0);
}

TEST_F(Painter, InstallsItsTextMeasureOnlyWhereThereIsNoneAndEmptiesOnlyItsOwn) {
    LayoutWidget page("RootWindow");
    page.child(boxed("TextFace", "T", 0, 0, 200, 20).set("text", std::string("HELLO")).set("font", std::string("sw_16")));
    run(page);
    auto first = make();
    ASSERT_TRUE(static_cast<bool>(menu::text_measure().measure));
    float width = 0, height = 0;
    menu::text_measure().measure(*widget("T"), width, height);
    EXPECT_EQ(width, 50.0f); // five glyphs advancing 10
    auto second = make();
    second.reset(); // it found the first's measure there and leaves it
    EXPECT_TRUE(static_cast<bool>(menu::text_measure().measure));
    first.reset();
    EXPECT_FALSE(static_cast<bool>(menu::text_measure().measure));

    // Another screen's measure, present at the painter's making or installed later, stays.
    int others = 0;
    const menu::TextMeasurer other = [&others](const menu::LiveWidget&, float& w, float& h) {
        ++others;
        w = h = 1;
    };
    // First the other measure is there before the painter is made; then the painter installs its
    // own and the other replaces it. In both orders the painter's end must leave the slot alone.
    for (const bool before : {true, false}) {
        menu::text_measure().measure = before ? other : nullptr;
        auto painter_now = make();
        if (!before) menu::text_measure().measure = other;
        painter_now.reset();
        ASSERT_TRUE(static_cast<bool>(menu::text_measure().measure)) << before;
        others = 0;
        // Calling it shows that the slot holds the other measure itself, not just something
        // callable. It counts in a local variable, so it must be out of the slot once the test is
        // over; TearDown sees to that.
        menu::text_measure().measure(*widget("T"), width, height);
        EXPECT_EQ(others, 1) << before;
    }
}

} // namespace
} // namespace kelv::test

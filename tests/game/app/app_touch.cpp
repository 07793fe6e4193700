// The shell's touch parts on an App forced to touch with KELV_TOUCH: the menu top row and
// the player's saved placements.

#include "game/app/app.h"
#include "game/app/updates.h"
#include "game/shell/screen_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A screen that shows the menu touch controls.
class MenuTouchScreen final : public kelv::Screen {
public:
    void update(kelv::App&, double) override {}
    void render(kelv::App&, torv::Ui&) override {}
    torv::TouchLayout touch_layout() const override { return torv::TouchLayout::Menu; }
};

// A race-like screen: menu controls in the top row, the back key as Start.
class TopRowScreen final : public kelv::Screen {
public:
    void update(kelv::App&, double) override { ++updates; }
    void render(kelv::App&, torv::Ui&) override {}
    torv::TouchLayout touch_layout() const override { return torv::TouchLayout::Menu; }
    bool touch_top_row() const override { return true; }
    bool back_is_start() const override { return true; }
    int updates = 0;
};

struct TouchApp {
    kelv::test::TempDir dir;
    kelv::App app;
    bool up = false;
    explicit TouchApp(const std::string& config = {}, const std::string& display = {}) {
        if (!config.empty()) kelv::test::write_file(dir / "config.ini", config);
        SDL_setenv_unsafe("SDL_VIDEODRIVER", display.empty() ? "offscreen" : "x11", 1);
        if (!display.empty()) SDL_setenv_unsafe("DISPLAY", display.c_str(), 1);
        SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
        SDL_setenv_unsafe("KELV_TOUCH", "1", 1);
        std::vector<std::string> args = {"kelv", "--headless", "--pace", "off", "--no-gpu"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        app.set_screens(kelv::shell::screen_table());
        up = app.init(static_cast<int>(argv.size()), argv.data());
        SDL_unsetenv_unsafe("KELV_TOUCH");
    }
};

TEST(AppTouch, TopRowPlacesTheFourMenuControls) {
    TouchApp t;
    ASSERT_TRUE(t.up);
    ASSERT_TRUE(t.app.touch_on());
    torv::TouchControls& c = t.app.touch().controls;
    EXPECT_TRUE(c.touched);
    EXPECT_EQ(c.config.placement("menu.select").to_string(), "left 20 top 36");
    EXPECT_EQ(c.config.placement("menu.start").to_string(), "right 20 top 36");
    EXPECT_EQ(c.config.placement("menu.l1").to_string(), "");
    t.app.place_touch_top(true);
    EXPECT_EQ(c.config.placement("menu.l1").to_string(), "center -66 top 10");
    EXPECT_EQ(c.config.placement("menu.select").to_string(), "center -22 top 10");
    EXPECT_EQ(c.config.placement("menu.start").to_string(), "center 22 top 10");
    EXPECT_EQ(c.config.placement("menu.r1").to_string(), "center 66 top 10");
    // The settings document is not changed.
    EXPECT_FALSE(t.app.settings().get("touch", "menu.l1"));
}

TEST(AppTouch, SavedPlacementIsNeverOverriddenAndSizeScalesTheRow) {
    TouchApp t("[touch]\nsize = 1.5\nmenu.start = left 100 bottom 100\n");
    ASSERT_TRUE(t.up);
    torv::TouchControls& c = t.app.touch().controls;
    t.app.place_touch_top(true);
    EXPECT_EQ(c.config.placement("menu.start").to_string(), "left 100 bottom 100");
    EXPECT_EQ(c.config.placement("menu.r1").to_string(), "center 99 top 15");
    t.app.place_touch_top(false);
    EXPECT_EQ(c.config.placement("menu.start").to_string(), "left 100 bottom 100");
    EXPECT_EQ(c.config.placement("menu.select").to_string(), "left 30 top 54");
}

// A finger as SDL reports it: normalised to the window, at a canvas point.
SDL_Event finger_event(kelv::App& app, SDL_EventType type, SDL_FingerID id, float x, float y) {
    float wx = 0, wy = 0;
    EXPECT_TRUE(SDL_RenderCoordinatesToWindow(app.renderer(), x, y, &wx, &wy));
    int ww = 0, wh = 0;
    SDL_GetWindowSize(app.window(), &ww, &wh);
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchID = 3;
    e.tfinger.fingerID = id;
    e.tfinger.windowID = SDL_GetWindowID(app.window());
    e.tfinger.x = wx / static_cast<float>(ww);
    e.tfinger.y = wy / static_cast<float>(wh);
    e.tfinger.pressure = 1.0f;
    return e;
}

TEST(AppTouch, FingersThroughTheShellReachThePadsInARealWindow) {
    kelv::test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    {
        TouchApp t({}, x.display());
        ASSERT_TRUE(t.up);
        int ww = 0, wh = 0;
        SDL_GetWindowSize(t.app.window(), &ww, &wh);
        EXPECT_EQ(ww, 1280);
        EXPECT_EQ(wh, 720);
        t.app.push(std::make_unique<MenuTouchScreen>());
        t.app.iterate();
        torv::TouchControls& c = t.app.touch().controls;
        ASSERT_TRUE(c.visible());
        const torv::TouchControls::Widget* cross = nullptr;
        for (const auto& w : c.widgets)
            if (w.key == "menu.buttons" && w.button == torv::PadButton::Cross) cross = &w;
        ASSERT_NE(cross, nullptr);
        const float cx = cross->x, cy = cross->y;
        // The 1280 by 720 window shows the 640 by 360 canvas at twice its size, and the safe
        // area keeps 3 % of 720 pixels (10.8 units) from every edge.
        const float screen[4] = {0, 0, 640, 360};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.screen[i], screen[i]) << i;
            EXPECT_NEAR(c.insets[i], 10.8f, 0.001f) << i;
        }

        const std::uint32_t bit = torv::pad_bit(torv::PadButton::Cross);
        t.app.event(finger_event(t.app, SDL_EVENT_FINGER_DOWN, 11, cx, cy));
        t.app.iterate();
        EXPECT_TRUE(t.app.input()->touch_pad(0).buttons & bit);
        EXPECT_TRUE(t.app.input()->menu_pad(0).buttons & bit);
        EXPECT_TRUE(t.app.menu_input().pressed & bit);
        // Console glyphs while the controls show: Cross is U+21E3.
        EXPECT_FALSE(torv::Ui::prompts_keyboard());
        EXPECT_EQ(torv::Ui::prompts().texts[static_cast<std::size_t>(torv::Prompt::Cross)], "\xF3\xB2\x87\xA3");

        t.app.event(finger_event(t.app, SDL_EVENT_FINGER_UP, 11, cx, cy));
        t.app.iterate();
        EXPECT_FALSE(t.app.input()->touch_pad(0).buttons & bit);
        EXPECT_FALSE(t.app.input()->menu_pad(0).buttons & bit);

        // A finger on free canvas presses nothing and is left to the screens.
        t.app.event(finger_event(t.app, SDL_EVENT_FINGER_DOWN, 12, 320, 180));
        t.app.iterate();
        EXPECT_EQ(t.app.input()->touch_pad(0).buttons, 0u);

        // A key hides the Auto controls: the prompts no longer come from the touch table.
        SDL_Event key{};
        key.type = SDL_EVENT_KEY_DOWN;
        key.key.scancode = SDL_SCANCODE_A;
        key.key.down = true;
        key.key.windowID = SDL_GetWindowID(t.app.window());
        t.app.event(key);
        t.app.iterate();
        EXPECT_FALSE(c.visible());
        EXPECT_TRUE(torv::Ui::prompts_keyboard());
    }
    SDL_unsetenv_unsafe("DISPLAY");
}

// While the update dialog holds input, the touch overlay is laid out for no screen (no top
// row, no controls) and the back key presses Triangle on a screen whose back key is Start.
TEST(AppTouch, AModalDialogTurnsTheOverlayOffAndMakesBackATriangle) {
    TouchApp t;
    ASSERT_TRUE(t.up);
    auto owned = std::make_unique<TopRowScreen>();
    TopRowScreen* screen = owned.get();
    t.app.push(std::move(owned));
    t.app.iterate();
    torv::TouchControls& c = t.app.touch().controls;
    EXPECT_EQ(c.layout, torv::TouchLayout::Menu);
    EXPECT_EQ(c.config.placement("menu.l1").to_string(), "center -66 top 10");

    SDL_Event back{};
    back.type = SDL_EVENT_KEY_DOWN;
    back.key.scancode = SDL_SCANCODE_AC_BACK;
    back.key.down = true;
    const std::uint32_t start = torv::pad_bit(torv::PadButton::Start);
    const std::uint32_t triangle = torv::pad_bit(torv::PadButton::Triangle);
    t.app.event(back);
    t.app.iterate();
    EXPECT_TRUE(t.app.menu_input().held & start);
    EXPECT_FALSE(t.app.menu_input().held & triangle);
    t.app.iterate();

    kelv::Updates& dialog = kelv::updates();
    dialog.set_answer(t.app, kelv::net::VersionAnswer{torv::net::GameVersion{9, 0, 0, {}}, {}, ""});
    dialog.open_dialog();
    ASSERT_TRUE(dialog.holds_input());
    const int updated = screen->updates;
    t.app.iterate();
    EXPECT_EQ(screen->updates, updated) << "the dialog takes the frame";
    EXPECT_EQ(c.layout, torv::TouchLayout::None);
    EXPECT_EQ(c.config.placement("menu.l1").to_string(), "");
    t.app.event(back);
    t.app.iterate();
    EXPECT_TRUE(t.app.menu_input().held & triangle);
    EXPECT_FALSE(t.app.menu_input().held & start);
    dialog.close_dialog(t.app, false);
}

} // namespace

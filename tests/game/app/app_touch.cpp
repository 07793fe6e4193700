// The shell's touch parts on an App forced to touch with KELV_TOUCH: the menu top row and
// the player's saved placements.

#include "game/app/app.h"
#include "game/shell/screen_table.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TouchApp {
    kelv::test::TempDir dir;
    kelv::App app;
    bool up = false;
    explicit TouchApp(const std::string& config = {}) {
        if (!config.empty()) kelv::test::write_file(dir / "config.ini", config);
        SDL_setenv_unsafe("SDL_VIDEODRIVER", "offscreen", 1);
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

} // namespace

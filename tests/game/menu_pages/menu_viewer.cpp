// The game screen and the developer viewer over a synthetic disc, on an App brought up
// headless without a GPU context.

#include "engine/base/frame_clock.h"
#include "game/app/app.h"
#include "game/menu_pages/menu_pages.h"
#include "game/menu_widgets/menu_text.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/child_process.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/running_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace kelv::test {
namespace {

std::filesystem::path menu_disc(const TempDir& dir) {
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(layout_button("Go", 10, 10, 40, 20));
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {LayoutWidget("Window"), start_page}).text(), false},
    };
    return make_game_iso(dir / "game.iso", full_disc(files));
}

// A disc whose start project finishes as soon as its page loads and names no next project.
std::filesystem::path finishing_disc(const TempDir& dir) {
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage"));
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    const std::string script =
        "MODULE_DEFINE StartRoot x\nFUNCTION_DEFINE onLoad(c)\n  VARIABLE_PUSH c 0\n  EVAL\n"
        "  ATTRIBUTE_PUSH finish\n  CALL 0\n  POP\nend\nSET_STATE 0\n";
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {start_page}).text(), false},
        {"projects/start/start.adc", assemble_adch(script, "start"), true},
    };
    return make_game_iso(dir / "game.iso", full_disc(files));
}

class MenuSwitchEnv {
public:
    explicit MenuSwitchEnv(const char* value) { setenv("KELV_MENU", value, 1); }
    ~MenuSwitchEnv() { unsetenv("KELV_MENU"); }
};

TEST(MenuViewerScreen, TheGameScreenBootsTheDiscsMenusOverTheHub) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = menu_disc(dir);
    LogCapture log;
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.frames(5);
    EXPECT_EQ(run.app.screen_count(), 2u);
    EXPECT_TRUE(log.starting("Menu viewer: ").empty());
    ASSERT_NE(run.app.top(), nullptr);
    EXPECT_TRUE(run.app.top()->follows_aspect());
    EXPECT_EQ(run.app.top()->touch_layout(), torv::TouchLayout::Menu);
    EXPECT_TRUE(static_cast<bool>(menu::text_measure().measure));
    run.app.pop();
    run.frames(1);
    EXPECT_EQ(run.app.screen_count(), 1u);
    EXPECT_FALSE(static_cast<bool>(menu::text_measure().measure)); // gone with the running screen
}

TEST(MenuViewerScreen, AFinishedProjectBringsUpTheQuickLoadingPageAndTakesItDown) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = finishing_disc(dir);
    LogCapture log;
    // A picture far beyond the frames run puts the App on the fixed 1/60 s step; --fast keeps
    // it from waiting for the wall clock.
    RunningApp run({iso.string(), "--shot", (dir.path() / "never.png").string(), "--shot-frame", "100000", "--fast"});
    ASSERT_TRUE(run.up);
    ASSERT_TRUE(torv::frame_clock::fixed());
    for (int i = 0; i < 400 && log.starting("Loading page (").empty(); ++i) run.frames(1);
    const auto lines = log.starting("Loading page (");
    ASSERT_EQ(lines.size(), 1u);
    float seconds = 0;
    ASSERT_EQ(std::sscanf(lines[0].text.c_str(), "Loading page (quick): %f s", &seconds), 1) << lines[0].text;
    // Ready at 0.25 s, down 0.25 s after its end time: 30 steps of 1/60 s, or 31 where the
    // summed steps fall just short of a bound; logged with two decimals.
    EXPECT_GE(seconds, 0.50f - 1e-3f);
    EXPECT_LE(seconds, 0.52f + 1e-3f);
    EXPECT_EQ(run.app.screen_count(), 2u); // the menus keep running on nothing
}

TEST(MenuViewerScreen, BootOffClosesTheGameScreenAtItsFirstFrame) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = menu_disc(dir);
    MenuSwitchEnv env("boot=0");
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.frames(3);
    EXPECT_EQ(run.app.screen_count(), 1u);
}

TEST(MenuViewerScreen, TheDeveloperViewerWaitsWithoutRunning) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = menu_disc(dir);
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.app.push(make_menu_viewer(run.app));
    run.frames(3);
    ASSERT_EQ(run.app.screen_count(), 3u);
    EXPECT_FALSE(run.app.top()->follows_aspect());
    EXPECT_FALSE(run.app.top()->update_prompts());
}

TEST(MenuViewerScreen, TheDeveloperSwitchesOpenAProjectAndRunIt) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = menu_disc(dir);
    MenuSwitchEnv env("project=start,page=StartPage,run=1");
    LogCapture log;
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.app.push(make_menu_viewer(run.app));
    run.frames(3);
    ASSERT_EQ(run.app.screen_count(), 3u);
    EXPECT_TRUE(run.app.top()->follows_aspect()); // the menus run on the opened project
    EXPECT_TRUE(log.starting("Menu viewer: ").empty());
}

TEST(MenuViewerScreen, WithoutADiscTheGameCannotStartAndShowsWhy) {
    LogCapture log;
    RunningApp run;
    ASSERT_TRUE(run.up);
    run.frames(1);
    const std::size_t before = run.app.screen_count();
    run.app.push(make_game_screen(run.app, ""));
    run.frames(4);
    EXPECT_EQ(run.app.screen_count(), before + 1); // the error waits for Cross or Triangle
    EXPECT_EQ(log.count("Menu viewer: no layout for project boot"), 1u);
}

} // namespace
} // namespace kelv::test

// A running App's frame: first screens from the command line, the script's presses reaching
// the top screen through the one menu pad, the fixed step of picture runs.

#include "game/app/app.h"
#include "tests/support/running_app.h"
#include "tests/support/game_disc.h"

#include <gtest/gtest.h>

using kelv::App;
using kelv::test::RunningApp;
using kelv::test::TempDir;

namespace {

// Records the menu presses it sees while on top.
class PressScreen : public kelv::Screen {
public:
    std::vector<std::uint16_t> pressed;
    void update(App& app, double) override { pressed.push_back(app.menu_input().pressed); }
    void render(App&, torv::Ui&) override {}
};

} // namespace

TEST(AppRun, ScriptPressesReachTheTopScreenOnce) {
    RunningApp run({"--keys", "wait2,cross,wait10,triangle"});
    ASSERT_TRUE(run.up);
    run.frames(1); // the setup screen
    auto screen = std::make_unique<PressScreen>();
    PressScreen* s = screen.get();
    run.app.push(std::move(screen));
    run.frames(30);
    int crosses = 0, triangles = 0;
    for (std::uint16_t p : s->pressed) {
        crosses += (p & torv::pad_bit(torv::PadButton::Cross)) != 0;
        triangles += (p & torv::pad_bit(torv::PadButton::Triangle)) != 0;
    }
    EXPECT_EQ(crosses, 1);
    EXPECT_EQ(triangles, 1);
    run.app.shutdown();
}

TEST(AppRun, FirstScreensByName) {
    TempDir discs;
    auto iso = kelv::test::make_game_iso(discs / "game.iso", kelv::test::full_disc({{"data/a.bin", "x"}}));
    struct Case {
        std::vector<std::string> args;
        std::size_t screens;
    } cases[] = {
        {{}, 2},                              // the hub and the game
        {{"--screen", "hub"}, 1},             // the hub alone
        {{"--screen", "race"}, 1},            // refused: the disc has no car database
        {{"--screen", "settings"}, 2},
        {{"--screen", "cars"}, 3},            // the hub twice, the second opening its cars entry
        {{"--screen", "nosuch"}, 1},
        {{"--browse", "data/a.bin"}, 2},
        {{"--sweep", "list.txt", "--screen", "race"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back(iso.string());
        RunningApp run(args);
        ASSERT_TRUE(run.up);
        run.frames(1);
        EXPECT_EQ(run.app.screen_count(), c.screens);
        run.app.shutdown();
    }
}

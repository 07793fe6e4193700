// A running App's frame: first screens from the command line, the script's presses reaching
// the top screen through the one menu pad, the fixed step of picture runs.

#include "engine/base/ini.h"
#include "game/app/app.h"
#include "tests/support/running_app.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using kelv::App;
using kelv::test::RunningApp;
using kelv::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Readable sections around what a start must not lose quietly.
std::string around(const std::string& damage) {
    return "[audio]\nmusic_volume = 0.25\n" + damage + "\n[music]\nshow_song = off\n";
}

std::string noise(std::size_t n) {
    std::mt19937 random(302);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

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

TEST(AppRun, ADamagedConfigIsKeptAsideAndNamedAndItsReadableSectionsStay) {
    struct Case {
        const char* label;
        std::string text;
        bool damaged;
    } cases[] = {
        {"4 KiB of random bytes", around(noise(4096)), true},
        {"a 1 MiB line", around(std::string(1 << 20, 'x')), true},
        {"a readable file", around("; a comment\n[video]\nshow_fps = off"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        kelv::test::LogCapture log;
        RunningApp run({}, [&](const fs::path& data) { kelv::test::write_file(data / "config.ini", c.text); });
        ASSERT_TRUE(run.up);
        run.frames(2);
        const fs::path kept = run.dir / "config.ini.bad";
        EXPECT_EQ(run.app.sound_settings().music_volume, 0.25f);
        EXPECT_FALSE(run.app.show_song());
        if (c.damaged) {
            ASSERT_TRUE(fs::exists(kept));
            EXPECT_EQ(kelv::test::read_file(kept), c.text);
            EXPECT_EQ(log.count_containing(kept.string()), 1);
            EXPECT_NE(run.app.start_notice().find("config.ini.bad"), std::string::npos) << run.app.start_notice();
        } else {
            EXPECT_FALSE(fs::exists(kept));
            EXPECT_EQ(log.count_containing("config.ini.bad"), 0);
            EXPECT_EQ(run.app.start_notice(), "");
        }
        // The first write keeps every readable section and leaves the copy as it was.
        run.app.set_sound(run.app.sound_settings());
        const auto written = torv::IniDocument::load((run.dir / "config.ini").string());
        ASSERT_TRUE(written);
        EXPECT_EQ(written->get("audio", "music_volume"), "0.25");
        EXPECT_EQ(written->get("music", "show_song"), "off");
        if (c.damaged) {
            EXPECT_EQ(kelv::test::read_file(kept), c.text);
        }
        run.app.shutdown();
    }
}

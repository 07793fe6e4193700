// The shell's optional services in a running App: presence started by init only as the run
// mode allows, the race entry's failures, and a --record run through Debian's ffmpeg on the
// fixed frame clock.

#include "game/app/app.h"
#include "game/app/presence.h"
#include "game/race/screen/race_session.h"
#include "game/shell/screen_table.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kelv::test::TempDir;

bool init(kelv::App& app, const TempDir& dir, std::vector<std::string> extra) {
    SDL_setenv_unsafe("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
    std::vector<std::string> args = {"kelv", "--headless", "--no-gpu"};
    // The extra arguments must go in before argv is filled: growing the vector later could move
    // its strings and leave argv pointing at freed memory.
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    app.set_screens(kelv::shell::screen_table());
    return app.init(static_cast<int>(argv.size()), argv.data());
}

struct DiscordCase {
    const char* name;
    const char* value; // null: unset
    bool starts;
};

class AppPresence : public ::testing::TestWithParam<DiscordCase> {};

// Each case has the status switched on in config.ini and runs with the same arguments, so
// KELV_DISCORD alone decides: 1 and 10 start the client, while 0, the empty value and no value do
// not.
TEST_P(AppPresence, UnattendedRunStartsOnlyWhenKelvDiscordBeginsWithOne) {
    const DiscordCase c = GetParam();
    TempDir dir;
    kelv::test::write_file(dir / "config.ini", "[discord]\nstatus = on\napp_id = 123\n");
    // No chat application listens in these folders.
    SDL_setenv_unsafe("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    SDL_setenv_unsafe("TMPDIR", dir.path().c_str(), 1);
    // A null value removes the variable instead of setting it to nothing, which keeps "unset" and
    // "empty" two different cases.
    if (c.value) SDL_setenv_unsafe("KELV_DISCORD", c.value, 1);
    else SDL_unsetenv_unsafe("KELV_DISCORD");
    {
        kelv::App app;
        ASSERT_TRUE(init(app, dir, {"--pace", "off"}));
        EXPECT_EQ(kelv::discord_status().client.running(), c.starts);
        EXPECT_EQ(kelv::discord_status().available, c.starts);
        // discord_status() is reached without the App and can still be asked after shutdown, which
        // has to stop the client itself.
        app.shutdown();
        EXPECT_FALSE(kelv::discord_status().client.running());
    }
    // The environment belongs to the whole process. Left set, these would point later tests at a
    // folder that is gone.
    SDL_unsetenv_unsafe("KELV_DISCORD");
    SDL_unsetenv_unsafe("XDG_RUNTIME_DIR");
    SDL_unsetenv_unsafe("TMPDIR");
}

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores and no empty name, hence words instead of the values themselves.
INSTANTIATE_TEST_SUITE_P(Values, AppPresence,
                         ::testing::Values(DiscordCase{"unset", nullptr, false}, DiscordCase{"zero", "0", false},
                                           DiscordCase{"empty", "", false}, DiscordCase{"one", "1", true},
                                           DiscordCase{"ten", "10", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shell's "race" entry logs a failure and answers no screen, unless its caller (the home
// screen, the sweep) asks for the failure itself.
TEST(ShellRace, AFailureIsLoggedOrThrownWhenTheFlagIsSet) {
    TempDir dir;
    kelv::App app;
    ASSERT_TRUE(init(app, dir, {"--pace", "off"}));
    const kelv::ScreenTable table = kelv::shell::screen_table();
    const kelv::ScreenFactory& race = table.at("race");
    kelv::ScreenArgs args;
    {
        kelv::test::LogCapture log;
        EXPECT_EQ(race(app, args), nullptr);
        EXPECT_TRUE(log.has(std::string("Drive: ") + kelv::kNoCarsAndCourses));
    }
    // With the flag set the same failure arrives as an exception carrying the bare text, without
    // the "Drive: " prefix. The loop at the end checks that it is not logged as well, since the
    // caller that asked for it does the reporting.
    args.flag = true;
    kelv::test::LogCapture log;
    try {
        race(app, args);
        ADD_FAILURE() << "no failure came through";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), kelv::kNoCarsAndCourses);
    }
    for (const std::string& line : log.texts()) EXPECT_EQ(line.rfind("Drive: ", 0), std::string::npos) << line;
    app.shutdown();
}

TEST(AppRecorder, EveryStepIsExactlyOneSixtiethAndTheMusicStaysSilent) {
    if (!kelv::test::require_program("ffmpeg")) return;
    TempDir dir;
    kelv::test::write_file(dir / "config.ini", "[audio]\nmusic_volume = 0.70\n");
    const std::string video = (dir / "out.mkv").string();
    kelv::App app;
    ASSERT_TRUE(init(app, dir, {"--record", video, "--record-frames", "6"}));
    ASSERT_NE(app.recorder(), nullptr);
    ASSERT_NE(app.audio(), nullptr);
    // The setting and the level in use are separate: the player's 0.70 is kept while the music
    // plays at 0.
    EXPECT_EQ(app.sound_settings().music_volume, 0.7f);
    EXPECT_EQ(app.audio()->music_volume(), 0.0f);
    // A change of the setting while recording is saved but still not heard.
    kelv::App::Sound sound = app.sound_settings();
    sound.music_volume = 0.9f;
    app.set_sound(sound);
    EXPECT_EQ(app.audio()->music_volume(), 0.0f);

    std::vector<std::uint64_t> steps;
    // Taken before the loop, so the first step is measured from where init left the clock.
    std::uint64_t last = app.frame_time_ns();
    SDL_AppResult result = SDL_APP_CONTINUE;
    // The limit of 20 ends the test if the recording never finishes. With 6 frames asked for, the
    // sixth call must return success, which leaves exactly six steps.
    for (int i = 0; i < 20 && result == SDL_APP_CONTINUE; ++i) {
        result = app.iterate();
        steps.push_back(app.frame_time_ns() - last);
        last = app.frame_time_ns();
        EXPECT_EQ(app.audio()->music_volume(), 0.0f);
    }
    EXPECT_EQ(result, SDL_APP_SUCCESS);
    // A second is 1,000,000,000 ns; divided by 60 it is 16,666,666.67, cut to whole nanoseconds.
    // Equal steps show that real time does not leak into the frame clock.
    EXPECT_EQ(steps, std::vector<std::uint64_t>(6, 16'666'666u));
    // The count has to be read before shutdown, which drops the recorder.
    EXPECT_EQ(app.recorder()->frames, 6);
    app.shutdown();
    EXPECT_EQ(app.recorder(), nullptr);
}

} // namespace

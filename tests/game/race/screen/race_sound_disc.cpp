// A scripted race on a synthetic disc whose course has a sound section and whose sound folder
// has the effect index and banks, run by the application (headless, drawn on the test's X
// server) with the sound log on and SDL's dummy audio driver: the race sound takes the
// application's driver, the countdown calls are logged, the crowd sounds on its held note, and
// no sound warning is logged but the car's missing engine bank.

#include "game/app/app.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/race_session.h"
#include "game/sound/app_sound.h"
#include "game/sound/race_sound.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sound_driver_kit.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/race_songs.h"
#include "tests/support/race_world_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kelv {
namespace {

test::GameDiscSpec sound_race_disc() {
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}};
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    std::array<std::vector<test::CrssEmitterRecord>, 5> lists;
    lists[2] = {{{0, 0, 0}, {0, 0, 0}, {{32, 2, 20, 0.8f}}}};
    spec.course_sounds = test::crss_section(lists);
    std::vector<test::VxseEntry> entries = test::car_effect_entries();
    entries.push_back({"crowds", 60, 0, 0, 1});
    entries.push_back({"count_s", 60, 1, 0, 1});
    entries.push_back({"count_d", 0, 0, 1, 2});
    const test::Bytes countdown =
        test::driver_bank_file({std::vector<test::Bytes>{test::cat({test::fx_note(60, 127, 0), test::fx_end()})}});
    spec.extra.push_back({"sound/vx4se.inf", test::text_of(test::vxse_index(entries))});
    spec.extra.push_back({"sound/vx4race.ins", test::text_of(test::car_effect_bank())});
    spec.extra.push_back({"sound/vx4count.ins", test::text_of(countdown)});
    return test::race_world_disc(spec);
}

TEST(RaceSoundDisc, AScriptedRaceLogsItsCountdownCallsAndSoundsTheCrowdWithoutASoundWarning) {
    const test::ScopedEnv race("KELV_RACE", std::string("course=c1,car=a,cars=1,laps=1,start=4,ai=1,hud=0"));
    test::LogCapture log;
    test::WindowApp window;
    ASSERT_TRUE(window.up);
    ASSERT_EQ(window.open(sound_race_disc()), "");
    App& app = window.app;
    audio::AppSound* app_sound = app.sound();
    ASSERT_NE(app_sound, nullptr);
    app.push(std::make_unique<RaceScreen>(app, nullptr));
    app.iterate();
    auto* screen = dynamic_cast<RaceScreen*>(app.top());
    const auto all = [&] {
        std::string text;
        for (const std::string& l : log.texts()) text += l + "\n";
        return text;
    };
    ASSERT_NE(screen, nullptr) << all();
    ASSERT_NE(screen->race(), nullptr) << all();
    ASSERT_NE(screen->race_sound(), nullptr) << all();
    EXPECT_EQ(screen->race_sound()->driver(), app_sound->shared_driver());
    bool crowd = false;
    // Bounded by time rather than frames: on a loaded machine the race's loading takes many
    // of the frames before its countdown runs.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!(screen->race_sound() && screen->race_sound()->racing() && crowd) && std::chrono::steady_clock::now() < give_up) {
        app.iterate();
        if (const audio::RaceSound* sound = screen->race_sound())
            crowd |= sound->held(2).note != 0 && app_sound->driver().note_playing(sound->held(2).note);
    }
    EXPECT_TRUE(crowd) << "the crowd's held note sounded";
    const std::vector<std::string> lines = log.texts();
    const auto logged = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(logged("Sound: count_d at "), 3) << all();
    EXPECT_EQ(logged("Sound: count_s at "), 1);
    // The end-of-race log counts the same calls, with the race sound's music and fade level.
    screen->report(app);
    const std::string report = "Drive: the race's sound: 3 count beeps, 1 starts, music \"" +
                               screen->race_sound()->music_path() + "\", master 1.00";
    const std::vector<std::string> reported = log.texts();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), report), 1) << all();
    // The disc's car database gives its car no engine sound bank: that warning is the car's.
    for (const test::LogCapture::Line& line : log.lines()) {
        if (line.priority < SDL_LOG_PRIORITY_WARN || line.text.find("no engine sound for a") != std::string::npos) continue;
        for (const char* word : {"Sound", "sound", "ambience", "CRSS"})
            EXPECT_EQ(line.text.find(word), std::string::npos) << line.text;
    }
}

// The player's own songs switched on in the settings, kept for the next race, and two songs
// of twenty seconds in the data folder's music folder.
void own_music_folder(const std::filesystem::path& data, const std::string& config) {
    test::write_file(data / "config.ini", config);
    for (const auto& [name, level] : {std::pair{"a.wav", std::int16_t{2000}}, std::pair{"b.wav", std::int16_t{8000}}})
        test::write_file(data / "music" / name, test::text_of(test::wav_file(8000, 1, std::vector<std::int16_t>(160000, level))));
}

// Polls the player's music until its library holds both songs and its playlist lists them.
bool songs_found(App& app) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        app.music().poll();
        if (app.music().songs.size() == 2 && app.music().available()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs the scripted race's frames until its racing music plays a song; null when none does.
// Bounded by time rather than frames: on a loaded machine the race's loading takes many frames.
audio::RaceSound* racing_song(App& app) {
    app.push(std::make_unique<RaceScreen>(app, nullptr));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < give_up) {
        app.iterate();
        auto* screen = dynamic_cast<RaceScreen*>(app.top());
        if (!screen) return nullptr;
        if (audio::RaceSound* sound = screen->race_sound(); sound && sound->racing() && sound->current_song())
            return sound;
    }
    return nullptr;
}

TEST(RaceSoundDisc, ARacePlaysThePlayersSongAndTheNextStartBeginsWithTheRememberedOne) {
    const test::ScopedEnv race("KELV_RACE", std::string("course=c1,car=a,cars=1,laps=1,start=4,ai=1,hud=0"));
    const std::string settings = "[music]\nsource = yours\nnext_race = same\n";
    std::string stored;
    std::uint64_t second = 0;
    {
        test::WindowApp window([&](const std::filesystem::path& data) { own_music_folder(data, settings); });
        ASSERT_TRUE(window.up);
        ASSERT_EQ(window.open(sound_race_disc()), "");
        App& app = window.app;
        ASSERT_TRUE(songs_found(app));
        audio::RaceSound* sound = racing_song(app);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->your_music(), &app.music());
        EXPECT_TRUE(sound->remember_song());
        const std::uint64_t first = sound->current_song()->id;
        const torv::race::CustomSong* song = app.music().find(first);
        ASSERT_NE(song, nullptr) << "one of the player's songs plays";
        EXPECT_EQ(sound->music_path(), song->path);
        EXPECT_EQ(sound->song_gain(), app.music().gain(first));
        // The next song is remembered and, a frame later, stored in the settings file.
        ASSERT_TRUE(sound->skip_song(1));
        second = sound->current_song()->id;
        EXPECT_NE(second, first);
        EXPECT_NE(app.music().find(second), nullptr);
        EXPECT_EQ(sound->history(), (std::vector<audio::RaceSong>{test::own_song(first), test::own_song(second)}));
        app.iterate();
        stored = test::read_file(window.dir / "config.ini");
        EXPECT_NE(stored.find("race_song = " + test::own_song(second).text()), std::string::npos) << stored;
    }
    // A new start of the program over the stored settings and the same songs: its first race
    // begins with the remembered song.
    test::WindowApp again([&](const std::filesystem::path& data) { own_music_folder(data, stored); });
    ASSERT_TRUE(again.up);
    ASSERT_EQ(again.open(sound_race_disc()), "");
    ASSERT_TRUE(songs_found(again.app));
    EXPECT_EQ(again.app.music().race_song, test::own_song(second));
    audio::RaceSound* sound = racing_song(again.app);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(*sound->current_song(), test::own_song(second));
}

} // namespace
} // namespace kelv

// The race's calls into its race sound, on SDL's dummy audio driver: the run start begins the
// sound's run with the run's music kind, the live step counts down, starts and finishes it, a
// replay enters its replay mode and the replay controls switch its music; and the recorded
// frame count that places a replay's first song.

#include "game/race/screen/race_run.h"

#include "engine/ui/menu_input.h"
#include "game/race/flow/race_frame.h"
#include "game/race/screen/race_session.h"
#include "game/race/screen/split_race.h"
#include "game/race/sources/world_sources.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/split_ring_race.h"

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/race/flow/recording.h"
#include "game/race/flow/replay_file.h"
#include "game/sim/session.h"
#include "game/sound/app_sound.h"
#include "game/sound/race_sound.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/race_songs.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scripted_race.h"
#include "tests/support/sound_fixtures.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kelv::test::DummyAudio);

using test::ScriptedSim;

// Groups 0 "start", 1 "goal" and 2 "racing" with two songs.
std::shared_ptr<audio::SoundLibrary> library() {
    std::vector<std::vector<test::StreamIndexRecord>> groups(3);
    groups[0] = {{"s", "s.ads", "", "", "", 0}};
    groups[1] = {{"g", "g.ads", "", "", "", 0}};
    groups[2] = {{"r0", "r0.ads", "", "", "", 0}, {"r1", "r1.ads", "", "", "", 1}};
    auto made = std::make_shared<audio::SoundLibrary>();
    made->set_streams(sound::MusicIndex::parse(test::stream_index("MADS", 2, groups)), "bgm/us/");
    return made;
}

kelv::Setup one_lap() {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 1;
    setup.start_type = race::StartType::kStandingTimed;
    setup.countdown = 3;
    setup.laps = 1;
    return setup;
}

test::RaceDiscSpec one_car() {
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}};
    return spec;
}

// A one-car race with a race sound of its own, its run begun again; `scripted` then puts it
// over scripted states on a round lap.
struct SoundRace {
    SoundRace(const kelv::Setup& setup, bool scripted, const test::RaceDiscSpec& spec = one_car()) : disc(spec) {
        race = std::make_unique<Race>(disc.app, setup, disc.app.db() ? disc.app.db()->cars() : std::vector<db::CarEntry>{});
        // Tables whose effect level leaves out the raw volume options: the calls sound at the fade.
        audio::RaceSoundTables tables;
        tables.option_levels = false;
        race->world->impl->sound =
            std::make_unique<audio::RaceSound>(vfs, engine, library(), tables, test::taking_player());
        if (!scripted) return;
        race->begin_run(false, false);
        test::script_race(*race, sim);
    }
    ~SoundRace() {
        if (race) race->world->impl->sound.reset();
    }
    audio::RaceSound& sound() { return *race->world->sound(); }
    std::size_t count_of(const std::string& call) {
        return static_cast<std::size_t>(std::count(sound().calls().begin(), sound().calls().end(), call));
    }
    void step() { race->step(input::RaceInput{}, false); }
    // Steps forward round the lap and over the line, a step for each distance.
    void drive_over_the_line(float lap) {
        for (const float d : {0.3f * lap, 0.6f * lap, 0.9f * lap, lap - 1, 1.0f}) {
            sim.next = [d](std::vector<race::CarState>& s) { s[0].distance = d; };
            step();
        }
        sim.next = nullptr;
    }

    test::DiscApp disc;
    ScriptedSim sim;
    torv::Vfs vfs{nullptr};
    torv::AudioEngine engine{""};
    std::unique_ptr<Race> race;
};

TEST(RaceSoundCalls, TheRunStartBeginsTheSoundsRunWithTheRunsMusicKindAndStartKind) {
    struct Case {
        const char* sequence;
        const char* event;
        std::int32_t music_choice;
        std::int32_t skip;
        const char* call;
    };
    const Case cases[] = {
        {"", "", 0, 0, "begin_run 0 0"},
        {"championship", "", 0, 0, "begin_run 1 0"},
        {"championship", "", 1, 0, "begin_run 6 0"},
        {"time_trial", "", 0, 0, "begin_run 2 0"},
        {"license", "l0c", 0, 0, "begin_run 4 0"},
        {"practice", "", 0, 0, "begin_run 5 0"},
        {"", "", 0, 2, "begin_run 0 3"}, // a skipped start is start kind 3
    };
    for (const Case& c : cases) {
        SoundRace r(one_lap(), false);
        r.race->setup.sequence = c.sequence;
        r.race->setup.event = c.event;
        r.race->setup.skip = c.skip;
        r.race->music_choice = c.music_choice;
        r.race->begin_run(false, false);
        ASSERT_FALSE(r.sound().calls().empty()) << c.sequence;
        EXPECT_EQ(r.sound().calls().back(), c.call) << c.sequence;
    }
    // Before the constructor's run has ended a named sequence begins no sound run; without a
    // sequence it does. Both drop the recorded frames.
    for (const char* sequence : {"championship", ""}) {
        SoundRace r(one_lap(), false);
        sim::Session session;
        r.sound().update(session, audio::SoundListener{}, 0);
        ASSERT_EQ(r.sound().recorded_frames(), 1u);
        r.race->setup.sequence = sequence;
        r.race->run_started = false;
        r.race->begin_run(false, false);
        EXPECT_EQ(r.sound().recorded_frames(), 0u);
        const bool began = std::any_of(r.sound().calls().begin(), r.sound().calls().end(),
                                       [](const std::string& call) { return call.rfind("begin_run", 0) == 0; });
        EXPECT_EQ(began, *sequence == '\0') << sequence;
    }
}

TEST(RaceSoundCalls, TheLiveStepCountsDownStartsOnceAndFinishesThePlayersRun) {
    SoundRace r(one_lap(), true);
    std::size_t starts_before_go = 0;
    for (int i = 0; i < 400 && r.race->flow.since_go < 0; ++i) {
        r.step();
        if (r.race->flow.since_go < 0) starts_before_go += r.count_of("start");
    }
    ASSERT_GE(r.race->flow.since_go, 0) << "the race started";
    EXPECT_EQ(starts_before_go, 0u);
    EXPECT_EQ(r.count_of("start"), 1u);
    EXPECT_EQ(r.count_of("start_signal"), 0u) << "a standing start";
    EXPECT_EQ(r.count_of("effect count_s 1.00"), 1u);
    EXPECT_TRUE(r.sound().signalled());
    EXPECT_TRUE(r.sound().racing());
    ASSERT_TRUE(r.sound().current_song());
    EXPECT_EQ(*r.sound().current_song(), test::disc_song(0));
    EXPECT_EQ(r.sound().start_frame(), 0) << "a rail race records no sound frames";
    // Every countdown call is 2 or more, one a step, down to 2; the calls at 180, 120 and 60.
    std::size_t count_calls = 0;
    int last = INT32_MAX;
    bool descending = true;
    for (const std::string& call : r.sound().calls())
        if (call.rfind("count ", 0) == 0) {
            const int n = std::stoi(call.substr(6));
            descending = descending && n == (last == INT32_MAX ? n : last - 1);
            last = n;
            ++count_calls;
            EXPECT_GE(n, 2);
        }
    EXPECT_TRUE(descending);
    EXPECT_EQ(last, 2);
    EXPECT_GE(count_calls, 170u);
    EXPECT_EQ(r.count_of("effect count_d 1.00"), 3u);

    // Two more steps: no second start.
    r.step();
    r.step();
    EXPECT_EQ(r.count_of("start"), 1u);
    EXPECT_EQ(r.count_of("finish"), 0u);

    // The player crosses the line of the last lap: the finish sounds once.
    const float lap = r.race->flow.setup().lap_length;
    ASSERT_GT(lap, 100.0f);
    r.race->flow.cars[0].crossings = 1;
    r.drive_over_the_line(lap);
    ASSERT_TRUE(r.race->flow.cars[0].finished);
    r.step();
    EXPECT_EQ(r.count_of("finish"), 1u);
    EXPECT_EQ(r.count_of("jingle goal"), 1u);
    EXPECT_FALSE(r.sound().racing());
}

TEST(RaceSoundCalls, ALicenceRunEndsWithoutTheFinishJingle) {
    kelv::Setup setup = one_lap();
    setup.sequence = "license";
    SoundRace r(setup, true);
    for (int i = 0; i < 400 && r.race->flow.since_go < 0; ++i) r.step();
    ASSERT_GE(r.race->flow.since_go, 0);
    EXPECT_EQ(r.count_of("begin_run 3 0"), 1u);
    EXPECT_FALSE(r.sound().racing()) << "a licence test plays no racing music";
    const float lap = r.race->flow.setup().lap_length;
    r.race->flow.cars[0].crossings = 1;
    r.drive_over_the_line(lap);
    r.step();
    EXPECT_EQ(r.count_of("finish"), 0u);
}

TEST(RaceSoundCalls, AReplayEntersReplayModeAndItsControlsSwitchTheMusic) {
    SoundRace r(one_lap(), true);
    for (int i = 0; i < 200; ++i) r.step();
    ASSERT_FALSE(r.race->frames.empty());
    // From the stand the replay makes the world quiet and begins no replay sound.
    r.race->start_replay(true);
    EXPECT_EQ(r.count_of("replay"), 0u);
    EXPECT_FALSE(r.sound().replaying());
    r.race->start_replay(false);
    EXPECT_EQ(r.count_of("replay"), 1u);
    EXPECT_TRUE(r.sound().replaying());
    ASSERT_TRUE(r.sound().current_song());
    EXPECT_EQ(*r.sound().current_song(), r.sound().first_song());

    race::ReplayPad circle;
    circle.circle = true;
    r.race->view_input(circle);
    r.step();
    EXPECT_TRUE(r.race->director.music_off());
    EXPECT_EQ(r.count_of("music 0"), 1u);
    EXPECT_TRUE(r.sound().music_off());
    r.race->view_input(circle);
    r.step();
    EXPECT_EQ(r.count_of("music 1"), 1u);
    EXPECT_FALSE(r.sound().music_off());
    // Off again, then the dive style turns it back on.
    r.race->view_input(circle);
    r.step();
    ASSERT_TRUE(r.sound().music_off());
    race::ReplayPad square;
    square.square = true;
    for (int i = 0; i < 3 && r.race->director.replay_view().style != race::ReplayStyle::dive; ++i) {
        r.race->view_input(square);
        r.step();
    }
    ASSERT_EQ(r.race->director.replay_view().style, race::ReplayStyle::dive);
    EXPECT_FALSE(r.race->director.music_off());
    EXPECT_FALSE(r.sound().music_off());
    EXPECT_EQ(r.count_of("music 1"), 2u);
    // Switched off, the view a replay or a demonstration begins with turns the music back on,
    // as its cleared switch says (a demonstration asks the sound for no replay of its own).
    r.race->director.set_music_off(true);
    r.sound().set_music_on(false);
    r.race->begin_replay_view();
    EXPECT_FALSE(r.race->director.music_off());
    EXPECT_FALSE(r.sound().music_off());
}

TEST(RaceSoundCalls, ASavedReplayPlaysItsStepsAfterTheRollingStart) {
    SoundRace r(one_lap(), false);
    race::ReplayFile replay;
    replay.steps.resize(30);
    for (std::size_t i = 0; i < replay.steps.size(); ++i) {
        replay.steps[i].resize(3); // more cars than the world's one
        replay.steps[i][0].distance = static_cast<float>(i);
    }
    std::vector<std::vector<race::CarState>> detailed(30, std::vector<race::CarState>(3));
    for (auto& step : detailed) step[0].clutch_engaged = 1;
    replay.sections.push_back({race::replay_tag("DETL"), race::replay_details(detailed)});
    replay.sections.push_back({race::ReplayFile::kRecording, {1, 2, 3}});
    // Sound frames the race recorded before the replay was put in.
    sim::Session session;
    for (int i = 0; i < 4; ++i) r.sound().update(session, audio::SoundListener{}, 0);
    ASSERT_EQ(r.sound().recorded_frames(), 4u);
    r.race->play_saved_replay(replay);
    EXPECT_EQ(r.sound().recorded_frames(), 0u) << "the replay is heard from its own frames";
    EXPECT_EQ(r.sound().replay_frame(), 0u);
    ASSERT_EQ(r.race->frames.size(), 30u);
    for (const auto& frame : r.race->frames) ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(r.race->frames[7][0].distance, 7.0f);
    EXPECT_EQ(r.race->frames[7][0].clutch_engaged, 1) << "the details are applied";
    EXPECT_EQ(r.race->replay_bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(r.race->run_begun);
    EXPECT_TRUE(r.race->replaying);
    EXPECT_FALSE(r.race->replay_from_stand);
    const auto& calls = r.sound().calls();
    const auto rolling = std::find(calls.begin(), calls.end(), "rolling");
    const auto replayed = std::find(calls.begin(), calls.end(), "replay");
    ASSERT_NE(rolling, calls.end());
    ASSERT_NE(replayed, calls.end());
    EXPECT_LT(rolling, replayed);
    EXPECT_TRUE(r.sound().replaying());
    ASSERT_TRUE(r.sound().current_song()) << "the rolling start's first song plays again in the replay";
    EXPECT_EQ(*r.sound().current_song(), test::disc_song(0));
}

TEST(RaceSoundCalls, TheRecordedFramesPlaceTheFloatLayoutReplaysFirstSong) {
    torv::Vfs vfs{nullptr};
    torv::AudioEngine engine{""};
    audio::RaceSoundTables tables;
    tables.float_layout = true;
    audio::RaceSound sound(vfs, engine, library(), tables, test::taking_player());
    sim::Session session;
    sound.begin_run(audio::RaceMusic::normal, 0);
    for (int i = 0; i < 5; ++i) sound.update(session, audio::SoundListener{}, 0);
    sound.start();
    EXPECT_EQ(sound.start_frame(), 5);
    for (int i = 0; i < 3; ++i) sound.update(session, audio::SoundListener{}, 0);
    sound.replay();
    EXPECT_EQ(sound.replay_start(), 5);
    EXPECT_EQ(sound.recorded_frames(), 8u);
    for (int i = 0; i < 4; ++i) sound.update(std::span<const race::CarState>{}, audio::SoundListener{}, 0);
    EXPECT_FALSE(sound.current_song()) << "four replay frames: before the start call's";
    sound.update(std::span<const race::CarState>{}, audio::SoundListener{}, 0);
    ASSERT_TRUE(sound.current_song()) << "the fifth reaches it";
    EXPECT_EQ(*sound.current_song(), test::disc_song(0));
    EXPECT_EQ(sound.replay_start(), -1);
    sound.update(session, audio::SoundListener{}, 0);
    EXPECT_EQ(sound.recorded_frames(), 8u) << "a replay records no frames";

    // The recording stops at 36,000 frames.
    sound.begin_run(audio::RaceMusic::normal, 0);
    sound.drop_recorded();
    for (std::size_t i = 0; i < audio::RaceSound::kRecordedFrames + 5; ++i)
        sound.update(session, audio::SoundListener{}, 0);
    EXPECT_EQ(sound.recorded_frames(), audio::RaceSound::kRecordedFrames);
}

// The pause menu silences the race sound and gives it back when it closes.
TEST(RaceSoundCalls, ThePauseMenuPausesAndResumesTheRaceSound) {
    // The race screen lists the disc's courses.
    test::RaceDiscSpec spec = one_car();
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    SoundRace r(one_lap(), false, spec);
    const test::ScopedEnv no_race("KELV_RACE", std::nullopt);
    RaceScreen screen(r.disc.app, nullptr);
    audio::RaceSound& sound = r.sound();
    screen.take_race(std::move(r.race));
    ASSERT_FALSE(sound.paused());
    screen.open_pause(r.disc.app);
    EXPECT_TRUE(screen.paused());
    EXPECT_TRUE(sound.paused());
    ASSERT_FALSE(sound.calls().empty());
    EXPECT_EQ(sound.calls().back(), "pause 1");
    torv::MenuInput start;
    start.pressed = race::pad::kStart;
    start.held = race::pad::kStart;
    screen.update_pause(r.disc.app, start, 1.0 / 60);
    EXPECT_FALSE(screen.paused());
    EXPECT_FALSE(sound.paused());
    EXPECT_EQ(sound.calls().back(), "pause 0");
    const_cast<Race*>(screen.race())->world->impl->sound.reset();
}

// The split race on its ring with a race sound of its own.
struct SplitSound {
    SplitSound() : disc(test::split_ring_disc()), race(world_sources(disc.app), test::split_ring_race()) {
        audio::RaceSoundTables tables;
        tables.option_levels = false;
        race.world->impl->sound = std::make_unique<audio::RaceSound>(vfs, engine, library(), tables, test::taking_player());
    }
    ~SplitSound() { race.world->impl->sound.reset(); }
    audio::RaceSound& sound() { return *race.world->sound(); }
    test::DiscApp disc;
    SplitRace race;
    torv::Vfs vfs{nullptr};
    torv::AudioEngine engine{""};
};

// A retry of the split race begins its sound run without the last run's sound frames.
TEST(RaceSoundCalls, ARetryOfTheSplitRaceStartsWithNoSoundFramesOfTheLastRun) {
    SplitSound split;
    SplitRace& race = split.race;
    audio::RaceSound& sound = split.sound();
    const std::array<input::RaceInput, 2> none{};
    for (int k = 0; k < 30; ++k) race.step(none, false);
    sim::Session session;
    sound.update(session, audio::SoundListener{}, 0);
    ASSERT_GE(sound.recorded_frames(), 1u) << "the first run recorded sound";
    const std::size_t before = sound.calls().size();
    race.begin_run();
    EXPECT_EQ(sound.recorded_frames(), 0u);
    const bool began = std::any_of(sound.calls().begin() + static_cast<std::ptrdiff_t>(before), sound.calls().end(),
                                   [](const std::string& call) { return call.rfind("begin_run", 0) == 0; });
    EXPECT_TRUE(began) << "the retry begins a sound run";
}

// A still shot over the first two laps of a script whose lap is 1,000 m.
race::ReplayScript one_shot_script() {
    race::ReplayScript script;
    script.lap = 1000;
    script.end = 3000;
    race::ReplayRecord shot;
    shot.start = 0;
    shot.end = 3000;
    shot.eye_y.points = {{0, 10.0f}};
    shot.target_x.points = {{0, 20.0f}};
    shot.target_y.points = {{0, 10.0f}};
    script.records = {shot};
    return script;
}

// Every replay step tells the race sound whether the TV camera's shot is shown: with a shot
// the replay's sound aims at 0.45, without one at 1.
TEST(RaceSoundCalls, TheReplayStepTellsTheSoundWhetherTheTvShotIsShown) {
    SoundRace r(one_lap(), true);
    for (int i = 0; i < 60; ++i) r.step();
    ASSERT_FALSE(r.race->frames.empty());
    r.race->start_replay(false);
    ASSERT_TRUE(r.sound().replaying());
    ASSERT_FALSE(r.race->cameras.start_camera().runs());
    r.race->cameras.set_replay_script(one_shot_script());
    r.step();
    ASSERT_TRUE(r.race->cameras.view_shown()) << "the shot is shown";
    EXPECT_EQ(r.sound().fade_target(), 0.45f);
    r.race->cameras.set_replay_script({});
    r.sound().duck();
    r.step();
    ASSERT_FALSE(r.race->cameras.view_shown());
    EXPECT_EQ(r.sound().fade_target(), 1.0f) << "no shot: the step's own flag, not an earlier duck";
}

// The split race's replay step sets the same flag from half 0's replay camera.
TEST(RaceSoundCalls, TheSplitRacesReplayStepTellsTheSoundWhetherHalfZerosShotIsShown) {
    SplitSound split;
    SplitRace& race = split.race;
    audio::RaceSound& sound = split.sound();
    const std::array<input::RaceInput, 2> none{};
    for (int k = 0; k < 30; ++k) race.step(none, false);
    race.start_replay();
    ASSERT_TRUE(race.replay);
    ASSERT_TRUE(sound.replaying());
    ASSERT_FALSE(race.halves[0].start_camera.runs());
    race.sections.replay = one_shot_script();
    race.step(none, false);
    ASSERT_TRUE(race.halves[0].shot) << "half 0 shows the shot";
    EXPECT_EQ(sound.fade_target(), 0.45f);
    race.sections.replay = {};
    sound.duck();
    race.step(none, false);
    ASSERT_FALSE(race.halves[0].shot);
    EXPECT_EQ(sound.fade_target(), 1.0f);
}

} // namespace
} // namespace kelv

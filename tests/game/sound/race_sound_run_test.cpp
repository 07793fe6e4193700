// The race sound's run on SDL's dummy audio driver: the countdown calls and the start call,
// the start and finish jingles of each music kind, the racing music's tries and history,
// replay mode with its first song, the music switch and the race-wide fade, and the options.

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/sound/app_sound.h"
#include "game/sound/race_music_kind.h"
#include "game/sound/race_sound.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/race_songs.h"
#include "tests/support/sound_fixtures.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kelv::audio {
namespace {

using test::disc_song;
using test::own_song;

// Drives a RaceSound through runs on a real audio engine and compares its state and two logs with
// expected values: the race sound's own calls(), and the operations that reached a recording
// stream player. A Rig ties these together, and the recorder's shared flags decide whether a play
// is taken and whether the stream still sounds, which in turn decides whether the next frame
// starts another song. Tests usually open a run with begin_run, start it with count, start,
// rolling or a start mode, then step frames to move fades, gains and songs. GoogleTest takes
// ownership of the environment registered here, so nothing deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kelv::test::DummyAudio);

// Groups by number: 0 "start", 1 "goal", 2 "racing" (three songs), the licence results 11 to
// 14, 17 "champ_start", 18 "champ_goal" and 22 "coffee_goal"; the other groups are empty.
std::shared_ptr<SoundLibrary> library() {
    // The position in this vector is the group's number, so 23 entries are needed for number 22 to
    // exist. Groups left empty matter too: they let a test ask for a jingle such as etc_start that
    // the library cannot give.
    std::vector<std::vector<test::StreamIndexRecord>> groups(23);
    groups[0] = {{"s", "s.ads", "Start", "", "", 0}};
    groups[1] = {{"g", "g.ads", "Goal", "", "", 0}};
    // The songs are numbered 0 to 2 in file order, so disc_song(n) is the one whose path ends in
    // r<n>.ads. With three songs in turn, the song after n further plays is n % 3, which the
    // history test relies on.
    groups[2] = {{"r0", "r0.ads", "Zero", "", "", 0}, {"r1", "r1.ads", "One", "", "", 1}, {"r2", "r2.ads", "Two", "", "", 2}};
    groups[17] = {{"cs", "cs.ads", "", "", "", 0}};
    groups[18] = {{"cg", "cg.ads", "", "", "", 0}};
    groups[11] = {{"lg", "lg.ads", "", "", "", 0}};
    groups[12] = {{"ls", "ls.ads", "", "", "", 0}};
    groups[13] = {{"lb", "lb.ads", "", "", "", 0}};
    groups[14] = {{"lf", "lf.ads", "", "", "", 0}};
    groups[22] = {{"cf", "cf.ads", "", "", "", 0}};
    auto made = std::make_shared<SoundLibrary>();
    // The prefix is joined to the file name of a record: "bgm/us/" and "r0.ads" give the
    // "bgm/us/r0.ads" that the tests compare with music_path() and the player's log.
    made->set_streams(sound::MusicIndex::parse(test::stream_index("MADS", 2, groups)), "bgm/us/");
    return made;
}

// The stream player's operations as the race sound calls them: a play is taken unless a test
// says otherwise, and the stream sounds until it stops or a test says it ended.
struct Heard {
    // Holds the operations in the order they came. Tests clear it just before the step they look
    // at, so an exact comparison covers that step alone and nothing left from begin_run.
    std::vector<std::string> calls;
    bool sounding = true;
    bool takes = true;
};
// Each operation captures the shared pointer by value, so the record lives as long as either the
// player or the test holds it. play_stream and play_file go through the same lambda and log the
// same text; only the path tells a disc song from a player's own file.
StreamPlayer hearing(const std::shared_ptr<Heard>& heard) {
    StreamPlayer player;
    auto play = [heard](const std::string& path, float level) {
        char text[128];
        // Four decimals fix the text the tests compare: a raw volume of 115 gives 115 / 128 =
        // 0.8984375, logged as 0.8984.
        std::snprintf(text, sizeof text, "play %s %.4f", path.c_str(), static_cast<double>(level));
        heard->calls.push_back(text);
        // A refused play also leaves the stream silent, even if something sounded before. The race
        // sound then finds nothing playing on the next frame, which is what makes it try again.
        heard->sounding = heard->takes;
        return heard->takes;
    };
    player.play_stream = [play](const std::string& path, bool, float level) { return play(path, level); };
    player.stop = [heard] {
        heard->calls.push_back("stop");
        heard->sounding = false;
    };
    player.pause = [heard](bool paused) { heard->calls.push_back(paused ? "pause 1" : "pause 0"); };
    player.playing = [heard] { return heard->sounding; };
    player.play_file = [play](const std::string& path, float level, float) { return play(path, level); };
    // std::to_string writes six decimals, so a neutral gain reads "trim 1.000000". A test that
    // expects a trim has to build its text the same way.
    player.set_trim = [heard](float trim) { heard->calls.push_back("trim " + std::to_string(trim)); };
    return player;
}

// Each Rig is a race sound with its own library, engine and recorder, so no state passes from one
// test case to the next when a loop builds a new one.
struct Rig {
    explicit Rig(RaceSoundTables tables = {}) : sound(vfs, engine, library(), std::move(tables), hearing(heard)) {}
    // Counts exact matches in the race sound's own log, not in heard->calls. The level is part of
    // the text, so "effect count_d 1.00" does not match the same call made at 0.06. The log runs
    // on over begin_run, so counts add up over the runs of one Rig.
    std::size_t count_of(const std::string& call) const {
        return static_cast<std::size_t>(std::count(sound.calls().begin(), sound.calls().end(), call));
    }
    // With no cars and a default listener, a frame advances just the parts under test here: the
    // fade, the ducks, the song's gain and the follow-up of an ended stream.
    void frame() { sound.update(std::span<const race::CarState>{}, SoundListener{}, 0); }
    // Members are initialised in the order they are declared, and the initialiser of sound uses
    // heard, vfs and engine. Those three must stay above it; destruction runs the other way, so
    // sound goes first while they still exist.
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    torv::Vfs vfs{nullptr};
    torv::AudioEngine engine{""};
    RaceSound sound;
};

// Checks the two steps that choose a jingle: mode, id and the last-race flag give a kind, and the
// kind gives the group names and whether racing music follows the start.
TEST(RaceMusicKind, ModesGiveKindsAndKindsGiveTheirJingles) {
    struct Case {
        const char* mode;
        const char* id;
        bool last;
        RaceMusic kind;
    };
    // The flag turns a championship into last but leaves split_battle normal. An id with l0c turns
    // both licence modes into coffee, while a mission with the same id stays a mission. Modes
    // compare by exact case, so "License" is an unknown mode and gives normal.
    const Case cases[] = {
        {"championship", "", true, RaceMusic::last},
        {"championship", "", false, RaceMusic::championship},
        {"license", "l0c", false, RaceMusic::coffee},
        {"license", "aal0x", false, RaceMusic::license},
        {"license_race", "l0c", false, RaceMusic::coffee},
        {"license", "l0", false, RaceMusic::license},
        // 9 characters and more are searched from the third: the leading l0c is not seen.
        {"license", "l0cxxxxxx", false, RaceMusic::license},
        {"license", "xxl0cxxxx", false, RaceMusic::coffee},
        {"mission", "l0c", false, RaceMusic::mission},
        {"freerun", "", false, RaceMusic::time_attack},
        {"time_trial", "", false, RaceMusic::time_attack},
        {"machinetest", "", false, RaceMusic::time_attack},
        {"practice", "", false, RaceMusic::etc},
        {"split_battle", "", true, RaceMusic::normal},
        {"", "", false, RaceMusic::normal},
        {"License", "l0c", false, RaceMusic::normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(race_music(c.mode, c.id, c.last), c.kind) << c.mode << " " << c.id << " " << c.last;

    // The index is the numeric value of the kind, so the order of both arrays must follow the
    // enum. Entries 3 and 7 share the licence names, yet racing_music is false for 3 and true for
    // 7: the shared jingles do not mean shared behaviour.
    const char* const starts[] = {"start", "champ_start", "timeattack_start", "license_start",
                                  "coffee_start", "etc_start", "last_start", "license_start"};
    const char* const goals[] = {"goal", "champ_goal", "timeattack_goal", "license_gold",
                                 "coffee_goal", "etc_goal", "last_goal", "license_gold"};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(race_start_group(static_cast<RaceMusic>(k)), starts[k]) << k;
        EXPECT_EQ(race_goal_group(static_cast<RaceMusic>(k)), goals[k]) << k;
        EXPECT_EQ(racing_music(static_cast<RaceMusic>(k)), k != 3 && k != 4) << k;
    }
    // 8 is one past the last kind and -1 is below the first. Both fall back to the normal race's
    // groups instead of reading outside a table.
    EXPECT_EQ(race_start_group(static_cast<RaceMusic>(8)), "start");
    EXPECT_EQ(race_goal_group(static_cast<RaceMusic>(-1)), "goal");
}

TEST(RaceSoundOptions, NumbersTruncateTextsKeepDefaultsAndTheSoundTypeReadsItsText) {
    // An empty map shows the defaults: all four switches on, raw volumes of 115 and sound type 1.
    // The later checks tell a kept default from a read value by these numbers.
    std::map<std::string, SoundOption> map;
    RaceSoundOptions o = race_sound_options(map);
    EXPECT_TRUE(o.race_se && o.race_bgm && o.replay_se && o.replay_bgm);
    EXPECT_EQ(o.race_se_volume_raw, 115);
    EXPECT_EQ(o.replay_bgm_volume_raw, 115);
    EXPECT_EQ(o.sound_type, 1);

    map["race_se"] = std::int64_t{0};
    map["race_bgm"] = 0.4;                       // truncates to 0: off
    map["replay_se"] = std::string("0");         // a text keeps the default
    map["replay_bgm"] = -0.0;
    // Truncation goes towards zero, so -2.7 becomes -2 and not -3. A negative value is passed on
    // as it is and is not raised to 0.
    map["race_se_volume_raw"] = -2.7;
    // 2^40 does not fit in 32 bits. It is held at INT32_MAX; plain narrowing would keep the low 32
    // bits, which are 0, and turn the loudest request into silence.
    map["race_bgm_volume_raw"] = std::int64_t{1} << 40;
    map["replay_se_volume_raw"] = std::string("9");
    map["replay_bgm_volume_raw"] = 127.9;
    map["sound_type"] = std::string("PROLOGIC2");
    o = race_sound_options(map);
    EXPECT_FALSE(o.race_se);
    EXPECT_FALSE(o.race_bgm);
    EXPECT_TRUE(o.replay_se);
    EXPECT_FALSE(o.replay_bgm);
    EXPECT_EQ(o.race_se_volume_raw, -2);
    EXPECT_EQ(o.race_bgm_volume_raw, INT32_MAX);
    EXPECT_EQ(o.replay_se_volume_raw, 115);
    EXPECT_EQ(o.replay_bgm_volume_raw, 127);
    EXPECT_EQ(o.sound_type, 2);

    // The sound type is read from an exact upper-case text. Numbers are not taken as the type
    // itself: both 0 and 2.0 give 1, the same as an unknown text.
    const std::pair<SoundOption, int> types[] = {
        {std::string("MONOPHONIC"), 0}, {std::string("PROLOGIC2"), 2}, {std::string("STEREO"), 1},
        {std::string("monophonic"), 1}, {std::int64_t{0}, 1},           {2.0, 1},
    };
    for (const auto& [value, type] : types) {
        map["sound_type"] = value;
        EXPECT_EQ(race_sound_options(map).sound_type, type);
    }
}

TEST(RaceSoundRun, TheCountdownCallsAtTheirFramesAndTheStartCallSoundsOnce) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::championship, 0);
    EXPECT_EQ(rig.count_of("jingle champ_start"), 0u) << "start mode 0 waits for the countdown";
    std::vector<int> beeps;
    for (int left = 300; left >= 1; --left) {
        // The log is counted before and after each call, so beeps collects the frames-left values
        // at which a new beep appeared. 300 and 240 are multiples of 60 as well but must add
        // nothing. No frame runs in between, so the calls are logged at 1.00 although begin_run
        // set the fade back to 0.
        const std::size_t before = rig.count_of("effect count_d 1.00");
        rig.sound.count(left);
        if (rig.count_of("effect count_d 1.00") != before) beeps.push_back(left);
    }
    EXPECT_EQ(beeps, (std::vector<int>{180, 120, 60}));
    EXPECT_FALSE(rig.sound.signalled());
    EXPECT_FALSE(rig.sound.racing());

    // Reaching 0 does two things in one call: it gives the start signal and starts the racing
    // music. The start frame is 0 because no frame has been stepped since begin_run.
    rig.sound.count(0);
    EXPECT_TRUE(rig.sound.signalled());
    EXPECT_TRUE(rig.sound.racing());
    EXPECT_EQ(rig.sound.start_frame(), 0);
    // The ASSERT ends the test when there is no song; an EXPECT would go on to dereference an
    // empty optional on the next line.
    ASSERT_TRUE(rig.sound.current_song());
    EXPECT_EQ(*rig.sound.current_song(), disc_song(0));
    EXPECT_EQ(rig.sound.first_song(), disc_song(0));
    EXPECT_EQ(rig.sound.music_path(), "bgm/us/r0.ads");

    // The start after the signal neither calls again nor starts a second song.
    rig.sound.count(-1);
    rig.sound.start();
    rig.sound.start_signal();
    rig.sound.rolling();
    EXPECT_EQ(rig.count_of("effect count_s 1.00"), 1u);
    EXPECT_EQ(rig.sound.history().size(), 1u);
    EXPECT_EQ(rig.count_of("play_song disc:0"), 1u);
}

// The end-of-race counts: a beep for each call of the countdown, a start for each start call
// of a run (whichever of the calls makes it), kept over the runs of the race sound's life.
TEST(RaceSoundRun, TheCountsOfBeepsAndStartsGrowWithTheCallsOverEveryRun) {
    // The two totals belong to the race sound and not to a run, so begin_run must leave them alone
    // while it clears the signal that limits a run to one start.
    Rig rig;
    EXPECT_EQ(rig.sound.count_beeps(), 0);
    EXPECT_EQ(rig.sound.starts(), 0);
    rig.sound.begin_run(RaceMusic::normal, 0);
    for (int left = 300; left >= 1; --left) rig.sound.count(left);
    EXPECT_EQ(rig.sound.count_beeps(), 3);
    EXPECT_EQ(rig.sound.starts(), 0);
    rig.sound.count(0);
    rig.sound.count(-1);
    rig.sound.start();
    rig.sound.start_signal();
    EXPECT_EQ(rig.sound.starts(), 1) << "one start call a run";

    struct Run {
        const char* call;
        int beeps_from; // the first frames-left count of the countdown
    };
    // Each run makes its start through a different call. The countdowns begin at 130, which passes
    // 120 and 60 for two beeps, at 0, where the loop does not run, and at 61, which passes 60 for
    // one. The totals go from 3 beeps to 5, 5 and 6, and from 1 start to 2, 3 and 4.
    const Run runs[] = {{"start", 130}, {"start_signal", 0}, {"count", 61}};
    int beeps = 3;
    int starts = 1;
    for (const Run& run : runs) {
        rig.sound.begin_run(RaceMusic::time_attack, 0);
        for (int left = run.beeps_from; left >= 1; --left) rig.sound.count(left);
        // This reckoning holds for countdowns that begin below 180. A run added with a longer one
        // would pass 180 too and need a third beep here.
        beeps += run.beeps_from >= 120 ? 2 : run.beeps_from >= 60 ? 1 : 0;
        const std::string call = run.call;
        if (call == "start") rig.sound.start();
        else if (call == "start_signal") rig.sound.start_signal();
        else rig.sound.count(0);
        ++starts;
        EXPECT_EQ(rig.sound.count_beeps(), beeps) << call;
        EXPECT_EQ(rig.sound.starts(), starts) << call;
    }
    // A replay's countdown and start sound nothing new.
    rig.sound.replay();
    rig.sound.count(60);
    rig.sound.start();
    EXPECT_EQ(rig.sound.count_beeps(), beeps);
    EXPECT_EQ(rig.sound.starts(), starts);
}

// Separates the start signal from the racing music. A license or coffee run is signalled like the
// others, but its start leaves the stream without a song until rolling() asks for one.
TEST(RaceSoundRun, LicenseAndCoffeeStartNoRacingMusicOnTheStartButARollingStartDoes) {
    struct Case {
        RaceMusic kind;
        bool racing;
    };
    const Case cases[] = {{RaceMusic::normal, true},  {RaceMusic::license, false}, {RaceMusic::coffee, false},
                          {RaceMusic::mission, true}, {RaceMusic::last, true}};
    for (const Case& c : cases) {
        Rig rig;
        rig.sound.begin_run(c.kind, 0);
        rig.sound.start();
        EXPECT_TRUE(rig.sound.signalled());
        EXPECT_EQ(rig.sound.racing(), c.racing) << static_cast<int>(c.kind);
        EXPECT_EQ(rig.sound.current_song().has_value(), c.racing) << static_cast<int>(c.kind);
        // A new run clears the signal left by start(). Without it, count(0) would come after a
        // signal already given and the check would see just the state of the first start.
        rig.sound.begin_run(c.kind, 0);
        rig.sound.count(0);
        EXPECT_EQ(rig.sound.racing(), c.racing) << static_cast<int>(c.kind);
        // rolling() comes after the signal here and must still start the music for license and
        // coffee. For the other kinds the music already runs and the check simply stays true.
        rig.sound.rolling();
        EXPECT_TRUE(rig.sound.racing()) << static_cast<int>(c.kind);
    }
    // start_signal only calls.
    Rig rig;
    rig.sound.begin_run(RaceMusic::normal, 0);
    // The signal alone sets neither the racing music nor the start frame, which keeps its "not
    // started" value of -1.
    rig.sound.start_signal();
    EXPECT_TRUE(rig.sound.signalled());
    EXPECT_FALSE(rig.sound.racing());
    EXPECT_EQ(rig.sound.start_frame(), -1);
}

TEST(RaceSoundRun, StartModesPlayTheJingleOrTheMusicAndEveryRunBeginsAfresh) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::championship, 1);
    EXPECT_EQ(rig.count_of("jingle champ_start"), 1u);
    EXPECT_EQ(rig.sound.music_path(), "bgm/us/cs.ads");
    EXPECT_FALSE(rig.sound.racing());
    EXPECT_EQ(rig.heard->calls.back(), "play bgm/us/cs.ads 1.0000") << "a jingle plays at the level of the table";

    rig.sound.begin_run(RaceMusic::etc, 2);
    EXPECT_EQ(rig.count_of("jingle etc_start"), 0u) << "the disc has no such group";
    EXPECT_FALSE(rig.sound.racing());

    // Start mode -1 begins the racing music inside begin_run, with no count or start call. Many
    // later tests use it to have a song playing at once.
    rig.sound.begin_run(RaceMusic::normal, -1);
    EXPECT_TRUE(rig.sound.racing());
    EXPECT_EQ(rig.heard->calls.back(), "play bgm/us/r0.ads 0.8984") << "115 / 128 of the level";
    // The skip makes a second history entry. The start() that follows finds the music running and
    // adds no third, so the run below has two entries, a song and a started race to clear away.
    rig.sound.skip_song(1);
    rig.sound.start();
    ASSERT_EQ(rig.sound.history().size(), 2u);

    rig.heard->calls.clear();
    // Mode 3 plays neither a jingle nor a song, so the single "stop" in the log is the work of
    // begin_run itself. It makes this the plain case for checking what a new run resets.
    rig.sound.begin_run(RaceMusic::time_attack, 3);
    EXPECT_EQ(rig.sound.music_kind(), RaceMusic::time_attack);
    EXPECT_FALSE(rig.sound.racing());
    EXPECT_FALSE(rig.sound.signalled());
    EXPECT_EQ(rig.sound.first_song(), RaceSong{});
    EXPECT_EQ(rig.sound.start_frame(), -1);
    EXPECT_EQ(rig.sound.replay_start(), -1);
    EXPECT_TRUE(rig.sound.history().empty());
    EXPECT_EQ(rig.heard->calls, std::vector<std::string>{"stop"});
    EXPECT_EQ(rig.sound.fade_level(), 0.0f);
    EXPECT_EQ(rig.sound.fade_target(), 1.0f);
    // This is 1 / 18: a race's fade goes from 0 to 1 in 18 frames. Tests that want the full level
    // step at least that many.
    EXPECT_EQ(rig.sound.fade_step(), 0.055555556f);
    EXPECT_EQ(rig.count_of("begin_run 2 3"), 1u);
}

TEST(RaceSoundRun, TheFadeScalesTheCallsAndTheEffectSwitchSilencesThemButNotTheMusic) {
    {
        // Tables whose effect level leaves out the raw volume options.
        RaceSoundTables unscaled;
        // With the volume options left out, the effect level is the fade alone, so both can be
        // compared with 1 / 18 after one frame. The countdown call then shows it to two decimals:
        // 0.0556 is logged as 0.06.
        unscaled.option_levels = false;
        Rig rig(unscaled);
        rig.sound.begin_run(RaceMusic::normal, 0);
        rig.frame();
        EXPECT_FLOAT_EQ(rig.sound.fade_level(), 1.0f / 18.0f);
        EXPECT_FLOAT_EQ(rig.sound.effect_level(), 1.0f / 18.0f);
        rig.sound.count(60);
        EXPECT_EQ(rig.count_of("effect count_d 0.06"), 1u);
        // 17 more frames would reach the target; 40 go well past it to show that the level does
        // not run above 1.
        for (int i = 0; i < 40; ++i) rig.frame();
        EXPECT_EQ(rig.sound.fade_level(), 1.0f) << "the fade stops at its target";
        rig.sound.pause(true);
        // The pause outlives begin_run. The new run sets the level back to 0, and the frame after
        // it must not move it.
        rig.sound.begin_run(RaceMusic::normal, 0);
        rig.frame();
        EXPECT_EQ(rig.sound.fade_level(), 0.0f) << "no frame runs while paused";
    }
    Rig rig;
    RaceSoundOptions options;
    options.race_se = false;
    rig.sound.set_options(options);
    rig.sound.begin_run(RaceMusic::normal, 0);
    // 20 frames complete the 18-frame fade, so an effect level of 0 afterwards comes from the
    // switch and not from a fade that has barely begun.
    for (int i = 0; i < 20; ++i) rig.frame();
    EXPECT_EQ(rig.sound.effect_level(), 0.0f);
    rig.sound.count(120);
    rig.sound.start();
    // rfind with position 0 can match only at the front of the text, which makes it a starts-with
    // test. Every logged call is checked, so neither the beep nor the start call may appear.
    for (const std::string& call : rig.sound.calls()) EXPECT_EQ(call.rfind("effect", 0), std::string::npos) << call;
    EXPECT_TRUE(rig.sound.signalled());
    EXPECT_TRUE(rig.sound.racing());
    EXPECT_TRUE(rig.sound.current_song()) << "the music still plays";
}

TEST(RaceSoundRun, TheMusicSwitchOffPlaysNoSongAndEndsTheTries) {
    Rig rig;
    RaceSoundOptions options;
    options.race_bgm = false;
    rig.sound.set_options(options);
    // Start mode 1 asks for a jingle before start() asks for a song. music_path() is still empty
    // after both, so the switch holds back the two of them. The failed try still enters the
    // history.
    rig.sound.begin_run(RaceMusic::championship, 1);
    rig.sound.start();
    EXPECT_TRUE(rig.sound.racing());
    EXPECT_FALSE(rig.sound.current_song());
    EXPECT_EQ(rig.sound.history().size(), 1u) << "a disc song that fails ends the tries";
    EXPECT_EQ(rig.sound.music_path(), "");
}

TEST(RaceSoundRun, FinishEndsTheRacingMusicAndPlaysTheGoal) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::championship, 0);
    rig.sound.start();
    ASSERT_TRUE(rig.sound.racing());
    rig.heard->calls.clear();
    rig.sound.finish();
    EXPECT_FALSE(rig.sound.racing());
    EXPECT_EQ(rig.count_of("jingle champ_goal"), 1u);
    // The order matters: the racing song stops before the goal jingle plays, as a stop that came
    // later would cut the jingle. The jingle's 1.0000 shows that the 115 / 128 of the racing songs
    // is not applied to it.
    EXPECT_EQ(rig.heard->calls, (std::vector<std::string>{"stop", "play bgm/us/cg.ads 1.0000"}));
    rig.sound.begin_run(RaceMusic::normal, 0);
    rig.sound.start();
    rig.sound.stop();
    EXPECT_FALSE(rig.sound.racing()) << "stopping ends the racing music too";
}

TEST(RaceSoundRun, AReplayPlaysTheRunsFirstSongAtOnce) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::normal, 0);
    rig.sound.start();
    // Moves the run on to song 1 so that its current song and its first song differ. Otherwise the
    // replay could pick either and the check would pass.
    ASSERT_TRUE(rig.sound.skip_song(1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(1));
    rig.sound.set_music_on(false);
    rig.heard->calls.clear();
    rig.sound.replay();
    EXPECT_TRUE(rig.sound.replaying());
    EXPECT_TRUE(rig.sound.signalled());
    EXPECT_FALSE(rig.sound.racing());
    EXPECT_FALSE(rig.sound.music_off()) << "a replay begins with music";
    EXPECT_EQ(rig.sound.fade_level(), 0.0f);
    // 1 / 180 is the step as replay() leaves it. The first frame replaces it with a sixtieth of
    // the distance left, which is why the level after that frame is 1 / 60 and not 1 / 180.
    EXPECT_EQ(rig.sound.fade_step(), 0.0055555557f);
    EXPECT_EQ(rig.sound.replay_start(), -1);
    EXPECT_EQ(rig.sound.replay_frame(), 0u);
    EXPECT_EQ(*rig.sound.current_song(), disc_song(0));
    ASSERT_GE(rig.heard->calls.size(), 2u);
    EXPECT_EQ(rig.heard->calls[0], "stop");
    EXPECT_EQ(rig.heard->calls[1], "play bgm/us/r0.ads 0.8984");
    // The replay's options rule its music and its fade moves a sixtieth of the way each frame.
    rig.frame();
    EXPECT_FLOAT_EQ(rig.sound.fade_level(), 1.0f / 60.0f);
    rig.frame();
    // The step shrinks with the distance: the first frame goes from 0 to 0.01667, the second adds
    // 0.98333 / 60 = 0.01639 and reaches 0.03306.
    EXPECT_FLOAT_EQ(rig.sound.fade_level(), 1.0f / 60.0f + (1.0f - 1.0f / 60.0f) / 60.0f);
    EXPECT_EQ(rig.sound.replay_frame(), 2u);
    RaceSoundOptions options;
    // 64 / 128 gives 0.5 at once, without a new song. The race's own volume is left at 115, so the
    // level returns to 115 / 128 when begin_run ends the replay.
    options.replay_bgm_volume_raw = 64;
    rig.sound.set_options(options);
    EXPECT_FLOAT_EQ(rig.sound.stream_level(true), 0.5f);
    rig.sound.begin_run(RaceMusic::normal, 0);
    EXPECT_FALSE(rig.sound.replaying());
    EXPECT_FLOAT_EQ(rig.sound.stream_level(true), 115.0f / 128.0f);
}

TEST(RaceSoundRun, WithTheFloatLayoutAReplayPlaysTheJingleAndTheFirstSongAtTheStartFrame) {
    RaceSoundTables tables;
    // This layout moves the racing songs from the race to its replay. In the race the song is
    // chosen and remembered as the first song but not played, and the start frame is kept so that
    // the replay can start it at the same point.
    tables.float_layout = true;
    Rig rig(tables);
    rig.sound.begin_run(RaceMusic::championship, 0);
    rig.sound.start();
    EXPECT_TRUE(rig.sound.racing());
    EXPECT_FALSE(rig.sound.current_song()) << "racing songs are silent in a race";
    EXPECT_EQ(rig.sound.first_song(), disc_song(0));
    EXPECT_EQ(rig.sound.start_frame(), 0);

    rig.sound.replay();
    EXPECT_EQ(rig.count_of("jingle champ_start"), 1u);
    // The replay takes over the run's start frame, here 0. The first frame reaches it, plays the
    // song and sets the value back to -1, so the song is not started a second time.
    EXPECT_EQ(rig.sound.replay_start(), 0);
    EXPECT_FALSE(rig.sound.current_song()) << "the song waits for the replay's start frame";
    rig.frame();
    EXPECT_EQ(rig.sound.replay_start(), -1);
    ASSERT_TRUE(rig.sound.current_song());
    EXPECT_EQ(*rig.sound.current_song(), disc_song(0));
    EXPECT_EQ(rig.heard->calls.back(), "play bgm/us/r0.ads 0.9000");
    EXPECT_EQ(rig.sound.fade_level(), 1.0f) << "the float layout keeps the fade at 1";
}

TEST(RaceSoundRun, TheMusicSwitchAndThePausePauseTheStream) {
    Rig rig;
    rig.sound.set_music_on(false);
    EXPECT_TRUE(rig.sound.music_off());
    EXPECT_EQ(rig.heard->calls.back(), "pause 1");
    rig.sound.pause(true);
    // The pause and the music switch are two separate reasons for a silent stream. Turning one off
    // leaves the stream paused while the other holds, so it resumes only at pause(false).
    rig.sound.set_music_on(true);
    EXPECT_EQ(rig.heard->calls.back(), "pause 1") << "still paused";
    rig.sound.pause(false);
    EXPECT_EQ(rig.heard->calls.back(), "pause 0");
    // A song started while the music is off is paused at once.
    rig.sound.set_music_on(false);
    rig.sound.begin_run(RaceMusic::normal, 0);
    rig.heard->calls.clear();
    // A play leaves the stream sounding whatever the switch says, so the pause has to be sent
    // again after it. The switch was set before begin_run and is still in force, unlike in a
    // replay, which turns the music back on.
    rig.sound.start();
    ASSERT_GE(rig.heard->calls.size(), 2u);
    EXPECT_EQ(rig.heard->calls[rig.heard->calls.size() - 2], "play bgm/us/r0.ads 0.8984");
    EXPECT_EQ(rig.heard->calls.back(), "pause 1");
    EXPECT_EQ(rig.count_of("music 0"), 2u);
    EXPECT_EQ(rig.count_of("music 1"), 1u);
}

TEST(RaceSoundRun, RacingSongsWalkTheHistoryBeforeNewOnesAndKeepTheLast200) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::normal, -1);
    // begin_run played song 0 and these are 249 more, 250 in all. The history holds the last 200,
    // so its first 50 entries are gone, while first_song() still gives the song the run began
    // with.
    for (int i = 0; i < 249; ++i) ASSERT_TRUE(rig.sound.play_racing());
    EXPECT_EQ(rig.sound.history().size(), RaceSound::kSongHistory);
    EXPECT_EQ(rig.sound.history_position(), RaceSound::kSongHistory - 1);
    EXPECT_EQ(*rig.sound.current_song(), disc_song(249 % 3));
    EXPECT_EQ(rig.sound.first_song(), disc_song(0));
    // Two steps back from the last position, 199, reach 197, which is play 247. play_racing() then
    // moves on to 198 and repeats play 248, song 248 % 3 = 2, without adding an entry.
    ASSERT_TRUE(rig.sound.skip_song(-1));
    ASSERT_TRUE(rig.sound.skip_song(-1));
    ASSERT_TRUE(rig.sound.play_racing());
    EXPECT_EQ(rig.sound.history().size(), RaceSound::kSongHistory) << "the next song of the history, no new one";
    EXPECT_EQ(rig.sound.history_position(), RaceSound::kSongHistory - 2);
    EXPECT_EQ(*rig.sound.current_song(), disc_song(248 % 3));
}

// A disc playlist of `songs` entries of which `listed` are in the list, in that order.
std::shared_ptr<RacePlaylist> listing(std::size_t songs, const std::vector<int>& listed) {
    return std::make_shared<RacePlaylist>(RacePlaylist::in_order(songs, listed));
}

TEST(RaceSoundRun, TheDiscPlaylistChoosesEveryNewSong) {
    Rig rig;
    auto list = listing(3, {2, 0});
    rig.sound.share_playlist(list);
    rig.sound.begin_run(RaceMusic::normal, -1);
    EXPECT_EQ(*rig.sound.current_song(), disc_song(2));
    rig.sound.play_racing();
    EXPECT_EQ(*rig.sound.current_song(), disc_song(0));
    ASSERT_TRUE(rig.sound.skip_song(1)) << "skipping on takes the playlist's next song too";
    EXPECT_EQ(*rig.sound.current_song(), disc_song(2));
    // The position is that of the entry to be taken next. Three songs from a list of two came from
    // entries 0, 1 and 0, which leaves it at 1. The test reads it through its own pointer, so the
    // list is shared and not copied.
    EXPECT_EQ(list->position, 1) << "the race moved the shared playlist";
    rig.sound.share_playlist(listing(3, {}));
    rig.sound.begin_run(RaceMusic::normal, 0);
    EXPECT_FALSE(rig.sound.play_racing()) << "an empty playlist gives no song";
    EXPECT_TRUE(rig.sound.history().empty());
}

// The player's own music with songs in memory (a path each; an empty path cannot play) and its
// playlist following them in order; its measuring waits, and the clock is the test's.
struct Mine : YourMusic {
    // poll() comes last, once the songs, the clock and the pause are in place. The pause keeps
    // queued songs from being taken out, so waiting() can show what was asked for, and the fixed
    // 10000 ms makes times comparable.
    explicit Mine(const std::vector<std::pair<std::uint64_t, std::string>>& list) {
        paused = true;
        ticks_ms = [] { return std::uint64_t{10000}; };
        for (const auto& [id, path] : list) {
            torv::race::CustomSong song;
            song.id = id;
            song.path = path;
            songs.push_back(song);
        }
        poll();
    }
    // The measuring queue, front first.
    std::vector<std::uint64_t> waiting() {
        // The queue is guarded by this mutex, so it is copied out under the lock and compared
        // after the lock is released.
        std::lock_guard lock(measure_mutex);
        std::vector<std::uint64_t> ids;
        for (const auto& entry : song_queue) ids.push_back(entry.first);
        return ids;
    }
    using YourMusic::racing_until;
};

TEST(RaceSoundRun, APlayersSongThatCannotPlayIsFollowedByTheNextTry) {
    Rig rig;
    Mine music({{0x55, ""}, {0x66, "/music/mine.ogg"}});
    // The second argument says whether started songs are written back to the player's music as the
    // remembered song. It is false here, so race_song stays empty below even though a song plays.
    rig.sound.set_your_music(&music, false);
    rig.sound.begin_run(RaceMusic::normal, -1);
    ASSERT_TRUE(rig.sound.current_song());
    EXPECT_EQ(*rig.sound.current_song(), own_song(0x66));
    EXPECT_EQ(rig.sound.first_song(), own_song(0x55)) << "the first song of the run is the first tried";
    // The song with no path counts as a try and enters the history before the next one is taken.
    // With the switch off below, the same list gives a single entry, because trying further songs
    // could not help.
    EXPECT_EQ(rig.sound.history().size(), 2u);
    EXPECT_EQ(rig.sound.music_path(), "/music/mine.ogg");
    ASSERT_GE(rig.heard->calls.size(), 2u);
    EXPECT_EQ(rig.heard->calls[rig.heard->calls.size() - 2], "play /music/mine.ogg 0.8984");
    EXPECT_EQ(rig.heard->calls.back(), "trim 1.000000");
    EXPECT_EQ(music.race_song, RaceSong{}) << "not remembered";

    // With the music switch off the tries end at the first song.
    Rig off;
    Mine again({{0x55, ""}, {0x66, "/music/mine.ogg"}});
    off.sound.set_your_music(&again, false);
    RaceSoundOptions options;
    options.race_bgm = false;
    off.sound.set_options(options);
    off.sound.begin_run(RaceMusic::normal, -1);
    EXPECT_FALSE(off.sound.current_song());
    EXPECT_EQ(off.sound.history().size(), 1u);
}

TEST(RaceSoundRun, TheRememberedSongPlaysFirstWhenKeptAndAllowedThenThePlayersMusicChooses) {
    struct Case {
        const char* name;
        bool keep;
        RaceSong remembered;
        std::vector<RaceSong> heard; // the first three songs of the run
    };
    // The remembered song goes in front of the playlist and does not move it: after 0x77 the list
    // still begins with 0x66. A song that is not kept, not in the library or not set leaves the
    // list's own order from its start.
    const Case cases[] = {
        {"kept", true, own_song(0x77), {own_song(0x77), own_song(0x66), own_song(0x77)}},
        {"not kept", false, own_song(0x77), {own_song(0x66), own_song(0x77), own_song(0x66)}},
        {"unknown to the library", true, own_song(0x99), {own_song(0x66), own_song(0x77), own_song(0x66)}},
        {"no song", true, RaceSong{}, {own_song(0x66), own_song(0x77), own_song(0x66)}},
    };
    for (const Case& c : cases) {
        Rig rig;
        Mine music({{0x66, "/music/a.ogg"}, {0x77, "/music/b.ogg"}});
        music.keep_song = c.keep;
        music.race_song = c.remembered;
        rig.sound.set_your_music(&music, false);
        rig.sound.begin_run(RaceMusic::normal, -1);
        std::vector<RaceSong> heard{*rig.sound.current_song()};
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(rig.sound.play_racing()) << c.name;
            heard.push_back(*rig.sound.current_song());
        }
        EXPECT_EQ(heard, c.heard) << c.name;
        // Each song started was told: the last one asked to be measured first, then its next.
        const std::vector<std::uint64_t> queue = music.waiting();
        ASSERT_FALSE(queue.empty()) << c.name;
        EXPECT_EQ(queue.front(), heard.back().id) << c.name;
    }

    // The disc source: the race playlist's songs through the player's music, the player's
    // song not allowed even when kept.
    Rig rig;
    Mine music({{0x66, "/music/a.ogg"}});
    music.source = SongSource::Game;
    music.keep_song = true;
    // An own song is remembered and to be kept, but the source is the disc, so it may not play and
    // the playlist's first entry, song 1, does. That song then replaces it in race_song, as
    // started songs are written back here.
    music.race_song = own_song(0x66);
    rig.sound.share_playlist(listing(3, {1, 2}));
    rig.sound.set_your_music(&music, true);
    rig.sound.begin_run(RaceMusic::normal, -1);
    EXPECT_EQ(*rig.sound.current_song(), disc_song(1));
    EXPECT_EQ(music.race_song, disc_song(1)) << "the started song is remembered";
    ASSERT_TRUE(rig.sound.play_racing());
    EXPECT_EQ(*rig.sound.current_song(), disc_song(2));
    EXPECT_EQ(music.race_song, disc_song(2));

    // A remembered disc song out of the playlist may not play; one in it plays first.
    for (const auto& [track, first] : {std::pair{0, 1}, std::pair{2, 2}}) {
        Rig again;
        Mine none({{0x66, "/music/a.ogg"}});
        none.source = SongSource::Game;
        none.keep_song = true;
        none.race_song = disc_song(track);
        again.sound.share_playlist(listing(3, {1, 2}));
        again.sound.set_your_music(&none, false);
        again.sound.begin_run(RaceMusic::normal, -1);
        EXPECT_EQ(*again.sound.current_song(), disc_song(first)) << track;
    }
}

TEST(RaceSoundRun, AFailingDiscSongEndsTheTriesWithThePlayersMusicToo) {
    Rig rig;
    // Every play is refused from the start. Unlike a player's own file that cannot play, a refused
    // disc song is not followed by another try, so the history ends at one entry. Remembering is
    // on, yet race_song stays empty because it needs a song that started.
    rig.heard->takes = false;
    Mine music({{0x66, "/music/a.ogg"}});
    music.source = SongSource::Game;
    rig.sound.set_your_music(&music, true);
    rig.sound.begin_run(RaceMusic::normal, -1);
    EXPECT_FALSE(rig.sound.current_song());
    EXPECT_EQ(rig.sound.history().size(), 1u);
    EXPECT_EQ(music.race_song, RaceSong{}) << "a song that did not start is not remembered";
}

TEST(RaceSoundRun, InReplayModeTheDucksChooseTheFadeTargetASixtiethOfTheWayAFrame) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::normal, 0);
    rig.sound.duck();
    rig.sound.set_free_run_duck(true);
    for (int i = 0; i < 18; ++i) rig.frame();
    EXPECT_EQ(rig.sound.fade_level(), 1.0f) << "no duck outside replay mode";
    EXPECT_EQ(rig.sound.fade_target(), 1.0f);

    rig.sound.replay();
    struct Step {
        bool duck, free_run;
        float target;
    };
    // The order of the steps matters, as the level carries on from one to the next. With both
    // ducks set, 0.45 wins over the free run's 0.2. The first step also shows that the duck made
    // before the replay is not carried into it.
    const Step steps[] = {{false, false, 1.0f}, {true, false, 0.45f}, {true, true, 0.45f}, {false, true, 0.2f},
                          {false, true, 0.2f},  {true, false, 0.45f}, {false, false, 1.0f}};
    float level = rig.sound.fade_level();
    for (const Step& s : steps) {
        rig.sound.set_free_run_duck(s.free_run);
        if (s.duck) rig.sound.duck();
        rig.frame();
        // The expected level is worked out afresh each frame from the distance left. From 0 the
        // first step adds 1 / 60 and gives 0.01667; the second aims at 0.45 and adds (0.45 -
        // 0.01667) / 60 = 0.00722. The min and max keep the level from passing its target in
        // either direction.
        const float step = std::fabs(s.target - level) / 60.0f;
        level = level < s.target ? std::min(level + step, s.target) : std::max(level - step, s.target);
        EXPECT_EQ(rig.sound.fade_target(), s.target) << s.duck << s.free_run;
        EXPECT_FLOAT_EQ(rig.sound.fade_step(), step == 0 ? 1.0f : step);
        EXPECT_FLOAT_EQ(rig.sound.fade_level(), level);
    }
    rig.sound.set_free_run_duck(true);
    EXPECT_TRUE(rig.sound.free_run_duck());
    // duck() counts for the next frame only, while the free-run duck stays until it is unset. The
    // first frame therefore aims at 0.45 and the second falls back to 0.2 with no further call.
    rig.sound.duck();
    rig.frame();
    EXPECT_EQ(rig.sound.fade_target(), 0.45f);
    rig.frame();
    EXPECT_EQ(rig.sound.fade_target(), 0.2f) << "a duck holds for one frame";

    // The float layout holds the level and the target at 1.
    RaceSoundTables tables;
    tables.float_layout = true;
    Rig floating(tables);
    floating.sound.replay();
    floating.sound.duck();
    floating.sound.set_free_run_duck(true);
    floating.frame();
    EXPECT_EQ(floating.sound.fade_level(), 1.0f);
    EXPECT_EQ(floating.sound.fade_target(), 1.0f);
}

// The race sets the replay camera's flag every replay frame; a frame without it aims at 1
// even after a duck.
TEST(RaceSoundRun, TheReplayCamerasFlagSetsTheDuckOfTheNextFrame) {
    Rig rig;
    rig.sound.replay();
    const std::pair<bool, float> frames[] = {{true, 0.45f}, {true, 0.45f}, {false, 1.0f}, {true, 0.45f}};
    // The flag is set before the frame that uses it, and the target changes in that same frame in
    // both directions, with no delay left over from the frame before.
    for (const auto& [shot, target] : frames) {
        rig.sound.set_replay_duck(shot);
        rig.frame();
        EXPECT_EQ(rig.sound.fade_target(), target) << shot;
    }
    rig.sound.duck();
    rig.sound.set_replay_duck(false);
    rig.frame();
    EXPECT_EQ(rig.sound.fade_target(), 1.0f);
}

TEST(RaceSoundRun, AFadeMovesTowardsItsTargetOverItsSecondsAndTheIntroStartsFromSilence) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::normal, 0);
    for (int i = 0; i < 18; ++i) rig.frame();
    ASSERT_EQ(rig.sound.fade_level(), 1.0f);
    // The step is the distance over the frames, at 60 frames a second: 0.5 over 2 seconds is 0.5 /
    // 120. After 60 frames the level is 1 - 0.25 = 0.75, and the 70 frames after that pass the 120
    // needed, so it must rest exactly on 0.5.
    rig.sound.fade(0.5f, 2);
    EXPECT_FLOAT_EQ(rig.sound.fade_step(), 0.5f / 120.0f);
    for (int i = 0; i < 60; ++i) rig.frame();
    EXPECT_NEAR(rig.sound.fade_level(), 0.75f, 1e-5f);
    for (int i = 0; i < 70; ++i) rig.frame();
    EXPECT_EQ(rig.sound.fade_level(), 0.5f);
    rig.sound.fade(0, 0);
    EXPECT_FLOAT_EQ(rig.sound.fade_step(), 0.5f) << "at least one frame";
    rig.frame();
    EXPECT_EQ(rig.sound.fade_level(), 0.0f);
    EXPECT_EQ(rig.sound.effect_level(), 0.0f);
    // The level is already at the target, so the distance and the step would be 0. The step
    // becomes 1 instead and has nothing to move.
    rig.sound.fade(0, 3);
    EXPECT_EQ(rig.sound.fade_step(), 1.0f) << "a step of 0 becomes 1";
    // A time that is not a number must still give a step above 0, or the fade could not reach its
    // target.
    rig.sound.fade(1, std::nanf(""));
    EXPECT_GT(rig.sound.fade_step(), 0.0f);
    rig.sound.intro();
    EXPECT_EQ(rig.sound.fade_level(), 0.0f);
    EXPECT_EQ(rig.sound.fade_target(), 1.0f);
    EXPECT_EQ(rig.sound.fade_step(), 0.055555556f);
}

TEST(RaceSoundRun, ALicenceResultFadesTheRaceOutUnderItsJingle) {
    struct Case {
        RaceMusic kind;
        int level;
        const char* path;
    };
    // For a license, levels 0 to 3 choose groups 11 to 14 in turn, and a level outside them, such
    // as -1, takes the last, lf. Coffee has its own jingle for level 1, but its level 5 falls back
    // to lf as well.
    const Case cases[] = {
        {RaceMusic::license, 0, "bgm/us/lg.ads"}, {RaceMusic::license, 1, "bgm/us/ls.ads"},
        {RaceMusic::license, 2, "bgm/us/lb.ads"}, {RaceMusic::license, 3, "bgm/us/lf.ads"},
        {RaceMusic::license, -1, "bgm/us/lf.ads"}, {RaceMusic::coffee, 1, "bgm/us/cf.ads"},
        {RaceMusic::coffee, 5, "bgm/us/lf.ads"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.sound.begin_run(c.kind, 0);
        for (int i = 0; i < 18; ++i) rig.frame();
        ASSERT_FLOAT_EQ(rig.sound.fade_level(), 1.0f);
        rig.sound.license_result(c.level);
        EXPECT_EQ(rig.sound.music_path(), c.path) << c.level;
        EXPECT_EQ(rig.sound.fade_target(), 0.0f);
        // The race fades out in 60 frames, so 30 of them leave half. The 31 that follow make 61,
        // one more than needed, so rounding cannot leave a remainder above 0.
        for (int i = 0; i < 30; ++i) rig.frame();
        EXPECT_NEAR(rig.sound.fade_level(), 0.5f, 1e-5f);
        for (int i = 0; i < 31; ++i) rig.frame();
        EXPECT_EQ(rig.sound.fade_level(), 0.0f) << "the fade stops at 0";
        EXPECT_EQ(rig.sound.effect_level(), 0.0f);
    }
}

TEST(RaceSoundRun, APlayersSongsGainMovesTowardItsMeasuredGainAndTheMeasuringWaits) {
    Rig rig;
    Mine music({{0x66, "/music/mine.ogg"}});
    rig.sound.set_your_music(&music, false);
    rig.sound.begin_run(RaceMusic::normal, -1);
    ASSERT_EQ(rig.sound.music_path(), "/music/mine.ogg");
    EXPECT_EQ(rig.sound.song_gain(), 1.0f);
    rig.frame();
    // The clock is fixed at 10000 ms, so the exact end of the hold can be checked: a frame with
    // racing music sets it to the current time plus kMusicRacingHoldMs.
    EXPECT_EQ(music.racing_until.load(), 10000u + torv::race::kMusicRacingHoldMs);

    // Measured 6 dB under the disc's songs: a gain of about 2, reached a step of 1.0115795 a frame.
    music.disc_average = -10.0f;
    // The results are written straight into the song as if measuring had finished. The 6 dB
    // between -16 and -10 asks for a gain of 10^(6 / 20), about 1.995. A step of 1.0115795 is 0.1
    // dB, so about 60 frames get there, and the 101 run below are enough.
    music.songs[0].measured = true;
    music.songs[0].lufs = -16.0f;
    music.songs[0].peak = 0.1f;
    const float target = music.gain(0x66);
    ASSERT_GT(target, 1.9f);
    rig.heard->calls.clear();
    rig.frame();
    EXPECT_FLOAT_EQ(rig.sound.song_gain(), 1.0115795f);
    EXPECT_EQ(rig.heard->calls, std::vector<std::string>{"trim " + std::to_string(1.0115795f)});
    for (int i = 0; i < 100; ++i) rig.frame();
    EXPECT_EQ(rig.sound.song_gain(), target) << "it stops at the gain";
    // Louder than the disc: down again, and a jingle in its place takes no gain.
    music.songs[0].lufs = -4.0f;
    rig.frame();
    // At -4 the song is 6 dB above the average, so the gain has to fall. It goes down by dividing
    // by the same factor, which makes the steps equal in decibels both ways.
    EXPECT_FLOAT_EQ(rig.sound.song_gain(), target / 1.0115795f);
    rig.sound.finish();
    const float after = rig.sound.song_gain();
    rig.frame();
    EXPECT_EQ(rig.sound.song_gain(), after);
}

} // namespace
} // namespace kelv::audio

namespace kelv::audio {
namespace {

TEST(RaceSoundRun, AStreamThatEndedIsFollowedByTheNextSongWhileTheRacingMusicRunsAndIsOn) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::normal, -1);
    ASSERT_EQ(rig.sound.music_path(), "bgm/us/r0.ads");
    rig.frame();
    EXPECT_EQ(rig.sound.history().size(), 1u) << "a stream that plays is left alone";

    // Stands for a song that ran out by itself: nobody called stop. The next frame has to notice
    // it through playing(), and the play it makes sets the flag back to true.
    rig.heard->sounding = false;
    rig.frame();
    EXPECT_EQ(rig.sound.music_path(), "bgm/us/r1.ads");
    EXPECT_EQ(rig.heard->calls.back(), "play bgm/us/r1.ads 0.8984");
    ASSERT_EQ(rig.sound.history().size(), 2u);

    // Nothing follows while paused, with the music off, or once the racing music ended.
    struct Case {
        const char* name;
        void (*set)(RaceSound&);
        void (*unset)(RaceSound&);
    };
    const Case cases[] = {
        {"paused", [](RaceSound& s) { s.pause(true); }, [](RaceSound& s) { s.pause(false); }},
        {"music off", [](RaceSound& s) { s.set_music_on(false); }, [](RaceSound& s) { s.set_music_on(true); }},
    };
    // The stream ends while the case holds the music back, and the song must not change. Once the
    // case is undone, the stream is still silent, so a single frame brings the next song.
    for (const Case& c : cases) {
        c.set(rig.sound);
        rig.heard->sounding = false;
        const std::string path = rig.sound.music_path();
        rig.frame();
        EXPECT_EQ(rig.sound.music_path(), path) << c.name;
        c.unset(rig.sound);
        rig.frame();
        EXPECT_NE(rig.sound.music_path(), path) << c.name << ": followed once it ends";
    }
    rig.sound.finish();
    const std::size_t songs = rig.sound.history().size();
    // finish() left its jingle sounding, so this is the jingle's end. With the racing music over,
    // it must not bring in another song.
    rig.heard->sounding = false;
    rig.frame();
    EXPECT_EQ(rig.sound.history().size(), songs) << "after the finish";
}

TEST(RaceSoundRun, ADiscSongThePlayerRefusesEndsTheTriesAndTheNextFrameTriesAgain) {
    Rig rig;
    // Set before begin_run, as start mode -1 makes its first try inside that call.
    rig.heard->takes = false;
    rig.sound.begin_run(RaceMusic::normal, -1);
    EXPECT_TRUE(rig.sound.racing());
    EXPECT_FALSE(rig.sound.current_song());
    EXPECT_EQ(rig.sound.history().size(), 1u) << "one try for a disc song";

    rig.heard->takes = true;
    // The racing music is still on and nothing sounds, so a plain frame is enough to try again. It
    // gets song 0 once more and not song 1: the refused try did not use up the song.
    rig.frame();
    ASSERT_TRUE(rig.sound.current_song());
    EXPECT_EQ(*rig.sound.current_song(), disc_song(0)) << "the next try starts from the playlist";
    EXPECT_EQ(rig.heard->calls.back(), "play bgm/us/r0.ads 0.8984");
}

} // namespace
} // namespace kelv::audio

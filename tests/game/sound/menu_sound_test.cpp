// The menu sound on the real sound driver and voice mixer over an in-memory disc: effects by
// name, music groups that go on where they stopped, keeps and fades, recordings standing in
// for pieces (fake find/play/stop/playing/set_level), streams and narration through a fake
// player, the options and the xorshift draws, and a broken music index.

#include "game/sound/menu_sound.h"

#include "tests/game/sound/menu_sound_kit.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kelv::audio {
namespace {

using test::Access;

// xorshift32 step, one operation a line.
std::uint32_t plain_step(std::uint32_t s) {
    // This is the reference that the class's draws are compared with. The order of the shifts
    // matters, and the unsigned 32-bit type drops the bits shifted out at the top. A state of 0
    // would stay 0 for good.
    s = s ^ (s << 13);
    s = s ^ (s >> 17);
    s = s ^ (s << 5);
    return s;
}

// A disc, a driver and a fake player around one MenuSound. Members are built in the order they are
// declared and destroyed in reverse, so sound has to stay last: its initializer uses the other
// three.
struct Rig {
    explicit Rig(std::vector<test::VolumeFile> files = test::menu_sound_files()) : disc(std::move(files)) {}
    test::MenuSoundDisc disc;
    test::DriverRig driver;
    std::shared_ptr<test::PlayerLog> player = std::make_shared<test::PlayerLog>();
    // The log is shared with the fake player, so a test can read what was asked and can also
    // change what the player reports.
    MenuSound sound{disc.vfs, driver.driver, "us", test::fake_player(player)};
    SoundDriver& d() { return driver.driver; }
};

TEST(MenuSound, OptionsStartAtTheirDefaultAndClamp) {
    Rig rig;
    // 0.8984375 is 115/128, which a float holds exactly, so it can be compared without a
    // tolerance.
    EXPECT_EQ(rig.sound.music_option(), 0.8984375f);
    EXPECT_EQ(rig.sound.effect_option(), 0.8984375f);
    rig.sound.set_music_option(1.5f);
    EXPECT_EQ(rig.sound.music_option(), 1.0f);
    EXPECT_NEAR(rig.d().volume(SoundDriver::Kind::music), test::kMusicLevel, 1e-4);
    rig.sound.set_music_option(0.5f);
    EXPECT_NEAR(rig.d().volume(SoundDriver::Kind::music), 0.5f * test::kMusicLevel, 1e-4);
    rig.sound.set_effect_option(-1.0f);
    EXPECT_EQ(rig.sound.effect_option(), 0.0f);
    // NaN is unequal even to itself, so the check below would fail if it were stored.
    rig.sound.set_effect_option(NAN);
    EXPECT_EQ(rig.sound.effect_option(), 0.0f);
    // Recordings follow the music option, 0.5 here, and not the effect option, which is 0 by now.
    // They use the stream level of the table: 0.5 * 0.75 = 0.375.
    EXPECT_NEAR(rig.sound.recording_level(), 0.5f * test::kStreamLevel, 1e-6);
}

TEST(MenuSound, EffectsPlayNotesAndSequencesAtTheEffectLevel) {
    Rig rig;
    ASSERT_TRUE(rig.sound.play("ok"));
    // The option times the table's effect level, 0.8984375 * 0.8 = 0.71875. Notes turn it into a
    // gain with note_gain, while a sequence below takes it as it is.
    const float level = 0.8984375f * test::kEffectLevel;
    ASSERT_EQ(Access::notes(rig.d()).size(), 1u);
    ASSERT_EQ(Access::voices(rig.d()).size(), 1u);
    EXPECT_EQ(Access::voices(rig.d())[0].left, SoundDriver::note_gain(level));
    EXPECT_EQ(Access::voices(rig.d())[0].right, SoundDriver::note_gain(level));
    int top = 0;
    // A true condition counts as 1. INT_MAX is the highest priority an int can express, and the
    // one slot in use for the note must carry it.
    for (const SoundDriver::Slot& s : Access::slots(rig.d())) top += s.used && s.priority == INT_MAX;
    EXPECT_EQ(top, 1);

    ASSERT_TRUE(rig.sound.play("seq"));
    int sequences = 0;
    // Effects that are stopped stay in the list, so the state has to be checked before counting.
    for (const SoundDriver::Effect& e : Access::effects(rig.d()))
        if (e.state != SoundDriver::State::stopped) {
            ++sequences;
            EXPECT_EQ(e.params.priority, INT_MAX);
            EXPECT_EQ(e.params.left, level);
        }
    EXPECT_EQ(sequences, 1);

    EXPECT_FALSE(rig.sound.play("lost"));    // bank 1 is not on the disc
    EXPECT_FALSE(rig.sound.play("missing")); // not in the index
    EXPECT_FALSE(rig.sound.play("dead"));    // nothing sounds
    // A name is noted before it is known whether it sounds, so the failed ones are in the list
    // too, in the order of the calls.
    EXPECT_EQ(rig.sound.played(), (std::vector<std::string>{"ok", "seq", "lost", "missing", "dead"}));
}

TEST(MenuSound, WithoutEffectFilesNothingPlays) {
    // With no files at all, building the MenuSound must still succeed; the lack shows as a false
    // result from play.
    Rig rig(std::vector<test::VolumeFile>{});
    EXPECT_FALSE(rig.sound.play("ok"));
    EXPECT_EQ(rig.sound.played().size(), 1u);
    EXPECT_TRUE(Access::voices(rig.d()).empty());
}

TEST(MenuSound, AGroupPlayedAgainGoesOnWithTheNextPiece) {
    Rig rig;
    std::vector<int> numbers;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(rig.sound.start_music("midi"));
        EXPECT_EQ(rig.sound.music(), "midi");
        numbers.push_back(rig.d().music_number());
        EXPECT_NEAR(rig.d().volume(SoundDriver::Kind::music), 0.8984375f * test::kMusicLevel, 1e-4);
        // Stopping stores the place in the group, and the next start takes the piece after it,
        // modulo the 3 pieces. The music name is cleared, but the bank stays loaded under its own
        // name.
        rig.sound.stop_music();
        EXPECT_FALSE(rig.d().music_active());
        EXPECT_EQ(rig.sound.music(), "");
        EXPECT_EQ(rig.sound.bank(), "midi");
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 0}));
}

TEST(MenuSound, KeepLeavesPlayingMusicAloneAndStartRestarts) {
    Rig rig;
    ASSERT_TRUE(rig.sound.start_music("midi"));
    rig.driver.tick(3);
    const float ticks = rig.d().music_ticks();
    // The position must have moved off 0, or an unwanted restart would look the same as music left
    // alone.
    ASSERT_GT(ticks, 0.0f);
    // "keep" is not a group in the index. While music plays it is accepted and changes nothing, as
    // is the name of the playing group. A fade of -1 means that none is running, so the fade-in
    // was not applied either.
    EXPECT_TRUE(rig.sound.keep_music("keep"));
    EXPECT_TRUE(rig.sound.fade_in_music("keep", 2));
    EXPECT_TRUE(rig.sound.keep_music("midi"));
    EXPECT_TRUE(rig.sound.fade_in_music("midi", 2));
    EXPECT_EQ(Access::music(rig.d()).fade, -1);
    EXPECT_EQ(rig.d().music_ticks(), ticks);
    EXPECT_EQ(rig.d().music_number(), 0);
    // Unlike keep_music, start_music on the playing group begins again, with the next piece and
    // from tick 0.
    ASSERT_TRUE(rig.sound.start_music("midi"));
    EXPECT_EQ(rig.d().music_number(), 1);
    EXPECT_EQ(rig.d().music_ticks(), 0.0f);

    // A name that is not found is refused before anything is stopped, so piece 1 plays on.
    EXPECT_FALSE(rig.sound.keep_music("nothing"));
    EXPECT_FALSE(rig.sound.fade_in_music("nothing", 1));
    EXPECT_EQ(rig.d().music_number(), 1);
    EXPECT_TRUE(rig.d().music_active());
}

TEST(MenuSound, FadesStepPerTick) {
    Rig rig;
    rig.sound.fade_out_music(0); // nothing plays: nothing happens
    EXPECT_EQ(Access::music(rig.d()).fade, -1);
    ASSERT_TRUE(rig.sound.fade_in_music("midi", 0.5f));
    EXPECT_EQ(Access::music(rig.d()).fade, static_cast<int>(SoundDriver::Fade::up));
    // Half a second is 30 ticks at 60 a second, so a tick moves 1/30 of the range 16383, cut to
    // 546. The cast repeats the driver's rounding down.
    EXPECT_EQ(Access::music(rig.d()).fade_step, static_cast<std::int32_t>((1.0f / 30.0f) * 16383.0f));
    rig.sound.fade_out_music(0);
    EXPECT_EQ(Access::music(rig.d()).fade, static_cast<int>(SoundDriver::Fade::down_stop));
    // A time of 0 gives a step of the whole range, so a single tick is enough.
    EXPECT_EQ(Access::music(rig.d()).fade_step, 16383);
    // No tick has run since the fade-out began, so the place is stored when the fade is asked for
    // and not when it ends.
    ASSERT_TRUE(rig.sound.start_music("midi")); // the place was remembered by the fade
    EXPECT_EQ(rig.d().music_number(), 1);
    rig.sound.fade_out_music(0.5f);
    EXPECT_EQ(Access::music(rig.d()).fade_step, static_cast<std::int32_t>((1.0f / 30.0f) * 16383.0f));
    // 30 steps of 546 make 16380, 3 short of the full range, so a fade from the top needs a 31st
    // tick. 40 leaves room for it.
    rig.driver.tick(40);
    EXPECT_FALSE(rig.d().music_active());
}

TEST(MenuSound, LoadMakesAGroupCurrentWithoutPlaying) {
    Rig rig;
    // The group is in the index, but a failed load must not become the current bank. The same
    // failure further down leaves "midi" in place.
    rig.sound.load("nobank"); // its banks are missing
    EXPECT_EQ(rig.sound.bank(), "");
    rig.sound.load("midi");
    EXPECT_EQ(rig.sound.bank(), "midi");
    EXPECT_FALSE(rig.d().music_active());
    EXPECT_FALSE(rig.sound.start_music("nobank"));
    EXPECT_EQ(rig.sound.bank(), "midi");
    EXPECT_FALSE(rig.sound.start(-1, 0, true));
    // The piece number wraps within the group: 5 % 3 = 2.
    EXPECT_TRUE(rig.sound.start(0, 5, true)); // 5 modulo 3 pieces
    EXPECT_EQ(rig.d().music_number(), 2);
    EXPECT_EQ(rig.sound.music_number(), 2);
    EXPECT_EQ(rig.sound.music_group(), "midi");
}

TEST(MenuSound, RecordingsStandInForPieces) {
    Rig rig;
    auto log = std::make_shared<test::RecordingLog>();
    log->found_for = "a";
    rig.sound.set_recordings(test::fake_recordings(log));
    ASSERT_TRUE(rig.sound.start_music("midi"));
    // The index says "a.wav", but the recording is looked for without the extension.
    EXPECT_EQ(log->asked, (std::vector<std::string>{"a"}));
    EXPECT_EQ(rig.sound.recording(), "/mods/a.ogg");
    EXPECT_NEAR(log->level, 0.8984375f * test::kStreamLevel, 1e-6);
    // The recording replaces the driver's music, so the driver stays silent while music() still
    // names the group.
    EXPECT_FALSE(rig.d().music_active());
    EXPECT_EQ(rig.sound.music(), "midi");
    EXPECT_TRUE(rig.sound.keep_music("midi")); // the recording plays on
    EXPECT_EQ(log->stops, 0);
    // The new option reaches a playing recording at once, as 0.5 * 0.75 = 0.375.
    rig.sound.set_music_option(0.5f);
    EXPECT_NEAR(log->set_level, 0.5f * test::kStreamLevel, 1e-6);

    rig.sound.stop_music(); // remembers piece 0
    EXPECT_EQ(log->stops, 1);
    EXPECT_EQ(rig.sound.recording(), "");
    ASSERT_TRUE(rig.sound.start_music("midi")); // "b" has no recording: the driver plays 1
    EXPECT_EQ(log->asked.back(), "b");
    EXPECT_EQ(rig.d().music_number(), 1);
    rig.sound.stop_music();
    ASSERT_TRUE(rig.sound.start_music("midi")); // an empty name is not looked for
    // The count stays at 2 because the third piece has no name and find is not called for it.
    EXPECT_EQ(log->asked.size(), 2u);
    EXPECT_EQ(rig.d().music_number(), 2);
    rig.sound.stop_music();

    // Finding a path is not enough: play can still return false. The recording is then forgotten
    // and the driver plays the same piece, number 0 after the wrap.
    log->plays = false; // found but refused: the driver plays the piece
    ASSERT_TRUE(rig.sound.start_music("midi"));
    EXPECT_EQ(rig.sound.recording(), "");
    EXPECT_EQ(rig.d().music_number(), 0);
}

TEST(MenuSound, AnEndedRecordingLeavesItsNumberForTheNextStop) {
    Rig rig;
    auto log = std::make_shared<test::RecordingLog>();
    log->found_for = "b";
    rig.sound.set_recordings(test::fake_recordings(log));
    ASSERT_TRUE(rig.sound.start(0, 1, true));
    ASSERT_EQ(rig.sound.recording(), "/mods/a.ogg");
    log->playing = false; // ended by itself
    // With false as the last argument the ended recording's path and number are left in place
    // while the driver starts piece 0.
    ASSERT_TRUE(rig.sound.start(0, 0, false)); // plays piece 0 on the driver, keeps the path
    EXPECT_EQ(rig.d().music_number(), 0);
    EXPECT_EQ(rig.sound.recording(), "/mods/a.ogg");
    // Two numbers are at hand here, the recording's 1 and the driver's 0. The recording's wins, so
    // the next start gives 2; the driver's would have given 1.
    rig.sound.stop_music(); // remembers from the recording's number
    EXPECT_EQ(log->stops, 1);
    log->found_for = "";
    ASSERT_TRUE(rig.sound.start_music("midi"));
    EXPECT_EQ(rig.d().music_number(), 2);
}

TEST(MenuSound, StreamsPlayAtTheStreamLevel) {
    Rig rig;
    const std::uint32_t state = rig.sound.random_state();
    // Index -1 draws one of the group's two records, which costs one step of the generator. Level
    // 64 lies outside 0 to 1 and is played as 0.5, while 0.7 below is taken as given.
    ASSERT_TRUE(rig.sound.start_stream("pcm", "racing", -1, false, 64));
    EXPECT_EQ(rig.player->path, "bgm/us/r" + std::to_string(plain_step(state) % 2) + ".ads");
    EXPECT_FLOAT_EQ(rig.player->level, 0.5f * test::kStreamLevel);
    EXPECT_EQ(rig.sound.random_state(), plain_step(state));
    // A given index needs no draw, so the generator's state must not move.
    ASSERT_TRUE(rig.sound.start_stream("pcm", "racing", 1, true, 0.7f));
    EXPECT_EQ(rig.player->path, "bgm/us/r1.ads");
    EXPECT_TRUE(rig.player->loop);
    EXPECT_FLOAT_EQ(rig.player->level, 0.7f * test::kStreamLevel);
    EXPECT_EQ(rig.sound.random_state(), plain_step(state));
    // The low part of 0x1002 picks record 2, and the 0x1000 bit puts "i_" before the file name.
    ASSERT_TRUE(rig.sound.start_stream("pcm", "start", 0x1002, false, 1));
    EXPECT_EQ(rig.player->path, "bgm/us/i_s2.ads");
    // Narration takes its file from the name alone, so neither -1 nor the 0x1000 bit changes the
    // path.
    for (int index : {-1, 0, 0x1003}) {
        ASSERT_TRUE(rig.sound.start_stream("narration", "hello", index, false, 1));
        EXPECT_EQ(rig.player->path, "narration/us/hello.ads");
    }
    EXPECT_TRUE(rig.sound.is_playing_stream());
    rig.sound.stop_stream();
    EXPECT_FALSE(rig.sound.is_playing_stream());

    // The refused calls below must not reach the player, which the unchanged count proves.
    const int plays = rig.player->plays;
    EXPECT_FALSE(rig.sound.start_stream("pcm", "goal", -1, false, 1));   // a group without records
    EXPECT_FALSE(rig.sound.start_stream("pcm", "unknown", 0, false, 1)); // no such group
    EXPECT_FALSE(rig.sound.start_stream("pcm", "autodemo", 0, false, 1)); // beyond the index
    EXPECT_FALSE(rig.sound.start_stream("movie", "x", 0, false, 1));
    EXPECT_EQ(rig.player->plays, plays);
    EXPECT_EQ(rig.sound.stream_file("pcm", "start", 4), "bgm/us/s1.ads"); // wraps

    // A StreamPlayer made without any of its calls set has to be accepted: starting returns false,
    // and stopping or pausing does nothing.
    MenuSound silent(rig.disc.vfs, rig.d(), "us", StreamPlayer{});
    EXPECT_FALSE(silent.start_stream("pcm", "start", 0, false, 1));
    silent.stop_stream();
    silent.pause_stream(true);
    EXPECT_FALSE(silent.is_playing_stream());
}

TEST(MenuSound, DrawsStepTheGeneratorEvenForNothing) {
    Rig rig;
    EXPECT_EQ(rig.sound.random_state(), 0x2545F491u);
    // A draw from nothing returns 0 but still steps the state, and so does a negative count below.
    // The sequence therefore depends on the number of draws and not on their arguments.
    EXPECT_EQ(rig.sound.draw(0), 0);
    std::uint32_t s = plain_step(0x2545F491u);
    EXPECT_EQ(rig.sound.random_state(), s);
    for (int n : {1, 7, 1000, -3}) {
        s = plain_step(s);
        EXPECT_EQ(rig.sound.draw(n), n > 0 ? static_cast<int>(s % static_cast<std::uint32_t>(n)) : 0) << n;
    }
}

TEST(MenuSound, ABrokenMusicIndexWarnsOnceAndActsAsUnknown) {
    std::vector<test::VolumeFile> files = test::menu_sound_files();
    // The file keeps its right first four letters and breaks after them, so it is found and
    // recognised before parsing fails.
    for (test::VolumeFile& f : files)
        if (f.path == "music/us/mid.inf") f.bytes = std::string("MSEQ") + std::string(40, '\xFF');
    Rig rig(files);
    // The capture starts after the rig is built and still sees the warning, so the index is read
    // at the first music call and not in the constructor.
    test::LogCapture capture;
    EXPECT_FALSE(rig.sound.start_music("midi"));
    EXPECT_FALSE(rig.sound.keep_music("midi"));
    EXPECT_FALSE(rig.sound.fade_in_music("midi", 1));
    rig.sound.load("midi");
    EXPECT_EQ(rig.sound.bank(), "");
    EXPECT_EQ(rig.sound.music(), "");
    EXPECT_TRUE(rig.sound.play("ok")); // effects do not need the index
    const std::vector<test::LogCapture::Line> lines = capture.lines();
    // Four music calls met the broken index, but it is reported once and then treated as having no
    // groups.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);
    // rfind with position 0 tests for a prefix: the message has to begin with the file's path.
    EXPECT_EQ(lines[0].text.rfind("music/us/mid.inf: ", 0), 0u) << lines[0].text;
}

} // namespace
} // namespace kelv::audio

// The sound driver's sequences: music events, controllers, loops, tempo and fades; effect
// players with notes, glides, loops and take-over; and bad data (cut short, loops that take no
// time), on a real voice mixer rendered offline with the driver's update as its tick hook.

#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/game/sound/sound_driver_kit.h"
#include "tests/support/log_capture.h"

#include "engine/audio/voice_signal.h"
#include "game/sound/voice_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace kelv::audio {
namespace {

using test::Access;
using test::Bytes;
using test::DriverRig;
using test::SssqWriter;

// Returns copies, so a test can still use a voice's id and level after the driver has dropped the
// voice from its own list.
std::vector<SoundDriver::Voice> music_voices(SoundDriver& d) {
    std::vector<SoundDriver::Voice> out;
    for (const auto& v : Access::voices(d))
        if (v.kind == SoundDriver::Kind::music) out.push_back(v);
    return out;
}

// Counts voices of every kind and owner, including those already releasing, as long as the driver
// still lists them.
int count_key(SoundDriver& d, int key) {
    const auto& voices = Access::voices(d);
    return static_cast<int>(std::count_if(voices.begin(), voices.end(), [&](const auto& v) { return v.key == key; }));
}

// Plays the events as sequence 0 of a fresh bank. The resolution sets the starting tempo, so at
// the default of 480 one update moves the music on by 16 ticks.
void play(DriverRig& rig, const Bytes& events, std::uint32_t resolution = 480) {
    rig.driver.play_music(test::driver_bank(), test::music_bank({{resolution, events}}), 0);
}

// play_music only prepares the sequence. The note at tick 0 sounds with the first update, which is
// why the voice count is 0 before it and 1 after.
TEST(SoundDriverMusic, FirstEventAtTheFirstTick) {
    DriverRig rig;
    play(rig, SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(4800).end().bytes());
    EXPECT_TRUE(rig.driver.music_playing());
    EXPECT_EQ(rig.driver.music_number(), 0);
    EXPECT_EQ(rig.driver.voices(), 0);
    rig.driver.update();
    EXPECT_EQ(rig.driver.voices(), 1);
    const auto v = music_voices(rig.driver);
    ASSERT_EQ(v.size(), 1u);
    // Music voices carry owner 0, while effect voices carry the handle of their effect.
    EXPECT_EQ(v[0].owner, 0u);
    EXPECT_EQ(v[0].channel, 0);
    // A voice names its slot by index, and the slot holds the priority and group that later notes
    // are weighed against.
    EXPECT_EQ(Access::slots(rig.driver)[static_cast<std::size_t>(v[0].slot)].priority, 0);
    EXPECT_EQ(Access::slots(rig.driver)[static_cast<std::size_t>(v[0].slot)].owner, 0);
    // The low byte of a voice id is the index of the mixer voice, which is how the tests here
    // reach the mixer's own state.
    EXPECT_EQ(torv::VoiceMixerTestAccess::voice(rig.mixer, static_cast<int>(v[0].id & 255)).bus, 1); // music bus
}

// The channels have had no program event when their notes arrive, so the notes are dropped while
// the sequence itself runs on.
TEST(SoundDriverMusic, NoProgramChangeNoSound) {
    DriverRig rig;
    play(rig, SssqWriter().note_on(0, 60, 100).delta(0).note_on(1, 62, 100).delta(4800).end().bytes());
    rig.tick(2);
    EXPECT_EQ(rig.driver.voices(), 0);
    EXPECT_TRUE(rig.driver.music_playing());
    // Volume or expression 0 silence a channel with a program too.
    play(rig, SssqWriter().program(0, 0).delta(0).control(0, 7, 0).delta(0).note_on(0, 60, 100).delta(0)
                  .program(1, 0).delta(0).control(1, 11, 0).delta(0).note_on(1, 60, 100).delta(0)
                  .program(2, 9).delta(0).note_on(2, 60, 100).delta(4800).end().bytes());
    rig.tick(2);
    // Channel 0 is silenced by volume (control 7), channel 1 by expression (control 11), and
    // channel 2, set to program 9, has to stay silent as well.
    EXPECT_EQ(rig.driver.voices(), 0);
}

// Tempo is in ticks an update: 480 ticks a beat at two beats a second is 960 a second, or 16 for
// each of 60 updates. A tempo event gives microseconds a beat, so 250,000 doubles that to 32.
TEST(SoundDriverMusic, TempoFromResolutionAndTempoEvents) {
    DriverRig rig;
    play(rig, SssqWriter().tempo(500000).delta(10).tempo(0).delta(10).tempo(250000).delta(4800).end().bytes());
    EXPECT_EQ(Access::music(rig.driver).tempo, 16.0f);
    rig.driver.update();
    // The first update covers ticks 0 to 16 and so meets the events at 0 and 10; the one at 20
    // waits for the second update.
    EXPECT_EQ(Access::music(rig.driver).tempo, 16.0f); // 500,000 keeps it, 0 changes nothing
    EXPECT_EQ(rig.driver.music_ticks(), 16.0f);
    rig.driver.update();
    EXPECT_EQ(Access::music(rig.driver).tempo, 32.0f);
    play(rig, SssqWriter().delta(4800).end().bytes(), 96);
    // 96 ticks a beat at two beats a second make 192 a second, 3.2 an update.
    EXPECT_EQ(Access::music(rig.driver).tempo, 192.0f / 60.0f);
}

// Control 102 sets the loop counter, and control 99 marks the loop's start with 20 and its end
// with 30. A counter of 2 means two passes in all, thus one jump back.
TEST(SoundDriverMusic, CountedLoopPlaysTwiceThenGoesOn) {
    DriverRig rig;
    play(rig, SssqWriter().control(0, 102, 2).delta(0).program(0, 0).delta(0).control(0, 99, 20).delta(0)
                  .note_on(0, 60, 100).delta(8).note_off(0, 60).delta(8).control(0, 99, 30).delta(0)
                  .note_on(0, 72, 100).delta(8).end().bytes());
    // The limit of 20 updates makes a loop that never ends fail the test instead of hanging it.
    for (int i = 0; i < 20 && rig.driver.music_playing(); ++i) rig.driver.update();
    EXPECT_FALSE(rig.driver.music_playing());
    // Key 72 gets no note-off, so its voice outlives the end event and keeps the music active
    // though no longer playing.
    EXPECT_TRUE(rig.driver.music_active()); // ending: key 72 still sounds
    EXPECT_EQ(rig.driver.music_loops(), 1u);
    EXPECT_EQ(Access::key_ons(rig.driver), 3u); // 60, 60, 72
    EXPECT_EQ(count_key(rig.driver, 72), 1);
}

// A counter that was never set and one of 127 both mean an endless loop, so the end event behind
// the loop must not be reached.
TEST(SoundDriverMusic, LoopWithoutCounterLoopsForever) {
    for (const std::uint8_t counter : {0, 127}) {
        DriverRig rig;
        SssqWriter w;
        if (counter) w.control(0, 102, counter).delta(0);
        play(rig, w.control(0, 99, 20).delta(32).control(0, 99, 30).delta(0).end().bytes());
        for (int i = 0; i < 30; ++i) rig.driver.update();
        EXPECT_TRUE(rig.driver.music_playing()) << int(counter);
        // A lower bound is enough here: a loop that gave up after a few passes would fall short of
        // 20 jumps.
        EXPECT_GE(rig.driver.music_loops(), 20u) << int(counter);
    }
}

// With no start marked there is nowhere to jump to: the counter goes from 5 to 4, no loop is
// counted, and the note after the loop end plays in the same update.
TEST(SoundDriverMusic, LoopEndWithoutStartOnlyLowersTheCounter) {
    DriverRig rig;
    play(rig, SssqWriter().control(0, 102, 5).delta(0).control(0, 99, 30).delta(0).program(0, 0).delta(0)
                  .note_on(0, 60, 100).delta(4800).end().bytes());
    rig.driver.update();
    EXPECT_EQ(Access::music(rig.driver).loop_counter, 4);
    EXPECT_EQ(rig.driver.music_loops(), 0u);
    EXPECT_EQ(rig.driver.voices(), 1);
}

// Control 64 with value 0 releases the voices of its own channel, keys 60 and 64, and leaves key
// 67 on channel 1 held.
TEST(SoundDriverMusic, SustainOffReleasesTheChannel) {
    DriverRig rig;
    play(rig, SssqWriter().program(0, 0).delta(0).program(1, 0).delta(0).note_on(0, 60, 100).delta(0)
                  .note_on(0, 64, 100).delta(0).note_on(1, 67, 100).delta(32).control(0, 64, 0).delta(4800).end().bytes());
    rig.driver.update();
    ASSERT_EQ(rig.driver.voices(), 3);
    for (const auto& v : music_voices(rig.driver)) EXPECT_FALSE(rig.mixer.releasing(v.id));
    // Two updates of 16 ticks reach tick 32, and an event due exactly then is served.
    rig.driver.update();
    for (const auto& v : music_voices(rig.driver)) EXPECT_EQ(rig.mixer.releasing(v.id), v.channel == 0) << v.key;
}

// A note-on with velocity 0 counts as a note-off, so key 62 is released. The controllers behind it
// still reach both voices, the releasing one included.
TEST(SoundDriverMusic, NoteOffAndControllersReachTheVoices) {
    DriverRig rig;
    play(rig, SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(0).note_on(0, 62, 100).delta(16)
                  .note_on(0, 62, 0).delta(0).control(0, 7, 64).delta(0).control(0, 10, 0).delta(0).control(0, 11, 100)
                  .delta(0).control(0, 94, 1).delta(4800).end().bytes());
    rig.driver.update();
    rig.driver.update();
    for (const auto& v : music_voices(rig.driver)) {
        EXPECT_EQ(rig.mixer.releasing(v.id), v.key == 62);
        EXPECT_EQ(v.volume, 64);
        EXPECT_EQ(v.pan_c, 0);
        EXPECT_EQ(v.expression, 100);
        // Control 94 with value 1 turns the sign of the left side and leaves the right one as it
        // was.
        EXPECT_EQ(v.left, -16383);
        EXPECT_EQ(v.right, 16383);
    }
    // The channel holds the new values as well as the voices that were sounding.
    const auto& c = Access::music(rig.driver).channels[0];
    EXPECT_EQ(c.volume, 64);
    EXPECT_EQ(c.left, -16383);
}

// Compares the mixer voice's pitch, not the driver's, so the whole path from offset through game
// pitch to chip pitch is covered.
TEST(SoundDriverMusic, BendRaisesTheOffset) {
    DriverRig rig;
    play(rig, SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(32).bend(0, 72).delta(4800).end().bytes());
    rig.driver.update();
    const auto id = music_voices(rig.driver).at(0).id;
    const auto chip = [&] { return torv::VoiceMixerTestAccess::voice(rig.mixer, static_cast<int>(id & 255)).pitch; };
    // Key 60 with the bend at rest gives offset 0.
    EXPECT_EQ(chip(), torv::hardware_pitch(sound::game_pitch_for_spu(sound::pitch_for_offset(0))));
    rig.driver.update();
    // (72 - 64) x range 2 / 4: 4 sixteenths of a semitone.
    EXPECT_EQ(chip(), torv::hardware_pitch(sound::game_pitch_for_spu(sound::pitch_for_offset(4))));
    EXPECT_NE(chip(), torv::hardware_pitch(4096));
}

// The three sequences use different keys, so the key that sounds tells which one was chosen. Both
// 7 and -1 lie outside 0..2 and fall back to 0.
TEST(SoundDriverMusic, NumberOutOfRangePlaysTheFirst) {
    DriverRig rig;
    const auto bank = test::music_bank({{480, SssqWriter().program(0, 0).delta(0).note_on(0, 50, 100).delta(4800).end().bytes()},
                                        {480, SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(4800).end().bytes()},
                                        {480, SssqWriter().program(0, 0).delta(0).note_on(0, 70, 100).delta(4800).end().bytes()}});
    rig.driver.play_music(test::driver_bank(), bank, 7);
    EXPECT_EQ(rig.driver.music_number(), 0);
    rig.driver.update();
    EXPECT_EQ(count_key(rig.driver, 50), 1);
    rig.driver.play_music(test::driver_bank(), bank, 2); // stops the first at once
    rig.driver.update();
    // One voice, not two: the note of the sequence before is gone, not left to release.
    EXPECT_EQ(rig.driver.voices(), 1);
    EXPECT_EQ(count_key(rig.driver, 70), 1);
    rig.driver.play_music(test::driver_bank(), bank, -1);
    EXPECT_EQ(rig.driver.music_number(), 0);
    // Null banks or an empty sequence bank: nothing plays, and what played is stopped.
    rig.driver.play_music(nullptr, bank, 0);
    // The sequence started with -1 was still running, so a refused request also ends what played
    // before it.
    EXPECT_FALSE(rig.driver.music_active());
    rig.driver.play_music(test::driver_bank(), nullptr, 0);
    rig.driver.play_music(test::driver_bank(), std::make_shared<const sound::SqtBank>(), 0);
    EXPECT_FALSE(rig.driver.music_active());
    // -1 stands for no music, as 0 is a valid sequence number.
    EXPECT_EQ(rig.driver.music_number(), -1);
}

// Program 2's note ends by itself without a note-off. The music stops playing at its end event but
// stays active, and keeps its number, until that voice is gone.
TEST(SoundDriverMusic, EndsOnceItsVoicesEnd) {
    DriverRig rig;
    play(rig, SssqWriter().program(0, 2).delta(0).note_on(0, 60, 100).delta(0).end().bytes());
    rig.tick();
    EXPECT_FALSE(rig.driver.music_playing());
    EXPECT_TRUE(rig.driver.music_active());
    rig.tick(2);
    EXPECT_FALSE(rig.driver.music_active());
    EXPECT_EQ(rig.driver.music_number(), -1);
}

TEST(SoundDriverMusic, StopKeysOffOrStopsAtOnce) {
    DriverRig rig;
    const Bytes events = SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(4800).end().bytes();
    play(rig, events);
    rig.driver.update();
    auto id = music_voices(rig.driver).at(0).id;
    rig.driver.stop_music(false);
    // With false the voice is keyed off and fades by its release, yet the music counts as inactive
    // at once.
    EXPECT_TRUE(rig.mixer.releasing(id));
    EXPECT_FALSE(rig.driver.music_active());
    play(rig, events);
    rig.driver.update();
    // The first music's voice may still be listed while it releases, so the newest voice is taken
    // from the back of the list, not the front.
    id = Access::voices(rig.driver).back().id;
    rig.driver.stop_music(true);
    EXPECT_FALSE(rig.mixer.playing(id));
}

// The step is 16383 / 60 truncated to 273. Sixty steps take off 16380 and leave 3, so it takes one
// more tick to reach 0 and stop the music.
TEST(SoundDriverFades, DownStopReachesZeroOnTheSixtyFirstTick) {
    DriverRig rig;
    play(rig, SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(48000).end().bytes());
    rig.driver.fade_music(SoundDriver::Fade::down_stop, 0.0f, 1.0f / 60.0f);
    EXPECT_EQ(Access::music(rig.driver).fade_step, 273);
    rig.tick(60);
    EXPECT_EQ(Access::music(rig.driver).level, 3);
    EXPECT_TRUE(rig.driver.music_active());
    const auto v = music_voices(rig.driver);
    ASSERT_EQ(v.size(), 1u);
    // The fade level is handed on to the sounding voices on each tick, not just to notes that
    // start later.
    EXPECT_EQ(v[0].level, 3);
    rig.tick();
    EXPECT_EQ(Access::music(rig.driver).level, 0);
    EXPECT_FALSE(rig.driver.music_active());
    EXPECT_EQ(rig.driver.music_number(), -1);
    // Reaching 0 cuts the voice off with no release.
    EXPECT_FALSE(rig.mixer.playing(v[0].id));
}

// A rate of 0.25 gives a step of 4095 and a target of 0.5 gives 8191, both truncated. The level
// runs 16383, 12288, 8193, and the third step, which would pass the target, stops on it.
TEST(SoundDriverFades, DownAndUpStopAtTheirTargets) {
    DriverRig rig;
    play(rig, SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(48000).end().bytes());
    rig.driver.fade_music(SoundDriver::Fade::down, 0.5f, 0.25f);
    rig.driver.update();
    EXPECT_EQ(Access::music(rig.driver).level, 16383 - 4095);
    rig.driver.update();
    EXPECT_EQ(Access::music(rig.driver).level, 8193);
    rig.driver.update();
    EXPECT_EQ(Access::music(rig.driver).level, 8191);
    // -1 means that no fade is running.
    EXPECT_EQ(Access::music(rig.driver).fade, -1);
    const auto id = music_voices(rig.driver).at(0).id;
    const std::int32_t half = torv::VoiceMixerTestAccess::voice(rig.mixer, static_cast<int>(id & 255)).target_left;
    rig.driver.fade_music(SoundDriver::Fade::up, 1.0f, 0.75f);
    rig.driver.update();
    // The step of 12287 would lead to 20478, so the level is held at the target.
    EXPECT_EQ(Access::music(rig.driver).level, 16383);
    EXPECT_TRUE(rig.driver.music_playing());
    // Twice the level should give about twice the output; the margin of 3 allows for the bits
    // dropped at each stage.
    EXPECT_NEAR(torv::VoiceMixerTestAccess::voice(rig.mixer, static_cast<int>(id & 255)).target_left, 2 * half, 3);
    // Huge or NaN values saturate.
    rig.driver.fade_music(SoundDriver::Fade::up, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN());
    // Infinity becomes the largest integer and NaN becomes 0. A step of 0 can't move the level, so
    // the music just plays on.
    EXPECT_EQ(Access::music(rig.driver).fade_target, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(Access::music(rig.driver).fade_step, 0);
    rig.driver.update();
    EXPECT_TRUE(rig.driver.music_playing());
}

// Effect 0 of the bank: its sequences, in order.
std::shared_ptr<const sound::InstBank> effect_bank(std::vector<Bytes> sequences, std::uint8_t group = 0) {
    return test::driver_bank({std::move(sequences)}, group);
}

// One note that is never keyed off, then the longest delay a single byte can hold. At 8 ticks an
// update, 127 ticks keep the player busy for 16 updates, longer than the tests that rely on it
// need.
const Bytes kHold = test::cat({test::fx_note(60, 100, 0), {0x7F}, test::fx_end()});

// There are twelve effect players, and handles count up from 1. A thirteenth request takes the
// player with the lowest handle, so handle 1 ends while 2 plays on.
TEST(SoundDriverEffects, ThirteenthTakesOverTheOldest) {
    DriverRig rig;
    const auto bank = effect_bank({kHold});
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < 12; ++i) handles.push_back(rig.driver.play_effect(bank, 0, 0, {}));
    EXPECT_EQ(handles.front(), 1u);
    EXPECT_EQ(handles.back(), 12u);
    rig.driver.update();
    ASSERT_EQ(rig.driver.voices(), 12);
    torv::VoiceId first = 0;
    for (const auto& v : Access::voices(rig.driver))
        if (v.owner == 1) first = v.id;
    ASSERT_NE(first, 0u);
    const std::uint32_t h = rig.driver.play_effect(bank, 0, 0, {});
    EXPECT_EQ(h, 13u);
    EXPECT_FALSE(rig.mixer.playing(first));
    EXPECT_FALSE(rig.driver.effect_playing(1));
    EXPECT_TRUE(rig.driver.effect_playing(2));
    EXPECT_TRUE(rig.driver.effect_playing(13));
    EXPECT_EQ(Access::effects(rig.driver)[0].handle, 13u); // the first player, reused
    rig.driver.update();
    EXPECT_EQ(rig.driver.voices(), 12);
}

// The last byte of control 96 is the number of jumps back, so 3 gives four passes. The delays are
// all 0, and one update plays every pass.
TEST(SoundDriverEffects, CountedLoopJumpsThreeTimes) {
    DriverRig rig;
    const Bytes loop = test::cat({test::fx_note(60, 100, 0), {0}, {0xB0, 96, 0, 0, 3}, {0}, test::fx_note(62, 100, 0), {0}, test::fx_end()});
    const auto bank = effect_bank({loop});
    const std::uint32_t h = rig.driver.play_effect(bank, 0, 0, {});
    rig.driver.update();
    EXPECT_EQ(count_key(rig.driver, 60), 4);
    EXPECT_EQ(count_key(rig.driver, 62), 1);
    // The end event has been reached, but the handle stays valid until the voices of the effect
    // have ended.
    EXPECT_TRUE(rig.driver.effect_playing(h)); // ending, its voices sound
    for (const auto& v : Access::voices(rig.driver)) {
        EXPECT_EQ(v.kind, SoundDriver::Kind::effect);
        EXPECT_EQ(v.owner, h);
        EXPECT_EQ(v.channel, 0);
    }
}

TEST(SoundDriverEffects, LoopJumpKeepsTime) {
    // The jump sets the ticks to 0: after the first pass the note plays every second tick
    // (tempo 8, delta 16).
    DriverRig rig;
    const Bytes loop = test::cat({test::fx_note(60, 100, 1), {16}, {0xB0, 96, 0, 0, 0}, {0}, test::fx_end()});
    const auto bank = effect_bank({loop});
    rig.driver.play_effect(bank, 0, 0, {});
    int notes = 0;
    for (int i = 0; i < 12; ++i) {
        const std::uint64_t before = Access::key_ons(rig.driver);
        rig.driver.update();
        // Key-ons are counted, not voices, because a voice may end or lose its slot between
        // updates.
        notes += static_cast<int>(Access::key_ons(rig.driver) - before);
    }
    // A jump count of 0 loops without end. Update 1 plays the note at tick 0; update 2 reaches
    // tick 16, jumps and plays it again; after that it comes on updates 4, 6, 8, 10 and 12, seven
    // in all.
    EXPECT_EQ(notes, 7);
}

// Two notes on the same key are sounding when the note-off arrives, and it ends just one of them.
TEST(SoundDriverEffects, NoteOffReleasesTheOldestOnly) {
    DriverRig rig;
    const auto bank = effect_bank({test::cat({test::fx_note(60, 100, 0), {0}, test::fx_note(60, 100, 0), {8},
                                              test::fx_note(60, 0, 0), {0x7F}, test::fx_end()})});
    rig.driver.play_effect(bank, 0, 0, {});
    rig.driver.update();
    ASSERT_EQ(rig.driver.voices(), 2);
    rig.driver.update();
    auto voices = Access::voices(rig.driver);
    // A lower order means an earlier note. Sorting the copy leaves the driver's own list alone.
    std::sort(voices.begin(), voices.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    EXPECT_TRUE(rig.mixer.releasing(voices[0].id));
    EXPECT_FALSE(rig.mixer.releasing(voices[1].id));
}

// The second value byte is signed and scaled by 1.2: 10 gives 12 and 0xF6, which is -10, gives
// -12. The first is the time, with 0 reaching the target at once; 15 moves it by 1/60 of the way,
// 0.2, on the first update.
TEST(SoundDriverEffects, GlidesMoveTheTarget) {
    struct Case {
        std::uint8_t a, b;
        float target, after_one;
        bool gliding;
    };
    for (const Case c : {Case{0, 10, 12.0f, 12.0f, false}, Case{0, 0xF6, -12.0f, -12.0f, false},
                         Case{15, 10, 12.0f, (1000.0f / 60000.0f) * 12.0f, true}}) {
        DriverRig rig;
        const auto bank = effect_bank({test::cat({test::fx_note(60, 100, 0), {0}, {0xB0, 20, c.a, c.b, 0, 60}, {0x7F}, test::fx_end()})});
        rig.driver.play_effect(bank, 0, 0, {});
        rig.driver.update();
        const auto& v = Access::voices(rig.driver).at(0);
        EXPECT_EQ(v.glide_target, c.target) << int(c.b);
        EXPECT_EQ(v.glide, c.after_one) << int(c.b);
        EXPECT_EQ(v.gliding, c.gliding) << int(c.b);
    }
    // Controls 7 and 10 and those below 3 are no glides; a glide of another key moves nothing.
    DriverRig rig;
    const auto bank = effect_bank({test::cat({test::fx_note(60, 100, 0), {0}, {0xB0, 7, 0, 10, 0, 60}, {0}, {0xB0, 2, 0, 10, 0},
                                              {0}, {0xB0, 20, 0, 10, 0, 61}, {0x7F}, test::fx_end()})});
    rig.driver.play_effect(bank, 0, 0, {});
    rig.driver.update();
    // None of the three controls applies to the voice on key 60, so its target keeps the starting
    // value of 0.
    EXPECT_EQ(Access::voices(rig.driver).at(0).glide_target, 0.0f);
    EXPECT_EQ(count_key(rig.driver, 60), 1);
}

// A priority given in the request replaces the tone's own and leaves the slot without a group. The
// default request takes both from the tone.
TEST(SoundDriverEffects, PrioritiesAndGroupsChooseTheSlot) {
    DriverRig rig;
    const auto bank = effect_bank({test::cat({test::fx_note(60, 100, 0), {0x7F}, test::fx_end()})}, 3);
    SoundParams p;
    p.priority = 5;
    rig.driver.play_effect(bank, 0, 0, p);
    rig.driver.play_effect(bank, 0, 0, {});
    rig.driver.update();
    const auto& slots = Access::slots(rig.driver);
    EXPECT_EQ(slots[0].priority, 5);
    EXPECT_EQ(slots[0].owner, 0);
    EXPECT_EQ(slots[1].priority, 10); // the tone's own priority and group
    EXPECT_EQ(slots[1].owner, 3);
    // With every slot used, a group's note takes its group's earliest slot.
    for (int i = 0; i < 44; ++i) ASSERT_NE(rig.driver.note_on(bank, 0, p), 0u);
    // Both ids are copied before the next note, since the slot's voice changes once it is taken
    // over.
    const torv::VoiceId group_voice = slots[1].voice;
    const torv::VoiceId first_voice = slots[0].voice;
    rig.driver.play_effect(bank, 0, 0, {});
    rig.driver.update();
    EXPECT_FALSE(rig.mixer.playing(group_voice));
    // Slot 0 is earlier and has the lower priority number, yet it is spared because it is not in
    // group 3.
    EXPECT_TRUE(rig.mixer.playing(first_voice));
    EXPECT_EQ(slots[1].owner, 3);
}

// set_effect writes straight into the sounding voices, so the new values can be read before any
// update.
TEST(SoundDriverEffects, SetEffectAndStop) {
    DriverRig rig;
    const auto bank = effect_bank({kHold});
    const std::uint32_t h = rig.driver.play_effect(bank, 0, 0, {});
    rig.driver.update();
    SoundParams p;
    p.left = 0.5f;
    p.right = -2.0f;
    p.pan = 30;
    p.pitch = 0.5f;
    rig.driver.set_effect(h, p);
    const auto& v = Access::voices(rig.driver).at(0);
    // 0.5 of 16383 truncates to 8191, -2.0 is held at -16384, and a pitch of 0.5 becomes 2048
    // because 4096 is the sample's own pitch.
    EXPECT_EQ(v.left, 8191);
    EXPECT_EQ(v.right, -16384);
    EXPECT_EQ(v.pan_a, 30);
    EXPECT_EQ(v.pitch_scale, 2048);
    // The dirty flag marks values that have yet to be passed on to the mixer.
    EXPECT_TRUE(v.dirty);
    rig.driver.stop_effect(h);
    EXPECT_TRUE(rig.mixer.releasing(v.id));
    // A stopped effect counts as playing until its voices have finished their release.
    EXPECT_TRUE(rig.driver.effect_playing(h));
    rig.tick(20);
    EXPECT_FALSE(rig.driver.effect_playing(h));
}

// The first sequence ends at once and frees its player, which the second effect then takes. The
// old handle must not reach the new effect, though both used the same player.
TEST(SoundDriverEffects, StopOfAnEndedHandleDoesNothing) {
    DriverRig rig;
    const auto bank = effect_bank({test::fx_end(), kHold});
    const std::uint32_t ended = rig.driver.play_effect(bank, 0, 0, {});
    rig.driver.update();
    EXPECT_FALSE(rig.driver.effect_playing(ended));
    const std::uint32_t next = rig.driver.play_effect(bank, 0, 1, {});
    EXPECT_EQ(Access::effects(rig.driver)[0].handle, next); // the same player
    rig.driver.update();
    rig.driver.stop_effect(ended);
    rig.driver.set_effect(ended, SoundParams{0.0f, 0.0f, 1.0f, 64, -1, false});
    EXPECT_EQ(Access::effects(rig.driver)[0].state, SoundDriver::State::playing);
    // The old handle asked for a left of 0, so a full 16383 shows that it changed nothing.
    EXPECT_EQ(Access::voices(rig.driver).at(0).left, 16383);
    // 0 is what a refused request returns, so it has to be harmless as a handle and never name a
    // free player.
    rig.driver.stop_effect(0);
    EXPECT_FALSE(rig.driver.effect_playing(0));
}

// A negative or too large program or effect number, or a null bank, returns 0 and leaves every
// player stopped.
TEST(SoundDriverEffects, BadRequestsPlayNothing) {
    DriverRig rig;
    const auto bank = effect_bank({kHold});
    EXPECT_EQ(rig.driver.play_effect(bank, -1, 0, {}), 0u);
    EXPECT_EQ(rig.driver.play_effect(bank, 0, -1, {}), 0u);
    EXPECT_EQ(rig.driver.play_effect(bank, 1, 0, {}), 0u);
    EXPECT_EQ(rig.driver.play_effect(bank, 0, 1, {}), 0u);
    EXPECT_EQ(rig.driver.play_effect(nullptr, 0, 0, {}), 0u);
    for (const auto& e : Access::effects(rig.driver)) EXPECT_EQ(e.state, SoundDriver::State::stopped);
    // The first handle is still 1, so refused requests use up no numbers.
    EXPECT_EQ(rig.driver.play_effect(bank, 0, 0, {}), 1u);
    // Notes of programs or keys the bank lacks, or tones without a sample, play nothing.
    const auto missing = effect_bank({test::cat({test::fx_note(60, 100, 7), {0}, test::fx_note(40, 100, 0), {0},
                                                 test::fx_note(90, 100, 0), {0}, test::fx_end()})});
    rig.driver.play_effect(missing, 0, 0, {});
    rig.driver.update();
    // The one voice belongs to the effect started before; the three notes of the second effect add
    // none.
    EXPECT_EQ(rig.driver.voices(), 1);
}

// Each round starts an effect with extreme values and then sets them again, so both ways into the
// conversion to integers are covered.
TEST(SoundDriverEffects, HostileParamsSaturate) {
    DriverRig rig;
    const auto bank = effect_bank({kHold});
    for (const float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e38f, 3e9f}) {
        SoundParams p;
        p.left = p.right = p.pitch = x;
        p.pan = std::numeric_limits<std::int32_t>::min();
        p.priority = std::numeric_limits<std::int32_t>::max();
        const std::uint32_t h = rig.driver.play_effect(bank, 0, 0, p);
        rig.tick();
        rig.driver.set_effect(h, p);
        rig.tick();
        EXPECT_TRUE(rig.driver.effect_playing(h));
    }
    for (const auto& v : Access::voices(rig.driver)) {
        EXPECT_GE(v.left, -16384);
        EXPECT_LE(v.left, 16383);
    }
    // The eight ticks of the loop are fewer than the 16 updates an effect holds, so all four are
    // still there.
    EXPECT_EQ(rig.driver.voices(), 4);
}

// A bank whose effect events are exactly these bytes, so that a read past them is one past the
// header's allocation.
std::shared_ptr<const sound::InstBank> raw_effect_bank(const Bytes& events) {
    // Copies the driver bank so that its programs and samples stay usable, then swaps in the bare
    // event bytes with one effect whose single sequence starts at offset 0.
    auto bank = std::make_shared<sound::InstBank>(*test::driver_bank());
    bank->header = std::make_shared<const std::vector<std::uint8_t>>(events);
    bank->effects = {{{0}}};
    return bank;
}

// The data stops within a note, a delay, a loop control and a status byte, or holds nothing. Each
// has to end the player as an end event would.
TEST(SoundDriverBadData, EffectCutShortEnds) {
    for (const Bytes& events : {Bytes{0xA0, 60}, Bytes{0xA0, 60, 100, 1, 0x81}, Bytes{0xB0, 96, 0}, Bytes{0xFF},
                                Bytes{0xB0, 96, 0, 0, 0, 0x80}, Bytes{}}) {
        DriverRig rig;
        const std::uint32_t h = rig.driver.play_effect(raw_effect_bank(events), 0, 0, {});
        // Starting does not look at the event bytes; the cut shows when the player reads them on a
        // tick.
        ASSERT_NE(h, 0u);
        rig.tick(20);
        EXPECT_FALSE(rig.driver.effect_playing(h)) << events.size();
        EXPECT_EQ(rig.mixer.active_voices(), 0);
    }
}

// The tails stop within a note, a delay, a tempo event with one of its three bytes, a control, and
// a meta event that claims 40 bytes and has one.
TEST(SoundDriverBadData, MusicCutShortEnds) {
    for (const Bytes& tail : {Bytes{0x90, 60}, Bytes{0x90, 60, 100, 0x81, 0x80}, Bytes{0xFF, 0x51, 3, 7}, Bytes{0xB0},
                              Bytes{0xFF, 0x01, 40, 1}}) {
        DriverRig rig;
        // Program 2 is used because its notes end by themselves, so no held voice can keep the
        // music active past the 20 ticks.
        Bytes events = SssqWriter().program(0, 2).delta(0).bytes();
        events.insert(events.end(), tail.begin(), tail.end());
        sound::SqtBank raw;
        raw.data = std::make_shared<const std::vector<std::uint8_t>>(events);
        raw.sequences.push_back({480, 0});
        rig.driver.play_music(test::driver_bank(), std::make_shared<const sound::SqtBank>(std::move(raw)), 0);
        rig.tick(20);
        EXPECT_FALSE(rig.driver.music_active()) << tail.size();
        EXPECT_EQ(rig.mixer.active_voices(), 0);
    }
}

// A loop whose delays are all 0 would never leave its tick, so the driver has to end the player
// itself and warn once, not on every tick.
TEST(SoundDriverBadData, LoopsThatTakeNoTimeEndWithOneWarning) {
    test::LogCapture log;
    DriverRig rig;
    const auto bank = effect_bank({test::cat({test::fx_note(60, 100, 0), {0}, {0xB0, 96, 0, 0, 0}, {0}}), kHold});
    const std::uint32_t spin = rig.driver.play_effect(bank, 0, 0, {});
    const std::uint32_t other = rig.driver.play_effect(bank, 0, 1, {});
    rig.tick();
    // The player after the runaway one was served in the same tick.
    EXPECT_TRUE(rig.driver.effect_playing(other));
    bool other_sounds = false;
    // The voice must be held as well as playing, since a releasing one would mean that the second
    // effect had been stopped too.
    for (const auto& v : Access::voices(rig.driver))
        other_sounds = other_sounds || (v.owner == other && rig.mixer.playing(v.id) && !rig.mixer.releasing(v.id));
    EXPECT_TRUE(other_sounds);
    // Both endless forms are tried, the unset counter value 0 and 127.
    for (const std::uint8_t counter : {0, 127}) {
        SssqWriter w;
        w.control(0, 102, counter).delta(0).program(0, 0).delta(0).control(0, 99, 20).delta(0).note_on(0, 62, 100).delta(0)
            .control(0, 99, 30).delta(0).end();
        play(rig, w.bytes());
        rig.tick(3);
        EXPECT_FALSE(rig.driver.music_playing()) << int(counter);
    }
    // Gives the voices left by the ended players time to finish their release before the checks
    // below.
    rig.tick(20);
    EXPECT_EQ(log.count("Sound driver: effect 1 runs away"), 1u);
    // Two runaway sequences were played, one for each counter, and both had number 0.
    EXPECT_EQ(log.count("Sound driver: music 0 runs away"), 2u);
    EXPECT_FALSE(rig.driver.effect_playing(spin));
    EXPECT_FALSE(rig.driver.music_active());
    // Everything else goes on.
    const std::uint32_t again = rig.driver.play_effect(bank, 0, 1, {});
    const std::uint32_t note = rig.driver.note_on(bank, 0, {});
    play(rig, SssqWriter().program(0, 0).delta(0).note_on(0, 64, 100).delta(4800).end().bytes());
    rig.tick(2);
    EXPECT_TRUE(rig.driver.effect_playing(again));
    EXPECT_TRUE(rig.driver.note_playing(note));
    EXPECT_TRUE(rig.driver.music_playing());
    EXPECT_EQ(count_key(rig.driver, 64), 1);
}

} // namespace
} // namespace kelv::audio

/*
 * Runs a VoiceMixer on a single thread and checks which voice a key-on gets, what control calls do
 * between and during blocks, when the tick hook fires and what reaches the output. A typical case
 * starts looping voices with held, pulls frames through mix, then reads the result from the public
 * queries, the samples or VoiceMixerTestAccess. The queue cases split a block by hand into
 * begin_block, render and end_block, in that order, and make their control calls between
 * begin_block and render. Each case builds its own mixer, so no voice, serial or setting carries
 * over from one to the next.
 */
#include "engine/audio/voice_mixer.h"

#include "engine/audio/voice_signal.h"
#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using torv::VoiceBus;
using torv::VoiceId;
using torv::VoiceMixer;
using torv::VoiceMixerTestAccess;
using torv::VoiceParams;
using State = VoiceMixer::State;

constexpr std::uint16_t kHold = 0x1FC0; // sustain rate 127 (never moves), fastest release

// Attack rate 0 and sustain level 15 bring the envelope to 32767 by the third frame, where kHold
// keeps it, so the voice sounds at a steady level until it is released, stopped or stolen. The
// sample value is the signed nibble × 4096: 4 gives 16384, 8 gives -32768.
VoiceParams held(std::uint8_t priority = 0, std::uint8_t nibble = 1) {
    VoiceParams p;
    p.sample = kelv::test::looping_constant(2, nibble);
    p.adsr1 = 0x000F;
    p.adsr2 = kHold;
    p.priority = priority;
    return p;
}

// The output is interleaved, left at 2 × f and right at 2 × f + 1, so index 198 is the left sample
// of frame 99.
std::vector<std::int16_t> mix(VoiceMixer& m, std::size_t frames) {
    std::vector<std::int16_t> out(2 * frames);
    m.mix(out.data(), frames);
    return out;
}

// The low 8 bits of an id are the voice index and the bits above them a serial. Id 0, a refused
// key-on, also reads as index 0 here.
int index_of(VoiceId id) { return static_cast<int>(id & 255); }

// With the 46 ordinary voices busy, a key-on takes the oldest of those with the largest priority
// number, and is refused if its own number is larger still.
TEST(VoiceMixerStealing, EqualPrioritiesTakeTheOldest) {
    VoiceMixer m;
    std::vector<VoiceId> ids;
    for (int i = 0; i < 46; ++i) {
        ids.push_back(m.key_on(held(5)));
        ASSERT_EQ(index_of(ids.back()), i);
    }
    EXPECT_EQ(m.key_on(held(6)), 0u) << "less expendable than every busy voice";
    // Voice 0 restarts here and becomes the youngest of the 5s, so the next steal takes voice 1.
    // That one then holds priority 3, which leaves voice 2 as the oldest 5.
    EXPECT_EQ(index_of(m.key_on(held(5))), 0);
    EXPECT_EQ(index_of(m.key_on(held(3))), 1);
    EXPECT_EQ(index_of(m.key_on(held(0))), 2);
    EXPECT_EQ(m.active_voices(), 46);
}

// Odd indices hold priority 7 and even ones 3. Each steal replaces a 7 with a lower number, so the
// choice moves on through 1, 3 and 5.
TEST(VoiceMixerStealing, PriorityZeroTakesTheGreatestPriorityPresent) {
    VoiceMixer m;
    for (int i = 0; i < 46; ++i) m.key_on(held(i % 2 ? 7 : 3));
    EXPECT_EQ(index_of(m.key_on(held(0))), 1);  // oldest of the 7s
    EXPECT_EQ(index_of(m.key_on(held(0))), 3);
    EXPECT_EQ(index_of(m.key_on(held(4))), 5);  // a 7 before any 3
    EXPECT_EQ(m.key_on(held(8)), 0u);
}

TEST(VoiceMixerStealing, SpareVoicesOnlyByKeyOnSpare) {
    VoiceMixer m;
    const VoiceId spare0 = m.key_on_spare(0, held(9));
    const VoiceId spare1 = m.key_on_spare(1, held(9));
    EXPECT_EQ(index_of(spare0), 46);
    EXPECT_EQ(index_of(spare1), 47);
    EXPECT_EQ(m.key_on_spare(2, held()), 0u);
    EXPECT_EQ(m.key_on_spare(-1, held()), 0u);
    // The spares hold priority 9, the largest number here, and are the oldest voices, so a search
    // that included them would take them first. The next 100 key-ons go more than twice round the
    // 46 ordinary voices.
    for (int i = 0; i < 46; ++i) m.key_on(held(0));
    for (int i = 0; i < 100; ++i) {
        const VoiceId id = m.key_on(held(0));
        ASSERT_NE(id, 0u);
        ASSERT_LT(index_of(id), 46);
    }
    EXPECT_TRUE(m.playing(spare0));
    EXPECT_TRUE(m.playing(spare1));
    const VoiceId again = m.key_on_spare(0, held());
    EXPECT_EQ(index_of(again), 46);
    EXPECT_FALSE(m.playing(spare0)) << "restarting a spare voice retires its old id";
    EXPECT_TRUE(m.playing(again));
}

TEST(VoiceMixerStealing, StolenIdIsDead) {
    VoiceMixer m;
    std::vector<VoiceId> ids;
    for (int i = 0; i < 46; ++i) ids.push_back(m.key_on(held(5)));
    const VoiceId thief = m.key_on(held(5));
    ASSERT_EQ(index_of(thief), index_of(ids[0]));
    EXPECT_FALSE(m.playing(ids[0]));
    // The old id still names index 0, where the thief now plays, and differs from the thief's id
    // only in its serial. If set_pitch got through, pitch 1 would be stored as step 0 instead of
    // 3763.
    m.key_off(ids[0]);
    m.stop(ids[0]);
    m.set_pitch(ids[0], 1);
    EXPECT_TRUE(m.playing(thief));
    EXPECT_FALSE(m.releasing(thief));
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).pitch, torv::hardware_pitch(4096));
}

TEST(VoiceMixerStealing, EachKeyOnGivesANewSerial) {
    VoiceMixer m;
    VoiceId last = 0;
    for (int i = 0; i < 3; ++i) {
        last = m.key_on(held());
        m.stop(last);
    }
    // Serial 4 makes the id at least 1024, so it cannot be confused with 0, the refusal value,
    // even though the voice index may be 0.
    EXPECT_EQ(last >> 8, 4u);
    EXPECT_NE(last, 0u);
}

TEST(VoiceMixerQueue, KeyOffDuringABlockStillReleasesAfterIt) {
    VoiceMixer m;
    const VoiceId id = m.key_on(held());
    mix(m, 10);
    const auto params = VoiceMixerTestAccess::begin_block(m);
    m.key_off(id);
    std::vector<std::int16_t> out(2 * 100);
    // A release begun before these 100 frames would finish inside them, as the level falls by
    // 16384 a frame, and releasing would then be false. A true result shows that the key-off was
    // kept and that it took effect after the block.
    VoiceMixerTestAccess::render(m, out.data(), 100, params);
    VoiceMixerTestAccess::end_block(m);
    EXPECT_TRUE(m.releasing(id));
}

TEST(VoiceMixerQueue, ControlCallsDuringABlockActOnTheRenderedState) {
    VoiceMixer m;
    const VoiceId keep = m.key_on(held());
    const VoiceId gone = m.key_on(held());
    const auto params = VoiceMixerTestAccess::begin_block(m);
    m.stop(gone);
    m.set_volume(keep, 100, 200);
    m.set_priority(keep, 9);
    // The id is valid at once although a block is open; the voice itself starts when the block
    // ends.
    const VoiceId fresh = m.key_on(held());
    std::vector<std::int16_t> out(2 * 50);
    VoiceMixerTestAccess::render(m, out.data(), 50, params);
    VoiceMixerTestAccess::end_block(m);
    EXPECT_FALSE(m.playing(gone));
    EXPECT_TRUE(m.playing(fresh));
    const auto& v = VoiceMixerTestAccess::voice(m, index_of(keep));
    EXPECT_EQ(v.target_left, 100);
    EXPECT_EQ(v.target_right, 200);
    EXPECT_EQ(v.priority, 9);
    // Fifty frames at step 3763 pull 45 source samples, more than the 28 of the first frame.
    // Putting back the state from before the block would return position to 0.
    EXPECT_GT(v.position, 0u) << "the rendered state is kept";
    // A frame_index of 28 means that no frame has been decoded yet.
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, index_of(fresh)).frame_index, 28) << "started after the block";
}

TEST(VoiceMixerQueue, ReverbChangesWaitForTheBlock) {
    VoiceMixer m;
    const auto params = VoiceMixerTestAccess::begin_block(m);
    m.set_reverb(1, 1000, 2000);
    // The reverb unit keeps its old mode until end_block, while the getters already answer with
    // the requested values. reverb_depth returns the left one.
    EXPECT_EQ(VoiceMixerTestAccess::reverb(m).mode, 0);
    EXPECT_EQ(m.reverb_mode(), 1);
    EXPECT_EQ(m.reverb_depth(), 1000);
    std::vector<std::int16_t> out(2 * 10);
    VoiceMixerTestAccess::render(m, out.data(), 10, params);
    VoiceMixerTestAccess::end_block(m);
    EXPECT_EQ(VoiceMixerTestAccess::reverb(m).mode, 1);
    EXPECT_EQ(VoiceMixerTestAccess::reverb(m).depth_left, 1000);
    EXPECT_EQ(VoiceMixerTestAccess::reverb(m).depth_right, 2000);

    m.set_reverb_depth(300, 400);
    EXPECT_EQ(VoiceMixerTestAccess::reverb(m).depth_right, 400) << "applies at once between blocks";
    EXPECT_EQ(m.reverb_depth(), 300);
    // Mode 12 reaches the unit as 9, but reverb_mode still returns the number that was asked for.
    m.set_reverb(12, 5, 5);
    EXPECT_EQ(VoiceMixerTestAccess::reverb(m).mode, 9);
    EXPECT_EQ(m.reverb_mode(), 12);
}

TEST(VoiceMixerHook, PeriodZeroRunsEveryFrame) {
    VoiceMixer m;
    int calls = 0;
    // Period 0 acts as a period of 1, so mixing still moves on by a frame between calls.
    m.set_tick_hook([&] { ++calls; }, 0);
    mix(m, 5);
    EXPECT_EQ(calls, 5);
}

TEST(VoiceMixerHook, RunsBeforeFrameZeroAndEveryPeriod) {
    VoiceMixer m;
    m.key_on(held(0, 4));
    mix(m, 10); // past the attack
    int calls = 0;
    // The second call silences the output, which shows where the block was cut.
    m.set_tick_hook([&] {
        if (++calls == 2) m.set_master_volume(0);
    }, 800);
    // The hook runs before frames 0 and 800. The last 200 frames leave 800 - 200 = 600 on the
    // countdown, and the volume set by the second call applies from frame 800 itself.
    const auto out = mix(m, 1000);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(VoiceMixerTestAccess::tick_countdown(m), 600u);
    EXPECT_NE(out[2 * 799], 0);
    EXPECT_EQ(out[2 * 800], 0);
    // These frames use up the countdown exactly, yet the hook waits until another frame is asked
    // for, so a block that ends on a period boundary does not run it early.
    mix(m, 600);
    EXPECT_EQ(calls, 2);
    mix(m, 1);
    EXPECT_EQ(calls, 3);
}

TEST(VoiceMixerHook, EmptyHookRemovesAndHookMayControlVoices) {
    VoiceMixer m;
    int calls = 0;
    VoiceId started = 0;
    // The hook calls back into the mixer from inside mix, so mix has to let control calls through
    // at that point.
    m.set_tick_hook([&] {
        ++calls;
        started = m.key_on(held());
        m.set_pitch(started, 8192);
    }, 100);
    // Calls fall before frames 0, 100 and 200, which leaves 50 frames of the third period unplayed
    // when the hook is removed.
    mix(m, 250);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(m.playing(started));
    m.set_tick_hook({}, 100);
    mix(m, 1000);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(VoiceMixerTestAccess::tick_countdown(m), 0u);
}

TEST(VoiceMixerSettings, GainsAndMasterVolumeAreLimited) {
    VoiceMixer m;
    const std::pair<float, float> gains[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.5f, 0.5f}, {0.25f, 0.25f},
                                             {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    // Bus gains are held to 0 to 1 and the master volume to 0 to 2. NaN compares false with both
    // limits and would pass through a plain clamp, so it is listed separately and must become 0.
    for (auto [asked, stored] : gains) {
        m.set_bus_gain(VoiceBus::music, asked);
        EXPECT_EQ(m.bus_gain(VoiceBus::music), stored) << asked;
    }
    EXPECT_EQ(m.bus_gain(VoiceBus::effects), 1.0f);
    const std::pair<float, float> masters[] = {{3.0f, 2.0f}, {-1.0f, 0.0f}, {0.75f, 0.75f},
                                               {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (auto [asked, stored] : masters) {
        m.set_master_volume(asked);
        EXPECT_EQ(VoiceMixerTestAccess::master_volume(m), stored) << asked;
    }
}

TEST(VoiceMixerSettings, BusGainsScaleTheirVoices) {
    VoiceMixer m;
    VoiceParams music = held(0, 4);
    music.bus = VoiceBus::music;
    m.key_on(music);
    // Gain 0 mutes the bus without stopping its voice, which plays on and is past its attack when
    // the gain returns.
    m.set_bus_gain(VoiceBus::music, 0.0f);
    auto out = mix(m, 100);
    for (auto s : out) ASSERT_EQ(s, 0);
    m.set_bus_gain(VoiceBus::music, 1.0f);
    out = mix(m, 100);
    // Nibble 4 gives 16384, which the Gaussian weights and half master bring to about 8159, so
    // 8000 lies just under the steady level.
    EXPECT_GT(out[198], 8000);
    m.set_bus_gain(VoiceBus::effects, 0.0f);
    out = mix(m, 100);
    EXPECT_GT(out[198], 8000) << "the effects gain leaves the music bus alone";
}

// Full-scale voices at master 2 on both buses clip to the 16-bit limits without wrapping.
TEST(VoiceMixerOutput, ClipsAndNeverWraps) {
    for (std::uint8_t nibble : {std::uint8_t{7}, std::uint8_t{8}}) {
        VoiceMixer m;
        m.set_master_volume(2.0f);
        // The 46 ordinary voices and both spares sound together. Volume 16384 is unity, so 32767
        // nearly doubles a voice to 57,000 or more, and 48 of them at master 2 add up to over 5
        // million before clipping.
        for (int i = 0; i < 48; ++i) {
            VoiceParams p = held(0, nibble);
            p.volume_left = p.volume_right = nibble == 7 ? 32767 : -32768;
            // Replaces the right volume set just above, so that nibble 8 drives the two channels
            // to opposite limits.
            p.volume_right = 32767;
            p.bus = i % 2 ? VoiceBus::music : VoiceBus::effects;
            if (i < 46)
                m.key_on(p);
            else
                m.key_on_spare(i - 46, p);
        }
        const auto out = mix(m, 2000);
        for (std::size_t f = 10; f < 2000; ++f) {
            // Left: +28672 × 32767 is positive, -32768 × -32768 is positive too.
            ASSERT_EQ(out[2 * f], 32767) << f;
            ASSERT_EQ(out[2 * f + 1], nibble == 7 ? 32767 : -32768) << f;
        }
    }
}

TEST(VoiceMixerOutput, SteadyVoiceLevel) {
    VoiceMixer m; // master 0.5
    m.key_on(held(0, 7));
    const auto out = mix(m, 50);
    // 28672 through the Gaussian weights (32,640 / 32,768), full envelope, volume 16383 / 16384, half master.
    EXPECT_NEAR(out[2 * 40], 14278, 3);
    EXPECT_EQ(out[2 * 40], out[2 * 40 + 1]);
    // Step 3763 is below 4096, so the first frame pulls no source sample and the history is still
    // zeros.
    EXPECT_EQ(out[0], 0) << "the first frame interpolates from an empty history";
}

TEST(VoiceMixerOutput, VolumeRampsBy64AFrameUnlessSmoothingIsOff) {
    VoiceMixer m;
    const VoiceId id = m.key_on(held());
    mix(m, 1);
    // Key-on starts at its volume without a ramp, so a single frame after this call each side has
    // moved by just 64. The left side would need 256 frames to reach 0; with smoothing off it
    // arrives in one.
    m.set_volume(id, 0, 16383 + 1000);
    mix(m, 1);
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).volume_left, 16383 - 64);
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).volume_right, 16383 + 64);
    m.smooth_volume = false;
    mix(m, 1);
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).volume_left, 0);
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).volume_right, 17383);
}

TEST(VoiceMixerOutput, EndedSampleFreesItsVoice) {
    VoiceMixer m;
    VoiceParams p = held();
    p.sample = std::make_shared<const std::vector<std::uint8_t>>(kelv::test::adpcm_frame(0x00, 0, 3));
    const VoiceId id = m.key_on(p);
    mix(m, 20);
    EXPECT_TRUE(m.playing(id));
    EXPECT_GT(m.envelope(id), 0.99f);
    mix(m, 20); // 28 source samples last about 30.5 output frames
    EXPECT_FALSE(m.playing(id));
    EXPECT_EQ(m.active_voices(), 0);
    EXPECT_EQ(m.envelope(id), 0.0f);
    // The ended voice has to give up its reference, and so does any copy made for rendering, or
    // the use count below would stay above 1.
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).sample, nullptr);
    EXPECT_EQ(p.sample.use_count(), 1) << "nothing else holds the sample";
}

TEST(VoiceMixerOutput, ReleaseEndsTheVoice) {
    VoiceMixer m;
    const VoiceId id = m.key_on(held());
    mix(m, 10);
    // Between blocks the key-off acts at once, but the voice counts as playing until its level
    // reaches 0. That takes two frames here: 32767, 16383, 0.
    m.key_off(id);
    EXPECT_TRUE(m.releasing(id));
    EXPECT_TRUE(m.playing(id));
    mix(m, 10);
    EXPECT_FALSE(m.playing(id));
    EXPECT_FALSE(m.releasing(id));
}

TEST(VoiceMixerOutput, PitchZeroHoldsTheValue) {
    VoiceMixer m;
    constexpr std::uint8_t ramp[28] = {1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0};
    VoiceParams p = held();
    p.sample = std::make_shared<const std::vector<std::uint8_t>>(kelv::test::adpcm_frame_of(3, ramp));
    const VoiceId id = m.key_on(p);
    mix(m, 13);
    // Thirteen frames have pulled 11 source samples, so the history holds four different nonzero
    // values. Step 0 freezes both history and phase; any further movement along the ramp would
    // change the output.
    m.set_pitch(id, 0);
    const auto out = mix(m, 200);
    for (std::size_t f = 1; f < 200; ++f) ASSERT_EQ(out[2 * f], out[0]);
    EXPECT_NE(out[0], 0);
    EXPECT_TRUE(m.playing(id));
}

TEST(VoiceMixerOutput, ReverbAndInterpolationAreWired) {
    auto render = [](bool send, int mode, VoiceMixer::Interpolation interpolation) {
        VoiceMixer m;
        m.set_reverb(mode, 20000, 20000);
        m.set_interpolation(interpolation);
        constexpr std::uint8_t ramp[28] = {1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 9, 10, 11, 12, 13, 14};
        VoiceParams p = held();
        p.sample = std::make_shared<const std::vector<std::uint8_t>>(kelv::test::adpcm_frame_of(3, ramp));
        // This pitch puts most frames between two source samples, where the Gaussian and cubic
        // results differ.
        p.pitch = 3000;
        p.reverb = send;
        m.key_on(p);
        return mix(m, 4000);
    };
    using I = VoiceMixer::Interpolation;
    // The baseline has reverb mode 1 but no voice sending to it. The first and last comparisons
    // each change one setting, so a difference has a single cause.
    const auto dry = render(false, 1, I::gaussian);
    EXPECT_NE(render(true, 1, I::gaussian), dry);
    EXPECT_EQ(render(true, 0, I::gaussian), dry) << "mode 0 skips the reverb";
    EXPECT_NE(render(false, 1, I::cubic), dry);
}

TEST(VoiceMixerBadInput, RefusedKeyOns) {
    VoiceMixer m;
    auto sample = kelv::test::looping_constant(2, 1); // 32 bytes
    struct Case {
        std::shared_ptr<const std::vector<std::uint8_t>> sample;
        std::uint32_t start;
        bool accepted;
    };
    // A key-on needs one whole 16-byte frame from its start: of 32 bytes, start 16 leaves exactly
    // one and 17 leaves 15 bytes. 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so a check that added
    // first would accept it.
    const Case cases[] = {
        {nullptr, 0, false},
        {std::make_shared<const std::vector<std::uint8_t>>(), 0, false},
        {std::make_shared<const std::vector<std::uint8_t>>(15, 0), 0, false},
        {sample, 16, true},
        {sample, 17, false},
        {sample, 0xFFFFFFF0u, false},
        {sample, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        VoiceParams p = held();
        p.sample = c.sample;
        p.start = c.start;
        EXPECT_EQ(m.key_on(p) != 0, c.accepted) << c.start;
        EXPECT_EQ(m.key_on_spare(1, p) != 0, c.accepted) << c.start;
    }
}

TEST(VoiceMixerBadInput, ForgedIdsAndValuesAreHarmless) {
    VoiceMixer m;
    VoiceParams p = held();
    p.bus = static_cast<VoiceBus>(7);
    p.pitch = 65535;
    const VoiceId id = m.key_on(p);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).bus, 0);
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).pitch, 16384);
    // In order: the refusal value, a later serial, index 255, index 48 (one past the last voice),
    // all bits set, and an earlier serial.
    const VoiceId forged[] = {0u, id + 256, id | 0xFF, (id & ~0xFFu) | 48, 0xFFFFFFFFu, id - 256};
    for (VoiceId f : forged) {
        m.key_off(f);
        m.stop(f);
        m.set_pitch(f, 1);
        m.set_volume(f, 0, 0);
        m.set_priority(f, 200);
        EXPECT_FALSE(m.playing(f));
        EXPECT_FALSE(m.releasing(f));
        EXPECT_EQ(m.envelope(f), 0.0f);
    }
    m.set_bus_gain(static_cast<VoiceBus>(9), 0.5f);
    EXPECT_EQ(m.bus_gain(static_cast<VoiceBus>(9)), 0.0f);
    EXPECT_TRUE(m.playing(id));
    EXPECT_FALSE(m.releasing(id));
    mix(m, 100);
    // The loop asked for priority 200, so 0 after a full block shows that none of those calls
    // reached voice 0.
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).priority, 0);
    m.set_pitch(id, 17833);
    EXPECT_EQ(VoiceMixerTestAccess::voice(m, 0).pitch, 16383);
    m.stop_all();
    EXPECT_EQ(m.active_voices(), 0);
}

} // namespace

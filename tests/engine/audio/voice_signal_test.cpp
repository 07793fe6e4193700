/*
 * Checks the signal steps of a single voice on Voice values built by hand, without a mixer.
 * next_sample decodes 16-byte frames of 28 samples and follows their loop and end flags;
 * advance_voice turns the pitch step into zero or more such pulls and keeps the last four samples
 * in history, from which gaussian_sample and cubic_sample read a value at a phase. step_envelope
 * moves level and state on by one frame, and env_tick applies one rate to the level. What carries
 * over between calls lives in the Voice, so the tests step it and compare the fields or returned
 * integers.
 */
#include "engine/audio/voice_signal.h"

#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using torv::VoiceMixer;
using Voice = VoiceMixer::Voice;
using State = VoiceMixer::State;
using kelv::test::adpcm_frame;
using kelv::test::adpcm_frame_of;

// Joins the frames and appends extra zero bytes; fewer than 16 of them leave an incomplete frame
// at the end.
std::shared_ptr<const std::vector<std::uint8_t>> bytes_of(std::vector<std::vector<std::uint8_t>> frames, std::size_t extra = 0) {
    std::vector<std::uint8_t> out;
    for (auto& f : frames) out.insert(out.end(), f.begin(), f.end());
    out.resize(out.size() + extra, 0);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
}

// A voice as key-on leaves it, at the start of its sample.
Voice started(std::shared_ptr<const std::vector<std::uint8_t>> sample, std::uint32_t start = 0) {
    Voice v;
    v.state = State::attack;
    v.sample = std::move(sample);
    // The loop position begins at the start offset, so a repeat flag in data without a loop-start
    // flag returns there.
    v.position = v.loop_position = start;
    // 28 marks the current frame as used up, so the first pull decodes the frame at position.
    v.frame_index = 28;
    return v;
}

// 28 distinct nibbles so that the position inside a frame shows in the values.
constexpr std::uint8_t kRamp[28] = {1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7};

TEST(GaussianTable, PublishedEntries) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(torv::kGaussianTable[i], -1) << i;
    const std::int16_t tail[6] = {22948, 22953, 22957, 22960, 22962, 22963};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(torv::kGaussianTable[506 + i], tail[i]);
    for (int i = 17; i < 512; ++i) EXPECT_GE(torv::kGaussianTable[i], torv::kGaussianTable[i - 1]) << i;
}

// The four weights of a phase add up to about 32,640 where unity would be 32,768, so a constant
// input comes out about 0.4% lower.
TEST(GaussianTable, WeightsOfEveryPhaseSumToUnity) {
    const auto& g = torv::kGaussianTable;
    for (int i = 0; i < 256; ++i) {
        const int sum = g[255 - i] + g[511 - i] + g[256 + i] + g[i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
}

// The entries fit pitch × 3763 / 4096, rounded down and capped at 16384. 17833 gives 16383.2 and
// is stored as 16383, 17834 gives 16384.1, and pitch 1 rounds down to a step of 0.
TEST(HardwarePitch, Table) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {4096, 3763}, {8192, 7526}, {17833, 16383},
                                         {17834, 16384}, {30000, 16384}, {65535, 16384}};
    for (auto [pitch, step] : cases) EXPECT_EQ(torv::hardware_pitch(static_cast<std::uint16_t>(pitch)), step) << pitch;
}

TEST(NextSample, OneFrameWithoutFlagsPlays28SamplesAndEnds) {
    Voice v = started(bytes_of({adpcm_frame_of(0, kRamp)}));
    for (int i = 0; i < 28; ++i) EXPECT_EQ(torv::next_sample(v), kRamp[i] * 4096) << i;
    // The end is noticed on the pull after the last sample, not on the last sample itself, so 28
    // samples sound in full and the 29th call returns 0.
    EXPECT_FALSE(v.ended);
    EXPECT_EQ(torv::next_sample(v), 0);
    EXPECT_TRUE(v.ended);
}

TEST(NextSample, EndAndRepeatWithoutLoopStartRepeatsFromTheStart) {
    // Two frames before the start offset must never play.
    Voice v = started(bytes_of({adpcm_frame(0x00, 0, 0x3), adpcm_frame(0x00, 0, 0x3), adpcm_frame_of(0, kRamp),
                                adpcm_frame(0x00, 3, 0x6)}),
                      32);
    // Flags 3 on the last frame mean end and repeat. The start offset of 32 skips two frames, so
    // each round must return to byte 32 and not to byte 0.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 28; ++i) ASSERT_EQ(torv::next_sample(v), kRamp[i] * 4096) << round << " " << i;
        for (int i = 0; i < 28; ++i) ASSERT_EQ(torv::next_sample(v), 6 * 4096);
    }
    EXPECT_FALSE(v.ended);
}

TEST(NextSample, LoopStartFlagMovesTheLoop) {
    // Flag 4 on the second frame moves the loop position there, so the end-and-repeat frame goes
    // back to the 2 and the opening 1 plays once.
    Voice v = started(bytes_of({adpcm_frame(0x00, 0, 0x1), adpcm_frame(0x00, 4, 0x2), adpcm_frame(0x00, 3, 0x3)}));
    std::vector<int> firsts;
    for (int i = 0; i < 28 * 7; ++i) {
        int s = torv::next_sample(v);
        if (i % 28 == 0) firsts.push_back(s / 4096);
    }
    EXPECT_EQ(firsts, (std::vector<int>{1, 2, 3, 2, 3, 2, 3}));
}

TEST(NextSample, DataEndingMidFrameEndsBeforeThatFrame) {
    // The data is 31 bytes long: one frame and 15 bytes of another, which is not decoded at all.
    Voice v = started(bytes_of({adpcm_frame(0x00, 0, 0x2)}, 15));
    for (int i = 0; i < 28; ++i) EXPECT_EQ(torv::next_sample(v), 2 * 4096);
    EXPECT_EQ(torv::next_sample(v), 0);
    EXPECT_TRUE(v.ended);
}

TEST(NextSample, RepeatToAStartThatNoLongerFitsEnds) {
    Voice v = started(bytes_of({adpcm_frame(0x00, 3, 0x2)}));
    // Adding 16 to this position wraps to 8 in 32 bits, which would look like a frame inside the
    // data. The voice has to end instead of reading there.
    v.loop_position = 0xFFFFFFF8u; // a loop address past the data, near 2^32
    for (int i = 0; i < 28; ++i) torv::next_sample(v);
    EXPECT_EQ(torv::next_sample(v), 0);
    EXPECT_TRUE(v.ended);
}

TEST(AdvanceVoice, PitchZeroNeverAdvances) {
    Voice v = started(bytes_of({adpcm_frame_of(3, kRamp)}));
    // Steps of 4096 pull exactly one sample a frame and leave no fraction, which is why phase is 0
    // both before and after the pitch changes.
    v.pitch = 4096;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(torv::advance_voice(v));
    const auto history = v.history;
    v.pitch = 0;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(torv::advance_voice(v));
    EXPECT_EQ(v.history, history);
    EXPECT_EQ(v.phase, 0u);
}

TEST(AdvanceVoice, PullsWholeSamplesAndKeepsTheFraction) {
    Voice v = started(bytes_of({adpcm_frame_of(3, kRamp)}));
    v.pitch = 6144; // 1.5 source samples a frame
    // The first frame has 6144: one pull, 2048 left over. The second has 2048 + 6144 = 8192: two
    // pulls, nothing left. History keeps the newest sample last.
    ASSERT_TRUE(torv::advance_voice(v));
    EXPECT_EQ(v.history, (std::array<std::int32_t, 4>{0, 0, 0, 4096}));
    EXPECT_EQ(v.phase, 2048u);
    ASSERT_TRUE(torv::advance_voice(v));
    EXPECT_EQ(v.history, (std::array<std::int32_t, 4>{0, 4096, 8192, 12288}));
    EXPECT_EQ(v.phase, 0u);
}

TEST(Interpolation, GaussianAndCubicAtKnownPoints) {
    const std::array<std::int32_t, 4> flat{10000, 10000, 10000, 10000};
    // Weights sum to about 32,640 of 32,768.
    EXPECT_NEAR(torv::gaussian_sample(flat, 0), 9960, 4);
    EXPECT_EQ(torv::cubic_sample(flat, 0), 10000);
    EXPECT_EQ(torv::cubic_sample(flat, 2048), 10000);
    const std::array<std::int32_t, 4> ramp{0, 1000, 2000, 3000};
    // Phase runs from the second history sample at 0 towards the third at 4096, so 2048 is halfway
    // between 1000 and 2000.
    EXPECT_EQ(torv::cubic_sample(ramp, 0), 1000);
    EXPECT_EQ(torv::cubic_sample(ramp, 2048), 1500);
    // Catmull-Rom overshoot is limited to the 16-bit range.
    const std::array<std::int32_t, 4> swing{-32768, 32767, 32767, -32768};
    // Halfway, the curve is (9 × (b + c) - a - d) / 16, here about 40,959, so the limit takes
    // effect.
    EXPECT_EQ(torv::cubic_sample(swing, 2048), 32767);
    const std::array<std::int32_t, 4> dip{32767, -32768, -32768, 32767};
    EXPECT_EQ(torv::cubic_sample(dip, 2048), -32768);
    // The Gaussian sum is not clamped.
    const std::array<std::int32_t, 4> full{-32768, 32767, 32767, -32768};
    for (std::uint32_t phase = 0; phase < 4096; phase += 16) {
        const int s = torv::gaussian_sample(full, phase);
        EXPECT_GT(s, 20000);
        EXPECT_LE(s, 32767 + 64);
    }
}

TEST(Envelope, LinearAttackRateZeroPeaksInTheThirdFrame) {
    Voice v;
    v.state = State::attack;
    v.adsr1 = 0x000F;
    const int levels[3] = {14336, 28672, 32767};
    // The level rises by 14336 a frame. The third step would give 43008, so it stops at 32767, and
    // reaching the peak switches to decay and clears the counter.
    for (int i = 0; i < 3; ++i) {
        torv::step_envelope(v);
        EXPECT_EQ(v.envelope, levels[i]) << "frame " << i + 1;
    }
    EXPECT_EQ(v.state, State::decay);
    EXPECT_EQ(v.envelope_counter, 0);
}

TEST(Envelope, NeverMovingRates) {
    Voice attack;
    attack.state = State::attack;
    attack.adsr1 = 0x7F0F; // attack rate 127
    Voice release;
    release.state = State::release;
    release.envelope = 20000;
    release.adsr2 = 31; // release shift 31: rate 124
    Voice exp_release = release;
    exp_release.adsr2 = 0x20 | 31;
    // 100,000 steps are more than enough for slow rates to show: rate 107 makes its first move
    // after 32,768 frames.
    for (int i = 0; i < 100000; ++i) {
        torv::step_envelope(attack);
        torv::step_envelope(release);
        torv::step_envelope(exp_release);
    }
    EXPECT_EQ(attack.envelope, 0);
    EXPECT_EQ(attack.state, State::attack);
    EXPECT_EQ(release.envelope, 20000);
    EXPECT_EQ(exp_release.envelope, 20000);
    EXPECT_EQ(release.state, State::release);
}

// Level 3 has target 8192, or 4 × 2048. On that scale level 15 has 32768, just above the peak of
// 32767, so the decay is over without any fall. The counter starts at 1234 so that its reset
// shows.
TEST(Envelope, SustainLevel15EndsTheDecayAtOnce) {
    Voice v;
    v.state = State::decay;
    v.envelope = 32767;
    v.envelope_counter = 1234;
    v.adsr1 = 0x00FF;
    torv::step_envelope(v);
    EXPECT_EQ(v.state, State::sustain);
    EXPECT_EQ(v.envelope, 32767);
    EXPECT_EQ(v.envelope_counter, 0);
}

TEST(Envelope, DecayFallsExponentiallyToItsTarget) {
    Voice v;
    v.state = State::decay;
    v.envelope = 32767;
    v.adsr1 = 0x0003; // decay shift 0 (rate 0), sustain level 3: target 8192
    torv::step_envelope(v);
    EXPECT_EQ(v.envelope, 32767 - 16384); // -16384 × 32767 >> 15
    int frames = 1;
    // The second step subtracts about half of 16383 and gives 8191, already under the target. A
    // large step may overshoot, so the level is checked as a range.
    while (v.state == State::decay && frames < 100) {
        torv::step_envelope(v);
        ++frames;
    }
    EXPECT_EQ(v.state, State::sustain);
    EXPECT_LE(v.envelope, 8192);
    EXPECT_GT(v.envelope, 2048);
}

TEST(Envelope, ReleaseEndsTheVoice) {
    Voice v;
    v.state = State::release;
    v.envelope = 32767;
    v.adsr2 = 3; // linear, rate 12: -8 << 8 = -2048 a frame
    int frames = 0;
    while (v.state != State::off && frames < 100) {
        torv::step_envelope(v);
        ++frames;
    }
    // Fifteen steps of 2048 leave 2047, and the sixteenth passes zero, where the level is held at
    // 0 and the voice turns off.
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(v.envelope, 0);
}

// Frames until the first change of level and the change, for a range of rates.
TEST(Envelope, RateTable) {
    struct Case {
        int rate;
        bool exponential, decrease;
        int start;
        int frames, change;
    };
    // Up to rate 47 the rows move on each frame with a linear step; from 48 the counter fills by
    // the increment and the level moves at 32768, so 8192 takes 4 frames. An exponential fall
    // scales with the level: -16384 × 16384 >> 15 = -8192.
    const Case cases[] = {
        {0, false, false, 0, 1, 14336},
        {43, false, false, 0, 1, 8},      // base 4 << 1
        {44, false, false, 0, 1, 7},
        {48, false, false, 0, 2, 7},      // increment 16384
        {52, false, false, 0, 4, 7},      // increment 8192
        {107, false, false, 0, 32768, 4}, // increment 1
        {0, true, false, 25000, 1, 3584}, // above 24,576 the step shifts right by 2
        {40, true, false, 30000, 2, 7},   // step and increment halved: 7 << 1 >> 1, 16384
        {48, true, false, 30000, 8, 7},   // increment quartered
        {0, false, true, 32767, 1, -16384},
        {0, true, true, 16384, 1, -8192},
        {1, false, true, 32767, 1, -14336}, // base -7 << 11
    };
    for (const Case& c : cases) {
        Voice v;
        v.envelope = c.start;
        int frames = 0;
        // Stops at the first change of level. The limit of 70,000 lies well above the slowest row,
        // 32,768 frames, so a rate that fails to move ends the loop and shows up as a wrong count.
        while (v.envelope == c.start && frames < 70000) {
            torv::env_tick(v, c.rate, 127, c.exponential, c.decrease);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << "rate " << c.rate;
        EXPECT_EQ(v.envelope - c.start, c.change) << "rate " << c.rate;
    }
}

} // namespace

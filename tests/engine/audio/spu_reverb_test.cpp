/*
 * Drives the reverb unit one stereo frame at a time and checks its presets, its state after a mode
 * change and the range of its output. set_mode picks a preset, sizes the work area and clears the
 * running state, while the depths are set separately and scale what process returns. The work
 * address moves on once in two calls of process, so timings counted in calls are twice those
 * counted in work samples. The noise comes from seeded generators, so a failing run can be
 * repeated.
 */
#include "engine/audio/spu_reverb.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using torv::SpuReverb;

TEST(SpuReverb, FreshAndModeZeroAreSilent) {
    SpuReverb fresh;
    SpuReverb off;
    off.set_mode(0);
    // Full depth on the unit that is off shows that its silence comes from the mode and not from a
    // depth of 0.
    off.depth_left = off.depth_right = 32767;
    std::mt19937 rng(1);
    for (int i = 0; i < 5000; ++i) {
        // Starting from 1 proves that process writes both outputs even when it is silent.
        int l = 1, r = 1;
        const int a = static_cast<int>(rng() % 65536) - 32768, b = static_cast<int>(rng() % 65536) - 32768;
        fresh.process(a, b, l, r);
        ASSERT_EQ(l, 0);
        ASSERT_EQ(r, 0);
        off.process(a, b, l, r);
        ASSERT_EQ(l, 0);
        ASSERT_EQ(r, 0);
    }
}

TEST(SpuReverb, ModeNames) {
    const char* names[] = {"off", "room", "studio A", "studio B", "studio C", "hall", "space", "echo", "delay", "pipe"};
    for (int m = 0; m < 10; ++m) EXPECT_EQ(SpuReverb::mode_name(m), names[m]);
    EXPECT_EQ(SpuReverb::mode_name(10), "?");
    EXPECT_EQ(SpuReverb::mode_name(-1), "?");
}

TEST(SpuReverb, WorkAreaSizesAndClampedModes) {
    const std::pair<int, std::size_t> sizes[] = {{0, 8}, {1, 4960}, {4, 14320}, {7, 49184}, {8, 49184}, {9, 7680}};
    for (auto [mode, size] : sizes) {
        SpuReverb r;
        r.set_mode(mode);
        EXPECT_EQ(r.mode, mode);
        EXPECT_EQ(r.work.size(), size) << mode;
        for (auto s : r.work) ASSERT_EQ(s, 0);
    }
    SpuReverb high, pipe, low;
    high.set_mode(12);
    pipe.set_mode(9);
    low.set_mode(-3);
    // Modes are clamped to 0..9, so 12 gives the whole pipe preset and not just its number,
    // whereas mode_name answers "?" for a mode out of range.
    EXPECT_EQ(high.mode, 9);
    EXPECT_EQ(high.work.size(), pipe.work.size());
    EXPECT_EQ(high.mLSAME, pipe.mLSAME);
    EXPECT_EQ(high.vWALL, pipe.vWALL);
    EXPECT_EQ(low.mode, 0);
    EXPECT_EQ(low.work.size(), 8u);
}

TEST(SpuReverb, PresetValuesAreScaledAndSigned) {
    SpuReverb r;
    r.set_mode(1); // room
    // Addresses are stored at four times the preset value (0x4D6 * 4 = 4952, inside room's 4960),
    // while volumes are read as signed 16-bit numbers, so 0xBED0 becomes -16688.
    EXPECT_EQ(r.dAPF1, 0x7D * 4);
    EXPECT_EQ(r.mLSAME, 0x4D6 * 4);
    EXPECT_EQ(r.vCOMB2, static_cast<std::int16_t>(0xBED0));
    EXPECT_EQ(r.vLIN, -32768);
    EXPECT_EQ(r.vIIR, 0x6D80);
}

TEST(SpuReverb, SetModeClearsTheStateButKeepsTheRing) {
    SpuReverb r;
    r.set_mode(2);
    r.depth_left = r.depth_right = 20000;
    int l = 0, rr = 0;
    // An odd number of calls stops halfway through the two-call cycle, so the checks on address
    // and phase below start from a unit in mid-run.
    for (int i = 0; i < 1001; ++i) r.process(10000, -10000, l, rr);
    const auto ring = r.ring;
    r.set_mode(3);
    EXPECT_EQ(r.ring, ring);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.phase, 0u);
    // The OR is 0 only when all four history values are 0.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(r.in_left[i] | r.in_right[i] | r.out_left[i] | r.out_right[i], 0);
    EXPECT_EQ(r.depth_left, 20000);
}

TEST(SpuReverb, RoomWrapsAfter9920Frames) {
    SpuReverb r;
    r.set_mode(1);
    int l = 0, rr = 0;
    // Room has 4960 work samples and the address moves every second call: 1 after call 2, 4959
    // after call 9919, and back to 0 after call 2 * 4960 = 9920.
    for (int i = 1; i <= 9920; ++i) {
        r.process(0, 0, l, rr);
        if (i == 2) {
            EXPECT_EQ(r.address, 1u);
        }
        if (i == 9919) {
            EXPECT_EQ(r.address, 4959u);
        }
    }
    EXPECT_EQ(r.address, 0u);
}

// An impulse comes back long after it has passed, and a depth of 0 mutes the unit.
TEST(SpuReverb, EveryModeReverberates) {
    for (int mode = 1; mode < SpuReverb::kModes; ++mode) {
        SpuReverb r;
        r.set_mode(mode);
        r.depth_left = r.depth_right = 32767;
        long long energy_left = 0, energy_right = 0;
        int l = 0, rr = 0;
        for (int i = 0; i < 96000; ++i) {
            r.process(i < 64 ? 20000 : 0, i < 64 ? -20000 : 0, l, rr);
            // The input ends after 64 frames, so what is summed from frame 4000 on is the unit's
            // own tail. The sums are 64-bit because a single square can already reach about 2^30.
            if (i < 4000) continue;
            energy_left += static_cast<long long>(l) * l;
            energy_right += static_cast<long long>(rr) * rr;
        }
        EXPECT_GT(energy_left, 0) << SpuReverb::mode_name(mode);
        EXPECT_GT(energy_right, 0) << SpuReverb::mode_name(mode);
    }
    SpuReverb mute;
    mute.set_mode(5);
    int l = 0, rr = 0;
    for (int i = 0; i < 20000; ++i) {
        // The depths are left as constructed, and the right input never stops, so the silence
        // cannot come from a lack of input.
        mute.process(i < 64 ? 20000 : 0, 20000, l, rr);
        ASSERT_EQ(l, 0);
        ASSERT_EQ(rr, 0);
    }
}

TEST(SpuReverb, FullScaleInputStaysInRange) {
    for (int mode = 1; mode < SpuReverb::kModes; ++mode) {
        SpuReverb r;
        r.set_mode(mode);
        // -32768 is the depth of largest magnitude, and negating a full-scale negative sample
        // gives 32768, one more than 16 bits can hold.
        r.depth_left = r.depth_right = -32768;
        std::mt19937 rng(static_cast<unsigned>(mode));
        int l = 0, rr = 0;
        for (int i = 0; i < 60000; ++i) {
            // Square waves of various periods, beyond full scale, plus noise bursts.
            const int period = 2 + (i / 6000) * 7;
            // The period grows from 2 to 65 frames in steps of 7. An input of 40000 does not fit
            // in 16 bits, so the unit has to limit it as well as its output.
            int in = (i / period) % 2 ? 40000 : -40000;
            if ((i / 3000) % 3 == 2) in = (rng() & 1) ? 32767 : -32768;
            r.process(in, -in, l, rr);
            ASSERT_GE(l, -32768);
            ASSERT_LE(l, 32767);
            ASSERT_GE(rr, -32768);
            ASSERT_LE(rr, 32767);
        }
        for (int i = 0; i < 64; ++i) {
            ASSERT_GE(r.in_left[i], -32768);
            ASSERT_LE(r.in_left[i], 32767);
            ASSERT_GE(r.out_right[i], -32768);
            ASSERT_LE(r.out_right[i], 32767);
        }
    }
}

} // namespace

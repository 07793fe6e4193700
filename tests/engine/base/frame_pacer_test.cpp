// The frame pacer: gaps, the first frame, locking on a steady display, a new rate taken over,
// unlocking on short frames, paying a large debt, and the whole rule set against a python3
// model over long runs of steady, drifting, jittery and stalling frame times.

#include "engine/base/frame_pacer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::race::FramePacer;

constexpr double kDisplay = 1.0 / 60;

// A pacer fed `frames` frames of `dt`.
FramePacer fed(double dt, int frames) {
    FramePacer pacer;
    for (int i = 0; i < frames; ++i) pacer.step(dt);
    return pacer;
}

bool same_state(const FramePacer& a, const FramePacer& b) {
    return a.period == b.period && a.phase == b.phase && a.debt == b.debt && a.jitter == b.jitter &&
           a.outliers == b.outliers && a.outlier_sum == b.outlier_sum && a.samples == b.samples &&
           a.short_frames == b.short_frames && a.locked == b.locked;
}

TEST(FramePacer, NothingMeasuredAdvancesNothingAndChangesNothing) {
    for (double dt : {0.0, -0.01, -1e300, std::numeric_limits<double>::quiet_NaN(),
                      -std::numeric_limits<double>::infinity()}) {
        FramePacer pacer = fed(kDisplay, 10);
        const FramePacer before = pacer;
        EXPECT_EQ(pacer.step(dt), 0.0) << dt;
        EXPECT_TRUE(same_state(pacer, before)) << dt;
    }
}

TEST(FramePacer, AGapIsHandedOutWholeAndForgetsThePeriod) {
    FramePacer pacer = fed(kDisplay, 20);
    ASSERT_TRUE(pacer.locked);
    EXPECT_EQ(pacer.step(0.3), 0.3);
    EXPECT_EQ(pacer.period, 0.0);
    // The next frame starts over: its own time, the period measured anew.
    EXPECT_EQ(pacer.step(0.02), 0.02);
    EXPECT_EQ(pacer.period, 0.02);
    EXPECT_EQ(pacer.samples, 1);
    EXPECT_FALSE(pacer.locked);
    EXPECT_EQ(pacer.debt, 0.0);
}

TEST(FramePacer, ASteadyDisplayLocksAfterTheFirstFrameOneStepAFrame) {
    FramePacer pacer;
    const double fixed_step = static_cast<double>(1.0f / 60.0f);
    double accumulated = 0;
    for (int frame = 0; frame < 600; ++frame) {
        const double r = pacer.step(kDisplay);
        if (frame >= 1) {
            EXPECT_TRUE(pacer.locked) << frame;
            EXPECT_NEAR(r, kDisplay, 1e-12) << frame;
        }
        accumulated += r;
        // Each frame's time holds one fixed step (the float step is a little longer than a
        // display frame: the remainder drifts down by 9e-9 s a frame, well inside one step).
        const int steps = static_cast<int>(accumulated / fixed_step);
        accumulated -= steps * fixed_step;
        if (frame >= 1 && frame < 500) {
            EXPECT_EQ(steps, 1) << frame;
        }
    }
}

TEST(FramePacer, EightFramesAtHalfTheRateTakeTheNewPeriodAtTheEighth) {
    FramePacer pacer = fed(kDisplay, 100);
    ASSERT_NEAR(pacer.period, kDisplay, 1e-12);
    for (int i = 1; i <= 8; ++i) {
        pacer.step(1.0 / 30);
        if (i < 8) {
            EXPECT_NEAR(pacer.period, kDisplay, 1e-9) << i;
            EXPECT_EQ(pacer.outliers, i);
        }
    }
    EXPECT_NEAR(pacer.period, 1.0 / 30, 1e-15);
    EXPECT_EQ(pacer.samples, 1);
    EXPECT_EQ(pacer.outliers, 0);
    // The next half-rate frame is now in range and counts as a sample.
    pacer.step(1.0 / 30);
    EXPECT_EQ(pacer.samples, 2);
}

TEST(FramePacer, TwoShortFramesInARowUnlockAtOnce) {
    FramePacer pacer = fed(kDisplay, 100);
    ASSERT_TRUE(pacer.locked);
    pacer.step(0.005);
    EXPECT_TRUE(pacer.locked) << "one short frame is not enough";
    EXPECT_EQ(pacer.short_frames, 1);
    pacer.step(0.005);
    EXPECT_FALSE(pacer.locked);
    EXPECT_EQ(pacer.jitter, 1.0);
    EXPECT_EQ(pacer.short_frames, 2);
    // Unlocked, the raw frame time comes out (plus a tenth of the debt).
    const double debt = pacer.debt;
    EXPECT_NEAR(pacer.step(kDisplay), kDisplay + 0.1 * debt, 1e-15);
}

TEST(FramePacer, ADebtBeyondAQuarterSecondIsPaidInOneFrame) {
    FramePacer pacer = fed(kDisplay, 100);
    pacer.locked = false;
    pacer.jitter = 1; // stays unlocked
    pacer.debt = 0.3;
    // r = dt + 0.03, debt = 0.3 - 0.03 = 0.27: above the limit, paid at once.
    EXPECT_NEAR(pacer.step(kDisplay), kDisplay + 0.03 + 0.27, 1e-15);
    EXPECT_EQ(pacer.debt, 0.0);

    pacer.debt = -0.3;
    EXPECT_NEAR(pacer.step(kDisplay), kDisplay - 0.3, 1e-15);
    EXPECT_EQ(pacer.debt, 0.0);

    pacer.debt = 0.2; // below the limit: paid a tenth at a time
    EXPECT_NEAR(pacer.step(kDisplay), kDisplay + 0.02, 1e-15);
    EXPECT_NEAR(pacer.debt, 0.18, 1e-15);
}

TEST(FramePacer, HandsOutWhatWasMeasuredOverTime) {
    // Whatever the timing, the time handed out never strays from the time measured by more
    // than the debt limit and a period.
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    FramePacer pacer;
    double measured = 0, handed = 0;
    for (int i = 0; i < 20000; ++i) {
        const double dt = kDisplay * (0.3 + 2.4 * next());
        measured += dt;
        handed += pacer.step(dt);
        ASSERT_LT(std::fabs(measured - handed), 0.25 + 2 * kDisplay) << i;
    }
}

// Frame times: steady at 60 Hz, drifting from 59.4 to 60.6 Hz, jittery around 60 Hz with
// dropped frames, and stalling (long and short frames, gaps above a quarter second).
std::vector<double> model_frames() {
    std::vector<double> frames;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 7) & 0xFFFFFF) / 16777216.0;
    };
    for (int i = 0; i < 2500; ++i) frames.push_back(kDisplay);
    for (int i = 0; i < 2500; ++i) frames.push_back(1.0 / (59.4 + 1.2 * i / 2500.0));
    for (int i = 0; i < 2500; ++i) {
        double dt = kDisplay * (0.8 + 0.4 * next());
        if (next() < 0.05) dt *= 2;
        frames.push_back(dt);
    }
    for (int i = 0; i < 2500; ++i) {
        const double u = next();
        double dt = kDisplay;
        if (u < 0.02) dt = 0.26 + 0.5 * next();
        else if (u < 0.06) dt = 0.05 + 0.15 * next();
        else if (u < 0.10) dt = 0.002 + 0.006 * next();
        else if (u < 0.11) dt = 0;
        else if (u < 0.20) dt = 1.0 / 30;
        frames.push_back(dt);
    }
    return frames;
}

std::string hex(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

TEST(FramePacer, AgreesWithAnOutsideModelOverTenThousandFrames) {
    if (!kelv::test::require_program("python3")) return;
    const std::vector<double> frames = model_frames();
    ASSERT_EQ(frames.size(), 10000u);
    kelv::test::TempDir dir;
    std::string input;
    for (double dt : frames) input += hex(dt) + "\n";
    kelv::test::write_file(dir / "frames.txt", input);
    const std::string script = std::string(KELV_PACER_TEST_DIR) + "/frame_pacer_model.py";
    ASSERT_EQ(kelv::test::run_command("python3 " + script + " < " + (dir / "frames.txt").string() + " > " +
                                      (dir / "model.txt").string()),
              0);
    std::istringstream model(kelv::test::read_file(dir / "model.txt"));
    FramePacer pacer;
    std::string line;
    int locked_frames = 0, unlocked_frames = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(std::getline(model, line)) << "the model stopped at frame " << i;
        const double expected = std::strtod(line.c_str(), nullptr);
        const double got = pacer.step(frames[i]);
        ASSERT_NEAR(got, expected, 1e-12) << "frame " << i << " dt " << frames[i];
        (pacer.locked ? locked_frames : unlocked_frames) += 1;
    }
    EXPECT_FALSE(std::getline(model, line));
    // The run visits both ways of handing out time.
    EXPECT_GT(locked_frames, 1000);
    EXPECT_GT(unlocked_frames, 100);
}

} // namespace

// The checks of a remote player's snapshots: too fast, jumped, accelerated too hard, the
// prediction-error account and the finish time; each kind raised once. An outside check
// (python3) recomputes the sums term by term from the fields the test writes out.

#include "engine/net/plausibility.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace torv::race {
namespace {

using net::FlagKind;

// A snapshot `counter` steps into the race at a place, moving at a velocity (x and depth).
net::CarSnapshot at(std::uint32_t counter, float x, float z, float vx, float vz, bool jumped = false) {
    net::CarSnapshot s;
    s.counter = counter;
    // One counter step is 50 ticks and 3000 ticks are a second, so steps lie 1/60 s apart: counter
    // 30 gives tick 1500 and 0.5 s.
    s.tick = static_cast<std::int32_t>(counter * 50);
    s.seconds = static_cast<float>(s.tick / 3000.0);
    s.world_pos = {x, 0, z};
    s.world_vel = {vx, 0, vz};
    s.jumped = jumped;
    return s;
}

TEST(Plausibility, TooFastByThe31stSnapshotAndNeverAgain) {
    Plausibility check;
    check.top_speed = 50; // limit 61.5 m/s
    const float v = 70;
    int raised_at = -1, raised = 0;
    for (std::uint32_t k = 0; k < 200; ++k) {
        const auto flag = check.on_state(at(k, v * static_cast<float>(k) / 60, 0, v, 0), false);
        if (flag) {
            ++raised;
            EXPECT_EQ(flag->kind, FlagKind::too_fast);
            EXPECT_NEAR(flag->value, v * 3.6f, 1e-3f);
            if (raised_at < 0) raised_at = static_cast<int>(k);
        }
    }
    // At k = 31 there have been 31 intervals of 1/60 s above the limit, 0.517 s. At k = 30 they
    // come to half a second, which is not yet enough.
    EXPECT_EQ(raised_at, 31) << "the 31st snapshot that has a previous one";
    EXPECT_EQ(raised, 1);
}

TEST(Plausibility, SlowingDownResetsTheOverSpeedTime) {
    Plausibility check;
    check.top_speed = 50;
    for (std::uint32_t k = 0; k < 100; ++k) {
        // Every thirtieth snapshot is at 40 m/s, under the limit, so no fast run is longer than 29
        // snapshots, or 0.483 s. A time summed over the whole drive would raise the flag early in
        // the second run.
        const float v = k % 30 == 29 ? 40.0f : 70.0f;
        EXPECT_FALSE(check.on_state(at(k, 70.0f * static_cast<float>(k) / 60, 0, v, 0), false)) << k;
    }
}

TEST(Plausibility, AJumpOfMoreThanSixMetres) {
    Plausibility check;
    EXPECT_FALSE(check.on_state(at(1, 0, 0, 30, 0), false));
    // From x = 0 at 30 m/s, 1/60 s leads to x = 0.5, and the distance is measured from there. The
    // next snapshot starts from the reported 6.4, so its expected place is 6.9.
    EXPECT_FALSE(check.on_state(at(2, 0.5f + 5.9f, 0, 30, 0), false)) << "5.9 m off the path";
    const auto flag = check.on_state(at(3, 6.9f + 6.5f, 0, 30, 0), false);
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->kind, FlagKind::jumped);
    EXPECT_NEAR(flag->value, 6.5f, 1e-3f);

    Plausibility marked;
    EXPECT_FALSE(marked.on_state(at(1, 0, 0, 30, 0), false));
    EXPECT_FALSE(marked.on_state(at(2, 50, 0, 30, 0, true), false)) << "a marked jump is the sender's own";
    // 39 steps are 0.65 s. The path leads from 50 to 69.5, so x = 80 is 10.5 m off it, and only
    // the length of the gap keeps this from being a jump.
    EXPECT_FALSE(marked.on_state(at(40, 80, 0, 30, 0), false)) << "more than half a second apart";
}

TEST(Plausibility, AccelerationAboveTwoAndAHalfGInBothQuarters) {
    // 30 m/s², 3.06 g.
    Plausibility check;
    int raised_at = -1;
    for (std::uint32_t k = 0; k < 60; ++k) {
        const float t = static_cast<float>(k) / 60;
        const auto flag = check.on_state(at(k, 15 * t * t, 0, 30 * t, 0), false);
        if (flag && raised_at < 0) {
            EXPECT_EQ(flag->kind, FlagKind::accelerated);
            // The first samples within 0.03 s of a quarter and half a second back: 13 and 0 steps.
            const double v = 30.0 * 29 / 60, quarter = 30.0 * 13 / 60;
            // The speeds at steps 29, 13 and 0 are 14.5, 6.5 and 0 m/s. The quarters give 6.5 * 4
            // / 9.81 = 2.65 g and 8 * 4 / 9.81 = 3.26 g, both above 2.5, and the value is their
            // mean, 2.96. Each counts as a full quarter of a second, though the samples are 13 and
            // 16 steps apart.
            EXPECT_NEAR(flag->value, ((quarter - 0) * 4 / 9.81 + (v - quarter) * 4 / 9.81) / 2, 1e-3);
            raised_at = static_cast<int>(k);
        }
    }
    // Half a second before step 29 is step -1, which is 0.017 s from the first sample. At step 28
    // that sample is two steps off, 0.033 s, and there is nothing to compare with.
    EXPECT_EQ(raised_at, 29) << "once a sample lies within 0.03 s of half a second back";

    Plausibility touched;
    for (std::uint32_t k = 0; k < 60; ++k) {
        const float t = static_cast<float>(k) / 60;
        EXPECT_FALSE(touched.on_state(at(k, 15 * t * t, 0, 30 * t, 0), true)) << "a recent contact explains it";
    }
}

TEST(Plausibility, PredictionErrorAccount) {
    const double step = 1.0 / 60;
    Plausibility a;
    // 120 errors of 1/60 s fill the account to two seconds, which is still allowed; the next one
    // goes over.
    for (int k = 1; k <= 120; ++k) EXPECT_FALSE(a.on_prediction_error(6, step, false)) << k;
    const auto flag = a.on_prediction_error(6, step, false);
    ASSERT_TRUE(flag) << "the 121st";
    EXPECT_EQ(flag->kind, FlagKind::odd_motion);
    EXPECT_EQ(flag->value, 6.0f);

    Plausibility b;
    // Errors of 4 take back at least as much as errors of 6 add. The last k is 999, an odd one, so
    // the run ends on a 4 and the account must stand at zero.
    for (int k = 0; k < 1000; ++k) EXPECT_FALSE(b.on_prediction_error(k % 2 ? 4.0f : 6.0f, step, false));
    EXPECT_EQ(b.error_time, 0.0);

    Plausibility c;
    for (int k = 0; k < 100; ++k) c.on_prediction_error(6, step, false);
    c.on_prediction_error(6, step, true);
    EXPECT_EQ(c.error_time, 0.0) << "a contact clears the account";
    c.on_prediction_error(6, 0, false);
    EXPECT_EQ(c.error_time, 0.0);
}

TEST(Plausibility, FinishTimeAndEveryKindOnce) {
    Plausibility check;
    EXPECT_FALSE(check.on_finish(100, 102));
    const auto flag = check.on_finish(100, 102.5);
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->kind, FlagKind::unseen_finish);
    EXPECT_FLOAT_EQ(flag->value, 2.5f);
    EXPECT_FALSE(check.on_finish(100, 110)) << "raised once a race";
}

TEST(Plausibility, OldOrRepeatedSnapshotsAndBadNumbers) {
    Plausibility check;
    check.top_speed = 50;
    EXPECT_FALSE(check.on_state(at(10, 0, 0, 70, 0), false));
    // 70 m/s is over the limit of 61.5, but a repeated counter carries the same time as the last
    // one, so the over-speed time cannot grow.
    for (int k = 0; k < 100; ++k) EXPECT_FALSE(check.on_state(at(10, 0, 0, 70, 0), false)) << "no time passed";
    const float nan = std::nanf("");
    EXPECT_FALSE(check.on_state(at(11, nan, nan, nan, nan), false));
    EXPECT_FALSE(check.on_prediction_error(nan, 1.0 / 60, false));
    EXPECT_FALSE(check.on_prediction_error(6, nan, false));
}

// A drive with every kind of event: fast stretches, slowdowns, jumps, hard acceleration,
// contacts and prediction errors, written out for the outside check.
TEST(Plausibility, AnOutsideRecomputationRaisesTheSameFlags) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    std::mt19937 random(255);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::ostringstream rows, expected;
    Plausibility check;
    check.top_speed = 45;
    float x = 0, z = 0, vx = 20, vz = 0;
    std::uint32_t counter = 0;
    int row = 0;
    auto note = [&](const std::optional<Flag>& flag) {
        if (!flag) return;
        char line[64];
        std::snprintf(line, sizeof line, "%d %d %.4f\n", row, static_cast<int>(flag->kind), flag->value);
        expected << line;
    };
    // The row number goes up in the loop header, so rows that end in `continue` count too. Each
    // turn writes one row, which makes the finish row number 900.
    for (int k = 0; k < 900; ++k, ++row) {
        const float r = unit(random);
        if (k % 7 == 3) {
            const float err = k > 60 ? 5.5f + r : 4.0f + 2 * r;
            rows << "E " << err << " " << 1.0 / 60 << " " << (r < 0.05f) << "\n";
            note(check.on_prediction_error(err, 1.0 / 60, r < 0.05f));
            continue;
        }
        counter += r < 0.1f ? 2 : 1;
        const float dt = 1.0f / 60;
        const float accel = k > 200 && k < 260 ? 32.0f : (r - 0.5f) * 4;
        vx += accel * dt;
        if (k > 500 && k < 560) vx = 60;
        // 560, 620 and 700 do not leave 3 when divided by 7, so the rows with these single events
        // are never taken by a prediction error.
        if (k == 560) vx = 30;
        if (k == 620) x += 8;
        x += vx * dt;
        z += vz * dt;
        net::CarSnapshot s = at(counter, x, z, vx, vz, k == 700);
        s.seconds = static_cast<float>(counter * 50 / 3000.0);
        const bool recent = r > 0.97f;
        char line[160];
        // Nine significant digits bring a float back exactly, so the script works on the same
        // numbers as the check.
        std::snprintf(line, sizeof line, "S %u %.9g %.9g %.9g %.9g %.9g %d %d %.9g\n", counter, s.seconds, x, z, vx, vz,
                      s.jumped ? 1 : 0, recent ? 1 : 0, check.top_speed);
        rows << line;
        note(check.on_state(s, recent));
    }
    rows << "F 300 302.75\n";
    note(check.on_finish(300, 302.75));
    const std::string ours = expected.str();
    // Each kind gives one line at most, so four lines are four kinds. Without this, two empty
    // outputs would agree and prove nothing.
    ASSERT_GE(std::count(ours.begin(), ours.end(), '\n'), 4) << "the drive raises most kinds:\n" << ours;

    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "rows.txt", rows.str());
    const kelv::test::CommandOutput out =
        kelv::test::command_output("python3 " KELV_NET_TEST_DIR "/plausibility_check.py " + (dir / "rows.txt").string());
    EXPECT_EQ(out.out, ours);
}

} // namespace
} // namespace torv::race

// The step runner's fixture cars driven by scripted pad frames through the steering, drive
// and feel stages: each run is checked for what it stands for, pinned by a digest, and its
// records are checked against the model's bounds by an outside reader.

#include "engine/base/bytes.h"
#include "engine/base/sha256.h"
#include "engine/sim/exact/car.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kelv::sim::forelap {
namespace {

using torv::ee::F;
using torv::ee::to_host;

// Each script picks the pad input in frame(), and two of them also change the starting state in
// drive(): launch sets the cars at rest and spin puts them on loose ground. Braking and slalom
// start from the motion the fixture gives.
enum class Script { launch, braking, slalom, spin };

// The thresholds of the braking and slalom tests are fractions of this, 150 and 300 steps. The
// spin script's turning point is a plain 300, so it does not follow a change here.
constexpr int kSteps = 600;
constexpr std::uint8_t kLoose = 6;

// Writes the raw bits rather than a rounded number, so two values that differ only in the last
// bit, or in the sign of zero, give different digests.
void put(std::vector<std::uint8_t>& out, F v) { torv::put_u32(out, v.bits); }

torv::sim::exact::PadFrame frame(Script s, int step) {
    torv::sim::exact::PadFrame p;
    p.pad_flags = 0x07; // an analog stick with analog pedals
    p.pad_kind = 2;
    switch (s) {
    case Script::launch:
        p.pad_throttle = 4096;
        break;
    case Script::braking:
        p.pad_brake = 4096;
        break;
    case Script::slalom:
        p.pad_throttle = 2048;
        // Steps 0 to 59 steer at 3000, 60 to 119 at -3000, and so on: 600 steps make ten
        // stretches, five each way.
        p.pad_steer = (step / 60) % 2 == 0 ? 3000 : -3000;
        break;
    case Script::spin:
        p.pad_throttle = 4096;
        // Full lock one way for the first half of the run, then full lock the other way.
        p.pad_steer = step < 300 ? 4096 : -4096;
        break;
    }
    return p;
}

constexpr std::size_t kHybrid = 2; // the fixture field's hybrid car

// The vectors hold one entry per car, in the order of field.cars. The dump instead grows by one
// record per car per step.
struct DriveRun {
    test::ForelapField field;
    std::vector<std::uint8_t> dump; // the outside reader's records
    std::vector<float> start_speed, end_speed;
    std::vector<float> yaw_low, yaw_high;
    std::vector<int> force_levels;  // steps with a steering force other than none
    std::vector<int> rumbles;       // steps with a rumble
};

// Flattens the field into the bytes that digest() hashes. The order and width of what is appended
// are part of the pinned digests, so adding, dropping or moving a field changes all four of them
// even when the cars behave the same.
std::vector<std::uint8_t> state(const test::ForelapField& f) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        // The buffer is zeroed and of fixed size, so a byte that is not written still has a known
        // value in the digest.
        std::vector<std::uint8_t> image(torv::sim::exact::kImageSize, 0);
        torv::sim::exact::store_image(f.cars[i], image);
        out.insert(out.end(), image.begin(), image.end());
        const CarPart& p = f.parts[i];
        for (int w = 0; w < 4; ++w) {
            put(out, p.tire.steer_offset[w]);
            put(out, p.steer_offset_rate[w]);
            out.push_back(p.tire.combine_mode[w]);
        }
        put(out, p.hybrid.motor_store);
        // The charge is held as a plain word; wrapping it in F only lets put() write its bits
        // unchanged.
        put(out, F{p.hybrid.charge_word});
        out.insert(out.end(), p.hybrid.box_state.begin(), p.hybrid.box_state.end());
        put(out, p.fuel_total);
        out.push_back(static_cast<std::uint8_t>(p.mileage));
        out.push_back(p.mileage_countdown);
        put(out, p.drive.ratio_factor);
        put(out, f.cars[i].later.ratio);
        out.push_back(f.feels[i].force.level);
        out.push_back(f.feels[i].force.hold_count);
        put(out, f.feels[i].force.held);
        out.insert(out.end(), f.rumble[i].begin(), f.rumble[i].end());
    }
    return out;
}

DriveRun drive(Script s) {
    DriveRun r{test::forelap_fixture_field()};
    test::ForelapField& f = r.field;
    test::forelap_make_drivable(f, kHybrid);
    const std::size_t n = f.cars.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto& car = f.cars[i];
        car.pedal_style = 0;
        // Body, axle and wheel speeds are cleared together, so no wheel still turns under a
        // standing car. The launch test expects a starting speed of exactly zero.
        if (s == Script::launch) {
            car.vel = {F{}, F{}, F{}};
            car.speed = F{};
            car.lat_speed = F{};
            car.axle_speed = {F{}, F{}};
            car.gear = 1;
            for (auto& w : car.w) {
                w.rim_speed = F{};
                w.hub_vx = F{};
                w.hub_vy = F{};
            }
        }
        if (s == Script::spin) {
            for (auto& w : car.w) w.surface = kLoose;
            f.aid_races[i].loose = 1;
        }
    }
    if (s == Script::spin) {
        // The fixture program's slide block is empty: loose ground's smoke grows with the slide.
        auto& smoke = f.slide.records[2][slide_kind(kLoose)];
        // Two points, (0, 0) and (10, 1): no smoke without lateral slide. The slide block belongs
        // to the field, so this one change serves all its cars.
        smoke.lateral.count = 2;
        smoke.lateral.x = {F{}, torv::ee::from_int(10)};
        smoke.lateral.y = {F{}, torv::ee::from_int(1)};
    }
    r.end_speed.assign(n, 0.0f);
    // Both yaw bounds start at zero, so a car that only yaws one way leaves the other bound at 0
    // and fails the slalom test's 0.05 margin on that side.
    r.yaw_low.assign(n, 0.0f);
    r.yaw_high.assign(n, 0.0f);
    r.force_levels.assign(n, 0);
    r.rumbles.assign(n, 0);
    // Read after the script's setup and before the first step, so a launch records zero here and
    // not the fixture's speed.
    for (std::size_t i = 0; i < n; ++i) r.start_speed.push_back(to_host(f.cars[i].vel.x));
    for (int k = 0; k < kSteps; ++k) {
        // A step advances the whole field at once, so each pad must hold its frame before the
        // call.
        for (std::size_t i = 0; i < n; ++i) f.pads[i] = frame(s, k);
        test::forelap_step(f);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& car = f.cars[i];
            const float yaw = to_host(car.yaw_rate);
            r.yaw_low[i] = std::min(r.yaw_low[i], yaw);
            r.yaw_high[i] = std::max(r.yaw_high[i], yaw);
            // 128 is the level for no force; values on either side of it count alike.
            if (car.steer_force != 128) ++r.force_levels[i];
            if (f.rumble[i][1] != 0) ++r.rumbles[i];
            // A record is the car's index, its rumble byte, its dirt, then three words for each
            // wheel: 2 + 4 + 4 * 12 = 54 bytes with four wheels. The outside reader gets only raw
            // bytes, so a change here needs the same change there.
            r.dump.push_back(static_cast<std::uint8_t>(i));
            r.dump.push_back(f.rumble[i][1]);
            put(r.dump, car.dirt);
            for (const auto& w : car.w) {
                put(r.dump, w.brake_heat);
                put(r.dump, w.slip_ratio);
                put(r.dump, w.smoke_emit);
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) r.end_speed[i] = to_host(f.cars[i].vel.x);
    return r;
}

// Covers the state after the last step only; the per-step records are left to the outside reader.
std::string digest(const DriveRun& r) { return torv::sha256_hex(state(r.field)); }

// Writes the dump to a temporary directory and runs the reader on it. The reader must exit with 0
// and print the number of records it read. A failed ASSERT leaves only this helper, so the calling
// test still goes on to its digests.
void bounds_checked_outside(const DriveRun& r, const char* name) {
    test::TempDir dir;
    const auto path = dir / (std::string(name) + ".bin");
    test::write_file(path, std::string(r.dump.begin(), r.dump.end()));
    const auto out = dir / "read.txt";
    ASSERT_EQ(test::run_command("python3 '" KELV_DRIVE_BOUNDS "' '" + path.string() + "' > '" + out.string() + "'"), 0)
        << name << ": " << test::read_file(out);
    // One record per step for each of four cars: 600 * 4 = 2400. A dump cut short or read with the
    // wrong record size would miss this count.
    EXPECT_EQ(std::stoi(test::read_file(out)), kSteps * 4) << name;
}

TEST(ForelapDriveRuns, ALaunchGainsSpeed) {
    const DriveRun a = drive(Script::launch);
    for (std::size_t i = 0; i < a.field.cars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.start_speed[i], 0.0f);
        EXPECT_GT(a.end_speed[i], i == kHybrid ? 0.1f : 3.0f); // the fixture's hybrid box has no tables
    }
    bounds_checked_outside(a, "launch");
    const DriveRun b = drive(Script::launch);
    // Comparing two fresh runs first tells a run that does not repeat itself from one that repeats
    // but no longer matches the pinned digest.
    EXPECT_EQ(digest(a), digest(b));
    EXPECT_EQ(digest(a), "2a6b4a9f5a32254f6f412f3f82b9905af0d8eae3216a67a64a083f9cf46a48b8");
}

TEST(ForelapDriveRuns, BrakingSlowsTheCarsAndRumbles) {
    const DriveRun a = drive(Script::braking);
    for (std::size_t i = 0; i < a.field.cars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(a.end_speed[i], a.start_speed[i] - 5.0f);
        EXPECT_GT(a.rumbles[i], kSteps / 4); // the front brakes' term
    }
    bounds_checked_outside(a, "braking");
    const DriveRun b = drive(Script::braking);
    EXPECT_EQ(digest(a), digest(b));
    EXPECT_EQ(digest(a), "8d27c5043188ed3d0da3c06b3611817054a60572d3b39fc9e459672f276d24b9");
}

TEST(ForelapDriveRuns, ASlalomYawsBothWaysAndPullsTheWheel) {
    const DriveRun a = drive(Script::slalom);
    for (std::size_t i = 0; i < a.field.cars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(a.yaw_low[i], -0.05f);
        EXPECT_GT(a.yaw_high[i], 0.05f);
        EXPECT_GT(a.force_levels[i], kSteps / 2);
    }
    bounds_checked_outside(a, "slalom");
    const DriveRun b = drive(Script::slalom);
    EXPECT_EQ(digest(a), digest(b));
    EXPECT_EQ(digest(a), "9fff09534c48c2f7a1cc05608797dd8825f7184dd24a5cf56b27a9747c525f05");
}

TEST(ForelapDriveRuns, ASpinOnLooseGroundThrowsDirt) {
    const DriveRun a = drive(Script::spin);
    for (std::size_t i = 0; i < a.field.cars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(to_host(a.field.cars[i].dirt), 0.0f);
        // The spin may go either way, so the larger swing counts: a low of -0.3 and a high of 0.02
        // give 0.3.
        EXPECT_GT(std::max(-a.yaw_low[i], a.yaw_high[i]), 0.1f);
    }
    bounds_checked_outside(a, "spin");
    const DriveRun b = drive(Script::spin);
    EXPECT_EQ(digest(a), digest(b));
    EXPECT_EQ(digest(a), "a9ed719e56fd776e744285c7b98c0109bfadb7dcd056017690e9723e25f78636");
}

} // namespace
} // namespace kelv::sim::forelap

namespace kelv::sim::forelap {
namespace {

// A standing rear-drive fixture car launched at full throttle on a surface of little grip for
// 300 steps, with and without traction control.
struct Launch {
    test::ForelapField field;
    // Both flags latch: one step that meets the condition is enough, and later steps cannot clear
    // it.
    bool cut = false;     // a step whose throttle was below the pedal
    bool status2 = false; // a step with traction control acting
    std::string digest;
};

constexpr std::uint8_t kIcy = 9;

Launch low_grip_launch(bool traction) {
    Launch l{test::forelap_fixture_field()};
    test::ForelapField& f = l.field;
    test::forelap_make_drivable(f, kHybrid);
    auto& car = f.cars[0];
    car.pedal_style = 0;
    car.vel = {F{}, F{}, F{}};
    car.speed = F{};
    car.lat_speed = F{};
    car.axle_speed = {F{}, F{}};
    car.gear = 1;
    for (auto& w : car.w) {
        w.rim_speed = F{};
        w.hub_vx = F{};
        w.hub_vy = F{};
        w.surface = kIcy;
    }
    // Only the first car stands on this surface, and its grip is lowered in each of that car's
    // tire records. The other cars get the same pad input but keep their own ground.
    for (auto& r : f.parts[0].tire.tire) r.mu[kIcy] = torv::ee::from_host(0.15f);
    // Clears whatever aids the fixture set, so the two launches differ only in the two traction
    // values below.
    car.aids = {};
    if (traction) {
        car.aids.tcs_gain = torv::ee::from_host(1.0f);
        car.aids.tcs_scale = torv::ee::from_host(0.2f);
    }
    for (int k = 0; k < 300; ++k) {
        for (auto& p : f.pads) {
            p.pad_flags = 0x07;
            p.pad_kind = 2;
            p.pad_throttle = 4096;
        }
        test::forelap_step(f);
        // car refers into the field, so this reads the values the step has just written.
        l.cut = l.cut || torv::ee::compare(car.throttle, car.throttle_pedal) < 0;
        l.status2 = l.status2 || car.tcs_status == 2;
    }
    // Hashes the first car's image alone, unlike digest(), which takes in the whole field and its
    // parts.
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize, 0);
    torv::sim::exact::store_image(car, image);
    l.digest = torv::sha256_hex(image);
    return l;
}

TEST(ForelapDriveRuns, ALowGripLaunchCutsTheThrottleOnlyWithTractionControl) {
    const Launch with = low_grip_launch(true);
    const Launch without = low_grip_launch(false);
    // Both launches must have moved and slipped; otherwise an uncut throttle without traction
    // control would prove nothing.
    for (const Launch* l : {&with, &without}) {
        const auto& car = l->field.cars[0];
        EXPECT_GT(to_host(car.vel.x), 0.5f); // the car moved
        EXPECT_GT(to_host(car.throttle_pedal), 0.99f);
        float spin = 0.0f; // the driven wheels slipped
        // Takes the lower slip of wheels 2 and 3 at the end of the run. Starting from zero, it
        // stays zero unless one of them is negative, the sign a driven wheel has here when it
        // slips.
        for (int i = 2; i < 4; ++i) spin = std::min(spin, to_host(car.w[i].slip_ratio));
        EXPECT_LT(spin, 0.0f);
    }
    EXPECT_TRUE(with.cut);
    EXPECT_TRUE(with.status2);
    EXPECT_FALSE(without.cut);
    EXPECT_FALSE(without.status2);
    EXPECT_EQ(low_grip_launch(true).digest, with.digest);
    EXPECT_EQ(with.digest, "1cb0a02216bba1b5fb1a8e85285aba01e126aeeb029b945880378f5f3a56779f");
    EXPECT_EQ(without.digest, "967e84a23257b6895d2f2267d6b50585ada7f92aaf4b39cffd6bba793cf39375");
}

} // namespace
} // namespace kelv::sim::forelap

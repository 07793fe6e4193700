// Hub and wheel speeds, road bumps, bump stops and the body attitude on hand-made records:
// the cases where a slip shows as a wrong branch, sign, limit or wrap.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/attitude.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/suspension.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

using kelv::sim::Record;
using kelv::sim::rules::BodyGlobals;
using kelv::sim::rules::BumpTables;
using kelv::sim::rules::SpeedTables;
using kelv::sim::rules::WheelLayout;
using torv::ee::F;

namespace ee = torv::ee;
namespace rules = kelv::sim::rules;

// Turns a host float into the simulation's bit-level F. Where a test needs a neighbour of a
// decimal value, it writes the bits straight into F{} instead.
F f(float v) { return ee::from_host(v); }
constexpr F kZero{0u};
using torv::ee::constants::kOne;
// One unit in the last place below the single nearest to 2π (0x40C90FDB). The spin and heading
// tests depend on this exact step.
constexpr F kTwoPi{0x40C90FDAu};
// About 9.8, one unit in the last place below the nearest single. Expected values must use this
// constant, or the bit comparisons miss by a unit.
constexpr F kGravity{0x411CCCCCu};
// About 1/60, again one unit below the nearest single, so 120 m/s covers just about 2 m in one
// step.
constexpr F kDt{0x3C888888u};

// Two axles of two: wheels 0 and 1 ahead, levers and marks by axle.
WheelLayout four_wheels() {
    WheelLayout l = rules::default_wheel_layout();
    for (int i = 0; i < 4; ++i) {
        // Bytes 35 to 38 give each wheel its axle: i / 2 yields 0, 0, 1, 1. Bytes 43 to 46 hold
        // the fore-and-aft mark, 1 for the front pair and 0xFF for the rear pair.
        l.bytes[35 + i] = static_cast<std::uint8_t>(i / 2);
        l.bytes[43 + i] = i < 2 ? 1 : 0xFF;
    }
    return l;
}

// A level four-wheeled car at rest on flat ground, axes aligned with the world.
std::unique_ptr<Record> level_car() {
    auto r = std::make_unique<Record>();
    auto& c = r->car;
    c.dt = kDt;
    c.fwd = {kZero, kOne, kZero};
    c.lat = {kOne, kZero, kZero};
    c.up = {kZero, kZero, kOne};
    // The ground axes are copied before body_axes runs, so they stay exact unit vectors. The body
    // axes are then rewritten from three zero angles, which gives them the bits that a rebuild
    // from those angles produces.
    c.ground_fwd = c.fwd;
    c.ground_lat = c.lat;
    c.ground_up = c.up;
    rules::body_axes(kZero, kZero, kZero, c.fwd, c.lat, c.up);
    // Front and rear differ here and in the tyre radii, so taking a value from the wrong axle
    // changes the result.
    c.p.half_track = {f(0.75f), f(0.76f)};
    c.p.dist_front = f(1.2f);
    c.p.dist_rear = f(1.4f);
    c.p.wheelbase = f(2.6f);
    c.p.track = f(1.5f);
    c.p.rear_weight = f(0.5f);
    c.p.tire_radius = {f(0.31f), f(0.32f)};
    c.p.inv_tire_radius = {f(1 / 0.31f), f(1 / 0.32f)};
    c.p.pitch_lever = {f(0.001f), f(0.001f)};
    c.p.roll_lever = {f(0.001f), f(0.001f)};
    c.p.max_lock = f(0.5f);
    // Both limits matter later: stopped_car replaces the bump limit with zero, and the preload of
    // 1000 is the threshold that the ground-contact heave case straddles with loads of 999 and
    // 2000.
    for (auto& s : c.p.susp) {
        s.bump_limit = f(-0.1f);
        s.preload = f(1000.0f);
    }
    r->extra.body.body_mass_with_fuel = f(1200.0f);
    r->extra.body.terrain = {kOne, kOne, kOne, kOne};
    r->layout = four_wheels();
    return r;
}

// Compares raw bits with no tolerance. Positive and negative zero therefore count as different,
// and an expected value has to be built with the same operations in the same order as the code
// under test.
void expect_bits(F got, F want, const char* what) { EXPECT_EQ(got.bits, want.bits) << what; }

// --- Hubs and speeds ---

TEST(HubSpeeds, CentreWheelWithoutMarkHasNoOffsetAndTheCarsSpeeds) {
    auto r = level_car();
    auto& c = r->car;
    WheelLayout L = four_wheels();
    L.bytes[27 + 1] = 2; // wheel 1 on the centre line
    L.bytes[43 + 1] = 0; // neither ahead nor behind
    // All components are non-zero and so are the yaw and roll rates, so a stray offset or rate
    // term on the centre wheel would break the exact match below.
    c.lat = {f(0.6f), f(0.8f), f(0.1f)};
    c.fwd = {f(-0.8f), f(0.6f), f(0.05f)};
    c.vel = {f(12.0f), f(-3.0f), f(0.5f)};
    c.yaw_rate = f(0.7f);
    c.roll_rate = f(0.3f);
    SpeedTables T{};
    // The offsets come first because hub_velocities works from them. The test never sets c.speed
    // or c.lat_speed, so the values compared are the ones these calls leave in the record.
    rules::hub_offsets_xy(c, L);
    rules::hub_offsets_z(c, L);
    rules::hub_velocities(c, L, T, f(1.0f));
    for (F v : {c.w[1].hub.x, c.w[1].hub.y, c.w[1].hub.z}) expect_bits(v, kZero, "hub offset");
    expect_bits(c.w[1].hub_vx, c.speed, "hub_vx");
    expect_bits(c.w[1].hub_vy, c.lat_speed, "hub_vy");
    EXPECT_NE(c.w[0].hub.x.bits, 0u); // an ordinary wheel still moves
    // The roll-rate term, once on, moves the centre wheel's lateral speed.
    T.roll_on = 1;
    // Only the switch and the ride height change before the second call. The hub offsets stay as
    // they were, so the lateral change comes from the roll term.
    c.p.ride_height = {f(0.3f), f(0.3f)};
    rules::hub_velocities(c, L, T, f(1.0f));
    EXPECT_NE(c.w[1].hub_vy.bits, c.lat_speed.bits);
}

TEST(HubSpeeds, SpeedRampReachesOneAbove50AndNeverPassesIt) {
    auto r = level_car();
    auto& c = r->car;
    const WheelLayout L = four_wheels();
    // Wheel 0 also gets 5 sideways, which makes about 11.2 in all, well short of 50. The second
    // value is just past the threshold, and 3.0e38 is near the top of single precision, where a
    // square would overflow; the ramp must still be exactly one.
    const float speeds[4] = {10.0f, 50.01f, 80.0f, 3.0e38f};
    for (int i = 0; i < 4; ++i) {
        c.w[i].hub_vx = f(speeds[i]);
        c.w[i].hub_vy = f(i == 0 ? 5.0f : 0.0f);
    }
    rules::speed_ramp(c, L);
    EXPECT_LT(ee::to_host(c.w[0].speed_ramp), 1.0f);
    for (int i = 1; i < 4; ++i) expect_bits(c.w[i].speed_ramp, kOne, "ramp");
}

TEST(HubSpeeds, DrivenWheelsKeepTheirRimSpeedAndAxlesFollowTheFreeOnes) {
    auto r = level_car();
    auto& c = r->car;
    const WheelLayout L = four_wheels();
    for (int i = 0; i < 4; ++i) {
        c.w[i].hub_vx = f(20.0f + i);
        // 99 is far from the hub speeds of 20 to 23, so it is plain whether a rim was overwritten.
        // The 7 in axle_speed serves the same purpose.
        c.w[i].rim_speed = f(99.0f);
    }
    c.p.d.diff_type = {0, 1}; // the drive reaches the rear only
    c.w[2].flags = 1;         // rear left driven
    c.w[3].flags = 1;
    c.axle_speed = {f(7.0f), f(7.0f)};
    rules::free_wheels(c, L);
    expect_bits(c.w[2].rim_speed, f(99.0f), "driven wheel");
    // A free wheel takes its hub's forward speed as its rim speed. With 20 and 21 in front, the
    // axle becomes 20.5 / 0.31, about 66.
    expect_bits(c.w[0].rim_speed, f(20.0f), "free wheel");
    EXPECT_NE(c.axle_speed[0].bits, f(7.0f).bits); // the front: free wheels and undriven
    expect_bits(c.axle_speed[1], f(7.0f), "driven rear axle with no free wheel");
    // Every wheel coupled: the undriven front axle still follows its rims, the rear keeps.
    for (int i = 0; i < 4; ++i) c.w[i].flags = 1;
    // Wheel 1 still holds the 21 it got from the first call, and with its flag set it keeps it.
    // The front mean is (10 + 21) / 2 = 15.5, which the inverse radius turns into an axle speed of
    // about 50.
    c.w[0].rim_speed = f(10.0f);
    c.axle_speed = {f(7.0f), f(7.0f)};
    rules::free_wheels(c, L);
    expect_bits(c.axle_speed[0], ee::mul(c.p.inv_tire_radius[0], ee::mul(ee::add(f(10.0f), f(21.0f)), F{0x3F000000u})),
                "undriven front axle");
    expect_bits(c.axle_speed[1], f(7.0f), "driven rear axle");
    c.w[0].flags = c.w[1].flags = 0;
    // One rear wheel free: its axle is recomputed from both rims.
    c.w[3].flags = 0;
    rules::free_wheels(c, L);
    expect_bits(c.w[2].rim_speed, f(99.0f), "still driven");
    const F v = ee::mul(ee::add(f(99.0f), f(23.0f)), F{0x3F000000u});
    expect_bits(c.axle_speed[1], ee::mul(c.p.inv_tire_radius[1], v), "rear axle");
    // A stopped car of drive layout 3 with the handbrake on keeps everything.
    c.p.d.layout = 3;
    c.handbrake = kOne;
    c.speed = F{0x3E8E38E2u};
    // Wheel 0 is free and its rim holds 20, so an ordinary pass would copy this 1 into it. The
    // comparison of the whole record then shows that nothing was written.
    c.w[0].hub_vx = f(1.0f);
    const Record before = *r;
    rules::free_wheels(c, L);
    EXPECT_EQ(std::memcmp(&before, r.get(), sizeof before), 0);
}

TEST(HubSpeeds, OdometerAndDistances) {
    auto r = level_car();
    auto& c = r->car;
    const WheelLayout L = four_wheels();
    SpeedTables T{};
    for (auto& x : T.condition) x = f(1e9f);
    T.wear_distance_cap = f(1e9f);
    // The odometer is an integer count kept in the raw bits of an F, so it is written with F{} and
    // read through .bits. Using f() here would store a floating-point pattern instead. The
    // fraction of a metre lives in odo_carry.
    c.odometer = F{1234u};
    c.odo_carry = f(0.25f);
    c.dist_total = f(500.0f);
    rules::speeds(c, r->extra.speed, L, T, kZero); // at rest
    EXPECT_EQ(c.odometer.bits, 1234u);
    expect_bits(c.odo_carry, f(0.25f), "carry");
    expect_bits(c.dist_total, f(500.0f), "dist_total");

    // The odometer stops at 1,600,000,000 with no carry.
    c.odometer = F{1599999999u};
    c.vel = {kZero, f(120.0f), kZero}; // 2 m a step
    rules::speeds(c, r->extra.speed, L, T, kZero);
    // Adding 2 to 1,599,999,999 would pass the top, so the count is held at 1,600,000,000 and the
    // 0.25 left in the carry is dropped.
    EXPECT_EQ(c.odometer.bits, 1600000000u);
    expect_bits(c.odo_carry, kZero, "carry at the top");
    c.odometer = F{1599999997u};
    c.odo_carry = kZero;
    c.vel = {kZero, f(150.0f), kZero}; // 2.5 m a step
    rules::speeds(c, r->extra.speed, L, T, kZero);
    // Of the 2.5 m step, 2 go to the count and about 0.5 stays in the carry. The count ends one
    // short of the top, so the carry survives.
    EXPECT_EQ(c.odometer.bits, 1599999999u);
    EXPECT_GT(ee::to_host(c.odo_carry), 0.4f);

    // dist_total wraps at 8,000,000 with the short wrap, 80,000,000 otherwise.
    for (std::uint8_t wrap : {0, 1}) {
        T.short_wrap = wrap;
        const float W = wrap ? 8.0e6f : 8.0e7f;
        // The velocity is still 150 m/s, so the step adds 2.5: 7,999,999 becomes about 1.5 after
        // the short wrap. Singles near 80,000,000 are 8 apart, so there W - 1 rounds to W itself
        // and the step starts on the boundary.
        c.dist_total = f(W - 1.0f);
        rules::speeds(c, r->extra.speed, L, T, kZero);
        EXPECT_LT(ee::to_host(c.dist_total), 2.0f) << int(wrap);
        // Half way to the limit the distance must not wrap, which also catches a wrap length taken
        // from the wrong setting when the long one applies.
        c.dist_total = f(W * 0.5f);
        rules::speeds(c, r->extra.speed, L, T, kZero);
        EXPECT_GT(ee::to_host(c.dist_total), W * 0.4f) << int(wrap);
    }
}

TEST(HubSpeeds, SpinStaysInsideOneTurnAndTheHeadingWrapsOnce) {
    auto r = level_car();
    auto& c = r->car;
    const WheelLayout L = four_wheels();
    // The first value is one unit below kTwoPi and the second one unit beyond it on the negative
    // side. The others need many turns removed, about 15 for 100 and some 159,000 for a million,
    // so a single subtraction is not enough for the spin.
    const F spins[4] = {f(6.2831845f), f(-6.2831855f), f(100.0f), f(-1.0e6f)};
    for (int i = 0; i < 4; ++i) {
        c.w[i].spin = spins[i];
        c.w[i].rim_speed = f(30.0f);
    }
    // The heading loses at most one turn per call, unlike the spin: 13 becomes about 6.72, which
    // is still more than a full turn.
    c.heading = f(13.0f);
    std::array<F, 4> view{};
    rules::wheel_spin(c, view, L, kZero, 0, kZero, kZero, kZero);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(ee::to_host(c.w[i].spin), 6.2831850f) << i;
        EXPECT_GT(ee::to_host(c.w[i].spin), -6.2831850f) << i;
    }
    expect_bits(c.heading, ee::sub(f(13.0f), kTwoPi), "one wrap");
    // From 2^27 a step by 2π no longer changes the spin: the wrap stops there.
    c.race_hold = 1;
    c.w[0].spin = F{0x4D000000u};
    // The EE has no NaN or infinity, so these two patterns are its largest positive and negative
    // numbers. A loop that only waited for the spin to drop below a turn would never finish on
    // them.
    c.w[1].spin = F{0x7FFFFFFFu};
    c.w[2].spin = F{0xFFFFFFFFu};
    c.prev.spin = {kZero, kZero, kZero, kZero};
    rules::wheel_spin(c, view, L, kZero, 0, kZero, kZero, kZero);
    EXPECT_EQ(c.w[0].spin.bits, 0x4D000000u);
    EXPECT_EQ(c.w[1].spin.bits, 0x7FFFFFFFu);
    EXPECT_EQ(c.w[2].spin.bits, 0xFFFFFFFFu);
    // Just below 2^27 the loop runs and ends below 2π.
    c.w[0].spin = F{0x4CFFFFFFu};
    rules::wheel_spin(c, view, L, kZero, 0, kZero, kZero, kZero);
    EXPECT_LT(c.w[0].spin.bits & 0x7FFFFFFFu, 0x4D000000u);
}

TEST(HubSpeeds, SpeedTablesTakeTheCourseKindsBlock) {
    kelv::test::FakeProgram fake;
    // Three blocks of 120 bytes, one for each course kind. Adding k to the bits gives every block
    // its own values, so the block that was read can be told from the result.
    for (std::uint32_t k = 0; k < 3; ++k) {
        fake.put32(0x6205F8 + 120 * k, 0x3F000000u + k);
        fake.put32(0x6205FC + 120 * k, 0x3E000000u + k);
        fake.put32(0x6205D8 + 120 * k, 0x3D000000u + k);
    }
    // These two values lie outside the repeated blocks and are expected unchanged for every kind.
    fake.put32(0x62075C, 0x3F111111u);
    fake.put32(0x620760, 0x3F222222u);
    // The two bytes form a signed 16-bit -1. The expected cap is that integer times 1000.0
    // (0x447A0000), so an unsigned read would give 65,535,000 instead of -1000.
    fake.put8(0x620AF6, 0xFF).put8(0x620AF7, 0xFF); // -1
    const auto program = kelv::test::test_program(fake.image(0x620000, 0x624000));
    for (std::uint8_t kind : {0, 1, 2, 3, 255}) {
        const SpeedTables t = rules::speed_tables(program, kind);
        // Kinds 3 and 255 have no block of their own and fall back to block 0.
        const std::uint32_t k = kind < 3 ? kind : 0;
        EXPECT_EQ(t.lean_angle.bits, 0x3F000000u + k) << int(kind);
        EXPECT_EQ(t.lean_offset.bits, 0x3E000000u + k);
        EXPECT_EQ(t.pose_lift.bits, 0x3D000000u + k);
        EXPECT_EQ(t.throttle_follow.bits, 0x3F111111u);
        EXPECT_EQ(t.brake_follow.bits, 0x3F222222u);
        EXPECT_EQ(t.wear_distance_cap.bits, ee::mul(ee::from_int(-1), F{0x447A0000u}).bits);
    }
    kelv::test::ProgramFlags japan;
    japan.release = kelv::sim::Release::japan;
    // The image is the same in both calls and only the release differs, so the short wrap follows
    // from the release and not from the table bytes.
    EXPECT_EQ(rules::speed_tables(kelv::test::test_program(fake.image(0x620000, 0x624000), japan), 0).short_wrap, 1);
    EXPECT_EQ(rules::speed_tables(program, 0).short_wrap, 0);
}

// --- Road bumps ---

struct BumpCase {
    // A material is an index into surface_flag. Only entry 1 is set in this test, so material 0 is
    // unflagged.
    std::array<std::uint8_t, 4> material; // materials 1 flagged
    std::array<std::uint8_t, 4> miss;
    // The expected outcome for each wheel, not an input. The rule looks at the whole car: one
    // wheel off flagged ground is enough to halve the other three.
    std::array<bool, 4> halved;
};

TEST(RoadBumps, FlaggedWheelsAreHalvedUnlessAllStandOnFlaggedGround) {
    const BumpCase cases[] = {
        {{1, 1, 1, 1}, {0, 0, 0, 0}, {false, false, false, false}},
        {{1, 1, 1, 0}, {0, 0, 0, 0}, {true, true, true, false}},
        {{1, 1, 1, 1}, {0, 0, 0, 1}, {true, true, true, false}}, // no ground: not flagged
    };
    BumpTables T{};
    T.amplitude[3] = f(0.01f);
    T.wave_number[3] = f(0.7f);
    T.surface_flag[1] = 5;
    for (const auto& k : cases) {
        auto r = level_car();
        auto& c = r->car;
        for (int i = 0; i < 4; ++i) {
            // Each wheel stands at its own x, so a wave computed from another wheel's position
            // would not match.
            c.g[i].x = f(3.0f + i);
            c.g[i].z = f(1.0f);
            c.g[i].miss = k.miss[i];
        }
        rules::road_bumps(c, four_wheels(), T, {3, 3, 3, 3}, k.material);
        for (int i = 0; i < 4; ++i) {
            if (k.miss[i]) {
                expect_bits(c.w[i].bump, kZero, "no ground");
                continue;
            }
            // The table's shape entries are zero, so shape 0 is the right one to ask for. Halving
            // comes before the amplitude, in the order whose bits are being checked.
            F wave = rules::bump_wave(0, c.g[i].x, c.g[i].z, T.wave_number[3]);
            if (k.halved[i]) wave = ee::mul(wave, F{0x3F000000u});
            expect_bits(c.w[i].bump, ee::mul(wave, T.amplitude[3]), "bump");
        }
    }
    // A zero amplitude gives 0 whatever the wave; surface 24 and above take entry 0.
    auto r = level_car();
    // Starting from 1 separates a bump that was written as zero from one that was never touched.
    r->car.w[0].bump = f(1.0f);
    r->car.w[1].bump = f(1.0f);
    rules::road_bumps(r->car, four_wheels(), T, {0, 200, 3, 3}, {0, 0, 0, 0});
    expect_bits(r->car.w[0].bump, kZero, "zero amplitude");
    expect_bits(r->car.w[1].bump, kZero, "entry 0");
}

TEST(RoadBumps, TableKindTwoTakesEntryFiveFromIndexFifteen) {
    kelv::test::FakeProgram fake;
    for (std::uint32_t x = 0; x < 24; ++x) {
        // Each table gets its own base plus the index, so a decoded value reveals both the table
        // and the entry it came from.
        fake.put8(0x620CF4 + x, static_cast<std::uint8_t>(10 + x));
        fake.put8(0x620D3C + x, static_cast<std::uint8_t>(40 + x));
        fake.put8(0x620D54 + x, static_cast<std::uint8_t>(70 + x));
        fake.put8(0x620D6C + x, static_cast<std::uint8_t>(200 + x));
    }
    const auto program = kelv::test::test_program(fake.image(0x620000, 0x624000));
    for (std::uint8_t kind : {0, 1, 2}) {
        const BumpTables t = rules::bump_tables(program, kind);
        // For entry 5 the amplitude byte is 15, giving about 0.015, or with kind 2 it is 25,
        // giving about 0.025. The wave number is 2π over a tenth of its byte: 2π / 4.5 is about
        // 1.40, and 2π / 5.5 about 1.14.
        const int x = kind == 2 ? 15 : 5;
        expect_bits(t.amplitude[5], ee::mul(ee::from_int(10 + x), F{0x3A83126Eu}), "amplitude");
        expect_bits(t.wave_number[5], ee::div(kTwoPi, ee::mul(ee::from_int(40 + x), F{0x3DCCCCCCu})), "wave");
        EXPECT_EQ(t.ramp[5], 70 + x);
        // Shape bytes are signed: 205 reads as -51 and 215 as -41.
        EXPECT_EQ(t.shape[5], static_cast<std::int8_t>(200 + x));
        EXPECT_EQ(t.ramp[4], 74); // the others keep their own index
    }
}

TEST(RoadBumps, SquaredWaveKeepsTheSign) {
    // sin(0) + cos(π): the sum is negative.
    const F k = kOne, pi{0x40490FDBu};
    const F s = rules::bump_wave(0, kZero, pi, k);
    ASSERT_LT(ee::to_host(s), 0.0f);
    // Shape 1 squares the wave and puts the sign back. A sum of about -1 must give about -1, where
    // a plain square would give +1.
    expect_bits(rules::bump_wave(1, kZero, pi, k), -ee::mul(s, s), "negative square");
    expect_bits(rules::bump_wave(7, kZero, pi, k), s, "other shapes plain");
    // sin(-π/2) + cos(0) cancels exactly: +0 for shape 1.
    const F x{0xBFC90FDBu};
    ASSERT_TRUE(ee::is_zero(rules::bump_wave(0, x, kZero, k)));
    // Zero has to take the positive branch, since negating a zero square would leave the bits
    // 0x80000000.
    EXPECT_EQ(rules::bump_wave(1, x, kZero, k).bits, 0u);
}

// --- Terrain and bump stops ---

TEST(BumpNudge, NoMaskChangesNothingAtAll) {
    auto r = level_car();
    r->car.pitch = f(0.1f); // the axes do not match the angles: a rebuild would show
    r->car.bump_mask = 0;
    r->car.vel.z = f(-5.0f);
    const Record before = *r;
    rules::bump_nudge(r->car, r->extra.body, r->layout);
    EXPECT_EQ(std::memcmp(&before, r.get(), sizeof before), 0);
}

// All four wheels sit `drop` below their limit after the nudge's own coordinates.
std::unique_ptr<Record> stopped_car(std::uint8_t kind, std::array<float, 4> overlap) {
    auto r = level_car();
    auto& c = r->car;
    // The kind is set before the coordinate passes because they receive the layout.
    r->layout.bytes[0] = kind;
    c.pos.z = f(0.5f);
    // With the ground at zero, the first pass gives each wheel's plain coordinate x. Raising the
    // ground to x + 0.04 makes the second pass return about -0.04, which is 0.04 below a limit of
    // zero.
    for (int i = 0; i < 4; ++i) c.w[i].ground = kZero;
    rules::hub_offsets_z(c, r->layout);
    rules::susp_coords(c, r->extra.body, r->layout);
    for (int i = 0; i < 4; ++i) c.p.susp[i / 2].bump_limit = kZero;
    // Shift each wheel's ground so its coordinate lies `overlap` below the limit.
    for (int i = 0; i < 4; ++i) c.w[i].ground = ee::add(c.susp_x[i], f(overlap[i]));
    rules::susp_coords(c, r->extra.body, r->layout);
    // One bit per wheel in the low half marks all four as on their stops. The nudge does nothing
    // while the mask is zero.
    c.bump_mask = 0x0F;
    return r;
}

TEST(BumpNudge, EqualOverlapsLiftByHalfAndLeaveTheRoll) {
    auto r = stopped_car(0, {0.04f, 0.04f, 0.04f, 0.04f});
    auto& c = r->car;
    const F z0 = c.pos.z;
    rules::bump_nudge(c, r->extra.body, r->layout);
    // Left and right overlaps are equal, as are front and rear, so the differences cancel exactly
    // and both angles stay at positive zero.
    expect_bits(c.roll, kZero, "roll");
    expect_bits(c.pitch, kZero, "pitch");
    EXPECT_NEAR(ee::to_host(c.pos.z) - ee::to_host(z0), 0.04f, 1e-4f); // half from the sides, half from the ends
    // After the nudge the upper half of the mask carries the same four wheels.
    EXPECT_EQ(c.bump_mask >> 4, 0x0F);
}

TEST(BumpNudge, LeaningLayoutGetsPitchAndHeaveOnlyOtherKindsNeither) {
    // The front overlaps differ by 0.04 from side to side, which would roll a car of kind 0. With
    // nothing at the rear, the front surplus must raise the pitch.
    auto r = stopped_car(1, {0.06f, 0.02f, 0.0f, 0.0f});
    auto& c = r->car;
    r->layout.bytes[1] = 2;
    rules::bump_nudge(c, r->extra.body, r->layout);
    expect_bits(c.roll, kZero, "no roll for the two-wheeler");
    EXPECT_GT(ee::to_host(c.pitch), 0.0f);

    // Any kind other than 0 and 1 skips the heave and the angle changes, but the axis rebuild and
    // the vertical speed floor still run.
    for (std::uint8_t kind : {4, 200}) {
        auto q = stopped_car(kind, {0.06f, 0.02f, 0.03f, 0.01f});
        auto& d = q->car;
        d.pitch = f(0.05f); // axes stale: the rebuild shows
        d.vel = {kZero, f(10.0f), f(-3.0f)};
        d.ground_fwd = {kZero, f(0.995f), f(0.0998f)}; // uphill ahead: the floor lifts vel.z
        const F z0 = d.pos.z;
        rules::bump_nudge(d, q->extra.body, q->layout);
        expect_bits(d.pos.z, z0, "no heave");
        expect_bits(d.pitch, f(0.05f), "no pitch");
        {
            torv::sim::exact::Vec3 fw, la, up;
            // Built from the angles the record ends with. The pitch was set to 0.05 without
            // touching the axes, so fwd can only match if the nudge rebuilt it.
            rules::body_axes(d.pitch, d.roll, d.heading, fw, la, up);
            EXPECT_EQ(std::memcmp(&fw, &d.fwd, sizeof fw), 0);
        }
        EXPECT_GT(ee::to_host(d.vel.z), -3.0f) << int(kind);
        EXPECT_LE(ee::to_host(d.vel.z), 0.0f) << int(kind);
    }
}

TEST(BumpNudge, FloorNeverRaisesVerticalSpeedAboveZero) {
    auto r = stopped_car(0, {0.0f, 0.0f, 0.0f, 0.01f});
    auto& c = r->car;
    c.vel = {kZero, f(30.0f), f(-1.0f)};
    c.ground_fwd = {kZero, f(0.8f), f(0.6f)}; // steep uphill: the implied height speed is +18
    rules::bump_nudge(c, r->extra.body, r->layout);
    expect_bits(c.vel.z, kZero, "floor at most 0");
}

// --- Attitude ---

TEST(Attitude, NoForcesKeepTheRatesAndGravityAlonePullsInModeZero) {
    auto r = level_car();
    auto& c = r->car;
    c.pitch_rate = f(0.2f);
    c.roll_rate = f(-0.3f);
    c.vel = {f(5.0f), f(-2.0f), f(1.0f)};
    // Default globals leave attitude_mode at 0, and with no body forces the moments are zero, so
    // the rates keep their exact bits. The vertical speed drops from 1 to about 1 - 9.8 / 60 =
    // 0.837.
    rules::attitude(c, r->extra.body, r->extra.chassis, r->extra.tire, r->layout, BodyGlobals{});
    expect_bits(c.pitch_rate, f(0.2f), "pitch rate");
    expect_bits(c.roll_rate, f(-0.3f), "roll rate");
    expect_bits(c.heave_acc, -ee::mul(c.up.z, kGravity), "heave_acc");
    expect_bits(c.vel.z, ee::sub(f(1.0f), ee::mul(kDt, kGravity)), "vel.z");
    expect_bits(c.vel.x, f(5.0f), "vel.x");
    expect_bits(c.vel.y, f(-2.0f), "vel.y");
}

TEST(Attitude, AnglesAndRatesAreHeldAtTheirLimits) {
    auto r = level_car();
    auto& c = r->car;
    c.pitch = f(0.78f);
    c.pitch_rate = f(1.0f);
    c.roll = f(-0.1f);
    c.roll_rate = f(-12.5f);
    // The two front forces are opposite, so they cancel in pitch and add up in roll. The roll rate
    // starts at -12.5, just inside its limit of about -12.566.
    c.body_force = {f(-1e6f), f(1e6f), kZero, kZero}; // a roll moment past the rate limit
    rules::attitude(c, r->extra.body, r->extra.chassis, r->extra.tire, r->layout, BodyGlobals{});
    // 0.78 + 1/60 is about 0.797, past the limit of about 0.7854. The pitch is held there and its
    // rate zeroed.
    EXPECT_EQ(c.pitch.bits, 0x3F490FD9u);
    expect_bits(c.pitch_rate, kZero, "pitch rate stopped");
    EXPECT_EQ(c.roll_rate.bits, 0xC1490FDAu); // held at the limit
    // Only the rate was limited here, so the angle still advances with the held rate: -0.1 -
    // 12.566 / 60 is about -0.309.
    expect_bits(c.roll, ee::add(f(-0.1f), ee::mul(F{0xC1490FDAu}, kDt)), "roll still moves");
}

TEST(Attitude, WheelTermsBySideLoadAndPreload) {
    // A centre-line wheel adds to the pitch and the heave but not the roll.
    auto r = level_car();
    auto& c = r->car;
    r->layout.bytes[27 + 0] = 2;
    c.body_force[0] = f(5000.0f);
    rules::attitude(c, r->extra.body, r->extra.chassis, r->extra.tire, r->layout, BodyGlobals{});
    expect_bits(c.roll_rate, kZero, "no roll");
    EXPECT_NE(c.pitch_rate.bits, 0u);
    // 5000 N on 1200 kg gives about +4.17, so the heave is near -5.6 instead of -9.8.
    EXPECT_GT(ee::to_host(c.heave_acc), -9.0f);

    // A zero-load wheel adds its body force, not its damper force.
    auto a = level_car();
    auto b = level_car();
    a->car.body_force[2] = b->car.body_force[2] = f(300.0f);
    b->car.w[2].damper_f = f(4000.0f); // load 0: ignored
    rules::attitude(a->car, a->extra.body, a->extra.chassis, a->extra.tire, a->layout, BodyGlobals{});
    rules::attitude(b->car, b->extra.body, b->extra.chassis, b->extra.tire, b->layout, BodyGlobals{});
    for (auto [x, y] : {std::pair{a->car.pitch_rate, b->car.pitch_rate}, std::pair{a->car.roll_rate, b->car.roll_rate},
                        std::pair{a->car.heave_acc, b->car.heave_acc}, std::pair{a->car.vel.z, b->car.vel.z}})
        expect_bits(x, y, "zero-load damper ignored");
    // Without this check the equalities above could also hold because the body force never reached
    // the result.
    EXPECT_NE(a->car.pitch_rate.bits, 0u);
    b->car.w[2].load = f(10.0f); // loaded: the damper force counts
    rules::attitude(b->car, b->extra.body, b->extra.chassis, b->extra.tire, b->layout, BodyGlobals{});
    EXPECT_NE(b->car.heave_acc.bits, a->car.heave_acc.bits);

    // Ground-contact heave: a wheel loaded below its preload adds nothing.
    BodyGlobals G{};
    G.attitude_mode = 1;
    auto p = level_car();
    auto q = level_car();
    // One below the preload of 1000 set in level_car, so the result must match a car with no wheel
    // load at all.
    p->car.w[1].load = f(999.0f);
    rules::attitude(p->car, p->extra.body, p->extra.chassis, p->extra.tire, p->layout, G);
    rules::attitude(q->car, q->extra.body, q->extra.chassis, q->extra.tire, q->layout, G);
    expect_bits(p->car.heave_acc, q->car.heave_acc, "below preload");
    p->car.w[1].load = f(2000.0f);
    rules::attitude(p->car, p->extra.body, p->extra.chassis, p->extra.tire, p->layout, G);
    EXPECT_NE(p->car.heave_acc.bits, q->car.heave_acc.bits);
}

TEST(Attitude, GroundPullFadesOverATenthAndOnlyLeaningCarsTakeTheTwoWheelerTerm) {
    BodyGlobals G{};
    G.attitude_mode = 1;
    const F tenth{0x3DCCCCCCu};
    auto heave_at = [&](F h) {
        auto r = level_car();
        auto& c = r->car;
        r->extra.body.x1077 = 7;
        r->extra.body.x1084 = f(1000.0f);
        // At the top of the fade the pull is only about 0.00006. Over a mass of 0.001 that becomes
        // about 0.06 in the heave, while over 1200 it would vanish in the rounding of 9.8.
        r->extra.body.body_mass_with_fuel = f(0.001f); // the tiny pull shows in the heave
        c.p.cog_height = -tenth; // so that h is pos.z itself
        c.ground_pos.z = kZero;
        // A height whose step h is exactly the one asked for.
        const F base = ee::add(h, ee::add(c.p.cog_height, tenth));
        bool found = false;
        // Subtraction can round, so the height is searched for among 64 neighbouring bit patterns
        // on either side of the estimate. The loop stops on the first one that yields exactly h
        // and leaves it in pos.z.
        for (std::int32_t d = -64; d <= 64 && !found; ++d) {
            c.pos.z = F{base.bits + static_cast<std::uint32_t>(d)};
            found = ee::sub(ee::sub(c.pos.z, c.ground_pos.z), ee::add(c.p.cog_height, tenth)).bits == h.bits;
        }
        EXPECT_TRUE(found);
        rules::attitude(c, r->extra.body, r->extra.chassis, r->extra.tire, r->layout, G);
        return c.heave_acc;
    };
    // The control car has the same tiny mass but neither of the two body fields that heave_at
    // sets, so its heave is what remains without the pull.
    auto none = level_car();
    none->extra.body.body_mass_with_fuel = f(0.001f);
    rules::attitude(none->car, none->extra.body, none->extra.chassis, none->extra.tire, none->layout, G);
    const F free = none->car.heave_acc;
    const F at = heave_at(tenth);
    // v = -(1000 × (1 - 0.099999994 × 10)): a pull of almost nothing, yet not nothing.
    const F pull = ee::mul(f(1000.0f), ee::sub(kOne, ee::mul(tenth, F{0x41200000u})));
    EXPECT_NE(pull.bits, 0u);
    const F want = ee::sub(ee::div(ee::sub(kZero, pull), f(0.001f)), kGravity);
    expect_bits(at, want, "pull at the top of the fade");
    EXPECT_NE(at.bits, free.bits);
    // This is the very next single above tenth, so the two checks pin the cut-off to one unit in
    // the last place.
    expect_bits(heave_at(F{0x3DCCCCCDu}), free, "just above: nothing");

    // Gains that would roll a leaning car do nothing to a four-wheeled one.
    auto plain = level_car();
    auto gained = level_car();
    BodyGlobals gains{};
    gains.attitude_gains = {f(100.0f), f(1.0f), f(2.0f), f(3.0f), f(4.0f), f(5.0f)};
    gained->extra.body.lean_state = f(0.5f);
    // Both cars lean by the same amount, so the gains are the only difference between them.
    plain->extra.body.lean_state = f(0.5f);
    rules::attitude(plain->car, plain->extra.body, plain->extra.chassis, plain->extra.tire, plain->layout, BodyGlobals{});
    rules::attitude(gained->car, gained->extra.body, gained->extra.chassis, gained->extra.tire, gained->layout, gains);
    EXPECT_EQ(std::memcmp(&plain->car, &gained->car, sizeof plain->car), 0);
    // Switching the kind to 1 with the same gains brings the term in, which shows that the kind
    // was what held it back before.
    gained->layout.bytes[0] = 1;
    rules::attitude(gained->car, gained->extra.body, gained->extra.chassis, gained->extra.tire, gained->layout, gains);
    EXPECT_NE(gained->car.roll_rate.bits, 0u);
}

// --- The tables against an outside reader ---

// Decodes the stored floats with python3's struct module and prints their bits.
constexpr const char* kDecode = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
base = 0x6205D8
def f(a): return struct.unpack('<f', data[a - base:a - base + 4])[0]
def w(a): return struct.unpack('<I', data[a - base:a - base + 4])[0]
def bits(v): return struct.unpack('<I', struct.pack('<f', v))[0]
out = [bits(f(0x6205F8 + 120 * k)) for k in range(3)]
out += [bits(f(0x62075C)), bits(f(0x620760))]
out += [w(0x622430 + 4 * m) for m in range(32)]
print(' '.join('%08x' % v for v in out))
)";

TEST(ChassisTables, PythonStructReadsTheBitsTheTablesStore) {
    if (!kelv::test::require_program("python3")) return;
    auto bytes = kelv::test::convert_program_bytes();
    // -0.3 has a sign and no exact binary form, so it tests more of the bit pattern than the two
    // exact fractions do.
    const float lean[3] = {0.125f, -0.3f, 0.0625f};
    auto put_float = [&](std::uint32_t a, float v) {
        const std::uint32_t b = ee::from_host(v).bits;
        // Stores the low byte first, the order that the script's '<f' and '<I' formats expect.
        for (std::uint32_t k = 0; k < 4; ++k) bytes[a + k] = static_cast<std::uint8_t>(b >> (8 * k));
    };
    for (std::uint32_t k = 0; k < 3; ++k) put_float(0x6205F8 + 120 * k, lean[k]);
    put_float(0x62075C, 0.35f);
    put_float(0x620760, 0.6f);
    // The pattern gives the four bytes of a word different values, so a swapped byte order shows.
    // Word 1 is 07 44 81 BE in memory, which reads as 0xBE814407.
    for (std::uint32_t m = 0; m < 32; ++m)
        for (std::uint32_t k = 0; k < 4; ++k) bytes[0x622430 + 4 * m + k] = static_cast<std::uint8_t>(m * 7 + k * 61);
    const auto program = kelv::test::spec_program(bytes);
    kelv::test::TempDir dir;
    std::string image;
    // The file starts at the script's base address, so address minus base is the file offset. It
    // ends right after the 32 flag words, at 0x622430 + 128 = 0x6224B0.
    for (std::uint32_t a = 0x6205D8; a < 0x6224B0; ++a) image.push_back(static_cast<char>(program.b(a)));
    kelv::test::write_file(dir / "tables.bin", image);
    kelv::test::write_file(dir / "decode.py", kDecode);
    const std::string out = (dir / "out.txt").string();
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "decode.py").string() + "' '" +
                                      (dir / "tables.bin").string() + "' > '" + out + "'"),
              0);
    const auto text = kelv::test::read_bytes(out);
    std::istringstream words(std::string(text.begin(), text.end()));
    std::vector<std::uint32_t> got;
    std::string word;
    while (words >> word) got.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    // Three lean angles, two follow values and 32 flags make 37. The count is asserted before the
    // indexing below, so short output ends the test instead of reading past the vector.
    ASSERT_EQ(got.size(), 37u);
    for (std::uint8_t k = 0; k < 3; ++k) {
        const SpeedTables t = rules::speed_tables(program, k);
        EXPECT_EQ(t.lean_angle.bits, got[k]) << int(k);
        EXPECT_EQ(t.throttle_follow.bits, got[3]);
        EXPECT_EQ(t.brake_follow.bits, got[4]);
    }
    const BumpTables b = rules::bump_tables(program, 0);
    // The flags come after the five floats. The script reads them as integers, so they never pass
    // through a float conversion.
    for (int m = 0; m < 32; ++m) EXPECT_EQ(b.surface_flag[m], got[5 + m]) << m;
}

} // namespace

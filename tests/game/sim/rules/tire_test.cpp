/*
 * Checks the tyre operations on small hand-made records, comparing exact bits where the result
 * must be exact and using a tolerance where rounding enters. Most tests start from the neutral car
 * of plain_car and overwrite just the fields their case reads, so an expected value can be worked
 * out by hand. The edge cases are plain functions listed in a table, which one parameterised test
 * runs under their own names. The later tests cover steering, gains, slip signs, rolling
 * resistance and the choice of tyre record. The last one runs extreme bytes through every uniform
 * layout and checks that neighbouring parts of the record stay untouched.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/rules/tire.h"

#include "game/sim/record/record.h"
#include "game/sim/rules/tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace {

using kelv::sim::Record;
using kelv::sim::rules::default_wheel_layout;
using kelv::sim::rules::WheelLayout;
namespace rules = kelv::sim::rules;
using torv::ee::F;

F fl(float f) { return torv::ee::from_host(f); }
float host(F f) { return torv::ee::to_host(f); }

using torv::ee::constants::kOne;

// Four wheels of one tyre: a flat load curve of 1.0, grip 1.0 on every surface, a flat camber
// curve, widths of 0.25 and grip 1.0 per axle.
std::unique_ptr<Record> plain_car() {
    // With these neutral factors peak_force gives back the load itself, 4000, so a test that
    // changes one factor reads it straight from the result: a grip of 0.5 gives 2000.
    auto r = std::make_unique<Record>();
    r->layout = default_wheel_layout();
    auto& x = r->extra.tire;
    for (auto& t : x.tire) {
        t.load_curve.n = 1;
        t.load_curve.y[0] = kOne;
        t.mu.fill(kOne);
        // The points lie on y = 2x, while those of curve_c below lie on y = x, so a value read
        // from one is not mistaken for the other except at 0.
        t.curve_a.n = 2;
        t.curve_a.x = {F{}, fl(1.0f)};
        t.curve_a.y = {F{}, fl(2.0f)};
        t.curve_b.n = 0;
        t.curve_c.n = 2;
        t.curve_c.x = {fl(-1.0f), fl(1.0f)};
        t.curve_c.y = {fl(-1.0f), fl(1.0f)};
        t.curve_d = {fl(0.5f), fl(1.5f)};
    }
    for (int a = 0; a < 2; ++a) {
        x.width[a] = fl(0.25f);
        x.camber_grip[a].n = 1;
        x.camber_grip[a].y[0] = kOne;
        x.axle_grip[a] = kOne;
        x.xfc8[a] = kOne;
    }
    for (auto& w : r->car.w) {
        // Four such loads make the sum of 16000 that the rolling resistance tests count on.
        w.load = fl(4000.0f);
        w.wear_grip = kOne;
    }
    return r;
}

// --- Edge cases, as a table ---

struct Edge {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    void (*run)();
};

void stopped_wheel() {
    // The two patterns differ only in the sign bit, so the limit is met from both directions of
    // turning. Both still count as stopped; the next pattern up, tried at the end, does not.
    for (std::uint32_t rim : {0x3C8E38E2u, 0xBC8E38E2u}) {
        auto r = plain_car();
        auto& c = r->car;
        c.w[0].rim_speed = F{rim};
        const F ratio = rules::slip_ratio(c, r->extra.tire, 0, r->extra.tire.tire[0], fl(3.0f), rules::SlipBytes{});
        // A stopped wheel over moving ground is fully locked: the ratio is exactly 1, not a
        // quotient close to it.
        EXPECT_EQ(ratio.bits, 0x3F800000u);
        EXPECT_EQ(c.t[0].slip_state, -1);
        EXPECT_EQ(c.t[0].slip_sign, -1);
        // The ground speed equal to the rim speed: ratio 0, sign 0.
        const F same = rules::slip_ratio(c, r->extra.tire, 0, r->extra.tire.tire[0], F{rim}, rules::SlipBytes{});
        EXPECT_EQ(same.bits, 0u);
        EXPECT_EQ(c.t[0].slip_sign, 0);
        // The state stays on the locking side even without slip, so a caller has to look at the
        // sign or the ratio to see that nothing slides.
        EXPECT_EQ(c.t[0].slip_state, -1);
    }
    // One unit faster: the rolling branch.
    auto r = plain_car();
    r->car.w[0].rim_speed = F{0x3C8E38E3u};
    rules::slip_ratio(r->car, r->extra.tire, 0, r->extra.tire.tire[0], fl(3.0f), rules::SlipBytes{});
    EXPECT_EQ(r->car.t[0].slip_state, -1); // locking: the ground is faster
    EXPECT_EQ(r->car.t[0].slip_sign, -1);
    // The quotient is now really formed. With the ground at 3 and the rim barely turning it comes
    // out slightly below 1.
    EXPECT_LT(host(r->car.w[0].slip_ratio), 1.0f);
}

void fade_at_the_top_speed() {
    F fade;
    // The fade comes back through the third argument. It is a straight ramp between two speeds,
    // and since its factor is rounded, the upper speed itself can miss 1 by a few bits.
    rules::slip_angle(F{0x4031C71Au}, F{}, fade);
    // (2.7777772 − 0.27777776) × 0.40000007: just under 1.
    EXPECT_NE(fade.bits, 0x3F800000u);
    EXPECT_NEAR(host(fade), 1.0f, 1e-5f);
    // Past the top the ramp would exceed 1, about (2.78 - 0.27778) x 0.4 = 1.0009, and is clamped
    // to exactly 1.
    rules::slip_angle(fl(2.78f), F{}, fade);
    EXPECT_EQ(fade.bits, 0x3F800000u);
    rules::slip_angle(F{0x3E8E38E3u}, F{}, fade);
    EXPECT_EQ(fade.bits, 0u);
    // 0.2 lies below the start of the ramp, so the angle is exactly zero although the second
    // argument is not.
    const F dir = rules::slip_angle(fl(0.2f), fl(-0.1f), fade);
    EXPECT_EQ(dir.bits, 0u); // no fade, no angle
}

void class_grip_by_front_record() {
    auto r = plain_car();
    auto& x = r->extra.tire;
    // Only the front row is filled in for these surfaces. The rear wheels must look up their class
    // grip there too, which the loop over all four wheels confirms.
    x.tire_index[0][7] = 5;
    x.tire_index[0][8] = 1;
    for (auto& w : r->car.w) w.surface = 7;
    // Without a grip table the class factor is one, so the plain load of 4000 comes out.
    rules::peak_force(r->car, x, r->layout, false, nullptr);
    EXPECT_EQ(r->car.w[0].peak_force.bits, fl(4000.0f).bits);
    const std::array<F, 3> grip{fl(0.5f), fl(0.75f), fl(2.0f)};
    rules::peak_force(r->car, x, r->layout, false, &grip);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r->car.w[i].peak_force.bits, fl(8000.0f).bits) << i; // the third entry
    r->car.w[3].surface = 8;
    rules::peak_force(r->car, x, r->layout, false, &grip);
    // Surface 8 leads to index 1 and so to the second entry: 4000 x 0.75 = 3000.
    EXPECT_EQ(r->car.w[3].peak_force.bits, fl(3000.0f).bits);
    EXPECT_EQ(rules::driver_grip(x, nullptr, 8).bits, kOne.bits);
}

void rear_wheel_on_surface_30() {
    auto r = plain_car();
    auto& x = r->extra.tire;
    // Surface 30 is folded to 30 - 24 = 6, for the tyre index as well as for the grip in mu. The
    // two rows name different records so that a mix-up of axles shows.
    x.tire_index[1][6] = 4;
    x.tire_index[0][6] = 2;
    x.tire[4].mu[6] = fl(0.5f);
    x.tire[2].mu[6] = fl(0.25f);
    for (auto& w : r->car.w) w.surface = 30;
    // Addresses are compared because the records of plain_car start out alike, and a comparison of
    // contents could pass for the wrong one.
    EXPECT_EQ(&rules::tire_record(x, r->layout, 2, 30), &x.tire[4]);
    EXPECT_EQ(&rules::tire_record(x, r->layout, 0, 30), &x.tire[2]);
    rules::peak_force(r->car, x, r->layout, false, nullptr);
    EXPECT_EQ(r->car.w[2].peak_force.bits, fl(2000.0f).bits);
    EXPECT_EQ(r->car.w[0].peak_force.bits, fl(1000.0f).bits);
}

void gain_mode_zero() {
    auto r = plain_car();
    auto& c = r->car;
    rules::SlipBytes sb{};
    // Mode 0 switches the gain off: exactly one, whatever the speed.
    EXPECT_EQ(rules::slip_gain(sb, 0, fl(1.0f)).bits, kOne.bits);
    c.t[0].long_frac = fl(0.5f);
    c.w[0].peak_force = fl(100.0f);
    c.w[0].slip_gain = kOne;
    c.t[0].slip_state = -1;
    c.t[0].slip_sign = 1;
    // Wheel 1 is a copy of wheel 0 and then differs in its slip state alone, so the state by
    // itself must steer the force to the brake side at -1 and to the drive side at 1.
    c.t[1] = c.t[0];
    c.w[1] = c.w[0];
    c.t[1].slip_state = 1;
    rules::tire_long_force(c, r->layout, sb);
    // 0.5 x 100 x gain 1 x sign 1 = 50, the same in the reaction and in the wheel force.
    EXPECT_EQ(c.t[0].react_brake.bits, fl(50.0f).bits);
    EXPECT_EQ(c.w[0].fx_brake.bits, fl(50.0f).bits);
    EXPECT_EQ(c.w[0].fx_drive.bits, 0u);
    EXPECT_EQ(c.t[1].react_drive.bits, fl(50.0f).bits);
    EXPECT_EQ(c.w[1].fx_drive.bits, fl(50.0f).bits);
    EXPECT_EQ(c.t[1].react_brake.bits, 0u);
}

void no_wheels() {
    auto r = plain_car();
    // Byte 1 of the layout is the wheel count. At zero each per-wheel loop has nothing to do, and
    // the wheel data must stay byte for byte as it was.
    r->layout.bytes[1] = 0;
    // Not zero beforehand, so that the reset is visible: with averaging on and no steered wheel
    // the mean is written as zero, not left alone and not divided by a count of zero.
    r->extra.tire.mean_slip = fl(9.0f);
    const auto before = std::make_unique<Record>(*r);
    auto& c = r->car;
    rules::SlipForceGlobals g{1, fl(5.0f), fl(1.0f), 1};
    rules::peak_force(c, r->extra.tire, r->layout, true, nullptr);
    rules::slip_angles(c, r->layout);
    rules::slip_ratios(c, r->extra.tire, r->layout, rules::SlipBytes{});
    rules::tire_curves(c, r->extra.tire, r->layout);
    rules::tire_long_force(c, r->layout, rules::SlipBytes{});
    rules::tire_slip_force(c, r->extra.tire, r->layout, g);
    EXPECT_EQ(std::memcmp(&c.w, &before->car.w, sizeof c.w), 0);
    EXPECT_EQ(std::memcmp(&c.t, &before->car.t, sizeof c.t), 0);
    EXPECT_EQ(r->extra.tire.mean_slip.bits, 0u);
}

void rolling_at_standstill() {
    auto r = plain_car();
    rules::RoadTables road;
    road.count = 2;
    road.curve_speed = {F{}, fl(10.0f)};
    road.curve_factor = {fl(0.25f), fl(0.5f)};
    road.surface_coef.fill(fl(0.001f));
    r->car.speed = F{};
    // Both are given a value first, because at standstill rolling_resistance has to clear them.
    r->car.a_x = fl(3.0f);
    r->car.drive_sum = fl(3.0f);
    rules::rolling_resistance(r->car, r->layout, road);
    // Four wheels of 4000 × 0.001 (each product truncated), at the curve's +0.25.
    EXPECT_NEAR(host(r->car.rolling), 4.0f, 1e-3f);
    EXPECT_GT(host(r->car.rolling), 0.0f);
    EXPECT_EQ(r->car.a_x.bits, 0u);
    EXPECT_EQ(r->car.drive_sum.bits, 0u);
    r->car.speed = fl(5.0f);
    rules::rolling_resistance(r->car, r->layout, road);
    // Speed 5 is halfway between the points, so the factor is 0.375, and 0.375 x 16000 x 0.001 =
    // 6. The sign opposes the motion: negative going forwards, positive going backwards.
    EXPECT_NEAR(host(r->car.rolling), -6.0f, 1e-3f);
    r->car.speed = fl(-5.0f);
    rules::rolling_resistance(r->car, r->layout, road);
    EXPECT_NEAR(host(r->car.rolling), 6.0f, 1e-3f);
}

// A new case needs one function and one row here; the suite below picks it up by itself.
const Edge kEdges[] = {
    {"rim_speed_at_the_stop_limit", stopped_wheel},
    {"hub_speed_at_the_fade_limit", fade_at_the_top_speed},
    {"class_grip_by_the_front_record", class_grip_by_front_record},
    {"rear_wheel_on_surface_30", rear_wheel_on_surface_30},
    {"gain_mode_0_gives_e_to_both", gain_mode_zero},
    {"layout_without_wheels", no_wheels},
    {"rolling_at_speed_0", rolling_at_standstill},
};

class TireEdge : public ::testing::TestWithParam<Edge> {};

TEST_P(TireEdge, Holds) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Cases, TireEdge, ::testing::ValuesIn(kEdges),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Further behaviour ---

TEST(TireSlipForce, TwoSteeredWheelsAverageTheirSlip) {
    auto r = plain_car();
    auto& c = r->car;
    for (int i = 0; i < 4; ++i) {
        c.w[i].slip_fade = kOne;
        c.w[i].hub_vx = fl(20.0f);
        c.w[i].steer = F{};
        c.w[i].circle = fl(10.0f);
        c.w[i].peak_force = kOne;
    }
    c.w[0].slip_dir = fl(-0.25f);
    c.w[1].slip_dir = fl(-0.5f);
    // Wheel 2 is not steered. If it were counted, the mean would be (0.25 + 0.5 + 1) / 3 instead
    // of (0.25 + 0.5) / 2 = 0.375.
    c.w[2].slip_dir = fl(-1.0f);
    // Bytes 43 to 46 belong to wheels 0 to 3 in turn.
    r->layout.bytes[43] = r->layout.bytes[44] = 1;    // wheels 0 and 1 steered
    r->layout.bytes[45] = r->layout.bytes[46] = 0xFF; // the rear behind
    rules::tire_slip_force(c, r->extra.tire, r->layout, rules::SlipForceGlobals{0, fl(1.0f), F{}, 1});
    EXPECT_EQ(r->extra.tire.mean_slip.bits, fl(0.375f).bits);
    // The slip angle is the steer less the slip direction, here 0 - (-0.5) = 0.5, which gives a
    // curve value of 1. The peak force of 1 then passes it on unscaled.
    EXPECT_EQ(c.t[1].slip_angle.bits, fl(0.5f).bits);
    EXPECT_EQ(r->extra.tire.slip_curve_value[1].bits, fl(1.0f).bits);
    EXPECT_EQ(c.w[1].force_a.bits, fl(1.0f).bits);
    // One steered wheel: its slip as it is.
    r->layout.bytes[44] = 0;
    rules::tire_slip_force(c, r->extra.tire, r->layout, rules::SlipForceGlobals{0, fl(1.0f), F{}, 1});
    EXPECT_EQ(r->extra.tire.mean_slip.bits, fl(0.25f).bits);
    // Without averaging the figure is left alone.
    r->extra.tire.mean_slip = fl(7.0f);
    rules::tire_slip_force(c, r->extra.tire, r->layout, rules::SlipForceGlobals{0, fl(1.0f), F{}, 0});
    EXPECT_EQ(r->extra.tire.mean_slip.bits, fl(7.0f).bits);
}

TEST(TireSlipForce, SteerModesAndTheSteerLeftAsItWas) {
    auto r = plain_car();
    auto& c = r->car;
    c.w[0].slip_fade = kOne;
    c.w[0].hub_vx = fl(20.0f);
    c.w[0].steer = fl(0.125f);
    // With no slip direction the slip angle is the steer input itself, so each mode can be read
    // off directly.
    c.w[0].slip_dir = F{};
    c.w[0].circle = fl(10.0f);
    c.w[0].peak_force = kOne;
    r->extra.tire.steer_offset[0] = fl(0.25f);
    // Mode 0 takes the wheel's steer, mode 1 adds the offset (0.125 + 0.25), mode 2 takes the
    // offset alone, and mode 3 behaves like mode 0.
    const struct {
        int mode;
        float angle;
    } cases[] = {{0, 0.125f}, {1, 0.375f}, {2, 0.25f}, {3, 0.125f}};
    for (const auto& k : cases) {
        rules::tire_slip_force(c, r->extra.tire, r->layout, rules::SlipForceGlobals{k.mode, fl(1.0f), F{}, 0});
        EXPECT_EQ(c.t[0].slip_angle.bits, fl(k.angle).bits) << k.mode;
        // The effective steer must not be written back. The car is not reset between rounds, so a
        // steer of 0.25 left by mode 2 would spoil the round for mode 3.
        EXPECT_EQ(c.w[0].steer.bits, fl(0.125f).bits) << k.mode;
    }
}

TEST(TireLongForce, GainMode2PutsTheGainInReactionAndWheelForce) {
    auto r = plain_car();
    auto& c = r->car;
    rules::SlipBytes sb{};
    sb.gain_mode = {2, 2};
    for (int i = 0; i < 2; ++i) {
        c.t[i].long_frac = fl(0.5f);
        c.w[i].peak_force = fl(100.0f);
        c.w[i].slip_gain = fl(0.5f);
        c.t[i].slip_sign = -1;
    }
    c.t[0].slip_state = -1;
    c.t[1].slip_state = 1;
    rules::tire_long_force(c, r->layout, sb);
    // 0.5 x 100 x gain 0.5 x sign -1 = -25. Mode 2 puts the gain into both figures, whereas mode 1
    // below leaves the wheel force at -50.
    EXPECT_EQ(c.t[0].react_brake.bits, fl(-25.0f).bits);
    EXPECT_EQ(c.w[0].fx_brake.bits, fl(-25.0f).bits);
    EXPECT_EQ(c.t[1].react_drive.bits, fl(-25.0f).bits);
    EXPECT_EQ(c.w[1].fx_drive.bits, fl(-25.0f).bits);
    sb.gain_mode = {1, 1}; // the gain only in the reaction
    rules::tire_long_force(c, r->layout, sb);
    EXPECT_EQ(c.t[0].react_brake.bits, fl(-25.0f).bits);
    EXPECT_EQ(c.w[0].fx_brake.bits, fl(-50.0f).bits);
    EXPECT_EQ(c.w[1].fx_drive.bits, fl(-50.0f).bits);
}

TEST(SlipGain, RisesFromItsFloorToOneAtItsSpeed) {
    rules::SlipBytes sb{};
    sb.gain_mode = {1, 1};
    // The floor is in percent, so 50 means a gain of 0.5 at rest; the second entry starts from
    // zero.
    sb.gain_floor = {50, 0};
    sb.gain_speed = {36, 36}; // 10 m/s
    EXPECT_NEAR(host(rules::slip_gain(sb, 0, F{})), 0.5f, 1e-6f);
    // The size of the speed counts, not its sign: 0.5 + 0.5 x 5 / 10 = 0.75.
    EXPECT_NEAR(host(rules::slip_gain(sb, 0, fl(-5.0f))), 0.75f, 1e-5f);
    EXPECT_EQ(rules::slip_gain(sb, 0, fl(10.5f)).bits, kOne.bits);
    EXPECT_NEAR(host(rules::slip_gain(sb, 1, fl(2.5f))), 0.25f, 1e-5f);
}

TEST(SlipRatio, SidesSignsAndFade) {
    // (rim, ground, state, sign, ratio): the four rolling cases.
    const struct {
        float rim, ground;
        int state, sign;
        float ratio;
    } cases[] = {
        {10.0f, 12.0f, -1, -1, 2.0f / 12.0f},  // c > 0, ground faster: locking
        {10.0f, 8.0f, 1, 1, -0.2f},            // c > 0, spinning
        {-10.0f, -12.0f, -1, 1, 2.0f / 12.0f}, // c < 0, b < c
        {-10.0f, -8.0f, 1, -1, -0.2f},
    };
    for (const auto& k : cases) {
        auto r = plain_car();
        r->car.w[0].rim_speed = fl(k.rim);
        const F ratio = rules::slip_ratio(r->car, r->extra.tire, 0, r->extra.tire.tire[0], fl(k.ground), rules::SlipBytes{});
        EXPECT_EQ(r->car.t[0].slip_state, k.state) << k.rim << " " << k.ground;
        EXPECT_EQ(r->car.t[0].slip_sign, k.sign) << k.rim << " " << k.ground;
        EXPECT_NEAR(host(ratio), k.ratio, 1e-5f) << k.rim << " " << k.ground;
        EXPECT_EQ(r->car.w[0].slip_ratio.bits, ratio.bits);
    }
    // A fade of 36 km/h (10 m/s) on the locking side: at 5 m/s of ground speed, half.
    auto r = plain_car();
    rules::SlipBytes sb{};
    sb.fade_speed = {36, 0};
    r->car.w[0].rim_speed = fl(4.0f);
    // The plain ratio is (5 - 4) / 5 = 0.2, and the fade of 5 / 10 halves it.
    const F faded = rules::slip_ratio(r->car, r->extra.tire, 0, r->extra.tire.tire[0], fl(5.0f), sb);
    EXPECT_NEAR(host(faded), 0.1f, 1e-5f);
    // Ratio by speed: scaled, clamped, gain 1.
    r->extra.tire.xfc8[0] = fl(0.5f);
    r->extra.tire.tire[0].x1d8 = 1;
    r->car.w[0].rim_speed = fl(-1.0f);
    // Cleared first, to show that this branch sets the gain to one itself. The fade in sb is still
    // in force here, yet the result is exactly 1, so this path does not fade.
    r->car.w[0].slip_gain = F{};
    const F by_speed = rules::slip_ratio(r->car, r->extra.tire, 0, r->extra.tire.tire[0], fl(-4.0f), sb);
    EXPECT_EQ(by_speed.bits, fl(1.0f).bits); // (c − b) × 0.5 = 1.5, clamped
    EXPECT_EQ(r->car.t[0].slip_state, -1);
    EXPECT_EQ(r->car.t[0].slip_sign, 1);
    EXPECT_EQ(r->car.w[0].slip_gain.bits, kOne.bits);
}

TEST(RollingResistance, CountsAboveEightUseTheEightPointCurve) {
    auto r = plain_car();
    rules::RoadTables road;
    // Speeds run from 0 to 35 and factors from 0.01 to 0.08; the loop fills the eight points that
    // a larger count must not read past.
    for (int k = 0; k < 8; ++k) {
        road.curve_speed[k] = fl(5.0f * static_cast<float>(k));
        road.curve_factor[k] = fl(0.01f * static_cast<float>(k + 1));
    }
    road.surface_coef.fill(fl(1.0f));
    r->car.speed = fl(100.0f); // beyond the last point: its value
    for (std::int16_t count : {8, 9, 12, 255}) {
        road.count = count;
        rules::rolling_resistance(r->car, r->layout, road);
        EXPECT_NEAR(host(r->car.rolling), -0.08f * 16000.0f, 0.05f) << count;
    }
    road.count = 0;
    rules::rolling_resistance(r->car, r->layout, road);
    // An empty curve gives a factor of zero, but the negation still happens, so the result is
    // negative zero and has to be compared by its bits.
    EXPECT_EQ(r->car.rolling.bits, 0x80000000u); // −(+0) × the load sum
}

TEST(TireRecord, FrontRowForUncountedWheelsAndRecordsModuloSix) {
    auto r = plain_car();
    auto& x = r->extra.tire;
    x.tire_index[0][3] = 13; // record 1
    x.tire_index[1][3] = 255; // record 3
    WheelLayout l = default_wheel_layout();
    EXPECT_EQ(&rules::tire_record(x, l, 0, 3), &x.tire[1]);
    // 255 % 6 = 3 picks the record, and surface 27 folds to 27 - 24 = 3.
    EXPECT_EQ(&rules::tire_record(x, l, 3, 27), &x.tire[3]);
    // With two wheels counted, index 3 is out of range just as 9 and -1 are, and all of them fall
    // back to the front row.
    l.bytes[1] = 2;
    EXPECT_EQ(&rules::tire_record(x, l, 3, 3), &x.tire[1]);
    EXPECT_EQ(&rules::tire_record(x, l, 9, 3), &x.tire[1]);
    EXPECT_EQ(&rules::tire_record(x, l, -1, 3), &x.tire[1]);
    l.bytes[1] = 4;
    l.bytes[20] = 3; // axle byte 3: its lowest bit, the rear
    EXPECT_EQ(&rules::tire_record(x, l, 1, 3), &x.tire[3]);
    x.width = {fl(0.25f), fl(0.5f)};
    // Wheel 1 now belongs to the rear, so 1 / 0.5 = 2, while the uncounted wheel 7 takes the front
    // width: 1 / 0.25 = 4.
    EXPECT_EQ(rules::load_per_width(x, l, 1, fl(1.0f)).bits, fl(2.0f).bits);
    EXPECT_EQ(rules::load_per_width(x, l, 7, fl(1.0f)).bits, fl(4.0f).bits);
}

// Any layout, any record bytes: the operations stay inside the record (ASan and UBSan watch).
TEST(TireBadInput, EveryLayoutOverAFilledRecord) {
    auto r = std::make_unique<Record>();
    std::memset(static_cast<void*>(r.get()), 0xFF, sizeof(Record));
    // The fill would leave this pointer aimed at no object, so it is set to null before the copy
    // is taken.
    r->extra.drive.hybrid_car = nullptr;
    const auto before = std::make_unique<Record>(*r);
    rules::RoadTables road;
    road.count = 0x7FFF;
    rules::SlipBytes sb;
    std::memset(static_cast<void*>(&sb), 0xFF, sizeof sb);
    const std::array<F, 3> grip{F{0xFFFFFFFFu}, F{0xFFFFFFFFu}, F{0xFFFFFFFFu}};
    // One value fills the whole layout, so wheel count, axle bytes and steering bytes all become
    // extreme together. The record is restored each round to keep the rounds independent.
    for (int value = 0; value < 256; ++value) {
        WheelLayout l;
        l.bytes.fill(static_cast<std::uint8_t>(value));
        *r = *before;
        rules::slip_angles(r->car, l);
        rules::peak_force(r->car, r->extra.tire, l, true, &grip);
        rules::slip_ratios(r->car, r->extra.tire, l, sb);
        rules::rolling_resistance(r->car, l, road);
        rules::tire_curves(r->car, r->extra.tire, l);
        rules::tire_long_force(r->car, l, sb);
        rules::tire_slip_force(r->car, r->extra.tire, l, rules::SlipForceGlobals{value % 3, F{0xFFFFFFFFu}, F{0x7FFFFFFFu}, 1});
        // Nothing beyond the four wheels and the tyre part changed.
        EXPECT_EQ(std::memcmp(&r->extra.drive, &before->extra.drive, sizeof r->extra.drive), 0);
        EXPECT_EQ(std::memcmp(&r->car.p, &before->car.p, sizeof r->car.p), 0);
    }
}

} // namespace

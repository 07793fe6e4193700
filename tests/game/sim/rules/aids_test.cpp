// Cases of the driving aids: the traction control's exits, its low-speed cut and filter, the
// brake aid's least brake and its shares by wheel, the slip curves' stops, the four parts of
// the stability control, the indicators, the speed limits and who gets which aid. Values are
// worked by hand from small round figures.

#include "engine/base/ee_constants.h"
#include "game/sim/rules/aids.h"

#include "game/sim/rules/traction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;
using torv::sim::exact::Aids;
using torv::sim::exact::Car;

F fl(float f) { return torv::ee::from_host(f); }
float host(F f) { return std::bit_cast<float>(f.bits); }
using torv::ee::constants::kOne;
constexpr F kLeastBrake{0x3A83126Eu};

// One four-wheeled car with rear drive, every tyre record alike, and blank tables and race.
struct State {
    Car car{};
    rules::AidExtra aid{};
    rules::TireExtra tire{};
    rules::DriveExtra drive{};
    rules::WheelLayout layout = rules::default_wheel_layout();
    rules::AidTables tables{};
    rules::AidRace race{};

    State() {
        layout.bytes[43] = 1, layout.bytes[44] = 1, layout.bytes[45] = 0xFF, layout.bytes[46] = 0xFF;
        for (auto& t : tire.tire) {
            t.grip = kOne;
            t.slip_drive = fl(0.1f);
            t.slip_brake = fl(0.15f);
        }
        car.dt = F{0x3C888888u};
        car.speed = fl(10.0f);
        car.clutch = 1;
        car.throttle = fl(0.8f);
        car.torque_wot = fl(200.0f);
        for (auto& w : car.w) {
            w.load = fl(3000.0f);
            w.slip_gain = kOne;
            w.slip_ratio = fl(1.0f);
        }
        tables.tcs_mode = 2; // slip_drive alone
        drive.d.gear_speed = {fl(1.0f), fl(5.0f), fl(5.0f), fl(5.0f), fl(5.0f), fl(5.0f), fl(5.0f), fl(5.0f),
                              fl(5.0f), fl(5.0f)};
        car.gear = 3;
    }
    void run_tcs(const Aids& s) { rules::tcs(car, aid, tire, drive, layout, tables, s); }
    void run_brakes(const Aids& s, bool stability) { rules::brakes(car, aid, tire, layout, tables, race, s, stability); }
    void run_aids(const Aids* driver) { rules::aids(car, aid, tire, drive, layout, tables, race, driver); }
};

Aids traction(float gain, float scale) {
    Aids s{};
    s.tcs_gain = fl(gain);
    s.tcs_scale = fl(scale);
    return s;
}

TEST(Traction, OpenClutchCopiesTheThrottleAndCutsNothing) {
    auto s = std::make_unique<State>();
    s->car.clutch = 0;
    s->car.w[2].slip_ratio = fl(0.5f);
    s->aid.tcs_throttle = fl(0.2f);
    s->aid.tcs_term = fl(3.0f);
    s->run_tcs(traction(1.0f, 2.0f));
    EXPECT_EQ(s->car.throttle.bits, fl(0.8f).bits);
    EXPECT_EQ(s->aid.tcs_throttle.bits, fl(0.8f).bits);
    EXPECT_EQ(s->aid.tcs_term.bits, 0u);
    EXPECT_EQ(s->aid.tcs_state, 1);
}

TEST(Traction, OffCopiesTheThrottleAndShowsOff) {
    auto s = std::make_unique<State>();
    s->aid.tcs_term = fl(3.0f);
    s->run_tcs(traction(0.0f, 2.0f));
    EXPECT_EQ(s->aid.tcs_state, 0);
    EXPECT_EQ(s->aid.tcs_throttle.bits, fl(0.8f).bits);
    EXPECT_EQ(s->aid.tcs_term.bits, 0u);
}

TEST(Traction, WithoutAQualifyingWheelRunsOnWithWholeSlipGainAndTarget) {
    // Rear drive: the front wheels' low slip does not count, nor an unloaded rear wheel's.
    auto s = std::make_unique<State>();
    s->car.w[0].slip_ratio = fl(0.0f);
    s->car.w[1].slip_ratio = fl(0.0f);
    s->car.w[3].slip_ratio = fl(0.1f);
    s->car.w[3].load = F{0x80000000u};
    // w = g = E = 1: G = 1 x 2, O = 1 + (1 - 2) x (0.25 x 1) = 0.75.
    s->run_tcs(traction(0.25f, 2.0f));
    EXPECT_FLOAT_EQ(host(s->car.throttle), 0.6f);
    EXPECT_EQ(s->aid.tcs_state, 2);
    EXPECT_EQ(s->aid.tcs_throttle.bits, s->car.throttle.bits);
}

TEST(Traction, AComputerCarsTargetTakesItsClassFactor) {
    const auto throttle = [](std::int8_t control, std::uint8_t driver_kind, std::uint8_t level) {
        auto s = std::make_unique<State>();
        s->car.control = control;
        s->car.driver_kind = driver_kind;
        s->aid.bvex_level = level;
        s->tables.tcs_class_factor = {kOne, kOne, fl(0.5f), kOne, kOne};
        s->run_tcs(traction(0.25f, 2.0f));
        return host(s->car.throttle);
    };
    // G = 2 x 0.5 = 1: O = 1 + (1 - 1) x 0.25, no cut; the others keep G = 2 (0.8 x 0.75).
    EXPECT_FLOAT_EQ(throttle(1, 0, 2), 0.8f);
    EXPECT_FLOAT_EQ(throttle(1, 0, 5), 0.6f);
    EXPECT_FLOAT_EQ(throttle(1, 0, 255), 0.6f);
    EXPECT_FLOAT_EQ(throttle(1, 1, 2), 0.6f);
    EXPECT_FLOAT_EQ(throttle(0, 0, 2), 0.6f);
    EXPECT_FLOAT_EQ(throttle(2, 0, 2), 0.6f);
}

TEST(Traction, FrontDriveCountsTheSlowestLoadedFrontWheel) {
    auto s = std::make_unique<State>();
    s->drive.d.layout = 1;
    s->car.w[0].slip_ratio = fl(0.3f);
    s->car.w[1].slip_ratio = fl(0.1f);
    s->car.w[1].slip_gain = fl(0.5f);
    s->car.w[2].slip_ratio = fl(0.0f); // rear: not driven
    // w = 0.1, g = 0.5, E = 0.1: G = 0.2, O = 1 + (0.1 - 0.2) x (0.25 x 0.5) = 0.9875.
    s->run_tcs(traction(0.25f, 2.0f));
    EXPECT_NEAR(host(s->car.throttle), 0.8f * 0.9875f, 1e-6f);
    EXPECT_EQ(s->aid.tcs_state, 2);
}

TEST(Traction, CurveCountsBeyondTwelveUseTwelvePoints) {
    const auto with_count = [](std::int16_t n) {
        auto s = std::make_unique<State>();
        s->tables.tcs_mode = 1;
        s->car.w[2].slip_ratio = fl(0.05f);
        for (auto& t : s->tire.tire) {
            t.slip_drive = fl(-1.0f);
            t.curve_c.n = n;
            for (int k = 0; k < 12; ++k) {
                t.curve_c.x[k] = fl(-0.9f + 0.05f * static_cast<float>(k)); // values, negative
                t.curve_d[k] = fl(0.1f * static_cast<float>(k));            // keys, ascending
                t.curve_c.y[k] = fl(5.0f);                                  // past the values
            }
        }
        s->tire.slip_curve_value[2] = fl(0.45f);
        // A negative gain cuts by how far the slip lies above the target.
        s->run_tcs(traction(-0.25f, 1.0f));
        return s->car.throttle.bits;
    };
    EXPECT_EQ(with_count(300), with_count(12));
    EXPECT_NE(with_count(12), with_count(2));
}

TEST(Traction, LowSpeedCutMovesTheFilterUnlessTheProgramKeepsIt) {
    for (const bool kept : {false, true}) {
        auto s = std::make_unique<State>();
        s->tables.tcs_filter_kept = kept;
        s->aid.tcs_throttle = fl(0.3f);
        s->car.speed = F{0x41DE38E1u}; // 100 km/h: still the low-speed cut
        s->run_tcs(traction(0.25f, 2.0f));
        EXPECT_FLOAT_EQ(host(s->car.throttle), 0.6f) << kept;
        EXPECT_EQ(s->aid.tcs_state, 2) << kept;
        EXPECT_FLOAT_EQ(host(s->aid.tcs_throttle), kept ? 0.3f : 0.6f) << kept;
        // The first step above: the filter (a spring of 500 and a damper of 50, 1/60 s) starts
        // from where it was: a = 0.8 x 0.75 x 1.1 = 0.66.
        s->car.speed = F{0x41DE38E2u};
        s->car.throttle = fl(0.8f);
        s->run_tcs(traction(0.25f, 2.0f));
        const float start = kept ? 0.3f : 0.6f;
        const float rate = (0.66f - start) * 500.0f / 60.0f;
        EXPECT_NEAR(host(s->aid.tcs_throttle), start + rate / 60.0f, 1e-5f) << kept;
        EXPECT_EQ(s->car.throttle.bits, s->aid.tcs_throttle.bits) << kept;
        EXPECT_EQ(s->aid.tcs_state, 2) << kept;
    }
}

TEST(Traction, LateralFactor) {
    EXPECT_EQ(rules::tcs_lateral(fl(-0.5f), fl(2.0f), fl(0.6f)).bits, kOne.bits);
    EXPECT_NEAR(host(rules::tcs_lateral(fl(-0.8f), fl(2.0f), fl(0.6f))), 0.6f, 1e-6f);
    EXPECT_EQ(rules::tcs_lateral(fl(1.2f), fl(2.0f), fl(0.6f)).bits, 0u);
}

TEST(BrakeAid, ABrakeTakenToZeroKeepsALeastBrake) {
    auto s = std::make_unique<State>();
    for (auto& w : s->car.w) {
        w.brake = fl(0.5f);
        w.peak_force = F{};
    }
    s->car.w[3].brake = F{};
    s->aid.abs_peak_scale = {kOne, kOne};
    s->aid.brake_slip_scale = {kOne, kOne};
    s->run_brakes(Aids{}, true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s->car.w[i].brake.bits, kLeastBrake.bits) << i;
    EXPECT_EQ(s->car.w[3].brake.bits, 0u);
}

TEST(BrakeAid, HoldsTheBrakeToTheSlipTarget) {
    // q = (0.8 x 1) x (1 - ((0.35 - 0.15) x (2 x 1))) = 0.48, b = 0.48 x 0.5.
    auto s = std::make_unique<State>();
    for (auto& w : s->car.w) {
        w.brake = fl(0.5f);
        w.peak_force = fl(0.8f);
        w.slip_ratio = fl(0.35f);
    }
    s->aid.abs_peak_scale = {kOne, kOne};
    s->aid.abs_gain = {fl(2.0f), fl(2.0f)};
    s->aid.brake_slip_scale = {kOne, kOne};
    s->run_brakes(Aids{}, false);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(host(s->car.w[i].brake), 0.24f, 1e-6f) << i;
}

TEST(BrakeShares, WheelsOffBothEndsTakeNoneAndCentreWheelsOnlyThePerAxleOnes) {
    Car car{};
    rules::WheelLayout layout = rules::default_wheel_layout();
    layout.bytes[19 + 2] = 2; // wheel 2: axle byte 2
    layout.bytes[27 + 1] = 2; // wheel 1: on the centre line
    rules::BrakeShares b = rules::brake_shares();
    b.brake = {fl(0.5f), fl(0.25f)};
    b.slip = {fl(0.5f), fl(0.5f)};
    for (int k = 0; k < 4; ++k) {
        b.wheel_slip[k] = fl(0.5f);
        b.wheel_brake[k] = fl(0.5f);
        b.wheel_add[k] = fl(0.125f);
    }
    for (auto& w : car.w) w.brake = kOne;
    std::array<F, 4> targets{kOne, kOne, kOne, kOne};
    rules::apply_shares(car, layout, b, targets);
    EXPECT_FLOAT_EQ(host(car.w[0].brake), 0.5f * 0.5f + 0.125f);
    EXPECT_FLOAT_EQ(host(targets[0]), 0.25f);
    EXPECT_FLOAT_EQ(host(car.w[1].brake), 0.5f);
    EXPECT_FLOAT_EQ(host(targets[1]), 0.5f);
    EXPECT_EQ(car.w[2].brake.bits, kOne.bits);
    EXPECT_EQ(targets[2].bits, kOne.bits);
    EXPECT_FLOAT_EQ(host(car.w[3].brake), 0.25f * 0.5f + 0.125f);
    EXPECT_FLOAT_EQ(host(targets[3]), 0.25f);
    // An addition past 1 stops there.
    b.wheel_add[0] = fl(2.0f);
    car.w[0].brake = kOne;
    rules::apply_shares(car, layout, b, targets);
    EXPECT_EQ(car.w[0].brake.bits, kOne.bits);
}

TEST(SlipCurves, InterpolateAndStopAtAValueOfTheWrongSign) {
    const F up_keys[3] = {fl(0.0f), fl(1.0f), fl(2.0f)};
    const F up[3] = {fl(-0.5f), fl(-0.3f), fl(-0.1f)};
    EXPECT_NEAR(host(rules::rising_slip(3, up, up_keys, fl(1.5f))), -0.2f, 1e-6f);
    EXPECT_EQ(rules::rising_slip(3, up, up_keys, fl(-1.0f)).bits, up[0].bits);
    EXPECT_EQ(rules::rising_slip(3, up, up_keys, fl(5.0f)).bits, up[2].bits);
    EXPECT_EQ(rules::rising_slip(1, up, up_keys, fl(5.0f)).bits, up[0].bits);
    EXPECT_EQ(rules::rising_slip(-4, up, up_keys, fl(5.0f)).bits, up[0].bits);
    const F up_stop[3] = {fl(-0.5f), F{0x80000001u}, fl(-0.1f)}; // a zero-exponent value is 0
    EXPECT_EQ(rules::rising_slip(3, up_stop, up_keys, fl(1.5f)).bits, 0u);
    EXPECT_NEAR(host(rules::rising_slip(3, up_stop, up_keys, fl(0.5f))), -0.25f, 1e-6f);

    const F down_keys[3] = {fl(2.0f), fl(1.0f), fl(0.0f)};
    const F down[3] = {fl(0.1f), fl(0.3f), fl(0.5f)};
    EXPECT_NEAR(host(rules::falling_slip(3, down, down_keys, fl(0.5f))), 0.4f, 1e-6f);
    EXPECT_EQ(rules::falling_slip(3, down, down_keys, fl(-1.0f)).bits, down[2].bits);
    EXPECT_EQ(rules::falling_slip(3, down, down_keys, fl(5.0f)).bits, down[0].bits);
    EXPECT_EQ(rules::falling_slip(1, down, down_keys, fl(5.0f)).bits, down[0].bits);
    EXPECT_EQ(rules::falling_slip(0, down, down_keys, fl(5.0f)).bits, 0u);
    const F down_stop[3] = {fl(0.1f), fl(-0.3f), fl(0.5f)};
    EXPECT_EQ(rules::falling_slip(3, down_stop, down_keys, fl(1.5f)).bits, 0u);
    // The segment's far value is not tested: (-0.3 x 0.5) + (0.5 x 0.5).
    EXPECT_NEAR(host(rules::falling_slip(3, down_stop, down_keys, fl(0.5f))), 0.1f, 1e-6f);
}

// Stability control with every wheel flag set, yaw to the positive side (side 1, other 0):
// which slots each part moves and the status it leaves.
struct AsccCase {
    const char* name;
    int part; // on[] index: 0 a, 1 d, 2 c, 3 e
    bool brake_pedal;
    bool quiet;
    std::array<float, 4> slip;  // wheel_slip after the step
    std::array<float, 4> added; // wheel_add after the step
    std::uint8_t status;
};

class Ascc : public ::testing::TestWithParam<AsccCase> {};

TEST_P(Ascc, MovesItsSlotsAndSetsItsStatus) {
    const AsccCase& c = GetParam();
    auto s = std::make_unique<State>();
    s->car.yaw_rate = fl(0.5f);
    s->car.brake_pedal = c.brake_pedal ? fl(0.5f) : F{};
    s->car.throttle = kOne;
    s->aid.indicator_a = fl(0.6f); // understeer
    s->aid.indicator_b = fl(0.6f); // oversteer
    s->aid.brake_slip_scale = {fl(0.5f), fl(0.25f)};
    s->aid.ascc_active = 7;
    s->tables.ascc_understeer_counts = 1;
    s->tables.ascc_e_quiet = c.quiet ? 1 : 0;
    Aids a{};
    a.on[c.part] = 1;
    a.a_wheels = a.c_wheels = a.d_wheels = a.e_wheels = {1, 1};
    a.a_gain = a.c_gain = a.d_gain = a.e_gain = kOne;
    a.a_thr = a.c_thr = fl(0.1f);
    rules::BrakeShares b = rules::brake_shares();
    rules::ascc(s->car, s->aid, a, b, true, s->tables);
    EXPECT_FLOAT_EQ(host(b.slip[0]), 0.5f);
    EXPECT_FLOAT_EQ(host(b.slip[1]), 0.25f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(host(b.wheel_slip[k]), c.slip[k], 1e-6f) << k;
        EXPECT_EQ(b.wheel_brake[k].bits, b.wheel_slip[k].bits) << k;
        EXPECT_NEAR(host(b.wheel_add[k]), c.added[k], 1e-6f) << k;
    }
    EXPECT_EQ(s->aid.ascc_active, c.status);
    EXPECT_EQ(s->car.throttle.bits, kOne.bits); // no throttle cut without its switch
}

INSTANTIATE_TEST_SUITE_P(
    Parts, Ascc,
    ::testing::Values(
        // d: L = 1 - (0.6 - 0.1) x 1 on the other side's slots.
        AsccCase{"d_relieves_the_other_side", 1, true, false, {0.5f, 1, 0.5f, 1}, {0, 0, 0, 0}, 2},
        AsccCase{"e_relieves_the_turning_side", 3, true, false, {1, 0.5f, 1, 0.5f}, {0, 0, 0, 0}, 2},
        // Quiet: e acts without counting, and alone it does not arm the status either.
        AsccCase{"e_quiet_leaves_the_status", 3, true, true, {1, 0.5f, 1, 0.5f}, {0, 0, 0, 0}, 7},
        // a: e = (0.6 - 0.1) x 1 added on the turning side.
        AsccCase{"a_adds_on_the_turning_side", 0, false, false, {1, 1, 1, 1}, {0, 0.5f, 0, 0.5f}, 2},
        AsccCase{"c_adds_on_the_other_side", 2, false, false, {1, 1, 1, 1}, {0.5f, 0, 0.5f, 0}, 2},
        // The pedal decides between the pairs: a part of the other pair only arms the status.
        AsccCase{"d_without_the_brake_pedal_arms", 1, false, false, {1, 1, 1, 1}, {0, 0, 0, 0}, 1},
        AsccCase{"a_under_the_brake_pedal_arms", 0, true, false, {1, 1, 1, 1}, {0, 0, 0, 0}, 1}),
    [](const ::testing::TestParamInfo<AsccCase>& info) { return std::string(info.param.name); });

TEST(AsccThrottle, UndersteerBrakingCutsThePlayersThrottleOnlyWithItsSwitch) {
    for (const std::int8_t control : {0, 1, 3}) {
        auto s = std::make_unique<State>();
        s->car.control = control;
        s->car.yaw_rate = fl(0.5f);
        s->car.throttle = kOne;
        s->aid.indicator_a = fl(0.6f);
        s->tables.ascc_understeer_counts = 1;
        s->tables.ascc_throttle_cut = 1;
        s->tables.ascc_throttle_gain = fl(0.5f);
        Aids a{};
        a.on[2] = 1;
        a.c_wheels = {1, 0};
        a.c_gain = kOne;
        rules::BrakeShares b = rules::brake_shares();
        rules::ascc(s->car, s->aid, a, b, true, s->tables);
        // f = 1 - 0.6 x 0.5 for the player and control 3; a computer keeps its throttle.
        EXPECT_FLOAT_EQ(host(s->car.throttle), control == 1 ? 1.0f : 0.7f) << int{control};
        EXPECT_EQ(s->aid.ascc_active, 2);
        // With the throttle pedal pressed the part waits for its table switch.
        s->car.throttle_pedal = fl(0.2f);
        s->aid.ascc_active = 0;
        b = rules::brake_shares();
        rules::ascc(s->car, s->aid, a, b, true, s->tables);
        EXPECT_EQ(b.wheel_add[0].bits, 0u);
        EXPECT_EQ(s->aid.ascc_active, 1);
    }
}

TEST(Indicators, AStandingCarSettlesTowardZero) {
    auto s = std::make_unique<State>();
    s->tables.understeer_filtered = 1;
    s->tables.oversteer_filtered = 1;
    s->aid.indicator_a = fl(0.5f);
    s->aid.indicator_b = fl(0.5f);
    s->car.speed = F{0x80000000u};
    // The spring filter swings about its target and comes to rest on it.
    float peak = 0.0f;
    for (int step = 0; step < 240; ++step) {
        rules::indicators(s->car, s->aid, s->tire, s->layout, s->tables);
        if (step >= 120) peak = std::max(peak, std::max(std::abs(host(s->aid.indicator_a)), std::abs(host(s->aid.indicator_b))));
    }
    EXPECT_LT(peak, 1e-3f);
    // Unfiltered, the targets themselves: exactly 0.
    s->tables.understeer_filtered = 0;
    s->tables.oversteer_filtered = 0;
    s->car.speed = fl(-3.0f);
    rules::indicators(s->car, s->aid, s->tire, s->layout, s->tables);
    EXPECT_EQ(s->aid.indicator_a.bits, 0u);
    EXPECT_EQ(s->aid.indicator_b.bits, 0u);
}

TEST(Indicators, CountersteerGivesNoUndersteer) {
    const auto understeer = [](float yaw) {
        auto s = std::make_unique<State>();
        s->car.speed = fl(20.0f);
        s->car.steer_cmd = fl(0.2f);
        s->car.yaw_rate = fl(yaw);
        s->car.a_y = fl(5.0f); // 5 / 4 wheels of grip 1 is above 0.2
        s->car.p.wheelbase = fl(2.5f);
        rules::indicators(s->car, s->aid, s->tire, s->layout, s->tables);
        return host(s->aid.indicator_a);
    };
    EXPECT_EQ(understeer(-0.3f), 0.0f);
    // q = 20 sin 0.2 / 2.5 = 1.5893; 1 - 0.3 / q.
    EXPECT_NEAR(understeer(0.3f), 1.0f - 0.3f / (20.0f * std::sin(0.2f) / 2.5f), 1e-5f);
}

TEST(Indicators, OversteerStartsAtTheSlipAngleThresholdAndRisesLinearly) {
    const F theta = torv::ee::mul(torv::ee::from_int(5), F{0x3C8EFA34u}); // 5 degrees
    const auto oversteer = [&](F rear_angle) {
        auto s = std::make_unique<State>();
        s->car.speed = fl(20.0f);
        s->tables.oversteer_angle_low = s->tables.oversteer_angle_high = 5;
        s->tables.oversteer_gain_low = s->tables.oversteer_gain_high = 10; // k = 1.0
        s->car.t[2].slip_angle = -rear_angle;
        s->car.t[3].slip_angle = fl(0.01f);
        s->car.t[0].slip_angle = fl(-1.0f); // a front wheel does not count
        rules::indicators(s->car, s->aid, s->tire, s->layout, s->tables);
        return host(s->aid.indicator_b);
    };
    EXPECT_EQ(oversteer(torv::ee::sub(theta, fl(0.01f))), 0.0f);
    EXPECT_EQ(oversteer(theta), 0.0f);
    const float one = oversteer(torv::ee::add(theta, fl(0.1f)));
    const float two = oversteer(torv::ee::add(theta, fl(0.2f)));
    EXPECT_NEAR(one, 0.1f / (1.5707961f - host(theta)), 1e-5f);
    EXPECT_NEAR(two, 2.0f * one, 1e-5f);
}

// A car at 100 km/h, full throttle, no friction or drag: a limit below its speed holds the
// throttle at 0.
struct LimitCar : State {
    LimitCar() {
        car.speed = fl(27.7f);
        car.throttle = kOne;
        race.speed_limit = {50, 200};
    }
};

TEST(SpeedLimits, APenaltyLimitOfZeroLiftsTheRaceLimitWhileTheTimerRuns) {
    auto s = std::make_unique<LimitCar>();
    s->run_aids(nullptr);
    EXPECT_EQ(s->car.throttle.bits, 0u);
    s = std::make_unique<LimitCar>();
    s->aid.penalty_steps = 5;
    s->race.penalty_limit = 0;
    s->run_aids(nullptr);
    EXPECT_EQ(s->car.throttle.bits, kOne.bits);
    EXPECT_EQ(s->aid.penalty_steps, 4);
    // Control 2 takes the second limit.
    s = std::make_unique<LimitCar>();
    s->car.control = 2;
    s->run_aids(nullptr);
    EXPECT_EQ(s->car.throttle.bits, kOne.bits);
    // An empty tank takes its own limit.
    s = std::make_unique<LimitCar>();
    s->race.speed_limit = {0, 0};
    s->race.empty_limit = 20;
    s->aid.capacity_copy = fl(60.0f);
    s->aid.amount_copy = F{0x80000000u};
    s->run_aids(nullptr);
    EXPECT_EQ(s->car.throttle.bits, 0u);
}

TEST(SpeedLimits, TheCreepFlagGivesTenKmhEvenUnderASmallerLimit) {
    auto s = std::make_unique<State>();
    s->car.speed = fl(2.0f);
    s->car.throttle = kOne;
    s->race.speed_limit = {5, 5};
    s->run_aids(nullptr);
    EXPECT_EQ(s->car.throttle.bits, 0u);
    s->car.throttle = kOne;
    s->aid.aid_mode = 1;
    s->run_aids(nullptr);
    // (10 km/h + 0.5 km/h - 2 m/s) / 5 km/h.
    EXPECT_NEAR(host(s->car.throttle), (10.5f / 3.6f - 2.0f) / (5.0f / 3.6f), 1e-5f);
}

TEST(StartPace, HoldsThenReleasesAndOnlyBeforeTheStart) {
    Car car{};
    rules::AidRace race;
    race.pace_speed = 50;
    race.pace_until = fl(100.0f);
    car.driver_kind = 1;
    car.f3e4 = fl(50.0f); // 50 m left; 3 s at 50 km/h is 41.7 m
    std::uint32_t speed = 99;
    EXPECT_EQ(rules::start_pace(car, race, speed), 1);
    EXPECT_EQ(speed, 50u);
    car.f3e4 = fl(60.0f);
    EXPECT_EQ(rules::start_pace(car, race, speed), 2);
    EXPECT_EQ(speed, 0u);
    speed = 99;
    car.driver_kind = 0;
    EXPECT_EQ(rules::start_pace(car, race, speed), 0);
    car.driver_kind = 1;
    car.laps = 1;
    EXPECT_EQ(rules::start_pace(car, race, speed), 0);
    EXPECT_EQ(speed, 99u);
}

// A car whose own aids would cut its throttle and brakes: rear wheels spinning, traction and
// brake aid on.
struct AidedCar : State {
    AidedCar() {
        // Spinning: a slip ratio below the tyres' drive target.
        for (auto& t : tire.tire) t.slip_drive = fl(-0.1f);
        car.w[2].slip_ratio = fl(-0.5f);
        car.w[3].slip_ratio = fl(-0.5f);
        for (auto& w : car.w) {
            w.brake = fl(0.5f);
            w.peak_force = fl(0.5f);
        }
        aid.abs_peak_scale = {kOne, kOne};
        aid.brake_slip_scale = {kOne, kOne};
        aid.aids = traction(1.0f, 1.0f);
        aid.aids.on[0] = 1;
        aid.aids.a_wheels = {1, 1};
        aid.aids.a_gain = kOne;
        aid.indicator_b = fl(0.5f);
        tables.oversteer_filtered = 1; // the indicator keeps its value: no target change yet
    }
};

TEST(WhoGetsAids, ThePlayerGetsItsOwnAidsAndSeesThem) {
    auto s = std::make_unique<AidedCar>();
    s->run_aids(nullptr);
    EXPECT_LT(host(s->car.throttle), 0.8f);
    EXPECT_NE(s->car.w[0].brake.bits, fl(0.5f).bits);
    EXPECT_EQ(s->car.tcs_status, 2);
    EXPECT_EQ(s->car.ascc_status, 2);
}

TEST(WhoGetsAids, ControlThreeOrMoreGetsNoTractionOrBrakeAidButItsLimits) {
    for (const std::int8_t control : {3, 4}) {
        auto s = std::make_unique<AidedCar>();
        s->car.control = control;
        s->run_aids(nullptr);
        EXPECT_EQ(s->car.throttle.bits, fl(0.8f).bits) << int{control};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s->car.w[i].brake.bits, fl(0.5f).bits) << i;
        EXPECT_EQ(s->car.tcs_status, 0);
        EXPECT_EQ(s->car.ascc_status, 0);

        s->race.speed_limit = {20, 20};
        s->run_aids(nullptr);
        EXPECT_EQ(s->car.throttle.bits, 0u) << int{control};

        // The corner floor: c = 0.8 x 0.8 x 1.5 - 0.15 = 0.81 of the hold at the car's own
        // speed, (0.5 km/h / 5 km/h) = 0.1.
        s->race.speed_limit = {0, 0};
        s->car.throttle = F{};
        s->car.lat_g = fl(0.8f);
        s->aid.aid_flags = 2;
        s->run_aids(nullptr);
        if (control == 3) EXPECT_NEAR(host(s->car.throttle), 0.081f, 1e-5f);
        else EXPECT_EQ(s->car.throttle.bits, 0u);
    }
}

TEST(WhoGetsAids, AComputerCarShowsNoStatusWhileItsAidsAct) {
    for (const std::int8_t control : {1, 2}) {
        auto s = std::make_unique<AidedCar>();
        s->car.control = control;
        const Aids driver = s->aid.aids;
        s->aid.aids = Aids{};
        s->run_aids(&driver);
        EXPECT_LT(host(s->car.throttle), 0.8f) << int{control};
        EXPECT_NE(s->car.w[0].brake.bits, fl(0.5f).bits) << int{control};
        EXPECT_EQ(s->car.tcs_status, 0);
        EXPECT_EQ(s->car.ascc_status, 0);
        // Without driver aids nothing acts.
        auto none = std::make_unique<AidedCar>();
        none->car.control = control;
        none->run_aids(nullptr);
        EXPECT_EQ(none->car.throttle.bits, fl(0.8f).bits);
    }
}

TEST(WhoGetsAids, ADrivenPlayerCarShowsItsOwnAidsSwitches) {
    // A player's car driven by the computer (driver kind 1, not held) runs the driver aids
    // and shows whether its own aids are on: armed, not acting.
    auto s = std::make_unique<AidedCar>();
    s->car.driver_kind = 1;
    const Aids driver = s->aid.aids;
    s->run_aids(&driver);
    EXPECT_LT(host(s->car.throttle), 0.8f);
    EXPECT_EQ(s->car.tcs_status, 1);
    EXPECT_EQ(s->car.ascc_status, 1);
    s = std::make_unique<AidedCar>();
    s->car.driver_kind = 1;
    s->aid.aids = Aids{};
    s->run_aids(&driver);
    EXPECT_EQ(s->car.tcs_status, 0);
    EXPECT_EQ(s->car.ascc_status, 0);
}

TEST(HoldThrottle, HighGearsHoldWithAZeroRatio) {
    auto s = std::make_unique<State>();
    s->car.gear = 12;
    s->aid.hold_term = fl(10.0f);
    // 10 / (200 x 0): the console's largest value, so the hold is full.
    EXPECT_EQ(rules::hold_throttle(s->car, s->aid, s->drive, fl(5.0f)).bits, kOne.bits);
    s->car.torque_wot = fl(-200.0f);
    EXPECT_EQ(rules::hold_throttle(s->car, s->aid, s->drive, fl(5.0f)).bits, kOne.bits);
}

} // namespace

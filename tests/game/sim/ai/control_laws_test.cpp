/*
 * Holds the steering, speed, corner and braking laws of the computer drivers to bit-exact results.
 * Each ref_ function writes one law out with one console operation per line, and a seeded loop
 * feeds the same random car, driver and line to it and to the Field. Because the Field's methods
 * change the driver, expected values are worked out first or on a copy. Built and CornerRig supply
 * a field over fake cars that tests alter after construction. Hand-made cases then pin limits,
 * equal values, wraps and the order of the clamps.
 */
#include "game/sim/ai/field.h"
#include "game/sim/ai/steering.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"
#include "game/program/program.h"
#include "game/sim/core_model.h"
#include "game/sim/record/record.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/ee_random.h"
#include "tests/support/field_fakes.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

// The control laws held against plain transcriptions of their rules, one console operation a
// line, on seeded random records, and against hand-made cases.

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;
using test::EeRandom;
using test::FakeCars;

constexpr F k0{0u};
constexpr F k1{0x3F800000u};

bool lt(F a, F b) { return ee::compare(a, b) < 0; }
bool gt(F a, F b) { return ee::compare(a, b) > 0; }
// Clears the sign bit directly, with no arithmetic that could round the value.
F mag(F a) { return F{a.bits & 0x7FFFFFFFu}; }

// The field is declared last and is therefore destroyed first, before the cars, data and program
// it was made from. Tests change the cars after make(), and the field works on those changed
// records.
struct Built {
    FakeCars cars;
    course::AiData data;
    Program program;
    Pace pace;
    std::unique_ptr<Field> field;
    explicit Built(std::size_t n) : cars(n) {}
    Field& make() {
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < cars.size(); ++i) all.push_back(i);
        field = std::make_unique<Field>(cars, data, program, all, pace);
        return *field;
    }
};

// A straight line along +z (heading 0): points every 100 m on a 400 m lap.
std::vector<LinePoint> straight(float x = 0) {
    std::vector<LinePoint> pts(4);
    for (std::size_t i = 0; i < 4; ++i) {
        pts[i].x = ee::from_host(x);
        pts[i].z = ee::from_host(100.0f * static_cast<float>(i));
        pts[i].distance = ee::from_host(100.0f * static_cast<float>(i));
    }
    return pts;
}

// ---- plain transcriptions ----

F ref_atan2(F y, F x) {
    // Both zero has no direction and returns +0 whatever the signs. The test must come first,
    // since otherwise the ratio below would be 0 / 0.
    if (ee::is_zero(x) && ee::is_zero(y)) return F{0u};
    const F ay = mag(y);
    const F ax = mag(x);
    F t;
    // The smaller magnitude is divided by the larger, so the ratio stays at or below 1. Equal
    // magnitudes take the second branch, pi/2 - atan(1).
    if (lt(ay, ax)) {
        const F q = ee::div(ay, ax);
        t = ee::atan(q);
    } else {
        const F q = ee::div(ax, ay);
        const F a = ee::atan(q);
        t = ee::sub(F{0x3FC90FDAu}, a);
    }
    // The correction for x must come before the sign of y. For y = -1 and x = -1 the angle is
    // pi/4, then pi - pi/4 = 3pi/4, then -3pi/4. With the sign first it would be pi + pi/4.
    if (lt(x, k0)) t = ee::sub(F{0x40490FDAu}, t);
    if (lt(y, k0)) t = F{t.bits ^ 0x80000000u};
    return t;
}

F ref_angle_between(F a, F b) {
    const F ia = angle_in_turn(a);
    const F ib = angle_in_turn(b);
    F d = ee::sub(ia, ib);
    if (ee::is_zero(d)) return F{0u};
    // A difference of exactly pi wraps to -pi while -pi itself stays, so both ways of writing half
    // a turn give the same answer. A difference of 4.0 becomes 4.0 - 6.283 = -2.283.
    if (!lt(d, F{0x40490FDAu}))
        d = ee::sub(d, F{0x40C90FDAu});
    else if (lt(d, F{0xC0490FDAu}))
        d = ee::add(d, F{0x40C90FDAu});
    return d;
}

struct SpeedOut {
    F throttle, brake, q;
    std::uint16_t shift_lock;
};

SpeedOut ref_speed_control(F speed, F vt, F k, int last_kind, int kind, F brake_before) {
    SpeedOut o{};
    // The brake keeps its earlier value unless the closed-throttle branch sets it. The law raises
    // the brake but never releases it.
    o.brake = brake_before;
    // The error is measured against a point about 0.556 m/s (2 km/h) below the target and held to
    // about ±2.778 m/s (10 km/h), so a large gap can't produce an unbounded correction.
    const F a = ee::sub(vt, F{0x3F0E38E3u});
    F e = ee::sub(speed, a);
    if (lt(e, F{0xC031C71Bu})) e = F{0xC031C71Bu};
    if (gt(e, F{0x4031C71Bu})) e = F{0x4031C71Bu};
    const F q = ee::mul(k, e);
    // The correction is added to a resting throttle of 0.75. With the negative gains used in
    // driving, too much speed closes the throttle and too little opens it.
    F t = ee::add(q, F{0x3F400000u});
    if (lt(t, k0)) t = k0;
    if (gt(t, k1)) t = k1;
    o.throttle = t;
    F c = vt;
    // In ordinary driving the brake limit lies about 5.556 m/s (20 km/h) above the target. While
    // braking is under way (last_kind 3 or 4) or in kinds 2, 3 and 4 the target itself is the
    // limit.
    if (last_kind != 3 && last_kind != 4 && kind != 2 && kind != 3 && kind != 4) c = ee::add(vt, F{0x40B1C71Bu});
    // Full throttle touches neither the gear lock nor the brake, so this branch is empty on
    // purpose. A partial throttle locks the gear, and only a fully closed one may brake.
    if (ee::compare(t, k1) == 0) {
    } else if (!ee::is_zero(t)) {
        o.shift_lock = 12;
    } else if (lt(c, speed)) {
        o.brake = k1;
    }
    // The caller gets the raw correction, before the 0.75 is added and before the clamp.
    o.q = q;
    return o;
}

F ref_hold_speed(const torv::sim::exact::Car& c, F v) {
    const F b = ee::add(v, F{0x3E0E38E3u});
    F u = c.speed;
    // Gear 0 is reverse, where the speed counts against the direction to hold.
    if (c.gear == 0) u = F{u.bits ^ 0x80000000u};
    const F T = ee::add(c.torque_wot, c.torque_friction);
    // Without a positive torque range there is nothing to divide by, so the answer is full
    // throttle.
    if (!gt(T, k0)) return k1;
    const F rd = ee::add(c.rolling, c.drag);
    const F gm = ee::mul(c.ground_fwd.z, c.p.mass);
    const F gw = ee::mul(gm, F{0x411CCCCCu});
    const F K = ee::sub(rd, gw);
    const F ub = ee::sub(u, b);
    // Each 1.389 m/s (5 km/h) above the aimed speed takes a whole throttle off, so the result
    // reaches a clamp within a small error.
    const F e = ee::div(ub, F{0x3FB1C71Bu});
    // The gear table is read up to entry 7 and higher gears use that entry. The random test draws
    // gears up to 9 to reach this case.
    const F r = c.p.d.gear_speed[c.gear > 7 ? 7 : c.gear];
    const F fr = ee::mul(c.torque_friction, r);
    const F Z = ee::sub(fr, K);
    const F Tr = ee::mul(T, r);
    const F zq = ee::div(Z, Tr);
    F t = ee::sub(zq, e);
    if (lt(t, k0)) t = k0;
    if (gt(t, k1)) t = k1;
    return t;
}

F ref_steer_to(F steer, F target, F rate, F dt) {
    // The steering moves by at most rate × dt and stops on the target instead of passing it. From
    // 0.1 towards 0.15 with a step of 0.167 the sum is 0.267, so 0.15 is returned. Equal values
    // fall through both tests and keep their own bits, including the sign of a zero.
    const F step = ee::mul(rate, dt);
    if (lt(steer, target)) {
        const F up = ee::add(steer, step);
        return lt(target, up) ? target : up;
    }
    if (lt(target, steer)) {
        const F down = ee::sub(steer, step);
        return gt(target, down) ? target : down;
    }
    return steer;
}

F ref_draw(unsigned short r, F low, F high) {
    // The factor 0x38000000 is 1/32768, so a draw of 0..32767 becomes a share from 0 up to, but
    // not including, 1. A draw of 16384 gives the middle of the range. Low may exceed high, in
    // which case the span is negative and the result still lies between them.
    const F span = ee::sub(high, low);
    const F fr = ee::from_int(r);
    const F share = ee::mul(fr, F{0x38000000u});
    const F part = ee::mul(span, share);
    return ee::add(low, part);
}

// ---- random records against the transcriptions ----

TEST(ControlLaws, Atan2AndAngleBetweenMatchTheirRulesOnRandomValues) {
    EeRandom r(125);
    for (int i = 0; i < 20000; ++i) {
        // Values up to ±10 serve as angles too and reach beyond a full turn, so the reduction into
        // one turn is tested with the wrap.
        const F y = r.f(-10.0f, 10.0f), x = r.f(-10.0f, 10.0f);
        ASSERT_EQ(ai::atan2(y, x).bits, ref_atan2(y, x).bits) << std::hex << y.bits << " " << x.bits;
        ASSERT_EQ(angle_between(y, x).bits, ref_angle_between(y, x).bits) << std::hex << y.bits << " " << x.bits;
    }
}

TEST(ControlLaws, SpeedControlHoldSpeedAndSteerToMatchTheirRules) {
    Built b(1);
    Field& f = b.make();
    Field::Driver& d = *f.drivers[0];
    auto& c = b.cars.records[0];
    EeRandom r(7);
    for (int i = 0; i < 20000; ++i) {
        c.speed = r.f(-80.0f, 80.0f);
        d.kind = static_cast<int>(r.u(7));
        d.last_kind = static_cast<int>(r.u(6));
        // The lock starts at 0 and the brake at 0.25, a value the law never writes, so a field
        // that should stay untouched is told apart from one that was set.
        d.shift_lock = 0;
        d.brake = F{0x3E800000u};
        const F vt = r.f(-10.0f, 90.0f), k = r.f(-3.0f, 0.5f);
        // Worked out before the call, because speed_control overwrites the driver's brake.
        const SpeedOut want = ref_speed_control(c.speed, vt, k, d.last_kind, d.kind, d.brake);
        const F q = f.speed_control(d, vt, k);
        ASSERT_EQ(q.bits, want.q.bits);
        ASSERT_EQ(d.throttle.bits, want.throttle.bits);
        ASSERT_EQ(d.brake.bits, want.brake.bits);
        ASSERT_EQ(d.shift_lock, want.shift_lock);

        c.gear = static_cast<std::uint8_t>(r.u(10));
        // These ranges let the torque sum fall to zero or below, which reaches the early
        // full-throttle answer as well as the division.
        c.torque_wot = r.f(-50.0f, 500.0f);
        c.torque_friction = r.f(-100.0f, 50.0f);
        c.rolling = r.f(0.0f, 300.0f);
        c.drag = r.f(0.0f, 3000.0f);
        c.ground_fwd.z = r.f(-0.2f, 0.2f);
        c.p.mass = r.f(500.0f, 2000.0f);
        for (auto& g : c.p.d.gear_speed) g = r.f(0.0f, 30.0f);
        const F v = r.f(-20.0f, 90.0f);
        ASSERT_EQ(f.hold_speed(d, v).bits, ref_hold_speed(c, v).bits);

        d.steer = r.f(-1.0f, 1.0f);
        d.params.steer_rate = r.f(0.0f, 5.0f);
        c.dt = r.f(0.0f, 0.05f);
        const F t = r.f(-1.0f, 1.0f);
        const F want_steer = ref_steer_to(d.steer, t, d.params.steer_rate, c.dt);
        f.steer_to(d, t);
        ASSERT_EQ(d.steer.bits, want_steer.bits);

        const unsigned short rr = static_cast<unsigned short>(r.u(0x8000));
        const F lo = r.f(-2.0f, 2.0f), hi = r.f(-2.0f, 2.0f);
        ASSERT_EQ(draw(rr, lo, hi).bits, ref_draw(rr, lo, hi).bits);
    }
}

// ---- cases ----

TEST(ControlLaws, Atan2Cases) {
    EXPECT_EQ(ai::atan2(F{0u}, F{0u}).bits, 0u);
    EXPECT_EQ(ai::atan2(F{0x80000000u}, F{0x80000000u}).bits, 0u);
    EXPECT_EQ(ai::atan2(F{0x00000005u}, F{0x80000000u}).bits, 0u); // zero exponents count as zero
    EXPECT_EQ(ai::atan2(F{0x40000000u}, F{0u}).bits, 0x3FC90FDAu);
    EXPECT_EQ(ai::atan2(F{0xC0000000u}, F{0u}).bits, 0xBFC90FDAu);
    // A y of +0 is not below zero, so the result stays +pi.
    EXPECT_EQ(ai::atan2(F{0u}, F{0xBF800000u}).bits, 0x40490FDAu);
    // y = -x: the lesser-magnitude test fails and pi/2 - atan(1) is taken.
    const F a = ai::atan2(F{0x3F800000u}, F{0xBF800000u});
    EXPECT_EQ(a.bits, ee::sub(F{0x40490FDAu}, ee::sub(F{0x3FC90FDAu}, ee::atan(k1))).bits);
}

TEST(ControlLaws, AngleBetweenWrapsOnceAtPi) {
    const F pi{0x40490FDAu};
    // The first call wraps from pi to -pi and the second is already at -pi, which shows that the
    // upper bound is excluded and the lower one included.
    EXPECT_EQ(angle_between(pi, F{0u}).bits, 0xC0490FDAu);
    EXPECT_EQ(angle_between(F{0u}, pi).bits, 0xC0490FDAu);
    EXPECT_EQ(angle_between(F{0x3F800000u}, F{0x3F800000u}).bits, 0u);
    EXPECT_EQ(angle_between(F{0x80000000u}, F{0u}).bits, 0u);
}

TEST(ControlLaws, SpeedControlCases) {
    Built b(1);
    Field& f = b.make();
    Field::Driver& d = *f.drivers[0];
    auto& c = b.cars.records[0];
    c.speed = ee::from_host(10.0f);
    // Far below the target: full throttle and nothing else.
    f.speed_control(d, ee::from_host(60.0f), F{0xBF800000u});
    EXPECT_EQ(d.throttle.bits, k1.bits);
    EXPECT_EQ(d.shift_lock, 0);
    EXPECT_EQ(d.brake.bits, 0u);
    // Near the target: a partial throttle locks the gear for 12 steps.
    f.speed_control(d, ee::from_host(10.5f), F{0xBF800000u});
    // The error is 10 - (10.5 - 0.556) = 0.056, and a gain of -1 makes the throttle 0.75 - 0.056 =
    // 0.694.
    EXPECT_TRUE(gt(d.throttle, k0) && lt(d.throttle, k1));
    EXPECT_EQ(d.shift_lock, 12);
    // Closed throttle: brakes only more than 20 km/h over the target in ordinary driving.
    d.shift_lock = 0;
    c.speed = ee::from_host(30.0f);
    // The brake limit is 25 + 5.556 = 30.556, above the speed of 30, so the car only coasts. With
    // a target of 24 it is 29.556, and the brake goes on.
    f.speed_control(d, ee::from_host(25.0f), F{0xC0000000u});
    EXPECT_EQ(d.throttle.bits, 0u);
    EXPECT_EQ(d.brake.bits, 0u);
    f.speed_control(d, ee::from_host(24.0f), F{0xC0000000u});
    EXPECT_EQ(d.brake.bits, k1.bits);
    // Reset by hand, since speed_control would leave the brake of the last call in place and the
    // next check would prove nothing.
    d.brake = k0;
    d.kind = 3; // pit lane: the target itself is the limit
    f.speed_control(d, ee::from_host(25.0f), F{0xC0000000u});
    EXPECT_EQ(d.brake.bits, k1.bits);
    d.brake = k0;
    d.kind = 0;
    d.last_kind = 4; // braking under way
    f.speed_control(d, ee::from_host(29.0f), F{0xC0000000u});
    EXPECT_EQ(d.brake.bits, k1.bits);
}

TEST(ControlLaws, SteerToNeverOvershootsAndLeavesAnEqualSteering) {
    Built b(1);
    Field& f = b.make();
    Field::Driver& d = *f.drivers[0];
    b.cars.records[0].dt = F{0x3C888889u};
    d.params.steer_rate = ee::from_host(10.0f);
    d.steer = ee::from_host(0.1f);
    // One step is 10 / 60 = 0.167, longer than the way to 0.15, so the target is taken exactly.
    // The next call has farther to go and moves by the whole step, to about -0.017.
    f.steer_to(d, ee::from_host(0.15f));
    EXPECT_EQ(d.steer.bits, ee::from_host(0.15f).bits);
    f.steer_to(d, ee::from_host(-0.3f));
    EXPECT_EQ(d.steer.bits, ee::sub(ee::from_host(0.15f), ee::mul(d.params.steer_rate, F{0x3C888889u})).bits);
    d.steer = F{0x80000000u};
    f.steer_to(d, F{0u}); // -0 and +0 are equal: unchanged
    EXPECT_EQ(d.steer.bits, 0x80000000u);
}

TEST(ControlLaws, HoldSpeedCases) {
    Built b(1);
    Field& f = b.make();
    Field::Driver& d = *f.drivers[0];
    auto& c = b.cars.records[0];
    c.torque_wot = ee::from_host(100.0f);
    c.torque_friction = ee::from_host(-100.0f);
    EXPECT_EQ(f.hold_speed(d, ee::from_host(20.0f)).bits, k1.bits); // no torque range
    c.torque_friction = ee::from_host(-20.0f);
    // The same figure in each gear means that the two calls below differ only in the sign given to
    // the speed.
    c.p.d.gear_speed.fill(ee::from_host(10.0f));
    c.p.mass = ee::from_host(1000.0f);
    c.speed = ee::from_host(20.0f);
    c.gear = 3;
    const F forward = f.hold_speed(d, ee::from_host(20.0f));
    c.gear = 0; // reverse: the speed counts as -20
    const F backward = f.hold_speed(d, ee::from_host(20.0f));
    EXPECT_EQ(backward.bits, ref_hold_speed(c, ee::from_host(20.0f)).bits);
    EXPECT_NE(forward.bits, backward.bits);
    EXPECT_EQ(backward.bits, k1.bits); // far below the speed to hold
}

TEST(ControlLaws, PdSteerClampsAndForgetsItsRate) {
    Built b(1);
    Field& f = b.make();
    Field::Driver& d = *f.drivers[0];
    auto& c = b.cars.records[0];
    c.dt = F{0x3C888889u};
    c.inv_dt = ee::from_host(60.0f);
    f.tables.tuning.wheel_gain = ee::from_host(50.0f);
    d.params.steer_rate = ee::from_host(100.0f);
    d.steer = ee::from_host(0.78f);
    d.steer_speed = ee::from_host(5.0f);
    // The steering ends on its stop, just under pi/4, and the rate is cleared. The returned step
    // is dt × the cleared rate, so it is 0 although the steering itself moved to the stop.
    const F step = f.pd_steer(d, ee::from_host(5.0f), k0, k0, k1, k1);
    EXPECT_EQ(d.steer.bits, 0x3F490FD9u);
    EXPECT_EQ(d.steer_speed.bits, 0u);
    EXPECT_EQ(step.bits, 0u);
    d.steer = ee::from_host(-0.78f);
    d.steer_speed = ee::from_host(-5.0f);
    // Clears the wheel error stored by the first call, which would otherwise count as a change of
    // error in this one.
    d.last_wheel_error = k0;
    f.pd_steer(d, ee::from_host(-5.0f), k0, k0, k1, k1);
    EXPECT_EQ(d.steer.bits, 0xBF490FD9u);
    EXPECT_EQ(d.steer_speed.bits, 0u);
    // A small error moves the steering by dt x the new rate and remembers it.
    d.steer = k0;
    d.steer_speed = k0;
    d.last_wheel_error = k0;
    const F s = f.pd_steer(d, ee::from_host(0.01f), k0, k0, k1, k1);
    EXPECT_EQ(d.last_wheel_error.bits, ee::from_host(0.01f).bits);
    // The steering started at 0, so its new value is the step itself.
    EXPECT_EQ(s.bits, d.steer.bits);
    EXPECT_TRUE(gt(d.steer, k0));
}

TEST(ControlLaws, StopCases) {
    Built b(1);
    Field& f = b.make();
    Field::Driver& d = *f.drivers[0];
    auto& c = b.cars.records[0];
    c.dt = F{0x3C888889u};
    // Still: idle at once.
    d.kind = 6;
    f.stop(d, k0);
    EXPECT_EQ(d.kind, 8);
    EXPECT_EQ(d.brake.bits, 0u);
    // A player's pit car stays in its kind.
    d.kind = 6;
    d.control = 4;
    f.stop(d, k0);
    EXPECT_EQ(d.kind, 6);
    d.control = 2;
    // Slowing finisher: held speed, blended into brake over the last 30 counts.
    c.vel.y = ee::from_host(20.0f);
    c.speed = ee::from_host(20.0f);
    c.torque_wot = ee::from_host(200.0f);
    c.p.d.gear_speed.fill(ee::from_host(10.0f));
    c.p.mass = ee::from_host(1000.0f);
    c.gear = 2;
    // Above 30 counts there is no blend yet. The throttle holds a speed about 0.278 m/s (1 km/h)
    // below the present one, and the brake stays off.
    d.countdown = 40;
    f.stop(d, k0);
    EXPECT_EQ(d.countdown, 39);
    EXPECT_EQ(d.brake.bits, 0u);
    EXPECT_EQ(d.throttle.bits, ref_hold_speed(c, ee::sub(c.speed, F{0x3E8E38E3u})).bits);
    d.countdown = 15;
    f.stop(d, k0);
    // The blend uses the count before it is lowered: 15 / 30 = 0.5. The throttle is half the held
    // one and the brake is (1 - 0.5) × 0.8 = 0.4.
    const F y = ee::mul(ee::from_int(15), F{0x3D088888u});
    EXPECT_EQ(d.throttle.bits, ee::mul(ref_hold_speed(c, ee::sub(c.speed, F{0x3E8E38E3u})), y).bits);
    EXPECT_EQ(d.brake.bits, ee::mul(ee::sub(k1, y), F{0x3F4CCCCCu}).bits);
    EXPECT_EQ(d.countdown, 14);
    // At 0 the brake has its full 0.8 and the count stays at 0 instead of going negative.
    d.countdown = 0;
    f.stop(d, k0);
    EXPECT_EQ(d.brake.bits, 0x3F4CCCCCu);
    EXPECT_EQ(d.countdown, 0);
    // Kind 2 brakes with 0.5 instead of the finisher's 0.8.
    d.kind = 2;
    f.stop(d, k0);
    EXPECT_EQ(d.brake.bits, 0x3F000000u);
}

TEST(ControlLaws, TargetAndLineHeadingOnAStraightLine) {
    Built b(1);
    b.cars.lap = 400.0f;
    Field& f = b.make();
    f.lines.lap = 400.0f;
    f.lines.lines[6] = straight(2.0f);
    Field::Driver& d = *f.drivers[0];
    d.line = 6;
    // The distance along the lap and the position are separate inputs and must agree. The record's
    // pos.y is the ground coordinate that line points call z.
    b.cars.states[0].distance = 50.0f;
    b.cars.records[0].pos.y = ee::from_host(50.0f);
    F dx, dz;
    EXPECT_EQ(f.target(d, 6, ee::from_host(20.0f), dx, dz).bits, ee::from_host(20.0f).bits);
    EXPECT_EQ(dx.bits, ee::from_host(2.0f).bits);
    // The expected point is built as the line builds it, by dividing by the 100 m piece and
    // multiplying back, because the truncated result need not be exactly 70.
    const F z70 = ee::mul(ee::div(ee::from_host(70.0f), ee::from_host(100.0f)), ee::from_host(100.0f));
    EXPECT_EQ(dz.bits, ee::sub(z70, ee::from_host(50.0f)).bits);
    // Too near: the look-ahead grows a metre a pass until the point is more than 4.9999995 m
    // away; the truncated placement leaves 5 m a hair short, so 6 m is taken.
    b.cars.records[0].pos.x = ee::from_host(2.0f);
    EXPECT_EQ(f.target(d, 6, k0, dx, dz).bits, ee::from_host(6.0f).bits);
    EXPECT_TRUE(gt(dz, F{0x409FFFFFu}));
    // The heading of a line along +z is 0; without a line the search gives up after ten passes.
    EXPECT_EQ(f.line_heading(d, 6, ee::from_host(50.0f)).bits, 0u);
    F ex, ez;
    EXPECT_EQ(f.target(d, 5, k0, ex, ez).bits, ee::from_host(9.0f).bits);
    EXPECT_EQ(ex.bits | ez.bits, 0u);
}

// What the steering controller keeps between two calls. Each error is stored so that the next call
// can damp its change, and the fields mirror the driver's steer, steer_speed and last_ values.
struct SteerMemory {
    F steer, steer_speed, wheel, yaw, track, offset, heading;
};

// The damped controller written out; the line point (x, z) and its heading H come from the
// line queries.
F ref_pd_steer(const Tuning& u, const torv::sim::exact::Car& c, F rate, SteerMemory& m, F x, F z, F H, F w, F a,
               F b, F g, F k) {
    // Each damping term multiplies the change since the last call by inv_dt, which turns it into a
    // rate per second. The record supplies inv_dt separately, and the random test draws it
    // independently of dt, so one must not be derived from the other here.
    const F P = c.inv_dt;
    const F Q = c.dt;
    const F O = ee::sub(w, m.steer);
    const F dO = ee::sub(O, m.wheel);
    m.wheel = O;
    const F g1a = ee::mul(u.wheel_gain, O);
    const F g1b = ee::mul(u.wheel_damping, P);
    const F g1c = ee::mul(g1b, dO);
    const F G1 = ee::sub(g1a, g1c);
    const F N = ee::sub(a, b);
    const F dN = ee::sub(N, m.yaw);
    m.yaw = N;
    const F g2a = ee::mul(u.yaw_damping, P);
    const F g2b = ee::mul(g2a, dN);
    F G2 = ee::add(G1, g2b);
    // The boost applies only while b falls short of a in the direction of a. With a = 1 and b =
    // 0.4 the error of 0.6 is boosted, but with b = 1.5 or a = 0 it is not.
    const bool beyond = (gt(a, k0) && lt(b, a)) || (lt(a, k0) && lt(a, b));
    if (beyond) {
        const F yb = ee::mul(u.yaw_boost, N);
        const F ybk = ee::mul(yb, k);
        G2 = ee::add(G2, ybk);
    }
    // The direction of travel uses the same sense as a heading: 0 along +z, with x negated.
    // Comparing it and the car's own heading with the line gives two separate angles, since a
    // sliding car does not travel where it points.
    const F track = ai::atan2(F{c.vel.x.bits ^ 0x80000000u}, c.vel.y);
    const F At = angle_between(H, track);
    const F Ah = angle_between(H, c.heading);
    // The vector from the line point to the car is projected onto the direction across the line,
    // which gives the sideways offset. For a heading of 0 this is simply pos.x - x.
    const F ex = ee::sub(c.pos.x, x);
    const F ch = ee::cos(H);
    const F l1 = ee::mul(ex, ch);
    const F ez = ee::sub(c.pos.y, z);
    const F sh = ee::sin(H);
    const F l2 = ee::mul(ez, sh);
    F L = ee::add(l1, l2);
    // A clamp takes its lower bound first (it decides when a negative limit empties the range).
    if (lt(L, F{u.offset_limit.bits ^ 0x80000000u}))
        L = F{u.offset_limit.bits ^ 0x80000000u};
    else if (gt(L, u.offset_limit))
        L = u.offset_limit;
    const F dAt = ee::sub(At, m.track);
    m.track = At;
    const F g3a = ee::mul(u.track_damping, P);
    const F g3b = ee::mul(g3a, dAt);
    const F G3 = ee::add(G2, g3b);
    const F dL = ee::sub(L, m.offset);
    // The clamped offset is what is remembered, so a car that stays beyond the limit on one side
    // gets no damping from its offset.
    m.offset = L;
    // Gains and dampings enter in this fixed order with these signs. Each sum rounds, so
    // collecting the terms differently would change bits.
    const F g4 = ee::mul(u.track_gain, At);
    const F G4 = ee::add(G3, g4);
    const F dAh = ee::sub(Ah, m.heading);
    m.heading = Ah;
    const F g5a = ee::mul(u.offset_damping, P);
    const F g5b = ee::mul(g5a, dL);
    const F G5 = ee::sub(G4, g5b);
    const F g6a = ee::mul(u.offset_gain, L);
    const F g6b = ee::mul(g6a, g);
    const F G6 = ee::add(G5, g6b);
    const F g7a = ee::mul(u.heading_damping, P);
    const F g7b = ee::mul(g7a, dAh);
    const F G7 = ee::sub(G6, g7b);
    const F g8 = ee::mul(u.heading_gain, Ah);
    const F G8 = ee::sub(G7, g8);
    const F rd = ee::mul(u.rate_damping, m.steer_speed);
    const F M = ee::sub(G8, rd);
    const F mq = ee::mul(M, Q);
    // The new rate is the old one plus acceleration × dt, held to the driver's steering rate. The
    // rate damping above uses the old rate.
    F R = ee::add(m.steer_speed, mq);
    if (lt(R, F{rate.bits ^ 0x80000000u}))
        R = F{rate.bits ^ 0x80000000u};
    else if (gt(R, rate))
        R = rate;
    const F qr = ee::mul(Q, R);
    F J = ee::add(m.steer, qr);
    // At the stop the steering keeps its sign and loses its rate, so it does not go on pushing
    // against the stop in later calls.
    if (!ee::is_zero(J) && gt(mag(J), F{0x3F490FD9u})) {
        J = F{(J.bits & 0x80000000u) | 0x3F490FD9u};
        R = k0;
    }
    m.steer = J;
    m.steer_speed = R;
    return ee::mul(Q, R);
}

TEST(ControlLaws, PdSteerMatchesItsRulesOnRandomRecords) {
    Built b(1);
    b.cars.lap = 400.0f;
    Field& f = b.make();
    f.lines.lap = 400.0f;
    auto& pts = f.lines.lines[6];
    pts = straight();
    // Moving 30 m sideways over each 100 m gives the line a heading other than 0, so both the sine
    // and the cosine matter in the offset.
    for (std::size_t i = 0; i < 4; ++i) pts[i].x = ee::from_host(30.0f * static_cast<float>(i)); // a slanted line
    Field::Driver& d = *f.drivers[0];
    d.line = 6;
    auto& c = b.cars.records[0];
    auto& u = f.tables.tuning;
    EeRandom r(99);
    SteerMemory m{};
    for (int i = 0; i < 5000; ++i) {
        for (F* p : {&u.wheel_gain, &u.yaw_boost, &u.track_gain, &u.offset_gain, &u.heading_gain, &u.rate_damping,
                     &u.wheel_damping, &u.yaw_damping, &u.track_damping, &u.offset_damping, &u.heading_damping})
            *p = r.f(-2.0f, 2.0f);
        u.offset_limit = r.f(0.0f, 5.0f);
        c.dt = r.f(0.0f, 0.05f);
        c.inv_dt = r.f(0.0f, 100.0f);
        c.vel.x = r.f(-30.0f, 30.0f);
        c.vel.y = r.f(-30.0f, 30.0f);
        c.heading = r.f(-7.0f, 7.0f);
        c.pos.x = r.f(-50.0f, 50.0f);
        c.pos.y = r.f(0.0f, 400.0f);
        b.cars.states[0].distance = ee::to_host(r.f(0.0f, 399.0f));
        d.params.steer_rate = r.f(0.0f, 10.0f);
        // Errors usually carry over from one round to the next, so the damping terms work on real
        // history. An occasional wipe tests a fresh start.
        if (r.u(8) == 0) m = SteerMemory{};
        m.steer = r.f(-1.0f, 1.0f);
        // The driver is loaded from the reference's memory before each call, so both sides start
        // from identical values.
        d.steer = m.steer;
        d.steer_speed = m.steer_speed;
        d.last_wheel_error = m.wheel;
        d.last_yaw_error = m.yaw;
        d.last_track_angle = m.track;
        d.last_offset = m.offset;
        d.last_heading_angle = m.heading;
        const F s = ee::from_host(b.cars.states[0].distance);
        F x = c.pos.x, z = c.pos.y, y = c.pos.z;
        // The point and the heading come from the field's own line queries. This test therefore
        // covers the controller's arithmetic and not the placement on the line.
        f.lines.place(6, d.segment, s, x, z, y);
        const F H = f.line_heading(d, 6, s);
        const F w = r.f(-1.0f, 1.0f), a = r.f(-2.0f, 2.0f), yb = r.f(-2.0f, 2.0f), g = r.f(0.0f, 1.0f),
                k = r.f(0.0f, 3.0f);
        const F want = ref_pd_steer(u, c, d.params.steer_rate, m, x, z, H, w, a, yb, g, k);
        ASSERT_EQ(f.pd_steer(d, w, a, yb, g, k).bits, want.bits) << i;
        ASSERT_EQ(d.steer.bits, m.steer.bits);
        ASSERT_EQ(d.steer_speed.bits, m.steer_speed.bits);
        ASSERT_EQ(d.last_offset.bits, m.offset.bits);
        ASSERT_EQ(d.last_heading_angle.bits, m.heading.bits);
    }
}

// ---- corner speed and braking ----

// The corner speed of a plain car (no marks, no wear, no tables) written out.
F ref_corner_speed(const torv::sim::exact::Car& c, const Params& p, const LinePoint& pt, bool japan, F skill0,
                   int control) {
    // The front axle uses tire index 0 and the rear index 16. Both are capped at the last block,
    // 5, and the test draws indices up to 8 to reach the cap.
    const auto& tf = c.p.tire[std::min<int>(c.p.tire_index[0], 5)];
    const auto& tr = c.p.tire[std::min<int>(c.p.tire_index[16], 5)];
    const F kf = tf.mu[0], kr = tr.mu[0], bf = tf.grip, br = tr.grip;
    const F w = p.front_weight;
    // The surface factor applies to controls 1 and 2, and other drivers get 1.0.
    const F a = control == 1 || control == 2 ? p.surface_grip[std::min<int>(c.p.tire_index[0] % 3, 2)] : k1;
    // Grip is the sum of both axles, each weighted by its share of the weight: w × front + (1 - w)
    // × rear.
    const F wk = ee::mul(w, kf);
    const F wkb = ee::mul(wk, bf);
    const F Fs = ee::mul(wkb, a);
    const F ow = ee::sub(k1, w);
    const F kow = ee::mul(kr, ow);
    const F bk = ee::mul(br, kow);
    const F Rs = ee::mul(bk, a);
    const F G = ee::add(Fs, Rs);
    F X;
    // The sign of the radius is the side of the turn. Bank helps only when its sign is opposite,
    // by dividing by a number below 1: a radius of 50 with a bank of -0.1 divides by 0.900 and
    // raises X by about 11 percent. Bank of the other sign changes nothing.
    if (!lt(pt.radius, k0)) {
        X = ee::mul(G, pt.radius);
        if (lt(pt.bank, k0)) {
            const F sb = ee::sin(pt.bank);
            const F dn = ee::add(k1, sb);
            X = ee::div(X, dn);
        }
    } else {
        X = ee::mul(G, mag(pt.radius));
        if (gt(pt.bank, k0)) {
            const F sb = ee::sin(pt.bank);
            const F dn = ee::sub(k1, sb);
            X = ee::div(X, dn);
        }
    }
    const F cb = japan || pt.crest ? k0 : p.grip_bonus;
    F M = ee::add(k1, cb);
    F v;
    // Downforce depends on the speed being sought, so the speed is refined in exactly three
    // passes. With X = 400, downforce 0.001 and no bonus they give 20.0, 23.66 and 24.98. More
    // passes would give a different result.
    for (int i = 0; i < 3; ++i) {
        const F xm = ee::mul(X, M);
        v = ee::sqrt(xm);
        const F dv = ee::mul(p.downforce, v);
        const F dvv = ee::mul(dv, v);
        const F one = ee::add(k1, dvv);
        M = ee::add(one, cb);
    }
    const F q = control != 0 || japan ? skill0 : k1;
    const F U = ee::mul(p.speed_scale, q);
    // A unit of the point's offset is worth 0.2778 m/s (1 km/h), so an offset of 18 adds 5.0 m/s.
    const F off = ee::mul(ee::from_int(pt.speed_offset), F{0x3E8E38E3u});
    const F o = ee::add(p.speed_offset, off);
    const F vu = ee::mul(v, U);
    const F s = ee::add(vu, o);
    // The top speed is tested before the floor of about 5.556 m/s, so a car whose top speed lies
    // below the floor gets its top speed.
    if (lt(c.p.top_speed, s)) return c.p.top_speed;
    if (lt(s, F{0x40B1C71Bu})) return F{0x40B1C71Bu};
    return s;
}

TEST(CornerSpeed, MatchesItsRulesOnRandomRecords) {
    Built b(1);
    Field& f = b.make();
    Field::Driver& d = *f.drivers[0];
    auto& c = b.cars.records[0];
    d.wheel_layout.wheels = rules::default_wheel_layout();
    d.line = 6;
    EeRandom r(2026);
    f.lines.lines[6].assign(3, LinePoint{});
    for (int i = 0; i < 5000; ++i) {
        for (auto& t : c.p.tire) {
            t.grip = r.f(0.0f, 2.0f);
            t.mu[0] = r.f(0.0f, 2.0f);
        }
        c.p.tire_index[0] = static_cast<std::uint8_t>(r.u(9));
        c.p.tire_index[16] = static_cast<std::uint8_t>(r.u(9));
        c.p.top_speed = r.f(10.0f, 100.0f);
        d.params.front_weight = r.f(0.0f, 1.0f);
        d.params.downforce = r.f(0.0f, 0.01f);
        d.params.grip_bonus = r.f(0.0f, 0.5f);
        d.params.speed_scale = r.f(0.5f, 1.5f);
        d.params.speed_offset = r.f(-5.0f, 5.0f);
        for (auto& g : d.params.surface_grip) g = r.f(0.5f, 1.5f);
        d.skill[0] = r.f(0.5f, 1.5f);
        d.control = static_cast<int>(r.u(3));
        b.cars.japan_flag = r.u(2) != 0;
        // Only the point used in this round is refilled. The others keep older values, so reading
        // the wrong point would show.
        LinePoint& pt = f.lines.lines[6][static_cast<std::size_t>(i % 3)];
        pt.radius = r.f(-300.0f, 300.0f);
        pt.bank = r.f(-0.3f, 0.3f);
        pt.crest = static_cast<std::uint8_t>(r.u(2));
        pt.speed_offset = static_cast<std::int8_t>(static_cast<int>(r.u(256)) - 128);
        const F want = ref_corner_speed(c, d.params, pt, b.cars.japan_flag, d.skill[0], d.control);
        // Index 3 × k + (i mod 3) wraps by the remainder.
        ASSERT_EQ(f.corner_speed(d, static_cast<std::size_t>(3 * (i % 5) + i % 3)).bits, want.bits) << i;
    }
}

// One driver on a three-point line with a corner at point 1 and a plain car.
struct CornerRig {
    // The pointers f and d lead into the field that b owns. Calling b.make() again would replace
    // that field and leave both dangling.
    Built b{2};
    Field* f = nullptr;
    Field::Driver* d = nullptr;
    CornerRig() {
        b.cars.lap = 300.0f;
        f = &b.make();
        f->lines.lap = 300.0f;
        auto& pts = f->lines.lines[6];
        pts.assign(3, LinePoint{});
        for (std::size_t i = 0; i < 3; ++i) pts[i].distance = ee::from_host(100.0f * static_cast<float>(i));
        pts[1].mode = 1;
        pts[1].radius = ee::from_host(50.0f);
        pts[1].z = ee::from_host(100.0f);
        d = f->drivers[0].get();
        d->line = 6;
        // Starts from default parameters, so a test depends only on what it sets itself.
        d->params = Params{};
        d->wheel_layout.wheels = rules::default_wheel_layout();
        auto& c = b.cars.records[0];
        c.p.top_speed = ee::from_host(80.0f);
        // Grip, friction, peak and wear of 1 drop out of the products, which leaves distances that
        // can be worked out by hand.
        for (auto& t : c.p.tire) {
            t.grip = k1;
            t.mu.fill(k1);
            t.brake_peak = k1;
        }
        c.p.cam_offset = {k1, k1};
        c.p.brake_coef = ee::from_host(0.001f);
        for (auto& w : c.w) w.wear_grip = k1;
    }
};

TEST(CornerSpeed, CutsFirstFloorsAndKeepsTheBonusApart) {
    CornerRig g;
    auto& c = g.b.cars.records[0];
    auto& pt = g.f->lines.lines[6][1];
    c.p.top_speed = ee::from_host(3.0f); // below the floor: the cut comes first
    EXPECT_EQ(g.f->corner_speed(*g.d, 1).bits, ee::from_host(3.0f).bits);
    c.p.top_speed = ee::from_host(80.0f);
    pt.radius = ee::from_host(1.0f);
    // A radius of 1 m gives a speed far below the floor, which is then returned.
    EXPECT_EQ(g.f->corner_speed(*g.d, 1).bits, 0x40B1C71Bu);
    pt.radius = ee::from_host(50.0f);
    g.d->params.grip_bonus = ee::from_host(0.5f);
    const F with = g.f->corner_speed(*g.d, 1);
    g.b.cars.japan_flag = true;
    const F japan = g.f->corner_speed(*g.d, 1);
    g.b.cars.japan_flag = false;
    pt.crest = 1;
    const F crest = g.f->corner_speed(*g.d, 1);
    EXPECT_TRUE(gt(with, japan));
    EXPECT_EQ(japan.bits, crest.bits);
    // The pace figure: a player shadow takes skill[0] only in the Japanese release.
    pt.crest = 0;
    g.d->control = 0;
    g.d->skill[0] = ee::from_host(0.5f);
    // Control 0 is paced at 1.0 and ignores its skill of 0.5. With the Japanese flag the same
    // driver takes the 0.5 and becomes slower.
    const F shadow = g.f->corner_speed(*g.d, 1);
    g.b.cars.japan_flag = true;
    const F shadow_japan = g.f->corner_speed(*g.d, 1);
    EXPECT_TRUE(gt(shadow, with) || shadow.bits == with.bits); // 1.0 against the driver's skill
    EXPECT_TRUE(lt(shadow_japan, japan));
}

// The braking law written out over a copy of the driver; the corner speeds of a shift and the
// B-Vex experience come from the field (each checked on its own).
F ref_braking(const Field& f, const FakeCars& cars, Field::Driver& d, Field& mutable_field) {
    // The state is rebuilt on each call: 0 for nothing near, 1 for a braking point coming up, 2
    // for braking. It is cleared before the early returns so that they can't leave an old state
    // behind.
    d.braking_state = 0;
    if (d.line == 4) return k1;
    const auto& pts = f.lines.lines[static_cast<std::size_t>(d.line & 7)];
    const std::int32_t n = static_cast<std::int32_t>(pts.size());
    if (n == 0) return k1;
    const auto& c = cars.records[0];
    const float L = f.lines.lap;
    const float P = ee::to_host(d.position);
    const std::int32_t h = d.segment;
    std::int32_t to = -1;
    // Around the finish line, segment 0 with a position past half a lap means the car is still on
    // the closing stretch, so it belongs to n. Once the position falls below half a lap, n becomes
    // 0 without a shift. Otherwise the segment moves by one step a call at most.
    if (h == 0 && P > L * 0.5f)
        to = n;
    else if (h >= 0 && h < n && P >= ee::to_host(pts[static_cast<std::size_t>(h)].distance))
        to = h + 1;
    else if (h != 0) {
        if (P < L * 0.5f && h == n)
            d.segment = 0;
        else if (h > n || h < 0) {
        } else if (P < ee::to_host(pts[static_cast<std::size_t>(h - 1)].distance))
            to = h - 1;
    }
    if (to >= 0) {
        d.segment = to;
        // The corner just passed counts when the car kept more than its corner speed less 8.33 m/s
        // (30 km/h). This has to be judged before bookkeeping_shift, which changes last_kind.
        const F lim = ee::sub(d.last_speed, F{0x41055554u});
        if (d.control == 1 && d.kind == 0 && (d.last_kind == 1 || d.last_kind == 2) && gt(c.speed, lim))
            mutable_field.bvex_experience(d, 0, d.last_speed);
        mutable_field.bookkeeping_shift(d);
    }
    std::size_t k = d.segment == n ? 0 : static_cast<std::size_t>(d.segment);
    // A segment of -1 becomes a huge number in the cast, so this one test catches both -1 and
    // values beyond the line.
    if (k >= pts.size()) k = 0;
    // An offset of -128 marks a point to pass over, and the next one is used, wrapping at the end.
    // Only one point is passed over, even if the next is marked too.
    if (pts[k].speed_offset == -128) k = (k + 1) % pts.size();
    const LinePoint& pt = pts[k];
    F result = k1;
    // Once braking is under way the distance is not worked out again, and the answer is the full
    // 1.0 with state 2.
    if (d.last_kind == 3 || d.last_kind == 4) {
        d.braking_state = 2;
    } else if (d.next_kind != 0 && lt(d.next_speed, c.speed)) {
        const Tuning& u = f.tables.tuning;
        F q = d.control != 0 ? d.skill[1] : k1;
        // The random part applies only when the tuning asks for it, the field has stepped, and the
        // driver is of control 1 or 2 in ordinary driving. It moves the skill by a draw between
        // two limits that are themselves read at that skill.
        if (u.braking_draw != 0 && f.stepped && (d.control == 1 || d.control == 2) && d.kind == 0) {
            const F lo = u.braking_low.at(d.skill[1]);
            const F hi = u.braking_high.at(d.skill[1]);
            const F dr = ref_draw(d.random, lo, hi);
            q = ee::add(d.skill[1], dr);
        }
        F fac = ee::mul(d.params.brake_factor, q);
        if (d.control == 1 && d.kind == 0) fac = ee::mul(fac, d.pace_braking);
        // In C++ the remainder of a negative number is negative, so 24 is added and the remainder
        // taken again. A surface of -10 becomes 14.
        const int surface = ((pt.surface % 24) + 24) % 24;
        const int ci = (core_surface(surface) & 15);
        const auto& blk = c.p.tire[std::min<int>(c.p.tire_index[static_cast<std::size_t>(ci)], 5)];
        const F kk = blk.mu[static_cast<std::size_t>(ci)];
        const F e = blk.brake_peak;
        F a = k1;
        if (d.control == 1 || d.control == 2 || d.kind != 0)
            a = d.params.surface_grip[std::min<int>(c.p.tire_index[static_cast<std::size_t>(ci)] % 3, 2)];
        F g = ee::mul(kk, a);
        // The rig's braking entry is the front axle; without the program's tables the load is
        // the car record's own.
        const F load = f.tables.loaded ? cars.extras[0].steer.axle_weight[0] : c.p.xe54;
        // The grip is scaled by the load table at half the weight over the axle load. An empty
        // table or a zero load skips this, which also avoids dividing by zero.
        if (blk.load_curve.n > 0 && !ee::is_zero(load)) {
            const F wh = ee::mul(c.p.weight, F{0x3F000000u});
            const F ratio = ee::div(wh, load);
            // The table has room for four entries, and a larger count must not read past them.
            const std::int16_t used = std::min<std::int16_t>(blk.load_curve.n, 4);
            const F lf = torv::sim::exact::lookup_bisect(used, blk.load_curve.x.data(), blk.load_curve.y.data(), ratio);
            g = ee::mul(g, lf);
        }
        const F ge = ee::mul(g, e);
        F D = ee::mul(ge, c.p.cam_offset[0]);
        // Unless bit 0x10 is set, the grip takes the mean wear of the front wheels. The sum is
        // multiplied in before the division, and this order decides the rounding.
        if ((c.x535 & 0x10) == 0) {
            F sum = k0;
            int count = 0;
            for (int i = 0; i < 2; ++i) { // the steered fronts of the rig's layout
                sum = ee::add(sum, c.w[static_cast<std::size_t>(i)].wear_grip);
                ++count;
            }
            const F ds = ee::mul(D, sum);
            D = ee::div(ds, ee::from_int(count));
        }
        // Only a crest removes the bonus here. Unlike the corner speed, braking keeps it under the
        // Japanese flag.
        const F cb = pt.crest ? k0 : d.params.grip_bonus;
        const F v = c.speed;
        const F E = d.next_speed;
        const F dv = ee::mul(d.params.downforce, v);
        const F dvv = ee::mul(dv, v);
        const F a1 = ee::add(k1, dvv);
        const F A = ee::add(a1, cb);
        const F de = ee::mul(d.params.downforce, E);
        const F dee = ee::mul(de, E);
        const F b1 = ee::add(k1, dee);
        const F B = ee::add(cb, b1);
        // The distance is (v² - E²) / (2 × 9.8 × grip), with downforce averaged between the two
        // speeds. With grip 1 and no downforce or slope, slowing from 30 to 10 takes 800 / 19.6 =
        // 40.8 m. The factors 0.5 and 2 stay separate to follow the operations step by step.
        const F dg = ee::mul(D, F{0x411CCCCCu});
        const F ab = ee::add(A, B);
        const F n1 = ee::mul(dg, ab);
        F N = ee::mul(n1, F{0x3F000000u});
        N = ee::mul(N, F{0x40000000u});
        F kq = ee::div(k1, N);
        // brake_coef is a lower bound on the distance per unit of speed squared, so more grip
        // stops helping at that point.
        if (lt(kq, c.p.brake_coef)) kq = c.p.brake_coef;
        const F vpe = ee::add(v, E);
        const F vme = ee::sub(v, E);
        const F sq = ee::mul(vpe, vme);
        const F sp = ee::sin(pt.pitch);
        const F osp = ee::sub(k1, sp);
        const F ko = ee::mul(kq, osp);
        F dist = ee::mul(sq, ko);
        if (ee::is_zero(dist)) dist = k0;
        if (!(d.control == 1 || d.control == 2) && d.kind == 0) dist = ee::add(dist, v);
        const F bp = ee::mul(ee::from_int(pt.brake_percent), F{0x3C23D70Au});
        // The point's percentage stretches or shrinks the distance, but never below a tenth. A
        // value of 50 gives 1.5, and -100 gives 0, which is raised to 0.1.
        F fb = ee::add(k1, bp);
        if (!gt(fb, k0) || lt(fb, F{0x3DCCCCCCu})) fb = F{0x3DCCCCCCu};
        dist = ee::mul(dist, fb);
        // A factor above 1 shortens the distance directly. One below 1 leaves it alone and opens a
        // lift zone before it instead.
        if (gt(fac, k1)) dist = ee::div(dist, fac);
        // In company a driver brakes earlier: by the length of the train, by 10 m when in contact
        // and by 8 m more when the car it follows is in contact. The contact parts wait until the
        // cooldown is over.
        if ((f.pace.solo & 1) == 0 && (d.control == 1 || d.control == 2)) {
            const Field::Near& nr = f.near[0];
            dist = ee::add(dist, ee::from_int(nr.train));
            if (d.cooldown == 0) {
                if (ee::compare(nr.contact, F{}) > 0) dist = ee::add(dist, F{0x41200000u});
                if (nr.follow >= 0 && static_cast<std::size_t>(nr.follow) < f.near.size() &&
                    ee::compare(f.near[static_cast<std::size_t>(nr.follow)].contact, F{}) > 0)
                    dist = ee::add(dist, F{0x41000000u});
            }
        }
        const F px = ee::sub(pt.x, c.pos.x);
        const F pz = ee::sub(pt.z, c.pos.y);
        const F px2 = ee::mul(px, px);
        const F pz2 = ee::mul(pz, pz);
        const F t = ee::sqrt(ee::add(px2, pz2));
        if (lt(dist, t)) {
            F m = k0;
            // The lift zone is dist × (1 / factor - 1) long and the throttle falls evenly across
            // it. With a factor of 0.5 and a distance of 40 m the zone is 40 m, so 10 m before the
            // braking point the result is 10 / 40 = 0.25.
            if (lt(fac, k1)) {
                const F inv = ee::div(k1, fac);
                const F im = ee::sub(inv, k1);
                m = ee::mul(dist, im);
            }
            const F gap = ee::sub(t, dist);
            if (lt(gap, ee::add(m, F{0x41C80000u}))) d.braking_state = 1;
            if (gt(m, k0) && lt(gap, m)) result = ee::div(gap, m);
        } else {
            // Kind 3 or 4 records that braking has begun, and the next call takes the short path
            // above. The earlier kind decides which: 0 becomes 3 and anything else 4.
            d.last_kind = d.last_kind != 0 ? 4 : 3;
            d.braking_state = 2;
            if (d.control == 1 && d.kind == 0) mutable_field.bvex_experience(d, 1, c.speed);
        }
    }
    if (d.line == 3) return result;
    // The throttle limit scales the engine's torque but not its friction. With 0.5, a torque of
    // 100 and a friction of -20, the share is (50 - 20) / (100 - 20) = 0.375. A scale of 1 or more
    // changes nothing, and a zero torque sum skips the division.
    const F z = d.params.throttle_scale;
    if (!lt(z, k1)) return result;
    const F T = ee::add(c.torque_wot, c.torque_friction);
    if (ee::is_zero(T)) return result;
    const F zw = ee::mul(z, c.torque_wot);
    const F top = ee::add(zw, c.torque_friction);
    const F share = ee::div(top, T);
    return ee::mul(result, share);
}

TEST(Braking, MatchesItsRulesOnRandomRecords) {
    Built b(2);
    b.cars.lap = 600.0f;
    Field& f = b.make();
    f.lines.lap = 600.0f;
    Field::Driver& d = *f.drivers[0];
    d.wheel_layout.wheels = rules::default_wheel_layout();
    d.wheel_layout.wheels.bytes[43] = d.wheel_layout.wheels.bytes[44] = 1;
    auto& c = b.cars.records[0];
    auto& u = f.tables.tuning;
    u.braking_draw = 1;
    u.braking_low = {ee::from_host(0.5f), ee::from_host(1.5f), ee::from_host(-0.1f), ee::from_host(0.0f)};
    u.braking_high = {ee::from_host(0.5f), ee::from_host(1.5f), ee::from_host(0.0f), ee::from_host(0.1f)};
    EeRandom r(4242);
    for (int i = 0; i < 20000; ++i) {
        for (int line : {3, 4, 6}) {
            auto& pts = f.lines.lines[static_cast<std::size_t>(line)];
            // From 0 to 4 points, so empty lines and lines shorter than the segment occur.
            // Distances may also repeat, since a step of 0 is allowed.
            pts.assign(r.u(5), LinePoint{});
            float at = 0;
            for (auto& p : pts) {
                at += static_cast<float>(r.u(200));
                p.distance = ee::from_host(at);
                p.mode = static_cast<std::uint8_t>(r.u(3));
                p.speed_offset = static_cast<std::int8_t>(r.u(3) == 0 ? -128 : static_cast<int>(r.u(40)) - 20);
                p.brake_percent = static_cast<std::int8_t>(static_cast<int>(r.u(256)) - 128);
                p.surface = static_cast<std::int32_t>(r.u(60)) - 10;
                p.crest = static_cast<std::uint8_t>(r.u(2));
                p.x = r.f(-300.0f, 300.0f);
                p.z = r.f(-300.0f, 300.0f);
                p.radius = r.f(-200.0f, 200.0f);
                p.pitch = r.f(-0.3f, 0.3f);
            }
        }
        d.line = std::array<int, 4>{3, 4, 6, 6}[r.u(4)];
        d.control = static_cast<int>(r.u(3));
        d.kind = static_cast<int>(r.u(3));
        // Drawn from -1 to 5, so segments before the line, on it and beyond its end are all tried.
        d.segment = static_cast<int>(r.u(7)) - 1;
        d.last_kind = static_cast<int>(r.u(5));
        d.next_kind = static_cast<int>(r.u(3));
        d.next_speed = r.f(0.0f, 60.0f);
        d.last_speed = r.f(0.0f, 60.0f);
        d.random = static_cast<std::uint16_t>(r.u(0x8000));
        d.position = ee::from_host(static_cast<float>(r.u(600)));
        d.cooldown = static_cast<std::int16_t>(r.u(2));
        for (auto& s : d.skill) s = r.f(0.5f, 1.5f);
        d.pace_braking = r.f(0.5f, 1.5f);
        d.params.brake_factor = r.f(0.5f, 1.5f);
        d.params.downforce = r.f(0.0f, 0.01f);
        d.params.grip_bonus = r.f(0.0f, 0.5f);
        d.params.throttle_scale = r.f(0.5f, 1.5f);
        for (auto& g : d.params.surface_grip) g = r.f(0.5f, 1.5f);
        f.near[0].train = static_cast<int>(r.u(4));
        f.near[0].contact = ee::from_int(static_cast<int>(r.u(3)) - 1);
        f.near[0].follow = static_cast<int>(r.u(4)) - 1;
        f.near[1].contact = ee::from_int(static_cast<int>(r.u(2)));
        f.pace.solo = static_cast<std::uint8_t>(r.u(2));
        c.speed = r.f(0.0f, 80.0f);
        c.pos.x = r.f(-300.0f, 300.0f);
        c.pos.y = r.f(-300.0f, 300.0f);
        c.p.top_speed = r.f(20.0f, 90.0f);
        c.p.brake_coef = r.f(0.0f, 0.01f);
        c.p.weight = r.f(5000.0f, 20000.0f);
        c.p.cam_offset = {r.f(0.5f, 1.5f), r.f(0.5f, 1.5f)};
        c.torque_wot = r.f(0.0f, 500.0f);
        c.torque_friction = r.f(-100.0f, 0.0f);
        c.x535 = static_cast<std::uint8_t>(r.u(2) * 0x10);
        for (auto& w : c.w) w.wear_grip = r.f(0.5f, 1.0f);
        for (auto& t : c.p.tire) {
            for (auto& m : t.mu) m = r.f(0.5f, 1.5f);
            t.brake_peak = r.f(0.5f, 1.5f);
            t.load_curve.n = static_cast<std::int16_t>(static_cast<int>(r.u(8)) - 1);
            for (std::size_t k = 0; k < 4; ++k) {
                t.load_curve.x[k] = ee::from_host(0.5f * static_cast<float>(k));
                t.load_curve.y[k] = r.f(0.5f, 1.5f);
            }
        }
        for (auto& t : c.p.tire_index) t = static_cast<std::uint8_t>(r.u(8));
        b.cars.extras[0].steer.axle_weight = {r.f(0.0f, 8000.0f), r.f(0.0f, 8000.0f)};
        c.p.xe54 = r.u(8) == 0 ? k0 : r.f(0.0f, 8000.0f);
        c.p.xe58 = r.f(0.0f, 8000.0f);
        f.tables.loaded = false;
        // The copy is taken before either side runs, because both the law and the transcription
        // move the segment and may change the kinds and speeds.
        Field::Driver want = d;
        const F expect = ref_braking(f, b.cars, want, f);
        const auto kept = d.bvex_record;
        d.bvex_record = kept;
        want.bvex_record = kept;
        const F got = f.braking(d);
        ASSERT_EQ(got.bits, expect.bits) << i;
        ASSERT_EQ(d.segment, want.segment) << i;
        ASSERT_EQ(d.last_kind, want.last_kind) << i;
        ASSERT_EQ(d.next_kind, want.next_kind) << i;
        ASSERT_EQ(d.next_speed.bits, want.next_speed.bits) << i;
        ASSERT_EQ(d.braking_state, want.braking_state) << i;
        ASSERT_EQ(d.random, want.random) << i;
    }
}

TEST(Braking, PitBoxLineAndEmptyLineGiveFullThrottle) {
    CornerRig g;
    // The state is set to something other than 0 first, to show that the early return clears it.
    g.d->braking_state = 2;
    g.d->line = 4;
    EXPECT_EQ(g.f->braking(*g.d).bits, k1.bits);
    EXPECT_EQ(g.d->braking_state, 0);
    g.d->line = 5; // no points
    g.d->braking_state = 1;
    EXPECT_EQ(g.f->braking(*g.d).bits, k1.bits);
    EXPECT_EQ(g.d->braking_state, 0);
}

TEST(Braking, SegmentAdvanceFollowsItsFourCases) {
    CornerRig g;
    Field::Driver& d = *g.d;
    d.position = ee::from_host(200.0f); // segment 0 past half a lap: shift to n
    d.segment = 0;
    // A shift changes the driver's random value, so comparing it before and after tells whether a
    // shift took place or only the segment number moved.
    const std::uint16_t r0 = d.random;
    g.f->braking(d);
    EXPECT_EQ(d.segment, 3);
    EXPECT_NE(d.random, r0);
    d.position = ee::from_host(100.0f); // segment n below half a lap: 0, no shift
    const std::uint16_t r1 = d.random;
    g.f->braking(d);
    EXPECT_EQ(d.segment, 0);
    EXPECT_EQ(d.random, r1);
    d.position = ee::from_host(120.0f); // at or past point h: h + 1, twice over two calls
    g.f->braking(d);
    EXPECT_EQ(d.segment, 1);
    g.f->braking(d);
    EXPECT_EQ(d.segment, 2);
    EXPECT_EQ(d.last_kind, 1);
    d.position = ee::from_host(90.0f); // below point h - 1: back one
    g.f->braking(d);
    EXPECT_EQ(d.segment, 1);
    d.segment = 9; // beyond n: stays
    d.position = ee::from_host(250.0f);
    g.f->braking(d);
    EXPECT_EQ(d.segment, 9);
}

TEST(Braking, FactorPercentAndThrottleScale) {
    CornerRig g;
    Field::Driver& d = *g.d;
    auto& c = g.b.cars.records[0];
    auto& pt = g.f->lines.lines[6][1];
    d.position = ee::from_host(50.0f);
    d.segment = 1;
    d.next_kind = 1;
    d.next_speed = ee::from_host(10.0f);
    d.last_kind = 0;
    c.speed = ee::from_host(30.0f);
    c.pos.y = ee::from_host(0.0f);
    g.f->braking(d);
    const float plain = d.brake_distance;
    EXPECT_EQ(d.braking_state, 0); // 100 m away, far beyond the need plus 25 m
    EXPECT_GT(plain, 0.0f);
    // A factor of exactly 1.0 neither divides nor adds a margin; below it the lift zone appears.
    d.params.brake_factor = ee::from_host(0.5f);
    // The car is put 10 m before the point where braking must begin. With a factor of 0.5 the lift
    // zone is as long as the braking distance, so the throttle falls to about 10 / plain.
    c.pos.y = ee::from_host(100.0f - plain - 10.0f);
    const F lift = g.f->braking(d);
    EXPECT_EQ(d.brake_distance, plain);
    const F dd = ee::from_host(plain);
    const F m = ee::mul(dd, ee::sub(ee::div(k1, d.params.brake_factor), k1));
    const F t = ee::from_host(d.point_distance);
    EXPECT_EQ(lift.bits, ee::div(ee::sub(t, dd), m).bits);
    EXPECT_EQ(d.braking_state, 1);
    d.params.brake_factor = ee::from_host(2.0f);
    g.f->braking(d);
    // A factor of 2 halves the distance, and no lift zone is added.
    EXPECT_EQ(d.brake_distance, ee::to_host(ee::div(dd, ee::from_host(2.0f))));
    d.params.brake_factor = k1;
    // A percentage of -100 gives the least share.
    pt.brake_percent = -100;
    g.f->braking(d);
    EXPECT_EQ(d.brake_distance, ee::to_host(ee::mul(dd, F{0x3DCCCCCCu})));
    pt.brake_percent = 0;
    // Brake now: the kind is raised and the state says so.
    c.pos.y = ee::from_host(99.0f);
    EXPECT_EQ(g.f->braking(d).bits, k1.bits);
    EXPECT_EQ(d.braking_state, 2);
    EXPECT_EQ(d.last_kind, 3);
    EXPECT_EQ(g.f->braking(d).bits, k1.bits); // braking under way
    EXPECT_EQ(d.braking_state, 2);
    // The throttle scale, skipped on the pit lane line.
    d.last_kind = 0;
    d.next_kind = 0;
    d.params.throttle_scale = ee::from_host(0.5f);
    c.torque_wot = ee::from_host(100.0f);
    c.torque_friction = ee::from_host(-20.0f);
    const F want = ee::div(ee::add(ee::mul(ee::from_host(0.5f), c.torque_wot), c.torque_friction),
                           ee::add(c.torque_wot, c.torque_friction));
    EXPECT_EQ(g.f->braking(d).bits, want.bits);
    g.f->lines.lines[3] = g.f->lines.lines[6];
    d.line = 3;
    EXPECT_EQ(g.f->braking(d).bits, k1.bits);
}

// With the program's tables the braking axle's load is the converted car's own axle weight:
// the grip takes the load table's factor at half the weight over that load, exactly as a brake
// peak already scaled by that factor gives it.
TEST(Braking, WithTheProgramsTablesABuiltCarTakesItsAxleWeight) {
    const Program program = test::spec_program(test::convert_program_bytes());
    rules::Tables tables;
    tables.drive.motor.capacity = ee::from_host(50.0f);
    auto built = std::make_unique<Record>();
    build_record(test::turbo_car(), program, tables, ConvertIn{}, *built, nullptr, nullptr);
    const F axle = built->extra.steer.axle_weight[0];
    ASSERT_GT(ee::to_host(axle), 1000.0f) << "the conversion weighed the front axle";
    ASSERT_EQ(axle.bits, built->car.p.xe54.bits);

    CornerRig g;
    Field::Driver& d = *g.d;
    auto& c = g.b.cars.records[0];
    g.f->tables.loaded = true;
    d.segment = 1;
    d.position = ee::from_host(50.0f);
    d.next_kind = 1;
    d.next_speed = ee::from_host(10.0f);
    c.speed = ee::from_host(30.0f);
    c.p.weight = built->car.p.weight;
    c.p.xe54 = c.p.xe58 = k0; // the car record's own pair is not the source here
    sim::Extra& x = g.b.cars.extras[0];
    x = built->extra;
    // With the program's tables loaded the tire rows are read from the car's extra record, so the
    // rows are written there and not in c.p.tire.
    const auto rows = [&](std::int16_t count, F peak) {
        for (auto& t : x.tire.tire) {
            t.mu.fill(k1);
            t.brake_peak = peak;
            t.load_curve.n = count;
            t.load_curve.x = {k0, ee::from_host(2.0f), k0, k0};
            t.load_curve.y = {k1, ee::from_host(0.5f), k0, k0};
        }
    };
    rows(2, k1);
    g.f->braking(d);
    const float loaded = d.brake_distance;

    const F half = ee::mul(c.p.weight, F{0x3F000000u});
    const F ratio = ee::div(half, axle);
    const F factor = torv::sim::exact::lookup_bisect(2, x.tire.tire[0].load_curve.x.data(),
                                                     x.tire.tire[0].load_curve.y.data(), ratio);
    ASSERT_LT(ee::to_host(factor), 1.0f) << "the fixture's load is one the table scales";
    // The load table is switched off and its factor moves into the brake peak. Both are multiplied
    // into the same grip, and the other factors are 1, so the distance must agree exactly.
    rows(0, factor);
    g.f->braking(d);
    EXPECT_EQ(loaded, d.brake_distance);
    rows(0, k1);
    g.f->braking(d);
    EXPECT_GT(loaded, d.brake_distance); // less grip, a longer way to brake
}

TEST(Braking, WithoutTheProgramsTablesTheLoadIsTheCarRecordsOwn) {
    CornerRig g;
    Field::Driver& d = *g.d;
    auto& c = g.b.cars.records[0];
    g.f->tables.loaded = false;
    d.segment = 1;
    d.position = ee::from_host(50.0f);
    d.next_kind = 1;
    d.next_speed = ee::from_host(10.0f);
    c.speed = ee::from_host(30.0f);
    c.p.weight = ee::from_host(8000.0f);
    for (auto& t : c.p.tire) {
        t.load_curve.n = 2;
        t.load_curve.x = {k0, ee::from_host(2.0f), k0, k0};
        t.load_curve.y = {k1, ee::from_host(0.5f), k0, k0};
    }
    c.p.xe54 = c.p.xe58 = k0;
    // A decoy: if this weight were used, the first distance would already include a load factor,
    // and clearing the weight further down would change the result.
    g.b.cars.extras[0].steer.axle_weight = {ee::from_host(16000.0f), ee::from_host(16000.0f)};
    g.f->braking(d);
    const float unloaded = d.brake_distance; // a zero axle load skips the load factor
    c.p.xe54 = ee::from_host(4000.0f);       // half the weight over 4000: 1.0, factor 0.75
    g.f->braking(d);
    const float loaded = d.brake_distance;
    EXPECT_GT(loaded, unloaded); // less grip, a longer way to brake
    g.b.cars.extras[0].steer.axle_weight = {k0, k0};
    g.f->braking(d);
    EXPECT_EQ(d.brake_distance, loaded); // the simulation's record is not the source here
}

TEST(Braking, JapanKeepsTheBonusAndCrestDropsIt) {
    CornerRig g;
    Field::Driver& d = *g.d;
    auto& c = g.b.cars.records[0];
    auto& pt = g.f->lines.lines[6][1];
    d.segment = 1;
    d.position = ee::from_host(50.0f);
    d.next_kind = 1;
    d.next_speed = ee::from_host(10.0f);
    c.speed = ee::from_host(30.0f);
    d.params.downforce = ee::from_host(0.001f);
    g.f->braking(d);
    const float none = d.brake_distance;
    d.params.grip_bonus = ee::from_host(0.5f);
    g.f->braking(d);
    const float bonus = d.brake_distance;
    g.b.cars.japan_flag = true;
    g.f->braking(d);
    // The Japanese flag leaves the braking distance as it was, although the same flag takes the
    // bonus away from the corner speed.
    EXPECT_EQ(d.brake_distance, bonus);
    EXPECT_LT(bonus, none);
    pt.crest = 1;
    g.f->braking(d);
    EXPECT_EQ(d.brake_distance, none);
}

} // namespace
} // namespace kelv::sim::ai

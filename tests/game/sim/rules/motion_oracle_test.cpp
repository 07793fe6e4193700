// The aerodynamics, the low-speed hold, the lateral and yaw step, the forward step, the
// airborne test and the stop hold against a plain transcription of their formulas: one
// torv::ee call a line, operands in the written order, nothing taken from the library under
// test but the tyre record choice and the driver grip (checked by the tyre oracle). A sum
// that starts from "0" starts from its first term (+0 when it has none). Both run on the same
// random records, zero-exponent and exponent-255 operands among them, and must agree bit for
// bit on every byte of the record after every step.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/motion.h"
#include "game/sim/rules/tire.h"
#include "tests/support/program_fixtures.h"

#include "tests/support/ee_plain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>

namespace {

using kelv::sim::Record;
using kelv::sim::rules::AeroGlobals;
using kelv::sim::rules::ChassisExtra;
using kelv::sim::rules::SlipForceGlobals;
using kelv::sim::rules::TireExtra;
using kelv::sim::rules::WheelLayout;
using torv::ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::Wheel;

namespace ee = torv::ee;

// --- The transcription ---

using kelv::test::plain::lt;
using kelv::test::plain::le;
using kelv::test::plain::gt;
using kelv::test::plain::ge;
using kelv::test::plain::zero;
using kelv::test::plain::neg;
using kelv::test::plain::absval;

// Caps the wheel count at 4, since the loops index four-wheel arrays with it. A random layout byte
// of 200 therefore gives 4, while 0 stays 0 and makes the loops do nothing.
int o_count(const WheelLayout& l) { return l.bytes[1] < 4 ? l.bytes[1] : 4; }

// A sum written "s = 0; s = s + term": its first term, then each further term added.
struct Running {
    // Empty until the first term arrives. Adding that term to a literal zero could change its
    // bits, a lone -0 for example, and the byte comparison would report it.
    std::optional<F> s;
    void plus(F term) { s = s ? ee::add(*s, term) : term; }
    F value() const { return s ? *s : F{0u}; }
};

// Turns five program bytes into the aero factors. Bytes 12, 9, 6, 4, 20 give a reference of 1.2,
// keeps of 9/12 = 0.75 and 6/12 = 0.5, and rates of 10/4 = 2.5 and 10/20 = 0.5. Bytes 0, 3 and 4
// are divisors, so a zero in one of them takes a fixed result instead: zero for the first three
// fields, 1.0 for the rise rate, 0.25 for the fall rate.
AeroGlobals o_globals(const std::uint8_t (&b)[5]) {
    AeroGlobals g{};
    if (b[0] == 0) {
        g.reference = F{0u};
        g.drag_keep = F{0u};
        g.downforce_keep = F{0u};
    } else {
        const F r = ee::from_int(b[0]);
        g.reference = ee::mul(r, F{0x3DCCCCCCu});
        const F d = ee::from_int(b[1]);
        g.drag_keep = ee::div(d, r);
        const F k = ee::from_int(b[2]);
        g.downforce_keep = ee::div(k, r);
    }
    g.rise_rate = b[3] == 0 ? F{0x3F800000u} : ee::div(F{0x41200000u}, ee::from_int(b[3]));
    g.fall_rate = b[4] == 0 ? F{0x3E800000u} : ee::div(F{0x41200000u}, ee::from_int(b[4]));
    return g;
}

// Updates the slip filter first, then derives drag and downforce from the new value, so a change
// of slip_target already acts in the same step. It writes slip_filter, drag and both downforce
// entries; o_forward later reads the drag.
void o_aero(Car& car, const ChassisExtra& x, std::uint8_t kind, F figure, const AeroGlobals& g) {
    const F s2 = ee::mul(car.speed, car.speed);
    F f;
    // A nonzero target makes the filter climb in proportion to it and stop at 1; a zero target
    // makes it fall at a fixed rate and stop at 0. With target 0.6, rise rate 2.5 and dt 1/60 the
    // filter gains 0.025 a step, so it needs about 40 steps to go from 0 to 1.
    if (!zero(car.slip_target)) {
        const F t1 = ee::mul(car.slip_target, g.rise_rate);
        const F t2 = ee::mul(t1, car.dt);
        f = ee::add(car.slip_filter, t2);
        if (gt(f, F{0x3F800000u})) f = F{0x3F800000u};
    } else {
        const F t1 = ee::mul(g.fall_rate, car.dt);
        f = ee::sub(car.slip_filter, t1);
        if (lt(f, F{0u})) f = F{0u};
    }
    car.slip_filter = f;
    // The dot product of up and velocity gives the speed along the car's up axis; its angle
    // against the forward speed decides below how much downforce is left.
    const F u1 = ee::mul(car.up.x, car.vel.x);
    const F u2 = ee::mul(car.up.y, car.vel.y);
    const F u12 = ee::add(u1, u2);
    const F u3 = ee::mul(car.vel.z, car.up.z);
    const F vz = ee::add(u12, u3);
    const F angle = torv::sim::exact::atan2(kelv::sim::rules::behaviour(), vz, car.speed);
    // The filter blends each factor between 1 (filter 0) and its keep value (filter 1). With
    // drag_keep 0.75 and a filter of 0.5, k = 0.75 + 0.25 * 0.5 = 0.875.
    const F keep = ee::sub(F{0x3F800000u}, car.slip_filter);
    const F r1 = ee::sub(F{0x3F800000u}, g.drag_keep);
    const F r2 = ee::mul(r1, keep);
    F k = ee::add(g.drag_keep, r2);
    // Mode 2 replaces the blended drag factor with 20; the downforce factor is computed separately
    // and is not affected.
    if (x.aero_mode == 2) k = F{0x41A00000u};
    const F ks = ee::mul(k, s2);
    const F d = ee::mul(car.p.drag_coef, ks);
    // The sign is chosen so that, for a positive drag coefficient, drag opposes the motion in
    // either direction; squaring the speed has lost its sign.
    if (lt(car.speed, F{0u})) car.drag = d;
    else car.drag = neg(d);
    const F q1 = ee::sub(F{0x3F800000u}, g.downforce_keep);
    const F q2 = ee::mul(q1, keep);
    const F kd = ee::add(g.downforce_keep, q2);
    const F a = absval(angle);
    F c;
    // Downforce is full up to an angle of about 0.0873, fades linearly to nothing at twice that,
    // and is zero beyond. At 0.1309 the fade is 0.0436 / 0.0873, so half is left.
    if (le(a, F{0x3DB2B8C1u})) {
        c = ee::mul(s2, kd);
    } else if (le(a, F{0x3E32B8C1u})) {
        const F left = ee::sub(F{0x3E32B8C1u}, a);
        const F fade = ee::div(left, F{0x3DB2B8C1u});
        const F kf = ee::mul(kd, fade);
        c = ee::mul(s2, kf);
    } else {
        c = F{0u};
    }
    car.downforce[0] = ee::mul(car.p.downforce_coef[0], c);
    car.downforce[1] = ee::mul(car.p.downforce_coef[1], c);
    // Only these four kinds get the extra term, and only on entry 1. It scales with the same c, so
    // it takes part in the angle fade too.
    if (kind == 1 || kind == 2 || kind == 5 || kind == 6) {
        const F p1 = ee::mul(figure, c);
        const F p2 = ee::mul(p1, x.aero_term);
        car.downforce[1] = ee::add(car.downforce[1], p2);
    }
}

// Returns a sideways holding force for a nearly standing wheel, and zero once the rim speed, the
// rim-to-hub difference or the sideways speed reaches its limit. It changes nothing in the wheel,
// but it reads w.steer, so a caller that overrides the steer angle must do so before the call.
F o_hold(const Wheel& w) {
    if (zero(w.peak_force)) return F{0u};
    if (ge(absval(w.rim_speed), F{0x3FB1C71Cu})) return F{0u};
    const F d = ee::sub(w.hub_vx, w.rim_speed);
    if (!zero(d) && ge(absval(d), F{0x3F0E38E4u})) return F{0u};
    const F c = ee::cos(w.steer);
    const F p1 = ee::mul(w.hub_vy, c);
    const F s = ee::sin(w.steer);
    const F p2 = ee::mul(w.hub_vx, s);
    const F v = ee::add(p1, p2);
    if (!zero(v) && ge(absval(v), F{0x3F8E38E4u})) return F{0u};
    // The two scales match the limits above: 1.1111 * 2.8274 is about pi and 1.3889 * 1.1310 about
    // pi/2. The sine and the cosine therefore reach zero just where the guards cut in, and the
    // force does not jump there. Changing a limit or a scale alone would bring a jump.
    const F a = ee::mul(v, F{0x4034F4ABu});
    const F sa = ee::sin(a);
    const F b = ee::mul(w.rim_speed, F{0x3F90C3BCu});
    const F cb = ee::cos(b);
    const F m = ee::mul(sa, cb);
    return ee::mul(m, w.peak_force);
}

// Sums each wheel's side force and yaw moment, then updates the yaw acceleration, its lagged copy,
// the yaw rate, a_y and lat_g. The forces must already be in the wheels; the function itself
// leaves the wheels as it found them.
void o_lateral_yaw(Car& car, ChassisExtra& x, const TireExtra& t, const WheelLayout& l, bool up,
                   const SlipForceGlobals& g, const std::array<F, 3>* grips) {
    const int n = o_count(l);
    // Off the ground only the lateral results are cleared, and only for the counted wheels. The
    // yaw rate and the lag state keep their values, so a rotation carries on through the air.
    if (up) {
        car.lat_g = F{0u};
        car.a_y = F{0u};
        for (int i = 0; i < n; ++i) x.lateral_force[i] = F{0u};
        return;
    }
    Running yaw, side;
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[i];
        // The steer angle is overridden in place because o_hold reads it from the wheel. It is put
        // back at the end of the loop body; otherwise the offset would pile up step after step in
        // mode 1 and show in the record comparison.
        const F saved = w.steer;
        if (g.steer_mode == 2) w.steer = t.steer_offset[i];
        if (g.steer_mode == 1) w.steer = ee::add(w.steer, t.steer_offset[i]);
        const F s = w.steer;
        const F h = ee::add(w.fx_drive, w.fx_brake);
        F ty, tx;
        // Mode 1 applies force_a alone, turned by the steer angle. Other modes turn both force_a
        // and force_b by the slip direction. The slip and hold terms that follow use the steer
        // angle in either case.
        if (t.combine_mode[i] == 1) {
            const F cs = ee::cos(s);
            ty = ee::mul(neg(cs), w.force_a);
            const F sn = ee::sin(s);
            tx = ee::mul(neg(sn), w.force_a);
        } else {
            const F sd = ee::sin(w.slip_dir);
            const F a1 = ee::mul(sd, w.force_b);
            const F cd = ee::cos(w.slip_dir);
            const F a2 = ee::mul(neg(cd), w.force_a);
            ty = ee::add(a1, a2);
            const F b1 = ee::mul(neg(sd), w.force_a);
            const F b2 = ee::mul(neg(cd), w.force_b);
            tx = ee::add(b1, b2);
        }
        const F c1 = ee::mul(neg(ee::cos(s)), t.slip_force_term[i]);
        ty = ee::add(ty, c1);
        const F c2 = ee::mul(neg(ee::sin(s)), t.slip_force_term[i]);
        tx = ee::add(tx, c2);
        const F hold = o_hold(w);
        const F h1 = ee::mul(ee::cos(s), hold);
        ty = ee::sub(ty, h1);
        const F h2 = ee::mul(ee::sin(s), hold);
        tx = ee::sub(tx, h2);
        // The drive and brake force h acts along the wheel, so it is split by the steer angle: the
        // cosine part joins fx and the sine part is taken from fy. At zero steer it adds nothing
        // sideways.
        const F e1 = ee::mul(ee::sin(s), h);
        const F fy = ee::sub(ty, e1);
        const F e2 = ee::mul(ee::cos(s), h);
        const F fx = ee::add(tx, e2);
        x.lateral_force[i] = fy;
        side.plus(fy);
        // Masking with 1 keeps a random layout byte within the two-entry axle arrays. The side
        // byte is not masked: 1 and 0 choose the sign of the half track, and other values leave
        // the arm at zero.
        const int a = l.bytes[35 + i] & 1;
        F across{0u};
        if (l.bytes[27 + i] == 1) across = car.p.half_track[a];
        if (l.bytes[27 + i] == 0) across = neg(car.p.half_track[a]);
        const F dist = a == 0 ? car.p.dist_front : car.p.dist_rear;
        // The byte is read as signed, so 0xFF becomes -1 and puts the wheel behind the centre.
        // Read as unsigned it would be 255 and land in front.
        const int mark = static_cast<std::int8_t>(l.bytes[43 + i]);
        F along{0u};
        if (mark > 0) along = dist;
        if (mark < 0) along = neg(dist);
        const F y1 = ee::mul(across, fx);
        const F y2 = ee::mul(along, fy);
        const F y3 = ee::sub(y1, y2);
        yaw.plus(y3);
        w.steer = saved;
    }
    car.yaw_accel = ee::mul(yaw.value(), car.p.inv_yaw_inertia);
    // A damped spring pulls yaw_lag towards the new yaw acceleration. The step is a fixed 1/60,
    // not car.dt, and the rate is updated before it moves the value. From rest with an
    // acceleration of 1.2: 500 * 1.2 = 600, the rate becomes 10 and the lag about 0.167.
    const F f1 = ee::sub(car.yaw_accel, x.yaw_lag);
    const F f2 = ee::mul(f1, F{0x43FA0000u});
    const F f3 = ee::mul(x.yaw_lag_step, F{0x41A00000u});
    const F f4 = ee::sub(f2, f3);
    const F f5 = ee::mul(f4, F{0x3C888888u});
    const F r = ee::add(x.yaw_lag_step, f5);
    x.yaw_lag_step = r;
    const F f6 = ee::mul(r, F{0x3C888888u});
    x.yaw_lag = ee::add(x.yaw_lag, f6);
    const F y4 = ee::mul(car.yaw_accel, car.dt);
    F y = ee::add(car.yaw_rate, y4);
    // The yaw rate is limited to about 6.2832 either way, keeping its sign.
    if (!zero(y) && gt(absval(y), F{0x40C90FDAu})) y = lt(y, F{0u}) ? F{0xC0C90FDAu} : F{0x40C90FDAu};
    car.yaw_rate = y;
    car.a_y = ee::div(side.value(), x.mass_with_fuel);
    Running grip;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t surface = car.w[i].surface;
        const auto& rec = kelv::sim::rules::tire_record(t, l, i, surface);
        const F dg = kelv::sim::rules::driver_grip(t, grips, surface);
        // Surface bytes can exceed the 24 friction entries, so the index wraps: 200 reads entry 8.
        // The record and driver grip lookups get the unwrapped byte.
        const F m1 = ee::mul(rec.mu[surface % 24], dg);
        const F m2 = ee::mul(m1, rec.grip);
        grip.plus(m2);
    }
    // Multiplying by n before dividing by the grip sum amounts to dividing a_y by the average
    // grip. With a_y 9 and four grips summing to 3.6 the result is 36 / 3.6 = 10.
    const F an = ee::mul(car.a_y, ee::from_int(n));
    car.lat_g = ee::div(an, grip.value());
}

// Moves the speed in two stages: drive, rolling and drag first, then the brake and slip forces,
// which may stop the car but not reverse it. The split lets the second stage test its effect
// against the speed the first one produced.
void o_forward(Car& car, const ChassisExtra& x, const TireExtra& t, const WheelLayout& l) {
    const int n = o_count(l);
    Running d;
    for (int i = 0; i < n; ++i) {
        const F c = ee::cos(car.w[i].steer);
        const F p = ee::mul(c, car.w[i].fx_drive);
        d.plus(p);
    }
    const F s1 = ee::add(car.drive_sum, d.value());
    car.drive_sum = ee::add(s1, car.rolling);
    Running m;
    // Wheels with flags of 0 add their axle's wheel mass. The car's mass goes in last; float
    // addition depends on order, so moving it could change the last bits.
    for (int i = 0; i < n; ++i)
        if (car.w[i].flags == 0) m.plus(car.p.wheel_mass[l.bytes[19 + i] & 1]);
    m.plus(x.mass_with_fuel);
    const F im = ee::div(F{0x3F800000u}, m.value());
    const F a1 = ee::add(car.drive_sum, car.drag);
    const F a2 = ee::mul(a1, im);
    // Adds to whatever a_x already holds, and the whole of a_x then moves the speed. A value left
    // from an earlier step would be applied again, so the caller has to clear it when it wants a
    // fresh step.
    car.a_x = ee::add(car.a_x, a2);
    const F v1 = ee::mul(car.a_x, car.dt);
    const F s = ee::add(car.speed, v1);
    car.speed = s;
    // A car still at zero after the drive stage skips the second one, so brake forces cannot set
    // it moving.
    if (zero(s)) return;
    Running b;
    for (int i = 0; i < n; ++i) {
        const auto& w = car.w[i];
        const F c = ee::cos(w.steer);
        const F p = ee::mul(c, w.fx_brake);
        // Written out instead of calling plus because the wheel's remaining terms are subtracted
        // from the running sum one at a time; gathering them first would round differently.
        const F g = b.s ? ee::add(*b.s, p) : p;
        if (t.combine_mode[i] == 1) {
            const F sn = ee::sin(w.steer);
            const F q = ee::mul(sn, w.force_a);
            b.s = ee::sub(g, q);
        } else {
            const F sd = ee::sin(w.slip_dir);
            const F q1 = ee::mul(sd, w.force_a);
            const F g1 = ee::sub(g, q1);
            const F cd = ee::cos(w.slip_dir);
            const F q2 = ee::mul(cd, w.force_b);
            b.s = ee::sub(g1, q2);
        }
    }
    const F ab = ee::mul(b.value(), im);
    const F e = ee::mul(ab, car.dt);
    const F c = ee::add(car.speed, e);
    const F pr = ee::mul(car.speed, c);
    // A positive product means the speed kept its sign, so the braked speed is accepted. Otherwise
    // the car stops exactly, and a_x gets just the deceleration that does it. With speed 0.5, dt
    // 1/60 and ab -60 the candidate is -0.5, the product is negative, a_x gains -30 and speed
    // becomes 0. The brake sum is then left out of drive_sum.
    if (gt(pr, F{0u})) {
        car.drive_sum = ee::add(car.drive_sum, b.value());
        car.a_x = ee::add(car.a_x, ab);
        car.speed = c;
    } else {
        const F back = ee::mul(car.inv_dt, neg(car.speed));
        car.a_x = ee::add(car.a_x, back);
        car.speed = F{0u};
    }
}

// Tests the sum of the counted loads, not each one, so loads of 1000 and -1000 read as airborne. A
// layout with no wheels is airborne by definition.
bool o_airborne(const Car& car, const WheelLayout& l) {
    if (l.bytes[1] == 0) return true;
    Running s;
    for (int i = 0; i < o_count(l); ++i) s.plus(car.w[i].load);
    return zero(s.value());
}

// Either adds this step's acceleration to the world velocity or pins the car in place. The hold
// field comes before the airborne test, so it acts in the air too; it clears fewer fields than the
// standstill at the end and leaves speed and a_x alone.
void o_stop_hold(Car& car, const WheelLayout& l, bool up) {
    if (car.hold != 0) {
        car.drive_sum = F{0u};
        car.yaw_rate = F{0u};
        car.vel.x = F{0u};
        car.vel.y = F{0u};
        return;
    }
    if (up) return;
    bool integrate;
    bool sliding = false;
    for (int i = 0; i < o_count(l); ++i) sliding = sliding || !zero(car.w[i].slip_fade);
    // The first matching case wins, so the order is the rule: race_hold beats every driver kind,
    // and the pedals count only for a slow car with no sliding wheel. With kind 9, control 0,
    // speed 0.1 and no slip fade, a brake pedal of 0.3 holds the car and 0 lets it move.
    if (car.race_hold != 0) integrate = false;
    else if (car.driver_kind == 1 || car.driver_kind == 2 || car.driver_kind == 4) integrate = true;
    else if (car.driver_kind == 8) integrate = false;
    else if (car.control == 1 || car.control == 2) integrate = true;
    else if (gt(absval(car.speed), F{0x3E8E38E2u})) integrate = true;
    else if (sliding) integrate = true;
    else if (gt(car.brake_pedal, F{0u}) || gt(car.handbrake, F{0u})) integrate = false;
    else integrate = true;
    if (integrate) {
        // The forward and lateral accelerations are turned into world axes through fwd and lat.
        // Only x and y change; vel.z is left alone.
        const F e = ee::mul(car.a_x, car.dt);
        const F h = ee::mul(car.a_y, car.dt);
        const F x1 = ee::mul(e, car.fwd.x);
        const F x2 = ee::mul(h, car.lat.x);
        const F x3 = ee::add(x1, x2);
        car.vel.x = ee::add(car.vel.x, x3);
        const F y1 = ee::mul(e, car.fwd.y);
        const F y2 = ee::mul(h, car.lat.y);
        const F y3 = ee::add(y1, y2);
        car.vel.y = ee::add(car.vel.y, y3);
        return;
    }
    car.yaw_rate = F{0u};
    car.vel.x = F{0u};
    car.vel.y = F{0u};
    car.drive_sum = F{0u};
    car.a_x = F{0u};
    car.a_y = F{0u};
    car.lat_g = F{0u};
    car.speed = F{0u};
    car.lat_speed = F{0u};
}

// --- Random states ---

struct Gen {
    // One generator feeds every draw, so adding, removing or reordering a draw changes all the
    // states after it. The failing state number is only useful with the same sequence.
    std::mt19937 r;
    explicit Gen(unsigned seed) : r(seed) {}
    std::uint32_t u() { return static_cast<std::uint32_t>(r()); }
    // n must be above zero, as it is the divisor of the remainder.
    int pick(int n) { return static_cast<int>(u() % static_cast<std::uint32_t>(n)); }
    F real(float lo, float hi) { return ee::from_host(std::uniform_real_distribution<float>(lo, hi)(r)); }
    // Mostly ordinary values, with the patterns the console treats apart and the steps' edges.
    F any(float span) {
        // Holds the limits used in the steps, some with their negatives or next neighbours, so
        // that a < written as <= can show up. Random reals would almost never hit these exact
        // bits.
        static constexpr std::uint32_t kEdges[] = {
            0u,          0x80000000u, 0x00000123u, 0x80654321u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x7F800000u,
            0xFF812345u, 0x3F800000u, 0xBF800000u, 0x3DB2B8C1u, 0xBDB2B8C1u, 0x3E32B8C1u, 0x3E32B8C2u,
            0x3FB1C71Cu, 0xBFB1C71Cu, 0x3F8E38E4u, 0x3F0E38E4u, 0x3E8E38E2u, 0xBE8E38E2u, 0x40C90FDAu,
            0xC0C90FDAu, 0x3E8E38E3u};
        const int k = pick(10);
        if (k == 0) return F{kEdges[pick(static_cast<int>(std::size(kEdges)))]};
        if (k == 1) return F{u()};
        return real(-span, span);
    }
};

// Fills the record with raw bytes first, then narrows most fields to ranges where the steps take
// their interesting branches. Bytes not named below stay random, which lets the comparison notice
// a stray write to them.
void random_record(Gen& g, Record& rec, SlipForceGlobals& sf) {
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    for (std::size_t i = 0; i < sizeof rec; ++i) bytes[i] = static_cast<unsigned char>(g.u());
    // A random pointer must not be followed, so it is nulled before the early return below can
    // leave the rest of the record raw.
    rec.extra.drive.hybrid_car = nullptr;
    auto& layout = rec.layout;
    if (g.pick(4) != 0) {
        layout = kelv::sim::rules::default_wheel_layout();
        for (int i = 0; i < 4; ++i) {
            layout.bytes[19 + i] = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.u() : i / 2);
            layout.bytes[27 + i] = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.u() : i % 2);
            layout.bytes[35 + i] = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.u() : i / 2);
            layout.bytes[43 + i] = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.u() : i < 2 ? 1 : 0xFF);
        }
        if (g.pick(6) == 0) layout.bytes[1] = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.u() : g.pick(5));
    }
    sf.steer_mode = g.pick(5) == 0 ? static_cast<std::int32_t>(g.u()) : g.pick(3);
    sf.camber_range = g.any(10.0f);
    sf.camber_gain = g.any(1.0f);
    sf.slip_average = static_cast<std::uint8_t>(g.pick(2));
    if (g.pick(5) == 0) return; // all bytes random

    Car& c = rec.car;
    auto& x = rec.extra;
    // dt and inv_dt are drawn separately, so they need not be reciprocals; a step that swaps one
    // for a division by the other will differ.
    c.dt = g.pick(8) == 0 ? g.any(1.0f) : F{0x3C888888u};
    c.inv_dt = g.pick(8) == 0 ? g.any(100.0f) : F{0x42700000u};
    c.speed = g.pick(4) == 0 ? g.any(0.5f) : g.any(80.0f);
    if (g.pick(10) == 0) { // a zero time scale's step, or a new speed of exactly zero
        c.dt = F{g.pick(2) == 0 ? 0u : 0x80000000u};
        c.speed = F{g.pick(2) == 0 ? 0u : 0x80000000u};
    }
    c.vel = {g.any(80.0f), g.any(10.0f), g.any(5.0f)};
    c.up = {g.any(0.2f), g.any(0.2f), g.pick(5) == 0 ? g.any(1.0f) : g.real(0.95f, 1.0f)};
    c.fwd = {g.any(1.0f), g.any(1.0f), g.any(0.1f)};
    c.lat = {g.any(1.0f), g.any(1.0f), g.any(0.1f)};
    c.slip_target = g.pick(3) == 0 ? F{0u} : g.any(1.2f);
    c.slip_filter = g.any(1.2f);
    c.p.drag_coef = g.any(1.0f);
    c.p.downforce_coef = {g.any(2.0f), g.any(2.0f)};
    c.p.half_track = {g.any(1.0f), g.any(1.0f)};
    c.p.dist_front = g.any(2.0f);
    c.p.dist_rear = g.any(2.0f);
    c.p.inv_yaw_inertia = g.pick(6) == 0 ? g.any(1.0f) : g.real(0.0002f, 0.001f);
    c.p.wheel_mass = {g.any(40.0f), g.any(40.0f)};
    c.yaw_rate = g.any(7.0f);
    c.drive_sum = g.pick(3) == 0 ? F{0u} : g.any(3000.0f);
    c.a_x = g.pick(3) == 0 ? F{0u} : g.any(20.0f);
    c.rolling = g.any(200.0f);
    c.hold = static_cast<std::uint16_t>(g.pick(5) == 0 ? g.u() : 0);
    c.race_hold = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : 0);
    // Picking 0 to 9 covers the kinds 1, 2, 4 and 8 that o_stop_hold names as well as unnamed
    // ones, which fall through to its later cases.
    c.driver_kind = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.u() : g.pick(10));
    c.control = static_cast<std::int8_t>(g.pick(3) == 0 ? g.u() : g.pick(4));
    c.brake_pedal = g.pick(2) == 0 ? F{0u} : g.any(1.0f);
    c.handbrake = g.pick(2) == 0 ? F{0u} : g.any(1.0f);
    x.chassis.mass_with_fuel = g.pick(10) == 0 ? g.any(2000.0f) : g.real(800.0f, 1600.0f);
    x.chassis.yaw_lag = g.any(5.0f);
    x.chassis.yaw_lag_step = g.any(50.0f);
    x.chassis.aero_mode = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.u() : g.pick(3));
    x.chassis.aero_term = g.any(1.0f);
    x.body.x1077 = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.u() : g.pick(8));
    x.body.x1084 = g.any(2.0f);
    for (int i = 0; i < 4; ++i) {
        auto& w = c.w[i];
        // Slow wheels get ranges just past the limits in o_hold. With the wide range of 60, nearly
        // every wheel would leave at its first guard and the force formula would hardly be tested.
        const bool slow = g.pick(3) == 0;
        w.load = g.pick(6) == 0 ? g.any(4000.0f) : g.real(0.0f, 6000.0f);
        w.surface = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : g.pick(24));
        w.steer = g.any(0.6f);
        w.slip_dir = g.any(4.0f);
        w.slip_fade = g.pick(2) == 0 ? F{0u} : g.any(1.0f);
        w.force_a = g.any(6000.0f);
        w.force_b = g.any(3000.0f);
        w.fx_drive = g.pick(3) == 0 ? F{0u} : g.any(5000.0f);
        w.fx_brake = g.pick(3) == 0 ? F{0u} : g.any(8000.0f);
        w.rim_speed = slow ? g.any(1.6f) : g.any(60.0f);
        w.hub_vx = slow ? g.any(1.6f) : g.any(60.0f);
        w.hub_vy = slow ? g.any(1.3f) : g.any(10.0f);
        w.peak_force = g.pick(6) == 0 ? F{0u} : g.any(8000.0f);
        w.flags = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.u() : 0);
        x.tire.combine_mode[i] = static_cast<std::uint8_t>(g.pick(3));
        x.tire.steer_offset[i] = g.any(0.1f);
        x.tire.slip_force_term[i] = g.any(500.0f);
    }
    for (auto& t : x.tire.tire) {
        t.grip = g.pick(8) == 0 ? g.any(2.0f) : g.real(0.8f, 1.2f);
        for (auto& m : t.mu) m = g.pick(10) == 0 ? g.any(2.0f) : g.real(0.5f, 1.2f);
    }
    for (auto& row : x.tire.tire_index)
        for (auto& n : row) n = static_cast<std::uint8_t>(g.pick(5) == 0 ? g.u() : g.pick(6));
}

// Compares raw bytes, so -0 differs from +0 and padding counts too. On a mismatch it reports the
// first differing offset without ending the test; the search loop needs no bound because memcmp
// has already found a difference.
bool expect_same(const Record& a, const Record& b, const char* step, int state) {
    if (std::memcmp(&a, &b, sizeof a) == 0) return true;
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    std::size_t at = 0;
    while (pa[at] == pb[at]) ++at;
    ADD_FAILURE() << step << " differs on state " << state << " at record byte " << at;
    return false;
}

// Runs the library on one record and the transcription on its copy, each step continuing from its
// own earlier result. A difference in an early step can therefore cause later reports for the same
// state: read the first one.
TEST(MotionOracle, SixStepsAgreeBitForBitOnRandomStates) {
    Gen g(0x5eed106);
    auto lib = std::make_unique<Record>();
    auto ref = std::make_unique<Record>();
    int failures = 0;
    for (int state = 0; state < 10000 && failures < 5; ++state) {
        SlipForceGlobals sf;
        random_record(g, *lib, sf);
        // A byte copy also carries the padding, which expect_same compares.
        std::memcpy(ref.get(), lib.get(), sizeof(Record));
        AeroGlobals ag{g.any(2.0f), g.any(1.0f), g.any(1.0f), g.any(3.0f), g.any(1.0f)};
        if (g.pick(3) == 0) {
            const std::uint8_t b[5] = {static_cast<std::uint8_t>(g.pick(3) == 0 ? 0 : g.u()), static_cast<std::uint8_t>(g.u()),
                                       static_cast<std::uint8_t>(g.u()), static_cast<std::uint8_t>(g.pick(3) == 0 ? 0 : g.u()),
                                       static_cast<std::uint8_t>(g.pick(3) == 0 ? 0 : g.u())};
            ag = o_globals(b);
        }
        const std::array<F, 3> grip{g.any(1.5f), g.any(1.5f), g.any(1.5f)};
        // Half the states pass no driver grips, so the null path is covered as well.
        const std::array<F, 3>* grips = g.pick(2) == 0 ? &grip : nullptr;
        const WheelLayout layout = lib->layout;
        bool same = true;

        kelv::sim::rules::aero(lib->car, lib->extra.chassis, lib->extra.body.x1077, lib->extra.body.x1084, ag);
        o_aero(ref->car, ref->extra.chassis, ref->extra.body.x1077, ref->extra.body.x1084, ag);
        // The call stands before && so that the comparison runs even after an earlier failure in
        // this state.
        same = expect_same(*lib, *ref, "aero", state) && same;
        for (int i = 0; i < 4; ++i)
            if (kelv::sim::rules::low_speed_hold(lib->car.w[i]).bits != o_hold(ref->car.w[i]).bits) {
                ADD_FAILURE() << "low_speed_hold differs on state " << state << " wheel " << i;
                same = false;
            }
        // Runs after aero because it adds the drag just written there, and before the airborne
        // flag is passed to the last two steps.
        kelv::sim::rules::forward_step(lib->car, lib->extra.chassis, lib->extra.tire, layout);
        o_forward(ref->car, ref->extra.chassis, ref->extra.tire, layout);
        same = expect_same(*lib, *ref, "forward_step", state) && same;
        const bool up = kelv::sim::rules::airborne(lib->car, layout);
        if (up != o_airborne(ref->car, layout)) {
            ADD_FAILURE() << "airborne differs on state " << state;
            same = false;
        }
        // One state in eight gets the opposite flag, so the airborne and grounded branches also
        // run on loads that would not lead to them.
        const bool flag = g.pick(8) == 0 ? !up : up;
        kelv::sim::rules::lateral_yaw(lib->car, lib->extra.chassis, lib->extra.tire, layout, flag, sf, grips);
        o_lateral_yaw(ref->car, ref->extra.chassis, ref->extra.tire, layout, flag, sf, grips);
        same = expect_same(*lib, *ref, "lateral_yaw", state) && same;
        kelv::sim::rules::stop_hold(lib->car, layout, flag);
        o_stop_hold(ref->car, layout, flag);
        same = expect_same(*lib, *ref, "stop_hold", state) && same;
        if (!same) ++failures; // a short list: stop after a few states
    }
}

TEST(MotionOracle, AeroGlobalsAgreeOnRandomBytes) {
    Gen g(0xae20);
    for (int k = 0; k < 300; ++k) {
        std::uint8_t b[5];
        // One byte in four is forced to zero, which would otherwise be rare, to reach the
        // fallbacks for zero divisors.
        for (auto& v : b) v = static_cast<std::uint8_t>(g.pick(4) == 0 ? 0 : g.u());
        kelv::test::FakeProgram fake;
        fake.put8(0x620000, 0).put8(0x623FFF, 0);
        // The last two bytes do not follow on from the first three: 0x620CDB and 0x620CDC lie
        // between them. Those get random values next, so a reader that takes the five bytes as
        // consecutive gives different rates.
        fake.put8(0x620CD8, b[0]).put8(0x620CD9, b[1]).put8(0x620CDA, b[2]).put8(0x620CDD, b[3]).put8(0x620CDE, b[4]);
        fake.put8(0x620CDB, static_cast<std::uint8_t>(g.u())).put8(0x620CDC, static_cast<std::uint8_t>(g.u()));
        const AeroGlobals lib = kelv::sim::rules::aero_globals(kelv::test::test_program(fake.image()));
        const AeroGlobals ref = o_globals(b);
        ASSERT_EQ(std::memcmp(&lib, &ref, sizeof lib), 0) << k;
    }
}

} // namespace

// The hub offsets, hub velocities, free wheels, speeds, speed ramp, wheel spin, bump tables,
// bump wave, road bumps, terrain, bump mask, bump nudge, pitch terms and body attitude against
// a plain transcription of their formulas: one torv::ee call a line, operands in the written
// order, layout bytes read by their offsets. Taken from the library are only the body axes and
// the suspension coordinates (checked by their own transcription) and the console's sine,
// cosine, tangent, square root and arc tangent. Both run on the same random records, zero-
// exponent and exponent-255 operands among them, and must agree on every byte of the record.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/convert.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/attitude.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/suspension.h"
#include "game/sim/rules/wear.h"
#include "tests/support/program_fixtures.h"

#include "tests/support/ee_plain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>

namespace {

using kelv::sim::Record;
using kelv::sim::rules::BodyExtra;
using kelv::sim::rules::BodyGlobals;
using kelv::sim::rules::BumpTables;
using kelv::sim::rules::ChassisExtra;
using kelv::sim::rules::SpeedExtra;
using kelv::sim::rules::SpeedTables;
using kelv::sim::rules::TireExtra;
using kelv::sim::rules::WheelLayout;
using torv::ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::Vec3;

namespace ee = torv::ee;
namespace rules = kelv::sim::rules;

// --- The transcription ---

using kelv::test::plain::lt;
using kelv::test::plain::le;
using kelv::test::plain::gt;
using kelv::test::plain::ge;
using kelv::test::plain::zero;
using kelv::test::plain::neg;
// Clears the sign bit without any arithmetic, so it also works on zero-exponent and exponent-255
// patterns: 0xBF800000 becomes 0x3F800000.
F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
// On a tie the first operand comes back with its own bits, which matters because records are
// compared byte for byte.
F o_min(F a, F b) { return lt(b, a) ? b : a; }

const F kZero{0u};
const F kHalf{0x3F000000u};
using torv::ee::constants::kOne;
// One step below the float nearest to 2π (0x40C90FDB). Don't replace it with a rounded host
// constant, as the wraps would then differ in their last bits.
const F kTwoPi{0x40C90FDAu};
const F kGravity{0x411CCCCCu};

// Byte 1 is the wheel count, capped at the four wheels a car stores. Random layouts put any byte
// here, so a count of 200 still visits wheels 0 to 3.
int o_count(const WheelLayout& l) { return l.bytes[1] < 4 ? l.bytes[1] : 4; }
std::uint8_t o_kind(const WheelLayout& l) { return l.bytes[0]; }
// Raw axle byte. Callers mask it with 1 to pick one of two tyres or springs, or with 3 to pick one
// of the four sums in o_attitude.
int o_axle_byte(const WheelLayout& l, int i) { return l.bytes[19 + i]; }
// A wheel's axle for the bump limit: its axle byte's lowest bit when counted, else 0.
int o_axle(const WheelLayout& l, int i) { return i < l.bytes[1] ? l.bytes[19 + i] & 1 : 0; }
std::uint8_t o_side_byte(const WheelLayout& l, int i) { return l.bytes[27 + i]; }
// Maps the side byte to a sign: 1 gives 1, 0 gives -1, and any other value, such as 2, gives 0 for
// a wheel with no sideways offset.
int o_side(const WheelLayout& l, int i) { return l.bytes[27 + i] == 1 ? 1 : l.bytes[27 + i] == 0 ? -1 : 0; }
// Raw lever byte, tested in two ways that must not be merged. The hub offsets and velocities take
// the distance from its lowest bit, while o_bump_nudge and o_pitch_terms take the rear distance
// for any nonzero byte. With a byte of 2 the former use dist_front and the latter dist_rear.
std::uint8_t o_lever(const WheelLayout& l, int i) { return l.bytes[35 + i]; }
// The byte is signed: 0xFF is -1 and 200 is -56, so both give -1. The sign says whether the
// distance along the forward axis is added or subtracted.
int o_mark(const WheelLayout& l, int i) {
    const int m = static_cast<std::int8_t>(l.bytes[43 + i]);
    return m > 0 ? 1 : m < 0 ? -1 : 0;
}
std::uint8_t o_partner(const WheelLayout& l, int i) { return l.bytes[59 + i]; }
F o_atan2(F y, F x) { return torv::sim::exact::atan2(kelv::sim::rules::behaviour(), y, x); }

// Hub offset from the car's position: half the track along the lateral axis, then the axle
// distance along the forward axis. With half_track 0.75, distance 1.25, lat (0, 1) and fwd (1, 0),
// a wheel of side 1 and mark 1 gets (1.25, 0.75). Wheels past the count keep their old bytes.
void o_hub_offsets_xy(Car& c, const WheelLayout& L) {
    for (int i = 0; i < o_count(L); ++i) {
        const int e = o_lever(L, i) & 1;
        const int s = o_side(L, i);
        const F x = ee::mul(c.p.half_track[e], c.lat.x);
        const F y = ee::mul(c.p.half_track[e], c.lat.y);
        if (s == 1) { c.w[i].hub.x = x; c.w[i].hub.y = y; }
        if (s == -1) { c.w[i].hub.x = neg(x); c.w[i].hub.y = neg(y); }
        if (s == 0) { c.w[i].hub.x = kZero; c.w[i].hub.y = kZero; }
        const F d = e == 0 ? c.p.dist_front : c.p.dist_rear;
        const F a = ee::mul(d, c.fwd.x);
        const F cc = ee::mul(d, c.fwd.y);
        const int m = o_mark(L, i);
        if (m == 1) {
            c.w[i].hub.x = ee::add(c.w[i].hub.x, a);
            c.w[i].hub.y = ee::add(c.w[i].hub.y, cc);
        }
        if (m == -1) {
            c.w[i].hub.x = ee::sub(c.w[i].hub.x, a);
            c.w[i].hub.y = ee::sub(c.w[i].hub.y, cc);
        }
    }
}

// The height part of the same offset, kept as its own step because pitch and roll change the axes'
// z in between. The lateral product has its operands the other way round from the x and y version;
// leave each as written.
void o_hub_offsets_z(Car& c, const WheelLayout& L) {
    for (int i = 0; i < o_count(L); ++i) {
        const int e = o_lever(L, i) & 1;
        const int s = o_side(L, i);
        const F z = ee::mul(c.lat.z, c.p.half_track[e]);
        if (s == 1) c.w[i].hub.z = z;
        if (s == -1) c.w[i].hub.z = neg(z);
        if (s == 0) c.w[i].hub.z = kZero;
        const F d = e == 0 ? c.p.dist_front : c.p.dist_rear;
        const F cc = ee::mul(c.fwd.z, d);
        const int m = o_mark(L, i);
        if (m == 1) c.w[i].hub.z = ee::add(c.w[i].hub.z, cc);
        if (m == -1) c.w[i].hub.z = ee::sub(c.w[i].hub.z, cc);
    }
}

// Projects the car's velocity on the ground axes, then adds what turning, leaning and rolling
// contribute at each hub. Both sums start from zero and take one product at a time; that first add
// to zero is an operation of its own and is kept. The results feed o_speed_ramp and o_free_wheels.
void o_hub_velocities(Car& c, const WheelLayout& L, const SpeedTables& T, F lean_gain) {
    F s = kZero;
    F l = kZero;
    s = ee::add(s, ee::mul(c.ground_fwd.x, c.vel.x));
    l = ee::add(l, ee::mul(c.ground_lat.x, c.vel.x));
    s = ee::add(s, ee::mul(c.ground_fwd.y, c.vel.y));
    l = ee::add(l, ee::mul(c.ground_lat.y, c.vel.y));
    s = ee::add(s, ee::mul(c.ground_fwd.z, c.vel.z));
    l = ee::add(l, ee::mul(c.ground_lat.z, c.vel.z));
    c.speed = s;
    c.lat_speed = l;
    for (int i = 0; i < o_count(L); ++i) {
        const F r = c.yaw_rate;
        const int e = o_lever(L, i) & 1;
        const F d = e == 0 ? c.p.dist_front : c.p.dist_rear;
        const int m = o_mark(L, i);
        // Sideways speed from yaw, opposite at the two ends: with distance 1.25 and yaw rate 0.4,
        // a wheel marked 1 gets -0.5 and one marked -1 gets 0.5. A mark of 0 leaves zero.
        F h = kZero;
        if (m == 1) h = ee::mul(neg(d), r);
        if (m == -1) h = ee::mul(d, r);
        // Layout kind 1 alone has the lean term: radius times tan(angle) minus offset over
        // cos(angle), scaled by the gain and by the cosine of the roll.
        if (o_kind(L) == 1 && T.lean_on != 0) {
            const F tn = ee::tan(T.lean_angle);
            const F t = ee::mul(c.p.tire_radius[o_axle_byte(L, i) & 1], tn);
            const F cs = ee::cos(T.lean_angle);
            const F u = ee::div(T.lean_offset, cs);
            const F tu = ee::sub(t, u);
            const F q = ee::mul(lean_gain, tu);
            const F cr = ee::cos(c.roll);
            const F qc = ee::mul(q, cr);
            h = ee::add(h, qc);
        }
        if (T.roll_on != 0) {
            const F rr = ee::mul(c.roll_rate, c.p.ride_height[e]);
            const F ru = ee::mul(rr, c.up.z);
            h = ee::sub(h, ru);
        }
        c.w[i].hub_vy = ee::add(c.lat_speed, h);
        const int sd = o_side(L, i);
        F b = kZero;
        if (sd == 1) b = ee::mul(c.p.half_track[e], r);
        if (sd == -1) b = ee::mul(neg(c.p.half_track[e]), r);
        c.w[i].hub_vx = ee::add(c.speed, b);
    }
}

// Sets the rim speed of wheels whose flags are 0 to the ground speed along their steered
// direction, then refreshes the axle speeds that depend on them. It needs the hub velocities of
// the same step.
void o_free_wheels(Car& c, const WheelLayout& L) {
    // With drive layout 3 and the handbrake on, a car slower than about 0.278 keeps its old rim
    // and axle speeds.
    if (c.p.d.layout == 3 && !zero(c.handbrake) && (le(magnitude(c.speed), F{0x3E8E38E2u}) || zero(c.speed))) return;
    // Indexed by the low two bits of the lever byte, so four slots keep a random byte in range;
    // the axle loop reads the first two.
    bool mark[4] = {false, false, false, false};
    for (int i = 0; i < o_count(L); ++i) {
        if (c.w[i].flags != 0) continue;
        const F cs = ee::cos(c.w[i].steer);
        const F a = ee::mul(cs, c.w[i].hub_vx);
        const F sn = ee::sin(c.w[i].steer);
        const F b = ee::mul(sn, c.w[i].hub_vy);
        c.w[i].rim_speed = ee::sub(a, b);
        mark[o_lever(L, i) & 3] = true;
    }
    for (int a = 0; a < 2 && a < L.bytes[2]; ++a) {
        // end_drive of an end: its differential kind, 0 where the drive does not reach.
        const int end = L.bytes[15 + a] & 1;
        // An axle is refreshed when one of its wheels was just set, or when its end has no drive.
        // Otherwise axle_speed keeps its previous value.
        if (!(mark[a] || c.p.d.diff_type[end] == 0)) continue;
        const int cw = L.bytes[11 + a] & 3;
        int o = o_partner(L, cw);
        // A partner of 127 means the wheel has none. It is then paired with itself, so the mean
        // below is its own rim speed.
        if (o == 127) o = cw;
        F v = ee::add(c.w[cw].rim_speed, c.w[o & 3].rim_speed);
        // A zero sum skips the halving and keeps its bits. Otherwise rims of 20 and 22 average 21,
        // and an inverse radius of 3 gives an axle speed of 63.
        if (!zero(v)) v = ee::mul(v, kHalf);
        // With unequal set, both axles use the inverse radius of the driven axle; otherwise each
        // uses that of its own end.
        const int n = c.p.d.unequal != 0 ? c.p.d.driven_axle & 1 : end;
        c.axle_speed[a] = ee::mul(c.p.inv_tire_radius[n], v);
    }
}

// Runs the hub velocities first, since all that follows reads c.speed, and the free wheels last.
// Between them come the distance counters, wear, top speed, the shown speed and the smoothed
// acceleration.
void o_speeds(Car& c, SpeedExtra& X, const WheelLayout& L, const SpeedTables& T, F lean_gain) {
    o_hub_velocities(c, L, T, lean_gain);
    c.speed_abs = c.speed;
    // Distance counts forwards only: a negative speed leaves odometer, dist_total and
    // speed_state[3] alone, while wear below uses the absolute speed and so grows in reverse too.
    if (!lt(c.speed, kZero)) {
        const F d = ee::mul(c.speed, c.dt);
        // Whole units go to the odometer and the rest waits in odo_carry, so short steps are not
        // lost. A carry of 0.7 plus 0.5 makes 1.2: the odometer gains 1 and 0.2 is carried on.
        const F t = ee::add(c.odo_carry, d);
        if (le(t, kZero)) {
            c.odo_carry = kZero;
        } else {
            const std::int32_t n = ee::to_int(t);
            // The odometer is an integer held in the bits of an F, so it must not go through float
            // arithmetic.
            const std::uint32_t odo = c.odometer.bits;
            // The sum is made in 64 bits because a random odometer plus n could wrap in 32. At
            // 1599999995, adding 4 is stored as it is, while adding 5 sets the odometer to
            // 1600000000 and clears the carry. From there it stays put, even when n is 0.
            if (static_cast<std::int64_t>(odo) + n > 1599999999) {
                c.odometer = F{1600000000u};
                c.odo_carry = kZero;
            } else {
                c.odometer = F{odo + static_cast<std::uint32_t>(n)};
                const F nf = ee::from_int(n);
                c.odo_carry = ee::sub(t, nf);
            }
        }
        c.dist_total = ee::add(c.dist_total, d);
        // Any nonzero short_wrap picks 8,000,000 as the wrap, and zero picks 80,000,000. One
        // subtraction is made, not a loop, so a value of several wraps stays above the limit.
        const F W = T.short_wrap != 0 ? F{0x4AF42400u} : F{0x4C989680u};
        if (ge(c.dist_total, W)) c.dist_total = ee::sub(c.dist_total, W);
        // This counter tests the lowest bit of short_wrap, not the whole byte: a value of 2 wraps
        // dist_total at 8,000,000 and still lets speed_state[3] grow.
        if (c.control == 1 && (T.short_wrap & 1) == 0) {
            X.speed_state[3] = ee::add(X.speed_state[3], d);
            if (gt(X.speed_state[3], kZero) && ge(X.speed_state[3], F{0x4C989680u}))
                X.speed_state[3] = ee::sub(X.speed_state[3], F{0x4C989680u});
        }
    }
    c.speed_abs = magnitude(c.speed_abs);
    // Both sides ask the library's wear_off, so this step compares what wear does and not when it
    // is switched off.
    if (rules::wear_off(c) == 0) {
        const F d2 = ee::mul(c.speed_abs, c.dt);
        const F ew = ee::add(c.engine_wear, d2);
        c.engine_wear = o_min(ew, T.condition[3]);
        // The old value is needed to see the sign change. Going from below zero to zero or above
        // restarts oil at minus three times condition[5]: with condition[5] at 1000, -0.2 plus 0.5
        // becomes -3000. A value that was not negative just grows to the cap in condition[7].
        const F o = c.oil;
        c.oil = ee::add(o, d2);
        if (lt(o, kZero) && !lt(c.oil, kZero)) {
            const F k = ee::mul(T.condition[5], F{0x40400000u});
            c.oil = neg(k);
        }
        c.oil = o_min(c.oil, T.condition[7]);
        const F x = ee::add(c.x408[0], d2);
        c.x408[0] = o_min(x, T.wear_distance_cap);
    }
    if (c.finished == 0 && gt(c.speed_abs, c.max_speed)) c.max_speed = c.speed_abs;
    // The most the shown speed may move in this step, about 111.1 times dt, or 1.85 at a sixtieth
    // of a second. From 10 towards 20 it goes to 11.85; from 19 it stops at 20.
    const F k = ee::mul(c.dt, F{0x42DE38E2u});
    F& shown = X.speed_state[0];
    if (lt(shown, c.speed_abs)) {
        shown = ee::add(shown, k);
        if (gt(shown, c.speed_abs)) shown = c.speed_abs;
    } else {
        // An equal speed also lands here: the subtraction takes it below and the next line puts it
        // back, so the shown speed holds still.
        shown = ee::sub(shown, k);
        if (lt(shown, c.speed_abs)) shown = c.speed_abs;
    }
    // A damped spring follows a_x: the pull is 200 times the gap less 20 times the rate. Its step
    // is fixed at about a sixtieth and does not use c.dt. From rest with a_x at 6, the rate
    // becomes 20 and accel about 0.333, since accel uses the rate just updated.
    F& accel = X.speed_state[1];
    F& rate = X.speed_state[2];
    const F da = ee::sub(c.a_x, accel);
    const F p1 = ee::mul(da, F{0x43480000u});
    const F p2 = ee::mul(rate, F{0x41A00000u});
    const F df = ee::sub(p1, p2);
    const F st = ee::mul(df, F{0x3C888888u});
    rate = ee::add(rate, st);
    const F sa = ee::mul(rate, F{0x3C888888u});
    accel = ee::add(accel, sa);
    o_free_wheels(c, L);
}

// Turns hub speed into a factor from 0 to 1 by multiplying by about 0.02, so 25 gives 0.5 and
// anything over 50 gives 1. o_road_bumps uses it to fade bumps in with speed.
void o_speed_ramp(Car& c, const WheelLayout& L) {
    for (int i = 0; i < o_count(L); ++i) {
        const F a = ee::mul(c.w[i].hub_vx, c.w[i].hub_vx);
        const F b = ee::mul(c.w[i].hub_vy, c.w[i].hub_vy);
        const F s = ee::add(a, b);
        const F v = ee::sqrt(s);
        c.w[i].speed_ramp = ee::mul(v, F{0x3CA3D70Bu});
        if (gt(c.w[i].speed_ramp, kOne)) c.w[i].speed_ramp = kOne;
    }
}

// Wraps the angles, advances the wheel spins and then derives the values for drawing: positions,
// the steering view and the smoothed pedals. view[0] and view[1] are left alone.
void o_wheel_spin(Car& c, std::array<F, 4>& view, const WheelLayout& L, F pose_lift, std::uint8_t kind, F lean_input,
                  F tf, F bf) {
    // Greater than the float just below kTwoPi means at or above kTwoPi. The previous heading
    // moves by the same turn, so the change between the two survives the wrap. This is a single
    // correction: a heading of 20 ends near 13.7.
    if (gt(c.heading, F{0x40C90FD9u})) {
        c.heading = ee::sub(c.heading, kTwoPi);
        c.prev.heading = ee::sub(c.prev.heading, kTwoPi);
    } else if (le(c.heading, neg(kTwoPi))) {
        c.heading = ee::add(c.heading, kTwoPi);
        c.prev.heading = ee::add(c.prev.heading, kTwoPi);
    }
    for (int i = 0; i < o_count(L); ++i) {
        F a = kZero;
        // A held car adds no angle, yet its spin still goes through the wrap below.
        if (c.race_hold == 0) {
            const F ri = ee::mul(c.w[i].rim_speed, c.p.inv_tire_radius[o_axle_byte(L, i) & 1]);
            a = ee::mul(ri, c.dt);
        }
        F w = ee::add(c.w[i].spin, a);
        // The second test ends the loop for huge values. When 2π is too small to change the float,
        // subtracting it returns the same bits and the loop would run forever; a spin of
        // 0x7FFFFFFF is drawn for this. The previous spin follows each turn, so the difference
        // stays that of the real motion.
        while (ge(w, kTwoPi) && ee::sub(w, kTwoPi).bits != w.bits) {
            w = ee::sub(w, kTwoPi);
            c.prev.spin[i] = ee::sub(c.prev.spin[i], kTwoPi);
        }
        while (le(w, neg(kTwoPi)) && ee::add(w, kTwoPi).bits != w.bits) {
            w = ee::add(w, kTwoPi);
            c.prev.spin[i] = ee::add(c.prev.spin[i], kTwoPi);
        }
        c.w[i].spin = w;
    }
    // The last drawing values must be saved before the lines below overwrite them.
    c.draw_pos_prev = c.draw_pos;
    c.draw_ground_prev = c.draw_ground;
    c.prev.steer_view = c.steer_view;
    const F l = c.p.x54;
    // The drawing frame has h for the car's z and the negated y as its z. The point is moved back
    // along the forward axis by x54.
    c.draw_pos.x = ee::sub(c.pos.x, ee::mul(l, c.fwd.x));
    c.draw_pos.h = ee::sub(c.pos.z, ee::mul(l, c.fwd.z));
    c.draw_pos.z = neg(ee::sub(c.pos.y, ee::mul(l, c.fwd.y)));
    // For kind 6 or layout kind 1 the point also moves along the body's up axis, by the second
    // tyre radius less pose_lift and the height of the centre of gravity.
    if (kind == 6 || o_kind(L) == 1) {
        const F t1 = ee::sub(c.p.tire_radius[1], pose_lift);
        const F t = ee::sub(t1, c.p.cog_height);
        c.draw_pos.x = ee::add(c.draw_pos.x, ee::mul(t, c.up.x));
        c.draw_pos.h = ee::add(c.draw_pos.h, ee::mul(t, c.up.z));
        c.draw_pos.z = ee::add(c.draw_pos.z, ee::mul(t, c.up.y));
    }
    c.draw_ground.x = ee::sub(c.ground_pos.x, ee::mul(l, c.ground_fwd.x));
    c.draw_ground.h = ee::sub(c.ground_pos.z, ee::mul(l, c.ground_fwd.z));
    c.draw_ground.z = neg(ee::sub(c.ground_pos.y, ee::mul(l, c.ground_fwd.y)));
    // Steering over full lock becomes a view from 0 to 1 with 0.5 as the middle: full lock one way
    // gives 0, the other way 1. Layout kind 1 uses the lean input instead. The clamp is needed
    // because neither input is bounded here.
    const F v = o_kind(L) == 1 ? lean_input : ee::div(c.steer_cmd, c.p.max_lock);
    const F hv = ee::mul(v, kHalf);
    F sv = ee::sub(kHalf, hv);
    if (lt(sv, kZero)) sv = kZero;
    if (gt(sv, kOne)) sv = kOne;
    c.steer_view = sv;
    // Moves the view a fraction tf of the way to the pedal: with tf 0.25, throttle 1 and an old
    // view of 0.2, the result is 0.25 + 0.15 = 0.4. The brake does the same with bf.
    const F a2 = ee::mul(c.throttle, tf);
    const F k2 = ee::sub(kOne, tf);
    const F b2 = ee::mul(view[2], k2);
    view[2] = ee::add(a2, b2);
    const F a3 = ee::mul(c.brake_pedal, bf);
    const F k3 = ee::sub(kOne, bf);
    const F b3 = ee::mul(view[3], k3);
    view[3] = ee::add(a3, b3);
}

using Bytes = std::map<std::uint32_t, std::uint8_t>;
// An address that is not in the map reads as zero, so random_bump_tables can leave bytes out.
std::uint8_t o_b(const Bytes& m, std::uint32_t a) { return m.count(a) ? m.at(a) : 0; }
// The lowest address holds the lowest byte: bytes 1, 0, 0, 0 make the word 1.
std::uint32_t o_word(const Bytes& m, std::uint32_t a) {
    return std::uint32_t{o_b(m, a)} | std::uint32_t{o_b(m, a + 1)} << 8 | std::uint32_t{o_b(m, a + 2)} << 16 |
           std::uint32_t{o_b(m, a + 3)} << 24;
}

BumpTables o_bump_tables(const Bytes& m, std::uint8_t kind) {
    BumpTables T{};
    for (int e = 0; e < 24; ++e) {
        // For kind 2, entry 5 takes its bytes from column 15 in all four tables; the other entries
        // and kinds read their own column.
        const std::uint32_t x = (e == 5 && kind == 2) ? 15u : static_cast<std::uint32_t>(e);
        const std::uint8_t a = o_b(m, 0x620CF4 + x);
        // Thousandths: a byte of 20 gives 0.02. A zero byte gives an exact zero, which
        // o_road_bumps takes as no bumps.
        T.amplitude[e] = a == 0 ? kZero : ee::mul(ee::from_int(a), F{0x3A83126Eu});
        const std::uint8_t wb = o_b(m, 0x620D3C + x);
        const F w = wb == 0 ? kZero : ee::mul(ee::from_int(wb), F{0x3DCCCCCCu});
        // The byte is a wavelength in tenths, turned into radians per unit of distance: 50 gives
        // 5.0 and then about 1.257. A zero byte still goes through the division, so ee::div
        // settles that result.
        T.wave_number[e] = ee::div(F{0x40C90FDAu}, w);
        T.ramp[e] = o_b(m, 0x620D54 + x);
        T.shape[e] = static_cast<std::int8_t>(o_b(m, 0x620D6C + x));
    }
    for (std::uint32_t k = 0; k < 32; ++k) T.surface_flag[k] = o_word(m, 0x622430 + 4 * k);
    return T;
}

// The sum of sine and cosine lies between about -2 and 2. Shape 1 squares it but keeps its sign,
// which sharpens the peaks: 1.5 gives 2.25 and -1.5 gives -2.25. Other shapes return the sum
// itself.
F o_bump_wave(int shape, F x, F z, F k) {
    const F kx = ee::mul(k, x);
    const F kz = ee::mul(k, z);
    const F s = ee::add(ee::sin(kx), ee::cos(kz));
    if (shape != 1) return s;
    if (zero(s)) return kZero;
    const F q = ee::mul(s, s);
    return lt(s, kZero) ? neg(q) : q;
}

// Gives each wheel a bump height from the wave at its ground point, scaled by the surface's
// amplitude. It reads speed_ramp, so o_speed_ramp has to run first.
void o_road_bumps(Car& c, const WheelLayout& L, const BumpTables& T, const std::array<std::uint8_t, 4>& surface,
                  const std::array<std::uint8_t, 4>& material) {
    if (L.bytes[1] == 0) return;
    const int n = o_count(L);
    int cnt = 0;
    // This pass must finish before the next one, because whether a wheel's wave is halved depends
    // on the count over all wheels. Wheels that miss the ground are not counted. The mask of 31
    // keeps any material byte inside the 32 flags.
    for (int i = 0; i < n; ++i)
        if (c.g[i].miss == 0 && T.surface_flag[material[i] & 31] != 0) ++cnt;
    for (int i = 0; i < n; ++i) {
        if (c.g[i].miss != 0) {
            c.w[i].bump = kZero;
            continue;
        }
        // Surface numbers of 24 and above use entry 0.
        const int e = surface[i] < 24 ? surface[i] : 0;
        const F A = T.amplitude[e];
        if (zero(A)) {
            c.w[i].bump = kZero;
            continue;
        }
        F f = o_bump_wave(T.shape[e], c.g[i].x, c.g[i].z, T.wave_number[e]);
        // Flagged wheels are halved unless all n are flagged and on the ground. With two of four
        // flagged, those two get half; with all four, none is halved; if one of the four then
        // misses the ground, the other three are.
        if (T.surface_flag[material[i] & 31] != 0 && cnt != n) f = ee::mul(f, kHalf);
        if (T.ramp[e] != 0) f = ee::mul(f, c.w[i].speed_ramp);
        c.w[i].bump = ee::mul(f, A);
    }
}

// Sets bit i for a wheel whose suspension coordinate is below its limit; one exactly at the limit
// stays clear. Wheels 0 and 2 below give 5.
std::uint32_t o_bump_mask(const Car& c, const WheelLayout& L, std::uint32_t acc) {
    for (int i = 0; i < o_count(L); ++i)
        if (lt(c.susp_x[i], c.p.susp[o_axle(L, i)].bump_limit)) acc |= 1u << i;
    return acc;
}

// Stores how far the ground normals line up with the body's up axis, for the car as a whole and
// for each wheel, then refreshes the suspension coordinates and the bump mask.
void o_terrain(Car& c, BodyExtra& E, const WheelLayout& L) {
    F t = kZero;
    t = ee::add(t, ee::mul(c.ground_up.x, c.up.x));
    t = ee::add(t, ee::mul(c.ground_up.y, c.up.y));
    t = ee::add(t, ee::mul(c.ground_up.z, c.up.z));
    c.terrain = t;
    for (int i = 0; i < o_count(L); ++i) {
        const F a = ee::mul(c.g[i].normal.x, c.up.x);
        const F b = ee::mul(c.g[i].normal.z, c.up.y);
        // A ground point's normal has its height in y and the car's y negated in z. That is why z
        // is paired with up.y and subtracted, and y with up.z.
        const F ab = ee::sub(a, b);
        const F d = ee::mul(c.g[i].normal.y, c.up.z);
        E.terrain[i] = ee::add(ab, d);
    }
    // The mask compares susp_x, so the coordinates must be brought up to date first.
    rules::susp_coords(c, E, L);
    c.bump_mask = static_cast<std::uint8_t>(o_bump_mask(c, L, 0));
}

// Leaves a zero operand's bits as they are instead of sending it through the multiplication.
F o_half(F v) { return zero(v) ? v : ee::mul(v, kHalf); }

// Pushes a car that has gone past its bump limits back out by turning it and lifting it, then
// limits its fall. With an empty mask nothing at all is changed, not even the axes or the
// velocity.
void o_bump_nudge(Car& c, const BodyExtra& E, const WheelLayout& L) {
    if (c.bump_mask == 0) return;
    const int n = o_count(L);
    for (int i = 0; i < n; ++i) {
        const std::uint8_t l = o_lever(L, i);
        const std::uint8_t s = o_side_byte(L, i);
        const int g = o_mark(L, i);
        const F u = ee::mul(c.p.half_track[l & 1], c.lat.z);
        // The hub heights are made again from the current axes, since the coordinates below depend
        // on them and o_attitude may have turned the body since they were last set.
        c.w[i].hub.z = s == 1 ? u : s == 0 ? neg(u) : kZero;
        const F v = ee::mul(l != 0 ? c.p.dist_rear : c.p.dist_front, c.fwd.z);
        if (g == 1) c.w[i].hub.z = ee::add(c.w[i].hub.z, v);
        if (g == -1) c.w[i].hub.z = ee::sub(c.w[i].hub.z, v);
    }
    rules::susp_coords(c, E, L);
    bool go = true;
    if (L.bytes[1] == 0) {
        c.bump_mask = static_cast<std::uint8_t>(c.bump_mask * 16);
        go = false;
    } else {
        // The former low four bits move to the high half and the new result fills the low half:
        // 0x05 followed by wheel 0 alone gives 0x51. The cast drops what was in the high half
        // before.
        const std::uint32_t shifted = static_cast<std::uint8_t>(c.bump_mask << 4);
        c.bump_mask = static_cast<std::uint8_t>(shifted | o_bump_mask(c, L, 0));
        // With no wheel below its limit now, the turn and lift are skipped, but the axes and the
        // velocity limit after this block still run.
        if ((c.bump_mask & 15) == 0) go = false;
    }
    if (go) {
        F P[4] = {kZero, kZero, kZero, kZero};
        for (int i = 0; i < 4; ++i) {
            if (i >= L.bytes[1]) continue;
            // Depth below the limit, never negative: a limit of -0.05 and a coordinate of -0.08
            // give 0.03. Wheels past the count keep zero.
            P[i] = ee::sub(c.p.susp[o_axle(L, i)].bump_limit, c.susp_x[i]);
            if (lt(P[i], kZero)) P[i] = kZero;
        }
        const F wr = c.p.rear_weight;
        const F fs = E.front_weight;
        F Lf{}, Rf{}, Ff{}, Bf{};
        const std::uint8_t kind = o_kind(L);
        if (kind == 0) {
            // Depth of one side, blended between its two wheels by the rear weight: depths of 0.02
            // and 0.04 with weight 0.5 give 0.03. Ff and Bf are the plain means of the two ends.
            Lf = ee::add(P[0], ee::mul(ee::sub(P[2], P[0]), wr));
            Rf = ee::add(P[1], ee::mul(ee::sub(P[3], P[1]), wr));
            Ff = ee::mul(ee::add(P[0], P[1]), kHalf);
            Bf = ee::mul(ee::add(P[2], P[3]), kHalf);
        } else if (kind == 1) {
            // With one wheel at each end there is no side-to-side depth, and the roll part below
            // is skipped for this kind.
            Ff = P[0];
            Bf = P[1];
        } else if (kind == 2) {
            Lf = ee::add(P[0], ee::mul(ee::sub(P[1], P[0]), wr));
            Rf = ee::add(P[0], ee::mul(ee::sub(P[2], P[0]), wr));
            Ff = P[0];
            Bf = ee::mul(ee::add(P[1], P[2]), kHalf);
        } else if (kind == 3) {
            // The lone wheel 2 is at the rear here, so the blend starts from it and goes towards
            // the front wheels by the front weight.
            Lf = ee::add(P[2], ee::mul(ee::sub(P[0], P[2]), fs));
            Rf = ee::add(P[2], ee::mul(ee::sub(P[1], P[2]), fs));
            Ff = ee::mul(ee::add(P[0], P[1]), kHalf);
            Bf = P[2];
        }
        // Kinds 4 and up have no depths worked out, so their attitude and height are left alone.
        if (kind <= 3) {
            F H = kZero;
            if (kind != 1) {
                if (zero(Lf) && zero(Rf)) {
                    H = kZero;
                } else if (lt(Rf, Lf)) {
                    // The signed difference rolls the body towards level, and half of the
                    // shallower depth becomes lift. Depths 0.03 and 0.01 over a track of 1.5 add
                    // about 0.0133 to the roll and 0.005 to H.
                    c.roll = ee::add(c.roll, o_atan2(ee::sub(Lf, Rf), c.p.track));
                    H = o_half(Rf);
                } else if (lt(Lf, Rf)) {
                    c.roll = ee::add(c.roll, o_atan2(ee::sub(Lf, Rf), c.p.track));
                    H = o_half(Lf);
                } else {
                    H = o_half(Lf);
                }
            }
            if (!(zero(Ff) && zero(Bf))) {
                F h;
                if (lt(Bf, Ff)) {
                    c.pitch = ee::add(c.pitch, o_atan2(ee::sub(Ff, Bf), c.p.wheelbase));
                    h = o_half(Bf);
                } else if (lt(Ff, Bf)) {
                    c.pitch = ee::add(c.pitch, o_atan2(ee::sub(Ff, Bf), c.p.wheelbase));
                    h = o_half(Ff);
                } else {
                    h = o_half(Ff);
                }
                // The two halves add up to the full depth when all wheels are equally deep: at
                // 0.02 each, roll and pitch give 0.01 apiece and the car rises 0.02.
                H = ee::add(H, h);
            }
            c.pos.z = ee::add(c.pos.z, H);
        }
    }
    // Pitch and roll may have changed above, so the axes are rebuilt to match them.
    rules::body_axes(c.pitch, c.roll, c.heading, c.fwd, c.lat, c.up);
    F f = kZero;
    f = ee::add(f, ee::mul(c.ground_fwd.x, c.vel.x));
    f = ee::add(f, ee::mul(c.vel.y, c.ground_fwd.y));
    f = ee::add(f, ee::mul(c.vel.z, c.ground_fwd.z));
    F l = kZero;
    l = ee::add(l, ee::mul(c.ground_lat.x, c.vel.x));
    l = ee::add(l, ee::mul(c.vel.y, c.ground_lat.y));
    l = ee::add(l, ee::mul(c.vel.z, c.ground_lat.z));
    // The vertical speed the car would have if it followed the ground plane. It serves as a floor
    // for vel.z, capped at zero so that a climb does not push the car up: a floor of -2 lifts a
    // vel.z of -3 to -2 and leaves -1 as it is.
    const F z1 = ee::mul(c.ground_fwd.z, f);
    const F z2 = ee::mul(l, c.ground_lat.z);
    F z = ee::add(z1, z2);
    if (gt(z, kZero)) z = kZero;
    if (lt(c.vel.z, z)) c.vel.z = z;
}

// Sums the tyres' drive and brake forces, turned by the steering angle and times the tyre radius,
// into a pitch term, and into a lift from the same torque over the axle distance. Marks 1 and -1
// give the lift opposite signs; a mark of 0 adds to the pitch term alone.
void o_pitch_terms(const Car& c, const WheelLayout& L, F& pm, F& lf) {
    F m = kZero;
    F l = kZero;
    for (int i = 0; i < o_count(L); ++i) {
        const F cs = ee::cos(c.w[i].steer);
        const F fx = ee::add(c.w[i].fx_drive, c.w[i].fx_brake);
        const F cf = ee::mul(cs, fx);
        const F T = ee::mul(cf, c.p.tire_radius[o_axle_byte(L, i) & 1]);
        m = ee::add(m, ee::mul(T, c.p.pitch_tire[o_lever(L, i) & 1]));
        const F d = o_lever(L, i) != 0 ? c.p.dist_rear : c.p.dist_front;
        const int mk = o_mark(L, i);
        if (mk == 1) l = ee::add(l, ee::div(T, d));
        if (mk == -1) l = ee::add(l, neg(ee::div(T, d)));
    }
    pm = m;
    lf = l;
}

// Advances pitch, then roll, rebuilds the axes and last changes the velocity along them. The order
// matters: the forces at the end use the new up axis, while the pitch terms are taken at the
// start.
void o_attitude(Car& c, BodyExtra& E, const ChassisExtra& C, const TireExtra& X, const WheelLayout& L,
                const BodyGlobals& G) {
    F pm, lift;
    o_pitch_terms(c, L, pm, lift);
    const int n = o_count(L);
    F S[4] = {kZero, kZero, kZero, kZero};
    // Forces are summed by axle byte in two passes, body forces before dampers, and the order of
    // the additions affects the rounding. Sums 2 and 3 exist to keep random bytes in range; the
    // moments read 0 and 1.
    for (int i = 0; i < n; ++i) S[o_axle_byte(L, i) & 3] = ee::add(S[o_axle_byte(L, i) & 3], c.body_force[i]);
    // A wheel with no load adds no damper force, whichever sign its zero has.
    for (int i = 0; i < n; ++i)
        if (!zero(c.w[i].load)) S[o_axle_byte(L, i) & 3] = ee::add(S[o_axle_byte(L, i) & 3], c.w[i].damper_f);
    const F a1 = ee::mul(S[0], c.p.pitch_lever[0]);
    const F a2 = ee::mul(S[1], c.p.pitch_lever[1]);
    const F a12 = ee::sub(a1, a2);
    F a = ee::add(a12, pm);
    F r = ee::add(c.pitch_rate, ee::mul(a, c.dt));
    // Any zero becomes plain zero, and the rate is held within about 1.571 either way: a rate of
    // 1.2 with an acceleration of 30 over a sixtieth reaches 1.7 and is cut to 1.571.
    if (zero(r)) r = kZero;
    else if (gt(magnitude(r), F{0x3FC90FDAu})) r = lt(r, kZero) ? F{0xBFC90FDAu} : F{0x3FC90FDAu};
    F x = ee::add(c.pitch, ee::mul(r, c.dt));
    if (zero(x)) {
        c.pitch = kZero;
        c.pitch_rate = r;
    } else if (gt(magnitude(x), F{0x3F490FD9u})) {
        // At the stop of about 0.785 the rate is cleared as well, so the body does not keep
        // pressing against the limit.
        c.pitch = lt(x, kZero) ? F{0xBF490FD9u} : F{0x3F490FD9u};
        c.pitch_rate = kZero;
    } else {
        c.pitch = x;
        c.pitch_rate = r;
    }
    // The same four sums are used again for roll. Here the side decides the sign, 1 subtracting
    // and 0 adding, and wheels with another side byte take no part.
    for (auto& s : S) s = kZero;
    for (int i = 0; i < n; ++i) {
        const int k = o_axle_byte(L, i) & 3;
        if (o_side_byte(L, i) == 1) S[k] = ee::sub(S[k], c.body_force[i]);
        if (o_side_byte(L, i) == 0) S[k] = ee::add(S[k], c.body_force[i]);
    }
    for (int i = 0; i < n; ++i) {
        if (zero(c.w[i].load)) continue;
        const int k = o_axle_byte(L, i) & 3;
        if (o_side_byte(L, i) == 1) S[k] = ee::sub(S[k], c.w[i].damper_f);
        if (o_side_byte(L, i) == 0) S[k] = ee::add(S[k], c.w[i].damper_f);
    }
    if (o_kind(L) == 1) {
        const auto& g = G.attitude_gains;
        F t = ee::mul(neg(E.lean_state), g[0]);
        // The weight term needs a positive g[1]. It tilts that length by the roll and takes off
        // half the tyre width times the roll's tangent. For positive e the result equals weight
        // times q on paper, but going through phi rounds differently, so the steps must stay.
        if (gt(g[1], kZero)) {
            const F w = ee::mul(X.width[0], kHalf);
            const F q1 = ee::mul(g[1], ee::sin(c.roll));
            const F q2 = ee::mul(w, ee::tan(c.roll));
            const F q = ee::sub(q1, q2);
            const F e = ee::mul(g[1], ee::cos(c.roll));
            const F phi = o_atan2(q, e);
            const F mg = ee::mul(C.mass_with_fuel, kGravity);
            const F ms = ee::mul(mg, ee::sin(phi));
            const F ec = ee::div(e, ee::cos(phi));
            t = ee::add(t, ee::mul(ms, ec));
        }
        t = ee::sub(t, ee::mul(E.attitude_term_a, g[2]));
        // With fewer than two wheels the missing wheel's speed stays zero, so its terms below are
        // made from zero and not from a wheel outside the count.
        F w0 = kZero, w1 = kZero;
        if (n >= 1) {
            const F d = ee::div(c.w[0].rim_speed, c.p.tire_radius[o_axle_byte(L, 0) & 1]);
            w0 = ee::mul(d, ee::cos(c.w[0].steer));
        }
        if (n >= 2) {
            const F d = ee::div(c.w[1].rim_speed, c.p.tire_radius[o_axle_byte(L, 1) & 1]);
            w1 = ee::mul(d, ee::cos(c.w[1].steer));
        }
        t = ee::add(t, ee::mul(ee::mul(g[3], w0), E.lean_term));
        t = ee::add(t, ee::mul(ee::mul(w0, g[4]), c.yaw_rate));
        t = ee::add(t, ee::mul(ee::mul(g[5], w1), c.yaw_rate));
        // The whole lean torque goes into both sums; it is not split between them.
        S[1] = ee::add(S[1], t);
        S[0] = ee::add(S[0], t);
    }
    // The two axles are added here, unlike in pitch, because the side signs are already in the
    // sums. The rate is then held within about 12.57 and the angle within 0.785, in the same way
    // as pitch.
    a = ee::add(ee::mul(S[0], c.p.roll_lever[0]), ee::mul(S[1], c.p.roll_lever[1]));
    r = ee::add(c.roll_rate, ee::mul(a, c.dt));
    if (zero(r)) r = kZero;
    else if (gt(magnitude(r), F{0x41490FDAu})) r = lt(r, kZero) ? F{0xC1490FDAu} : F{0x41490FDAu};
    x = ee::add(c.roll, ee::mul(r, c.dt));
    if (zero(x)) {
        c.roll = kZero;
        c.roll_rate = r;
    } else if (gt(magnitude(x), F{0x3F490FD9u})) {
        c.roll = lt(x, kZero) ? F{0xBF490FD9u} : F{0x3F490FD9u};
        c.roll_rate = kZero;
    } else {
        c.roll = x;
        c.roll_rate = r;
    }
    // The velocity change below acts along c.up, so the axes must follow the new angles first.
    rules::body_axes(c.pitch, c.roll, c.heading, c.fwd, c.lat, c.up);
    int mode = G.attitude_mode;
    // Mode 0 leaves the choice to the layout: kind 1 goes to mode 1, other kinds stay in mode 0. A
    // nonzero mode holds for any layout.
    if (mode == 0) mode = o_kind(L) == 1 ? 1 : 0;
    if (mode == 0) {
        F f = kZero;
        for (int i = 0; i < n; ++i) f = ee::add(f, c.body_force[i]);
        for (int i = 0; i < n; ++i)
            if (!zero(c.w[i].load)) f = ee::add(f, c.w[i].damper_f);
        // Mode 0 pushes along the body's up axis with the spring, damper and lift forces of all
        // wheels, whatever their axle byte. A mass of 1000 with 9800 of force upright gives about
        // 9.8, which gravity cancels, leaving heave_acc near zero.
        const F fl = ee::add(f, lift);
        const F ac = ee::div(fl, E.body_mass_with_fuel);
        c.heave_acc = ee::sub(ac, ee::mul(c.up.z, kGravity));
        const F d = ee::mul(ac, c.dt);
        c.vel.x = ee::add(c.vel.x, ee::mul(c.up.x, d));
        c.vel.y = ee::add(c.vel.y, ee::mul(c.up.y, d));
        const F vz = ee::add(c.vel.z, ee::mul(c.up.z, d));
        c.vel.z = ee::sub(vz, ee::mul(c.dt, kGravity));
        return;
    }
    F Fv[3] = {kZero, kZero, kZero};
    for (int j = 0; j < n; ++j) {
        F N[3];
        // Mode 2 uses the normal under each wheel, converted to the car's axes; other nonzero
        // modes use the car's one ground normal.
        if (mode == 2) {
            N[0] = c.g[j].normal.x;
            N[1] = neg(c.g[j].normal.z);
            N[2] = c.g[j].normal.y;
        } else {
            N[0] = c.ground_up.x;
            N[1] = c.ground_up.y;
            N[2] = c.ground_up.z;
        }
        const F c1 = ee::mul(N[0], c.up.x);
        const F c2 = ee::mul(N[1], c.up.y);
        const F c3 = ee::mul(N[2], c.up.z);
        const F cc = ee::add(ee::add(c1, c2), c3);
        // Load counts from the spring's preload upwards, and a smaller load gives zero, so a wheel
        // cannot pull the car down. It acts along the normal, weighted by how well that lines up
        // with the up axis.
        F Lj = ee::sub(c.w[j].load, c.p.susp[o_axle_byte(L, j) & 1].preload);
        if (lt(Lj, kZero)) Lj = kZero;
        const F u = ee::mul(cc, Lj);
        for (int k = 0; k < 3; ++k) Fv[k] = ee::add(Fv[k], ee::mul(u, N[k]));
    }
    F v = ee::sub(lift, ee::add(c.downforce[0], c.downforce[1]));
    // An extra downward force for this case, fading with height above the ground. After taking off
    // cog_height and about 0.1, a height of zero or less gets all of x1084, 0.04 gets 60 percent,
    // and above 0.1 there is none.
    if (E.x1077 == 7 && (G.program_flag & 1) == 0) {
        const F h1 = ee::sub(c.pos.z, c.ground_pos.z);
        const F h2 = ee::add(c.p.cog_height, F{0x3DCCCCCCu});
        const F h = ee::sub(h1, h2);
        if (le(h, kZero)) {
            v = ee::sub(v, E.x1084);
        } else if (le(h, F{0x3DCCCCCCu})) {
            const F h10 = ee::mul(h, F{0x41200000u});
            const F fade = ee::sub(kOne, h10);
            v = ee::sub(v, ee::mul(E.x1084, fade));
        }
    }
    Fv[0] = ee::add(Fv[0], ee::mul(v, c.up.x));
    Fv[1] = ee::add(Fv[1], ee::mul(v, c.up.y));
    Fv[2] = ee::add(Fv[2], ee::mul(v, c.up.z));
    const F Ax = ee::div(Fv[0], E.body_mass_with_fuel);
    const F Ay = ee::div(Fv[1], E.body_mass_with_fuel);
    const F Az = ee::sub(ee::div(Fv[2], E.body_mass_with_fuel), kGravity);
    // heave_acc is the acceleration along the up axis with gravity already in it, summed one
    // component at a time between the velocity updates.
    F s = kZero;
    c.vel.x = ee::add(c.vel.x, ee::mul(Ax, c.dt));
    s = ee::add(s, ee::mul(Ax, c.up.x));
    c.vel.y = ee::add(c.vel.y, ee::mul(Ay, c.dt));
    s = ee::add(s, ee::mul(Ay, c.up.y));
    c.vel.z = ee::add(c.vel.z, ee::mul(Az, c.dt));
    s = ee::add(s, ee::mul(Az, c.up.z));
    c.heave_acc = s;
}

// --- Random states ---

struct Gen {
    std::mt19937 r;
    // The fixed seeds make a run repeatable, but all draws share one stream: adding, removing or
    // moving a draw changes all the states after it. The float distribution may also differ
    // between standard libraries.
    explicit Gen(unsigned seed) : r(seed) {}
    std::uint32_t u() { return static_cast<std::uint32_t>(r()); }
    int pick(int n) { return static_cast<int>(u() % static_cast<std::uint32_t>(n)); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(u()); }
    F real(float lo, float hi) { return ee::from_host(std::uniform_real_distribution<float>(lo, hi)(r)); }
    // One draw in ten takes a listed edge case, one in ten is raw random bits and the rest are
    // spread evenly within the span. The edges hold both zeros, zero-exponent and exponent-255
    // values, and angles at the wrap and clamp limits.
    F any(float span) {
        static constexpr std::uint32_t kEdges[] = {0u,          0x80000000u, 0x00000123u, 0x80654321u, 0x7FFFFFFFu,
                                                   0xFFFFFFFFu, 0x7F800000u, 0xFF812345u, 0x3F800000u, 0xBF800000u,
                                                   0x3F000000u, 0x40C90FDAu, 0xC0C90FDAu, 0x3F490FD9u, 0x3DCCCCCCu};
        const int k = pick(10);
        if (k == 0) return F{kEdges[pick(static_cast<int>(std::size(kEdges)))]};
        if (k == 1) return F{u()};
        return real(-span, span);
    }
};

void random_layout(Gen& g, WheelLayout& l) {
    l = rules::default_wheel_layout();
    // Two thirds of the layouts are kind 0 and more from the draw below. It reaches 5, so kinds
    // past the four that o_bump_nudge handles are tried too.
    l.bytes[0] = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.pick(6) : 0);
    // The usual bytes describe four wheels: 0 and 1 on the first axle with mark 1, 2 and 3 on the
    // second with mark -1, sides alternating, and partners 0 with 1 and 2 with 3. About one byte
    // in six is replaced by an odd value.
    for (int i = 0; i < 4; ++i) {
        l.bytes[19 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i / 2);
        l.bytes[27 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.pick(4) : i % 2);
        l.bytes[35 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i / 2);
        l.bytes[43 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i < 2 ? 1 : 0xFF);
        l.bytes[59 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? (g.pick(2) == 0 ? 127 : g.u()) : i ^ 1);
    }
    for (int e = 0; e < 4; ++e) {
        if (g.pick(6) == 0) l.bytes[11 + e] = g.byte();
        if (g.pick(6) == 0) l.bytes[15 + e] = g.byte();
    }
    if (g.pick(6) == 0) l.bytes[1] = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.u() : g.pick(7));
    if (g.pick(6) == 0) l.bytes[2] = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.u() : g.pick(4));
}

void random_record(Gen& g, Record& rec) {
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    // Every byte is filled, padding included, so a stray write to a field that a step should leave
    // alone shows up in the comparison.
    for (std::size_t i = 0; i < sizeof rec; ++i) bytes[i] = static_cast<unsigned char>(g.u());
    // Random bytes would make this a wild pointer, so it is cleared before any rule sees the
    // record.
    rec.extra.drive.hybrid_car = nullptr;
    if (g.pick(4) != 0) random_layout(g, rec.layout);
    Car& c = rec.car;
    // Keep spins where the wrap loop stays short; huge ones are tested apart.
    for (auto& w : c.w) {
        w.spin = g.pick(3) == 0 ? g.real(-20.0f, 20.0f) : g.pick(9) == 0 ? F{0x7FFFFFFFu} : g.real(-7.0f, 7.0f);
        w.rim_speed = g.real(-300.0f, 300.0f);
    }
    // These ranges bound the spin per step: a rim speed of 300, an inverse radius of 10 and a dt
    // of 1 give 3000 radians, or fewer than 480 turns of the wrap loop.
    c.p.inv_tire_radius = {g.real(-10.0f, 10.0f), g.real(-10.0f, 10.0f)};
    c.dt = g.real(-1.0f, 1.0f);
    for (int i = 0; i < 4; ++i) c.prev.spin[i] = g.any(10.0f);
    // One record in five stops here with the rest as raw bytes; the others get values of plausible
    // size, so that the ordinary branches are reached as well.
    if (g.pick(5) == 0) return; // all other bytes random

    auto& x = rec.extra;
    c.dt = g.pick(8) == 0 ? g.real(-1.0f, 1.0f) : F{0x3C888888u};
    c.pos = {g.any(500.0f), g.any(500.0f), g.any(10.0f)};
    c.vel = {g.any(60.0f), g.any(60.0f), g.any(3.0f)};
    c.fwd = {g.any(1.0f), g.any(1.0f), g.any(0.2f)};
    c.lat = {g.any(1.0f), g.any(1.0f), g.any(0.2f)};
    c.up = {g.any(0.2f), g.any(0.2f), g.pick(5) == 0 ? g.any(1.0f) : g.real(0.9f, 1.0f)};
    c.ground_pos = {g.any(500.0f), g.any(500.0f), g.any(10.0f)};
    c.ground_fwd = {g.any(1.0f), g.any(1.0f), g.any(0.2f)};
    c.ground_lat = {g.any(1.0f), g.any(1.0f), g.any(0.2f)};
    c.ground_up = {g.any(0.2f), g.any(0.2f), g.pick(5) == 0 ? g.any(1.0f) : g.real(0.9f, 1.0f)};
    c.pitch = g.any(0.8f);
    c.roll = g.any(0.8f);
    c.heading = g.any(7.0f);
    c.prev.heading = g.any(7.0f);
    c.pitch_rate = g.any(2.0f);
    c.roll_rate = g.any(13.0f);
    c.yaw_rate = g.any(2.0f);
    c.steer_cmd = g.any(1.0f);
    c.throttle = g.any(1.0f);
    c.brake_pedal = g.any(1.0f);
    c.handbrake = g.pick(2) == 0 ? F{0u} : g.any(1.0f);
    c.a_x = g.any(20.0f);
    c.downforce = {g.any(3000.0f), g.any(3000.0f)};
    c.race_hold = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.byte() : 0);
    c.control = static_cast<std::int8_t>(g.pick(2) == 0 ? 1 : g.byte());
    c.finished = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.byte() : 0);
    // A quarter of the odometers start within ten of the cap on either side, where the saturation
    // in o_speeds happens.
    c.odometer = F{g.pick(4) == 0 ? 1599999990u + g.u() % 20 : g.u() % 2000000000u};
    c.odo_carry = g.any(1.0f);
    // Some distances are drawn close to the two wrap lengths, 8,000,000 and 80,000,000, so that
    // both wraps are reached.
    c.dist_total = g.pick(4) == 0 ? g.real(7.9e6f, 8.1e6f) : g.pick(4) == 0 ? g.real(7.99e7f, 8.0e7f) : g.any(1e5f);
    c.engine_wear = g.any(1e5f);
    c.oil = g.any(1e5f);
    c.x408[0] = g.any(1e5f);
    c.x408[1] = F{g.pick(2) == 0 ? 0u : g.u()};
    c.max_speed = g.any(60.0f);
    c.speed_abs = g.any(60.0f);
    c.p.half_track = {g.any(1.0f), g.any(1.0f)};
    c.p.dist_front = g.any(2.0f);
    c.p.dist_rear = g.any(2.0f);
    c.p.wheelbase = g.pick(8) == 0 ? g.any(3.0f) : g.real(2.2f, 2.9f);
    c.p.track = g.pick(8) == 0 ? g.any(2.0f) : g.real(1.3f, 1.7f);
    c.p.rear_weight = g.any(1.0f);
    c.p.cog_height = g.any(0.6f);
    c.p.x54 = g.any(1.0f);
    c.p.max_lock = g.any(0.6f);
    c.p.d.layout = static_cast<std::uint8_t>(g.pick(2) == 0 ? 3 : g.byte());
    c.p.d.unequal = static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.byte());
    c.p.d.driven_axle = g.byte();
    c.p.d.diff_type = {static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.byte()),
                       static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.byte())};
    for (int a = 0; a < 2; ++a) {
        c.p.tire_radius[a] = g.any(0.4f);
        c.p.inv_tire_radius[a] = g.real(-10.0f, 10.0f);
        c.p.ride_height[a] = g.any(0.4f);
        c.p.pitch_lever[a] = g.any(2.0f);
        c.p.roll_lever[a] = g.any(2.0f);
        c.p.pitch_tire[a] = g.any(2.0f);
        c.p.susp[a].bump_limit = g.pick(4) == 0 ? g.any(0.2f) : g.real(-0.2f, 0.1f);
        c.p.susp[a].preload = g.any(3000.0f);
        c.p.susp[a].offset = g.any(0.3f);
        c.p.susp[a].x_static = g.any(0.1f);
        x.body.sidewall[a] = g.any(0.1f);
        x.tire.width[a] = g.any(0.3f);
    }
    x.body.front_weight = g.any(1.0f);
    x.body.x1077 = static_cast<std::uint8_t>(g.pick(2) == 0 ? 7 : g.byte());
    x.body.x1084 = g.any(3000.0f);
    x.body.body_mass_with_fuel = g.pick(8) == 0 ? g.any(1500.0f) : g.real(800.0f, 1600.0f);
    x.body.attitude_term_a = g.any(3000.0f);
    x.body.lean_term = g.any(1.0f);
    x.body.lean_state = g.any(1.0f);
    x.chassis.mass_with_fuel = g.any(1500.0f);
    for (auto& s : x.speed.speed_state) s = g.any(60.0f);
    for (int i = 0; i < 4; ++i) {
        auto& w = c.w[i];
        w.hub = {g.any(1.5f), g.any(1.5f), g.any(0.5f)};
        w.hub_vx = g.any(60.0f);
        w.hub_vy = g.any(60.0f);
        // Huge rim speeds make the wrap loop long; the wrap's edges are tested apart.
        w.rim_speed = g.pick(6) == 0 ? F{g.pick(2) == 0 ? 0u : 0x80000000u} : g.real(-300.0f, 300.0f);
        w.steer = g.any(0.6f);
        w.flags = static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.byte());
        w.ground = g.pick(3) == 0 ? c.pos.z : g.any(10.0f);
        w.bump = g.any(0.05f);
        w.speed_ramp = g.any(1.0f);
        // A third of the loads are zero of either sign, so the rule that an unloaded wheel's
        // damper is skipped is tried with both.
        w.load = g.pick(3) == 0 ? F{g.pick(2) == 0 ? 0u : 0x80000000u} : g.any(6000.0f);
        w.damper_f = g.any(3000.0f);
        w.fx_drive = g.any(6000.0f);
        w.fx_brake = g.any(6000.0f);
        c.body_force[i] = g.any(6000.0f);
        c.susp_x[i] = g.any(0.3f);
        c.g[i].x = g.any(500.0f);
        c.g[i].z = g.any(500.0f);
        c.g[i].miss = static_cast<std::uint8_t>(g.pick(5) == 0 ? 1 : 0);
        c.g[i].normal = {g.any(0.2f), g.pick(4) == 0 ? g.any(1.0f) : g.real(0.9f, 1.0f), g.any(0.2f)};
        x.body.terrain[i] = g.pick(6) == 0 ? g.any(1.0f) : g.real(0.9f, 1.0f);
    }
    c.bump_mask = static_cast<std::uint8_t>(g.pick(3) == 0 ? 0 : g.byte());
}

SpeedTables random_speed_tables(Gen& g) {
    SpeedTables T{};
    for (auto& c : T.condition) c = g.any(1e5f);
    T.wear_distance_cap = g.any(1e5f);
    T.lean_on = g.pick(2) == 0 ? 0 : g.u();
    T.roll_on = g.pick(2) == 0 ? 0 : g.u();
    T.lean_angle = g.any(0.5f);
    T.lean_offset = g.any(0.5f);
    T.pose_lift = g.any(0.5f);
    T.throttle_follow = g.any(1.0f);
    T.brake_follow = g.any(1.0f);
    T.short_wrap = static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.byte());
    return T;
}

// Both sides of the step test get these tables from the transcription, so a fault in the library's
// table reader can't hide behind the bump rules; that reader has its own test below.
BumpTables random_bump_tables(Gen& g) {
    Bytes m;
    for (std::uint32_t a = 0x620CF4; a < 0x620D84; ++a)
        if (g.pick(4) != 0) m[a] = g.pick(5) == 0 ? 0 : g.byte();
    for (std::uint32_t a = 0x622430; a < 0x6224B0; a += 4) m[a] = g.pick(3) == 0 ? 1 : 0;
    return o_bump_tables(m, static_cast<std::uint8_t>(g.pick(3)));
}

BodyGlobals random_globals(Gen& g) {
    BodyGlobals G{};
    G.attitude_mode = static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.pick(3) == 0 ? g.byte() : g.pick(3));
    for (auto& a : G.attitude_gains) a = g.pick(4) == 0 ? F{0u} : g.any(2.0f);
    G.program_flag = static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.byte());
    return G;
}

// Compares whole records, padding too, and reports the offset of the first differing byte. The
// search loop has no bound of its own and relies on memcmp having found a difference.
bool expect_same(const Record& a, const Record& b, const char* step, int state) {
    if (std::memcmp(&a, &b, sizeof a) == 0) return true;
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    std::size_t at = 0;
    while (pa[at] == pb[at]) ++at;
    ADD_FAILURE() << step << " differs on state " << state << " at record byte " << at;
    return false;
}

// Runs the library and the transcription side by side on two copies of one random record. Steps
// build on each other's results, so after a first difference later steps of that state may fail
// too; the first message is the one to follow. It stops after five failing states.
TEST(ChassisOracle, EveryStepAgreesBitForBitOnRandomStates) {
    Gen g(0x5eed109);
    auto lib = std::make_unique<Record>();
    auto ref = std::make_unique<Record>();
    int failures = 0;
    for (int state = 0; state < 10000 && failures < 5; ++state) {
        random_record(g, *lib);
        // Copied as bytes, since an assignment need not carry the padding over and the comparison
        // includes it.
        std::memcpy(ref.get(), lib.get(), sizeof(Record));
        const WheelLayout L = lib->layout;
        const SpeedTables T = random_speed_tables(g);
        const BumpTables B = random_bump_tables(g);
        const BodyGlobals G = random_globals(g);
        const F lean = g.any(1.0f), lean_input = g.any(1.0f);
        const std::uint8_t kind = static_cast<std::uint8_t>(g.pick(2) == 0 ? 6 : g.byte());
        std::array<std::uint8_t, 4> surface{}, material{};
        for (int i = 0; i < 4; ++i) {
            surface[i] = static_cast<std::uint8_t>(g.pick(5) == 0 ? g.byte() : g.pick(24));
            material[i] = g.byte();
        }
        bool same = true;
        auto step = [&](const char* name, auto&& a, auto&& b) {
            a(*lib);
            b(*ref);
            // The comparison stands before the && so that it runs for every step, even after an
            // earlier one has failed.
            same = expect_same(*lib, *ref, name, state) && same;
        };
        step("hub_offsets_xy", [&](Record& r) { rules::hub_offsets_xy(r.car, L); },
             [&](Record& r) { o_hub_offsets_xy(r.car, L); });
        step("speed_ramp", [&](Record& r) { rules::speed_ramp(r.car, L); }, [&](Record& r) { o_speed_ramp(r.car, L); });
        step("road_bumps", [&](Record& r) { rules::road_bumps(r.car, L, B, surface, material); },
             [&](Record& r) { o_road_bumps(r.car, L, B, surface, material); });
        step("terrain", [&](Record& r) { rules::terrain(r.car, r.extra.body, L); },
             [&](Record& r) { o_terrain(r.car, r.extra.body, L); });
        // o_terrain has just set the mask, so a random byte now and then gives the nudge old high
        // bits and masks that don't match the suspension. Both records must get the same byte.
        if (g.pick(3) == 0) lib->car.bump_mask = ref->car.bump_mask = g.byte();
        step("attitude",
             [&](Record& r) { rules::attitude(r.car, r.extra.body, r.extra.chassis, r.extra.tire, L, G); },
             [&](Record& r) { o_attitude(r.car, r.extra.body, r.extra.chassis, r.extra.tire, L, G); });
        step("bump_nudge", [&](Record& r) { rules::bump_nudge(r.car, r.extra.body, L); },
             [&](Record& r) { o_bump_nudge(r.car, r.extra.body, L); });
        step("hub_offsets_z", [&](Record& r) { rules::hub_offsets_z(r.car, L); },
             [&](Record& r) { o_hub_offsets_z(r.car, L); });
        step("speeds", [&](Record& r) { rules::speeds(r.car, r.extra.speed, L, T, lean); },
             [&](Record& r) { o_speeds(r.car, r.extra.speed, L, T, lean); });
        step("wheel_spin",
             [&](Record& r) {
                 rules::wheel_spin(r.car, r.extra.tail_words, L, T.pose_lift, kind, lean_input, T.throttle_follow,
                                   T.brake_follow);
             },
             [&](Record& r) {
                 o_wheel_spin(r.car, r.extra.tail_words, L, T.pose_lift, kind, lean_input, T.throttle_follow,
                              T.brake_follow);
             });
        for (int k = 0; k < 4; ++k) {
            const F x = g.any(500.0f), z = g.any(500.0f), w = g.any(10.0f);
            // Called directly with its own wave numbers, so shapes and operands that the tables
            // would not produce are compared as well.
            const int shape = g.pick(3) == 0 ? g.byte() : 1;
            if (rules::bump_wave(shape, x, z, w).bits != o_bump_wave(shape, x, z, w).bits) {
                ADD_FAILURE() << "bump_wave differs on state " << state;
                same = false;
            }
        }
        if (!same) ++failures;
    }
}

// Puts the same random bytes in a map and in a fake program image, and requires the library's
// table reader to give the same tables as o_bump_tables, bit for bit.
TEST(ChassisOracle, TablesAgreeOnRandomProgramBytes) {
    Gen g(0x7ab1e5);
    for (int k = 0; k < 200; ++k) {
        Bytes m;
        for (std::uint32_t a = 0x620CF4; a < 0x620D84; ++a) m[a] = g.pick(5) == 0 ? 0 : g.byte();
        for (std::uint32_t a = 0x622430; a < 0x6224B0; ++a) m[a] = g.byte();
        kelv::test::FakeProgram fake;
        for (const auto& [a, v] : m) fake.put8(a, v);
        const auto kind = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.byte() : g.pick(3));
        // The range has to cover both blocks filled above, the byte tables from 0x620CF4 and the
        // flag words up to 0x6224B0.
        const kelv::sim::Program program = kelv::test::test_program(fake.image(0x620000, 0x624000));
        const BumpTables got = rules::bump_tables(program, kind);
        const BumpTables want = o_bump_tables(m, kind);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "bump tables of kind " << int(kind);
    }
}

} // namespace

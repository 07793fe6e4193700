/*
 * Works out the expected results of the pad, aid, pair and rubber band rules step by step, with
 * the state carried in Car. pad_input() turns a frame into steering and pedals and copies the
 * pedals to the throttle and wheel brakes; aids() then scales those copies, so it belongs after
 * it. proximity() visits each pair once and fills the tables, zone cells, contact levels and
 * slipstream targets. band_scale() turns a race gap into a time scale, which gap_closing() reads.
 * Results are compared bit by bit, so regrouping or reordering the arithmetic can change the last
 * bit and break a match.
 */
#pragma once

// The pad controls, driving aids, pair rules and rubber band written out plainly from their
// rules, one console operation a line with the operands in the rules' order and every
// constant typed from its bit pattern, for the tests that hold the library against them on
// seeded random cars, frames and settings. The table lookup, slew, clutch request, pedal
// curve and tyre record are the landed services.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/pad.h"
#include "engine/sim/exact/proximity.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_physics/pedal_curve.h"
#include "tests/support/ee_plain.h"

#include <array>
#include <cstdint>
#include <span>

namespace kelv::test::input_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Rule;
using torv::sim::exact::AidInputs;
using torv::sim::exact::Aids;
using torv::sim::exact::AsccSwitches;
using torv::sim::exact::Car;
using torv::sim::exact::PadConstants;
using torv::sim::exact::Proximity;
using torv::sim::exact::RubberBand;
using torv::sim::exact::ThirdPadFrame;

inline const F zero_f = F{};
inline const F one = F{0x3F800000u};
inline const F half = F{0x3F000000u};
inline const F four = F{0x40800000u};
// The bit pattern of 1/4096, the step of an analog reading.
inline const F per4096 = F{0x39800000u};

// The release whose form of the rule the car follows, as a plain number for range tests such as
// "above 5".
inline int rel(const Car& c, Rule r) { return static_cast<int>(c.emulation.follows(r)); }
// Selects the second bit pattern of many constants below. The two patterns differ only in the last
// bits, for example 0x3DCCCCCD and 0x3DCCCCCC for 0.1.
inline bool soft_late(const Car& c) { return rel(c, Rule::soft_doubles) > 5; }
// |x| with the sign of a non-zero value cleared.
inline F mag(F x) { return zero(x) ? x : absval(x); }
inline F fint(int v) { return ee::from_int(v); }

// ---- pad controls ----

inline F analog(int r) {
    // 4096 becomes 1.0 and -2048 becomes -0.5. Nothing is clamped, so a reading beyond 4096 gives
    // more than 1.
    const F a = fint(r);
    return ee::mul(a, per4096);
}

// Moves steer_cmd towards the target like a damped spring: the error times the gain, less the rate
// times the damping, gives an acceleration that is integrated twice over dt. The rate is kept in
// the car between calls.
inline void steer_follow(Car& car, const PadConstants& k, F target, F out_rate, F back_rate) {
    const F s = car.steer_cmd;
    const F v = car.steer_rate;
    const F damp = ee::mul(v, k.steer_damping);
    const F e = ee::sub(target, s);
    const F pull = ee::mul(e, k.steer_gain);
    F acc = ee::sub(pull, damp);
    F limit = out_rate;
    // True when the target lies on the centre side of the present angle, even if it is not zero:
    // going from 0.3 to 0.1 counts. The centring pull is then added and the return rate becomes
    // the limit.
    const bool returning = (gt(s, zero_f) && lt(target, s)) || (lt(s, zero_f) && gt(target, s));
    if (returning) {
        const F c = ee::mul(s, k.steer_centring);
        acc = ee::sub(acc, c);
        limit = back_rate;
    }
    const F dv = ee::mul(acc, car.dt);
    F v1 = ee::add(v, dv);
    if (gt(v1, limit)) v1 = limit;
    if (lt(v1, neg(limit))) v1 = neg(limit);
    const F ds = ee::mul(v1, car.dt);
    const F s1 = ee::add(s, ds);
    // A step that lands on or passes the target snaps to it and clears the rate, so there is no
    // overshoot. If the angle already equals the target, one of the two halves holds whichever way
    // the step went.
    const bool reached = (ge(target, s) && ge(s1, target)) || (le(target, s) && le(s1, target));
    if (reached) {
        car.steer_cmd = target;
        car.steer_rate = zero_f;
    } else {
        car.steer_cmd = s1;
        car.steer_rate = v1;
    }
}

inline int hud_steer(F x, bool later) {
    // The scale is about 381.97, so a steer of 0.1 reads about 38 and the display is full from
    // about 0.262. The limits of 100 on either side keep the result within a signed byte.
    const F scale = later ? F{0x43BEFC68u} : F{0x43BEFC66u};
    const F y = ee::mul(x, scale);
    if (gt(y, F{0x42C80000u})) return 100;
    if (lt(y, F{0xC2C80000u})) return -100;
    return ee::to_int(y);
}

// Clamps the stored count to 0 to N before the lookup, since the table may claim more points than
// it holds. With N = 8, a count of 9 is read as 8 and -1 as 0.
template <int N>
F curve_lock(const torv::sim::exact::Table<N>& t, F x) {
    int n = t.n;
    if (n > N) n = N;
    if (n < 0) n = 0;
    return torv::sim::exact::lookup(static_cast<std::int16_t>(n), t.x.data(), t.y.data(), x);
}

// Lowers the pedal by one release step. at_zero decides whether landing exactly on zero already
// ends the press: from 0.25 with a step of 0.25, the analog path clears the state at once, while
// the digital path clears it on the next call.
inline void throttle_falls(Car& car, const PadConstants& k, const ThirdPadFrame& pad, bool at_zero) {
    F t = ee::sub(car.throttle_pedal, k.throttle_off);
    const bool gone = at_zero ? le(t, zero_f) : lt(t, zero_f);
    if (gone) {
        t = zero_f;
        car.throttle_state = 0;
    }
    // State 2 marks a press that began in reverse. The caller has just cleared reverse_req because
    // the button is up, so it is set again here until the pedal has run out. The curve is applied
    // only once the press is over.
    if (car.throttle_state == 2) {
        car.reverse_req = 1;
        car.throttle_pedal = t;
    } else if (car.throttle_state == 0 && pad.steer_kind == 4) {
        car.throttle_pedal = torv::sim::exact::pedal_curve(k.throttle_curve, t);
    } else {
        car.throttle_pedal = t;
    }
}

// Reads reverse_req to tell a reverse press (state 2) from a forward one (state 1), so the caller
// must have set it for this frame first.
inline void throttle_rises(Car& car, const PadConstants& k) {
    const F t = ee::add(car.throttle_pedal, k.throttle_on);
    car.throttle_pedal = gt(t, one) ? one : t;
    car.throttle_state = car.reverse_req == 1 ? 2 : 1;
}

// A non-zero reading sets the pedal directly and ends any digital press. A zero reading first lets
// a digital press still under way ramp down, and only then rests at zero.
inline void throttle_analog(Car& car, const PadConstants& k, const ThirdPadFrame& pad, int g) {
    if (g != 0) {
        car.throttle_state = 0;
        const F x = analog(g);
        // Lifts the reading so that travel starts at the floor and still ends at 1. With a floor
        // of 0.25, 0.5 becomes 0.625 and 1 stays 1.
        const F rest = ee::sub(one, x);
        const F lift = ee::mul(k.pedal_floor, rest);
        F y = ee::add(x, lift);
        if (pad.steer_kind == 4) y = torv::sim::exact::pedal_curve(k.throttle_curve, y);
        car.throttle_pedal = y;
        return;
    }
    if (car.throttle_state != 0) {
        input_plain::throttle_falls(car, k, pad, true);
        return;
    }
    // A wheel's curve is applied to the resting value too, so the released pedal need not end up
    // at zero.
    F y = zero_f;
    if (pad.steer_kind == 4) y = torv::sim::exact::pedal_curve(k.throttle_curve, y);
    car.throttle_pedal = y;
}

// Shared by the brake and the handbrake. An analog value replaces the old one, while a button
// moves it by one step, kept within 0 and 1. A null curve means that none is applied.
inline F brake_like(F now, bool is_analog, int raw, F on, F off, F floor, const torv::sim::exact::PedalCurve* curve) {
    if (is_analog) {
        F x = analog(raw);
        // Zero skips the lift, otherwise a released pedal would rest at the floor value and keep
        // braking.
        if (!zero(x)) {
            const F rest = ee::sub(one, x);
            const F lift = ee::mul(floor, rest);
            x = ee::add(x, lift);
        }
        if (curve != nullptr) x = torv::sim::exact::pedal_curve(*curve, x);
        return x;
    }
    if (raw != 0) {
        const F up = ee::add(now, on);
        return gt(up, one) ? one : up;
    }
    const F down = ee::sub(now, off);
    return lt(down, zero_f) ? zero_f : down;
}

// Turns one pad frame into steering, pedals, shift, clutch and reverse requests. It reads the
// car's present speed, wheel slip directions, pedals and throttle state, so running it twice on
// one frame advances the ramps twice.
inline void pad_controls(Car& car, const PadConstants& k, const ThirdPadFrame& pad, std::uint8_t category) {
    const bool wheel = pad.steer_kind == 4;
    // The cast turns a negative type into a large one: -1 becomes 255 and lands in the
    // unknown-wheel case, not below 3.
    const int wt = static_cast<std::uint8_t>(car.wheel_type);
    // 1.
    const F sum = ee::add(car.w[0].slip_dir, car.w[1].slip_dir);
    const F b = ee::mul(sum, half);
    // 2.
    int c = 0;
    // c picks the set of steering rates. On a pad in category 2 it comes from the ground under the
    // first two wheels, and when they disagree it stays 0.
    if (wheel) {
        if (category == 1) c = 2;
        if (category == 2) c = 1;
    } else if (category == 1) {
        c = 2;
    } else if (category == 2) {
        // The mask keeps the table index within 0 to 15 whatever byte the surface holds.
        const int c0 = k.surface_class[car.w[0].surface & 15];
        const int c1 = k.surface_class[car.w[1].surface & 15];
        if (c0 == c1) c = c0;
    }
    // The rate arrays are indexed with c further down, so a class above 2 falls back to 0.
    if (c > 2) c = 0;
    // 3.
    const F at = lt(car.speed, zero_f) ? zero_f : car.speed;
    F e;
    if (wheel) {
        if (category == 2)
            e = input_plain::curve_lock(car.p.steer_c, at);
        else
            e = input_plain::curve_lock(car.p.steer_a, at);
    } else if (c == 1) {
        e = input_plain::curve_lock(car.p.steer_c, at);
    } else {
        e = input_plain::curve_lock(car.p.steer_b, at);
    }
    // 4.
    if (wheel && (wt == 1 || wt == 3)) {
        // Wheel types 1 and 3 use the first pair of minimum locks and type 2 the second; category
        // 2 takes the later entry of a pair. The minimum can only widen the lock.
        const F m = k.wheel_min_lock[category == 2 ? 1 : 0];
        if (gt(m, e)) e = m;
    }
    if (wheel && wt == 2) {
        const F m = k.wheel_min_lock[category == 2 ? 3 : 2];
        if (gt(m, e)) e = m;
    }
    // 5.
    F upper = e;
    // The lock starts out symmetric and only the side of the slide is widened. With a lock of 0.3
    // and a mean slip direction of 0.45, upper becomes 0.45, lower stays at -0.3 and countersteer
    // holds 0.45 until step 9. Wheel types 3 and 4 skip this and keep the countersteer they came
    // in with.
    F lower = neg(e);
    if (!(wheel && (wt == 3 || wt == 4))) {
        if (ge(b, lower) && le(b, upper)) {
            car.countersteer = zero_f;
        } else if (gt(b, upper) && gt(b, zero_f)) {
            car.countersteer = b;
            upper = b;
        } else if (lt(b, lower) && lt(b, zero_f)) {
            car.countersteer = b;
            lower = b;
        }
    }
    // 6.
    if (gt(upper, car.p.max_lock)) upper = car.p.max_lock;
    // Capped after the widening, so countersteer can hold an angle larger than the steering is
    // allowed to reach.
    if (lt(lower, neg(car.p.max_lock))) lower = neg(car.p.max_lock);
    car.x420 = one;
    // 7.
    if ((pad.present & 1) == 0) {
        // Without the analog bit only the sign of the reading counts, and the target is the full
        // lock on that side or centre.
        car.steer_class = 1;
        car.lock_hi = upper;
        car.lock_lo = lower;
        F target = zero_f;
        if (pad.steer > 0) target = upper;
        if (pad.steer < 0) target = lower;
        input_plain::steer_follow(car, k, target, k.steer_out_rate[c], k.steer_back_rate[c]);
    } else if (pad.steer_kind == 2 || pad.steer_kind == 3) {
        car.lock_hi = upper;
        car.lock_lo = lower;
        const F x = analog(pad.steer);
        F target;
        // Each side is scaled by its own lock, as the two can differ. The negative side multiplies
        // by the positive size of lower, so the sign comes from x: -0.5 with lower at -0.4 gives
        // -0.2.
        if (ge(x, zero_f)) {
            target = ee::mul(x, upper);
        } else {
            const F l = neg(lower);
            target = ee::mul(x, l);
        }
        // A centred reading leaves the class alone, so the return to centre uses the rates of
        // whatever was steering last.
        if (pad.steer != 0) car.steer_class = pad.steer_kind == 3 ? 1 : 2;
        if (car.steer_class == 1)
            input_plain::steer_follow(car, k, target, k.steer_out_rate[c], k.steer_back_rate[c]);
        else
            input_plain::steer_follow(car, k, target, k.stick_rate[c], k.stick_rate[c]);
    } else if (wheel) {
        // A wheel sets the angle directly, without the spring. Class 0 also keeps step 8 from
        // writing the display value. An analog frame of any kind other than 2, 3 or 4 matches no
        // branch and leaves the steering as it was.
        car.steer_class = 0;
        const F x = analog(pad.steer);
        // The old position has to be saved before the new one overwrites it.
        car.wheel_pos_prev = car.wheel_pos;
        car.wheel_pos = pad.steer;
        if (wt <= 3) {
            // The locks are slewed by a step of rate times dt, so a sudden change of the curve's
            // lock does not jerk the angle of a wheel held still.
            const F step = ee::mul(k.wheel_lock_rate, car.dt);
            torv::sim::exact::slew(car.lock_hi, upper, step);
            torv::sim::exact::slew(car.lock_lo, lower, step);
            if (pad.steer < 0) {
                const F l = neg(car.lock_lo);
                car.steer_cmd = ee::mul(x, l);
            } else {
                car.steer_cmd = ee::mul(x, car.lock_hi);
            }
        } else if (wt == 4) {
            // Type 4 maps its travel straight onto max_lock, with no speed curve and no slewed
            // locks.
            car.steer_cmd = ee::mul(car.p.max_lock, x);
        } else {
            car.steer_cmd = zero_f;
        }
    }
    // 8.
    const int r40 = rel(car, Rule::pad_control_frame);
    if (r40 >= 3 && (car.steer_class == 1 || car.steer_class == 2))
        car.steer_pct = static_cast<std::int8_t>(input_plain::hud_steer(car.steer_cmd, r40 > 5));
    // 9.
    if (!zero(car.countersteer)) {
        // Turns the stored angle into the share of it actually steered: 0.2 of 0.4 gives 0.5, and
        // steering the other way gives 0. The zero test above also guards the division.
        F q = ee::div(car.steer_cmd, car.countersteer);
        if (lt(q, zero_f)) q = zero_f;
        if (gt(q, one)) q = one;
        car.countersteer = q;
    }

    // Pedals.
    int s = car.pedal_style;
    // Computer-controlled cars and other driver kinds use style 0 whatever the record says.
    if (car.control == 1 || car.driver_kind != 0) s = 0;
    int r;
    if ((pad.present & 8) != 0)
        r = pad.triangle;
    else
        r = static_cast<std::uint16_t>(pad.triangle * 4096);
    // Cleared before it is compared with the throttle, so a held car can neither request reverse
    // through triangle nor drive on it.
    if (car.hold != 0) r = 0;
    // 10 to 12.
    if (s <= 2) {
        // In styles 0 to 2 one pedal serves both directions and the larger reading wins. A digital
        // word is multiplied by 4096 and cut to 16 bits, so a pressed 1 equals full analog travel
        // and only its low four bits count.
        int a;
        if ((pad.present & 2) != 0)
            a = pad.cross;
        else
            a = static_cast<std::uint16_t>(pad.cross * 4096);
        // A tie goes to reverse, provided triangle is pressed at all. This must come before the
        // throttle helpers, which read the request and may set it again.
        car.reverse_req = (r != 0 && r >= a) ? 1 : 0;
        // The winner brings its own analog flag along, because cross and triangle need not be of
        // the same kind.
        int larger = a;
        bool larger_analog = (pad.present & 2) != 0;
        if (r >= a) {
            larger = r;
            larger_analog = (pad.present & 8) != 0;
        }
        if (larger_analog)
            input_plain::throttle_analog(car, k, pad, larger);
        else if (larger != 0)
            input_plain::throttle_rises(car, k);
        else
            input_plain::throttle_falls(car, k, pad, false);
    } else {
        // The other styles keep reverse apart from the throttle, so triangle only sets the request
        // and cross alone moves the pedal. Style 5 ignores triangle here.
        car.reverse_req = (r != 0 && s != 5) ? 1 : 0;
        if ((pad.present & 2) != 0)
            input_plain::throttle_analog(car, k, pad, pad.cross);
        else if ((pad.cross & 15) != 0)
            input_plain::throttle_rises(car, k);
        else
            input_plain::throttle_falls(car, k, pad, false);
    }
    // 13.
    car.brake_pedal = input_plain::brake_like(car.brake_pedal, (pad.present & 4) != 0, static_cast<std::int16_t>(pad.square), k.brake_on,
                                 k.brake_off, k.pedal_floor, wheel ? &k.brake_curve : nullptr);
    // 14.
    car.shift_req = static_cast<std::int8_t>(pad.shift);
    if (car.hold != 0) car.shift_req = 0;
    // 15.
    car.handbrake = input_plain::brake_like(car.handbrake, (pad.present & 16) != 0, static_cast<std::int16_t>(pad.circle),
                               k.handbrake_on, k.handbrake_off, k.pedal_floor, nullptr);
    // 16.
    torv::sim::exact::PadFrame forelap;
    forelap.pad_shift = static_cast<std::int8_t>(pad.shift);
    forelap.pad_reverse = pad.triangle;
    torv::sim::exact::pad_clutch(car, forelap, static_cast<std::uint8_t>(s));
    // 17.
    if (r40 >= 3 && (car.p.d.kind == 1 || car.p.d.kind == 2)) {
        // From here on the pedal may be raised to keep the engine from dropping too far below
        // idle; this applies to kinds 1 and 2 from release 3 on.
        const bool late = r40 > 5;
        // With the handbrake at 0.8 or more and the car nearly still, below about 0.278, no idle
        // throttle is given. Release 3 has no such exception. Leaving here is fine for the other
        // outputs, as they are already written.
        if (r40 != 3 && ge(mag(car.handbrake), late ? F{0x3F4CCCCCu} : F{0x3F4CCCCDu})) {
            const F s2 = ee::mul(car.speed, car.speed);
            const F l2 = ee::mul(car.lat_speed, car.lat_speed);
            const F sum2 = ee::add(s2, l2);
            const F v = ee::sqrt(sum2);
            if (zero(v) || lt(v, late ? F{0x3E8E38E3u} : F{0x3E8E38E4u})) return;
        }
        const F idle = fint(car.p.e.idle);
        // The first part grows as the engine falls below idle + 500: idle 800 and 300 rpm give
        // 1000 * 0.0005 = 0.5. The second is friction's share of the torque: 20 of 20 + 180 gives
        // 0.1, so the pedal is held to at least 0.6.
        const F idle500 = ee::add(idle, F{0x43FA0000u});
        const F rpm = fint(car.rpm);
        const F above = ee::sub(idle500, rpm);
        const F part = ee::mul(above, late ? F{0x3A03126Eu} : F{0x3A03126Fu});
        const F total = ee::add(car.torque_wot, car.torque_friction);
        const F share = ee::div(car.torque_friction, total);
        F q = ee::add(part, share);
        if (lt(q, zero_f)) q = zero_f;
        if (gt(q, one)) q = one;
        // It only raises the pedal, so a driver pressing harder is unaffected.
        if (lt(car.throttle_pedal, q)) car.throttle_pedal = q;
        if (pad.cross == 0 && pad.triangle == 0 && car.gear == 0) car.reverse_req = 1;
    }
}

// Copies the pedals after pad_controls() has finished with them. The aids change these copies,
// which leaves the pedal fields as the driver's input for the next frame's ramps.
inline void pad_input(Car& car, const PadConstants& k, const ThirdPadFrame& pad, std::uint8_t category) {
    input_plain::pad_controls(car, k, pad, category);
    car.throttle = car.throttle_pedal;
    for (auto& w : car.w) w.brake = car.brake_pedal;
}

inline void pad_hud(Car& car, const ThirdPadFrame& pad) {
    if ((pad.present & 1) != 0) {
        // Integer division cuts towards zero, so 2048 gives 50 and -1000 gives -24. Readings far
        // beyond 4096 wrap in the signed byte: 8191 gives 199, stored as -57.
        const int pct = pad.steer * 100 / 4096;
        car.steer_pct = static_cast<std::int8_t>(pct);
    } else if (pad.steer > 0) {
        car.steer_pct = 100;
    } else if (pad.steer < 0) {
        car.steer_pct = -100;
    } else {
        car.steer_pct = 0;
    }
    const bool accel_analog = (pad.present & 2) != 0;
    // The flag is only ever cleared here, never set. An analog cross must read exactly 4096 to
    // keep it, while a digital one only has to be pressed.
    if (accel_analog && pad.cross != 4096) car.full_throttle = 0;
    if (!accel_analog && pad.cross == 0) car.full_throttle = 0;
}

// ---- driving aids ----

inline F deg(const Car& c) { return soft_late(c) ? F{0x3C8EFA34u} : F{0x3C8EFA35u}; }
// For gain settings stored in tenths: a byte of 15 becomes 1.5.
inline F tenth(const Car& c) { return soft_late(c) ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu}; }

// Fills understeer and oversteer, which ascc() reads, so it must run before the brake aids. Both
// are cleared first, because several paths below return early and would otherwise leave last
// frame's values.
inline void steer_indicators(Car& car, const AidInputs& in) {
    car.understeer = zero_f;
    car.oversteer = zero_f;
    if (!gt(car.speed, zero_f)) return;
    // The grips of the four wheels on their present surfaces are summed in wheel order. The total
    // scales the lateral acceleration here and the computer driver's oversteer below.
    const F g0 = torv::sim::exact::tire_record(car.p, 0, car.w[0].surface).grip;
    const F g1 = torv::sim::exact::tire_record(car.p, 1, car.w[1].surface).grip;
    const F g2 = torv::sim::exact::tire_record(car.p, 2, car.w[2].surface).grip;
    const F g3 = torv::sim::exact::tire_record(car.p, 3, car.w[3].surface).grip;
    const F g01 = ee::add(g0, g1);
    const F g012 = ee::add(g01, g2);
    const F G = ee::add(g012, g3);
    // Understeer is looked for only when steering and yaw agree in sign or one of them is zero.
    const F sy = ee::mul(car.steer_cmd, car.yaw_rate);
    if (ge(sy, zero_f)) {
        // Yaw rate expected from the steering angle: speed 20, sine 0.1 and wheelbase 2.5 give
        // 0.8. An actual rate of 0.6 then gives an understeer of 1 - 0.75 = 0.25.
        const F sn = ee::sin(mag(car.steer_cmd));
        const F vs = ee::mul(car.speed, sn);
        const F y = ee::div(vs, car.p.wheelbase);
        const F ay = ee::div(mag(car.a_y), G);
        if (gt(y, zero_f) && gt(ay, soft_late(car) ? F{0x3E4CCCCCu} : F{0x3E4CCCCDu})) {
            F r = car.yaw_rate;
            F q = car.yaw_accel;
            // Mirrors a turn to the negative side, so the comparisons below handle a single
            // direction.
            if (negative(car.steer_cmd)) {
                r = neg(r);
                q = neg(q);
            }
            // Half the yaw acceleration is added only while the turn is building up: 0.4 with 0.2
            // counts as 0.5. A rotation that is dying down is not reduced.
            const F rq = ee::mul(r, q);
            if (gt(rq, zero_f)) {
                const F hq = ee::mul(q, half);
                r = ee::add(r, hq);
            }
            if (lt(r, y)) {
                const F ratio = ee::div(r, y);
                car.understeer = ee::sub(one, ratio);
            }
        }
    }
    const F ss = ee::mul(car.speed, car.speed);
    const F ll = ee::mul(car.lat_speed, car.lat_speed);
    const F sum = ee::add(ss, ll);
    const F s = ee::sqrt(sum);
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        // Release 1 alone ignores computer cars slower than about 6.94 and leaves their oversteer
        // at zero.
        if (rel(car, Rule::ai_oversteer) == 1 && !ge(s, soft_late(car) ? F{0x40DE38E2u} : F{0x40DE38E4u})) return;
        // Speed times yaw rate is set against the lateral acceleration, and only opposite signs
        // count. With -12 against 8 and a grip total of 4, the result is (12 - 8) / 4 = 1.
        const F v = ee::mul(s, car.yaw_rate);
        const F va = ee::mul(v, car.a_y);
        if (lt(va, zero_f)) {
            F d = ee::sub(mag(v), mag(car.a_y));
            if (lt(d, zero_f)) d = zero_f;
            car.oversteer = ee::div(d, G);
        }
        return;
    }
    // For the player the measure is the larger slip angle of wheels 2 and 3.
    const F b2 = mag(car.t[2].slip_angle);
    const F b3 = mag(car.t[3].slip_angle);
    const F beta = gt(b3, b2) ? b3 : b2;
    // Blends the low-speed and high-speed settings, reaching the latter at a speed of about 55.6.
    F k = ee::mul(s, soft_late(car) ? F{0x3C9374BDu} : F{0x3C9374BCu});
    if (gt(k, one)) k = one;
    const F a1 = ee::mul(fint(in.bytes[0]), deg(car));
    const F a2 = ee::mul(fint(in.bytes[1]), deg(car));
    const F da = ee::sub(a2, a1);
    const F kda = ee::mul(k, da);
    // Slip angle at which oversteer begins. With bytes 10 and 6 and k = 0.5 it is 8 degrees.
    const F theta = ee::add(a1, kda);
    if (ge(beta, theta)) {
        const F e1 = ee::mul(fint(in.bytes[3]), tenth(car));
        const F e2 = ee::mul(fint(in.bytes[2]), tenth(car));
        const F de = ee::sub(e1, e2);
        const F kde = ee::mul(k, de);
        const F g = ee::add(e2, kde);
        const F over = ee::sub(beta, theta);
        const F top = ee::mul(g, over);
        // The angle left between the threshold and a right angle. The excess is taken as a share
        // of it, so oversteer rises from zero at the threshold and is capped at 1.
        const F room = ee::sub(soft_late(car) ? F{0x3FC90FD9u} : F{0x3FC90FDBu}, theta);
        F o = ee::div(top, room);
        if (gt(o, one)) o = one;
        car.oversteer = o;
    }
}

// Share of the slip threshold left under lateral load: 1 up to b, then falling with slope a to 0.
// For a = 2, b = 0.5 and lat = -0.75 it is 1 - 0.25 * 2 = 0.5.
inline F tcs_lateral(F lat, F a, F b) {
    const F d = ee::sub(mag(lat), b);
    if (lt(d, zero_f)) return one;
    const F c = ee::mul(d, a);
    if (gt(c, one)) return zero_f;
    return ee::sub(one, c);
}

// Cuts the throttle by the slip of the worst driven wheel. The status is 0 when off, 1 when ready
// and 2 when cutting; it is set to 1 before the early return, so an aid with nothing to do still
// shows as on.
inline void tcs(Car& car, const Aids& set) {
    if (zero(set.tcs_gain)) {
        car.tcs_status = 0;
        return;
    }
    car.tcs_status = 1;
    const F f = input_plain::tcs_lateral(car.lat_g, set.tcs_lat_a, set.tcs_lat_b);
    if (le(car.torque_wot, zero_f) || zero(car.throttle)) return;
    int wheels[4] = {0, 1, 2, 3};
    int count = 4;
    // Layouts 0, 5 and 6 watch wheels 2 and 3, and layout 1 watches wheels 0 and 1. Layout 7 joins
    // the first group from release 3 on and watches four wheels before that, as do the remaining
    // layouts.
    const int layout = car.p.d.layout;
    if (layout == 0 || layout == 5 || layout == 6 || (layout == 7 && rel(car, Rule::drive_layout) >= 3)) {
        wheels[0] = 2;
        wheels[1] = 3;
        count = 2;
    } else if (layout == 1) {
        count = 2;
    }
    // Starting at 1 means that only ratios below 1 are considered. The lowest wins, and on a tie
    // the earlier wheel keeps its threshold and gain. Wheels without load are skipped, as their
    // slip says nothing about grip.
    F m = one;
    F t = one;
    F s = one;
    for (int n = 0; n < count; ++n) {
        const int i = wheels[n];
        if (!zero(car.w[i].load) && lt(car.w[i].slip_ratio, m)) {
            m = car.w[i].slip_ratio;
            t = torv::sim::exact::tire_record(car.p, i, car.w[i].surface).slip_drive;
            s = car.w[i].slip_gain;
        }
    }
    const F tf = ee::mul(t, f);
    const F tfs = ee::mul(tf, set.tcs_scale);
    // The throttle is cut once the ratio drops below the threshold: 0.1 against 0.15 with a
    // combined gain of 10 gives a factor of 0.5.
    const F dm = ee::sub(m, tfs);
    const F gs = ee::mul(set.tcs_gain, s);
    const F p = ee::mul(dm, gs);
    F k = ee::add(one, p);
    if (lt(k, zero_f)) k = zero_f;
    if (gt(k, one)) k = one;
    if (lt(k, one)) car.tcs_status = 2;
    car.throttle = ee::mul(car.throttle, k);
}

inline bool tcs_on(const Aids& set) { return !zero(set.tcs_gain); }

// Tells whether stability control counts as fitted. Switches 0 and 1 are enough alone; 2 and 3
// count only when the extra switches are present with byte 0 set, and byte 2 then rules out 3.
inline bool ascc_on(const Aids& set, const AsccSwitches& sw) {
    if (set.on[0] != 0 || set.on[1] != 0) return true;
    if (sw.present != 0 && sw.bytes[0] != 0) {
        if (set.on[2] != 0) return true;
        if (sw.bytes[2] != 0) return false;
        return set.on[3] != 0;
    }
    return false;
}

inline void brake_add(torv::sim::exact::Wheel& w, F x) {
    const F b = ee::add(w.brake, x);
    w.brake = gt(b, one) ? one : b;
}

// Works the wheels singly against oversteer and understeer. While braking it eases brakes that are
// already on; otherwise it applies brakes of its own. The status is written only when something
// acted or the aid is fitted, so the caller clears it first.
inline void ascc(Car& car, const Aids& set, std::array<F, 4>& thr, bool active, const AsccSwitches& sw) {
    F a = F{0x3DCCCCCDu};
    if (sw.present != 0 && rel(car, Rule::ascc) > 5) a = F{0x3DCCCCCCu};
    // Done before the active test, because brakes() uses these thresholds even when stability
    // control is suspended.
    thr[0] = ee::mul(thr[0], car.p.brake_slip_scale[0]);
    thr[1] = ee::mul(thr[1], car.p.brake_slip_scale[0]);
    thr[2] = ee::mul(thr[2], car.p.brake_slip_scale[1]);
    thr[3] = ee::mul(thr[3], car.p.brake_slip_scale[1]);
    if (!active) return;
    // o and i are the wheels on the two sides, swapped with the direction of yaw: a positive yaw
    // rate gives o = 1 and i = 0. Adding 2 gives the wheel of the same side on the other axle.
    const int o = gt(car.yaw_rate, zero_f) ? 1 : 0;
    const int i = 1 - o;
    const F U = car.understeer;
    const F O = car.oversteer;
    bool acted = false;
    // The pedal decides the mode, not the wheel brakes, since those may already have been scaled.
    if (!zero(car.brake_pedal)) {
        if (set.on[1] != 0) {
            const F d = ee::sub(O, a);
            const F dg = ee::mul(d, set.d_gain);
            // Oversteer above 0.1 eases the brakes on side i: 0.3 with a gain of 2 gives 1 - 0.2 *
            // 2 = 0.6. The slip threshold is lowered by the same factor, so the slip limiter in
            // brakes() works to the lower value too.
            F q = ee::sub(one, dg);
            if (lt(q, one)) {
                if (lt(q, zero_f)) q = zero_f;
                if (set.d_wheels[0] != 0) {
                    thr[i] = ee::mul(thr[i], q);
                    car.w[i].brake = ee::mul(car.w[i].brake, q);
                }
                if (set.d_wheels[1] != 0) {
                    thr[i + 2] = ee::mul(thr[i + 2], q);
                    car.w[i + 2].brake = ee::mul(car.w[i + 2].brake, q);
                }
                acted = true;
            }
        }
        if (set.on[3] != 0) {
            const F d = ee::sub(U, a);
            const F dg = ee::mul(d, set.e_gain);
            F q = ee::sub(one, dg);
            if (lt(q, one)) {
                if (lt(q, zero_f)) q = zero_f;
                if (set.e_wheels[0] != 0) {
                    thr[o] = ee::mul(thr[o], q);
                    car.w[o].brake = ee::mul(car.w[o].brake, q);
                }
                // Easing for understeer shows as active only with the extra switches in this
                // setting; the brakes are eased either way.
                if (sw.present != 0 && sw.bytes[0] != 0 && sw.bytes[2] == 0) acted = true;
                if (set.e_wheels[1] != 0) {
                    thr[o + 2] = ee::mul(thr[o + 2], q);
                    car.w[o + 2].brake = ee::mul(car.w[o + 2].brake, q);
                }
            }
        }
    } else {
        if (set.on[0] != 0) {
            const F d = ee::sub(O, set.a_thr);
            const F v = ee::mul(d, set.a_gain);
            if (gt(v, zero_f)) {
                if (set.a_wheels[0] != 0) input_plain::brake_add(car.w[o], v);
                if (set.a_wheels[1] != 0) input_plain::brake_add(car.w[o + 2], v);
                acted = true;
            }
        }
        // Understeer braking waits for a released throttle unless byte 1 of the switches lifts
        // that condition.
        if (set.on[2] != 0 && ((sw.present != 0 && sw.bytes[1] != 0) || zero(car.throttle_pedal))) {
            const F d = ee::sub(U, set.c_thr);
            const F v = ee::mul(d, set.c_gain);
            if (gt(v, zero_f)) {
                if (sw.present != 0 && sw.bytes[0] != 0) acted = true;
                if (set.c_wheels[0] != 0) input_plain::brake_add(car.w[i], v);
                if (set.c_wheels[1] != 0) input_plain::brake_add(car.w[i + 2], v);
            }
        }
    }
    if (acted)
        car.ascc_status = 2;
    else if (input_plain::ascc_on(set, sw))
        car.ascc_status = 1;
}

// Sets the final brake of each wheel in three stages: a reduction while steering, stability
// control, then the slip limiter. The order matters, as each stage works on the brakes and
// thresholds left by the one before. A false active suspends only the second stage.
inline void brakes(Car& car, const Aids& set, bool active, const AidInputs& in) {
    if (in.aid_class == 2 && in.bytes[4] != 0) {
        // Byte 4 is the steering angle in degrees at which the reduction is complete; bytes 5 and
        // 6 are percentages for the two axles. At half that angle with byte 5 at 20, wheels 0 and
        // 1 keep 0.9 of their brake. A zero byte 4 skips the block and with it the division by
        // zero.
        const F a = ee::mul(fint(in.bytes[4]), deg(car));
        const F st = mag(car.steer_cmd);
        F e = one;
        if (lt(st, a)) e = ee::div(st, a);
        const F pf = ee::mul(fint(in.bytes[5]), F{0x3C23D70Au});
        const F ef = ee::mul(e, pf);
        const F front = ee::sub(one, ef);
        const F pr = ee::mul(fint(in.bytes[6]), F{0x3C23D70Au});
        const F er = ee::mul(e, pr);
        const F rear = ee::sub(one, er);
        car.w[1].brake = ee::mul(car.w[1].brake, front);
        car.w[0].brake = ee::mul(car.w[0].brake, front);
        car.w[3].brake = ee::mul(car.w[3].brake, rear);
        car.w[2].brake = ee::mul(car.w[2].brake, rear);
    }
    std::array<F, 4> thr;
    for (int i = 0; i < 4; ++i) thr[i] = torv::sim::exact::tire_record(car.p, i, car.w[i].surface).slip_brake;
    input_plain::ascc(car, set, thr, active, in.ascc);
    const F small = soft_late(car) ? F{0x3A83126Eu} : F{0x3A83126Fu};
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        // A wheel that is not braked stays at exactly zero and does not get the small minimum
        // below.
        if (zero(w.brake)) continue;
        const int axle = i / 2;
        const F pk = ee::mul(w.peak_force, car.p.abs_peak_scale[axle]);
        // Braking falls as slip exceeds the threshold: with a peak of 1, an excess of 0.1 and a
        // combined gain of 5, G is 0.5 and a brake of 0.8 becomes 0.4.
        const F d = ee::sub(w.slip_ratio, thr[i]);
        const F gg = ee::mul(car.p.abs_gain[axle], w.slip_gain);
        const F dg = ee::mul(d, gg);
        const F rest = ee::sub(one, dg);
        const F G = ee::mul(pk, rest);
        // A brake that would drop to zero or below becomes 0.001 instead, so the wheel still
        // counts as braked.
        if (lt(G, zero_f)) {
            w.brake = small;
        } else {
            const F cap = gt(G, one) ? one : G;
            const F b = ee::mul(cap, w.brake);
            w.brake = zero(b) ? small : b;
        }
    }
}

// Computes the indicators, then runs traction control and brakes with either the car's own
// settings or those of the computer driver. Control values other than 0, 1 and 2 get the
// indicators and cleared statuses only.
inline void aids(Car& car, const AidInputs& in) {
    input_plain::steer_indicators(car, in);
    car.ascc_status = 0;
    car.tcs_status = 0;
    auto computer = [&] {
        input_plain::tcs(car, car.ai.aids);
        input_plain::brakes(car, car.ai.aids, true, in);
    };
    // Replaces the statuses left by the computer's settings with what the car itself has fitted.
    // They are then 0 or 1, never the active value 2.
    auto own_status = [&] {
        car.tcs_status = input_plain::tcs_on(car.aids) ? 1 : 0;
        car.ascc_status = input_plain::ascc_on(car.aids, in.ascc) ? 1 : 0;
    };
    if (car.control == 1 || car.control == 2) {
        computer();
        if (car.control == 2 && rel(car, Rule::aids_choice) >= 5) own_status();
    } else if (car.control == 0) {
        // A held car uses its own settings even when its driver kind is not zero.
        if (car.driver_kind == 0 || car.hold != 0) {
            input_plain::tcs(car, car.aids);
            const F limit = soft_late(car) ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu};
            // A handbrake of 0.1 or more suspends stability control, so it does not counter a
            // deliberate slide. The slip limiter keeps working.
            const bool light = zero(car.handbrake) || lt(mag(car.handbrake), limit);
            input_plain::brakes(car, car.aids, light, in);
        } else {
            computer();
            own_status();
        }
    }
}

// ---- pair rules ----

struct View {
    // The other car's offset along each car's own axes: af and al place b as seen from a, bf and
    // bl place a as seen from b. dist is the same for both.
    F af, al, bf, bl, dist;
};

// Returns false for pairs that ignore each other: a ghost, a differing 0x10 bit, more than 100
// apart or too far apart in height. The offsets are filled only when it returns true.
inline bool pair_view(const Car& a, const Car& b, View& v) {
    if (a.ghost != 0 || b.ghost != 0) return false;
    if ((a.x535 & 0x10) != (b.x535 & 0x10)) return false;
    const F dx = ee::sub(b.pos.x, a.pos.x);
    const F dy = ee::sub(b.pos.y, a.pos.y);
    const F dz = ee::sub(b.pos.z, a.pos.z);
    const F xx = ee::mul(dx, dx);
    const F yy = ee::mul(dy, dy);
    const F zz = ee::mul(dz, dz);
    const F xy = ee::add(xx, yy);
    const F xyz = ee::add(xy, zz);
    v.dist = ee::sqrt(xyz);
    if (gt(v.dist, F{0x42C80000u})) return false;
    // The lower car's height plus 5 is the vertical limit, so it depends on which car is above. If
    // a is the lower one and 1.5 high, b is dropped from more than 6.5 above.
    const F hb = ee::add(b.p.body_height, F{0x40A00000u});
    const F ha = ee::add(a.p.body_height, F{0x40A00000u});
    if (lt(dz, neg(hb)) || gt(dz, ha)) return false;
    // Each projection a sum from zero in x, y, z order.
    const F afx = ee::mul(a.fwd.x, dx);
    const F afy = ee::mul(a.fwd.y, dy);
    const F afz = ee::mul(a.fwd.z, dz);
    const F af1 = ee::add(zero_f, afx);
    const F af2 = ee::add(af1, afy);
    v.af = ee::add(af2, afz);
    const F alx = ee::mul(dx, a.lat.x);
    const F aly = ee::mul(dy, a.lat.y);
    const F alz = ee::mul(dz, a.lat.z);
    const F al1 = ee::add(zero_f, alx);
    const F al2 = ee::add(al1, aly);
    v.al = ee::add(al2, alz);
    const F bfx = ee::mul(dx, b.fwd.x);
    const F bfy = ee::mul(dy, b.fwd.y);
    const F bfz = ee::mul(dz, b.fwd.z);
    // Subtracting from zero gives the offset from b to a without negating the deltas first. With b
    // 10 ahead and both facing the same way, af is 10 and bf is -10.
    const F bf1 = ee::sub(zero_f, bfx);
    const F bf2 = ee::sub(bf1, bfy);
    v.bf = ee::sub(bf2, bfz);
    const F blx = ee::mul(dx, b.lat.x);
    const F bly = ee::mul(dy, b.lat.y);
    const F blz = ee::mul(dz, b.lat.z);
    const F bl1 = ee::sub(zero_f, blx);
    const F bl2 = ee::sub(bl1, bly);
    v.bl = ee::sub(bl2, blz);
    return true;
}

// Packs the lengthwise zone (1 to 6) into the low four bits and the sideways zone (1 to 7) above
// them. With front 4, W 2, f 10 and s 0 the zones are 5 and 4, giving 0x45. As both start at 1, a
// 0 can only mean out of range, here beyond 50.
inline std::uint8_t position_code(F dist, F f, F s, F front, F rear, F W) {
    if (gt(dist, F{0x42480000u})) return 0;
    const F front4 = ee::mul(front, four);
    const F rear4 = ee::mul(neg(rear), four);
    // The tests run from the farthest zone inwards, so each one relies on those before it having
    // failed. An f of exactly zero falls to the rear side, zone 3.
    int lon;
    if (gt(f, front4))
        lon = 6;
    else if (gt(f, front))
        lon = 5;
    else if (gt(f, zero_f))
        lon = 4;
    else if (lt(f, neg(rear)))
        lon = lt(f, rear4) ? 1 : 2;
    else
        lon = 3;
    const F w4 = ee::mul(neg(W), four);
    const F wh = ee::mul(neg(W), half);
    const F wh2 = ee::mul(W, half);
    const F w42 = ee::mul(W, four);
    // The limits are 4, 1 and 0.5 times W on either side. A value exactly on a limit belongs to
    // the zone nearer the centre.
    int lat;
    if (lt(s, w4))
        lat = 1;
    else if (lt(s, neg(W)))
        lat = 2;
    else if (lt(s, wh))
        lat = 3;
    else if (le(s, wh2))
        lat = 4;
    else if (le(s, W))
        lat = 5;
    else
        lat = gt(s, w42) ? 7 : 6;
    return static_cast<std::uint8_t>(lon | (lat << 4));
}

// Marks where the other car is in eight cells around this one: 2 for the cell it occupies and 1
// for a neighbouring cell it leans towards. Later calls overwrite, so a 1 can replace an earlier 2
// and the order of pairs is part of the result.
inline void zone_cells(Car& car, F dist, F f, F s, F front, F rear, F W) {
    if (gt(dist, F{0x41A00000u})) return;
    auto& z = car.ai.zone;
    if (gt(f, front)) {
        if (lt(s, neg(W))) {
            z[1] = 2;
        } else if (gt(s, W)) {
            z[2] = 2;
        } else {
            z[0] = 2;
            if (le(s, zero_f))
                z[1] = 1;
            else
                z[2] = 1;
        }
    } else if (lt(f, neg(rear))) {
        if (lt(s, neg(W))) {
            z[5] = 2;
        } else if (gt(s, W)) {
            z[6] = 2;
        } else {
            z[7] = 2;
            if (le(s, zero_f))
                z[5] = 1;
            else
                z[6] = 1;
        }
    } else if (negative(s)) {
        // Alongside, the side cell is taken and the corner ahead or behind on that side is marked
        // as leaning, depending on the sign of f.
        z[3] = 2;
        if (gt(f, zero_f))
            z[1] = 1;
        else
            z[5] = 1;
    } else {
        z[4] = 2;
        if (gt(f, zero_f))
            z[2] = 1;
        else
            z[6] = 1;
    }
}

// Reports how far and how fast a closes on b, for computer-driven cars only. Both outputs are
// zeroed first, so a false return leaves no stale numbers.
inline bool gap_closing(const Car& a, const Car& b, F f, F s, F& gap, F& closing) {
    gap = zero_f;
    closing = zero_f;
    if (a.control == 0 && a.driver_kind == 0) return false;
    // Clear space from a's nose to b's tail: an offset of 10 with 2 on each side leaves 6.
    // Overlapping cars, or a car behind, give zero or less and are dropped.
    const F g1 = ee::sub(f, b.p.body_rear);
    const F g = ee::sub(g1, a.p.body_front);
    if (!gt(g, zero_f)) return false;
    const F ws = ee::add(a.p.body_width, b.p.body_width);
    const F W = ee::mul(ws, half);
    if (lt(s, neg(W)) || gt(s, W)) return false;
    F v = zero_f;
    const F* af[3] = {&a.fwd.x, &a.fwd.y, &a.fwd.z};
    const F* av[3] = {&a.vel.x, &a.vel.y, &a.vel.z};
    const F* bv[3] = {&b.vel.x, &b.vel.y, &b.vel.z};
    for (int i = 0; i < 3; ++i) {
        // Each velocity is scaled by its car's time scale, so a car sped up by the rubber band
        // closes faster. The sum is b's speed relative to a along a's forward axis, negative while
        // closing.
        const F bm = ee::mul(b.time_scale, *bv[i]);
        const F am = ee::mul(a.time_scale, *av[i]);
        const F d = ee::sub(bm, am);
        const F p = ee::mul(*af[i], d);
        v = ee::add(v, p);
    }
    // From release 3 on, a pair drawing apart is reported as well, with a negative closing speed.
    // Earlier releases report only real closing.
    if (rel(a, Rule::closing_speed) >= 3 || negative(v)) {
        gap = g;
        closing = neg(v);
        return true;
    }
    return false;
}

// Grades the risk of running into the car ahead as 0, 0.25, 0.5 or 1 and keeps the highest grade
// of the frame. T1 and T2 are closing speeds, D a time to contact and G a gap.
inline void contact_intensity(Car& car, F gap, F closing) {
    const int r = rel(car, Rule::ai_contact);
    F T1, T2, D, G;
    if (r <= 2) {
        T1 = F{0x41200000u};
        T2 = F{0x3E8E38E4u};
        D = F{0x40400000u};
        G = F{0x40000000u};
    } else if (r <= 5) {
        T1 = F{0x3FB1C71Du};
        T2 = F{0x3CE38E3Au};
        D = F{0x40A00000u};
        G = F{0x40800000u};
    } else {
        T1 = F{0x3FB1C71Bu};
        T2 = F{0x3CE38E37u};
        D = F{0x40A00000u};
        G = F{0x40800000u};
    }
    F h;
    if (gt(closing, T1)) {
        h = one;
    } else {
        // Slow closing is settled before the division, so the divisor is above T2 and therefore
        // positive. Under release 2, a gap of 10 closing at 5 takes 2, less than D = 3, and gives
        // 0.5; closing at 2 takes 5 and gives 0, as the gap is at least G.
        bool far = le(closing, T2);
        if (!far) {
            const F q = ee::div(gap, closing);
            far = !zero(q) && ge(q, D);
        }
        if (far)
            h = (!zero(gap) && ge(gap, G)) ? zero_f : F{0x3E800000u};
        else
            h = half;
    }
    if (lt(car.ai.contact, h)) car.ai.contact = h;
}

// Tow that the given car offers to one behind it. The reach equals its speed: at 40, a follower 10
// back (f = -10) gets (40 - 10) / 40 = 0.75. It is zero at or below a speed of about 27.8 or
// beyond one body width to the side.
inline F slipstream_factor(const Car& car, F f, F s) {
    const F th = soft_late(car) ? F{0x41DE38E2u} : F{0x41DE38E4u};
    if (!gt(car.speed, th)) return zero_f;
    if (!gt(f, neg(car.speed)) || !lt(f, zero_f)) return zero_f;
    if (!gt(s, neg(car.p.body_width)) || !lt(s, car.p.body_width)) return zero_f;
    const F sum = ee::add(car.speed, f);
    return ee::div(sum, car.speed);
}

// Rebuilds the pair results for up to 32 cars; cars beyond that are left untouched. Each pair is
// visited once and written in both directions.
inline void proximity(std::span<Car> cars, Proximity& p) {
    std::size_t n = cars.size();
    if (n > 32) n = 32;
    for (std::size_t i = 0; i < n; ++i) {
        // Cleared for the whole field before the first pair, because a pair writes into both cars
        // and contact can only rise after this.
        cars[i].ai.contact = zero_f;
        for (auto& z : cars[i].ai.zone) z = 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            Car& a = cars[i];
            Car& b = cars[j];
            View v{};
            if (!input_plain::pair_view(a, b, v)) {
                // Pairs out of view are written as zeros, so no entry from an earlier frame
                // lingers.
                p.slipstream[i][j] = zero_f;
                p.slipstream[j][i] = zero_f;
                p.position[i][j] = 0;
                p.position[j][i] = 0;
                continue;
            }
            const F ws = ee::add(b.p.body_width, a.p.body_width);
            const F W = ee::mul(ws, half);
            // Lengthwise offsets at which the two cars would touch, nose to tail, as seen from a.
            // From b's side the two swap places, hence the reversed arguments below.
            const F Fa = ee::add(b.p.body_rear, a.p.body_front);
            const F Ra = ee::add(b.p.body_front, a.p.body_rear);
            if (le(v.dist, F{0x41A00000u})) {
                input_plain::zone_cells(a, v.dist, v.af, v.al, Fa, Ra, W);
                input_plain::zone_cells(b, v.dist, v.bf, v.bl, Ra, Fa, W);
            }
            p.position[i][j] = input_plain::position_code(v.dist, v.af, v.al, Fa, Ra, W);
            p.position[j][i] = input_plain::position_code(v.dist, v.bf, v.bl, Ra, Fa, W);
            // Strictly below 20, while the zone cells include 20 itself: at exactly 20 the cells
            // are marked but no contact is graded.
            if (lt(v.dist, F{0x41A00000u})) {
                F gap, closing;
                if (input_plain::gap_closing(a, b, v.af, v.al, gap, closing)) input_plain::contact_intensity(a, gap, closing);
                if (input_plain::gap_closing(b, a, v.bf, v.bl, gap, closing)) input_plain::contact_intensity(b, gap, closing);
            }
            // Row i holds the tow that car i receives, so the factor is computed for b, the car
            // that may be ahead of it.
            p.slipstream[i][j] = input_plain::slipstream_factor(b, v.bf, v.bl);
            p.slipstream[j][i] = input_plain::slipstream_factor(a, v.af, v.al);
        }
    for (std::size_t i = 0; i < n; ++i) {
        F s = zero_f;
        // Adds the row in index order, since rounding depends on it. The entry for k == i is not
        // written by the pair loop, so whatever the caller left there counts.
        for (std::size_t k = 0; k < n; ++k) s = ee::add(s, p.slipstream[i][k]);
        cars[i].slip_target = gt(s, one) ? one : s;
    }
}

// ---- rubber band ----

inline int lap_count(const Car& c) { return int{c.laps} - int{c.lap_base}; }

// Difference in laps and distance, a minus b, corrected when only the lap line separates the cars.
// With L = 3000, a on lap 2 at 2900 and b on lap 3 at 100 give -1 and 2800, which becomes 0 laps
// and a gap of -200.
inline void race_gap(const Car& a, const Car& b, F L, int& laps, F& gap) {
    const int c = input_plain::lap_count(a) - input_plain::lap_count(b);
    const F d = ee::sub(a.f3e4, b.f3e4);
    if (c == 0) {
        laps = 0;
        gap = d;
    } else if (c < 0 && gt(d, zero_f)) {
        laps = c + 1;
        gap = ee::sub(d, L);
    } else if (c > 0 && lt(d, zero_f)) {
        laps = c - 1;
        gap = ee::add(d, L);
    } else {
        laps = c;
        gap = d;
    }
}

// Scale for a car behind its reference, from 1 at speed_from to 1 + speed_factor at speed_full.
// From 50 to 250 with a factor of 0.2, a gap of 150 gives 1.1. Cars with the 0x10 bit get no help.
inline F speed_up(const RubberBand& b, const Car& car, int laps, F gap) {
    if ((car.x535 & 0x10) != 0) return one;
    if (laps > 0 || ge(gap, b.speed_full)) return ee::add(one, b.speed_factor);
    if (le(gap, b.speed_from)) return one;
    const F num = ee::sub(gap, b.speed_from);
    // Reached only with the gap above the start and below the full value, so the divisor is
    // positive.
    const F den = ee::sub(b.speed_full, b.speed_from);
    const F t = ee::div(num, den);
    const F m = ee::mul(b.speed_factor, t);
    return ee::add(one, m);
}

// The mirror case, for a car ahead of its reference. The caller passes laps and gap negated, so
// here positive means ahead.
inline F slow_down(const RubberBand& b, int laps, F gap) {
    if (laps > 0 || ge(gap, b.slow_full)) return ee::sub(one, b.slow_factor);
    if (le(gap, b.slow_from)) return one;
    const F num = ee::sub(gap, b.slow_from);
    const F den = ee::sub(b.slow_full, b.slow_from);
    const F t = ee::div(num, den);
    const F m = ee::mul(b.slow_factor, t);
    return ee::sub(one, m);
}

// Sets the car's time scale from its gap to ref and returns the scale without the strength factor.
// A finished car gets no correction and just takes the scale passed in.
inline F band_scale(const RubberBand& b, const Car& ref, Car& car, F L, F scale, bool cap) {
    F g;
    if (car.finished != 0) {
        g = ee::mul(one, scale);
    } else {
        int laps = 0;
        F gap = zero_f;
        input_plain::race_gap(ref, car, L, laps, gap);
        F o = one;
        // The gap is ref minus car, so a positive one means that the car is behind and may be sped
        // up. A zero factor skips that side and leaves 1.
        if (laps > 0 || (laps == 0 && gt(gap, zero_f))) {
            if (!zero(b.speed_factor)) o = input_plain::speed_up(b, car, laps, gap);
        } else {
            if (!zero(b.slow_factor)) o = input_plain::slow_down(b, -laps, neg(gap));
        }
        g = ee::mul(o, scale);
    }
    // Release 1 limits the scale to 1.3, before the strength is applied.
    if (rel(car, Rule::rubber_band) == 1 && ge(g, F{0x3FA66667u})) g = F{0x3FA66666u};
    car.time_scale = ee::mul(g, b.strength);
    if (cap && rel(car, Rule::link_catch_up_cap) != 1) {
        // With cap set, the scale passed in cannot push the result beyond the band's own maximum.
        // At a speed factor of 0.1 and a scale of 1.2, a full 1.1 * 1.2 = 1.32 is cut back to 1.1,
        // in the time scale and in the returned value alike.
        const F m = ee::add(one, b.speed_factor);
        if (gt(g, m)) {
            car.time_scale = ee::mul(m, b.strength);
            return m;
        }
    }
    return g;
}

} // namespace kelv::test::input_plain

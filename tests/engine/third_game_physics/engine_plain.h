/*
 * Turns pedals, road speed and shift requests into engine torque, engine speed and a gear, keeping
 * all state in the Car passed in. engine_speed drives the shaft: with the clutch open it
 * integrates torque from engine_torque or the hybrid, otherwise it reconciles engine and wheels.
 * engine_torque updates the turbo and hands an effective throttle to engine_output, which ends in
 * power_cap. gear_step drives the gearbox: gear_decision picks a shift routine, whose answer is a
 * gear or -1 for no change, and the clutch state it sets is resolved later by engine_speed.
 * Merging or reordering float steps can change the rounding.
 */
#pragma once

// The engine output, power cap, turbo torque, engine speed, automatic gearbox and gear step
// written out plainly: one console operation a line, operands in the written order, no
// shortcuts, for the tests to check the library's code against bit for bit.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"
#include "engine/third_game_physics/turbo.h"

#include <algorithm>
#include <cstdint>

namespace kelv::test::engine_plain {

using torv::ee::F;
using torv::sim::exact::Car;

// Selects between paired constants that differ only by one or two units in the last place, so a
// wrong choice shows up as a tiny mismatch.
inline bool late(const Car& car) { return torv::sim::exact::late_constants(car.emulation); }
inline bool lt(F a, F b) { return torv::ee::compare(a, b) < 0; }
inline bool le(F a, F b) { return torv::ee::compare(a, b) <= 0; }
inline bool gt(F a, F b) { return torv::ee::compare(a, b) > 0; }
inline bool ge(F a, F b) { return torv::ee::compare(a, b) >= 0; }
inline bool zero(F a) { return torv::ee::is_zero(a); }
// Clearing the sign bit involves no rounding and turns negative zero into positive zero.
inline F abs_of(F a) { return F{a.bits & 0x7FFFFFFFu}; }
using torv::ee::constants::kOne;
inline F clamp01(F a) {
    if (lt(a, F{})) return F{};
    if (gt(a, kOne)) return kOne;
    return a;
}
// Gear 0 is the reverse entry. A gear of 8 or more gives a zero ratio instead of reading past the
// table.
inline F ratio_of(const Car& car, unsigned gear) { return gear < 8 ? car.p.d.ratio[gear] : F{}; }
// Clamps an index to 0 through n - 1, so n must be at least 1: with n = 6, -1 becomes 0 and 9
// becomes 5.
inline unsigned at_most(long long i, unsigned n) { return i < 0 ? 0u : i >= n ? n - 1 : static_cast<unsigned>(i); }

// Limits torque t at speed w so that power bends smoothly into a plateau. Up to the knee L(1 - s)
// nothing changes; from L upward power stays at L(1 - s/2). With L = 100 and s = 0.2 the knee is
// 80 and the plateau 90; an uncapped 90 becomes 90 - 10*10/40 = 87.5.
inline F power_cap(const torv::sim::exact::Engine& e, F t, F w) {
    using namespace torv::ee;
    if (e.power_cap_on == 0) return t;
    const F P = mul(t, w);
    const F L = e.power_cap;
    const F s = e.power_cap_soft;
    const F one_minus_s = sub(kOne, s);
    const F knee = mul(L, one_minus_s);
    if (le(P, knee)) return t;
    const F half_s = mul(s, F{0x3F000000u});
    const F one_minus_half = sub(kOne, half_s);
    F c = mul(L, one_minus_half);
    // With s at zero the knee equals L, so a power below L has already returned and the division
    // by two_s * L is not reached.
    if (lt(P, L)) {
        const F gap = sub(L, P);
        const F square = mul(gap, gap);
        F two_s;
        // Doubles s by raising its exponent field, which is exact. Exponent 0 becomes a signed
        // zero; exponent 255 would carry into the sign bit, so it takes the largest magnitude of
        // the same sign.
        const std::uint32_t exp = (s.bits >> 23) & 0xFFu;
        if (exp == 0) two_s = F{s.bits & 0x80000000u};
        else if (exp == 255) two_s = F{(s.bits & 0x80000000u) | 0x7FFFFFFFu};
        else two_s = F{s.bits + 0x00800000u};
        const F below = mul(two_s, L);
        const F bend = div(square, below);
        c = sub(c, bend);
    }
    const F r = div(c, w);
    // The smaller value wins, so rounding in the division by w cannot make the cap raise the
    // torque.
    return lt(r, t) ? r : t;
}

// Returns capped torque and updates rev_limiter on the way, so an extra call is not free of
// effects. The electric branch works from driven axle speed and gear ratio instead of car.rpm and
// car.omega.
inline F engine_output(Car& car, F throttle) {
    using namespace torv::ee;
    if (car.electric.on != 1) {
        const int rpm = car.rpm;
        const int limit = car.p.e.rev_limit;
        // The cut has hysteresis, so the already-cutting case must be tested first. With a limit
        // of 8000 it starts at 8000, holds down to 7500 and clears at 7499.
        if (car.rev_limiter != 0 && rpm >= limit - 500) car.rev_limiter = car.rev_limiter;
        else if (car.rev_limiter != 0) car.rev_limiter = 0;
        else if (rpm >= limit) car.rev_limiter = 1;
        F d;
        if (car.rev_limiter != 0) {
            d = F{};
        } else {
            // Friction is added before scaling and removed afterwards, so full throttle gives
            // torque_wot and none gives minus friction. With 300 and 40, half throttle gives 340 *
            // 0.5 - 40 = 130.
            const F sum = add(car.torque_wot, car.torque_friction);
            d = mul(sum, throttle);
        }
        const F t = sub(d, car.torque_friction);
        return engine_plain::power_cap(car.p.e, t, car.omega);
    }
    // A held car leaves before rev_limiter is touched, so the flag keeps its previous value.
    if (car.race_hold != 0 || car.hold != 0) return F{};
    const F u = car.electric.shift_held != 0 ? F{} : throttle;
    const F axle = torv::sim::exact::driven_axle_speed(car);
    // K keeps the direction of rotation for friction and regeneration, while S, its magnitude,
    // serves the table, the power limit and the cap.
    const F K = mul(axle, ratio_of(car, car.gear));
    const F S = abs_of(K);
    const F rev = from_int(car.p.e.rev_limit);
    // This factor is not switched by late, unlike the one in rpm_speed.
    const F M = mul(rev, F{0x3DD67750u});
    const F room = sub(M, S);
    const F band = mul(M, F{0x3CA3D70Au});
    // Drive fades linearly to zero across a narrow band below M. If M is 1000 and the band 20, S =
    // 990 gives 0.5. The limiter flag is set as soon as fading begins, not just at full cut.
    const F q = clamp01(div(room, band));
    car.rev_limiter = lt(q, kOne) ? 1 : 0;
    const F f = mul(car.p.e.friction, K);
    // Keeps the point count within 0 to 16 before the table search uses it.
    const std::int16_t n = car.p.e.torque.n < 0 ? 0 : car.p.e.torque.n > 16 ? 16 : car.p.e.torque.n;
    const F T = torv::sim::exact::lookup_bisect(n, car.p.e.torque.x.data(), car.p.e.torque.y.data(), S);
    const F drive = add(T, abs_of(f));
    const F driven = mul(drive, u);
    const F faded = mul(driven, q);
    // Turning forward at full throttle with no fade, the friction added to drive cancels here and
    // E equals the table torque.
    F E = sub(faded, f);
    F z;
    if (car.electric.shift_held != 0) {
        z = kOne;
    } else {
        // Regeneration weight z falls from 1 with the pedal released to 0 at a tenth of its
        // travel; a pedal of 0.05 gives 0.5. Beyond that the function returns without braking. A
        // held shift skips the pedal and uses full weight.
        const F pedal = mul(car.throttle_pedal, F{0x41200000u});
        const F v = sub(kOne, pedal);
        if (lt(v, F{})) return engine_plain::power_cap(car.p.e, E, S);
        z = gt(v, kOne) ? kOne : v;
    }
    // A nonzero K also guarantees that S can be divided by below.
    if (!zero(z) && !zero(K)) {
        F g = car.electric.max_torque;
        const F by_power = div(car.electric.power, S);
        if (lt(by_power, g)) g = by_power;
        g = mul(g, z);
        const F five = mul(F{0x3FB1C71Du}, abs_of(car.p.d.gear_speed[1]));
        // Braking torque fades out with S near standstill, reaching full strength once S equals
        // the speed derived from first gear.
        const F a = clamp01(div(S, five));
        g = mul(g, a);
        // h ends as the smallest factor among the tested wheels, so the wheel with the most slip
        // limits the braking. Slip up to p gives 1, 1.5p gives 0.5 and 2p gives 0.
        F h = kOne;
        const int layout = car.p.d.layout;
        for (int i = 0; i < 4; ++i) {
            // Wheels 0 and 1 are tested for layouts 1, 2, 3 and 7, wheels 2 and 3 for all but 1
            // and 2. No emulation rule alters this set, unlike the one in shift_auto.
            const bool tested = i < 2 ? (layout == 1 || layout == 2 || layout == 3 || layout == 7)
                                      : (layout != 1 && layout != 2);
            if (!tested) continue;
            const auto& rec = torv::sim::exact::tire_record(car.p, i, car.w[i].surface);
            const F p = mul(rec.slip_brake, car.p.brake_slip_scale[i / 2]);
            if (zero(p)) continue;
            const F part = div(car.w[i].slip_ratio, p);
            const F b = clamp01(sub(F{0x40000000u}, part));
            if (lt(b, h)) h = b;
        }
        g = mul(g, h);
        // Braking torque opposes the rotation, so its sign follows K.
        if (gt(K, F{})) E = sub(E, g);
        else if (lt(K, F{})) E = add(E, g);
    }
    return engine_plain::power_cap(car.p.e, E, S);
}

// Runs one turbo step, then asks engine_output for torque exactly once. Without boost it still
// writes the load fields, so they follow the throttle.
inline F engine_torque(Car& car, F throttle) {
    using namespace torv::ee;
    const auto& e = car.p.e;
    if (zero(e.boost_max)) {
        car.turbo_load = throttle;
        car.turbo_spool = 0;
        car.turbo_load_prev = throttle;
        return engine_plain::engine_output(car, throttle);
    }
    // c is the boost with both turbos at engine speed, the reference for the spool target g and
    // the effective throttle u. When the load equals c, g is simply the engine rpm.
    const F c = torv::sim::exact::boost(e, car.rpm, car.rpm);
    // The old load is saved before it is overwritten further down; the spool level near the end
    // reads this copy.
    car.turbo_load_prev = car.turbo_load;
    const F r = from_int(car.rpm);
    const F lr = mul(car.turbo_load, r);
    const F g = div(lr, c);
    for (int s = 0; s < 2; ++s) {
        if (zero(e.turbo_peak[s])) continue;
        const F lag = from_int(car.turbo_lag[s]);
        const F gap = sub(g, lag);
        // Each turbo closes part of its gap to g in a step. With lag 3000, target 5000, rate 4 and
        // dt 1/64, the move is 125, giving 3125.
        const F rated = mul(gap, e.turbo_rate[s]);
        const F stepped = mul(rated, car.dt);
        const std::int32_t n = to_int(stepped);
        const std::int64_t sum = (static_cast<std::int64_t>(car.turbo_lag[s]) + n) & 0xFFFF;
        // The sum is kept to 16 bits and stored as 0 when bit 15 is set, which happens both below
        // zero and above 32767.
        car.turbo_lag[s] = (sum & 0x8000) != 0 ? 0 : static_cast<std::int16_t>(sum);
    }
    const F a = torv::sim::exact::boost(e, car.turbo_lag[0], car.turbo_lag[1]);
    const F l = mul(throttle, a);
    const F scaled = mul(r, F{0x39800000u});
    const F o = mul(scaled, F{0x3E800000u});
    // The lift weight shrinks as rpm rises: at 4096 it is 0.5 - 0.25 = 0.25. From 7168 rpm upward
    // the floor of 1/16 applies.
    F w = sub(F{0x3F000000u}, o);
    if (lt(w, F{}) || lt(abs_of(w), F{0x3D800000u})) w = F{0x3D800000u};
    const F lift = sub(kOne, throttle);
    const F part = mul(lift, w);
    const F H = add(l, part);
    const F mixed = add(car.intake, H);
    // Intake moves halfway to H on each call, so its smoothing depends on the number of steps and
    // not on dt.
    car.intake = mul(mixed, F{0x3F000000u});
    car.blowoff = F{};
    // The release arms again only above 0.9 throttle and fires below 0.75; the gap stops it
    // repeating around one threshold. blowoff is nonzero for the firing step at most, and its
    // strength comes from the load before this step's update.
    if (car.blowoff_state == 1 && gt(throttle, F{0x3F666666u})) car.blowoff_state = 0;
    if (car.blowoff_state == 0 && (zero(throttle) || lt(throttle, F{0x3F400000u}))) {
        const F m = sub(car.turbo_load, late(car) ? F{0x3F4CCCCCu} : F{0x3F4CCCCDu});
        car.blowoff_state = 1;
        car.blowoff = mul(lt(m, F{}) ? F{} : m, F{0x3B800000u});
    }
    car.turbo_load = l;
    // The throttle passed on is the share of reference boost actually reached, at most 1. If the
    // turbos have caught up with the engine, it is the plain throttle again.
    const F u = lt(l, c) ? div(l, c) : kOne;
    car.turbo_pitch = static_cast<std::uint16_t>(std::max(car.turbo_lag[0], car.turbo_lag[1]));
    const F T = engine_plain::engine_output(car, u);
    if (gt(e.boost_max, F{})) {
        const F v = add(car.turbo_load_prev, F{0xBF400000u});
        if (gt(v, F{}) && gt(T, F{})) {
            F p = v;
            // Below this torque p also shrinks in proportion to T, so a weakly pulling engine
            // gives a lower level.
            if (lt(T, late(car) ? F{0x4412FFFFu} : F{0x44130000u})) {
                const F vt = mul(v, T);
                p = mul(vt, late(car) ? F{0x3ADEE95Du} : F{0x3ADEE95Cu});
            }
            const F pp = mul(p, p);
            const F level = mul(pp, F{0x43000000u});
            // The level is 128 times p squared, kept within 1 to 127. A previous load of 1.25 with
            // high torque gives p = 0.5 and a level of 32.
            std::int32_t n = to_int(level);
            if (n > 127) n = 127;
            if (n < 2) n = 1;
            car.turbo_spool = static_cast<std::uint8_t>(n);
        } else {
            car.turbo_spool = 1;
        }
    }
    return T;
}

inline F rpm_speed(const Car& car, int n) {
    const F k = late(car) ? F{0x3DD6774Eu} : F{0x3DD67750u};
    return torv::ee::mul(torv::ee::from_int(n), k);
}

// Clutch 0 is open and integrates torque, 1 is locked and follows the wheels, 2 and 3 are waiting
// to lock. engine_rpm runs last on every path, after omega has its final value.
inline void engine_speed(Car& car, const torv::sim::exact::Hybrid& hybrid) {
    using namespace torv::ee;
    F e{};
    if (car.clutch != 0) e = torv::sim::exact::wheel_side_speed(car);
    // Cleared where a negative speed has been set to zero, since that result needs no upper cap.
    bool to_cap = true;
    if (car.clutch == 1) {
        F w = e;
        if (car.p.d.kind == 1 || car.p.d.kind == 2) w = mul(car.later.ratio, e);
        car.omega = w;
        if (lt(w, F{})) {
            car.omega = F{};
            to_cap = false;
        }
    } else if (car.clutch == 2 || car.clutch == 3) {
        // The driver's own clutch handling needs all of these to fail: a human-style car, pedal
        // style 3 or 6, and clutch_req exactly 1.0. Anything else waits for the speeds to meet.
        const bool automatic = car.control == 1 || car.driver_kind != 0 ||
                               (car.pedal_style != 3 && car.pedal_style != 6) || car.clutch_req.bits != 0x3F800000u;
        if (automatic) {
            // The clutch locks once the two sides have met or crossed since the stored pair.
            // Stored wheel 300 and engine 280, followed by omega 305 and e 302, counts as met.
            const bool met = (ge(car.clutch_wheel, car.clutch_engine) && ge(car.omega, e)) ||
                             (ge(car.clutch_engine, car.clutch_wheel) && ge(e, car.omega));
            if (met) {
                car.clutch = 1;
                // The lockout is counted in steps; 10 steps at 50 per second last a fifth of a
                // second.
                car.shift_lockout = car.emulation.steps_per_second == 50 ? 10 : 12;
                car.omega = e;
                if (lt(e, F{})) {
                    car.omega = F{};
                    to_cap = false;
                }
            } else {
                // A clutch that cannot lock may fall back to open, where the idle floor applies.
                // State 3 does so when the wheel side drops to idle, state 2 under hard braking
                // near idle or near standstill. The open branch first runs on the next call.
                if (car.clutch == 3) {
                    if (ge(engine_plain::rpm_speed(car, car.p.e.idle), car.clutch_wheel)) car.clutch = 0;
                } else {
                    const F kmh10 = late(car) ? F{0x4031C71Bu} : F{0x4031C71Du};
                    if (gt(car.brake_pedal, F{0x3F400000u}) &&
                        (lt(car.omega, engine_plain::rpm_speed(car, car.p.e.idle + 500)) || lt(abs_of(car.speed), kmh10)))
                        car.clutch = 0;
                }
                if (lt(car.omega, F{})) {
                    car.omega = F{};
                    to_cap = false;
                }
            }
        } else {
            const unsigned i = (car.gear > 1 && car.p.d.kind == 2) ? 1u : car.gear;
            // Here the engine keeps its speed and imposes it on both axles and all four rims,
            // whatever the layout, then the clutch locks at once.
            const F s = div(car.omega, ratio_of(car, i));
            car.axle_speed[0] = s;
            car.w[0].rim_speed = mul(s, car.p.tire_radius[0]);
            car.w[1].rim_speed = car.w[0].rim_speed;
            car.axle_speed[1] = s;
            car.w[2].rim_speed = mul(s, car.p.tire_radius[1]);
            car.w[3].rim_speed = car.w[2].rim_speed;
            car.clutch = 1;
            if (lt(car.omega, F{})) {
                car.omega = F{};
                to_cap = false;
            }
        }
    } else if (car.clutch == 0) {
        const F c = engine_plain::rpm_speed(car, car.p.e.idle);
        F T;
        // Only one torque source runs per step. The hybrid path does not call engine_torque, so
        // the turbo and limiter state is not advanced here.
        if (torv::sim::exact::hybrid_car(car, hybrid)) T = torv::sim::exact::hybrid_open_clutch_torque(car, hybrid);
        else T = engine_plain::engine_torque(car, car.throttle);
        const F ti = mul(T, car.p.d.inv_engine_inertia);
        const F step = mul(ti, car.dt);
        car.omega = add(car.omega, step);
        if (lt(car.omega, c)) car.omega = c;
    }
    if (to_cap) {
        // The cap sits ten rpm above rev_limit, leaving omega room to pass the point where
        // engine_output starts its cut.
        const F c = engine_plain::rpm_speed(car, car.p.e.rev_limit + 10);
        if (ge(car.omega, c)) car.omega = c;
    }
    torv::sim::exact::engine_rpm(car);
}

// Gives a step count for the running rate, so that a delay lasts equally long: 240 at 60 and 200
// at 50 are both four seconds. Any rate other than 50 takes the first value.
inline int sixth(const Car& car, int at60, int at50) { return car.emulation.steps_per_second == 50 ? at50 : at60; }
inline F kmh1(const Car& car) { return late(car) ? F{0x3E8E38E3u} : F{0x3E8E38E4u}; }

// Returns the lowest gear whose top speed lies above v, or the last gear if none does. With s =
// 600 and gear_speed 40 and 20, the tops are 15 and 30, so v = 20 gives gear 2. Negative speed
// gives reverse.
inline std::uint8_t gear_for_speed(const Car& car, F v) {
    using namespace torv::ee;
    if (lt(v, F{})) return 0;
    if (car.p.d.kind == 1 && static_cast<int>(car.emulation.follows(torv::sim::Rule::driveline_block)) >= 3) return 1;
    int n = car.p.d.gears;
    if (n > 7) n = 7;
    if (n < 2) return static_cast<std::uint8_t>(n);
    const int up = static_cast<int>(car.p.d.up_rpm) - 500;
    const F s = engine_plain::rpm_speed(car, up);
    for (int i = 1; i <= n - 1; ++i) {
        const F top = div(s, car.p.d.gear_speed[static_cast<unsigned>(i)]);
        if (lt(v, top)) return static_cast<std::uint8_t>(i);
    }
    return static_cast<std::uint8_t>(n);
}

// Integer logic only: the pedal target comes in as t.
inline void kickdown_counters(Car& car, int t) {
    if (car.kickdown_timer != 0) car.kickdown_timer = static_cast<std::uint8_t>(car.kickdown_timer - 1);
    // No target, or one already reached, restarts the count, so a brief pedal movement changes
    // nothing.
    if (t == -1 || t == car.kickdown) {
        car.kickdown_count = 0;
        return;
    }
    car.kickdown_count = static_cast<std::uint8_t>(car.kickdown_count + 1);
    const bool lower = t < car.kickdown;
    // Going down needs far fewer steps than going up, and each change moves by one. At 60 steps,
    // going from 2 to a target of 0 takes 13 calls to reach 1 and 13 more to reach 0.
    const int need = lower ? sixth(car, 13, 11) : sixth(car, 61, 51);
    if (car.kickdown_count >= need) {
        car.kickdown_timer = static_cast<std::uint8_t>(sixth(car, 60, 50));
        car.kickdown_count = 0;
        car.kickdown = static_cast<std::uint8_t>(lower ? car.kickdown - 1 : car.kickdown + 1);
    }
}

inline int kickdown_target(const Car& car) {
    using namespace torv::ee;
    int t = -1;
    if (gt(car.throttle_pedal, F{})) {
        const F rest = sub(kOne, car.throttle_pedal);
        // More pedal gives a smaller offset and so a lower gear in shift_auto: full pedal gives 0,
        // a quarter gives 2. A released pedal leaves -1, meaning no target.
        const F thirds = mul(rest, F{0x40400000u});
        t = to_int(thirds);
    }
    // Full braking overrides the throttle result, but only at exactly 1.0.
    if (car.brake_pedal.bits == 0x3F800000u) t = 0;
    return t;
}

inline void kickdown_step(Car& car) { engine_plain::kickdown_counters(car, engine_plain::kickdown_target(car)); }

// A wheel without load fails, so one lifted driven wheel is enough to block the normal upshift.
inline bool wheel_passes(const Car& car, int i) {
    if (zero(car.w[i].load)) return false;
    const auto& rec = torv::sim::exact::tire_record(car.p, i, car.w[i].surface);
    const F need = torv::ee::mul(rec.slip_drive, car.w[i].slip_gain);
    return ge(car.w[i].slip_ratio, need);
}

// The tests run in order of priority and the first match decides. The counters come first so that
// they advance even while shifting is locked out.
inline int shift_auto(Car& car, const torv::sim::exact::GearSettings& s, bool kick) {
    using namespace torv::ee;
    if (car.antihunt != 0) car.antihunt = static_cast<std::uint16_t>(car.antihunt - 1);
    if (kick) engine_plain::kickdown_step(car);
    if (car.shift_lockout != 0) {
        // A held request parks the lockout at 1, so the lever must be released before another
        // shift is possible.
        if (car.shift_req != 0 && car.shift_lockout == 1) car.shift_lockout = 1;
        else car.shift_lockout = static_cast<std::uint8_t>(car.shift_lockout - 1);
        return -1;
    }
    if (car.reverse_req != 0) return car.gear == 0 ? -1 : 0;
    if (car.gear == 0 && gt(car.speed, kmh1(car))) return 1;
    if (!zero(car.throttle) && lt(car.speed, kmh1(car))) return car.gear == 1 ? -1 : 1;
    if (zero(car.throttle) && lt(car.speed, sub(F{}, kmh1(car))) && car.gear >= 1) return 0;
    // Overspeed forces an upshift ahead of the driver's override, the clutch check and the wheel
    // test.
    if (car.gear >= 1 && car.gear < car.p.d.gears) {
        const F top = engine_plain::rpm_speed(car, car.p.e.rev_limit + 500);
        const F v = div(top, car.p.d.gear_speed[at_most(car.gear, 8)]);
        if (lt(v, car.speed)) return car.gear + 1;
    }
    if (s.shift_mode == 2) {
        if (car.shift_req > 0 && car.gear < car.p.d.gears) {
            car.shift_lockout = 1;
            // After a driver's shift in this mode, the automatic choice below stays off until
            // antihunt runs out; the direction and overspeed rules above still apply.
            car.antihunt = static_cast<std::uint16_t>(sixth(car, 240, 200));
            return car.gear + 1;
        }
        if (car.shift_req < 0 && car.gear > 1) {
            car.shift_lockout = 1;
            car.antihunt = static_cast<std::uint16_t>(sixth(car, 240, 200));
            return car.gear - 1;
        }
        if (car.antihunt != 0) return -1;
    }
    if (s.shift_mode == 1 && car.shift_req != 0) return -1;
    // Automatic choices need a locked clutch and a forward gear.
    if (car.clutch != 1 || car.gear < 1) return -1;
    if (kick) {
        int g = engine_plain::gear_for_speed(car, car.speed) + car.kickdown;
        if (g > car.p.d.gears) g = car.p.d.gears;
        return g == car.gear ? -1 : g;
    }
    int up;
    int down;
    if (car.gear == 1) {
        if (car.p.d.gears == 1) return -1;
        up = car.p.d.up_rpm;
        // An rpm out of reach disables the downshift in first gear; 20000 does the same for the
        // upshift in top gear.
        down = -20000;
    } else {
        up = car.gear < car.p.d.gears ? car.p.d.up_rpm : 20000;
        // The table starts at second gear, so gear 2 reads entry 0. The adjustments add up: a
        // threshold of 2500 with coast_downshift 3 becomes 2800 when the pedal is nearly released.
        down = car.p.d.down_rpm[at_most(car.gear - 2, 6)];
        if (lt(car.throttle_pedal, late(car) ? F{0x3D4CCCCCu} : F{0x3D4CCCCDu})) down = down + s.coast_downshift * 100;
        if (gt(car.brake_pedal, late(car) ? F{0x3F4CCCCCu} : F{0x3F4CCCCDu})) down = down + s.brake_downshift * 100;
        if (gt(car.throttle_pedal, F{0x3E800000u})) down = down - s.upshift_earlier * 100;
    }
    if (car.rpm < down) return car.gear - 1;
    if (car.rpm > up) {
        // The emulation rule changes which wheels layouts 7 and 8 test. Every selected wheel must
        // pass, otherwise the gear is kept despite the high rpm.
        const bool r = static_cast<int>(car.emulation.follows(torv::sim::Rule::drive_layout)) <= 2;
        const int L = car.p.d.layout;
        const bool front = L == 1 || L == 2 || L == 3 || (L == 7 && r) || (L == 8 && !r);
        const bool rear = L == 0 || L == 3 || L == 4 || L == 5 || L == 6 || L == 7 || (L == 8 && !r);
        bool all = true;
        if (front) all = all && engine_plain::wheel_passes(car, 0) && engine_plain::wheel_passes(car, 1);
        if (rear) all = all && engine_plain::wheel_passes(car, 2) && engine_plain::wheel_passes(car, 3);
        return all ? car.gear + 1 : -1;
    }
    return -1;
}

// Returns true while shifting is blocked. With the request held it stays at 1, so one press gives
// one shift; after release, one more call clears it.
inline bool countdown(Car& car, bool held) {
    if (car.shift_lockout == 0) return false;
    if (car.shift_lockout == 1 && held) car.shift_lockout = 1;
    else car.shift_lockout = static_cast<std::uint8_t>(car.shift_lockout - 1);
    return true;
}

inline int shift_manual(Car& car) {
    if (car.reverse_req != 0) return car.gear == 0 ? -1 : 0;
    // Leaving reverse needs some throttle and picks a gear to suit the speed, at least first. Like
    // the reverse request, this acts before the lockout is consulted.
    if (car.gear == 0 && !zero(car.throttle_pedal)) return std::max<int>(engine_plain::gear_for_speed(car, car.speed), 1);
    if (engine_plain::countdown(car, car.shift_req != 0)) return -1;
    if (car.shift_req > 0 && car.gear < car.p.d.gears) { car.shift_lockout = 1; return car.gear + 1; }
    if (car.shift_req < 0 && car.gear > 1) { car.shift_lockout = 1; return car.gear - 1; }
    return -1;
}

inline int shift_sequential(Car& car) {
    // Reverse is a latched request here too, so holding it also keeps the lockout at 1.
    if (engine_plain::countdown(car, car.shift_req != 0 || car.reverse_req != 0)) return -1;
    if (car.reverse_req == 0) {
        if (car.shift_req > 0 && car.gear < car.p.d.gears) { car.shift_lockout = 1; return car.gear + 1; }
        if (car.shift_req < 0 && car.gear > 1) { car.shift_lockout = 1; return car.gear - 1; }
        return -1;
    }
    if (car.gear >= 1) { car.shift_lockout = 1; return 0; }
    return -1;
}

inline int shift_sequential_reverse(Car& car) {
    if (engine_plain::countdown(car, car.shift_req != 0)) return -1;
    if (car.shift_req > 0 && car.gear < car.p.d.gears) { car.shift_lockout = 1; return car.gear + 1; }
    // Stepping down from first reaches 0, so reverse is simply the gear below first and needs no
    // reverse_req.
    if (car.shift_req < 0 && car.gear >= 1) { car.shift_lockout = 1; return car.gear - 1; }
    return -1;
}

// A hold forces first gear, and a car with control 1 or a nonzero driver_kind gets the plain
// automatic whatever its pedal style.
inline int gear_decision(Car& car, const torv::sim::exact::GearSettings& s) {
    if (car.hold != 0) return car.gear == 1 ? -1 : 1;
    if (car.control == 1 || car.driver_kind != 0) return engine_plain::shift_auto(car, s, false);
    const int style = car.pedal_style;
    if (style == 0) return engine_plain::shift_auto(car, s, false);
    if (style == 1) return engine_plain::shift_manual(car);
    if (style == 2) return engine_plain::shift_auto(car, s, true);
    if (style == 5) return engine_plain::shift_sequential_reverse(car);
    if (style == 3 || style == 4 || style == 6) return engine_plain::shift_sequential(car);
    return -1;
}

// Applies the decision to gear and clutch. Kind 1 skips gear_decision and only switches between 0
// and 1, with a dead band around standstill where the gear stays as it is.
inline void gear_step(Car& car, const torv::sim::exact::GearSettings& s) {
    if (car.p.d.kind == 1) {
        if (car.reverse_req == 0) {
            if (gt(car.speed, kmh1(car)) || gt(car.throttle, F{})) {
                if (car.gear == 0) { car.gear = 1; car.clutch = 2; }
                return;
            }
            if (ge(car.speed, torv::ee::sub(F{}, kmh1(car)))) return;
        }
        if (car.gear >= 1) { car.gear = 0; car.clutch = 2; }
        return;
    }
    const int d = engine_plain::gear_decision(car, s);
    // Cleared on every decision, so a held direction change lasts only while it is requested again
    // each step.
    car.electric.shift_held = 0;
    if (d == -1) return;
    if (car.electric.on == 1) {
        const bool change = (d == 0 && car.gear >= 1) || (d >= 1 && car.gear == 0);
        // An electric car moving too fast keeps its gear. The flag makes engine_output drop drive
        // and use full regeneration weight until a later call finds the speed low enough.
        if (change && ge(abs_of(car.speed), F{0x3FB1C71Du})) {
            car.electric.shift_held = 1;
            return;
        }
    } else if (car.clutch != 0) {
        // An open clutch stays open through a shift. Otherwise changes into or out of reverse use
        // state 2 and forward shifts state 3, except that kind 2 keeps its clutch state between
        // forward gears.
        if (d == 0 || car.gear == 0) car.clutch = 2;
        else if (car.p.d.kind != 2) car.clutch = 3;
    }
    car.gear = static_cast<std::uint8_t>(d);
}

} // namespace kelv::test::engine_plain

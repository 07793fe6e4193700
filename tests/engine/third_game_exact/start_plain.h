/*
 * Advances a car in place through small rule steps: the moving wing, event and class handicaps,
 * the engine speed of a moving start, and the pit lane. Most steps first read a rule level with
 * rule(), which selects a branch or constants that differ only in their last bits, so neither the
 * constants nor the order of operations can be tidied without changing results. The handicap steps
 * multiply into values the car already holds, so calling them twice compounds the effect. The
 * pit-lane step is a state machine on driver_kind that changes the car and also records what it
 * asked for and announced in a PitTrace.
 */
#pragma once

// Plain forms of the per-car start, pit-lane and tick rules that work in console floats,
// one console operation a line, operands in the rules' order, for the bit-for-bit checks of
// the fast code.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "tests/support/ee_plain.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kelv::test::start_plain {

using torv::ee::F;
using torv::sim::exact::Car;
using namespace kelv::test::plain;

// Gives the level as an integer because callers compare it as an ordered number, with tests such
// as >= 3 or > 5, as well as for equality.
inline int rule(const Car& car, torv::sim::Rule r) { return static_cast<int>(car.emulation.follows(r)); }

// The wing position shares the special bytes with its flag: bytes 0 to 3 hold the float's bits and
// byte 4 the up flag. Copying with memcpy keeps the exact bits and avoids an aliased or misaligned
// read.
inline F get_wing(const Car& car) {
    std::uint32_t b;
    std::memcpy(&b, &car.later.special[0], 4);
    return F{b};
}
inline void put_wing(Car& car, F v) { std::memcpy(&car.later.special[0], &v.bits, 4); }

// Moves the wing between 0 and 1 by a step proportional to dt, never past its end. Levels 3 and 4
// use the short form, which serves special 2 only; all other levels use the table of thresholds
// further down.
inline void wing_step(Car& car) {
    const int r = rule(car, torv::sim::Rule::special2_wing);
    const F v = car.speed;
    const F dt = car.dt;
    std::uint8_t& up = car.later.special[4];
    if (r == 3 || r == 4) {
        if (car.p.special != 2) return;
        // Two thresholds give hysteresis: the flag clears at about 16.67 or below and sets above
        // about 22.22, and between them it keeps its last value, so the wing does not flutter.
        // Equality counts differently here than in the later form, so the two cannot share
        // comparisons.
        if (up != 0) {
            if (zero(v) || le(v, F{0x41855555u})) up = 0;
        } else {
            if (gt(v, F{0x41B1C71Cu})) up = 1;
        }
        // With dt 0.02 the step is 0.01, so a wing at 0.995 going up would reach 1.005 and is held
        // at 1.
        const F step = torv::ee::mul(dt, F{0x3F000000u});
        if (up == 1) {
            F w = torv::ee::add(get_wing(car), step);
            if (gt(w, F{0x3F800000u})) w = F{0x3F800000u};
            put_wing(car, w);
        } else {
            F w = torv::ee::sub(get_wing(car), step);
            if (lt(w, F{})) w = F{};
            put_wing(car, w);
        }
        return;
    }
    // Level 5 takes the first constant of each pair and every other level reaching here the
    // second. The pairs lie a few low bits apart, enough to change a result at the threshold.
    const bool five = r == 5;
    const std::uint32_t lower2 = five ? 0x41855556u : 0x41855554u, raise2 = five ? 0x41B1C71Du : 0x41B1C71Bu;
    const std::uint32_t lower8 = five ? 0x41E87457u : 0x41E87455u, raise8 = five ? 0x41FA55E8u : 0x41FA55E5u;
    const std::uint32_t lower10 = five ? 0x41B1C71Du : 0x41B1C71Bu, raise10 = five ? 0x42055556u : 0x42055554u;
    const std::uint32_t start9 = five ? 0x417A55E8u : 0x417A55E5u, end9 = five ? 0x41B2CFA6u : 0x41B2CFA4u;
    const std::uint32_t width9 = five ? 0x40D692C8u : 0x40D692C6u;
    F target{};
    F rate{0x3F000000u};
    const int s = car.p.special;
    if (s == 2 || s == 8 || s == 10) {
        const F lower{s == 2 ? lower2 : s == 8 ? lower8 : lower10};
        const F raise{s == 2 ? raise2 : s == 8 ? raise8 : raise10};
        if (up != 0) {
            if (lt(v, lower)) {
                up = 0;
                target = F{};
            } else {
                target = up == 1 ? F{0x3F800000u} : F{};
            }
        } else {
            if (ge(v, raise)) {
                up = 1;
                target = F{0x3F800000u};
            } else {
                target = F{};
            }
        }
    } else if (s == 9) {
        // Special 9 ignores the flag and has a proportional target: 0 up to about 15.65, 1 from
        // about 22.35, linear between. A speed of 19 gives (19 - 15.65) / 6.71, about 0.5. Its
        // wing also moves four times as fast as the others.
        rate = F{0x40000000u};
        if (le(v, F{start9})) {
            target = F{};
        } else if (ge(v, F{end9})) {
            target = F{0x3F800000u};
        } else {
            const F over = torv::ee::sub(v, F{start9});
            target = torv::ee::div(over, F{width9});
        }
    } else {
        return;
    }
    const F step = torv::ee::mul(rate, dt);
    const F w = get_wing(car);
    // The step is cut off at the target, so the wing lands on it exactly instead of oscillating
    // around it; a wing already there is not written.
    if (lt(w, target)) {
        const F moved = torv::ee::add(w, step);
        put_wing(car, lt(moved, target) ? moved : target);
    } else if (gt(w, target)) {
        const F moved = torv::ee::sub(w, step);
        put_wing(car, gt(moved, target) ? moved : target);
    }
}

// Applies percentages for slot c, read from four groups of four config words, so c must be 0 to 3.
// Throttle, brake and speed are percentages; o is a signed offset taken from the low byte.
inline void event_overrides(Car& car, const torv::sim::exact::RaceConfig& config, int mode, int c) {
    int t = config[12 + c];
    int b = config[16 + c];
    int s = config[20 + c];
    int o = static_cast<std::int8_t>(config[24 + c]);
    if (rule(car, torv::sim::Rule::drivers_spread) > 5) o = 0;
    // Zero means unset and becomes 100. This has to come before the spread below, which subtracts
    // from b and s and would otherwise turn an unset value negative.
    if (t == 0) t = 100;
    if (b == 0) b = 100;
    if (s == 0) s = 100;
    // Spreads the control 2 cars apart by index, with no randomness, so the result repeats. Index
    // 1 gets a yaw factor of 103 percent, o lowered by 4, s by 4 and b by 7; index 0 keeps o, s
    // and b unchanged.
    if ((mode == 2 || rule(car, torv::sim::Rule::drivers_spread) >= 3) && car.control == 2) {
        const int i = car.index;
        const int m = (i + 1) % 3;
        const int f = m == 0 ? 97 : m == 1 ? 100 : 103;
        const F ff = torv::ee::from_int(f);
        const F fraction = torv::ee::mul(ff, F{0x3C23D70Au});
        car.ai.yaw_gain = torv::ee::mul(car.ai.yaw_gain, fraction);
        o = o - 2 * ((7 * i) % 5);
        s = s - 4 * (i & 1);
        b = b - 7 * (i % 3);
    }
    // Throttle is replaced, not multiplied, and a value above 100 has no effect.
    if (t < 100) {
        const F tt = torv::ee::from_int(t);
        car.ai.throttle_scale = torv::ee::mul(tt, F{0x3C23D70Au});
    }
    if (b != 100) {
        const F bb = torv::ee::from_int(b);
        // The brake factor uses the inverse percentage, so 80 multiplies it by 1.25, while a speed
        // percentage of 80 multiplies by 0.8.
        const F q = torv::ee::div(F{0x42C80000u}, bb);
        car.ai.brake_factor = torv::ee::mul(car.ai.brake_factor, q);
    }
    if (s != 100) {
        const F ss = torv::ee::from_int(s);
        const F fraction = torv::ee::mul(ss, F{0x3C23D70Au});
        car.ai.speed_scale = torv::ee::mul(car.ai.speed_scale, fraction);
    }
    if (o != 0) {
        const F k{rule(car, torv::sim::Rule::soft_doubles) > 5 ? 0x3E8E38E3u : 0x3E8E38E4u};
        const F oo = torv::ee::from_int(o);
        const F shift = torv::ee::mul(oo, k);
        car.ai.speed_offset = torv::ee::add(car.ai.speed_offset, shift);
    }
}

// The engine-speed part of the moving start: steps 3 to 6 after the gear is chosen.
inline void moving_omega(Car& car, F v) {
    const bool late = rule(car, torv::sim::Rule::soft_doubles) > 5;
    const F rpm_unit{late ? 0x3DD6774Eu : 0x3DD67750u};
    const F idle_rpm = torv::ee::from_int(car.p.e.idle);
    const F idle = torv::ee::mul(idle_rpm, rpm_unit);
    // The gear must already be set, since it picks the factor from road speed to engine speed; the
    // mask keeps the index within 0 to 7.
    F omega = torv::ee::mul(v, car.p.d.gear_speed[car.gear & 7]);
    if (rule(car, torv::sim::Rule::moving_start) >= 3) {
        car.later.ratio = F{0x3F800000u};
        if (car.p.d.kind == 1) {
            const F down = torv::ee::from_int(car.p.d.down_rpm[0]);
            const F target = torv::ee::mul(down, rpm_unit);
            // Scales engine speed down to the target, but not below the ratio of the top gear.
            // With target 400 and omega 500 the ratio is 0.8 and omega becomes 400; if the least
            // ratio is 0.9, omega becomes 450.
            if (ge(omega, target)) {
                F ratio = torv::ee::div(target, omega);
                const F least = car.p.d.ratio[car.p.d.gears & 7];
                if (lt(ratio, least)) ratio = least;
                omega = torv::ee::mul(ratio, omega);
                car.later.ratio = ratio;
            } else {
                car.later.ratio = F{0x3F800000u};
            }
        }
    }
    car.omega = omega;
    // Idle is tested first, so a value raised to idle is not compared with the rev limit.
    if (lt(omega, idle)) {
        car.omega = idle;
    } else {
        F cap{};
        if (car.p.e.rev_limit != 0) {
            const F limit = torv::ee::from_int(car.p.e.rev_limit);
            cap = torv::ee::mul(limit, rpm_unit);
        }
        if (lt(cap, omega)) car.omega = cap;
    }
    // Multiplying by 60 before dividing by two pi is part of the exact result; one combined factor
    // could round differently and move the truncated rpm by one.
    const F per_minute = torv::ee::mul(car.omega, F{0x42700000u});
    const F turns = torv::ee::div(per_minute, F{late ? 0x40C90FDAu : 0x40C90FDBu});
    car.rpm = static_cast<std::int16_t>(torv::ee::to_int(turns));
}

inline void slow_down(torv::sim::exact::Driver& d, int program) {
    if (program <= 2) {
        d.speed_scale = torv::ee::mul(d.speed_scale, F{0x3F4CCCCDu});
        d.throttle_scale = F{0x3F000000u};
        return;
    }
    const F m{program < 6 ? 0x3F4CCCCDu : 0x3F4CCCCCu};
    const F t = torv::ee::mul(d.throttle_scale, m);
    d.throttle_scale = ge(t, F{0x3F000000u}) ? t : F{0x3F000000u};
    d.speed_scale = torv::ee::mul(d.speed_scale, m);
}

inline void class_grip_scale(Car& car, std::int32_t config_word) {
    if (rule(car, torv::sim::Rule::soft_doubles) < 6) return;
    if (!(car.control == 1 || car.control == 2 || car.driver_kind != 0)) return;
    const int shift = 8 * (car.p.drive_class & 3);
    // The word packs one signed percentage per drive class, a byte each. With 0x0000FB00 and class
    // 1 the shift is 8 and the byte 0xFB is -5, giving a scale of about 0.95.
    const int c = static_cast<std::int8_t>((static_cast<std::uint32_t>(config_word) >> shift) & 0xFF);
    if (c == 0) return;
    const F cf = torv::ee::from_int(c);
    const F part = torv::ee::mul(cf, F{0x3C23D70Au});
    const F scale = torv::ee::add(F{0x3F800000u}, part);
    for (auto& w : car.w) {
        w.slip_fade = torv::ee::mul(w.slip_fade, scale);
        w.circle = torv::ee::mul(w.circle, scale);
    }
}

} // namespace kelv::test::start_plain

namespace kelv::test::start_plain {

// What a plain pit-lane step did: its requests (line, force), HUD codes and pit events.
struct PitTrace {
    // Each request is logged before it is answered, so refused ones appear here too.
    std::vector<std::pair<int, bool>> requests;
    std::vector<int> messages;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
    bool tyres = false, stopped = false, drove_on = false;
};

// The pit-lane rules over points P, every request answered `granted`; the moves the rules
// call are written out here as the state changes they make.
inline void pit_lane(Car& car, F now, F prev, bool in_contact, bool wall_contact, bool forced,
                     const torv::sim::exact::WearParams& wear, std::int64_t laps_needed_base, std::uint16_t limit,
                     std::uint32_t clock, F lap, const std::vector<F>& P, bool granted, PitTrace& out) {
    const int n = static_cast<int>(P.size());
    // An index outside the list yields zero instead of reading out of bounds, so short lists are
    // accepted.
    const auto point = [&](int i) { return i >= 0 && i < n ? P[static_cast<std::size_t>(i)] : F{}; };
    const auto request = [&](int line, bool force) {
        out.requests.emplace_back(line, force);
        return granted;
    };
    static_cast<void>(request);
    // The state changes only when the request is granted, whereas callers add their messages and
    // events either way.
    const auto entry = [&] {
        if (request(3, true)) {
            car.driver_kind = 2;
            car.x535 = static_cast<std::uint8_t>(car.x535 | 8);
        }
    };
    const auto leave = [&] {
        if (request(3, true)) car.driver_kind = 4;
    };
    const auto stop = [&] {
        if (request(4, true)) car.driver_kind = 3;
    };
    // The way out of the pit lane asks for line 6 or 7, which the tests' plans always grant.
    const auto exit = [&] {
        car.ai.state = 0;
        car.driver_kind = 0;
    };
    // Positions in the first half of the lap are moved one lap up, so a pass over the lap line
    // still increases. With a lap of 5000, going from 4990 to 10 becomes 4990 to 5010.
    const F half_lap = torv::ee::mul(lap, F{0x3F000000u});
    F a = now;
    if (lt(now, half_lap)) a = torv::ee::add(now, lap);
    F b = prev;
    if (lt(prev, half_lap)) b = torv::ee::add(prev, lap);
    // The range excludes the old position and includes the new one, so a car moving forward
    // triggers a point in one step and not again in the next.
    const auto crosses = [&](F x) { return lt(b, x) && le(x, a); };
    const bool late = rule(car, torv::sim::Rule::soft_doubles) > 5;
    if (car.hold != 0) out.messages.push_back(11);
    if ((car.x535 & 1) != 0) {
        if (car.control == 1 || car.control == 2) return;
        if ((car.x535 & 16) == 0 || car.driver_kind != 0) return;
        if (!(lt(point(3), a) && lt(a, point(n - 2)))) return;
        // This is the reverse of crosses(): the car has moved backwards over the point.
        if (gt(b, point(n - 3)) && ge(point(n - 3), a)) {
            leave();
            out.messages.push_back(12);
            return;
        }
        const F five{late ? 0x3FB1C71Bu : 0x3FB1C71Du};
        const bool slow = ge(car.speed, neg(five)) && le(car.speed, five) && ge(car.lat_speed, neg(five)) &&
                          le(car.lat_speed, five);
        if (slow) return;
        if (!in_contact) out.messages.push_back(2);
        return;
    }
    bool needed = forced;
    for (const auto& w : car.w) {
        if (!eq(w.wear, wear.start_wear)) needed = true;
        if (w.x28 != 0) needed = true;
    }
    bool over = false;
    if (car.lap_base == 0) {
        // The 64-bit product is needed because a large limit times 60000 exceeds a 32-bit int. A
        // limit of 10 is reached at clock 1800000; before that the lap test still applies.
        if (limit != 0 && std::int64_t{clock / 3u} >= std::int64_t{limit} * 60000) {
            over = true;
        } else if (laps_needed_base != 0) {
            const F h = torv::ee::mul(lap, F{0x3F000000u});
            // A car with f3e4 below half a lap needs one more lap to count as over.
            const std::int64_t e = lt(car.f3e4, h) ? 1 : 0;
            over = car.laps >= laps_needed_base + e;
        }
    }
    if (car.driver_kind == 2) {
        const F d = point(1);
        if (ge(a, d) && lt(d, lap) && (car.x535 & 16) == 0) {
            exit();
            out.messages.push_back(0);
            return;
        }
        if (crosses(d)) out.events.emplace_back(1, car.index);
        const F g = torv::ee::sub(point(car.pit_box), F{0x41C80000u});
        // The choice to stop or drive on is made only in the step that crosses the point 25 before
        // the box. The tests are ranked: race over, then no work needed, then too fast to stop.
        if (!crosses(g)) {
            out.messages.push_back(10);
            return;
        }
        const F fast{late ? 0x41DE38E2u : 0x41DE38E4u};
        if (over) {
            leave();
            out.messages.push_back(8);
        } else if (!needed) {
            leave();
            out.messages.push_back(9);
        } else if (zero(car.speed) || lt(absval(car.speed), fast)) {
            stop();
        } else {
            leave();
            out.messages.push_back(7);
        }
        return;
    }
    if (car.driver_kind == 4) {
        const F d = point(1);
        if (le(d, a) && lt(a, lap) && (car.x535 & 16) == 0) {
            exit();
            out.messages.push_back(0);
        }
        F e = point(n - 2);
        F r = point(n - 3);
        if (car.control != 0 || car.finished != 0) {
            e = point(n - 1);
            r = point(n - 2);
        }
        const F lap_and_half = torv::ee::add(lap, torv::ee::mul(lap, F{0x3F000000u}));
        // Brings the exit line into the same half-lap to lap-and-a-half range as a and b, without
        // which it could not be crossed.
        if (ge(e, lap_and_half)) e = torv::ee::sub(e, lap);
        if (crosses(e)) {
            if (car.finished != 0) {
                out.drove_on = true;
            } else {
                exit();
                if (!over) out.events.emplace_back(6, car.index);
            }
            car.x535 = static_cast<std::uint8_t>(car.x535 & ~8);
            return;
        }
        if (lt(a, r)) {
            if (car.finished == 0) out.messages.push_back(10);
        } else if (!over) {
            out.messages.push_back(car.full_throttle != 0 ? 5 : 4);
        }
        return;
    }
    if (car.driver_kind == 3) {
        // While hold is nonzero the car stays in this state, and the only thing reported here is
        // the tyre moment, at one fifth of the starting hold.
        if (car.hold != 0) {
            const int at = car.emulation.steps_per_second == 50 ? 50 : 60;
            if (car.hold == at) out.tyres = true;
            return;
        }
        const F k = point(car.pit_box);
        // Tested before the drive-past check below, since one step can carry the car over the box
        // point and more than 0.5 beyond it.
        if (needed && crosses(k)) {
            out.stopped = true;
            car.hold = car.emulation.steps_per_second == 50 ? 250 : 300;
            out.messages.push_back(11);
            return;
        }
        if (ge(a, torv::ee::add(k, F{0x3F000000u}))) {
            leave();
            car.x535 = static_cast<std::uint8_t>(car.x535 & ~4);
        }
        return;
    }
    if (car.driver_kind == 1 || car.control != 0) {
        // Contact with the wall is checked first and ignores both over and the bit 8 that the
        // normal entry at point 0 requires.
        if ((car.x535 & 16) != 0 && wall_contact && lt(a, lap)) {
            entry();
            car.ai.state = 2;
        } else if (!over && (car.x535 & 8) != 0 && crosses(point(0))) {
            entry();
        }
        return;
    }
    // Reached with control 0 and no pit state under way; the car enters at point 1, and the event
    // is recorded only if it is moving forward.
    if ((car.x535 & 16) != 0 && crosses(point(1))) {
        entry();
        if (gt(car.speed, F{})) out.events.emplace_back(1, car.index);
    }
}

} // namespace kelv::test::start_plain

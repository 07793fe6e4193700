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

namespace kelv::test::start_plain {

using torv::ee::F;
using torv::sim::exact::Car;
using namespace kelv::test::plain;

inline int rule(const Car& car, torv::sim::Rule r) { return static_cast<int>(car.emulation.follows(r)); }

inline F get_wing(const Car& car) {
    std::uint32_t b;
    std::memcpy(&b, &car.later.special[0], 4);
    return F{b};
}
inline void put_wing(Car& car, F v) { std::memcpy(&car.later.special[0], &v.bits, 4); }

inline void wing_step(Car& car) {
    const int r = rule(car, torv::sim::Rule::special2_wing);
    const F v = car.speed;
    const F dt = car.dt;
    std::uint8_t& up = car.later.special[4];
    if (r == 3 || r == 4) {
        if (car.p.special != 2) return;
        if (up != 0) {
            if (zero(v) || le(v, F{0x41855555u})) up = 0;
        } else {
            if (gt(v, F{0x41B1C71Cu})) up = 1;
        }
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
    if (lt(w, target)) {
        const F moved = torv::ee::add(w, step);
        put_wing(car, lt(moved, target) ? moved : target);
    } else if (gt(w, target)) {
        const F moved = torv::ee::sub(w, step);
        put_wing(car, gt(moved, target) ? moved : target);
    }
}

inline void event_overrides(Car& car, const torv::sim::exact::RaceConfig& config, int mode, int c) {
    int t = config[12 + c];
    int b = config[16 + c];
    int s = config[20 + c];
    int o = static_cast<std::int8_t>(config[24 + c]);
    if (rule(car, torv::sim::Rule::drivers_spread) > 5) o = 0;
    if (t == 0) t = 100;
    if (b == 0) b = 100;
    if (s == 0) s = 100;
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
    if (t < 100) {
        const F tt = torv::ee::from_int(t);
        car.ai.throttle_scale = torv::ee::mul(tt, F{0x3C23D70Au});
    }
    if (b != 100) {
        const F bb = torv::ee::from_int(b);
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
    F omega = torv::ee::mul(v, car.p.d.gear_speed[car.gear & 7]);
    if (rule(car, torv::sim::Rule::moving_start) >= 3) {
        car.later.ratio = F{0x3F800000u};
        if (car.p.d.kind == 1) {
            const F down = torv::ee::from_int(car.p.d.down_rpm[0]);
            const F target = torv::ee::mul(down, rpm_unit);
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

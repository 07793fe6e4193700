#include "engine/third_game_physics/wheel_spin.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/angle.h"
#include "engine/third_game_physics/console_ops.h"

#include <algorithm>
#include <cstdint>

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::mul;
using ee::sub;

constexpr F kTwoPiEarly = 0x40C90FDBu;
constexpr F kTwoPiLate = ee::constants::kTwoPi;
constexpr F kThirty = 0x41F00000u;
using ee::constants::kTen;
using ee::constants::kTwenty;

constexpr std::uint32_t kHidden = 0x800000u, kMantissa = 0x7FFFFFu;

std::int64_t mantissa(F x) { return static_cast<std::int64_t>((x.bits & kMantissa) | kHidden); }
F with_mantissa(F x, std::int64_t m) { return F{(x.bits & ~kMantissa) | (static_cast<std::uint32_t>(m) & kMantissa)}; }

// The steps of y := y + c that leave y in its binade when that lies two or more above c's:
// each moves the mantissa by the same amount d (c aligned to the binade, the result
// truncated), so s of them are taken at once. 0 when the next step leaves the binade or
// changes nothing.
std::int64_t steps_in_binade(F y, F c, std::int64_t& d) {
    const std::uint32_t ey = ee::exponent_field(y);
    if (ey <= ee::exponent_field(c) + 1) return 0;
    const F n = add(y, c);
    if (ee::exponent_field(n) != ey || n.bits == y.bits) return 0;
    d = mantissa(n) - mantissa(y);
    const std::int64_t m = mantissa(y);
    return d > 0 ? (static_cast<std::int64_t>(kHidden | kMantissa) - m) / d : (m - static_cast<std::int64_t>(kHidden)) / -d;
}

// y + c added k times, one console addition a step.
F repeat_add(F y, F c, std::int64_t k) {
    while (k > 0) {
        std::int64_t d = 0;
        const std::int64_t s = std::min(steps_in_binade(y, c, d), k);
        if (s > 0) {
            y = with_mantissa(y, mantissa(y) + s * d);
            k -= s;
            continue;
        }
        const F n = add(y, c);
        if (n.bits == y.bits) return y;
        y = n;
        --k;
    }
    return y;
}

// While x is at or beyond the turn on its side (sign 1 above, -1 below), x and prev move by
// a turn toward zero; a step that leaves x unchanged ends it.
void wrap(F& x, F& prev, F turn, int side) {
    const F c = side > 0 ? -turn : turn;
    const auto beyond = [&] { return side > 0 ? compare(x, turn) >= 0 : compare(x, -turn) <= 0; };
    while (beyond()) {
        std::int64_t d = 0;
        const std::int64_t s = steps_in_binade(x, c, d);
        if (s > 0) {
            x = with_mantissa(x, mantissa(x) + s * d);
            prev = repeat_add(prev, c, s);
            continue;
        }
        const F n = add(x, c);
        if (n.bits == x.bits) return;
        x = n;
        prev = add(prev, c);
    }
}

} // namespace

void wheel_spin(Car& car) {
    const F turn = late_constants(car.emulation) ? kTwoPiLate : kTwoPiEarly;
    if (compare(car.heading, turn) >= 0) {
        car.heading = sub(car.heading, turn);
        car.prev.heading = sub(car.prev.heading, turn);
    } else if (compare(car.heading, -turn) <= 0) {
        car.heading = add(car.heading, turn);
        car.prev.heading = add(car.prev.heading, turn);
    }
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        F& prev = car.prev.spin[i];
        F step = mul(mul(w.rim_speed, car.p.inv_tire_radius[i / 2]), car.dt);
        if (car.race_hold != 0) step = F{};
        w.spin = add(w.spin, step);
        wrap(w.spin, prev, turn, 1);
        wrap(w.spin, prev, turn, -1);
    }
    car.draw_pos_prev = car.draw_pos;
    car.draw_ground_prev = car.draw_ground;
    car.prev.steer_view = car.steer_view;
    const F b = car.p.x54;
    car.draw_pos.x = sub(car.pos.x, mul(b, car.fwd.x));
    car.draw_pos.h = sub(car.pos.z, mul(b, car.fwd.z));
    car.draw_pos.z = -(sub(car.pos.y, mul(b, car.fwd.y)));
    car.draw_ground.x = sub(car.ground_pos.x, mul(b, car.ground_fwd.x));
    car.draw_ground.h = sub(car.ground_pos.z, mul(b, car.ground_fwd.z));
    car.draw_ground.z = -(sub(car.ground_pos.y, mul(b, car.ground_fwd.y)));
    const F v = sub(kHalf, mul(ee::div(car.steer_cmd, car.p.max_lock), kHalf));
    car.steer_view = is_negative(v) ? F{} : compare(v, kOne) > 0 ? kOne : v;
}

void view_follow(Car& car) {
    const Program wrap = car.emulation.follows(Rule::angle_wrap);
    const F delta = frame_step(car.emulation);
    const F dh = angle_diff(car.heading, car.lag_heading, wrap);
    const F ah = sub(mul(dh, kThirty), mul(car.lag_heading_rate, kTen));
    const F s = add(car.lag_heading_acc, ah);
    car.lag_heading_acc = ah;
    car.lag_heading_rate = add(car.lag_heading_rate, mul(mul(s, kHalf), delta));
    car.lag_heading = angle_wrap(add(car.lag_heading, mul(car.lag_heading_rate, delta)), wrap);
    car.lag_heading_diff = angle_diff(car.heading, car.lag_heading, wrap);

    const F dp = angle_diff(car.pitch, car.lag_pitch, wrap);
    const F ap = sub(mul(dp, kTwenty), mul(car.lag_pitch_rate, kTen));
    car.lag_pitch_rate = add(car.lag_pitch_rate, mul(ap, delta));
    car.lag_pitch = angle_wrap(add(car.lag_pitch, mul(car.lag_pitch_rate, delta)), wrap);
    car.lag_pitch_diff = angle_diff(car.pitch, car.lag_pitch, wrap);
}

} // namespace torv::sim::exact

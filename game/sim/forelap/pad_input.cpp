/*
 * Turns one pad or wheel frame into a car's steering, pedal, shift and clutch commands.
 * driver_input_pad runs the stages in order: prefilter adjusts the steering sample, pad_hud sets
 * the displayed figures, pad_steering moves the steering command within speed and slip limits, and
 * pad_pedals works out the pedals and requests. The car record carries the memory between steps,
 * such as past wheel positions, steering rate and throttle_state, so a frame should go through
 * once. pad_watched runs only the filter and the display.
 */
#include "game/sim/forelap/pad_input.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/rules/analog_pedal.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/pedal_curve.h"

#include <algorithm>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kPadUnit; // 1/4096
constexpr F kPercent{0x43BEFC68u}; // 1200/π
using torv::ee::constants::kHundred;

constexpr F neg(F a) { return F{a.bits ^ 0x80000000u}; }
constexpr F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }

F clamp(F x, F lo, F hi) {
    if (x > hi) return hi;
    if (x < lo) return lo;
    return x;
}

F unit(std::int32_t v) { return mul(from_int(v), kPadUnit); }

// The percentage the HUD shows for a steering command.
std::int32_t percent(F cmd) { return torv::ee::to_int(clamp(mul(cmd, kPercent), neg(kHundred), kHundred)); }

template <int N>
F curve(const torv::sim::exact::Table<N>& t, F x) {
    const auto n = static_cast<std::int16_t>(std::min<int>(t.n, N));
    return torv::sim::exact::lookup(n, t.x.data(), t.y.data(), x);
}

} // namespace

F up_to_one(F a, F b) {
    const F x = add(a, b);
    return x > kOne ? kOne : x;
}

F down_to_zero(F a, F b) {
    const F x = sub(a, b);
    return x < kZero ? kZero : x;
}

// Moves a toward target with a separate step for each direction and stops there: from 0.2 toward
// 0.5 with up 0.4, the sum 0.6 becomes 0.5.
F ease(F a, F target, F up, F down) {
    if (a < target) {
        const F x = add(a, up);
        return x > target ? target : x;
    }
    if (a > target) {
        const F x = sub(a, down);
        return x < target ? target : x;
    }
    return a;
}

F analog_pedal(const Controls& controls, F x) { return rules::analog_pedal(controls.pedal_floor, x); }

PadFrame prefilter(Car& car, const PadFrame& frame, const Controls& controls, std::uint8_t body_kind) {
    const int v = frame.pad_kind != 6 ? 0 : body_kind != 0 ? 2 : 1;
    const std::uint32_t n = controls.prefilter_order[static_cast<std::size_t>(v)];
    const std::uint32_t g = controls.prefilter_gain[static_cast<std::size_t>(v)];
    const std::int32_t p1 = car.wheel_pos, p2 = car.wheel_pos_prev, r = frame.pad_steer;
    // The history takes the raw sample, also when no filtering is chosen, so the next differences
    // never build on filtered values.
    car.wheel_pos_prev = car.wheel_pos;
    car.wheel_pos = frame.pad_steer;
    PadFrame out = frame;
    if (n == 0) return out;
    // Signed 32-bit arithmetic that wraps as the console's does.
    const auto d = static_cast<std::uint32_t>(r - p1);
    // Order 1 extends the last change; higher orders add the second difference too. With r 100, p1
    // 90, p2 85 and g 2, d is 10 and e is 4 * (-5 + 10) = 20, giving 140.
    const std::uint32_t e = n == 1 ? 0u : g * g * (static_cast<std::uint32_t>(p2 - p1) + d);
    const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(r) + d * g + e);
    // The clamp comes before the narrowing cast, which could otherwise change the value; full
    // deflection stays at 4096, which unit makes 1.
    out.pad_steer = static_cast<std::int16_t>(s > 4095 ? 4096 : s < -4095 ? -4096 : s);
    return out;
}

void pad_hud(Car& car, const PadFrame& frame) {
    if ((frame.pad_flags & 1) != 0)
        car.steer_pct = static_cast<std::int8_t>(frame.pad_steer * 100 / 4096);
    else
        car.steer_pct = static_cast<std::int8_t>(frame.pad_steer == 0 ? 0 : frame.pad_steer > 0 ? 100 : -100);
    const bool analog = (frame.pad_flags & 2) != 0;
    // Only cleared here, so the caller must set it to 1 first. An analog pedal has to read exactly
    // 4096 to keep it.
    if ((analog && frame.pad_throttle != 4096) || (!analog && frame.pad_throttle == 0)) car.full_throttle = 0;
}

void pad_watched(Car& car, const PadFrame& frame, const Tables& tables, std::uint8_t body_kind) {
    const PadFrame f = prefilter(car, frame, tables.controls, body_kind);
    car.full_throttle = 1;
    if (car.control == 0) pad_hud(car, f);
}

void ai_steer_pct(Car& car) {
    const std::int32_t t = percent(car.steer_cmd);
    // Goes two thirds of the way to the new value each time: from 0 with t 90 it shows 60, then
    // 80.
    car.steer_pct = static_cast<std::int8_t>((car.steer_pct + 2 * t) / 3);
}

// A damped spring pulls the command toward the target; the rate is limited, then integrated. `set`
// picks the constants, and `set` with `analog` one of four rate entries.
void steer_follow(Car& car, const SteerFollow& follow, int set, int analog, F target, F slip) {
    const auto s = static_cast<std::size_t>(set & 1);
    const auto j = 2 * s + static_cast<std::size_t>(analog & 1);
    const F c = car.steer_cmd, r = car.steer_rate;
    const F e = sub(target, c);
    F acc = sub(mul(e, follow.spring[s]), mul(r, follow.damping[s]));
    F low = follow.rate_low[j], high = follow.rate_high[j];
    // When the target and the slip lie on the same side of the command, the slip adds its own
    // pull, which helps steering into a slide.
    if (!torv::ee::is_zero(follow.slip_gain[s]) && ((c < target && c < slip) || (target < c && slip < c))) {
        acc = add(acc, mul(follow.slip_gain[s], sub(slip, c)));
        low = follow.slip_rate_low[j];
        high = follow.slip_rate_high[j];
    } else if ((c > kZero && target < c) || (c < kZero && c < target)) {
        acc = sub(acc, mul(c, follow.centre[s]));
        low = follow.return_rate_low[j];
        high = follow.return_rate_high[j];
    }
    const F r1 = add(r, mul(acc, car.dt));
    F limit = low;
    // The rate limit blends over a speed band: low 2, high 1, band 10 to 30 and speed 20 give 1.5.
    // With band_on 0 the low limit holds at every speed.
    if (follow.band_on[s] != 0 && car.speed > follow.band_low[s]) {
        if (car.speed < follow.band_high[s])
            limit = add(low, div(mul(sub(high, low), sub(car.speed, follow.band_low[s])),
                                 sub(follow.band_high[s], follow.band_low[s])));
        else
            limit = high;
    }
    const F r2 = r1 > limit ? limit : r1 < neg(limit) ? neg(limit) : r1;
    const F c1 = add(c, mul(car.dt, r2));
    // Reaching or passing the target lands on it and drops the rate, so the command can't
    // overshoot.
    if ((target >= c && c1 >= target) || (c >= target && c1 <= target)) {
        car.steer_cmd = target;
        car.steer_rate = kZero;
    } else {
        car.steer_cmd = c1;
        car.steer_rate = r2;
    }
}

void pad_steering(Car& car, const PadFrame& frame, std::uint8_t course_kind, const rules::WheelLayout& layout,
                  const Controls& controls) {
    const bool loose = course_kind == 2;
    F sum = kZero;
    std::int32_t k = 0;
    std::uint8_t cls = 2;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        if (layout.wheel_end_mark(i) <= 0) continue;
        const auto& w = car.w[static_cast<std::size_t>(i)];
        sum = add(sum, w.slip_dir);
        ++k;
        cls = std::min<std::uint8_t>(cls, w.surface < 32 ? controls.surface_class[w.surface] : 0);
    }
    const F mean = div(sum, from_int(k));
    const F v = car.speed < kZero ? kZero : car.speed;
    const auto wheel = static_cast<std::uint8_t>(car.wheel_type);
    const std::uint8_t kind = frame.pad_kind;
    const F max_lock = car.p.max_lock;
    int set = 0;
    F upper, lower;
    if (kind == 6) {
        upper = max_lock;
        lower = neg(max_lock);
    } else {
        const torv::sim::exact::Table<6>* table;
        if (kind == 4) {
            set = loose ? 1 : 0;
            table = loose ? &car.p.steer_c : &car.p.steer_a;
        } else {
            // Class 2 falls back to set 0, so only class 1 selects set 1 and its curve.
            set = cls <= 1 ? cls : 0;
            table = set == 1 ? &car.p.steer_c : &car.p.steer_b;
        }
        F lim = curve(*table, v);
        if (kind == 4 && wheel >= 1 && wheel <= 3) {
            const F w = controls.wheel_lock_min[static_cast<std::size_t>((wheel == 2 ? 2 : 0) + (loose ? 1 : 0))];
            if (w > lim) lim = w;
        }
        upper = lim;
        lower = neg(lim);
        // A slip beyond the limit opens that side alone, leaving room to countersteer: limit 0.2
        // and mean 0.3 give -0.2 to 0.3.
        if (!(kind == 4 && (wheel == 3 || wheel == 4)) && (mean > lim || mean < neg(lim))) {
            if (mean > kZero) upper = mean;
            else if (mean < kZero) lower = mean;
        }
    }
    const F hi = upper > max_lock ? max_lock : upper;
    const F lo = lower < neg(max_lock) ? neg(max_lock) : lower;
    if ((frame.pad_flags & 1) == 0) {
        car.steer_class = 1;
        car.lock_hi = hi;
        car.lock_lo = lo;
        const F target = frame.pad_steer > 0 ? hi : frame.pad_steer < 0 ? lo : kZero;
        steer_follow(car, controls.follow, set, 0, target, mean);
    } else if (kind == 2 || kind == 3) {
        car.lock_hi = hi;
        car.lock_lo = lo;
        const F x = unit(frame.pad_steer);
        // Each side scales by its own limit, and lo is negative, so x -0.5 with lo -0.3 gives
        // -0.15.
        const F target = x < kZero ? mul(x, neg(lo)) : mul(x, hi);
        // A centred stick leaves the class as it was, so the return to centre uses the same rates
        // as the movement before it.
        if (frame.pad_steer != 0) car.steer_class = kind == 3 ? 1 : 2;
        steer_follow(car, controls.follow, set, car.steer_class != 1 ? 1 : 0, target, mean);
    } else if (kind == 6) {
        car.steer_class = 3;
        const F x = clamp(mul(from_int(frame.pad_steer), controls.wheel900_scale[loose ? 1 : 0]), kMinusOne, kOne);
        car.steer_cmd = mul(max_lock, x);
        return;
    } else if (kind == 4) {
        car.steer_class = 0;
        const F x = unit(frame.pad_steer);
        if (wheel <= 3) {
            const F step = mul(controls.lock_rate, car.dt);
            // The stored limits move in steps of lock_rate * dt, so a sudden change of limit
            // doesn't jerk the steering while the wheel is held still.
            torv::sim::exact::slew(car.lock_hi, hi, step);
            torv::sim::exact::slew(car.lock_lo, lo, step);
            car.steer_cmd = x < kZero ? mul(neg(car.lock_lo), x) : mul(car.lock_hi, x);
        } else if (wheel == 4) {
            car.steer_cmd = mul(max_lock, x);
        } else {
            car.steer_cmd = kZero;
        }
        return;
    }
    // Replaces pad_hud's raw figure with the command really in force; analog kinds 4 and 6 have
    // already returned and keep pad_hud's.
    if (car.steer_class == 1 || car.steer_class == 2) car.steer_pct = static_cast<std::int8_t>(percent(car.steer_cmd));
}

void pad_pedals(Car& car, const PadFrame& frame, const Tables& tables) {
    const Controls& k = tables.controls;
    const F p = car.throttle_pedal, b = car.brake_pedal, h = car.handbrake;
    const bool wheel = frame.pad_kind == 4 || frame.pad_kind == 6;
    const std::uint8_t drive = car.p.d.kind;
    const std::uint8_t style = car.control == 1 || car.driver_kind != 0 ? 0 : car.pedal_style;
    const std::uint32_t flags = frame.pad_flags;
    // A digital button's 1 becomes 4096, the same scale as a full analog pedal.
    const std::uint32_t thr = (flags & 2) != 0 ? frame.pad_throttle : (frame.pad_throttle & 15u) * 4096u;
    std::uint32_t rev = (flags & 8) != 0 ? frame.pad_reverse : (frame.pad_reverse & 15u) * 4096u;
    if (car.hold != 0) rev = 0;
    std::uint32_t pedal = thr, reversing = 0;
    bool analog = (flags & 2) != 0;
    if (style <= 2) {
        // Styles 0 to 2 let the stronger of throttle and reverse drive the one pedal. A tie goes
        // to reverse, which with both at 0 still requests nothing.
        if (rev >= thr) {
            pedal = rev;
            analog = (flags & 8) != 0;
            reversing = rev;
        }
    } else {
        reversing = style == 5 ? 0 : rev;
    }
    car.reverse_req = reversing != 0 ? 1 : 0;

    F x = kZero;
    bool shape = true; // through the wheel curve before storing
    if (!analog && pedal != 0) {
        x = up_to_one(p, k.ramp[0]);
        // Remembers which button drives the ramp, since after release the pedal must fade out in
        // the same direction.
        car.throttle_state = reversing != 0 ? 2 : 1;
        shape = false;
    } else if (!analog) {
        x = sub(p, k.ramp[1]);
        if (x < kZero) {
            x = kZero;
            car.throttle_state = 0;
        }
        if (car.throttle_state != 0) {
            // Holds the reverse request while the pedal fades, as the button no longer supplies
            // it.
            if (car.throttle_state == 2) car.reverse_req = 1;
            shape = false;
        }
    } else if (pedal != 0) {
        x = analog_pedal(k, unit(static_cast<std::int32_t>(pedal)));
        if (!wheel && tables.pedal_ease == 1) x = ease(p, x, k.ramp[0], k.ramp[1]);
        car.throttle_state = 0;
    } else if (car.throttle_state != 0) {
        x = sub(p, k.ramp[1]);
        if (!(x > kZero)) {
            x = kZero;
            car.throttle_state = 0;
        } else {
            if (car.throttle_state == 2) car.reverse_req = 1;
            shape = false;
        }
    }
    if (shape && wheel && drive != 3) x = rules::pedal_curve(k.throttle_curve, x, nullptr);
    car.throttle_pedal = x;

    if ((flags & 4) == 0) {
        car.brake_pedal = frame.pad_brake != 0 ? up_to_one(b, k.ramp[2]) : down_to_zero(b, k.ramp[3]);
    } else {
        F y = unit(frame.pad_brake);
        // A released brake skips this shaping and enters the next stage as zero.
        if (!torv::ee::is_zero(y)) y = analog_pedal(k, y);
        if (wheel)
            y = rules::pedal_curve(k.brake_curve, y, nullptr);
        else if (tables.pedal_ease == 1)
            y = ease(b, y, k.ramp[2], k.ramp[3]);
        car.brake_pedal = y;
    }
    car.shift_req = car.hold != 0 ? 0 : frame.pad_shift;
    if ((flags & 16) == 0) {
        car.handbrake = frame.pad_handbrake != 0 ? up_to_one(h, k.ramp[4]) : down_to_zero(h, k.ramp[5]);
    } else {
        F y = unit(frame.pad_handbrake);
        if (!torv::ee::is_zero(y)) y = analog_pedal(k, y);
        car.handbrake = y;
    }

    if (car.p.special == 8) {
        if (car.race_hold != 0) car.throttle_pedal = kZero;
        car.clutch_req = kOne;
        return;
    }
    const bool idle = frame.pad_throttle == 0 && frame.pad_reverse == 0;
    constexpr F kCreepSpeed{0x3E8E38E4u};
    if (drive == 3) {
        rules::hybrid_clutch_request(car);
        if (torv::ee::is_zero(car.clutch_req)) return;
        const F s = car.gear != 0 ? car.speed : neg(car.speed);
        if (!(s < kZero) || magnitude(s) < kCreepSpeed) {
            constexpr F kFade{0x40855554u};
            const F q = div(sub(kFade, s), kFade);
            // The creep share is strongest near standstill and gone from kFade on. Blending it in
            // lifts an untouched pedal to r but leaves a full one at 1.
            const F r = q < kZero ? kZero : mul(q, F{0x3E999999u});
            car.throttle_pedal = add(mul(car.throttle_pedal, sub(kOne, r)), r);
        }
        if (idle && car.speed < kZero && magnitude(car.speed) >= kCreepSpeed) car.reverse_req = 1;
        return;
    }
    torv::sim::exact::pad_clutch(car, frame, style);
    if (drive != 1 && drive != 2) return;
    // A firm handbrake on a nearly stopped car skips the idle throttle, so the engine isn't fed
    // against the brake.
    if (car.handbrake > F{0x3F4CCCCBu}) {
        const F v = torv::ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed)));
        if (torv::ee::is_zero(v) || v < F{0x3E8E38E3u}) return;
    }
    // Friction's share of the total torque is the starting throttle: friction 20 and torque_wot
    // 180 give 20 / 200 = 0.1. The next lines add to it below the base engine speed and take away
    // above it.
    const F f = div(car.torque_friction, add(car.torque_wot, car.torque_friction));
    const F base = add(from_int(car.p.e.idle), F{0x43FA0000u});
    const F d = sub(base, from_int(car.rpm));
    F r = add(mul(d, F{0x3A03126Eu}), f);
    if (r < kZero) r = kZero;
    else if (r > kOne) r = kOne;
    // Only raises the pedal, so the driver's own throttle wins when it is larger.
    if (car.throttle_pedal < r) car.throttle_pedal = r;
    if (idle && car.gear == 0) car.reverse_req = 1;
}

void driver_input_pad(Car& car, const PadFrame& frame, std::uint8_t course_kind, const rules::WheelLayout& layout,
                      const Tables& tables, std::uint8_t body_kind) {
    const PadFrame f = prefilter(car, frame, tables.controls, body_kind);
    car.full_throttle = 1;
    // Must follow the line that sets full_throttle, which it may clear, and precede pad_steering,
    // which may overwrite steer_pct.
    pad_hud(car, f);
    if (car.p.special != 4) pad_steering(car, f, course_kind, layout, tables.controls);
    pad_pedals(car, f, tables);
    // Copied after pad_pedals, whose last steps can still raise or zero the pedal.
    car.throttle = car.throttle_pedal;
    rules::brake_pedal(car, layout, car.brake_pedal);
}

} // namespace kelv::sim::forelap

/*
 * Turns one pad frame into the car's steering command, pedals and requests, once per step.
 * Steering comes first and builds a lock window from speed and tyre slip, then either follows a
 * target inside it or, for a wheel, sets the command directly. The throttle follows, sharing
 * throttle_state and reverse_req between its ramp helpers, then brake, handbrake, clutch and the
 * idle creep, which may still raise the throttle. Only after that are the pedals copied to the
 * throttle and the wheel brakes. The ramps and the follower work from the values left by the last
 * step, so each car needs exactly one call per step.
 */
#include "engine/third_game_exact/pad_controls.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/pad.h"
#include "engine/third_game_physics/pedal_curve.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::is_zero;
using ee::mul;
using ee::sub;

using ee::constants::kOne;
using ee::constants::kHalf;
// 1/4096, so a full reading of 4096 becomes 1.0.
constexpr F kPer4096{0x39800000u};
using ee::constants::kHundred;
constexpr F kFiveHundred{0x43FA0000u};

constexpr bool negative(F x) { return !is_zero(x) && (x.bits & ee::kSignBit) != 0; }
constexpr F magnitude(F x) { return is_zero(x) ? x : F{x.bits & ee::kMaxMagnitude}; }


F reading(int r) { return mul(ee::from_int(r), kPer4096); }

// A digital input as a 16-bit reading: 1 reads as 4096.
int digital(std::uint16_t r) { return static_cast<std::uint16_t>(r * 4096u); }

template <int N>
F lock_of(const Table<N>& t, F x) {
    // The stored count is clamped to the table's capacity, so a bad count cannot make the lookup
    // run past the arrays.
    const auto n = static_cast<std::int16_t>(std::clamp<int>(t.n, 0, N));
    return lookup(n, t.x.data(), t.y.data(), x);
}

// The steering class (0 to 2) that picks the rate limits and the lock curve.
int steer_class_of(const Car& car, const PadConstants& k, const ThirdPadFrame& pad, std::uint8_t category) {
    int c = 0;
    if (pad.steer_kind == 4) {
        c = category == 1 ? 2 : category == 2 ? 1 : 0;
    } else if (category == 1) {
        c = 2;
    } else if (category == 2) {
        // Off a wheel, category 2 takes its class from the ground under wheels 0 and 1, and only
        // when both agree: classes 1 and 1 give 1, classes 1 and 2 give 0.
        const std::uint8_t a = k.surface_class[car.w[0].surface & 15u];
        c = a == k.surface_class[car.w[1].surface & 15u] ? a : 0;
    }
    return c <= 2 ? c : 0; // a class byte above 2 names no limits
}

// Lets the throttle ramp down by throttle_off. While throttle_state is 2, reverse_req is set
// again, so a released reverse input stays in reverse until the pedal has run out. at_zero decides
// whether landing exactly on 0 ends the ramp: from 0.25 with a step of 0.25, true clears the state
// now and false one step later.
void fall(Car& car, const PadConstants& k, const ThirdPadFrame& pad, bool at_zero) {
    F t = sub(car.throttle_pedal, k.throttle_off);
    if (t < F{} || (at_zero && t == F{})) {
        t = F{};
        car.throttle_state = 0;
    }
    if (car.throttle_state == 2) {
        car.reverse_req = 1;
        car.throttle_pedal = t;
    } else if (car.throttle_state == 0 && pad.steer_kind == 4) {
        car.throttle_pedal = pedal_curve(k.throttle_curve, t);
    } else {
        car.throttle_pedal = t;
    }
}

// Reads reverse_req to choose state 2 or 1, so pad_controls must set that request before calling
// it.
void rise(Car& car, const PadConstants& k) {
    car.throttle_pedal = ee::min(add(car.throttle_pedal, k.throttle_on), kOne);
    car.throttle_state = car.reverse_req == 1 ? 2 : 1;
}

void analog_throttle(Car& car, const PadConstants& k, const ThirdPadFrame& pad, int g) {
    if (g != 0) {
        car.throttle_state = 0;
        const F x = reading(g);
        // The floor lifts any non-zero reading while full stays full: with a floor of 0.2, a
        // reading of 0.5 gives 0.5 + 0.2 * 0.5 = 0.6.
        const F y = add(x, mul(k.pedal_floor, sub(kOne, x)));
        car.throttle_pedal = pad.steer_kind == 4 ? pedal_curve(k.throttle_curve, y) : y;
    } else if (car.throttle_state != 0) {
        // A digital press that is still ramping down is finished by the ramp, not cut to zero,
        // when the input turns analog and reads 0.
        fall(car, k, pad, true);
    } else {
        car.throttle_pedal = pad.steer_kind == 4 ? pedal_curve(k.throttle_curve, F{}) : F{};
    }
}

// The brake and the handbrake: an analog reading above the floor, or a digital ramp.
F pedal(F current, bool analog, std::int16_t raw, F on, F off, F floor, const PedalCurve* curve) {
    if (analog) {
        F x = reading(raw);
        // A zero reading skips the floor; otherwise a released pedal would still press by the
        // floor amount.
        if (!is_zero(x)) x = add(x, mul(floor, sub(kOne, x)));
        return curve != nullptr ? pedal_curve(*curve, x) : x;
    }
    if (raw != 0) return ee::min(add(current, on), kOne);
    return ee::max(sub(current, off), F{});
}

void steering(Car& car, const PadConstants& k, const ThirdPadFrame& pad, std::uint8_t category) {
    const bool wheel = pad.steer_kind == 4;
    const auto wheel_type = static_cast<std::uint8_t>(car.wheel_type);
    const F b = mul(add(car.w[0].slip_dir, car.w[1].slip_dir), kHalf);
    const int c = steer_class_of(car, k, pad, category);
    // Reversing uses the lock for standstill, since the curves are looked up by forward speed.
    const F at = car.speed < F{} ? F{} : car.speed;
    F e;
    if (wheel)
        e = category == 2 ? lock_of(car.p.steer_c, at) : lock_of(car.p.steer_a, at);
    else
        e = c == 1 ? lock_of(car.p.steer_c, at) : lock_of(car.p.steer_b, at);
    // Entries 0 and 1 hold the minimum lock for wheel types 1 and 3, entries 2 and 3 that for type
    // 2. The second of each pair is for category 2.
    if (wheel && (wheel_type == 1 || wheel_type == 3)) e = ee::max(e, k.wheel_min_lock[category == 2 ? 1 : 0]);
    if (wheel && wheel_type == 2) e = ee::max(e, k.wheel_min_lock[category == 2 ? 3 : 2]);

    // The window starts as -e to e and is widened on one side to the mean slip direction b, so the
    // driver can steer into a slide. With e 0.2 and b 0.35 it becomes -0.2 to 0.35. max_lock then
    // caps it, but countersteer keeps the uncapped 0.35.
    F upper = e, lower = -e;
    if (!(wheel && (wheel_type == 3 || wheel_type == 4))) {
        if (b >= lower && b <= upper) {
            car.countersteer = F{};
        } else if (b > upper && b > F{}) {
            car.countersteer = b;
            upper = b;
        } else if (b < lower && b < F{}) {
            car.countersteer = b;
            lower = b;
        }
    }
    upper = ee::min(upper, car.p.max_lock);
    lower = ee::max(lower, -car.p.max_lock);
    car.x420 = kOne;

    const auto i = static_cast<std::size_t>(c);
    if ((pad.present & 1u) == 0) {
        car.steer_class = 1;
        car.lock_hi = upper;
        car.lock_lo = lower;
        // Digital steering uses only the sign of the reading and aims for the full lock on that
        // side.
        const F target = pad.steer > 0 ? upper : pad.steer < 0 ? lower : F{};
        steer_follow(car, k, target, k.steer_out_rate[i], k.steer_back_rate[i]);
    } else if (pad.steer_kind == 2 || pad.steer_kind == 3) {
        car.lock_hi = upper;
        car.lock_lo = lower;
        const F x = reading(pad.steer);
        // lower is negative, so it is negated to keep the sign of x: -0.5 with a lower of -0.4
        // aims at -0.2.
        const F target = x >= F{} ? mul(x, upper) : mul(x, -lower);
        // The class changes only while there is input, so the return to centre keeps the rates of
        // the input last used.
        if (pad.steer != 0) car.steer_class = pad.steer_kind == 3 ? 1 : 2;
        if (car.steer_class == 1)
            steer_follow(car, k, target, k.steer_out_rate[i], k.steer_back_rate[i]);
        else
            steer_follow(car, k, target, k.stick_rate[i], k.stick_rate[i]);
    } else if (wheel) {
        car.steer_class = 0;
        const F x = reading(pad.steer);
        car.wheel_pos_prev = car.wheel_pos;
        car.wheel_pos = pad.steer;
        if (wheel_type <= 3) {
            // A wheel bypasses steer_follow, so the limits themselves are moved gradually.
            // Otherwise a sudden change of lock would jump the steering while the wheel is held
            // still.
            const F step = mul(k.wheel_lock_rate, car.dt);
            slew(car.lock_hi, upper, step);
            slew(car.lock_lo, lower, step);
            car.steer_cmd = pad.steer < 0 ? mul(x, -car.lock_lo) : mul(x, car.lock_hi);
        } else if (wheel_type == 4) {
            car.steer_cmd = mul(car.p.max_lock, x);
        } else {
            car.steer_cmd = F{};
        }
    }

    // From release 3 on, this replaces the percentage pad_hud took from the raw frame with one
    // from the actual command. A wheel has class 0 and keeps the raw one.
    const int r40 = release(car, Rule::pad_control_frame);
    if (r40 >= 3 && (car.steer_class == 1 || car.steer_class == 2))
        car.steer_pct = static_cast<std::int8_t>(hud_steer(car.steer_cmd, r40 > 5));
    // Turns countersteer from an angle into the share of it being steered, 0 to 1: a command of
    // 0.175 against 0.35 gives 0.5, and steering the opposite way gives 0. The zero test also
    // guards the division.
    if (!is_zero(car.countersteer)) {
        const F q = div(car.steer_cmd, car.countersteer);
        car.countersteer = q < F{} ? F{} : q > kOne ? kOne : q;
    }
}

void idle_creep(Car& car, const ThirdPadFrame& pad) {
    const int r40 = release(car, Rule::pad_control_frame);
    if (r40 < 3 || (car.p.d.kind != 1 && car.p.d.kind != 2)) return;
    const bool late = r40 > 5;
    // The paired constants differ by one last bit between releases and must not be merged. They
    // are about 0.8 of handbrake and a speed of about 0.278; a car held by the handbrake below
    // that speed does not creep. Release 3 skips this test.
    if (r40 != 3 && magnitude(car.handbrake) >= F{late ? 0x3F4CCCCCu : 0x3F4CCCCDu}) {
        const F v = ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed)));
        if (is_zero(v) || v < F{late ? 0x3E8E38E3u : 0x3E8E38E4u}) return;
    }
    // The creep grows as rpm falls below idle plus 500, at about 1/2000 per rpm. With idle 800,
    // rpm 1100, friction 50 and torque_wot 200, it is 200 / 2000 + 50 / 250 = 0.3.
    const F above = sub(add(ee::from_int(car.p.e.idle), kFiveHundred), ee::from_int(car.rpm));
    const F share = div(car.torque_friction, add(car.torque_wot, car.torque_friction));
    F q = add(mul(above, F{late ? 0x3A03126Eu : 0x3A03126Fu}), share);
    if (q < F{}) q = F{};
    if (q > kOne) q = kOne;
    // Creep only raises the pedal, so a driver pressing harder is unaffected.
    if (car.throttle_pedal < q) car.throttle_pedal = q;
    if (pad.cross == 0 && pad.triangle == 0 && car.gear == 0) car.reverse_req = 1;
}

} // namespace

void steer_follow(Car& car, const PadConstants& k, F target, F out_rate, F back_rate) {
    const F s = car.steer_cmd, v = car.steer_rate;
    const F damp = mul(v, k.steer_damping);
    F acc = sub(mul(sub(target, s), k.steer_gain), damp);
    F limit = out_rate;
    // Moving back from the present side, even across centre, adds a centring pull and takes
    // back_rate. From 0.2, targets of 0.1 and -0.1 both count as back; from exactly 0 every move
    // is outward.
    if ((s > F{} && target < s) || (s < F{} && target > s)) {
        acc = sub(acc, mul(s, k.steer_centring));
        limit = back_rate;
    }
    const F v1 = ee::max(ee::min(add(v, mul(acc, car.dt)), limit), -limit);
    const F s1 = add(s, mul(v1, car.dt));
    // Reaching or passing the target snaps to it, so the spring cannot overshoot: from 0.29
    // towards 0.3, a step to 0.31 lands on 0.3. A command already on target also stays there with
    // rate 0.
    if ((target >= s && s1 >= target) || (target <= s && s1 <= target)) {
        car.steer_cmd = target;
        car.steer_rate = F{};
    } else {
        car.steer_cmd = s1;
        car.steer_rate = v1;
    }
}

int hud_steer(F x, bool later) {
    const F y = mul(x, F{later ? 0x43BEFC68u : 0x43BEFC66u});
    // Clamping comes before the conversion, so the result fits the signed byte it is stored in.
    if (y > kHundred) return 100;
    if (y < -kHundred) return -100;
    return ee::to_int(y);
}

void pad_controls(Car& car, const PadConstants& k, const ThirdPadFrame& pad, std::uint8_t category) {
    steering(car, k, pad, category);

    const bool wheel = pad.steer_kind == 4;
    const std::uint8_t style = (car.control == 1 || car.driver_kind != 0) ? 0 : car.pedal_style;
    int r = (pad.present & 8u) != 0 ? pad.triangle : digital(pad.triangle);
    if (car.hold != 0) r = 0;
    // Up to style 2, accelerator and reverse share one throttle and the larger reading wins, a tie
    // going to reverse. Digital inputs count as 4096 to be comparable: an analog accelerator at
    // 2000 loses to a pressed digital reverse.
    if (style <= 2) {
        const bool accel_analog = (pad.present & 2u) != 0;
        const int a = accel_analog ? pad.cross : digital(pad.cross);
        car.reverse_req = (r != 0 && r >= a) ? 1 : 0;
        const bool reverse_wins = r >= a;
        const int g = reverse_wins ? r : a;
        const bool analog = reverse_wins ? (pad.present & 8u) != 0 : accel_analog;
        if (analog)
            analog_throttle(car, k, pad, g);
        else if (g != 0)
            rise(car, k);
        else
            fall(car, k, pad, false);
    } else {
        // Above style 2 reverse is only a request and the throttle comes from the accelerator
        // alone. Style 5 never requests it here.
        car.reverse_req = (r != 0 && style != 5) ? 1 : 0;
        if ((pad.present & 2u) != 0)
            analog_throttle(car, k, pad, pad.cross);
        else if ((pad.cross & 15u) != 0)
            rise(car, k);
        else
            fall(car, k, pad, false);
    }

    car.brake_pedal = pedal(car.brake_pedal, (pad.present & 4u) != 0, static_cast<std::int16_t>(pad.square), k.brake_on,
                            k.brake_off, k.pedal_floor, wheel ? &k.brake_curve : nullptr);
    // The cast turns a shift byte of 255 into -1.
    car.shift_req = car.hold != 0 ? 0 : static_cast<std::int8_t>(pad.shift);
    car.handbrake = pedal(car.handbrake, (pad.present & 16u) != 0, static_cast<std::int16_t>(pad.circle), k.handbrake_on,
                          k.handbrake_off, k.pedal_floor, nullptr);

    PadFrame clutch_frame;
    clutch_frame.pad_shift = static_cast<std::int8_t>(pad.shift);
    clutch_frame.pad_reverse = pad.triangle;
    pad_clutch(car, clutch_frame, style);
    idle_creep(car, pad);
}

void pad_input(Car& car, const PadConstants& k, const ThirdPadFrame& pad, std::uint8_t category) {
    pad_controls(car, k, pad, category);
    // Copied only now because idle_creep, the last step of pad_controls, may have raised
    // throttle_pedal.
    car.throttle = car.throttle_pedal;
    set_brake(car, car.brake_pedal);
}

void pad_hud(Car& car, const ThirdPadFrame& pad) {
    if ((pad.present & 1u) != 0)
        car.steer_pct = static_cast<std::int8_t>(pad.steer * 100 / 4096);
    else
        car.steer_pct = static_cast<std::int8_t>(pad.steer > 0 ? 100 : pad.steer < 0 ? -100 : 0);
    const bool analog = (pad.present & 2u) != 0;
    // Only ever clears the flag, so the caller must set it to 1 first. An analog accelerator
    // counts as full at exactly 4096, a digital one at any non-zero value.
    if ((analog && pad.cross != 4096) || (!analog && pad.cross == 0)) car.full_throttle = 0;
}

void driver_input_pad(Car& car, const PadConstants& k, const ThirdPadFrame& pad, std::uint8_t category) {
    car.full_throttle = 1;
    pad_hud(car, pad);
    pad_input(car, k, pad, category);
}

bool on_pad_path(const Car& car) {
    if (car.control != 0) return false;
    // A car with a non-zero driver_kind is on the pad path only while it is held.
    if (car.driver_kind != 0) return car.hold != 0;
    return true;
}

void set_brake(Car& car, F x) {
    for (Wheel& w : car.w) w.brake = x;
}

void set_brake_pedal(Car& car, F x) {
    car.brake_pedal = x;
    set_brake(car, x);
}

} // namespace torv::sim::exact

/*
 * Computes how far the car under- or oversteers, then lets the chosen set of aids change the
 * throttle and the wheel brakes. Within a set the traction control runs first, then the dirt
 * split, the stability control and the anti-lock loop, each working on the brakes the one before
 * left. The stability control also rewrites the slip thresholds that the anti-lock loop reads. The
 * status bytes are written along the way and may be overwritten at the end for a computer-driven
 * car.
 */
#include "engine/third_game_exact/driving_aids.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/tire_record.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::is_zero;
using ee::mul;
using ee::sub;

using ee::constants::kOne;
using ee::constants::kHalf;
using ee::constants::kHundredth;

constexpr F magnitude(F x) { return is_zero(x) ? x : F{x.bits & ee::kMaxMagnitude}; }

// The later releases use constants that differ in their last bits; both variants are kept because
// the results must match bit for bit.
bool late(const Car& car) { return release(car, Rule::soft_doubles) > 5; }
F degree(const Car& car) { return F{late(car) ? 0x3C8EFA34u : 0x3C8EFA35u}; }
F tenth(const Car& car) { return F{late(car) ? 0x3DCCCCCCu : 0x3DCCCCCDu}; }

F byte_f(std::uint8_t b) { return ee::from_int(b); }

F planar_speed(const Car& car) { return ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed))); }

// The car is driven with the computer's set, but with own_status the display follows the car's own
// set. The overwrite must come after scripted_aids, which writes the same bytes, and it drops any
// acting value of 2.
void computer_set(Car& car, const AidInputs& inputs, bool own_status) {
    scripted_aids(car, inputs);
    if (own_status) {
        car.tcs_status = tcs_on(car.aids) ? 1 : 0;
        car.ascc_status = ascc_on(car.aids, inputs.ascc) ? 1 : 0;
    }
}

} // namespace

void aids(Car& car, const AidInputs& inputs) {
    // Must come first: ascc reads the two indicators written here.
    steer_indicators(car, inputs);
    car.ascc_status = 0;
    car.tcs_status = 0;
    if (car.control == 1 || car.control == 2) {
        computer_set(car, inputs, car.control == 2 && release(car, Rule::aids_choice) >= 5);
    } else if (car.control == 0) {
        if (car.driver_kind == 0 || car.hold != 0)
            driver_aids(car, inputs);
        else
            computer_set(car, inputs, true);
    }
}

void driver_aids(Car& car, const AidInputs& inputs) {
    tcs(car, car.aids);
    // From a handbrake of 0.1 upward the stability control stays out, while traction control and
    // anti-lock still work.
    const bool light = is_zero(car.handbrake) || magnitude(car.handbrake) < tenth(car);
    brakes(car, car.aids, light, inputs);
}

void scripted_aids(Car& car, const AidInputs& inputs) {
    tcs(car, car.ai.aids);
    brakes(car, car.ai.aids, true, inputs);
}

void steer_indicators(Car& car, const AidInputs& inputs) {
    car.understeer = F{};
    car.oversteer = F{};
    if (!(car.speed > F{})) return;
    const bool lt = late(car);
    auto grip_of = [&](int i) { return tire_record(car.p, i, car.w[static_cast<std::size_t>(i)].surface).grip; };
    const F grip = add(add(add(grip_of(0), grip_of(1)), grip_of(2)), grip_of(3));

    // Understeer needs steering and yaw of the same sign, or one of them zero; turning against the
    // steering leaves it at 0.
    if (mul(car.steer_cmd, car.yaw_rate) >= F{}) {
        // The yaw rate the steering angle asks for at this speed and wheelbase. It counts only
        // when lateral acceleration over total grip exceeds 0.2.
        const F y = div(mul(car.speed, ee::sin(magnitude(car.steer_cmd))), car.p.wheelbase);
        if (y > F{} && div(magnitude(car.a_y), grip) > F{lt ? 0x3E4CCCCCu : 0x3E4CCCCDu}) {
            F r = car.yaw_rate, q = car.yaw_accel;
            if (car.steer_cmd < F{}) {
                r = -r;
                q = -q;
            }
            // Yaw that is still building up is credited with half its acceleration. With 0.5
            // asked, a rate of 0.2 and an acceleration of 0.2, r is 0.3 and understeer 0.4.
            if (mul(r, q) > F{}) r = add(r, mul(q, kHalf));
            if (r < y) car.understeer = sub(kOne, div(r, y));
        }
    }

    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        const F s = planar_speed(car);
        if (release(car, Rule::ai_oversteer) == 1 && !(s >= F{lt ? 0x40DE38E2u : 0x40DE38E4u})) return;
        const F v = mul(s, car.yaw_rate);
        // For computer drivers oversteer comes from speed times yaw rate against lateral
        // acceleration, and only where their signs differ; the excess is divided by grip and is
        // never negative.
        if (mul(v, car.a_y) < F{}) car.oversteer = div(ee::max(sub(magnitude(v), magnitude(car.a_y)), F{}), grip);
        return;
    }
    const F b2 = magnitude(car.t[2].slip_angle), b3 = magnitude(car.t[3].slip_angle);
    const F beta = b3 > b2 ? b3 : b2;
    const F s = planar_speed(car);
    // Speed weight between the standstill and full-speed values; the factor 0.018 reaches 1 at a
    // speed of about 55.6.
    const F k = ee::min(mul(s, F{lt ? 0x3C9374BDu : 0x3C9374BCu}), kOne);
    const F deg = degree(car);
    const F a1 = mul(byte_f(inputs.bytes[0]), deg), a2 = mul(byte_f(inputs.bytes[1]), deg);
    const F theta = add(a1, mul(k, sub(a2, a1)));
    if (beta >= theta) {
        const F e1 = mul(byte_f(inputs.bytes[3]), tenth(car)), e2 = mul(byte_f(inputs.bytes[2]), tenth(car));
        const F g = add(e2, mul(k, sub(e1, e2)));
        const F right = F{lt ? 0x3FC90FD9u : 0x3FC90FDBu};
        // Scales the rear slip angle beyond the threshold against the rest up to a right angle.
        // With a threshold of 10 degrees, a gain of 2 and a slip of 30 degrees it gives 2 * 20 /
        // 80 = 0.5.
        car.oversteer = ee::min(div(mul(g, sub(beta, theta)), sub(right, theta)), kOne);
    }
}

F tcs_lateral(F lat, F a, F b) {
    const F d = sub(magnitude(lat), b);
    if (d < F{}) return kOne;
    const F c = mul(d, a);
    return c > kOne ? F{} : sub(kOne, c);
}

void tcs(Car& car, const Aids& set) {
    car.tcs_status = is_zero(set.tcs_gain) ? 0 : 1;
    if (car.tcs_status == 0) return;
    const F f = tcs_lateral(car.lat_g, set.tcs_lat_a, set.tcs_lat_b);
    if (car.torque_wot <= F{} || is_zero(car.throttle)) return;
    const std::uint8_t layout = car.p.d.layout;
    int first = 0, last = 3;
    // Picks the driven wheels: the rear pair here, the front pair for layout 1, all four
    // otherwise, including layout 7 before release 3.
    if (layout == 0 || layout == 5 || layout == 6 || (layout == 7 && release(car, Rule::drive_layout) >= 3))
        first = 2;
    else if (layout == 1)
        last = 1;
    F m = kOne, t = kOne, s = kOne;
    for (int i = first; i <= last; ++i) {
        const Wheel& w = car.w[static_cast<std::size_t>(i)];
        // The loaded driven wheel with the lowest slip ratio sets the cut; the start value 1 keeps
        // out ratios of 1 and above.
        if (is_zero(w.load) || !(w.slip_ratio < m)) continue;
        m = w.slip_ratio;
        t = tire_record(car.p, i, w.surface).slip_drive;
        s = w.slip_gain;
    }
    // The cut begins where the slip ratio drops below the scaled limit. If it is 0.1 below and the
    // gain product is 4, the throttle keeps 0.6.
    F k = add(kOne, mul(sub(m, mul(mul(t, f), set.tcs_scale)), mul(set.tcs_gain, s)));
    if (k < F{}) k = F{};
    if (k > kOne) k = kOne;
    if (k < kOne) car.tcs_status = 2;
    car.throttle = mul(car.throttle, k);
}

void brakes(Car& car, const Aids& set, bool active, const AidInputs& inputs) {
    if (inputs.aid_class == 2 && inputs.bytes[4] != 0) {
        const F a = mul(byte_f(inputs.bytes[4]), degree(car));
        const F steer = magnitude(car.steer_cmd);
        // The split grows with steering up to the set angle: at 10 of 20 degrees a front reduction
        // of 30 percent takes off 15. The divisor is not zero because byte 4 was tested.
        const F e = steer < a ? div(steer, a) : kOne;
        const F front = sub(kOne, mul(e, mul(byte_f(inputs.bytes[5]), kHundredth)));
        const F rear = sub(kOne, mul(e, mul(byte_f(inputs.bytes[6]), kHundredth)));
        car.w[1].brake = mul(car.w[1].brake, front);
        car.w[0].brake = mul(car.w[0].brake, front);
        car.w[3].brake = mul(car.w[3].brake, rear);
        car.w[2].brake = mul(car.w[2].brake, rear);
    }
    std::array<F, 4> thresholds;
    for (int i = 0; i < 4; ++i)
        thresholds[static_cast<std::size_t>(i)] = tire_record(car.p, i, car.w[static_cast<std::size_t>(i)].surface).slip_brake;
    // Called even when inactive, because it also scales the thresholds for the loop below.
    ascc(car, set, thresholds, active, inputs.ascc);
    const F floor{late(car) ? 0x3A83126Eu : 0x3A83126Fu};
    for (std::size_t i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        if (is_zero(w.brake)) continue;
        const std::size_t axle = i / 2;
        const F slip = mul(sub(w.slip_ratio, thresholds[i]), mul(car.p.abs_gain[axle], w.slip_gain));
        const F g = mul(mul(w.peak_force, car.p.abs_peak_scale[axle]), sub(kOne, slip));
        if (g < F{}) {
            w.brake = floor;
            continue;
        }
        // The factor is capped at 1, so anti-lock never adds brake. A wheel that was braked keeps
        // at least the small floor instead of dropping to zero.
        const F b = mul(ee::min(g, kOne), w.brake);
        w.brake = is_zero(b) ? floor : b;
    }
}

void ascc(Car& car, const Aids& set, std::array<F, 4>& thr, bool active, const AsccSwitches& sw) {
    const F a{sw.present != 0 && release(car, Rule::ascc) > 5 ? 0x3DCCCCCCu : 0x3DCCCCCDu};
    for (std::size_t i = 0; i < 4; ++i) thr[i] = mul(thr[i], car.p.brake_slip_scale[i / 2]);
    if (!active) return;
    // Wheels on one side are two apart, so index plus 2 reaches the rear wheel. Positive yaw makes
    // o wheels 1 and 3, and in wheels 0 and 2.
    const std::size_t o = car.yaw_rate > F{} ? 1 : 0, in = 1 - o;
    const F U = car.understeer, O = car.oversteer;
    const bool s1 = sw.present != 0 && sw.bytes[0] != 0;
    const bool s2 = sw.present != 0 && sw.bytes[1] != 0;
    const bool s3 = sw.bytes[2] != 0;
    bool acted = false;
    // Lowering the threshold along with the brake makes the anti-lock loop step in earlier on that
    // wheel.
    auto release_brake = [&](std::size_t wheel, F q) {
        thr[wheel] = mul(thr[wheel], q);
        car.w[wheel].brake = mul(car.w[wheel].brake, q);
    };
    // With the brake pedal pressed the control only releases brakes; without it, it only adds
    // them.
    if (!is_zero(car.brake_pedal)) {
        if (set.on[1] != 0) {
            F q = sub(kOne, mul(sub(O, a), set.d_gain));
            if (q < kOne) {
                if (q < F{}) q = F{};
                if (set.d_wheels[0] != 0) release_brake(in, q);
                if (set.d_wheels[1] != 0) release_brake(in + 2, q);
                acted = true;
            }
        }
        if (set.on[3] != 0) {
            F q = sub(kOne, mul(sub(U, a), set.e_gain));
            if (q < kOne) {
                if (q < F{}) q = F{};
                if (set.e_wheels[0] != 0) release_brake(o, q);
                // The release for understeer takes place regardless of these switches; they decide
                // only whether it shows as acting.
                if (s1 && !s3) acted = true;
                if (set.e_wheels[1] != 0) release_brake(o + 2, q);
            }
        }
    } else {
        if (set.on[0] != 0) {
            const F v = mul(sub(O, set.a_thr), set.a_gain);
            if (v > F{}) {
                if (set.a_wheels[0] != 0) brake_add(car.w[o], v);
                if (set.a_wheels[1] != 0) brake_add(car.w[o + 2], v);
                acted = true;
            }
        }
        // Reads the pedal, not the throttle, which tcs may already have cut.
        if (set.on[2] != 0 && (s2 || is_zero(car.throttle_pedal))) {
            const F v = mul(sub(U, set.c_thr), set.c_gain);
            if (v > F{}) {
                if (s1) acted = true;
                if (set.c_wheels[0] != 0) brake_add(car.w[in], v);
                if (set.c_wheels[1] != 0) brake_add(car.w[in + 2], v);
            }
        }
    }
    if (acted)
        car.ascc_status = 2;
    else if (ascc_on(set, sw))
        car.ascc_status = 1;
}

void brake_add(Wheel& wheel, F x) {
    const F b = add(wheel.brake, x);
    wheel.brake = b > kOne ? kOne : b;
}

bool tcs_on(const Aids& set) { return !is_zero(set.tcs_gain); }

// The first two functions count on their own. The understeer ones count only with switch s1, and
// the release one not with s3, matching what ascc reports as acting.
bool ascc_on(const Aids& set, const AsccSwitches& sw) {
    if (set.on[0] != 0 || set.on[1] != 0) return true;
    if (sw.present != 0 && sw.bytes[0] != 0) {
        if (set.on[2] != 0) return true;
        if (sw.bytes[2] != 0) return false;
        return set.on[3] != 0;
    }
    return false;
}

} // namespace torv::sim::exact

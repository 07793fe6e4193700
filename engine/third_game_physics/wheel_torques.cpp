/*
 * Turns tyre reactions and brake torque into a net torque for each wheel, then shifts some of it
 * between the wheels of an active axle. The net step overwrites t.torque while the vectoring step
 * adds to it, so the net step has to run first. The other two functions leave the car unchanged
 * and return a number to the caller. Several constants come in pairs that differ in their last
 * bits and are picked by the emulated release.
 */
#include "engine/third_game_physics/wheel_torques.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/hybrid_front_motors.h"
#include "engine/third_game_physics/hybrid_store.h"

namespace torv::sim::exact {

namespace {

constexpr F kEighth = 0x3E000000u;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kThreeQuarters;
constexpr F kMore = 0x3F100000u; // 0.5625
constexpr F kLess = 0x3EE00000u; // 0.4375
constexpr F kSlipCap = 0x3F900000u; // 1.125

struct VectoringConstants {
    F lower, upper, gain;
};
constexpr VectoringConstants kVectoringEarly{0x4031C71Du, 0x42480001u, 0x40747645u};
constexpr VectoringConstants kVectoringLate{0x4031C71Bu, 0x4247FFFFu, 0x40747648u};

void vector_axle(Car& car, int k, const VectoringConstants& c) {
    // With a gain of about 3.82, full strength is reached at a steering command of about 0.262
    // either way; beyond that l stays at 1.
    const F f = ee::mul(magnitude(car.steer_cmd), c.gain);
    const F l = f > kOne ? kOne : f;
    const F amount = ee::mul(l, car.p.d.diff_initial[k]);
    if (ee::is_zero(amount)) return;
    TireForce& left = car.t[2 * k];
    TireForce& right = car.t[2 * k + 1];
    const F right_speed = car.w[2 * k + 1].rim_speed;
    const F mean = ee::mul(ee::add(car.w[2 * k].rim_speed, right_speed), kHalf);
    const F step = ee::mul(mean, kEighth);
    // The right wheel aims an eighth above the mean for a positive command. With both rims at 20
    // the target is 22.5, so the right wheel gains 0.4375 of the amount and the left loses 0.5625.
    const F target = car.steer_cmd > F{} ? ee::add(mean, step) : car.steer_cmd < F{} ? ee::sub(mean, step) : mean;
    const F more = ee::mul(amount, kMore);
    const F less = ee::mul(amount, kLess);
    if (right_speed < target) {
        right.torque = ee::add(right.torque, less);
        left.torque = ee::sub(left.torque, more);
    } else if (target < right_speed) {
        right.torque = ee::sub(right.torque, more);
        left.torque = ee::add(left.torque, less);
    }
}

} // namespace

void wheel_net_torque(Car& car) {
    for (int i = 0; i < 4; ++i) {
        TireForce& t = car.t[i];
        const F radius = car.p.tire_radius[i / 2];
        t.torque = ee::mul(F(radius.bits ^ ee::kSignBit), ee::add(t.react_drive, t.react_brake));
        const F rim = car.w[i].rim_speed;
        // A rim at zero has no direction for the brake to oppose, so it keeps the tyre reaction
        // alone.
        if (ee::is_zero(rim)) continue;
        t.torque = rim < F{} ? ee::add(t.torque, t.brake_torque) : ee::sub(t.torque, t.brake_torque);
    }
}

void torque_vectoring(Car& car, const Hybrid& h) {
    if (hybrid_car(car, h)) hybrid_front_motors(car, h);
    const VectoringConstants& c = late_constants(car.emulation) ? kVectoringLate : kVectoringEarly;
    for (int k = 0; k < 2; ++k) {
        const std::uint8_t type = car.p.d.diff_type[k];
        if ((type == 6 || type == 7) && c.lower <= car.speed && car.speed <= c.upper) vector_axle(car, k, c);
    }
}

F clutch_slip_factor(F slip, bool later) {
    const F a = later ? F(0x42517082u) : F(0x42517084u);
    const F b = later ? F(0x44517082u) : F(0x44517084u);
    F excess = ee::sub(magnitude(slip), a);
    if (is_negative(excess)) excess = F{};
    // b is 16 times a, so a slip of twice a gives 1 + 1/16 = 1.0625, and the cap is met at three
    // times a.
    const F factor = ee::add(kOne, ee::div(excess, b));
    return factor < kSlipCap ? factor : kSlipCap;
}

F awd5_gain(const Car& car, F drive, F front, F rear, const Awd3& settings) {
    const int v = static_cast<int>(car.emulation.follows(Rule::awd_coupling_gain));
    const bool later = v > 2;
    // The sentinel is about 98000, far outside 0 to 1, so it can't be mistaken for a gain.
    const F s = later && v > 5 ? F(0x47BF67FFu) : F(0x47BF6800u);
    const F g = magnitude(car.lat_g);
    const F threshold = later ? settings.a : kQuarter;
    F lateral;
    if (g <= threshold) {
        lateral = kOne;
    } else if (g >= kOne) {
        lateral = later ? settings.b : kQuarter;
    } else if (later) {
        const F span = ee::mul(ee::sub(kOne, settings.b), ee::sub(g, threshold));
        lateral = ee::sub(kOne, ee::div(span, ee::sub(kOne, threshold)));
    } else {
        const F span = ee::mul(ee::sub(g, kQuarter), kThreeQuarters);
        // Falls in a straight line from 1 to 0.25: a g of 0.5 gives 1 - 0.1875 / 0.75 = 0.75.
        lateral = ee::sub(kOne, ee::div(span, kThreeQuarters));
    }
    const F turned = car.gear == 0 ? F(drive.bits ^ ee::kSignBit) : drive;
    if (later && settings.c != 0 && turned < F{}) return F(s.bits ^ ee::kSignBit);
    const F capacity = car.p.d.awd_capacity;
    if (!ee::is_zero(capacity)) {
        if (car.clutch == 0 || (car.gear == 0 && car.clutch == 1)) return s;
        if (lateral == kOne) {
            if (car.clutch == 2) return s;
            if (car.brake_pedal > kThreeQuarters) return s;
            const F d = later ? turned : drive;
            const F sum = later ? ee::add(ee::add(turned, front), rear) : ee::add(drive, rear);
            if ((d > F{} && sum > F{}) || (d < F{} && sum < F{})) return s;
        }
    }
    const F spread = magnitude(ee::sub(car.axle_speed[1], car.axle_speed[0]));
    const F gain = ee::mul(ee::mul(spread, car.p.d.awd_k), lateral);
    // A product of 1 or more is capped at 1 without a capacity, but becomes the sentinel with one.
    if (gain >= kOne) return ee::is_zero(capacity) ? kOne : s;
    return gain;
}

} // namespace torv::sim::exact

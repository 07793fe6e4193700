#include "engine/third_game_physics/hybrid_front_motors.h"

#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::mul;
using ee::sub;

struct Split {
    F left, right;
};

// The two commands P x (1 + d) and P x (1 - d). `first` is the motor that the yaw error pushes
// hardest: recovering it is held at -1.0 with its excess taken off the other, which then
// stays at or below 0; driving it is held at 1.0, the other at or above -1.0.
void split_by(F p, F first_factor, F other_factor, bool drive, F& first, F& other) {
    first = mul(p, first_factor);
    other = mul(p, other_factor);
    if (drive) {
        if (first > kOne) {
            const F excess = sub(first, kOne);
            first = kOne;
            other = sub(other, excess);
        }
        if (other < kMinusOne) other = kMinusOne;
    } else {
        if (first < kMinusOne) {
            const F excess = add(first, kOne);
            first = kMinusOne;
            other = sub(other, excess);
        }
        if (other > F{}) other = F{};
    }
}

// A yaw error beyond the band moves half the excess from one motor to the other: a positive
// error pushes the left motor when recovering and the right when driving, a negative one the
// other way (its d is at or below 0, so 1 - d and 1 + d swap sides).
Split split(F p, F yaw, F band, bool drive) {
    Split s{p, p};
    const bool up = is_positive(yaw);
    if (!up && !is_negative(yaw)) return s;
    F d = up ? sub(yaw, band) : add(yaw, band);
    if (up ? is_negative(d) : is_positive(d)) return s;
    d = mul(d, kHalf);
    const F plus = add(kOne, d), minus = sub(kOne, d);
    F& first = up == drive ? s.right : s.left;
    F& other = up == drive ? s.left : s.right;
    split_by(p, up ? plus : minus, up ? minus : plus, drive, first, other);
    return s;
}

} // namespace

void hybrid_front_motors(Car& car, const Hybrid& h) {
    const HybridConstants& c = hybrid_constants(car.emulation);
    const F rpm = rpm_value(car);

    const F pedal = car.clutch == 3 ? car.throttle_pedal : car.throttle;
    car.clutch_torque = F{};
    const F output = engine_output(car, pedal);
    const F engine = mul(mul(output, rpm), c.power_factor);
    const F total = add(engine, mul(h.h1, hybrid_demand(car, h)));
    const F front = div(mul(total, h.h20_percent), sub(kOne, h.h20_percent));
    F command = div(front, doubled(h.h0));
    const F level = hybrid_level(car, h);
    const F ceiling = add(level, mul(h.h16_per_h0, sub(kOne, level)));
    if (command > kOne) command = kOne;
    else if (command < kMinusOne) command = kMinusOne;

    bool slow[2];
    for (int i = 0; i < 2; ++i) {
        const F speed = magnitude(car.w[i].rim_speed);
        slow[i] = ee::is_zero(speed) || speed < c.slow_wheel;
        const F power = mul(mul(magnitude(car.t[i].react_brake), speed), c.recovery_factor);
        hybrid_charge(car, h, mul(h.fives[0] < power ? h.fives[0] : power, car.dt));
    }

    const F p = ceiling < command ? ceiling : command;
    const F reach = div(mul(mul(mul(car.p.tire_radius[0], c.two_pi), c.gravity), c.power_unit), c.divisor);
    const F wanted = hybrid_wanted_lateral(car);
    const bool drive = p > F{};
    const F limit = mul(h.h6_tenth, drive ? h.tens[0] : h.tens[2]);
    const auto& gains = drive ? h.per_980_a : h.per_980_b;
    const F yaw = sub(mul(wanted, gains[1]), mul(car.a_y, gains[0]));
    const Split s = split(p, yaw, drive ? h.h23_percent : h.h26_percent, drive);
    const F command_of[2] = {s.left, s.right};
    const F reach_torque = mul(h.h0, reach);
    const bool reverse = car.gear == 0;

    auto held = [&](F t) { return t < -limit ? -limit : limit < t ? limit : t; };
    auto by_speed = [&](F command_i, F rim) {
        const F t = mul(command_i, div(reach_torque, rim));
        return is_negative(rim) ? -t : t;
    };

    if (!drive) {
        for (int i = 0; i < 2; ++i) {
            F t = command_of[i];
            if (!slow[i]) t = held(by_speed(t, car.w[i].rim_speed));
            car.t[i].torque = add(car.t[i].torque, reverse ? -t : t);
        }
        return;
    }

    F torque[2], power[2];
    for (int i = 0; i < 2; ++i) {
        const F rim = car.w[i].rim_speed;
        if (slow[i]) {
            torque[i] = ee::is_zero(car.brake_pedal) ? limit : command_of[i];
            power[i] = F{};
            continue;
        }
        F t = by_speed(command_of[i], rim);
        t = limit < t ? limit : t < -limit ? -limit : t;
        torque[i] = t;
        const F w = div(mul(t, rim), reach);
        power[i] = is_negative(rim) ? -w : w;
    }
    const F energy = mul(add(power[0], power[1]), car.dt);
    if (is_positive(energy)) {
        const F fraction = div(hybrid_draw(car, h, energy), energy);
        torque[1] = mul(torque[1], fraction);
        power[0] = mul(power[0], fraction);
        torque[0] = mul(torque[0], fraction);
        power[1] = mul(power[1], fraction);
    }
    F u = is_positive(power[0]) ? power[0] : F{};
    if (is_positive(power[1])) u = add(u, power[1]);
    car.clutch_torque = div(u, h.h0);
    if (reverse) {
        torque[0] = -torque[0];
        torque[1] = -torque[1];
    }
    car.t[0].torque = add(car.t[0].torque, torque[0]);
    car.t[1].torque = add(car.t[1].torque, torque[1]);
}

} // namespace torv::sim::exact

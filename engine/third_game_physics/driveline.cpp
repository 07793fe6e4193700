/*
 * Turns axle speeds and the selected gear into the speed the wheels impose on the engine, and
 * steps the clutch state by it. brakes_and_clutch clears the two clutch speeds, runs the clutch
 * step that may refill them, then builds each wheel's brake torque and last its flags.
 */
#include "engine/third_game_physics/driveline.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::mul;
using ee::sub;

using torv::ee::constants::kSixty;
using torv::ee::constants::kQuarter;
constexpr F kKmh5 = 0x3FB1C71Du;

int drive_layout_rule(const Car& car) { return static_cast<int>(car.emulation.follows(Rule::drive_layout)); }

// awd_k 0 gives the rear speed and 1 the front; front 100, rear 90 and awd_k 0.4 give 94.
F coupled(const Car& car) {
    const F front = car.axle_speed[0], rear = car.axle_speed[1];
    return add(rear, mul(sub(front, rear), car.p.d.awd_k));
}


} // namespace

F driven_axle_speed(const Car& car) {
    const F front = car.axle_speed[0], rear = car.axle_speed[1];
    switch (car.p.d.layout) {
    case 1:
    case 2: return front;
    case 0:
    case 4:
    case 5:
    case 6: return rear;
    case 3: return mul(add(front, rear), kHalf);
    // Layouts 7 and 8 change meaning at release 3 of the rule: before it 7 is coupled and 8
    // undriven, from it on 8 is coupled and 7 follows the rear axle.
    case 7: return drive_layout_rule(car) <= 2 ? coupled(car) : rear;
    case 8: return drive_layout_rule(car) >= 3 ? coupled(car) : F{};
    default: return F{};
    }
}

F wheel_side_speed(const Car& car) {
    const unsigned gear = car.gear > 1 && car.p.d.kind == 2 ? 1u : car.gear;
    const F speed = mul(driven_axle_speed(car), gear_ratio(car.p.d, gear));
    return is_positive(speed) ? speed : F{};
}

void engine_rpm(Car& car) {
    const F two_pi = late_constants(car.emulation) ? F{0x40C90FDAu} : F{0x40C90FDBu};
    const std::int32_t n = ee::to_int(ee::div(mul(car.omega, kSixty), two_pi));
    const std::int32_t floor = static_cast<std::int32_t>(car.p.e.idle) - 1;
    car.rpm = static_cast<std::int16_t>(n > floor ? n : floor);
}

void clutch_engage(Car& car) {
    if (car.electric.on != 0) {
        car.clutch = 1;
        return;
    }
    if (car.clutch == 1) {
        if (ee::is_zero(car.clutch_req))
            car.clutch = 0;
        else if (car.p.d.kind == 1 || car.p.d.kind == 2)
            car.clutch_wheel = wheel_side_speed(car);
        return;
    }
    if (car.clutch == 0) {
        if (ee::is_zero(car.clutch_req)) return;
        const F kmh10 = late_constants(car.emulation) ? kLate.kmh10 : kEarly.kmh10;
        // Moving means faster than the threshold in the direction of the gear, gear 0 being
        // backwards. There a light throttle leaves the request standing for a later step, while a
        // slow car without launch rpm loses it.
        const bool moving = car.gear >= 1 ? ee::compare(car.speed, kmh10) > 0 : ee::compare(car.speed, -kmh10) < 0;
        if (moving) {
            if (ee::compare(car.throttle, kQuarter) <= 0) return;
        } else if (car.rpm <= static_cast<int>(car.p.d.launch_rpm)) {
            car.clutch_req = F{};
            return;
        }
        car.clutch = 2;
    } else if (car.clutch != 2 && car.clutch != 3) {
        return;
    }
    car.clutch_engine = car.omega;
    car.clutch_wheel = wheel_side_speed(car);
    const bool computer = car.control == 1 || car.driver_kind != 0;
    if (!computer && (car.pedal_style == 3 || car.pedal_style == 6)) return;
    // After a downshift the throttle is overridden to bring the engine to the wheel speed: cut
    // when the wheel side is slower, full otherwise.
    if (car.clutch == 3) car.throttle = ee::compare(car.clutch_wheel, car.clutch_engine) < 0 ? F{} : kOne;
}

void brakes_and_clutch(Car& car) {
    car.clutch_engine = F{};
    car.clutch_wheel = F{};
    clutch_engage(car);
    auto& t = car.t;
    t[0].brake_torque = mul(car.w[0].brake, car.p.brake_torque[0]);
    t[1].brake_torque = mul(car.w[1].brake, car.p.brake_torque[0]);
    t[2].brake_torque = mul(car.w[2].brake, car.p.brake_torque[1]);
    t[3].brake_torque = mul(car.w[3].brake, car.p.brake_torque[1]);
    const F h = mul(car.handbrake, car.p.handbrake_torque);
    t[2].brake_torque = add(t[2].brake_torque, h);
    t[3].brake_torque = add(t[3].brake_torque, h);
    if (car.electric.on != 0 && ee::is_zero(car.throttle_pedal) &&
        ee::compare(unsigned_value(car.speed), kKmh5) < 0) {
        // The creep torque is strongest at rest and gone at 5 km/h: max torque 400 and ratio 10
        // give 1000 on each wheel at standstill, 500 at 2.5 km/h.
        const F r = mul(mul(car.electric.max_torque, unsigned_value(gear_ratio(car.p.d, car.gear))), kQuarter);
        const F f = sub(kOne, ee::div(unsigned_value(car.speed), kKmh5));
        const F e = mul(r, f);
        for (auto& wheel : t) wheel.brake_torque = add(wheel.brake_torque, e);
    }
    // Set after every torque is added, so the handbrake or creep alone also marks a wheel as
    // braked; forward_step adds wheel mass only where the flags are 0.
    for (int i = 0; i < 4; ++i)
        car.w[i].flags = static_cast<std::uint8_t>((ee::is_zero(t[i].brake_torque) ? 0 : 2) + (ee::is_zero(car.w[i].load) ? 1 : 0));
}

} // namespace torv::sim::exact

/*
 * Steps a car's speed from its wheel forces and then its level velocity from the resulting
 * accelerations. forward_step applies drive first and brakes second, leaving a_x for stop_hold,
 * which must come after it. stop_hold then integrates, clears the motion or leaves the velocity
 * alone, as the hold, the airborne result and integrates decide.
 */
#include "game/sim/rules/motion.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
constexpr F kCreep{0x3E8E38E2u}; // 1 km/h, a hair under

F magnitude(F x) { return F{x.bits & 0x7FFFFFFFu}; }

// A running sum that starts from its first term.
struct Sum {
    F value = kZero;
    bool started = false;
    void add_term(F term) {
        // The first term is taken over as it is, without an addition to zero.
        value = started ? add(value, term) : term;
        started = true;
    }
};

// The order of the tests decides: race_hold beats everything, and the driver kinds come before
// control. A slow car with no wheel slip_fade left is held only while a brake is on; with both
// released it still integrates.
bool integrates(const Car& car, const WheelLayout& layout) {
    if (car.race_hold != 0) return false;
    const std::uint8_t kind = car.driver_kind;
    if (kind == 1 || kind == 2 || kind == 4) return true;
    if (kind == 8) return false;
    if (car.control == 1 || car.control == 2) return true;
    if (magnitude(car.speed) > kCreep) return true;
    for (int i = 0; i < layout.wheel_count(); ++i)
        if (!is_zero(car.w[i].slip_fade)) return true;
    return !(car.brake_pedal > kZero || car.handbrake > kZero);
}

} // namespace

void forward_step(Car& car, const ChassisExtra& chassis, const TireExtra& tire, const WheelLayout& layout) {
    const int n = layout.wheel_count();
    Sum drive;
    for (int i = 0; i < n; ++i) drive.add_term(mul(torv::ee::cos(car.w[i].steer), car.w[i].fx_drive));
    car.drive_sum = add(add(car.drive_sum, drive.value), car.rolling);

    Sum mass;
    for (int i = 0; i < n; ++i)
        if (car.w[i].flags == 0) mass.add_term(car.p.wheel_mass[layout.wheel_axle(i) & 1]);
    mass.add_term(chassis.mass_with_fuel);
    const F im = div(kOne, mass.value);

    // Drag enters the acceleration but is not added to drive_sum.
    car.a_x = add(car.a_x, mul(add(car.drive_sum, car.drag), im));
    const F s = add(car.speed, mul(car.a_x, car.dt));
    car.speed = s;
    // A car at exactly zero speed skips the brake phase, as there is no motion for the brakes to
    // oppose.
    if (is_zero(s)) return;

    Sum brake;
    for (int i = 0; i < n; ++i) {
        const auto& w = car.w[i];
        // Each wheel's side parts are subtracted from the running total, not from its own term
        // first; regrouping could change the rounding.
        const F g = brake.started ? add(brake.value, mul(torv::ee::cos(w.steer), w.fx_brake))
                                  : mul(torv::ee::cos(w.steer), w.fx_brake);
        brake.started = true;
        if (tire.combine_mode[i] == 1) brake.value = sub(g, mul(torv::ee::sin(w.steer), w.force_a));
        else brake.value = sub(sub(g, mul(torv::ee::sin(w.slip_dir), w.force_a)), mul(torv::ee::cos(w.slip_dir), w.force_b));
    }
    const F b = brake.value;
    const F ab = mul(b, im);
    const F c = add(car.speed, mul(ab, car.dt));
    // The product is positive only if the speed keeps its sign. From 0.1 with a brake change of
    // -0.2, c is -0.1, so the car stops instead, and with inv_dt 60 a_x takes -6, just what ends
    // that speed in one step.
    if (mul(car.speed, c) > kZero) {
        car.drive_sum = add(car.drive_sum, b);
        car.a_x = add(car.a_x, ab);
        car.speed = c;
    } else {
        car.a_x = add(car.a_x, mul(car.inv_dt, -car.speed));
        car.speed = kZero;
    }
}

bool airborne(const Car& car, const WheelLayout& layout) {
    const int n = layout.wheel_count();
    if (n == 0) return true;
    F s = car.w[0].load;
    for (int i = 1; i < n; ++i) s = add(s, car.w[i].load);
    return is_zero(s);
}

void stop_hold(Car& car, const WheelLayout& layout, bool airborne) {
    // The hold wins even in the air. Unlike stand_still, it leaves a_x, a_y and the speeds as they
    // are.
    if (car.hold != 0) {
        car.drive_sum = kZero;
        car.yaw_rate = kZero;
        car.vel.x = kZero;
        car.vel.y = kZero;
        return;
    }
    if (airborne) return;
    if (integrates(car, layout)) integrate_velocity(car);
    else stand_still(car);
}

void integrate_velocity(Car& car) {
    const F e = mul(car.a_x, car.dt);
    const F h = mul(car.a_y, car.dt);
    car.vel.x = add(car.vel.x, add(mul(e, car.fwd.x), mul(h, car.lat.x)));
    car.vel.y = add(car.vel.y, add(mul(e, car.fwd.y), mul(h, car.lat.y)));
}

void stand_still(Car& car) {
    car.yaw_rate = kZero;
    car.vel.x = kZero;
    car.vel.y = kZero;
    car.drive_sum = kZero;
    car.a_x = kZero;
    car.a_y = kZero;
    car.lat_g = kZero;
    car.speed = kZero;
    car.lat_speed = kZero;
}

} // namespace kelv::sim::rules

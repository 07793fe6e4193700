/*
 * Turns road speed, engine rpm, pedals and lever requests into a gear number, with 0 for reverse
 * and -1 for no change. shift_auto runs its rules in strict priority and returns at the first that
 * applies: lockout, reverse, near-standstill, over-speed, driver's lever, then the ordinary
 * choice. That last choice is either gear_for_speed plus the level kept by kickdown_step, or the
 * rpm thresholds of by_rpm. The gear itself is left for the caller to write; only timers, lockout
 * and kickdown state change here.
 */
#include "engine/third_game_physics/gear_choice.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/car_index.h"

namespace torv::sim::exact {

namespace {

using ee::compare;
using ee::mul;

constexpr F kFirmThrottle = torv::ee::constants::kQuarter;

bool fifty(const Car& car) { return car.emulation.steps_per_second == 50; }
// Radians per second in one rpm, about 0.10472; the two constants differ only in their last bits.
F rpm_factor(const Car& car) { return late_constants(car.emulation) ? F{0x3DD6774Eu} : F{0x3DD67750u}; }
F kmh(const Car& car) { return late_constants(car.emulation) ? F{0x3E8E38E3u} : F{0x3E8E38E4u}; }
// Forward gears the ratio arrays can hold.
unsigned forward_gears(const Car& car) { return static_cast<unsigned>(held_count(car.p.d.gears, 7)); }
F gear_speed(const Car& car, unsigned gear) { return car.p.d.gear_speed[held_index(gear, 8)]; }

bool wheel_grips(const Car& car, int i) {
    const Wheel& w = car.w[i];
    if (ee::is_zero(w.load)) return false;
    return compare(w.slip_ratio, mul(tire_record(car.p, i, w.surface).slip_drive, w.slip_gain)) >= 0;
}

// Layout 3 tests both axles, 7 adds the front only when r holds, and 8 tests both axles or, when r
// holds, none, so it then passes.
bool driven_wheels_grip(const Car& car) {
    const bool r = static_cast<int>(car.emulation.follows(Rule::drive_layout)) <= 2;
    const std::uint8_t layout = car.p.d.layout;
    const bool front = layout == 1 || layout == 2 || layout == 3 || (layout == 7 && r) || (layout == 8 && !r);
    const bool rear = layout == 0 || (layout >= 3 && layout <= 7) || (layout == 8 && !r);
    if (front && !(wheel_grips(car, 0) && wheel_grips(car, 1))) return false;
    if (rear && !(wheel_grips(car, 2) && wheel_grips(car, 3))) return false;
    return true;
}

int by_rpm(const Car& car, const GearSettings& settings) {
    const unsigned gear = car.gear;
    int up, down;
    if (gear == 1) {
        if (car.p.d.gears == 1) return -1;
        up = car.p.d.up_rpm;
        down = -20000;
    } else {
        const bool late = late_constants(car.emulation);
        up = gear < car.p.d.gears ? car.p.d.up_rpm : 20000;
        // Entry 0 belongs to second gear, the lowest that can shift down here.
        down = car.p.d.down_rpm[held_index(static_cast<long long>(gear) - 2, 6)];
        // The pedal adjustments add up, in hundreds of rpm: a setting of 3 moves the threshold by
        // 300.
        if (compare(car.throttle_pedal, late ? F{0x3D4CCCCCu} : F{0x3D4CCCCDu}) < 0) down += settings.coast_downshift * 100;
        if (compare(car.brake_pedal, late ? F{0x3F4CCCCCu} : F{0x3F4CCCCDu}) > 0) down += settings.brake_downshift * 100;
        if (compare(car.throttle_pedal, kFirmThrottle) > 0) down -= settings.upshift_earlier * 100;
    }
    if (car.rpm < down) return static_cast<int>(gear) - 1;
    if (car.rpm > up) return driven_wheels_grip(car) ? static_cast<int>(gear) + 1 : -1;
    return -1;
}

} // namespace

// Picks the lowest gear whose road speed at up_rpm - 500 is still above the given speed. With
// up_rpm 6500 that is 6000 rpm or 628 rad/s, so a gear_speed of 20 serves up to 31.4; top gear
// takes whatever is left.
std::uint8_t gear_for_speed(const Car& car, F speed) {
    if (compare(speed, F{}) < 0) return 0;
    if (car.p.d.kind == 1 && static_cast<int>(car.emulation.follows(Rule::driveline_block)) >= 3) return 1;
    const unsigned n = forward_gears(car);
    if (n < 2) return static_cast<std::uint8_t>(n);
    const F s = mul(ee::from_int(static_cast<int>(car.p.d.up_rpm) - 500), rpm_factor(car));
    for (unsigned i = 1; i < n; ++i)
        if (compare(speed, ee::div(s, gear_speed(car, i))) < 0) return static_cast<std::uint8_t>(i);
    return static_cast<std::uint8_t>(n);
}

void kickdown_step(Car& car) {
    int t = -1;
    // The truncated result falls as the pedal goes down: throttle 1.0 gives 0, 0.5 gives 1, 0.2
    // gives 2. A released pedal leaves -1, which keeps the present level.
    if (compare(car.throttle_pedal, F{}) > 0) t = ee::to_int(mul(ee::sub(ee::constants::kOne, car.throttle_pedal), ee::constants::kThree));
    if (car.brake_pedal.bits == ee::constants::kOne.bits) t = 0;
    if (car.kickdown_timer != 0) --car.kickdown_timer;
    if (t == -1 || t == car.kickdown) {
        car.kickdown_count = 0;
        return;
    }
    ++car.kickdown_count;
    const bool lower = t < car.kickdown;
    // A target must differ from the level for this many steps in a row before the level moves, and
    // then by one only; moving down is the quicker way.
    const int need = lower ? (fifty(car) ? 11 : 13) : (fifty(car) ? 51 : 61);
    if (car.kickdown_count < need) return;
    car.kickdown_timer = fifty(car) ? 50 : 60;
    car.kickdown_count = 0;
    car.kickdown = static_cast<std::uint8_t>(lower ? car.kickdown - 1 : car.kickdown + 1);
}

int shift_auto(Car& car, const GearSettings& settings, bool kick) {
    if (car.antihunt != 0) --car.antihunt;
    if (kick) kickdown_step(car);
    if (car.shift_lockout != 0) {
        // A lockout of 1 stays while the lever is held, so one pull gives one shift.
        if (!(car.shift_req != 0 && car.shift_lockout == 1)) --car.shift_lockout;
        return -1;
    }
    if (car.reverse_req != 0) return car.gear == 0 ? -1 : 0;
    const F one_kmh = kmh(car);
    const int gear = car.gear;
    const int gears = car.p.d.gears;
    if (gear == 0 && compare(car.speed, one_kmh) > 0) return 1;
    // Throttle below 1 km/h, rolling backwards included, asks for first gear.
    if (!ee::is_zero(car.throttle) && compare(car.speed, one_kmh) < 0) return gear == 1 ? -1 : 1;
    if (ee::is_zero(car.throttle) && compare(car.speed, -one_kmh) < 0 && gear >= 1) return 0;
    if (gear >= 1 && gear < gears) {
        // The road speed at 500 rpm over the limiter: 7000 gives 7500 rpm or 785 rad/s, and with a
        // gear_speed of 20 about 39.3. Passing it forces an upshift before any shift mode is
        // considered.
        const F limit = ee::div(mul(ee::from_int(car.p.e.rev_limit + 500), rpm_factor(car)), gear_speed(car, gear));
        if (compare(limit, car.speed) < 0) return gear + 1;
    }
    if (settings.shift_mode == 2) {
        const int to = car.shift_req > 0 && gear < gears ? gear + 1 : car.shift_req < 0 && gear > 1 ? gear - 1 : -1;
        if (to >= 0) {
            car.shift_lockout = 1;
            // After a lever shift the automatic choice stays off for this many steps, while the
            // rules above still act.
            car.antihunt = fifty(car) ? 200 : 240;
            return to;
        }
        if (car.antihunt != 0) return -1;
    } else if (settings.shift_mode == 1 && car.shift_req != 0) {
        return -1;
    }
    if (car.clutch != 1 || gear < 1) return -1;
    if (kick) {
        int g = gear_for_speed(car, car.speed) + car.kickdown;
        if (g > gears) g = gears;
        return g == gear ? -1 : g;
    }
    return by_rpm(car, settings);
}

} // namespace torv::sim::exact

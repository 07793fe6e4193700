/*
 * Carries out the gear phase of a step: gear_step asks gear_decision for a gear, then applies it
 * together with the clutch state the shift needs. The decision goes to one of the shift styles
 * here or to shift_auto, and all but the stepless box answer with a gear or -1. The lever styles
 * share shift_lockout, which makes a held lever count once.
 */
#include "engine/third_game_physics/gear_step.h"

#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/gear_choice.h"

namespace torv::sim::exact {

namespace {

using ee::compare;

constexpr F kKmh5 = 0x3FB1C71Du;

F kmh(const Car& car) { return late_constants(car.emulation) ? F{0x3E8E38E3u} : F{0x3E8E38E4u}; }

// The lockout countdown: true while the lockout stops the decision.
bool locked_out(Car& car, bool held) {
    // The step that counts the lockout down to 0 still reports true, so a new shift can come one
    // step later at the earliest.
    if (car.shift_lockout == 0) return false;
    if (!(car.shift_lockout == 1 && held)) --car.shift_lockout;
    return true;
}

int shifted(Car& car, int gear) {
    car.shift_lockout = 1;
    return gear;
}

// Up below the top gear, down above `lowest`; -1 otherwise.
int up_or_down(Car& car, int lowest) {
    const int gear = car.gear;
    if (car.shift_req > 0 && gear < car.p.d.gears) return shifted(car, gear + 1);
    if (car.shift_req < 0 && gear > lowest) return shifted(car, gear - 1);
    return -1;
}

} // namespace

void set_gear(Car& car, std::uint8_t gear) { car.gear = gear; }

// Reverse and leaving reverse are settled before the lockout is looked at. Pulling away takes the
// gear for the current speed, raised to 1 when the car still rolls backwards.
int shift_manual(Car& car) {
    if (car.reverse_req != 0) return car.gear == 0 ? -1 : 0;
    if (car.gear == 0 && !ee::is_zero(car.throttle_pedal)) {
        const int g = gear_for_speed(car, car.speed);
        return g < 1 ? 1 : g;
    }
    if (locked_out(car, car.shift_req != 0)) return -1;
    return up_or_down(car, 1);
}

int shift_sequential(Car& car) {
    if (locked_out(car, car.shift_req != 0 || car.reverse_req != 0)) return -1;
    if (car.reverse_req == 0) return up_or_down(car, 1);
    return car.gear >= 1 ? shifted(car, 0) : -1;
}

int shift_sequential_reverse(Car& car) {
    if (locked_out(car, car.shift_req != 0)) return -1;
    return up_or_down(car, 0);
}

// A running hold forces first gear whoever drives; kickdown is used by pedal style 2 alone.
int gear_decision(Car& car, const GearSettings& settings) {
    if (car.hold != 0) return car.gear == 1 ? -1 : 1;
    if (car.control == 1 || car.driver_kind != 0) return shift_auto(car, settings, false);
    switch (car.pedal_style) {
    case 0: return shift_auto(car, settings, false);
    case 1: return shift_manual(car);
    case 2: return shift_auto(car, settings, true);
    case 3:
    case 4:
    case 6: return shift_sequential(car);
    case 5: return shift_sequential_reverse(car);
    default: return -1;
    }
}

void stepless_gear(Car& car) {
    const F one_kmh = kmh(car);
    if (car.reverse_req == 0) {
        if (compare(car.speed, one_kmh) > 0 || compare(car.throttle, F{}) > 0) {
            if (car.gear == 0) {
                car.gear = 1;
                car.clutch = 2;
            }
            return;
        }
        // Between -1 and 1 km/h without throttle the present direction is kept, so the box does
        // not flip back and forth at a standstill.
        if (compare(car.speed, -one_kmh) >= 0) return;
    }
    if (car.gear >= 1) {
        car.gear = 0;
        car.clutch = 2;
    }
}

void gear_step(Car& car, const GearSettings& settings) {
    if (car.p.d.kind == 1) {
        stepless_gear(car);
        return;
    }
    const int d = gear_decision(car, settings);
    car.electric.shift_held = 0;
    if (d < 0) return;
    if (car.electric.on == 1) {
        const bool across = (d == 0) != (car.gear == 0);
        // Forward to reverse or back is refused from 5 km/h, about 1.39 m/s: at 2 m/s the gear
        // stays, at 1 m/s it changes.
        if (across && compare(unsigned_value(car.speed), kKmh5) >= 0) {
            car.electric.shift_held = 1;
            return;
        }
    } else if (car.clutch != 0) {
        // This needs the old gear, so it must run before car.gear is written.
        if (d == 0 || car.gear == 0)
            car.clutch = 2;
        else if (car.p.d.kind != 2)
            car.clutch = 3;
    }
    car.gear = static_cast<std::uint8_t>(d);
}

} // namespace torv::sim::exact

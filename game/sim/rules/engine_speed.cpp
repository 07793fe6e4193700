/*
 * Settles the engine speed for a step and decides gear changes. The clutch state ties the two
 * together: 0 is open, 1 locked, 2 and 3 closing. change_to moves a closed clutch to 2 or 3, and
 * engine_speed later brings it to 1 when the speeds meet, or to 0 when the car is too slow.
 * gear_step chooses between shift_auto and sequential shifting by driver and pedal style. Both
 * share shift_lockout, which engine_speed also sets on locking.
 */
#include "game/sim/rules/engine_speed.h"

#include "engine/base/ee_constants.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/tire.h"

#include <cstdint>

namespace kelv::sim::rules {

namespace {

using namespace gear_constants;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::sim::exact::Car;

using torv::ee::constants::kOne;

bool positive(F a) { return compare(a, F{}) > 0; }
bool negative(F a) { return compare(a, F{}) < 0; }
F magnitude(F a) { return F{a.bits & torv::ee::kMaxMagnitude}; }
bool computer(const Car& car) { return car.control == 1 || car.driver_kind != 0; }
F rpm_speed(int rpm) { return mul(from_int(rpm), kRpmToRad); }
int capped(int gear) { return gear < 9 ? gear : 9; }
// With kind 2, every gear above 1 uses ratio entry 1; gear 0 keeps its own entry.
int gear_index(const Car& car, const DriveCopy& d) { return car.gear > 1 && d.kind == 2 ? 1 : capped(car.gear); }

} // namespace

void engine_rpm(Car& car, const DriveExtra& extra) {
    const std::int32_t r = torv::ee::to_int(div(mul(car.omega, kSixty), kTwoPi));
    // The floor also applies when the wheels hold omega under idle: with idle 800, rpm reads 799
    // at the least, except for kind 4, where it can fall to 0.
    const std::int32_t floor = extra.d.kind == 4 ? 0 : int{extra.e.idle} - 1;
    const std::int32_t v = r > floor ? r : floor;
    // Going through unsigned types keeps the low 16 bits, so 40000 is stored as -25536.
    car.rpm = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu));
}

void engine_speed(Car& car, DriveExtra& extra, const WheelLayout& layout, const DriveTables* tables) {
    const DriveCopy& d = extra.d;
    if (car.clutch != 0) {
        const F ws = wheel_side_speed(car, d);
        if (car.clutch == 1) {
            car.omega = d.kind == 1 || d.kind == 2 ? mul(extra.ratio_factor, ws) : ws;
        } else if (car.clutch == 2 || car.clutch == 3) {
            // A driver with styles 3 or 6 whose clutch_req is exactly 1.0 locks at once, by
            // forcing the wheels to the engine instead of waiting for the speeds to meet.
            const bool pedal = !computer(car) && (car.pedal_style == 3 || car.pedal_style == 6) &&
                               car.clutch_req.bits == kOne.bits;
            if (!pedal) {
                // Looks for a crossing, since two speeds moving in steps seldom become equal. If
                // clutch_wheel was 300 and clutch_engine 280, omega 305 against ws 301 means the
                // engine has passed, so it locks at 301.
                const bool met = (compare(car.clutch_wheel, car.clutch_engine) >= 0 && compare(car.omega, ws) >= 0) ||
                                 (compare(car.clutch_engine, car.clutch_wheel) >= 0 && compare(ws, car.omega) >= 0);
                if (met) {
                    car.clutch = 1;
                    // Both shift_auto and sequential refuse changes while this counts down, one
                    // per call.
                    car.shift_lockout = 12;
                    car.omega = ws;
                } else if (car.clutch == 3) {
                    // State 3, a change between forward gears, opens just when clutch_wheel is at
                    // or under idle speed. State 2 needs the brake past 0.75 as well as low revs
                    // or a speed within 10 km/h of rest.
                    if (compare(rpm_speed(extra.e.idle), car.clutch_wheel) >= 0) car.clutch = 0;
                } else if (compare(car.brake_pedal, kBrakeOpen) > 0) {
                    if (compare(car.omega, rpm_speed(int{extra.e.idle} + 500)) < 0 || is_zero(car.speed) ||
                        compare(magnitude(car.speed), kStandSpeed) <= 0)
                        car.clutch = 0;
                }
            } else {
                // omega stays as it is and the driveline is made to match: omega 400 with ratio 10
                // gives an axle speed of 40, and a radius of 0.3 a rim speed of 12.
                const F g = div(car.omega, d.ratio[gear_index(car, d)]);
                const int axles = layout.axles();
                for (int p = 0; p < 2 && p < axles; ++p) {
                    car.axle_speed[p] = g;
                    const F rim = mul(g, extra.tire_radius[layout.axle_end(p) & 1]);
                    const int a = layout.axle_first(p) & 3;
                    car.w[a].rim_speed = rim;
                    const int b = layout.wheel_partner(a);
                    // A partner above 3 is skipped, which keeps the write inside the four wheels.
                    if (b <= 3) car.w[b].rim_speed = rim;
                }
                car.clutch = 1;
            }
        }
        if (negative(car.omega)) {
            car.omega = F{};
            // State 3 keeps the direction, as that change is still under way; change_to set it
            // together with the state.
            if (car.clutch != 3) extra.shift_direction = 0;
            engine_rpm(car, extra);
            return;
        }
        // Wheels can drive the engine to 10 rpm over the limit, no further: 7010 for a limit of
        // 7000.
        const F cap = rpm_speed(int{extra.e.rev_limit} + 10);
        if (compare(car.omega, cap) >= 0) car.omega = cap;
        if (car.clutch != 3) extra.shift_direction = 0;
    } else {
        // The null test comes first, so without tables the motor is not consulted and
        // engine_torque supplies the torque.
        const F q = tables != nullptr && d.layout == 7 ? idle_charge(car, extra, tables->motor)
                                                        : engine_torque(car, extra, car.throttle);
        // With the clutch open the engine accelerates against its own inertia: torque 200, inverse
        // inertia 5 and a step of 1/60 add about 16.7 rad/s. Idle speed is the lower bound.
        const F n = torv::ee::add(car.omega, mul(mul(q, d.inv_engine_inertia), car.dt));
        const F idle = rpm_speed(extra.e.idle);
        car.omega = compare(n, idle) < 0 ? idle : n;
        extra.shift_direction = 0;
    }
    engine_rpm(car, extra);
}

int gear_for_speed(const Car& car, const DriveExtra& extra, F v) {
    const DriveCopy& d = extra.d;
    if (negative(v)) return 0;
    if (d.kind == 1 || d.kind == 3) return 1;
    if (d.gears < 2) return d.gears;
    // gear_speed[g] turns road speed into engine speed in gear g. With an up-shift point of 7000,
    // first is kept below 5000 rpm; after that the lowest gear turning under 6500 wins, and the
    // top gear is the fallback.
    const int u = up_shift_rpm(car, extra);
    if (compare(v, div(rpm_speed(u - 2000), d.gear_speed[1])) < 0) return 1;
    const F next = rpm_speed(u - 500);
    for (int g = 2; g < d.gears && g <= 9; ++g)
        if (compare(v, div(next, d.gear_speed[g])) < 0) return g;
    return d.gears;
}

// Tests run by priority: lockout, reverse, pulling away, over-revving, the driver's request, then
// the rpm points. The timers tick first, so they run down on early returns too.
int shift_auto(Car& car, const DriveExtra& extra, const WheelLayout& layout, const TireExtra& tire,
               const DriveTables& tables, bool kickdown) {
    const DriveCopy& d = extra.d;
    const int i = car.gear;
    if (car.antihunt != 0) --car.antihunt;
    if (kickdown) {
        int k = -1;
        // Pedal to wanted bias: full throttle gives 0, half gives 1, 0.2 gives 2. A released
        // throttle gives -1 and leaves the bias alone, unless full braking asks for 0.
        if (positive(car.throttle_pedal)) k = torv::ee::to_int(mul(torv::ee::sub(kOne, car.throttle_pedal), kThree));
        if (car.brake_pedal.bits == kOne.bits) k = 0;
        if (car.kickdown_timer != 0) --car.kickdown_timer;
        if (k != -1 && k != car.kickdown) {
            ++car.kickdown_count;
            const bool down = k < car.kickdown;
            // The bias moves one step at a time, after 13 calls when falling and 61 when rising,
            // so a lower gear comes sooner than a higher one. Agreement restarts the count.
            if (car.kickdown_count >= (down ? 13 : 61)) {
                car.kickdown_timer = 60;
                car.kickdown_count = 0;
                car.kickdown = static_cast<std::uint8_t>(down ? car.kickdown - 1 : car.kickdown + 1);
            }
        } else {
            car.kickdown_count = 0;
        }
    }
    if (car.shift_lockout != 0) {
        // A request still held keeps the lockout at 1, so one press gives one shift.
        if (!(car.shift_lockout == 1 && tables.shift_override == 2 && car.shift_req != 0)) --car.shift_lockout;
        return -1;
    }
    if (car.reverse_req != 0) return i == 0 ? -1 : 0;
    const F s = car.speed;
    if (i == 0 && compare(s, kCreep) > 0) return 1;
    // With throttle applied, a car rolling backwards gets first gear; without it, rolling back
    // faster than 1 km/h selects reverse.
    if (positive(car.throttle)) {
        if (compare(s, kCreep) < 0) return i == 1 ? -1 : 1;
    } else if (compare(s, kCreepBack) < 0) {
        return i == 0 ? -1 : 0;
    }
    // Placed before the driver's request and antihunt, so neither can hold a gear whose road speed
    // means more than rev_limit + 500 rpm.
    if (i >= 1 && i < d.gears && compare(div(rpm_speed(int{extra.e.rev_limit} + 500), d.gear_speed[capped(i)]), s) < 0)
        return i + 1;
    if (tables.shift_override == 2) {
        if (car.shift_req > 0 && i < d.gears) {
            car.shift_lockout = 1;
            // Until this has run down, the rpm points below are not consulted and the driver's
            // choice stands.
            car.antihunt = 240;
            return i + 1;
        }
        if (car.shift_req < 0 && i > 1) {
            car.shift_lockout = 1;
            car.antihunt = 240;
            return i - 1;
        }
        if (car.antihunt != 0) return -1;
    } else if (tables.shift_override == 1 && car.shift_req != 0) {
        return -1;
    }
    if (car.clutch != 1 || i == 0) return -1;
    if (kickdown) {
        // The bias is added to the gear, so a larger one means a higher gear and lower revs: gear
        // 3 with bias 1 gives 4.
        int t = gear_for_speed(car, extra, car.speed) + car.kickdown;
        if (t > d.gears) t = d.gears;
        return t == i ? -1 : t;
    }
    int up, down;
    if (i == 1) {
        if (d.gears == 1) return -1;
        up = up_shift_rpm(car, extra);
        down = -20000;
    } else {
        up = i < d.gears ? up_shift_rpm(car, extra) : 20000;
        // The offsets are in hundreds of rpm, and lifting and hard braking add up. A base of 3000
        // with a brake entry of 10 shifts down below 4000.
        down = (compare(car.throttle_pedal, kLift) < 0 ? 100 * tables.down_rpm_lift : 0) +
               (compare(car.brake_pedal, kBrakeHard) > 0 ? 100 * tables.down_rpm_brake : 0) +
               down_shift_rpm(car, extra, i);
        if (compare(car.throttle_pedal, kQuarter) > 0) down -= 100 * tables.down_rpm_pedal;
    }
    if (car.rpm < down) return i - 1;
    // Top gear's point of 20000 is below what a 16-bit rpm can hold: no gear past the top.
    if (up < car.rpm && i < d.gears) {
        const int wheels = layout.wheel_count();
        const std::uint8_t kind = d.layout;
        for (int w = 0; w < wheels; ++w) {
            const int m = layout.wheel_end_mark(w);
            // Layouts 1, 2 and 9 drive the front alone, 3, 8 and 10 both ends, and the rest the
            // rear alone. Wheels that are not driven have no say in the up-shift.
            const bool front_driven = kind == 1 || kind == 2 || kind == 3 || kind == 8 || kind == 9 || kind == 10;
            const bool rear_driven = kind != 1 && kind != 2 && kind != 9;
            if (!((m > 0 && front_driven) || (m < 0 && rear_driven))) continue;
            const auto& wheel = car.w[w];
            if (is_zero(wheel.load)) return -1;
            const F grip = mul(tire_record(tire, layout, w, wheel.surface).slip_drive, wheel.slip_gain);
            if (compare(wheel.slip_ratio, grip) < 0) return -1;
        }
        return i + 1;
    }
    return -1;
}

namespace {

// Changes to gear e with the clutch the change needs.
void change_to(Car& car, DriveExtra& extra, int e) {
    // A change between forward gears uses state 3, except with kind 2, which keeps its state.
    // Changes into or out of gear 0 use state 2. An open clutch stays open.
    if (car.clutch != 0) {
        if (e != 0) {
            if (car.gear != 0) {
                if (extra.d.kind != 2) car.clutch = 3;
                extra.shift_direction = e > car.gear ? 1 : 255;
                car.gear = static_cast<std::uint8_t>(e);
                return;
            }
            car.clutch = 2;
        } else {
            car.clutch = 2;
        }
    }
    if (e != 0) {
        car.gear = static_cast<std::uint8_t>(e);
    } else if (car.p.special != 4) {
        car.gear = 0;
    }
}

} // namespace

void gear_step(Car& car, DriveExtra& extra, const WheelLayout& layout, const TireExtra& tire, const DriveTables& tables) {
    const DriveCopy& d = extra.d;
    // These cars use gears 0 and 1 alone, so the pedal styles are bypassed. Kind 3 changes without
    // touching the clutch.
    if (d.kind == 1 || d.kind == 3 || car.p.special == 2) {
        const auto after = [&] {
            if (d.kind == 1 || d.kind == 2) car.clutch = 2;
        };
        const auto reverse = [&] {
            if (car.gear == 0) return;
            if (car.p.special != 4) car.gear = 0;
            after();
        };
        if (car.hold != 0) {
            if (car.gear != 1) {
                car.gear = 1;
                after();
            }
        } else if (car.reverse_req != 0) {
            reverse();
        } else if (compare(car.speed, kCreep) > 0 || positive(car.throttle)) {
            if (car.gear == 0) {
                car.gear = 1;
                after();
            }
        } else if (compare(car.speed, kCreepBack) < 0) {
            reverse();
        }
        return;
    }
    if (car.hold != 0) {
        if (car.gear != 1) change_to(car, extra, 1);
        return;
    }
    // lowest is the lowest gear that accepts a down request: 2 stops at first gear, while 1 lets a
    // further press select gear 0.
    const auto sequential = [&](int lowest) {
        if (car.shift_lockout != 0) {
            if (!(car.shift_lockout == 1 && car.shift_req != 0)) --car.shift_lockout;
            return -1;
        }
        int e = -1;
        if (car.shift_req > 0 && car.gear < d.gears) {
            e = car.gear + 1;
        } else if (car.shift_req < 0 && car.gear >= lowest) {
            e = car.gear - 1;
        }
        if (e != -1) car.shift_lockout = 1;
        return e;
    };
    int e = -1;
    const std::uint8_t style = car.pedal_style;
    if (computer(car) || style == 0) {
        e = shift_auto(car, extra, layout, tire, tables, false);
    } else if (style == 2) {
        e = shift_auto(car, extra, layout, tire, tables, true);
    } else if (style == 1) {
        if (car.reverse_req != 0) {
            e = car.gear == 0 ? -1 : 0;
        } else if (car.gear == 0 && positive(car.throttle_pedal)) {
            e = gear_for_speed(car, extra, car.speed);
            // gear_for_speed returns 0 when the car still rolls backwards, which would keep it in
            // reverse.
            if (e < 1) e = 1;
        } else {
            e = sequential(2);
        }
    } else if (style == 5) {
        e = sequential(1);
    } else if (style == 3 || style == 4 || style == 6) {
        if (car.shift_lockout != 0) {
            // Reverse counts as a held request here, so the lockout is handled before sequential,
            // which knows just shift_req. By the time sequential runs, the lockout is 0.
            if (!(car.shift_lockout == 1 && (car.shift_req != 0 || car.reverse_req != 0))) --car.shift_lockout;
            return;
        }
        if (car.reverse_req != 0 && car.gear != 0) {
            car.shift_lockout = 1;
            if (car.clutch != 0) car.clutch = 2;
            if (car.p.special != 4) car.gear = 0;
            return;
        }
        e = sequential(2);
    }
    if (e != -1) change_to(car, extra, e);
}

} // namespace kelv::sim::rules

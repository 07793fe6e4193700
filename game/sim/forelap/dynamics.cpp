/*
 * Advances one car by one step on the ground: brakes and resistance, tyre curves and forces,
 * forward motion, drivetrain, then sideways and yaw motion, and last the choice between holding
 * the car still and integrating its velocity. The stages pass their results through the shared car
 * and part records, so each call relies on fields written before it and the order is part of the
 * behaviour. Cars with the hybrid gearbox kind take their own path through the axle, engine speed
 * and gear stage. Arithmetic goes through the console float helpers, whose rounding depends on the
 * order of operations.
 */
#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/driveline.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/motion.h"
#include "game/sim/rules/tire.h"

#include <algorithm>
#include <cstdint>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_int;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kOne;
using torv::ee::constants::kSixty;
using torv::ee::constants::kTwoPi;
using torv::ee::constants::kZero;

using torv::ee::constants::kKmh; // 1 km/h in m/s
constexpr F kBackKmh{0xBE8E38E3u};
// The rest test compares with <=, so using the float just below the limit makes it mean strictly
// under 1 km/h.
constexpr F kRest{0x3E8E38E2u};      // the float just below 1 km/h
constexpr F kMinusTwoPi{0xC0C90FDAu};
constexpr std::uint8_t kHybridBox = 3;
constexpr std::uint8_t kStandingFlag = 2;

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
// Caps the count at 4, so the wheel loops stop at index 3 even if the layout reports more wheels.
int counted(const rules::WheelLayout& layout) { return std::min<int>(layout.wheels(), 4); }

// Releases the step's hybrid record however the axle step ends.
struct HybridScope {
    rules::DriveExtra& drive;
    ~HybridScope() { drive.hybrid_car = nullptr; }
};

// Stands in for the engine speed and gear steps of the ordinary path: it runs the axle step with a
// hybrid record attached, then derives rpm and gear itself.
void hybrid_axles(Car& car, CarPart& part, const Tables& tables) {
    rules::HybridCar record;
    record.kind = part.gear_class;
    record.axle = car.p.d.driven_axle;
    record.gear_ratio = car.p.d.ratio[car.gear & 7];
    // The callbacks hold references to car and part, so they see values the axle step has already
    // changed, not a snapshot.
    record.engine_torque_at = [&car, &part](F x) { return rules::engine_torque(car, part.drive, x); };
    record.engine_speed_for_power = [&car](F x) { return hybrid_engine_speed(car, x); };
    record.burnt = &part.fuel_total;
    record.per_hour = 1;
    record.on_burn = [&car, &part] { mileage_tick(car, part); };
    // The hybrid state is copied in before the axle step and back out after it, which carries it
    // from one step to the next.
    part.drive.hybrid = part.hybrid;
    part.drive.hybrid_car = &record;
    {
        // The record is a local, so the pointer to it must not outlive this function. The scope
        // ends before wheel_speeds, which therefore runs with the pointer null.
        HybridScope scope{part.drive};
        rules::axle_step(car, part.drive, part.layout, tables.drive);
        part.hybrid = part.drive.hybrid;
    }
    rules::wheel_speeds(car, part.drive, part.layout);
    // Radians per second become revolutions per minute: 314.16 x 60 / 6.2832 is about 3000. Only
    // the low 16 bits are kept, then read as signed.
    car.rpm = static_cast<std::int16_t>(static_cast<std::uint16_t>(to_int(div(mul(car.omega, kSixty), kTwoPi)) & 0xFFFF));
    // A reverse request wins over everything. Otherwise throttle or more than 1 km/h forward lifts
    // gear 0 to 1, and rolling back faster than 1 km/h without throttle selects 0. Between the two
    // limits the gear stays, so it does not flicker around standstill.
    if (car.reverse_req != 0) {
        car.gear = 0;
    } else if (compare(car.speed, kKmh) > 0 || compare(car.throttle, kZero) > 0) {
        if (car.gear == 0) car.gear = 1;
    } else if (compare(car.speed, kBackKmh) < 0) {
        car.gear = 0;
    }
}

} // namespace

// Scales slip_fade and circle by a percentage chosen by drive class: -5 gives a factor of 0.95.
// The scaling is in place, so a second call on the same values would apply it twice. Cars with
// driver kind 0 and a control other than 1 or 2 are left alone.
void class_grip(Car& car, const rules::WheelLayout& layout, const std::array<std::int8_t, 4>& grip_by_class) {
    if (car.control != 1 && car.control != 2 && car.driver_kind == 0) return;
    const std::int8_t g = grip_by_class[car.p.drive_class & 3];
    if (g == 0) return;
    const F factor = add(kOne, mul(from_int(g), kHundredth));
    const int n = counted(layout);
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        w.slip_fade = mul(w.slip_fade, factor);
        w.circle = mul(w.circle, factor);
    }
}

// Sums each wheel's sideways force and its moment about the car, then turns the totals into
// lateral acceleration and yaw rate. In the air only lat_g and a_y are cleared; the yaw rate keeps
// its last value.
void lateral_yaw(Car& car, const CarPart& part, bool airborne, const Tables& tables) {
    if (airborne) {
        car.lat_g = kZero;
        car.a_y = kZero;
        return;
    }
    const rules::WheelLayout& layout = part.layout;
    const int n = counted(layout);
    const std::int32_t mode = tables.slip_force.steer_mode;
    F side = kZero, moment = kZero;
    for (int i = 0; i < n; ++i) {
        const auto j = static_cast<std::size_t>(i);
        auto& w = car.w[j];
        // The steer angle is replaced (mode 2) or offset (mode 1) just for this wheel's sums, and
        // low_speed_hold receives the wheel with that angle. It has to be put back at the end of
        // the pass, or the offset would build up step by step.
        const F kept = w.steer;
        if (mode == 2) w.steer = part.tire.steer_offset[j];
        else if (mode == 1) w.steer = add(kept, part.tire.steer_offset[j]);
        const F st = w.steer;
        const F fx = add(w.fx_drive, w.fx_brake);
        const rules::Tire& rec = rules::tire_record(part.tire, layout, i, w.surface);
        const F fa = w.force_a;
        F x, y;
        // With x1da at 1 force_a acts square to the steered wheel; otherwise force_a and force_b
        // are resolved along the slip direction. At angle 0 the first form gives x = -fa and y =
        // 0, the second x = -fa and y = -fb.
        if (rec.x1da == 1) {
            x = mul(neg(torv::ee::cos(st)), fa);
            y = mul(neg(torv::ee::sin(st)), fa);
        } else {
            const F sd = w.slip_dir;
            const F fb = w.force_b;
            x = add(mul(neg(torv::ee::cos(sd)), fa), mul(torv::ee::sin(sd), fb));
            y = add(mul(neg(torv::ee::sin(sd)), fa), mul(neg(torv::ee::cos(sd)), fb));
        }
        const F r = part.tire.slip_force_term[j];
        x = add(x, mul(neg(torv::ee::cos(st)), r));
        y = add(y, mul(neg(torv::ee::sin(st)), r));
        const F h = rules::low_speed_hold(w);
        x = sub(x, mul(torv::ee::cos(st), h));
        y = sub(y, mul(torv::ee::sin(st), h));
        const F p = sub(x, mul(torv::ee::sin(st), fx));
        const F q = add(y, mul(torv::ee::cos(st), fx));
        side = add(side, p);
        const auto k = static_cast<std::size_t>(layout.wheel_lever(i) & 1);
        const std::uint8_t lr = layout.wheel_side(i);
        // Sides 1 and 0 get opposite levers and any other value gets none. With a half track of
        // 0.75, equal forward forces of 1000 give +750 and -750 and cancel.
        const F s = lr == 1 ? car.p.half_track[k] : lr == 0 ? neg(car.p.half_track[k]) : kZero;
        const F dist = k == 0 ? car.p.dist_front : car.p.dist_rear;
        const std::int8_t mark = layout.wheel_end_mark(i);
        const F l = mark > 0 ? dist : mark < 0 ? neg(dist) : kZero;
        moment = add(moment, sub(mul(s, q), mul(l, p)));
        w.steer = kept;
    }
    car.yaw_accel = mul(car.p.inv_yaw_inertia, moment);
    F rate = add(car.yaw_rate, mul(car.dt, car.yaw_accel));
    if (!is_zero(rate)) rate = compare(rate, kTwoPi) > 0 ? kTwoPi : compare(rate, kMinusTwoPi) < 0 ? kMinusTwoPi : rate;
    car.yaw_rate = rate;
    car.a_y = mul(car.p.inv_mass, side);
    F grip = kZero;
    for (int i = 0; i < n; ++i) {
        const auto& w = car.w[static_cast<std::size_t>(i)];
        const rules::Tire& rec = rules::tire_record(part.tire, layout, i, w.surface);
        grip = add(grip, mul(rec.grip, rec.mu[w.surface % 24]));
    }
    // Equals a_y over the mean grip: at a_y = 9 with four wheels of 0.9, 9 x 4 / 3.6 = 10.
    car.lat_g = div(mul(car.a_y, from_int(n)), grip);
}

// Runs after lateral_yaw because it may overwrite the yaw rate just computed. A hold applies even
// in the air; otherwise an airborne car leaves here without its velocity being integrated.
void stop_hold(Car& car, const rules::WheelLayout& layout, bool airborne) {
    if (car.hold != 0) {
        car.drive_sum = kZero;
        car.yaw_rate = kZero;
        car.vel.x = kZero;
        car.vel.y = kZero;
        return;
    }
    if (airborne) return;
    if (car.race_hold != 0 || car.driver_kind == 8) {
        rules::stand_still(car);
        return;
    }
    const int n = counted(layout);
    const bool slow = is_zero(car.speed) || compare(magnitude(car.speed), kRest) <= 0;
    if (slow && n >= 1) {
        // Standing still takes every wheel with zero slip_fade and at least one with the standing
        // flag; slow speed alone is not enough.
        bool still = true, standing = false;
        for (int i = 0; i < n; ++i) {
            const auto& w = car.w[static_cast<std::size_t>(i)];
            still = still && is_zero(w.slip_fade);
            standing = standing || (w.flags & kStandingFlag) != 0;
        }
        if (still && standing) {
            rules::stand_still(car);
            return;
        }
    }
    rules::integrate_velocity(car);
}

void dynamics(Car& car, CarPart& part, const std::array<std::int8_t, 4>& grip_by_class, const Tables& tables) {
    const rules::WheelLayout& layout = part.layout;
    rules::DriveExtra& drive = part.drive;
    const bool hybrid = car.p.d.kind == kHybridBox;
    // The ratio factor is loaded from the car here and stored back after the drivetrain stage, so
    // it persists between steps.
    drive.ratio_factor = car.later.ratio;
    const F request = car.clutch_req;
    // A hybrid car goes through brakes_and_clutch with its clutch cleared. Its request is then
    // restored and the clutch set from it, replacing whatever that call left in both fields.
    if (hybrid) {
        car.clutch = 0;
        car.clutch_req = kZero;
    }
    rules::brakes_and_clutch(car, drive, layout);
    if (hybrid) {
        car.clutch_req = request;
        car.clutch = is_zero(request) ? 0 : 1;
    }
    rules::rolling_resistance(car, layout, tables.road);
    rules::tire_curves(car, part.tire, layout);
    forelap::class_grip(car, layout, grip_by_class);
    rules::tire_long_force(car, layout, tables.slip);
    rules::tire_slip_force(car, part.tire, layout, tables.slip_force);
    if (tables.slip_force.slip_average != 0) car.x420 = part.tire.mean_slip;
    for (int i = 0; i < 4; ++i)
        part.tire.combine_mode[static_cast<std::size_t>(i)] =
            rules::tire_record(part.tire, layout, i, car.w[static_cast<std::size_t>(i)].surface).x1da;
    rules::forward_step(car, part.chassis, part.tire, layout);
    rules::wheel_torques(car, drive, layout);
    rules::vectoring(car, drive, layout);
    if (hybrid) {
        hybrid_axles(car, part, tables);
    } else {
        rules::axle_step(car, drive, layout, tables.drive);
        rules::wheel_speeds(car, drive, layout);
        rules::engine_speed(car, drive, layout, &tables.drive);
        rules::gear_step(car, drive, layout, part.tire, tables.drive);
    }
    car.later.ratio = drive.ratio_factor;
    const bool airborne = rules::airborne(car, layout);
    forelap::lateral_yaw(car, part, airborne, tables);
    forelap::stop_hold(car, layout, airborne);
}

} // namespace kelv::sim::forelap

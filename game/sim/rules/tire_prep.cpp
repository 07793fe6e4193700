/*
 * Fixes the order in which one car's rule stages run, with the stages talking through the car and
 * extra records. prep_tires leaves peak force, slip direction and fade behind, and dynamics uses
 * them, so it has to follow on the same records. Moving a call changes which step's values the
 * later ones read.
 */
#include "game/sim/rules/tire_prep.h"

#include "engine/base/ee_constants.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/driveline.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/motion.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/wear.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kOne;
using torv::ee::constants::kGravity;
using torv::ee::constants::kHundredth;

} // namespace

void prep_tires(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const Tables& tables,
                const std::array<F, 3>* grips) {
    engine_torques(car, extra.drive, condition_figures(tables.condition), tables.condition.oil_wear_off != 0);
    // dynamics writes `rolling` later in the step, so this reads the value already in the car.
    const F r = add(car.rolling, car.drag);
    const F m = mul(mul(car.ground_fwd.z, car.p.mass), kGravity);
    extra.aid.hold_term = -sub(r, m);
    // Has to precede peak_force, which needs the returned flag and the wear grip of the wheels.
    const bool wear = wear_grip(car, extra.wear, extra.tire, layout, tables.wear);
    peak_force(car, extra.tire, layout, wear, grips);
    slip_angles(car, layout);
}

void dynamics(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const Tables& tables,
              const std::array<F, 3>* grips) {
    DriveExtra& drive = extra.drive;
    brakes_and_clutch(car, drive, layout);
    // Clears drive_sum and a_x, so anything that adds to them belongs after this call.
    rolling_resistance(car, layout, tables.road);
    tire_curves(car, extra.tire, layout);
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        const std::int8_t a = tables.class_grip[car.p.drive_class & 3];
        if (a != 0) {
            // A byte of 5 gives a factor of about 1.05. The bonus does not compound over steps,
            // because slip_angles rewrites slip_fade and tire_curves rewrites circle. It has to
            // stay between tire_curves and the force calls to have an effect.
            const F l = add(kOne, mul(torv::ee::from_int(a), kHundredth));
            const int wheels = layout.wheel_count();
            for (int i = 0; i < wheels; ++i) {
                car.w[i].slip_fade = mul(car.w[i].slip_fade, l);
                car.w[i].circle = mul(car.w[i].circle, l);
            }
        }
    }
    tire_long_force(car, layout, tables.slip);
    tire_slip_force(car, extra.tire, layout, tables.slip_force);
    forward_step(car, extra.chassis, extra.tire, layout);
    wheel_torques(car, drive, layout);
    if (drive.d.layout == 7) front_motors(car, drive, extra.tire, layout, tables.drive.motor);
    vectoring(car, drive, layout);
    axle_step(car, drive, layout, tables.drive);
    wheel_speeds(car, drive, layout);
    engine_speed(car, drive, layout, &tables.drive);
    gear_step(car, drive, layout, extra.tire, tables.drive);
    // Asked once after the gear step, so that the yaw step and the stop hold act on the same
    // answer.
    const bool up = airborne(car, layout);
    lateral_yaw(car, extra.chassis, extra.tire, layout, up, tables.slip_force, grips);
    stop_hold(car, layout, up);
}

} // namespace kelv::sim::rules

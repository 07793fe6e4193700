/*
 * Advances a car by one step by calling the engine's physics functions in a fixed order, each
 * working on the same Car record and reading what earlier ones left there. Controls enter in the
 * first half only; the collision step then moves the car, and the second half meets the ground at
 * the new place. The race keeps the tables, the random unit and one collision body a slot between
 * ticks.
 */
#include "tests/support/phase_road_drive.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/collide/car_body.h"
#include "engine/sim/collide/step.h"
#include "engine/third_game_physics/attitude.h"
#include "engine/third_game_physics/axle_step.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/brake_wear.h"
#include "engine/third_game_physics/bump_nudge.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/engine_speed.h"
#include "engine/third_game_physics/flaps.h"
#include "engine/third_game_physics/forward_step.h"
#include "engine/third_game_physics/gear_step.h"
#include "engine/third_game_physics/ground_contact.h"
#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/lateral_yaw.h"
#include "engine/third_game_physics/pad_feel.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/stop_hold.h"
#include "engine/third_game_physics/suspension.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/tyre_curves.h"
#include "engine/third_game_physics/tyre_effects.h"
#include "engine/third_game_physics/tyre_forces.h"
#include "engine/third_game_physics/wheel_speeds.h"
#include "engine/third_game_physics/wheel_spin.h"
#include "engine/third_game_physics/wheel_steer.h"
#include "engine/third_game_physics/wheel_torques.h"
#include "tests/support/phase_road.h"

namespace kelv::test {

using namespace torv::sim::exact;
namespace collide = torv::sim::collide::exact;

// The road is declared before the ground, and so is built first; the ground is made from it.
PhaseRoadRace::PhaseRoadRace(const RaceInputs& in) : road(torv::course::Road::parse(phase_road())), ground(road) { use(in); }

// Slipstream, wear and condition are copied into prep here, so later edits to inputs do not reach
// the grip preparation without another call. The random unit starts again, while the bodies stay.
void PhaseRoadRace::use(const RaceInputs& in) {
    inputs = in;
    prep = {in.hold_input, in.slipstream, in.wear, in.condition};
    gears = gear_settings(in.controller_word);
    random.init(0.1f);
}

// A negative slot counts as 0. Entering slot 3 of an empty race makes four bodies, of which only
// the last is built from a car.
void PhaseRoadRace::enter(const Car& car, int slot) {
    const auto at = static_cast<std::size_t>(slot < 0 ? 0 : slot);
    if (bodies_.size() <= at) bodies_.resize(at + 1);
    collide::Body& b = bodies_[at];
    b = collide::Body{};
    b.behaviour = car.emulation;
    collide::build(b, car.p.body_front, car.p.body_rear, car.p.body_width, car.p.mass, car.p.yaw_inertia, static_cast<int>(at));
    // Runs over the whole list after each entry, since a new body changes the pairs.
    collide::pair_tables(bodies_);
}

void PhaseRoadRace::first_half(Car& car, const PhaseControls& c) {
    // Refreshed from inputs each tick, so a caller can change the hold input between steps without
    // calling use.
    prep.hold_input = inputs.hold_input;
    torv::sim::exact::prep(car, prep);
    car.throttle = c.throttle;
    car.throttle_pedal = c.throttle;
    car.brake_pedal = c.brake;
    car.clutch_req = torv::ee::constants::kOne;
    car.steer_cmd = c.steer;
    for (auto& w : car.w) w.brake = c.brake;
    wheel_steer(car);
    slip_ratios(car, inputs.statics);
    brakes_and_clutch(car);
    rolling_resistance(car, inputs.statics);
    tyre_curves(car);
    tyre_long_force(car, inputs.statics);
    tyre_slip_force(car);
    forward_step(car);
    wheel_net_torque(car);
    torque_vectoring(car, inputs.statics.hybrid);
    axle_step(car, inputs.statics.awd3, inputs.statics.stepless, inputs.statics.hybrid);
    wheel_speeds(car);
    engine_speed(car, inputs.statics.hybrid);
    gear_step(car, gears);
    // Asked once, after the forward step, so that the yaw step and the stop hold act on the same
    // answer.
    const bool in_air = airborne(car);
    lateral_yaw(car, in_air);
    stop_hold(car, in_air);
    brake_heat(car, inputs.brake_heat);
}

// As the race's collision step does for each car: the body takes the car's place and motion,
// steps against the walls (none here), and gives them back.
void PhaseRoadRace::collide(Car& car, int slot) {
    const auto at = static_cast<std::size_t>(slot < 0 ? 0 : slot);
    if (bodies_.size() <= at) enter(car, slot);
    collide::Body& b = bodies_[at];
    collide::take_car(b, car);
    // Cleared so that responses do not pile up from tick to tick.
    responses_.clear();
    collide::step_walls(bodies_, static_cast<int>(at), &responses_, 2);
    // The body outlives this call, so it keeps no rumble pointer.
    b.rumble_out = nullptr;
    car.pos = {b.pos_x, b.pos_y, b.pos_z};
    car.vel = {b.in_vel_x, b.in_vel_y, b.in_vel_z};
    car.heading = b.heading;
    car.yaw_rate = b.in_yaw_rate;
}

void PhaseRoadRace::second_half(Car& car) {
    hub_offsets_xy(car);
    speed_ramp(car);
    ground_contact(car, ground, inputs.bumps, ground_flag);
    terrain_factor(car);
    // A null pointer stands for no ride settings, whatever inputs holds.
    suspension(car, ride ? &inputs.kind7_ride : nullptr);
    attitude(car, target_heading);
    bump_nudge(car);
    pad_rumble(car);
    steer_force(car, inputs.steer_feel);
    tyre_effects(car, inputs.effects, course_category);
    phase12_stub(car);
    engine_sound(car, inputs.sound_scales.values);
    effects_reset(car, 0, 0);
    view_follow(car);
    hub_offsets(car);
    // Rebuilds the axes from the car's angles, so it comes after the attitude step; the ground
    // frame follows it.
    body_axes(car);
    ground_frame(car);
    speed_bookkeeping(car, inputs.condition);
    wheel_spin(car);
    tire_wear(car, inputs.wear);
    wear_flags(car, inputs.wear, pit);
    // The random unit belongs to the race, not to the car, so with several cars the order of their
    // ticks matters.
    flaps(car, random);
}

void PhaseRoadRace::tick(Car& car, const PhaseControls& controls, int slot) {
    first_half(car, controls);
    collide(car, slot);
    second_half(car);
}

} // namespace kelv::test

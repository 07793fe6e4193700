#pragma once

// One car's whole tick on the synthetic phase road, in the race's order: the first half
// (grip preparation, the driver's controls, wheel steering, slip ratios, the dynamics phase
// and brake heat), the race's collision step for the car (its body carried on by its velocity
// and yaw rate; the phase road has no walls), then the chassis step (hub offsets,
// speed ramp, ground contact, terrain factor, suspension, attitude, bump nudge, pad rumble,
// steering force, tyre effects, engine sound, effects reset, view follower, hub offsets, body
// axes, ground frame, speed bookkeeping, wheel spin), tyre wear, pit flags and the flaps. The
// race has no course-out rule and no driving aids; its random unit starts from the bits of
// 0.1. Pure code without GoogleTest; one race a thread.

#include "engine/base/game_random.h"
#include "engine/course/exact_course.h"
#include "engine/course/road.h"
#include "engine/sim/collide/body.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_physics/field_inputs.h"
#include "engine/third_game_physics/grip_prep.h"

#include <vector>

namespace kelv::test {

// The driver's controls of one step, 0 to 1 (steer -1 to 1).
struct PhaseControls {
    torv::ee::F throttle, brake, steer;
};

class PhaseRoadRace {
public:
    // The race's per-race inputs: tables, wear, gears; the hold input is read every tick.
    explicit PhaseRoadRace(const torv::sim::exact::RaceInputs& inputs);
    PhaseRoadRace(const PhaseRoadRace&) = delete;
    PhaseRoadRace& operator=(const PhaseRoadRace&) = delete;

    // Takes new per-race inputs, as a new race over the same road would.
    void use(const torv::sim::exact::RaceInputs& inputs);
    // Builds the collision body of the car in the slot (0 up) from its parameters; once, after
    // placing the car. Slots stand for cars of one field, each ticked on its own.
    void enter(const torv::sim::exact::Car& car, int slot = 0);
    void tick(torv::sim::exact::Car& car, const PhaseControls& controls, int slot = 0);

    // The parts of the tick, in the order tick runs them.
    void first_half(torv::sim::exact::Car& car, const PhaseControls& controls);
    // Builds the slot's body first when it has none.
    void collide(torv::sim::exact::Car& car, int slot = 0);
    void second_half(torv::sim::exact::Car& car);

    torv::sim::exact::RaceInputs inputs;
    torv::sim::exact::PrepInput prep;
    torv::sim::exact::GearSettings gears;
    torv::sim::exact::PitMode pit{1, 0, 0};
    std::uint8_t course_category = 0;
    bool ride = false;      // pass the kind-7 ride settings to the suspension
    bool ground_flag = true; // flagged ground may set bit 4 of x535
    torv::ee::F target_heading;
    torv::Vu0Random random;
    const torv::course::Road road;
    const torv::sim::exact::CourseGround ground;

private:
    std::vector<torv::sim::collide::exact::Body> bodies_;
    std::vector<torv::sim::collide::exact::Response> responses_;
};

} // namespace kelv::test

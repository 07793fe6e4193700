#pragma once

// The first operations of a car's dynamics step: the driven axles' speed at the gearbox, the
// engine speed in revolutions a minute, the clutch state machine and the brake torques and
// wheel flags. clutch: 0 open, 1 engaged, 2 engaging after a start or upshift, 3 after a
// downshift. Pure functions of the car; any thread, one car per thread.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// The driven axles' angular speed seen at the gearbox input; 0 for an undriven layout.
F driven_axle_speed(const Car& car);
// driven_axle_speed through the selected gear; +0 when not above zero.
F wheel_side_speed(const Car& car);
// rpm from omega, never below p.e.idle - 1.
void engine_rpm(Car& car);
// One step of the clutch state machine.
void clutch_engage(Car& car);
// The clutch step, then the brake, handbrake and electric creep torques and the wheel flags
// (2 braking, plus 1 off the ground).
void brakes_and_clutch(Car& car);

} // namespace torv::sim::exact

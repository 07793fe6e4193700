#pragma once

// The car's motion along and across its heading from the step's forces: the forward step with
// its brake phase that never reverses the car, the airborne test and the stop hold that turns
// a_x and a_y into the velocity or holds a standing car, in console floats, in the console's
// order of operations. The position is not moved here.
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()`; an axle byte
// of any value takes its lowest bit; a zero mass gives the division's largest value.
// `driver_kind` and `control` only choose between integrating and holding.
//
// Threads: plain functions on the caller's records; nothing allocates.

#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

namespace kelv::sim::rules {

// Adds the wheels' forces along the car to drive_sum and a_x over the moving mass (the chassis
// mass with fuel and every wheel whose w.flags is 0) and steps speed; a brake force that would
// carry the car through zero stops it in this step instead.
void forward_step(torv::sim::exact::Car& car, const ChassisExtra& chassis, const TireExtra& tire,
                  const WheelLayout& layout);

// True without wheels or when the wheels' loads sum to zero.
bool airborne(const torv::sim::exact::Car& car, const WheelLayout& layout);

// A held car (hold non-zero) loses drive_sum, yaw_rate and its level velocity; an airborne car
// keeps its velocity; otherwise a_x and a_y step vel.x and vel.y, or a standing car is held
// with its motion figures cleared. vel.z is never touched.
void stop_hold(torv::sim::exact::Car& car, const WheelLayout& layout, bool airborne);

// The pieces of the stop hold: a_x and a_y times dt along the body's level axes added to the
// velocity, and the motion figures of a car held where it stands cleared (yaw rate, level
// velocity, drive_sum, a_x, a_y, lat_g, speed and lat_speed).
void integrate_velocity(torv::sim::exact::Car& car);
void stand_still(torv::sim::exact::Car& car);

} // namespace kelv::sim::rules

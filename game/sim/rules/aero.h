#pragma once

// The aerodynamic forces of a car's step and the step that turns the wheels' forces across
// the car into its lateral acceleration and yaw, in console floats, in the console's order of
// operations.
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()`; lever and side
// bytes of any value choose a lever or none; surfaces are taken modulo 24; divisions by zero
// give the largest value as the console's do, without a trap.
//
// Extra members by their rule names: `chassis.mass_with_fuel` is the chassis mass,
// `lateral_force` each wheel's side force, `yaw_lag` and `yaw_lag_step` the filtered yaw
// acceleration and its rate, `aero_mode` the drag mode (2: a fixed drag factor of 20),
// `aero_term` the speed part's share; of the tyre part, `steer_offset` is each wheel's offset
// angle and `slip_force_term` its camber force.
//
// Threads: plain functions on the caller's records; nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

// Five bytes at 0x620CD8 (the reference and the two keep shares over it), 0x620CDD and
// 0x620CDE (the rates); a zero byte gives the value for zero. 0x620CDB and 0x620CDC are not
// read. Never fails.
AeroGlobals aero_globals(const Program& program);

// Filters slip_filter toward slip_target and writes drag and both downforces; speed-part kinds
// 1, 2, 5 and 6 add the part's rear downforce.
void aero(torv::sim::exact::Car& car, const ChassisExtra& chassis, std::uint8_t speed_part_kind, F part_figure,
          const AeroGlobals& globals);

// The force with which a wheel that has all but stopped holds the car; 0 outside the window.
F low_speed_hold(const torv::sim::exact::Wheel& wheel);

// Writes lateral_force, yaw_accel, yaw_rate (at most a turn a second), the yaw lag, a_y and
// lat_g; while airborne only a_y, lat_g and lateral_force, as zeros. w.steer is left as it was.
void lateral_yaw(torv::sim::exact::Car& car, ChassisExtra& chassis, const TireExtra& tire, const WheelLayout& layout,
                 bool airborne, const SlipForceGlobals& globals, const std::array<F, 3>* driver_grips);

} // namespace kelv::sim::rules

#pragma once

// The Forelap drivers' parameters and the parts of their step that need no course: the
// driver record from the 32 driver bytes, the event's handicaps, the downforce figure, the
// throttle of a car held on the grid and the start of each decision. Console float
// arithmetic (torv::ee) in the console program's grouping; a division by zero gives the
// console's signed maximum. Calls touch only the record passed.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <cstdint>

namespace kelv::sim::ai::forelap {

void driver_set(torv::sim::exact::Driver& d, const std::uint8_t* bytes);
void driver_downforce(torv::sim::exact::Driver& d, const torv::sim::exact::Params& p);
void driver_event(torv::sim::exact::Driver& d, int throttle_pct, int brake_pct, int speed_pct, int control, int entry);
void hold(torv::sim::exact::Car& car, int count);
void begin(torv::sim::exact::Car& car);

} // namespace kelv::sim::ai::forelap

#pragma once

// The tyre preparation that ends each step's preparation of a car, with the car's optional
// aid strengths.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/wheel_layout.h"

#include <array>

namespace kelv::sim {
struct Extra;
}

namespace kelv::sim::rules {

// For now it changes nothing.
void prep_tires(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const Tables& tables,
                const std::array<F, 3>* aid_strength);

} // namespace kelv::sim::rules

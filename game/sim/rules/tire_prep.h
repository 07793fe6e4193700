#pragma once

// The force and motion step of one car in its fixed order: `prep_tires` ends each step's
// preparation (engine torques, the aid hold drag, wear grip, peak force, slip angles) and
// `dynamics` runs brakes and clutch, the tyre forces with the class grip bonus, forward
// motion, the drivetrain, engine speed and gears, then lateral and yaw motion and the stop
// hold. `grips` are the car's optional three driver grip factors (null for none).
//
// A class grip byte of 0 scales nothing; other bytes, -100 and below too, scale by
// 1.0 + byte x 0.0099999998 with the console's products, unclamped.
//
// Threads: plain functions on the caller's records; nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/wheel_layout.h"

#include <array>

namespace kelv::sim {
struct Extra;
}

namespace kelv::sim::rules {

void prep_tires(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const Tables& tables,
                const std::array<F, 3>* grips);
void dynamics(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const Tables& tables,
              const std::array<F, 3>* grips);

} // namespace kelv::sim::rules

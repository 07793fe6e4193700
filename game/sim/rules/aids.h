#pragma once

// The aid pass of one car for one step, after the slip ratios and before the force and
// motion step: the understeer and oversteer indicators, the aid settings by who drives, the
// traction control and the brake aid, the speed limits through a throttle hold and the corner
// throttle floor. It leaves the indicators and both aid statuses in the car record.
//
// Any record bytes are safe, as for the traction and brake aids; a `gear` of 10 or more holds
// with a zero ratio; a zero wheelbase or grip sum divides as the console does.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/aid_tables.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/traction.h"
#include "game/sim/record/wheel_layout.h"

#include <cstdint>

namespace kelv::sim::rules {

// `driver`: the session's driver aids, or null for none (every setting zero).
void aids(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
          const AidTables& tables, const AidRace& race, const Aids* driver);
// The traction and brake pass with a copy of the car's own settings.
void own_aids(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
              const AidTables& tables, const AidRace& race);
// The same with the given settings; the statuses are left as the two steps set them.
void driver_aids(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
                 const AidTables& tables, const AidRace& race, const Aids& settings);
void indicators(Car& car, AidExtra& aid, const TireExtra& tire, const WheelLayout& layout, const AidTables& tables);
// The throttle that holds the car at the target speed, in [0, 1] (or -0).
F hold_throttle(const Car& car, const AidExtra& aid, const DriveExtra& drive, F target_speed);
// 0 no pace; 1 hold to the pace speed (written to `speed`); 2 the pace is over (`speed` 0).
int start_pace(const Car& car, const AidRace& race, std::uint32_t& speed);

} // namespace kelv::sim::rules

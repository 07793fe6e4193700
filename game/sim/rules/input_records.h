#pragma once

// What the session hands the driver input each step beside the car's own input block
// (InputExtra in extra.h): the race values of the step and the session's stored callables.
//
// Threads: built and read on the thread that steps the simulation.

#include "engine/base/ee_float.h"

#include <cstdint>
#include <functional>

namespace torv::sim::exact {
struct Car;
}

namespace kelv::sim::rules {

struct InputRace {
    std::uint8_t course_kind = 0; // kinds 2 and 3 take the second lock curve
    torv::ee::F line_heading;     // the car's line heading, 0 when the session has none
};

// Each may be empty and is then skipped.
struct InputHooks {
    // Sets the clutch request of a car that a computer drives.
    std::function<void(torv::sim::exact::Car&)> drive_clutch;
    // Puts the car input's plain throttle, brake, reverse flag and shift lockout on the car.
    std::function<void(torv::sim::exact::Car&)> direct_drive;
};

} // namespace kelv::sim::rules

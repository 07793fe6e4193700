#pragma once

// An online car of another player as the race field receives it.
//
// Threads: plain values.

#include "engine/sim/exact/car.h"
#include "engine/third_game_race/vehicle_records.h"

namespace torv::race {

struct RemoteCar {
    // A received pose: the presented state and the received car record (read by the field
    // while it places the car; not owned).
    struct Pose {
        sim::VehicleState state;
        const sim::exact::Car* car = nullptr;
    };
};

} // namespace torv::race

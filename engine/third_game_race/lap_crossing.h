#pragma once

// One timing line crossing of a car: a sector completed, or a whole lap.
//
// Threads: plain values.

#include <cstdint>

namespace torv::race {

struct LapCrossing {
    std::int32_t sector = 0;    // counted from 1; a completed lap completes the last sector
    bool lap_end = false;
    std::int32_t lap = 0;       // counted from 0
    std::int64_t time = 0;      // race time of the crossing, milliseconds
    std::int64_t lap_time = 0;  // milliseconds since the start of that lap
    bool from_event = false;    // the time came from the race's own crossing event
};

} // namespace torv::race

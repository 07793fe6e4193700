#pragma once

// The race field's per-tick inputs that the chassis steps here take: a car's pit mode and its
// spring rate. Pure; any thread, one car at a time.

#include "engine/sim/exact/car.h"

#include <cstdint>

namespace torv::sim::exact {

// The tyre wear's pit inputs: `pits` 1 (the race has pits) lets the pit flags act; the race's
// pit mode and its flow kind choose the requests.
struct PitMode {
    std::uint8_t pits = 0;
    std::int32_t mode = 0;
    std::uint8_t flow_kind = 0;
};

// A wheel's spring value: unchanged unless the car is special car 1 (p.special 1) under rule
// 64 ("special car 1's springs") from release 3 on with its stop count (later byte 4) running.
// Then the wheel's threshold is (index + wheel) mod 4, mirrored to 3 minus that when bit 2 of
// index is set, times 7 (6 at 50 steps a second): below it the value stays, at it the value is
// multiplied by 1.0, above it by 0.0 (keeping its sign), so the wheels sink one by one.
F pod_spring(const Car& car, int wheel, F rate);

} // namespace torv::sim::exact

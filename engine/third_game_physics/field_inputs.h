#pragma once

// The race field's per-tick inputs that the chassis steps here take: a car's pit mode and its
// spring rate. Least forms: the spring rate comes back unchanged unless a test installs its
// own rate for the calling thread. Pure otherwise; any thread.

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

using PodSpringRate = F (*)(const Car& car, int wheel, F rate);

// A wheel's spring rate: rate itself, or the installed rate's answer.
F pod_spring(const Car& car, int wheel, F rate);
// Installs a rate for this thread's calls; nullptr removes it.
void use_pod_spring(PodSpringRate rate);

} // namespace torv::sim::exact

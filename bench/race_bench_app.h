#pragma once

// A windowless App on a rail-race disc (cars "car_a" and "car_b", course "c1") written into a
// folder of its own under the program's private folder, for the race screen's benchmarks.

#include "game/app/app.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace kelv::bench {

// Null, with the state told why, when the disc cannot be made or opened. With `ring_radius`
// above 0 the course is a ring of 16 gates of that radius, which the rail race laps.
std::unique_ptr<kelv::App> race_bench_app(benchmark::State& state, const char* folder, float ring_radius = 0);

} // namespace kelv::bench

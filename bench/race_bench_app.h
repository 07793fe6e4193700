#pragma once

// A windowless App on a rail-race disc (cars "car_a" and "car_b", course "c1": a ring of 16
// gates of radius 40, whose lap the rail race drives) written into a folder of its own under
// the program's private folder, for the race screen's benchmarks.

#include "game/app/app.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace kelv::bench {

// Null, with the state told why, when the disc cannot be made or opened.
std::unique_ptr<kelv::App> race_bench_app(benchmark::State& state, const char* folder);

} // namespace kelv::bench

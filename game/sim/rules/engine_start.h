#pragma once

// The engine and driver-feel operations that the start calls (the fuel start is fuel.h's). The
// turbo boost is 0. Each least form logs its call in `start_calls` for tests; the view start is
// the view's own.
//
// Threads: plain functions on the caller's records; the call log is per thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/view_follow.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;

F turbo_boost(const EngineCopy& engine, std::int32_t rpm, int stage);

// The least forms' calls on this thread, oldest first.
std::vector<std::string>& start_calls();

} // namespace kelv::sim::rules

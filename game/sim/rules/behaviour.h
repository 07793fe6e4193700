#pragma once

// The emulation choice under which the fourth game's car model runs. Pure; any thread.

#include "engine/sim/exact/program.h"

namespace kelv::sim::rules {

// Release 7, 60 steps a second, every rule following the release.
torv::sim::Behaviour behaviour();

} // namespace kelv::sim::rules

#pragma once

// The speed part's parameters of a car. Pure; any thread.

#include "game/sim/rules/extra.h"
#include "game/sim/spec.h"

namespace kelv::sim::rules {

// For now clears the three parameters.
void speed_part_params(NearExtra& near, const Spec& spec);

} // namespace kelv::sim::rules

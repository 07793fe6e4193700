#pragma once

// The special-car step of the race field, as far as the hybrid car goes: it clears the flow
// meter of a layout-7 car. Pure; any thread.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// hybrid_flow = 0 when p.d.layout is 7; nothing else.
void hybrid_step(Car& car);

} // namespace torv::sim::exact

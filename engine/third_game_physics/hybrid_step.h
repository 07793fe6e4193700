#pragma once

// The race tick's per-step clearing of the hybrid flow: the flow meter of a layout-7 car
// (later byte 9, which is the mood level on special car 1) starts every tick at 0, so the
// drive's flow steps count only this tick's flow. Pure; any thread.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// hybrid_flow = 0 when p.d.layout is 7; nothing else.
void hybrid_step(Car& car);

} // namespace torv::sim::exact

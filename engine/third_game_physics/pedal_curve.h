#pragma once

// The shaping curve of a pedal or force term: d = |x| - start; kind 1 gives
// ((gain x d) x d) + base, kind 2 gives (gain x sqrt(d)) + base, each with the sign of a
// negative x set; any other kind passes x through. Pure; any thread.

#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// The curve's start, base and gain are its p, q and r.
F pedal_curve(const PedalCurve& c, F x);

} // namespace torv::sim::exact

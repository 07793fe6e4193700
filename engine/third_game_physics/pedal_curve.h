#pragma once

// The shaping curve of a pedal or force term: d = |x| - offset; kind 1 gives
// ((gain x d) x d) + base, kind 2 gives (gain x sqrt(d)) + base, each with its sign flipped
// for a negative x, so the curve is odd; any other kind passes x through. Pure; any thread.

#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

F pedal_curve(const PedalCurve& c, F x);

} // namespace torv::sim::exact

#pragma once

// The fourth game's angle operations: the engine layer's wrap and difference in the form of
// release 7, and the weighted blend of two angles across the short way round. Pure; any
// thread.

#include "engine/base/ee_float.h"

namespace kelv::sim::rules {

using torv::ee::F;

// torv::sim::exact::angle_diff(a, b) of release 7.
F angle_diff(F a, F b);
// The angles wrapped, the nearer copy of one taken when they lie more than π apart, then
// (wa × A) + (wb × B) wrapped.
F angle_blend(F wa, F a, F wb, F b);

} // namespace kelv::sim::rules

#pragma once

// One draw of the VU0 random register as a console float: the register steps once and the
// fraction 1.m - 1.0 comes back exactly, in [0, 1) (0 for a register of mantissa 0).
// Threads: the register belongs to its caller; nothing else is touched.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"

namespace torv::sim::exact {

torv::ee::F vu0_random(torv::Vu0Random& r);

} // namespace torv::sim::exact

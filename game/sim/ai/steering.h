#pragma once

// Angle arithmetic of the computer drivers' steering, in console floats.

#include "engine/base/ee_float.h"

namespace kelv::sim::ai {

// The two-argument arc tangent of the drivers, y the ordinate: +0 for two zeros, a zero
// exponent counting as zero. Not torv::ee::atan2, which differs on y = -x and in its pi.
torv::ee::F atan2(torv::ee::F y, torv::ee::F x);

} // namespace kelv::sim::ai

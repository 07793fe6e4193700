#pragma once

// A figure drawn between its previous and current values: previous × f + current × (1 − f).
// f = 0 gives the current value, f = 1 the previous one.
//
// Threads: a pure function.

#include "engine/base/ee_float.h"

namespace torv::sim::exact {

torv::ee::F drawn(torv::ee::F previous, torv::ee::F current, torv::ee::F fraction);

} // namespace torv::sim::exact

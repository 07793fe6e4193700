#pragma once

#include "engine/base/ee_float.h"

#include <cstddef>

namespace torv::ee {

// out[i] = div(a, b[i]) for i below n (out may be b): the same quotients as div, those the
// quick path leaves open found several at a time, each lane with its own divisor.
void div_by_each(F a, const F* b, F* out, std::size_t n);

// out[i] = div(a[i], b[i]) for i below n (out may be a or b): the same quotients as div, each
// lane with its own dividend and divisor.
void div_pairs(const F* a, const F* b, F* out, std::size_t n);

} // namespace torv::ee

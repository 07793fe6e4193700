#include "engine/sim/exact/vu0_random.h"

#include <bit>
#include <cstdint>

namespace torv::sim::exact {

// next()'s host difference is exact (both operands lie in [1, 2)), so its pattern is the
// console value.
torv::ee::F vu0_random(torv::Vu0Random& r) { return std::bit_cast<std::uint32_t>(r.next()); }

} // namespace torv::sim::exact

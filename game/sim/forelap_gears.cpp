#include "game/sim/forelap_gears.h"

namespace kelv::sim::forelap {

ConvertData convert_data(const Program&) { return {}; }

bool gear_ratios(const std::array<std::uint8_t, 994>&, const ConvertData&, int, std::int16_t*) { return false; }

} // namespace kelv::sim::forelap

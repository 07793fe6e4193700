#include "game/sim/showroom.h"

namespace kelv::sim {

std::optional<StockFigures> Showroom::stock(const std::string&) { return std::nullopt; }

} // namespace kelv::sim

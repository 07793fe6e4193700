#include "game/sim/showroom.h"

#include "game/sim/equipment.h"

namespace kelv::sim {

std::optional<StockFigures> Showroom::stock(const std::string&) { return std::nullopt; }

std::optional<StockFigures> Showroom::figures(const Equipment& equipment, torv::ee::F) {
    if (given_figures) return given_figures(equipment);
    return std::nullopt;
}

} // namespace kelv::sim

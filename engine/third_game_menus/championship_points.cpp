#include "engine/third_game_menus/championship_points.h"

#include <array>

namespace torv::race {

std::int32_t championship_points(std::int32_t place, std::span<const std::int32_t> table) {
    static constexpr std::array<std::int32_t, 6> kStandard = {10, 6, 4, 3, 2, 1};
    const std::span<const std::int32_t> used = table.empty() ? std::span<const std::int32_t>(kStandard) : table;
    if (place < 0 || static_cast<std::size_t>(place) >= used.size()) return 0;
    return used[static_cast<std::size_t>(place)];
}

} // namespace torv::race

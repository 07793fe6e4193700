#pragma once

// The points a championship round gives a finishing place. Pure; any thread.

#include <cstdint>
#include <span>

namespace torv::race {

// With a table, its entry for the 0-based place (0 outside it); with an empty table 10, 6, 4,
// 3, 2, 1 for places 0 to 5, else 0.
std::int32_t championship_points(std::int32_t place, std::span<const std::int32_t> table);

} // namespace torv::race

#pragma once

// Championship points of a race result: the built-in points table or an event's own, the
// points text of a result row and the order of a championship by total points. Pure; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::race {

// By finishing place, the winner first; later places score 0.
inline constexpr std::array<std::int32_t, 6> kPoints{10, 6, 4, 3, 2, 1};

// The table's entry at the place, or kPoints when the table is empty; 0 outside either.
std::int32_t championship_points(std::int32_t place, std::span<const std::int32_t> table);
// The sign, the number and " pt" for "JP", else "pt" below 2 and "pts" from 2 on.
std::string result_points_text(char sign, std::int32_t points, std::string_view language);
// `previous`: each entrant's points before the race, in finishing order. `totals` becomes
// previous plus this race's points (saturated); the result lists entrant indices by total,
// highest first, equal totals in finishing order.
std::vector<std::int32_t> total_points_order(std::span<const std::int32_t> previous, std::vector<std::int32_t>& totals,
                                             std::span<const std::int32_t> table);

} // namespace torv::race

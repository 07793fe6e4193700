/*
 * Scores one race and re-ranks the entrants. The ordering routine treats an entrant's index as its
 * finishing place, looks up the points for it, adds them to the earlier total and inserts the
 * index into a list that stays sorted. No state is kept between calls.
 */
#include "engine/third_game_menus/championship_points.h"

#include <algorithm>
#include <limits>

namespace torv::race {

std::int32_t championship_points(std::int32_t place, std::span<const std::int32_t> table) {
    const std::span<const std::int32_t> points = table.empty() ? std::span<const std::int32_t>(kPoints) : table;
    // Places count from 0: with the built-in table place 0 gives 10, place 5 gives 1 and place 6
    // gives 0.
    if (place < 0 || static_cast<std::size_t>(place) >= points.size()) return 0;
    return points[static_cast<std::size_t>(place)];
}

std::string result_points_text(char sign, std::int32_t points, std::string_view language) {
    std::string text(1, sign);
    text += std::to_string(points);
    if (language == "JP") text += " pt";
    else text += points < 2 ? "pt" : "pts";
    return text;
}

std::vector<std::int32_t> total_points_order(std::span<const std::int32_t> previous, std::vector<std::int32_t>& totals,
                                             std::span<const std::int32_t> table) {
    totals.assign(previous.size(), 0);
    std::vector<std::int32_t> order;
    order.reserve(previous.size());
    for (std::size_t i = 0; i < previous.size(); ++i) {
        // Added in 64 bits so that the sum can pass the 32-bit limits before the clamp.
        const std::int64_t sum = std::int64_t{previous[i]} +
                                 championship_points(static_cast<std::int32_t>(std::min<std::size_t>(
                                                         i, std::numeric_limits<std::int32_t>::max())),
                                                     table);
        totals[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                       std::numeric_limits<std::int32_t>::max()));
        // Stops at the first strictly smaller total, so an equal one goes behind those that
        // finished ahead. Previous points 0, 4, 9 give totals 10, 10, 13 and the order 2, 0, 1.
        const auto at = std::find_if(order.begin(), order.end(),
                                     [&](std::int32_t placed) { return totals[static_cast<std::size_t>(placed)] < totals[i]; });
        order.insert(at, static_cast<std::int32_t>(i));
    }
    return order;
}

} // namespace torv::race

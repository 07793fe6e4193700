/*
 * Fills the table of pairwise gaps and keeps the race order and the cars' rank bytes in agreement.
 * Both functions work on the caller's arrays and keep no state.
 */
#include "engine/third_game_exact/ranking.h"

#include "engine/third_game_exact/race_start.h"

#include <algorithm>

namespace torv::sim::exact {

void gap_matrix(std::span<const Car> cars, F lap_length, GapMatrix& gaps, RaceGap gap) {
    const std::size_t n = std::min<std::size_t>(cars.size(), kFlowCars);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            int code = 0;
            F value{};
            gap(cars[j], cars[i], lap_length, code, value);
            // The limit makes the code fit a signed byte: 200 is stored as 127.
            gaps.codes[i][j] = static_cast<std::int8_t>(std::clamp(code, -127, 127));
            gaps.gaps[i][j] = value;
        }
}

void race_ranking(std::span<Car> cars, std::array<std::int32_t, kFlowCars>& order, Conductor mode) {
    if (mode != Conductor::free_practice) {
        rank(cars, order);
        return;
    }
    const std::size_t n = std::min<std::size_t>(cars.size(), kFlowCars);
    // One bad entry leaves order and ranks untouched.
    for (std::size_t k = 0; k < n; ++k)
        if (order[k] < 0 || static_cast<std::size_t>(order[k]) >= cars.size()) return;
    const auto best = [&cars](std::int32_t i) { return cars[static_cast<std::size_t>(i)].best_lap; };
    for (std::size_t k = 1; k < n; ++k) {
        const std::int32_t moving = order[k];
        std::size_t at = k;
        // The strict comparison keeps ties in their earlier order: best laps 90, 80, 80 for cars
        // 0, 1, 2 give the order 1, 2, 0.
        while (at > 0 && best(order[at - 1]) > best(moving)) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = moving;
    }
    for (std::size_t k = 0; k < n; ++k) cars[static_cast<std::size_t>(order[k])].rank = static_cast<std::int8_t>(k + 1);
}

} // namespace torv::sim::exact

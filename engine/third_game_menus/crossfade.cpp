/*
 * Tabulates the rising quarter of a sine once and answers each gain request with a clamped lookup
 * instead of a new sine.
 */
#include "engine/third_game_menus/crossfade.h"

#include <cmath>
#include <numbers>

namespace torv::sound {

const std::array<std::uint16_t, kCrossfadeSteps + 1>& crossfade_table() {
    // A function-local static: built once even when several threads ask first.
    static const std::array<std::uint16_t, kCrossfadeSteps + 1> table = [] {
        std::array<std::uint16_t, kCrossfadeSteps + 1> t{};
        // The end step is included; step 512 gives 0.70711 × 4096 = 2896.3, stored as 2896.
        for (int i = 0; i <= kCrossfadeSteps; ++i)
            t[i] = static_cast<std::uint16_t>(std::lround(std::sin(i / 1024.0 * std::numbers::pi / 2) * 4096.0));
        return t;
    }();
    return table;
}

std::uint16_t crossfade_gain(int step) {
    return crossfade_table()[step < 0 ? 0 : step > kCrossfadeSteps ? kCrossfadeSteps : step];
}

} // namespace torv::sound

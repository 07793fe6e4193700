#pragma once

// What a race screen or the online side asks the exact field to race, one per car.
//
// Threads: plain values.

#include "engine/sim/exact/car_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace torv::race {

struct ExactCarSource {
    // A car label, a car variant label, or a variant label without its leading underscore.
    std::string label;
    // Present for a built car: the chosen parts in the car database's part-table order.
    std::optional<std::array<std::uint64_t, 27>> parts;
    // Present only with `parts`.
    std::optional<sim::CarSettings> settings;
    // -1 for none; else the letter index ('a' + index) of the variant's tyre pair to fit.
    std::int32_t tire_index = -1;
};

} // namespace torv::race

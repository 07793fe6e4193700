#pragma once

// Body colours for the cars of a race field that have none: each is drawn from its model's
// colours, colours like those of other cars made less likely and colours like a fixed one
// very unlikely. The draws come from the game's generator; single-precision throughout.

#include "engine/base/game_random.h"
#include "engine/third_game_cars/car_colors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torv::race {

struct PaintEntry {
    std::string key;         // the car's paint key
    std::int32_t color = -1; // its colour id, or -1 to choose one
};

// Per entry, the position of its final colour in its car's list (CarColors::index_of), or -1.
// The random state advances once per draw.
std::vector<int> assign_paints(const CarColors& colors, std::vector<PaintEntry> entries, GameRandom& random);

} // namespace torv::race

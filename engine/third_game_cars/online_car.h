#pragma once

// A car received in online play, as the online side hands it to a race, and the parts and
// settings it stands for. Until the online car records are read here, the resolvers answer
// none and a race falls back to the car's label.
//
// Threads: plain values; the resolvers read the database only.

#include "engine/sim/exact/car_settings.h"
#include "engine/third_game_data/car_database.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace torv::game {

struct OnlineCar {
    // 1 a built car, 3 an arcade car, anything else a car named by its label.
    std::int32_t kind = 0;
    std::string label;
    std::string arcade_label;
    std::int32_t arcade_number = -1;
    bool own_parts = false;
    std::int32_t paint = 0;
    std::array<std::uint64_t, data::kPartSlots> parts{};
    sim::CarSettings settings{};
    float engine_wear = 0;
    float oil = 0;
};

std::optional<data::Parts> online_car_parts(const data::CarDatabase& database, const OnlineCar& car);
std::optional<sim::CarSettings> online_car_settings(const data::CarDatabase& database, const OnlineCar& car);

} // namespace torv::game

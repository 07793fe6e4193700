#pragma once

// An online race as the lobby hands it to the race screen: its name, a few values and one car
// a member, with the local player's index. Plain shared constant records.

#include "game/sim/equipment.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::net {

struct RaceCar {
    std::uint8_t player = 0;
    std::string name;
    std::string car;
    std::int32_t paint = 0;
    std::optional<sim::Equipment> equipment;
    std::optional<std::array<std::uint8_t, 32>> condition;
    std::string wing;
    bool automatic = true;
    bool asm_on = true;
    bool tcs_on = true;
    bool active_steering = false;
    std::uint8_t steering_assist = 0;
    std::int64_t value = 0;
};

struct OnlineRace {
    std::string name;
    std::uint8_t flag = 0;
    std::uint32_t word = 0;
    std::int32_t laps = 3;
    std::vector<RaceCar> cars;
    std::size_t local = 0; // the local player's car
};

} // namespace kelv::net

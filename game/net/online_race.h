#pragma once

// An online race as the lobby hands it to the race screen: its name, the host's rules and one
// car a member in the grid's order, with the local player's index. A car's `player` is its
// player id, `car` its label, `condition` the garage tail of a tuned choice, `value` the
// digest and `wing` a further text left empty. Plain shared constant records.

#include "game/sim/record/equipment.h"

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
    std::int32_t laps = 3;
    bool tire_damage = false;
    std::int32_t handicap = 0;
    std::int32_t boost = 0;
    std::int32_t penalty = 0;
    std::int32_t heavy = 0;
    std::uint16_t ghost_ms = 150;
    std::vector<RaceCar> cars;
    std::size_t local = 0; // the local player's car
    std::uint16_t race_number = 1;
};

} // namespace kelv::net

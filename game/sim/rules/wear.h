#pragma once

// The race's tyre-wear rules: the event's wear curve and the program's heat model. The rule
// tables hold one; it stays zero until the session sets the race's wear rules.
//
// Threads: a plain value; read from any thread once set.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <cstdint>

namespace kelv::sim::rules {

using torv::ee::F;

// Every figure is 0 unless its rule set was taken.
struct WearBlock {
    F new_wear;
    F new_loss;
    F wear_1;
    F loss_1;
    F wear_2;
    F loss_2;
    F wear_3;
    F loss_3;
    F start_factor;
    F wear_cap;
    F spin_wear;
    F spin_slip;
    F heat_rate;
    F heat_drive;
    F heat_brake;
    F heat_lateral;
    F heat_slide;
    F cool_hot;
    F cool_cold;
    F heat_width;
    F heat_min;
    F cold_loss;
    F heat_knee;
    F warm_loss;
    F heat_max;
    F hot_loss;
    std::uint8_t event_on = 0; // the event's wear rules were taken
    std::uint8_t heat_on = 0;  // the program's heat rules were taken
};

// The block, then a second copy of it; the wear steps read the copy.
struct WearRules {
    WearBlock block;
    WearBlock copy;
};

// The car model's wear-off byte, kept in the lowest byte of x408[1]'s word.
constexpr std::uint8_t wear_off(const torv::sim::exact::Car& car) {
    return static_cast<std::uint8_t>(car.x408[1].bits & 0xFFu);
}

} // namespace kelv::sim::rules

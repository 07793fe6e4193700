#pragma once

// The race's tyre-wear rules (the event's wear curve and the program's heat model) and the
// steps on them: building the rules, fitting a new tyre, each wheel's wear grip, and the
// tyres' heat and wear, in console floats in the console's order of operations. The rule
// tables hold one `WearRules`; it stays zero until the session sets the race's wear rules.
//
// Every reader takes the rules' second copy. Any bytes are safe: rule and event bytes beyond
// the spans read as 0 and are not written; out-of-order breakpoints leave the event rules off;
// wheel loops stop at the layout's `wheel_count()`; tyre records come by a wheel's axle and
// surface (modulo 24, the record number modulo 6); levels keep the low byte of the console's
// integer; divisions by zero saturate as the console's do. In WearExtra, `wear` is each tyre's
// heat, `wear_level` its wear mark and `car_category` the mode byte.
//
// Threads: plain values and pure operations on the records passed; any thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

#include <cstdint>
#include <span>

namespace kelv::sim {
struct Program;
}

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

// Copies the event record's tyre-wear bytes 107 to 115 into the race's rule bytes 44 to 52;
// rule byte 49 becomes 4 when event byte 107 is set and 114 is 0.
void event_wear_bytes(std::span<const std::uint8_t> event, std::span<std::uint8_t> rules);
// The wear block from the race's rule bytes, the heat switch and the program's tables.
WearBlock wear_rules_block(std::span<const std::uint8_t> rules, bool heat, const Program& program);
// The block, then its copy.
WearRules wear_rules(const WearBlock& block);

// Fits a new tyre to wheel 0 to 3; any other wheel is left alone.
void new_tire(torv::sim::exact::Car& car, WearExtra& wear, int wheel, const WearRules& rules);
// Writes every wheel's w.wear_grip and w.wear_level; false (nothing written) with no rules on
// or bit 0x10 of x535 set.
bool wear_grip(torv::sim::exact::Car& car, WearExtra& wear, const TireExtra& tire, const WheelLayout& layout,
               const WearRules& rules);
// One step of every tyre's heat and wear.
void tire_wear(torv::sim::exact::Car& car, WearExtra& wear, const TireExtra& tire, const WheelLayout& layout,
               const WearRules& rules);

// The car model's wear-off byte, kept in the lowest byte of x408[1]'s word.
constexpr std::uint8_t wear_off(const torv::sim::exact::Car& car) {
    return static_cast<std::uint8_t>(car.x408[1].bits & 0xFFu);
}

} // namespace kelv::sim::rules

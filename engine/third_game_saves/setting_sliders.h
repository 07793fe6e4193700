#pragma once

// The sliders of the third game's car settings pages: the range of each named slider from
// the database records of the garage car's fitted parts, and moving a slider, which writes
// the edited car's settings, keeps generated gear ratios inside their bands when the gear
// auto setting changes, and takes the change back when the car would no longer be allowed
// into the event being prepared. Missing or short records read as zeros and give the
// smallest ranges; names outside the tables give an invalid range or false and change
// nothing. Arithmetic over settings values is 64-bit, saturated into 32 bits.
//
// Two cars are passed: the garage car, whose parts decide the ranges, and the edited car,
// whose settings are shown and changed (the same car or a working copy).
//
// Threads: reads the career's shared data; the edited car belongs to the caller's thread.

#include "engine/saves/vxmode_save.h"
#include "engine/sim/exact/car_settings.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_data/car_database.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torv::game {

struct SliderRange {
    std::int32_t low = 0;
    std::int32_t high = 0;       // one past the highest position
    std::int32_t value = 0;
    std::int32_t limit_low = 0;  // gear ratios: the allowed band inside the track
    std::int32_t limit_high = 0; // one past it; a band exists when limit_low < limit_high
    bool valid = false;
    friend bool operator==(const SliderRange&, const SliderRange&) = default;
};

// [0] forward gears n (0..7), [1] 0, [1 + k] lowest and [9 + k] highest allowed ratio of gear
// k for k = 1..n, the rest 0.
using GearRanges = std::array<std::int32_t, 17>;

SliderRange slider_range(const VxMode& mode, const GarageCar& garage_car, const GarageCar& edited_car,
                         const std::string& name);
bool slider_set(const VxMode& mode, const GarageCar& garage_car, GarageCar& edited_car, const std::string& name,
                std::int32_t value, const std::string& event_key);

// The slider table's range on these parts and settings; invalid for a name outside the table
// (the gear ratio and tyre sliders are not in it).
SliderRange part_slider_range(const data::CarDatabase& db, const data::Parts& parts,
                              const sim::CarSettings& settings, const std::string& name);

// The allowed bands of n gears (at most 7) with ratios[1..n]: gear 1 up to 9/8 of its ratio,
// gear n down to 7/8, neighbours meeting at the thirds between them, truncating.
GearRanges gear_bands(std::span<const std::int32_t, 8> ratios, std::int32_t n);

// The number after a gear prefix, read like atoi (0 when there is none); -1, no gear, when
// it is above 999.
std::int32_t gear_number(std::string_view digits);

} // namespace torv::game

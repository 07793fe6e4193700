#pragma once

// Gear ratios generated from one slider setting (the top speed the highest gear should reach,
// in tens of km/h), as the console game generates them for gear records that ask for it, in
// console float arithmetic one operation at a time. Ratios are × 1000 in signed 16 bits,
// index 0 the reverse ratio and 1..7 the forward gears (the first eight car settings).
//
// Threads: pure functions of their arguments and the database, which they only read.

#include "engine/sim/exact/car_settings.h"
#include "engine/third_game_data/car_database.h"

#include <cstdint>
#include <optional>

namespace torv::sim {

// What a car's records give the generator; all signed 32-bit.
struct GearGenerator {
    std::int32_t gear_count = 0;        // forward gears, gear byte 17
    std::int32_t rev_limit = 0;         // hundreds of rpm, the engine's and its tuning parts'
    std::int32_t rim = 0;               // inches
    std::int32_t width = 0;             // units of 5 mm
    std::int32_t profile = 0;           // units of 5 % of the width
    std::int32_t drive_type = 0;        // 0 FR, 1 FF, 2 4WD, 3 MR, 4 RR
    std::int32_t four_wheel_system = 0;
    friend bool operator==(const GearGenerator&, const GearGenerator&) = default;
};

// Empty when the car cannot generate ratios: no gear record of at least 42 bytes asking for
// generated ratios (byte 40), or no engine record of at least 88 bytes. Database exceptions
// (a drivetrain or tyre record too short for its accessor) pass through.
std::optional<GearGenerator> gear_generator(const data::CarDatabase& db, const data::Parts& parts);

// Writes out[0] and out[1..min(gear_count, 7)]; other elements are not touched (with a gear
// count of 0 or less the reverse ratio comes from whatever out[1] and out[2] held).
// final_drive is the ratio × 1000. A slider of 0 divides by zero as the console does and
// stores the saturated values' low 16 bits.
void generate_gear_ratios(std::int32_t gear_count, std::int32_t rev_limit, std::int32_t final_drive, std::int32_t rim,
                          std::int32_t width, std::int32_t profile, std::int32_t slider, short* out,
                          std::int32_t drive_type, std::int32_t four_wheel_system);
void generate_gear_ratios(const GearGenerator& g, std::int32_t final_drive, std::int32_t slider, short* out);

// Regenerates the settings' ratios from their final drive and slider (generated into a cleared
// array of eight); false, and the settings unchanged, when the car has no generator.
bool apply_gear_slider(const data::CarDatabase& db, const data::Parts& parts, CarSettings& settings);

namespace detail {
// The settings' ratios regenerated from their final drive and slider with this generator.
void regenerate_ratios(const GearGenerator& g, CarSettings& settings);
} // namespace detail

} // namespace torv::sim

#pragma once

// A car's figures from the car database by its label, as the race side and the menus' car
// views read them: the dimensions that place wheels and body (CarSpec), the outer box of its
// first variation, its paints and the colour chip of one, the figures of a car driven on
// rails, and the A-Vex points of a race.
//
// Tables read (little-endian; a value of 0 counts as missing, a row shorter than a read
// leaves that figure at its default):
//   CHASSIS ("ch_") u16 at 4 wheelbase, 18 and 20 front and rear track (mm);
//   RACINGMODIFY ("rm_", rows of 21 bytes or more) u16 at 2 and 4 track (mm), signed bytes
//     19 and 20 offset (mm); SUSPENSION ("su_") u16 at 4 and 10 ride height (mm);
//   ENGINE ("en_", rows of 110 bytes or more) bytes 109 and 81 (100 rpm);
//   FRONTTIRE, REARTIRE ("ft_", "rt_") u32 at 0 the TIRESIZE row: byte 0 profile, byte 2 rim
//     (inches up to 60, tenths above), byte 3 width (5 mm steps);
//   GENERIC_CAR labels -> CAR_VARIATION_american u32 at 0 -> the group of VARIATIONamerican
//     rows with that id: u32 at 4 paint + 1, floats at 16-31 the box (mm), words at 36-51
//     the chip.
// A car's part is its default part of the table's kind, else the smallest of the labels that
// are the prefix and the car's label, alone or followed by "_".
//
// Pure readers; nothing throws of its own (the database's loading errors pass through). The
// database is used by one thread at a time; avex_points is pure on any thread.

#include "engine/base/ee_float.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::db {
class SpecDb;
}

namespace kelv::race {

// Metres; the half track is from the centre line to a wheel's centre plane.
struct CarSpec {
    float wheelbase = 2.6f;
    float front_half_track = 0.75f;
    float rear_half_track = 0.75f;
    float front_ride_height = 0.13f;
    float rear_ride_height = 0.13f;
    float front_tyre_width = 0.2f;
    float rear_tyre_width = 0.2f;
    float front_tyre_radius = 0.31f;
    float rear_tyre_radius = 0.31f;
    float front_rim_radius = 0.2f;
    float rear_rim_radius = 0.2f;
    float rpm_low = 7000;
    float rpm_high = 7500;
    // Every figure but the engine's came from the tables.
    bool flag = false;
};

// The four floats of the first variation row's bytes 16 to 31, in metres.
struct CarBox {
    std::array<float, 4> figures{};
    bool found = false;
};

// A car driven on rails.
struct RailCar {
    float wheelbase = 0;
    float front_half_track = 0;
    float rear_half_track = 0;
    float front_tyre_radius = 0;
    float rear_tyre_radius = 0;
    float speed = 70.0f;
    float acceleration = 6.0f;
    float rpm_limit = 0;
    std::int32_t gears = 5;
};

CarSpec read_car_spec(db::SpecDb& db, const std::string& car);
CarBox car_box(db::SpecDb& db, const std::string& car);
// The paint numbers of the car's variations, ascending.
std::vector<std::int32_t> car_paints(db::SpecDb& db, const std::string& car);
// Four colour words (red in the lowest byte); bit 24 of the first is set when found.
std::array<std::uint32_t, 4> paint_chip(db::SpecDb& db, const std::string& car, std::uint32_t paint);
RailCar rail_car(const CarSpec& spec);

// The margins the player's figure is measured against: 0.06999999 and 0.03.
inline constexpr std::uint32_t kAvexWideMargin = 0x3D8F5C28u;
inline constexpr std::uint32_t kAvexNarrowMargin = 0x3CF5C28Fu;
// The least points factor, 0.099999994.
inline constexpr std::uint32_t kAvexLeast = 0x3DCCCCCCu;

// The A-Vex points of a race in the console float, 0 to 250: one figure a car, `player` the
// player's; 0 for fewer than two figures or a player outside them, 250 when `fixed`.
std::uint32_t avex_points(std::span<const torv::ee::F> figures, std::size_t player, bool fixed, bool wide);

} // namespace kelv::race

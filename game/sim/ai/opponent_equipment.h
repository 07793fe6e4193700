#pragma once

// The equipment of every car of a grid: an opponent's parts, settings and paint from the
// database rows its race event names, the stock car for cars named only by a label, and the
// paints of cars still without one, chosen so that the cars of a race look unlike each other
// (console float arithmetic, repeatable from the race generator).
//
// Short rows and missing tables give false or zeros; no row is read past its end. Threads:
// reads the database, so one call per database at a time, as the database allows.

#include "engine/base/ee_float.h"
#include "game/sim/ai/grid.h"
#include "game/sim/record/equipment.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kelv::db {
class SpecDb;
class RaceEvents;
struct Opponent;
} // namespace kelv::db

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::ai {

// Rows of "VARIATIONamerican" shorter than this carry no colour.
inline constexpr std::size_t kPaintRow = 40;
// A "DEFAULT_PARAM" row must be longer than this to give settings.
inline constexpr std::size_t kSettingsRow = 36;
// The opponent's car row and parts list must hold at least these many bytes.
inline constexpr std::size_t kOpponentCarRow = 24;
inline constexpr std::size_t kOpponentPartsRow = 208;
// The opponent mark's table ("ENEMY_CARS").
inline constexpr std::uint32_t kOpponentTable = 38;

// A paint's colour: the unit direction of its RGB colour (each channel / 255) and its length.
struct PaintColour {
    torv::ee::F x, y, z, length;
};

// The "VARIATIONamerican" rows under the car's variation; 0 without a variation or table.
int paint_count(db::SpecDb& db, const Equipment& equipment);
// Zeros without a variation or table, for a paint outside [0, paint_count), or when no row of
// at least kPaintRow bytes carries paint number paint + 1.
PaintColour paint_colour(db::SpecDb& db, const Equipment& equipment, int paint);

// The setting bytes of a "DEFAULT_PARAM" row: its first 37 bytes without bytes 9 and 11.
struct EntrySettings {
    std::array<std::uint8_t, 35> bytes{};
    bool present = false;

    // Not present for a row of kSettingsRow bytes or fewer.
    static EntrySettings from_row(std::span<const std::uint8_t> row);
    // Writes the settings to their equipment places; row bytes 0-1 (place 350) only with
    // `first`. Nothing when not present.
    void apply(Equipment& equipment, bool first) const;
};

// Fits the opponent's listed parts, marks place 8 with the opponent, applies its settings,
// computes its gears and stores its paint when below the car's paint count (-1 stores 255: to
// be chosen). False without "GENERIC_CAR" or "DEFAULT_PARTS", for short rows, and, with the
// parts fitted, for a car without a variation.
bool opponent_equipment(db::SpecDb& db, const Program& program, const db::Opponent& opponent, Equipment& out);
// The opponent the entry's `enemy` label names, else the stock car of its `car` label with
// its paint when in range. False when neither can be built.
bool entry_equipment(db::SpecDb& db, const Program& program, const db::RaceEvents& events, const GridEntry& entry,
                     Equipment& out);
// One equipment per entry (the player's copied from `player` when given), then paints chosen
// for the cars that have none, drawing from `random`.
std::vector<Equipment> grid_equipment(db::SpecDb& db, const Program& program, const db::RaceEvents& events,
                                      const std::vector<GridEntry>& entries, RaceRandom& random,
                                      const Equipment* player);
// For each car in order whose paint byte is 255: weighs its paints against the colours of
// every car and draws one with `random` (floats in [0, 1)). A car without paints keeps 255.
void choose_paints(db::SpecDb& db, std::vector<Equipment>& cars, const std::function<float()>& random);

} // namespace kelv::sim::ai

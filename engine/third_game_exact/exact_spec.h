#pragma once

// The 994-byte exact spec of a third-game car: the console game's own car specification
// record, integer fields assembled from the car database and the car's equipment. Bytes
// 0..321 are the header, 322..993 six tyre blocks of 112 bytes (blocks 0..2 the front tyre's
// compounds, 3..5 the rear tyre's); 16-bit fields are little-endian. The parameter converter
// turns it into the car's console-float parameters.
//
// Records are read forgivingly: a byte past the end of a record, or of a missing one, reads
// as 0, so short and missing part records give values, not errors. Errors: torv::FormatError
// "read past end of buffer" only from the tyre swap, for a tyre record too short while it
// scans (under 16 bytes, or under 17 with the car's id); ProgramData::b's exception for a
// missing program table (10 or 12) passes through, the spec left partly filled.
//
// Threads: writes only the spec and the equipment passed in and keeps no state; the database
// and the program data are only read.

#include "engine/sim/exact/program_data.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/equipment.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

inline constexpr std::size_t kSpecSize = 994;
inline constexpr std::size_t kTyreBlocksAt = 322;
inline constexpr std::size_t kTyreBlockSize = 112;

using ExactSpec = std::array<std::uint8_t, kSpecSize>;

// category: the course category (2 a dirt course); tyre_choice: the entry's wish for course
// tyres; swap_tyres: fit the car's own course tyres first, writing their ids into the
// equipment.
void build_spec(const data::CarDatabase& db, const ProgramData& data, Equipment& equipment, int tyre_choice,
                int category, bool swap_tyres, ExactSpec& spec);

} // namespace torv::sim::exact

#pragma once

// Speed damping: five program entries that give a wheel's suspension an extra term that
// depends on the car's speed or the wheel's surface. Read once per session from the full
// edition's program (all zero for any other program, which turns the term off) and
// read-only afterwards; an index above 4 gives 0, as does a wheel outside 0 to 3.
//
// Threads: the tables are plain values; the functions keep nothing.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

using torv::ee::F;

struct SpeedDampEntry {
    std::uint8_t damp_kind{}; // 0 none, 2 speed offset, 3 surface offset, other: the load term alone
    F reach;
    F load_factor;
    F front_divisor;
    F rear_divisor;
    F ride_offset;
    F low_speed;
    F high_speed;
};

inline constexpr int kSpeedDampEntries = 5;
inline constexpr std::uint32_t kSpeedDampAt = 0x622240;      // 8 bytes an entry
inline constexpr std::uint32_t kExemptSurfacesAt = 0x620288; // 24 bytes

struct SpeedDampTables {
    std::array<SpeedDampEntry, kSpeedDampEntries> entries{};
    std::array<std::uint8_t, 24> exempt_surfaces{}; // nonzero: no surface offset there
};

SpeedDampTables speed_damp_tables(const Program& program);
F speed_damp_term(const torv::sim::exact::Car& car, const SpeedDampTables& tables, std::uint8_t index, int wheel);
F speed_damp(const torv::sim::exact::Car& car, const SpeedDampTables& tables, std::uint8_t index, F load, int wheel,
             F travel);

} // namespace kelv::sim::rules

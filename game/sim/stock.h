#pragma once

// A car as delivered: its stock parts from the database's part list, the default settings
// derived from the part rows, and its gears.
//
// Threads: reads the database only; one call per database at a time, as the database allows.

#include "game/sim/record/equipment.h"

#include <string>

namespace kelv::db {
class SpecDb;
struct CarParts;
} // namespace kelv::db

namespace kelv::sim {

struct Program;

// Builds `out` from the part list; always true.
bool parts_equipment(db::SpecDb& db, const db::CarParts& parts, Equipment& out);
// False, `out` untouched, for a label the database lacks.
bool stock_equipment(db::SpecDb& db, const std::string& label, Equipment& out);
// stock_equipment, then computed_gears when it succeeded; the result is stock_equipment's.
bool stock_car(db::SpecDb& db, const Program& program, const std::string& label, Equipment& out);

} // namespace kelv::sim

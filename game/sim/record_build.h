#pragma once

// From a car's Spec to its simulation record: the record build (block, conversion, load and
// the start of the hybrid and electric-motor state), the load of a converted parameter block
// into a record, and the two tyre-change entries into the conversion.
//
// Every block content loads: counts are limited where the exact car holds fewer points and
// copied unlimited into the record's copies, and no read or write leaves an array. The load
// copies console values bit for bit; its only arithmetic is the two inverses (console
// division) and the torque-curve reduction, which compares in host double precision.
// The block's driveline bytes are read once, into the record's copy (eight down-shift speeds,
// ten ratios and gear speeds, the x247 byte); the exact car's driveline takes its members
// from that copy, the first six and eight of those slots.
//
// Threads: no state between calls; one record and block per caller at a time, any thread.

#include "game/sim/convert.h"
#include "game/sim/record/param_block.h"
#include "game/sim/record/record.h"
#include "game/sim/record/spec.h"

#include <cstdint>

namespace kelv::sim {

struct Program;
namespace rules {
struct Tables;
}

// The exact car's parameter section: every mirrored element whose image offset is below this
// (every `p.` field and the car's own aid block).
inline constexpr std::uint32_t kParamSectionEnd = 3776;

// Prepares `block` (a local one when null), converts `spec` into it, zeroes the record's
// parameter section, loads the block and starts the hybrid or motor state. Members of the
// record that the load does not name keep the caller's values.
void build_record(const Spec& spec, const Program& program, const rules::Tables& tables, const ConvertIn& convert_in,
                  Record& record, ParamBlock* block, ConvertGlobals* globals);

// Loads a converted block into the record; `program` serves only for the wheel layout.
void load_params(const ParamBlock& block, const Program& program, Record& record);

// Sets the exact car's parameter section to zero.
void clear_param_section(torv::sim::exact::Car& car);

// Rebuilds the tyre records of `which` (1: front 0-2, 2: rear 3-5, else all six) from a copy
// of the Spec; the caller's Spec is never changed.
void convert_tire_records(Spec spec, const Program& program, ParamBlock& block, unsigned which);
// Rescales the tyre records' grips of `which` (as above) by their load curves.
void convert_base_grips(const Program& program, ParamBlock& block, unsigned which);

// The parameter block's surface of an exact-car core row: 0-11 themselves, 12-15 the
// surfaces 20, 21, 22 and 12; 0 for any other row.
int surface_of_core_row(int row);

} // namespace kelv::sim

#pragma once

// Conversions between the fourth game and the engine's core car model, which reads its own
// table set and spec layout:
// - the surface maps: course surface numbers 0-23 to core surface rows 0-15 (0-11 the same,
//   12-15 to 15, 16-19 to 0, 20-23 to 12, 13, 14, 14), and back (record_build.h,
//   surface_of_core_row);
// - the core model's program tables for the disc's program;
// - a Spec as the 994-byte core spec (core_spec, declared in gears.h), whose torque curve is
//   cut to 16 points and whose gear values may be scaled (see core_model.cpp);
// - the wheel layout number of a Spec.
//
// Threads: no state; any thread. core_program reads the Program only.

#include "engine/sim/exact/program_data.h"
#include "game/sim/gears.h"
#include "game/sim/record/spec.h"

#include <array>
#include <cstdint>

namespace kelv::sim {

struct Program;

inline constexpr std::size_t kCoreSpecSize = 994;

// The core surface row of a course surface; 0 outside 0 to 23.
int core_surface(int surface);

// The earlier game's first release's built-in tables; for the full edition its physics
// block and soft materials overwritten from the program's bytes (the 16 surfaces the core
// rows pick, in row order; table 0 bytes 132 to 139 kept); for any other program the
// Forelap places copied in when they are found.
torv::sim::exact::ProgramData core_program(const Program& program);

// The Spec's byte 2, the CHASSIS row's wheel layout number.
int wheel_layout_index(const Spec& spec);

} // namespace kelv::sim

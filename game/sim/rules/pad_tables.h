#pragma once

// The pad input tables of one input choice. Their fields come with the pad input.
//
// Threads: a plain value; read from any thread once built.

#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

struct PadTables {};

// For now the zero tables, for every program and choice.
PadTables pad_tables(const Program& program, std::uint8_t choice);

} // namespace kelv::sim::rules

#pragma once

// The B-Vex table of the console program: 16 bytes, byte 0 a flag, bytes 1 to 8 the eight
// class weights. This form reads no program yet and gives all zero bytes.
//
// Threads: plain values.

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::ai {

struct BVexTables {
    std::array<std::uint8_t, 16> bytes{};

    static BVexTables load(const Program& program);
};

} // namespace kelv::sim::ai

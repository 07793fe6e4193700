#pragma once

// The B-Vex race record of one course, the mode's table of the console program and the three
// skill figures the player's computer driver gets from them.
//
// Any record bytes and any class value are accepted; every figure lies between its ramp's
// ends. Threads: plain values.

#include "engine/base/ee_float.h"

#include "engine/base/bytes.h"
#include <array>
#include <cstdint>
#include <optional>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::ai {

// 64 bytes, little-endian: three experience histograms of eight u16 counters, then eight
// u16 traffic counters.
struct BVexRecord {
    std::array<std::uint8_t, 64> bytes{};

    static BVexRecord from_bytes(const std::uint8_t* bytes);
    std::uint16_t counter(std::size_t i) const {
        return torv::ByteView(bytes).u16(2 * i);
    }
};

// 16 bytes: byte 0 the table's presence, bytes 1 to 8 the eight class weights, bytes 9 to 14
// three skill ramps (base u8, slope i8). All zero unless the program is the full edition's.
struct BVexTables {
    std::array<std::uint8_t, 16> bytes{};

    static BVexTables load(const Program& program);
};

// The class 0 to 7 of a car's class value.
int bvex_class(torv::ee::F value);
// base / 100 + (slope / 100) × (progress / 1000).
torv::ee::F blend(std::uint8_t base, std::int8_t slope, std::uint32_t progress);
// Nothing unless table byte 0 is 1.
std::optional<std::array<torv::ee::F, 3>> bvex_skill(const BVexTables& tables, const BVexRecord& record,
                                                     torv::ee::F value, bool course);

} // namespace kelv::sim::ai

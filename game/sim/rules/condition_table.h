#pragma once

// The condition limits the race rules wear a car's engine and oil by, read from the program.
//
// Threads: pure; the program is only read.

#include "engine/base/ee_float.h"

#include <cstdint>

namespace kelv::sim {

struct Program;

// The engine and oil condition limits of the program's tables (bytes 0x620DA8 to 0x620DB0).
// Distances are in the units of a garage car's condition block; negative ones stand for
// running in and fresh oil. The rule tables keep the record whole.
struct ConditionTable {
    torv::ee::F engine_break_in;      // negative end of the running-in range
    torv::ee::F engine_break_in_loss;
    torv::ee::F engine_wear_start;
    torv::ee::F engine_wear_end;
    torv::ee::F engine_wear_loss;
    torv::ee::F oil_fresh;            // negative end of the fresh-oil range
    torv::ee::F oil_effect;
    torv::ee::F oil_wear_start;
    torv::ee::F oil_wear_end;
    std::uint8_t oil_wear_off = 0;    // 1 on the Japanese release of the full edition
};
ConditionTable condition_table(const Program& program);

} // namespace kelv::sim

#pragma once

// The wear and pace rules of a local-network race, for the full edition's program only:
// levels 1 and 2 give their own wear bytes and catch-up pace; any other level, or another
// program, gives zero wear bytes and leaves the pace as it is.

#include "game/sim/ai/grid.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::net {

// The first nine bytes of the race's wear-rule block.
struct LanWear {
    std::array<std::uint8_t, 8> bytes{}; // the wear rules' bytes 44 to 51
    std::uint8_t last = 0;               // the wear rules' byte 52
};

LanWear lan_wear(const sim::Program& program, std::int32_t level);
// Writes the pace's rule bytes 137 to 143 (balance_bytes 1 to 7), from which the field
// derives its catch-up values.
void lan_boost(const sim::Program& program, std::int32_t level, sim::ai::Pace& pace);

} // namespace kelv::net

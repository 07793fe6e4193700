#pragma once

// The wear and pace rules of a local-network race. These forms change nothing yet: the wear
// bytes are zero and the pace record is left as it is.

#include "game/sim/ai/grid.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::net {

struct LanWear {
    std::array<std::uint8_t, 8> bytes{}; // the wear rules' bytes 44 to 51
    std::uint8_t last = 0;               // the wear rules' byte 52
};

LanWear lan_wear(const sim::Program& program, std::int32_t setting);
void lan_boost(const sim::Program& program, std::int32_t setting, sim::ai::Pace& pace);

} // namespace kelv::net

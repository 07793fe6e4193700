#pragma once

// The menus' random generator, as the console program draws it: the opponent pick and the
// game natives' random numbers share one per Runtime.
//
// Threads: the thread of its owner.

#include <cstdint>

namespace kelv::menu {

// The console program's random sequence as a float in [0, 1).
struct ProgramRandom {
    std::uint32_t state = 0x12345678u;

    float next01();
};

} // namespace kelv::menu

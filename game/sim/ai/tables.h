#pragma once

// The computer drivers' tables read from the console program and a driver's parameters.
// Least forms: the tables keep their defaults and `setup` leaves the parameters default.

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::ai {

struct Tables {
    bool loaded = false;
    bool japan = false;
    std::uint8_t pedal_direct = 0;
    std::uint8_t corner_draw = 0;
    std::uint8_t braking_draw = 0;
    // Per line number, the lines to try in order when it is asked for; -1 ends a row.
    std::array<std::array<std::int8_t, 6>, 8> line_fallbacks{{{-1, 0, 0, 0, 0, 0},
                                                              {1, 6, 2, -1, 0, 0},
                                                              {2, 6, 1, -1, 0, 0},
                                                              {3, -1, 0, 0, 0, 0},
                                                              {4, -1, 0, 0, 0, 0},
                                                              {-1, 0, 0, 0, 0, 0},
                                                              {6, 1, 2, -1, 0, 0},
                                                              {7, 6, -1, 0, 0, 0}}};

    static Tables load(const Program& program);
};

struct Params {};

} // namespace kelv::sim::ai

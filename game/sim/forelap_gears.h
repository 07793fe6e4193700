#pragma once

// The Forelap edition's conversion data and gear calculation. `convert_data` reads the
// conversion's constants from the player's program (Program::b at the Forelap release's
// console addresses; any bytes give a record). `gear_ratios` works out a gearbox's ratios for
// a top speed from the car's Forelap core spec in console floats, one console operation at a
// time; any core spec and any top speed give ratios without overflow.
//
// Threads: plain values and pure functions; any thread.

#include "engine/base/ee_float.h"
#include "game/sim/record/spec.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::forelap {

struct ConvertData {
    std::array<std::uint8_t, 288> globals{}; // 0x503208..0x503327: globals[i] is the byte at 0x503208 + i
    // 0x503FA8..0x50425F: four 84-byte wheel-layout rows by drive code, then three 120-byte
    // body records at 336 + 120k by body kind.
    std::array<std::uint8_t, 696> rows{};
    std::array<std::uint8_t, 8> aux{};
    std::uint8_t diff_scale{};
    std::uint8_t diff_torque{};
    std::uint8_t susp_byte{};
    std::array<std::uint8_t, 18> gear_steps{}; // three rows of six, for five, six and seven speeds
    torv::ee::F scale0;
    std::uint32_t rr_count{};
    std::array<torv::ee::F, 8> rr_speed{};
    std::array<torv::ee::F, 8> rr_coef{};
    torv::ee::F surface_factor0;
    std::array<std::uint8_t, 6> default_curve_x{};
    std::array<std::uint8_t, 6> default_curve_y{};
    std::array<std::uint8_t, 6> tire_curve_x{};
    std::array<std::uint8_t, 6> tire_curve_y{};
    std::array<std::uint8_t, 16> core_bytes{};
};

ConvertData convert_data(const Program& program);

// Fills ratios[0] (reverse, from ratios[1] and ratios[2]) and ratios[1 .. min(c[200], 7)],
// in thousandths, for a top speed in km/h; the caller zeroes the eight values.
void gear_ratios(const std::array<std::uint8_t, 994>& core, const ConvertData& data, int top_speed,
                 std::int16_t* ratios);

} // namespace kelv::sim::forelap

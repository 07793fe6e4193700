#pragma once

// A car file's cockpit: the info block's figure bytes and, per driving position, the fixed
// geometry the driver works against, from the parts block the info block names.
//
//   info + 2   u8 figure number (0: no driver)     info + 3   u8 second position (not 0)
//   info + 80  u32 parts block offset; the info block is 88 bytes, the parts block 256
//   parts + 0 wheel centre, 12 column, 24 wheel radius, 28 left foot, 40 right foot, 52 seat,
//   64 lever angle, 76 lever, 88 lever axis, 100 lever grip radius, 106 u16 wheel style,
//   108 lever grip, 120 shifter radius, 124 shifter, 196 the second position's seat
//
// Floats are taken as their raw patterns. Figures 10 and 15 have fixed cockpits; another
// figure's second position moves to the alternate seat, or mirrors the seat across the car when
// that is all zero. Offset sums are formed in 64 bits, so no offset wraps past a check.
//
// Errors are torv::FormatError: "car file without an info block", "car file without a parts
// block", "read past end of buffer" and the car file header's own. Pure; any thread.

#include "game/driver/posture_vectors.h"

#include <cstdint>
#include <span>

namespace kelv::race {

struct CockpitBytes {
    std::uint8_t kind = 0;  // info byte 2, the figure number
    bool two_seats = false; // info byte 3 not 0
};
CockpitBytes read_cockpit_bytes(std::span<const std::uint8_t> file);

namespace posture {

// 0 for kind 0 (no driver), 2 for 16 and 17, 1 for 32 and 33, 3 for any other.
int figure_class(std::uint8_t kind);

// One driving position's geometry in car file coordinates (x across, negative to the figure's
// left; y up; z along, negative to the front).
struct Cockpit {
    std::int32_t position = 0; // the driving position's index, 0 first
    std::uint8_t kind = 0;     // the figure number
    std::int32_t wheel_style = 0;
    std::int32_t posture_kind = 0; // 0 animated; 1 figure 10, 2 figure 15, else wheel styles 3 to 5
    V3 left_foot;
    V3 right_foot;
    V3 seat; // the hip point
    V3 wheel_centre;
    V3 column{0u, 0u, kOne}; // unit direction of the steering column
    F wheel_radius{};
    F lever_angle{};
    V3 lever;
    V3 lever_grip;
    V3 lever_axis;
    F lever_grip_radius{};
    V3 shifter;
    F shifter_radius{};
    bool fixed_grips = false; // figures 10 and 15
    V3 left_grip;             // figure 15's fixed grips and their directions
    V3 right_grip;
    V3 left_grip_dir;
    V3 right_grip_dir;
    bool fixed_lever = false; // figure 15
};

// The first driving position, or with `second` the second one.
Cockpit read_posture_cockpit(std::span<const std::uint8_t> file, bool second);

// Three little-endian patterns at offset; "read past end of buffer" unless all 12 bytes lie
// inside the data.
V3 read_v(std::span<const std::uint8_t> bytes, std::uint64_t offset);

} // namespace posture
} // namespace kelv::race

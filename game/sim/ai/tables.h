#pragma once

// The computer drivers' constants read once per race from the console program (`Tables`), the
// clamped ramp several of them form, and one driver's parameters (`Params`, made by
// Field::setup from its 128 parameter bytes).
//
// Program bytes at the reference release's addresses (all read with Program::b, which answers
// 0 outside the program's tables, so loading never fails):
//   0x623FB8 to 0x623FFE  the tuning bytes (`Tuning`, in member order below)
//   0x623DC0, 0x623E00    the two built-in parameter blocks of 64 bytes (tight, loose courses)
//   0x624018 to 0x62401F  the line prepare order, each clamped to 7
//   0x624030 to 0x62405F  eight fallback rows of six signed line numbers, -1 ends a row
//   0x622080, 0x622081    the default pace levels of B-Vex and computer drivers, at most 4
//   0x622088 + l, 0x622090 + l, 0x622098 + l, 0x6220A0 + l  pace level l's four bytes
//   0x620DE9, 0x620DE7    the variety and raw-excess switches
// A program that is not the full edition keeps every default.
//
// Threads: plain values; any thread may read a loaded Tables.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::ai {

// The console float 0.1 of the tuning bytes and 0.01 of percentages.
inline constexpr std::uint32_t kTenthBits = 0x3DCCCCCCu;
inline constexpr std::uint32_t kPercentBits = 0x3C23D70Au;

// Clamped linear ramp from (x0, y0) to (x1, y1).
struct Ramp {
    torv::ee::F x0, x1{0x3F800000u}, y0, y1;

    // y0 up to x0, y1 from x1, the line between them in console arithmetic.
    torv::ee::F at(torv::ee::F x) const;
};

struct PaceLevel {
    std::uint8_t shift_factor = 128;
    torv::ee::F braking{0x3F800000u};
    torv::ee::F corner{0x3F800000u};
    torv::ee::F third{0x3F800000u};
};

struct Tuning {
    using F = torv::ee::F;

    std::uint8_t pedal_direct = 0;
    std::uint8_t steer_law = 1;
    F wheel_gain, yaw_boost;
    F track_gain, offset_gain, heading_gain;
    F rate_damping, wheel_damping, yaw_damping, track_damping, offset_damping, heading_damping;
    F offset_limit;
    std::uint8_t blend_hold = 0;
    F blend_rate{0x40000000u}; // 2.0
    std::uint8_t aim_flags = 0;
    // [0] ordinary lines, [1] the pit lines 3 and 4.
    std::array<F, 2> aim_gain{F{0x3DCCCCCDu}, F{0x3F800000u}};
    F shift_rate{0x40800000u}; // 4.0
    F lat_limit{0x3F000000u};  // 0.5
    std::uint8_t lat_limit_on = 0;
    F lat_low{0x3F000000u};  // 0.5
    F lat_high{0x3F4CCCCDu}; // 0.8
    std::uint8_t side_slowdown = 0;
    F side_slowdown_share;
    std::uint8_t corner_draw = 0;
    std::uint8_t braking_draw = 0;
    Ramp corner_low, corner_high, braking_low, braking_high;
    F brake_factor_scale{0x3F800000u};
    std::array<std::uint8_t, 4> line_set_percent{};
};

struct Tables {
    bool loaded = false;
    bool japan = false;
    Tuning tuning{};
    // [0] tight courses, [1] loose ones (the Cars view's loose()).
    std::array<std::array<std::uint8_t, 64>, 2> default_blocks{};
    // Per line number, the lines to try in order when it is asked for; -1 ends a row.
    std::array<std::array<std::int8_t, 6>, 8> line_fallbacks{{{-1, 0, 0, 0, 0, 0},
                                                              {1, 6, 2, -1, 0, 0},
                                                              {2, 6, 1, -1, 0, 0},
                                                              {3, -1, 0, 0, 0, 0},
                                                              {4, -1, 0, 0, 0, 0},
                                                              {-1, 0, 0, 0, 0, 0},
                                                              {6, 1, 2, -1, 0, 0},
                                                              {7, 6, -1, 0, 0, 0}}};
    std::array<std::uint8_t, 8> prepare_order{6, 0, 1, 2, 5, 3, 4, 7};
    std::array<PaceLevel, 5> pace_levels{};
    // [0] B-Vex drivers, [1] computer drivers.
    std::array<std::uint8_t, 2> default_pace{2, 2};
    std::uint8_t variety = 0;
    std::uint8_t raw_excess = 0;

    static Tables load(const Program& program);
};

struct Params {
    using F = torv::ee::F;

    F brake_factor{0x3F800000u};
    F speed_scale{0x3F800000u};
    F speed_offset;
    F steer_gain{0x40000000u}; // 2.0
    F sat_throttle{0x3F800000u};
    F sat_brake;
    F look_speed;
    F look_min{0x41700000u}; // 15.0
    F look_max{0x42200000u}; // 40.0
    F front_weight{0x3F800000u};
    F corner_bonus;
    F steer_rate{0x3FC8F5C3u}; // 1.57
    F pit_speed{0x41B1999Au};  // 22.2
    std::int32_t bonus_ticks = 0;
    F throttle_scale{0x3F800000u};
    F downforce;
    F grip_bonus;
    bool line_aim = false;
    F aim_angle;
    F aim_speed;
    std::array<F, 3> surface_grip{F{0x3F800000u}, F{0x3F800000u}, F{0x3F800000u}};
    torv::sim::exact::Aids aids{};
};

} // namespace kelv::sim::ai

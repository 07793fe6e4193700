#pragma once

// The controller tables: the program's steering, pedal, follower, active-steering, lean and
// B-Vex pace settings, each converted from its byte (or copied raw from a float) as the
// console program derives its own copies at start. The session builds one per race; the
// rule tables and the force tables build their own with kind 0.
//
// Threads: a plain value; read from any thread once built.

#include "engine/base/ee_float.h"
#include "game/sim/rules/pedal_curve.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

using torv::ee::F;

struct PadTables {
    F wheel_slew;                                   // the 200-degree wheel's limit slew, radians a second
    std::array<std::array<F, 2>, 2> least_lock{};   // [steer kind 2][course kinds 2 and 3]
    std::array<F, 3> kind6_ratio{};                 // the 900-degree wheel's ratio per row
    F analog_jump;
    std::array<F, 6> ramps{};                       // accel, brake, side brake: up then down
    std::array<std::uint8_t, 9> settings{};
    std::array<PedalCurve, 3> pedal_curves{};       // 900-degree second row, wheel accel, wheel brake
    std::array<F, 3> gains{};                       // counter-steer limits, slide target, slip corrections
    std::array<F, 2> aid_speeds{};                  // at least 10 km/h
    std::uint32_t active_on = 0;                    // 0 off, 1 on unless the line flag, 2 on
    F active_gain;
    F active_damping;
    F active_max;
    std::uint32_t active_mode = 0;
    F active_window;
    std::array<F, 8> follower_gains{};
    std::array<F, 12> follower_rates{};
    std::array<std::uint32_t, 2> follower_fast{};
    std::array<F, 4> follower_speeds{};
    std::array<F, 12> follower_fast_rates{};
    std::array<F, 15> lean{};
    std::array<std::uint8_t, 5> pace_bytes{};       // shift factors of pace levels 0..4
};

static_assert(std::is_trivially_copyable_v<PadTables>);

// The tables of the program; all zero (curves of kind 0) for a program that does not serve
// the full edition's tables. Only `active_on` depends on `kind`: kind 2 turns it off.
PadTables pad_tables(const Program& program, std::uint8_t kind);

} // namespace kelv::sim::rules

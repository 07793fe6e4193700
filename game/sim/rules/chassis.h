#pragma once

// The chassis operations that the start and the session's placing call: the body axes, the
// ground frame and the wheels' camber and half track (ground_frame.h, suspension.h), and
// least forms of the hub offsets, wheel angles and wheel spin (no changes, angles 0), the
// bump part and the speed tables (zero).
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/suspension.h"
#include "game/sim/rules/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
struct Extra;
} // namespace kelv::sim

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::Vec3;
struct SteerExtra;

// A car's speed tables; value 14 to 16 are what the wheel spin takes.
struct SpeedTables {
    std::array<F, 17> values{};
};

void hub_offsets_xy(Car& car, const WheelLayout& layout);
void hub_offsets_z(Car& car, const WheelLayout& layout);
F wheel_angle(const Car& car, const SteerExtra& steer, const WheelLayout& layout, int wheel, F input);
void wheel_spin(Car& car, std::array<F, 4>& spins, const WheelLayout& layout, F a, std::uint8_t byte, F word, F b,
                F c);
BumpTables bump_tables(const Program& program, std::uint8_t surface);
SpeedTables speed_tables(const Program& program, std::uint8_t index);

} // namespace kelv::sim::rules

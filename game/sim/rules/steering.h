#pragma once

// Wheel steering: the steering tables read from the program, and the per-step turn of the
// car's steering command into each wheel's angle (the geometric or lean angle, a follower of
// the command, a steering offset that trails the direction of travel, and a compliance steer
// that yields to the side force). Console floats throughout; a wheel's group (its lever
// byte) indexes the two-entry arrays by its lowest bit.
//
// Threads: a plain value and plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;
struct SteerExtra;
struct TireExtra;
struct WheelLayout;

struct SteerTables {
    std::int32_t offset_mode = 0;  // 0 no offset, 1 added to the steer, 2 in place of it
    std::int32_t offset_scale = 0; // bit 0: the peak force scales the limit, bit 1 the push
    std::array<F, 2> offset_limit{}; // per group
    std::array<F, 2> offset_gain{};
    std::array<F, 2> offset_damping{};
    std::array<std::uint8_t, 24> offset_surface{}; // 1: the offset follows the steer (mode 2) or is 0
    std::uint8_t compliance_on = 0;
    F compliance_limit;
    F compliance_gain;
    F compliance_damping;
    torv::sim::exact::Table<2> compliance_input;
    torv::sim::exact::Table<2> compliance_dead;
    torv::sim::exact::Table<2> compliance_slope;
    std::array<F, 3> lean{}; // the lean-steer angle per lean class
};

// All zero for a program without the full edition's tables.
SteerTables steer_tables(const Program& program);

// The whole step for the layout's wheels: the angle, the follower, then the offsets when
// `offset_mode` is set and the compliance when `compliance_on` is.
void wheel_steer(Car& car, SteerExtra& steer, TireExtra& tire, const WheelLayout& layout, const SteerTables& tables);

// The geometric angle of wheel `wheel` (0..3) for the command: ratio and toe, or the rear
// steer; a wheel beyond the count gets the front toe alone.
F wheel_angle(const Car& car, const SteerExtra& steer, const WheelLayout& layout, int wheel, F command);
// The lean-steer angle of a leaning layout's wheel.
F lean_angle(const Car& car, const SteerExtra& steer, const WheelLayout& layout, const SteerTables& tables, int wheel);
// Advances the command follower; returns its angle step.
F follow_steer(const Car& car, SteerExtra& steer);
// The angle wheel `wheel`'s offset moves towards.
F offset_aim(const Car& car, const TireExtra& tire, const WheelLayout& layout, const SteerTables& tables, int wheel);
// Advances one wheel's offset (TireExtra's `steer_offset`) and its rate.
void steer_offset(const Car& car, SteerExtra& steer, TireExtra& tire, const WheelLayout& layout,
                  const SteerTables& tables, int wheel);
// Advances one wheel's compliance steer and adds it to the wheel's angle.
void compliance_steer(Car& car, SteerExtra& steer, const WheelLayout& layout, const SteerTables& tables, int wheel);

} // namespace kelv::sim::rules

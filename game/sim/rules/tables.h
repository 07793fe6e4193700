#pragma once

// The rule tables of the fourth game's car model, read once from the program tables and then
// passed read-only to the parameter conversion and to every car step. Members keep the order
// of the rule tables; for now they hold what the parameter conversion and the record build
// read, and tests fill them directly.
//
// Threads: a plain value; read from any thread once built.

#include "engine/base/ee_float.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

using torv::ee::F;

// The road's rolling table: a speed curve of up to eight points (m/s to factor) and one
// coefficient per road surface.
struct RoadTables {
    std::int16_t count = 0;
    std::array<F, 8> curve_speed{};
    std::array<F, 8> curve_factor{};
    std::array<F, 24> surface_coef{};
};

// The electric motor's tables; the record build reads only the capacity.
struct MotorTables {
    F capacity;
};

struct DriveTables {
    MotorTables motor;
};

// The aerodynamic constants; `reference` is the air factor.
struct AeroGlobals {
    F reference;
    F drag_keep;
    F downforce_keep;
    F rise_rate;
    F fall_rate;
};

struct Tables {
    RoadTables road;
    DriveTables drive;
    AeroGlobals aero;
};

} // namespace kelv::sim::rules

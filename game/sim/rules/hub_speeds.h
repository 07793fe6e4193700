#pragma once

// Hubs and speeds: where each hub sits against the body, how fast each hub and the car move
// over the ground frame, free-rolling wheels and undriven axles, the per-step speed
// bookkeeping (odometer, distances, wear counters, top and shown speed, a filtered
// acceleration), each wheel's speed ramp and the drawn spin and pose. `speed_tables` reads
// the car's tables for its course kind.
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()`; a wheel's lever
// end is its lever byte's lowest bit, its tyre end its axle byte's lowest bit, an axle's first
// wheel the byte's low two bits and a partner its low two bits (127: the wheel itself). The
// odometer is the u32 held in the bits of `odometer`. A spin whose step by 2π no longer
// changes it (2^27 and above) is left where the step stops changing it.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

using torv::ee::F;

// A car's speed tables for the course kind it races on.
struct SpeedTables {
    std::array<F, 9> condition{}; // entries 3, 5 and 7 cap the wear counters
    F wear_distance_cap;          // caps x408[0]
    std::uint32_t lean_on{};      // non-zero: the leaning layout's lean term
    std::uint32_t roll_on{};      // non-zero: the roll-rate term
    F lean_angle;
    F lean_offset;
    F pose_lift;
    F throttle_follow;
    F brake_follow;
    std::uint8_t short_wrap{}; // set: dist_total wraps at 8,000,000
};

// Block k (the course kind below 3, else 0) of the 120-byte blocks, the words beside them
// and the condition table. Never fails.
SpeedTables speed_tables(const Program& program, std::uint8_t course_kind);

void hub_offsets_xy(torv::sim::exact::Car& car, const WheelLayout& layout);
void hub_offsets_z(torv::sim::exact::Car& car, const WheelLayout& layout);
// speed, lat_speed and each wheel's hub_vx and hub_vy.
void hub_velocities(torv::sim::exact::Car& car, const WheelLayout& layout, const SpeedTables& tables, F lean_gain);
// Rim speeds of the wheels that are neither driven nor coupled, then the axle speeds.
void free_wheels(torv::sim::exact::Car& car, const WheelLayout& layout);
void speeds(torv::sim::exact::Car& car, SpeedExtra& extra, const WheelLayout& layout, const SpeedTables& tables,
            F lean_gain);
void speed_ramp(torv::sim::exact::Car& car, const WheelLayout& layout);
// `kind` 6 marks a special car; `view` is the Extra's four-float view array.
void wheel_spin(torv::sim::exact::Car& car, std::array<F, 4>& view, const WheelLayout& layout, F pose_lift,
                std::uint8_t kind, F lean_input, F throttle_follow, F brake_follow);

} // namespace kelv::sim::rules

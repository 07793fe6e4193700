#pragma once

// Road bumps, terrain and bump stops: the bump tables of one course kind (kept in the rule
// tables), the bump wave, each wheel's road bump height from the surface under it, the
// terrain measure with the suspension coordinates and the bump mask, and the bump nudge that
// lifts, rolls and pitches the body out of its bump stops after the attitude step.
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()`; a wheel's
// axle is its axle byte's lowest bit (the front for an uncounted wheel), its lever end its
// lever byte's lowest bit; surface indices of 24 and more take bump entry 0, materials their
// low five bits; zero divisors divide as the console does.
//
// Threads: a plain value and pure operations on the records passed; any thread.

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

struct BumpTables {
    std::array<F, 24> amplitude{};          // per bump entry; 0: no bumps
    std::array<F, 24> wave_number{};        // radians per unit of course distance
    std::array<std::uint8_t, 24> ramp{};    // non-zero: scaled by the wheel's speed ramp
    std::array<std::int8_t, 24> shape{};    // 1: the wave squared, keeping its sign
    std::array<std::uint32_t, 32> surface_flag{}; // per material (low five bits)
};

// Table kind 2 takes bump entry 5 from index 15. Never fails.
BumpTables bump_tables(const Program& program, std::uint8_t kind);

F bump_wave(int shape, F x, F z, F k);

// surface[i]: wheel i's surface index; material[i]: the material byte of its ground hit.
void road_bumps(torv::sim::exact::Car& car, const WheelLayout& layout, const BumpTables& bumps,
                const std::array<std::uint8_t, 4>& surface, const std::array<std::uint8_t, 4>& material);

// terrain, each wheel's normal cosine (BodyExtra::terrain), susp_x and bump_mask.
void terrain(torv::sim::exact::Car& car, BodyExtra& body, const WheelLayout& layout);

// acc with bit i set for each counted wheel whose susp_x lies below its axle's bump limit.
std::uint32_t bump_mask(const torv::sim::exact::Car& car, const WheelLayout& layout, std::uint32_t acc);

// The bump nudge's side values (left, right; none for kind 1) and end values (front, rear)
// of the wheels' penetrations for layout kinds 0 to 3 (kind 3 weighs its front pair by
// `front_share`); false, `out` zero, for any other kind.
struct StopShape {
    F left, right, front, rear;
    bool sides = true;
};
bool stop_shape(int kind, const std::array<F, 4>& pen, F rear_weight, F front_share, StopShape& out);

void bump_nudge(torv::sim::exact::Car& car, const BodyExtra& body, const WheelLayout& layout);

} // namespace kelv::sim::rules

#pragma once

// Pedal curves: a control's travel in 0..1 bent by one of three shapes set by a percentage
// (quadratic, square root, eighth power), odd-symmetric about 0; and the step that puts a
// brake pedal value on the car and its first four wheels. Console floats throughout.
//
// Threads: pure functions on the caller's values.

#include "engine/base/ee_float.h"

#include <cstddef>
#include <cstdint>

namespace torv::sim::exact {
struct Car;
}

namespace kelv::sim::rules {

struct WheelLayout;

// Four 32-bit words, the layout of the program's own curve table.
struct PedalCurve {
    std::uint32_t kind = 0;  // 1 quadratic, 2 square root, 3 eighth power; else the input as it is
    torv::ee::F shift;       // kinds 1 and 2: the input offset; kind 3: 0
    torv::ee::F offset;      // kinds 1 and 2: the constant through 0; kind 3: the linear share
    torv::ee::F gain;        // the main coefficient
};

static_assert(sizeof(PedalCurve) == 16);
static_assert(offsetof(PedalCurve, shift) == 4);
static_assert(offsetof(PedalCurve, offset) == 8);
static_assert(offsetof(PedalCurve, gain) == 12);

// The curve of a kind and a percentage; percentages above 100, and negative ones where the
// shape takes the unsigned value, count as 100. Any int gives finite coefficients.
PedalCurve pedal_curve_of(std::uint32_t kind, int percent);

// The curve's value at x, and its slope there (not sign-adjusted) when `slope` is not null.
torv::ee::F pedal_curve(const PedalCurve& curve, torv::ee::F x, torv::ee::F* slope);

// The car's brake pedal and the brake of wheels 0 .. min(wheel count, 4) - 1.
void brake_pedal(torv::sim::exact::Car& car, const WheelLayout& layout, torv::ee::F value);

} // namespace kelv::sim::rules

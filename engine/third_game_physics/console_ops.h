#pragma once

// The few console-float forms the hybrid drive's rules share beyond torv::ee: magnitude,
// doubling, a dot product, the exact integer conversion of the engine speed, and the
// release constants.
// Pure; any thread.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

#include <cstdint>

namespace torv::sim::exact {

using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kHalf;
inline constexpr F kOneAndHalf = 0x3FC00000u;

// |x|: the sign of a value whose exponent field is 0 stays as it is.
constexpr F magnitude(F x) { return ee::is_zero(x) ? x : F(x.bits & ee::kMaxMagnitude); }

// |x| with the sign bit cleared, zeros too: the form of the car step's magnitudes.
constexpr F unsigned_value(F x) { return x.bits & ee::kMaxMagnitude; }

// 2x as an exponent increment: a zero-exponent value gives the zero of its sign, field 255
// the largest magnitude of its sign.
constexpr F doubled(F x) {
    const std::uint32_t e = ee::exponent_field(x);
    if (e == 0) return x.bits & ee::kSignBit;
    if (e == 255) return (x.bits & ee::kSignBit) | ee::kMaxMagnitude;
    return x.bits + (1u << 23);
}

// Not zero and of that sign.
constexpr bool is_positive(F x) { return !ee::is_zero(x) && (x.bits & ee::kSignBit) == 0; }
constexpr bool is_negative(F x) { return !ee::is_zero(x) && (x.bits & ee::kSignBit) != 0; }

// axis . v, summed from +0 in x, y, z order, each product axis.c x v.c.
inline F along(const Vec3& axis, const Vec3& v) {
    const F x = ee::add(F{}, ee::mul(axis.x, v.x));
    const F y = ee::add(x, ee::mul(axis.y, v.y));
    return ee::add(y, ee::mul(axis.z, v.z));
}

// The 16-bit engine speed as a console float (exact).
inline F rpm_value(const Car& car) { return ee::from_int(car.rpm); }

// The hybrid drive's constants of the release that the car's rule "the soft doubles" follows:
// the second set from a release above 5 on.
struct HybridConstants {
    F power_factor;    // power from torque x rpm
    F torque_factor;   // torque from power / rpm
    F recovery_factor; // braking recovery
    F slow_wheel;
    F two_pi;
    F gravity;
    F power_unit;
    F divisor;
};

inline constexpr HybridConstants kHybridEarly{0x38DBC304u, 0x46151B5Eu, 0x3A832920u, 0x3E8E38E4u,
                                              0x40C90FDBu, 0x411CCCCDu, 0x44330CCDu, 0x4230851Eu};
inline constexpr HybridConstants kHybridLate{0x38DBC307u, 0x46151B5Cu, 0x3A832923u, 0x3E8E38E3u,
                                             0x40C90FDAu, 0x411CCCCCu, 0x44330CCCu, 0x4230851Eu};

inline const HybridConstants& hybrid_constants(const Behaviour& b) { return late_constants(b) ? kHybridLate : kHybridEarly; }

// One frame's length: 1/50 at 50 steps a second, else 1/60 as the release writes it.
inline F frame_step(const Behaviour& b) {
    if (b.steps_per_second == 50) return F{0x3CA3D70Au};
    return late_constants(b) ? ee::constants::kStep : F{0x3C888889u};
}

} // namespace torv::sim::exact

#pragma once

// The vector unit's share of the effect geometry, bit for bit on console floats: its
// multiply-add (a product that overflows replaces the running sum), its degree sine and
// cosine (a half-turn reduction and an odd series), and the affine matrix the sparks pose a
// car's body with. A point maps to x x_axis + y y_axis + z z_axis + origin; the axes are the
// images of the unit axes. Pure; any thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// acc + x y; the clamped product alone when x y overflows.
inline F vu0_madd(F acc, F x, F y) {
    const F p = ee::mul(x, y);
    if ((p.bits & ee::kMaxMagnitude) != ee::kMaxMagnitude) [[likely]]
        return ee::add(acc, p);
    ee::Flags flags;
    ee::mul(x, y, &flags);
    return flags.overflow ? p : ee::add(acc, p);
}

// Degrees in; the sine goes to `sine` first, then the cosine to `cosine`.
void vu0_sin_cos(F angle, F& sine, F& cosine);

struct Vu0Matrix {
    Vec3 x_axis, y_axis, z_axis, origin;

    static Vu0Matrix identity();
    Vec3 point(F x, F y, F z) const;
    // origin = point(x, y, z), worked out from the matrix as it was.
    void translate(F x, F y, F z);
    // The axes turn by the angle in degrees; origin stays.
    void rotate_x(F degrees);
    void rotate_y(F degrees);
    void rotate_z(F degrees);
};

} // namespace torv::sim::exact

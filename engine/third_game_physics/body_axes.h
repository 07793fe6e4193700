#pragma once

// The body's three axes from its three angles, the products grouped as the console forms
// them: (cos heading x sin roll) and (sin heading x sin roll) once, then times the pitch's
// sine or cosine. Sine and cosine are torv::ee::sin and torv::ee::cos. Pure; any thread.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// The forward, lateral and up axes of the angles; the three outputs are distinct objects.
void euler_axes(F pitch, F roll, F heading, Vec3& forward, Vec3& lateral, Vec3& upward);

// euler_axes of the car's pitch, roll and heading into its fwd, lat and up.
void body_axes(Car& car);

} // namespace torv::sim::exact

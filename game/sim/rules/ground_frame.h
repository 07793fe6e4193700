#pragma once

// The body's axes from its three angles, the points under which the road is queried for each
// wheel, and the ground frame fitted to the wheels' ground heights (the ground pitch, roll,
// position and axes). Vectors of the car record have z up; the ground records hold course
// points (x, height, −y of the car's frame).
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()` (so `wheels` 0
// queries nothing and fits heights of 0); a wheel's end is its axle byte's lowest bit; a
// layout kind above 3 leaves the ground pitch, roll and height as they were.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

namespace kelv::sim::rules {

using torv::ee::F;

// fwd = (-sh x cp, ch x cp, sp); lat = (ch x cr - (sh x sp) x sr, sh x cr + (ch x sp) x sr,
// -cp x sr); up = (ch x sr + (sh x sp) x cr, sh x sr - (ch x sp) x cr, cp x cr).
void body_axes(F pitch, F roll, F heading, torv::sim::exact::Vec3& fwd, torv::sim::exact::Vec3& lat,
               torv::sim::exact::Vec3& up);

// How far below the hub, along the body's up axis, the wheel sits at rest:
// ((-x_static) - (tire_radius - sidewall)) + offset of the wheel's end (the front for a wheel
// the layout does not count).
F rest_drop(const torv::sim::exact::Car& car, const BodyExtra& body, const WheelLayout& layout, int wheel);

// Writes g.x, g.h and g.z of every counted wheel: its hub dropped by the rest drop.
void query_points(torv::sim::exact::Car& car, const BodyExtra& body, const WheelLayout& layout);

// Writes ground_pos, ground_pitch and ground_roll by the layout kind (0 two axles of two,
// 1 a leaning two-wheeler, 2 one wheel ahead, 3 one wheel behind), then the ground axes.
void ground_frame(torv::sim::exact::Car& car, const WheelLayout& layout);

} // namespace kelv::sim::rules

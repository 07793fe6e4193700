#pragma once

// What a car looks like between two race steps: a blend of its state before a step (a) and
// after it (b), and the small quaternion toolkit that the blend and the online cars use.
// Host single precision throughout.
//
// Threads: pure functions; any thread.

#include "engine/third_game_race/sim_quat.h"
#include "engine/third_game_race/sim_vec.h"
#include "engine/third_game_race/vehicle_records.h"

namespace torv::race {

// The identity when the length is 0 or less.
sim::Quat normalize(const sim::Quat& q);
// The shorter way round; t is not clamped.
sim::Quat slerp(const sim::Quat& a, const sim::Quat& b, float t);
// The Hamilton product a b.
sim::Quat quat_mul(const sim::Quat& a, const sim::Quat& b);
// v turned by the unit quaternion q.
sim::Vec3 rotate(const sim::Quat& q, const sim::Vec3& v);
// A turn about the vertical (y) axis.
sim::Quat quat_from_yaw(float yaw);
// How far a wheel turned from a to b: its own last step corrected to the nearest whole turn
// when the two agree within 0.01, else the angle's change wrapped into -pi .. pi.
float spin_change(const sim::WheelState& a, const sim::WheelState& b);
// The state at fraction t (clamped to 0 .. 1, NaN counting as 0) of the way from a to b;
// members that do not blend keep b's values.
sim::VehicleState interpolate(const sim::VehicleState& a, const sim::VehicleState& b, float t);

} // namespace torv::race

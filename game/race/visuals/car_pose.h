#pragma once

// Matrices that place a presented car's body and wheels, and the blend of two presented states
// for drawing between simulation steps. Host float; matrices are column-major with the
// translation in the fourth column. Pure; any thread.

#include "engine/render/render_math.h"
#include "game/race/visuals/car_figures.h"
#include "game/sim/state/simulation.h"

namespace kelv::race {

using WheelState = CarState::Wheel;

// Columns side, up, -ahead and the position raised so that the wheel centres sit, on average,
// a tyre radius less the ride height (plus each wheel's offset) above it; bit 0 of `flags`
// keeps the position as given.
torv::render::Mat4 body_matrix(const CarState& state, const CarSpec& spec);
// Wheel 0 front left to 3 rear right: the outer face of its tyre, steered but not rolling.
torv::render::Mat4 wheel_frame(const CarState& state, const CarSpec& spec, int wheel);
// The frame rolled and scaled by the rim radius; right wheels end with a half turn about y.
torv::render::Mat4 wheel_matrix(const CarState& state, const CarSpec& spec, int wheel);
// The wheel turns more than 5 degrees in one frame.
bool wheel_turning(const WheelState& wheel, float frame_time);
// The state at fraction t of the way from a to b: b's fields, with position, axes, wheel
// places, steering, rolling and height offsets (and the lap distance within one lap) blended.
CarState blend_states(const CarState& a, const CarState& b, float t);

} // namespace kelv::race

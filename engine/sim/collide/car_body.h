#pragma once

// A collision body's inputs taken from its car before a collision step.

#include "engine/sim/collide/body.h"
#include "engine/sim/exact/car.h"

#include <cstdint>

namespace torv::sim::collide::exact {

// Place, velocity, heading, yaw rate and road segment, into a body of either form.
template <typename AnyBody>
void take_motion(AnyBody& b, const torv::sim::exact::Car& c) {
    b.pos_x = c.pos.x;
    b.pos_y = c.pos.y;
    b.pos_z = c.pos.z;
    b.in_vel_x = c.vel.x;
    b.in_vel_y = c.vel.y;
    b.in_vel_z = c.vel.z;
    b.road_seg = c.road_seg;
    b.heading = c.heading;
    b.in_yaw_rate = c.yaw_rate;
}

// The motion and the step's own inputs: step length, steering, ghost and control, and where
// the hit rumble goes.
inline void take_car(Body& b, torv::sim::exact::Car& c) {
    take_motion(b, c);
    b.in_dt = c.dt;
    b.steer_pct = c.steer_pct;
    b.ghost = c.ghost != 0 ? 1 : 0;
    b.control = static_cast<std::uint8_t>(c.control);
    b.rumble_out = &c.hit_rumble;
}

} // namespace torv::sim::collide::exact

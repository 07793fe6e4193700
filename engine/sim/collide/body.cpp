/*
 * Instantiates the body_ops.h templates for CoreForm; build sets the radii that pair_tables turns
 * into the table reach_sq reads.
 */
#include "engine/sim/collide/body.h"

#include "engine/sim/collide/body_ops.h"

namespace torv::sim::collide::exact {

// Clearing the body also zeroes its reach_sq table, so pair_tables must follow.
void build(Body& body, F front, F rear, F width, F mass, F yaw_inertia, int index) {
    ops::build<CoreForm>(body, front, rear, width, mass, yaw_inertia, index);
}

void pair_tables(std::vector<Body>& bodies) { ops::pair_tables<CoreForm>(bodies); }

F reach_sq(const Body& a, int j, const Body& b) { return ops::reach_sq<CoreForm>(a, j, b); }

namespace fn {

// Only the first call after build turns the corners from the pose; later calls copy their last end
// positions.
void init(Body& body, F dt) { ops::init<CoreForm>(body, dt); }
void enable(Body& body, bool on) { ops::enable<CoreForm>(body, on); }
void reset_hit(Body& body) { ops::reset_hit(body); }
void commit(Body& body) { ops::commit<CoreForm>(body); }
F wrap_heading(F heading, const Behaviour& rules) { return ops::wrap_heading(heading, rules); }
// With a null rumble_out the timers and peak still advance.
void effects(Body& body) { ops::effects<CoreForm>(body, body.rumble_out); }
void end_pose(Body& body) { ops::end_pose(body); }
void start_points(Body& body) { ops::start_points(body); }
void end_points(Body& body) { ops::end_points(body); }
void shift(Body& body, F dx, F dy) { ops::shift(body, dx, dy); }

} // namespace fn

} // namespace torv::sim::collide::exact

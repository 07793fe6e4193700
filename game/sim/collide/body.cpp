#include "game/sim/collide/body.h"

#include "engine/sim/collide/body_ops.h"

namespace kelv::sim::collide {

namespace ops = torv::sim::collide::ops;

void build(Body& body, int index, F front, F rear, F width, F mass, F yaw_inertia) {
    ops::build<FullForm>(body, front, rear, width, mass, yaw_inertia, index);
}

void pair_tables(std::vector<Body>& bodies) { ops::pair_tables<FullForm>(bodies); }

void init(Body& body, F dt) { ops::init<FullForm>(body, dt); }
void enable(Body& body, bool on) { ops::enable<FullForm>(body, on); }
void reset_hit(Body& body) { ops::reset_hit(body); }
void commit(Body& body) { ops::commit<FullForm>(body); }
F wrap_heading(F heading) { return ops::wrap_heading(heading, FullForm::kRules); }
void effects(Body& body, F* rumble_out) { ops::effects<FullForm>(body, rumble_out); }
void end_pose(Body& body) { ops::end_pose(body); }
void start_points(Body& body) { ops::start_points(body); }
void end_points(Body& body) { ops::end_points(body); }
void shift(Body& body, F dx, F dy) { ops::shift(body, dx, dy); }

} // namespace kelv::sim::collide

#include "game/sim/collide/step_all.h"

#include "engine/sim/collide/step_ops.h"
#include "game/sim/collide/pair.h"
#include "game/sim/collide/push_out.h"
#include "game/sim/collide/wall_response.h"
#include "game/sim/collide/wall_sweep.h"

#include <cstddef>
#include <stdexcept>

namespace kelv::sim::collide {

namespace ops = torv::sim::collide::ops;

namespace {

struct FullStep {
    using Body = collide::Body;
    using Form = FullForm;
    std::vector<Body>& bodies;
    const std::vector<CarIn>& inputs;
    const Walls& walls;
    std::vector<Hit>* hits;

    Body& at(int i) { return bodies[static_cast<std::size_t>(i)]; }
    const CarIn& in(int i) const { return inputs[static_cast<std::size_t>(i)]; }
    void start(int i) {
        init(at(i), in(i).dt);
        enable(at(i), (in(i).ghost & 1) == 0);
    }
    void persist_hold(int i) {
        ops::persist<FullForm>(bodies, i);
        ops::hold<true>(at(i), walls.points.data(), walls.points.size());
    }
    bool wall_sweep(int i) { return collide::wall_sweep(at(i), walls); }
    void pair_sweep(int i, int j) { collide::pair_sweep(bodies, i, j); }
    void separate(int i, int j) { collide::separate(bodies, i, j); }
    void pair_response(int i) { collide::pair_response(bodies, i, hits); }
    void point_response(int i) { collide::point_response(at(i), walls, hits); }
    void corner_response(int i) { collide::corner_response(at(i), walls, hits); }
    void sensor_check(int i, F t) { ops::sensor_check<FullForm>(at(i), t); }
    void finish(int i, F t) {
        Body& b = at(i);
        const CarIn& c = in(i);
        ops::nudge_full<FullForm>(b, t, c.may_nudge, c.steer);
        push_out(b, walls);
        commit(b);
        effects(b, c.rumble_out);
    }
};

} // namespace

void step_all(std::vector<Body>& bodies, const std::vector<CarIn>& inputs, const Walls& walls, std::vector<Hit>* hits) {
    if (inputs.size() < bodies.size())
        throw std::invalid_argument("collision step: fewer car inputs than bodies");
    FullStep s{bodies, inputs, walls, hits};
    ops::run_step(s, bodies, 2);
}

} // namespace kelv::sim::collide

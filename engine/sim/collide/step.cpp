/*
 * Binds the core form's operations to the shared step order in ops::run_step, while the wall-only
 * step walks a similar order itself for one body. A pass that finds a hit advances to it and
 * answers it, and the time of the last answered hit reaches the stuck check at the end.
 */
#include "engine/sim/collide/step.h"

#include "engine/sim/collide/course.h"
#include "engine/sim/collide/pair.h"
#include "engine/sim/collide/push_out.h"
#include "engine/sim/collide/step_ops.h"
#include "engine/sim/collide/wall_response.h"
#include "engine/sim/collide/wall_sweep.h"

#include <cstddef>

namespace torv::sim::collide::exact {

namespace {

int pass_count(int passes) { return passes < 1 ? 0 : passes == 1 ? 1 : 2; }

// The stuck check may change the yaw rate and end pose, so it comes before the push-out, which
// corrects that pose ahead of the commit.
void finish(Body& b, F t) {
    fn::stuck(b, t);
    fn::push_out(b);
    fn::commit(b);
    fn::effects(b);
}

struct CoreStep {
    using Body = exact::Body;
    using Form = CoreForm;
    std::vector<Body>& bodies;
    std::vector<Response>* responses;

    Body& at(int i) { return bodies[static_cast<std::size_t>(i)]; }
    void start(int i) {
        fn::init(at(i), at(i).in_dt);
        fn::enable(at(i), at(i).ghost == 0);
    }
    void persist_hold(int i) {
        fn::persist(bodies, i);
        fn::hold(at(i));
    }
    bool wall_sweep(int i) { return fn::wall_sweep(at(i)); }
    void pair_sweep(int i, int j) { fn::pair_sweep(bodies, i, j); }
    void separate(int i, int j) { fn::separate(bodies, i, j); }
    void pair_response(int i) { fn::pair_response(bodies, i, responses); }
    void point_response(int i) { fn::point_response(at(i), responses); }
    void corner_response(int i) { fn::corner_response(at(i), responses); }
    void sensor_check(int, F) {}
    void finish(int i, F t) { exact::finish(at(i), t); }
};

} // namespace

void step_all(std::vector<Body>& bodies, std::vector<Response>* responses, int passes) {
    CoreStep s{bodies, responses};
    ops::run_step(s, bodies, pass_count(passes));
}

void step_walls(std::vector<Body>& bodies, int index, std::vector<Response>* responses, int passes) {
    if (index < 0 || static_cast<std::size_t>(index) >= bodies.size()) return;
    Body& b = bodies[static_cast<std::size_t>(index)];
    const int n = pass_count(passes);
    fn::init(b, b.in_dt);
    fn::enable(b, false);
    F last = F(k::one);
    const auto sweep = [&] {
        fn::persist(bodies, index);
        fn::hold(b);
        // The persistence and hold may shift the start pose and change the velocity, so the end
        // pose is computed after them and before the sweep.
        fn::end_pose(b);
        fn::reset_hit(b);
        return fn::wall_sweep(b);
    };
    if (n >= 1) {
        bool hit = sweep();
        for (int pass = 1;; ++pass) {
            if (!hit) {
                fn::sensor_check(b, F(k::two));
                break;
            }
            const F t = b.hit_time;
            // Must precede the advance, which changes t_done: with t_done 0, t_end 1, sensor_time
            // 0.25 and a hit at 0.5, the crossing at 0.25 is noted; afterwards it would come out
            // at 0.625.
            fn::sensor_check(b, t);
            fn::advance(b, t);
            if (CoreForm::on(b.hit_point)) fn::point_response(b, responses);
            else fn::corner_response(b, responses);
            last = t;
            if (pass >= n) break;
            hit = sweep();
        }
    }
    finish(b, last);
}

namespace fn {

void persist(std::vector<Body>& bodies, int i) { ops::persist<CoreForm>(bodies, i); }

void hold(Body& body) {
    if (!body.course) return;
    ops::hold<false>(body, body.course->walls(), body.course->wall_count());
}

void stuck(Body& b, F t) {
    const Behaviour& rules = b.behaviour;
    // Below 3 the nudge needs neither zero control nor a wall contact, only the speed and time
    // tests.
    if (release_of(rules, Rule::stuck_nudge) >= 3) {
        if (b.control != 0) return;
        if (!ops::touches_wall<CoreForm>(b)) return;
    }
    // The limits are neighbouring floats near 0.1: t equal to 0x3DCCCCCC passes only under the
    // first.
    const F limit = release_of(rules, Rule::soft_doubles) <= 5 ? F(0x3DCCCCCDu) : F(0x3DCCCCCCu);
    if (!ops::stuck_slow_early(b, t, limit)) return;
    // A steer_pct of 50 gives 50 / 100 x 20 = 10, so the yaw rate gains 10 x dt.
    const F s = ee::from_int(b.steer_pct);
    const F a = ee::div(s, F(0x42C80000u)) * F(0x41A00000u);
    const F d = a * b.dt;
    b.yaw_rate = b.yaw_rate + d;
    end_pose(b);
}

void advance(Body& body, F t) { ops::advance(body, t); }
void sensor_check(Body& body, F t) { ops::sensor_check<CoreForm>(body, t); }

} // namespace fn

} // namespace torv::sim::collide::exact

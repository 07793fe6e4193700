// Cost of the collision body operations a step runs for every car: the end pose (moves, box
// and the end positions of the corners), the start positions beside a host-float form of the
// same turn with sinf and cosf and the console sincos alone, and the per-step start, commit (with its heading division) and
// feel values of one body. Bodies rotate through 64 poses so no result cache serves them all.

#include "engine/sim/collide/body.h"

#include "engine/base/ee_math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace torv::sim::collide::exact;
using torv::ee::F;

F f(double v) { return torv::ee::from_host(static_cast<float>(v)); }

std::vector<Body> bodies() {
    std::mt19937 rng(116);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Body> out(64);
    for (Body& b : out) {
        b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
        build(b, f(2.2 + 0.3 * u(rng)), f(2.1 + 0.3 * u(rng)), f(1.8 + 0.2 * u(rng)), f(1200), f(1500), 0);
        b.pos_x = b.from_x = f(1000 * u(rng));
        b.pos_y = b.from_y = f(1000 * u(rng));
        b.heading = b.from_heading = f(40 * u(rng));
        b.vel_x = b.in_vel_x = f(60 * u(rng));
        b.vel_y = b.in_vel_y = f(60 * u(rng));
        b.yaw_rate = b.in_yaw_rate = f(2 * u(rng));
        b.dt = f(1.0 / 60);
        b.t_end = f(1);
        b.impact = f(0.5 + 0.5 * u(rng));
        fn::start_points(b);
    }
    return out;
}

void EndPose(benchmark::State& state) {
    auto all = bodies();
    std::size_t i = 0;
    for (auto _ : state) {
        Body& b = all[i++ & 63];
        fn::end_pose(b);
        benchmark::DoNotOptimize(b.points[7].to_y);
    }
}
BENCHMARK(EndPose);

void StartPoints(benchmark::State& state) {
    auto all = bodies();
    std::size_t i = 0;
    for (auto _ : state) {
        Body& b = all[i++ & 63];
        fn::start_points(b);
        benchmark::DoNotOptimize(b.points[7].from_y);
    }
}
BENCHMARK(StartPoints);

// The same turn of the eight corners in host floats.
void StartPointsHostFloat(benchmark::State& state) {
    auto all = bodies();
    struct Host {
        float x[8], y[8], px, py, heading, out_x[8], out_y[8];
    };
    std::vector<Host> hosts(all.size());
    for (std::size_t k = 0; k < all.size(); ++k) {
        for (int c = 0; c < 8; ++c) {
            hosts[k].x[c] = torv::ee::to_host(all[k].points[c].x);
            hosts[k].y[c] = torv::ee::to_host(all[k].points[c].y);
        }
        hosts[k].px = torv::ee::to_host(all[k].from_x);
        hosts[k].py = torv::ee::to_host(all[k].from_y);
        hosts[k].heading = torv::ee::to_host(all[k].from_heading);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        Host& h = hosts[i++ & 63];
        const float s = std::sin(h.heading), c = std::cos(h.heading);
        for (int k = 0; k < 8; ++k) {
            h.out_x[k] = ((c * h.x[k]) - (s * h.y[k])) + h.px;
            h.out_y[k] = ((s * h.x[k]) + (c * h.y[k])) + h.py;
        }
        benchmark::DoNotOptimize(h.out_y[7]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(StartPointsHostFloat);

// The console sine and cosine that start_points takes once.
void SinCosAlone(benchmark::State& state) {
    auto all = bodies();
    std::size_t i = 0;
    for (auto _ : state) {
        F s, c;
        torv::ee::sincos(all[i++ & 63].from_heading, s, c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(SinCosAlone);

// init, commit and effects of one placed body, a step's share outside the passes.
void InitCommitEffects(benchmark::State& state) {
    auto all = bodies();
    for (Body& b : all) b.placed = 1;
    F rumble{};
    std::size_t i = 0;
    for (auto _ : state) {
        Body& b = all[i++ & 63];
        b.rumble_out = &rumble;
        fn::init(b, f(1.0 / 60));
        b.to_x = b.from_x;
        b.to_y = b.from_y;
        b.to_heading = F(b.from_heading.bits ^ 0x00000100u);
        fn::commit(b);
        b.impact = b.vel_x;
        fn::effects(b);
        benchmark::DoNotOptimize(b.heading);
    }
}
BENCHMARK(InitCommitEffects);

} // namespace

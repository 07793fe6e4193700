// Also the wall sweep of one body over 30 nearby walls without a hit in both forms beside a
// host-float form of the same tests, the full form's cell query and the core form's grid
// query over 3 x 3 cells, each with its allocations per call.
//
// Cost of the collision body operations a step runs for every car: the end pose (moves, box
// and the end positions of the corners), the start positions beside a host-float form of the
// same turn with sinf and cosf and the console sincos alone, and the per-step start, commit (with its heading division) and
// feel values of one body. Bodies rotate through 64 poses so no result cache serves them all.

#include "engine/sim/collide/body.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/collide/wall_sweep.h"
#include "game/sim/collide/wall_sweep.h"
#include "bench/allocation_count.h"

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


// 30 wall corners of 30 lines along the plane y through the body, which moves along them:
// every line meets the swept box, each is a candidate and none is hit.
std::vector<torv::course::WallPoint> lines() {
    std::vector<torv::course::WallPoint> pts;
    for (int i = 0; i < 30; ++i) {
        const float x = -0.45f + 0.03f * static_cast<float>(i);
        pts.push_back({{x, 0, 40}, 2u | 1u << 16});
        pts.push_back({{x, 0, -40}, static_cast<std::uint16_t>(-2)});
    }
    return pts;
}

// A closed ring of 30 wall points, for the grid query.
std::vector<torv::course::WallPoint> ring() {
    std::vector<torv::course::WallPoint> pts;
    for (int i = 0; i < 30; ++i) {
        const double a = 2 * 3.14159265358979 * i / 30;
        const std::uint32_t link = i == 0 ? 30u : i == 29 ? static_cast<std::uint16_t>(-30) : 0u;
        pts.push_back({{static_cast<float>(12 * std::cos(a)), 0, static_cast<float>(-12 * std::sin(a))}, link | 1u << 16});
    }
    return pts;
}

template <class Body>
void moving(Body& b) {
    torv::sim::collide::exact::Body shape;
    shape.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
    build(shape, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 0);
    for (int k = 0; k < 8; ++k) {
        b.points[k].from_x = shape.points[k].x;
        b.points[k].from_y = shape.points[k].y;
        b.points[k].to_x = shape.points[k].x;
        b.points[k].to_y = shape.points[k].y + f(0.5);
    }
    b.t_end = f(1);
    b.sensor_time = f(2);
}

template <class Sweep>
void count_allocations(benchmark::State& state, Sweep&& sweep) {
    sweep(); // the candidate list grows once
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        benchmark::DoNotOptimize(sweep());
        allocations += allocation_count() - before;
    }
    state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void WallSweepCore(benchmark::State& state) {
    torv::course::Road road;
    road.wall_points = lines();
    road.grid.xs = {-100, 100};
    road.grid.zs = {-100, 100};
    road.grid.cell_refs = {0, 30};
    for (int i = 0; i < 30; ++i) road.grid.refs.push_back({0, static_cast<std::uint16_t>(2 * i)});
    const torv::sim::CourseCollision course(road);
    Body b;
    moving(b);
    b.course = &course;
    b.road_seg = -1;
    std::vector<int> cand;
    course.wall_candidates(f(-2), f(-3), f(2), f(3), -1, cand);
    if (cand.size() != 30 || fn::wall_sweep(b)) state.SkipWithError("not 30 candidates without a hit");
    count_allocations(state, [&] { return fn::wall_sweep(b); });
}
BENCHMARK(WallSweepCore);

kelv::course::Runway runway_of(const std::vector<torv::course::WallPoint>& pts, int step) {
    kelv::course::Runway r;
    for (const auto& p : pts)
        r.walls.push_back({p.position.x, p.position.y, p.position.z, static_cast<std::int16_t>(p.run & 0xFFFF),
                           {static_cast<std::uint8_t>(p.run >> 16), 0}});
    for (std::size_t i = 0; i < pts.size(); i += static_cast<std::size_t>(step))
        r.wall_list.push_back(static_cast<std::int16_t>(i));
    kelv::course::Runway::Triangle t;
    t.wall_refs = static_cast<std::uint32_t>(r.wall_list.size()) << 24;
    r.triangles.push_back(t);
    return r;
}

void WallSweepFull(benchmark::State& state) {
    const kelv::sim::collide::Walls walls(runway_of(lines(), 2), nullptr);
    kelv::sim::collide::Body b;
    moving(b);
    b.road_seg = 0;
    std::vector<int> cand;
    walls.each(0, f(-2), f(-3), f(2), f(3), cand);
    if (cand.size() != 30 || kelv::sim::collide::wall_sweep(b, walls)) state.SkipWithError("not 30 candidates without a hit");
    count_allocations(state, [&] { return kelv::sim::collide::wall_sweep(b, walls); });
}
BENCHMARK(WallSweepFull);

// The same reset, box, tests and choice in host floats over the same 30 walls.
void WallSweepHostFloat(benchmark::State& state) {
    struct Wall {
        float x, y;
        int next, flags;
    };
    std::vector<Wall> walls;
    for (const auto& p : lines()) walls.push_back({p.position.x, -p.position.z, 0, static_cast<int>(p.run >> 16)});
    for (int i = 0; i < 60; ++i) walls[i].next = i ^ 1;
    Body shape;
    moving(shape);
    float x0[8], y0[8], x1[8], y1[8], ht[8], et[8];
    for (int k = 0; k < 8; ++k) {
        x0[k] = torv::ee::to_host(shape.points[k].from_x);
        y0[k] = torv::ee::to_host(shape.points[k].from_y);
        x1[k] = torv::ee::to_host(shape.points[k].to_x);
        y1[k] = torv::ee::to_host(shape.points[k].to_y);
    }
    std::vector<int> cand;
    auto sweep = [&] {
        for (int k = 0; k < 8; ++k) ht[k] = et[k] = 2.0f;
        float lo_x = x0[0], hi_x = x0[0], lo_y = y0[0], hi_y = y0[0];
        for (int k = 0; k < 8; ++k) {
            lo_x = std::min({lo_x, x0[k], x1[k]});
            hi_x = std::max({hi_x, x0[k], x1[k]});
            lo_y = std::min({lo_y, y0[k], y1[k]});
            hi_y = std::max({hi_y, y0[k], y1[k]});
        }
        benchmark::DoNotOptimize(lo_x + hi_x + lo_y + hi_y);
        cand.clear();
        for (int i = 0; i < 30; ++i) cand.push_back(2 * i);
        for (int i : cand) {
            const Wall& P = walls[i];
            const Wall& Q = walls[P.next];
            const float dx = Q.x - P.x, dy = Q.y - P.y;
            for (int k = 0; k < 8; ++k) {
                const float s1 = dx * (y1[k] - P.y) - dy * (x1[k] - P.x);
                if (!(s1 < 0)) continue;
                const float s0 = dx * (y0[k] - P.y) - dy * (x0[k] - P.x);
                if (!(s0 > 0)) continue;
                const float mx = x1[k] - x0[k], my = y1[k] - y0[k];
                if (mx * (y0[k] - P.y) - my * (x0[k] - P.x) < 0) continue;
                if (mx * (y0[k] - Q.y) - my * (x0[k] - Q.x) > 0) continue;
                const float t = s0 / (s0 - s1);
                if (t < ht[k]) ht[k] = t;
            }
            if (!(P.flags & 1)) continue;
            for (int k = 0; k < 8; ++k) {
                const int j = (k + 1) & 7;
                const float e1 = (x1[j] - x1[k]) * (P.y - y1[k]) - (y1[j] - y1[k]) * (P.x - x1[k]);
                if (!(e1 > 0)) continue;
                const float e0 = (x0[j] - x0[k]) * (P.y - y0[k]) - (y0[j] - y0[k]) * (P.x - x0[k]);
                if (!(e0 < 0)) continue;
                const float amx = x1[k] - x0[k], amy = y1[k] - y0[k], bmx = x1[j] - x0[j], bmy = y1[j] - y0[j];
                const float nx = x0[j] - x0[k], ny = y0[j] - y0[k];
                const float ka = amx * ny - amy * nx, kb = bmx * ny - bmy * nx;
                const float c = amx * (P.y - y0[k]) - amy * (P.x - x0[k]);
                const float g = bmx * (P.y - y0[j]) - bmy * (P.x - x0[j]);
                if ((ka < 0 && (c > 0 || g > 0)) || (kb < 0 && (c < 0 || g < 0)) || c < 0 || g > 0) continue;
                const float t = e0 / (e0 - e1);
                if (t < et[k]) et[k] = t;
            }
        }
        float best = 2.0f;
        for (int k = 0; k < 8; ++k) best = std::min({best, ht[k], et[k]});
        return best < 2.0f;
    };
    if (sweep()) state.SkipWithError("the ring is hit");
    count_allocations(state, sweep);
}
BENCHMARK(WallSweepHostFloat);

void WallsEach(benchmark::State& state) {
    const kelv::sim::collide::Walls walls(runway_of(lines(), 2), nullptr);
    std::vector<int> out;
    count_allocations(state, [&] {
        out.clear();
        walls.each(0, f(-3), f(-3), f(3), f(3), out);
        return out.size();
    });
    state.counters["entries"] = 30;
}
BENCHMARK(WallsEach);

// A wall grid of 10-unit cells, each holding 4 walls of section 0 and 2 of section 1; the
// box [15, 19] widened by 8 covers 3 x 3 cells.
void WallCandidates(benchmark::State& state) {
    torv::course::Road road;
    road.wall_points = ring();
    road.segments.resize(2);
    road.segments[0].links = {1};
    for (int i = 0; i <= 6; ++i) {
        road.grid.xs.push_back(10.0f * i);
        road.grid.zs.push_back(10.0f * i);
    }
    for (int c = 0; c < 36; ++c) {
        road.grid.cell_refs.push_back(static_cast<std::uint32_t>(road.grid.refs.size()));
        for (int e = 0; e < 6; ++e)
            road.grid.refs.push_back({static_cast<std::uint16_t>(e < 4 ? 0 : 1), static_cast<std::uint16_t>((c + e) % 30)});
    }
    road.grid.cell_refs.push_back(static_cast<std::uint32_t>(road.grid.refs.size()));
    const torv::sim::CourseCollision course(road);
    std::vector<int> out;
    count_allocations(state, [&] {
        out.clear();
        course.wall_candidates(f(15), f(15), f(19), f(19), 0, out);
        return out.size();
    });
    state.counters["candidates"] = static_cast<double>(out.size());
}
BENCHMARK(WallCandidates);

} // namespace

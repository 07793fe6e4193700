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

#include <algorithm>
#include <cmath>
#include <random>
#include <type_traits>
#include <vector>

namespace {

using namespace torv::sim::collide::exact;
using torv::ee::F;

// The double is rounded to a host float before it is turned into F, so a constant written here has
// single precision: f(1.0 / 60) is the float nearest 1/60, with the bits 0x3C888889.
F f(double v) { return torv::ee::from_host(static_cast<float>(v)); }

// Gives every caller the same 64 bodies, since the generator starts from a fixed seed. The count
// has to stay a power of two: the loops pick a body with i++ & 63, which runs 0 to 63 and then
// returns to 0.
std::vector<Body> bodies() {
    std::mt19937 rng(116);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Body> out(64);
    for (Body& b : out) {
        b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
        build(b, f(2.2 + 0.3 * u(rng)), f(2.1 + 0.3 * u(rng)), f(1.8 + 0.2 * u(rng)), f(1200), f(1500), 0);
        // One draw feeds both the body's pose and the from pose of the step. The operations are
        // timed one by one, so the from fields are filled here by hand and agree with pos and
        // heading.
        b.pos_x = b.from_x = f(1000 * u(rng));
        b.pos_y = b.from_y = f(1000 * u(rng));
        b.heading = b.from_heading = f(40 * u(rng));
        b.vel_x = b.in_vel_x = f(60 * u(rng));
        b.vel_y = b.in_vel_y = f(60 * u(rng));
        b.yaw_rate = b.in_yaw_rate = f(2 * u(rng));
        b.dt = f(1.0 / 60);
        b.t_end = f(1);
        b.impact = f(0.5 + 0.5 * u(rng));
        // Comes last because it turns the corners by from_heading and shifts them by from_x and
        // from_y, which must be set by then. A body handed out thus has valid start corners before
        // any timing begins.
        fn::start_points(b);
    }
    return out;
}

void EndPose(benchmark::State& state) {
    auto all = bodies();
    std::size_t i = 0;
    for (auto _ : state) {
        Body& b = all[i++ & 63];
        // Works on the stored body in place, so no copy is counted. Reading a value of the last of
        // the eight corners afterwards keeps the compiler from dropping the call's work.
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
    // All inputs are converted to host floats before the timed loop, so the figure holds just the
    // sine, the cosine and the eight turns, not the conversion from F.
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
            // Plain rotation by the heading, then the shift to the position. With a heading of
            // pi/2, s is 1 and c is 0, so corner (1, 0) lands on (0, 1) before the shift: a
            // positive heading turns counter-clockwise in the x-y plane.
            h.out_x[k] = ((c * h.x[k]) - (s * h.y[k])) + h.px;
            h.out_y[k] = ((s * h.x[k]) + (c * h.y[k])) + h.py;
        }
        benchmark::DoNotOptimize(h.out_y[7]);
        // Only out_y[7] is named above. The clobber makes the compiler treat memory as read, so
        // the stores of the other corners have to be carried out as well.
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
        // Both results are kept alive separately below. With just one of them used, an inlined
        // call could lose half of its work.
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
        // All 64 bodies write to this one local, which has to outlive the loop because the bodies
        // keep its address.
        b.rumble_out = &rumble;
        fn::init(b, f(1.0 / 60));
        b.to_x = b.from_x;
        b.to_y = b.from_y;
        // The end position equals the start, but the heading differs in one mantissa bit, so
        // commit has a nonzero turn to divide. For a heading between 32 and 40 the flip changes it
        // by 2^-10, about 0.001. Flipping the same bit again restores the value, so a heading
        // carried from one round to the next would alternate between two values and not drift.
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
        // x runs from -0.45 to 0.42 while both ends lie at 40 and -40, far beyond the body. The
        // lines are parallel to the motion, so a corner keeps its side of each line through the
        // whole step and cannot cross it.
        const float x = -0.45f + 0.03f * static_cast<float>(i);
        // The word packs two things: the low 16 bits hold the signed link, the high bits the
        // flags. The first point of a pair has the run length 2 and flag 1, so 0x10002. The last
        // has -2 cut to 16 bits, 0xFFFE, and no flag; the cast matters, as a sign-extended -2
        // would set every flag bit.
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
        // A closed run carries its length on the first point and the negative length on the last,
        // with 0 between. For 30 points that is 30 at index 0 and -30 at index 29, which leads
        // back to index 0.
        const std::uint32_t link = i == 0 ? 30u : i == 29 ? static_cast<std::uint16_t>(-30) : 0u;
        pts.push_back({{static_cast<float>(12 * std::cos(a)), 0, static_cast<float>(-12 * std::sin(a))}, link | 1u << 16});
    }
    return pts;
}

// Gives a body of either form the same corner path. The corners are always taken from a core body
// built here, so both forms, and the host-float sweep that reads them, test identical coordinates.
// The type parameter hides the core Body, hence the qualified name for shape.
template <class Body>
void moving(Body& b) {
    torv::sim::collide::exact::Body shape;
    shape.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
    build(shape, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 0);
    for (int k = 0; k < 8; ++k) {
        b.points[k].from_x = shape.points[k].x;
        b.points[k].from_y = shape.points[k].y;
        b.points[k].to_x = shape.points[k].x;
        // The whole body shifts by 0.5 along y without turning, so x is the same at the start and
        // the end of each corner's path.
        b.points[k].to_y = shape.points[k].y + f(0.5);
    }
    b.t_end = f(1);
    // Lies past t_end, which is 1.
    b.sensor_time = f(2);
}

// Times a callable and reports its mean number of heap allocations. The callable must be
// repeatable: it runs once before the loop and then on whatever state the previous call left.
// Reading the counter twice per round falls inside the timed part, equally for every benchmark
// that goes through here. When the caller has already reported an error, the loop runs zero times.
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

// Sets up a grid of a single cell from -100 to 100 that lists all 30 walls, so the figure is
// dominated by the wall tests and not by a walk over cells. The body is never moved by hand
// between calls; each call repeats the same sweep.
void WallSweepCore(benchmark::State& state) {
    torv::course::Road road;
    road.wall_points = lines();
    road.second_grid.xs = {-100, 100};
    road.second_grid.zs = {-100, 100};
    // Offsets into refs: cell 0 owns the entries from 0 up to, but not including, 30. One cell
    // therefore needs two offsets.
    road.second_grid.cell_refs = {0, 30};
    // Each pair of points is one wall, named by its first point, hence the even indices 0 to 58.
    // Listing the odd ones too would name every segment twice, once in each direction.
    for (int i = 0; i < 30; ++i) road.second_grid.refs.push_back({0, static_cast<std::uint16_t>(2 * i)});
    const torv::sim::CourseCollision course(road);
    Body b;
    moving(b);
    b.course = &course;
    b.road_seg = -1;
    std::vector<int> cand;
    course.wall_candidates(f(-2), f(-3), f(2), f(3), -1, cand);
    // Checks the set-up before timing. With fewer candidates the loop would measure less work than
    // the other forms do, and a hit would add work that they do not have.
    if (cand.size() != 30 || fn::wall_sweep(b)) state.SkipWithError("not 30 candidates without a hit");
    count_allocations(state, [&] { return fn::wall_sweep(b); });
}
BENCHMARK(WallSweepCore);

// Converts the core's wall points to the layout of the full form, so that both can be timed on the
// same walls. The low 16 bits of run become the signed link again (0xFFFE back to -2) and the bits
// above become the flag byte. step chooses which points are listed as walls: 2 takes the first
// point of each pair.
kelv::course::Runway runway_of(const std::vector<torv::course::WallPoint>& pts, int step) {
    kelv::course::Runway r;
    for (const auto& p : pts)
        r.walls.push_back({p.position.x, p.position.y, p.position.z, static_cast<std::int16_t>(p.run & 0xFFFF),
                           {static_cast<std::uint8_t>(p.run >> 16), 0}});
    for (std::size_t i = 0; i < pts.size(); i += static_cast<std::size_t>(step))
        r.wall_list.push_back(static_cast<std::int16_t>(i));
    kelv::course::Runway::Triangle t;
    // The top byte holds the number of entries and the lower 24 bits the first one, here 0. For 30
    // walls this gives 0x1E000000. The count must stay below 256: 256 entries would be shifted out
    // and leave a count of 0.
    t.wall_refs = static_cast<std::uint32_t>(r.wall_list.size()) << 24;
    r.triangles.push_back(t);
    return r;
}

void WallSweepFull(benchmark::State& state) {
    const kelv::sim::collide::Walls walls(runway_of(lines(), 2), nullptr);
    kelv::sim::collide::Body b;
    moving(b);
    // Names the single triangle that runway_of made, whose list holds all 30 walls. The direct
    // query below passes the same 0.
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
    // The wall's z is negated to get the body's y. The flags come from the high half of run, so
    // even points have 1 and odd points 0.
    for (const auto& p : lines()) walls.push_back({p.position.x, -p.position.z, 0, static_cast<int>(p.run >> 16)});
    // Flipping the lowest bit pairs the points: 0 with 1, 2 with 3, up to 58 with 59. It stands in
    // for following the links.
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
        // 2 means no hit, as a real hit time lies between 0 and 1. The reset is part of the timed
        // work, and without it a time found by one call would remain for the next.
        for (int k = 0; k < 8; ++k) ht[k] = et[k] = 2.0f;
        float lo_x = x0[0], hi_x = x0[0], lo_y = y0[0], hi_y = y0[0];
        for (int k = 0; k < 8; ++k) {
            lo_x = std::min({lo_x, x0[k], x1[k]});
            hi_x = std::max({hi_x, x0[k], x1[k]});
            lo_y = std::min({lo_y, y0[k], y1[k]});
            hi_y = std::max({hi_y, y0[k], y1[k]});
        }
        // Nothing else uses the box here, because the candidates are simply listed below. The sum
        // keeps all four bounds from being optimised away.
        benchmark::DoNotOptimize(lo_x + hi_x + lo_y + hi_y);
        cand.clear();
        for (int i = 0; i < 30; ++i) cand.push_back(2 * i);
        for (int i : cand) {
            const Wall& P = walls[i];
            const Wall& Q = walls[P.next];
            const float dx = Q.x - P.x, dy = Q.y - P.y;
            for (int k = 0; k < 8; ++k) {
                // Side of the wall's line on which the corner ends, and below it the side on which
                // it starts. A crossing counts in one direction only, from positive to negative,
                // and a corner exactly on the line does not count. For these walls dx is 0 and the
                // corner's x does not change, so s0 equals s1 and one of the two tests always
                // rejects.
                const float s1 = dx * (y1[k] - P.y) - dy * (x1[k] - P.x);
                if (!(s1 < 0)) continue;
                const float s0 = dx * (y0[k] - P.y) - dy * (x0[k] - P.x);
                if (!(s0 > 0)) continue;
                const float mx = x1[k] - x0[k], my = y1[k] - y0[k];
                // The ends of the wall must lie on opposite sides of the corner's path, or exactly
                // on it. Take a wall from (0, 0) to (10, 0) and a corner going from (5, 1) to (5,
                // -1): the values are 10 for P and -10 for Q, so it passes. At x = 12 the value
                // for Q is 4 and the corner goes by beyond the end.
                if (mx * (y0[k] - P.y) - my * (x0[k] - P.x) < 0) continue;
                if (mx * (y0[k] - Q.y) - my * (x0[k] - Q.x) > 0) continue;
                // s0 is positive and s1 negative here, so the divisor cannot be 0 and t lies
                // between 0 and 1. In the example above, s0 = 10 and s1 = -10 give 0.5.
                const float t = s0 / (s0 - s1);
                if (t < ht[k]) ht[k] = t;
            }
            // Up to here corners were tested against the wall. From here on the wall's own point P
            // is tested against the moving edges of the car, and only when its flag asks for it.
            if (!(P.flags & 1)) continue;
            for (int k = 0; k < 8; ++k) {
                // Edge k joins corner k to the next one, and the mask closes the outline: edge 7
                // ends at corner 0.
                const int j = (k + 1) & 7;
                // Side of the edge on which P lies, at the end of the step and then at its start.
                // P must pass from negative to positive, the mirror of the corner test, since the
                // edge now moves and the point stands still.
                const float e1 = (x1[j] - x1[k]) * (P.y - y1[k]) - (y1[j] - y1[k]) * (P.x - x1[k]);
                if (!(e1 > 0)) continue;
                const float e0 = (x0[j] - x0[k]) * (P.y - y0[k]) - (y0[j] - y0[k]) * (P.x - x0[k]);
                if (!(e0 < 0)) continue;
                const float amx = x1[k] - x0[k], amy = y1[k] - y0[k], bmx = x1[j] - x0[j], bmy = y1[j] - y0[j];
                const float nx = x0[j] - x0[k], ny = y0[j] - y0[k];
                // ka and kb show which way the edge's two ends move relative to the edge, c and g
                // on which side of those two paths P lies.
                const float ka = amx * ny - amy * nx, kb = bmx * ny - bmy * nx;
                const float c = amx * (P.y - y0[k]) - amy * (P.x - x0[k]);
                const float g = bmx * (P.y - y0[j]) - bmy * (P.x - x0[j]);
                // Keeps P only where it lies between the paths of the edge's two ends: c at least
                // 0 and g at most 0. If ka is negative, c has to be exactly 0 as well, and if kb
                // is negative, g has to be 0.
                if ((ka < 0 && (c > 0 || g > 0)) || (kb < 0 && (c < 0 || g < 0)) || c < 0 || g > 0) continue;
                // Here e0 is negative and e1 positive, so the divisor is below 0 and the quotient
                // lies between 0 and 1.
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
    // Clearing keeps the vector's capacity, so after the warm-up call the list need not grow again
    // and an allocation that is counted comes from the query itself.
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
    // Two sections, with section 0 linked to section 1. The query below starts from section 0, and
    // the grid holds walls of both.
    road.segments.resize(2);
    road.segments[0].links = {1};
    // Seven lines per axis, 0 to 60, bound 6 x 6 = 36 cells.
    for (int i = 0; i <= 6; ++i) {
        road.second_grid.xs.push_back(10.0f * i);
        road.second_grid.zs.push_back(10.0f * i);
    }
    for (int c = 0; c < 36; ++c) {
        road.second_grid.cell_refs.push_back(static_cast<std::uint32_t>(road.second_grid.refs.size()));
        // The wall numbers of neighbouring cells overlap on purpose of the test data: cell 0 lists
        // walls 0 to 5 and cell 1 lists 1 to 6. The nine cells around the query box hold 54
        // references, but these name just 20 different walls, 0 to 19.
        for (int e = 0; e < 6; ++e)
            road.second_grid.refs.push_back({static_cast<std::uint16_t>(e < 4 ? 0 : 1), static_cast<std::uint16_t>((c + e) % 30)});
    }
    // Closing offset, so that the last cell has an end too: 36 cells need 37 offsets.
    road.second_grid.cell_refs.push_back(static_cast<std::uint32_t>(road.second_grid.refs.size()));
    const torv::sim::CourseCollision course(road);
    std::vector<int> out;
    count_allocations(state, [&] {
        out.clear();
        course.wall_candidates(f(15), f(15), f(19), f(19), 0, out);
        return out.size();
    });
    // out still holds the result of the last call, and each call asks the same question, so its
    // size stands for all of them.
    state.counters["candidates"] = static_cast<double>(out.size());
}
BENCHMARK(WallCandidates);

} // namespace

// ---- Wall responses, push-out and car against car ----
//
// The push-out of one body whose box meets 30 wall segments that it does not cross, in both
// forms and in host floats; the point and the corner response of 64 bodies of fresh poses and
// velocities (each call starts from a copy of its body, which is counted), report included;
// the pair sweep rejected by the box test and running all 64 corner-edge tests without a hit,
// beside the same tests in host floats with sinf and cosf; the pair response; the separation
// rejected by the reach and pushing an overlapping pair apart (from a copy of the pair).

#include "engine/sim/collide/pair.h"
#include "engine/sim/collide/push_out.h"
#include "engine/sim/collide/push_out_ops.h"
#include "engine/sim/collide/wall_response.h"
#include "game/sim/collide/pair.h"
#include "game/sim/collide/push_out.h"
#include "game/sim/collide/wall_response.h"

namespace {

using torv::sim::collide::exact::WallPt;

// 30 segments around the car at rest at the origin, each cutting a corner of its box but
// missing the outline: both ends outside the box on different sides.
std::vector<torv::course::WallPoint> box_corners() {
    std::vector<torv::course::WallPoint> pts;
    for (int i = 0; i < 30; ++i) {
        // The two low bits of i choose the signs, so the segments go round the four corners of the
        // box in turn. Each runs from (r, 0.6) to (0.6, r), mirrored into its quadrant, on the
        // line |x| + |y| = r + 0.6. That sum grows from 3.5 to 4.08. A smaller r would bring the
        // segments nearer to the car's outline and could make the push-out move it.
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
        const float r = 2.9f + 0.02f * static_cast<float>(i);
        pts.push_back({{sx * r, 0, -sy * 0.6f}, 2u | 1u << 16});
        pts.push_back({{sx * 0.6f, 0, -sy * r}, static_cast<std::uint16_t>(-2)});
    }
    return pts;
}

// Places a body of either form at the origin with equal start and end poses. build must have run
// before, because the corner positions are worked out here from the shape it sets.
template <class Body>
void at_rest(Body& b) {
    b.from_x = b.to_x = f(0);
    b.from_y = b.to_y = f(0);
    b.from_heading = b.to_heading = f(0);
    b.t_end = f(1);
    torv::sim::collide::ops::start_points(b);
    torv::sim::collide::ops::end_points(b);
}

void PushOutCore(benchmark::State& state) {
    torv::course::Road road;
    road.wall_points = box_corners();
    road.second_grid.xs = {-100, 100};
    road.second_grid.zs = {-100, 100};
    road.second_grid.cell_refs = {0, 30};
    for (int i = 0; i < 30; ++i) road.second_grid.refs.push_back({0, static_cast<std::uint16_t>(2 * i)});
    const torv::sim::CourseCollision course(road);
    Body b;
    b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
    build(b, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 0);
    at_rest(b);
    b.course = &course;
    const Body start = b;
    fn::push_out(b);
    // Compared by bits, so even the smallest shift is noticed. As the body stays where it is, the
    // timed loop can call push_out again and again without restoring it.
    if (b.to_x.bits != start.to_x.bits || b.to_y.bits != start.to_y.bits) state.SkipWithError("the body moved");
    count_allocations(state, [&] {
        fn::push_out(b);
        return b.to_x.bits;
    });
}
BENCHMARK(PushOutCore);

void PushOutFull(benchmark::State& state) {
    const kelv::sim::collide::Walls walls(runway_of(box_corners(), 2), nullptr);
    kelv::sim::collide::Body b;
    kelv::sim::collide::build(b, 0, f(2.2), f(2.1), f(1.8), f(1200), f(1500));
    at_rest(b);
    b.road_seg = 0;
    std::vector<int> cand;
    F x0, y0, x1, y1;
    torv::sim::collide::ops::push_box(b, x0, y0, x1, y1);
    // Walls are stored in x and z with z = -y, so the y range has to be negated and its ends
    // exchanged: y from -1 to 3 becomes z from -3 to 1. Without the exchange the box would have
    // its lower bound above its upper one.
    walls.each(0, x0, -y1, x1, -y0, cand);
    const F before = b.to_x;
    kelv::sim::collide::push_out(b, walls);
    if (cand.size() != 30 || b.to_x.bits != before.bits) state.SkipWithError("not 30 candidates without a move");
    count_allocations(state, [&] {
        kelv::sim::collide::push_out(b, walls);
        return b.to_x.bits;
    });
}
BENCHMARK(PushOutFull);

// The same box, query of the same 30 segments, side values and tries in host floats.
void PushOutHostFloat(benchmark::State& state) {
    struct Wall {
        float x, y;
    };
    std::vector<Wall> walls;
    for (const auto& p : box_corners()) walls.push_back({p.position.x, -p.position.z});
    Body shape;
    shape.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
    build(shape, f(2.2), f(2.1), f(1.8), f(1200), f(1500), 0);
    at_rest(shape);
    float x[8], y[8];
    unsigned flags[8]{};
    for (int k = 0; k < 8; ++k) {
        x[k] = torv::ee::to_host(shape.points[k].to_x);
        y[k] = torv::ee::to_host(shape.points[k].to_y);
    }
    std::vector<int> cand;
    auto push = [&] {
        float lo_x = x[0], hi_x = x[0], lo_y = y[0], hi_y = y[0];
        for (int k = 0; k < 7; ++k) {
            lo_x = std::min(lo_x, x[k]);
            hi_x = std::max(hi_x, x[k]);
            lo_y = std::min(lo_y, y[k]);
            hi_y = std::max(hi_y, y[k]);
        }
        benchmark::DoNotOptimize(lo_x + hi_x + lo_y + hi_y);
        cand.clear();
        for (int i = 0; i < 30; ++i) cand.push_back(2 * i);
        int passed = 0;
        for (int i : cand) {
            const Wall& P = walls[i];
            const Wall& Q = walls[i + 1];
            const float dx = Q.x - P.x, dy = Q.y - P.y;
            float c[8];
            // Side of the wall's line for every corner, worked out once per wall and then shared
            // by the 16 tries below.
            for (int k = 0; k < 8; ++k) c[k] = dx * (y[k] - P.y) - dy * (x[k] - P.x);
            for (int n = 0; n < 16; ++n) {
                // The first eight tries pair corner k with the one before it, the last eight with
                // the one after it: n = 0 gives corners 0 and 7, n = 8 gives 0 and 1. Each edge of
                // the outline is thus tried from both of its ends, and k is the end that has to be
                // behind the wall.
                const int k = n & 7, m = n < 8 ? (k + 7) & 7 : (k + 1) & 7;
                if (flags[k] != 0 || !(c[k] < 0) || !(c[m] > 0)) continue;
                const float ex = x[k] - x[m], ey = y[k] - y[m];
                // As in the sweep, the wall's two ends must lie on different sides of the line
                // through the corners. Segments that only cut a corner of the box fail here or at
                // the side test, so the count stays 0.
                if (ex * (y[m] - P.y) - ey * (x[m] - P.x) < 0) continue;
                if (ex * (y[m] - Q.y) - ey * (x[m] - Q.x) > 0) continue;
                ++passed;
            }
        }
        return passed;
    };
    if (push() != 0) state.SkipWithError("a try passed");
    count_allocations(state, push);
}
BENCHMARK(PushOutHostFloat);

// 64 bodies of fresh poses and velocities with a point hit of corner 0 on a floor just
// below it (the correction runs) and a corner hit on edge 1.
template <class B>
std::vector<B> hit_bodies() {
    std::mt19937 rng(118);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<B> out(64);
    for (B& b : out) {
        // The two forms take the body's index at different places: last in the core's build,
        // second in the full form's.
        if constexpr (std::is_same_v<B, Body>) {
            b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
            build(b, f(2.2 + 0.3 * u(rng)), f(2.1 + 0.3 * u(rng)), f(1.8 + 0.2 * u(rng)), f(1200), f(1500), 0);
        } else {
            kelv::sim::collide::build(b, 0, f(2.2 + 0.3 * u(rng)), f(2.1 + 0.3 * u(rng)), f(1.8 + 0.2 * u(rng)), f(1200), f(1500));
        }
        b.from_x = f(0.05 * u(rng));
        b.from_y = f(0.05 * u(rng));
        b.from_heading = f(0.05 * u(rng));
        b.vel_x = f(20 * u(rng));
        b.vel_y = f(30 + 20 * u(rng));
        b.vel_z = f(u(rng));
        b.yaw_rate = f(u(rng));
        b.t_end = f(1);
        torv::sim::collide::ops::start_points(b);
        // The hit is written by hand, so no sweep has to run first. One body carries both kinds:
        // corner 0 against wall 0 for the point response, and edge 1 against wall 0 for the corner
        // response. The direction is not normalised; with a y part of at most 0.01 its length
        // differs from 1 by about 0.00005 at most.
        b.hit_corner_index = 0;
        b.hit_dir_x = f(1);
        b.hit_dir_y = f(0.01 * u(rng));
        b.hit_wall = 0;
        b.hit_edge = 1;
        b.edges[1].wall = 0;
    }
    return out;
}

// One wall of two points at z = -1.6, which is y = 1.6 for the bodies, from x = -10 to 10. The
// links 2 and -2 mark it as a run of its own.
std::vector<WallPt> floor_walls() {
    WallPt p, q;
    p.x = f(-10);
    p.z = f(-1.6);
    p.link = 2;
    q.x = f(10);
    q.z = f(-1.6);
    q.link = -2;
    return {p, q};
}

// The least a course can offer to the responses: a table with one wall. Queries add no candidates,
// every pair of sections counts as linked and no position has a road segment. walls() points into
// pts, so pts must not be resized while a body uses the course.
class FloorCourse final : public torv::sim::collide::exact::Course {
public:
    const WallPt* walls() const override { return pts.data(); }
    std::size_t wall_count() const override { return pts.size(); }
    void wall_candidates(F, F, F, F, int, std::vector<int>&) const override {}
    bool linked(int, int) const override { return true; }
    int road_segment(F, F, int) const override { return -1; }
    std::vector<WallPt> pts = floor_walls();
};

template <bool point>
void ResponseCore(benchmark::State& state) {
    const FloorCourse course;
    auto all = hit_bodies<Body>();
    for (Body& b : all) b.course = &course;
    std::vector<Response> out;
    // Room for 2^20 reports, emptied in the loop once there are more than 2^19. Since clear keeps
    // the capacity, the list does not have to grow during timing.
    out.reserve(1 << 20);
    Body b;
    std::size_t i = 0;
    for (auto _ : state) {
        // A response changes the velocities it reads, so each call starts from an untouched body.
        // b lives outside the loop, which makes this an assignment and not a new object each time.
        b = all[i++ & 63];
        if (point) fn::point_response(b, &out);
        else fn::corner_response(b, &out);
        benchmark::DoNotOptimize(b.yaw_rate);
        if (out.size() > (1 << 19)) out.clear();
    }
}
BENCHMARK(ResponseCore<true>)->Name("PointResponseCore");
BENCHMARK(ResponseCore<false>)->Name("CornerResponseCore");

template <bool point>
void ResponseFull(benchmark::State& state) {
    kelv::course::Runway r;
    kelv::sim::collide::Walls walls(r, nullptr);
    // The walls are built from an empty runway and then given the same floor as the core form. No
    // cell lists are needed, since the bodies already name wall 0.
    walls.points = floor_walls();
    auto all = hit_bodies<kelv::sim::collide::Body>();
    std::vector<kelv::sim::collide::Hit> out;
    out.reserve(1 << 20);
    kelv::sim::collide::Body b;
    std::size_t i = 0;
    for (auto _ : state) {
        b = all[i++ & 63];
        if (point) kelv::sim::collide::point_response(b, walls, &out);
        else kelv::sim::collide::corner_response(b, walls, &out);
        benchmark::DoNotOptimize(b.yaw_rate);
        if (out.size() > (1 << 19)) out.clear();
    }
}
BENCHMARK(ResponseFull<true>)->Name("PointResponseFull");
BENCHMARK(ResponseFull<false>)->Name("CornerResponseFull");

// Pairs of the example car: b beside a, 2.5 to its right, both moving forward and turning a
// little, so the box and reach tests pass and every corner of b meets every edge of a without
// a crossing. far moves b 100 to the right (the box test rejects it). Headings rotate over 64
// pairs.
template <class B>
std::vector<std::vector<B>> pairs(bool far, bool overlap = false) {
    std::mt19937 rng(119);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<B>> out(64);
    for (auto& v : out) {
        v.resize(2);
        // One heading for the pair, up to 0.2 either way; the second car gets 0.01 more, so the
        // two are never quite parallel.
        const double h = 0.2 * u(rng);
        for (int i = 0; i < 2; ++i) {
            B& b = v[i];
            if constexpr (std::is_same_v<B, Body>) {
                b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
                build(b, f(2.2), f(2.1), f(1.8), f(1200), f(1500), i);
            } else {
                kelv::sim::collide::build(b, i, f(2.2), f(2.1), f(1.8), f(1200), f(1500));
            }
            // far is looked at before overlap. In an overlapping pair the second car is not beside
            // the first but 4.1 ahead of it in y.
            b.from_x = f(i == 0 ? 0.0 : far ? 100.0 : overlap ? 0.0 : 2.5);
            b.from_y = f(i == 1 && overlap ? 4.1 : 0.0);
            b.from_heading = f(h + 0.01 * i);
            b.vel_x = f(u(rng));
            b.vel_y = f(30 + u(rng));
            b.yaw_rate = f(0.5 * u(rng));
            b.dt = f(1.0 / 60);
            b.t_end = f(1);
            torv::sim::collide::ops::start_points(b);
            torv::sim::collide::ops::end_pose(b);
        }
        // Runs after the inner loop because it takes the whole vector, with both bodies built and
        // posed.
        if constexpr (std::is_same_v<B, Body>) pair_tables(v);
        else kelv::sim::collide::pair_tables(v);
        // A contact set by hand for the pair response, which needs one although the sweep finds
        // none between these cars. The sweep and separation benchmarks use the same pairs.
        v[0].pair_other = 1;
        v[0].pair_edge = 1;
        v[0].pair_corner = 5;
        v[0].pair_x = f(0.1 * u(rng));
        v[0].pair_y = f(2.2);
    }
    return out;
}

template <bool far>
void PairSweepCore(benchmark::State& state) {
    auto all = pairs<Body>(far);
    if (!far && fn::pair_sweep(all[0], 0, 1)) state.SkipWithError("a hit");
    std::size_t i = 0;
    for (auto _ : state) {
        auto& v = all[i++ & 63];
        benchmark::DoNotOptimize(fn::pair_sweep(v, 0, 1));
    }
}
BENCHMARK(PairSweepCore<true>)->Name("PairSweepRejectedCore");
BENCHMARK(PairSweepCore<false>)->Name("PairSweepAllTestsCore");

template <bool far>
void PairSweepFull(benchmark::State& state) {
    auto all = pairs<kelv::sim::collide::Body>(far);
    std::size_t i = 0;
    for (auto _ : state) {
        auto& v = all[i++ & 63];
        // The full form gives its answer in hit_pair of the first body and not as a return value,
        // so the check for a hit can only come after the loop.
        kelv::sim::collide::pair_sweep(v, 0, 1);
        benchmark::DoNotOptimize(v[0].hit_pair);
    }
    if (all[0][0].hit_pair) state.SkipWithError("a hit");
}
BENCHMARK(PairSweepFull<true>)->Name("PairSweepRejectedFull");
BENCHMARK(PairSweepFull<false>)->Name("PairSweepAllTestsFull");

// The same gate, box, approach and 64 corner-edge tests in host floats with sinf and cosf.
void PairSweepHostFloat(benchmark::State& state) {
    auto all = pairs<Body>(false);
    struct Host {
        float fx, fy, fh, tx, ty, th, mx, my, bminx, bminy, bmaxx, bmaxy, bw, bh, reach;
        float x0[8], y0[8], x1[8], y1[8], nx[8], ny[8], d[8];
    };
    auto host = [](const Body& b) {
        Host h;
        h.fx = torv::ee::to_host(b.from_x);
        h.fy = torv::ee::to_host(b.from_y);
        h.fh = torv::ee::to_host(b.from_heading);
        h.tx = torv::ee::to_host(b.to_x);
        h.ty = torv::ee::to_host(b.to_y);
        h.th = torv::ee::to_host(b.to_heading);
        h.mx = torv::ee::to_host(b.move_x);
        h.my = torv::ee::to_host(b.move_y);
        h.bminx = torv::ee::to_host(b.box_min_x);
        h.bminy = torv::ee::to_host(b.box_min_y);
        h.bmaxx = torv::ee::to_host(b.box_max_x);
        h.bmaxy = torv::ee::to_host(b.box_max_y);
        h.bw = torv::ee::to_host(b.box_w);
        h.bh = torv::ee::to_host(b.box_h);
        // Entry 1 of the first car's table belongs to the car with index 1. The value is a square
        // and is compared below with a squared distance, which saves a square root.
        h.reach = torv::ee::to_host(b.reach_sq[1]);
        for (int k = 0; k < 8; ++k) {
            h.x0[k] = torv::ee::to_host(b.edges[k].x0);
            h.y0[k] = torv::ee::to_host(b.edges[k].y0);
            h.x1[k] = torv::ee::to_host(b.edges[k].x1);
            h.y1[k] = torv::ee::to_host(b.edges[k].y1);
            h.nx[k] = torv::ee::to_host(b.edges[k].nx);
            h.ny[k] = torv::ee::to_host(b.edges[k].ny);
            h.d[k] = torv::ee::to_host(b.edges[k].d);
        }
        return h;
    };
    std::vector<std::pair<Host, Host>> hosts;
    for (auto& v : all) hosts.push_back({host(v[0]), host(v[1])});
    auto sweep = [](const Host& a, const Host& b) {
        const float wx = b.bmaxx - a.bminx, wy = b.bmaxy - a.bminy;
        // The boxes are apart when b ends before a begins, or when the span from a's start to b's
        // end is longer than both widths together. For a from 0 to 2 and b from 100 to 102 the
        // span is 102 against a sum of 4, so the pair is rejected before any sine is taken.
        if (wx < 0 || wy < 0 || b.bw + a.bw < wx || b.bh + a.bh < wy) return -1;
        const float vx = b.mx - a.mx, vy = b.my - a.my, vv = vx * vx + vy * vy;
        // s is positive when the cars approach each other. The closest point of the relative path
        // then lies at s / vv, held to 1 when it would come after the step. With an offset of (4,
        // 0) and a relative move of (-8, 0), s is 32 and vv is 64, so t = 0.5 and the distance
        // there is 0.
        const float px = b.fx - a.fx, py = b.fy - a.fy, s = -px * vx - py * vy;
        float cx = px, cy = py;
        if (s > 0) {
            const float t = (vv != 0 && s < vv) ? s / vv : 1.0f;
            cx = px + vx * t;
            cy = py + vy * t;
        }
        if (a.reach < cx * cx + cy * cy) return -1;
        // Moves b into the frame of a, separately for the start and the end of the step. In that
        // frame the edges of a stand still, so their stored normals and distances serve for both
        // times.
        const float c0 = std::cos(-a.fh), s0 = std::sin(-a.fh), c1 = std::cos(-a.th), s1 = std::sin(-a.th);
        const float ox0 = c0 * px - s0 * py, oy0 = s0 * px + c0 * py;
        const float qx = b.tx - a.tx, qy = b.ty - a.ty;
        const float ox1 = c1 * qx - s1 * qy, oy1 = s1 * qx + c1 * qy;
        const float h0 = b.fh - a.fh, h1 = b.th - a.th;
        const float ch0 = std::cos(h0), sh0 = std::sin(h0), ch1 = std::cos(h1), sh1 = std::sin(h1);
        float best = 2.0f;
        int found = -1;
        for (int i = 0; i < 8; ++i) {
            const float lx = b.x0[i], ly = b.y0[i];
            const float X0 = lx * ch0 - ly * sh0 + ox0, Y0 = lx * sh0 + ly * ch0 + oy0;
            const float X1 = lx * ch1 - ly * sh1 + ox1, Y1 = lx * sh1 + ly * ch1 + oy1;
            const float dX = X1 - X0, dY = Y1 - Y0;
            for (int j = 0; j < 8; ++j) {
                const float e1 = X1 * a.nx[j] + Y1 * a.ny[j] + a.d[j];
                const float e0 = X0 * a.nx[j] + Y0 * a.ny[j] + a.d[j];
                // The corner must start on the outer side of the edge and end on the inner one.
                // Unlike the wall sweep, exactly 0 is accepted at both times.
                if (e1 > 0 || e0 < 0) continue;
                const float k0 = (a.x0[j] - X0) * dY - (a.y0[j] - Y0) * dX;
                const float k1 = (a.x1[j] - X0) * dY - (a.y1[j] - Y0) * dX;
                // Rejected when both ends of the edge lie strictly on the same side of the
                // corner's path. A path that runs exactly through an end still counts.
                if ((k0 < 0 && k1 < 0) || (k0 > 0 && k1 > 0)) continue;
                // e1 is at most 0 and e0 at least 0 here, so they can be equal only when both are
                // 0: the corner slides along the edge. The time is then 1, which also avoids
                // dividing by 0.
                const float u = e0 != e1 ? e0 / (e0 - e1) : 1.0f;
                if (u < best) {
                    best = u;
                    // Corner and edge packed into one number: corner 3 on edge 5 gives 29. Because
                    // the comparison is strict, the first pair found wins a tie, and -1 means that
                    // nothing was hit.
                    found = i * 8 + j;
                }
            }
        }
        return found;
    };
    if (sweep(hosts[0].first, hosts[0].second) != -1) state.SkipWithError("a hit");
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = hosts[i++ & 63];
        benchmark::DoNotOptimize(sweep(p.first, p.second));
    }
}
BENCHMARK(PairSweepHostFloat);

void PairResponseCore(benchmark::State& state) {
    const auto all = pairs<Body>(false);
    std::vector<Response> out;
    out.reserve(1 << 20);
    std::vector<Body> v(2);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& src = all[i++ & 63];
        // Both bodies are restored each round because the response may change either of them.
        // CopyPair times such a copy alone.
        v[0] = src[0];
        v[1] = src[1];
        fn::pair_response(v, 0, &out);
        benchmark::DoNotOptimize(v[1].yaw_rate);
        if (out.size() > (1 << 19)) out.clear();
    }
}
BENCHMARK(PairResponseCore);

void PairResponseFull(benchmark::State& state) {
    const auto all = pairs<kelv::sim::collide::Body>(false);
    std::vector<kelv::sim::collide::Hit> out;
    out.reserve(1 << 20);
    std::vector<kelv::sim::collide::Body> v(2);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& src = all[i++ & 63];
        v[0] = src[0];
        v[1] = src[1];
        kelv::sim::collide::pair_response(v, 0, &out);
        benchmark::DoNotOptimize(v[1].yaw_rate);
        if (out.size() > (1 << 19)) out.clear();
    }
}
BENCHMARK(PairResponseFull);

void SeparateRejectedCore(benchmark::State& state) {
    auto all = pairs<Body>(true);
    std::size_t i = 0;
    for (auto _ : state) {
        auto& v = all[i++ & 63];
        // Runs directly on the stored pairs: cars 100 apart are rejected and so need no restoring.
        fn::separate(v, 0, 1);
        benchmark::DoNotOptimize(v[1].from_x);
    }
}
BENCHMARK(SeparateRejectedCore);

void SeparateRejectedFull(benchmark::State& state) {
    auto all = pairs<kelv::sim::collide::Body>(true);
    std::size_t i = 0;
    for (auto _ : state) {
        auto& v = all[i++ & 63];
        kelv::sim::collide::separate(v, 0, 1);
        benchmark::DoNotOptimize(v[1].from_x);
    }
}
BENCHMARK(SeparateRejectedFull);

// b's rear 0.2 inside a's front: two corners cross; every call starts from a copy.
void SeparateOverlapCore(benchmark::State& state) {
    const auto all = pairs<Body>(false, true);
    std::vector<Body> v(2);
    v = all[0];
    fn::separate(v, 0, 1);
    // Shows that the overlap is real. If the second car stayed in place, the loop would be timing
    // a rejection.
    if (v[1].from_y.bits == all[0][1].from_y.bits) state.SkipWithError("not moved");
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& src = all[i++ & 63];
        // Needed for the figure to mean anything: once pushed apart, a pair no longer overlaps,
        // and later calls would find less to do.
        v[0] = src[0];
        v[1] = src[1];
        fn::separate(v, 0, 1);
        benchmark::DoNotOptimize(v[1].from_y);
    }
}
BENCHMARK(SeparateOverlapCore);

void SeparateOverlapFull(benchmark::State& state) {
    const auto all = pairs<kelv::sim::collide::Body>(false, true);
    std::vector<kelv::sim::collide::Body> v(2);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& src = all[i++ & 63];
        v[0] = src[0];
        v[1] = src[1];
        kelv::sim::collide::separate(v, 0, 1);
        benchmark::DoNotOptimize(v[1].from_y);
    }
}
BENCHMARK(SeparateOverlapFull);

// The copy of a pair that the overlap and response figures include.
void CopyPair(benchmark::State& state) {
    const auto all = pairs<Body>(false, true);
    std::vector<Body> v(2);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& src = all[i++ & 63];
        v[0] = src[0];
        v[1] = src[1];
        benchmark::DoNotOptimize(v[1].from_y);
        // Only from_y is looked at, so without this the compiler could skip copying the other
        // fields.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CopyPair);

} // namespace

// The whole collision step in both forms on a ring of 400 wall points (a loop of radius 60),
// and its persistence, hold and stuck parts.
#include "engine/sim/collide/step.h"
#include "engine/sim/collide/step_ops.h"
#include "game/sim/collide/step_all.h"

namespace step_bench {

using torv::ee::F;
using torv::sim::collide::exact::WallPt;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;

F f(double v) { return torv::ee::from_host(static_cast<float>(v)); }

constexpr int kRing = 400;
constexpr double kRadius = 60;

// Hides the 30-point ring defined earlier. The points are 0.94 apart, and since z is the negated
// sine, points 0 to 199 have y of 0 or more and form the upper half on which the road cells rely.
// The links of the first and the last point close the loop.
std::vector<WallPt> ring() {
    std::vector<WallPt> pts(kRing);
    for (int i = 0; i < kRing; ++i) {
        const double a = 2 * M_PI * i / kRing;
        pts[i].x = f(kRadius * std::cos(a));
        pts[i].z = f(-kRadius * std::sin(a));
    }
    pts[0].link = kRing;
    pts[kRing - 1].link = -kRing;
    return pts;
}

// The segments whose ends' box meets the query box.
class RingCourse final : public core::Course {
public:
    RingCourse() : pts(ring()) {}
    const WallPt* walls() const override { return pts.data(); }
    std::size_t wall_count() const override { return pts.size(); }
    // Looks at all 400 segments on every call, with no grid, so each query a step makes pays for a
    // full scan. Matches are appended in rising order and out is not cleared here.
    void wall_candidates(F x0, F z0, F x1, F z1, int, std::vector<int>& out) const override {
        const float ax = torv::ee::to_host(x0), az = torv::ee::to_host(z0), bx = torv::ee::to_host(x1), bz = torv::ee::to_host(z1);
        for (int i = 0; i < kRing; ++i) {
            const WallPt& p = pts[i];
            // Follows the link at the end of the run, so segment 399 goes from the last point back
            // to point 0.
            const WallPt& q = pts[core::wall_next(pts.data(), i)];
            const float px = torv::ee::to_host(p.x), pz = torv::ee::to_host(p.z);
            const float qx = torv::ee::to_host(q.x), qz = torv::ee::to_host(q.z);
            // Strict comparisons: a segment that just touches the query box is still reported.
            if (std::max(px, qx) < ax || std::min(px, qx) > bx || std::max(pz, qz) < az || std::min(pz, qz) > bz) continue;
            out.push_back(i);
        }
    }
    bool linked(int, int) const override { return true; }
    int road_segment(F, F, int) const override { return -1; }
    std::vector<WallPt> pts;
};

// Two road cells, one listing the ring's upper half (segments 0 to 199), one its lower half;
// the full form's box filter does the rest.
full::Walls ring_walls() {
    kelv::course::Runway r;
    const auto pts = ring();
    for (const WallPt& p : pts) {
        kelv::course::Runway::WallVertex w;
        w.x = torv::ee::to_host(p.x);
        w.z = torv::ee::to_host(p.z);
        w.link = p.link;
        r.walls.push_back(w);
        r.wall_list.push_back(static_cast<std::int16_t>(r.walls.size() - 1));
    }
    for (std::uint32_t half = 0; half < 2; ++half) {
        kelv::course::Runway::Triangle t;
        // Same packing as before: 200 entries in the top byte, starting at 0 or at 200. The count
        // has just eight bits, so all 400 segments would not fit in one cell, while half of them
        // does.
        t.wall_refs = (kRing / 2) << 24 | half * (kRing / 2);
        r.triangles.push_back(t);
    }
    return full::Walls(r, nullptr);
}

struct Start {
    double x, y, vx, vy;
};

// n cars on a circle of radius 30 moving slowly along it; with hits, cars 0 and 1 start 0.3
// and 0.6 from the wall moving into it.
std::vector<Start> starts(int n, bool hits) {
    std::vector<Start> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // The velocity is at right angles to the radius: the car at (30, 0) moves with (0, 6), or
        // 0.1 in a step of 1/60.
        out.push_back({30 * std::cos(a), 30 * std::sin(a), -6 * std::sin(a), 6 * std::cos(a)});
    }
    if (hits) {
        // 2.2 is the distance from the car's centre to its front. At a speed of 60 the car covers
        // 1.0 in a step of 1/60, more than the gaps of 0.3 and 0.6, so both cars reach the wall
        // within one step. Needs at least two cars, as entries 0 and 1 are overwritten.
        out[0] = {0, kRadius - 2.2 - 0.3, 0, 60};
        out[1] = {0, -(kRadius - 2.2 - 0.6), 0, -60};
    }
    return out;
}

template <class Body>
std::vector<Body> bodies(const std::vector<Start>& s, const core::Course* course) {
    std::vector<Body> v(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        Body& b = v[i];
        if constexpr (std::is_same_v<Body, core::Body>) {
            b.behaviour = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_europe);
            core::build(b, f(2.2), f(2.1), f(1.8), f(1200), f(1500), static_cast<int>(i));
            b.course = course;
            // The bits of 1/60 as a float. The full form's bodies get no time here; their step
            // receives the same bits through CarIn.
            b.in_dt = F(0x3C888889u);
        } else {
            full::build(b, static_cast<int>(i), f(2.2), f(2.1), f(1.8), f(1200), f(1500));
        }
        // Must agree with ring_walls, where cell 0 lists the walls with y of 0 or more and cell 1
        // the others. With the wrong cell a car would be tested against the far half of the ring.
        b.road_seg = s[i].y >= 0 ? 0 : 1;
        b.pos_x = f(s[i].x);
        b.pos_y = f(s[i].y);
        // Heading 0 looks along +y, so a quarter turn is taken off the angle of the velocity: (0,
        // 60) gives 0 and (30, 0) gives -pi/2. A car at rest gets atan2(0, 0) = 0 and so faces +x.
        b.heading = f(std::atan2(s[i].vy, s[i].vx) - M_PI / 2);
        b.in_vel_x = f(s[i].vx);
        b.in_vel_y = f(s[i].vy);
    }
    return v;
}

void StepAllFull(benchmark::State& state) {
    const bool hits = state.range(0) != 0;
    const full::Walls walls = ring_walls();
    const auto start = bodies<full::Body>(starts(6, hits), nullptr);
    std::vector<full::CarIn> in(6);
    for (auto& c : in) c.dt = F(0x3C888889u);
    std::vector<full::Hit> out;
    out.reserve(1024);
    std::vector<full::Body> b = start;
    std::size_t answered = 0;
    for (auto _ : state) {
        // A step moves the cars, so each round begins from the same start. The restoring is kept
        // out of the time, and the vectors keep their storage.
        state.PauseTiming();
        b = start;
        out.clear();
        state.ResumeTiming();
        full::step_all(b, in, walls, &out);
        answered += out.size();
        benchmark::DoNotOptimize(b.data());
    }
    // Average number of reports per step, which shows whether the two variants really differ in
    // hits.
    state.counters["hits_a_step"] = static_cast<double>(answered) / static_cast<double>(state.iterations());
}
BENCHMARK(StepAllFull)->Arg(0)->Arg(1)->ArgNames({"hits"})->Unit(benchmark::kMicrosecond);

void StepAllCore(benchmark::State& state) {
    const RingCourse course;
    const auto start = bodies<core::Body>(starts(32, false), &course);
    std::vector<core::Response> out;
    out.reserve(1024);
    std::vector<core::Body> b = start;
    for (auto _ : state) {
        state.PauseTiming();
        b = start;
        out.clear();
        state.ResumeTiming();
        core::step_all(b, &out, 2);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(StepAllCore)->Unit(benchmark::kMicrosecond);

// Body 0 with four corners resting on the ring and four touching body 1's edge 4 (all eight
// in contact), or with corners 0 and 1 on the ring and corner 4 on the car (few).
template <class Body>
std::vector<Body> contact_pair(const core::Course* course, bool few = false) {
    auto v = bodies<Body>({{kRadius - 1, 0, 1, 0}, {kRadius - 1, -4.4, 0, 0}}, course);
    for (Body& b : v) {
        // persist and hold are called without the start of a step, so the fields they would find
        // after it are filled by hand: the from pose, the current velocities and the start
        // corners.
        b.enabled = 1;
        b.from_x = b.pos_x;
        b.from_y = b.pos_y;
        b.vel_x = b.in_vel_x;
        b.vel_y = b.in_vel_y;
        torv::sim::collide::ops::start_points(b);
    }
    for (int k = 0; k < 8; ++k) {
        auto& p = v[0].points[k];
        // The flags decide which contacts count: 1 for the wall, 2 for the other car. The wall and
        // car details below are filled in for all eight corners, so the two variants differ in
        // nothing else.
        p.flags = few ? (k < 2 ? 1u : k == 4 ? 2u : 0u) : (k < 4 ? 1u : 2u);
        p.wall = 0;
        p.wall_dir_x = 0u;
        // An unsigned value sets the bits of F, not its number: 0x3F800000 is 1.0. The direction
        // (0, 1) runs along the ring at point 0, where x is 60.
        p.wall_dir_y = 0x3F800000u;
        p.other = 1;
        p.other_edge = 4;
    }
    return v;
}

void PersistHoldCore(benchmark::State& state) {
    const RingCourse course;
    const auto start = contact_pair<core::Body>(&course, state.range(0) != 0);
    auto v = start;
    for (auto _ : state) {
        v[0] = start[0];
        v[1] = start[1];
        // persist gets the pair, because corners may rest on the other car, while hold works on
        // the first body alone. Both bodies are restored above, so every round meets the same
        // contacts.
        core::fn::persist(v, 0);
        core::fn::hold(v[0]);
        benchmark::DoNotOptimize(v[0].yaw_rate);
    }
}
BENCHMARK(PersistHoldCore)->Arg(0)->Arg(1)->ArgNames({"few"});

void PersistHoldFull(benchmark::State& state) {
    const full::Walls walls = ring_walls();
    const auto start = contact_pair<full::Body>(nullptr, state.range(0) != 0);
    auto v = start;
    for (auto _ : state) {
        v[0] = start[0];
        v[1] = start[1];
        torv::sim::collide::ops::persist<full::FullForm>(v, 0);
        // The full form takes the wall table and its size as arguments, where the core form
        // reaches its walls through the body's course.
        torv::sim::collide::ops::hold<true>(v[0], walls.points.data(), walls.points.size());
        benchmark::DoNotOptimize(v[0].yaw_rate);
    }
}
BENCHMARK(PersistHoldFull)->Arg(0)->Arg(1)->ArgNames({"few"});

// The body copies alone, to take from the two above.
void CopyContactPair(benchmark::State& state) {
    const auto start = contact_pair<core::Body>(nullptr);
    auto v = start;
    for (auto _ : state) {
        v[0] = start[0];
        v[1] = start[1];
        benchmark::DoNotOptimize(v[0].yaw_rate);
    }
}
BENCHMARK(CopyContactPair);

// A check that stops: a fast car (core, computer driven at release 7) and one not allowed to
// be nudged (full).
void StuckStopsCore(benchmark::State& state) {
    auto v = bodies<core::Body>({{0, 0, 30, 0}}, nullptr);
    // Copied by hand, as no step has run that would turn the input velocity of 30 into the current
    // one.
    v[0].vel_x = v[0].in_vel_x;
    v[0].control = 1;
    F t = 0u;
    for (auto _ : state) {
        core::fn::stuck(v[0], t);
        benchmark::DoNotOptimize(v[0].yaw_rate);
    }
}
BENCHMARK(StuckStopsCore);

void StuckStopsFull(benchmark::State& state) {
    auto v = bodies<full::Body>({{0, 0, 30, 0}}, nullptr);
    v[0].vel_x = v[0].in_vel_x;
    // Marks corner 0 as touching a wall, with the same flag value as in contact_pair.
    v[0].points[0].flags = 1u;
    F t = 0u;
    for (auto _ : state) {
        // 0x3F000000 is 0.5 in bits. The body is not restored between rounds, since the check
        // stops each time.
        torv::sim::collide::ops::nudge_full<full::FullForm>(v[0], t, 1, 0x3F000000u);
        benchmark::DoNotOptimize(v[0].yaw_rate);
    }
}
BENCHMARK(StuckStopsFull);

} // namespace step_bench

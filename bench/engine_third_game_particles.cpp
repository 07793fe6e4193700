// Cost of the third game's particles per call: one update of a full pool of 128 sparks, and
// of 128 leaves; the vector unit's sine and cosine on angles that vary; and one car's
// emission with one 20-spark burst over a gridded course. Each iteration starts from the same pool
// (a copy of 30 KB, timed with it), so that every call does the same work; each result is
// checked before timing.

#include "engine/third_game_physics/sparks.h"
#include "engine/third_game_physics/vu0_math.h"

#include "tests/support/engine_course_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::own_behaviour;
using torv::sim::Program;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench setup failed: %s\n", what);
        std::abort();
    }
}

std::unique_ptr<Sparks> pool_of(Program release) {
    auto p = std::make_unique<Sparks>();
    p->rules = spark_rules(own_behaviour(release));
    p->reset();
    p->set_leaves(own_behaviour(release));
    return p;
}

// Times update() from `start` again and again; the pool must stay full through one update.
void time_updates(benchmark::State& state, const Sparks& start, torv::Vu0Random random) {
    const F dt = particle_dt(own_behaviour(Program::ombrel_first));
    auto pool = std::make_unique<Sparks>(start);
    pool->update(dt, random);
    check(pool->active() == 128, "all alive after a step");
    for (auto _ : state) {
        *pool = start;
        pool->update(dt, random);
        benchmark::DoNotOptimize(pool->slots[0].pos);
        benchmark::DoNotOptimize(pool->leaves[0].pos);
    }
}

void BM_UpdateSparks(benchmark::State& state) {
    auto start = pool_of(Program::ombrel_first);
    torv::Vu0Random random;
    random.init(0.3f);
    for (int i = 0; i < 8; ++i)
        start->burst(Vec3{from_host(static_cast<float>(i)), from_host(1.0f), F{}}, Vec3{from_host(30.0f), from_host(0.5f), from_host(-4.0f)},
                     Vec3{F{}, from_host(1.0f), F{}}, from_host(-0.5f), 16, random);
    check(start->active() == 128, "128 sparks");
    time_updates(state, *start, random);
}
BENCHMARK(BM_UpdateSparks);

void BM_UpdateLeaves(benchmark::State& state) {
    auto start = pool_of(Program::ombrel_first);
    torv::Vu0Random random;
    random.init(0.3f);
    TyreEffect e;
    e.ground = from_host(1.0f);
    e.normal = Vec3{F{}, from_host(1.0f), F{}};
    e.plane_d = from_host(-1.0f);
    e.rim_speed = from_host(30.0f);
    e.hub_speed = from_host(10.0f);
    for (int i = 0; i < 400 && start->active() < 128; ++i) {
        e.x = from_host(static_cast<float>(i % 10));
        e.heading = from_host(0.01f * static_cast<float>(i));
        start->leaf(e, Vec3{from_host(20.0f), F{}, F{}}, random);
    }
    check(start->active() == 128 && start->is_leaf[0] == 1, "128 leaves");
    time_updates(state, *start, random);
}
BENCHMARK(BM_UpdateLeaves);

void BM_Vu0SinCos(benchmark::State& state) {
    std::vector<F> angles;
    for (int i = 0; i < 4096; ++i) angles.push_back(from_host(-720.0f + 0.3517f * static_cast<float>(i)));
    F s, c;
    torv::sim::exact::vu0_sin_cos(from_host(30.0f), s, c);
    check(std::abs(torv::ee::to_double(s) - 0.5) < 1e-6, "sine of 30 degrees");
    std::size_t i = 0;
    for (auto _ : state) {
        vu0_sin_cos(angles[i++ & 4095], s, c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Vu0SinCos);

void BM_EmitOneBurst(benchmark::State& state) {
    // A course of 4 m squares whose grid cells hold four triangles each, as real courses do.
    const torv::course::Road road = torv::course::Road::parse(kelv::test::gridded_road(40, 40, 4));
    const CourseQuery query(road);
    Ground under{};
    under.x = from_host(-250.0f);
    under.h = from_host(20.0f);
    under.z = from_host(-150.0f);
    under.seg = -1;
    query.ground(under);
    check(under.miss == 0, "the course under the car");
    Car car{};
    car.emulation = own_behaviour(Program::ombrel_first);
    car.flow = from_host(0.25f);
    car.vel = Vec3{from_host(40.0f), from_host(1.0f), F{}};
    car.heading = from_host(0.3f);
    car.pitch = from_host(0.02f);
    car.road_seg = under.seg;
    car.draw_pos = {under.x, torv::ee::add(under.height, from_host(0.1f)), under.z};
    car.draw_pos_prev = car.draw_pos;
    car.draw_ground = {under.x, under.height, under.z};
    car.draw_ground_prev = car.draw_ground;
    const std::vector<SparkPoint> points{{F{}, from_host(-1.0f), F{}}};
    auto pool = pool_of(Program::ombrel_first);
    torv::Vu0Random random;
    random.init(0.3f);
    pool->emit(car, points, query, true, random);
    check(pool->active() == 20, "one burst of 20");
    for (auto _ : state) {
        pool->reset();
        pool->emit(car, points, query, true, random);
        benchmark::DoNotOptimize(pool->active_head);
    }
}
BENCHMARK(BM_EmitOneBurst);

} // namespace

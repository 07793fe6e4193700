// The third game's track model on a road of 50,000 triangles (250 x 100 squares of 4 m in 50
// segments, 250 gates, walls along both edges): building the track, ground probes, lap places
// with and without a hint, wall contacts, and the lap timer's update. The "allocations"
// counter is what the timed calls allocated in all. The opponent draw: 16 opponents from an
// event pool of 32 entries, 8 of them not offered in the database's language.

#include "engine/base/game_random.h"
#include "engine/third_game_race/lap_timer.h"
#include "engine/third_game_race/opponent_pool.h"
#include "engine/third_game_race/track.h"
#include "tests/support/third_car_database.h"
#include "tests/support/engine_course_files.h"
#include "bench/allocation_count.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using torv::track::Track;

torv::course::Road road_50000() {
    torv::course::Road road = torv::course::Road::parse(kelv::test::gridded_road(250, 100, 50));
    for (float z : {-200.0f, 200.0f}) {
        for (int i = 0; i <= 250; ++i) {
            const float x = -300.0f + 4.0f * static_cast<float>(i);
            road.wall_points.push_back({{x, 5.0f, z}, i == 0 ? 251u : 0u});
        }
    }
    return road;
}

const Track& track_50000() {
    static const Track track(road_50000(), torv::course::AiLines{}, "bench");
    return track;
}

void BM_TrackBuild(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        torv::course::Road road = road_50000();
        state.ResumeTiming();
        auto track = std::make_unique<Track>(std::move(road), torv::course::AiLines{}, "bench");
        benchmark::DoNotOptimize(track->length);
        state.PauseTiming();
        state.counters["triangles"] = static_cast<double>(track->road.triangle_count());
        track.reset();
        state.ResumeTiming();
    }
}

void BM_TrackProbe(benchmark::State& state) {
    const Track& track = track_50000();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> x(-299.0f, 699.0f), z(-199.0f, 199.0f);
    std::vector<std::pair<float, float>> points(4096);
    for (auto& p : points) p = {x(random), z(random)};
    std::size_t i = 0, hits = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        const auto& [px, pz] = points[i++ % points.size()];
        const torv::track::TrackProbe p = track.probe(px, pz, 1e30f);
        hits += p.hit;
        benchmark::DoNotOptimize(p);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(i);
    state.SetLabel(track.index_source());
}

void locate(benchmark::State& state, bool hinted) {
    const Track& track = track_50000();
    std::mt19937 random(4);
    std::uniform_real_distribution<float> x(-299.0f, 695.0f), z(-150.0f, 150.0f);
    std::vector<torv::sim::Vec3> points(4096);
    for (auto& p : points) p = {x(random), 5.0f, z(random)};
    std::size_t i = 0;
    double error = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        const torv::sim::Vec3& p = points[i++ % points.size()];
        const float truth = p.x + 300.0f;
        const torv::track::TrackPlace place = track.locate(p, hinted ? truth - 3.0f : -1.0f, 150.0f);
        error += std::abs(place.distance - truth);
        benchmark::DoNotOptimize(place);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["mean_error_m"] = error / static_cast<double>(i);
}
void BM_TrackLocateHinted(benchmark::State& state) { locate(state, true); }
void BM_TrackLocateUnhinted(benchmark::State& state) { locate(state, false); }

void BM_TrackWallContact(benchmark::State& state) {
    const Track& track = track_50000();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-299.0f, 699.0f), z(-1.5f, 1.5f);
    std::vector<torv::sim::Vec3> points(4096);
    for (std::size_t k = 0; k < points.size(); ++k)
        points[k] = {x(random), 5.0f, (k % 2 ? 200.0f : -200.0f) + z(random)};
    std::size_t i = 0, hits = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        const torv::track::WallContact c = track.wall_contact(points[i++ % points.size()], 2.0f);
        hits += c.hit;
        benchmark::DoNotOptimize(c);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(i);
}

void BM_LapTimerUpdate(benchmark::State& state) {
    const Track& track = track_50000();
    torv::track::LapTimer timer(track, 3);
    double t = 0;
    long long step = 0;
    for (int k = 0; k < 2000; ++k) {
        timer.update({-300.0f + static_cast<float>(k % 996), 5.0f, 3.0f}, t);
        t += 0.02;
    }
    const int laps_before = timer.laps;
    const long long before = allocation_count();
    for (auto _ : state) {
        const bool lap = timer.update({-300.0f + static_cast<float>(step++ % 996), 5.0f, 3.0f}, t);
        t += 0.02;
        benchmark::DoNotOptimize(lap);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["laps"] = static_cast<double>(timer.laps - laps_before);
}

void BM_DrawOpponents(benchmark::State& state) {
    kelv::test::ThirdCarDatabaseBuilder b;
    kelv::test::ThirdEventRecord event{.label = "event"};
    for (int i = 0; i < 32; ++i) {
        const std::string car = "car_" + std::to_string(i);
        b.add_car_record({.label = car, .region = static_cast<std::uint8_t>(i % 4 == 3 ? 7 : 0)});
        b.add_variant_record(torv::data::TableId::car_variant, car + "_r", car, {});
        event.opponents.push_back(car + "_r");
        event.colors.push_back(static_cast<std::uint32_t>(i));
    }
    b.add_event_record(event);
    const auto db = b.build();
    const torv::data::Event& e = db.events().front();
    torv::GameRandom random{0x87654321u};
    std::vector<int> colors;
    if (torv::race::draw_opponents(db, e, 16, random, &colors).size() != 16 || colors.size() != 16)
        state.SkipWithError("the draw does not give 16 opponents");
    for (auto _ : state) benchmark::DoNotOptimize(torv::race::draw_opponents(db, e, 16, random, &colors));
}

} // namespace

BENCHMARK(BM_TrackBuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TrackProbe);
BENCHMARK(BM_TrackLocateHinted);
BENCHMARK(BM_TrackLocateUnhinted);
BENCHMARK(BM_TrackWallContact);
BENCHMARK(BM_LapTimerUpdate);
BENCHMARK(BM_DrawOpponents)->Unit(benchmark::kMicrosecond);

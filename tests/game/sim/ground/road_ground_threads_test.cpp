// Eight threads on one road ground get the answers of one thread (also run under
// ThreadSanitizer by scripts/tsan.sh).

#include "game/sim/ground/road_ground.h"

#include "game/course/runway.h"
#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using kelv::course::Runway;
using kelv::course::Vec3;
using kelv::sim::RoadGround;

// The bounds of 80 by 80 match 16 quads of 5 each way. The generator's seed is fixed, so each run
// of one build raises the vertices by the same amounts between 0 and 1.
std::shared_ptr<const Runway> hilly_road() {
    kelv::test::Rnw4 road = kelv::test::flat_road(16, 16, 5.0f, 0, 0, 0.05f, 0.02f, 1.0f);
    kelv::test::face_up(road);
    std::mt19937 g(5);
    for (auto& v : road.vertices) v.y += std::uniform_real_distribution<float>(0, 1)(g);
    road.bounds_min = {0, 0, 0};
    road.bounds_max = {80, 8, 80};
    kelv::test::add_clusters(road, 4);
    for (int k = 0; k < 8; ++k) {
        const float z = static_cast<float>(k) * 10;
        road.checkpoints.push_back({80, 2, z, 40, 2, z, 0, 2, z, z});
    }
    for (std::uint16_t k = 0; k < 8; ++k) road.index_list_1.push_back(k);
    for (auto& c : road.clusters) c.value_at_2 = 8;  // every cluster lists every quad
    // Every fifth entry takes -5 and the others 0: entry 4 becomes {8, 1, 28, -5}.
    for (int k = 0; k < 40; ++k)
        road.walls.push_back({static_cast<float>(k * 2), 1, static_cast<float>((k * 7) % 80), static_cast<std::int16_t>(k % 5 == 4 ? -5 : 0)});
    return std::make_shared<const Runway>(Runway::parse(road.bytes()));
}

// Every answer of one point folded into words.
std::vector<std::uint32_t> answers(const RoadGround& g, const Vec3& p, int i) {
    std::vector<std::uint32_t> out;
    // The bits are kept instead of the float, so the later comparison is exact: a NaN matches
    // itself, and -0 differs from +0.
    const auto put = [&](float f) { out.push_back(std::bit_cast<std::uint32_t>(f)); };
    kelv::sim::GroundHit hit;
    out.push_back(g.cast_down(p, hit));
    put(hit.height);
    put(hit.attr_a);
    out.push_back(hit.triangle);
    out.push_back(g.at_place(p, hit));
    put(hit.height);
    const torv::ee::F f[3] = {torv::ee::from_host(p.x), torv::ee::from_host(p.y), torv::ee::from_host(p.z)};
    bool found = false;
    out.push_back(g.course_distance(f, i % 3 == 0 ? 0 : (i % 16) << 16, &found).bits);
    out.push_back(found);
    float d = 0;
    // The starting value runs from -1 to 7: point 0 passes -1 and point 8 passes 7.
    int gate = i % 9 - 1;
    out.push_back(g.distance_along(p, d, &gate));
    put(d);
    out.push_back(static_cast<std::uint32_t>(gate));
    Vec3 a, b;
    g.middle_at(p.z, a, b);
    put(a.x);
    put(b.z);
    RoadGround::WallHit wall;
    out.push_back(g.nearest_wall(p, 6, wall));
    put(wall.distance);
    // Every 25th point adds two words, so a result can only be compared with one made for the same
    // i.
    if (i % 25 == 0) {
        float width = 0;
        out.push_back(g.road_middle(p.z, 0, p, a, &width));
        put(width);
    }
    return out;
}

TEST(RoadGroundThreads, EightThreadsGetTheSingleThreadedAnswers) {
    const RoadGround g(hilly_road());
    std::mt19937 random(11);
    std::vector<Vec3> points;
    for (int i = 0; i < 400; ++i) {
        // The range passes the road's edges at 0 and 80 by 2, so points off the road are asked
        // about too. Braces evaluate left to right, which fixes the order of the draws.
        std::uniform_real_distribution<float> across(-2, 82), up(0, 10);
        points.push_back({across(random), up(random), across(random)});
    }
    std::vector<std::vector<std::uint32_t>> expected;
    for (int i = 0; i < 400; ++i) expected.push_back(answers(g, points[static_cast<std::size_t>(i)], i));
    // Each thread counts in its own element, so the counters need no lock; they are read after the
    // joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int k = 0; k < 400; ++k) {
                    // 7 shares no factor with 400, so a round visits each point once. Thread 3
                    // starts at point 150 while thread 0 starts at point 0.
                    const int i = (k * 7 + t * 50) % 400;
                    if (answers(g, points[static_cast<std::size_t>(i)], i) != expected[static_cast<std::size_t>(i)]) ++mismatches[static_cast<std::size_t>(t)];
                }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
    int hits = 0;
    // Word 0 is cast_down's result. Without enough hits the threads could agree on nothing but
    // misses.
    for (const auto& e : expected) hits += e[0] == 1;
    EXPECT_GT(hits, 200);
}

} // namespace

// The road query that starts from an earlier answer against the whole query, bit for bit, with
// wheels driven over every course of the test fixtures and over hostile roads.

#include "game/sim/ground/road_ground.h"

#include "game/course/runway.h"
#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

using kelv::course::Runway;
using kelv::sim::GroundHit;
using kelv::sim::RoadGround;
using kelv::test::Rnw4;
using torv::ee::F;
using torv::ee::from_host;

std::shared_ptr<const Runway> parsed(const Rnw4& road) { return std::make_shared<const Runway>(Runway::parse(road.bytes())); }

// Every member, floats by their bits.
bool same_hit(const GroundHit& a, const GroundHit& b) {
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    return bits(a.x) == bits(b.x) && bits(a.height) == bits(b.height) && bits(a.z) == bits(b.z) && a.surface == b.surface &&
           a.flags == b.flags && bits(a.attr_a) == bits(b.attr_a) && bits(a.attr_b) == bits(b.attr_b) &&
           bits(a.normal[0]) == bits(b.normal[0]) && bits(a.normal[1]) == bits(b.normal[1]) &&
           bits(a.normal[2]) == bits(b.normal[2]) && bits(a.plane_d) == bits(b.plane_d) && a.triangle == b.triangle &&
           a.cluster == b.cluster;
}

struct Walk {
    std::size_t steps = 0, found = 0, near = 0;
    std::size_t distances = 0, distances_found = 0, distances_near = 0;
};

// Both course distances at p with the ground reference `hint`; the quad follows the answers.
void compare_distance(const RoadGround& g, const std::array<F, 3>& p, int hint, int& quad, Walk& walk, const std::string& where) {
    bool whole_found = false, from_found = true;
    const F whole = g.course_distance(p.data(), hint, &whole_found);
    const std::uint32_t c = static_cast<std::uint32_t>(hint) >> 16;
    const bool near = c != 0 && c != 0xFFFFu && !g.near_quads(static_cast<int>(c), p.data(), quad).empty();
    const F from = g.course_distance(p.data(), hint, &from_found, &quad);
    ++walk.distances;
    ASSERT_EQ(whole.bits, from.bits) << where;
    ASSERT_EQ(whole_found, from_found) << where;
    walk.distances_found += whole_found;
    walk.distances_near += whole_found && near;
}

// Both queries at p; the hint follows the answers from `last`.
void compare(const RoadGround& g, const std::array<F, 3>& p, int& last, Walk& walk, const std::string& where) {
    GroundHit whole, from;
    whole.height = from.height = -7.0f;  // kept on a miss
    const bool a = g.query(p.data(), whole);
    const int hint = last;
    const bool b = g.query(p.data(), from, hint);
    ++walk.steps;
    ASSERT_EQ(a, b) << where;
    ASSERT_TRUE(same_hit(whole, from)) << where << " triangle " << whole.triangle << " / " << from.triangle;
    if (!a) return;
    ++walk.found;
    // The cluster's segment is the whole query's on roads whose tree splits in plan only.
    const Runway& r = g.runway();
    const F top = from_host(r.bounds_max[1]);
    const F start[3] = {p[0], top < p[1] ? top : p[1], p[2]};
    const F end[3] = {p[0], from_host(r.bounds_min[1]), p[2]};
    if (!g.near_triangles(static_cast<int>(whole.cluster), start, end, hint).empty()) ++walk.near;
    last = kelv::sim::ground_ref(from);
}

// Four wheels of cars driving the gates round, at offsets across the road and heights above it.
Walk drive_gates(const RoadGround& g, int laps_steps, float step, const std::string& name) {
    Walk walk;
    const Runway& r = g.runway();
    const std::size_t n = r.checkpoints.size();
    if (n < 2) return walk;
    const float across[] = {-0.8f, -0.37f, 0.0f, 0.5f, 0.93f};
    std::mt19937 random(11);
    for (float lane : across) {
        std::array<int, 4> last{-1, -1, -1, -1};
        int quad = -1;
        double along = 0;
        for (int k = 0; k < laps_steps; ++k) {
            const std::size_t gate = static_cast<std::size_t>(along) % n;
            const float f = static_cast<float>(along - std::floor(along));
            const auto& g0 = r.checkpoints[gate];
            const auto& g1 = r.checkpoints[(gate + 1) % n];
            const auto mix = [&](int axis) {
                const float side0 = lane < 0 ? g0.first_side[axis] : g0.second_side[axis];
                const float side1 = lane < 0 ? g1.first_side[axis] : g1.second_side[axis];
                const float a = g0.centre[axis] + (side0 - g0.centre[axis]) * std::fabs(lane);
                const float b = g1.centre[axis] + (side1 - g1.centre[axis]) * std::fabs(lane);
                return a + (b - a) * f;
            };
            const float x = mix(0), y = mix(1), z = mix(2);
            const float lift = std::uniform_real_distribution<float>(0.2f, 5.0f)(random);
            const float wheel[4][2] = {{-0.8f, 1.3f}, {0.8f, 1.3f}, {-0.8f, -1.3f}, {0.8f, -1.3f}};
            for (int w = 0; w < 4; ++w) {
                const std::array<F, 3> p{from_host(x + wheel[w][0]), from_host(y + lift), from_host(z + wheel[w][1])};
                compare(g, p, last[w], walk, name + " lane " + std::to_string(lane) + " step " + std::to_string(k));
                if (::testing::Test::HasFatalFailure()) return walk;
            }
            // The car's middle, with its first wheel's reference, as the session asks.
            compare_distance(g, {from_host(x), from_host(y + 0.5f), from_host(z)}, last[0], quad, walk,
                             name + " distance lane " + std::to_string(lane) + " step " + std::to_string(k));
            if (::testing::Test::HasFatalFailure()) return walk;
            const auto& a = g0.centre;
            const auto& b = g1.centre;
            const float gap = std::hypot(b[0] - a[0], b[2] - a[2]);
            along += gap > 0 ? step / gap : 1.0;
        }
    }
    return walk;
}

// Straight tracks across the road's box, some along its vertex lines.
Walk drive_lines(const RoadGround& g, int steps, const std::string& name) {
    Walk walk;
    const Runway& r = g.runway();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> ux(r.bounds_min[0], r.bounds_max[0]), uz(r.bounds_min[2], r.bounds_max[2]);
    for (int track = 0; track < 12; ++track) {
        float x = ux(random), z = uz(random);
        if (track % 3 == 0) x = std::round(x / 4) * 4;  // on a vertex column of 4-unit squares
        const float heading = std::uniform_real_distribution<float>(0, 6.2831853f)(random);
        const float dx = track % 3 == 0 ? 0.0f : 0.5f * std::cos(heading), dz = track % 3 == 0 ? 0.5f : 0.5f * std::sin(heading);
        int last = track == 5 ? 0x7FFF1234 : -1;  // a stale reference first
        for (int k = 0; k < steps; ++k, x += dx, z += dz) {
            const float y = r.bounds_max[1] + std::uniform_real_distribution<float>(-2.0f, 3.0f)(random);
            compare(g, {from_host(x), from_host(y), from_host(z)}, last, walk, name + " track " + std::to_string(track) +
                                                                                   " step " + std::to_string(k));
            if (::testing::Test::HasFatalFailure()) return walk;
        }
    }
    return walk;
}

Rnw4 jittered(Rnw4 road, float reach, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-reach, reach);
    for (auto& v : road.vertices) {
        v.x += d(random);
        v.z += d(random);
        v.y += d(random) * 0.1f;
    }
    return road;
}

Rnw4 field_ring(bool stadium) {
    Rnw4 road = stadium ? kelv::test::stadium_road(60, 80, 48, 6) : kelv::test::ring_road(60, 32, 5);
    kelv::test::add_clusters(road, 8);
    return road;
}

// Every cluster lists every gate's quad, as the field disc's ring does.
Rnw4 every_quad(Rnw4 road) {
    road.index_list_1.clear();
    for (std::size_t k = 0; k < road.checkpoints.size(); ++k) road.index_list_1.push_back(static_cast<std::uint16_t>(k));
    for (auto& c : road.clusters) {
        c.value_at_4 = 0;
        c.value_at_2 = static_cast<std::uint16_t>(road.index_list_1.size());
    }
    return road;
}

struct Course {
    const char* name;
    std::function<Rnw4()> road;
    bool near_expected;  // whether most found answers should start from the last one
};

const Course kCourses[] = {
    {"ring", [] { return every_quad(field_ring(false)); }, true},
    {"stadium", [] { return every_quad(field_ring(true)); }, true},
    {"start road", [] { return kelv::test::start_road({{32, 0, 200, 0}, {40, 0, 180, 0}}); }, true},
    // Four clusters of 640 triangles, past the size the lists are worked out for.
    {"line road", [] { return kelv::test::line_road(); }, false},
    {"jittered ring", [] { return every_quad(jittered(field_ring(false), 1.2f, 3)); }, true},
    {"jittered start road", [] { return jittered(kelv::test::start_road({{32, 0, 200, 0}}), 2.5f, 4); }, true},
};

TEST(RoadGroundFromLast, WheelsOverEveryFixtureCourseGetTheWholeQuerysAnswerBitForBit) {
    for (const Course& c : kCourses) {
        SCOPED_TRACE(c.name);
        const RoadGround g(parsed(c.road()));
        const Walk gates = drive_gates(g, 1500, 0.5f, c.name);
        if (HasFatalFailure()) return;
        const Walk lines = drive_lines(g, 400, c.name);
        if (HasFatalFailure()) return;
        const std::size_t found = gates.found + lines.found, near = gates.near + lines.near;
        EXPECT_GT(found, (gates.steps + lines.steps) / 3) << "the walks find the road";
        if (c.near_expected) {
            EXPECT_GT(near * 2, found) << "most answers start from the last one: " << near << " of " << found;
        }
        if (!g.runway().index_list_1.empty() && c.near_expected) {
            EXPECT_GT(gates.distances_found * 2, gates.distances) << "the cars' middles lie in quads";
            EXPECT_GT(gates.distances_near * 2, gates.distances_found)
                << "most distances start from the last quad: " << gates.distances_near << " of " << gates.distances_found;
        }
    }
}

// Overlapping layers, duplicated and zero-area triangles, a triangle listed twice: answers
// stay the whole query's.
Rnw4 hostile_road(unsigned seed) {
    Rnw4 road = kelv::test::flat_road(16, 16, 4.0f);
    kelv::test::face_up(road);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(0, 64);
    const auto vertex = [&](float x, float y, float z) {
        road.vertices.push_back({x, y, z});
        return static_cast<std::uint16_t>(road.vertices.size() - 1);
    };
    const std::size_t plain = road.triangles.size();
    for (int k = 0; k < 200; ++k) {
        const float x = u(random), z = u(random), y = std::uniform_real_distribution<float>(0, 1.5f)(random);
        const float s = std::uniform_real_distribution<float>(0.5f, 12.0f)(random);
        const std::uint16_t a = vertex(x, y, z), b = vertex(x, y, z + s);
        // Every fourth is a sliver or a point, every fifth faces down.
        const std::uint16_t c = k % 4 == 0 ? vertex(x, y, z + s * 0.5f) : vertex(x + s, y + 0.01f * s, z);
        if (k % 5 == 0)
            road.triangles.push_back({a, c, b, static_cast<std::uint8_t>(k % 13), 0, 0});
        else
            road.triangles.push_back({a, b, c, static_cast<std::uint8_t>(k % 13), 0, 0});
    }
    for (std::size_t t = 0; t < 40; ++t) road.triangles.push_back(road.triangles[t * 7 % plain]);  // exact copies
    road.bounds_min = {0, 0, 0};
    road.bounds_max = {64, 2, 64};
    kelv::test::add_clusters(road, 2);
    for (auto& c : road.clusters)
        if (!c.triangles.empty()) c.triangles.push_back(c.triangles[c.triangles.size() / 2]);
    return road;
}

TEST(RoadGroundFromLast, HostileRoadsFallBackToTheWholeQuerysAnswer) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const RoadGround g(parsed(hostile_road(seed)));
        const Walk lines = drive_lines(g, 100, "hostile");
        if (HasFatalFailure()) return;
        EXPECT_GT(lines.found, lines.steps / 3);
        EXPECT_GT(lines.near, 0u) << "the lists are used between the overlaps";
    }
    // Corners past 2^40 and one cluster of every triangle: the lists are left out there.
    Rnw4 huge = kelv::test::flat_road(8, 8, 4.0f);
    kelv::test::face_up(huge);
    huge.vertices[0].x = 3.0e12f;
    huge.bounds_min = {0, 0, 0};
    huge.bounds_max = {32, 1, 32};
    huge.clusters.emplace_back();
    for (std::size_t t = 0; t < huge.triangles.size(); ++t) huge.clusters[0].triangles.push_back(static_cast<std::uint16_t>(t));
    const RoadGround g(parsed(huge));
    const Walk lines = drive_lines(g, 200, "huge");
    if (HasFatalFailure()) return;
    EXPECT_GT(lines.found, 0u);
}

// Gates listed twice and out of order, past the last gate, a gate of no width and one
// doubling back: the distances stay those of trying every quad.
TEST(RoadGroundFromLast, HostileQuadsFallBackToTryingEveryQuad) {
    Rnw4 road = field_ring(false);
    const std::size_t n = road.checkpoints.size();
    road.checkpoints[5] = road.checkpoints[4];                          // a quad of no length
    road.checkpoints[9][0] = road.checkpoints[9][3] = road.checkpoints[9][6];  // no width
    std::swap(road.checkpoints[14], road.checkpoints[15]);              // doubling back
    road.index_list_1.clear();
    for (std::size_t k = 0; k < n; ++k) road.index_list_1.push_back(static_cast<std::uint16_t>(k));
    for (std::uint16_t k : {3, 4, 5, 14, 400, 15, 3}) road.index_list_1.push_back(k);
    for (auto& c : road.clusters) {
        c.value_at_4 = 0;
        c.value_at_2 = static_cast<std::uint16_t>(road.index_list_1.size());
    }
    const RoadGround g(parsed(road));
    const Walk gates = drive_gates(g, 1500, 0.5f, "hostile quads");
    if (HasFatalFailure()) return;
    EXPECT_GT(gates.distances_found, gates.distances / 2);
    EXPECT_GT(gates.distances_near, 0u);
}

// Points thrown round a walking point with references of every kind: random, of other
// clusters, of a triangle the cluster lacks.
TEST(RoadGroundFromLast, AnyReferenceGivesTheWholeQuerysAnswer) {
    const RoadGround g(parsed(every_quad(jittered(field_ring(false), 1.0f, 9))));
    std::mt19937 random(21);
    std::uniform_real_distribution<float> u(-66, 66);
    Walk walk;
    for (int k = 0; k < 20000; ++k) {
        int last = static_cast<int>(random());
        if (k % 3 == 0) {
            GroundHit near;
            const std::array<F, 3> q{from_host(u(random)), from_host(3.0f), from_host(u(random))};
            if (g.query(q.data(), near)) last = kelv::sim::ground_ref(near);
        }
        const std::array<F, 3> p{from_host(u(random)), from_host(std::uniform_real_distribution<float>(-1, 6)(random)),
                                 from_host(u(random))};
        compare(g, p, last, walk, "point " + std::to_string(k));
        if (HasFatalFailure()) return;
        int quad = k % 2 ? static_cast<int>(random() % 40) : static_cast<int>(random());
        compare_distance(g, p, last, quad, walk, "distance " + std::to_string(k));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(walk.found, 1000u);
    EXPECT_GT(walk.distances_found, 1000u);
}

} // namespace

// The full edition's course walls: conversion from the Runway, the cell found from the
// ground under the box, the cell read from the triangle half of a packed ground reference,
// the box test of each listed segment, the bounds on hostile tables, and cars on a road of
// two clusters stopped by the walls of either.

#include "game/sim/collide/walls.h"

#include "game/sim/collide/body.h"
#include "game/sim/collide/step_all.h"
#include "game/sim/ground/road_ground.h"
#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

using kelv::course::Runway;
using kelv::sim::collide::Ground;
using kelv::sim::collide::RoadCell;
using kelv::sim::collide::Walls;
using torv::ee::F;

F f(float v) { return torv::ee::from_host(v); }

// The ground a test fills: one answer, and the last point asked.
struct FixedGround : Ground {
    std::optional<RoadCell> answer;
    mutable std::array<std::uint32_t, 3> asked{};
    mutable int calls = 0;
    std::optional<RoadCell> cell_at(const F* p) const override {
        asked = {p[0].bits, p[1].bits, p[2].bits};
        ++calls;
        return answer;
    }
};

Runway::WallVertex vertex(float x, float z, std::int16_t link = 0, std::uint8_t lo = 0, std::uint8_t hi = 0) {
    Runway::WallVertex v;
    v.x = x;
    v.y = 1.5f;
    v.z = z;
    v.link = link;
    v.kept = {lo, hi};
    return v;
}

std::uint32_t refs(std::uint32_t first, std::uint32_t count) { return first | count << 24; }

// Segments around the box [0, 10] x [0, 10]: 0-1 left of it, 2-3 across it from left to
// right, 4-5 inside, 6-7 above it, 8-9 from above-left to below-right; each pair closes on
// its first point.
Runway around() {
    Runway r;
    const float at[10][2] = {{-5, 1}, {-3, 9}, {-5, 5}, {15, 5}, {2, 2}, {3, 3}, {1, 12}, {9, 14}, {-2, 13}, {12, -3}};
    for (int i = 0; i < 10; ++i) r.walls.push_back(vertex(at[i][0], at[i][1], i % 2 ? -2 : 2));
    r.wall_list = {0, 2, 4, 6, 8, 1};
    r.triangles.resize(3);
    r.triangles[0].wall_refs = refs(0, 5);
    r.triangles[1].wall_refs = refs(5, 1);
    r.triangles[2].wall_refs = refs(0, 0);
    return r;
}

TEST(Walls, ConvertsPointsListsAndCells) {
    Runway r = around();
    r.walls[3] = vertex(-0.0f, 1e-40f, -2, 0x03, 0x80);
    const Walls w(r, nullptr);
    ASSERT_EQ(w.points.size(), 10u);
    EXPECT_EQ(w.points[3].flags, static_cast<std::int16_t>(0x8003));
    EXPECT_EQ(w.points[3].link, -2);
    EXPECT_EQ(w.points[3].x.bits, 0x80000000u);
    EXPECT_EQ(w.points[3].z.bits, 0u); // a host denormal is a console zero
    EXPECT_EQ(w.points[0].y.bits, 0x3FC00000u);
    EXPECT_EQ(w.lists, r.wall_list);
    EXPECT_EQ(w.cells, (std::vector<std::uint32_t>{refs(0, 5), refs(5, 1), refs(0, 0)}));
}

TEST(Walls, KeepsSegmentsThatMayMeetTheBox) {
    const Walls w(around(), nullptr);
    std::vector<int> out{77};
    w.each(0, f(0), f(0), f(10), f(10), out);
    // Left of x0 and above z1 are dropped; across, inside and the diagonal are kept.
    EXPECT_EQ(out, (std::vector<int>{77, 2, 4, 8}));
    out.clear();
    w.each(1, f(0), f(0), f(10), f(10), out); // point 1 closes back to point 0: both left
    EXPECT_TRUE(out.empty());
    w.each(2, f(0), f(0), f(10), f(10), out);
    EXPECT_TRUE(out.empty());
}

TEST(Walls, CellsBeyondTheTableOrGroundWithoutRoadGiveNothing) {
    auto ground = std::make_shared<FixedGround>();
    const Walls w(around(), ground);
    std::vector<int> out;
    w.each(3, f(0), f(0), f(10), f(10), out);
    w.each(70000, f(0), f(0), f(10), f(10), out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ground->calls, 0);
    w.each(-1, f(0), f(0), f(10), f(10), out); // no road
    EXPECT_TRUE(out.empty());
    ground->answer = RoadCell{0, kelv::sim::collide::kNoWalls};
    w.each(-1, f(0), f(0), f(10), f(10), out);
    EXPECT_TRUE(out.empty());
    ground->answer = RoadCell{0, 0x7FFF};
    w.each(-1, f(0), f(0), f(10), f(10), out);
    EXPECT_EQ(out, (std::vector<int>{2, 4, 8}));
    ground->answer = RoadCell{5, 0};
    out.clear();
    w.each(-1, f(0), f(0), f(10), f(10), out);
    EXPECT_TRUE(out.empty());
}

TEST(Walls, AsksTheGroundUnderTheBoxMiddleFromHighAbove) {
    auto ground = std::make_shared<FixedGround>();
    const Walls w(around(), ground);
    std::vector<int> out;
    w.each(-1, f(1), f(-6), f(4), f(2), out);
    EXPECT_EQ(ground->asked, (std::array<std::uint32_t, 3>{f(2.5f).bits, f(10000).bits, f(-2).bits}));
    // A zero sum keeps its sign.
    w.each(-1, f(-3), f(-0.0f), f(3), f(-0.0f), out);
    EXPECT_EQ(ground->asked[0], 0u);
    EXPECT_EQ(ground->asked[2], 0x80000000u);
}

TEST(Walls, HostileTablesGiveNoCandidate) {
    Runway r;
    r.walls = {vertex(1, 1, 0), vertex(2, 2, -5), vertex(3, 3, 0)};
    // Negative, past the points, closing before the table, leaving it at the end, and a
    // count running past the lists.
    r.wall_list = {-1, 3, 1, 2, 0};
    r.triangles.resize(2);
    r.triangles[0].wall_refs = refs(0, 255);
    r.triangles[1].wall_refs = refs(0xFFFFFF, 255);
    const Walls w(r, nullptr);
    std::vector<int> out;
    w.each(0, f(0), f(0), f(10), f(10), out);
    w.each(1, f(0), f(0), f(10), f(10), out);
    EXPECT_EQ(out, (std::vector<int>{0}));
}

TEST(Walls, RoadGroundGivesTheCellOfTheTriangleUnderTheBox) {
    Runway r = around();
    r.vertices = {{-50, 0, -50, -1, 0, 0}, {-50, 0, 50, -1, 0, 0}, {50, 0, -50, -1, 0, 0}, {50, 0, 50, -1, 0, 0}};
    // The second triangle holds (5, 5); wall_refs of triangle 1 list segment 1 only.
    r.triangles.resize(2);
    r.triangles[0] = {0, 1, 2, 0, 0, refs(0, 5)};
    r.triangles[1] = {2, 1, 3, 0, 0, refs(1, 1)};
    Runway::Cluster c;
    c.triangles = {0, 1};
    r.clusters.push_back(c);
    r.bounds_min = {-50, -1, -50};
    r.bounds_max = {50, 1, 50};
    auto runway = std::make_shared<const Runway>(r);
    const kelv::sim::RoadGround ground(runway);
    const Walls w(*runway, ground);
    std::vector<int> out;
    w.each(-1, f(0), f(0), f(10), f(10), out);
    EXPECT_EQ(out, (std::vector<int>{2}));
    out.clear();
    w.each(-1, f(-30), f(-30), f(-20), f(-20), out); // over triangle 0: no segment near
    EXPECT_TRUE(out.empty());
    w.each(-1, f(-30), f(-30), f(30), f(10), out); // over triangle 0: all but the one above
    EXPECT_EQ(out, (std::vector<int>{0, 2, 4, 8}));
    out.clear();
    w.each(-1, f(500), f(500), f(510), f(510), out); // off the road
    EXPECT_TRUE(out.empty());
}

TEST(Walls, ReadsTheTriangleHalfOfAGroundReference) {
    auto ground = std::make_shared<FixedGround>();
    const Walls w(around(), ground);
    const std::vector<int> cell0{2, 4, 8};
    struct Case {
        std::uint32_t ref;
        std::vector<int> out;
    };
    // Cluster 1, 0x7FFF and 0xFFFF (a negative word) over triangles 0 and 1; a triangle
    // beyond the table in cluster 3.
    for (const Case& c : {Case{0x00010000u, cell0}, Case{0x7FFF0000u, cell0}, Case{0xFFFF0000u, cell0},
                          Case{0x00010001u, {}}, Case{0x00030003u, {}}}) {
        std::vector<int> out;
        w.each(static_cast<int>(c.ref), f(0), f(0), f(10), f(10), out);
        EXPECT_EQ(out, c.out) << std::hex << c.ref;
    }
    EXPECT_EQ(ground->calls, 0);
    // A triangle half of 0xFFFF names no triangle, in any cluster: the ground is asked.
    ground->answer = RoadCell{0, 0};
    for (const std::uint32_t ref : {0xFFFFFFFFu, 0x0001FFFFu, 0x0000FFFFu}) {
        std::vector<int> out;
        w.each(static_cast<int>(ref), f(0), f(0), f(10), f(10), out);
        EXPECT_EQ(out, cell0) << std::hex << ref;
    }
    EXPECT_EQ(ground->calls, 3);
}

// A flat road over x 0 to 64 and z 0 to 32 in two clusters split across x near 31.5, with a
// closed wall round the square x, z in [lo, lo + 24] x [4, 28]; every triangle lists every
// segment. The wall runs counter-clockwise in the collision plane (x, -z), its inside open.
std::shared_ptr<const Runway> walled_square(float lo) {
    kelv::test::Rnw4 road = kelv::test::flat_road(8, 4, 8.0f);
    kelv::test::face_up(road);
    kelv::test::add_clusters(road, 1);
    const float hi = lo + 24;
    const float plane[4][2] = {{lo, -28}, {hi, -28}, {hi, -4}, {lo, -4}};
    for (int k = 0; k < 4; ++k) {
        kelv::test::Rnw4::Wall w;
        w.x = plane[k][0];
        w.z = -plane[k][1];
        w.link = static_cast<std::int16_t>(k == 0 ? 4 : k == 3 ? -4 : 0);
        road.walls.push_back(w);
        road.wall_list.push_back(static_cast<std::int16_t>(k));
    }
    for (kelv::test::Rnw4::Triangle& t : road.triangles) t.wall_refs = 4u << 24;
    return std::make_shared<const Runway>(Runway::parse(road.bytes()));
}

TEST(Walls, CarsOnEitherClusterStayWithinTheirWalls) {
    namespace collide = kelv::sim::collide;
    struct Case {
        float lo;    // the walled square's low x
        float x, vx; // the car 0.3 from the square's side, moving into it at 60 m/s
        unsigned cluster;
    };
    for (const Case& c : {Case{4, 4 + 0.9f + 0.3f, -60, 0}, Case{36, 60 - 0.9f - 0.3f, 60, 1}}) {
        SCOPED_TRACE(c.cluster);
        const auto runway = walled_square(c.lo);
        const kelv::sim::RoadGround ground(runway);
        const Walls walls(*runway, ground);

        std::vector<collide::Body> bodies(1);
        collide::build(bodies[0], 0, f(2.2f), f(2.1f), f(1.8f), f(1200), f(1500));
        collide::pair_tables(bodies);
        std::vector<collide::CarIn> in(1);
        in[0].dt = F(0x3C888889u); // 1/60
        collide::Body& b = bodies[0];
        b.pos_x = f(c.x);
        b.pos_y = f(-16);
        b.in_vel_x = f(c.vx);
        std::vector<collide::Hit> hits;
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(step);
            // The car's reference from the ground under it, as the session keeps it.
            kelv::sim::GroundHit hit;
            const F above[3] = {b.pos_x, f(5), -b.pos_y};
            ASSERT_TRUE(ground.query(above, hit));
            ASSERT_EQ(hit.cluster, c.cluster);
            b.road_seg = kelv::sim::ground_ref(hit);
            collide::step_all(bodies, in, walls, &hits);
            if (step == 0) {
                ASSERT_FALSE(hits.empty());
                EXPECT_EQ(hits[0].kind, 0);
                EXPECT_NE(b.wall_contact, 0);
            }
            // Without walls the car is a metre a step on through the side. A corner may end a
            // step past a wall by at most that step's way.
            const double x = torv::ee::to_double(b.pos_x), h = torv::ee::to_double(b.heading);
            ASSERT_GT(x, c.lo);
            ASSERT_LT(x, c.lo + 24);
            for (const auto& p : b.points) {
                const double wx = x + std::cos(h) * torv::ee::to_double(p.x) - std::sin(h) * torv::ee::to_double(p.y);
                EXPECT_GT(wx, c.lo - 1.0);
                EXPECT_LT(wx, c.lo + 24 + 1.0);
            }
        }
    }
}

} // namespace

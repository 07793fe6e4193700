// The core form's course walls: the wall-line rule, the wall query over the grid cells under
// a widened box and over the segment starts of a degenerate grid, the neighbourhood of road
// sections, the road section under a point, and the refusal of grids whose cells do not fit.

#include "engine/sim/collide/course_collision.h"

#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::collide::exact;
using torv::course::Road;
using torv::course::RoadGrid;
using torv::course::RoadGridRef;
using torv::course::Vec3;
using torv::ee::F;
using torv::sim::CourseCollision;

F f(float v) { return torv::ee::from_host(v); }

std::uint32_t run(int link, int flags) {
    return static_cast<std::uint16_t>(link) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(flags)) << 16;
}

TEST(WallLine, ClosedLoopOfFourFromIndexTen) {
    std::vector<WallPt> pts(14);
    pts[10].link = 4;
    pts[13].link = -4;
    EXPECT_EQ(wall_next(pts.data(), 13), 10);
    EXPECT_EQ(wall_prev(pts.data(), 10), 13);
    EXPECT_EQ(wall_next(pts.data(), 11), 12);
    EXPECT_EQ(wall_prev(pts.data(), 11), 10);
    EXPECT_EQ(wall_next(pts.data(), 10), 11);
}

// A grid of xs x zs whose cells hold the given (section, item) entries in cell order.
RoadGrid grid(std::vector<float> xs, std::vector<float> zs, const std::vector<std::vector<RoadGridRef>>& cells) {
    RoadGrid g;
    g.xs = std::move(xs);
    g.zs = std::move(zs);
    for (const auto& c : cells) {
        g.cell_refs.push_back(static_cast<std::uint32_t>(g.refs.size()));
        g.refs.insert(g.refs.end(), c.begin(), c.end());
    }
    g.cell_refs.push_back(static_cast<std::uint32_t>(g.refs.size()));
    return g;
}

// Eight wall points: two loops of four.
void loops(Road& road) {
    for (int i = 0; i < 8; ++i) {
        const int link = (i % 4 == 0) ? 4 : (i % 4 == 3) ? -4 : 0;
        road.wall_points.push_back({{float(i), 0, float(i)}, run(link, 1)});
    }
}

// The road's first grid finds triangles and its second walls: each query reads its own, on
// grids of different breakpoints and items.
TEST(CourseCollision, TheFirstGridHoldsTrianglesAndTheSecondWalls) {
    Road road;
    loops(road);
    road.segments.resize(2);
    for (int s = 0; s < 2; ++s) {
        const float x = 10.0f * float(s);
        road.segments[s].vertices = {{x, 1, 0}, {x + 10, 1, 0}, {x, 1, 10}, {x + 10, 1, 10}};
        road.segments[s].triangles = {{0, 1, 2}, {1, 3, 2}};
    }
    road.grid = grid({0, 10, 20}, {0, 10}, {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}});
    road.second_grid = grid({-50, 50}, {-50, 0, 50}, {{{0, 5}}, {{1, 6}}});
    const CourseCollision c(road);
    EXPECT_EQ(c.wall_grid().entries.size(), 2u);
    EXPECT_EQ(c.road_grid().entries.size(), 4u);
    std::vector<int> out;
    c.wall_candidates(f(1), f(-30), f(2), f(-20), -1, out);
    EXPECT_EQ(out, (std::vector<int>{5}));
    out.clear();
    c.wall_candidates(f(1), f(20), f(2), f(30), -1, out);
    EXPECT_EQ(out, (std::vector<int>{6}));
    out.clear();
    c.wall_candidates(f(1), f(20), f(2), f(30), 0, out);
    EXPECT_TRUE(out.empty()) << "wall 6 belongs to section 1";
    EXPECT_EQ(c.road_segment(f(2), f(3), -1), 0);
    EXPECT_EQ(c.road_segment(f(17), f(6), -1), 1);
    EXPECT_EQ(c.road_segment(f(17), f(6), 0), -1);
}

TEST(CourseCollision, OneBreakpointAlongZAnswersEveryStart) {
    Road road;
    loops(road);
    road.second_grid = grid({0, 10, 20}, {5}, {});
    const CourseCollision c(road);
    std::vector<int> out{99};
    c.wall_candidates(f(1000), f(1000), f(1001), f(1001), 3, out);
    EXPECT_EQ(out, (std::vector<int>{99, 0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(c.walls()[3].flags, 1);
    EXPECT_EQ(c.walls()[3].link, -4);
}

TEST(CourseCollision, WidenedBoxLeftOfTheGridStillVisitsColumnZero) {
    Road road;
    loops(road);
    // Two columns, one row; column 0 holds wall 1, column 1 wall 2.
    road.second_grid = grid({0, 10, 20}, {0, 10}, {{{0, 1}}, {{0, 2}}});
    const CourseCollision c(road);
    std::vector<int> out;
    // [-30, -20] widened by 8 ends at -12, still left of 0.
    c.wall_candidates(f(-30), f(2), f(-20), f(3), -1, out);
    EXPECT_EQ(out, (std::vector<int>{1}));
    out.clear();
    // Right of the last breakpoint: the last column.
    c.wall_candidates(f(50), f(2), f(60), f(3), -1, out);
    EXPECT_EQ(out, (std::vector<int>{2}));
    out.clear();
    // Spanning both, each cell in order.
    c.wall_candidates(f(5), f(2), f(12), f(3), -1, out);
    EXPECT_EQ(out, (std::vector<int>{1, 2}));
}

TEST(CourseCollision, EntriesKeptForNoSectionTheSameOrALinkedOne) {
    Road road;
    loops(road);
    road.segments.resize(4);
    road.segments[1].links = {3};
    // One cell; a wall in two cells comes twice.
    road.second_grid = grid({0, 10, 20}, {0, 10}, {{{1, 0}, {2, 1}, {3, 2}, {1, 5}}, {{1, 5}}});
    const CourseCollision c(road);
    struct Case {
        int section;
        std::vector<int> want;
    };
    for (const Case& k : {Case{-1, {0, 1, 2, 5, 5}}, Case{1, {0, 2, 5, 5}}, Case{2, {1}}, Case{7, {}}}) {
        std::vector<int> out;
        c.wall_candidates(f(2), f(2), f(12), f(3), k.section, out);
        EXPECT_EQ(out, k.want) << "section " << k.section;
    }
}

TEST(CourseCollision, WallLinesBecomeClosedLoopsWithStarts) {
    Road road;
    road.walls = {{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, {{9, 9, 9}}, {}, {{1, 1, 1}, {2, 2, 2}}};
    const CourseCollision c(road);
    const auto& w = c.wall_points();
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[0].link, 3);
    EXPECT_EQ(w[1].link, 0);
    EXPECT_EQ(w[2].link, -3);
    EXPECT_EQ(w[3].link, 0); // a line of one point stays open
    EXPECT_EQ(w[4].link, 2);
    EXPECT_EQ(w[5].link, -2);
    for (const auto& p : w) EXPECT_EQ(p.flags, 0);
    EXPECT_EQ(w[1].x.bits, f(3).bits);
    EXPECT_EQ(w[1].z.bits, f(5).bits);
    EXPECT_EQ(c.starts(), (std::vector<std::int32_t>{0, 1, 4}));
    std::vector<int> out;
    c.wall_candidates(f(0), f(0), f(1), f(1), 0, out);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(wall_next(w.data(), 2), 0);
}

TEST(CourseCollision, NeighbourhoodBothWays) {
    Road road;
    road.segments.resize(3);
    road.segments[0].links = {2};
    road.segments[2].links = {1};
    road.lead_words = {2, 0xFFFF};
    const CourseCollision c(road);
    EXPECT_TRUE(c.linked(-1, 2));
    EXPECT_TRUE(c.linked(-1, -1)); // 0xFFFF as a 16-bit number
    EXPECT_FALSE(c.linked(-1, 0));
    EXPECT_FALSE(c.linked(-2, 2));
    EXPECT_TRUE(c.linked(0, 2));
    EXPECT_FALSE(c.linked(2, 0));
    EXPECT_FALSE(c.linked(3, 2));
    EXPECT_TRUE(c.passes(1, 1));
    EXPECT_TRUE(c.passes(5, -1));
    EXPECT_TRUE(c.passes(1, 2));
    EXPECT_FALSE(c.passes(2, 1));
    EXPECT_FALSE(c.passes(0, 9));
}

TEST(CourseCollision, RoadSegmentGivesTheHighestContainingTriangle) {
    Road road;
    road.segments.resize(3);
    for (int s = 0; s < 3; ++s) {
        const float h = s == 1 ? 5.0f : float(s);
        road.segments[s].vertices = {{0, h, 0}, {10, h, 0}, {0, h, 10}};
        road.segments[s].triangles = {{0, 1, 2}};
    }
    road.segments[0].links = {2};
    road.grid = grid({0, 20}, {0, 20}, {{{0, 0}, {1, 0}, {2, 0}, {2, 4}, {9, 0}}});
    const CourseCollision c(road);
    EXPECT_EQ(c.road_segment(f(2), f(2), -1), 1);
    EXPECT_EQ(c.road_segment(f(2), f(2), 0), 2);  // section 1 is not in 0's neighbourhood
    EXPECT_EQ(c.road_segment(f(2), f(2), 2), 2);
    EXPECT_EQ(c.road_segment(f(8), f(8), -1), -1); // outside every triangle
    EXPECT_EQ(c.road_segment(f(0), f(2), -1), -1); // on an edge: not strictly inside
    EXPECT_EQ(c.road_segment(f(-1), f(2), -1), -1); // off the grid
    EXPECT_EQ(c.road_segment(f(2), f(21), -1), -1);
}

TEST(CourseCollision, BadEntriesAreSkipped) {
    Road road;
    road.wall_points.push_back({{0, 0, 0}, run(0, 0)});
    road.wall_points.push_back({{1, 0, 1}, run(-5, 0)}); // closes before the table
    road.wall_points.push_back({{2, 0, 2}, run(0, 0)});  // the last: its next lies past the table
    road.second_grid = grid({0, 10}, {0, 10}, {{{0, 0}, {0, 1}, {0, 2}, {0, 40000}}});
    const CourseCollision c(road);
    std::vector<int> out;
    c.wall_candidates(f(1), f(1), f(2), f(2), -1, out);
    EXPECT_EQ(out, (std::vector<int>{0}));

    Road bare;
    bare.wall_points = road.wall_points;
    const CourseCollision all(bare);
    out.clear();
    all.wall_candidates(f(1), f(1), f(2), f(2), -1, out);
    EXPECT_EQ(out, (std::vector<int>{0}));
}

TEST(CourseCollision, GridsWhoseCellsDoNotFitAreRefused) {
    // The road's first grid is the triangle grid, its second the wall grid.
    auto with = [](RoadGrid g, bool walls) {
        Road road;
        road.segments.resize(1);
        (walls ? road.second_grid : road.grid) = std::move(g);
        return kelv::test::error_of([&] { CourseCollision c(road); });
    };
    RoadGrid ok = grid({0, 1, 2}, {0, 1}, {{{0, 0}}, {}});
    RoadGrid short_cells = ok;
    short_cells.cell_refs.pop_back();
    RoadGrid past = ok;
    past.cell_refs.back() = 2;
    RoadGrid falling = grid({0, 1, 2}, {0, 1}, {{{0, 0}, {0, 0}}, {{0, 0}}});
    falling.cell_refs[1] = 3;
    falling.refs.push_back({0, 0});
    falling.cell_refs[2] = 2;
    for (bool walls : {true, false}) {
        const std::string refusal = walls ? "collision: wall grid cells do not fit" : "collision: road grid cells do not fit";
        EXPECT_EQ(with(ok, walls), "") << walls;
        EXPECT_EQ(with(short_cells, walls), refusal) << walls;
        EXPECT_EQ(with(past, walls), refusal) << walls;
        EXPECT_EQ(with(falling, walls), refusal) << walls;
    }
    // Unsorted breakpoints are no refusal and answer within the table.
    RoadGrid unsorted = grid({5, 0, 9}, {3, 0}, {{{0, 0}}, {{0, 0}}});
    EXPECT_EQ(with(unsorted, true), "");
    EXPECT_EQ(with(unsorted, false), "");
    Road road;
    road.wall_points.push_back({{0, 0, 0}, run(1, 0)});
    road.second_grid = unsorted;
    const CourseCollision c(road);
    std::vector<int> out;
    for (float x : {-100.f, 1.f, 4.f, 6.f, 100.f}) c.wall_candidates(f(x), f(x), f(x), f(x), -1, out);
    for (int i : out) EXPECT_EQ(i, 0);
}

TEST(CourseCollision, TriangleCornerOutsideItsSectionIsRefused) {
    Road road;
    road.segments.resize(1);
    road.segments[0].vertices = {{0, 0, 0}};
    road.segments[0].triangles = {{0, 0, 1}};
    EXPECT_EQ(kelv::test::error_of([&] { CourseCollision c(road); }), "collision: triangle vertex out of range");
}

} // namespace

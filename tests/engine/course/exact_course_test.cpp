/*
 * Builds small synthetic roads in memory, looks up the ground under chosen points and compares the
 * answers, mostly bit by bit. A Vxrw is filled in, given a grid by cover() and turned into a Road
 * by parse(). From that Road come a CourseGround, which answers four wheels in one call, and a
 * CourseQuery, which answers one point and also turns gates into distance along the course. The
 * record's seg field is shared state: it carries the segment hint in and the found segment out, so
 * the order of queries on one record matters. The last tests play the two lookups against each
 * other and against a Python script that works in exact fractions.
 */
#include "engine/course/exact_course.h"

#include "tests/support/engine_course_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <bit>
#include <random>
#include <sstream>
#include <vector>

namespace {

using kelv::test::Vxrw;
using torv::course::Road;
using torv::ee::F;
using torv::ee::from_host;
using namespace torv::sim::exact;

// Converts a number, whereas F constructed from an unsigned integer takes raw bits: f(1) and
// F(0x3f800000u) are the same value, and F(0x80000000u) is -0.
F f(float v) { return from_host(v); }

// Every cell of the grid lists every triangle of every segment, one group per segment.
void cover(Vxrw& road, std::vector<float> xs, std::vector<float> zs) { kelv::test::cover_every_triangle(road, std::move(xs), std::move(zs)); }

// Goes through the serialised bytes, so each test also exercises the parser. Many tests hand the
// returned temporary straight to a constructor and query later, so CourseGround and CourseQuery
// must not keep references into the Road.
Road parse(const Vxrw& road) { return Road::parse(road.bytes()); }

// Value-initialises the records, so normals, attributes and material start at zero and nothing
// stale leaks in from an earlier test. The same hint goes to each of the four wheels; -1 means no
// hint.
std::array<Ground, 4> wheels_at(std::array<std::pair<float, float>, 4> points, std::int32_t hint = -1) {
    std::array<Ground, 4> w{};
    for (std::size_t k = 0; k < 4; ++k) {
        w[k].x = f(points[k].first);
        w[k].z = f(points[k].second);
        // The query reads this as the hint and then overwrites it with the segment it found. A
        // test that wants the same hint twice has to build the wheels again.
        w[k].seg = hint;
    }
    return w;
}

// The rule set used wherever a test is not about the off-road height rule.
const torv::sim::Behaviour kNtscU = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);

// Every word of the record as bits.
std::vector<std::uint32_t> words(const Ground& g) {
    // Comparing bits tells -0 from +0 and lets a NaN pattern equal itself, which a float
    // comparison would not. The narrow fields are packed into the last two words so that they are
    // compared too.
    return {g.x.bits, g.h.bits, g.z.bits, static_cast<std::uint32_t>(g.seg), g.height.bits, g.attr_a.bits, g.attr_b.bits,
            g.normal.x.bits, g.normal.y.bits, g.normal.z.bits, g.plane_d.bits,
            static_cast<std::uint32_t>(g.attr_a_raw) | static_cast<std::uint32_t>(g.attr_b_raw) << 16,
            static_cast<std::uint32_t>(g.miss) | static_cast<std::uint32_t>(g.material) << 8 |
                static_cast<std::uint32_t>(g.x32) << 16 | static_cast<std::uint32_t>(g.flags) << 24};
}

// ---- cells ----

TEST(RoadCells, FirstBreakpointIsInsideAndLastOutside) {
    // Three breakpoints on each axis make 2 x 2 cells, numbered along x first. The point (19.99,
    // 29.9) is in column 1 and row 1, so its cell is 1 + 1 * 2 = 3. A point at the last breakpoint
    // of either axis gives -1.
    torv::course::RoadGrid grid;
    grid.xs = {0, 10, 20};
    grid.zs = {0, 10, 30};
    const RoadCells cells(grid);
    EXPECT_EQ(cells.cell(f(0), f(0)), 0);
    EXPECT_EQ(cells.cell(f(10), f(0)), 1);
    EXPECT_EQ(cells.cell(f(19.99f), f(29.9f)), 3);
    EXPECT_EQ(cells.cell(f(20), f(5)), -1);
    EXPECT_EQ(cells.cell(f(5), f(30)), -1);
    EXPECT_EQ(cells.cell(f(-0.001f), f(5)), -1);
    // -0 and +0 share the key 0, so -0 is on the first breakpoint.
    EXPECT_EQ(cells.cell(F(0x80000000u), f(5)), 0);
}

// A cell needs a lower and an upper breakpoint on both axes. Here z has only one, so even a point
// that sits exactly on it gets -1.
TEST(RoadCells, FewerThanTwoBreakpointsGiveNoCells) {
    torv::course::RoadGrid grid;
    grid.xs = {0, 10};
    grid.zs = {0};
    const RoadCells cells(grid);
    EXPECT_EQ(cells.cell(f(5), f(0)), -1);
    EXPECT_EQ(cells.cell_count(), 0u);
}

// ---- course ground ----

TEST(CourseGround, SlopedSquareAnswersPlaneHeightNormalAndSurface) {
    // Four 10 m squares with height 1 + 0.5x + 0.25z. At (12.5, 2.5) that is 1 + 6.25 + 0.625 =
    // 7.875, and at (2.5, 2.5) it is 2.875.
    Vxrw v = kelv::test::flat_vxrw(2, 2, 10.0f, 1, 0, 0, 0.5f, 0.25f, 1.0f);
    // Only the low byte of the surface word is expected back as the material: 0x1207 gives 0x07.
    v.segments[0].triangles[2].surface = 0x1207;
    v.segments[0].vertices[4].word = 0xffff0000;
    cover(v, {0, 20}, {0, 20});
    const CourseGround ground(parse(v));
    // Wheels 0 and 3 stand on the same point, so their records must match in every word. Wheel 2
    // at x = 30 is beyond the last breakpoint, 20, and so is off the grid.
    auto w = wheels_at({{{12.5f, 2.5f}, {2.5f, 2.5f}, {30, 0}, {12.5f, 2.5f}}});
    ground.query(w, kNtscU);
    // Triangle 2 is the first of the second column's square.
    EXPECT_EQ(w[0].seg, 0);
    EXPECT_EQ(w[0].miss, 0);
    // 1/det of a 10 m square truncates, so the height may lie one unit below the plane's.
    EXPECT_NEAR(torv::ee::to_host(w[0].height), 7.875f, 1e-6f);
    EXPECT_EQ(w[0].h.bits, w[0].height.bits);
    EXPECT_EQ(w[0].material, 0x07);
    EXPECT_EQ(w[0].flags, 2);
    EXPECT_EQ(words(w[0]), words(w[3]));
    EXPECT_EQ(w[1].flags, 0);
    EXPECT_NEAR(torv::ee::to_host(w[1].height), 2.875f, 1e-6f);
    // The normal points upward: y = -r, r = -1 / sqrt(1 + sx² + sz²).
    const double n = std::sqrt(1.0 + 0.25 + 0.0625);
    EXPECT_NEAR(torv::ee::to_host(w[0].normal.y), 1.0 / n, 1e-6);
    EXPECT_NEAR(torv::ee::to_host(w[0].normal.x), -0.5 / n, 1e-6);
    EXPECT_NEAR(torv::ee::to_host(w[0].normal.z), -0.25 / n, 1e-6);
    // normal · p + w = 0 on the plane.
    const double y = torv::ee::to_host(w[0].height);
    EXPECT_NEAR(torv::ee::to_host(w[0].normal.x) * 12.5 + torv::ee::to_host(w[0].normal.y) * y +
                    torv::ee::to_host(w[0].normal.z) * 2.5 + torv::ee::to_host(w[0].plane_d),
                0.0, 1e-5);
    EXPECT_EQ(w[2].seg, -1);
    EXPECT_EQ(w[2].miss, 1);
    // This is the bit pattern of the lowest finite float, the height a wheel gets off the road
    // under these rules.
    EXPECT_EQ(w[2].height.bits, 0xff7fffffu);
}

TEST(CourseGround, PointsOnEdgesAndVerticesAreNotOnTheTriangle) {
    // A 4 m square: its determinants are powers of two, so u and v come out exact.
    Vxrw v = kelv::test::flat_vxrw(1, 1, 4.0f);
    // The grid reaches well past the square, so a miss at a corner or an edge comes from the
    // triangle test and not from the cell lookup.
    cover(v, {-10, 20}, {-10, 20});
    const CourseGround ground(parse(v));
    // The shared diagonal, a corner and an outer edge; then a point just inside.
    auto w = wheels_at({{{2, 2}, {0, 0}, {0, 3}, {1, 1}}});
    ground.query(w, kNtscU);
    EXPECT_EQ(w[0].seg, -1);
    EXPECT_EQ(w[1].seg, -1);
    EXPECT_EQ(w[2].seg, -1);
    EXPECT_EQ(w[3].seg, 0);
    EXPECT_EQ(w[3].flags, 0);
    // On a 10 m square 1/det truncates: u + v on the diagonal falls just below 1, so the first
    // triangle takes the point.
    Vxrw ten = kelv::test::flat_vxrw(1, 1, 10.0f);
    cover(ten, {-10, 20}, {-10, 20});
    w = wheels_at({{{5, 5}, {5, 5}, {5, 5}, {5, 5}}});
    CourseGround(parse(ten)).query(w, kNtscU);
    EXPECT_EQ(w[0].seg, 0);
    EXPECT_EQ(w[0].flags, 0);
}

// One segment holding two squares over each other: triangles 0, 1 at height 2 and 2, 3 at `upper`.
Vxrw stacked(float upper) {
    Vxrw v;
    Vxrw::Segment s;
    for (float y : {2.0f, upper}) {
        // Each layer adds four vertices of its own, so the second layer's indices start at 4. The
        // triangle count, read before the push, becomes the flags value, which lets a test tell
        // which of the four triangles answered.
        const auto b = static_cast<std::uint16_t>(s.vertices.size());
        s.vertices.insert(s.vertices.end(), {{0, y, 0, 0}, {0, y, 10, 0}, {10, y, 0, 0}, {10, y, 10, 0}});
        s.triangles.push_back({b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2), 0,
                               static_cast<std::uint32_t>(s.triangles.size())});
        s.triangles.push_back({static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 3),
                               0, static_cast<std::uint32_t>(s.triangles.size())});
    }
    v.segments.push_back(s);
    cover(v, {0, 10}, {0, 10});
    return v;
}

TEST(CourseGround, FirstOfEqualHeightsKeepsTheWheelAndAHigherOneReplacesIt) {
    // The diagonal runs where x + z = 10. The point (2, 3) is therefore on the first triangle of
    // each layer and (7, 8) on the second.
    auto w = wheels_at({{{2, 3}, {7, 8}, {2, 3}, {7, 8}}});
    CourseGround(parse(stacked(2.0f))).query(w, kNtscU);
    // At equal heights the earlier triangle stays, so the comparison that replaces an answer must
    // be strict. With >= the flags would be 2 and 3 here.
    EXPECT_EQ(w[0].flags, 0);
    EXPECT_EQ(w[1].flags, 1);
    w = wheels_at({{{2, 3}, {7, 8}, {2, 3}, {7, 8}}});
    CourseGround(parse(stacked(2.5f))).query(w, kNtscU);
    // Raised to 2.5, the later layer wins although the lower one was found first, so the search
    // cannot stop at the first hit.
    EXPECT_EQ(w[0].flags, 2);
    EXPECT_EQ(w[1].flags, 3);
    EXPECT_EQ(w[0].height.bits, f(2.5f).bits);
}

TEST(CourseGround, OffRoadHeightFollowsTheRuleOverride) {
    Vxrw v = kelv::test::flat_vxrw(1, 1, 10.0f);
    const CourseGround ground(parse(v));  // no grid: every wheel is off the road
    auto w = wheels_at({{{1, 1}, {1, 1}, {1, 1}, {1, 1}}});
    ground.query(w, torv::sim::own_behaviour(torv::sim::Program::ntsc_j));
    EXPECT_EQ(w[0].height.bits, 0xff7fffffu);
    EXPECT_EQ(w[0].h.bits, 0xff7fffffu);
    EXPECT_EQ(w[0].miss, 1);
    torv::sim::Behaviour b = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    // An override takes precedence over the program's own rule: the same program that otherwise
    // gives 0xff7fffff now gives 0xffffffff. On the host that pattern is a NaN, hence the
    // comparison by bits.
    b.overrides[static_cast<int>(torv::sim::Rule::ground_height)] = 3;
    ground.query(w, b);
    EXPECT_EQ(w[2].height.bits, 0xffffffffu);
    ground.query(w, torv::sim::own_behaviour(torv::sim::Program::ombrel_first));
    EXPECT_EQ(w[3].height.bits, 0xffffffffu);
}

TEST(CourseGround, HintLimitsWheelsToItsSegmentAndLinks) {
    // Three strips of one square each; 0 links 1, 1 links 0 and 2, 2 links 1.
    Vxrw v = kelv::test::flat_vxrw(3, 1, 10.0f, 3);
    cover(v, {0, 30}, {0, 10});
    const CourseGround ground(parse(v));
    // From hint 0 the segment itself and its link 1 are open. Segment 2 is two links away, so the
    // wheel at x = 22 misses although there is road beneath it.
    auto w = wheels_at({{{2, 3}, {12, 3}, {22, 3}, {2, 3}}}, 0);
    ground.query(w, kNtscU);
    EXPECT_EQ(w[0].seg, 0);
    EXPECT_EQ(w[1].seg, 1);
    EXPECT_EQ(w[2].seg, -1);
    EXPECT_EQ(w[2].miss, 1);
    // The arguments are the candidate segment and then the hint. A hint of -1 lets the candidate
    // through; 3 is past the last segment, 2, and blocks it.
    EXPECT_TRUE(ground.passes(2, 1));
    EXPECT_FALSE(ground.passes(2, 0));
    EXPECT_TRUE(ground.passes(2, -1));
    EXPECT_FALSE(ground.passes(0, 3));
    // A hint beyond the segments lets nothing through.
    w = wheels_at({{{2, 3}, {12, 3}, {22, 3}, {2, 3}}}, 7);
    ground.query(w, kNtscU);
    for (const Ground& g : w) EXPECT_EQ(g.seg, -1);
    // Without a hint all three are found.
    w = wheels_at({{{2, 3}, {12, 3}, {22, 3}, {2, 3}}}, -1);
    ground.query(w, kNtscU);
    EXPECT_EQ(w[2].seg, 2);
}

TEST(CourseGround, WheelsSharingACellGetTheirLoneAnswers) {
    Vxrw v = kelv::test::flat_vxrw(4, 4, 5.0f, 2, 0, 0, 0.125f, -0.25f, 3.0f);
    cover(v, {0, 10, 20}, {0, 20});
    const CourseGround ground(parse(v));
    const std::array<std::pair<float, float>, 4> points{{{3, 3}, {12.2f, 7.7f}, {1.5f, 18}, {17.1f, 2.3f}}};
    // Wheels 1 and 3 both have x between 10 and 20 and so fall in the same cell. Hint 0 still
    // reaches their segment 1 through a link.
    auto together = wheels_at(points, 0);
    ground.query(together, kNtscU);
    for (std::size_t k : {1u, 3u}) {
        // Wheel k keeps its slot while the others, except wheel 0, are moved off the grid. The
        // answer must then be the same in every word, so sharing a cell's work between wheels may
        // not alter a result.
        std::array<std::pair<float, float>, 4> alone{{points[0], {-50, -50}, {-50, -50}, {-50, -50}}};
        alone[k] = points[k];
        auto w = wheels_at(alone, 0);
        ground.query(w, kNtscU);
        EXPECT_EQ(words(w[k]), words(together[k])) << k;
        EXPECT_EQ(w[k].seg, 1);
    }
}

TEST(CourseGround, DegenerateTriangleRejectsEveryPoint) {
    Vxrw v;
    Vxrw::Segment s;
    // Seen from above, the three vertices lie on the line x = z, so the determinant is 0.
    s.vertices = {{0, 0, 0, 0}, {5, 0, 5, 0}, {10, 0, 10, 0}};
    s.triangles = {{0, 1, 2, 0, 0}};
    v.segments.push_back(s);
    cover(v, {-20, 20}, {-20, 20});
    const CourseGround ground(parse(v));
    // Dividing by the zero determinant gives the largest magnitude pattern. The mask drops the
    // sign bit, so either sign is accepted.
    EXPECT_EQ(ground.tests()[0].inv_det.bits & 0x7fffffffu, 0x7fffffffu);
    // Three of the points lie on the triangle's line and (1, 3) beside it; neither kind may count
    // as a hit.
    auto w = wheels_at({{{5, 5}, {2, 2}, {0, 0}, {1, 3}}});
    ground.query(w, kNtscU);
    for (const Ground& g : w) EXPECT_EQ(g.seg, -1);
}

TEST(CourseGround, WheelLeavingTheRoadKeepsItsSurfaceAndRenormalisesItsStaleNormal) {
    Vxrw v = kelv::test::flat_vxrw(1, 1, 10.0f, 1, 0, 0, 0.5f, 0, 0);
    v.segments[0].triangles[0].surface = 9;
    cover(v, {0, 10}, {0, 10});
    const CourseGround ground(parse(v));
    auto w = wheels_at({{{1, 1}, {1, 1}, {1, 1}, {1, 1}}});
    ground.query(w, kNtscU);
    ASSERT_EQ(w[0].material, 9);
    // Copies are taken first because the next query overwrites these fields in place.
    const F nx = w[0].normal.x, nz = w[0].normal.z, pd = w[0].plane_d;
    // Only x changes, so the record goes into the second query with the segment, material and
    // normal of the first.
    w[0].x = f(40);
    ground.query(w, kNtscU);
    EXPECT_EQ(w[0].miss, 1);
    EXPECT_EQ(w[0].material, 9);
    // On a miss the old normal is treated as if it held slopes. The hit left normal.x = 0.5 *
    // -0.894 = -0.447; now r = -1 / sqrt(0.2 + 1) = -0.913, so normal.x becomes +0.408 and changes
    // sign. The order of the additions matters, since float sums depend on it and the result is
    // compared by bits.
    const F r = torv::ee::rsqrt(F(0xbf800000u), ((nx * nx) + F(0x3f800000u)) + (nz * nz));
    EXPECT_EQ(w[0].normal.x.bits, (nx * r).bits);
    EXPECT_EQ(w[0].normal.z.bits, (nz * r).bits);
    EXPECT_EQ(w[0].plane_d.bits, (pd * r).bits);
    EXPECT_EQ(w[0].normal.y.bits, (-r).bits);
}

TEST(CourseGround, ExactlyCancellingPlaneConstantIsNegativeZero) {
    // Vertex 0 at (2, 0) with height 1 on y = x / 2: (1 + 0) - 1 is +0, flipped to -0.
    Vxrw v = kelv::test::flat_vxrw(1, 1, 4.0f, 1, 2, 0, 0.5f, 0, 0);
    // No grid is needed, because the surfaces are worked out from the triangles at construction
    // and not during a query.
    const CourseGround ground(parse(v));
    EXPECT_EQ(ground.surfaces()[0].slope_x.bits, torv::ee::from_host(0.5f).bits);
    // Compared by bits because -0 == +0 holds for floats, so a value comparison would miss a lost
    // sign.
    EXPECT_EQ(ground.surfaces()[0].plane_d.bits, 0x80000000u);
}

// Random triangles in random cells at a random scale; points near and on their vertices.
TEST(CourseGround, PreFilterNeverChangesAnAnswer) {
    std::mt19937 random(58);
    int hits = 0, slow_roads = 0;
    for (int round = 0; round < 60; ++round) {
        // The scale runs from 2^-40 to 2^89. Products of two coordinates leave the float range at
        // the upper end, which exercises the overflow cases as well as ordinary sizes.
        const float scale = std::ldexp(1.0f, static_cast<int>(random() % 130) - 40);
        std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
        Vxrw v;
        for (int s = 0; s < 3; ++s) {
            Vxrw::Segment seg;
            for (int i = 0; i < 12; ++i) seg.vertices.push_back({coord(random) * scale, coord(random) * scale, coord(random) * scale, 0});
            // Indices are drawn with repetition, so some triangles use a vertex twice and have no
            // area.
            for (int t = 0; t < 10; ++t)
                seg.triangles.push_back({static_cast<std::uint16_t>(random() % 12), static_cast<std::uint16_t>(random() % 12),
                                         static_cast<std::uint16_t>(random() % 12), 0, static_cast<std::uint32_t>(t)});
            // Segment 1 links 0 and segment 2 links 1, but not the other way round, so the result
            // depends on which segment the hint names.
            if (s > 0) seg.links.push_back(static_cast<std::uint16_t>(s - 1));
            v.segments.push_back(seg);
        }
        cover(v, {-scale, 0, scale}, {-scale, scale});
        const Road road = parse(v);
        const CourseGround fast(road);
        CourseGround slow(road);
        // Turns the pre-filter off for the reference copy. A road can also report fast() as false
        // by itself, and those roads are counted below.
        slow.set_fast(false);
        if (!fast.fast()) ++slow_roads;
        for (int q = 0; q < 200; ++q) {
            std::array<std::pair<float, float>, 4> p;
            for (auto& pt : p) {
                // About a quarter of the points are exact vertex positions, where rounding decides
                // between hit and miss and a filter that is too tight would show.
                if (random() % 4 == 0) {
                    const auto& vx = v.segments[random() % 3].vertices[random() % 12];
                    pt = {vx.x, vx.z};
                } else {
                    pt = {coord(random) * scale, coord(random) * scale};
                }
            }
            // Gives -1 to 3: no hint, each of the three segments, and one index past the end.
            const std::int32_t hint = static_cast<std::int32_t>(random() % 5) - 1;
            auto a = wheels_at(p, hint), b = wheels_at(p, hint);
            fast.query(a, kNtscU);
            slow.query(b, kNtscU);
            for (std::size_t k = 0; k < 4; ++k) {
                ASSERT_EQ(words(a[k]), words(b[k])) << "round " << round << " query " << q << " wheel " << k;
                if (a[k].seg >= 0) ++hits;
            }
        }
    }
    // Guards against an empty comparison. Out of 48000 wheels more than 1000 must hit, and more
    // than five roads must be ones that do not run fast.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(slow_roads, 5);
}

// ---- course query ----

TEST(CourseQuery, SharedEdgeTakesFirstWithinAGroupAndTheLaterGroupBetweenGroups) {
    Vxrw v = kelv::test::flat_vxrw(1, 1, 10.0f);
    cover(v, {0, 10}, {0, 10});
    Ground g{};
    // The point (5, 5) is on the diagonal, where CourseQuery counts a triangle's edges as inside.
    // Both triangles hold it at the same height, and the first one stays.
    g.x = f(5);
    g.z = f(5);
    g.seg = -1;
    CourseQuery(parse(v)).ground(g);
    EXPECT_EQ(g.miss, 0);
    EXPECT_EQ(g.flags, 0);

    // The same square twice as two segments, each its own group.
    Vxrw two = kelv::test::flat_vxrw(1, 1, 10.0f);
    two.segments.push_back(two.segments[0]);
    // Distinct flags show which triangle answered. The result 7 means the later group replaced the
    // earlier one, yet within that group the first triangle was kept.
    two.segments[1].triangles[0].flags = 7;
    two.segments[1].triangles[1].flags = 8;
    cover(two, {0, 10}, {0, 10});
    g = Ground{};
    g.x = f(5);
    g.z = f(5);
    g.seg = -1;
    // Starts as a value no triangle has, so the 0 read afterwards proves that the query wrote the
    // surface.
    std::uint16_t surface = 0xabcd;
    CourseQuery(parse(two)).ground(g, &surface);
    EXPECT_EQ(g.seg, 1);
    EXPECT_EQ(g.flags, 7);
    EXPECT_EQ(surface, 0);
}

TEST(CourseQuery, HeightsAreClampedAndAZeroDeterminantAnswersTheLowestVertex) {
    Vxrw v;
    Vxrw::Segment s;
    // A tilted triangle, and a degenerate one whose vertices lie on one line.
    s.vertices = {{0, 1, 0, 0}, {0, 3, 10, 0}, {10, 2, 0, 0}, {0, 5, 0, 0}, {10, 4, 10, 0}, {5, 6, 5, 0}};
    s.triangles = {{0, 1, 2, 0, 0}, {3, 4, 5, 0, 1}};
    v.segments.push_back(s);
    cover(v, {-10, 20}, {-10, 20});
    const CourseQuery query(parse(v));
    // At the origin the first triangle offers its corner height 1 and the flat-line one its lowest
    // vertex, 4. The higher of the two wins within the group.
    Ground g{};
    g.x = f(0);
    g.z = f(0);
    g.seg = -1;
    query.ground(g);
    // Only the degenerate one (at its lowest vertex, 4) and the corner of the first (1) hold (0, 0).
    EXPECT_EQ(g.flags, 1);
    EXPECT_EQ(g.height.bits, f(4).bits);
    g = Ground{};
    // The point (2, 2) is on the degenerate triangle's line too. Its 4 beats the 1 + 0.2 + 0.4 =
    // 1.6 of the first triangle.
    g.x = f(2);
    g.z = f(2);
    g.seg = -1;
    query.ground(g);
    EXPECT_EQ(g.height.bits, f(4).bits);
    // On the first triangle alone the plane's height, within its vertex heights.
    g = Ground{};
    // The point (1, 6) is off the line x = z, so only the first triangle holds it: 1 + 0.1 * 1 +
    // 0.2 * 6 = 2.3.
    g.x = f(1);
    g.z = f(6);
    g.seg = -1;
    query.ground(g);
    EXPECT_EQ(g.flags, 0);
    const float h = torv::ee::to_host(g.height);
    EXPECT_NEAR(h, 1.0f + 0.1f + 1.2f, 1e-5f);
}

TEST(CourseQuery, OutsideTheGridKeepsTheSegmentAndAnEmptyCellClearsIt) {
    Vxrw v = kelv::test::flat_vxrw(1, 1, 10.0f);
    v.grid.xs = {0, 10, 20};
    v.grid.zs = {0, 10};
    // Cell 0 has one group, segment 0 with triangles 0 and 1; cell 1 has none.
    v.grid.cells = {{{0, {0, 1}}}, {}};
    const CourseQuery query(parse(v));
    Ground g{};
    g.x = f(30);
    g.h = f(4);
    g.z = f(5);
    // Segment 3 does not exist on this road, so finding it unchanged shows that a point outside
    // the grid leaves the field alone.
    g.seg = 3;
    query.ground(g);
    EXPECT_EQ(g.seg, 3);
    EXPECT_EQ(g.miss, 1);
    EXPECT_EQ(g.height.bits, f(4).bits);
    EXPECT_EQ(g.attr_a.bits, 0x3f800000u);
    // Now inside the grid but in the empty cell. The segment is cleared, while the height still
    // comes from the record's own h, 4.
    g.x = f(15);
    query.ground(g);
    EXPECT_EQ(g.seg, -1);
    EXPECT_EQ(g.miss, 1);
    EXPECT_EQ(g.height.bits, f(4).bits);
}

// A straight course along x from 0 to 40 with gates at x = 0, 10, 20, 30 (distances `d`), its
// last pair reaching gate 0 drawn at x = 40; segment 0 lists every gate.
Vxrw gated(std::array<float, 4> d, float length, std::uint16_t closed) {
    Vxrw v = kelv::test::flat_vxrw(4, 1, 10.0f, 2);
    v.head_real = length;
    v.closed = closed;
    for (int i = 0; i < 4; ++i) {
        // Gate 0 is drawn at the far end, x = 40, because it closes the last pair; its distance
        // still comes from d[0].
        const float x = i == 0 ? 40.0f : 10.0f * static_cast<float>(i);
        // The last three numbers are a line equation whose value at a point is the gate's x minus
        // the point's x: positive before the gate, zero on it, negative beyond. At x = 15 gate 1
        // gives -5 and gate 2 gives 5, so the point lies between them.
        v.checkpoints.push_back({x, 0, x, 10, d[static_cast<std::size_t>(i)], -1, 0, x});
    }
    v.segments[0].checkpoint_list = {0, 1, 2, 3};
    // Without links a hint reaches only the gates that its own segment lists.
    v.segments[0].links.clear();
    v.segments[1].links.clear();
    return v;
}

TEST(CourseQuery, LastGatePairAddsTheLengthAndFoldsOnceOnAClosedCourse) {
    // Gate 3 at distance 32, gate 0 at 2 + 40: the last pair spans 32 to 42.
    const CourseQuery closed(parse(gated({2, 10, 20, 32}, 40, 1)));
    F out = 0u;
    // Halfway between the gates at x = 30 and 40: 32 + 0.5 * 10 = 37. At x = 38 the sum is 40,
    // which folds to 0, and at x = 39 it is 41, which folds to 1.
    ASSERT_TRUE(closed.in_checkpoints(f(35), f(5), 0, out));
    EXPECT_EQ(out.bits, f(37).bits);
    ASSERT_TRUE(closed.in_checkpoints(f(38), f(5), 0, out));
    EXPECT_EQ(out.bits, 0u);
    ASSERT_TRUE(closed.in_checkpoints(f(39), f(5), 0, out));
    EXPECT_EQ(out.bits, f(1).bits);
    EXPECT_EQ(closed.progress(f(15), f(0), f(5), 0).bits, f(15).bits);
    const CourseQuery open(parse(gated({2, 10, 20, 32}, 40, 0)));
    // On an open course the last pair is not used, so the call fails. The 99 shows that a failed
    // call leaves the output untouched.
    out = f(99);
    EXPECT_FALSE(open.in_checkpoints(f(35), f(5), 0, out));
    EXPECT_EQ(out.bits, f(99).bits);
}

TEST(CourseQuery, ProgressTriesEverySegmentOnlyWithoutAValidHint) {
    Vxrw v = gated({0, 10, 20, 30}, 40, 1);
    // Each segment lists one gate only. Gate 1 still finds x = 15, since its partner is the next
    // gate of the course whether or not the segment lists it.
    v.segments[0].checkpoint_list = {0};
    v.segments[1].checkpoint_list = {1};
    const CourseQuery query(parse(v));
    EXPECT_EQ(query.progress(f(15), f(0), f(5), -1).bits, f(15).bits);
    // An index past the last segment counts as no hint here, unlike in CourseGround, where it
    // blocks every wheel. The valid hint 0 is not widened, so that search fails and gives 0.
    EXPECT_EQ(query.progress(f(15), f(0), f(5), 9).bits, f(15).bits);
    EXPECT_EQ(query.progress(f(15), f(0), f(5), 0).bits, 0u);
    EXPECT_EQ(query.progress(f(15), f(0), f(5), 1).bits, f(15).bits);
}

TEST(CourseQuery, SectorsAndLoggerMarks) {
    Vxrw v = kelv::test::flat_vxrw(1, 1, 10.0f);
    const CourseQuery none(parse(v));
    EXPECT_EQ(none.sectors(), 1);
    EXPECT_EQ(none.sector_start(0).bits, 0xbf800000u);
    EXPECT_EQ(none.logger_marks(), 0);
    EXPECT_EQ(none.logger_mark(0).bits, 0u);
    // Kinds 2 and 0x10002 are interleaved and must be counted separately, each in file order; the
    // marker of kind 3 belongs to neither.
    v.markers = {{2, 10}, {0x10002, 11}, {2, 20}, {3, 99}, {2, 30}, {2, 40}, {0x10002, 12}, {2, 50}};
    const CourseQuery five(parse(v));
    // Five markers of kind 2 still give four sectors. The last sector's start reads as -1, as does
    // sector 0 on a road without markers, while a negative index gives 0.
    EXPECT_EQ(five.sectors(), 4);
    EXPECT_EQ(five.sector_start(2).bits, f(30).bits);
    EXPECT_EQ(five.sector_start(3).bits, 0xbf800000u);
    EXPECT_EQ(five.sector_start(-1).bits, 0u);
    EXPECT_EQ(five.logger_marks(), 2);
    EXPECT_EQ(five.logger_mark(1).bits, f(12).bits);
    EXPECT_EQ(five.logger_mark(2).bits, 0u);
}

TEST(CourseQuery, SlotsRebaseMarkedWordsWithWrapAround) {
    CourseQuery query(parse(kelv::test::flat_vxrw(1, 1, 10.0f)));
    // 32 words make eight slots of four, so slot 1 covers words 4 to 7 and slot 8 is the first one
    // out of range.
    for (std::uint32_t i = 0; i < 32; ++i) query.slot_words[i] = 0x100 + i;
    // One bit per word: bits 4 and 6 mark the first and third words of slot 1. Only those have the
    // base subtracted and the new address added; the others pass through as they are.
    query.slot_pointer_mask = 0b0101u << 4;
    query.base = 0x200;
    const auto s1 = query.slot(1, 0x10);
    EXPECT_EQ(s1, (std::array<std::uint32_t, 4>{0x104u - 0x200u + 0x10u, 0x105u, 0x106u - 0x200u + 0x10u, 0x107u}));
    // 0x104 - 0x200 + 0x10 goes below zero and wraps modulo 2^32, so the arithmetic has to stay
    // unsigned.
    EXPECT_EQ(s1[0], 0xffffff14u);
    EXPECT_EQ(query.slot(0, 0), (std::array<std::uint32_t, 4>{0x100, 0x101, 0x102, 0x103}));
    EXPECT_EQ(query.slot(8, 5), (std::array<std::uint32_t, 4>{}));
    EXPECT_EQ(query.slot(-1, 5), (std::array<std::uint32_t, 4>{}));
}

TEST(CourseQuery, WrapLapFoldsOnce) {
    const F length = f(100);
    // -0 is not below zero, so the length is not added and the sign survives. A value equal to the
    // length does fold, to 0.
    EXPECT_EQ(wrap_lap(F(0x80000000u), length).bits, 0x80000000u);
    EXPECT_EQ(wrap_lap(length, length).bits, 0u);
    EXPECT_EQ(wrap_lap(f(-5), length).bits, f(95).bits);
    // One lap is added or removed at most: -150 ends at -50 and 250 at 150, both still outside the
    // lap.
    EXPECT_EQ(wrap_lap(f(-150), length).bits, f(-50).bits);
    EXPECT_EQ(wrap_lap(f(250), length).bits, f(150).bits);
    EXPECT_EQ(wrap_lap(f(99), length).bits, f(99).bits);
}

TEST(CourseQuery, RoadHeightFlipsZAndKeepsTheSegmentOffTheRoad) {
    Vxrw v = kelv::test::flat_vxrw(1, 1, 10.0f, 1, 0, 0, 0, 0, 2.5f);
    cover(v, {0, 10}, {0, 10});
    const CourseQuery query(parse(v));
    std::int32_t seg = -1;
    bool off = true;
    // The second coordinate is negated before the lookup, so -4 lands on the road at z = 4 and +4
    // falls outside at z = -4.
    EXPECT_EQ(road_height(query, seg, off, f(3), f(-4), f(9)).bits, f(2.5f).bits);
    EXPECT_FALSE(off);
    EXPECT_EQ(seg, 0);
    // Set to a segment the road lacks, to show that a miss neither clears nor corrects it. The
    // height returned is then 0.
    seg = 5;
    EXPECT_EQ(road_height(query, seg, off, f(3), f(4), f(9)).bits, 0u);
    EXPECT_TRUE(off);
    EXPECT_EQ(seg, 5);
}

// Points well inside triangles of a sloped road of several segments.
TEST(CourseQuery, AgreesWithCourseGroundInsideTriangles) {
    Vxrw v = kelv::test::flat_vxrw(8, 6, 3.0f, 4, -5, 2, 0.3f, -0.15f, 7.0f);
    for (std::size_t s = 0; s < v.segments.size(); ++s)
        for (std::size_t t = 0; t < v.segments[s].triangles.size(); ++t) v.segments[s].triangles[t].surface = static_cast<std::uint32_t>(t % 5);
    for (auto& s : v.segments)
        for (std::size_t i = 0; i < s.vertices.size(); ++i) s.vertices[i].word = static_cast<std::uint32_t>(i * 0x10203u);
    cover(v, {-5, 7, 19}, {2, 11, 20});
    const Road road = parse(v);
    const CourseGround ground(road);
    const CourseQuery query(road);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> in_square(0.15f, 0.85f);
    for (int i = 0; i < 300; ++i) {
        const int c = static_cast<int>(random() % 8), r = static_cast<int>(random() % 6);
        float a = in_square(random), b = in_square(random);
        // The diagonal is where a + b = 1, and the two lookups treat edges differently there. A
        // point closer than 0.1 is pushed away: a = 0.5, b = 0.45 becomes b = 0.35. Even after the
        // shift b stays within 0.05 to 0.95, inside the square.
        if (std::fabs(a + b - 1.0f) < 0.1f) b = a + b < 1.0f ? b - 0.1f : b + 0.1f;
        const float x = -5 + 3.0f * (static_cast<float>(c) + a), z = 2 + 3.0f * (static_cast<float>(r) + b);
        auto w = wheels_at({{{x, z}, {x, z}, {x, z}, {x, z}}});
        ground.query(w, kNtscU);
        Ground g{};
        g.x = f(x);
        g.z = f(z);
        g.seg = -1;
        query.ground(g);
        ASSERT_GE(w[0].seg, 0) << x << " " << z;
        EXPECT_EQ(w[0].seg, g.seg);
        EXPECT_EQ(w[0].material, g.material);
        EXPECT_EQ(w[0].flags, g.flags);
        const double exact = 7.0 + 0.3 * static_cast<double>(x) - 0.15 * static_cast<double>(z);
        // A relative tolerance works because the heights on this road run from about 2.5 to 12.4
        // and do not come near zero.
        EXPECT_NEAR(torv::ee::to_host(w[0].height), exact, 1e-4 * std::fabs(exact));
        EXPECT_NEAR(torv::ee::to_host(g.height), exact, 1e-4 * std::fabs(exact));
    }
}

} // namespace

namespace {

// Works out, with exact rational arithmetic, the triangle under each point (flags of the
// first triangle strictly containing it), the plane height there and the gate distance.
constexpr const char* kReference = R"PY(
import sys
from fractions import Fraction as Q
import struct
def fl(bits): return Q(struct.unpack('<f', struct.pack('<I', int(bits)))[0])
data = open(sys.argv[1]).read().split('\n')
tris, gates, points = [], [], []
for line in data:
    w = line.split()
    if not w: continue
    if w[0] == 't': tris.append((int(w[1]), [fl(b) for b in w[2:11]]))
    elif w[0] == 'g': gates.append([fl(b) for b in w[1:9]])
    elif w[0] == 'p': points.append((fl(w[1]), fl(w[2])))
    elif w[0] == 'L': length = fl(w[1])
out = []
for (x, z) in points:
    flags, h = -1, 0
    for f, v in tris:
        x0, y0, z0, x1, y1, z1, x2, y2, z2 = v
        det = (x1 - x0) * (z2 - z0) - (x2 - x0) * (z1 - z0)
        if det == 0: continue
        u = ((x - x0) * (z2 - z0) - (z - z0) * (x2 - x0)) / det
        w_ = ((x1 - x0) * (z - z0) - (x - x0) * (z1 - z0)) / det
        if u > 0 and w_ > 0 and u + w_ < 1:
            flags, h = f, y0 + u * (y1 - y0) + w_ * (y2 - y0)
            break
    d = 0
    for c in range(len(gates)):
        gc, gn = gates[c], gates[(c + 1) % len(gates)]
        J = x * gc[5] + z * gc[6] + gc[7]
        K = x * gn[5] + z * gn[6] + gn[7]
        if J <= 0 and K >= 0 and J != K:
            dn = gn[4] if gn[4] >= gc[4] else gn[4] + length
            d = (dn - gc[4]) * J / (J - K) + gc[4]
            if d >= length: d -= length
            break
    out.append('%d %r %r' % (flags, float(h), float(d)))
open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
)PY";

// Floats reach the script as their bit patterns in decimal, so no digits are lost in the text and
// both sides start from identical values.
std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

// Writes the road and the points to a text file, lets the script solve them in fractions and
// compares both lookups with its output. The script takes the first triangle that strictly
// contains a point, so the test relies on triangles that do not overlap.
TEST(CourseReference, HeightsAndProgressAgreeWithExactArithmetic) {
    if (!kelv::test::require_program("python3")) return;
    // A jittered 12 x 6 grid of 5 m squares in three strips; gates every 5 m along x.
    Vxrw v = kelv::test::flat_vxrw(12, 6, 5.0f, 3, 0, 0, 0.2f, -0.1f, 3.0f);
    std::mt19937 random(41);
    std::uniform_real_distribution<float> jitter(-0.8f, 0.8f), lift(-0.5f, 0.5f);
    std::uint32_t flags = 0;
    for (auto& s : v.segments) {
        for (auto& p : s.vertices) {
            // Only inner vertices move, so the outline stays a 60 x 30 rectangle with road under
            // every point. Vertices at x = 20 and 40 stay as well: they are the strip borders,
            // stored by both neighbours, and separate random shifts would open gaps between them.
            if (p.x > 0 && p.x < 60 && p.z > 0 && p.z < 30 && std::fmod(p.x, 20.0f) != 0) {
                p.x += jitter(random);
                p.z += jitter(random);
            }
            p.y += lift(random);
        }
        // Numbers the triangles across all segments. The 144 values fit the eight-bit flags field
        // of a Ground, so each one names a single triangle.
        for (auto& t : s.triangles) t.flags = flags++;
    }
    v.head_real = 60;
    v.closed = 1;
    for (int i = 0; i < 12; ++i) {
        const float x = 5.0f * static_cast<float>(i == 0 ? 12 : i);
        v.checkpoints.push_back({x, 0, x, 30, 5.0f * static_cast<float>(i), -1, 0, x});
        // Four gates go to each 20 m strip, which matches the segment a point will be found in and
        // used as the hint for progress().
        v.segments[static_cast<std::size_t>(i / 4)].checkpoint_list.push_back(static_cast<std::uint16_t>(i));
    }
    // The breakpoints along x fall on the strip borders.
    cover(v, {0, 20, 40, 60}, {0, 30});
    const Road road = parse(v);
    const CourseGround ground(road);
    const CourseQuery query(road);

    kelv::test::TempDir dir;
    std::ostringstream in;
    in << "L " << bits_of(60) << "\n";
    for (const auto& s : road.segments)
        for (std::size_t t = 0; t < s.triangles.size(); ++t) {
            const auto& tri = s.triangles[t];
            in << "t " << tri.flags;
            for (auto i : {tri.i0, tri.i1, tri.i2})
                in << " " << bits_of(s.vertices[i].x) << " " << bits_of(s.vertices[i].y) << " " << bits_of(s.vertices[i].z);
            in << "\n";
        }
    for (const auto& c : road.checkpoints)
        in << "g " << bits_of(c.ax) << " " << bits_of(c.az) << " " << bits_of(c.bx) << " " << bits_of(c.bz) << " "
           << bits_of(c.distance) << " " << bits_of(c.nx) << " " << bits_of(c.nz) << " " << bits_of(c.d) << "\n";
    std::uniform_real_distribution<float> px(0.5f, 59.5f), pz(0.5f, 29.5f);
    std::vector<std::pair<float, float>> points(300);
    for (auto& p : points) {
        // The points are written in the order in which they are stored, because the results are
        // matched to them by position alone.
        p = {px(random), pz(random)};
        in << "p " << bits_of(p.first) << " " << bits_of(p.second) << "\n";
    }
    kelv::test::write_file(dir / "in.txt", in.str());
    kelv::test::write_file(dir / "ref.py", kReference);
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "ref.py").string() + "' '" + (dir / "in.txt").string() + "' '" +
                                      (dir / "out.txt").string() + "'"),
              0);
    std::istringstream out(kelv::test::read_file(dir / "out.txt"));
    int compared = 0;
    for (const auto& [x, z] : points) {
        long long ref_flags = 0;
        double ref_height = 0, ref_distance = 0;
        // Read before anything can skip the point. A continue placed above this line would shift
        // every later result by one.
        ASSERT_TRUE(out >> ref_flags >> ref_height >> ref_distance);
        auto w = wheels_at({{{x, z}, {x, z}, {x, z}, {x, z}}});
        ground.query(w, kNtscU);
        Ground g{};
        g.x = f(x);
        g.z = f(z);
        g.seg = -1;
        query.ground(g);
        // Has to follow the ground query, which supplies the height and the segment used here.
        const float distance = torv::ee::to_host(query.progress(g.x, g.h, g.z, g.seg));
        EXPECT_NEAR(distance, ref_distance, 1e-4 * std::max(1.0, std::fabs(ref_distance))) << x << " " << z;
        // Points within rounding of an edge may fall either way; compare those strictly inside.
        if (ref_flags < 0 || w[0].seg < 0) continue;
        // A different triangle means the point is within rounding of a shared edge, so its height
        // and flags are not compared.
        if (w[0].flags != static_cast<std::uint8_t>(ref_flags)) continue;
        ++compared;
        EXPECT_EQ(w[0].seg, g.seg);
        EXPECT_EQ(w[0].material, g.material);
        EXPECT_EQ(w[0].flags, g.flags);
        EXPECT_NEAR(torv::ee::to_host(w[0].height), ref_height, 1e-4 * std::max(1.0, std::fabs(ref_height)));
        EXPECT_NEAR(torv::ee::to_host(g.height), ref_height, 1e-4 * std::max(1.0, std::fabs(ref_height)));
    }
    // Limits how many points the two skips may drop: more than 280 of the 300 must have been
    // compared, otherwise a lookup that often misses would still pass.
    EXPECT_GT(compared, 280);
}

} // namespace

/*
 * Exercises the ground of a course on small runways: downward queries, the surface remap, the wall
 * grid, distances along the gates and the measured middle of the road. Mesh gathers vertices,
 * triangles, clusters and gates, and done() hands a copy to a RoadGround, which the test then asks
 * for values worked out by hand. Ring, two_roads, stacked and straight are ready layouts on top of
 * Mesh. Several tests of misses fill the outputs with known values first and check that they stay
 * as they were.
 */
#include "game/sim/ground/road_ground.h"

#include "engine/base/error.h"
#include "game/course/runway.h"
#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

namespace {

using kelv::course::Runway;
using kelv::course::Vec3;
using kelv::sim::GroundHit;
using kelv::sim::RoadGround;
using torv::ee::F;
using torv::ee::from_host;

std::shared_ptr<const Runway> share(Runway r) { return std::make_shared<const Runway>(std::move(r)); }

// A runway built in code. tri() winds as given; quad() adds an upward-facing square of two
// triangles over x0..x1, z0..z1 at height y.
struct Mesh {
    Runway r;
    int vertex(float x, float y, float z, std::uint8_t light = 0, std::uint8_t second = 0) {
        r.vertices.push_back({x, y, z, -1, light, second});
        return static_cast<int>(r.vertices.size() - 1);
    }
    int tri(int a, int b, int c, std::uint8_t surface = 0, std::uint8_t flags = 0) {
        r.triangles.push_back({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c),
                               surface, flags, 0});
        return static_cast<int>(r.triangles.size() - 1);
    }
    // Wound so that (b - a) x (c - a) points up.
    int tri_up(int a, int b, int c, std::uint8_t surface = 0) {
        // The sign is that of the y part of the cross product, taken from x and z alone. With a
        // (0, 0), b (0, 10) and c (10, 0) in plan it is 10 x 10 - 0 = 100, so the order stays; a
        // negative value swaps b and c. A triangle with no area in plan also takes the swapped
        // order.
        const auto& p = r.vertices;
        const double ax = p[b].x - p[a].x, az = p[b].z - p[a].z, bx = p[c].x - p[a].x, bz = p[c].z - p[a].z;
        return az * bx - ax * bz > 0 ? tri(a, b, c, surface) : tri(a, c, b, surface);
    }
    // Up to two triangles, (x0, z0) (x0, z1) (x1, z0) and (x1, z0) (x0, z1) (x1, z1).
    std::pair<int, int> quad(float x0, float z0, float x1, float z1, float y, std::uint8_t surface = 0) {
        // Each call makes four vertices of its own, so neighbouring squares share positions but no
        // indices. The diagonal runs from (x0, z1) to (x1, z0): a point lies on the first triangle
        // when its fractions across x and z add up to less than 1, and on the second when they
        // exceed 1. Tests use this to predict hit.triangle.
        const int a = vertex(x0, y, z0), b = vertex(x0, y, z1), c = vertex(x1, y, z0), d = vertex(x1, y, z1);
        return {tri(a, b, c, surface), tri(c, b, d, surface)};
    }
    // first_quad and quad_count give a range of positions in index_list_1, whose entries name the
    // quads. Left at 0 and 0, the cluster serves height queries but offers no quad to
    // course_distance.
    void cluster(std::vector<std::uint16_t> triangles, std::uint16_t first_quad = 0, std::uint16_t quad_count = 0) {
        Runway::Cluster c;
        c.triangles = std::move(triangles);
        c.value_at_4 = first_quad;
        c.value_at_2 = quad_count;
        r.clusters.push_back(std::move(c));
    }
    void bounds(float x0, float y0, float z0, float x1, float y1, float z1) {
        r.bounds_min = {x0, y0, z0};
        r.bounds_max = {x1, y1, z1};
    }
    // Without a cluster of its own, cluster 0 lists every triangle.
    std::shared_ptr<const Runway> done(bool auto_cluster = true) const {
        // Works on a copy, so a Mesh can be changed and built again. A mesh without triangles gets
        // no cluster, and done(false) leaves a missing cluster missing.
        Runway copy = r;
        if (auto_cluster && copy.clusters.empty() && !copy.triangles.empty()) {
            copy.clusters.emplace_back();
            for (std::size_t i = 0; i < copy.triangles.size(); ++i) copy.clusters[0].triangles.push_back(static_cast<std::uint16_t>(i));
        }
        return share(std::move(copy));
    }
};

std::array<F, 3> at(float x, float y, float z) { return {from_host(x), from_host(y), from_host(z)}; }

// Comparing bytes notices a write to any field without naming the fields, and equal patterns count
// as equal even where a float comparison would say no, as with NaN.
bool same_bytes(const GroundHit& a, const GroundHit& b) { return std::memcmp(&a, &b, sizeof(GroundHit)) == 0; }

GroundHit scribbled() {
    GroundHit h;
    // A pattern unlike the defaults, so a failed query that merely reset the hit would be noticed
    // too.
    std::memset(static_cast<void*>(&h), 0xA5, sizeof h);
    return h;
}

// ---- query ----

TEST(RoadGroundQuery, BelowTheLowestHeightLeavesTheHitAlone) {
    Mesh m;
    m.quad(0, 0, 10, 10, 2);
    m.bounds(0, 2, 0, 10, 6, 10);
    const RoadGround g(m.done());
    GroundHit hit = scribbled();
    const GroundHit before = hit;
    EXPECT_FALSE(g.query(at(5, 1.999f, 5).data(), hit));
    EXPECT_TRUE(same_bytes(hit, before));
    ASSERT_TRUE(g.query(at(5, 2.5f, 5).data(), hit));
    EXPECT_EQ(hit.height, 2.0f);
}

TEST(RoadGroundQuery, AboveTheHighestHeightAnswersAsAtIt) {
    Mesh m;
    // Two tilted triangles, so that the contact comes from the segment's length.
    const int a = m.vertex(0, 0, 0), b = m.vertex(0, 3, 10), c = m.vertex(10, 1, 0), d = m.vertex(10, 4, 10);
    m.tri(a, b, c);
    m.tri(c, b, d);
    m.bounds(0, 0, 0, 10, 4, 10);
    const RoadGround g(m.done());
    // The four vertices lie on the plane height = 0.3z + 0.1x; at (2.5, 7.25) that is 2.175 + 0.25
    // = 2.425. The two hits are compared byte for byte because a start at 1,000,000 is brought
    // down to the box top of 4 before the contact is worked out; a longer segment could round
    // differently.
    for (const auto& [x, z] : {std::pair{2.5f, 7.25f}, std::pair{8.0f, 1.5f}, std::pair{5.0f, 5.0f}}) {
        GroundHit top, high;
        ASSERT_TRUE(g.query(at(x, 4, z).data(), top));
        ASSERT_TRUE(g.query(at(x, 1.0e6f, z).data(), high));
        EXPECT_TRUE(same_bytes(top, high)) << x << " " << z;
        EXPECT_NEAR(top.height, 0.3f * z + 0.1f * x, 1e-4);
    }
}

// Cluster 0 holds the left square, cluster 1 the right one; the tree would send a point over
// the right square to cluster 1.
struct NoTreeCase {
    const char* name;
    // Reaching cluster 1 takes both a node in the tree and a depth of at least one level to walk.
    bool tree;
    bool clusters;
    std::uint32_t depth;
    bool right_found;
};

class RoadGroundClusterZero : public testing::TestWithParam<NoTreeCase> {};

TEST_P(RoadGroundClusterZero, SearchesClusterZeroAlone) {
    const NoTreeCase& k = GetParam();
    Mesh m;
    const auto left = m.quad(0, 0, 10, 10, 0);
    const auto right = m.quad(10, 0, 20, 10, 0);
    m.bounds(0, 0, 0, 20, 1, 10);
    if (k.clusters) {
        m.cluster({static_cast<std::uint16_t>(left.first), static_cast<std::uint16_t>(left.second)});
        m.cluster({static_cast<std::uint16_t>(right.first), static_cast<std::uint16_t>(right.second)});
    }
    if (k.tree) m.r.tree = {31};  // x at 31.5/64 of 0..20, about 9.84
    m.r.depth = k.depth;
    // done(false) matters for the no_clusters case: the default would add a cluster of all
    // triangles, and the queries would then hit.
    const RoadGround g(m.done(false));
    GroundHit hit;
    EXPECT_EQ(g.query(at(15, 0.5f, 5).data(), hit), k.right_found);
    GroundHit left_hit;
    EXPECT_EQ(g.query(at(5, 0.5f, 5).data(), left_hit), k.clusters);
    if (k.clusters) {
        EXPECT_EQ(left_hit.cluster, 0u);
    }
    if (k.right_found) {
        EXPECT_EQ(hit.cluster, 1u);
    }
}

// no_tree keeps depth 1 with no node bytes, and zero_levels keeps the node with depth 0. Either
// way the search ends in cluster 0, which has no triangle at x = 15.
INSTANTIATE_TEST_SUITE_P(Cases, RoadGroundClusterZero,
                         testing::Values(NoTreeCase{"tree", true, true, 1, true}, NoTreeCase{"no_tree", false, true, 1, false},
                                         NoTreeCase{"zero_levels", true, true, 0, false},
                                         NoTreeCase{"no_clusters", true, false, 1, false}),
                         [](const testing::TestParamInfo<NoTreeCase>& info) { return std::string(info.param.name); });

// Two levels: the root splits height at about 6.1 (box 0..12), so the segment from above
// crosses it; the upper subtree's node byte is `upper_code`. Clusters 0 and 1 (below the
// split) hold the road at height 0, clusters 2 and 3 the deck at 10.
std::shared_ptr<const Runway> two_levels(std::uint8_t upper_code) {
    Mesh m;
    const auto road_left = m.quad(0, 0, 10, 10, 0);
    const auto road_right = m.quad(10, 0, 20, 10, 0);
    const auto deck_left = m.quad(0, 0, 10, 10, 10);
    const auto deck_right = m.quad(10, 0, 20, 10, 10);
    m.bounds(0, 0, 0, 20, 12, 10);
    const auto pair = [](std::pair<int, int> p) {
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(p.first), static_cast<std::uint16_t>(p.second)};
    };
    m.cluster(pair(road_left));
    m.cluster(pair(road_right));
    m.cluster(pair(deck_left));
    m.cluster(pair(deck_right));
    // Nodes are stored as root, low child, high child. 64 + 32 splits height at 32.5/64 of 0..12,
    // about 6.09, and 31 splits the lower half's x at about 9.84. The leaves number the clusters
    // with the low side first: lower left 0, lower right 1, upper left 2, upper right 3.
    m.r.tree = {64 + 32, 31, upper_code};
    m.r.depth = 2;
    return m.done();
}

// A start at 11 lies above the split, so the upper leaf is searched first and its hit at 10 is
// returned, although the road at 0 lies under the same point.
TEST(RoadGroundQuery, TheStartsSideOfASplitComesFirst) {
    const RoadGround g(two_levels(31));
    GroundHit hit;
    // Off the squares' diagonals, where truncation can let a point through both triangles.
    ASSERT_TRUE(g.query(at(15, 11, 3).data(), hit));
    EXPECT_EQ(hit.height, 10.0f);
    EXPECT_EQ(hit.cluster, 3u);
    ASSERT_TRUE(g.query(at(5, 11, 3).data(), hit));
    EXPECT_EQ(hit.cluster, 2u);
    ASSERT_TRUE(g.query(at(15, 5, 3).data(), hit));  // below the split: the low side alone
    EXPECT_EQ(hit.height, 0.0f);
    EXPECT_EQ(hit.cluster, 1u);
}

TEST(RoadGroundQuery, AnEmptySubtreeEndsThereAndTheWalkGoesOnBeyondTheSplit) {
    // The three codes share the two top bits, which mark the subtree as empty whatever the low six
    // bits hold. The deck at 10 is still listed in clusters 2 and 3 but is not reached, and the
    // segment goes on to the road below.
    for (std::uint8_t code : {192, 200, 255}) {
        const RoadGround g(two_levels(code));
        GroundHit hit;
        ASSERT_TRUE(g.query(at(15, 11, 3).data(), hit)) << int(code);
        EXPECT_EQ(hit.height, 0.0f);
        EXPECT_EQ(hit.cluster, 1u);
    }
}

TEST(RoadGroundQuery, DownwardFacesAreNeverHit) {
    Mesh m;
    const int a = m.vertex(0, 5, 0), b = m.vertex(0, 5, 10), c = m.vertex(10, 5, 0);
    const int down = m.tri(a, c, b);  // (c - a) x (b - a) points down
    const auto road = m.quad(0, 0, 10, 10, 1);
    m.bounds(0, 0, 0, 10, 6, 10);
    // The downward face is first in the list and, at 5, higher than the road at 1, so a search
    // without a facing test would return it.
    m.cluster({static_cast<std::uint16_t>(down), static_cast<std::uint16_t>(road.first)});
    const RoadGround g(m.done());
    GroundHit hit;
    ASSERT_TRUE(g.query(at(2, 6, 2).data(), hit));
    EXPECT_EQ(hit.triangle, static_cast<std::uint32_t>(road.first));
    EXPECT_EQ(hit.height, 1.0f);
    EXPECT_NEAR(hit.normal[1], 1.0f, 1e-6);
    EXPECT_NEAR(hit.plane_d, -1.0f, 1e-6);
}

TEST(RoadGroundQuery, APlaneHoldingTheSegmentIsHitAtTheClampedStart) {
    Mesh m;
    // The plane x = 0, normal along +x; its box reaches height 10.
    const int a = m.vertex(0, 0, 0), b = m.vertex(0, 10, 0), c = m.vertex(0, 0, 10);
    const int wall = m.tri(a, b, c, 3);
    m.bounds(0, 0, 0, 10, 20, 10);
    const RoadGround g(m.done());
    GroundHit hit;
    // The start at 15 is brought down to the top of the triangle's box, 10. With the segment lying
    // in the plane there is no single crossing to compute, so that clamped start is the contact
    // reported.
    ASSERT_TRUE(g.query(at(0, 15, 2).data(), hit));
    EXPECT_EQ(hit.triangle, static_cast<std::uint32_t>(wall));
    EXPECT_EQ(hit.x, 0.0f);
    EXPECT_EQ(hit.height, 10.0f);
    EXPECT_EQ(hit.z, 2.0f);
    EXPECT_NEAR(hit.normal[0], 1.0f, 1e-6);
    EXPECT_EQ(hit.surface, 3);
}

TEST(RoadGroundQuery, OfTwoAtOneHeightTheEarlierInTheListWins) {
    for (bool swapped : {false, true}) {
        Mesh m;
        const auto first = m.quad(0, 0, 10, 10, 2, 4);
        const auto second = m.quad(0, 0, 10, 10, 2, 9);
        m.bounds(0, 0, 0, 10, 3, 10);
        // Both triangles cover the same ground at height 2, with surfaces 4 and 9. Swapping the
        // list but not the triangles shows that the position in the cluster's list decides, not
        // the triangle's number.
        std::vector<std::uint16_t> list{static_cast<std::uint16_t>(first.first), static_cast<std::uint16_t>(second.first)};
        if (swapped) std::swap(list[0], list[1]);
        m.cluster(list);
        const RoadGround g(m.done());
        GroundHit hit;
        ASSERT_TRUE(g.query(at(2, 3, 2).data(), hit));
        EXPECT_EQ(hit.triangle, list[0]);
        EXPECT_EQ(hit.surface, swapped ? 9 : 4);
    }
}

TEST(RoadGroundQuery, AttributesStayWithinZeroAndOneOnEdgesAndVertices) {
    Mesh m;
    // Second lights with bit 7 set: only the low seven bits count.
    const int a = m.vertex(0, 0, 0, 255, 0xFF), b = m.vertex(0, 2, 10, 0, 0x80), c = m.vertex(10, 1, 0, 255, 0x7F);
    m.tri(a, b, c, 0x3F, 0xA2);
    m.bounds(0, 0, 0, 10, 2, 10);
    const RoadGround g(m.done());
    GroundHit hit;
    // At vertex a the first light gives 255/255 = 1 and the second, 0xFF without bit 7, 127/127 =
    // 1; at vertex b both come to 0. The surface keeps its low five bits, so 0x3F becomes 0x1F,
    // while the flags come through whole.
    ASSERT_TRUE(g.query(at(0, 2, 0).data(), hit));
    EXPECT_EQ(hit.attr_a, 1.0f);
    EXPECT_EQ(hit.attr_b, 1.0f);
    EXPECT_EQ(hit.surface, 0x1F);
    EXPECT_EQ(hit.flags, 0xA2);
    ASSERT_TRUE(g.query(at(0, 2, 10).data(), hit));
    EXPECT_NEAR(hit.attr_a, 0.0f, 1e-6);
    EXPECT_NEAR(hit.attr_b, 0.0f, 1e-6);
    int tested = 0;
    for (int i = 0; i <= 64; ++i) {
        const float f = static_cast<float>(i) / 64.0f;
        for (const auto& [x, z] : {std::pair{0.0f, 10 * f}, std::pair{10 * f, 0.0f}, std::pair{10 * f, 10 - 10 * f}}) {
            // Rounding may put a point on an edge to either side, so a miss is allowed here. 195
            // points are tried and more than 100 must hit, or the range checks would have too
            // little to look at.
            if (!g.query(at(x, 2, z).data(), hit)) continue;
            ++tested;
            EXPECT_GE(hit.attr_a, 0.0f) << x << " " << z;
            EXPECT_LE(hit.attr_a, 1.0f) << x << " " << z;
            EXPECT_GE(hit.attr_b, 0.0f) << x << " " << z;
            EXPECT_LE(hit.attr_b, 1.0f) << x << " " << z;
        }
    }
    EXPECT_GT(tested, 100);
}

TEST(RoadGroundQuery, AFreshHitHoldsTheDefaults) {
    const GroundHit h;
    EXPECT_EQ(h.attr_a, 1.0f);
    EXPECT_EQ(h.attr_b, 1.0f);
    EXPECT_EQ(h.normal[0], 0.0f);
    EXPECT_EQ(h.normal[1], 1.0f);
    EXPECT_EQ(h.normal[2], 0.0f);
    // All ones stands for no triangle and no cluster; ground_ref() turns such a hit into -1, which
    // course_distance takes as no hint.
    EXPECT_EQ(h.triangle, 0xFFFFFFFFu);
    EXPECT_EQ(h.cluster, 0xFFFFFFFFu);
    EXPECT_EQ(h.x, 0.0f);
    EXPECT_EQ(h.height, 0.0f);
    EXPECT_EQ(h.plane_d, 0.0f);
    EXPECT_EQ(h.surface, 0);
    EXPECT_EQ(h.flags, 0);
}

// A point at the lowest height has a segment of no length: the triangle under it in plan
// answers, never simply the first one of the cluster or a downward face.
TEST(RoadGroundQuery, AtTheLowestHeightTheTriangleUnderThePointAnswers) {
    Mesh m;
    const int a = m.vertex(0, 0, 0), b = m.vertex(0, 0, 10), c = m.vertex(10, 0, 0);
    const int down = m.tri(a, c, b);
    const auto left = m.quad(0, 0, 10, 10, 0, 1);
    const auto right = m.quad(10, 0, 20, 10, 0, 2);
    m.bounds(0, 0, 0, 20, 0, 10);  // flat: every query has a segment of no length
    // The downward face covers the same place as left.first and stands before it, so taking the
    // first entry of the list would show up in the next check.
    m.cluster({static_cast<std::uint16_t>(down), static_cast<std::uint16_t>(left.first), static_cast<std::uint16_t>(left.second),
               static_cast<std::uint16_t>(right.first), static_cast<std::uint16_t>(right.second)});
    const RoadGround g(m.done());
    GroundHit hit;
    ASSERT_TRUE(g.query(at(2, 0, 2).data(), hit));
    EXPECT_EQ(hit.triangle, static_cast<std::uint32_t>(left.first));
    // The start is clamped from 5 to 0. Across the right square the point is at 0.8 in x and 0.9
    // in z; the sum is above 1, so the second triangle lies under it.
    ASSERT_TRUE(g.query(at(18, 5, 9).data(), hit));
    EXPECT_EQ(hit.triangle, static_cast<std::uint32_t>(right.second));
    EXPECT_EQ(hit.x, 18.0f);
    EXPECT_EQ(hit.z, 9.0f);
    EXPECT_EQ(hit.surface, 2);
    EXPECT_GE(hit.attr_a, 0.0f);
    GroundHit untouched = scribbled();
    const GroundHit before = untouched;
    EXPECT_FALSE(g.query(at(25, 0, 5).data(), untouched));
    EXPECT_TRUE(same_bytes(untouched, before));
}

TEST(RoadGroundQuery, AtTheLowestHeightOfASlopeTheTriangleUnderThePointAnswers) {
    Mesh m;
    const int a = m.vertex(0, 0, 0), b = m.vertex(0, 4, 10), c = m.vertex(10, 0, 0), d = m.vertex(10, 4, 10);
    const int first = m.tri(a, b, c);
    const int second = m.tri(c, b, d);
    m.bounds(0, 0, 0, 10, 4, 10);
    const RoadGround g(m.done());
    GroundHit hit;
    // The surface at (9, 9) stands at 0.4 x 9 = 3.6, above the query at height 0, yet a triangle
    // is found by its place in plan: 9 + 9 exceeds 10, so it is the second. For (1, 1) the sum
    // stays below 10 and it is the first.
    ASSERT_TRUE(g.query(at(9, 0, 9).data(), hit));
    EXPECT_EQ(hit.triangle, static_cast<std::uint32_t>(second));
    ASSERT_TRUE(g.query(at(1, 0, 1).data(), hit));
    EXPECT_EQ(hit.triangle, static_cast<std::uint32_t>(first));
}

TEST(RoadGroundQuery, PointsOfTheLargestPatternAndNaNAnswerWithoutFault) {
    Mesh m;
    m.quad(0, 0, 10, 10, 0);
    m.bounds(0, 0, 0, 10, 1, 10);
    const RoadGround g(m.done());
    GroundHit hit;
    const F big = torv::ee::kMaxMagnitude;
    const F inside[3] = {from_host(5), big, from_host(5)};
    EXPECT_TRUE(g.query(inside, hit));
    EXPECT_EQ(hit.height, 0.0f);
    const Vec3 nan{NAN, NAN, NAN};
    GroundHit other = scribbled();
    (void)g.cast_down(nan, other);  // NaN converts to the largest pattern: outside in plan
    const F far[3] = {big, big, big};
    // When this hits, only the index is checked: the mesh has just triangles 0 and 1.
    if (g.query(far, hit)) {
        EXPECT_LE(hit.triangle, 1u);  // saturated products may pass the tests
    }
}

// ---- at_place ----

TEST(RoadGroundAtPlace, OverABridgeTheNearerLayerAnswersAndATieKeepsTheUpper) {
    Mesh m;
    m.quad(0, 0, 10, 10, 0, 1);
    m.quad(0, 0, 10, 10, 10, 2);
    m.bounds(0, 0, 0, 10, 12, 10);
    const RoadGround g(m.done());
    struct Case {
        float y, height;
    };
    // At 8 the layers are 2 and 8 away, so the upper answers; at 3 they are 7 and 3 away; at 5
    // both are 5 away and the upper is kept. Unlike with query(), a place below all ground, -4,
    // still gets the nearest layer.
    for (const Case& k : {Case{8, 10}, Case{3, 0}, Case{5, 10}, Case{-4, 0}, Case{40, 10}}) {
        GroundHit hit;
        ASSERT_TRUE(g.at_place({5, k.y, 5}, hit)) << k.y;
        EXPECT_EQ(hit.height, k.height) << k.y;
    }
    GroundHit hit = scribbled();
    const GroundHit before = hit;
    EXPECT_FALSE(g.at_place({15, 5, 5}, hit));
    EXPECT_TRUE(same_bytes(hit, before));
}

TEST(RoadGroundAtPlace, OnlyTheTopEightLayersCount) {
    Mesh m;
    for (int layer = 0; layer < 10; ++layer) m.quad(0, 0, 10, 10, static_cast<float>(layer), static_cast<std::uint8_t>(layer));
    m.bounds(0, 0, 0, 10, 9, 10);
    const RoadGround g(m.done());
    GroundHit hit;
    // Layers lie at 0 to 9 and the eight highest are 9 down to 2, so from height 0 the nearest one
    // left to choose is 2.
    ASSERT_TRUE(g.at_place({5, 0, 5}, hit));
    EXPECT_EQ(hit.height, 2.0f);
    ASSERT_TRUE(g.at_place({5, 4.2f, 5}, hit));
    EXPECT_EQ(hit.height, 4.0f);
}

// ---- surface_index ----

TEST(RoadGroundSurface, TheRemapWithFlagsBitOne) {
    // Pairs of raw surface and result when the flag of value 2 is set. 0xFF holds that bit among
    // others and remaps too; 0xFD holds all the other bits and leaves the surface as it is.
    const int remapped[][2] = {{0, 20}, {1, 21}, {7, 20}, {9, 22}, {10, 21}, {11, 21}, {12, 21}};
    for (const auto& [s, out] : remapped) {
        EXPECT_EQ(kelv::sim::surface_index(static_cast<std::uint8_t>(s), 2), out) << s;
        EXPECT_EQ(kelv::sim::surface_index(static_cast<std::uint8_t>(s), 0xFF), out) << s;
        EXPECT_EQ(kelv::sim::surface_index(static_cast<std::uint8_t>(s), 0xFD), s) << s;
    }
    for (int s : {2, 3, 4, 5, 6, 8}) EXPECT_EQ(kelv::sim::surface_index(static_cast<std::uint8_t>(s), 2), s);
    for (int s = 13; s <= 31; ++s) EXPECT_EQ(kelv::sim::surface_index(static_cast<std::uint8_t>(s), 2), s);
    for (int s = 0; s <= 31; ++s) EXPECT_EQ(kelv::sim::surface_index(static_cast<std::uint8_t>(s), 1), s);
}

// ---- construction ----

TEST(RoadGroundBuild, TheStartGateIsTheFirstOfEqualLeastDistances) {
    Mesh m;
    // The least distance, 3, occurs at gates 1 and 3, and the lower index is taken. Without gates
    // the index is 0 as well, so start_gate() alone does not tell whether a gate exists.
    for (float d : {5.0f, 3.0f, 7.0f, 3.0f, 4.0f}) m.r.checkpoints.push_back({{}, {}, {}, d});
    EXPECT_EQ(RoadGround(m.done()).start_gate(), 1u);
    Mesh none;
    EXPECT_EQ(RoadGround(none.done()).start_gate(), 0u);
}

TEST(RoadGroundBuild, AWallLoopIsClosedByALinkOfMinusTwo) {
    kelv::test::Rnw4 road = kelv::test::flat_road(2, 2, 10.0f);
    // Six points make two loops. Link 0 goes on to the next point; -4 on point 3 leads back to
    // point 0, and -2 on point 5 back to point 4. That gives one segment per point, with segment i
    // starting at point i.
    road.walls = {{0, 1, 0, 0}, {10, 1, 0, 0}, {10, 1, 10, 0}, {0, 1, 10, -4}, {50, 0, 50, 0}, {60, 0, 50, -2}};
    const RoadGround g(share(Runway::parse(road.bytes())));
    ASSERT_EQ(g.walls().size(), 6u);
    EXPECT_EQ(g.walls()[5].a.x, 60.0f);
    EXPECT_EQ(g.walls()[5].b.x, 50.0f);
    EXPECT_EQ(g.walls()[3].a.z, 10.0f);
    EXPECT_EQ(g.walls()[3].b.x, 0.0f);
    EXPECT_EQ(g.walls()[3].b.z, 0.0f);
    RoadGround::WallHit hit;
    ASSERT_TRUE(g.nearest_wall({1, 1, 5}, 3, hit));
    EXPECT_FLOAT_EQ(hit.distance, 1.0f);
    EXPECT_EQ(hit.point.x, 0.0f);
    EXPECT_EQ(hit.point.z, 5.0f);
    EXPECT_EQ(hit.normal.x, 1.0f);
}

TEST(RoadGroundBuild, ASegmentEntersEveryCellItsBoxTouches) {
    Mesh m;
    m.bounds(0, 0, 0, 100, 5, 100);
    // With cells of 16, x from 20 to 50 covers columns 1 to 3 and z from 5 to 40 covers rows 0 to
    // 2. Entry goes by the box, so all nine cells list the slanted line, even the corner cells it
    // does not cross.
    m.r.walls = {{20, 0, 5, 0}, {50, 0, 40, -2}, {99, 0, 99, -1}};
    const RoadGround g(m.done());
    ASSERT_EQ(g.cells_x(), 7);
    ASSERT_EQ(g.cells_z(), 7);
    ASSERT_EQ(g.walls().size(), 2u);  // the last point's link of -1 closes nothing
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            const auto list = g.cell(c, r);
            const bool inside = c >= 1 && c <= 3 && r <= 2;
            // Both segments are the same line, one each way.
            ASSERT_EQ(list.size(), inside ? 2u : 0u) << c << " " << r;
            if (inside) {
                EXPECT_EQ(list[0], 0u);
                EXPECT_EQ(list[1], 1u);
            }
        }
}

TEST(RoadGroundBuild, MoreThanFourMillionCellsFoldIntoOne) {
    Mesh m;
    // 32000 / 16 gives 2,001 cells a side, 4,004,001 in all, and the grid becomes one cell of size
    // 1e9 that lists all four segments. 31999 gives 2,000 a side, exactly 4,000,000, which is
    // kept.
    m.bounds(0, 0, 0, 32000, 5, 32000);  // 2,001 x 2,001 cells
    m.r.walls = {{10, 0, 10, 0}, {30, 0, 10, 0}, {31000, 0, 31000, 0}, {31000, 0, 100, -2}};
    const RoadGround g(m.done());
    EXPECT_EQ(g.cells_x(), 1);
    EXPECT_EQ(g.cells_z(), 1);
    EXPECT_EQ(g.cell_size(), 1.0e9f);
    const auto list = g.cell(0, 0);
    EXPECT_EQ(std::vector<std::uint32_t>(list.begin(), list.end()), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    Mesh edge;
    edge.bounds(0, 0, 0, 31999, 5, 31999);  // 2,000 x 2,000: kept
    const RoadGround kept(edge.done());
    EXPECT_EQ(kept.cells_x(), 2000);
    EXPECT_EQ(kept.cell_size(), 16.0f);
}

TEST(RoadGroundBuild, TooManyCellEntriesFoldTheGridAndTheMemoryStaysBounded) {
    Mesh m;
    m.bounds(0, 0, 0, 31999, 5, 31999);
    m.r.walls = {{0, 0, 0, 0}, {31999, 0, 31999, 0}};  // one diagonal: every one of 4,000,000 cells
    const RoadGround one(m.done());
    EXPECT_EQ(one.cells_x(), 2000);
    EXPECT_LE(one.wall_grid_bytes(), std::size_t{32} << 20);
    // The second segment runs along the last row and would add 2,000 entries to the diagonal's
    // 4,000,000, which tips the grid into a single cell.
    m.r.walls = {{0, 0, 0, 0}, {31999, 0, 31999, 0}, {0, 0, 31999, 0}};
    const RoadGround two(m.done());
    EXPECT_EQ(two.cells_x(), 1);
    EXPECT_EQ(two.cell_size(), 1.0e9f);
    EXPECT_EQ(two.cell(0, 0).size(), 2u);
    RoadGround::WallHit hit;
    // The point is 10 off the diagonal in z, so the distance is 10 / sqrt(2) = 7.071. Folding the
    // grid changes how walls are looked up, not the answer.
    ASSERT_TRUE(two.nearest_wall({16000, 0, 16010}, 20, hit));
    EXPECT_NEAR(hit.distance, 7.0710678f, 1e-3);
}

TEST(RoadGroundBuild, RunwaysBuiltInCodeAreCheckedLikeParsedOnes) {
    // Gives the message of the FormatError thrown by the constructor, or an empty string when the
    // runway is accepted.
    const auto error_of = [](Runway r) -> std::string {
        try {
            RoadGround g(share(std::move(r)));
        } catch (const torv::FormatError& e) {
            return e.what();
        }
        return "";
    };
    Mesh m;
    m.quad(0, 0, 1, 1, 0);
    Runway bad_vertex = m.r;
    // The square has vertices 0 to 3 and triangles 0 and 1, so 4 here and 2 in the cluster below
    // are each the first index past the end.
    bad_vertex.triangles[1].c = 4;
    EXPECT_EQ(error_of(bad_vertex), "RNW4: triangle vertex out of range");
    Runway bad_cluster = m.r;
    bad_cluster.clusters.push_back({{0, 2}, 0, 0});
    EXPECT_EQ(error_of(bad_cluster), "RNW4: cluster triangle out of range");
    Runway deep = m.r;
    deep.depth = 17;
    EXPECT_EQ(error_of(deep), "RNW4: tree too deep");
    deep.depth = 16;
    EXPECT_EQ(error_of(deep), "");
}

// ---- course_distance ----

// A ring of eight gates around the origin: gate k at angle 45k degrees, left at radius 40,
// centre 30, right 20, height 1; distance 10(k + rotate) + 5 (modulo the lap), lap 80;
// cluster 0 lists every quad.
struct Ring {
    Mesh m;
    std::array<Vec3, 8> left, centre, right;
    // lap goes into the runway as given, so tests can store zero or NaN. rotate moves the
    // distances round the gates without moving the gates: with 3, gate 5 gets ((5 + 3) % 8) x 10 +
    // 5 = 5 and becomes the start.
    Ring(float lap = 80.0f, int rotate = 0) {
        for (int k = 0; k < 8; ++k) {
            const double a = k * std::numbers::pi / 4;
            const auto p = [&](double radius) {
                return Vec3{static_cast<float>(radius * std::cos(a)), 1.0f, static_cast<float>(radius * std::sin(a))};
            };
            left[k] = p(40);
            centre[k] = p(30);
            right[k] = p(20);
            const float d = static_cast<float>(((k + rotate) % 8) * 10 + 5);
            m.r.checkpoints.push_back({{left[k].x, left[k].y, left[k].z}, {centre[k].x, centre[k].y, centre[k].z},
                                       {right[k].x, right[k].y, right[k].z}, d});
        }
        m.r.lap_length = lap;
        std::vector<std::uint16_t> all;
        for (int k = 0; k < 8; ++k) {
            // Quad k spans gate k to the next one, and the eighth wraps back to gate 0. The entry
            // in index_list_1 is the quad's first gate.
            const int n = (k + 1) % 8;
            const int a = m.vertex(left[k].x, 1, left[k].z), b = m.vertex(right[k].x, 1, right[k].z);
            const int c = m.vertex(left[n].x, 1, left[n].z), d = m.vertex(right[n].x, 1, right[n].z);
            all.push_back(static_cast<std::uint16_t>(m.tri_up(a, b, c)));
            all.push_back(static_cast<std::uint16_t>(m.tri_up(b, d, c)));
            m.r.index_list_1.push_back(static_cast<std::uint16_t>(k));
        }
        m.cluster(all, 0, 8);
        m.bounds(-40, 0, -40, 40, 2, 40);
    }
    // On the centre line of quad k at fraction f from gate k.
    Vec3 on_centre(int k, float f, float y = 1) const {
        const Vec3& a = centre[k];
        const Vec3& b = centre[(k + 1) % 8];
        return {a.x + (b.x - a.x) * f, y, a.z + (b.z - a.z) * f};
    }
    // Between the left and the centre line of quad k.
    Vec3 in_left(int k, float f) const {
        // The mean of the centre line and the left edge at one fraction, which keeps the point
        // clear of the line where the two halves of the road meet.
        const Vec3 c = on_centre(k, f);
        const Vec3& a = left[k];
        const Vec3& b = left[(k + 1) % 8];
        return {(c.x + a.x + (b.x - a.x) * f) * 0.5f, 1, (c.z + a.z + (b.z - a.z) * f) * 0.5f};
    }
};

float course_distance(const RoadGround& g, const Vec3& p, int hint, bool* found) {
    const auto f = at(p.x, p.y, p.z);
    return torv::ee::to_host(g.course_distance(f.data(), hint, found));
}

TEST(RoadGroundCourseDistance, InterpolatesAlongTheQuadAndWrapsTheLapEnd) {
    const Ring ring;
    const RoadGround g(ring.m.done());
    struct Case {
        int quad;
        float f, distance;
    };
    // Quad 7 runs from 75 to gate 0's 5, taken as 85 with the lap of 80 added. A quarter along it
    // is 77.5; three quarters is 82.5, which wraps to 2.5.
    for (const Case& k : {Case{0, 0.5f, 10}, Case{3, 0.25f, 37.5f}, Case{6, 0.0f, 65}, Case{7, 0.25f, 77.5f},
                          Case{7, 0.75f, 2.5f}}) {
        bool found = false;
        EXPECT_NEAR(course_distance(g, ring.in_left(k.quad, k.f), 0, &found), k.distance, 2e-3) << k.quad << " " << k.f;
        EXPECT_TRUE(found);
    }
}

TEST(RoadGroundCourseDistance, WithoutRoadItIsZeroAndNotFound) {
    const Ring ring;
    const RoadGround g(ring.m.done());
    // found starts out true, so the miss has to write false. The origin lies in the ring's hole,
    // inside radius 20. Comparing bits asks for plain zero rather than minus zero, and a null
    // found is accepted.
    bool found = true;
    const auto origin = at(0, 5, 0);
    EXPECT_EQ(g.course_distance(origin.data(), 0, &found).bits, 0u);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(g.course_distance(origin.data(), -1, &found).bits, 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(g.course_distance(origin.data(), 0, nullptr).bits, 0u);
}

// Cluster 0 holds the road at height 0, cluster 1 a deck at 10 over x 0..10 (a tree splits
// height at about 6.1). Gates: a straight road along +z, gates 0..2 at z 0, 10, 20 (distances
// 0, 10, 20) and gates 3..5 the same lines (distances 100, 110, 120). Cluster 0 lists the
// quads of gates 0 and 1, cluster 1 those of gates 3 and 4.
std::shared_ptr<const Runway> two_roads() {
    Mesh m;
    const auto road = m.quad(-10, -5, 10, 25, 0);
    const auto deck = m.quad(0, -5, 10, 25, 10);
    m.bounds(-10, 0, -5, 10, 12, 25);
    m.cluster({static_cast<std::uint16_t>(road.first), static_cast<std::uint16_t>(road.second)}, 0, 2);
    m.cluster({static_cast<std::uint16_t>(deck.first), static_cast<std::uint16_t>(deck.second)}, 2, 2);
    m.r.tree = {64 + 32};
    m.r.depth = 1;
    for (int k = 0; k < 6; ++k) {
        const float z = static_cast<float>((k % 3) * 10);
        // Left is +x here: the road runs along +z with its left side at x 10.
        m.r.checkpoints.push_back({{10, 0, z}, {0, 0, z}, {-10, 0, z}, static_cast<float>((k / 3) * 100 + (k % 3) * 10)});
    }
    // Positions 0 and 1 serve cluster 0, positions 2 and 3 cluster 1. Gates 2 and 5 end their
    // roads, so no quad starts at them and nothing joins distance 20 to 100.
    m.r.index_list_1 = {0, 1, 3, 4};
    return m.done();
}

TEST(RoadGroundCourseDistance, AClusterZeroHintQueriesFromAboveAndThenFromThePoint) {
    const RoadGround g(two_roads());
    bool found = false;
    // Under the deck: the query from 1000 above lands on the deck, in cluster 1.
    EXPECT_NEAR(course_distance(g, {5, 0.5f, 5}, 0, &found), 105.0f, 1e-3);
    EXPECT_TRUE(found);
    // Beside the deck: cluster 0 from above, and again from the point.
    EXPECT_NEAR(course_distance(g, {-5, 0.5f, 15}, 0, &found), 15.0f, 1e-3);
    EXPECT_TRUE(found);
    // Below the lowest height the second query misses.
    EXPECT_EQ(course_distance(g, {-5, -0.5f, 15}, 0, &found), 0.0f);
    EXPECT_FALSE(found);
    // A cluster hint skips the queries.
    EXPECT_NEAR(course_distance(g, {5, 0.5f, 5}, 1 << 16, &found), 105.0f, 1e-3);
    // The cluster sits in the hint's upper 16 bits. With 1, the quads of gates 3 and 4 are used
    // even for a point beside the deck and under the road, giving 110 + 5.
    EXPECT_NEAR(course_distance(g, {-5, -0.5f, 15}, 1 << 16, &found), 115.0f, 1e-3);
    EXPECT_NEAR(course_distance(g, {-5, 40.0f, 15}, 0, &found), 15.0f, 1e-3);
    EXPECT_EQ(course_distance(g, {-5, 0.5f, 15}, 2 << 16, &found), 0.0f);  // past the clusters
    EXPECT_FALSE(found);
}

// Gates 0..2 at height 0 and 3..5 at 10 on the same lines; one cluster lists both quads.
std::shared_ptr<const Runway> stacked(std::vector<std::uint16_t> quads) {
    Mesh m;
    const auto road = m.quad(-10, -5, 10, 25, 0);
    m.bounds(-10, 0, -5, 10, 12, 25);
    m.cluster({static_cast<std::uint16_t>(road.first), static_cast<std::uint16_t>(road.second)}, 0,
              static_cast<std::uint16_t>(quads.size()));
    for (int k = 0; k < 6; ++k) {
        const float z = static_cast<float>((k % 3) * 10), y = static_cast<float>((k / 3) * 10);
        m.r.checkpoints.push_back({{10, y, z}, {0, y, z}, {-10, y, z}, static_cast<float>((k / 3) * 100 + (k % 3) * 10)});
    }
    m.r.index_list_1 = std::move(quads);
    return m.done();
}

TEST(RoadGroundCourseDistance, OnAGateLineTheBetterHeightFitWinsAndTheFirstOnATie) {
    struct Case {
        std::vector<std::uint16_t> quads;
        float y, distance;
    };
    // At height 2 the quads are 2 and 8 away, so quad 0 gives 0; at 8 quad 3 gives 100; at 5 they
    // tie and the list's order decides. An entry of 9 is past the six gates and is passed over,
    // while quad 3 behind it still counts. The last case uses the line z = 10, where quads 1 and 4
    // start.
    for (const Case& k : {Case{{0, 3}, 2, 0}, Case{{0, 3}, 8, 100}, Case{{3, 0}, 2, 0}, Case{{0, 3}, 5, 0}, Case{{3, 0}, 5, 100},
                          Case{{9, 3}, 2, 100}, Case{{1, 4}, 5, 10}}) {
        const RoadGround g(stacked(k.quads));
        bool found = false;
        // Halfway across the right quad, where the quads' heights come out exact.
        const Vec3 p{-5, k.y, k.distance >= 100 ? (k.distance - 100) : k.distance};
        EXPECT_EQ(course_distance(g, p, 0, &found), k.distance) << k.quads[0] << " " << k.y;
        EXPECT_TRUE(found);
    }
}

TEST(RoadGroundCourseDistance, QuadListsPastTheirEndsEndTheSearch) {
    const Ring ring;
    Runway r = ring.m.r;
    r.clusters[0].value_at_4 = 6;
    r.clusters[0].value_at_2 = 10;  // positions 6..15, the list has 8
    const RoadGround g(share(r));
    bool found = false;
    // Of the range only positions 6 and 7 exist, which are quads 6 and 7. Halfway along quad 7 is
    // 75 + 5 = 80, expected as 80 and not as 0. Quad 2 is on the road but outside the range, so
    // the search below finds nothing.
    EXPECT_NEAR(course_distance(g, ring.in_left(7, 0.5f), 0, &found), 80.0f, 2e-3);
    EXPECT_TRUE(found);
    EXPECT_EQ(course_distance(g, ring.in_left(2, 0.5f), 0, &found), 0.0f);
    EXPECT_FALSE(found);
    // The ground above holds its own copy of the runway, so this change reaches only the next one.
    r.clusters[0].value_at_2 = 0;
    const RoadGround none(share(r));
    EXPECT_EQ(course_distance(none, ring.in_left(7, 0.5f), 0, &found), 0.0f);
    EXPECT_FALSE(found);
}

TEST(RoadGroundCourseDistance, HintsOfHighClustersAndOfAFreshHit) {
    // Cluster 40,000 lists the ring's quads; the road itself is cluster 0.
    const Ring ring;
    Runway r = ring.m.r;
    r.clusters.resize(40001);
    r.clusters[40000].value_at_4 = 0;
    r.clusters[40000].value_at_2 = 8;
    // With cluster 0 emptied, an answer can only have come through the hint.
    r.clusters[0].value_at_2 = 0;
    const RoadGround g(share(r));
    GroundHit hit;
    hit.cluster = 40000;
    hit.triangle = 65535;
    // 40,000 is 0x9C40, so the hint has its top bit set and is negative as an int. The cluster has
    // to be read from the unsigned bits, and a negative hint other than -1 still names a cluster.
    const int hint = kelv::sim::ground_ref(hit);
    EXPECT_EQ(static_cast<std::uint32_t>(hint), 0x9C40FFFFu);
    bool found = false;
    EXPECT_NEAR(course_distance(g, ring.in_left(3, 0.5f), hint, &found), 40.0f, 2e-3);
    EXPECT_TRUE(found);
    EXPECT_EQ(kelv::sim::ground_ref(GroundHit{}), -1);
    // A fresh hit's reference queries the road: cluster 0 lists nothing here.
    EXPECT_EQ(course_distance(g, ring.in_left(3, 0.5f), -1, &found), 0.0f);
    EXPECT_FALSE(found);
    const RoadGround plain(ring.m.done());
    EXPECT_NEAR(course_distance(plain, ring.in_left(3, 0.5f), -1, &found), 40.0f, 2e-3);
    EXPECT_TRUE(found);
}

// ---- distance_along ----

TEST(RoadGroundDistanceAlong, SearchesAllGatesOrNineAroundTheHint) {
    const Ring ring;
    const RoadGround g(ring.m.done());
    // -1 searches all gates. The hints near INT_MAX and INT_MIN would overflow if the range around
    // them were formed with plain int sums, and they too have to lead to gate k.
    for (int k = 0; k < 8; ++k)
        for (int hint : {-1, k, (k + 3) % 8, INT_MAX, INT_MAX - 2, INT_MIN}) {
            float d = -1;
            int gate = hint;
            ASSERT_TRUE(g.distance_along(ring.in_left(k, 0.5f), d, &gate)) << k << " " << hint;
            EXPECT_EQ(gate, k);
            const float want = static_cast<float>(k * 10 + 10);
            EXPECT_NEAR(d, want, 0.05f) << k << " " << hint;  // the ring's quads are not parallel
        }
    float d = 0;
    // 75 + 10 x 0.75 = 82.5, where course_distance gives 2.5 at the same fraction of this quad;
    // code that compares the two has to allow for a lap.
    ASSERT_TRUE(g.distance_along(ring.on_centre(7, 0.75f), d, nullptr));
    EXPECT_NEAR(d, 82.5f, 1e-3);  // the lap is added, never taken off
}

TEST(RoadGroundDistanceAlong, AHintTakesTheFirstFitAmongItsNineEvenWhenAFartherFitsBetter) {
    // Gates 0..2 and 3..5 on the same lines; the second road's centre lies at x -8.
    Mesh m;
    for (int k = 0; k < 6; ++k) {
        const float z = static_cast<float>((k % 3) * 10), off = k < 3 ? 0.0f : -8.0f;
        m.r.checkpoints.push_back(
            {{10 + off, 0, z}, {off, 0, z}, {-10 + off, 0, z}, static_cast<float>((k / 3) * 100 + (k % 3) * 10)});
    }
    const RoadGround g(m.done());
    // The point is 7 from the first road's centre line, 1 from the second's, and within the width
    // of both. The full search picks the nearer centre, 100 + 5; with hint 0 the first pair that
    // holds the point ends the search at 5.
    const Vec3 p{-7, 0, 5};
    float d = 0;
    int gate = -1;
    ASSERT_TRUE(g.distance_along(p, d, &gate));
    EXPECT_EQ(gate, 3);
    EXPECT_FLOAT_EQ(d, 105.0f);
    gate = 0;
    ASSERT_TRUE(g.distance_along(p, d, &gate));
    EXPECT_EQ(gate, 0);
    EXPECT_FLOAT_EQ(d, 5.0f);
}

TEST(RoadGroundDistanceAlong, FewerThanTwoGatesLeaveTheOutputs) {
    for (int gates : {0, 1}) {
        Mesh m;
        for (int k = 0; k < gates; ++k) m.r.checkpoints.push_back({{10, 0, 0}, {0, 0, 0}, {-10, 0, 0}, 0});
        const RoadGround g(m.done());
        float d = 7;
        int gate = 3;
        EXPECT_FALSE(g.distance_along({0, 0, 0}, d, &gate));
        EXPECT_EQ(d, 7.0f);
        EXPECT_EQ(gate, 3);
    }
    Mesh m;
    m.r.checkpoints.push_back({{10, 0, 0}, {0, 0, 0}, {-10, 0, 0}, 0});
    m.r.checkpoints.push_back({{10, 0, 10}, {0, 0, 10}, {-10, 0, 10}, 10});
    const RoadGround g(m.done());
    float d = 7;
    int gate = 3;
    EXPECT_FALSE(g.distance_along({0, 0, -5}, d, &gate));  // before the first line: no pair holds it
    EXPECT_EQ(d, 7.0f);
    EXPECT_EQ(gate, 3);
    // gate still holds 3 from the miss and goes in as a hint beyond the two gates; the pair at
    // gate 0 is found all the same.
    ASSERT_TRUE(g.distance_along({0, 0, 2.5f}, d, &gate));
    EXPECT_EQ(d, 2.5f);
    EXPECT_EQ(gate, 0);
}

// ---- gate_at, middle_at ----

void expect_vec(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Vec3 mid(const Vec3& a, const Vec3& b, float h = 0.5f) {
    return {a.x + (b.x - a.x) * h, a.y + (b.y - a.y) * h, a.z + (b.z - a.z) * h};
}

TEST(RoadGroundGateAt, BeforeTheStartGateWrapsIntoAPositiveLap) {
    const Ring ring(80.0f, 3);  // gate 5 has distance 5: the start
    const RoadGround g(ring.m.done());
    ASSERT_EQ(g.start_gate(), 5u);
    Vec3 l, r;
    g.gate_at(0.0f, l, r);  // 80: halfway from gate 4 (75) to gate 5 (85)
    expect_vec(l, mid(ring.left[4], ring.left[5]));
    expect_vec(r, mid(ring.right[4], ring.right[5]));
    g.gate_at(-160.0f + 25.0f, l, r);  // 25: gate 7
    expect_vec(l, ring.left[7]);
    // Distances here run from the start gate's 5 up to 85, one lap on. The quad from gate 4 to
    // gate 5 covers 75 to 85, so 82.5 is three quarters along it.
    g.gate_at(82.5f, l, r);
    expect_vec(l, mid(ring.left[4], ring.left[5], 0.75f));
}

// An RNW4 road stores no lap length: the ground takes the measured one, the last gate's
// distance plus the way from its centre to the first gate's, less the first gate's distance.
float measured_lap(const Ring& ring) {
    const Vec3& a = ring.centre[7];
    const Vec3& b = ring.centre[0];
    // The two centres are 2 x 30 x sin(22.5 degrees) = 22.96 apart, so the lap is 75 + 22.96 - 5 =
    // 92.96. The sum stays in float because callers compare it with lap_length() for exact
    // equality.
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return 75.0f + std::sqrt(dx * dx + dy * dy + dz * dz) - 5.0f;
}

TEST(RoadGroundGateAt, ARoadStoringNoLapWrapsAtItsMeasuredLap) {
    const Ring stored_none(0.0f);
    const float lap = measured_lap(stored_none);
    ASSERT_NEAR(lap, 92.96f, 0.01f);
    const Ring stored(lap);
    const RoadGround g(stored_none.m.done()), h(stored.m.done());
    EXPECT_EQ(g.lap_length(), lap);
    for (float x : {0.0f, 4.0f, 75.0f, 80.0f, 92.0f, 200.0f, -30.0f}) {
        Vec3 l, r, l2, r2;
        g.gate_at(x, l, r);
        h.gate_at(x, l2, r2);
        expect_vec(l, l2);
        expect_vec(r, r2);
    }
    // Past the last gate the quad back to the first is measured on from 75, not back to 5.
    Vec3 l, r;
    // 70 is the way from gate 0 to gate 7, so lap - 70 is the length of the closing quad, 22.96.
    // Half of it past 75 is about 86.48.
    g.gate_at(75.0f + 0.5f * (lap - 70.0f), l, r);
    expect_vec(l, mid(stored_none.left[7], stored_none.left[0]));
}

TEST(RoadGroundCourseDistance, ARoadStoringNoLapRisesThroughTheStartGate) {
    const Ring ring(0.0f);
    const float lap = measured_lap(ring);
    const RoadGround g(ring.m.done());
    // Forward along the last quad, across gate 0 (distance 5) and on along the first.
    float last = -1;
    // The three places come to about 80.7, 86.5 and 92.2, all under the lap of 92.96, so none of
    // them wraps yet.
    for (float f : {0.25f, 0.5f, 0.75f}) {
        bool found = false;
        const float d = course_distance(g, ring.on_centre(7, f), 0, &found);
        ASSERT_TRUE(found) << f;
        EXPECT_NEAR(d, 75.0f + (lap - 70.0f) * f, 2e-3) << f;
        EXPECT_GT(d, last) << f;
        last = d;
    }
    bool found = false;
    // Past the measured lap's end (distance 0, 5 before gate 0) it wraps into the new lap and
    // rises on through gate 0: 5 + 10 x 0.25 after it.
    const float wrapped = course_distance(g, ring.on_centre(7, 0.95f), 0, &found);
    EXPECT_NEAR(wrapped, 75.0f + (lap - 70.0f) * 0.95f - lap, 2e-3);
    EXPECT_NEAR(course_distance(g, ring.on_centre(0, 0.25f), 0, &found), 7.5f, 2e-3);
    EXPECT_GT(7.5f, wrapped);
    // distance_along measures the same quad forward too.
    float along = 0;
    int gate = -1;
    ASSERT_TRUE(g.distance_along(ring.on_centre(7, 0.5f), along, &gate));
    EXPECT_NEAR(along, 75.0f + 0.5f * (lap - 70.0f), 2e-2);
}

// A stored lap that is not a length (zero, negative, NaN, infinite) gives way to the
// measured one; a stored positive one is kept.
TEST(RoadGroundBuild, AStoredLapThatIsNoLengthTakesTheMeasuredOne) {
    const float measured = measured_lap(Ring(0.0f));
    for (float stored : {0.0f, -80.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()}) {
        const Ring ring(stored);
        const RoadGround g(ring.m.done());
        EXPECT_EQ(g.lap_length(), measured) << stored;
        Vec3 l, r;
        // A distance of a million has to be wrapped many times over, so a stored lap of zero or
        // NaN, if used, would spoil the points.
        g.gate_at(1.0e6f, l, r);
        EXPECT_TRUE(std::isfinite(l.x) && std::isfinite(r.z)) << stored;
    }
    // 3e38 is close to the largest float, about 3.4e38, yet still counts as a length. Sums with it
    // have to stay finite.
    const Ring huge(3.0e38f);
    const RoadGround g(huge.m.done());
    EXPECT_EQ(g.lap_length(), 3.0e38f);
    bool found = false;
    EXPECT_TRUE(std::isfinite(course_distance(g, huge.on_centre(7, 0.5f), 0, &found)));
    EXPECT_TRUE(found);
}

TEST(RoadGroundGateAt, FewerThanTwoGatesGiveZeroPoints) {
    Mesh m;
    m.r.checkpoints.push_back({{10, 0, 0}, {0, 0, 0}, {-10, 0, 0}, 0});
    const RoadGround g(m.done());
    Vec3 l{1, 2, 3}, r{4, 5, 6};
    g.gate_at(0, l, r);
    expect_vec(l, {0, 0, 0}, 0);
    expect_vec(r, {0, 0, 0}, 0);
    Vec3 mm, d;
    // Without a pair of gates the outputs are overwritten, unlike those of distance_along, and the
    // direction still has length 1, along +z.
    g.middle_at(0, mm, d);
    expect_vec(mm, {0, 0, 0}, 0);
    expect_vec(d, {0, 0, 1}, 0);
}

// ---- road_middle ----

// A straight road along +z; gates at z 0 and 100 span x from -w/2 (left) to +w/2 (right).
Mesh straight(float width) {
    // Only gates are made here; each test lays its own road. Distance along this course equals z,
    // and left is -x, the other way round from two_roads().
    Mesh m;
    m.r.checkpoints.push_back({{-width / 2, 0, 0}, {0, 0, 0}, {width / 2, 0, 0}, 0});
    m.r.checkpoints.push_back({{-width / 2, 0, 100}, {0, 0, 100}, {width / 2, 0, 100}, 100});
    return m;
}

TEST(RoadGroundRoadMiddle, SampleCounts) {
    struct Case {
        float width;
        int samples;
    };
    // The count is the whole part of the width plus 2, at most 601: 20 gives 22, 598.5 gives 600
    // and 1.5 gives 3, while 599 and 700 both give 601.
    for (const Case& k : {Case{20, 22}, Case{598.5f, 600}, Case{599, 601}, Case{700, 601}, Case{1.5f, 3}}) {
        Mesh m = straight(k.width);
        m.quad(-k.width, -1, k.width, 101, 0);
        m.bounds(-k.width, 0, -1, k.width, 0, 101);
        const RoadGround g(m.done());
        Vec3 out;
        float width = 0;
        int samples = 0;
        ASSERT_TRUE(g.road_middle(50, 0, {0, 0, 50}, out, &width, &samples)) << k.width;
        EXPECT_EQ(samples, k.samples) << k.width;
        EXPECT_FLOAT_EQ(width, k.width);
        EXPECT_NEAR(out.x, 0.0f, 1e-3);
        EXPECT_EQ(out.z, 50.0f);
    }
}

TEST(RoadGroundRoadMiddle, AHeightStepAboveThreeSplitsAStretch) {
    struct Case {
        float step;
        float width, x;
    };
    // 20 wide: samples at every 20/21; the left half at 0, the right at `step`.
    for (const Case& k : {Case{4, 20.0f * 10 / 21, 10.0f - 20.0f * 5 / 21}, Case{2.5f, 20, 0}}) {
        Mesh m = straight(20);
        m.quad(-11, -1, 0.1f, 101, 0, 1);
        m.quad(0.1f, -1, 11, 101, k.step, 7);
        m.bounds(-11, 0, -1, 11, k.step, 101);
        const RoadGround g(m.done());
        Vec3 out;
        float width = 0;
        ASSERT_TRUE(g.road_middle(50, 12, {8, k.step, 50}, out, &width)) << k.step;
        EXPECT_NEAR(width, k.width, 1e-4) << k.step;
        EXPECT_NEAR(out.x, k.x, 1e-4) << k.step;
        EXPECT_EQ(out.y, k.step);  // the last height of the stretch
    }
}

TEST(RoadGroundRoadMiddle, SurfaceKindsAndWallsBoundTheStretches) {
    Mesh m = straight(20);
    m.quad(-11, -1, -4.9f, 101, 0, 5);
    m.quad(-4.9f, -1, 11, 101, 0, 0);
    m.bounds(-11, 0, -1, 11, 1, 101);
    m.r.walls = {{5, 0, 40, 0}, {5, 0, 60, -2}};  // across the line at x 5
    const RoadGround g(m.done());
    // Samples at x = -10 + 20i/21: 0 to 5 on surface 5, 6 onwards on 0, 16 within the wall's
    // radius (20/21 x 0.6) of x 5.
    Vec3 out;
    float width = 0;
    ASSERT_TRUE(g.road_middle(50, 5, {0, 0, 50}, out, &width));
    // The stretch is measured up to the sample that ends it: from 0 to 6, six gaps of 20/21, with
    // the middle at sample 3.
    EXPECT_NEAR(width, 120.0f / 21, 1e-4);
    EXPECT_NEAR(out.x, -10 + 60.0f / 21, 1e-4);
    ASSERT_TRUE(g.road_middle(50, 9, {0, 0, 50}, out, &width));  // 9 matches surface 0
    // Samples 6 to 16, the last being the one at the wall: ten gaps, with the middle at sample 11.
    EXPECT_NEAR(width, 200.0f / 21, 1e-4);
    EXPECT_NEAR(out.x, -10 + 220.0f / 21, 1e-4);
    ASSERT_TRUE(g.road_middle(50, 9, {9, 0, 50}, out, &width));  // nearer the right stretch
    // The next stretch starts after the wall's sample and covers 17 to 21, four gaps or 3.81.
    EXPECT_NEAR(width, 20 - 340.0f / 21, 1e-4);
    Vec3 untouched{7, 8, 9};
    float w = 3;
    EXPECT_FALSE(g.road_middle(50, 13, {0, 0, 50}, untouched, &w));
    expect_vec(untouched, {7, 8, 9}, 0);
    EXPECT_EQ(w, 3.0f);
}

TEST(RoadGroundRoadMiddle, ALineShorterThanOneGivesFalse) {
    Mesh m = straight(0.9f);
    m.quad(-2, -1, 2, 101, 0);
    m.bounds(-2, 0, -1, 2, 0, 101);
    const RoadGround g(m.done());
    Vec3 out{1, 2, 3};
    // The gates are 0.9 apart from side to side, so the answer is false although road lies beneath
    // the whole line.
    EXPECT_FALSE(g.road_middle(50, 0, {0, 0, 50}, out, nullptr));
    expect_vec(out, {1, 2, 3}, 0);
}

// ---- nearest_wall ----

TEST(RoadGroundNearestWall, HeightRadiusAndTies) {
    Mesh m;
    m.bounds(0, 0, 0, 100, 10, 100);
    // Segments: 0 from (10, 0, 20) to (10, 0, 30); 1 at height 7; 2 mirrored at x 30; 3 at 6.
    m.r.walls = {{10, 0, 20, 0}, {10, 0, 30, -1}, {20, 7, 20, 0}, {20, 7, 30, -1},
                 {30, 0, 20, 0}, {30, 0, 30, -1}, {50, 6, 20, 0}, {50, 6, 30, -1}};
    const RoadGround g(m.done());
    ASSERT_EQ(g.walls().size(), 4u);
    RoadGround::WallHit hit;
    // Wall 1 is straight overhead, at distance 0 in plan, but 7 away in height, past the limit of
    // 6.
    EXPECT_FALSE(g.nearest_wall({20, 0, 25}, 1, hit));  // the wall at 7 is ignored
    ASSERT_TRUE(g.nearest_wall({20, 0, 25}, 11, hit));
    EXPECT_EQ(hit.point.x, 10.0f);  // the first of two at 10
    EXPECT_EQ(hit.normal.x, 1.0f);
    EXPECT_EQ(hit.distance, 10.0f);
    // From 6.5 the walls at height 0 are out of reach and the one at 7 is half a unit off. Height
    // does not enter the distance, so that is 0. With no direction from wall to point to use, the
    // normal comes from the wall itself and is not scaled to length 1.
    ASSERT_TRUE(g.nearest_wall({20, 6.5f, 25}, 11, hit));
    EXPECT_EQ(hit.point.x, 20.0f);
    EXPECT_EQ(hit.distance, 0.0f);
    EXPECT_EQ(hit.normal.x, -10.0f);  // (-dz, 0, dx) of the wall's direction (0, 10)
    EXPECT_EQ(hit.normal.z, 0.0f);
    ASSERT_TRUE(g.nearest_wall({49, 0, 25}, 3, hit));  // exactly 6.0 below counts
    EXPECT_EQ(hit.point.x, 50.0f);
    RoadGround::WallHit untouched;
    untouched.distance = 42;
    // Too far away, a negative radius and a NaN position each count as a miss and leave the hit
    // alone. The radius's sign matters: squared, -11 would reach as far as 11.
    EXPECT_FALSE(g.nearest_wall({-1000, 0, 25}, 5, untouched));
    EXPECT_FALSE(g.nearest_wall({20, 0, 25}, -11, untouched));
    EXPECT_FALSE(g.nearest_wall({NAN, 0, 25}, 11, untouched));
    EXPECT_EQ(untouched.distance, 42.0f);
    Mesh empty;
    EXPECT_FALSE(RoadGround(empty.done()).nearest_wall({0, 0, 0}, 100, untouched));
}

} // namespace

/*
 * Checks the point queries of Runway: cluster_at, height_at, light_at and wall_segments. height_at
 * first tries the triangles of the cluster that the split tree gives for the point, then the grid
 * that index_triangles builds in cells, and with empty cells it tests the triangles one by one.
 * Small hand-made roads pin each step and its order. Two randomised tests then compare results bit
 * for bit, the grid against the plain pass and the triangle arithmetic against a reference written
 * with std::fma.
 */
#include "game/course/runway.h"

#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace {

using kelv::course::Runway;

// The lights default to 0 so that the height tests can leave them out.
Runway::Vertex vertex(float x, float y, float z, std::uint8_t light = 0, std::uint8_t second = 0) {
    return {x, y, z, -1, light, second};
}

// A 64 x 64 box (y 0 to 10) with four clusters, one triangle under each quarter.
Runway quartered(std::vector<std::uint8_t> tree, std::uint32_t depth) {
    Runway r;
    r.bounds_min = {0, 0, 0};
    r.bounds_max = {64, 10, 64};
    r.tree = std::move(tree);
    r.depth = depth;
    // A tree of this depth ends in 2^depth leaves, so depth 1 needs two clusters and depth 2 four.
    // The clusters list no triangles, as cluster_at looks at the tree and the number of clusters.
    // The caller passes a tree of 2^depth - 1 bytes.
    r.clusters.resize(std::size_t{1} << depth);
    return r;
}

TEST(RunwayQuery, ClusterAtDepthZeroIsNone) {
    // A tree of depth 0 holds 2^0 - 1 = 0 bytes.
    const Runway r = quartered({}, 0);
    // One cluster exists even at depth 0, but with no split to follow the answer is -1, not 0.
    EXPECT_EQ(r.cluster_at(10, 10), -1);
}

// The tree lists the root, then its left and right child. Each step to the right adds a 1 bit to
// the cluster number and each step to the left a 0 bit, so right then left is binary 10, cluster
// 2. Codes from 0 split x, from 64 y and from 128 z; 192 and above do not split.
struct ClusterCase {
    const char* name;
    std::vector<std::uint8_t> tree;
    std::uint32_t depth;
    float x, z;
    int expected;
};

class ClusterAt : public testing::TestWithParam<ClusterCase> {};

TEST_P(ClusterAt, FollowsTheTree) {
    const ClusterCase& c = GetParam();
    EXPECT_EQ(quartered(c.tree, c.depth).cluster_at(c.x, c.z), c.expected);
}

// Split values on the box 0 .. 64: code 31 splits x at 31.5; in 31.5 .. 64 code 31 splits at
// 31.5 + 31.5 x 32.5 / 64 = 47.49609375. A y split (code 64 + 31) on y 0 .. 10 lies at
// 4.921875, below the point's height of 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClusterAt,
    testing::Values(ClusterCase{"left", {31}, 1, 31.4f, 50, 0}, ClusterCase{"on_split_goes_right", {31}, 1, 31.5f, 0, 1},
                    ClusterCase{"right_then_narrowed_left", {31, 0, 31}, 2, 47.4f, 0, 2},
                    ClusterCase{"right_then_narrowed_right", {31, 0, 31}, 2, 47.49609375f, 0, 3},
                    ClusterCase{"left_child_on_z", {31, 128 + 15, 0}, 2, 10, 15.5f, 1},
                    ClusterCase{"left_child_on_z_below", {31, 128 + 15, 0}, 2, 10, 15.4f, 0},
                    // 192 does not split and goes left: the node after it splits the full box.
                    ClusterCase{"no_split_goes_left", {192, 31, 128 + 1}, 2, 40, 63, 1},
                    ClusterCase{"no_split_goes_left_unnarrowed", {200, 31, 128 + 1}, 2, 20, 63, 0},
                    ClusterCase{"y_split", {64 + 31}, 1, 0, 0, 1}),
    [](const testing::TestParamInfo<ClusterCase>& info) { return std::string(info.param.name); });

TEST(RunwayQuery, ClusterBeyondTheListIsNone) {
    Runway r = quartered({31}, 1);
    // The tree still leads x = 40 to cluster 1, which the shortened list no longer has; this must
    // give -1 and not an index past the end.
    r.clusters.resize(1);
    EXPECT_EQ(r.cluster_at(40, 0), -1);
    EXPECT_EQ(r.cluster_at(20, 0), 0);
}

// Two stacked decks (y 0 and y 10) over 0 .. 10, and a third triangle beside them.
Runway bridge() {
    Runway r;
    r.vertices = {vertex(0, 0, 0), vertex(10, 0, 0), vertex(0, 0, 10), vertex(0, 10, 0), vertex(10, 10, 0), vertex(0, 10, 10),
                  vertex(20, 3, 0), vertex(30, 3, 0), vertex(20, 3, 10)};
    r.triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    // The grid is built from the vertices and triangles as they are now, so this has to come after
    // both lists are filled.
    r.index_triangles();
    return r;
}

TEST(RunwayQuery, HeightIsTheHighestDeckUnderTheCeiling) {
    const Runway r = bridge();
    ASSERT_EQ(r.cells.triangle_count, 3u);
    // -7 is neither a height nor an index that can come out of this road, so it shows whether a
    // call wrote its outputs.
    float h = -7;
    int t = -7;
    EXPECT_TRUE(r.height_at(2, 3, 100, h, &t));
    EXPECT_EQ(h, 10.0f);
    EXPECT_EQ(t, 1);
    // The ceiling of 5 shuts out the upper deck at 10, which leaves triangle 0.
    EXPECT_TRUE(r.height_at(2, 3, 5, h, &t));
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(t, 0);
    EXPECT_TRUE(r.height_at(2, 3, 0, h, nullptr));  // at the ceiling counts
    // A miss must leave both outputs as they were, so they are set back before the two failing
    // calls.
    h = -7;
    t = -7;
    EXPECT_FALSE(r.height_at(2, 3, -0.5f, h, &t));
    EXPECT_FALSE(r.height_at(12, 3, 100, h, &t));
    EXPECT_EQ(h, -7.0f);  // untouched
    EXPECT_EQ(t, -7);
    EXPECT_TRUE(r.height_at(21, 1, 100, h, &t));
    EXPECT_EQ(t, 2);
    EXPECT_FLOAT_EQ(h, 3.0f);
}

TEST(RunwayQuery, EqualHeightsKeepTheEarlierTriangle) {
    Runway r;
    r.vertices = {vertex(0, 1, 0), vertex(10, 1, 0), vertex(0, 1, 10)};
    // The same three corners in rotated order: all three triangles cover (1, 1) at height 1, and a
    // later one may not replace an equal earlier one. The grid and the plain pass have to agree on
    // this, or the index returned would depend on which of them ran.
    r.triangles = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    for (bool grid : {true, false}) {
        if (grid) r.index_triangles();
        else r.cells = {};
        float h = 0;
        int t = -1;
        EXPECT_TRUE(r.height_at(1, 1, 5, h, &t));
        EXPECT_EQ(t, 0) << grid;
    }
}

TEST(RunwayQuery, ClusterPassFirstThenTheGrid) {
    // bridge() has already filled the grid with all three triangles. The tree and clusters set
    // below add the cluster pass in front of it and leave the grid unchanged.
    Runway r = bridge();
    r.bounds_min = {0, 0, 0};
    r.bounds_max = {64, 10, 64};
    r.depth = 1;
    r.tree = {31};              // x below 31.5: cluster 0
    r.clusters.resize(2);
    r.clusters[0].triangles = {2};  // lists only the side triangle
    float h = 0;
    int t = -1;
    EXPECT_TRUE(r.height_at(21, 1, 100, h, &t));
    EXPECT_EQ(t, 2);
    // The cluster finds nothing under (2, 3): the grid answers, so both decks are seen.
    EXPECT_TRUE(r.height_at(2, 3, 100, h, &t));
    EXPECT_EQ(t, 1);
    // A cluster hit is final even when the grid knows a higher triangle.
    r.clusters[0].triangles = {0};
    EXPECT_TRUE(r.height_at(2, 3, 100, h, &t));
    // The lower deck wins here, although the grid alone gave triangle 1 for the same point and
    // ceiling.
    EXPECT_EQ(t, 0);
}

TEST(RunwayQuery, OutsideTheGridOnlyAlwaysIsTested) {
    Runway r;
    // A flat triangle and a sliver thin enough to be kept in `always`.
    r.vertices = {vertex(0, 2, 0), vertex(10, 2, 0), vertex(0, 2, 10), vertex(0, 4, 0), vertex(100, 4, 0), vertex(0, 4, 0.0005f)};
    r.triangles = {{0, 1, 2}, {3, 4, 5}};
    r.index_triangles();
    ASSERT_EQ(r.cells.always, (std::vector<std::uint16_t>{1}));
    // The grid is not rebuilt, so its cells still describe the old place. The triangle tests read
    // the current vertices, which is why the sliver in the always list is found at its new
    // position while the flat triangle, reachable through cells alone, is not.
    for (auto& v : r.vertices) v.x += 10000;  // both now lie beyond the grid
    float h = 0;
    int t = -1;
    EXPECT_FALSE(r.height_at(10001, 1, 100, h, &t));
    EXPECT_TRUE(r.height_at(10010, 0.0002f, 100, h, &t));
    EXPECT_EQ(t, 1);
    r.cells = {};  // the plain pass sees both
    EXPECT_TRUE(r.height_at(10001, 1, 100, h, &t));
    EXPECT_EQ(t, 0);
}

TEST(RunwayQuery, LightBlendsTheCornersLights) {
    Runway r;
    r.vertices = {vertex(0, 0, 0, 0, 0xFF), vertex(10, 0, 0, 255, 0x80), vertex(0, 0, 10, 100, 200)};
    r.triangles = {{0, 1, 2}};
    r.index_triangles();
    float light = 0, second = 0;
    // At (2, 3) the corners weigh 0.5, 0.2 and 0.3: (0.2 x 255 + 0.3 x 100) / 255 and
    // (0.5 x 127 + 0.2 x 0 + 0.3 x 72) / 127 (the low seven bits).
    EXPECT_TRUE(r.light_at(2, 3, 10, light, second));
    EXPECT_NEAR(light, 81.0 / 255.0, 1e-6);
    EXPECT_NEAR(second, 85.1 / 127.0, 1e-6);
    // Unlike height_at, a miss here does write the outputs: both become 1, full light.
    EXPECT_FALSE(r.light_at(20, 20, 10, light, second));
    EXPECT_EQ(light, 1.0f);
    EXPECT_EQ(second, 1.0f);
    // With road set, light_at gives no blended light even over a triangle it would otherwise hit.
    // The values are put back to 0 first, so the 1s must come from this call.
    r.road = std::make_shared<const torv::course::Road>();
    light = second = 0;
    EXPECT_FALSE(r.light_at(2, 3, 10, light, second));
    EXPECT_EQ(light, 1.0f);
    EXPECT_EQ(second, 1.0f);
}

TEST(RunwayQuery, WallLinksBecomeSegments) {
    Runway r;
    // A link of 0 or more joins vertex i to i + 1, whatever its value. A link below -1 joins it to
    // i + link + 1: -2 at 1 and -4 at 3 both lead to 0. No segment comes from -1, from -10 at 5,
    // whose target would be -4, or from 3 at the last vertex, which has no next one.
    for (std::int16_t link : {0, -2, 5, -4, -1, -10, 3}) r.walls.push_back({0, 0, 0, link, {}});
    using Segments = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(r.wall_segments(), (Segments{{0, 1}, {1, 0}, {2, 3}, {3, 0}}));
    r.walls.clear();
    EXPECT_TRUE(r.wall_segments().empty());
}

// The grid is only an index: at any point and ceiling it answers exactly what testing every
// triangle answers.
TEST(RunwayQuery, GridAnswersAsThePlainPass) {
    // The fixed seed lets a failing road come back on the next run of the same build.
    std::mt19937 random(56);
    for (int road = 0; road < 40; ++road) {
        // Odd roads pack their triangles into 400 units a side, so that many overlap; even ones
        // spread them over 2200.
        std::uniform_real_distribution<float> coordinate(-200.0f, road % 2 ? 200.0f : 2000.0f);
        // Larger triangles fill more cells each; fewer of them keep the grid under its bound.
        std::uniform_real_distribution<float> size(0.5f, road % 3 ? 20.0f : 60.0f);
        std::uniform_real_distribution<float> height(-5.0f, 30.0f);
        Runway r;
        // At most 419 triangles, thus 1257 vertices, which keeps the indices well inside 16 bits.
        const int triangles = 20 + static_cast<int>(random() % (road % 3 ? 400 : 80));
        for (int i = 0; i < triangles; ++i) {
            const float x = coordinate(random), z = coordinate(random), s = size(random);
            const auto base = static_cast<std::uint16_t>(r.vertices.size());
            r.vertices.push_back(vertex(x, height(random), z));
            switch (random() % 8) {
            case 0:  // upright
                // The three corners lie on one line when seen from above, so the triangle has no
                // area in x and z and its determinant is about zero.
                r.vertices.push_back(vertex(x + s, height(random), z + s));
                r.vertices.push_back(vertex(x + s / 2, height(random) + 5, z + s / 2));
                break;
            case 1:  // sliver
                r.vertices.push_back(vertex(x + s, height(random), z));
                // A depth of a millionth of the length gives the near-zero areas that the grid has
                // to treat apart from ordinary triangles.
                r.vertices.push_back(vertex(x, height(random), z + s * 1e-6f));
                break;
            default:
                // The factor 1 or -0.5 puts the second corner on either side of the first, which
                // gives triangles of both windings.
                r.vertices.push_back(vertex(x + s * (random() % 2 ? 1.0f : -0.5f), height(random), z + s * 0.3f));
                r.vertices.push_back(vertex(x + s * 0.2f, height(random), z + s));
            }
            r.triangles.push_back({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
        }
        r.index_triangles();
        // Without a filled grid both sides below would run the plain pass, and their agreement
        // would prove nothing.
        ASSERT_EQ(r.cells.triangle_count, r.triangles.size());
        Runway plain = r;
        plain.cells = {};
        for (int q = 0; q < 400; ++q) {
            // Points at the triangles' corners and edges, where cells meet, and anywhere.
            float x, z;
            if (q % 3 == 0) {
                const auto& v = r.vertices[random() % r.vertices.size()];
                x = v.x;
                z = v.z;
            } else {
                // The factor 1.1 carries some points beyond the range of the first corners, and so
                // to the grid's border and outside it.
                x = coordinate(random) * 1.1f;
                z = coordinate(random) * 1.1f;
            }
            // Every fourth query has in effect no ceiling. The others draw it from the range of
            // the triangles' heights, so that it often cuts between them.
            const float ceiling = q % 4 == 0 ? 1e30f : height(random);
            float h1 = 0, h2 = 0;
            int t1 = -1, t2 = -1;
            const bool a = r.height_at(x, z, ceiling, h1, &t1);
            const bool b = plain.height_at(x, z, ceiling, h2, &t2);
            ASSERT_EQ(a, b) << road << " " << x << " " << z;
            if (a) {
                // Comparing the bits also tells 0 from -0 and shows a difference in the last
                // place, which a tolerance would hide.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(h1), std::bit_cast<std::uint32_t>(h2));
                EXPECT_EQ(t1, t2);
            }
        }
    }
}

// The triangle tests round each multiply-add once, whichever build the processor picks at load
// time: heights and lights equal a plain form on the library's fmaf bit for bit, over triangles
// where rounding twice answers otherwise.
namespace plain {

// The shares of corners p, q and r at a point; they add up to 1, and a negative one means the
// point lies beyond the opposite edge.
struct Weights {
    float a, b, c;
};

bool weights(const Runway::Vertex& p, const Runway::Vertex& q, const Runway::Vertex& r, float x, float z, Weights& w) {
    const float qz_rz = q.z - r.z;
    const float px_rx = p.x - r.x;
    const float rx_qx = r.x - q.x;
    const float pz_rz = p.z - r.z;
    const float det = std::fma(qz_rz, px_rx, rx_qx * pz_rz);
    // Stops before the division for a triangle that is upright or has almost no area seen from
    // above.
    if (std::fabs(det) < 1e-9f) return false;
    const float x_rx = x - r.x;
    const float z_rz = z - r.z;
    const float rz_pz = r.z - p.z;
    w.a = std::fma(qz_rz, x_rx, z_rz * rx_qx) / det;
    w.b = std::fma(rz_pz, x_rx, z_rz * px_rx) / det;
    const float one_a = 1.0f - w.a;
    w.c = one_a - w.b;
    return true;
}

// Rounds three times: once for b * vq, then once for each fma. The first product has to be the one
// of b for the bits to match height_at and light_at.
float blend(const Weights& w, float vp, float vq, float vr) {
    const float bq = w.b * vq;
    const float abq = std::fma(w.a, vp, bq);
    return std::fma(w.c, vr, abq);
}

// The same sum with each product and each addition rounded, five times in all. It serves to count
// the triangles on which the two forms part.
float blend_twice_rounded(const Weights& w, float vp, float vq, float vr) {
    const float bq = w.b * vq;
    const float ap = w.a * vp;
    const float abq = ap + bq;
    const float cr = w.c * vr;
    return cr + abq;
}

} // namespace plain

TEST(RunwayQuery, HeightsAndLightsRoundEachMultiplyAddOnce) {
    std::mt19937 random(138);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int twice_differs = 0;
    for (int k = 0; k < 3000; ++k) {
        const float x0 = (unit(random) - 0.5f) * 2000.0f, z0 = (unit(random) - 0.5f) * 2000.0f;
        const float s = 0.5f + 40.0f * unit(random);
        Runway r;
        r.vertices = {vertex(x0, (unit(random) - 0.5f) * 300.0f, z0, static_cast<std::uint8_t>(random()),
                             static_cast<std::uint8_t>(random())),
                      vertex(x0 + s, (unit(random) - 0.5f) * 300.0f, z0 + s * unit(random) * 0.3f,
                             static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())),
                      vertex(x0 + s * unit(random) * 0.3f, (unit(random) - 0.5f) * 300.0f, z0 + s,
                             static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()))};
        // index_triangles is not called, so the plain pass answers and the arithmetic is tested
        // without the grid. The corners span an area that grows with s, at least 0.5, so weights()
        // does not meet its zero-area exit.
        r.triangles = {{0, 1, 2}};
        const auto& p = r.vertices[0];
        const auto& q = r.vertices[1];
        const auto& v = r.vertices[2];
        const float x = x0 + s * 0.3f * unit(random), z = z0 + s * 0.3f * unit(random);
        plain::Weights w{};
        ASSERT_TRUE(plain::weights(p, q, v, x, z, w));
        // A point may lie outside an edge by a weight of 0.0001 and still count as a hit;
        // height_at has to draw the line at the same place.
        const bool inside = w.a >= -0.0001f && w.b >= -0.0001f && w.c >= -0.0001f;
        const float expected = plain::blend(w, p.y, q.y, v.y);
        if (std::bit_cast<std::uint32_t>(expected) != std::bit_cast<std::uint32_t>(plain::blend_twice_rounded(w, p.y, q.y, v.y)))
            ++twice_differs;
        float h = 0;
        int t = -1;
        ASSERT_EQ(r.height_at(x, z, 1e30f, h, &t), inside) << k;
        if (!inside) continue;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(h), std::bit_cast<std::uint32_t>(expected)) << k;
        float light = 0, second = 0;
        ASSERT_TRUE(r.light_at(x, z, 1e30f, light, second));
        // Blend, divide, then clamp, in that order. The clamp matters at the edges, where a weight
        // slightly below 0 can push the blend just outside 0 to 1.
        const float expected_light = std::clamp(plain::blend(w, p.light, q.light, v.light) / 255.0f, 0.0f, 1.0f);
        // The high bit is masked off each corner before the blend, since it is not part of the
        // light value.
        const float expected_second = std::clamp(
            plain::blend(w, p.second_light & 0x7F, q.second_light & 0x7F, v.second_light & 0x7F) / 127.0f, 0.0f, 1.0f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(light), std::bit_cast<std::uint32_t>(expected_light)) << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(second), std::bit_cast<std::uint32_t>(expected_second)) << k;
    }
    // Shows that the samples can tell the two forms apart; if they agreed on nearly every
    // triangle, the bit comparisons above would pass for either way of rounding.
    EXPECT_GT(twice_differs, 100);
}

} // namespace

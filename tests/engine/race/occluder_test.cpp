/*
 * Checks the triangle tree that answers whether a segment is blocked. Small meshes go through add,
 * then build, then blocked, with single rays whose answers are known by hand. Other tests read the
 * stored triangles and nodes to see what add drops and how build splits. A large random scene is
 * then compared with a plain loop over every triangle, and the tree is walked node by node to
 * check its boxes and leaves.
 */
#include "engine/race/occluder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using torv::race::Occluder;
using torv::race::Vec3;
using torv::scene::Mesh;

// One mesh of the given triangles (three corners each) in one primitive with these flags.
Mesh mesh_of(const std::vector<std::array<Vec3, 3>>& triangles, std::uint32_t flags = 0, std::int32_t lod = 0) {
    // Corners are not shared: triangle k owns vertices and indices 3k to 3k + 2. The test of bad
    // indices relies on this to spoil one triangle without touching the others.
    Mesh m;
    m.lod = lod;
    for (const auto& t : triangles)
        for (const Vec3& c : t) {
            torv::scene::Vertex v;
            v.position = c;
            // The size before the push is the number of the vertex about to be added.
            m.indices.push_back(static_cast<std::uint32_t>(m.vertices.size()));
            m.vertices.push_back(v);
        }
    torv::scene::Primitive p;
    p.index_count = static_cast<std::uint32_t>(m.indices.size());
    p.flags = flags;
    m.primitives.push_back(p);
    return m;
}

// A triangle in the plane z = at, around the z axis.
std::array<Vec3, 3> across_z(float at, float x = 0) {
    // With x = 0 the z axis passes through the inside of the triangle, halfway up. With x = 3 the
    // triangle spans 2 to 4 and the axis misses it.
    return {{{x - 1, -1, at}, {x + 1, -1, at}, {x, 1, at}}};
}

// The order matters: blocked answers from the nodes, and those come from build, not from add.
Occluder built(const std::vector<Mesh>& meshes) {
    Occluder o;
    o.add(meshes);
    o.build();
    return o;
}

// The limit counts in multiples of direction, which need not have length 1. The name becomes part
// of the test's name, so it must be unique and hold only letters, digits and underscores.
struct SegmentCase {
    std::string name;
    std::vector<std::array<Vec3, 3>> triangles;
    Vec3 origin, direction;
    float limit;
    bool blocked;
};

class OccluderSegments : public testing::TestWithParam<SegmentCase> {};

TEST_P(OccluderSegments, AnswersTheSegment) {
    const SegmentCase& c = GetParam();
    EXPECT_EQ(built({mesh_of(c.triangles)}).blocked(c.origin, c.direction, c.limit), c.blocked);
}

// Five triangles off the ray make a tree, so the boxes are tested on the way.
std::vector<std::array<Vec3, 3>> with_others(std::array<Vec3, 3> t) {
    // The tested triangle comes first, and six more at x = 10 to 35 make seven. A leaf holds at
    // most four, so build has to split them.
    std::vector<std::array<Vec3, 3>> out{t};
    for (int i = 0; i < 6; ++i) out.push_back(across_z(0.5f, 10.0f + 5.0f * static_cast<float>(i)));
    return out;
}

// Hits count only for t above 0.05 and below the limit, so z = 0.03 does not block. A triangle at
// z = 1.2 is past limit 1 for direction (0, 0, 1), but for (0, 0, 2) it is hit at t = 0.6 and
// blocks. The parallel case puts the ray in the triangle's own plane.
INSTANTIATE_TEST_SUITE_P(
    Cases, OccluderSegments,
    testing::Values(
        SegmentCase{"near_origin_does_not_block", {across_z(0.03f)}, {0, 0, 0}, {0, 0, 1}, 1, false},
        SegmentCase{"middle_blocks", {across_z(0.5f)}, {0, 0, 0}, {0, 0, 1}, 1, true},
        SegmentCase{"past_limit_does_not_block", {across_z(1.2f)}, {0, 0, 0}, {0, 0, 1}, 1, false},
        SegmentCase{"t_in_multiples_of_direction", {across_z(1.2f)}, {0, 0, 0}, {0, 0, 2}, 1, true},
        SegmentCase{"parallel_never_counts", {{{{0, -1, 0}, {0, 1, 0}, {0, 0, 2}}}}, {0, 0, 0}, {0, 0, 1}, 1, false},
        SegmentCase{"beside_the_triangle", {across_z(0.5f, 3)}, {0, 0, 0}, {0, 0, 1}, 1, false},
        SegmentCase{"axis_ray_in_a_tree", with_others(across_z(0.5f)), {0, 0, 0}, {0, 0, 1}, 1, true},
        SegmentCase{"axis_ray_in_a_tree_backwards", with_others(across_z(-0.5f)), {0, 0, 0}, {0, 0, -1}, 1, true},
        SegmentCase{"axis_ray_misses_the_tree", with_others(across_z(0.5f, -4)), {0, 0, 0}, {0, 0, 1}, 1, false},
        SegmentCase{"x_axis_ray", with_others({{{0.5f, -1, -1}, {0.5f, 1, -1}, {0.5f, 0, 1}}}), {0, 0, 0}, {1, 0, 0}, 1,
                    true},
        SegmentCase{"x_axis_ray_starting_inside_the_box", with_others({{{0.5f, -1, -1}, {0.5f, 1, -1}, {0.5f, 0, 1}}}),
                    {0.3f, 0, 0}, {1, 0, 0}, 1, true}),
    [](const testing::TestParamInfo<SegmentCase>& info) { return info.param.name; });

TEST(Occluder, AddsOnlySolidTrianglesOfTheFirstLevel) {
    const auto tri = across_z(0.5f);
    Occluder o;
    // Each mesh fails for its own reason: a level other than 0, flag 0x40, flag 0x02, and 0x40
    // again beside the harmless 0x01.
    o.add({mesh_of({tri}, 0, 1), mesh_of({tri}, 0x40), mesh_of({tri}, 0x02), mesh_of({tri}, 0x41)});
    EXPECT_EQ(o.triangles().size(), 0u);
    o.add({mesh_of({tri}, 0x01 | 0x04 | 0x08)});
    EXPECT_EQ(o.triangles().size(), 1u);
}

TEST(Occluder, SkipsBadIndicesAndCornersAndAppliesTheTransform) {
    Mesh m = mesh_of({across_z(0.5f), across_z(0.6f), across_z(0.7f)});
    m.transform[12] = 2;  // x + 2
    // Index 4 belongs to the second triangle (3 to 5) and vertex 6 to the third (6 to 8), so only
    // the first one is left.
    m.indices[4] = 99;    // a vertex number past the vertices
    m.vertices[6].position[1] = std::numeric_limits<float>::quiet_NaN();
    m.primitives[0].index_count = 20;  // past the index list: the last whole step ends it
    Occluder o;
    o.add({m});
    ASSERT_EQ(o.triangles().size(), 1u);
    // The first corner (-1, -1, 0.5) moves by 2 on x to (1, -1, 0.5). e1 and e2 are the second and
    // third corners minus the first, so the move leaves them unchanged.
    EXPECT_EQ(o.triangles()[0].p0, (Vec3{1, -1, 0.5f}));
    EXPECT_EQ(o.triangles()[0].e1, (Vec3{2, 0, 0}));
    EXPECT_EQ(o.triangles()[0].e2, (Vec3{1, 2, 0}));
}

TEST(Occluder, FourTrianglesMakeOneLeafAndFiveSplit) {
    std::vector<std::array<Vec3, 3>> tris;
    for (int i = 0; i < 5; ++i) tris.push_back(across_z(static_cast<float>(i)));
    const Occluder four = built({mesh_of({tris.begin(), tris.begin() + 4})});
    ASSERT_EQ(four.nodes().size(), 1u);
    EXPECT_EQ(four.nodes()[0].count, 4u);
    const Occluder five = built({mesh_of(tris)});
    // A root and its two children. A count of 0 marks an inner node, so the root holds no
    // triangles itself.
    ASSERT_EQ(five.nodes().size(), 3u);
    EXPECT_EQ(five.nodes()[0].count, 0u);
    EXPECT_EQ(five.nodes()[1].count + five.nodes()[2].count, 5u);
}

TEST(Occluder, CentresCloserThanAFloatCanDivideStillSplit) {
    // Centres 1e-44 apart on x (the largest extent): 16 / extent is infinite.
    std::vector<std::array<Vec3, 3>> tris;
    for (int i = 0; i < 6; ++i) {
        // 1e-44 is a subnormal float, still different from 0, so three centres lie on each side. y
        // and z are equal for all six.
        const float x = i % 2 ? 1e-44f : 0.0f;
        tris.push_back({{{x, -1, 0.5f}, {x, 1, 0.5f}, {x, 0, 0.5f}}});
    }
    const Occluder o = built({mesh_of(tris)});
    ASSERT_GT(o.nodes().size(), 1u);
    std::uint32_t in_leaves = 0;
    // Inner nodes add 0, so the sum over all nodes is the number of triangles in leaves. Six means
    // that none was lost or doubled in the split.
    for (const auto& n : o.nodes()) in_leaves += n.count;
    EXPECT_EQ(in_leaves, 6u);
}

TEST(Occluder, WithoutBuildOrTrianglesBlocksNothing) {
    Occluder unbuilt;
    unbuilt.add({mesh_of({across_z(0.5f)})});
    EXPECT_FALSE(unbuilt.blocked({0, 0, 0}, {0, 0, 1}, 1));
    Occluder empty;
    empty.build();
    EXPECT_FALSE(empty.blocked({0, 0, 0}, {0, 0, 1}, 1));
    // Added after build: no node covers it until build runs again.
    Occluder later = built({mesh_of({across_z(5)})});
    // The built triangle at z = 5 lies past the limit, so only the new one at z = 0.5 could block
    // this segment.
    later.add({mesh_of({across_z(0.5f)})});
    EXPECT_FALSE(later.blocked({0, 0, 0}, {0, 0, 1}, 1));
    later.build();
    EXPECT_TRUE(later.blocked({0, 0, 0}, {0, 0, 1}, 1));
}

std::vector<std::array<Vec3, 3>> random_scene(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-100, 100), edge(-3, 3);
    // n must be at least 2, since the first two triangles are overwritten below.
    std::vector<std::array<Vec3, 3>> out(n);
    for (auto& t : out) {
        const Vec3 p{pos(rng), pos(rng) * 0.2f, pos(rng)};
        t = {p, Vec3{p[0] + edge(rng), p[1] + edge(rng), p[2] + edge(rng)},
             Vec3{p[0] + edge(rng), p[1] + edge(rng), p[2] + edge(rng)}};
    }
    // Degenerate ones too: a point and a line.
    out[0] = {Vec3{1, 1, 1}, Vec3{1, 1, 1}, Vec3{1, 1, 1}};
    // Here e2 is twice e1, so the triangle has no area and its determinant is zero for every ray.
    out[1] = {Vec3{0, 0, 0}, Vec3{1, 1, 1}, Vec3{2, 2, 2}};
    return out;
}

// The plain test, in double, over every triangle.
bool plain_blocked(const std::vector<std::array<Vec3, 3>>& tris, const Vec3& o, const Vec3& d, float limit) {
    for (const auto& t : tris) {
        double e1[3], e2[3], s[3];
        for (int a = 0; a < 3; ++a) {
            // Widening before the subtraction keeps float rounding out of the edges.
            e1[a] = double{t[1][a]} - t[0][a];
            e2[a] = double{t[2][a]} - t[0][a];
            s[a] = double{o[a]} - t[0][a];
        }
        const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        // A determinant near zero means a ray parallel to the plane or a triangle without area,
        // and dividing by it would give useless u, v and t. The absolute value lets both faces
        // block.
        if (std::fabs(det) < 1e-8) continue;
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        if (u < 0 || u > 1) continue;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        if (v < 0 || u + v > 1) continue;
        const double tt = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        // The same open range as the tree uses: a hit at exactly 0.05 or at the limit does not
        // count.
        if (tt > 0.05 && tt < limit) return true;
    }
    return false;
}

struct Query {
    Vec3 origin, direction;
};

std::vector<Query> random_queries(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-110, 110), far(-60, 60);
    std::vector<Query> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].origin = {pos(rng), pos(rng) * 0.2f, pos(rng)};
        out[i].direction = {far(rng), far(rng) * 0.2f, far(rng)};
        // In effect every thirtieth direction runs along z and the other tenth ones have y = 0, so
        // rays parallel to the sides of the boxes are covered.
        if (i % 10 == 0) out[i].direction[i % 3 == 0 ? 0 : 1] = 0;  // some along planes and axes
        if (i % 30 == 0) out[i].direction = {0, 0, far(rng)};
    }
    return out;
}

// Within the float tests' rounding of the plain loop's double answers, hits near an edge or
// near t = 0.05 or the limit may differ; such a query counts as agreeing.
bool near_edge(const std::vector<std::array<Vec3, 3>>& tris, const Query& q) {
    // If the only hit is at t = 0.9995, the answer is true at limit 1 but false at 0.999, so the
    // query counts as near.
    for (float limit : {0.999f, 1.001f})
        if (plain_blocked(tris, q.origin, q.direction, limit) != plain_blocked(tris, q.origin, q.direction, 1)) return true;
    return false;
}

TEST(Occluder, AgreesWithThePlainLoopOnARandomScene) {
    const auto tris = random_scene(20000, 7);
    const Occluder o = built({mesh_of(tris)});
    const auto queries = random_queries(10000, 8);
    std::size_t hits = 0, mismatches = 0;
    std::vector<char> got(queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        const bool want = plain_blocked(tris, q.origin, q.direction, 1);
        got[i] = o.blocked(q.origin, q.direction, 1);
        hits += want;
        // The slow second look runs only when the two answers differ.
        if (bool(got[i]) != want && !near_edge(tris, q)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    // Between a tenth and nine tenths must hit, or a tree that gave one constant answer might pass
    // nearly unnoticed.
    EXPECT_GT(hits, 1000u);
    EXPECT_LT(hits, 9000u);

    // The same questions from 8 threads at once give the same answers.
    std::vector<std::size_t> wrong(8, 0);
    // Each thread counts in its own slot and the vector is never resized, so no lock is needed.
    // The tree and the earlier answers are only read.
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (std::size_t i = 0; i < queries.size(); ++i)
                if (o.blocked(queries[i].origin, queries[i].direction, 1) != bool(got[i])) ++wrong[k];
        });
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(wrong[k], 0u) << "thread " << k;
}

TEST(Occluder, LeavesAreContiguousAndBoxesEncloseTheirTriangles) {
    const Occluder o = built({mesh_of(random_scene(3000, 11))});
    const auto& nodes = o.nodes();
    const auto& tris = o.triangles();
    std::vector<int> covered(tris.size(), 0);
    // Walk from the root, checking each node's box against every triangle below it.
    std::vector<std::uint32_t> todo{0};
    std::size_t visited = 0;
    while (!todo.empty()) {
        const std::uint32_t at = todo.back();
        todo.pop_back();
        ++visited;
        ASSERT_LT(at, nodes.size());
        // Triangles under this node: collect the leaves.
        std::vector<std::uint32_t> leaves{at}, below;
        while (!leaves.empty()) {
            const Occluder::Node& n = nodes[leaves.back()];
            leaves.pop_back();
            if (n.count == 0) {
                // The two children of an inner node are neighbours, so only the first one's number
                // is stored.
                leaves.push_back(n.first);
                leaves.push_back(n.first + 1);
            } else {
                for (std::uint32_t i = n.first; i < n.first + n.count; ++i) below.push_back(i);
            }
        }
        const Occluder::Node& n = nodes[at];
        for (std::uint32_t i : below) {
            const auto& t = tris[i];
            for (int a = 0; a < 3; ++a) {
                const float lo = std::min({t.p0[a], t.p0[a] + t.e1[a], t.p0[a] + t.e2[a]});
                const float hi = std::max({t.p0[a], t.p0[a] + t.e1[a], t.p0[a] + t.e2[a]});
                // The box must exceed the triangle by at least 0.001 on each side, which also
                // gives flat triangles a box with some thickness.
                ASSERT_LE(n.min[a], lo - 0.001f) << "node " << at;
                ASSERT_GE(n.max[a], hi + 0.001f) << "node " << at;
            }
        }
        if (n.count == 0) {
            // Children come after their parent, so the walk cannot run in a circle and must end.
            ASSERT_GT(n.first, at);
            todo.push_back(n.first);
            todo.push_back(n.first + 1);
        } else {
            ASSERT_LE(n.count, 4u);
            for (std::uint32_t i = n.first; i < n.first + n.count; ++i) ++covered[i];
        }
    }
    // Together with the counts of 1 below, this shows that no node is out of reach and that each
    // triangle lies in exactly one leaf.
    EXPECT_EQ(visited, nodes.size());
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int c) { return c == 1; }));
}

} // namespace

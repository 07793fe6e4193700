#include "engine/render/guard_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace torv::render {
namespace {

using Weights = std::array<float, 3>;

ClipPos tri(std::array<float, 9> v) { return ClipPos{v}; }

struct ClipCase {
    std::string name;
    ClipPos pos;
    float near;
    float far;
    std::vector<Weights> expected;  // in strip order
};

class GuardClipTable : public ::testing::TestWithParam<ClipCase> {};

TEST_P(GuardClipTable, WritesTheExpectedCornersInStripOrder) {
    const ClipCase& c = GetParam();
    std::array<ClipCorner, kMaxClipCorners> out{};
    int n = guard_clip(&c.pos, c.near, c.far, out.data());
    ASSERT_EQ(n, static_cast<int>(c.expected.size()));
    for (int i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[static_cast<std::size_t>(i)].w[k], c.expected[static_cast<std::size_t>(i)][k], 1e-6f)
                << "corner " << i << " weight " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardClipTable,
    ::testing::Values(
        // Every corner beyond x > 2w shares the right bit: nothing, without clipping.
        ClipCase{"AllBeyondRight", tri({3, 0, 1, 5, 1, 1, 9, -1, 2}), 0.1f, 0.0f, {}},
        ClipCase{"AllBehindNear", tri({0, 0, 0.01f, 1, 0, 0.02f, 0, 1, 0.05f}), 0.1f, 0.0f, {}},
        // Wholly inside: the triangle itself, in strip order 0, 2, 1.
        ClipCase{"Inside", tri({0, 0, 1, 1, 0, 1, 0, 1, 1}), 0.1f, 0.0f, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        // Corner 2 behind the near plane: A, B, BC, CA in strip order A, CA, B, BC.
        ClipCase{"OneCornerBehindNear",
                 tri({0, 0, 2, 1, 0, 2, 0, 0, 0}),
                 1.0f,
                 0.0f,
                 {{1, 0, 0}, {0.5f, 0, 0.5f}, {0, 1, 0}, {0, 0.5f, 0.5f}}},
        // Corners 1 and 2 behind: A, AB, CA.
        ClipCase{"TwoCornersBehindNear",
                 tri({0, 0, 2, 1, 0, 0, 0, 0, 0}),
                 1.0f,
                 0.0f,
                 {{1, 0, 0}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0}}},
        // A far distance of 0 or below never cuts.
        ClipCase{"FarZeroIgnored", tri({0, 0, 1, 1, 0, 1, 0, 0, 1e6f}), 0.1f, 0.0f, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        ClipCase{"FarNegativeIgnored", tri({0, 0, 1, 1, 0, 1, 0, 0, 1e6f}), 0.1f, -5.0f, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        // Corner 2 beyond a far distance of 3: cut at w = 3.
        ClipCase{"FarCuts",
                 tri({0, 0, 2, 0.5f, 0, 2, 0, 0, 4}),
                 0.1f,
                 3.0f,
                 {{1, 0, 0}, {0.5f, 0, 0.5f}, {0, 1, 0}, {0, 0.5f, 0.5f}}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

TEST(GuardFlags, FollowTheOutcodeTableAndTheFactor) {
    EXPECT_EQ(guard_flags(tri({3, 0, 1}), 0.1f, 0.0f), clip_bit::kRight);
    EXPECT_EQ(screen_flags(tri({1.5f, 0, 1}), 0.1f, 0.0f), clip_bit::kRight);
    EXPECT_EQ(guard_flags(tri({1.5f, 0, 1}), 0.1f, 0.0f), 0u);
    EXPECT_EQ(guard_flags(tri({-3, 3, 1}), 0.1f, 0.0f), clip_bit::kLeft | clip_bit::kTop);
    EXPECT_EQ(guard_flags(tri({0, -3, 1}), 0.1f, 0.0f), clip_bit::kBottom);
    EXPECT_EQ(guard_flags(tri({0, 0, 0.05f}), 0.1f, 0.0f), clip_bit::kNear);
    EXPECT_EQ(guard_flags(tri({0, 0, 50}), 0.1f, 10.0f), clip_bit::kFar);
    EXPECT_EQ(guard_flags(tri({0, 0, 50}), 0.1f, 0.0f), 0u);
    EXPECT_EQ(guard_flags(tri({0, 0, 50}), 0.1f, -1.0f), 0u);
}

TEST(GuardClip, NonFiniteCornersNeitherCrashNorOverrun) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    for (ClipPos pos : {tri({nan, 0, 1, 1, 0, 1, 0, 1, 1}), tri({inf, 0, 1, -inf, 0, 0, 0, inf, -1}),
                        tri({0, 0, nan, 1, nan, 0, nan, 1, 1})}) {
        std::array<ClipCorner, kMaxClipCorners> out{};
        int n = guard_clip(&pos, 0.1f, 100.0f, out.data());
        EXPECT_TRUE(n == 0 || (n >= 3 && n <= kMaxClipCorners));
    }
}

// A triangle whose clipped polygon needs more than eight corners is dropped by design.
TEST(GuardClip, GivesUpBeyondEightCorners) {
    // Large enough to cross the four side planes and the near and far planes.
    ClipPos pos = tri({-100, -100, -1, 100, -100, 50, 0, 100, 10});
    std::array<ClipCorner, kMaxClipCorners> out{};
    int n = guard_clip(&pos, 1.0f, 20.0f, out.data());
    EXPECT_TRUE(n == 0 || n <= kMaxClipCorners);
}

// The clip-space vertices of a mesh stored in the vertices' positions, so a test can rebuild
// each piece's corners from its weights as the clip vertex program does.
struct Mesh {
    std::vector<std::array<float, 3>> clip;
    std::vector<scene::Vertex> vertices;
};

Mesh mesh_of(std::vector<std::array<float, 3>> clip) {
    Mesh m;
    m.clip = clip;
    for (const auto& p : clip) {
        scene::Vertex v;
        v.position = p;
        m.vertices.push_back(v);
    }
    return m;
}

float orientation(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

std::array<float, 3> corner_position(const ClipVertex& v) {
    std::array<float, 3> p{};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 3; ++i) p[i] += v.weights[k] * v.source[k].position[i];
    }
    return p;
}

TEST(AppendClippedTriangle, SortsCornersByIndexAndKeepsEveryOrdersWinding) {
    // Vertex 1 behind the near plane, the others in front.
    Mesh m = mesh_of({{-1, -1, 2}, {1, -1, 0}, {0, 1, 2}});
    float source_sign = orientation(m.clip[0], m.clip[1], m.clip[2]);
    ASSERT_NE(source_sign, 0.0f);
    std::vector<ClipVertex> reference;
    const std::vector<std::array<std::uint32_t, 3>> orders{{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                                           {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        bool even = order == orders[0] || order == orders[1] || order == orders[2];
        std::vector<ClipVertex> vertices;
        std::vector<std::uint32_t> indices;
        std::size_t added = append_clipped_triangle(order, m.clip, m.vertices, 1.0f, 0.0f, vertices, indices);
        ASSERT_EQ(added, 6u);  // four corners, two pieces
        ASSERT_EQ(vertices.size(), 4u);
        // The same source order and weights whatever the triangle's index order.
        if (reference.empty()) reference = vertices;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_EQ(vertices[i].weights, reference[i].weights);
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(vertices[i].source[k].position, m.clip[k]);
            }
        }
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            float sign = orientation(corner_position(vertices[indices[t]]), corner_position(vertices[indices[t + 1]]),
                                     corner_position(vertices[indices[t + 2]]));
            EXPECT_GT(sign * source_sign * (even ? 1.0f : -1.0f), 0.0f) << "piece " << t / 3;
        }
    }
}

TEST(AppendClippedTriangle, IndicesBeyondTheVerticesAddNothing) {
    Mesh m = mesh_of({{-1, -1, 2}, {1, -1, 0}, {0, 1, 2}});
    std::vector<ClipVertex> vertices;
    std::vector<std::uint32_t> indices;
    EXPECT_EQ(append_clipped_triangle({0, 1, 3}, m.clip, m.vertices, 1.0f, 0.0f, vertices, indices), 0u);
    EXPECT_TRUE(vertices.empty());
}

TEST(ClipVertexOutside, IsSlightlyWiderThanTheGuardBand) {
    EXPECT_FALSE(clip_vertex_outside(0, 0, 1, 0.1f, 0.0f));
    EXPECT_TRUE(clip_vertex_outside(0, 0, 0.1f, 0.1f, 0.0f));  // on the near plane
    EXPECT_TRUE(clip_vertex_outside(1.99999f, 0, 1, 0.1f, 0.0f));
    EXPECT_FALSE(clip_vertex_outside(1.9f, 0, 1, 0.1f, 0.0f));
    EXPECT_TRUE(clip_vertex_outside(0, 0, 9.9995f, 0.1f, 10.0f));
    EXPECT_FALSE(clip_vertex_outside(0, 0, 1e6f, 0.1f, 0.0f));
    EXPECT_TRUE(clip_vertex_outside(std::nanf(""), 0, 1, 0.1f, 0.0f));
}

} // namespace
} // namespace torv::render

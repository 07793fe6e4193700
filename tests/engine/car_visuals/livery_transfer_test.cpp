#include "engine/car_visuals/livery_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace torv {
namespace {

using scene::Mesh;
using scene::Model;
using scene::Texture;
using scene::Vertex;

Vertex vertex(float x, float y, float z, float u, float v) {
    Vertex out;
    out.position = {x, y, z};
    out.normal = {0, 0, 1};
    out.uv = {u, v};
    return out;
}

// A quad of two triangles drawing texture 0.
Mesh quad(const std::string& name, int lod, std::array<Vertex, 4> corners) {
    Mesh m;
    m.name = name;
    m.lod = lod;
    m.vertices.assign(corners.begin(), corners.end());
    m.indices = {0, 1, 2, 0, 2, 3};
    scene::Primitive p;
    p.index_count = 6;
    p.texture = 0;
    m.primitives.push_back(p);
    return m;
}

// Level 0: the unit square at z = 0, uv = (x, y), a red texture fully under the livery.
Model source(const std::string& name = "body") {
    Model m;
    m.meshes.push_back(quad(name, 0, {vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0), vertex(1, 1, 0, 1, 1), vertex(0, 1, 0, 0, 1)}));
    Texture t;
    t.width = 4;
    t.height = 4;
    t.texels.assign(16, 0xFF0000FFu);
    t.overlay_mask = std::make_shared<const std::vector<std::uint8_t>>(16, 255);
    m.textures.push_back(t);
    return m;
}

// Level 1: x from 0 to 2 at height z, uv = (x / 2, y), a 256 x 128 grey ramp (grey = texel x).
Model target(float z = 0, const std::string& name = "body") {
    Model m;
    m.meshes.push_back(quad(name, 1, {vertex(0, 0, z, 0, 0), vertex(2, 0, z, 1, 0), vertex(2, 1, z, 1, 1), vertex(0, 1, z, 0, 1)}));
    Texture t;
    t.width = 256;
    t.height = 128;
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) t.texels.push_back(0x80000000u | x << 16 | x << 8 | x);
    m.textures.push_back(t);
    return m;
}

TEST(LiveryTransfer, CarriesTheLiveryAtTwiceTheSize) {
    Model t = target();
    ASSERT_EQ(livery_transfer::apply(t, source()), 1);
    const Texture& tex = t.textures[0];
    ASSERT_EQ(tex.width, 512u);
    ASSERT_EQ(tex.height, 256u);
    ASSERT_TRUE(tex.overlay_mask);
    ASSERT_EQ(tex.overlay_mask->size(), 512u * 256u);
    // Sample 10 lies on the source (x = 0.041): coverage 255, the source colour exactly, the
    // old alpha.
    EXPECT_EQ((*tex.overlay_mask)[100 * 512 + 10], 255);
    EXPECT_EQ(tex.texels[100 * 512 + 10], 0x800000FFu);
    // Sample 400 (x = 1.56) is far from it: coverage 0 and the old ramp upsampled: texel 400
    // samples the old row at 199.75 and truncates to 199, texel 401 at 200.25, giving 200.
    EXPECT_EQ((*tex.overlay_mask)[100 * 512 + 400], 0);
    EXPECT_EQ(tex.texels[100 * 512 + 400], 0x80C7C7C7u);
    EXPECT_EQ(tex.texels[100 * 512 + 401], 0x80C8C8C8u);
    // A second call changes nothing more: the target now carries a mask.
    const std::vector<std::uint32_t> once = tex.texels;
    EXPECT_EQ(livery_transfer::apply(t, source()), 0);
    EXPECT_EQ(t.textures[0].texels, once);
}

TEST(LiveryTransfer, NearestTextureKeepsItsTexelsUnderNoCoverage) {
    Model t = target();
    t.textures[0].nearest = 1;
    ASSERT_EQ(livery_transfer::apply(t, source()), 1);
    EXPECT_EQ(t.textures[0].texels[100 * 512 + 400], 0x80C8C8C8u);
    EXPECT_EQ(t.textures[0].nearest, 0);
}

TEST(LiveryTransfer, SourceWithoutMaskChangesNothing) {
    Model s = source();
    s.textures[0].overlay_mask.reset();
    Model t = target();
    EXPECT_EQ(livery_transfer::apply(t, s), 0);
    EXPECT_EQ(t.textures[0].width, 256u);
    // A mask of the wrong size does not count either.
    s.textures[0].overlay_mask = std::make_shared<const std::vector<std::uint8_t>>(15, 255);
    EXPECT_EQ(livery_transfer::apply(t, s), 0);
}

TEST(LiveryTransfer, OnlySurfacesCloserThanACellCount) {
    Model near = target(0.059f), far = target(0.061f);
    EXPECT_EQ(livery_transfer::apply(near, source()), 1);
    EXPECT_EQ(livery_transfer::apply(far, source()), 0);
    EXPECT_EQ(far.textures[0].width, 256u);
}

// The target turned about the line y = 0.5 by the angle: near the source along that line.
Model turned(double degrees) {
    const double r = degrees * 3.14159265358979 / 180;
    const float dy = static_cast<float>(0.5 * std::cos(r)), dz = static_cast<float>(0.5 * std::sin(r));
    Model m = target();
    m.meshes[0].vertices = {vertex(0, 0.5f - dy, -dz, 0, 0), vertex(2, 0.5f - dy, -dz, 1, 0),
                            vertex(2, 0.5f + dy, dz, 1, 1), vertex(0, 0.5f + dy, dz, 0, 1)};
    return m;
}

TEST(LiveryTransfer, SurfacesTurnedOverSixtyDegreesTakeNoPart) {
    Model within = turned(59), beyond = turned(61);
    EXPECT_EQ(livery_transfer::apply(within, source()), 1);
    EXPECT_EQ(livery_transfer::apply(beyond, source()), 0);
}

TEST(LiveryTransfer, WheelsTakeNoPart) {
    Model t = target(0, "wheel_fl");
    EXPECT_EQ(livery_transfer::apply(t, source()), 0);
    Model u = target();
    EXPECT_EQ(livery_transfer::apply(u, source("wheel_rr")), 0);
}

TEST(LiveryTransfer, OneCoveredSampleStillDoublesTheTexture) {
    // A source sliver far from the target's other samples: the target's tiny triangle covers
    // only the samples around one point.
    Model t = target();
    Mesh& m = t.meshes[0];
    m.vertices = {vertex(0.1f, 0.1f, 0, 10.2f / 512, 10.2f / 256), vertex(0.1001f, 0.1f, 0, 10.9f / 512, 10.2f / 256),
                  vertex(0.1f, 0.1001f, 0, 10.2f / 512, 10.9f / 256)};
    m.indices = {0, 1, 2};
    m.primitives[0].index_count = 3;
    ASSERT_EQ(livery_transfer::apply(t, source()), 1);
    const Texture& tex = t.textures[0];
    EXPECT_EQ(tex.width, 512u);
    EXPECT_EQ(tex.height, 256u);
    ASSERT_EQ(tex.overlay_mask->size(), 512u * 256u);
    const auto covered = std::count_if(tex.overlay_mask->begin(), tex.overlay_mask->end(), [](std::uint8_t c) { return c; });
    EXPECT_GE(covered, 1);
    EXPECT_LE(covered, 4);
    EXPECT_EQ((*tex.overlay_mask)[10 * 512 + 10], 255);
}

TEST(LiveryTransfer, CollinearUvsContributeNothing) {
    Model t = target();
    for (auto& v : t.meshes[0].vertices) v.uv = {v.uv[0], v.uv[0]};
    EXPECT_EQ(livery_transfer::apply(t, source()), 0);
}

TEST(LiveryTransfer, LargeSourceTriangleGivesTheSameResult) {
    // One source triangle over 100 x 100 cells goes on the list tried for every sample; the
    // result must equal that of the same surface cut into small triangles.
    Model big = source();
    for (auto& v : big.meshes[0].vertices) v.position = {v.position[0] * 6, v.position[1] * 6, 0};
    for (auto& v : big.meshes[0].vertices) v.uv = {v.uv[0] * 6, v.uv[1] * 6};
    Model small = source();
    small.meshes[0].vertices.clear();
    small.meshes[0].indices.clear();
    for (int gy = 0; gy < 60; ++gy)
        for (int gx = 0; gx < 60; ++gx) {
            const float x = gx * 0.1f, y = gy * 0.1f;
            const auto b = static_cast<std::uint32_t>(small.meshes[0].vertices.size());
            for (auto [dx, dy] : {std::pair{0.f, 0.f}, {0.1f, 0.f}, {0.1f, 0.1f}, {0.f, 0.1f}})
                small.meshes[0].vertices.push_back(vertex(x + dx, y + dy, 0, x + dx, y + dy));
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) small.meshes[0].indices.push_back(b + i);
        }
    small.meshes[0].primitives[0].index_count = static_cast<std::uint32_t>(small.meshes[0].indices.size());
    Model a = target(), b = target();
    ASSERT_EQ(livery_transfer::apply(a, big), 1);
    ASSERT_EQ(livery_transfer::apply(b, small), 1);
    EXPECT_EQ(*a.textures[0].overlay_mask, *b.textures[0].overlay_mask);
    EXPECT_EQ(a.textures[0].texels, b.textures[0].texels);
}

} // namespace
} // namespace torv

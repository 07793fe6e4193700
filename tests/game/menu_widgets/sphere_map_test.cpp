/*
 * Casts rays into small hand-built models with sphere_map and compares the pixels it returns with
 * colours worked out by hand. add_facing sets a triangle square across a ray, centre() gives the
 * ray through the middle of the picture, and one_pixel() renders a picture of that one ray, so a
 * typical test builds with the first two and reads a colour from the third. sphere_map_direction
 * is checked on its own as well, because the models are aimed with it. Colours come back as floats
 * from 0 to 255, and a pixel whose ray hits nothing is black.
 */
#include "game/menu_widgets/sphere_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kelv::menu::sphere_map;
using kelv::menu::sphere_map_direction;
using kelv::menu::SphereBasis;
using V3 = std::array<float, 3>;

const SphereBasis kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// Red sits in the lowest byte and alpha in the highest, so rgba(255, 0, 0, 128) is 0x800000FF. An
// argument outside 0 to 255 would spill into its neighbours.
std::uint32_t rgba(int r, int g, int b, int a) {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

// A triangle facing the ray along d, its inside at distance `at` on the ray.
void add_facing(torv::scene::Model& model, const V3& d, float at, std::uint32_t color, std::uint32_t flags,
                std::int32_t texture = -1) {
    const V3 a{1, 0, 0};
    // b is the cross product of d and a, which makes the triangle's plane perpendicular to d. That
    // needs a d of length 1 that does not run along x, where b would shrink to zero.
    const V3 b{d[1] * a[2] - d[2] * a[1], d[2] * a[0] - d[0] * a[2], d[0] * a[1] - d[1] * a[0]};
    // The triangle grows with its distance, from a factor of 1.002 at 0.004 to 101.5 at 201, so a
    // miss in the distance test is caused by the distance and not by a small target.
    const float k = 0.5f * at + 1;
    V3 c;
    for (int i = 0; i < 3; ++i) c[i] = d[i] * at;
    torv::scene::Mesh mesh;
    auto vertex = [&](float sa, float sb) {
        torv::scene::Vertex v;
        for (int i = 0; i < 3; ++i) v.position[i] = c[i] + (sa * a[i] + sb * b[i]) * k;
        v.color = color;
        v.uv = {0.5f, 0.5f};
        return v;
    };
    mesh.vertices = {vertex(-1, -1), vertex(3, -1), vertex(-1, 3)};
    mesh.indices = {0, 1, 2};
    torv::scene::Primitive p;
    p.index_count = 3;
    p.flags = flags;
    p.texture = texture;
    mesh.primitives = {p};
    model.meshes.push_back(mesh);
}

V3 centre() {
    bool inside = false;
    return sphere_map_direction(0.5f, 0.5f, kIdentity, inside);
}

V3 one_pixel(const torv::scene::Model& model) {
    const auto picture = sphere_map(model, {0, 0, 0}, kIdentity, 1);
    return picture.at(0);
}

TEST(SphereMap, DirectionOfTheRowBelowTheCentre) {
    bool inside = false;
    const V3 d = sphere_map_direction(0.5f, 64.5f / 128, kIdentity, inside);
    EXPECT_TRUE(inside);
    // The row offset is scaled by 1.8: (0.5 - 64.5 / 128) * 1.8 = -0.00703125, and z completes the
    // unit normal. ry and rz mirror the view axis about that normal; the factors below are the
    // cosine and sine of 15 degrees, a tilt about x.
    const double y = -0.00703125, z = std::sqrt(1 - y * y);
    const double ry = 2 * z * y, rz = 2 * z * z - 1;
    EXPECT_NEAR(d[0], 0, 1e-7);
    EXPECT_NEAR(d[1], ry * 0.9659258 - rz * 0.258819, 1e-6);
    EXPECT_NEAR(d[2], rz * 0.9659258 + ry * 0.258819, 1e-6);
    // Both offsets are 0.48 * 1.8 = 0.864 here, and the sum of their squares, 1.49, is above 1, so
    // the point is off the disc.
    sphere_map_direction(0.02f, 0.02f, kIdentity, inside);
    EXPECT_FALSE(inside);
}

TEST(SphereMap, CornersStayBlackWhereTheDiscIsLit) {
    torv::scene::Model model;
    add_facing(model, centre(), 2, rgba(255, 255, 255, 255), 0);
    const auto picture = sphere_map(model, {0, 0, 0}, kIdentity, 16);
    ASSERT_EQ(picture.size(), 256u);
    EXPECT_EQ(picture[8 * 16 + 8], (V3{255, 255, 255}));
    for (std::size_t corner : {0u, 15u, 240u, 255u}) EXPECT_EQ(picture[corner], (V3{0, 0, 0})) << corner;
}

TEST(SphereMap, AnEdgeOnTriangleIsNeverHit) {
    torv::scene::Model model;
    torv::scene::Mesh mesh;
    // The plane x = 0 holds every ray of the middle column of an odd-sized picture.
    for (const V3& p : {V3{0, -100, -100}, V3{0, 100, -100}, V3{0, 0, 100}}) {
        torv::scene::Vertex v;
        v.position = p;
        mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 1, 2};
    torv::scene::Primitive range;
    range.index_count = 3;
    mesh.primitives = {range};
    model.meshes = {mesh};
    // Rays of the other columns meet the plane x = 0 at their own origin, at distance 0, which is
    // below the near limit. In column 2 the ray runs within the plane and has no single point of
    // intersection.
    for (const V3& pixel : sphere_map(model, {0, 0, 0}, kIdentity, 5)) EXPECT_EQ(pixel, (V3{0, 0, 0}));
}

TEST(SphereMap, OnlyDistancesFromTheNearLimitTo200AreHit) {
    for (const auto& [at, hit] : std::vector<std::pair<float, bool>>{{0.004f, false}, {199, true}, {201, false}}) {
        torv::scene::Model model;
        add_facing(model, centre(), at, rgba(255, 255, 255, 255), 0);
        EXPECT_EQ(one_pixel(model)[0], hit ? 255 : 0) << at;
    }
}

TEST(SphereMap, AtEqualDistanceTheLaterTriangleIsOnTop) {
    torv::scene::Model model;
    add_facing(model, centre(), 5, rgba(255, 0, 0, 255), 0);
    add_facing(model, centre(), 5, rgba(0, 0, 255, 255), 0);
    EXPECT_EQ(one_pixel(model), (V3{0, 0, 255}));
}

TEST(SphereMap, BitSixDoesNotHideWhatLiesBehind) {
    for (const std::uint32_t flags : {0x41u, 0x01u}) {
        torv::scene::Model model;
        // The nearer triangle comes first in the model. With 0x40 set, the opaque one behind it is
        // still drawn afterwards and replaces its colour. Without it the farther one is rejected,
        // and the blend over black stays: 200 * 128 / 255 is about 100.4.
        add_facing(model, centre(), 5, rgba(200, 0, 0, 128), flags);
        add_facing(model, centre(), 10, rgba(0, 0, 200, 255), 0);
        const V3 pixel = one_pixel(model);
        if (flags & 0x40) {
            EXPECT_EQ(pixel, (V3{0, 0, 200}));
        } else {
            EXPECT_NEAR(pixel[0], 200 * 128 / 255.0f, 1e-3);
            EXPECT_EQ(pixel[2], 0);
        }
    }
}

TEST(SphereMap, AdditiveBlendsClampAt255) {
    torv::scene::Model model;
    add_facing(model, centre(), 10, rgba(100, 100, 100, 255), 0);
    // The sum would be 100 + 200 = 300 in each channel, so this result needs the clamp.
    add_facing(model, centre(), 5, rgba(200, 200, 200, 255), 0x02);
    EXPECT_EQ(one_pixel(model), (V3{255, 255, 255}));
}

TEST(SphereMap, TexturesScaleTheVertexColourBy128) {
    torv::scene::Model model;
    torv::scene::Texture t;
    t.width = t.height = 2;
    t.texels.assign(4, rgba(100, 50, 26, 255));
    model.textures = {t};
    // A vertex colour of 128 is a factor of 1, so the texel colour comes out unchanged. The texels
    // are equal, so the way they are sampled has no influence.
    add_facing(model, centre(), 5, rgba(128, 128, 128, 255), 0, 0);
    const V3 pixel = one_pixel(model);
    EXPECT_NEAR(pixel[0], 100, 1e-3);
    EXPECT_NEAR(pixel[1], 50, 1e-3);
    EXPECT_NEAR(pixel[2], 26, 1e-3);
    // A texture number past the list draws untextured.
    model.meshes[0].primitives[0].texture = 3;
    EXPECT_EQ(one_pixel(model), (V3{128, 128, 128}));
}

TEST(SphereMap, EmptyInputsAndARaisedStopFlag) {
    torv::scene::Model model;
    EXPECT_TRUE(sphere_map(model, {0, 0, 0}, kIdentity, 0).empty());
    for (const V3& pixel : sphere_map(model, {0, 0, 0}, kIdentity, 4)) EXPECT_EQ(pixel, (V3{0, 0, 0}));
    add_facing(model, centre(), 2, rgba(255, 255, 255, 255), 0);
    std::atomic<bool> stop{true};
    for (const V3& pixel : sphere_map(model, {0, 0, 0}, kIdentity, 8, &stop)) EXPECT_EQ(pixel, (V3{0, 0, 0}));
}

TEST(SphereMap, BrokenIndicesAndRangesAreSkipped) {
    torv::scene::Model model;
    add_facing(model, centre(), 5, rgba(255, 255, 255, 255), 0);
    model.meshes[0].indices = {0, 1, 7};
    // Index 7 points past the three vertices, and the range claims 1000 indices where the mesh has
    // three. Both limits have to be checked before a vertex is read.
    model.meshes[0].primitives[0].index_count = 1000;
    EXPECT_EQ(one_pixel(model), (V3{0, 0, 0}));
}

} // namespace

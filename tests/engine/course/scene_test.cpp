/*
 * Pins down the plain records of a scene model: the bounding box worked out over all meshes, the
 * default values, and what moving and copying do. Each test fills records by hand and compares
 * them exactly, since the numbers used pass through unchanged. Bounds are stored state, so they
 * hold whatever was last written until compute_bounds() meets a vertex.
 */
#include "engine/course/scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using namespace torv::scene;
using Box = std::array<float, 3>;

Vertex at(float x, float y, float z) {
    Vertex v;
    v.position = {x, y, z};
    return v;
}

TEST(SceneModel, BoundsOfAFreshOrVertexlessModelStayAsTheyWere) {
    Model model;
    model.compute_bounds();
    EXPECT_EQ(model.bounds_min, (Box{0, 0, 0}));
    EXPECT_EQ(model.bounds_max, (Box{0, 0, 0}));
    // Two meshes without vertices: having meshes is not enough to touch the bounds, so the values
    // preset below must survive the call.
    model.meshes.resize(2);
    model.bounds_min = {-3, -2, -1};
    model.bounds_max = {7, 8, 9};
    model.compute_bounds();
    EXPECT_EQ(model.bounds_min, (Box{-3, -2, -1}));
    EXPECT_EQ(model.bounds_max, (Box{7, 8, 9}));
}

TEST(SceneModel, BoundsStartFromTheFirstVertexNotFromZero) {
    Model model;
    model.meshes.resize(3);  // the first mesh has no vertices
    // All coordinates are positive, so a box grown from zero would wrongly give a minimum of 0, 0,
    // 0. The lowest x, 4, comes from the last mesh, the lowest y and z from the first vertex here,
    // so each axis is tracked across meshes.
    model.meshes[1].vertices = {at(5, 6, 7), at(9, 6.5f, 8)};
    model.meshes[2].vertices = {at(4, 10, 7.5f)};
    model.compute_bounds();
    EXPECT_EQ(model.bounds_min, (Box{4, 6, 7}));
    EXPECT_EQ(model.bounds_max, (Box{9, 10, 8}));
}

TEST(SceneModel, CoordinatesThatAreNotNumbersChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Model model;
    model.meshes.resize(1);
    // Each coordinate counts by itself: -5 becomes the lowest y although x and z of that vertex
    // are NaN, and the last vertex still gives x 2 and z 0.
    model.meshes[0].vertices = {at(1, 2, 3), at(nan, -5, nan), at(2, nan, 0)};
    model.compute_bounds();
    EXPECT_EQ(model.bounds_min, (Box{1, -5, 0}));
    EXPECT_EQ(model.bounds_max, (Box{2, 2, 3}));
}

TEST(SceneModel, MoveAssignmentEmptiesTheSourceButCopiesItsBounds) {
    Model source;
    source.name = "car";
    source.meshes.resize(2);
    source.textures.resize(3);
    source.bounds_min = {-1, -2, -3};
    source.bounds_max = {1, 2, 3};
    Model target;
    target.meshes.resize(5);
    // The target's five meshes are replaced, not added to. The language leaves a moved-from string
    // valid but unspecified, so the empty source checked below is a promise of Model itself.
    target = std::move(source);
    EXPECT_EQ(target.name, "car");
    EXPECT_EQ(target.meshes.size(), 2u);
    EXPECT_EQ(target.textures.size(), 3u);
    EXPECT_EQ(target.bounds_max, (Box{1, 2, 3}));
    EXPECT_TRUE(source.name.empty());
    EXPECT_TRUE(source.meshes.empty());
    EXPECT_TRUE(source.textures.empty());
    EXPECT_EQ(source.bounds_min, (Box{-1, -2, -3}));
}

TEST(SceneModel, DefaultsOfTheRecords) {
    Vertex v;
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(v.position, (Box{0, 0, 0}));
    Mesh mesh;
    EXPECT_EQ(mesh.lod, 0);
    EXPECT_EQ(mesh.node, -1);
    EXPECT_EQ(mesh.transform, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    Primitive p;
    EXPECT_EQ(p.texture, -1);
    EXPECT_EQ(p.alpha_ref, -1.0f);
    EXPECT_EQ(p.material.ambient, (Box{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(p.material.diffuse, (Box{0.8f, 0.8f, 0.8f}));
    EXPECT_EQ(p.material.lighting_scale, 1.0f);
    EXPECT_EQ(p.reflection_color1, (Box{1, 1, 1}));
    EXPECT_EQ(p.reflection_values, (std::array<float, 2>{1, 0}));
    EXPECT_EQ(p.reflection_alpha_ref, -1.0f);
    EXPECT_EQ(p.uv_region, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(SceneModel, CopiesAreDeepExceptTheSharedMask) {
    Mesh mesh;
    mesh.name = "body";
    mesh.vertices = {at(1, 2, 3)};
    mesh.indices = {0, 0, 0};
    mesh.primitives.resize(1);
    mesh.primitives[0].texture = 7;
    Mesh copy = mesh;
    copy.vertices[0].position[0] = 9;
    copy.indices[1] = 4;
    EXPECT_EQ(mesh.vertices[0].position[0], 1.0f);
    EXPECT_EQ(mesh.indices[1], 0u);
    EXPECT_EQ(copy.primitives[0].texture, 7);
    // The alias makes both sides of the assignment one object; a copy that cleared its target
    // first would lose the vertex.
    Mesh& same = copy;
    copy = same;  // self-assignment leaves it unchanged
    EXPECT_EQ(copy.vertices.size(), 1u);

    Texture texture;
    texture.texels = {1, 2};
    // Comparing shared pointers below compares addresses, so it proves that one mask is shared and
    // not that two are equal. The const element type keeps one holder from changing it for the
    // others.
    texture.overlay_mask = std::make_shared<const std::vector<std::uint8_t>>(2, 255);
    Texture other = texture;
    other.texels[0] = 5;
    EXPECT_EQ(texture.texels[0], 1u);
    EXPECT_EQ(other.overlay_mask, texture.overlay_mask);
}

} // namespace

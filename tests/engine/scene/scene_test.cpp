/*
 * Covers the plain data records of a scene: how compute_bounds derives a model's box from its
 * meshes, which values new records start with, and what copying and moving do to their contents.
 * at() makes the vertices for the bounds and copy tests. For the defaults, values() and joined()
 * flatten arrays and single numbers into lists of doubles, so fields of different types can be
 * compared in one table of rows.
 */
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace torv::scene;
using Box = std::array<float, 3>;

// Sets the position and leaves the other fields at their defaults, since the bounds depend on
// positions alone.
Vertex at(float x, float y, float z) {
    Vertex v;
    v.position = {x, y, z};
    return v;
}

// With no vertex there is nothing to measure, and the box keeps its earlier values instead of
// being reset. The second half sets a box by hand to tell "left alone" from "set to zero".
TEST(SceneModel, BoundsOfAFreshOrVertexlessModelStayAsTheyWere) {
    Model model;
    model.compute_bounds();
    EXPECT_EQ(model.bounds_min, (Box{0, 0, 0}));
    EXPECT_EQ(model.bounds_max, (Box{0, 0, 0}));
    model.meshes.resize(2);
    model.bounds_min = {-3, -2, -1};
    model.bounds_max = {7, 8, 9};
    model.compute_bounds();
    EXPECT_EQ(model.bounds_min, (Box{-3, -2, -1}));
    EXPECT_EQ(model.bounds_max, (Box{7, 8, 9}));
}

// All coordinates are positive, so a box that started at zero would wrongly give a minimum of 0,
// 0, 0. The minimum x, 4, and the maximum y, 10, come from the last mesh, which shows that the box
// spans meshes and gets past the empty first one.
TEST(SceneModel, BoundsStartFromTheFirstVertexNotFromZero) {
    Model model;
    model.meshes.resize(3);  // the first mesh has no vertices
    model.meshes[1].vertices = {at(5, 6, 7), at(9, 6.5f, 8)};
    model.meshes[2].vertices = {at(4, 10, 7.5f)};
    model.compute_bounds();
    EXPECT_EQ(model.bounds_min, (Box{4, 6, 7}));
    EXPECT_EQ(model.bounds_max, (Box{9, 10, 8}));
}

// Each axis is handled separately, so a vertex with one bad coordinate still counts on the others.
// In y the values 2, -5 and NaN give -5 to 2; in z the values 3, NaN and 0 give 0 to 3.
// Comparisons with NaN are false, so it can't replace a limit.
TEST(SceneModel, CoordinatesThatAreNotNumbersChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Model model;
    model.meshes.resize(1);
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
    target = std::move(source);
    EXPECT_EQ(target.name, "car");
    EXPECT_EQ(target.meshes.size(), 2u);
    EXPECT_EQ(target.textures.size(), 3u);
    EXPECT_EQ(target.bounds_max, (Box{1, 2, 3}));
    // The name and the lists are handed over and must be empty afterwards, but a std::array of
    // floats has nothing to hand over, so moving it copies it and the source keeps its old box.
    // The target's five meshes are replaced, not added to.
    EXPECT_TRUE(source.name.empty());
    EXPECT_TRUE(source.meshes.empty());
    EXPECT_TRUE(source.textures.empty());
    EXPECT_EQ(source.bounds_min, (Box{-1, -2, -3}));
}

template <typename T, std::size_t N>
std::vector<double> values(const std::array<T, N>& a) {
    return std::vector<double>(a.begin(), a.end());
}
// Lets a single number go through joined() just like an array. Both overloads must be declared
// before joined(), because floats and std::array don't make the compiler look in this namespace
// when the template is used.
std::vector<double> values(double v) { return {v}; }
template <typename... A>
std::vector<double> joined(const A&... parts) {
    std::vector<double> out;
    (
        [&] {
            // The fold runs this step for the arguments from left to right, so the list follows
            // the order in which the fields are written.
            const auto v = values(parts);
            out.insert(out.end(), v.begin(), v.end());
        }(),
        ...);
    return out;
}

// The field text serves only as the message when a row fails; value is what the record holds and
// expected what it should start with.
struct DefaultRow {
    const char* field;
    std::vector<double> value;
    std::vector<double> expected;
};

// Every default of the records, the renderer's drawing state in its order and widths:
// after the material one flag, three floats of 1, 14 bytes, four floats (0, 0, 0, 1), two
// floats (0, -1), 21 bytes, then a 32-bit and a 64-bit word.
TEST(SceneModel, DefaultsOfTheRecords) {
    const Model model;
    const Mesh mesh;
    const Primitive p;
    const Material& m = p.material;
    const Vertex v;
    // The floats are widened to double, so fractions such as 0.2f need the suffix: the double 0.2
    // is a different number and would not compare equal. The vertex colour starts as
    // 4,294,967,295, which is all 32 bits set.
    const std::vector<DefaultRow> rows{
        {"model.bounds", joined(model.bounds_min, model.bounds_max), std::vector<double>(6, 0.0)},
        {"model.arrays", joined(double(model.name.size()), double(model.meshes.size()), double(model.textures.size())), {0, 0, 0}},
        {"mesh.lod", joined(double(mesh.lod)), {0}},
        {"mesh.node", joined(double(mesh.node)), {-1}},
        {"mesh.transform", values(mesh.transform), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"primitive.indices", joined(double(p.first_index), double(p.index_count)), {0, 0}},
        {"primitive.texture", joined(double(p.texture)), {-1}},
        {"primitive.flags", joined(double(p.flags)), {0}},
        {"primitive.float_before_material", joined(p.alpha_ref), {-1}},
        {"material.ambient", values(m.ambient), {0.2f, 0.2f, 0.2f}},
        {"material.diffuse", values(m.diffuse), {0.8f, 0.8f, 0.8f}},
        {"material.specular", values(m.specular), {0, 0, 0}},
        {"material.emission", values(m.emission), {0, 0, 0}},
        {"material.three_further_floats", values(m.emission2), {0, 0, 0}},
        {"material.shininess", joined(m.shininess), {0}},
        {"material.strength", joined(m.lighting_scale), {1}},
        {"material.flags", joined(double(m.material_lighting), double(m.sheen)), {0, 0}},
        {"primitive.flag_after_material", joined(double(p.view_angle)), {0}},
        {"primitive.three_floats", values(p.reflection_color1), {1, 1, 1}},
        {"primitive.14_bytes", joined(p.reflection_color2, double(p.reflection_mode), double(p.has_reflection_point)),
         {0, 0, 0, 0, 0}},
        {"primitive.four_floats", joined(p.reflection_point, double(p.reflection_values[0])), {0, 0, 0, 1}},
        {"primitive.two_floats", joined(double(p.reflection_values[1]), p.reflection_alpha_ref), {0, -1}},
        {"primitive.21_bytes", joined(p.reflection_alpha, p.uv_region, double(p.has_fog_color)), {0, 0, 0, 0, 0, 0}},
        {"primitive.two_words", values(p.fog_color), {0, 0, 0}},
        {"vertex", joined(v.position, v.normal, v.uv, double(v.color)), {0, 0, 0, 0, 0, 0, 0, 0, 4294967295.0}},
    };
    for (const DefaultRow& row : rows) EXPECT_EQ(row.value, row.expected) << row.field;
    // Eight floats take 32 bytes and the colour 4, so the record has no gaps; adding a field or
    // widening one breaks this check.
    EXPECT_EQ(sizeof(Vertex), 36u);
}

TEST(SceneModel, CopiesAreDeepExceptTheSharedMask) {
    Mesh mesh;
    mesh.name = "body";
    mesh.vertices = {at(1, 2, 3)};
    mesh.indices = {0, 0, 0};
    mesh.primitives.resize(1);
    mesh.primitives[0].texture = 7;
    Mesh copy = mesh;
    // Writing to the copy must leave the original alone, which would fail if the two meshes shared
    // their vertex or index storage.
    copy.vertices[0].position[0] = 9;
    copy.indices[1] = 4;
    EXPECT_EQ(mesh.vertices[0].position[0], 1.0f);
    EXPECT_EQ(mesh.indices[1], 0u);
    EXPECT_EQ(copy.primitives[0].texture, 7);
    // The alias makes source and target one object. An assignment that cleared its target before
    // copying would lose the name, vertices, indices and primitives checked below.
    Mesh& same = copy;
    copy = same;  // self-assignment leaves it unchanged
    EXPECT_EQ(copy.name, "body");
    ASSERT_EQ(copy.vertices.size(), 1u);
    EXPECT_EQ(copy.vertices[0].position[0], 9.0f);
    EXPECT_EQ(copy.indices, (std::vector<std::uint32_t>{0, 4, 0}));
    ASSERT_EQ(copy.primitives.size(), 1u);
    EXPECT_EQ(copy.primitives[0].texture, 7);

    Texture texture;
    texture.texels = {1, 2};
    texture.overlay_mask = std::make_shared<const std::vector<std::uint8_t>>(2, 255);
    Texture other = texture;
    other.texels[0] = 5;
    EXPECT_EQ(texture.texels[0], 1u);
    // Comparing shared pointers compares addresses, so this shows that both textures hold the very
    // same mask. The mask is const, so neither texture can change it for the other through this
    // pointer.
    EXPECT_EQ(other.overlay_mask, texture.overlay_mask);
}

} // namespace

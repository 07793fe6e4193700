// Moving parts of a car visual: bands cut out of the body where variants move its vertices, and
// the matrices that place rigid parts from script registers.

#include "game/race/visuals/car_visual.h"
#include "tests/support/car_file_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace kelv::race {
namespace {

using torv::render::Mat4;
using torv::scene::Mesh;
using torv::scene::Model;
using torv::scene::Vertex;

Vertex at(float x, float y, float z) {
    Vertex v;
    v.position = {x, y, z};
    return v;
}

// Four vertices, two primitives: triangles (0 1 2) (1 2 3) and (0 1 3).
Model square() {
    Model model;
    Mesh mesh;
    mesh.name = "skin";
    mesh.lod = 2;
    mesh.vertices = {at(0, 0, 0), at(1, 0, 0), at(0, 1, 0), at(1, 1, 0)};
    mesh.indices = {0, 1, 2, 1, 2, 3, 0, 1, 3};
    torv::scene::Primitive a;
    a.index_count = 6;
    a.texture = 4;
    torv::scene::Primitive b;
    b.first_index = 6;
    b.index_count = 3;
    b.texture = 5;
    mesh.primitives = {a, b};
    model.meshes.push_back(mesh);
    return model;
}

TEST(CarBands, ATriangleWithOneMovingVertexMovesWhole) {
    Model body = square();
    Model variant = square();
    variant.meshes[0].vertices[2].position[1] = 1.5f; // only vertex 2 moves
    Model other = square();
    other.meshes[0].vertices[3].uv[0] = 0.5f;          // vertex 3 moves its texture
    CarVisual::Moving::Band band;
    CarVisual::split_band(body, {variant, other}, band);

    ASSERT_EQ(band.meshes.size(), 1u);
    const Mesh& cut = band.meshes[0];
    EXPECT_EQ(cut.name, "skin/band");
    EXPECT_EQ(cut.lod, 2);
    // Every triangle touches 2 or 3: all move, with their still vertices copied.
    EXPECT_EQ(cut.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 2, 3, 0, 1, 3}));
    ASSERT_EQ(cut.vertices.size(), 4u);
    ASSERT_EQ(cut.primitives.size(), 2u);
    EXPECT_EQ(cut.primitives[0].first_index, 0u);
    EXPECT_EQ(cut.primitives[0].index_count, 6u);
    EXPECT_EQ(cut.primitives[1].first_index, 6u);
    EXPECT_EQ(cut.primitives[1].texture, 5);
    // Both primitives left the body mesh.
    EXPECT_TRUE(body.meshes[0].primitives.empty());
    EXPECT_TRUE(body.meshes[0].indices.empty());
    ASSERT_EQ(band.targets.size(), 2u);
    EXPECT_EQ(band.targets[0][0][2].position[1], 1.5f);
    EXPECT_EQ(band.targets[0][0][3].uv[0], 0.0f);
    EXPECT_EQ(band.targets[1][0][3].uv[0], 0.5f);
}

TEST(CarBands, OnlyTouchingTrianglesLeaveTheBody) {
    Model body = square();
    Model variant = square();
    variant.meshes[0].vertices[0].position[2] = 0.25f; // vertex 0: triangles 1 and 3
    CarVisual::Moving::Band band;
    CarVisual::split_band(body, {variant}, band);
    ASSERT_EQ(band.meshes.size(), 1u);
    const Mesh& kept = body.meshes[0];
    EXPECT_EQ(kept.indices, (std::vector<std::uint32_t>{1, 2, 3}));
    ASSERT_EQ(kept.primitives.size(), 1u);
    EXPECT_EQ(kept.primitives[0].first_index, 0u);
    EXPECT_EQ(kept.primitives[0].index_count, 3u);
    EXPECT_EQ(kept.primitives[0].texture, 4);
    // Band vertices in first-use order: 0 1 2, then 3.
    EXPECT_EQ(band.meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3}));
    ASSERT_EQ(band.targets[0][0].size(), 4u);
    EXPECT_EQ(band.targets[0][0][0].position[2], 0.25f);
    EXPECT_EQ(band.targets[0][0][3].position, (std::array<float, 3>{1, 1, 0}));
}

TEST(CarBands, VariantsOfAnotherShapeChangeNothing) {
    Model body = square();
    Model variant = square();
    variant.meshes[0].vertices.push_back(at(9, 9, 9));
    variant.meshes[0].vertices[0].position[0] = 5;
    Model tiny = square();
    tiny.meshes[0].vertices[1].position[0] += 1e-7f; // within the tolerance
    CarVisual::Moving::Band band;
    CarVisual::split_band(body, {variant, tiny}, band);
    EXPECT_TRUE(band.meshes.empty());
    EXPECT_EQ(body.meshes[0].indices, square().meshes[0].indices);
    ASSERT_EQ(band.targets.size(), 2u);
    EXPECT_TRUE(band.targets[0].empty());

    // A variant of another shape keeps the body's own vertices in the targets.
    Model moved = square();
    moved.meshes[0].vertices[1].position[0] = 3;
    CarVisual::Moving::Band mixed;
    Model body2 = square();
    CarVisual::split_band(body2, {variant, moved}, mixed);
    ASSERT_EQ(mixed.meshes.size(), 1u);
    EXPECT_EQ(mixed.targets[0][0][0].position[0], 0); // not the variant's 5
    EXPECT_EQ(mixed.targets[1][0][1].position[0], 3);
}

std::unique_ptr<CarVisual> car() { return CarVisual::make_unuploaded(nullptr, test::box_car(), {}, CarSpec{}, {}, "C"); }

mdls::ScriptState registers(const std::vector<float>& values) {
    mdls::Script script;
    mdls::ScriptState state(script);
    state.registers.clear();
    for (float v : values) state.registers.push_back(std::bit_cast<std::uint32_t>(v));
    return state;
}

CarVisual::Moving::Part part(std::uint8_t kind, std::uint16_t reg, const Mat4& rest) {
    CarVisual::Moving::Part p;
    p.kind = kind;
    p.register_number = reg;
    p.rest = rest;
    p.rest_inverse = CarVisual::Moving::Part::inverse(rest);
    return p;
}

// (x, y, z, 1) · M with M[i][j] = element 4i + j.
std::array<float, 3> apply(const Mat4& m, std::array<float, 3> p) {
    std::array<float, 3> out{};
    for (int j = 0; j < 3; ++j) out[static_cast<std::size_t>(j)] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    return out;
}

void expect_near(std::array<float, 3> a, std::array<float, 3> b) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << k;
}

TEST(CarParts, ATurnAboutThePartsOwnPlace) {
    // Rest: a quarter turn about z ((1,0,0) -> (0,1,0)) then 5 along x. The part's local
    // (1,0,0) sits at (5,1,0); a quarter turn about its z brings local (0,1,0), at (4,0,0).
    Mat4 rest;
    rest.m = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    auto visual = car();
    visual->moving = std::make_unique<CarVisual::Moving>();
    visual->moving->parts.push_back(part('H', 1, rest));
    visual->moving->parts.push_back(part('K', 0, rest));
    const auto m = visual->part_matrices(registers({90, 90, 0, 0, 1}));
    ASSERT_EQ(m.size(), 2u);
    expect_near(apply(m[0], {5, 1, 0}), {4, 0, 0});
    expect_near(apply(m[1], {5, 1, 0}), {4, 0, 0});
    // The rest place itself (local origin) stays put.
    expect_near(apply(m[0], {5, 0, 0}), {5, 0, 0});
}

TEST(CarParts, TranslationScaleAndMatrixFromRegisters) {
    Mat4 rest; // identity
    auto visual = car();
    visual->moving = std::make_unique<CarVisual::Moving>();
    visual->moving->parts.push_back(part('E', 1, rest));
    visual->moving->parts.push_back(part('F', 0, rest));
    visual->moving->parts.push_back(part('Z', 0, rest));
    // Three registers: 'E' at 1 reads 1 and 2 and a missing 3 as 0.
    const auto m = visual->part_matrices(registers({2, 3, 4}));
    ASSERT_EQ(m.size(), 3u);
    expect_near(apply(m[0], {1, 1, 1}), {4, 5, 1});
    expect_near(apply(m[1], {1, 1, 1}), {2, 3, 4});
    expect_near(apply(m[2], {1, 2, 3}), {1, 2, 3});

    std::vector<float> d(16, 0);
    d[0] = 2;
    d[5] = 2;
    d[10] = 2;
    d[15] = 1;
    d[12] = 7; // element [3][0]: a translation along x
    visual->moving->parts.clear();
    visual->moving->parts.push_back(part('D', 0, rest));
    expect_near(apply(visual->part_matrices(registers(d))[0], {1, 1, 1}), {9, 2, 2});
    visual->moving.reset();
    EXPECT_TRUE(visual->part_matrices(registers(d)).empty());
}

TEST(CarParts, ANearlyFlatRestHasTheIdentityInverse) {
    Mat4 rest;
    rest.m = {1e-13f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    EXPECT_EQ(CarVisual::Moving::Part::inverse(rest).m, Mat4{}.m);
    Mat4 fine;
    fine.m = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 2, 4, 1, 1};
    const Mat4 inv = CarVisual::Moving::Part::inverse(fine);
    expect_near(apply(inv, apply(fine, {1, 2, 3})), {1, 2, 3});
    // So a part on that flat rest is drawn at R × rest.
    auto visual = car();
    visual->moving = std::make_unique<CarVisual::Moving>();
    visual->moving->parts.push_back(part('E', 0, rest));
    // (0, 1, 0) moved by (1, 0, 0), then placed: x shrinks to 1e-13 and 3 is added.
    expect_near(apply(visual->part_matrices(registers({1, 0, 0}))[0], {0, 1, 0}), {3, 5, 5});
}

} // namespace
} // namespace kelv::race

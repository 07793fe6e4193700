/*
 * Checks how animated and morphing parts of a model are chosen, blended and put into meshes.
 * AnimatedNodes steps its animators, whose results land in an override table keyed by target, and
 * builds meshes from parts stored under a key made from the draw state. MorphDraws picks a part
 * and a fraction from the weights in a CarCallback and leaves out entries whose branches do not
 * match. The append_part tests cover the blending and placing of one part by itself. Most tests
 * set the public fields directly, so values, animators and parts must be kept consistent by hand.
 */
#include "engine/gs/vxm1_animation.h"

#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace torv;
using namespace torv::vxm1;

// The key finds a stored part again, so it must leave out what may differ between two draws of the
// same geometry, such as the matrix and the morph state, and keep what changes the built part. A
// field missing from the key would let one draw reuse another's part.
TEST(AnimatedNodesKey, IgnoresPlacementAndMorphButNotDrawingState) {
    Draw a;
    a.chunk = 3;
    Draw b = a;
    b.matrix[12] = 5;
    b.transformed = 1;
    b.morph_fraction = 0.7f;
    b.morph_base = 2;
    b.morph_count = 4;
    b.branches[3] = 1;
    b.program_offset = 99;
    b.colour24 = 0x123456;
    EXPECT_EQ(AnimatedNodes::key(a), AnimatedNodes::key(b));
    EXPECT_EQ(AnimatedNodes::key(a).size(), 24u);
    // One field is changed at a time on a fresh copy, so a field that the key ignores cannot hide
    // behind another.
    for (int field = 0; field < 4; ++field) {
        Draw c = a;
        if (field == 0) c.alpha_ref = 0x21;
        if (field == 1) c.colour_offset[3] = 0.5f;
        if (field == 2) c.vector[2] = 1;
        if (field == 3) c.texture_set = 1;
        EXPECT_NE(AnimatedNodes::key(a), AnimatedNodes::key(c)) << field;
    }
}

// One update step: the value begins at start, moves by rate where the kind does so, and is then
// wrapped or reset by the rules of that kind.
struct AnimatorCase {
    const char* name;
    std::int16_t kind;
    float start;
    float rate;
    float value;          // expected value after update(1)
    std::uint32_t written; // expected override, or the float's bits when `as_float`
    bool as_float;
};

class AnimatorUpdate : public ::testing::TestWithParam<AnimatorCase> {};

TEST_P(AnimatorUpdate, OneStep) {
    const AnimatorCase& c = GetParam();
    AnimatedNodes an;
    Vxm1::Animator a;
    a.kind = c.kind;
    a.rate = c.rate;
    a.start = c.start;
    // The range from 2 up to 6 matters to the chunk cases: wrapping lowers the value by 6 - 2 = 4.
    a.first = 2;
    a.end = 6;
    a.targets = {40, 80};
    an.animators = {a};
    an.values = {c.start};
    // Both targets begin with the marker 7, so an animator that writes nothing is told apart from
    // one that writes 0.
    an.overrides = {{40, 7}, {80, 7}};
    an.update(1);
    // A NaN is near nothing, itself included, so it needs a check of its own.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(an.values[0]));
    else EXPECT_NEAR(an.values[0], c.value, 1e-5);
    // Float overrides are compared with the bits of the value just checked, because rounding in a
    // step such as 0.9 + 0.3 - 1 need not give exactly the bits of 0.2f.
    const std::uint32_t expected = c.as_float ? std::bit_cast<std::uint32_t>(an.values[0]) : c.written;
    EXPECT_EQ(an.overrides.at(40), expected);
    EXPECT_EQ(an.overrides.at(80), expected);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Degrees wrap by one turn at most: 0 + 800 becomes 440, not 80. Weights wrap into 0 to 1, and an
// infinite, NaN or huge one becomes 0. For kind 5, 5.6 drops by 4 to 1.6 and writes chunk 2, while
// 3.7 writes 4, so the chunk is not the truncated value; a NaN stays in the value but writes 0.
// Kind 6 neither moves its value nor touches the overrides.
INSTANTIATE_TEST_SUITE_P(
    Vxm1, AnimatorUpdate,
    ::testing::Values(AnimatorCase{"degrees_wrap_up", 1, 350, 30, 20, 0, true},
                      AnimatorCase{"degrees_wrap_down", 2, 10, -30, 340, 0, true},
                      AnimatorCase{"degrees_wrap_once", 3, 0, 800, 440, 0, true},
                      AnimatorCase{"weight_wraps_down", 7, 0.9f, 0.3f, 0.2f, 0, true},
                      AnimatorCase{"weight_wraps_up", 7, -0.25f, 0, 0.75f, 0, true},
                      AnimatorCase{"weight_infinite", 7, kInf, 0, 0, 0, true},
                      AnimatorCase{"weight_not_a_number", 7, kNaN, 1, 0, 0, true},
                      AnimatorCase{"weight_huge", 7, 3e30f, 0, 0, 0, true},
                      AnimatorCase{"chunk_wraps_to_first", 5, 5.6f, 0, 1.6f, 2, false},
                      AnimatorCase{"chunk_inside", 5, 3.2f, 0.5f, 3.7f, 4, false},
                      AnimatorCase{"chunk_not_a_number", 5, kNaN, 0, kNaN, 0, false},
                      // 2^31 - 6 + 2, low 16 bits.
                      AnimatorCase{"chunk_huge", 5, 1e30f, 0, 1e30f, 0xFFFC, false},
                      AnimatorCase{"kind_6_leaves_overrides", 6, 1, 1, 1, 7, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnimatedNodes, ResetRestartsFromTheStartValues) {
    AnimatedNodes an;
    Vxm1::Animator a;
    a.kind = 1;
    a.rate = 10;
    a.start = 45;
    a.targets = {12};
    an.animators = {a};
    // The value is away from its start and the override table is empty, so reset has to restore
    // the one and write the other itself, without an update.
    an.values = {100};
    an.reset();
    EXPECT_EQ(an.values[0], 45);
    EXPECT_EQ(an.overrides.at(12), std::bit_cast<std::uint32_t>(45.0f));
}

// A part of one triangle at x = base, whose morph vertices lie at x = base + 10.
MeshPart part_at(float base, std::int32_t texture = -1) {
    MeshPart p;
    for (int k = 0; k < 3; ++k) {
        scene::Vertex v;
        v.position = {base, static_cast<float>(k), 0};
        v.normal = {0, 0, 1};
        // Red is the low byte. Only vertex 0 starts with red 100, while the morph colour
        // 0xFF0000C8 has red 200 throughout.
        v.color = 0xFF000000u | (k == 0 ? 100u : 0u);
        p.vertices.push_back(v);
        v.position[0] = base + 10;
        v.color = 0xFF0000C8u;
        p.morph_vertices.push_back(v);
    }
    p.indices = {0, 1, 2};
    scene::Primitive prim;
    prim.index_count = 3;
    prim.texture = texture;
    p.primitives.push_back(prim);
    return p;
}

// The first append leaves three vertices and three indices in the mesh, so the second has to shift
// its indices and first_index by 3 to point at its own geometry.
TEST(AppendPart, BlendsTransformsAndRebases) {
    scene::Mesh mesh;
    append_part(mesh, part_at(0), 0, kIdentity, false);
    Matrix m = kIdentity;
    // Matrices are stored by columns, with the translation from element 12. This one maps (x, y,
    // z) to (5 - y, x, 2z), so swapped rows and columns would show in the position.
    m[0] = 0; // x axis to y: column 0 = (0, 1, 0)
    m[1] = 1;
    m[4] = -1; // y axis to -x
    m[5] = 0;
    m[12] = 5;
    m[5 * 0 + 10] = 2; // z scaled by 2
    append_part(mesh, part_at(1), 0.25f, m, true);
    ASSERT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(mesh.primitives.size(), 2u);
    EXPECT_EQ(mesh.primitives[1].first_index, 3u);
    // Vertex 3: x 1 + 10·0.25 = 3.5, y 0; placed: (5 - 0, 3.5, 0).
    EXPECT_EQ(mesh.vertices[3].position, (std::array<float, 3>{5, 3.5f, 0}));
    // Normal (0, 0, 1) scaled to (0, 0, 2), normalised.
    EXPECT_EQ(mesh.vertices[3].normal, (std::array<float, 3>{0, 0, 1}));
    // Red 100 towards 200 by a quarter: 125; alpha stays 255.
    EXPECT_EQ(mesh.vertices[3].color, 0xFF00007Du);
}

TEST(MorphDraws, WeightPicksPartAndFraction) {
    MorphDraws md;
    MorphDraws::Entry e;
    e.selector = 5;
    for (int i = 0; i < 4; ++i) e.parts.push_back(part_at(static_cast<float>(i)));
    md.entries.push_back(e);
    md.lod = -2;
    CarCallback car{};
    // With four parts, 0.6 * 4 = 2.4: the whole part picks part 2 and the rest is its morph
    // fraction.
    car.weights[5] = 0.6f;
    auto meshes = md.meshes(car);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].name, "morph");
    EXPECT_EQ(meshes[0].node, -1);
    EXPECT_EQ(meshes[0].lod, 0);
    // Part 2 at fraction 0.4: x = 2 + 10·0.4.
    EXPECT_NEAR(meshes[0].vertices[0].position[0], 6, 1e-5);
    // A weight above 1 stays on the last part at full fraction: 3 + 10 = 13. The NaN below falls
    // back to part 0 at fraction 0, giving x = 0.
    car.weights[5] = 1.5f;
    meshes = md.meshes(car);
    EXPECT_NEAR(meshes[0].vertices[0].position[0], 13, 1e-5);
    car.weights[5] = kNaN;
    meshes = md.meshes(car);
    EXPECT_NEAR(meshes[0].vertices[0].position[0], 0, 1e-5);
}

TEST(MorphDraws, BranchesDecideWhichEntriesApply) {
    MorphDraws md;
    // An entry with default branches applies whatever the car's branches are. Its selector is 0,
    // so its own fraction is used in place of a weight.
    MorphDraws::Entry any;
    any.parts = {part_at(0, 4)};
    any.fraction = 0.5f;
    MorphDraws::Entry second = any;
    second.branches[7] = 1;
    second.parts = {part_at(20, -1)};
    second.selector = 3;
    md.entries = {second};
    CarCallback car{};
    EXPECT_TRUE(md.meshes(car).empty());
    car.branch[7] = 1;
    EXPECT_EQ(md.meshes(car).size(), 1u);
    md.entries = {any, second};
    car.branch[7] = 0;
    const auto one = md.meshes(car);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].vertices[0].position[0], 5); // the fraction of a selector-0 entry

    // The lists hold only what is in use: selector 0 and texture -1 are left out.
    EXPECT_EQ(md.ids(), (std::vector<int>{3}));
    EXPECT_EQ(md.branch_ids(), (std::vector<int>{7}));
    EXPECT_EQ(md.textures(), (std::vector<int>{4}));
    // Rebasing moves 4 to 14 but must leave -1, which means no texture, as it is; adding to it
    // would point an untextured primitive at a real texture.
    md.rebase_textures(10);
    EXPECT_EQ(md.textures(), (std::vector<int>{14}));
    EXPECT_EQ(md.entries[1].parts[0].primitives[0].texture, -1);
    // Texture 14 lies past this map of two entries, so it is kept instead of being read out of
    // range.
    md.map_textures({0, 1});
    EXPECT_EQ(md.textures(), (std::vector<int>{14}));
    std::vector<int> map(15, 0);
    map[14] = 2;
    md.map_textures(map);
    EXPECT_EQ(md.textures(), (std::vector<int>{2}));
}

TEST(AnimatedNodes, AFailingNodeGivesNoMeshWhileOthersDo) {
    kelv::test::Vxm1Builder b;
    b.node(kelv::test::NodeProgram().draw(0).end());
    b.chunk(kelv::test::vxm1_packet(kelv::test::quad()));
    const auto bytes = std::make_shared<std::vector<std::uint8_t>>(b.build());
    AnimatedNodes an;
    an.data = bytes;
    an.vxm1 = Vxm1::parse(*bytes);
    // The model has one node, so 7 does not exist. It must be skipped without costing node 0 its
    // mesh.
    an.nodes = {0, 7};
    Draw d;
    d.texture_set = 0; // the first entry of an empty texture list
    // The part is stored under the key that node 0's draw produces, so meshes() should find it
    // there. The three vertices checked below are those of this triangle, not of the quad in the
    // chunk.
    an.parts[AnimatedNodes::key(d)] = part_at(3, 2);
    const auto meshes = an.meshes();
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].name, "node0");
    EXPECT_EQ(meshes[0].vertices.size(), 3u);
    an.rebase_textures(10);
    EXPECT_EQ(an.parts.begin()->second.primitives[0].texture, 12);

    // The move has to take the bytes along with the parsed model and the parts, and leave the
    // source empty. Building meshes from the new object at the end shows that it still works after
    // the move.
    AnimatedNodes moved = std::move(an);
    EXPECT_EQ(moved.nodes.size(), 2u);
    EXPECT_TRUE(an.nodes.empty());
    EXPECT_TRUE(an.parts.empty());
    EXPECT_FALSE(an.data);
    EXPECT_EQ(moved.meshes().size(), 1u);
}

} // namespace

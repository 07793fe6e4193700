/*
 * Builds whole course files in memory, hands them to the model builders and checks which parts
 * come out, in what order, and how their numbers shift when parts are joined. The two container
 * helpers give section bytes with a known picture count, so an expected texture index is the sum
 * of the counts of the parts before it plus the part's own index. Switches in the options decide
 * which sections are read, and optional output vectors receive colour-table sets and animated
 * nodes. The last test covers the separate entry point for the course line section.
 */
#include "engine/course/models/course_model.h"

#include "engine/gs/gs_memory.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelv::test::CourseBytes;
using torv::course::CourseModelOptions;

// A container whose one texture set holds `textures` opaque pictures; node 0 draws a quad with
// the last of them.
CourseBytes container(int textures) {
    kelv::test::Vxm1Builder b;
    // The chunk's texture number counts from one: container(5) passes 5 and the built primitive
    // reads texture 4.
    b.chunk(kelv::test::vxm1_packet(kelv::test::quad()), static_cast<std::uint16_t>(textures));
    kelv::test::NodeProgram node;
    node.draw(0).end();
    b.node(node);
    std::vector<kelv::test::SetPicture> pictures(static_cast<std::size_t>(textures));
    for (auto& p : pictures) p.texels.assign(16, 0x80FFFFFFu);
    b.texture_sets = {kelv::test::ct32_set(pictures)};
    b.base_list = {0};
    return b.build();
}

// A container of one T8 texture whose colours 4 and 5 are animated: its build gives one
// colour-table set.
CourseBytes animated_container() {
    kelv::test::Vxm1Builder b;
    b.chunk(kelv::test::vxm1_packet(kelv::test::quad()), 1);
    kelv::test::NodeProgram node;
    node.draw(0).end();
    b.node(node);
    b.texture_sets = {kelv::test::animated_t8_set({0x10000004u, 0x10000005u})};
    b.base_list = {0};
    return b.build();
}

// Joins the part prefixes of the mesh names with spaces, so one string checks both presence and
// order. For a name without a slash, npos + 1 wraps to 0 and the prefix added is empty.
std::string names(const torv::scene::Model& model) {
    std::string out;
    for (const auto& mesh : model.meshes) out += (out.empty() ? "" : " ") + mesh.name.substr(0, mesh.name.find('/') + 1);
    return out;
}

TEST(EngineCourseModel, PartsInOrderWithTheirTexturesMoved) {
    const CourseBytes bytes = kelv::test::course_file({{1, container(5)}, {5, container(3)}, {21, container(1)}, {24, CourseBytes(80, 0)}}, 48);
    CourseModelOptions options;
    options.scenery = options.scenery2 = options.sky = options.sky2 = true;
    options.build_byte_b = 1;
    const auto model = torv::course::build_course_model(bytes, options, "course");
    EXPECT_EQ(model.name, "course");
    EXPECT_EQ(names(model), "scenery/ scenery2/ sky/");  // section 24 is no container
    ASSERT_EQ(model.textures.size(), 9u);
    // The first part keeps its index 4. The second starts after five textures, so its own 2
    // becomes 7, and the third starts after 5 + 3, so its 0 becomes 8.
    EXPECT_EQ(model.meshes[0].primitives.at(0).texture, 4);
    EXPECT_EQ(model.meshes[1].primitives.at(0).texture, 5 + 2);
    EXPECT_EQ(model.meshes[2].primitives.at(0).texture, 8);
    EXPECT_EQ(model.bounds_max[0], 1.0f);

    options.build_byte_b = 0;  // no texture decoding
    // sky2 stays on and still adds no mesh, since its section holds 80 zero bytes.
    options.scenery2 = options.sky = false;
    const auto plain = torv::course::build_course_model(bytes, options, "plain");
    EXPECT_EQ(names(plain), "scenery/");
    EXPECT_TRUE(plain.textures.empty());
}

TEST(EngineCourseModel, AllSwitchesOffGiveANamedEmptyModel) {
    // Three bytes are too few for a road header, yet with the road and line switches off the build
    // returns normally.
    const CourseBytes bytes = kelv::test::course_file({{1, container(2)}, {28, CourseBytes(3, 0)}}, 48);
    const auto model = torv::course::build_course_model(bytes, CourseModelOptions{}, "nothing");
    EXPECT_EQ(model.name, "nothing");
    EXPECT_TRUE(model.meshes.empty());
    // With no vertex to measure, both corners are zero rather than left-over extreme values.
    EXPECT_EQ(model.bounds_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(model.bounds_max, (std::array<float, 3>{0, 0, 0}));
}

TEST(EngineCourseModel, RoadAndLinesAsDebugMeshes) {
    kelv::test::Vxrw road = kelv::test::flat_vxrw(4, 2, 10.0f, 2);
    road.checkpoints = {{5, 0, 5, 20, 0, 1, 0, 0}, {25, 0, 25, 20, 1, 1, 0, 0}};
    const CourseBytes vxrw = road.bytes();
    CourseModelOptions options;
    options.lines = true;
    auto model = torv::course::build_course_model(kelv::test::course_file({{28, vxrw}}, 48), options, "lines");
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].name, "centre_line");
    // Two checkpoints give four vertices, two for each point of the line.
    ASSERT_EQ(model.meshes[0].vertices.size(), 4u);
    EXPECT_EQ(model.meshes[0].vertices[0].color, 0xFFFFFF00u);
    EXPECT_FLOAT_EQ(model.meshes[0].vertices[0].position[1], 0.2f);

    options.road = true;
    const CourseBytes lines = kelv::test::ai_lines_section({{kelv::test::ai_point(2, 2), kelv::test::ai_point(30, 2)}});
    model = torv::course::build_course_model(kelv::test::course_file({{28, vxrw}, {31, lines}}, 48), options, "both");
    ASSERT_EQ(model.meshes.size(), 3u);
    EXPECT_EQ(model.meshes[0].name, "road");
    // Four by two squares of two triangles make 16 triangles, and the mesh holds three vertices
    // for each.
    EXPECT_EQ(model.meshes[0].vertices.size(), 3u * 16u);
    EXPECT_EQ(model.meshes[1].name, "centre_line");
    EXPECT_EQ(model.meshes[2].name, "ai_line0");
    // From x 2 to x 30 is 28 units, hence the 14 steps; as with the centre line, a point gives two
    // vertices.
    ASSERT_EQ(model.meshes[2].vertices.size(), 2u * 15u);  // 14 samples of 2 and the last point
    EXPECT_EQ(model.meshes[2].vertices[0].color, 0xFF0000FFu);
    // The road reaches x 40, four squares of 10, while the AI line ends at x 30, so this bound
    // comes from the road mesh.
    EXPECT_EQ(model.bounds_max[0], 40.0f);
}

TEST(EngineCourseModel, AnimatedNodesOnlyWhenAskedWithTexturesMoved) {
    const CourseBytes bytes = kelv::test::course_file({{1, container(5)}, {5, kelv::test::showcase_model()}}, 48);
    CourseModelOptions options;
    options.scenery = options.scenery2 = true;
    options.build_byte_b = 1;
    std::vector<torv::vxm1::AnimatedNodes> animated;
    std::vector<torv::vxm1::ClutSet> sets;
    const auto model = torv::course::build_course_model(bytes, options, "course", &sets, &animated);
    ASSERT_EQ(animated.size(), 1u);
    EXPECT_EQ(animated[0].nodes, (std::vector<std::uint32_t>{1}));
    // A primitive without a texture has to keep -1: adding the first part's five textures to it
    // would give 4, a valid index into the wrong part.
    for (const auto& mesh : animated[0].meshes())
        for (const auto& p : mesh.primitives) EXPECT_TRUE(p.texture == -1 || p.texture >= 5) << p.texture;
    EXPECT_GT(model.textures.size(), 5u);
    EXPECT_TRUE(sets.empty());  // no colour-table animations in either part
}

TEST(EngineCourseModel, ColourTableSetsMoveWithTheirPart) {
    const CourseBytes bytes = kelv::test::course_file({{1, container(5)}, {5, animated_container()}}, 48);
    CourseModelOptions options;
    options.scenery = options.scenery2 = true;
    options.build_byte_b = 1;
    std::vector<torv::vxm1::ClutSet> sets;
    const auto model = torv::course::build_course_model(bytes, options, "course", &sets);
    ASSERT_EQ(model.textures.size(), 6u);
    ASSERT_EQ(sets.size(), 1u);
    // The set starts at texture 0 within its own part and moves up by the five textures before it,
    // as primitive indices do. Left unmoved, it would point at a picture of the first part.
    EXPECT_EQ(sets[0].first, 5);
    EXPECT_EQ(sets[0].clut.records(), std::vector<std::uint32_t>{0});
    // Without an output the sets are dropped; the model is the same.
    EXPECT_EQ(torv::course::build_course_model(bytes, options, "course").textures.size(), 6u);
}

TEST(EngineCourseModel, CourseLinePartAlone) {
    const CourseBytes bytes = kelv::test::course_file({{1, container(1)}, {27, container(2)}}, 48);
    // An empty name stays the model's name, while the meshes fall back to the prefix course_line/.
    auto model = torv::course::course_line_model(bytes, "");
    EXPECT_EQ(model.name, "");
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].name.rfind("course_line/", 0), 0u);
    // Both textures come from section 27; the one in section 1 is not counted in.
    EXPECT_EQ(model.textures.size(), 2u);
    model = torv::course::course_line_model(bytes, "line");
    EXPECT_EQ(model.meshes[0].name.rfind("line/", 0), 0u);
    // A file without section 27 gives a model with no meshes instead of an exception.
    EXPECT_TRUE(torv::course::course_line_model(kelv::test::course_file({{1, container(1)}}, 48), "x").meshes.empty());
}

} // namespace

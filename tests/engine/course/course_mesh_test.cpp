/*
 * Checks the geometry built to show a course's road and lines, and the merging of one scene model
 * into another. Road and ribbon meshes share one layout, tested by expect_debug_primitive: a
 * single untextured primitive that covers the whole index list and is present even when the mesh
 * is empty. Small inputs keep the expected positions easy to work out by hand. The last test
 * covers append_model, which works on whole models instead.
 */
#include "engine/course/course_mesh.h"

#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using torv::course::Vec3;
using Point = std::array<float, 3>;

// Returns void because ASSERT_EQ needs it; a failed assertion leaves only this helper, and the
// calling test goes on.
void expect_debug_primitive(const torv::scene::Mesh& mesh) {
    ASSERT_EQ(mesh.primitives.size(), 1u);
    EXPECT_EQ(mesh.primitives[0].first_index, 0u);
    EXPECT_EQ(mesh.primitives[0].index_count, mesh.indices.size());
    EXPECT_EQ(mesh.primitives[0].texture, -1);
    EXPECT_EQ(mesh.primitives[0].flags, 40u);
    EXPECT_EQ(mesh.lod, 0);
    EXPECT_EQ(mesh.node, -1);
    for (const auto& v : mesh.vertices) {
        EXPECT_EQ(v.normal, (Point{0, 1, 0}));
        EXPECT_EQ(v.uv, (std::array<float, 2>{0, 0}));
    }
}

TEST(CourseMesh, RoadColoursByFlagsWord) {
    // The whole word picks the colour, not one bit: 17 differs from both 16 and 1. The last two
    // values, 2 and 0x100, share one colour.
    const std::array<std::pair<std::uint32_t, std::uint32_t>, 8> table{
        {{0, 0xFF808080}, {1, 0xFF4060C0}, {8, 0xFF3030C0}, {16, 0xFF30A0E0}, {17, 0xFF2080F0}, {24, 0xFF40B040}, {2, 0xFFC000C0},
         {0x100, 0xFFC000C0}}};
    for (const auto& [flags, colour] : table) EXPECT_EQ(torv::course::road_flags_colour(flags), colour) << flags;
}

TEST(CourseMesh, RoadMeshGivesEachTriangleItsOwnVertices) {
    kelv::test::Vxrw spec = kelv::test::flat_vxrw(2, 1, 10.0f, 2, 0, 0, 0, 0, 1.0f);
    // This is the last of four triangles, so its colour shows up at vertices 9 to 11.
    spec.segments[1].triangles[1].flags = 16;
    const auto road = torv::course::Road::parse(spec.bytes());
    const auto mesh = torv::course::make_road_mesh(road);
    EXPECT_EQ(mesh.name, "road");
    // Two segments of two triangles give 4 * 3 = 12 vertices. Corners are not shared, because each
    // triangle carries its own colour. The heights are the road's 1 plus a lift of 0.05.
    ASSERT_EQ(mesh.vertices.size(), 12u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(mesh.vertices[0].position, (Point{0, 1.05f, 0}));
    EXPECT_EQ(mesh.vertices[1].position, (Point{0, 1.05f, 10}));  // i1 of the first triangle
    EXPECT_EQ(mesh.vertices[9].position, (Point{20, 1.05f, 0}));
    EXPECT_EQ(mesh.vertices[10].position, (Point{10, 1.05f, 10}));
    EXPECT_EQ(mesh.vertices[0].color, 0xFF808080u);
    EXPECT_EQ(mesh.vertices[3].color, 0xFF4060C0u);
    EXPECT_EQ(mesh.vertices[11].color, 0xFF30A0E0u);
    expect_debug_primitive(mesh);
    const auto empty = torv::course::make_road_mesh(torv::course::Road{});
    EXPECT_TRUE(empty.vertices.empty());
    expect_debug_primitive(empty);
}

TEST(CourseMesh, RibbonRunsAlongThePoints) {
    const auto mesh = torv::course::make_ribbon({{0, 1, 0}, {10, 2, 0}, {10, 3, 10}}, 2.0f, 0xFFFFFF00u, 0.5f, "centre_line");
    EXPECT_EQ(mesh.name, "centre_line");
    ASSERT_EQ(mesh.vertices.size(), 6u);
    // Width 2 puts each edge 1 from the centre, and the lift of 0.5 raises y from 1 to 1.5. For a
    // direction (dx, dz) the first vertex lies towards (dz, -dx): the path starts along +x, so
    // that is z = -1.
    EXPECT_EQ(mesh.vertices[0].position, (Point{0, 1.5f, -1}));
    EXPECT_EQ(mesh.vertices[1].position, (Point{0, 1.5f, 1}));
    // The middle point's side is across the chord from its neighbours, (10, 10): a diagonal.
    EXPECT_NEAR(mesh.vertices[2].position[0], 10.0f + 0.70710677f, 1e-6);
    EXPECT_NEAR(mesh.vertices[2].position[2], -0.70710677f, 1e-6);
    // The last point uses its incoming direction, +z, which puts its pair at x = 11 and x = 9.
    EXPECT_EQ(mesh.vertices[5].position, (Point{9, 3.5f, 10}));
    EXPECT_EQ(mesh.vertices[4].color, 0xFFFFFF00u);
    // Each stretch between neighbouring points gives two triangles from four vertices, so three
    // points need 12 indices.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4}));
    expect_debug_primitive(mesh);
}

TEST(CourseMesh, OnePointOrCoincidentNeighboursGiveASideAlongZ) {
    auto mesh = torv::course::make_ribbon({{3, 0, 4}}, 1.0f, 1, 0.0f, "one");
    ASSERT_EQ(mesh.vertices.size(), 2u);
    EXPECT_TRUE(mesh.indices.empty());
    EXPECT_EQ(mesh.primitives[0].index_count, 0u);
    EXPECT_EQ(mesh.vertices[0].position, (Point{3, 0, 3.5f}));
    EXPECT_EQ(mesh.vertices[1].position, (Point{3, 0, 4.5f}));
    // The path returns to its start, so the middle point's neighbours coincide and their chord has
    // no length to divide by. The width of 4 then goes 2 each way along z.
    mesh = torv::course::make_ribbon({{1, 0, 1}, {5, 0, 5}, {1, 0, 1}}, 4.0f, 1, 0.0f, "back");
    EXPECT_EQ(mesh.vertices[2].position, (Point{5, 0, 3}));
    EXPECT_EQ(mesh.vertices[3].position, (Point{5, 0, 7}));
    EXPECT_TRUE(torv::course::make_ribbon({}, 1.0f, 1, 0.0f, "none").vertices.empty());
}

TEST(CourseMesh, AppendingMovesTexturesAndShiftsIndices) {
    torv::scene::Model destination;
    destination.name = "course";
    // The three textures already present shift the source's indices by 3: 1 becomes 4 and 0
    // becomes 3, while -1, meaning no texture, must stay as it is.
    destination.textures.resize(3);
    destination.bounds_max = {1, 2, 3};
    destination.meshes.resize(1);
    torv::scene::Model source;
    source.name = "part";
    source.textures.resize(2);
    source.textures[1].name = "second";
    source.meshes.resize(2);
    source.meshes[0].primitives.resize(2);
    source.meshes[0].primitives[0].texture = 1;
    source.meshes[0].primitives[1].texture = -1;
    source.meshes[1].name = "m1";
    source.meshes[1].primitives.resize(1);
    source.meshes[1].primitives[0].texture = 0;
    torv::course::append_model(destination, std::move(source));
    EXPECT_EQ(destination.name, "course");
    // The bounds stay the destination's own, so they are not widened for the appended meshes.
    EXPECT_EQ(destination.bounds_max, (Point{1, 2, 3}));
    ASSERT_EQ(destination.textures.size(), 5u);
    EXPECT_EQ(destination.textures[4].name, "second");
    ASSERT_EQ(destination.meshes.size(), 3u);
    EXPECT_EQ(destination.meshes[1].primitives[0].texture, 4);
    EXPECT_EQ(destination.meshes[1].primitives[1].texture, -1);
    EXPECT_EQ(destination.meshes[2].name, "m1");
    EXPECT_EQ(destination.meshes[2].primitives[0].texture, 3);
    EXPECT_TRUE(source.textures.empty());
    EXPECT_TRUE(source.meshes.empty());
}

} // namespace

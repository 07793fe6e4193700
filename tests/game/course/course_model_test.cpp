/*
 * Checks the debug meshes built from a Runway and the model that build_course_model assembles from
 * a whole course file. The first tests call make_road_mesh and make_wall_mesh directly and pin
 * vertex order, colours and positions. The later ones go through ModelOptions, whose switches
 * decide which sections are read, and use a model set that cannot be converted to show whether a
 * section was touched.
 */
#include "game/course/course_model.h"

#include "engine/base/error.h"
#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using kelv::course::Runway;
using Point = std::array<float, 3>;

// Holds what the road and wall meshes share: a single untextured primitive that spans the whole
// index list, even when that list is empty, and normals that point straight up. A failed ASSERT
// here leaves this helper but not the calling test, which goes on with its own checks.
void expect_debug_primitive(const torv::scene::Mesh& mesh) {
    ASSERT_EQ(mesh.primitives.size(), 1u);
    EXPECT_EQ(mesh.primitives[0].first_index, 0u);
    EXPECT_EQ(mesh.primitives[0].index_count, mesh.indices.size());
    EXPECT_EQ(mesh.primitives[0].texture, -1);
    EXPECT_EQ(mesh.primitives[0].flags, 40u);
    EXPECT_EQ(mesh.node, -1);
    for (const auto& v : mesh.vertices) EXPECT_EQ(v.normal, (Point{0, 1, 0}));
}

TEST(CourseModel, RoadMeshColoursByFlagsModuloTwelve) {
    kelv::test::Rnw4 spec = kelv::test::flat_road(1, 1, 10.0f, 0, 0, 0, 0, 2.0f);
    // The colour is picked by flags modulo 12, so 14 selects entry 2 and 255 entry 3. Triangles do
    // not share vertices: two of them give six, with triangle 1 at 3 to 5, and the road at height
    // 2 is drawn 0.05 higher.
    spec.triangles[0].flags = 14;
    spec.triangles[1].flags = 255;
    const Runway r = Runway::parse(spec.bytes());
    const auto mesh = kelv::course::make_road_mesh(r);
    EXPECT_EQ(mesh.name, "road");
    ASSERT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.vertices[0].color, 0xFF30A0E0u);
    EXPECT_EQ(mesh.vertices[3].color, 0xFF4060C0u);  // 255 % 12 = 3
    const auto& t = r.triangles[1];
    EXPECT_EQ(mesh.vertices[5].position, (Point{r.vertices[t.c].x, 2.05f, r.vertices[t.c].z}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    expect_debug_primitive(mesh);

    const auto empty = kelv::course::make_road_mesh(Runway{});
    EXPECT_EQ(empty.name, "road");
    EXPECT_TRUE(empty.vertices.empty());
    expect_debug_primitive(empty);
}

TEST(CourseModel, WallQuadsFollowTheLinksAndPlacesGetMarkers) {
    Runway r;
    // A link of -1 joins a wall vertex to nothing, so these two give no quad and the markers come
    // first in the vertex list.
    r.walls = {{0, 1, 0, -1}, {10, 1, 0, -1}};
    // A marker is an upright quad from the place to a point 4 units ahead and 1.5 high, whatever
    // wall height is passed. The direction is (sin, cos) of the heading in x and z; pi / 2 is not
    // exact in a float, which is why z is compared with a tolerance.
    r.places = {{1, 2, 3, 0.0f}, {0, 0, 0, std::numbers::pi_v<float> / 2}};
    auto mesh = kelv::course::make_wall_mesh(r, 2.0f);
    EXPECT_EQ(mesh.name, "walls");
    ASSERT_EQ(mesh.vertices.size(), 8u);  // no wall quads, two markers
    EXPECT_EQ(mesh.vertices[0].position, (Point{1, 2, 3}));
    EXPECT_EQ(mesh.vertices[1].position, (Point{1, 2, 7}));  // heading 0 points to +z
    EXPECT_EQ(mesh.vertices[2].position, (Point{1, 3.5f, 3}));
    EXPECT_EQ(mesh.vertices[3].position, (Point{1, 3.5f, 7}));
    EXPECT_FLOAT_EQ(mesh.vertices[5].position[0], 4.0f);  // pi / 2 points to +x
    EXPECT_NEAR(mesh.vertices[5].position[2], 0.0f, 1e-6);
    EXPECT_EQ(mesh.vertices[0].color, kelv::course::kStartMarkerColour);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
    expect_debug_primitive(mesh);

    r.walls[0].link = 0;  // continues to the next vertex
    r.places.clear();
    // The wall height of 2 is added to each end's own y of 1, so the upper edge lies at 3.
    mesh = kelv::course::make_wall_mesh(r, 2.0f);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[1].position, (Point{10, 1, 0}));
    EXPECT_EQ(mesh.vertices[3].position, (Point{10, 3, 0}));
    EXPECT_EQ(mesh.vertices[0].color, 0xFF4040E0u);
}

} // namespace

namespace {

using kelv::test::CourseBytes;

// Has the magic of a model set but only zeros after it, so any attempt to convert it throws. A
// build that returns normally has therefore left the set alone.
CourseBytes mdls_set() {
    CourseBytes set = kelv::test::bytes_of("MDLS");
    set.resize(128, 0);
    return set;
}

TEST(CourseModel, AllSwitchesOffGiveANamedEmptyModel) {
    const CourseBytes bytes = kelv::test::course_file({{1, mdls_set()}, {55, kelv::test::flat_road(1, 1, 10.0f).bytes()}}, 64);
    const auto model = kelv::course::build_course_model(bytes, kelv::course::ModelOptions{}, "empty");
    EXPECT_EQ(model.name, "empty");
    EXPECT_TRUE(model.meshes.empty());
    EXPECT_EQ(model.bounds_max, (Point{0, 0, 0}));
}

TEST(CourseModel, RoadPartComesFromTheRnw4RoadOnly) {
    kelv::test::Rnw4 road = kelv::test::flat_road(2, 1, 10.0f, 0, 0, 0, 0, 1.0f);
    road.places = {{1, 1, 1, 0}};
    kelv::course::ModelOptions options;
    options.road = true;
    // Two squares of 10 units make four triangles, hence 12 road vertices and an x bound of 20.
    // The road has no walls here, so the four vertices in "walls" are the marker of the one place.
    auto model = kelv::course::build_course_model(kelv::test::course_file({{55, road.bytes()}}, 64), options, "road");
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(model.meshes[0].name, "road");
    EXPECT_EQ(model.meshes[0].vertices.size(), 12u);
    EXPECT_EQ(model.meshes[1].name, "walls");
    EXPECT_EQ(model.meshes[1].vertices.size(), 4u);
    EXPECT_EQ(model.bounds_max[0], 20.0f);
    EXPECT_FLOAT_EQ(model.bounds_max[1], 2.5f);  // the marker 1.5 above its place

    // A course with only a VXRW road gets no road meshes here.
    model = kelv::course::build_course_model(kelv::test::course_file({{28, CourseBytes(200, 0)}}, 64), options, "none");
    EXPECT_TRUE(model.meshes.empty());
}

TEST(CourseModel, ModelSetPartsGoThroughTheConversion) {
    kelv::course::ModelOptions options;
    options.world = options.sky = true;
    // A section that is not a model set adds nothing.
    const CourseBytes vxm1 = kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}, {21, CourseBytes(10, 0)}}, 64);
    EXPECT_TRUE(kelv::course::build_course_model(vxm1, options, "c").meshes.empty());
    const CourseBytes mdls = kelv::test::course_file({{1, mdls_set()}}, 64);
    try {
        (void)kelv::course::build_course_model(mdls, options, "c");
        // Reached when nothing was thrown, which would mean the set was skipped or accepted.
        FAIL() << "a model set converted";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "MDLS: bad size");  // the conversion read its header
    }
    // Sky stays on, so this also shows that section 1 belongs to the world switch alone.
    options.world = false;  // its switch off: the set is not touched
    EXPECT_TRUE(kelv::course::build_course_model(mdls, options, "c").meshes.empty());
}

} // namespace

/*
 * Small RNW4 sections are built in memory and parsed with Runway::parse, and the resulting tables,
 * errors and triangle grid are checked. full_road is the starting point for the refusal cases,
 * which damage its bytes and compare the exact message. The grid tests look at cells, which parse
 * fills by itself; a test that edits vertices or triangles afterwards calls index_triangles again,
 * since the grid would otherwise describe the old road. Where no grid is built, triangle_count is
 * 0 and height_at still answers by a plain pass.
 */
#include "game/course/runway.h"

#include "tests/support/course_files.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using kelv::course::Runway;
using kelv::test::CourseBytes;
using kelv::test::error_of;
using kelv::test::Rnw4;
using kelv::test::set_u16;
using kelv::test::set_u32;
namespace field = kelv::test::rnw4;

// Every table filled, with values that tell the fields apart.
Rnw4 full_road() {
    // Two squares by one, 10 a side, give 3 x 2 = 6 vertices and 4 triangles. The vertex and
    // triangle numbers used here and in the refusal cases rest on those two counts.
    Rnw4 road = kelv::test::flat_road(2, 1, 10.0f);
    road.header = {1, 2, 3, 4, 5};
    road.bounds_min = {0, -1, 0};
    road.bounds_max = {20, 1, 10};
    road.vertices[0].lamp_start = 0;
    road.vertices[0].light = 200;
    road.vertices[0].second_light = 0x85;
    road.triangles[1].surface = 7;
    road.triangles[1].flags = 14;
    road.triangles[1].wall_refs = 0x03000002;
    road.places = {{1, 2, 3, 0.5f}};
    road.second_places = {{4, 5, 6, 1.5f}, {7, 8, 9, 2.5f}};
    road.checkpoints = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    road.index_list_1 = {9, 8, 7};
    road.lamps = {{3, {0, -1, 0}, {5, 6, 7}, 1.0f}, {1, {1, 0, 0}, {0, 0, 0}, 0.0f}};
    road.lamp_refs = {1, -1, 0};
    road.lamps_per_vertex = 12;
    road.clusters = {{{0, 1}, 11, 22}, {{2, 3}, 33, 44}};
    // Depth 1 takes (1 << 1) - 1 = 1 tree byte and leads to two leaves, which the two clusters
    // above fill.
    road.depth = 1;
    road.tree = {0x1F};
    road.walls = {{0, 0, 0, 0, 1, 2}, {10, 0, 0, -2, 3, 4}};
    road.wall_list = {0, 1, -1};
    return road;
}

TEST(Runway, ReadsEveryTable) {
    const CourseBytes bytes = full_road().bytes();
    const Runway r = Runway::parse(bytes);
    EXPECT_EQ(r.header, (std::array<std::uint32_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(r.bounds_max, (std::array<float, 3>{20, 1, 10}));
    ASSERT_EQ(r.vertices.size(), 6u);
    EXPECT_EQ(r.vertices[1].x, 10.0f);
    EXPECT_EQ(r.vertices[3].z, 10.0f);
    EXPECT_EQ(r.vertices[0].lamp_start, 0);
    EXPECT_EQ(r.vertices[1].lamp_start, -1);
    EXPECT_EQ(r.vertices[0].light, 200);
    EXPECT_EQ(r.vertices[0].second_light, 0x85);
    ASSERT_EQ(r.triangles.size(), 4u);
    // With three vertices a row, 1, 4 and 3 are the points (10, 0), (10, 10) and (0, 10): the
    // second half of the first square.
    EXPECT_EQ(r.triangles[1].a, 1);
    EXPECT_EQ(r.triangles[1].b, 4);
    EXPECT_EQ(r.triangles[1].c, 3);
    EXPECT_EQ(r.triangles[1].surface, 7);
    EXPECT_EQ(r.triangles[1].flags, 14);
    EXPECT_EQ(r.triangles[1].wall_refs, 0x03000002u);
    ASSERT_EQ(r.places.size(), 1u);
    EXPECT_EQ(r.places[0].heading, 0.5f);
    ASSERT_EQ(r.second_places.size(), 2u);
    EXPECT_EQ(r.second_places[1].x, 7.0f);
    ASSERT_EQ(r.checkpoints.size(), 1u);
    EXPECT_EQ(r.checkpoints[0].centre, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(r.checkpoints[0].distance, 10.0f);
    EXPECT_EQ(r.index_list_1, (std::vector<std::uint16_t>{9, 8, 7}));
    ASSERT_EQ(r.lamps.size(), 2u);
    EXPECT_EQ(r.lamps[0].kind, 3u);
    EXPECT_EQ(r.lamps[0].direction, (std::array<float, 3>{0, -1, 0}));
    EXPECT_EQ(r.lamps[0].position, (std::array<float, 3>{5, 6, 7}));
    // The fixture ends its two lamps with 1.0 and 0.0, which come back as true and false.
    EXPECT_TRUE(r.lamps[0].positional);
    EXPECT_FALSE(r.lamps[1].positional);
    EXPECT_EQ(r.lamp_refs, (std::vector<std::int16_t>{1, -1, 0}));
    EXPECT_EQ(r.lamps_per_vertex, 9);  // 12 is kept as 9
    ASSERT_EQ(r.clusters.size(), 2u);
    EXPECT_EQ(r.clusters[1].triangles, (std::vector<std::uint16_t>{2, 3}));
    EXPECT_EQ(r.clusters[1].value_at_4, 44);
    EXPECT_EQ(r.clusters[1].value_at_2, 33);
    EXPECT_EQ(r.tree, (std::vector<std::uint8_t>{0x1F}));
    EXPECT_EQ(r.depth, 1u);
    EXPECT_EQ(r.lap_length, 0.0f);  // no RNW4 field holds it
    ASSERT_EQ(r.walls.size(), 2u);
    EXPECT_EQ(r.walls[1].link, -2);
    EXPECT_EQ(r.walls[1].kept, (std::array<std::uint8_t, 2>{3, 4}));
    EXPECT_EQ(r.wall_list, (std::vector<std::int16_t>{0, 1, -1}));
    EXPECT_EQ(r.road, nullptr);
    // No call to index_triangles was made here, so this count shows that parse built the grid
    // itself.
    EXPECT_EQ(r.cells.triangle_count, 4u);
}

TEST(Runway, WithoutLampsTheLampSettingsAreNotRead) {
    Rnw4 road = full_road();
    road.lamps.clear();
    CourseBytes bytes = road.bytes();
    // This offset lies far past the end of the section. Parsing can succeed only if the offset is
    // not followed, and the setting of 12 lamps per vertex is likewise left at 0.
    set_u32(bytes, field::kLampRefs, 0xFFFFFFF0u);
    const Runway r = Runway::parse(bytes);
    EXPECT_EQ(r.lamps_per_vertex, 0);
    EXPECT_TRUE(r.lamp_refs.empty());
    // With lamps the same reference table is refused.
    bytes = full_road().bytes();
    set_u32(bytes, field::kLampRefs, 0xFFFFFFF0u);
    EXPECT_EQ(error_of([&] { Runway::parse(bytes); }), "RNW4: table out of range");
}

TEST(Runway, TreeIsKeptOnlyWithClustersAnOffsetAndDepth) {
    Rnw4 road = full_road();
    road.tree.clear();  // offset 0
    EXPECT_TRUE(Runway::parse(road.bytes()).tree.empty());
    road = full_road();
    road.depth = 0;
    const Runway shallow = Runway::parse(road.bytes());
    EXPECT_TRUE(shallow.tree.empty());
    // With no tree to walk, cluster_at gives -1 even for a point over the road, so callers must
    // test the result before using it as an index.
    EXPECT_EQ(shallow.cluster_at(5, 5), -1);
    road = full_road();
    road.clusters.clear();
    EXPECT_TRUE(Runway::parse(road.bytes()).tree.empty());
    road = full_road();
    road.depth = 3;
    road.tree = {1, 2, 3, 4, 5, 6, 7};
    // Depth 3 keeps (1 << 3) - 1 = 7 bytes, the number set just above.
    EXPECT_EQ(Runway::parse(road.bytes()).tree, road.tree);
}

struct BadCase {
    // Becomes part of the test's name, so it has to be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    std::function<void(CourseBytes&)> damage;
    const char* message;
};

class RunwayBad : public testing::TestWithParam<BadCase> {};

TEST_P(RunwayBad, GivesItsMessage) {
    // The section is built afresh for each case, so the damage done by one never reaches the next.
    CourseBytes bytes = full_road().bytes();
    GetParam().damage(bytes);
    EXPECT_EQ(error_of([&] { Runway::parse(bytes); }), GetParam().message);
}

std::function<void(CourseBytes&)> set32(std::size_t at, std::uint32_t value) {
    // The offset and value are captured by copy because the function runs later, when this call's
    // arguments are gone.
    return [=](CourseBytes& b) { set_u32(b, at, value); };
}
std::function<void(CourseBytes&)> set16(std::size_t at, std::uint16_t value) {
    return [=](CourseBytes& b) { set_u16(b, at, value); };
}

const char* const kTable = "RNW4: table out of range";
// The first two cases fail on the length or the magic; the others keep both and break one count,
// offset, depth or index. In triangle_vertex, 12 steps over the first triangle record and 6 is the
// first number past the six vertices, which are 0 to 5. Depth 16 is still allowed, so it fails on
// the size of its table, 65,535 bytes, while 17 is refused for the depth itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunwayBad,
    testing::Values(
        BadCase{"short", [](CourseBytes& b) { b.resize(159); }, "not an RNW4 road"},
        BadCase{"magic", [](CourseBytes& b) { b[3] = '5'; }, "not an RNW4 road"},
        BadCase{"places", set32(field::kPlaces, 0xFFFFFFFF), kTable},
        BadCase{"checkpoints", set16(field::kCheckpointCount, 0xFFFF), kTable},
        BadCase{"index_list", set32(field::kIndexList, 0x7FFFFFFF), kTable},
        BadCase{"vertices", set16(field::kVertexCount, 0xFFFF), kTable},
        BadCase{"triangles", set32(field::kTriangles, 0xFFFFFFF0), kTable},
        BadCase{"clusters", set16(field::kClusterCount, 0x8000), kTable},
        BadCase{"walls", set32(field::kWalls, 0xFFFFFFFC), kTable},
        BadCase{"wall_list", set32(field::kWallListCount, 0xFFFFFFFF), kTable},
        BadCase{"second_places", set16(field::kSecondPlaceCount, 0x1000), kTable},
        BadCase{"lamps", set16(field::kLampCount, 0x1000), kTable},
        BadCase{"cluster_list",
                [](CourseBytes& b) {
                    // Cluster records take 16 bytes with the list offset at byte 8, so this moves
                    // the second cluster's list. Its two 16-bit entries need 4 bytes and only 2
                    // are left before the end.
                    set_u32(b, kelv::test::get_u32(b, field::kClusters) + 16 + 8, static_cast<std::uint32_t>(b.size() - 2));
                },
                kTable},
        BadCase{"tree_depth_16_in_a_tiny_file", set16(field::kDepth, 16), kTable},
        BadCase{"tree_depth_17", set16(field::kDepth, 17), "RNW4: tree too deep"},
        BadCase{"triangle_vertex", [](CourseBytes& b) { set_u16(b, kelv::test::get_u32(b, field::kTriangles) + 12 + 4, 6); },
                "RNW4: triangle vertex out of range"},
        BadCase{"cluster_triangle",
                [](CourseBytes& b) {
                    // Follows the first cluster's record to its list and overwrites the second
                    // entry. The road has triangles 0 to 3, so 4 is the lowest number that must be
                    // refused.
                    const std::uint32_t list = kelv::test::get_u32(b, kelv::test::get_u32(b, field::kClusters) + 8);
                    set_u16(b, list + 2, 4);
                },
                "RNW4: cluster triangle out of range"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Cutting the section anywhere after the header gives an error from the table checks, never a
// partial runway.
TEST(Runway, EveryCutFails) {
    const CourseBytes bytes = full_road().bytes();
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const CourseBytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        // Losing just the last byte must fail too, so the fixture has to end in a table that parse
        // reads. An index error would not be accepted here: tables have to be found to fit before
        // their contents are judged.
        const std::string message = error_of([&] { Runway::parse(cut); });
        EXPECT_TRUE(message == "not an RNW4 road" || message == "RNW4: table out of range") << size << ": " << message;
    }
}

TEST(Runway, GridHoldsEveryFlatTriangleInAscendingRuns) {
    const Runway r = Runway::parse(kelv::test::flat_road(40, 30, 4.0f, -50.0f, 20.0f).bytes());
    const Runway::Cells& c = r.cells;
    EXPECT_EQ(c.triangle_count, r.triangles.size());
    // The origin lies one unit below the lowest vertex on either axis; the road itself starts at x
    // = -50 and z = 20.
    EXPECT_EQ(c.origin_x, -51.0f);
    EXPECT_EQ(c.origin_z, 19.0f);
    EXPECT_EQ(c.cell_size, 8.0f);
    EXPECT_EQ(c.columns, 21);  // trunc((110 + 51 + 1) / 8) + 1
    EXPECT_EQ(c.rows, 16);  // trunc((140 - 19 + 1) / 8) + 1
    // The extra entry closes the last run: cell k owns the entries from starts[k] up to starts[k +
    // 1], so 21 x 16 cells need 337 starts. An empty cell has two equal starts.
    ASSERT_EQ(c.starts.size(), static_cast<std::size_t>(c.columns * c.rows + 1));
    ASSERT_EQ(c.starts.back(), c.cell_triangles.size());
    EXPECT_TRUE(c.always.empty());
    std::vector<int> seen(r.triangles.size(), 0);
    for (std::size_t cell = 0; cell + 1 < c.starts.size(); ++cell) {
        for (std::uint32_t k = c.starts[cell]; k < c.starts[cell + 1]; ++k) {
            // The first entry of a run has no neighbour in its own cell to compare with. Strict
            // order also rules out the same triangle twice in one cell.
            if (k > c.starts[cell]) {
                EXPECT_LT(c.cell_triangles[k - 1], c.cell_triangles[k]) << cell;
            }
            ++seen[c.cell_triangles[k]];
        }
    }
    // A triangle that reaches into several cells is listed in each of them, so the count may
    // exceed one but must not be zero.
    for (std::size_t t = 0; t < seen.size(); ++t) EXPECT_GE(seen[t], 1) << t;
}

TEST(Runway, UprightTrianglesGoToAlways) {
    Runway r = Runway::parse(kelv::test::flat_road(2, 2, 10.0f).bytes());
    const std::uint16_t base = static_cast<std::uint16_t>(r.vertices.size());
    // Seen from above, the three points (5, 5), (15, 15) and (10, 10) lie on one line, so the
    // triangle covers no area in x and z. The road already has 8 triangles, which makes this one
    // number 8.
    r.vertices.push_back({5, 0, 5});
    r.vertices.push_back({15, 0, 15});
    r.vertices.push_back({10, 8, 10});  // above the line between the other two
    r.triangles.push_back({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
    r.index_triangles();
    EXPECT_EQ(r.cells.always, (std::vector<std::uint16_t>{8}));
    for (std::uint16_t t : r.cells.cell_triangles) EXPECT_NE(t, 8);
}

TEST(Runway, GridIsAtMost257CellsASide) {
    for (float size : {1.0f, 7.9f, 8.0f, 100.0f, 1e6f}) {
        Runway r = Runway::parse(kelv::test::flat_road(150, 3, size).bytes());
        EXPECT_LE(r.cells.columns, 257) << size;
        EXPECT_GE(r.cells.columns, 1) << size;
        EXPECT_LE(r.cells.rows, 257) << size;
    }
    // 64,800 triangles over 3,600 m: cells of 3,602 / 256 m.
    Runway huge = Runway::parse(kelv::test::flat_road(180, 180, 20.0f).bytes());
    // When the cell size is extent / 256, the quotient is 256 and the added one makes 257. Float
    // rounding can leave the quotient just under 256, so 256 columns are accepted as well.
    EXPECT_GE(huge.cells.columns, 256);
    EXPECT_LE(huge.cells.columns, 257);
    EXPECT_LE(huge.cells.rows, 257);
    EXPECT_EQ(huge.cells.triangle_count, huge.triangles.size());
}

TEST(Runway, TooManyTrianglesOrEntriesLeaveNoGrid) {
    Runway r;
    r.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    r.triangles.assign(65536, Runway::Triangle{0, 1, 2});
    r.index_triangles();
    EXPECT_EQ(r.cells.triangle_count, 0u);
    EXPECT_TRUE(r.cells.starts.empty());
    // Indexing the same object again, one triangle shorter, shows both that 65,535 is still
    // accepted and that a refused build does not block a later one.
    r.triangles.resize(65535);
    r.index_triangles();
    EXPECT_EQ(r.cells.triangle_count, 65535u);

    // Large triangles spread over the whole grid ask for more entries than the bound.
    Runway wide;
    // The first 2,000 triangles cover the half where x + z is below 4000, the last one the other
    // half. A grid of up to 257 x 257 = 66,049 cells would need tens of millions of entries for
    // them.
    wide.vertices = {{0, 0, 0}, {4000, 0, 0}, {0, 0, 4000}, {4000, 0, 4000}};
    wide.triangles.assign(2000, Runway::Triangle{0, 1, 2});
    wide.triangles.push_back({1, 3, 2});
    wide.index_triangles();
    EXPECT_EQ(wide.cells.triangle_count, 0u);
    float h = -1;
    int t = -1;
    // At (3000, 3000) the sum is 6000, so the point lies in the last triangle alone and the answer
    // must be number 2000.
    EXPECT_TRUE(wide.height_at(3000, 3000, 10, h, &t));  // the plain pass still answers
    EXPECT_EQ(t, 2000);
}

TEST(Runway, CoordinatesThatAreNotNumbersOrHugeBuildSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Runway r = Runway::parse(kelv::test::flat_road(3, 3, 10.0f).bytes());
    // Vertex 0 is the corner at the origin, so this spoils the triangle over (1, 1) and leaves the
    // one over (25, 25), in the opposite square, untouched.
    r.vertices[0] = {nan, 0, nan};
    r.index_triangles();
    EXPECT_EQ(r.cells.triangle_count, r.triangles.size());
    float h = 0;
    int t = -1;
    EXPECT_TRUE(r.height_at(25, 25, 10, h, &t));
    EXPECT_FALSE(r.height_at(1, 1, 10, h, &t));  // the triangle with the NaN corner answers nothing
    // Both values fit in a float, but their difference, 6e38, does not: the largest float is about
    // 3.4e38.
    r.vertices[1].x = 3e38f;
    r.vertices[2].x = -3e38f;
    r.index_triangles();
    EXPECT_EQ(r.cells.triangle_count, 0u);  // the extent overflows
    r.vertices[1].x = inf;
    r.index_triangles();
    EXPECT_EQ(r.cells.triangle_count, 0u);
    for (auto& v : r.vertices) v = {nan, nan, nan};
    r.index_triangles();
    // With no usable coordinate left, the build still ends in a one-column grid, and the query
    // finds nothing.
    EXPECT_EQ(r.cells.columns, 1);
    EXPECT_FALSE(r.height_at(0, 0, 10, h, &t));
}

// Clusters pointing at one shared list: a few read whole, but thousands naming a long list
// from a small section are refused before their entries are copied.
TEST(Runway, ClustersSharingOneListAreReadUpToTheSectionsSize) {
    const auto shared = [](int clusters) {
        Rnw4 road = kelv::test::flat_road(16, 16, 1.0f);  // 512 triangles
        road.clusters.assign(static_cast<std::size_t>(clusters), {{0}, 0, 0});
        std::vector<std::uint16_t> all(road.triangles.size());
        for (std::size_t t = 0; t < all.size(); ++t) all[t] = static_cast<std::uint16_t>(t);
        road.clusters[0].triangles = all;
        CourseBytes bytes = road.bytes();
        // A cluster record holds its entry count at byte 0 and its list offset at byte 8. Records
        // 1 and up are patched to name the 512 entries of record 0, so the section grows by one
        // small record a cluster while the entries named grow by 512.
        const std::uint32_t table = kelv::test::get_u32(bytes, field::kClusters);
        const std::uint32_t list = kelv::test::get_u32(bytes, table + 8);
        for (int i = 1; i < clusters; ++i) {
            set_u16(bytes, table + 16 * static_cast<std::uint32_t>(i), 512);
            set_u32(bytes, table + 16 * static_cast<std::uint32_t>(i) + 8, list);
        }
        return bytes;
    };
    const Runway few = Runway::parse(shared(3));
    ASSERT_EQ(few.clusters.size(), 3u);
    for (const auto& c : few.clusters) EXPECT_EQ(c.triangles.size(), 512u);
    EXPECT_EQ(few.clusters[2].triangles[511], 511);
    const CourseBytes many = shared(2000);  // 1,024,000 entries named in about 45 KB
    EXPECT_LT(many.size(), 64u * 1024);
    // Each list lies within the section when taken alone, so the range check on a single table
    // cannot catch this; the total over all clusters has to be bounded.
    EXPECT_EQ(error_of([&] { Runway::parse(many); }), "RNW4: cluster lists longer than the section");
}

TEST(Runway, CopiesShareTheRoadAndMovesEmpty) {
    Runway r = Runway::parse(full_road().bytes());
    r.road = std::make_shared<const torv::course::Road>();
    // Taken before the move, because the checks after it need an intact runway to compare with.
    const Runway copy = r;
    EXPECT_EQ(copy.road, r.road);
    EXPECT_EQ(copy.cells.cell_triangles, r.cells.cell_triangles);
    EXPECT_EQ(copy.clusters[0].triangles, r.clusters[0].triangles);
    Runway moved;
    moved = std::move(r);
    EXPECT_EQ(moved.road, copy.road);
    EXPECT_EQ(moved.triangles.size(), 4u);
    EXPECT_TRUE(r.triangles.empty());  // NOLINT(bugprone-use-after-move)
}

} // namespace

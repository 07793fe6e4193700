/*
 * VXRW roads are converted into a Runway, from refused input through vertices, checkpoints and
 * clusters to the queries on the result. runway_from_vxrw starts from bytes and runway_from_road
 * from a shared Road, and the converted Runway keeps that Road in its road field. TreeBuilder is
 * also run alone on tiny runways, where a single split can be worked out by hand, while randomly
 * shaped roads check that cluster_at leads to a list naming the right triangle. The last test goes
 * through course_road, where a null or set road field tells which of two sections was used.
 */
#include "game/course/runway_vxrw.h"

#include "tests/support/engine_course_files.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace {

using kelv::course::Runway;
using kelv::course::TreeBuilder;
using kelv::test::CourseBytes;
using kelv::test::error_of;
using kelv::test::Vxrw;
using torv::course::Road;

// A road of n triangles over squares of 4: one row up to 128 squares, then rows of 128.
Vxrw strip(int triangles) {
    // Rounds up, so an odd count gets a square too many and the resize below drops the surplus: 65
    // triangles need 33 squares, which hold 66.
    const int squares = (triangles + 1) / 2;
    const int columns = std::min(squares, 128);
    // A segment names at most 65,535 triangles: larger roads take two.
    Vxrw road = kelv::test::flat_vxrw(columns, (squares + columns - 1) / columns, 4.0f, triangles > 65535 ? 2 : 1);
    // The road is returned uncut here, so a count this large has to fill whole rows: 65,536
    // triangles are 32,768 squares, or 256 rows of 128.
    if (triangles > 65535) return road;
    road.segments[0].triangles.resize(static_cast<std::size_t>(triangles));
    return road;
}

std::shared_ptr<const Road> shared(Road road) { return std::make_shared<const Road>(std::move(road)); }

TEST(RunwayFromVxrw, RefusesWhatItCannotConvert) {
    EXPECT_EQ(error_of([] { (void)kelv::course::runway_from_vxrw(CourseBytes(95, 0)); }), "not a VXRW road");
    CourseBytes bytes = strip(4).bytes();
    bytes[0] = 'R';
    EXPECT_EQ(error_of([&] { (void)kelv::course::runway_from_vxrw(bytes); }), "not a VXRW road");
    // The first letter is put back so that the section is recognised again and the next error
    // comes from the segment table.
    bytes[0] = 'V';
    bytes[1] = 'X';
    kelv::test::set_u32(bytes, 48, 0x7FFFFFFF);
    EXPECT_EQ(error_of([&] { (void)kelv::course::runway_from_vxrw(bytes); }), "VXRW: segment table out of range");

    Road many;
    many.segments.resize(2);
    // The limit applies to the sum over the segments, 40,000 + 25,536 = 65,536, which is as many
    // vertices as a 16-bit number can name. Neither segment comes near it alone, and one vertex
    // more is refused below.
    many.segments[0].vertices.resize(40000);
    many.segments[1].vertices.resize(25536);
    EXPECT_EQ(kelv::course::runway_from_road(shared(std::move(many))).vertices.size(), 65536u);
    Road too_many;
    too_many.segments.resize(2);
    too_many.segments[0].vertices.resize(40000);
    too_many.segments[1].vertices.resize(25537);
    EXPECT_EQ(error_of([&] { (void)kelv::course::runway_from_road(shared(std::move(too_many))); }),
              "VXRW: more vertices than a Runway holds");

    Road bad_index;
    bad_index.segments.resize(1);
    bad_index.segments[0].vertices.resize(3);
    // Three vertices are numbered 0 to 2, so 3 is the first number out of range.
    bad_index.segments[0].triangles = {{0, 1, 3}};
    EXPECT_EQ(error_of([&] { (void)kelv::course::runway_from_road(shared(std::move(bad_index))); }),
              "VXRW: triangle vertex out of range");

    Road too_many_triangles;
    too_many_triangles.segments.resize(1);
    too_many_triangles.segments[0].vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Cluster lists store 16-bit triangle numbers, 0 to 65,535, so the last of 65,537 triangles
    // could not be named.
    too_many_triangles.segments[0].triangles.assign(65537, {0, 1, 2});
    EXPECT_EQ(error_of([&] { (void)kelv::course::runway_from_road(shared(std::move(too_many_triangles))); }),
              "VXRW: more triangles than a Runway's clusters name");
}

struct DepthCase {
    int triangles;
    std::uint32_t depth;
};

class RunwayTreeDepth : public testing::TestWithParam<DepthCase> {};

// The expected depth is the smallest, from 1 up, that leaves at most 32 triangles a leaf on
// average: 64 / 2 = 32 stays at depth 1, 65 / 2 is above 32 and moves to 2, and 65,536 / 2^11 = 32
// gives 11. A single triangle still gets depth 1 and two clusters.
TEST_P(RunwayTreeDepth, LeavesHoldAboutThirtyTwoTriangles) {
    const Runway r = kelv::course::runway_from_vxrw(strip(GetParam().triangles).bytes());
    EXPECT_EQ(r.depth, GetParam().depth);
    EXPECT_EQ(r.tree.size(), (std::size_t{1} << GetParam().depth) - 1);
    EXPECT_EQ(r.clusters.size(), std::size_t{1} << GetParam().depth);
    // A triangle may stand in more than one cluster, so the test asks that none is missing and
    // does not add up the list lengths.
    std::vector<bool> seen(r.triangles.size());
    for (const auto& c : r.clusters)
        for (std::uint16_t t : c.triangles) seen[t] = true;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
    // The grid indexes at most 65,535 triangles; past that the queries go through the clusters.
    EXPECT_EQ(r.cells.triangle_count, r.triangles.size() <= kelv::course::kMaxGridTriangles ? r.triangles.size() : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunwayTreeDepth,
                         testing::Values(DepthCase{1, 1}, DepthCase{40, 1}, DepthCase{64, 1}, DepthCase{65, 2},
                                         DepthCase{65536, 11}),
                         [](const testing::TestParamInfo<DepthCase>& info) { return "t" + std::to_string(info.param.triangles); });

TEST(RunwayFromVxrw, ConvertsEveryPart) {
    Vxrw spec = kelv::test::flat_vxrw(2, 1, 10.0f, 2);
    spec.closed = 1;
    spec.head_real = 2500.0f;
    spec.head_real2 = -1.5f;
    // The low half of the word gives lamp_start, read as signed, and light; the high half gives
    // second_light. Here they are 0x8000 = 32768, or -32768 signed, and 0x7FFF = 32767. The 32767
    // added in the sums below makes the division by 65535 round to nearest.
    spec.segments[0].vertices[0].word = 0x7FFF8000;
    spec.segments[0].vertices[1].word = 0xFFFF0000;
    spec.segments[1].triangles[1].surface = 0xFF3F;
    spec.segments[1].triangles[1].flags = 0x12345678;
    spec.grid_slots = {{1, 2, 3, 0.75f}};
    // The low half, 0xFFFE, is -2 as a signed number and becomes the link; the two upper bytes are
    // kept lower one first, 0xB2 and then 0xA1.
    spec.wall_points = {{{4, 5, 6}, 0xA1B2FFFE}};
    const Runway r = kelv::course::runway_from_vxrw(spec.bytes());
    ASSERT_NE(r.road, nullptr);
    EXPECT_EQ(r.road->segments.size(), 2u);
    // The header holds unsigned words, so the two real numbers are kept as bit patterns and must
    // be cast back, not converted, to be read. The first of them also becomes lap_length.
    EXPECT_EQ(r.header, (std::array<std::uint32_t, 5>{1, 9, std::bit_cast<std::uint32_t>(2500.0f), 0,
                                                       std::bit_cast<std::uint32_t>(-1.5f)}));
    EXPECT_EQ(r.lap_length, 2500.0f);
    ASSERT_EQ(r.vertices.size(), 8u);
    EXPECT_EQ(r.vertices[0].lamp_start, -32768);
    EXPECT_EQ(r.vertices[0].light, 128);        // (32768 x 255 + 32767) / 65535
    EXPECT_EQ(r.vertices[0].second_light, 63);  // (32767 x 127 + 32767) / 65535
    EXPECT_EQ(r.vertices[1].light, 0);
    EXPECT_EQ(r.vertices[1].second_light, 127);
    EXPECT_EQ(r.vertices[2].lamp_start, 0);
    EXPECT_EQ(r.vertices[4].x, 10.0f);  // segment 1 starts over
    ASSERT_EQ(r.triangles.size(), 4u);
    // Segments number their vertices from 0, so the conversion adds the vertices of the segments
    // before: vertex 0 of segment 1 becomes 0 + 4.
    EXPECT_EQ(r.triangles[2].a, 4);
    EXPECT_EQ(r.triangles[3].c, 4 + 3);
    EXPECT_EQ(r.triangles[3].surface, 31);
    // flags keeps just the low byte, 0x78, of the source word; wall_refs carries all 32 bits of
    // it.
    EXPECT_EQ(r.triangles[3].flags, 0x78);
    EXPECT_EQ(r.triangles[3].wall_refs, 0x12345678u);
    EXPECT_EQ(r.bounds_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(r.bounds_max, (std::array<float, 3>{20, 0, 10}));
    ASSERT_EQ(r.places.size(), 1u);
    EXPECT_EQ(r.places[0].heading, 0.75f);
    ASSERT_EQ(r.walls.size(), 1u);
    EXPECT_EQ(r.walls[0].link, -2);
    EXPECT_EQ(r.walls[0].kept, (std::array<std::uint8_t, 2>{0xB2, 0xA1}));
    EXPECT_TRUE(r.lamps.empty());
    EXPECT_TRUE(r.wall_list.empty());
    EXPECT_TRUE(r.second_places.empty());
}

TEST(RunwayFromVxrw, MissingVertexWordsGiveFullLight) {
    Road road;
    road.segments.resize(1);
    road.segments[0].vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // One word for three vertices. Vertex 0 uses it and gets light 0; the other two get what a
    // word of all ones would give, 255 and 127, with 0xFFFF read as -1 for lamp_start.
    road.segments[0].vertex_words = {0};
    road.segments[0].triangles = {{0, 1, 2}};
    const Runway r = kelv::course::runway_from_road(shared(std::move(road)));
    EXPECT_EQ(r.vertices[0].light, 0);
    EXPECT_EQ(r.vertices[0].lamp_start, 0);
    for (int i : {1, 2}) {
        EXPECT_EQ(r.vertices[i].light, 255);
        EXPECT_EQ(r.vertices[i].second_light, 127);
        EXPECT_EQ(r.vertices[i].lamp_start, -1);
    }
}

TEST(RunwayFromVxrw, CheckpointsGetOrderedSidesAndRoadHeights) {
    Vxrw spec = kelv::test::flat_vxrw(2, 2, 10.0f, 1, 0, 0, 0.0f, 0.0f, 3.0f);
    // The entries begin with ax, az, bx, bz, the distance, nx and nz. The first two both join (5,
    // 0) to (5, 20) and differ in the sign of nx, which alone decides the order of the sides; the
    // third lies outside the 20 by 20 road.
    spec.checkpoints = {{5, 0, 5, 20, 7, 1, 0, 0}, {5, 0, 5, 20, 8, -1, 0, 0}, {100, 0, 100, 20, 9, 1, 0, 0}};
    const Runway r = kelv::course::runway_from_vxrw(spec.bytes());
    ASSERT_EQ(r.checkpoints.size(), 3u);
    // cross = (bx - ax) nz - (bz - az) nx: -20 for the first, so its sides swap.
    EXPECT_EQ(r.checkpoints[0].first_side, (std::array<float, 3>{5, 3, 20}));
    EXPECT_EQ(r.checkpoints[0].centre, (std::array<float, 3>{5, 3, 10}));
    EXPECT_EQ(r.checkpoints[0].second_side, (std::array<float, 3>{5, 3, 0}));
    EXPECT_EQ(r.checkpoints[0].distance, 7.0f);
    // With nx = -1 the cross product is -(20 - 0) x -1 = 20, so the sides stay as given.
    EXPECT_EQ(r.checkpoints[1].first_side, (std::array<float, 3>{5, 3, 0}));
    EXPECT_EQ(r.checkpoints[2].centre, (std::array<float, 3>{100, 0, 10}));  // over no road
    EXPECT_EQ(r.checkpoints[2].first_side[1], 0.0f);
}

TEST(RunwayFromVxrw, AConvertedRoadHasNoBakedLight) {
    const Runway r = kelv::course::runway_from_vxrw(strip(8).bytes());
    float light = 0, second = 0, h = 0;
    // Shows that the road does lie under this point, so the false from light_at is about the
    // missing light and not a missed triangle. light_at still writes 1.0 over both zeros.
    EXPECT_TRUE(r.height_at(5, 2, 1e30f, h));
    EXPECT_FALSE(r.light_at(5, 2, 1e30f, light, second));
    EXPECT_EQ(light, 1.0f);
    EXPECT_EQ(second, 1.0f);
}

TEST(TreeBuilder, AFlatBoxSplitsAtItsLowEdgeWithCode31) {
    Runway runway;
    runway.vertices = {{5, 0, 5}, {5, 1, 5}, {5, 2, 5}};
    runway.triangles = {{0, 1, 2}};
    TreeBuilder builder(runway);
    // The arguments are the depth, the low and high corners of the box, and the triangles to hand
    // out. The results are left in the builder's tree and clusters.
    builder.build(1, {{5, 0, 5}, {5, 2, 5}}, {0});
    EXPECT_EQ(builder.tree, (std::vector<std::uint8_t>{31}));
    ASSERT_EQ(builder.clusters.size(), 2u);
    EXPECT_TRUE(builder.clusters[0].triangles.empty());  // s = lo: nothing lies below it
    EXPECT_EQ(builder.clusters[1].triangles, (std::vector<std::uint16_t>{0}));
}

TEST(TreeBuilder, SplitsTheWiderAxisAtTheMedianCentre) {
    Runway runway;
    // Four thin triangles along z at z = 1, 2, 3 and 40; x spans 0 .. 1.
    for (float z : {1.0f, 2.0f, 3.0f, 40.0f}) {
        const auto base = static_cast<std::uint16_t>(runway.vertices.size());
        runway.vertices.push_back({0, 0, z});
        runway.vertices.push_back({1, 0, z});
        runway.vertices.push_back({0, 0, z + 0.5f});
        runway.triangles.push_back({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
    }
    TreeBuilder builder(runway);
    // The box is 1 wide in x and 64 in z, so z is split, and the tree byte is 128 above the code.
    // The triangles' boxes have their centres at 1.25, 2.25, 3.25 and 40.25; of these four the
    // third serves as the median.
    builder.build(1, {{0, 0, 0}, {1, 0, 64}}, {0, 1, 2, 3});
    // Median centre 3.25 of 64: code round(3.25) = 3, s = 3.5; triangle 2 (3 .. 3.5) is below s,
    // triangle 3 above it.
    EXPECT_EQ(builder.tree, (std::vector<std::uint8_t>{128 + 3}));
    EXPECT_EQ(builder.clusters[0].triangles, (std::vector<std::uint16_t>{0, 1, 2}));
    // Triangle 2 ends exactly at s = 3.5 and is listed on both sides, so a point on the split
    // finds it whichever way the walk turns.
    EXPECT_EQ(builder.clusters[1].triangles, (std::vector<std::uint16_t>{2, 3}));
}

// The triangle under a point, worked out by a plain barycentric pass in double precision.
int triangle_under(const Runway& r, double x, double z, double margin) {
    for (std::size_t i = 0; i < r.triangles.size(); ++i) {
        const auto& t = r.triangles[i];
        const auto& p = r.vertices[t.a];
        const auto& q = r.vertices[t.b];
        const auto& s = r.vertices[t.c];
        const double det = (double(q.z) - s.z) * (double(p.x) - s.x) + (double(s.x) - q.x) * (double(p.z) - s.z);
        // A triangle that is upright or has no area gives a determinant near zero, and dividing by
        // it would make the weights meaningless.
        if (std::fabs(det) < 1e-9) continue;
        const double a = ((double(q.z) - s.z) * (x - s.x) + (z - s.z) * (double(s.x) - q.x)) / det;
        const double b = ((double(s.z) - p.z) * (x - s.x) + (z - s.z) * (double(p.x) - s.x)) / det;
        if (a > margin && b > margin && 1 - a - b > margin) return static_cast<int>(i);
    }
    return -1;
}

TEST(RunwayFromVxrw, ClusterUnderARandomPointHoldsItsTriangle) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
        Vxrw spec = kelv::test::flat_vxrw(30, 20, 5.0f, 3, -70.0f, 20.0f, 0.02f, -0.01f, 2.0f);
        // Jitter the inner vertices so triangles have uneven boxes; shared edges stay shared.
        for (auto& seg : spec.segments)
            for (auto& v : seg.vertices) {
                // The generator is seeded from the vertex's own position. Segments hold separate
                // copies of the vertices on their common border, and equal positions must move
                // equally or gaps would open between the segments.
                std::mt19937 at(static_cast<unsigned>(std::lround(v.x * 1000 + v.z)) + seed);
                std::uniform_real_distribution<float> j(-1.5f, 1.5f);
                v.x += j(at);
                v.z += j(at);
            }
        const Runway r = kelv::course::runway_from_vxrw(spec.bytes());
        ASSERT_EQ(r.triangles.size(), 1200u);
        std::uniform_real_distribution<float> px(r.bounds_min[0], r.bounds_max[0]), pz(r.bounds_min[2], r.bounds_max[2]);
        int tested = 0;
        for (int k = 0; k < 2000; ++k) {
            const float x = px(random), z = pz(random);
            const int t = triangle_under(r, x, z, 1e-3);
            if (t < 0) continue;
            ++tested;
            const int c = r.cluster_at(x, z);
            ASSERT_GE(c, 0) << seed << ": " << x << " " << z;
            const auto& list = r.clusters[static_cast<std::size_t>(c)].triangles;
            // The list may name other triangles too; what matters is that the one under the point
            // is among them, because a query by cluster can find nothing outside the list.
            ASSERT_NE(std::find(list.begin(), list.end(), t), list.end()) << seed << ": " << x << " " << z;
        }
        // Points off the road or too near an edge are skipped, so this makes sure that over half
        // of the 2,000 were really compared.
        EXPECT_GT(tested, 1000);
    }
}

TEST(CourseRoad, PrefersRnw4AndFallsBackToVxrw) {
    const CourseBytes vxrw = strip(6).bytes();
    const CourseBytes rnw4 = kelv::test::flat_road(1, 1, 10.0f).bytes();
    const auto road = [](const CourseBytes& file) {
        return kelv::course::course_road(kelv::course::CourseFile::parse(file), file);
    };
    auto both = road(kelv::test::course_file({{28, vxrw}, {55, rnw4}}, 64));
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->road, nullptr);
    // The two sections differ in size, 2 triangles in the RNW4 road and 6 in the VXRW one, so the
    // count confirms which was read.
    EXPECT_EQ(both->triangles.size(), 2u);
    auto fallback = road(kelv::test::course_file({{28, vxrw}, {55, CourseBytes(rnw4.begin(), rnw4.begin() + 159)}}, 64));
    ASSERT_TRUE(fallback.has_value());
    EXPECT_NE(fallback->road, nullptr);
    EXPECT_EQ(fallback->triangles.size(), 6u);
    CourseBytes foreign = rnw4;
    foreign[3] = '5';
    EXPECT_NE(road(kelv::test::course_file({{28, vxrw}, {55, foreign}}, 64))->road, nullptr);
    // When neither section is recognised the result is empty, with no error thrown.
    EXPECT_FALSE(road(kelv::test::course_file({{28, CourseBytes(vxrw.begin(), vxrw.begin() + 95)}, {55, foreign}}, 64)).has_value());
    CourseBytes bad = vxrw;
    // Here the VXRW section is recognised but one of its tables does not fit. That error reaches
    // the caller and is not turned into an empty result.
    kelv::test::set_u32(bad, 64, 1000);
    EXPECT_EQ(error_of([&] { (void)road(kelv::test::course_file({{28, bad}}, 64)); }), "VXRW: checkpoint table out of range");
}

} // namespace

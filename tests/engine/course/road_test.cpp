/*
 * Feeds Road::parse with blocks made by the Vxrw builder and checks both what it reads and how it
 * reacts to damage. The builder's Layout reports where tables landed, so a test can overwrite one
 * field of otherwise sound bytes. Two reactions run through the tests: a bad main table throws a
 * FormatError with a fixed message, while bad links, checkpoint lists and grids are dropped and
 * the rest of the road stays usable. Later tests query the parsed road for heights and its centre
 * line, and the last one parses every shortened form of a full block.
 */
#include "engine/course/road.h"

#include "engine/base/error.h"
#include "tests/support/case_name.h"
#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>

namespace {

using torv::course::Road;
using kelv::test::CourseBytes;
using kelv::test::Vxrw;

// Turns the outcome of a parse into one string, so tests can compare success and failure alike.
// Only FormatError is caught; another exception type escapes and fails the test that called this.
std::string parse_error(const CourseBytes& bytes) {
    try {
        (void)Road::parse(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "no error";
}

// Two segments of two squares each, with walls, checkpoints, grid slots and a marker.
Vxrw sample_road() {
    // Four squares of side 10 in a row, split into two segments: segment 0 covers x 0 to 20 and
    // segment 1 covers x 20 to 40, each with six vertices and four triangles. Many index limits in
    // the tests below rest on these counts.
    Vxrw road = kelv::test::flat_vxrw(4, 1, 10.0f, 2);
    road.markers = {{7, 12.5f}};
    road.grid_slots = {{1, 2, 3, 0.5f}};
    road.wall_points = {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}};
    road.checkpoints = {{0, 0, 0, 10, 5, 1, 0, 0}};
    return road;
}

TEST(VxrwRoad, ShortOrForeignBlocksHaveABadHeader) {
    CourseBytes bytes = sample_road().bytes();
    // The header takes 96 bytes, so 95 is the longest block that must fail for its length alone.
    EXPECT_EQ(parse_error(CourseBytes(bytes.begin(), bytes.begin() + 95)), "VXRW: bad header");
    bytes[3] = 'X';
    EXPECT_EQ(parse_error(bytes), "VXRW: bad header");
}

// One kind of damage: the name becomes the test's name, damage patches sound bytes in place with
// the help of their layout, and message is the exact text the parse must then give.
struct TableCase {
    std::string name;
    std::function<void(CourseBytes&, const Vxrw::Layout&)> damage;
    std::string message;
};

class VxrwTables : public testing::TestWithParam<TableCase> {};

TEST_P(VxrwTables, DamageGivesItsMessage) {
    Vxrw::Layout layout;
    CourseBytes bytes = sample_road().bytes(&layout);
    // Proves the bytes sound before the damage, so the later message can come from nothing else.
    ASSERT_EQ(parse_error(bytes), "no error");
    GetParam().damage(bytes, layout);
    EXPECT_EQ(parse_error(bytes), GetParam().message);
}

// Far past the end of these small blocks, yet it fits both a 32-bit field and a signed 32-bit
// integer.
const std::size_t kEnd = 0x7FFFFFF0;
// Fields of the header sit at fixed offsets; those inside segments and triangles are found through
// the layout. The counts near 2^32 catch products taken in 32 bits: 0x10000001 segments of 64
// bytes come to 0x400000040, whose low half is 64, the size of a single segment. Index 6 is the
// first bad one for a segment of six vertices, and a vertex table 16 bytes before the end has no
// room for six.
INSTANTIATE_TEST_SUITE_P(
    Cases, VxrwTables,
    testing::Values(
        TableCase{"marker offset past the end", [](CourseBytes& b, const Vxrw::Layout&) { kelv::test::set_u32(b, 36, kEnd); },
                  "VXRW: marker table out of range"},
        TableCase{"marker count past the end", [](CourseBytes& b, const Vxrw::Layout&) { kelv::test::set_u16(b, 34, 0xFFFF); },
                  "VXRW: marker table out of range"},
        TableCase{"grid slot count near 2^32", [](CourseBytes& b, const Vxrw::Layout&) { kelv::test::set_u32(b, 40, 0xFFFFFFFF); },
                  "VXRW: grid table out of range"},
        TableCase{"segment count near 2^32", [](CourseBytes& b, const Vxrw::Layout&) { kelv::test::set_u32(b, 48, 0x10000001); },
                  "VXRW: segment table out of range"},
        TableCase{"wall point offset past the end", [](CourseBytes& b, const Vxrw::Layout&) { kelv::test::set_u32(b, 60, kEnd); },
                  "VXRW: wall point table out of range"},
        TableCase{"vertex table past the end",
                  [](CourseBytes& b, const Vxrw::Layout& l) { kelv::test::set_u32(b, l.segments + 64 + 4, static_cast<std::uint32_t>(b.size() - 16)); },
                  "VXRW: vertex table out of range"},
        TableCase{"triangle count past the end",
                  [](CourseBytes& b, const Vxrw::Layout& l) { kelv::test::set_u16(b, l.segments + 2, 0xFFFF); },
                  "VXRW: triangle table out of range"},
        TableCase{"checkpoint count past the end", [](CourseBytes& b, const Vxrw::Layout&) { kelv::test::set_u32(b, 64, 1000); },
                  "VXRW: checkpoint table out of range"},
        TableCase{"third index equals the vertex count",
                  [](CourseBytes& b, const Vxrw::Layout& l) { kelv::test::set_u16(b, l.triangle_tables[1] + 4, 6); },
                  "VXRW: triangle index out of range"},
        TableCase{"segment offset past the end",
                  [](CourseBytes& b, const Vxrw::Layout&) { kelv::test::set_u32(b, 52, static_cast<std::uint32_t>(b.size() + 42)); },
                  "VXRW: segment table out of range"}),
    [](const testing::TestParamInfo<TableCase>& info) { return kelv::test::case_name(info.param.name); });

TEST(VxrwRoad, ReadsEveryPartOfTheBlock) {
    Vxrw spec = sample_road();
    spec.base = 0x00401000;
    spec.head_int = -3;
    spec.head_real = 1234.5f;
    spec.head_real2 = 6.5f;
    spec.closed = 1;
    spec.lead_words = {11, 12, 13};
    spec.segments[0].vertices[1].word = 0xABCD1234;
    spec.segments[1].triangles[0].surface = 0x12345;
    // Both values need more than 16 bits, so the test can tell the full word from its low half:
    // 0x12345 is kept as it is and also given as 0x2345.
    spec.segments[1].triangles[0].flags = 0x6789A;
    const Road road = Road::parse(spec.bytes());
    EXPECT_EQ(road.base, 0x00401000u);
    EXPECT_EQ(road.head_int, -3);
    EXPECT_EQ(road.head_real, 1234.5f);
    EXPECT_EQ(road.head_real2, 6.5f);
    EXPECT_EQ(road.closed, 1);
    ASSERT_EQ(road.markers.size(), 1u);
    EXPECT_EQ(road.markers[0].code, 7u);
    EXPECT_EQ(road.markers[0].distance, 12.5f);
    ASSERT_EQ(road.grid_slots.size(), 1u);
    EXPECT_EQ(road.grid_slots[0].position.z, 3.0f);
    EXPECT_EQ(road.grid_slots[0].value, 0.5f);
    ASSERT_EQ(road.segments.size(), 2u);
    EXPECT_EQ(road.triangle_count(), 8u);
    const auto& s0 = road.segments[0];
    EXPECT_EQ(s0.vertices.size(), 6u);
    // vertex_words runs parallel to vertices: entry 1 is the extra word of vertex 1.
    EXPECT_EQ(s0.vertex_words[1], 0xABCD1234u);
    EXPECT_EQ(s0.min.x, 0.0f);
    EXPECT_EQ(s0.max.x, 20.0f);
    EXPECT_EQ(s0.max.z, 10.0f);
    EXPECT_EQ(s0.links, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(s0.link_count, 1);
    EXPECT_EQ(s0.link_a, 1);
    // Equal to the maximum of segment 0, because the segments meet at x 20 and each has its own
    // vertices there.
    EXPECT_EQ(road.segments[1].min.x, 20.0f);
    const auto& t = road.segments[1].triangles[0];
    EXPECT_EQ(t.surface, 0x12345u);
    EXPECT_EQ(t.surface16, 0x2345);
    EXPECT_EQ(t.flags16, 0x789A);
    EXPECT_EQ(road.lead_words, (std::vector<std::uint16_t>{11, 12, 13}));
    ASSERT_EQ(road.checkpoints.size(), 1u);
    EXPECT_EQ(road.checkpoints[0].distance, 5.0f);
    EXPECT_EQ(road.checkpoints[0].nx, 1.0f);
    EXPECT_TRUE(road.grid.xs.empty());
    EXPECT_TRUE(road.grid.cell_refs.empty());
}

TEST(VxrwRoad, AtMostTwentyLinksAndNoneToAMissingSegment) {
    Vxrw spec = sample_road();
    spec.segments[0].links = {1, 2, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The stored count is reported unchanged even though it exceeds the 20 links that are read.
    spec.segments[0].link_count = 25;
    const Road road = Road::parse(spec.bytes());
    EXPECT_EQ(road.segments[0].link_count, 25);
    ASSERT_EQ(road.segments[0].links.size(), 19u);  // 20 read, the link to segment 2 of 2 dropped
    // The survivors close up in order: entry 2 of the list moves to place 1 once the link to
    // segment 2 is gone, and entry 3, a 0, to place 2.
    EXPECT_EQ(road.segments[0].links[1], 1);
    EXPECT_EQ(road.segments[0].links[2], 0);
}

TEST(VxrwRoad, WallRunsCutThePolylines) {
    Vxrw spec = sample_road();
    spec.wall_points.clear();
    // A point that begins a run carries the run's length in its second word. Zero means no length
    // is given, and the run takes all points that remain.
    for (int i = 0; i < 5; ++i) spec.wall_points.push_back({{static_cast<float>(i), 0, 0}, 0});
    Road road = Road::parse(spec.bytes());
    ASSERT_EQ(road.walls.size(), 1u);
    EXPECT_EQ(road.walls[0].size(), 5u);
    spec.wall_points[0].second = 0xFFFF0002;  // only the low half counts
    road = Road::parse(spec.bytes());
    // The low half of 0xFFFF0002 is 2, so points 0 and 1 form the first run. Point 2 begins the
    // next, and its zero takes the remaining three.
    ASSERT_EQ(road.walls.size(), 2u);
    EXPECT_EQ(road.walls[0].size(), 2u);
    ASSERT_EQ(road.walls[1].size(), 3u);
    EXPECT_EQ(road.walls[1][0].x, 2.0f);
    spec.wall_points[2].second = 9;  // runs past the end: takes the rest
    road = Road::parse(spec.bytes());
    ASSERT_EQ(road.walls.size(), 2u);
    EXPECT_EQ(road.walls[1].size(), 3u);
}

TEST(VxrwRoad, CheckpointListsRunToTheNextVertexTable) {
    Vxrw spec = sample_road();
    spec.checkpoints.push_back({0, 0, 0, 10, 9, 1, 0, 0});
    // The road has two checkpoints, yet index 5 is expected back: list entries are not checked
    // against the checkpoint table, so code that follows them has to check the range itself.
    spec.segments[0].checkpoint_list = {1, 0, 5};
    spec.segments[1].checkpoint_list = {0};
    Vxrw::Layout layout;
    CourseBytes bytes = spec.bytes(&layout);
    Road road = Road::parse(bytes);
    EXPECT_EQ(road.segments[0].checkpoints, (std::vector<std::uint16_t>{1, 0, 5}));
    // Three words and the padding before segment 1's vertices.
    EXPECT_EQ(road.segments[0].checkpoint_words, (std::vector<std::uint16_t>{1, 0, 5, 0}));
    EXPECT_EQ(road.segments[1].checkpoints, (std::vector<std::uint16_t>{0}));
    // No vertex table follows the last segment's list, so a fixed window of eight words is kept
    // instead.
    ASSERT_EQ(road.segments[1].checkpoint_words.size(), 8u);
    EXPECT_EQ(road.segments[1].checkpoint_words[0], 0);

    // A count running past the block leaves the list empty and the parse goes on.
    kelv::test::set_u16(bytes, layout.segments + 64 + 20, 0xFFFF);
    road = Road::parse(bytes);
    EXPECT_TRUE(road.segments[1].checkpoints.empty());
    // The raw words do not depend on the count, so they survive when the list is refused.
    EXPECT_EQ(road.segments[1].checkpoint_words.size(), 8u);
    // The last list's 8 words must lie inside the block.
    kelv::test::set_u32(bytes, layout.segments + 64 + 16, static_cast<std::uint32_t>(bytes.size() - 8));
    // Eight 16-bit words need 16 bytes and only 8 are left, so none is kept, not even the four
    // that would fit.
    road = Road::parse(bytes);
    EXPECT_TRUE(road.segments[1].checkpoint_words.empty());
}

// Gives a grid of two cells side by side, since three x and two z breakpoints bound 2 by 1 cells.
// Cell 0 has one group with three items, one of them repeated; cell 1 has two groups of one item.
// That makes five references and three groups. The segment argument names the segment of cell 1's
// first group, which lets a test plant a bad one.
Vxrw::Grid grid_over(const Vxrw& road, std::uint16_t segment) {
    Vxrw::Grid grid;
    grid.xs = {0, 20, 40};
    grid.zs = {0, 10};
    grid.cells = {{{0, {0, 1, 0}}}, {{segment, {0}}, {1, {1}}}};
    (void)road;
    return grid;
}

TEST(VxrwRoad, GridsListTheirCellsReferencesAndGroups) {
    Vxrw spec = sample_road();
    spec.grid = grid_over(spec, 1);
    spec.second_grid = grid_over(spec, 0);
    const Road road = Road::parse(spec.bytes());
    EXPECT_EQ(road.grid.xs, (std::vector<float>{0, 20, 40}));
    EXPECT_EQ(road.grid.zs, (std::vector<float>{0, 10}));
    // Running starts with one entry more than there are cells: cell 0 owns references 0 to 2 and
    // cell 1 owns 3 and 4. cell_groups works the same way over the groups.
    EXPECT_EQ(road.grid.cell_refs, (std::vector<std::uint32_t>{0, 3, 5}));
    EXPECT_EQ(road.grid.cell_groups, (std::vector<std::uint32_t>{0, 1, 3}));
    ASSERT_EQ(road.grid.refs.size(), 5u);
    EXPECT_EQ(road.grid.refs[1].triangle, 1);
    EXPECT_EQ(road.grid.refs[3].segment, 1);
    ASSERT_EQ(road.grid.groups.size(), 3u);
    EXPECT_EQ(road.grid.groups[2].segment, 1);
    EXPECT_EQ(road.grid.groups[2].first, 4u);
    // The end is exclusive, so this last group holds reference 4 alone.
    EXPECT_EQ(road.grid.groups[2].end, 5u);
    EXPECT_EQ(road.second_grid.cell_refs, road.grid.cell_refs);
}

TEST(VxrwRoad, ABadGridIsEmptyAndTheOtherStays) {
    Vxrw spec = kelv::test::flat_vxrw(7, 1, 10.0f, 7);
    spec.wall_points = {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}};
    // Valid segments are 0 to 6. One bad group empties the whole grid, including cell 0, whose
    // group is sound.
    spec.grid = grid_over(spec, 7);  // names segment 7 of 7
    spec.second_grid = grid_over(spec, 6);
    Vxrw::Layout layout;
    CourseBytes bytes = spec.bytes(&layout);
    Road road = Road::parse(bytes);
    EXPECT_TRUE(road.grid.xs.empty());
    EXPECT_TRUE(road.grid.refs.empty());
    EXPECT_TRUE(road.grid.cell_groups.empty());
    EXPECT_EQ(road.second_grid.refs.size(), 5u);

    // nx of 1, and a grid offset of 0, give empty grids.
    kelv::test::set_u16(bytes, layout.second_grid + 4, 1);
    // One breakpoint bounds no cell, so at least two are needed along x.
    EXPECT_TRUE(Road::parse(bytes).second_grid.cell_refs.empty());
    // Restores the true count, so that the zero offset is the only fault in the next parse.
    kelv::test::set_u16(bytes, layout.second_grid + 4, 3);
    kelv::test::set_u32(bytes, 76, 0);
    EXPECT_TRUE(Road::parse(bytes).second_grid.cell_refs.empty());
    // A reference past the wall points.
    kelv::test::set_u32(bytes, 76, static_cast<std::uint32_t>(layout.second_grid));
    // Skips the grid's 8 byte head, five breakpoints (20 bytes), two cell entries (8 bytes) and
    // the 4 bytes that open the first group, to land on its first item. Item 2 is one past the two
    // wall points.
    kelv::test::set_u16(bytes, layout.second_grid + 8 + 20 + 8 + 4, 2);
    EXPECT_TRUE(Road::parse(bytes).second_grid.refs.empty());
}

// The first grid's items are triangles of their segment, the second's wall points of the road.
TEST(VxrwRoad, EachGridHoldsItsItemsToItsOwnTable) {
    Vxrw spec = sample_road();  // four triangles a segment, two wall points
    // Raises the wall points to six, so item 5 is valid as a wall point but not as one of a
    // segment's four triangles.
    for (float x : {20.0f, 30.0f, 40.0f, 50.0f}) spec.wall_points.push_back({{x, 0, 0}, 0});
    Vxrw::Grid walls;
    walls.xs = {0, 20, 40};
    walls.zs = {0, 10};
    walls.cells = {{{0, {0, 5}}}, {{1, {2}}}};
    spec.grid = grid_over(spec, 1);
    spec.second_grid = walls;
    const Road road = Road::parse(spec.bytes());
    ASSERT_EQ(road.second_grid.refs.size(), 3u);
    EXPECT_EQ(road.second_grid.refs[1].triangle, 5);
    EXPECT_EQ(road.grid.refs.size(), 5u);

    // Wall point 5 as a triangle is past its segment's four.
    spec.grid = walls;
    EXPECT_TRUE(Road::parse(spec.bytes()).grid.refs.empty());
    // Wall point 6 of six, and any wall item of a road without wall points.
    spec.grid = grid_over(spec, 1);
    spec.second_grid.cells = {{{0, {0, 6}}}, {{1, {2}}}};
    EXPECT_TRUE(Road::parse(spec.bytes()).second_grid.refs.empty());
    spec.second_grid = grid_over(spec, 0);
    spec.wall_points.clear();
    const Road bare = Road::parse(spec.bytes());
    // Without wall points no item of the second grid can be valid, while the first grid does not
    // depend on them and keeps its five references.
    EXPECT_TRUE(bare.second_grid.refs.empty());
    EXPECT_EQ(bare.grid.refs.size(), 5u);
}

TEST(VxrwRoad, CellsSharingOneListPastTheBudgetEmptyTheGrid) {
    Vxrw spec = sample_road();
    Vxrw::Grid grid;
    // 51 breakpoints on each axis bound 50 by 50 cells, the 2500 assigned below.
    for (int i = 0; i < 51; ++i) {
        grid.xs.push_back(static_cast<float>(i));
        grid.zs.push_back(static_cast<float>(i));
    }
    grid.cells.assign(2500, {});
    // Triangle 3 is the last of segment 0's four, so the items are valid and only their number can
    // empty the grid.
    grid.cells[0] = {{0, std::vector<std::uint16_t>(2000, 3)}};
    spec.grid = grid;
    spec.second_grid = grid_over(spec, 1);
    Vxrw::Layout layout;
    CourseBytes bytes = spec.bytes(&layout);
    // Every cell names the first cell's list: 5 million references from about 20 KB.
    const std::uint32_t table = kelv::test::get_u32(bytes, layout.grid);
    const std::uint32_t list = kelv::test::get_u32(bytes, table);
    for (std::size_t i = 0; i < 2500; ++i) kelv::test::set_u32(bytes, table + 4 * i, list);
    const Road road = Road::parse(bytes);
    EXPECT_TRUE(road.grid.refs.empty());
    EXPECT_TRUE(road.grid.cell_refs.empty());
    // The second grid is still read in full after the first one is refused for its size.
    EXPECT_EQ(road.second_grid.refs.size(), 5u);

    // Within the budget, shared lists are read for every cell that names them.
    for (std::size_t i = 0; i < 2500; ++i) kelv::test::set_u32(bytes, table + 4 * i, i < 40 ? list : list + 4004);
    const Road shared = Road::parse(bytes);
    // Cells from 40 on point 4004 bytes into the list, past its 4 byte opening and 2000 items of
    // two bytes, where no further group follows. Only the first 40 cells add references.
    EXPECT_EQ(shared.grid.refs.size(), 40u * 2000u);
    EXPECT_EQ(shared.grid.cell_refs[40], 80000u);
    // The empty cells still get their entries, each repeating the last start, so a lookup by cell
    // number works for all 2500.
    EXPECT_EQ(shared.grid.cell_refs[2500], 80000u);
}

TEST(VxrwRoad, SegmentsSharingVertexTablesPastTheBudgetAreOutOfRange) {
    Vxrw spec = kelv::test::flat_vxrw(1, 1, 10.0f);
    spec.segments[0].vertices.resize(1000);
    // Brings the road to 100 segments; the 99 new ones are empty until the loop below points them
    // at the first segment's table.
    for (int k = 0; k < 99; ++k) spec.segments.push_back({});
    Vxrw::Layout layout;
    CourseBytes bytes = spec.bytes(&layout);
    for (std::size_t k = 1; k < 100; ++k) {
        // Count and offset are each in range, so only the total can be refused: 100 segments of
        // 1000 vertices are 100000 vertices from one table of 1000.
        kelv::test::set_u16(bytes, layout.segments + 64 * k, 1000);
        kelv::test::set_u32(bytes, layout.segments + 64 * k + 4, static_cast<std::uint32_t>(layout.vertex_tables[0]));
    }
    // Unlike an oversized grid, which is emptied, this stops the whole parse.
    EXPECT_EQ(parse_error(bytes), "VXRW: vertex table out of range");
    // Leaves segments 0 to 19 sharing the table, 20000 vertices in all, which is accepted.
    for (std::size_t k = 20; k < 100; ++k) kelv::test::set_u16(bytes, layout.segments + 64 * k, 0);
    EXPECT_EQ(Road::parse(bytes).segments[19].vertices.size(), 1000u);
}

TEST(VxrwRoad, PointerMaskMarksSlotWordsHoldingOffsets) {
    Vxrw spec = kelv::test::flat_vxrw(1, 1, 10.0f);
    spec.grid_slots = {{1, 2, 3, 4}};
    Vxrw::Layout layout;
    CourseBytes bytes = spec.bytes(&layout);
    ASSERT_EQ(layout.grid_slots, 96u);
    ASSERT_EQ(layout.segments, 112u);
    Road road = Road::parse(bytes);
    // Words count from the slot table at 96, so the segment record at 112 begins with word 4.
    // Words 5, 6 and 8 are its fields at 4, 8 and 16 bytes, which hold offsets; the slot's own
    // four floats are not marked.
    EXPECT_EQ(road.slot_pointer_mask, (1u << 5) | (1u << 6) | (1u << 8));
    EXPECT_EQ(road.slot_words[0], std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(road.slot_words[5], layout.vertex_tables[0]);
    // The window is 32 words long whatever the slot count: word 31 lies 124 bytes past its start.
    EXPECT_EQ(road.slot_words[31], kelv::test::get_u32(bytes, 96 + 124));

    // With the slot table over the header (no slots), the header positions are marked, the
    // pair offsets only when their counts are set.
    kelv::test::set_u32(bytes, 44, 32);
    kelv::test::set_u32(bytes, 88, 1);
    road = Road::parse(bytes);
    // With the window at byte 32, bit n stands for byte 32 + 4n: bit 1 is the marker offset at 36,
    // bit 5 the segment offset at 52, bit 11 the second grid's offset at 76. Bit 15, byte 92, is
    // set because the count at 88 was made 1.
    const std::uint32_t header = (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 15);
    EXPECT_EQ(road.slot_pointer_mask & 0xFFFFu, header);
    EXPECT_EQ(road.slot_words[1], 96u);
}

TEST(VxrwRoad, PointerMaskCountsCellEntriesOfRejectedGridsWithoutWalkingThem) {
    Vxrw spec = sample_road();
    spec.grid = grid_over(spec, 1);
    Vxrw::Layout layout;
    CourseBytes bytes = spec.bytes(&layout);
    const std::uint32_t table = kelv::test::get_u32(bytes, layout.grid);
    // Slot table 8 bytes before the cell table; no slots so any offset is in range.
    kelv::test::set_u32(bytes, 40, 0);
    kelv::test::set_u32(bytes, 44, table - 8);
    Road road = Road::parse(bytes);
    // The window starts two words before the cell table, so the table's two entries are words 2
    // and 3. Word 4 already belongs to a cell's list and is no offset.
    EXPECT_EQ(road.slot_pointer_mask & (0x3u << 2), 0x3u << 2);
    EXPECT_EQ(road.slot_pointer_mask & (1u << 4), 0u);
    // 30000 x 30000 breakpoints: the grid is rejected but its billion entries still count.
    kelv::test::set_u16(bytes, layout.grid + 4, 30000);
    kelv::test::set_u16(bytes, layout.grid + 6, 30000);
    road = Road::parse(bytes);
    EXPECT_TRUE(road.grid.xs.empty());
    // Words 2 to 31 all fall inside the claimed cell table, so after the shift the 30 remaining
    // bits are set. The mask has to come from the table's range, as a walk over the entries would
    // leave the block.
    EXPECT_EQ(road.slot_pointer_mask >> 2, 0x3FFFFFFFu);
}

// Two triangles with the same outline in x and z, one at height 2 with flags 21 and one at height
// 5 with flags 22, so the flags tell which surface answered.
Vxrw two_storeys() {
    Vxrw road;
    Vxrw::Segment seg;
    seg.vertices = {{0, 2, 0}, {10, 2, 0}, {0, 2, 10}, {0, 5, 0}, {10, 5, 0}, {0, 5, 10}};
    seg.triangles = {{0, 1, 2, 0, 21}, {3, 4, 5, 0, 22}};
    road.segments.push_back(seg);
    return road;
}

TEST(VxrwRoad, HeightIsTheHighestSurfaceUnderTheCeiling) {
    const Road road = Road::parse(two_storeys().bytes());
    std::uint32_t flags = 0;
    // A ceiling of 4 rules out the surface at 5 and leaves the lower one; the flags must come from
    // the triangle that won.
    EXPECT_EQ(road.height_at(2, 2, 4, &flags), 2.0f);
    EXPECT_EQ(flags, 21u);
    EXPECT_EQ(road.height_at(2, 2, 1e30f, &flags), 5.0f);
    EXPECT_EQ(flags, 22u);
    // Both surfaces lie above a ceiling of 1, so there is no height. The flags pointer may be left
    // out.
    EXPECT_EQ(road.height_at(2, 2, 1), std::nullopt);
    EXPECT_EQ(road.height_at(9, 9, 1e30f), std::nullopt);          // inside the bounds, outside both
    EXPECT_EQ(road.height_at(-1, 2, 1e30f), std::nullopt);         // outside the segment's bounds
    EXPECT_EQ(road.height_at(std::nanf(""), 2, 1e30f), std::nullopt);
}

TEST(VxrwRoad, CentreLineFollowsTheCheckpointsByDistance) {
    Vxrw spec = kelv::test::flat_vxrw(4, 2, 10.0f, 2, 0, 0, 0.5f, 0.0f, 1.0f);
    // A road without checkpoints has an empty centre line.
    EXPECT_TRUE(Road::parse(spec.bytes()).centre_line().empty());
    // Stored out of order: the fifth value is the distance, here 20, 10 and 30, and the line must
    // come out as 10, 20, 30.
    spec.checkpoints = {{30, 0, 30, 20, 20, 0, 0, 0}, {10, 0, 10, 20, 10, 0, 0, 0}, {100, 0, 100, 20, 30, 0, 0, 0}};
    const auto line = Road::parse(spec.bytes()).centre_line();
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[0].x, 10.0f);
    EXPECT_EQ(line[0].z, 10.0f);
    // The checkpoint's own y is 0, so the height is taken from the road, which slopes as 0.5 x +
    // 1: 6 at x 10 and 16 at x 30.
    EXPECT_FLOAT_EQ(line[0].y, 6.0f);
    EXPECT_EQ(line[1].x, 30.0f);
    EXPECT_FLOAT_EQ(line[1].y, 16.0f);
    EXPECT_EQ(line[2].x, 100.0f);
    EXPECT_EQ(line[2].y, 0.0f);  // off the road
}

} // namespace

namespace {

// Every prefix of a block with every part present either parses or gives a reader message;
// none holds more than the prefix can.
TEST(VxrwRoad, EveryCutFailsOrParsesWithinTheCut) {
    Vxrw spec = sample_road();
    spec.lead_words = {1, 2};
    spec.segments[0].checkpoint_list = {0};
    spec.grid = grid_over(spec, 1);
    spec.second_grid = grid_over(spec, 0);
    const CourseBytes bytes = spec.bytes();
    int parsed = 0;
    // Stops one byte short of the full block, which is parsed separately at the end.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const CourseBytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            const Road road = Road::parse(part);
            ++parsed;
            // A grid item takes two bytes and no list is shared here, so the references can never
            // outnumber the bytes. The next line does the same for triangles at 16 bytes each.
            EXPECT_LE(road.grid.refs.size() + road.second_grid.refs.size(), cut);
            EXPECT_LE(road.triangle_count() * 16, cut);
        } catch (const torv::FormatError& e) {
            const std::string message = e.what();
            // A cut may be noticed by a table check or by the byte reader itself, hence the two
            // accepted forms of message.
            EXPECT_TRUE(message.rfind("VXRW: ", 0) == 0 || message == "read past end of buffer") << cut << ": " << message;
        }
    }
    // Only the cuts that drop part of the grids' lists still parse.
    EXPECT_GT(parsed, 0);
    EXPECT_NO_THROW((void)Road::parse(bytes));
}

} // namespace

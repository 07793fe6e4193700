/*
 * Builds gadget and road blocks in memory, passes them to Gadgets::parse and checks the kinds,
 * model bytes and placements that come out; the last test compares Gadgets::rotation with a Python
 * script. Most broken inputs are valid blocks with one field overwritten at a fixed offset. Two
 * outcomes are kept apart: a kind count or placement list that runs outside its block throws a
 * FormatError, while a missing block, an unknown tag, or an unusable models offset or layout index
 * reads as empty.
 */
#include "game/race/scenery/gadgets.h"

#include "engine/base/error.h"
#include "tests/support/gadget_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelv::race::Gadgets;
using namespace kelv::test;

CourseBytes models_block() {
    CourseBytes m = bytes_of("MDLS");
    m.resize(16, 0);
    return m;
}

// The float values are exact binary fractions, so the tests can compare them without a tolerance.
Gdgt two_kinds() {
    Gdgt g;
    GadgetKindRecord cone;
    cone.type = 7;
    cone.flags = 1;
    cone.part_count = 3;
    cone.inertia = {0.5f, 0.25f, 0.125f};
    cone.parts = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}};
    cone.radius = 0.75f;
    cone.mass = 2;
    GadgetKindRecord board;
    board.type = 200;
    board.flags = 2;
    g.kinds = {cone, board};
    g.models = models_block();
    return g;
}

GadgetPlacementRecord at(std::int32_t kind, float x) { return {kind, {x, 1, 2}, {0.1f, 0.2f, 0.3f}}; }

TEST(Gadgets, ReadsKindsModelsAndRoadPlacements) {
    const CourseBytes gdgt = two_kinds().bytes();
    Rnw4Tables tables;
    tables.placements = {at(0, 5), at(1, 6), at(-1, 7), at(2, 8)};
    const CourseBytes road = rnw4_with_tables(flat_road(1, 1, 8), tables);
    const Gadgets g = Gadgets::parse(gdgt, road, -1);
    ASSERT_EQ(g.kinds.size(), 2u);
    EXPECT_EQ(g.kinds[0].type, 7);
    EXPECT_EQ(g.kinds[0].flags, 1);
    EXPECT_EQ(g.kinds[0].part_count, 3);
    EXPECT_EQ(g.kinds[0].inertia, (Gadgets::V3{0.5f, 0.25f, 0.125f}));
    ASSERT_EQ(g.kinds[0].parts.size(), 3u);
    EXPECT_EQ(g.kinds[0].parts[1], (Gadgets::V3{0.5f, 0, 0}));
    EXPECT_EQ(g.kinds[0].radius, 0.75f);
    EXPECT_EQ(g.kinds[0].mass, 2.0f);
    // A type of 200 has to stay 200, where a signed byte would give -56.
    EXPECT_EQ(g.kinds[1].type, 200);
    EXPECT_EQ(g.kinds[1].part_count, 0);
    ASSERT_EQ(g.models.size(), 16u);
    // The 32 header bytes and two records of 160 come first. The equal addresses show that models
    // points into the caller's bytes, so gdgt has to outlive any use of it.
    EXPECT_EQ(g.models.data(), gdgt.data() + 32 + 2 * 160);
    // Kind indices outside the kinds stay in the list.
    ASSERT_EQ(g.placements.size(), 4u);
    EXPECT_EQ(g.road_placement_count, 4u);
    EXPECT_EQ(g.placements[2].kind, -1);
    EXPECT_EQ(g.placements[3].kind, 2);
    EXPECT_EQ(g.placements[1].position, (Gadgets::V3{6, 1, 2}));
    EXPECT_EQ(g.placements[1].angles, (Gadgets::V3{0.1f, 0.2f, 0.3f}));
}

TEST(Gadgets, PartCountAboveEightReadsEight) {
    Gdgt g;
    GadgetKindRecord k;
    // The count is cut to the eight parts read from a record, so part_count and parts.size() agree
    // and a loop up to part_count stays in range.
    k.part_count = 12;
    for (int i = 0; i < 8; ++i) k.parts.push_back({static_cast<float>(i), 0, 0});
    g.kinds = {k};
    const Gadgets out = Gadgets::parse(g.bytes(), {}, -1);
    EXPECT_EQ(out.kinds[0].part_count, 8);
    ASSERT_EQ(out.kinds[0].parts.size(), 8u);
    EXPECT_EQ(out.kinds[0].parts[7][0], 7.0f);
}

void expect_error(const CourseBytes& gdgt, const CourseBytes& road, std::int32_t layout, const std::string& message) {
    try {
        Gadgets::parse(gdgt, road, layout);
        // Without this, a parse that returns normally would pass unnoticed. An exception of
        // another type is not caught here and fails the test through gtest.
        ADD_FAILURE() << "no error, wanted " << message;
    } catch (const torv::FormatError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(Gadgets, KindCountsOutsideTheBlockFail) {
    Gdgt many;
    many.kinds.resize(65);
    expect_error(many.bytes(), {}, -1, "GDGT: kinds outside the block");
    Gdgt short_block = two_kinds();
    short_block.models.clear();
    // The count says three while only two records are present. The 0xFFFFFFFF tried next would be
    // -1 as a signed number and slip under an upper limit.
    short_block.kind_count = 3;
    expect_error(short_block.bytes(), {}, -1, "GDGT: kinds outside the block");
    short_block.kind_count = 0xFFFFFFFF;
    expect_error(short_block.bytes(), {}, -1, "GDGT: kinds outside the block");
    Gdgt exact = two_kinds();
    // A block that ends exactly after its last record, at 32 + 2 x 160 = 352 bytes, is accepted.
    exact.models.clear();
    EXPECT_EQ(Gadgets::parse(exact.bytes(), {}, -1).kinds.size(), 2u);
}

TEST(Gadgets, ModelOffsetMustLieAfterTheHeaderAndInside) {
    struct Case {
        std::int64_t offset;
        bool models;
    };
    // The models sit at 32. Offsets 31 and 0 fall in the header, 36 finds zeros instead of the
    // tag, and 0xFFFFFFFC + 4 would wrap to 0 in 32 bits and seem to lie inside.
    for (const Case c : {Case{32, true}, Case{31, false}, Case{0, false}, Case{36, false}, Case{0xFFFFFFFC, false}}) {
        Gdgt g;
        g.models = models_block();  // from 32, 16 bytes
        g.models_offset = c.offset;
        const CourseBytes bytes = g.bytes();
        EXPECT_EQ(Gadgets::parse(bytes, {}, -1).models.empty(), !c.models) << c.offset;
    }
    // "MDLS" in the header's unread bytes at 24 is still before 32.
    Gdgt inside;
    inside.models = models_block();
    inside.models_offset = 24;
    CourseBytes header_tag = inside.bytes();
    for (int i = 0; i < 4; ++i) header_tag[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>("MDLS"[i]);
    EXPECT_TRUE(Gadgets::parse(header_tag, {}, -1).models.empty());
    // "MDLS" as the last four bytes: the offset + 4 is not below the length.
    Gdgt tail;
    tail.models = bytes_of("MDLS");
    // Here 32 + 4 equals the length of 36, so even a correct tag is refused.
    EXPECT_TRUE(Gadgets::parse(tail.bytes(), {}, -1).models.empty());
}

TEST(Gadgets, MissingOrForeignGdgtStillReadsPlacements) {
    Rnw4Tables tables;
    tables.placements = {at(0, 1)};
    const CourseBytes road = rnw4_with_tables(flat_road(1, 1, 8), tables);
    CourseBytes other = two_kinds().bytes();
    other[0] = 'X';
    CourseBytes short_gdgt = bytes_of("GDGT");
    // The tag is right, but the block is one byte short of the 32 byte header.
    short_gdgt.resize(31, 0);
    for (const CourseBytes& gdgt : {CourseBytes{}, other, short_gdgt}) {
        const Gadgets g = Gadgets::parse(gdgt, road, -1);
        EXPECT_TRUE(g.kinds.empty());
        EXPECT_TRUE(g.models.empty());
        EXPECT_EQ(g.placements.size(), 1u);
    }
}

TEST(Gadgets, PlacementListPastTheRoadFails) {
    Rnw4Tables tables;
    tables.placements = {at(0, 1), at(0, 2)};
    CourseBytes road = rnw4_with_tables(flat_road(1, 1, 8), tables);
    // Offset 68 holds the number of placements and 112 the start of their list. The count goes
    // back to 2 before the start is changed, so that just one of them is wrong at a time.
    set_u16(road, 68, 0xFFFF);
    expect_error({}, road, -1, "the road's gadgets outside the block");
    set_u16(road, 68, 2);
    set_u32(road, 112, 0xFFFFFFF0);  // the sum in 64 bits
    expect_error({}, road, -1, "the road's gadgets outside the block");
    const CourseBytes vxrw = vxrw_with_tables({at(0, 1)}, {});
    CourseBytes cut(vxrw.begin(), vxrw.end() - 1);
    expect_error({}, cut, -1, "the road's gadgets outside the block");
}

TEST(Gadgets, LayoutPlacementsFollowTheRoadsOwn) {
    Rnw4Tables tables;
    tables.placements = {at(0, 1), at(0, 2)};
    tables.sections.resize(2);
    tables.sections[0].gadgets = {at(1, 10)};
    tables.sections[1].gadgets = {at(1, 20), at(0, 21), at(5, 22)};
    const CourseBytes road = rnw4_with_tables(flat_road(1, 1, 8), tables);
    const CourseBytes gdgt = two_kinds().bytes();

    const Gadgets one = Gadgets::parse(gdgt, road, 1);
    // The road's own two come first, then the three of section 1; road_placement_count stays 2 and
    // marks where the layout's begin.
    ASSERT_EQ(one.placements.size(), 5u);
    EXPECT_EQ(one.road_placement_count, 2u);
    EXPECT_EQ(one.placements[2].position[0], 20.0f);
    EXPECT_EQ(one.placements[4].kind, 5);
    EXPECT_EQ(Gadgets::parse(gdgt, road, 0).placements.size(), 3u);
    for (const std::int32_t layout : {-1, 2, 3, std::numeric_limits<std::int32_t>::min()}) {
        const Gadgets g = Gadgets::parse(gdgt, road, layout);
        EXPECT_EQ(g.placements.size(), 2u) << layout;
        EXPECT_EQ(g.road_placement_count, 2u) << layout;
    }
    // A layout table that the road cannot hold adds nothing: a table offset near 2^32 (the
    // sum in 64 bits), and a layout count past the table's end.
    CourseBytes far = road;
    set_u32(far, 156, 0xFFFFFFF0);
    EXPECT_EQ(Gadgets::parse(gdgt, far, 1).placements.size(), 2u);
    CourseBytes counted = road;
    set_u16(counted, 84, 0xFFFF);
    // This is the number of whole 32 byte entries from the table's start to the end of the road,
    // so entry `past` cannot fit. With the count raised to 0xFFFF the index is below the count,
    // and only the length can rule it out.
    const std::int32_t past = static_cast<std::int32_t>((road.size() - get_u32(road, 156)) / 32);
    EXPECT_EQ(Gadgets::parse(gdgt, counted, past).placements.size(), 2u);
    // A layout at the count is outside even when the table holds more entries.
    Rnw4Tables three = tables;
    three.sections.push_back(tables.sections[0]);
    CourseBytes hidden = rnw4_with_tables(flat_road(1, 1, 8), three);
    EXPECT_EQ(Gadgets::parse(gdgt, hidden, 2).placements.size(), 3u);
    // Lowering the count hides the third entry, whose one gadget made the total 3 just before.
    set_u16(hidden, 84, 2);
    EXPECT_EQ(Gadgets::parse(gdgt, hidden, 2).placements.size(), 2u);
    // A layout list that runs past the road fails like the road's own.
    CourseBytes long_list = road;
    // Skips one 32 byte entry to reach layout 1 and overwrites the list count at its byte 12. An
    // unusable table is ignored, but a bad list in a valid entry throws.
    set_u16(long_list, get_u32(road, 156) + 32 + 12, 0x7FFF);
    expect_error(gdgt, long_list, 1, "the road's gadgets outside the block");
}

TEST(Gadgets, VxrwRoadGivesItsList) {
    const CourseBytes road = vxrw_with_tables({at(1, 3), at(0, 4), at(9, 5)}, {});
    const Gadgets g = Gadgets::parse(two_kinds().bytes(), road, 0);
    ASSERT_EQ(g.placements.size(), 3u);
    EXPECT_EQ(g.road_placement_count, 3u);
    EXPECT_EQ(g.placements[0].kind, 1);
    EXPECT_EQ(g.placements[2].position[0], 5.0f);
    // Other road bytes give nothing.
    CourseBytes other = road;
    other[0] = 'Q';
    EXPECT_TRUE(Gadgets::parse({}, other, -1).placements.empty());
    // The tag is right, but 95 bytes are too few to be read as a road, which gives an empty list
    // and no error.
    CourseBytes short_road(road.begin(), road.begin() + 95);
    EXPECT_TRUE(Gadgets::parse({}, short_road, -1).placements.empty());
}

TEST(Gadgets, RotationMatchesAnOutsideTranscription) {
    if (!require_program("python3")) return;
    const std::vector<Gadgets::V3> angles{{0, 0, 0},          {0.5f, 0, 0},       {0, 0.5f, 0},        {0, 0, 0.5f},
                                          {0.1f, 0.2f, 0.3f}, {1.5707964f, 1, 2}, {3, 4.5f, 6.2f},     {-1, -2, -3},
                                          {6.283185f, 0.7f, 5.9f}, {0.3f, 2.9f, 1.1f}, {4.7f, 3.3f, 0.05f}};
    TempDir dir;
    {
        std::ofstream in(dir / "angles.txt");
        // Nine significant digits bring a float back exactly, so the script works on the same
        // angles. The enclosing block closes the file before the script reads it.
        in.precision(9);
        for (const auto& a : angles) in << a[0] << ' ' << a[1] << ' ' << a[2] << '\n';
    }
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/rotation.py";
    ASSERT_EQ(run_command("python3 " + script + " < " + (dir / "angles.txt").string() + " > " +
                          (dir / "rows.txt").string()),
              0);
    std::istringstream rows(read_file(dir / "rows.txt"));
    for (const auto& a : angles) {
        const auto r = Gadgets::rotation(a);
        for (int i = 0; i < 9; ++i) {
            double want = 0;
            // The output is read as nine numbers per angle set, in the order the sets were
            // written; a missing number stops the test.
            ASSERT_TRUE(rows >> want);
            EXPECT_NEAR(r[i], want, 2e-6) << a[0] << ' ' << a[1] << ' ' << a[2] << " element " << i;
        }
    }
}

} // namespace

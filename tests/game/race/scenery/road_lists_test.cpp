/*
 * Builds small course sections in memory, in the VXRW and RNW4 layouts, and checks what road_list
 * and road_sections read back. The damaged cases patch counts and offsets in the built bytes or
 * trim the end, so the positions written here must match the layout the support builders produce.
 * Bad input is expected to give an empty or shortened result.
 */
#include "game/race/scenery/road_lists.h"

#include "tests/support/gadget_files.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace kelv::race;
using namespace kelv::test;
using Values = std::vector<std::uint32_t>;

// Quarter steps are exact in a float, so results can be compared with EXPECT_EQ, and four
// different values reveal swapped fields.
std::array<float, 4> place(float i) { return {i, i + 0.25f, i + 0.5f, i + 0.75f}; }

std::vector<std::array<float, 4>> places(int n, float from = 0) {
    std::vector<std::array<float, 4>> out;
    for (int i = 0; i < n; ++i) out.push_back(place(from + static_cast<float>(i)));
    return out;
}

TEST(RoadList, VxrwGivesTheKindTwoValuesOfTheNumberInOrder) {
    // Only rows starting with 2 count, and their middle number must equal the list asked for: 55
    // and 66 are left out of list 0 although their middle number is 0.
    const CourseBytes road = vxrw_with_tables(
        {}, {{2, 0, 11}, {2, 1, 99}, {3, 0, 55}, {2, 0, 12}, {1, 0, 66}, {2, 0, 13}, {2, 1, 98}});
    EXPECT_EQ(road_list(road, 0), (Values{11, 12, 13}));
    EXPECT_EQ(road_list(road, 1), (Values{99, 98}));
    EXPECT_TRUE(road_list(road, 2).empty());
    // A table running past the section gives nothing; never the RNW4 reading.
    CourseBytes cut(road.begin(), road.end() - 1);
    EXPECT_TRUE(road_list(cut, 0).empty());
}

TEST(RoadList, Rnw4ListsOfOneTo256Values) {
    Values big(257), full(256);
    for (std::uint32_t i = 0; i < 257; ++i) big[i] = i;
    for (std::uint32_t i = 0; i < 256; ++i) full[i] = 1000 + i;
    Rnw4Tables tables;
    // 256 values is the longest list accepted; 257 gives nothing instead of being cut, and the
    // list after it still reads.
    tables.lists = {{7, 8, 9}, {}, big, full};
    const CourseBytes road = rnw4_with_tables(flat_road(1, 1, 8), tables);
    EXPECT_EQ(road_list(road, 0), (Values{7, 8, 9}));
    EXPECT_TRUE(road_list(road, 1).empty());
    EXPECT_TRUE(road_list(road, 2).empty());
    EXPECT_EQ(road_list(road, 3), full);
    EXPECT_TRUE(road_list(road, 4).empty());
    // Values past the section, and a table offset near 2^32.
    CourseBytes far = road;
    const std::uint32_t table = get_u32(road, 88);
    // In 32 bits, 0xFFFFFFFC plus the 12 bytes of three values wraps to 8, which would look in
    // range.
    set_u32(far, table + 4, 0xFFFFFFFC);
    EXPECT_TRUE(road_list(far, 0).empty());
    set_u32(far, 88, 0xFFFFFFF8);
    EXPECT_TRUE(road_list(far, 0).empty());
}

TEST(RoadList, ShortOrForeignSectionsGiveNothing) {
    CourseBytes rnw4 = bytes_of("RNW4");
    // The table offset takes four bytes from 88, so 91 bytes is one too few.
    rnw4.resize(91, 0);
    EXPECT_TRUE(road_list(rnw4, 0).empty());
    CourseBytes other = bytes_of("ABCD");
    other.resize(200, 0);
    set_u16(other, 56, 1);
    EXPECT_TRUE(road_list(other, 0).empty());
}

TEST(RoadSections, ReadValuesAndPlaceLists) {
    Rnw4Tables tables;
    RoadSectionRecord s;
    s.first = 1.5f;
    s.second = 250;
    s.first_places = places(2);
    // Of places 100 to 119 only the first 16 are kept, so the last is 115 and its z is 115.5.
    s.second_places = places(20, 100);
    tables.sections = {s, RoadSectionRecord{}};
    const auto sections = road_sections(rnw4_with_tables(flat_road(1, 1, 8), tables));
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].first, 1.5f);
    EXPECT_EQ(sections[0].second, 250.0f);
    ASSERT_EQ(sections[0].first_places.size(), 2u);
    EXPECT_EQ(sections[0].first_places[1].x, 1.0f);
    EXPECT_EQ(sections[0].first_places[1].heading, 1.75f);
    ASSERT_EQ(sections[0].second_places.size(), 16u);
    EXPECT_EQ(sections[0].second_places[15].z, 115.5f);
    EXPECT_TRUE(sections[1].first_places.empty());
}

TEST(RoadSections, PlaceListRunningPastTheSectionIsCut) {
    Rnw4Tables tables;
    RoadSectionRecord s;
    s.first_places = places(1);
    tables.sections = {s};
    CourseBytes road = rnw4_with_tables(flat_road(1, 1, 8), tables);
    // Point the first list at the last 40 bytes: two whole places and half of a third.
    const std::uint32_t table = get_u32(road, 156);
    // The counts written, 5 and 3, both exceed the two 16-byte places that fit in 40 bytes, so the
    // section end sets the limit.
    set_u16(road, table + 10, 5);
    set_u32(road, table + 24, static_cast<std::uint32_t>(road.size() - 40));
    set_u32(road, table + 16, 0xFFFFFFF0);
    set_u16(road, table + 14, 3);
    const auto sections = road_sections(road);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].first_places.size(), 2u);
    EXPECT_TRUE(sections[0].second_places.empty());
}

TEST(RoadSections, CountsOutsideOneToSixtyFourOrOtherRoadsGiveNone) {
    Rnw4Tables tables;
    // Too many sections drops the whole table, unlike a long place list, which is cut.
    tables.sections.resize(65);
    EXPECT_TRUE(road_sections(rnw4_with_tables(flat_road(1, 1, 8), tables)).empty());
    tables.sections.resize(64);
    EXPECT_EQ(road_sections(rnw4_with_tables(flat_road(1, 1, 8), tables)).size(), 64u);
    tables.sections.clear();
    EXPECT_TRUE(road_sections(rnw4_with_tables(flat_road(1, 1, 8), tables)).empty());
    // A table that does not fit.
    tables.sections.resize(2);
    CourseBytes road = rnw4_with_tables(flat_road(1, 1, 8), tables);
    road.resize(road.size() - 1);
    EXPECT_TRUE(road_sections(road).empty());
    EXPECT_TRUE(road_sections(vxrw_with_tables({}, {{2, 0, 1}})).empty());
}

} // namespace

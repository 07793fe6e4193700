/*
 * Checks how a course file's leading table of 48 offsets becomes numbered sections, and what is
 * then built from those sections. Byte buffers are either patched by hand with set_u32, where
 * exact offsets matter, or assembled by the course_file helper from a map of section number to
 * content. CourseFile::parse comes first; its result feeds the driver sets together with the same
 * bytes, and decides the scenery slot on its own. load_course starts from the raw bytes instead.
 * Malformed input has to surface as a FormatError, whose exact text is compared.
 */
#include "engine/course/course_file.h"

#include "engine/base/error.h"
#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using torv::course::CourseFile;
using torv::course::DriverSets;
using torv::course::SceneryView;
using kelv::test::CourseBytes;

// Turns success and failure into one string, so a single comparison covers both. Other exception
// types pass through and fail the test.
std::string parse_error(const CourseBytes& bytes) {
    try {
        (void)CourseFile::parse(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "no error";
}

TEST(EngineCourseFile, TableBoundsAndOrder) {
    // 48 offsets of four bytes take 192 bytes, so 191 is one short; at 192 the table fits and its
    // zero offsets count as unused entries.
    EXPECT_EQ(parse_error(CourseBytes(191, 0)), "course: file too small");
    EXPECT_TRUE(CourseFile::parse(CourseBytes(192, 0)).sections.empty());
    CourseBytes bytes(256, 0);
    // Bytes 12 and 20 hold entries 3 and 5. Both offsets lie between the table's end and the
    // file's end, so only their falling order, 200 then 196, can be refused.
    kelv::test::set_u32(bytes, 12, 200);
    kelv::test::set_u32(bytes, 20, 196);
    EXPECT_EQ(parse_error(bytes), "course: bad section offset");
    // Cleared so that entry 0 alone causes the next two errors: 191 is inside the table, 257 is
    // one past the 256 bytes.
    kelv::test::set_u32(bytes, 12, 0);
    kelv::test::set_u32(bytes, 20, 0);
    kelv::test::set_u32(bytes, 0, 191);
    EXPECT_EQ(parse_error(bytes), "course: bad section offset");
    kelv::test::set_u32(bytes, 0, 257);
    EXPECT_EQ(parse_error(bytes), "course: bad section offset");
}

TEST(EngineCourseFile, TheSharedTableReaderLeavesOrderAndSizesToItsUsers) {
    // Entries 1, 2 and 4 of a 48-entry table, the second out of order; the 49th word (an
    // offset of a longer table) is not read.
    CourseBytes bytes(212, 0);
    kelv::test::set_u32(bytes, 4, 204);
    kelv::test::set_u32(bytes, 8, 196);
    kelv::test::set_u32(bytes, 16, 212);
    kelv::test::set_u32(bytes, 192, 9);
    for (std::size_t i = 0; i < 4; ++i) bytes[196 + i] = static_cast<std::uint8_t>("Ab~d"[i]);
    bytes[204] = 'X';
    const auto table = torv::course::read_section_table(bytes, 48);
    ASSERT_EQ(table.size(), 3u);
    const std::vector<std::tuple<int, std::uint32_t, std::string>> expected{{1, 204, ""}, {2, 196, "Ab~d"}, {4, 212, ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table[i].number, std::get<0>(expected[i])) << i;
        EXPECT_EQ(table[i].offset, std::get<1>(expected[i])) << i;
        EXPECT_EQ(table[i].tag, std::get<2>(expected[i])) << i;
        // Sizes stay 0 because they depend on the next offset, and this reader accepts offsets in
        // falling order.
        EXPECT_EQ(table[i].size, 0u) << i;
    }
    // The engine's rule refuses the order; a longer table is too long for these bytes' offsets.
    EXPECT_EQ(parse_error(bytes), "course: bad section offset");
    // 52 entries take 208 bytes, which fit in 212, so the size check passes and the offsets are
    // what fails.
    try {
        (void)torv::course::read_section_table(bytes, 52);
        // ADD_FAILURE lets the test go on to the 54-entry case, where FAIL would return at once.
        ADD_FAILURE() << "a 52-entry table reads offset 196 inside itself";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "course: bad section offset");
    }
    try {
        (void)torv::course::read_section_table(bytes, 54);
        ADD_FAILURE() << "a 54-entry table does not fit in 212 bytes";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "course: file too small");
    }
}

TEST(EngineCourseFile, SectionsSizesAndTags) {
    CourseBytes bytes(192, 0);
    const auto append = [&](const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); };
    kelv::test::set_u32(bytes, 4 * 2, 192);
    kelv::test::set_u32(bytes, 4 * 3, 192);  // equal offsets: the first gets size 0
    append("Vls0abcd");
    // Entry 9 runs from 200 to the next offset, 204. Its first byte is zero, which leaves the tag
    // empty although xyz follows.
    kelv::test::set_u32(bytes, 4 * 9, 200);
    bytes.push_back(0);
    append("xyz");
    kelv::test::set_u32(bytes, 4 * 47, static_cast<std::uint32_t>(bytes.size()));  // at the end: size 0
    const CourseFile file = CourseFile::parse(bytes);
    ASSERT_EQ(file.sections.size(), 4u);
    EXPECT_EQ(file.sections[0].number, 2);
    EXPECT_EQ(file.sections[0].size, 0u);
    // A size of 0 does not suppress the tag: it is read at the offset, from bytes that entry 3
    // covers.
    EXPECT_EQ(file.sections[0].tag, "Vls0");
    EXPECT_EQ(file.sections[1].size, 8u);
    EXPECT_EQ(file.sections[2].number, 9);
    EXPECT_EQ(file.sections[2].size, 4u);
    EXPECT_EQ(file.sections[2].tag, "");
    EXPECT_EQ(file.sections[3].offset, 204u);
    EXPECT_EQ(file.sections[3].size, 0u);
    EXPECT_EQ(file.sections[3].tag, "");
    // section takes the entry number, not the index in sections. An absent number, or a buffer
    // that ends before the recorded offset (100 bytes against 192), gives an empty result.
    EXPECT_EQ(file.section(bytes, 3).size(), 8u);
    EXPECT_EQ(file.section(bytes, 3)[4], 'a');
    EXPECT_TRUE(file.section(bytes, 4).empty());
    EXPECT_TRUE(file.section(CourseBytes(100, 0), 3).empty());
    EXPECT_FALSE(file.find(4).has_value());
    EXPECT_EQ(file.find(9)->offset, 200u);
}

TEST(EngineCourseFile, LooksLikeACourseWithAModelFirst) {
    CourseBytes bytes = kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}}, 48);
    EXPECT_TRUE(CourseFile::looks_like_course(bytes));
    // One byte less is enough to lose the match. The two cases after it show that the tag must be
    // VXM1 and must sit in section 1.
    bytes.pop_back();
    EXPECT_FALSE(CourseFile::looks_like_course(bytes));
    EXPECT_FALSE(CourseFile::looks_like_course(kelv::test::course_file({{1, kelv::test::bytes_of("MDLS")}}, 48)));
    EXPECT_FALSE(CourseFile::looks_like_course(kelv::test::course_file({{2, kelv::test::bytes_of("VXM1")}}, 48)));
}

TEST(EngineCourseFile, LoadingSetsAiHeightsFromTheRoad) {
    const CourseBytes lines = kelv::test::ai_lines_section({{kelv::test::ai_point(5, 8), kelv::test::ai_point(15, 30)}});
    // The road is a plane of height 1 + 0.5 * z, so the point at z = 8 gets 5 and the one at z =
    // 30 gets 16.
    const CourseBytes road = kelv::test::flat_vxrw(4, 4, 10.0f, 2, 0, 0, 0.0f, 0.5f, 1.0f).bytes();
    torv::course::Course course = torv::course::load_course(kelv::test::course_file({{31, lines}}, 48));
    EXPECT_TRUE(course.road.segments.empty());
    // Without a road section the heights stay 0 and the load still succeeds.
    EXPECT_EQ(course.ai_lines.lines[0].points[1].y, 0.0f);
    course = torv::course::load_course(kelv::test::course_file({{28, road}, {31, lines}}, 48));
    EXPECT_EQ(course.road.segments.size(), 2u);
    EXPECT_FLOAT_EQ(course.ai_lines.lines[0].points[0].y, 5.0f);
    EXPECT_FLOAT_EQ(course.ai_lines.lines[0].points[1].y, 16.0f);
    EXPECT_EQ(course.file.sections.size(), 2u);

    // Empty sections are skipped; a bad road fails the load.
    EXPECT_TRUE(torv::course::load_course(kelv::test::course_file({{28, {}}, {31, {}}}, 48)).ai_lines.lines.empty());
    CourseBytes bad = road;
    bad[0] = 'W';
    try {
        (void)torv::course::load_course(kelv::test::course_file({{28, bad}, {31, lines}}, 48));
        FAIL() << "a bad road loaded";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "VXRW: bad header");
    }
}

TEST(EngineCourseFile, DriverSetsByClass) {
    CourseBytes ten(10, 0);
    // Values 1 to 10 contain no zero, so the zero padding after them can be told apart.
    for (std::size_t i = 0; i < ten.size(); ++i) ten[i] = static_cast<std::uint8_t>(i + 1);
    const CourseBytes bytes = kelv::test::course_file({{37, CourseBytes(40, 0xAA)}, {38, ten}, {40, {}}}, 48);
    const DriverSets sets = DriverSets::parse(bytes, CourseFile::parse(bytes));
    EXPECT_FALSE(sets.empty());
    ASSERT_NE(sets.for_class(1), nullptr);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(sets.for_class(1)->data[i], i < 10 ? i + 1 : 0) << i;
    // Class 0 is section 37. Classes 7 and -1 share its very pointer, but class 2, whose section
    // 39 is absent, gets null rather than that fallback.
    EXPECT_EQ(sets.for_class(7), sets.for_class(0));
    EXPECT_EQ(sets.for_class(-1), sets.for_class(0));
    EXPECT_EQ(sets.for_class(0)->data[31], 0xAA);
    EXPECT_EQ(sets.for_class(2), nullptr);
    ASSERT_NE(sets.for_class(3), nullptr);  // a section of size 0: present, all zeros
    EXPECT_EQ(sets.for_class(3)->data[0], 0);
    const CourseBytes none = kelv::test::course_file({{2, ten}}, 48);
    EXPECT_TRUE(DriverSets::parse(none, CourseFile::parse(none)).empty());
}

TEST(EngineCourseFile, SceneryListSlots) {
    const auto file = [](std::map<int, CourseBytes> sections) { return CourseFile::parse(kelv::test::course_file(sections, 48)); };
    const CourseBytes some(4, 1);
    // View3 prefers slot 7 and falls back to 3; slot 2 is no substitute, and 0 reports that no
    // list was found.
    EXPECT_EQ(torv::course::scenery_list_slot(file({{3, some}}), SceneryView::View3), 3);
    EXPECT_EQ(torv::course::scenery_list_slot(file({{3, some}, {7, some}}), SceneryView::View3), 7);
    EXPECT_EQ(torv::course::scenery_list_slot(file({{2, some}}), SceneryView::View3), 0);
    EXPECT_EQ(torv::course::scenery_list_slot(file({{3, some}}), SceneryView::View2), 3);
    EXPECT_EQ(torv::course::scenery_list_slot(file({{4, some}}), SceneryView::View1), 4);
    EXPECT_EQ(torv::course::scenery_list_slot(file({{2, some}}), SceneryView::View0), 2);
    // A value outside the four views is treated like View0.
    EXPECT_EQ(torv::course::scenery_list_slot(file({{2, some}}), static_cast<SceneryView>(9)), 2);
    EXPECT_EQ(torv::course::scenery_list_slot(file({{3, some}}), SceneryView::View1), 0);
}

} // namespace

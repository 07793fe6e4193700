/*
 * Checks how kelv::course::CourseFile::parse turns the leading table of 32-bit offsets into
 * sections, and which files it refuses. A section has no stored size: it runs to the next larger
 * offset or to the end of the file, so the tests build a small file, overwrite table words with
 * set_u32 and compare the derived sizes. One test runs torv::course::CourseFile over the same
 * bytes to pin where the two readers differ. The last part checks the fallbacks and limits of the
 * two scenery values read from an environment block.
 */
#include "game/course/course_file.h"

#include "tests/support/course_files.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

using kelv::course::CourseFile;
using kelv::test::bytes_of;
using kelv::test::course_file;
using kelv::test::CourseBytes;
using kelv::test::error_of;
using kelv::test::set_u32;

// The 48-entry table takes 192 bytes, so the three sections start at 192, 200 and 206 and the file
// ends at 211. An entry's index is its section number, hence the writes at number * 4.
TEST(CourseFile, SectionsRunToTheNextLargerOffsetWithTagsWhenPrintable) {
    CourseBytes file = course_file({{1, bytes_of("MDLS....")}, {3, bytes_of("RNW4xy")}, {5, {0x01, 'b', 'c', 'd', 'e'}}});
    // Section 9 shares section 3's offset; section 12 points at the very end.
    set_u32(file, 9 * 4, kelv::test::get_u32(file, 3 * 4));
    set_u32(file, 12 * 4, static_cast<std::uint32_t>(file.size()));
    const CourseFile course = CourseFile::parse(file);
    ASSERT_EQ(course.sections.size(), 5u);
    // Sections 3 and 9 both run from 200 to 206, as an equal offset does not end a section.
    // Section 5 starts with byte 0x01, which leaves its tag empty. An offset equal to the file
    // size is accepted and gives size 0.
    const std::vector<std::tuple<int, std::uint32_t, std::uint32_t, std::string>> expected{
        {1, 192, 8, "MDLS"}, {3, 200, 6, "RNW4"}, {5, 206, 5, ""}, {9, 200, 6, "RNW4"}, {12, 211, 0, ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [number, offset, size, tag] = expected[i];
        EXPECT_EQ(course.sections[i].number, number) << i;
        EXPECT_EQ(course.sections[i].offset, offset) << i;
        EXPECT_EQ(course.sections[i].size, size) << i;
        EXPECT_EQ(course.sections[i].tag, tag) << i;
    }
    EXPECT_EQ(course.find(9)->offset, 200u);
    EXPECT_EQ(course.find(2), nullptr);
    const auto s = course.section(file, 3);
    EXPECT_EQ(std::string(s.begin(), s.end()), "RNW4xy");
    EXPECT_TRUE(course.section(file, 2).empty());
    EXPECT_TRUE(course.section(file, 12).empty());
    // The parsed range is checked against the bytes passed in: 200 to 206 does not fit in 203
    // bytes, so the result is empty rather than cut short.
    EXPECT_TRUE(course.section(CourseBytes(file.begin(), file.begin() + 203), 3).empty());  // other, shorter bytes
}

TEST(CourseFile, TableSizeFollowsTheFirstTwoWords) {
    // 64 entries unless word 0 is 0 and word 1 is 192.
    CourseBytes file(200, 0);
    // A nonzero word 0 means 64 entries, a table of 256 bytes, which is more than the 200 given.
    set_u32(file, 0, 7);
    EXPECT_EQ(error_of([&] { CourseFile::parse(file); }), "course: file too small");
    set_u32(file, 0, 0);
    set_u32(file, 4, 196);
    EXPECT_EQ(error_of([&] { CourseFile::parse(file); }), "course: file too small");
    // Now the table ends at 192, and its one nonzero entry is section 1 with the last 8 bytes.
    set_u32(file, 4, 192);
    EXPECT_EQ(CourseFile::parse(file).sections.size(), 1u);
    EXPECT_EQ(error_of([&] { CourseFile::parse(CourseBytes(7, 0)); }), "course: file too small");

    CourseBytes long_table = course_file({{1, bytes_of("VXM1")}, {60, bytes_of("abcd")}}, 64);
    const CourseFile course = CourseFile::parse(long_table);
    ASSERT_EQ(course.sections.size(), 2u);
    EXPECT_EQ(course.sections[0].offset, 256u);
    EXPECT_EQ(course.sections[1].number, 60);
    EXPECT_EQ(course.sections[1].size, 4u);
}

TEST(CourseFile, OffsetsInsideTheTableOrPastTheEndAreRefused) {
    // The file is 204 bytes long: 4 and 191 lie inside the table, 205 is one past the largest
    // accepted offset, and 0xFFFFFFFF would wrap if a size were added to it in 32 bits.
    for (std::uint32_t offset : {4u, 191u, 205u, 0xFFFFFFFFu}) {
        CourseBytes file = course_file({{1, bytes_of("MDLS....")}, {2, bytes_of("abcd")}});
        set_u32(file, 2 * 4, offset);
        EXPECT_EQ(error_of([&] { CourseFile::parse(file); }), "course: bad section offset") << offset;
    }
}

// One table read by both course-file users: each applies its own rule to the shared entries.
TEST(CourseFile, TheEnginesAndTheGamesRulesOverOneTable) {
    using Sizes = std::vector<std::pair<int, std::uint32_t>>;
    const auto sizes = [](const auto& sections) {
        Sizes out;
        for (const auto& s : sections) out.emplace_back(s.number, s.size);
        return out;
    };
    // 1 at 192, 3 at 196, 5 at 200, 204 bytes.
    const CourseBytes plain = course_file({{1, bytes_of("VXM1")}, {3, bytes_of("abcd")}, {5, bytes_of("efgh")}});

    // Section 9 shares section 5's offset: the engine's section 5 ends where 9 starts, the
    // game's runs to the next larger offset.
    CourseBytes shared = plain;
    set_u32(shared, 9 * 4, 200);
    EXPECT_EQ(sizes(torv::course::CourseFile::parse(shared).sections), (Sizes{{1, 4}, {3, 4}, {5, 0}, {9, 4}}));
    EXPECT_EQ(sizes(CourseFile::parse(shared).sections), (Sizes{{1, 4}, {3, 4}, {5, 4}, {9, 4}}));

    // Sections 3 and 5 in the other order: the engine refuses, the game reads them.
    CourseBytes swapped = plain;
    set_u32(swapped, 3 * 4, 200);
    set_u32(swapped, 5 * 4, 196);
    EXPECT_EQ(error_of([&] { torv::course::CourseFile::parse(swapped); }), "course: bad section offset");
    EXPECT_EQ(sizes(CourseFile::parse(swapped).sections), (Sizes{{1, 4}, {3, 4}, {5, 4}}));

    // A 64-entry table: the engine reads 48 entries and so never sees section 60.
    const CourseBytes long_table = course_file({{1, bytes_of("VXM1")}, {60, bytes_of("abcd")}}, 64);
    // For the engine, section 1 runs from 256 to the end at 264 and so takes in section 60's four
    // bytes as well.
    EXPECT_EQ(sizes(torv::course::CourseFile::parse(long_table).sections), (Sizes{{1, 8}}));
    EXPECT_EQ(sizes(CourseFile::parse(long_table).sections), (Sizes{{1, 4}, {60, 4}}));
}

TEST(CourseFile, LooksLikeACourseByTheFirstSectionsMagic) {
    EXPECT_TRUE(CourseFile::looks_like_course(course_file({{1, bytes_of("MDLS")}})));
    EXPECT_TRUE(CourseFile::looks_like_course(course_file({{1, bytes_of("VXM1")}}, 64)));
    EXPECT_FALSE(CourseFile::looks_like_course(course_file({{1, bytes_of("RNW4")}})));
    EXPECT_FALSE(CourseFile::looks_like_course(course_file({{1, bytes_of("MDL")}})));  // too short for the magic
    // The two table words are broken in turn: first word 1 alone, then word 0 alone, with word 1
    // back at 192 where the magic does stand.
    CourseBytes shifted = course_file({{1, bytes_of("MDLS")}});
    set_u32(shifted, 4, 196);
    EXPECT_FALSE(CourseFile::looks_like_course(shifted));
    set_u32(shifted, 0, 1);
    set_u32(shifted, 4, 192);
    EXPECT_FALSE(CourseFile::looks_like_course(shifted));
    EXPECT_FALSE(CourseFile::looks_like_course(CourseBytes(7, 0)));
}

// The name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores; scale and multiply are the results wanted from block.
struct EnvCase {
    const char* name;
    CourseBytes block;
    float scale;
    int multiply;
};

class Environment : public testing::TestWithParam<EnvCase> {};

TEST_P(Environment, ScaleAndMultiply) {
    EXPECT_EQ(kelv::course::scenery_color_scale(GetParam().block), GetParam().scale);
    EXPECT_EQ(kelv::course::scenery_multiply_fix(GetParam().block), GetParam().multiply);
}

// Used to end a block inside its fields: 59 bytes are too few for either value, while 63 still
// give the scale but not the multiplier.
CourseBytes cut(CourseBytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}
// Changes the fourth byte, so a block of full length with usable values must still give both
// defaults. The block needs at least four bytes.
CourseBytes foreign(CourseBytes bytes) {
    bytes[3] = '1';
    return bytes;
}

// NaN fails every ordered comparison, so a range test written as "below the low limit or above the
// high one" would let it through.
const float kNan = std::numeric_limits<float>::quiet_NaN();
// A scale outside 0.25 to 8 falls back to 1, not to the nearer limit. The multiplier is taken
// times 128, cut to a whole number and held in 0 to 255: 0.7 gives 89.6 and so 89, 2.5 gives 320
// and so 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, Environment,
    testing::Values(EnvCase{"missing", {}, 1.0f, 128}, EnvCase{"plain", kelv::test::env0_block(2.0f, 1.0f), 2.0f, 128},
                    EnvCase{"short_for_both", cut(kelv::test::env0_block(2.0f, 1.5f), 59), 1.0f, 128},
                    EnvCase{"short_for_multiply", cut(kelv::test::env0_block(2.0f, 1.5f), 63), 2.0f, 128},
                    EnvCase{"foreign", foreign(kelv::test::env0_block(2.0f, 1.5f)), 1.0f, 128},
                    EnvCase{"scale_low", kelv::test::env0_block(0.1f, 0.7f), 1.0f, 89},
                    EnvCase{"scale_high", kelv::test::env0_block(9.0f, 2.5f), 1.0f, 255},
                    EnvCase{"scale_edges", kelv::test::env0_block(0.25f, -1.0f), 0.25f, 0},
                    EnvCase{"scale_top", kelv::test::env0_block(8.0f, 0.5f), 8.0f, 64},
                    EnvCase{"not_numbers", kelv::test::env0_block(kNan, kNan), 1.0f, 128},
                    EnvCase{"huge", kelv::test::env0_block(1e30f, 1e30f), 1.0f, 255}),
    [](const testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

} // namespace

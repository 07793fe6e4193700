/*
 * Tests the reading of computer drivers' data: up to eight lines of points, stored either as
 * floats or in fixed point, and a few blocks of raw bytes. The same result type is reached by two
 * ways: AiData::parse takes a drivers' file, and ai_from_course takes the sections of a course
 * file. Helpers build good bytes, and the failure tests then overwrite single words or cut the end
 * off. Damaged input must end in a FormatError with a known message or in less data, not in a read
 * outside the buffer.
 */
#include "game/course/ai_data.h"

#include "engine/course/course_file.h"
#include "tests/support/course_files.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace {

using kelv::course::AiData;
using kelv::test::AiPoint;
using kelv::test::CourseBytes;
using kelv::test::drivers_file;
using kelv::test::error_of;
using kelv::test::set_u32;

// The empty middle line checks that a line without points keeps its place. The aux value 0x12345
// needs more than 16 bits, so the tests expect 0x2345 back.
const std::vector<std::vector<AiPoint>> kLines{
    {{1, 2, 3, 10.5f, -4.25f, 30.0f, 1024.0f, 0x12345}, {7, 8, 9, -11.0f, 5.0f, 31.5f, -512.0f, 7}},
    {},
    {{4, 5, 6, -1.0f, 2.0f, 3.0f, 100.0f, 9}}};

TEST(AiData, LooksLikeWantsTheTableWords) {
    // 132 bytes is the least that passes: a table of 128 bytes and one word more. Word 0 must be 0
    // and word 1 must be 128; each is spoiled in turn below.
    CourseBytes file(132, 0);
    set_u32(file, 4, 128);
    EXPECT_TRUE(AiData::looks_like(file));
    EXPECT_FALSE(AiData::looks_like(CourseBytes(file.begin(), file.end() - 1)));
    set_u32(file, 0, 4);
    EXPECT_FALSE(AiData::looks_like(file));
    EXPECT_EQ(error_of([&] { AiData::parse(file); }), "not a drivers' file");
    set_u32(file, 0, 0);
    set_u32(file, 4, 132);
    EXPECT_EQ(error_of([&] { AiData::parse(file); }), "not a drivers' file");
}

TEST(AiData, AdlnLinesReadTheirFloats) {
    const AiData ai = AiData::parse(drivers_file({{1, kelv::test::adln_lines(kLines, 3)}}));
    EXPECT_EQ(ai.layout, 0);
    ASSERT_EQ(ai.lines[0].size(), 2u);
    EXPECT_TRUE(ai.lines[1].empty());
    ASSERT_EQ(ai.lines[2].size(), 1u);
    const auto& p = ai.lines[0][0];
    EXPECT_EQ(p.flag0, 1);
    EXPECT_EQ(p.flag1, 2);
    EXPECT_EQ(p.flag2, 3);
    EXPECT_EQ(p.x, 10.5f);
    EXPECT_EQ(p.z, -4.25f);
    EXPECT_EQ(p.radius, 30.0f);
    // The float layout hands the heading over as stored, still 1024; the fixed-point layout turns
    // it into radians.
    EXPECT_EQ(p.heading, 1024.0f);
    EXPECT_EQ(p.aux, 0x2345);
    EXPECT_EQ(ai.lines[2][0].x, -1.0f);
    for (const auto& block : ai.blocks) EXPECT_FALSE(block.has_value());
}

TEST(AiData, AdlnReadsOnlyTheFirstEightLines) {
    std::vector<std::vector<AiPoint>> lines(12, std::vector<AiPoint>{{0, 0, 0, 1, 2, 3, 4, 5}});
    lines[3].clear();
    const AiData ai = AiData::parse(drivers_file({{1, kelv::test::adln_lines(lines, 12)}}));
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(ai.lines[i].size(), i == 3 ? 0u : 1u) << i;
    // A table whose later lines are broken still reads: they are never looked at.
    CourseBytes section = kelv::test::adln_lines(lines, 12);
    set_u32(section, 28 + 4 * 10, 0xFFFFFFF0u);
    EXPECT_EQ(AiData::parse(drivers_file({{1, section}})).lines[7].size(), 1u);
}

TEST(AiData, FixedPointLinesScaleTheirWords) {
    // The same points as in the float test, stored as whole numbers. Positions and radii must come
    // back with the same values, so callers needn't ask for the layout to use them.
    const AiData ai = AiData::parse(drivers_file({{1, kelv::test::fixed_lines(kLines)}}));
    EXPECT_EQ(ai.layout, 1);
    ASSERT_EQ(ai.lines[0].size(), 2u);
    const auto& p = ai.lines[0][0];
    EXPECT_EQ(p.flag2, 3);
    EXPECT_EQ(p.x, 10.5f);
    EXPECT_EQ(p.z, -4.25f);
    EXPECT_EQ(p.radius, 30.0f);
    EXPECT_EQ(p.aux, 0x2345);
    // A quarter turn: 1024 x 0x3AC90FDB.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.heading), 0x3FC90FDBu);
    EXPECT_FLOAT_EQ(p.heading, 1.5707963f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ai.lines[0][1].heading), 0xBF490FDBu);  // -512: an eighth turn back
    EXPECT_EQ(ai.lines[0][1].x, -11.0f);
    EXPECT_EQ(ai.lines[2][0].z, 2.0f);
}

TEST(AiData, ShortFixedPointSectionHasNoLines) {
    CourseBytes section = kelv::test::fixed_lines(kLines);
    // The size word, the second word and eight line offsets take 40 bytes. One byte less means no
    // lines and layout 0, but the blocks of the other sections are still read.
    section.resize(39);
    // Section 1 runs to section 2, so it is exactly 39 bytes long.
    const AiData ai = AiData::parse(drivers_file({{1, section}, {2, CourseBytes(8, 1)}}));
    EXPECT_EQ(ai.layout, 0);
    for (const auto& line : ai.lines) EXPECT_TRUE(line.empty());
    EXPECT_TRUE(ai.blocks[0].has_value());
}

TEST(AiData, BlocksTakeTheFirst128BytesAndPadWithZeros) {
    CourseBytes twenty(20);
    // Values from 1 to 20 hold no zero, so the padding behind them can't be mistaken for data.
    for (std::size_t i = 0; i < twenty.size(); ++i) twenty[i] = static_cast<std::uint8_t>(i + 1);
    CourseBytes long_block(300, 0xEE);
    // Section n fills block n - 2: section 3 goes to block 1 and section 5 to block 3. The gaps
    // stay empty and do not move later blocks down.
    const AiData ai = AiData::parse(drivers_file({{1, kelv::test::fixed_lines({})}, {3, twenty}, {5, long_block}}));
    EXPECT_FALSE(ai.blocks[0].has_value());
    ASSERT_TRUE(ai.blocks[1].has_value());
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ((*ai.blocks[1])[i], i < 20 ? i + 1 : 0) << i;
    EXPECT_FALSE(ai.blocks[2].has_value());
    ASSERT_TRUE(ai.blocks[3].has_value());
    for (std::uint8_t b : *ai.blocks[3]) EXPECT_EQ(b, 0xEE);
}

struct BadCase {
    const char* name;
    // A function rather than bytes, so that each file is built inside its own test and not while
    // the cases are being registered.
    std::function<CourseBytes()> file;
    const char* message;
};

class AiDataBad : public testing::TestWithParam<BadCase> {};

TEST_P(AiDataBad, GivesItsMessage) {
    const CourseBytes file = GetParam().file();
    EXPECT_EQ(error_of([&] { AiData::parse(file); }), GetParam().message);
}

// Builds a good file with one word of its line section replaced. The position counts from the
// start of the section, not of the file.
CourseBytes adln_with(std::size_t at, std::uint32_t value) {
    CourseBytes section = kelv::test::adln_lines(kLines, 3);
    set_u32(section, at, value);
    return drivers_file({{1, section}});
}
CourseBytes fixed_with(std::size_t at, std::uint32_t value) {
    CourseBytes section = kelv::test::fixed_lines(kLines);
    set_u32(section, at, value);
    return drivers_file({{1, section}});
}

// The values are chosen to wrap 32-bit sums. A count of 0x40000000 offsets of 4 bytes comes to
// 2^32, which is 0 in 32 bits, so a check made after the multiplication would let it through. In
// the float layout three line offsets fill bytes 28 to 39, which puts the first line's point count
// at 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, AiDataBad,
    testing::Values(
        BadCase{"header", [] { return drivers_file({{1, kelv::test::bytes_of("ADLN")}, {2, CourseBytes(40)}}); },
                "AI file: header out of range"},
        BadCase{"line_table", [] { return adln_with(20, 0x40000000); }, "AI file: line table out of range"},
        BadCase{"line_table_offset", [] { return adln_with(24, 0xFFFFFFFF); }, "AI file: line table out of range"},
        BadCase{"line", [] { return adln_with(28, 0xFFFFFFC0); }, "AI file: line out of range"},
        BadCase{"line_points", [] { return adln_with(40, 0xFFFFFFFF); }, "AI file: line points out of range"},
        BadCase{"fixed_line", [] { return fixed_with(8, 0xFFFFFFFE); }, "AI file: line out of range"},
        BadCase{"fixed_line_points", [] { return fixed_with(40, 0x10000000); }, "AI file: line points out of range"},
        BadCase{"section",
                [] {
                    CourseBytes file = drivers_file({{1, kelv::test::fixed_lines(kLines)}});
                    // The offset of section 3 is set one byte past the end of the file.
                    set_u32(file, 3 * 4, static_cast<std::uint32_t>(file.size() + 1));
                    return file;
                },
                "AI file: section out of range"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Tries each shorter length of a good file. The lines hold 2 + 1 points, so a cut that still
// parses may give at most 3; the others must throw a FormatError with one of the known messages.
// Another kind of exception would escape and fail the test.
TEST(AiData, EveryCutFailsOrReadsLess) {
    const CourseBytes file = drivers_file({{1, kelv::test::adln_lines(kLines, 3)}, {2, CourseBytes(50, 9)}});
    for (std::size_t size = 0; size < file.size(); ++size) {
        // Copied to a vector of exactly this size, so a read past the cut also leaves the buffer.
        const CourseBytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        try {
            const AiData ai = AiData::parse(cut);
            std::size_t points = 0;
            for (const auto& line : ai.lines) points += line.size();
            EXPECT_LE(points, 3u) << size;
        } catch (const torv::FormatError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("AI file: ") || message == "not a drivers' file") << size << ": " << message;
        }
    }
}

TEST(AiData, FromACourseFile) {
    CourseBytes block37(200);
    for (std::size_t i = 0; i < block37.size(); ++i) block37[i] = static_cast<std::uint8_t>(i + 1);
    // In a course file the lines are section 31 and the blocks sections 37 to 40.
    const CourseBytes bytes = kelv::test::course_file(
        {{1, kelv::test::bytes_of("MDLS")}, {31, kelv::test::fixed_lines(kLines)}, {37, block37}, {38, CourseBytes(31, 4)}, {40, CourseBytes(32, 5)}});
    const auto course = kelv::course::CourseFile::parse(bytes);
    const auto ai = kelv::course::ai_from_course(course, bytes);
    ASSERT_TRUE(ai.has_value());
    EXPECT_EQ(ai->layout, 1);
    EXPECT_EQ(ai->lines[0].size(), 2u);
    EXPECT_EQ(ai->lines[2].size(), 1u);
    ASSERT_TRUE(ai->blocks[0].has_value());
    // Only 64 bytes are taken from a course section although a block holds 128: byte 63 is 64, and
    // byte 64 is 0 even though the section goes on.
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ((*ai->blocks[0])[i], i < 64 ? i + 1 : 0) << i;
    EXPECT_FALSE(ai->blocks[1].has_value());  // section 38 is under 32 bytes
    EXPECT_FALSE(ai->blocks[2].has_value());
    ASSERT_TRUE(ai->blocks[3].has_value());
    // Section 40 has exactly 32 bytes, the least accepted. Its last byte arrives and the rest of
    // the block is zero.
    EXPECT_EQ((*ai->blocks[3])[31], 5);
    EXPECT_EQ((*ai->blocks[3])[32], 0);
}

// One stored point read by the engine's racing lines and by the drivers' data: each keeps its
// own frame.
TEST(AiData, TheEnginesLinesAndTheDriversDataReadOnePointInTheirOwnFrames) {
    kelv::test::AiLinePoint raw;
    // The flags are packed from the low byte up: 0x00030201 gives 1, 2 and 3.
    raw.flags = 0x00030201;
    raw.x = 4096;
    raw.z = -2048;
    raw.radius = 3 * 4096;
    raw.heading = 1024;
    raw.aux = 0x12345;
    const CourseBytes bytes =
        kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}, {31, kelv::test::ai_lines_section({{raw}}, 8)}});

    // The engine's host frame: x = -word / 4096, the heading a quarter turn the other way.
    const torv::course::Course engine = torv::course::load_course(bytes);
    ASSERT_EQ(engine.ai_lines.lines[0].points.size(), 1u);
    const torv::course::AiPoint& e = engine.ai_lines.lines[0].points[0];
    // The word 4096 is 1.0 in size. The engine flips the sign of x and of the heading but leaves z
    // alone, so z is -0.5 in both readings.
    EXPECT_EQ(e.x, -1.0f);
    EXPECT_EQ(e.z, -0.5f);
    EXPECT_EQ(e.radius, 3.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(e.heading), 0xBFC90FDBu);

    // The file's own axes. The drivers' line table starts a word before the engine's, so the
    // engine's line 0 is the drivers' line 1.
    const auto game = kelv::course::ai_from_course(kelv::course::CourseFile::parse(bytes), bytes);
    ASSERT_TRUE(game.has_value());
    EXPECT_TRUE(game->lines[0].empty());
    ASSERT_EQ(game->lines[1].size(), 1u);
    const kelv::course::AiLinePoint& g = game->lines[1][0];
    EXPECT_EQ(g.x, 1.0f);
    EXPECT_EQ(g.z, -0.5f);
    EXPECT_EQ(g.radius, 3.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(g.heading), 0x3FC90FDBu);
    EXPECT_EQ(g.aux, 0x2345);
    EXPECT_EQ(std::vector<int>({g.flag0, g.flag1, g.flag2}), std::vector<int>({1, 2, 3}));
}

TEST(AiData, CourseWithoutUsableLinesHasNone) {
    // True when the course yields no drivers' data. The good section is tried first, so the later
    // results can be put down to the one change each makes.
    const auto none = [](const CourseBytes& lines) {
        const CourseBytes bytes = kelv::test::course_file({{1, kelv::test::bytes_of("MDLS")}, {31, lines}});
        return !kelv::course::ai_from_course(kelv::course::CourseFile::parse(bytes), bytes).has_value();
    };
    const CourseBytes good = kelv::test::fixed_lines(kLines);
    EXPECT_FALSE(none(good));
    EXPECT_TRUE(none(CourseBytes(good.begin(), good.begin() + 39)));
    CourseBytes other = good;
    // Word 1 must hold the value the builder wrote. With another one the section is passed over
    // without an error.
    set_u32(other, 4, 9);
    EXPECT_TRUE(none(other));
    CourseBytes longer = good;
    // Word 0 states the section's size; one byte more than there is makes the section unusable.
    set_u32(longer, 0, static_cast<std::uint32_t>(good.size() + 1));
    EXPECT_TRUE(none(longer));
    const CourseBytes no_lines = kelv::test::course_file({{1, kelv::test::bytes_of("MDLS")}});
    EXPECT_FALSE(kelv::course::ai_from_course(kelv::course::CourseFile::parse(no_lines), no_lines).has_value());
    // A line table pointing outside section 31 lets the parse error through.
    CourseBytes broken = good;
    set_u32(broken, 8, 0xFFFFFFF0u);
    const CourseBytes bytes = kelv::test::course_file({{1, kelv::test::bytes_of("MDLS")}, {31, broken}});
    // The header words are good here, so the section is accepted and its lines are read. From that
    // point damage is an error and no longer a quiet absence of data.
    EXPECT_EQ(error_of([&] { (void)kelv::course::ai_from_course(kelv::course::CourseFile::parse(bytes), bytes); }),
              "AI file: line out of range");
}

} // namespace

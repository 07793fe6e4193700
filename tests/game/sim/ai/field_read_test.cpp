// The computer drivers' data of a course found on synthetic discs made with xorriso.

#include "game/sim/ai/field.h"

#include "engine/base/error.h"
#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/sim/session.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/course_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>

namespace kelv::sim::ai {
namespace {

using test::AiPoint;
using test::CourseBytes;
using test::GameFile;

std::string text(const CourseBytes& b) { return std::string(b.begin(), b.end()); }

// A disc whose game volume holds the given files.
struct DiscRig {
    // Declared before the disc and so destroyed after it: the disc lets go of the image before the
    // directory that holds it goes away.
    test::TempDir dir;
    std::unique_ptr<Disc> disc;
    explicit DiscRig(const std::vector<GameFile>& files) {
        std::vector<GameFile> all = files;
        all.push_back({"readme.txt", "read me", false});
        disc = Disc::open(test::make_game_iso(dir / "game.iso", test::full_disc(all)).string());
    }
};

// A drivers' file with one fixed-point line of one point and parameter sections 2 and 4.
CourseBytes fixed_file(std::uint8_t marker) {
    AiPoint p;
    p.x = 1; // 4096 in the file
    p.z = -2;
    p.heading = 1024;
    // The marker comes back as flag0 of the point, which tells a test which of several files was
    // read.
    p.flag0 = marker;
    // Section 2 is shorter than the 128 bytes of a parameter block and section 4 is longer, so one
    // file shows both the filling up with zeros and the cutting off.
    CourseBytes params(10, 7);
    return test::drivers_file({{1, test::fixed_lines({{}, {p}})}, {2, params}, {4, CourseBytes(200, 9)}});
}

TEST(FieldRead, TheDriversFileOfTheCourse) {
    if (!test::require_program("xorriso")) return;
    DiscRig rig({{"crs/X.ad", text(fixed_file(5)), false}, {"crs/Y.ad", text(fixed_file(6)), true}});
    for (const char* course : {"X", "Y"}) {
        SCOPED_TRACE(course);
        const std::optional<course::AiData> ai = Field::read(*rig.disc, course);
        ASSERT_TRUE(ai.has_value());
        EXPECT_EQ(ai->layout, 1);
        ASSERT_EQ(ai->lines[1].size(), 1u);
        const course::AiLinePoint& p = ai->lines[1][0];
        EXPECT_EQ(p.flag0, course[0] == 'X' ? 5 : 6);
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.z, -2.0f);
        // One unit of the file's heading is 2 pi / 4096, so 1024 is a quarter turn. The bits
        // checked next are those of the float nearest pi / 2, which shows up an error in the last
        // place.
        EXPECT_EQ(p.heading, 1024.0f * 0.0015339808f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(p.heading), 0x3FC90FDBu);
        ASSERT_TRUE(ai->blocks[0].has_value());
        // Section 2 lands in block 0 and section 4 in block 2; blocks 1 and 3 have no section and
        // stay empty. Bytes 10 to 127 are zero because the section has only 10.
        for (std::size_t k = 0; k < 128; ++k) EXPECT_EQ((*ai->blocks[0])[k], k < 10 ? 7 : 0) << k;
        EXPECT_FALSE(ai->blocks[1].has_value());
        ASSERT_TRUE(ai->blocks[2].has_value());
        EXPECT_EQ((*ai->blocks[2])[127], 9);
        EXPECT_FALSE(ai->blocks[3].has_value());
    }
}

TEST(FieldRead, TheCourseFilesSectionStandsInForAMissingDriversFile) {
    if (!test::require_program("xorriso")) return;
    AiPoint p;
    p.x = 3;
    CourseBytes block(64, 3);
    // In a course file section 31 carries the lines and section 37 the first parameter block, the
    // parts that sections 1 and 2 play in a drivers' file.
    const CourseBytes course = test::course_file({{1, test::bytes_of("MDLS")}, {31, test::fixed_lines({{p}})}, {37, block}});
    DiscRig rig({{"crs/Z", text(course), false}, {"crs/N", "not a course file at all", false}});
    const std::optional<course::AiData> ai = Field::read(*rig.disc, "Z");
    ASSERT_TRUE(ai.has_value());
    ASSERT_EQ(ai->lines[0].size(), 1u);
    EXPECT_EQ(ai->lines[0][0].x, 3.0f);
    ASSERT_TRUE(ai->blocks[0].has_value());
    EXPECT_EQ((*ai->blocks[0])[63], 3);
    EXPECT_EQ((*ai->blocks[0])[64], 0);
    // Text that is no course file gives an empty result here, not an exception, just as a course
    // without files does.
    EXPECT_FALSE(Field::read(*rig.disc, "N").has_value());
    EXPECT_FALSE(Field::read(*rig.disc, "").has_value());
    EXPECT_FALSE(Field::read(*rig.disc, "missing").has_value());
}

TEST(FieldRead, FilesThatAreNotDriversFilesGiveNothing) {
    if (!test::require_program("xorriso")) return;
    CourseBytes good = fixed_file(1);
    // One byte under 132 with a correct second word, so the size alone rules it out.
    // ParserErrorsPassOut puts the same word in 132 bytes, which is taken for a drivers' file and
    // then fails in the parser.
    CourseBytes short_one(131, 0);
    test::set_u32(short_one, 4, 128);
    CourseBytes second = good;
    test::set_u32(second, 4, 132);
    CourseBytes first = good;
    test::set_u32(first, 0, 4);
    // A drivers' file that is not one hides the course file beside it.
    const CourseBytes course = test::course_file({{1, test::bytes_of("MDLS")}, {31, test::fixed_lines({{AiPoint{}}})}});
    DiscRig rig({{"crs/A.ad", text(short_one), false},
                 {"crs/A", text(course), false},
                 {"crs/B.ad", text(second), false},
                 {"crs/C.ad", text(first), false},
                 {"crs/D.ad", text(good), false}});
    for (const char* name : {"A", "B", "C"}) EXPECT_FALSE(Field::read(*rig.disc, name).has_value()) << name;
    EXPECT_TRUE(Field::read(*rig.disc, "D").has_value());
}

TEST(FieldRead, ParserErrorsPassOut) {
    if (!test::require_program("xorriso")) return;
    CourseBytes table = fixed_file(1);
    CourseBytes lines = table;
    test::set_u32(lines, 128 + 8, 0x7FFFFFF0u); // line 0 far outside the section
    CourseBytes cut(132, 0);
    test::set_u32(cut, 4, 128);
    // The word at byte 8 is the start of section 2, here far past the file's 132 bytes.
    test::set_u32(cut, 8, 0xFFFFFFF0u);
    DiscRig rig({{"crs/L.ad", text(lines), false}, {"crs/S.ad", text(cut), false}});
    const auto message = [&](const char* course) {
        try {
            (void)Field::read(*rig.disc, course);
        } catch (const torv::FormatError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("L"), "AI file: line out of range");
    EXPECT_EQ(message("S"), "AI file: section out of range");
}

TEST(FieldRead, OpenWithoutDataNamesTheFileAndAModChangesNothing) {
    if (!test::require_program("xorriso")) return;
    DiscRig rig({{"crs/M.ad", text(fixed_file(4)), false}});
    const auto mods = rig.dir / "mods";
    test::make_mod(mods, "drivers", "[mod]\n",
                   {{"files/crs/M.ad", text(fixed_file(99))}, {"files/crs/Q.ad", text(fixed_file(98))}});
    torv::Vfs vfs(rig.disc->volume.get());
    vfs.scan_mods(mods.string(), nullptr);
    // Shows that the mod is in force in the Vfs; otherwise the marker 4 below could just mean that
    // it was not loaded. Field::read is given the disc itself, so it finds neither the mod's
    // marker 99 nor the course Q that only the mod has.
    ASSERT_EQ(vfs.source_of("crs/M.ad"), "drivers");
    const std::optional<course::AiData> ai = Field::read(*rig.disc, "M");
    ASSERT_TRUE(ai.has_value());
    EXPECT_EQ(ai->lines[1][0].flag0, 4);
    EXPECT_FALSE(Field::read(*rig.disc, "Q").has_value());
}

} // namespace
} // namespace kelv::sim::ai

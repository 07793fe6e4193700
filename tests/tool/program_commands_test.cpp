// The program table commands of kelvtool, run as a process on discs whose program is MIPS
// code assembled by binutils.

#include "engine/base/program_image.h"
#include "game/program/program.h"
#include "game/program/program_code.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"
#include "tool/cmd_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::TempDir;

using kelv::test::errors;
using kelv::test::run_tool;
using kelv::test::ToolRun;

// A routine that forms 0x300100 (or the disc's own data address) and loads from it.
std::string routine_a(const char* upper, const char* low) {
    // Seven instructions, 0x1C bytes: the lui puts upper in the high half of $a0 and the addiu
    // adds low, so "0x30" and "0x100" give 0x300100. The addiu sign-extends its immediate, so low
    // has to stay below 0x8000 for the sum to come out as written. Adding or dropping an
    // instruction shifts each routine after this one and the addresses the tests expect.
    return std::string("addiu $sp, $sp, -16\nlui $a0, ") + upper + "\naddiu $a0, $a0, " + low +
           "\nlw $v0, 0($a0)\naddiu $sp, $sp, 16\njr $ra\nnop\n";
}
// B forms its address without a separate addiu: the offset sits in the load itself, 0x300000 +
// 0x40 = 0x300040. The survey test relies on that load being instruction 2, counted from 0.
const std::string kRoutineB =
    "addiu $sp, $sp, -32\nlui $a1, 0x30\nlw $v1, 0x40($a1)\nsw $v1, 0x44($a1)\naddiu $sp, $sp, 32\njr $ra\nnop\n";
// Another user of A's data address, storing to it.
std::string routine_d(const char* upper, const char* low) {
    // Same length and same address forming as A, but through $a2 and with a store, so D remains a
    // different routine from A while naming the same data.
    return std::string("addiu $sp, $sp, -16\nlui $a2, ") + upper + "\naddiu $a2, $a2, " + low +
           "\nsw $zero, 0($a2)\naddiu $sp, $sp, 16\njr $ra\nnop\n";
}
// Five instructions that form no data address. The ori of 5 is a plain constant.
const std::string kRoutineC = "addiu $sp, $sp, -48\nori $t0, $zero, 5\naddiu $sp, $sp, 48\njr $ra\nnop\n";

// Reference: A at 0x100000, B at 0x10001C, C at 0x100038, D at 0x10004C.
std::string reference_code() { return routine_a("0x30", "0x100") + kRoutineB + kRoutineC + routine_d("0x30", "0x100"); }
// Disc: B at 0x100040, A at 0x100080 with other data, B again at 0x1000B0, D at 0x1000CC
// with A's other data, no C.
std::string disc_code() {
    // The gaps fix the addresses: B ends at 0x10005C and 0x24 more reaches 0x100080; A ends at
    // 0x10009C and 0x14 more reaches 0x1000B0. D follows the second B directly, at 0x1000CC. Both
    // copies of B keep the reference's immediates, while A and D move together from 0x300100 to
    // 0x310200.
    return ".space 0x40\n" + kRoutineB + ".space 0x24\n" + routine_a("0x31", "0x200") + ".space 0x14\n" + kRoutineB +
           routine_d("0x31", "0x200") + "jr $ra\nnop\n";
}

// Copies by iterator range, so zero bytes survive; nop and the .space gaps are made of them.
std::string as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The image the disc's program file decodes to.
std::shared_ptr<const torv::CoreImage> decoded(const std::vector<std::uint8_t>& code) {
    // Wraps the code exactly as the suite setup does, so expectations computed from this image
    // describe the same program the tool reads from the disc. The string needs a name because the
    // span only views its bytes.
    const std::string file = kelv::test::program_file(0x100000, as_string(code));
    return std::make_shared<const torv::CoreImage>(torv::CoreImage::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
}

// One disc is built for the whole suite and shared by its tests. They only read it; whatever a
// test writes goes into its own TempDir.
class ProgramDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failed ASSERT returns from this function at once, leaving all three pointers null,
        // which the deletes in the teardown accept.
        ASSERT_TRUE(kelv::test::have_program(kelv::test::kMipsAssembler));
        dir_ = new TempDir;
        code_ = new std::vector<std::uint8_t>(kelv::test::assemble_mips(disc_code()));
        kelv::test::GameDiscSpec spec = kelv::test::full_disc({{"a/file.bin", "bytes", false}});
        spec.program = kelv::test::program_file(0x100000, as_string(*code_));
        // Comes last because it needs both the folder and the finished spec.
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "disc.iso", spec));
    }
    static void TearDownTestSuite() {
        delete iso_;
        delete code_;
        delete dir_;
    }
    static std::string iso() { return iso_->string(); }

    static TempDir* dir_;
    static std::vector<std::uint8_t>* code_;
    static fs::path* iso_;
};

TempDir* ProgramDisc::dir_ = nullptr;
std::vector<std::uint8_t>* ProgramDisc::code_ = nullptr;
fs::path* ProgramDisc::iso_ = nullptr;

// Indents each line by two spaces and ends it with a newline, as the tool prints its reports:
// {"a", "b"} becomes "  a\n  b\n", and an empty list gives an empty string.
std::string lines_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

TEST_F(ProgramDisc, TablesReportsHowTheProgramIsServed) {
    const ToolRun run = run_tool({"tables", iso()});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto image = decoded(*code_);
    const kelv::sim::Program program = kelv::sim::Program::from_core(image);
    // The expected text below holds only for a full game, so the test stops here if the disc is
    // not recognised as one.
    ASSERT_TRUE(program.full_game);
    // Both blocks are computed in this process by the library, so the test pins the tool's
    // headings, order and indentation, not what the checks find.
    EXPECT_EQ(run.out, "program: Pistaro 4's tables served (ours)\n" + lines_of(program.check().lines(true)) +
                           "by their routines:\n" +
                           lines_of(kelv::sim::check_tables(image->memory, image->load, true).lines(true)));
}

TEST(ProgramTables, ForelapDiscPrintsTheProgramsNote) {
    TempDir dir;
    const auto iso = kelv::test::make_game_iso(dir / "forelap.iso",
                                               kelv::test::forelap_disc({{"a/file.bin", "bytes", false}}));
    const ToolRun run = run_tool({"tables", iso.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Takes the first line with its newline. With no newline at all, npos + 1 wraps to 0 and the
    // empty string fails the comparison.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              "program: a Pistaro 4 Forelap build whose tables are not placed\n");
    // The leading newline requires the heading to start a line, and the two trailing spaces
    // require at least one indented line under it.
    EXPECT_NE(run.out.find("\nby their routines:\n  "), std::string::npos) << run.out;
}

// Calls the report function directly instead of running the tool, because the flags are set by
// hand on a made-up image rather than read from a disc.
TEST(ProgramTables, AnInjectedReleaseIsServedWithItsCheck) {
    auto image = kelv::test::fake_release_image(kelv::sim::Release::europe, 0x40, 7);
    for (bool full : {true, false}) {
        SCOPED_TRACE(full);
        kelv::test::ProgramFlags flags;
        flags.full_game = full;
        flags.release = kelv::sim::Release::europe;
        const kelv::sim::Program program = kelv::test::test_program(image, flags);
        // Each capture is closed by GetCapturedStdout in the same pass. The EXPECT between them
        // does not return on failure, so the pair stays matched.
        testing::internal::CaptureStdout();
        EXPECT_EQ(kelvtool::tables_report(program, *image), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // Depends on the image alone, so it is the same whether or not the program counts as full.
        const std::string tail =
            "by their routines:\n" + lines_of(kelv::sim::check_tables(image->memory, image->load, true).lines(true));
        if (full)
            EXPECT_EQ(out, "program: Pistaro 4's tables served (ours)\n" + lines_of(program.check().lines(true)) + tail);
        else
            EXPECT_EQ(out, "program: " + program.note + "\n" + tail);
    }
}

TEST_F(ProgramDisc, SurveyChecksEverySite) {
    TempDir dir;
    // Columns may be split by tabs or spaces, and addresses may carry 0x. The "short" and empty
    // rows print nothing, and NONE in the start column gives a brief line. In "good", instruction
    // 2 of A is the addiu that completes 0x310200. "wrong" points at instruction 1 of B, the lui,
    // where 0x300040 is not yet formed. "far" uses the largest 32-bit values, so start plus length
    // would wrap. "words" has unreadable numbers, which are expected back as zeros.
    kelv::test::write_file(dir / "sites.tsv",
                           "none\t300000\tx\tNONE\n"
                           "short 1 2\n"
                           "\n"
                           "good\t310200\tx\t100080\t7\tx\t2\t310200\n"
                           "twice 300040 x 0x100040 7 x 2 300040\n"
                           "wrong 300040 x 100040 7 x 1 300040\n"
                           "far FFFFFFFF x FFFFFFFC 4294967295 x 4294967295 FFFFFFFF\n"
                           "words zz x yy qq\n");
    const ToolRun run = run_tool({"tables", iso(), "survey", (dir / "sites.tsv").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto image = decoded(*code_);
    const kelv::sim::ProgramCode code(image->memory, image->load);
    // Builds one expected row. %06X is a minimum width, so FFFFFFFF still prints all eight digits.
    // The hash comes from the library and is not written out here.
    auto line = [&](const char* name, std::uint32_t table, std::uint32_t start, std::uint32_t length,
                    std::uint32_t index, std::uint32_t offset, std::size_t places, const char* verdict) {
        char text[200];
        std::snprintf(text, sizeof text, "%s\t%06X\t%06X\t%u\t%u\t0x%X\t0x%016llxull\t%zu\t%s\n", name, table, start,
                      length, index, offset, static_cast<unsigned long long>(code.hash(start, length)), places,
                      verdict);
        return std::string(text);
    };
    // The expected rows take their hashes from the same function as the tool, so a hash stuck at
    // zero would match on both sides; this rules that out for A.
    EXPECT_NE(code.hash(0x100080, 7), 0u);
    EXPECT_EQ(run.out, "none\t300000\tNONE\n" + line("good", 0x310200, 0x100080, 7, 2, 0, 1, "decodes") +
                           line("twice", 0x300040, 0x100040, 7, 2, 0, 2, "decodes") +
                           line("wrong", 0x300040, 0x100040, 7, 1, 0, 2, "DOES NOT DECODE") +
                           line("far", 0xFFFFFFFF, 0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, "DOES NOT DECODE") +
                           line("words", 0, 0, 0, 0, 0, 0, "decodes"));
}

TEST_F(ProgramDisc, ImageOverwritesItsFile) {
    TempDir dir;
    // The old content is far longer than the code. If a leftover tail survived the write, the
    // file's size would no longer agree with the byte count the tool prints.
    kelv::test::write_file(dir / "image.bin", std::string(10000, 'x'));
    const ToolRun run = run_tool({"tables", iso(), "image", (dir / "image.bin").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string written = kelv::test::read_file(dir / "image.bin");
    EXPECT_EQ(run.out, "load 0x00100000, " + std::to_string(written.size()) + " bytes\n");
    // The image may run past the assembled code, so only its beginning is compared, once it is
    // known to be long enough.
    ASSERT_GE(written.size(), code_->size());
    EXPECT_EQ(written.substr(0, code_->size()), as_string(*code_));

    // The parent folder does not exist, so opening the output fails. The "load" line must not
    // appear before the write has succeeded.
    const ToolRun blocked = run_tool({"tables", iso(), "image", (dir / "no folder" / "image.bin").string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    EXPECT_EQ(errors(blocked.err), "error: cannot write " + (dir / "no folder" / "image.bin").string() + "\n");
}

TEST_F(ProgramDisc, RegionsMapCarriesRoutinesOver) {
    TempDir dir;
    // Bare code without the program file wrapping. The command is given no load address for it,
    // and the list's 100000 stands for its first byte.
    kelv::test::write_file(dir / "reference.bin", as_string(kelv::test::assemble_mips(reference_code())));
    // Only the four real routines count. The other rows are a heading, an end before its start, a
    // start off the 4-byte grid, an end beyond the image, a single column, and a range at the very
    // top of the address space.
    kelv::test::write_file(dir / "functions.tsv",
                           "start\tend\n"
                           "100000\t10001C\n"
                           "0x10001C 100038\n"
                           "100038\t10004C\n"
                           "10004C 100068\n"
                           "100010\t100008\n"
                           "100002\t100010\n"
                           "100000\t200000\n"
                           "lonely\n"
                           "FFFFFFFC\tFFFFFFFF\n");
    const std::string prefix = (dir / "map").string();
    const ToolRun run =
        run_tool({"regions", iso(), "map", (dir / "reference.bin").string(), (dir / "functions.tsv").string(), prefix});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "4 routines: 2 found once, 1 in several places, 1 not found; 1 data address pairs\n");
    // Columns are start, length in instructions, places found and the disc address: (0x10001C -
    // 0x100000) / 4 = 7. A matches although its immediates differ on the disc. B has two matches,
    // so no address is chosen and a dash stands in, as it does for C with none.
    EXPECT_EQ(kelv::test::read_file(prefix + ".functions.tsv"),
              "100000\t7\t1\t100080\n"
              "10001C\t7\t2\t-\n"
              "100038\t5\t0\t-\n"
              "10004C\t7\t1\t1000CC\n");
    // A and D both turn 0x300100 into 0x310200, hence the 2. B's 0x300040 gives no pair, since B
    // has no single place on the disc.
    EXPECT_EQ(kelv::test::read_file(prefix + ".data.tsv"), "300100\t310200\t2\n");
}

// args holds what follows the disc path on the command line. Status 2 goes with a wrong request
// and its usage text, status 1 with a file that cannot be read or written.
struct RegionsCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

// A readable reference image and functions list in the folder, beside the file that fails.
std::string code_path(const TempDir& dir) {
    kelv::test::write_file(dir / "reference.bin", as_string(kelv::test::assemble_mips(reference_code())));
    return (dir / "reference.bin").string();
}

std::string functions_path(const TempDir& dir) {
    kelv::test::write_file(dir / "functions.tsv", "100000\t10001C\n");
    return (dir / "functions.tsv").string();
}

TEST_F(ProgramDisc, RegionsWrongForms) {
    TempDir dir;
    const std::string missing = (dir / "missing.bin").string();
    // The bare names "a", "b", "c" and "f" are never created. The form errors show that arguments
    // are checked before files are opened, and "unreadable_reference" shows that the reference is
    // read before the functions list. The helper calls write their files while this list is built,
    // before any case runs.
    const std::vector<RegionsCase> cases = {
        {"no_map", {"list", "a", "b", "c"}, 2,
         "kelvtool regions: unknown request 'list'; the requests are map\n"
         "usage: kelvtool regions <disc> map <reference image> <functions.tsv> <out prefix>\n"},
        {"too_few", {"map", "a", "b"}, 2,
         "kelvtool regions: missing <out prefix>\n"
         "usage: kelvtool regions <disc> map <reference image> <functions.tsv> <out prefix>\n"},
        {"unreadable_reference", {"map", missing, "f", (dir / "out").string()}, 1, "error: cannot read " + missing + "\n"},
        {"unreadable_functions", {"map", code_path(dir), missing, (dir / "out").string()}, 1,
         "error: cannot read " + missing + "\n"},
        {"unwritable_map", {"map", code_path(dir), functions_path(dir), (dir / "no" / "out").string()}, 1,
         "error: cannot write " + (dir / "no" / "out").string() + ".functions.tsv\n"},
        {"tables_survey_unreadable", {"survey", missing}, 1, "error: cannot read " + missing + "\n"},
        {"tables_unknown_form", {"tables-bogus"}, 2,
         "kelvtool tables: unknown request 'tables-bogus'; the requests are survey, image\n"
         "usage: kelvtool tables <disc>\n       kelvtool tables <disc> survey <sites.tsv>\n"
         "       kelvtool tables <disc> image <out>\n"},
        {"tables_survey_without_file", {"survey"}, 2,
         "kelvtool tables: missing <sites.tsv>\nusage: kelvtool tables <disc> survey <sites.tsv>\n"},
        {"tables_image_without_file", {"image"}, 2,
         "kelvtool tables: missing <out>\nusage: kelvtool tables <disc> image <out>\n"},
    };
    for (const RegionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name picks the command: rfind with position 0 matches only at the start, so
        // names beginning with "tables" run tables and the rest run regions.
        std::vector<std::string> args = {std::string(c.name).rfind("tables", 0) == 0 ? "tables" : "regions", iso()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(errors(run.err), c.err);
        EXPECT_EQ(run.out, "");
    }
    // "out" is the prefix of both unreadable cases, so this checks that a failed read leaves no
    // functions map behind.
    EXPECT_FALSE(fs::exists(dir / "out.functions.tsv"));
}

} // namespace

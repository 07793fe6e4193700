// The inspection commands of the built kelvtool on synthetic discs: scripts, menus, the
// database, models and roads, checked against whole listings.

#include "tests/support/adch_assembler.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::assemble_adch;
using kelv::test::errors;
using kelv::test::GameFile;
using kelv::test::run_tool;
using kelv::test::TempDir;
using kelv::test::ToolRun;

// Four top instructions and a function body of two.
const char* const kFunctionScript = R"(INT_CONST 1
POP
FUNCTION_DEFINE f(a)
  INT_CONST 2
  POP
end
NOP
)";

std::string cut_script() {
    std::string bytes = assemble_adch("STRING_CONST \"a longer text\"\nPOP\n");
    bytes.resize(bytes.size() - 8);
    return bytes;
}

std::vector<GameFile> inspection_files() {
    return {
        {"scripts/a.adc", assemble_adch(kFunctionScript), true},
        {"scripts/old.adc", assemble_adch("NOP\n", "main", "004"), false},
        {"scripts/b.adc", assemble_adch("STRING_CONST \"x\"\nPRINT 1\n"), false},
        {"scripts/cut.adc", cut_script(), false},
        {"scripts/plain.adc", "plain text, not a script", false},
        {"scripts/b.adc.txt", assemble_adch("NOP\nNOP\n"), false},
    };
}

std::vector<GameFile> other_version_files() {
    return {
        {"one.adc", assemble_adch("NOP\n", "main", "006"), false},
        {"two.adc", assemble_adch("NOP\n", "main", "004"), false},
        {"three.adc", assemble_adch("NOP\nNOP\n", "main", "006"), true},
    };
}

class Inspection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        iso_ = new std::string(
            kelv::test::make_game_iso(*dir_ / "disc.iso", kelv::test::full_disc(inspection_files())).string());
        other_ = new std::string(
            kelv::test::make_game_iso(*dir_ / "other.iso", kelv::test::full_disc(other_version_files())).string());
    }
    static void TearDownTestSuite() {
        delete other_;
        delete iso_;
        delete dir_;
    }
    static TempDir* dir_;
    static std::string* iso_;
    static std::string* other_;
};

TempDir* Inspection::dir_ = nullptr;
std::string* Inspection::iso_ = nullptr;
std::string* Inspection::other_ = nullptr;

TEST_F(Inspection, ScriptSurveyCountsVersionFiveAndTalliesTheOthers) {
    const ToolRun run = run_tool({"adc", *iso_});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "scripts/cut.adc: ADCH: name past the end\n"
                       "2 scripts read: 8 instructions, 1 functions\n"
                       "  1 of version 0 (not read)\n"
                       "  1 of version 4 (not read)\n"
                       "  FUNCTION_DEFINE          1\n"
                       "  INT_CONST                2\n"
                       "  NOP                      1\n"
                       "  POP                      2\n"
                       "  PRINT                    1\n"
                       "  STRING_CONST             1\n");
}

TEST_F(Inspection, ScriptSurveyOfOtherVersionsReadsNothing) {
    const ToolRun run = run_tool({"adc", *other_});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0 scripts read: 0 instructions, 0 functions\n"
                       "  1 of version 4 (not read)\n"
                       "  2 of version 6 (not read)\n");
}

TEST_F(Inspection, OneScriptIsDisassembled) {
    const ToolRun run = run_tool({"adc", *iso_, "scripts/a.adc"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "; main  ()  variables 0, stack 16\n"
                       "   0      1  INT_CONST              1\n"
                       "   1      2  POP                   \n"
                       "   2      3  FUNCTION_DEFINE        f\n"
                       "    ; f  (a)  variables 1, stack 16\n"
                       "       0      4  INT_CONST              2\n"
                       "       1      5  POP                   \n"
                       "   3      7  NOP                   \n");
}

TEST_F(Inspection, ScriptCommandFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"missing_path", {"adc", *iso_, "scripts/none.adc"}, "error: no such file: scripts/none.adc\n"},
        {"other_version", {"adc", *iso_, "scripts/old.adc"}, "error: ADCH: bytecode version 4 is not read\n"},
        {"cut_script", {"adc", *iso_, "scripts/cut.adc"}, "error: ADCH: name past the end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = run_tool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(errors(run.err), c.err);
    }
}

} // namespace

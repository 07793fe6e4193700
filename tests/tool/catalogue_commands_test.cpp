// The catalogue commands of the built kelvtool (cardb and script-ops) on a synthetic disc of
// five cars whose career scripts come from the assembler.

#include "game/disc/disc.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/catalogue_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/fixture_discs.h"
#include "tests/tool/tool_run.h"
#include "tool/commands.h"
#include "tool/script_survey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::CatalogueDisc;
using kelv::test::GameFile;
using kelv::test::game_files;
using kelv::test::lines_of;
using kelv::test::named_disc;
using kelv::test::run_tool;
using kelv::test::TempDir;
using kelv::test::ToolRun;

// The japanese_disc case of LanguageAndRegionFromTheDisc passes this text as its disc's
// system_cnf. Its report then gives power and torque in PS / kgf.m, where the other cases of that
// test read HP / ft.lb, and its default language is JP.
constexpr const char* kJapaneseCnf = "BOOT2 = cdrom0:\\SLPS_123.45;1\nVER = 1.01\nVMODE = NTSC\n";

// Builds the disc from an unchanged CatalogueDisc, so its callers can count on the same five cars.
// Tests that alter the files first pass named_disc another name, such as "shop_throws" or "mixed".
std::string catalogue_iso() { return named_disc("catalogue", game_files(CatalogueDisc{}.files())).string(); }


// Compares whole lines, so leading blanks and column padding count and a mere substring does not
// match.
bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// The tests of this fixture need xorriso to build their disc images. The script-ops tests are
// plain TESTs without a fixture and so make the same check in their own bodies.
class CardbCommand : public testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps googletest from running the test's body, so no image is
        // attempted without the program.
        if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    }
};

// The whole output is compared, which fixes the count line, the column widths and the order in one
// check. The order follows the shown name and not the label: car_c comes last because "Gamma
// Spider" sorts after "Epsilon Wagon".
TEST_F(CardbCommand, ListPrintsEveryCarInCatalogueOrder) {
    const ToolRun run = run_tool({"cardb", catalogue_iso(), "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The catalogue orders the cars by name; car_c's price of 0 has no amount; only car_d
    // is for sale.
    const std::vector<std::string> expected = {
        "5 cars, Pistaro 4, HP / ft.lb",
        "car_a                        --               Alpha Turbo                                  1999   276 HP  1400 kg "
        "4WD Cr. 25,000 (not for sale)",
        "car_b                        --               Beta Coupe                                   2004   276 HP  1400 kg "
        "4WD Cr. 1,234,567 (not for sale)",
        "car_d                        --               Delta Racer                                  2001   276 HP  1400 kg "
        "4WD Cr. 99,000",
        "car_e                        --               Epsilon Wagon                                1995   276 HP  1400 kg "
        "4WD Cr. 48,000 (not for sale)",
        "car_c                        --               Gamma Spider                                 1987   276 HP  1400 kg "
        "4WD Cr. -- (not for sale)",
    };
    EXPECT_EQ(lines_of(run.out), expected);
}

// The heading with the count and the units is printed before the car is looked up, so an unknown
// car still leaves that one line on the standard output. The failure itself shows in the status of
// 1 and in the error text.
TEST_F(CardbCommand, UnknownCarAndTheWordList) {
    const ToolRun unknown = run_tool({"cardb", catalogue_iso(), "car_x"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(lines_of(unknown.out), (std::vector<std::string>{"5 cars, Pistaro 4, HP / ft.lb"}));
    EXPECT_EQ(kelv::test::errors(unknown.err), "error: no car car_x in the disc's car database\n");
    // "list" with a section after it still lists.
    const ToolRun listed = run_tool({"cardb", catalogue_iso(), "list", "specs"});
    EXPECT_EQ(listed.status, 0);
    // Six lines are the heading and one line for each of the five cars.
    EXPECT_EQ(lines_of(listed.out).size(), 6u);
}

TEST_F(CardbCommand, SectionsByName) {
    // Section names are matched with their case. "Specs" selects no section, so the report stops
    // after the heading and the car's title, and the status is still 0.
    const ToolRun other_case = run_tool({"cardb", catalogue_iso(), "car_a", "Specs"});
    EXPECT_EQ(other_case.status, 0) << other_case.err;
    EXPECT_EQ(lines_of(other_case.out),
              (std::vector<std::string>{"5 cars, Pistaro 4, HP / ft.lb", "Alpha Turbo  (--, )"}));

    // A named section leaves the others out: after the two title lines come just the part's group
    // and the one part in it, here with the US name and price.
    const ToolRun parts = run_tool({"cardb", catalogue_iso(), "car_b", "parts"});
    EXPECT_EQ(parts.status, 0) << parts.err;
    EXPECT_EQ(lines_of(parts.out), (std::vector<std::string>{"5 cars, Pistaro 4, HP / ft.lb", "Beta Coupe  (--, )",
                                                             "-- Exhaust: 20",
                                                             "   US muffler                               Cr. 4,500"}));

    // The closing count is that of the events marked "yes" against those listed, here ev_a out of
    // ev_a and ev_b. In the refused event the condition that fails carries an "x".
    const ToolRun events = run_tool({"cardb", catalogue_iso(), "car_a", "events"});
    EXPECT_EQ(events.status, 0) << events.err;
    EXPECT_EQ(lines_of(events.out),
              (std::vector<std::string>{
                  "5 cars, Pistaro 4, HP / ft.lb", "Alpha Turbo  (--, )",
                  "   yes Hall                     ev_a                                     ev_a00001 Level_A",
                  "          Power                      296 HP or over",
                  "   no  Hall                     ev_b                                     ev_b00001 Level_A",
                  "        x Power                      296 HP or over", "-- 1 of 2 events"}));

    // The two columns can be checked against each other, as horsepower is ft.lb times rpm over
    // about 5252: 216.99 x 6000 / 5252 gives 247.9, and 180.82 x 4000 / 5252 gives 137.7. Both
    // peak figures come from the 6000 rpm row.
    const ToolRun curve = run_tool({"cardb", catalogue_iso(), "car_e", "curve"});
    EXPECT_EQ(curve.status, 0) << curve.err;
    EXPECT_EQ(lines_of(curve.out),
              (std::vector<std::string>{"5 cars, Pistaro 4, HP / ft.lb", "Epsilon Wagon  (--, )",
                                        "-- curve: peak 247.9 HP, 216.99 ft.lb, rev limit 8000",
                                        "    4000 rpm    137.7   180.82", "    6000 rpm    247.9   216.99"}));
}

// Without a section name the report holds all four sections. The test looks up one known line from
// each and compares their positions, so it does not depend on the full text of the report.
TEST_F(CardbCommand, AllSectionsInOrder) {
    const ToolRun run = run_tool({"cardb", catalogue_iso(), "car_a"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    // Gives the index of the first line equal to the text, or -1 for none. The -1 makes a missing
    // section fail the comparisons below, since specs has to be 2 and the later positions have to
    // rise from there.
    const auto at = [&](const std::string& line) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return static_cast<int>(i);
        return -1;
    };
    const int specs = at("-- Engine");
    const int curve = at("-- curve: peak 247.9 HP, 216.99 ft.lb, rev limit 8000");
    const int parts = at("-- Exhaust: 20");
    const int events = at("-- 1 of 2 events");
    // Index 2 is the first line after the heading and the car's title, so the specs open the
    // report.
    EXPECT_EQ(specs, 2) << run.out;
    EXPECT_LT(specs, curve);
    EXPECT_LT(curve, parts);
    EXPECT_LT(parts, events);
    // The event count has to be the very last line. If it were missing, events would be -1 and the
    // sum 0, which cannot equal the size of a report that has lines.
    EXPECT_EQ(events + 1, static_cast<int>(lines.size()));
    EXPECT_TRUE(has_line(run.out, "   Displacement           1998cc")) << run.out;
}

// The configuration's language: the disc's default language when the "boot" project has a
// folder for it, else that project's first language folder; the region from the disc.
TEST_F(CardbCommand, LanguageAndRegionFromTheDisc) {
    struct Case {
        const char* name;
        std::vector<std::string> languages;
        const char* system_cnf;
        const char* header;
        // The start of the expected part line. The price after the name is left out of the
        // comparison.
        const char* part;
    };
    // The first case has US second in its list, and US is still taken because it is the disc's
    // default. The second lacks US and takes FR, which precedes GB in path order although GB is
    // given first. The third has GB earlier in path order but takes JP, the default of that disc.
    const Case cases[] = {
        {"default_in_the_list", {"JP", "US"}, "", "5 cars, Pistaro 4, HP / ft.lb", "   US muffler"},
        // The volume lists the folders in path order.
        {"first_folder", {"GB", "FR"}, "", "5 cars, Pistaro 4, HP / ft.lb", "   FR muffler"},
        {"japanese_disc", {"GB", "JP"}, kJapaneseCnf, "5 cars, Pistaro 4, PS / kgf.m", "   JP muffler"},
    };
    for (const Case& c : cases) {
        CatalogueDisc disc;
        disc.languages = c.languages;
        // The case's name goes into the image's name, so the three discs are kept apart.
        const fs::path iso = named_disc(std::string("language_") + c.name, game_files(disc.files()), c.system_cnf);
        const ToolRun run = run_tool({"cardb", iso.string(), "car_a", "parts"});
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        // Heading, title, part group and part make four lines. This has to be an ASSERT because
        // lines[3] is read below.
        ASSERT_EQ(lines.size(), 4u) << c.name << run.out;
        EXPECT_EQ(lines[0], c.header) << c.name;
        // Searching backwards from position 0 can match at the start of the line and nowhere else,
        // so this is a prefix test.
        EXPECT_EQ(lines[3].rfind(c.part, 0), 0u) << c.name << ": " << lines[3];
    }
}

// The catalogue's message is a line of the report, which goes on with the (empty) catalogue.
TEST_F(CardbCommand, DiscWithoutCarDatabase) {
    const fs::path iso = named_disc("no_database", {{"projects/VX4Application.adc", kelv::test::assemble_adch("NOP\n")}});
    // Kept with its line end, because below it is also compared with the start of the raw output.
    const std::string message = "This disc has no car database (its specdb folder), so there are no cars to list.\n";
    const ToolRun run = run_tool({"cardb", iso.string(), "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // lines_of gives the line without its end, so the line end is added back before the
    // comparison.
    EXPECT_EQ(lines[0] + "\n", message);
    // The check stops before the units, so this test does not tie itself to a region.
    EXPECT_EQ(lines[1].rfind("0 cars, Pistaro 4, ", 0), 0u) << lines[1];
    EXPECT_EQ(kelv::test::errors(run.err), "");

    // Asking for one car prints the same message first, but then fails like any unknown car: an
    // empty catalogue can be listed, yet it has no car to show.
    const ToolRun car = run_tool({"cardb", iso.string(), "car_a"});
    EXPECT_EQ(car.status, 1);
    EXPECT_EQ(car.out.rfind(message, 0), 0u) << car.out;
    EXPECT_EQ(kelv::test::errors(car.err), "error: no car car_a in the disc's car database\n");
}

// Without the career menus the catalogue says what the disc lacks in a player's words.
TEST_F(CardbCommand, DiscWithoutTheCareerMenus) {
    std::map<std::string, std::vector<std::uint8_t>> files = CatalogueDisc{}.files();
    // The count of 1 proves that the path names a file of the disc. With a mistyped path nothing
    // would be removed and the test would run on a complete disc.
    ASSERT_EQ(files.erase("projects/vxmode/vxmode.mproject"), 1u);
    const fs::path iso = named_disc("no_career_menus", game_files(files));
    // Listing and showing one car have to fail alike, before anything is printed: even the heading
    // with the number of cars is absent.
    for (const char* word : {"list", "car_a"}) {
        const ToolRun run = run_tool({"cardb", iso.string(), word});
        EXPECT_EQ(run.status, 1) << word;
        EXPECT_EQ(run.out, "") << word;
        EXPECT_EQ(kelv::test::errors(run.err), "error: this disc lacks the career menus\n") << word;
    }
}

// An empty course list is an answer and not a failure, so the status is 0 and the sentence goes to
// the standard output.
TEST(RaceStarts, ADatabaseWithoutCoursesSaysSo) {
    const ToolRun run = run_tool({"race", catalogue_iso(), "starts"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "no courses: the car database lists none\n");
}

// Fixes what counts as a float conversion: a percent sign, then flags, width and precision in any
// mix the table shows, then one of f, e, E, g or G. Another letter, or the end of the text before
// a letter, gives false.
TEST(FloatConversionScan, Cases) {
    struct Case {
        const char* text;
        bool conversion;
    };
    // A doubled percent sign is consumed as a pair. "%%f" is thus a plain percent and an f, while
    // in "%%%f" the third sign opens a real conversion. A blank is a flag, so "a % f" counts
    // although it reads like prose. In "%5s and %3.1x" both conversions end in other letters.
    const Case cases[] = {
        {"%f", true},          {"%%", false},          {"100%% %d", false},   {"%-5.2f", true},
        {"% e", true},         {"%+#08.3E", true},     {"%g", true},          {"%G", true},
        {"%d", false},         {"ends in %", false},   {"%", false},          {"", false},
        {"%%f", false},        {"%%%f", true},         {"%d then %.1f", true}, {"%5s and %3.1x", false},
        {"%-", false},         {"speed %-5.2fkm", true}, {"%%%", false},      {"a % f", true},
    };
    for (const Case& c : cases) EXPECT_EQ(kelvtool::has_float_conversion(c.text), c.conversion) << c.text;
}

// Scripts of a survey: three hold the same float text, one a text that is none, one an
// old version (passed over), one cut short (its error printed) and one a text file.
std::vector<GameFile> survey_files() {
    // The doubled backslash puts the two characters \n into the listing, not a line break. The
    // survey prints the text in the same escaped form, which keeps each text on one line of the
    // report.
    const std::string speed = "STRING_CONST \"speed %-5.2f\\nkm\"\nPOP\n";
    std::string cut = kelv::test::assemble_adch("STRING_CONST \"a longer text\"\nPOP\n");
    // Dropping the last six bytes leaves a name that runs beyond the end of the data, the error
    // the survey is expected to print for this script.
    cut.resize(cut.size() - 6);
    // The unary "!" occurs just in old.adc and notes.txt, so its absence from the report shows
    // that both were passed over. The "+" comes once from c.adc and once from b.adc, which makes
    // the expected 2. The float text is in a, b and c, while the "100%% %d" of b.adc must not be
    // counted.
    return {
        {"scripts/c.adc", kelv::test::assemble_adch(speed + "INT_CONST 1\nINT_CONST 2\nBINARY_OPERATOR +\nPOP\n")},
        {"scripts/a.adc",
         kelv::test::assemble_adch("FUNCTION_DEFINE f(a)\n" + speed +
                                   "  VARIABLE_PUSH a 0\n  UNARY_ASSIGN_OPERATOR ++\n  POP\nend\nNOP\n")},
        {"scripts/b.adc", kelv::test::assemble_adch(speed + "STRING_CONST \"100%% %d\"\nPOP\nINT_CONST 1\nINT_CONST 2\n"
                                                            "BINARY_OPERATOR +\nPOP\nINT_CONST 3\nUNARY_OPERATOR -@\nPOP\n")},
        {"scripts/d.adc", kelv::test::assemble_adch("STRING_CONST \"% e\"\nPOP\n")},
        {"scripts/old.adc", kelv::test::assemble_adch("INT_CONST 1\nUNARY_OPERATOR !\nPOP\n", "main", "004")},
        {"scripts/cut.adc", cut},
        {"scripts/notes.txt", kelv::test::assemble_adch("INT_CONST 1\nUNARY_OPERATOR !\nPOP\n")},
    };
}

TEST(ScriptOpsCommand, SurveyOfOperatorsAndFloatTexts) {
    if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    const std::string iso = named_disc("survey", survey_files()).string();
    const ToolRun run = run_tool({"script-ops", iso});
    EXPECT_EQ(run.status, 0) << run.err;
    // The script that cannot be read is reported first and does not change the status. The number
    // of texts counts different texts, not their uses: "% e" and the speed text make 2, though the
    // latter occurs in three scripts. A text found in several scripts names the first path and
    // then an ellipsis.
    const std::vector<std::string> expected = {
        "scripts/cut.adc: ADCH: name past the end",
        "  BINARY_OPERATOR +                  2",
        "  UNARY_ASSIGN_OPERATOR ++           1",
        "  UNARY_OPERATOR -@                  1",
        "texts with a float's conversion: 2",
        "  \"% e\" in 1: scripts/d.adc",
        "  \"speed %-5.2f\\nkm\" in 3: scripts/a.adc, ...",
    };
    EXPECT_EQ(lines_of(run.out), expected);
    // "cars=" without "sweep" first is the survey.
    const ToolRun limited = run_tool({"script-ops", iso, "cars=3"});
    EXPECT_EQ(limited.status, 0);
    // Equality with the first run shows that the limit has no effect on a survey, which still
    // covers all the scripts.
    EXPECT_EQ(limited.out, run.out);
    const ToolRun late = run_tool({"script-ops", iso, "cars=3", "sweep"});
    EXPECT_EQ(late.out, run.out);
}

TEST(ScriptOpsCommand, SurveyOfTenThousandStringConstants) {
    if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    std::string listing;
    // The running number makes all the texts different, and i % 7 varies the width from %0f to
    // %6f, each of them a float conversion. No text can be merged with another.
    for (int i = 0; i < 10'000; ++i) listing += "STRING_CONST \"text " + std::to_string(i) + " %" + std::to_string(i % 7) + "f\"\nPOP\n";
    const std::string iso = named_disc("many_texts", {{"scripts/many.adc", kelv::test::assemble_adch(listing)}}).string();
    const ToolRun run = run_tool({"script-ops", iso});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has_line(run.out, "texts with a float's conversion: 10000"));
    // One summary line and 10,000 text lines: the list is not shortened, and a script without
    // operators adds no operator lines.
    EXPECT_EQ(lines_of(run.out).size(), 10'001u);
}

// Each car of this catalogue costs three calls and two event checks, one of them allowed. Two cars
// therefore give 6 calls, 4 checks and 2 allowed, and all five give 15, 10 and 5.
TEST(ScriptOpsCommand, SweepCountsTheCallsOfTheCarsSwept) {
    if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    struct Case {
        std::vector<std::string> args;
        const char* first;
    };
    // Of two limits the later one holds, so "cars=9" followed by "cars=1" sweeps one car. A
    // negative number sweeps all the cars, while 0 and a word that is no number sweep none.
    const Case cases[] = {
        {{"sweep"}, "5 cars, 15 calls, 10 event checks (5 allowed); 0 kinds of script error"},
        {{"sweep", "cars=0"}, "0 cars, 0 calls, 0 event checks (0 allowed); 0 kinds of script error"},
        {{"sweep", "cars=2"}, "2 cars, 6 calls, 4 event checks (2 allowed); 0 kinds of script error"},
        {{"sweep", "cars=9", "cars=1"}, "1 cars, 3 calls, 2 event checks (1 allowed); 0 kinds of script error"},
        {{"sweep", "cars=-4"}, "5 cars, 15 calls, 10 event checks (5 allowed); 0 kinds of script error"},
        {{"sweep", "cars=many"}, "0 cars, 0 calls, 0 event checks (0 allowed); 0 kinds of script error"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"script-ops", catalogue_iso()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 0) << c.first << run.err;
        EXPECT_EQ(lines_of(run.out), (std::vector<std::string>{c.first, "0 places with mixed kinds"})) << run.out;
    }
}

// The same script error on all five cars is folded into one line with its count and the first car
// it struck. The failing calls still count towards the 15 and the event checks still run, but the
// status becomes 1.
TEST(ScriptOpsCommand, AnErrorOnEveryCarIsOneKind) {
    if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    CatalogueDisc disc;
    disc.shop_throws = true;
    const ToolRun run = run_tool({"script-ops", named_disc("shop_throws", game_files(disc.files())).string(), "sweep"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "5 cars, 15 calls, 10 event checks (5 allowed); 1 kinds of script error");
    EXPECT_EQ(lines[1].rfind("  ERROR 5x (first car_a) parts: ", 0), 0u) << lines[1];
    // The script's own message has to survive somewhere in the line; the wording around it is left
    // open.
    EXPECT_NE(lines[1].find("the shop is shut"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "0 places with mixed kinds");
}

// Orders the notes by falling count and then by falling text, so of the two places with 10 the one
// at 903 stands before 902. The tens match two event checks for each of the five cars, the 5 one
// shop name per car. Mixed kinds are notes and not errors, so the status stays 0.
TEST(ScriptOpsCommand, NotesByCountThenTextDescending) {
    if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    CatalogueDisc disc;
    disc.mixed_kinds = true;
    const ToolRun run = run_tool({"script-ops", named_disc("mixed", game_files(disc.files())).string(), "sweep"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[1], "3 places with mixed kinds");
    EXPECT_EQ(lines[2], "        10  getViolatedRegulatoin:903 int + float");
    EXPECT_EQ(lines[3], "        10  getViolatedRegulatoin:902 int + float");
    EXPECT_EQ(lines[4], "         5  getPartsShopName:901 int + float");
}

// Calls the command inside the test program, because the global pointer for the notes can be
// inspected only there.
TEST(ScriptOpsCommand, NotesAreOffAfterTheSweep) {
    if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    CatalogueDisc with_notes;
    with_notes.mixed_kinds = true;
    const std::unique_ptr<kelv::Disc> opened =
        kelv::Disc::open(named_disc("mixed", game_files(with_notes.files())).string());
    std::map<std::string, std::uint64_t> outside;
    // The pointer is set to a map of the test's own beforehand. The command must collect its notes
    // elsewhere, leaving this map empty, and end with the pointer null instead of putting this one
    // back.
    kelv::script::mixed_notes = &outside;
    const kelv::test::CallRun run = kelv::test::capture_call([&] { return kelvtool::cmd_script_ops(*opened, {"sweep"}); });
    EXPECT_EQ(run.status, 0) << run.thrown;
    EXPECT_EQ(kelv::script::mixed_notes, nullptr);
    EXPECT_TRUE(outside.empty());
    // Shows that notes were really gathered during the sweep; otherwise an empty outside map would
    // prove nothing.
    EXPECT_NE(run.out.find("3 places with mixed kinds"), std::string::npos) << run.out;
}

// A test program's named images go with it: their folder is removed when the program ends.
// The test runs itself as a program of its own, which makes one image, notes its path and ends.
TEST(NamedDisc, TheImagesFolderGoesWhenTheProgramEnds) {
    if (!kelv::test::require_program("xorriso")) return;
    // The variable tells the two roles apart. The inner program finds it set, makes the image and
    // returns here; without that return it would go on to start itself again.
    if (const char* note = std::getenv("KELV_NAMED_DISC_NOTE")) {
        const fs::path iso = named_disc("left_behind", {{"crs/x", "x", false}});
        ASSERT_TRUE(fs::exists(iso));
        // The path has to be written down before the inner program ends, as the outer one has no
        // other way to learn which folder to look for.
        kelv::test::write_file(note, iso.string());
        return;
    }
    TempDir dir;
    const fs::path note = dir / "image_path.txt";
    // The link is resolved here and not in the command line, where /proc/self would refer to the
    // process that reads it and not to this test program.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The filter runs just this test in the inner program. A failed assertion there gives a status
    // other than 0 and is caught here.
    ASSERT_EQ(kelv::test::run_command("KELV_NAMED_DISC_NOTE='" + note.string() + "' '" + self +
                                      "' --gtest_filter=NamedDisc.TheImagesFolderGoesWhenTheProgramEnds"),
              0);
    const fs::path iso = kelv::test::read_file(note);
    // Guards the two checks below, which an empty or wrong path would pass simply because nothing
    // exists there.
    ASSERT_EQ(iso.filename(), "left_behind.iso");
    EXPECT_FALSE(fs::exists(iso));
    EXPECT_FALSE(fs::exists(iso.parent_path())) << iso.parent_path();
}

} // namespace

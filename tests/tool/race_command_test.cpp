// The race command run as the built kelvtool over a synthetic disc of race data (an ISO made
// by xorriso, and the same image as a CHD made by chdman). Expected texts are worked by hand
// from the fixture's figures (race_data_disc.h); the licence columns come from python3.

#include "tool/cmd_race.h"
#include "tool/number_words.h"

#include "tests/support/game_disc.h"
#include "tests/support/race_data_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
// GCC 12 warns falsely inside <regex>'s std::function members.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::ToolRun;
using Args = std::vector<std::string>;

// A closing newline adds no empty entry, so a text of n ended lines gives exactly n strings. The
// size checks and the indexing from the back in the tests below count on that.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text is cut at 511 characters without notice, so one call must stay short; longer lines are
// joined from several calls. The pattern goes to snprintf unchecked: the values have to match its
// conversions, and a std::string cannot be passed.
template <class... T>
std::string format(const char* pattern, T... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The sections lie end to end, each offset being the last one plus its size: 0x100 + 1092 = 0x544,
// 0x544 + 1343 = 0xa83, 0xa83 + 64 = 0xac3, 0xac3 + 560 = 0xcf3. A fixture change that resizes one
// section therefore moves the offsets of all that follow it.
const char* const kSections = " 1  MDLS  0x00000100      1092 bytes\n"
                              " 3  MDLS  0x00000544      1343 bytes\n"
                              "32  Env0  0x00000a83        64 bytes\n"
                              "44  REP4  0x00000ac3       560 bytes\n"
                              "55  RNW4  0x00000cf3     77408 bytes\n";

// Below the info line, the value expected at block offset o is o / 16 - 2, so each float names its
// own place: +0x4C is 76, and 76 / 16 - 2 = 2.75. A read from a wrong offset shows up as a wrong
// number. Quarters are exact in binary, so no rounding enters the text.
const char* const kCockpit =
    "info +0x00 7, cockpit kind (+0x02) 2, co-driver (+0x03) 1\n"
    "steering wheel centre (+0x00) -2.000 -1.750 -1.500, column (+0x0C) -1.250 -1.000 -0.750, +0x18 -0.500\n"
    "pedals (+0x1C, +0x28) -0.250 0.000 0.250 / 0.500 0.750 1.000, seat (+0x34) 1.250 1.500 1.750\n"
    "+0x4C 2.750 3.000 3.250, +0x6C 4.750 5.000 5.250, shifter kind (+0x6A) 3\n";

// The order symbols, bones, models is part of the expectation: the damaged-set test below relies
// on the symbols being out before the bones fail.
const char* const kDriverSet = "symbol head = 7\n"
                               "symbol seat = 42\n"
                               "bone neck           slot  3 at -2.000 1.000 -3.000\n"
                               "bone left_hand      slot 12 at -2.000 0.000 0.000\n"
                               "model 0: 24 vertices, from -0.250 0.500 -0.500 to 0.250 1.500 0.500\n";

// One image serves the whole suite, because building it runs an outside program. The tests only
// read it; those that need another image build it in the same directory under a different name,
// such as ending.iso or race.chd.
class RaceCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kelv::test::require_program("xorriso"));
        // The directory has to exist before the image, which is written into it.
        dir_ = new kelv::test::TempDir;
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "race.iso", kelv::test::race_data_disc()));
    }
    static void TearDownTestSuite() {
        // This frees the path object alone; the image file belongs to the directory.
        delete iso_;
        delete dir_;
    }
    // Runs the built tool as its own process with "race", the image and then the request's words.
    // An empty image path selects the suite's ISO.
    static ToolRun race(const Args& words, const fs::path& image = {}) {
        Args args = {"race", (image.empty() ? *iso_ : image).string()};
        args.insert(args.end(), words.begin(), words.end());
        ToolRun run = kelv::test::run_tool(args);
        // Expected error texts are compared with what errors() returns, not with the raw stream.
        run.err = kelv::test::errors(run.err);
        return run;
    }
    // Material m's listing line: float k is m + k / 100, float 0 given.
    static std::string material(int m, double first) {
        // Twenty floats in all: for m = 3 the given first value is followed by 3.01, 3.02 and so
        // on up to 3.19. Two calls are joined because the label takes an int and the value a
        // double.
        std::string line = format("  material %d:", m) + format(" %.2f", first);
        for (int k = 1; k < 20; ++k) line += format(" %.2f", m + k / 100.0);
        return line;
    }

    // Static because gtest calls the suite's set-up and tear-down without a fixture object; both
    // stay null until the set-up has run.
    static kelv::test::TempDir* dir_;
    static fs::path* iso_;
};
kelv::test::TempDir* RaceCommand::dir_ = nullptr;
fs::path* RaceCommand::iso_ = nullptr;

// Neither case nor blanks are forgiven in a request word. The exit status tells the two kinds of
// refusal apart: 2 for a command line that is not understood, 1 for a known request that fails on
// the disc's data.
TEST_F(RaceCommand, RequestWordsCompareExactly) {
    struct Case {
        const char* name;
        Args words;
        int status;
        std::string err;
    };
    // The first three expected texts are only beginnings, since the list of requests goes on after
    // "car, ". The last two are whole messages and are compared in full.
    const Case cases[] = {
        {"capital_rail", {"Rail", "test"}, 2, "kelvtool race: unknown request 'Rail'; the requests are car, "},
        {"trailing_blank", {"rail ", "test"}, 2, "kelvtool race: unknown request 'rail '; the requests are car, "},
        {"empty_word", {"", "test"}, 2, "kelvtool race: unknown request ''; the requests are car, "},
        {"motion_without_clips", {"motion", "test"}, 1, "error: not a Mot1 motion\n"},
        {"strobe_tree_missing", {"strobe-tree", "m"}, 1, "error: no file m\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = race(c.words);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        // An unknown request's line begins the usage of every request.
        if (c.status == 2) {
            // rfind with position 0 can match at the very start only, so this is a prefix test.
            EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.name << ": " << run.err;
            // The newline in front of "usage:" checks that the usage starts on a line of its own.
            EXPECT_NE(run.err.find("\nusage: kelvtool race <disc> car <model> [paint] [detail level]\n"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err) << c.name;
        }
    }
    // A request without its subject names the missing word and shows the request's form.
    const ToolRun bare = race({"sections"});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, "kelvtool race: missing <course>\nusage: kelvtool race <disc> sections <course>\n");
}

// Finding nothing to do is a success with status 0. The demos request still prints its tally of
// zeros, while replays prints nothing at all. A recording file that cannot be read is a failure
// with status 1.
TEST_F(RaceCommand, RecordingRequestsOnADiscWithoutRecordings) {
    const ToolRun demos = race({"demos", ""});
    EXPECT_EQ(demos.status, 0);
    EXPECT_EQ(demos.out, "demos: 0 ran, 0 with a recorded time, 0 end on it\n");
    EXPECT_EQ(demos.err, "");
    const ToolRun replays = race({"replays", ""});
    EXPECT_EQ(replays.status, 0);
    EXPECT_EQ(replays.out, "");
    // The recording request takes a path on the host, not a name on the disc, so the message
    // repeats the full path as it was given.
    const fs::path absent = *dir_ / "absent.kelvrep";
    const ToolRun recording = race({"recording", absent.string()});
    EXPECT_EQ(recording.status, 1);
    EXPECT_EQ(recording.out, "");
    EXPECT_EQ(recording.err, "error: cannot read " + absent.string() + "\n");
}

// A bare label is looked up under crs/, whereas a word that already has the folder is taken as it
// stands: both "nothing" and "crs/nothing" end in the same message, with no doubled folder.
TEST_F(RaceCommand, CoursesAreReadByLabelOrPath) {
    for (const char* subject : {"test", "crs/test"}) {
        const ToolRun run = race({"sections", subject});
        EXPECT_EQ(run.status, 0) << subject;
        EXPECT_EQ(run.out, kSections) << subject;
    }
    struct Case {
        const char* subject;
        const char* err;
    };
    // "plain" is found on the disc but is not a course, which is reported differently from a
    // missing file. "crs/" passes through as a path and names no file.
    for (const Case& c : {Case{"nothing", "error: no file crs/nothing\n"}, Case{"crs/nothing", "error: no file crs/nothing\n"},
                          Case{"plain", "error: crs/plain is not a course\n"}, Case{"crs/", "error: no file crs/\n"}}) {
        const ToolRun run = race({"sections", c.subject});
        EXPECT_EQ(run.status, 1) << c.subject;
        EXPECT_EQ(run.out, "") << c.subject;
        EXPECT_EQ(run.err, c.err) << c.subject;
    }
}

// Zero seconds make zero steps, so not even the trace line for t = 0.0 appears and both maxima
// keep their starting zero. The summary is still printed because it describes the course, not the
// run.
TEST_F(RaceCommand, RailOfNoTimePrintsTheSummaryAndTheTopSpeed) {
    const ToolRun run = race({"rail", "test", "0"});
    EXPECT_EQ(run.status, 0);
    // 32 gates round a circle of 60 m: 31/32 of its round plus the last chord, 376.97 m.
    EXPECT_EQ(run.out, "lap 377.0 m, 32 line points, 1 grid places\n"
                       "top speed 0.0 km/h, largest suspension travel 0.000 m\n");
    EXPECT_EQ(run.err, "");
}

// It is the lack of line points that ends this run, not the 30 seconds asked for. The summary is
// already out by then, so a failed run can still have output.
TEST_F(RaceCommand, RailTooShortToDriveStopsAfterTheSummary) {
    const ToolRun run = race({"rail", "short", "30"});
    EXPECT_EQ(run.status, 1);
    // Two gates half a round apart: 60 pi plus the 120 m chord back.
    EXPECT_EQ(run.out, "lap 308.5 m, 0 line points, 1 grid places\n");
    EXPECT_EQ(run.err, "error: the road of crs/short gives no line to drive\n");
}

// The output is read by shape instead of compared as a whole: times and lap numbers are checked
// exactly, but lap durations and speeds only within bounds, since those come out of the driving
// simulation.
TEST_F(RaceCommand, RailTracesEveryTenSecondsAndTimesLapsFromTheSecondCrossing) {
    const ToolRun run = race({"rail", "crs/test", "70"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    // One summary, one trace and the closing top speed are the least a run can print; front(),
    // back() and lines[1] below depend on it.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "lap 377.0 m, 32 line points, 1 grid places");
    // Group 1 is the time, group 2 the lap. regex_match has to cover the whole line, and a trace
    // starts with "t" while a lap line starts with two blanks, so no line can fit both patterns.
    const std::regex trace(R"(t +([0-9.]+)  v +[-0-9.]+ m  lap (-?[0-9]+) +[0-9.]+ km/h  gear -?[0-9]+ +[0-9]+ rpm  at \(.*\))");
    const std::regex lap(R"(  lap ([0-9]+): ([0-9.]+) s)");
    const std::regex top(R"(top speed ([0-9.]+) km/h, largest suspension travel 0\.[0-9]{3} m)");
    std::vector<double> times;
    std::vector<int> laps, trace_laps;
    // The first and the last line are left out; they are checked on their own.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, trace)) {
            times.push_back(std::stod(m[1]));
            trace_laps.push_back(std::stoi(m[2]));
        } else if (std::regex_match(lines[i], m, lap)) {
            laps.push_back(std::stoi(m[1]));
            // A lap of 377 m at the cars' pace of about 80 km/h.
            EXPECT_GT(std::stod(m[2]), 10.0) << lines[i];
            // 377 m at 80 km/h (22.2 m/s) takes about 17 s. The bounds of 10 and 25 s correspond
            // to about 136 and 54 km/h.
            EXPECT_LT(std::stod(m[2]), 25.0) << lines[i];
        } else {
            ADD_FAILURE() << "unexpected line " << lines[i];
        }
    }
    // Plain equality is enough because whole tens are exact as doubles. A trace at 70 s would need
    // step 4200, and the last step is 4199.
    EXPECT_EQ(times, (std::vector<double>{0, 10, 20, 30, 40, 50, 60})) << "4200 steps: n = 0, 600, ..., 3600";
    // The ring's start place lies 3 m past the start gate.
    EXPECT_EQ(lines[1].rfind("t   0.0  v     3.0 m  lap 0 ", 0), 0u) << lines[1];
    ASSERT_FALSE(laps.empty());
    // The first crossing (to lap 1) prints nothing; each later one its number.
    EXPECT_EQ(laps.front(), 2);
    // Lap numbers must rise by one, so a crossing that is missed or counted twice is noticed.
    for (std::size_t k = 1; k < laps.size(); ++k) EXPECT_EQ(laps[k], laps[k - 1] + 1);
    // The last trace is at 60 s, ten seconds before the end, and each lap is checked above to take
    // longer than ten. So at most one more crossing can follow that trace, and its lap may lag the
    // last printed one by at most 1.
    EXPECT_GE(trace_laps.back(), laps.back() - 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines.back(), m, top)) << lines.back();
    // Rules out a run in which the car merely creeps or stands.
    EXPECT_GT(std::stod(m[1]), 60.0);
}

// Calls rail_steps directly, in the test's process, so the step count can be checked without
// driving that long.
TEST(RaceRail, SecondsWordsAreClampedBeforeTheStepCount) {
    struct Case {
        const char* name;
        Args args;
        std::uint64_t steps;
    };
    // The cast comes before the multiplication, so the product is formed in 64 bits.
    const std::uint64_t most = static_cast<std::uint64_t>(kelvtool::kMaxRailSeconds) * 60;
    // There are 60 steps to a second, and a fraction of a step is dropped, not rounded: 0.01 s is
    // 0.6 steps and gives 0, 0.02 s is 1.2 and gives 1. Without a word the time is 120 s, hence
    // 7200. 1e300 seconds fit no integer step count, so the limit has to act on the floating
    // value.
    const Case cases[] = {
        {"absent", {"rail", "ring"}, 7200},
        {"huge", {"rail", "ring", "1e300"}, most},
        {"a_day_and_more", {"rail", "ring", "90000"}, most},
        {"negative", {"rail", "ring", "-5"}, 0},
        {"below_one_step", {"rail", "ring", "0.01"}, 0},
        {"one_step", {"rail", "ring", "0.02"}, 1},
        {"fraction", {"rail", "ring", "2.5"}, 150},
    };
    for (const Case& c : cases) EXPECT_EQ(kelvtool::rail_steps(c.args), c.steps) << c.name;
    // Words that are no finite number are refused, not read as 120 s, 0 s or their leading digits.
    for (const char* word : {"nan", "inf", "-inf", "fast", "2.5s", "seconds=30"})
        EXPECT_EQ(kelv::test::word_refusal([&] { kelvtool::rail_steps({"rail", "ring", word}); }),
                  std::string("seconds must be a number, got \"") + word + "\"");
}

TEST_F(RaceCommand, CarListsPaintsMaterialsAndTheBuiltBody) {
    const std::string mesh = "     12 tris  flags 0000a0  texture -1 none     mean   0   0   0   0  vertex 160 160 160 255  "
                             "material no  d 0.80 0.80 0.80 a 1.00 s 0.00 sh 0";
    const std::string body = "body: 1 models, 1 shapes, 13 materials, 0 variations, 0 texture sets x 1 lists";
    struct Case {
        const char* name;
        Args words;
        // Material 0's first float once the paint is applied. 0.0 is the value in the body itself,
        // so it stands for a paint that changed nothing.
        double first;
    };
    // Paint 0 writes 9.5 into material 0's first float, paint 1 7.25; paint 7 is passed on and
    // changes nothing.
    for (const Case& c : {Case{"default_paint", {"car", "painted"}, 9.5}, Case{"paint_1", {"car", "painted", "1"}, 7.25},
                          Case{"paint_past_count", {"car", "painted", "7"}, 0.0},
                          Case{"paint_past_int", {"car", "painted", "99999999999999999999"}, 0.0},
                          Case{"variant_word", {"car", "painted", "1", "0"}, 7.25}}) {
        const ToolRun run = race(c.words);
        ASSERT_EQ(run.status, 0) << c.name << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        // One line of paints, one for the body, twelve materials and one mesh make 15.
        ASSERT_EQ(lines.size(), 15u) << c.name << ": 12 of the 13 materials";
        EXPECT_EQ(lines[0], "2 paints") << c.name;
        EXPECT_EQ(lines[1], body) << c.name;
        EXPECT_EQ(lines[2], material(0, c.first)) << c.name;
        for (int m = 1; m < 12; ++m) EXPECT_EQ(lines[2 + m], material(m, m)) << c.name;
        EXPECT_EQ(lines[14], mesh) << c.name;
    }
    // A car without paints is compared as a whole text; with 2 materials the listing limit does
    // not come into play.
    const ToolRun plain = race({"car", "plain"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "0 paints\nbody: 1 models, 1 shapes, 2 materials, 0 variations, 0 texture sets x 1 lists\n" +
                             material(0, 0) + "\n" + material(1, 1) + "\n" + mesh + "\n");
    const ToolRun missing = race({"car", "nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "error: no file car/lod/nothing\n");
}

// A bare name is looked up under car/lod/ and a word with a folder is used as a path, so "figure"
// fails although chr/figure exists.
TEST_F(RaceCommand, DriverReportsCockpitSymbolsBonesAndModels) {
    struct Case {
        const char* subject;
        int status;
        std::string out;
        std::string err;
    };
    // In chr/figure the model has no vertices, so the printed bounds are the values a minimum and
    // maximum search starts from, with the lower corner above the upper one. That inverted box is
    // the expected output, not a failure.
    const Case cases[] = {
        {"painted", 0, std::string(kCockpit) + kDriverSet, ""},
        {"plain", 0, std::string(kCockpit) + "no driver set\n", ""},
        // A path is taken as it is; a bare driver set has no cockpit.
        {"chr/driver", 0, kDriverSet, ""},
        {"chr/figure", 0,
         "bone root           slot  0 at -2.000 0.000 0.000\n"
         "model 0: 0 vertices, from 1000000000.000 1000000000.000 1000000000.000 to -1000000000.000 "
         "-1000000000.000 -1000000000.000\n",
         ""},
        {"figure", 1, "", "error: no file car/lod/figure\n"},
        {"car/lod/painted", 0, std::string(kCockpit) + kDriverSet, ""},
    };
    for (const Case& c : cases) {
        const ToolRun run = race({"driver", c.subject});
        EXPECT_EQ(run.status, c.status) << c.subject;
        EXPECT_EQ(run.out, c.out) << c.subject;
        EXPECT_EQ(run.err, c.err) << c.subject;
    }
    // The cockpit block lies 100 bytes before the file's end: its third line reads past it.
    const ToolRun cut = race({"driver", "short"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "error: read past end of buffer\n");
    const std::vector<std::string> lines = lines_of(cut.out);
    // The pedal and seat line needs bytes up to +0x40 (64) and still fits in the 100 that are
    // left. The next line needs the values at +0x6C, which is 108, so three of the four lines come
    // out.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\n", lines_of(kCockpit)[0] + "\n");
}

// The fixture's colour covers both outcomes of the scaling: 200 and 128 double to 400 and 256 and
// are held at 255, while 100 and 50 become 200 and 100 untouched.
TEST_F(RaceCommand, ModelsBuildACourseSectionWithItsColourScale) {
    // The boxes' colour (200, 100, 50, 128) doubled by section 32's scale, at most 255.
    const std::string range = "     12 tris  flags 000020  alpha ref -1.00  texture none  color 255 200 100 255  box (-1 0 "
                              "-2)-(1 1 2)\n";
    const std::string summary = "2 meshes, 0 textures, color scale 2.00\n";
    struct Case {
        const char* name;
        Args words;
        int status;
        std::string out;
        std::string err;
    };
    // The fourth word limits how many models are listed, not what the summary counts, so 0 and -3
    // still report 2 meshes. 4294967297 is 2^32 + 1: cut down to 32 bits it would become 1 and
    // list section 1, so it has to be refused instead.
    const Case cases[] = {
        {"defaults", {"models", "test"}, 0, summary + "model 0: 24 vertices\n" + range + "model 1: 24 vertices\n" + range, ""},
        {"limit_1", {"models", "test", "1", "1"}, 0, summary + "model 0: 24 vertices\n" + range, ""},
        {"limit_0", {"models", "test", "1", "0"}, 0, summary, ""},
        {"negative_limit", {"models", "test", "1", "-3"}, 0, summary, ""},
        {"no_meshes", {"models", "test", "3"}, 0, "0 meshes, 0 textures, color scale 2.00\n", ""},
        {"replay_section", {"models", "test", "44"}, 1, "", "error: the slot holds no model set\n"},
        {"absent_section", {"models", "test", "2"}, 1, "", "error: the slot holds no model set\n"},
        {"section_past_int", {"models", "test", "4294967297"}, 1, "", "error: the slot holds no model set\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = race(c.words);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

TEST_F(RaceCommand, ReplayScriptListsEveryShot) {
    // The shots join without gaps, each starting where the one before ends: 250.5, then 600.0. The
    // last ends at 1200.2, the header's end value and not its lap length of 1234.5.
    const char* const listing =
        "lap 1234.5, end 1200.2, 2 variants, 3 shots\n"
        "     0.0    250.5  kind 0101 car  eye (1.50 -2.25 3.00) look (4.00 5.00 6.00) lens 0.1235 roll -3.0 .. 4.0  f/2.8 haze\n"
        "   250.5    600.0  kind 0002      eye (0.00 0.00 0.00) look (0.00 0.00 0.00) lens 0.0000 roll 0.0 .. 0.0  f/8.0 dof\n"
        "   600.0   1200.2  kind 0005 car  eye (7.00 0.00 0.00) look (0.00 0.00 0.00) lens 0.0000 roll 0.0 .. 0.0  f/8.0\n";
    // Both forms must give the same listing, which makes section 44 the default.
    for (const Args& words : {Args{"replay-script", "test"}, Args{"replay-script", "test", "44"}}) {
        const ToolRun run = race(words);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, listing);
        EXPECT_EQ(run.err, "");
    }
    const ToolRun wrong = race({"replay-script", "test", "1"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "error: not a REP4 replay script\n");
}

// The draw lines of the section-3 scripts for a time: model 0 changes nothing, model 1 never
// ends, model 2 writes pi's bits into r2, models 3 to 23 add the time to "spin" (register 0).
std::string script_listing(int time) {
    std::string out = "47 bytes of code, 3 + 0 cells, host: time@0 deltaT@1, 3 named registers\n"
                      "  model 0:\n"
                      "  model 1: (stopped)\n" +
                      format("  model 2:  r2@2 = %d / %g\n", 0x40490FDB, 3.14159265);
    // Register 0 is carried from one model to the next, so the sums grow: for time 1230, model 3
    // shows 1230, model 4 shows 2460 and model 23 shows 21 * 1230 = 25830. Each line gives the
    // same 32 bits twice, as an integer and as a float.
    for (int m = 3; m < 24; ++m) {
        const std::uint32_t spin = static_cast<std::uint32_t>(time * (m - 2));
        out += format("  model %d:  spin@0 = %d / %g\n", m, static_cast<int>(spin), double(std::bit_cast<float>(spin)));
    }
    return out + "1 set-up, 1 tick and 26 draw scripts run, 1 stopped\n";
}

// A stopped script makes the status 1 but does not cut the listing short. The runs without and
// with a last word show that the time is 1230 unless given. A model set without code is no error,
// while a section of another type is.
TEST_F(RaceCommand, ScriptRunsEveryModelScriptOnce) {
    const ToolRun three = race({"script", "test", "3"});
    EXPECT_EQ(three.status, 1) << "a script stopped";
    EXPECT_EQ(three.out, script_listing(1230));
    EXPECT_EQ(three.err, "error: 1 of the scripts stopped before their end\n");
    const ToolRun four = race({"script", "test", "3", "7"});
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(four.out, script_listing(7));
    const ToolRun no_code = race({"script", "test"});
    EXPECT_EQ(no_code.status, 0);
    EXPECT_EQ(no_code.out, "no script\n");
    const ToolRun no_set = race({"script", "test", "44"});
    EXPECT_EQ(no_set.status, 1);
    EXPECT_EQ(no_set.err, "error: not an MDLS model set\n");
}

TEST_F(RaceCommand, ScriptsThatAllEndReturnZero) {
    kelv::test::RaceDataSpec spec;
    spec.script_set = kelv::test::race_script_set(false);
    const fs::path iso = kelv::test::make_game_iso(*dir_ / "ending.iso", kelv::test::race_data_disc(spec));
    const ToolRun run = race({"script", "test", "3"}, iso);
    EXPECT_EQ(run.status, 0);
    std::string expected = script_listing(1230);
    // 21 is the length of the searched line with its newline, and 9 below that of "1 stopped".
    // Apart from these two places the listing must equal the one with the stopped script.
    expected.replace(expected.find("  model 1: (stopped)\n"), 21, "  model 1:\n");
    expected.replace(expected.find("1 stopped"), 9, "0 stopped");
    EXPECT_EQ(run.out, expected);
}

// The columns of each event line, read with python3's struct from the row at the listed bytes.
std::string licence_lines(const std::vector<kelv::test::RaceDataEvent>& events, const fs::path& dir) {
    // A second, independent decoder: the expected columns are unpacked from the same row bytes by
    // a generated Python script, so a wrong offset or sign in the tool cannot repeat itself in the
    // expectation. With no events the script is a bare import and the result is empty.
    std::string script = "import struct\n";
    for (const kelv::test::RaceDataEvent& e : events) {
        std::string hex;
        for (std::uint8_t b : e.row) hex += format("%02x", b);
        script += "r = bytes.fromhex('" + hex + "')\n";
        script += "b = lambda o: struct.unpack_from('<B', r, o)[0]\n";
        // The byte at 0x3E is shown one lower than stored, but 0 stays 0 and does not turn into
        // -1.
        script += "opp = b(0x3E) - 1 if b(0x3E) else 0\n";
        // Read as signed, so stored values from 0x80 to 0xFF are negative, and all of them print
        // as -1.
        script += "sect = struct.unpack_from('<b', r, 0x89)[0]\nsect = -1 if sect < 0 else sect\n";
        script += "print('%-16s %-22s %4d %3d %3d %4d %3d %5d %4d %4d %4d %4d' % ('" + e.label + "', '" + e.course +
                  "', b(0x44), opp, b(0x86), b(0x87), b(0x88), b(0x75), b(0x8A), b(0x8B), b(0x43), sect), end='')\n";
        script += "print('  %7d  %4d ' % (struct.unpack_from('<h', r, 0x14)[0], b(0x42)), end='')\n";
        // Five little-endian 16-bit distances from 0x2E are paired with five single-byte speeds
        // from 0x80, place by place.
        script += "d = struct.unpack_from('<5h', r, 0x2E)\ns = struct.unpack_from('<5B', r, 0x80)\n";
        script += "print(''.join(' %d,%d' % (d[k], s[k]) for k in range(5)))\n";
    }
    const fs::path file = dir / "licence.py";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // Python opens it.
    std::ofstream(file) << script;
    const fs::path out = dir / "licence.txt";
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(kelv::test::run_command("python3 " + file.string() + " >" + out.string()), 0);
    return kelv::test::read_file(out);
}

// An empty prefix leaves out events of kind 0; naming them by a prefix brings them in, as "l_"
// does for event 1 and "r" for event 2. A prefix that matches nothing still prints the header.
TEST_F(RaceCommand, LicenseRulesTabulateRulesAndStartRows) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    const std::string header = "event            course                 kind opp x41 secs x4a cones wall car  laps sect  "
                               "start m  km/h  (places 1 .. 5: m, km/h)\n";
    const auto events = kelv::test::race_data_events(151);
    struct Case {
        const char* name;
        const char* prefix;
        std::vector<std::size_t> listed;
    };
    for (const Case& c : {Case{"empty_prefix_needs_a_kind", "", {0}}, Case{"prefix_lists_every_match", "l_", {0, 1}},
                          Case{"kind_zero_by_prefix", "r", {2}}, Case{"whole_label", "l_a02", {1}},
                          Case{"no_match", "x", {}}}) {
        std::vector<kelv::test::RaceDataEvent> listed;
        for (std::size_t i : c.listed) listed.push_back(events[i]);
        const ToolRun run = race({"license-rules", c.prefix});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.out, header + licence_lines(listed, dir_->path())) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
}

// The word after "starts" selects nothing: "ignored" names no course, yet both rows are listed.
TEST_F(RaceCommand, StartsApplyTheDriversFileWhereThereIsOne) {
    const ToolRun run = race({"starts", "ignored"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ring                   A0    kind   2  rolling    500 m 120 km/h  30 m\n"
                       "test                   03    kind   0  standing   400 m  80 km/h  20 m  (no .ad)\n");
    EXPECT_EQ(run.err, "");
}

// Damaged data ends the request with the reader's error, after what was already printed.
TEST_F(RaceCommand, DamagedDataEndsWithTheReadersError) {
    struct Case {
        const char* name;
        Args words;
        std::string out;
        std::string err;
    };
    // The first case is the one with partial output: its symbols are readable and are printed
    // before the bones fail. In the others the first thing read is already out of range, so
    // nothing is printed.
    const Case cases[] = {
        {"bones_past_the_set", {"driver", "chr/bones_past"}, "symbol head = 7\nsymbol seat = 42\n", "error: MDLS skin: data out of range\n"},
        {"symbols_past_the_set", {"driver", "chr/symbols_past"}, "", "error: MDLS skin: data out of range\n"},
        {"set_cut_short", {"driver", "chr/cut"}, "", "error: MDLS skin: data out of range\n"},
        {"section_past_the_file", {"rail", "far"}, "", "error: course: bad section offset\n"},
        {"sections_past_the_file", {"sections", "far"}, "", "error: course: bad section offset\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = race(c.words);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

// The two images are compared with each other, not with fixed texts, so each request only has to
// answer the same from either format, including the simulated rail run.
TEST_F(RaceCommand, TheSameDiscAsACompressedImageAnswersAlike) {
    ASSERT_TRUE(kelv::test::require_program("chdman"));
    const fs::path chd = kelv::test::make_game_chd(*dir_ / "race.chd", *iso_);
    for (const Args& words : {Args{"sections", "test"}, Args{"rail", "test", "25"}, Args{"car", "painted", "1"},
                              Args{"driver", "painted"}, Args{"models", "test"}, Args{"replay-script", "test"},
                              Args{"script", "test", "3"}, Args{"license-rules", "l_"}, Args{"starts", "-"}}) {
        const ToolRun from_iso = race(words);
        const ToolRun from_chd = race(words, chd);
        EXPECT_EQ(from_chd.status, from_iso.status) << words[0];
        EXPECT_EQ(from_chd.out, from_iso.out) << words[0];
        // Two empty outputs would be equal as well and prove nothing.
        EXPECT_FALSE(from_iso.out.empty()) << words[0];
        EXPECT_EQ(from_chd.err, from_iso.err) << words[0];
    }
}

} // namespace

// The car, road and drive sub-programs, called through sim_main in the test's process on a
// synthetic ring disc whose program the test's tables name, and the reports they print.

#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/field_run.h"
#include "tool/sim_reports.h"

#include "game/course/runway.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/program/program.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"
#include "tests/support/course_files.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::CourseBytes;
using kelv::test::Rnw4;

// The status starts at -2, a value no expectation here accepts: -1 is a declined line, 0 success,
// 1 an error and 2 a usage message. A result that was not filled in therefore cannot pass for a
// real one.
struct Output {
    int status = -2;
    std::string out, err;
};

// Runs the call with both streams redirected and returns its status with the text. GoogleTest
// allows one capture per stream at a time, so calls must not be nested, and both captures are
// ended here before the next can begin.
template <class Call>
Output capture(Call call) {
    Output o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    o.status = call();
    // The stdio buffers are emptied while the streams still point at the captures, so the report's
    // last lines land in this Output.
    std::fflush(stdout);
    std::fflush(stderr);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Builds a C command line for sim_main. The pointers lead into the strings of the local vector, so
// that vector must not change once they are taken. The count comes from the words and leaves out
// the closing null: {"drive", iso} gives three arguments, with the tool's name first.
Output sim(const std::vector<std::string>& words) {
    std::vector<std::string> line = {"kelvtool"};
    line.insert(line.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : line) argv.push_back(word.data());
    argv.push_back(nullptr);
    return capture([&] { return kelvtool::sim_main(static_cast<int>(line.size()), argv.data()); });
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// The table rows of a drive: the lines after the header up to the first that is not a row.
struct Row {
    // The fields stand in the order of the table's columns, which is the order the scan in rows_of
    // fills them.
    double time, x, y, z, along, kmh, rpm;
    int gear;
    double driven;
};
// Skips everything up to the header, so notes and the car's line cannot be taken for rows, and
// then stops at the first line that does not yield all nine numbers. A closing "standing 400 m: "
// line or a "clutch " detail line fails at its first word and so ends the table. Output without a
// header gives no rows.
std::vector<Row> rows_of(const std::string& out) {
    std::vector<Row> rows;
    bool in_table = false;
    for (const std::string& line : lines_of(out)) {
        if (starts(line, "   time")) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        Row r{};
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf %d %lf", &r.time, &r.x, &r.y, &r.z, &r.along, &r.kmh,
                        &r.rpm, &r.gear, &r.driven) != 9)
            break;
        rows.push_back(r);
    }
    return rows;
}

// The range constructor keeps zero bytes, which a course file may hold and a C string would end
// at.
std::string text_of(const CourseBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Wraps a road as a course file with a part 1 and the road as part 55. The bare course below has
// no part 55, and the commands report it as having no road.
CourseBytes course_of(const Rnw4& road) {
    return kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}, {55, road.bytes()}}, 64);
}

// One disc image serves the whole suite, because building it is the slow step; the tests read it
// and write their own images under other names in the same directory. The run tables are state of
// the process, so they are set before each test and cleared after it.
class SimDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kelv::test::have_program("xorriso"));
        dir_ = new kelv::test::TempDir;
        kelv::test::FieldDiscSpec spec;
        // A circle of 80 m radius is 2 x pi x 80, about 502.65 m round; the reports' lap of 502.6
        // m and the gate spacing of 15.7 m follow from this number.
        spec.radius = 80;
        spec.cars = {"car_a", "car_b"};
        spec.pad_steering = true;
        // The ring is built here from the same spec as the disc's own, so that its first half can
        // serve as a course file that breaks off partway.
        const CourseBytes ring = course_of(kelv::test::field_ring(spec));
        const CourseBytes truncated(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2));
        // A well-formed course file whose parts include no road, as against junk, which is no
        // course file.
        const auto bare = kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}, {32, kelv::test::env0_block(1, 1)}});
        // Besides the ring the disc holds one course that can be driven and three that cannot:
        // junk and bare are reported as having no road, while trunc makes the reader throw. The
        // road listing and the error tests depend on that difference.
        spec.extra = {{"crs/strip", text_of(course_of(kelv::test::start_road({{32, 0, 20, 0}}))), false},
                      {"crs/junk", "not a course at all", false},
                      {"crs/bare", text_of(bare), false},
                      {"crs/trunc", text_of(truncated), false}};
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "sim.iso", kelv::test::field_disc(spec)));
    }
    static void TearDownTestSuite() {
        delete iso_;
        delete dir_;
    }
    // sim_main runs in this process and so sees these tables, which name the synthetic program. A
    // tool started as its own process does not see them, as the last test shows.
    void SetUp() override { kelv::sim::ai::set_run_tables(&kelv::test::fake_spec()); }
    void TearDown() override { kelv::sim::ai::set_run_tables(nullptr); }

    static std::string iso() { return iso_->string(); }

    static kelv::test::TempDir* dir_;
    static fs::path* iso_;
};
kelv::test::TempDir* SimDisc::dir_ = nullptr;
fs::path* SimDisc::iso_ = nullptr;

// Status -1 with both streams silent means that the line is left for another handler. Each line
// misses on one point: too few words, a name that belongs to another command, another case, or a
// trailing blank in the name.
TEST_F(SimDisc, SimMainDeclinesLinesThatAreNotItsOwn) {
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"drive"},
        {"car"},
        {"race", iso(), "ring"},
        {"Drive", iso(), "car_a", "ring"},
        {"drive ", iso(), "car_a", "ring"},
        {"drive", iso(), "car_a"},
        {"drive", iso()},
        {"sound", iso(), "x"},
        {"gpb", iso(), "x"},
    };
    for (const auto& words : lines) {
        const Output o = sim(words);
        EXPECT_EQ(o.status, -1) << words.size();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(kelv::test::errors(o.err), "");
    }
}

// A null handler marks these rows as run through sim_main and not through the table. The least
// argument count leaves out the disc: drive needs 2, its car label and its course, while car and
// road need 0.
TEST(SimUsage, TheThreeRowsAreInTheCommandTableWithoutAHandler) {
    struct Row {
        const char* name;
        const char* form;
        std::size_t min_args;
    };
    for (const Row& row : {Row{"car", "<disc> [car label]", 0}, Row{"road", "<disc> [course]", 0},
                           Row{"drive", "<disc> <car label> <course> [seconds] [straight | careful]", 2}}) {
        const kelvtool::Command* command = kelvtool::find_command(row.name);
        ASSERT_NE(command, nullptr) << row.name;
        EXPECT_EQ(command->handler, nullptr) << row.name;
        ASSERT_EQ(command->forms.size(), 1u) << row.name;
        EXPECT_STREQ(command->forms[0], row.form);
        EXPECT_EQ(command->min_args, row.min_args) << row.name;
    }
}

TEST_F(SimDisc, AnExceptionPrintsItsMessageAndGivesOne) {
    const Output missing = sim({"car", (*dir_ / "absent.iso").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    const std::vector<std::string> err = lines_of(kelv::test::errors(missing.err));
    // The last line is read below, and back() on an empty vector is undefined, so this check has
    // to stop the test.
    ASSERT_FALSE(err.empty());
    EXPECT_TRUE(starts(err.back(), "error: ")) << missing.err;

    const Output truncated = sim({"road", iso(), "trunc"});
    EXPECT_EQ(truncated.status, 1);
    EXPECT_EQ(truncated.out, "");
    EXPECT_TRUE(starts(lines_of(kelv::test::errors(truncated.err)).back(), "error: ")) << truncated.err;
}

// Without a seconds word the drive lasts 30 s. Rows are printed at both ends, at 0 and at 30,
// which makes 31.
TEST_F(SimDisc, ADriveOfThirtySecondsPrintsARowASecond) {
    const Output o = sim({"drive", iso(), "car_a", "ring"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_GE(lines.size(), 3u);
    std::size_t at = 0;
    while (at < lines.size() && starts(lines[at], "note: ")) ++at;
    // Three lines are read from here on: the car, the course and the header. This makes sure that
    // they exist after any notes.
    ASSERT_LT(at + 2, lines.size());
    EXPECT_TRUE(starts(lines[at], "car_a ")) << lines[at];
    EXPECT_EQ(lines[at + 1], "paved course, lap 502.6 m");
    EXPECT_EQ(lines[at + 2], "   time         x        y         z     along    km/h    rpm gear driven m");
    const std::vector<Row> rows = rows_of(o.out);
    ASSERT_EQ(rows.size(), 31u) << o.out;
    EXPECT_EQ(at + 3 + rows.size(), lines.size()) << "the rows end the output";
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].time, static_cast<double>(i)) << i;
    EXPECT_EQ(rows[0].driven, 0);
    // The car drives round the ring, but the test car covers no 402.336 m in 30 s.
    for (const Row& r : rows) EXPECT_NEAR(std::hypot(r.x, r.z), 80, 4) << r.time;
    EXPECT_GT(rows.back().driven, 150);
    ASSERT_LT(rows.back().driven, 402.336);
    EXPECT_NEAR(rows.back().along - rows[0].along, rows.back().driven, 5) << "along the ring as far as driven";
    EXPECT_EQ(o.out.find("standing 400 m"), std::string::npos);
}

// The tool finds the moment step by step, while the rows are a second apart, so the test checks
// the printed time by interpolating between the two rows around it.
TEST_F(SimDisc, TheStandingTimeIsTheFirstStepPast402Metres) {
    const Output o = sim({"drive", iso(), "car_a", "ring", "50"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Row> rows = rows_of(o.out);
    ASSERT_EQ(rows.size(), 51u) << o.out;
    const std::vector<std::string> lines = lines_of(o.out);
    const std::string standing = "standing 400 m: ";
    ASSERT_TRUE(starts(lines.back(), standing)) << o.out;
    const double seconds = std::atof(lines.back().c_str() + standing.size());
    ASSERT_GT(seconds, 30);
    // The bounds also keep the indexing below in range: a time under 50 truncates to at most 49,
    // and row 50 is the last of the 51.
    ASSERT_LT(seconds, 50);
    // The rows a second apart hold the moment between them.
    const auto whole = static_cast<std::size_t>(seconds);
    EXPECT_LT(rows[whole].driven, 402.336);
    EXPECT_GE(rows[whole + 1].driven, 402.336 - 0.05);
    // The metres covered in that second stand for the speed. For a time of 42.5 s, row 42 plus
    // half the way to row 43 must give 402.336 m; the allowance of speed / 30 is the distance of
    // two steps of 1/60 s.
    const double speed = (rows[whole + 1].driven - rows[whole].driven);
    EXPECT_NEAR(rows[whole].driven + speed * (seconds - whole), 402.336, speed / 30);
}

TEST_F(SimDisc, SecondsWordsGiveTheirRowCounts) {
    struct Case {
        const char* seconds;
        std::size_t rows;
    };
    // Rows are printed from step 0 through the last step, one for every 60. So 0 s still prints
    // one row, 1.99 s gives 119 steps and the rows 0 and 1, and 2 s gives 120 steps and three
    // rows. A negative step count, as from -0.025, prints none.
    for (const Case& c : {Case{"0", 1}, Case{"-0.02", 1}, Case{"-0.025", 0}, Case{"-1", 0}, Case{"-1e300", 0},
                          Case{"1.99", 2}, Case{"2", 3}}) {
        const Output o = sim({"drive", iso(), "car_a", "ring", c.seconds});
        ASSERT_EQ(o.status, 0) << c.seconds << o.err;
        const std::vector<Row> rows = rows_of(o.out);
        EXPECT_EQ(rows.size(), c.rows) << c.seconds;
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].time, 0) << c.seconds;
        }
        EXPECT_EQ(o.out.find("standing 400 m"), std::string::npos) << c.seconds;
    }
    // A seconds word that is no finite number is the command's usage: nothing drives.
    for (const char* seconds : {"-inf", "nan", "x", "2s"}) {
        const Output o = sim({"drive", iso(), "car_a", "ring", seconds});
        // The whole word must read as a finite number, so "2s" is refused and not cut to 2. The
        // large negative -1e300 above is finite and accepted; it just drives nothing.
        EXPECT_EQ(o.status, 2) << seconds;
        EXPECT_EQ(o.out, "") << seconds;
        EXPECT_NE(o.err.find(std::string("kelvtool drive: seconds must be a number, got \"") + seconds +
                             "\"\nusage: kelvtool drive <disc> <car label> <course> [seconds] [straight | careful]\n"),
                  std::string::npos)
            << o.err;
    }
}

TEST(DriveSteps, OutsideSecondsAreClampedBeforeTheyCount) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        std::int64_t steps;
    };
    // The results agree with seconds x 60 + 0.5 cut toward zero: -0.02 gives -0.7 and so 0, -0.025
    // gives -1.0 and so -1, and 0.99 / 60 gives 1.49 and so 1. The limit is a day either way,
    // 86,400 x 60 = 5,184,000 steps; the half added makes the negative end -5,183,999. NaN counts
    // as the default 30 s.
    for (const Case c : {Case{std::nan(""), 1800}, Case{30, 1800}, Case{0, 0}, Case{-0.02, 0}, Case{-0.025, -1},
                         Case{1.0 / 60, 1}, Case{0.99 / 60, 1}, Case{0.49 / 60, 0}, Case{inf, 5'184'000},
                         Case{1e300, 5'184'000}, Case{86'400, 5'184'000}, Case{-1e300, -5'183'999},
                         Case{-inf, -5'183'999}}) {
        EXPECT_EQ(kelvtool::drive_steps(c.seconds), c.steps) << c.seconds;
    }
}

TEST_F(SimDisc, StraightDrivingKeepsTheLineAndFullThrottle) {
    const Output o = sim({"drive", iso(), "car_a", "strip", "6", "straight"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Row> rows = rows_of(o.out);
    ASSERT_EQ(rows.size(), 7u) << o.out;
    EXPECT_EQ(rows[0].time, 0);
    EXPECT_EQ(rows[0].driven, 0);
    // Row 0 is the standing start, checked above; the loop compares each row with the one before
    // it and so begins at 1.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_NEAR(rows[i].x, 32, 0.02) << "no steering: the car keeps to x = 32 at " << rows[i].time;
        EXPECT_GT(rows[i].z, rows[i - 1].z) << rows[i].time;
        EXPECT_GT(rows[i].kmh, rows[i - 1].kmh) << "full throttle at " << rows[i].time;
    }
    // A car that has not covered 402.336 m has no standing line.
    ASSERT_LT(rows.back().driven, 402.336);
    EXPECT_EQ(o.out.find("standing 400 m"), std::string::npos);

    // The line driver on the ring turns: the car's x changes.
    const Output turning = sim({"drive", iso(), "car_a", "ring", "15", "careful"});
    ASSERT_EQ(turning.status, 0);
    const std::vector<Row> round = rows_of(turning.out);
    ASSERT_EQ(round.size(), 16u);
    EXPECT_GT(std::fabs(round.back().x - round[0].x), 5);
}

TEST_F(SimDisc, AMissingCarOrRoadGivesOne) {
    struct Case {
        std::vector<std::string> words;
        std::string line;
    };
    // A course that is absent, one that is no course file and one without a road part all give the
    // same message. The empty stdout shows that the car and the road are checked before the
    // report's first line is printed.
    for (const Case& c : {Case{{"drive", iso(), "nope", "ring"}, "no car nope in the disc's car database"},
                          Case{{"drive", iso(), "car_a", "none"}, "no road in crs/none"},
                          Case{{"drive", iso(), "car_a", "junk"}, "no road in crs/junk"},
                          Case{{"drive", iso(), "car_a", "bare"}, "no road in crs/bare"},
                          Case{{"road", iso(), "none"}, "no road in crs/none"},
                          Case{{"road", iso(), "bare"}, "no road in crs/bare"}}) {
        const Output o = sim(c.words);
        EXPECT_EQ(o.status, 1) << c.line;
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("error: " + c.line + "\n"), std::string::npos) << o.err;
    }
}

TEST_F(SimDisc, AFifthWordPrintsTheCarsDetailLinesInOrder) {
    // The detail word counts by its place, so a word must fill the driving style's place before
    // it; "plain" is neither straight nor careful and leaves the default driver.
    const Output o = sim({"drive", iso(), "car_a", "ring", "1", "plain", "detail"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return starts(l, "clutch "); });
    ASSERT_NE(first, lines.end()) << o.out;
    int gears = -1;
    // The starred conversions are read but neither stored nor counted, so a full match returns 1.
    ASSERT_EQ(std::sscanf(first->c_str(), "clutch %*d lockout %*d gears %d", &gears), 1);
    std::vector<std::string> want = {"clutch "};
    // The gear lines run from 0 through the gear count and stop at 7, so there are at most eight:
    // five gears give six lines.
    for (int g = 0; g <= std::min(gears, 7); ++g) want.push_back(" gear " + std::to_string(g) + " speed factor ");
    for (int w = 0; w < 4; ++w) want.push_back(" wheel " + std::to_string(w) + " load ");
    want.insert(want.end(), {"pos z ", " axle 0: k ", " axle 1: k ", "mass "});
    // The detail must be the end of the output. With five gears that is 1 clutch line, 6 gear
    // lines, 4 wheel lines and 4 closing lines, 15 in all, and the first wheel line is at index 7,
    // which the miss check below works out again.
    ASSERT_EQ(static_cast<std::size_t>(lines.end() - first), want.size()) << o.out;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(starts(first[static_cast<std::ptrdiff_t>(i)], want[i])) << want[i];
    EXPECT_GT(gears, 0);
    // The car stands on the ring: each wheel's ground is found.
    for (int w = 0; w < 4; ++w) EXPECT_NE(first[1 + std::min(gears, 7) + 1 + w].find(" miss 0"), std::string::npos);

    const Output plain = sim({"drive", iso(), "car_a", "ring", "1", "plain"});
    EXPECT_EQ(plain.out.find("clutch "), std::string::npos);
    // The plain run's whole output must be the beginning of the detailed one, so asking for detail
    // may add lines but must not alter the drive.
    EXPECT_EQ(o.out.substr(0, plain.out.size()), plain.out) << "the detail lines follow the same drive";
}

TEST_F(SimDisc, TheRoadListingReportsEveryCourseAndGoesOnPastOneThatThrows) {
    // The status is 0 although trunc throws: in the listing an exception becomes the text of that
    // course's line, whereas naming trunc alone ends with status 1.
    const Output o = sim({"road", iso()});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    // bare and junk give no road, ring.ad has a dot; the listing is sorted.
    ASSERT_EQ(lines.size(), 3u) << o.out;
    EXPECT_TRUE(starts(lines[0], "ring                     502.6 m   4608 triangles (4608 up, 0 down)  ")) << lines[0];
    EXPECT_TRUE(starts(lines[1], "strip                    640.0 m    640 triangles (640 up, 0 down)  grid 1/1 on the road"))
        << lines[1];
    EXPECT_TRUE(starts(lines[2], "trunc                  ")) << lines[2];
    EXPECT_GT(lines[2].size(), 24u) << "the message follows the name";
    // Both searches must stop at the same place, so the first "grid 1/1" has to be followed by the
    // whole checkpoint text. The text ends inside the number, which holds the worst error under 1
    // m without fixing its decimals.
    EXPECT_EQ(lines[0].find("grid 1/1 on the road  checkpoints 32/32 on the road, 32 placed (worst 0."),
              lines[0].find("grid 1/1")) << lines[0];
}

TEST_F(SimDisc, ACoursesRoadReportHasItsDetail) {
    const Output o = sim({"road", iso(), "ring"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(starts(lines[0], "ring ")) << lines[0];
    // The 32 gates divide the lap evenly, 502.65 / 32 = 15.7 m apart, which is where gate 1
    // stands.
    EXPECT_TRUE(starts(lines[1], "  start 0.0 goal 0.0; checkpoints: [0] v 0.0 (80.0 0.0 -0.0) [1] v 15.7 ")) << lines[1];
    // Checkpoints 0 to 3 and the last four.
    for (const char* shown : {" [3] v ", " [28] v ", " [31] v "}) EXPECT_NE(lines[1].find(shown), std::string::npos) << shown;
    // The summary line shows eight of the 32 gates and leaves out 4 to 27; these two are the ends
    // of the gap.
    EXPECT_EQ(lines[1].find(" [4] v "), std::string::npos);
    EXPECT_EQ(lines[1].find(" [27] v "), std::string::npos);
    // Every gate of a 503 m lap lies within 400 m of the first or 200 m of an end.
    std::size_t checkpoints = 0;
    // The comparison adds 1 for each line that begins so. The two leading blanks keep the summary
    // line, which starts with "  start", out of the count.
    for (const std::string& l : lines) checkpoints += starts(l, "  checkpoint ");
    EXPECT_EQ(checkpoints, 32u);
    // The place is 3 m before the line along the ring: 3 / 80 = 0.0375 radians back, where x = 80
    // x cos 0.0375 = 79.94 and z = -3.00. The heading is the tangent there, pi + 0.0375 = 3.179.
    EXPECT_TRUE(starts(lines.back(), "  grid 0: 79.94 0.00 -3.00 heading 3.179  ground at 0.000 material 0 flags 00 normal "))
        << lines.back();
}

using kelv::course::Runway;

// Calls the report on a road built in memory, without a disc. road_report's result is not used, so
// the lambda returns 0 to give capture a status; parsing happens before the capture starts.
Output report(const Rnw4& road, bool detail = false) {
    const Runway runway = Runway::parse(road.bytes());
    return capture([&] {
        kelvtool::road_report("test", runway, detail);
        return 0;
    });
}

TEST(RoadReport, TrianglesCountUpAndDownByTheirWinding) {
    struct Case {
        const char* name;
        bool face_up;
        int flipped;
        const char* counts;
    };
    // flat_road winds (b - a) x (c - a) down; face_up turns every triangle.
    for (const Case& c : {Case{"as built", false, 0, "8 triangles (0 up, 8 down)"},
                          Case{"faced up", true, 0, "8 triangles (8 up, 0 down)"},
                          Case{"faced up, three turned back", true, 3, "8 triangles (5 up, 3 down)"},
                          Case{"as built, one turned", false, 1, "8 triangles (1 up, 7 down)"}}) {
        Rnw4 road = kelv::test::flat_road(2, 2, 8);
        if (c.face_up) kelv::test::face_up(road);
        // Swapping b and c reverses the winding and so turns the normal over. The step of two
        // picks triangles 0, 2 and 4, and with eight triangles at most four can be turned this
        // way. Three turned out of eight facing up leave 5 up and 3 down.
        for (int i = 0; i < c.flipped; ++i) std::swap(road.triangles[static_cast<std::size_t>(2 * i)].b, road.triangles[static_cast<std::size_t>(2 * i)].c);
        const Output o = report(road);
        EXPECT_NE(o.out.find(c.counts), std::string::npos) << c.name << ": " << o.out;
    }
    // A triangle standing on edge in plan counts as down.
    Rnw4 edge = kelv::test::flat_road(1, 1, 8);
    edge.vertices.push_back({0, 5, 0});
    // The list is replaced, so this one triangle is all that is counted. Its third corner is the
    // vertex just added, 5 m up, which makes the normal level; a vertical part of zero is not
    // above zero and counts as down.
    edge.triangles = {{0, 1, static_cast<std::uint16_t>(edge.vertices.size() - 1)}};
    EXPECT_NE(report(edge).out.find("1 triangles (0 up, 1 down)"), std::string::npos) << report(edge).out;
}

TEST(RoadReport, MaterialsAndFlagsAreCountedInAscendingOrder) {
    Rnw4 road = kelv::test::flat_road(2, 2, 8);
    kelv::test::face_up(road);
    // The material is the low five bits of the surface byte: 0x25 counts as 5 and 0xE3 as 3, which
    // gives 3 three times and 5 twice. Flags are counted whole and printed in hex. Both arrays
    // need one entry for each of the road's eight triangles.
    const std::uint8_t surfaces[] = {0x25, 3, 3, 0x1F, 0, 0xE3, 7, 5};
    const std::uint8_t flags[] = {2, 0, 0x80, 2, 0, 0, 0x1F, 2};
    for (std::size_t i = 0; i < road.triangles.size(); ++i) {
        road.triangles[i].surface = surfaces[i];
        road.triangles[i].flags = flags[i];
    }
    const std::string out = report(road).out;
    EXPECT_NE(out.find("  materials 0:1 3:3 5:2 7:1 31:1  flags 00:3 02:3 1f:1 80:1\n"), std::string::npos) << out;
}

TEST(RoadReport, CheckpointsAcrossTheStartLineReportSmallErrors) {
    // A ring whose gates start 4 m before the line: gate 0 stands at the lap's end, the next
    // gates at their distance less 4, so the gate just before the line lies across it.
    Rnw4 road = kelv::test::ring_road(80, 32, 8);
    const float lap = 80 * 6.2831853f;
    // Element 9 of a gate is its distance along the lap, changed in place through the reference.
    // Gate 1 goes from 15.7 to 11.7 m and gate 0 from 0 to about 498.7 m. An error taken as a
    // plain difference across the line could come out near a whole lap; the bound of 1 m below
    // requires it to be measured round the lap.
    for (std::size_t k = 0; k < road.checkpoints.size(); ++k) {
        float& distance = road.checkpoints[k][9];
        distance = k == 0 ? lap - 4 : distance - 4;
    }
    const std::string out = report(road).out;
    float worst = -1;
    const std::size_t at = out.find("(worst ");
    ASSERT_NE(at, std::string::npos) << out;
    // The offset 7 is the length of "(worst ", so the reading starts at the number.
    worst = std::strtof(out.c_str() + at + 7, nullptr);
    EXPECT_NE(out.find("32 placed"), std::string::npos) << out;
    EXPECT_LT(worst, 1.0f) << out;
    EXPECT_GE(worst, 0.0f);
}

TEST(RoadReport, RoadsWithoutTrianglesOrWithCheckpointsOffTheMeshStillReport) {
    Rnw4 empty;
    // A gate is ten floats: three points of x, y and z, then its distance along the road, here 0
    // and 10 m. With no triangle beneath them the gates and the start place count as off the road,
    // and the detail line falls back to an upright normal.
    empty.checkpoints = {{0, 0, 0, 5, 0, 0, 10, 0, 0, 0}, {0, 0, 10, 5, 0, 10, 10, 0, 10, 10}};
    empty.places = {{5, 0, 5, 0}};
    const Output none = report(empty, true);
    EXPECT_NE(none.out.find("0 triangles (0 up, 0 down)  grid 0/1 on the road  checkpoints 0/2 on the road"),
              std::string::npos)
        << none.out;
    EXPECT_NE(none.out.find("  grid 0: 5.00 0.00 5.00 heading 0.000  ground none 0.000 material 0 flags 00 normal 0.000 "
                            "1.000 0.000\n"),
              std::string::npos)
        << none.out;

    // The mesh stays where it is while the start place lies outside it and the three x values of
    // each gate, elements 0, 3 and 6, move 1000 m away. The gates' distances are left alone.
    Rnw4 away = kelv::test::start_road({{500, 0, 500, 0}});
    for (auto& c : away.checkpoints)
        for (int i : {0, 3, 6}) c[static_cast<std::size_t>(i)] += 1000;
    const Output off = report(away);
    EXPECT_NE(off.out.find("grid 0/1 on the road  checkpoints 0/9 on the road, "), std::string::npos) << off.out;
}

// Fills just the fields the figure line is checked on. The thirteen gear settings are 16 bits
// each, hence the step of 2, and hold thousandths: slot 1 is 1100 and prints as 1.100, and slot 12
// is 2200, the final drive's 2.200. Slot 0, 1000, appears in no expected line.
kelv::sim::Spec figures_spec(int gears, int layout) {
    kelv::sim::Spec spec;
    namespace at = kelv::sim::spec_at;
    spec.set16(at::weight, 1234);
    spec.set8(at::gear_count, static_cast<std::uint32_t>(gears));
    spec.set8(at::drive_layout, static_cast<std::uint32_t>(layout));
    for (std::uint32_t g = 0; g < 13; ++g) spec.set16(at::gear_settings + 2 * g, 1000 + 100 * g);
    return spec;
}

// Slots 1 to 11 hold the ratios and slot 12 the final drive, so a twelfth ratio would print the
// final drive as a gear. The count itself is printed as stored, up to 255, the most a byte can
// hold.
TEST(CarFigures, AtMostElevenRatiosPrintBeforeTheFinalDrive) {
    struct Case {
        int gears;
        const char* tail;
    };
    for (const Case& c :
         {Case{0, "0 gears x 2.200"}, Case{5, "5 gears 1.100 1.200 1.300 1.400 1.500 x 2.200"},
          Case{11, "11 gears 1.100 1.200 1.300 1.400 1.500 1.600 1.700 1.800 1.900 2.000 2.100 x 2.200"},
          Case{12, "12 gears 1.100 1.200 1.300 1.400 1.500 1.600 1.700 1.800 1.900 2.000 2.100 x 2.200"},
          Case{255, "255 gears 1.100 1.200 1.300 1.400 1.500 1.600 1.700 1.800 1.900 2.000 2.100 x 2.200"}}) {
        const kelv::sim::Spec spec = figures_spec(c.gears, 0);
        const Output o = capture([&] {
            kelvtool::print_spec_figures("label", spec);
            return 0;
        });
        EXPECT_TRUE(starts(o.out, "label                              1234 kg  ")) << o.out;
        EXPECT_NE(o.out.find(std::string("  FR  ") + c.tail + "  tires "), std::string::npos) << o.out;
    }
}

// Each name fills three characters, so the gears start in the same column. Code 5 is the first
// without a name and 255 the highest a byte can hold; both print a question mark.
TEST(CarFigures, TheLayoutCodeNamesTheDrive) {
    struct Case {
        int code;
        const char* name;
    };
    for (const Case& c : {Case{0, "FR "}, Case{1, "FF "}, Case{2, "4WD"}, Case{3, "MR "}, Case{4, "RR "}, Case{5, "?  "},
                          Case{255, "?  "}}) {
        const kelv::sim::Spec spec = figures_spec(2, c.code);
        const Output o = capture([&] {
            kelvtool::print_spec_figures("x", spec);
            return 0;
        });
        EXPECT_NE(o.out.find(std::string("  ") + c.name + " 2 gears"), std::string::npos) << c.code << ": " << o.out;
    }
}

TEST_F(SimDisc, TheCarCommandListsEveryCarAndDumpsOne) {
    const Output all = sim({"car", iso()});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> lines = lines_of(all.out);
    ASSERT_EQ(lines.size(), 2u) << all.out;
    EXPECT_TRUE(starts(lines[0], "car_a ") || starts(lines[1], "car_a ")) << all.out;
    EXPECT_NE(lines[0].find(" kg  "), std::string::npos);

    const Output one = sim({"car", iso(), "car_a"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::vector<std::string> dump = lines_of(one.out);
    // One figure line, the settings' heading and bytes, the heading "spec:" and 33 rows of 16
    // bytes, 528 bytes in all.
    ASSERT_EQ(dump.size(), 1u + 2u + 1u + 33u) << one.out;
    EXPECT_TRUE(starts(dump[0], "car_a ")) << dump[0];
    EXPECT_EQ(dump[1], "settings (equipment +0x110 ..):");
    EXPECT_EQ(dump[3], "spec:");

    // The test builds the car's record itself and compares the dump with it byte for byte. The
    // order matters: build_spec reads the equipment that stock_car fills, so a failure there has
    // to stop the test.
    const auto disc = kelv::Disc::open(iso());
    kelv::db::SpecDb db = kelv::sim::ai::open_specdb(*disc);
    const kelv::sim::Program program = kelv::sim::ai::load_run_program(*disc);
    kelv::sim::Equipment equipment;
    ASSERT_TRUE(kelv::sim::stock_car(db, program, "car_a", equipment));
    kelv::sim::Spec spec;
    kelv::sim::build_spec(db, program, equipment, 0, spec);
    const auto hex = [](const std::uint8_t* bytes, std::size_t n) {
        std::string text;
        // Room for a blank, two hex digits and the closing zero.
        char b[4];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, " %02x", bytes[i]);
            text += b;
        }
        return text;
    };
    EXPECT_EQ(dump[2], " " + hex(equipment.bytes.data() + 0x110, 104));
    for (std::size_t row = 0; row < 33; ++row) {
        // The offset is in hex, so the last row, 32 x 16 = 512, is labelled 200; the text takes
        // six characters and the closing zero.
        char offset[8];
        std::snprintf(offset, sizeof offset, "  %03zx ", row * 16);
        EXPECT_EQ(dump[4 + row], offset + hex(spec.bytes.data() + row * 16, 16)) << row;
    }
    // The car's weight and gears are in the dump where the figure line reads them.
    EXPECT_NE(dump[0].find(std::to_string(spec.i16(kelv::sim::spec_at::weight)) + " kg"), std::string::npos);
}

// The line goes to stdout, as a figure line would, and the status alone marks the failure.
TEST_F(SimDisc, ALabelWithoutStockPartsGivesOne) {
    const Output o = sim({"car", iso(), "nope"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "nope                               no parts\n");
}

// An unusable program costs the list one note on stdout and does not change the status; the car's
// line still follows. The disc gets an image of its own, so the suite's shared one stays as it
// was.
TEST_F(SimDisc, AProgramThatCannotBeUsedIsNotedAndTheListGoesOn) {
    kelv::test::FieldDiscSpec spec;
    spec.cars = {"car_a"};
    kelv::test::GameDiscSpec disc = kelv::test::field_disc(spec);
    disc.program = "not a program";
    const fs::path image = kelv::test::make_game_iso(*dir_ / "noprogram.iso", disc);
    const Output o = sim({"car", image.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    EXPECT_TRUE(starts(lines[0], "program: ")) << lines[0];
    EXPECT_GT(lines[0].size(), 10u) << "the program's note follows";
    EXPECT_TRUE(starts(lines[1], "car_a ")) << lines[1];
}

// The detail word puts the car's inner figures into the comparison as well, so a difference too
// small for the table can still show.
TEST_F(SimDisc, TheDriveReportIsTheSameTwiceAndFromTheChd) {
    const std::vector<std::string> words = {"car_a", "ring", "8", "careful", "detail"};
    std::vector<std::string> line = {"drive", iso()};
    line.insert(line.end(), words.begin(), words.end());
    const Output a = sim(line);
    const Output b = sim(line);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(rows_of(a.out).size(), 9u) << a.out;
    EXPECT_GT(rows_of(a.out).back().driven, 10) << "the car drove";
    EXPECT_EQ(a.out, b.out);
    // Without chdman the test ends here, after the two runs from the ISO image have been compared.
    if (!kelv::test::require_program("chdman")) return;
    const fs::path chd = kelv::test::make_game_chd(*dir_ / "sim.chd", *iso_);
    // Word 1 is the disc's path, the one thing that differs between the runs.
    line[1] = chd.string();
    const Output c = sim(line);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, a.out);
}

TEST_F(SimDisc, TheToolHandsItsCommandLinesToTheSubPrograms) {
    // The tool's own process reads the program with the shipped tables, which do not name the
    // synthetic program: the car cannot be built, and the error ends the run.
    const kelv::test::ToolRun drive = kelv::test::run_tool({"drive", iso(), "car_a", "ring", "2"});
    EXPECT_EQ(drive.status, 1);
    EXPECT_EQ(drive.out, "");
    const std::vector<std::string> err = lines_of(kelv::test::errors(drive.err));
    ASSERT_FALSE(err.empty());
    EXPECT_TRUE(starts(err.back(), "error: ")) << drive.err;
    // The label is looked up before the program is needed, so an unknown car gets its own message
    // even under the shipped tables.
    const kelv::test::ToolRun missing = kelv::test::run_tool({"drive", iso(), "nope", "ring"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(kelv::test::errors(missing.err), "error: no car nope in the disc's car database\n");
    // The road report works in the separate process because it does not need the program.
    const kelv::test::ToolRun road = kelv::test::run_tool({"road", iso(), "strip"});
    EXPECT_EQ(road.status, 0) << road.err;
    EXPECT_TRUE(starts(road.out, "strip ")) << road.out;
    // sim_main declines a line this short with -1, as tested above, and the tool then answers with
    // the command's usage and status 2.
    const kelv::test::ToolRun short_line = kelv::test::run_tool({"drive", iso(), "car_a"});
    EXPECT_EQ(short_line.status, 2) << "too few words: the command's usage";
    EXPECT_EQ(short_line.out, "");
    EXPECT_EQ(kelv::test::errors(short_line.err),
              "kelvtool drive: missing <course>\nusage: kelvtool drive <disc> <car label> <course> [seconds] "
              "[straight | careful]\n");
}

} // namespace

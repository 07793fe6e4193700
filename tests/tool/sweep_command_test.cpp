// The sweep command over a synthetic disc of ring courses (plain, walled, without a drivers'
// file, one behind its start line), a course without a road and a file that is no course;
// called in the test's process with the test's program tables.

#include "tool/commands.h"
#include "tool/field_run.h"
#include "tool/ai_words.h"
#include "tool/cmd_sweep.h"

#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "tests/support/course_files.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::Disc;
using kelvtool::Args;
using kelvtool::Measure;
using Output = kelv::test::CallRun;

// Eighteen columns; the tests below address them by position, such as 6 for finished, 15 for flags
// and 17 for error. A column added in the middle moves those indices.
const char* const kCoursesHeader = "#course\tname\tload_ms\trun_ms\tlap_m\tsim_s\tfinished\tbest_s\tworst_s\ttop_kmh\t"
                                   "stuck_s\twalls\tcar_hits\tspins\toff_road\tflags\tspins_at_m\terror";
// Sixteen columns, with metres at 5, to100_s at 7, flags at 13 and error at 15.
const char* const kCarsHeader = "#index\tlabel\tname\tbuild_ms\trun_ms\tmetres\ttop_kmh\tto100_s\tstuck_s\twalls\t"
                                "spins\toff_road\tlaps\tflags\tspins_at_m\terror";
// Fourteen columns and none for errors: an error text goes into flags, the last one, at 13.
const char* const kPadHeader = "#course\tbox\taids\tlaps\tlap_s\ttop_kmh\tstuck_s\twalls\tcar_hits\tshifts\tplace\t"
                               "spins\tslide_s\tflags";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits at tabs and keeps empty fields, so a line with n tabs gives n + 1 fields even when it
// ends in a tab. Reading with getline would lose that last empty field and hide a short row.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return out;
        from = tab + 1;
    }
}

// The line whose first field is `key`; empty when none.
std::vector<std::string> row(const std::string& out, const std::string& key) {
    // The first match wins. The keys are whole first fields, so "ring" does not find a course
    // whose name merely contains it.
    for (const std::string& line : lines_of(out))
        if (fields(line)[0] == key) return fields(line);
    return {};
}

// The "start" lines of standard error.
std::vector<std::string> starts(const std::string& err) {
    // Other text on standard error is passed over, so notes printed between the start lines do not
    // disturb the comparison of order and indices.
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(err))
        if (line.rfind("start ", 0) == 0) kept.push_back(line);
    return kept;
}

// The two disc images are made once and shared by the suite's tests through static pointers, while
// the program tables are set and cleared around each test.
class SweepDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failure here leaves the function with the pointers not yet set still null, which the
        // deletes in TearDownTestSuite accept.
        ASSERT_TRUE(kelv::test::have_program("xorriso"));
        dir_ = new kelv::test::TempDir;
        kelv::test::FieldDiscSpec spec;
        spec.radius = 80;
        spec.cars = {"lancer_evo8_gsr_03", "nsx_r_02", "civic_r_98", "integra_r_98", "impreza_wrx_sti_04",
                     "s2000_a_99", "rx7_r_eu_93", "supra_rz_97", "ka_01"};
        // Listed in the car database like the others, but the cars sweep cannot build it and
        // reports an error row.
        spec.bare_cars = {"bare_car_99"};
        // A disc whose car list lacks the last test car and the fifth opponent.
        kelv::test::FieldDiscSpec short_list;
        short_list.radius = 80;
        short_list.cars = {"lancer_evo8_gsr_03", "nsx_r_02", "civic_r_98", "integra_r_98", "impreza_wrx_sti_04",
                           "s2000_a_99", "rx7_r_eu_93"};
        short_iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "short.iso", kelv::test::field_disc(short_list)));
        // release() hands the disc to the raw static pointer; TearDownTestSuite deletes it.
        short_disc_ = Disc::open(short_iso_->string()).release();
        // This copy and the two below are taken while spec.extra is still empty. Their course
        // files are then added to spec, so one image holds all four rings.
        kelv::test::FieldDiscSpec walled = spec;
        walled.course = "walled";
        walled.walls = true;
        kelv::test::FieldDiscSpec open = spec;
        open.course = "x_open";
        open.drivers_file = false;
        kelv::test::FieldDiscSpec behind = spec;
        behind.course = "behind";
        // Puts the start 10 m short of the line; the grid test expects negative places for the
        // cars of this course.
        behind.start_past = -10;
        behind.drivers_file = false;
        for (const auto* other : {&walled, &open, &behind})
            for (const kelv::test::GameFile& f : kelv::test::field_course_files(*other)) spec.extra.push_back(f);
        const auto text = [](const kelv::test::CourseBytes& b) { return std::string(b.begin(), b.end()); };
        // A course container without a road, which is reported as "no road", whereas the plain
        // text of x_junk is reported as "not a course".
        spec.extra.push_back({"crs/x_broken", text(kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}}, 64)), false});
        spec.extra.push_back({"crs/x_junk", "this is no course file", false});
        // An entry inside a sub-folder, which the list of courses must leave out.
        spec.extra.push_back({"crs/sub/inner", "x", false});
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "sweep.iso", kelv::test::field_disc(spec)));
        disc_ = Disc::open(iso_->string()).release();
    }
    static void TearDownTestSuite() {
        // The discs are deleted before the directory that holds their images.
        delete short_disc_;
        delete short_iso_;
        delete disc_;
        delete iso_;
        delete dir_;
    }
    // The tables are a setting of the whole process, not of one call. TearDown clears them so that
    // they do not stay in force for a later test.
    void SetUp() override { kelv::sim::ai::set_run_tables(&kelv::test::fake_spec()); }
    void TearDown() override { kelv::sim::ai::set_run_tables(nullptr); }

    // Without a disc argument the full disc is swept; the short one is passed where a missing car
    // matters. An exception ends up in the result's thrown text instead of leaving the test.
    static Output sweep(const Args& args, Disc* disc = nullptr) {
        return kelv::test::capture_call([&] { return kelvtool::cmd_sweep(disc ? *disc : *disc_, args); });
    }

    // Every line has as many fields as the header, read by python3's csv reader.
    static void expect_table(const std::string& out) {
        const fs::path file = *dir_ / "table.tsv";
        {
            // The inner block closes the stream, so the whole table is on disk before python3
            // reads it.
            std::ofstream f(file, std::ios::binary);
            f << out;
        }
        // A failed assert makes python3 exit with a status other than 0, which the check below
        // turns into a test failure showing the table. The excel-tab dialect also honours quotes,
        // so a stray quote in a field would show up as a wrong field count.
        const std::string script =
            "import csv,sys\n"
            "rows=list(csv.reader(open(sys.argv[1],newline=''),dialect='excel-tab'))\n"
            "assert rows and rows[0][0].startswith('#'),rows\n"
            "bad=[r for r in rows if len(r)!=len(rows[0])]\n"
            "assert not bad,bad\n";
        const fs::path py = *dir_ / "table.py";
        {
            std::ofstream f(py);
            f << script;
        }
        EXPECT_EQ(kelv::test::run_command("python3 " + py.string() + " " + file.string()), 0) << out;
    }

    static kelv::test::TempDir* dir_;
    static fs::path* iso_;
    static Disc* disc_;
    static fs::path* short_iso_;
    static Disc* short_disc_;
};
kelv::test::TempDir* SweepDisc::dir_ = nullptr;
fs::path* SweepDisc::iso_ = nullptr;
Disc* SweepDisc::disc_ = nullptr;
fs::path* SweepDisc::short_iso_ = nullptr;
Disc* SweepDisc::short_disc_ = nullptr;

TEST(SweepWords, TextOptionsAndTheFilterWord) {
    // The first word is the request itself. Of the two course options the first one, ring, counts,
    // and "civic" is the first word after the request that has no equals sign.
    const Args words = {"cars", "course=ring", "seconds=5", "civic", "other", "course=x"};
    EXPECT_EQ(kelvtool::option_str(words, "course", "tsukuba"), "ring");
    EXPECT_EQ(kelvtool::option_str(words, "car", "nsx"), "nsx");
    // An option given with nothing after the equals sign yields the empty text, not the default.
    EXPECT_EQ(kelvtool::option_str({"cars", "car="}, "car", "nsx"), "");
    EXPECT_EQ(kelvtool::filter_word(words), "civic");
    EXPECT_EQ(kelvtool::filter_word({"cars", "seconds=5"}), "");
    EXPECT_EQ(kelvtool::filter_word({"courses", "laps=1", "", "ring"}), "") << "an empty word is the filter";
    EXPECT_EQ(kelvtool::filter_word({"courses"}), "") << "the request word never filters";
    EXPECT_TRUE(kelvtool::matches("civic_r_98", ""));
    EXPECT_TRUE(kelvtool::matches("civic_r_98", "r_9"));
    EXPECT_FALSE(kelvtool::matches("civic_r_98", "nsx"));
}

TEST(SweepFigures, SpinPlacesAreSortedAsSignedNumbersAndCutAtEight) {
    EXPECT_EQ(kelvtool::spin_places(std::vector<Measure>{}), "-");
    std::vector<Measure> m(3);
    m[0].spins_at = {12, -5, 300};
    m[1].spins_at = {};
    // Together the cars have nine places. Sorting comes before the cut, so 1000, the largest, is
    // the one left out and not the last one listed.
    m[2].spins_at = {-40, 7, 7, 2, 1000, 9};
    EXPECT_EQ(kelvtool::spin_places(m), "-40,-5,2,7,7,9,12,300");
    m.resize(1);
    EXPECT_EQ(kelvtool::spin_places(m), "-5,12,300");
}

TEST(SweepFigures, FlagTextsJoinWithSpacesOrDash) {
    EXPECT_EQ(kelvtool::flag_text({}), "-");
    EXPECT_EQ(kelvtool::flag_text({"NAN"}), "NAN");
    EXPECT_EQ(kelvtool::flag_text({"NAN", "NAN", "STUCK"}), "NAN NAN STUCK");
}

TEST(SweepFigures, CourseBudgetsFollowTheLapLength) {
    // The three values fit 60 s plus a share for each lap: 400 s at 1500 m, 600 s at 3000 m, and 3
    // x 400 s for three laps of 500 m, so a short lap gets no less than 400 s here.
    EXPECT_EQ(kelvtool::course_seconds(1, 1500), 460);
    EXPECT_EQ(kelvtool::course_seconds(1, 3000), 660);
    EXPECT_EQ(kelvtool::course_seconds(3, 500), 1260);
}

TEST(SweepFigures, CourseFlagsInTheirOrder) {
    using kelvtool::CourseOutcome;
    // Builds a finished race of five cars with the given sum of spins: four cars have one each and
    // the first has the rest. The total must be at least 4, because the subtraction is unsigned
    // and would wrap.
    const auto with_spins = [](std::uint32_t total) {
        CourseOutcome o;
        o.cars = 5;
        o.raced = true;
        o.measures.resize(5);
        o.incidents.resize(5);
        for (Measure& m : o.measures) m.laps = 1;
        o.incidents[0].spins = total - 4;
        for (int i = 1; i < 5; ++i) o.incidents[static_cast<std::size_t>(i)].spins = 1;
        return o;
    };
    EXPECT_EQ(kelvtool::course_flags(with_spins(11)), (std::vector<std::string>{"SPINS"}));
    // Ten spins among five cars are still accepted; the eleventh raises the flag.
    EXPECT_EQ(kelvtool::course_flags(with_spins(10)), std::vector<std::string>{});

    CourseOutcome o = with_spins(11);
    o.measures[1].nan = true;
    o.measures[3].nan = true;
    o.measures[2].stuck_s = 5.5;
    for (Measure& m : o.measures) m.laps = 0;
    // NAN appears once for each car with the fault, while NOLAP stands for the whole course and
    // needs every car to be without a lap.
    EXPECT_EQ(kelvtool::course_flags(o), (std::vector<std::string>{"NAN", "NAN", "NOLAP", "STUCK", "SPINS"}));
    o.measures[4].laps = 1;
    EXPECT_EQ(kelvtool::course_flags(o), (std::vector<std::string>{"NAN", "NAN", "STUCK", "SPINS"})) << "one car finished";
    o.measures[2].stuck_s = 5;
    EXPECT_EQ(kelvtool::course_flags(o), (std::vector<std::string>{"NAN", "NAN", "SPINS"})) << "5 s is not stuck";

    CourseOutcome none;
    none.cars = 4;
    // The outcome has a car count but no measures or incidents, so working out the flags must not
    // index those lists by that count.
    none.no_driver = true;
    EXPECT_EQ(kelvtool::course_flags(none), (std::vector<std::string>{"NODRIVER"})) << "nothing raced: no NOLAP";
    none.error = true;
    EXPECT_EQ(kelvtool::course_flags(none), (std::vector<std::string>{"NODRIVER", "ERROR"}));
}

TEST(SweepFigures, CarFlagsInTheirOrder) {
    struct Case {
        double metres, top, stuck;
        bool nan;
        std::uint32_t spins, walls;
        std::vector<std::string> flags;
    };
    // The cases sit on both sides of each limit: under 50 m is STILL, under 60 km/h SLOW, over 5 s
    // STUCK, over 2 spins SPINS and over 10 wall hits WALLS. A car that is STILL does not get SLOW
    // too, as 49.9 m with a top speed of 10 shows.
    for (const Case& c : {Case{0, 0, 0, false, 0, 0, {"STILL"}}, Case{49.9, 10, 0, false, 0, 0, {"STILL"}},
                          Case{50, 59.9, 0, false, 0, 0, {"SLOW"}}, Case{500, 60, 0, false, 0, 0, {}},
                          Case{500, 90, 5.1, false, 2, 10, {"STUCK"}}, Case{500, 90, 0, false, 3, 11, {"SPINS", "WALLS"}},
                          Case{10, 5, 9, true, 5, 20, {"NAN", "STILL", "STUCK", "SPINS", "WALLS"}}}) {
        Measure m;
        m.metres = c.metres;
        m.top_kmh = c.top;
        m.stuck_s = c.stuck;
        m.nan = c.nan;
        // The empty braces zero the counts that the case does not set.
        kelv::sim::ai::Incidents n{};
        n.spins = c.spins;
        n.walls = c.walls;
        EXPECT_EQ(kelvtool::car_flags(m, n), c.flags) << c.metres << " " << c.top;
    }
}

// Joins the two bytes, low one first, and casts to 16 bits to get the sign back: FE FF is 65534 as
// an int and -2 after the cast.
std::int16_t frame_steer(const std::array<std::uint8_t, 32>& b) {
    return static_cast<std::int16_t>(b[4] | b[5] << 8);
}
std::uint16_t frame_u16(const std::array<std::uint8_t, 32>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(SweepPadFrame, DigitalSteeringTakesThreeValues) {
    // Both signs of 0.15 are included because the limit itself still counts as straight; 0.16 is
    // the first value tried that steers. 3.0 lies outside the normal range and must give no more
    // than full steering.
    for (float steer : {-1.0f, -0.5f, -0.16f, -0.15f, 0.0f, 0.15f, 0.16f, 0.7f, 1.0f, 3.0f}) {
        kelv::race::CarInput in;
        in.steer = steer;
        const auto b = kelvtool::sweep_pad_frame(in, 0, 0);
        // The first byte tells the kinds of frame apart: 6 in this digital case, 7 in the analogue
        // one below.
        EXPECT_EQ(b[0], 6);
        EXPECT_EQ(b[1], 0);
        // The frame's sign is opposite to the input's, so steering of 0.7 gives -2 and -0.5 gives
        // 2.
        const int expected = steer > 0.15f ? -2 : steer < -0.15f ? 2 : 0;
        EXPECT_EQ(frame_steer(b), expected) << steer;
    }
}

TEST(SweepPadFrame, AnalogueFieldsAreRoundedAndClamped) {
    struct Case {
        float steer, throttle, brake;
        int shift;
        std::int16_t want_steer;
        std::uint16_t want_throttle, want_brake;
    };
    const float half_step = 1.0f / 8192.0f; // 0.5 after the 4096 scale: away from zero
    // The scale is 4096, with steering negated: 0.5 becomes -2048 and a throttle of 0.25 becomes
    // 1024. Values out of range are limited first, so steering 2 gives -4096, throttle 7 gives
    // 4096 and brake -3 gives 0.
    for (const Case& c : {Case{0.5f, 0.25f, 0, 1, -2048, 1024, 0}, Case{-1, 1, 1, -1, 4096, 4096, 4096},
                          Case{2, 7, -3, 0, -4096, 4096, 0}, Case{half_step, half_step, half_step, 0, -1, 1, 1},
                          Case{-half_step, 0, 0, 0, 1, 0, 0}}) {
        kelv::race::CarInput in;
        in.steer = c.steer;
        in.throttle = c.throttle;
        in.brake = c.brake;
        const auto b = kelvtool::sweep_pad_frame(in, 2, c.shift);
        EXPECT_EQ(b[0], 7);
        EXPECT_EQ(b[1], 2);
        // The shift is one signed byte; a shift down is 0xFF and reads as 255 without the cast.
        EXPECT_EQ(static_cast<std::int8_t>(b[2]), c.shift);
        EXPECT_EQ(frame_steer(b), c.want_steer) << c.steer;
        EXPECT_EQ(frame_u16(b, 8), c.want_throttle) << c.throttle;
        EXPECT_EQ(frame_u16(b, 10), c.want_brake) << c.brake;
        // The bytes not used for a field must be zero; this loop and the next cover the gaps and
        // the second half of the 32-byte frame.
        for (std::size_t k : {3u, 6u, 7u, 12u, 13u, 14u, 15u}) EXPECT_EQ(b[k], 0) << k;
        for (std::size_t k = 16; k < 32; ++k) EXPECT_EQ(b[k], 0) << k;
    }
}

TEST_F(SweepDisc, UnknownRequestsPrintTheUsage) {
    // No request at all, a singular form, a capital letter and an option in the request's place.
    // The last shows that options do not count as a request.
    for (const Args& args : {Args{}, Args{"course"}, Args{"Courses"}, Args{"laps=1"}}) {
        const Output o = sweep(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // What is wrong, then the six requests' forms.
        const std::vector<std::string> err = lines_of(kelv::test::errors(o.err));
        ASSERT_EQ(err.size(), 7u) << o.err;
        EXPECT_EQ(err[0].rfind(args.empty() ? "kelvtool sweep: missing the request: courses, cars, pad, stop, grid, wall"
                                            : "kelvtool sweep: unknown request '" + args[0] +
                                                  "'; the requests are courses, cars, pad, stop, grid, wall",
                               0),
                  0u)
            << o.err;
        EXPECT_EQ(err[1].rfind("usage: kelvtool sweep <disc> courses ", 0), 0u) << o.err;
    }
}

TEST_F(SweepDisc, CoursesRaceEveryCourseAndReportTheFailingOnes) {
    const Output o = sweep({"courses"});
    ASSERT_EQ(o.status, 0) << o.thrown << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], kCoursesHeader);
    // Sorted, without the drivers' files and the sub-folder.
    EXPECT_EQ(starts(o.err), (std::vector<std::string>{"start 0 behind", "start 1 ring", "start 2 walled",
                                                       "start 3 x_broken", "start 4 x_junk", "start 5 x_open"}));
    // The header and one line for each of the six courses: a course that cannot be raced still
    // gets its row, and the sweep still ends with status 0.
    ASSERT_EQ(lines.size(), 7u) << o.out;
    expect_table(o.out);

    for (const char* label : {"ring", "walled"}) {
        const std::vector<std::string> f = row(o.out, label);
        ASSERT_EQ(f.size(), 18u) << label;
        EXPECT_EQ(f[1], "-") << "no course name in the database";
        // The ring's radius is 80 m, so its lap is about 2 x 3.14159 x 80 = 502.7 m.
        EXPECT_NEAR(std::atof(f[4].c_str()), 2 * 3.14159 * 80, 5) << label;
        EXPECT_EQ(f[6], "4/4") << label << ": every car timed its lap";
        const double best = std::atof(f[7].c_str()), worst = std::atof(f[8].c_str());
        EXPECT_GT(best, 10) << label;
        EXPECT_GE(worst, best) << label;
        // sim_s is printed to a tenth of a second, so it may differ from the longest lap by up to
        // 0.05 s; the extra 0.001 allows for the rounding of the lap time.
        EXPECT_NEAR(std::atof(f[5].c_str()), worst, 0.051) << "sim_s is the longest lap";
        EXPECT_GT(std::atof(f[9].c_str()), 30) << label;
        EXPECT_LT(std::atof(f[3].c_str()) / 1000, (worst + 10) * 60) << "the run ended once all had their lap";
        EXPECT_EQ(f[15].find("NOLAP"), std::string::npos);
        EXPECT_EQ(f[17], "-");
    }
    const std::vector<std::string> open = row(o.out, "x_open");
    // The loading time changes from run to run, so it is copied from the row itself; the rest must
    // match exactly. The lap length is known without a drivers' file, yet nothing is raced: run
    // time 0 and 0/4 finished.
    EXPECT_EQ(open, (std::vector<std::string>{"x_open", "-", open[2], "0", "503", "0.0", "0/4", "0.000", "0.000", "0",
                                              "0.0", "0", "0", "0", "0", "NODRIVER", "-", "-"}));
    const std::vector<std::string> broken = row(o.out, "x_broken");
    ASSERT_EQ(broken.size(), 18u);
    EXPECT_EQ(broken[15], "ERROR");
    EXPECT_EQ(broken[17], "no road");
    EXPECT_EQ(broken[6], "0/4");
    EXPECT_EQ(row(o.out, "x_junk")[17], "not a course");
}

TEST_F(SweepDisc, CoursesFromAndCountPickSortedIndices) {
    const Output o = sweep({"courses", "from=4", "count=2"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    // The numbers are positions in the whole sorted list, not counted anew from the first course
    // picked.
    EXPECT_EQ(starts(o.err), (std::vector<std::string>{"start 4 x_junk", "start 5 x_open"}));
    EXPECT_EQ(lines_of(o.out).size(), 3u);
    // A start that is not a number falls back to the beginning, and the hugely negative count
    // becomes 0. Both have to be settled as doubles, before they become integers.
    const Output none = sweep({"courses", "from=nan", "count=-1e300"});
    EXPECT_EQ(lines_of(none.out), std::vector<std::string>{kCoursesHeader});
    const Output from = sweep({"courses", "from=1e300"});
    EXPECT_EQ(lines_of(from.out), std::vector<std::string>{kCoursesHeader});
}

TEST_F(SweepDisc, CoursesCarsOptionIsLimited) {
    struct Case {
        std::string cars;
        std::string finished;
    };
    // The count is held between 1 and 16, a fraction is cut off and NaN gives the default of 4.
    // x_open has no drivers' file, so no race is run and the number after the slash still shows
    // the count used.
    for (const Case& c : {Case{"cars=0", "0/1"}, Case{"cars=-3", "0/1"}, Case{"cars=20", "0/16"},
                          Case{"cars=inf", "0/16"}, Case{"cars=nan", "0/4"}, Case{"cars=-1e300", "0/1"},
                          Case{"cars=2.9", "0/2"}}) {
        const Output o = sweep({"courses", "x_open", c.cars, "laps=nan"});
        ASSERT_EQ(o.status, 0) << o.thrown << " " << c.cars;
        const std::vector<std::string> f = row(o.out, "x_open");
        ASSERT_EQ(f.size(), 18u) << c.cars;
        EXPECT_EQ(f[6], c.finished) << c.cars;
    }
}

TEST_F(SweepDisc, CoursesStopBeforeTheHeaderWhenATestCarIsMissing) {
    // The short disc has just the first seven test cars, so seven pass and the eighth,
    // supra_rz_97, is the one missed. That is found before any output, which keeps a half-written
    // table from appearing.
    EXPECT_EQ(sweep({"courses", "x_open", "cars=7"}, short_disc_).status, 0);
    const Output o = sweep({"courses", "cars=8"}, short_disc_);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(kelv::test::errors(o.err), "error: no car supra_rz_97 in the disc's car database\n");
}

TEST_F(SweepDisc, CarsCountTheWholeListAndReportUnbuildableCars) {
    // The database is read here as well, because the index column gives a car's place in the full
    // list even when the filter leaves cars out.
    kelv::db::SpecDb db = kelv::sim::ai::open_specdb(*disc_);
    const std::vector<kelv::db::CarEntry> cars = db.cars();
    const Output o = sweep({"cars", "_9", "course=ring", "seconds=10"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], kCarsHeader);
    expect_table(o.out);
    std::size_t matched = 0;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        if (cars[i].label.find("_9") == std::string::npos) continue;
        ++matched;
        const std::vector<std::string> f = row(o.out, std::to_string(i));
        ASSERT_EQ(f.size(), 16u) << cars[i].label;
        EXPECT_EQ(f[1], cars[i].label);
        // The failure becomes a row with zeros and an error text, and the cars after it are still
        // driven.
        if (cars[i].label == "bare_car_99") {
            EXPECT_EQ(f[13], "ERROR");
            EXPECT_EQ(f[15], "the car cannot be built");
            EXPECT_EQ(f[5], "0");
        } else {
            EXPECT_GT(std::atof(f[5].c_str()), 5) << cars[i].label << " drove";
            // -1.00 stands for a speed that was not reached, so it cannot be taken for a time.
            EXPECT_EQ(f[7], "-1.00") << "the test car reaches no 100 km/h in 10 s";
            EXPECT_EQ(f[13], "STILL") << "under 50 m";
            EXPECT_EQ(f[15], "-");
        }
    }
    // Six labels contain "_9": civic, integra, s2000, rx7, supra and the bare car. The count keeps
    // the loop from passing with no match at all.
    EXPECT_EQ(matched, 6u);
    EXPECT_EQ(lines.size(), matched + 1);
}

TEST_F(SweepDisc, CarsThatBarelyMoveAreStillNotSlow) {
    const Output o = sweep({"cars", "civic", "course=ring", "seconds=0.5"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    const std::vector<std::string> f = fields(lines[1]);
    EXPECT_EQ(f[1], "civic_r_98");
    EXPECT_EQ(f[13], "STILL");
    // Neither value is a usable duration, yet the car still gets its single row after the header.
    for (const char* seconds : {"seconds=nan", "seconds=-1e300"}) {
        const Output z = sweep({"cars", "civic", "course=ring", seconds, "count=1"});
        EXPECT_EQ(lines_of(z.out).size(), 2u) << seconds;
    }
}

TEST_F(SweepDisc, WithoutTheBuiltInCourseTheDiscsOwnIsRacedAndNamed) {
    // This disc has no "tsukuba": the cars sweep takes its first course with a road and says so.
    const Output o = sweep({"cars", "civic", "seconds=0.5"});
    ASSERT_EQ(o.status, 0) << o.thrown << o.err;
    EXPECT_EQ(lines_of(o.out).size(), 2u) << o.out;
    const std::string err = kelv::test::errors(o.err);
    const std::string note = "sweep: this disc has no course tsukuba; racing on ";
    ASSERT_NE(err.find(note), std::string::npos) << err;
    EXPECT_NE(err.find(" (course=<course> chooses another)\n"), std::string::npos) << err;
    // Asked for, a course is taken as it is, without a note.
    const Output asked = sweep({"cars", "civic", "course=ring", "seconds=0.5"});
    EXPECT_EQ(kelv::test::errors(asked.err).find(note), std::string::npos) << asked.err;
}

TEST_F(SweepDisc, CarsFilterMatchingNothingPrintsTheHeaderOnly) {
    const Output o = sweep({"cars", "no_such_car", "course=ring"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, std::string(kCarsHeader) + "\n");
    const Output counted = sweep({"cars", "count=0", "course=ring"});
    EXPECT_EQ(counted.out, std::string(kCarsHeader) + "\n");
}

TEST_F(SweepDisc, CarsOnACourseWithoutRoadEndTheRequest) {
    const Output o = sweep({"cars", "course=x_broken"});
    // Here one course serves the whole request, so its failure is thrown before the header is
    // printed. In the courses request the same failure only fills one row's error field.
    EXPECT_EQ(o.thrown, "no road");
    EXPECT_EQ(o.out, "");
}

TEST_F(SweepDisc, PadRunsBothBoxesWithAndWithoutAids) {
    const Output o = sweep({"pad", "ring", "cars=1", "laps=1"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 5u) << o.out;
    EXPECT_EQ(lines[0], kPadHeader);
    expect_table(o.out);
    // The automatic box comes before the manual one, and within each box the run with aids before
    // the run without.
    const char* order[4][2] = {{"AT", "on"}, {"AT", "off"}, {"MT", "on"}, {"MT", "off"}};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::vector<std::string> f = fields(lines[k + 1]);
        ASSERT_EQ(f.size(), 14u);
        EXPECT_EQ(f[0], "ring");
        EXPECT_EQ(f[1], order[k][0]);
        EXPECT_EQ(f[2], order[k][1]);
        EXPECT_EQ(f[10], "1") << "alone: first";
        EXPECT_GT(std::atof(f[5].c_str()), 20) << lines[k + 1];
        if (k < 2) {
            EXPECT_EQ(f[9], "0") << "the automatic box counts no shifts";
        }
        // Whether the lap is completed within the time is left open. What must hold is that the
        // lap count and the UNFINISHED flag agree.
        if (f[3] == "1") {
            EXPECT_EQ(f[13].find("UNFINISHED"), std::string::npos);
            EXPECT_GT(std::atof(f[4].c_str()), 10);
            // One shift at most every 20 steps of the lap.
            EXPECT_LE(std::atoi(f[9].c_str()), std::atof(f[4].c_str()) * 3 + 1);
        } else {
            EXPECT_NE(f[13].find("UNFINISHED"), std::string::npos) << lines[k + 1];
        }
    }
}

TEST_F(SweepDisc, PadOpponentsComeInTheirOrder) {
    // The short disc lacks the fifth opponent, which the sixth car takes; the first four and
    // the player's car are there.
    const Output six = sweep({"pad", "ring", "cars=6", "laps=1"}, short_disc_);
    ASSERT_EQ(six.status, 0) << six.thrown;
    expect_table(six.out);
    const std::vector<std::string> lines = lines_of(six.out);
    ASSERT_EQ(lines.size(), 5u);
    // Rows 1 and 2 are the automatic box, 3 and 4 the manual; odd rows have the aids on. A car
    // that cannot be had fails each of the four runs, but each still gets a full row.
    for (std::size_t k = 1; k < 5; ++k)
        EXPECT_EQ(fields(lines[k]), (std::vector<std::string>{"ring", k < 3 ? "AT" : "MT", k % 2 ? "on" : "off", "0",
                                                              "-", "0", "0.0", "0", "0", "0", "0", "0", "0.0",
                                                              "ERROR no car"}));
    // Two cars need only the player's own and the first opponent, both on the short disc, so the
    // gap further down the opponents' list does not matter.
    const Output two = sweep({"pad", "ring", "cars=2", "laps=1", "car=rx7_r_eu_93"}, short_disc_);
    ASSERT_EQ(lines_of(two.out).size(), 5u);
    for (std::size_t k = 1; k < 5; ++k) {
        const std::vector<std::string> f = fields(lines_of(two.out)[k]);
        EXPECT_EQ(f[13].find("ERROR"), std::string::npos) << lines_of(two.out)[k];
        EXPECT_TRUE(f[10] == "1" || f[10] == "2") << f[10];
    }
}

TEST_F(SweepDisc, PadCoursesWithoutRoadGetOneFullLine) {
    // The empty name between the commas is skipped, leaving two courses. The unknown car is not
    // reported for them, because the course fails first and ends in one row instead of four.
    const Output o = sweep({"pad", "x_junk,,missing", "car=nope"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "x_junk\t-\t-\t0\t-\t0\t0.0\t0\t0\t0\t-\t0\t0.0\tERROR not a course");
    EXPECT_EQ(lines[2], "missing\t-\t-\t0\t-\t0\t0.0\t0\t0\t0\t-\t0\t0.0\tERROR no file crs/missing");
    expect_table(o.out);
    const Output car = sweep({"pad", "ring", "car=nope"});
    // With a usable course the unknown car shows up in the runs themselves, so the header is
    // followed by four rows.
    ASSERT_EQ(lines_of(car.out).size(), 5u);
    EXPECT_EQ(fields(lines_of(car.out)[1])[13], "ERROR no car");
}

// The stop check's lines of one phase.
std::vector<std::vector<std::string>> phase(const std::string& out, const std::string& name) {
    // The rows stay in printed order, so back() is the phase's last moment.
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines_of(out))
        if (fields(line)[0] == name) rows.push_back(fields(line));
    return rows;
}

TEST_F(SweepDisc, StopPrintsEveryPhaseFourTimesASecond) {
    const Output o = sweep({"stop", "course=ring", "car=civic_r_98", "run=8", "idle=0.5", "launch=3"});
    ASSERT_EQ(o.status, 0) << o.thrown << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "#phase\tt_s\tgear\tkmh\tmph\trpm\treverse_req");
    expect_table(o.out);
    const auto run = phase(o.out, "run"), brake = phase(o.out, "brake"), idle = phase(o.out, "idle"),
               launch = phase(o.out, "launch");
    // Four lines a second: 8 s of run give 32, 0.5 s of idle 2 and 3 s of launch 12.
    ASSERT_EQ(run.size(), 32u);
    EXPECT_EQ(idle.size(), 2u);
    ASSERT_EQ(launch.size(), 12u);
    // The sum leaves no room for a line of any other phase, as no hold was asked for.
    EXPECT_EQ(lines.size(), 1 + run.size() + brake.size() + idle.size() + launch.size()) << "phases in order only";
    for (std::size_t k = 0; k < run.size(); ++k) {
        char t[16];
        // The first line comes after a quarter of a second, not at 0: line k, counted from 0,
        // shows 0.25 x (k + 1), which ends at 8.00.
        std::snprintf(t, sizeof t, "%.2f", 0.25 * static_cast<double>(k + 1));
        EXPECT_EQ(run[k][1], t);
    }
    EXPECT_GT(std::atof(run.back()[3].c_str()), 5) << "the run phase drives";
    const double mph = std::atof(run.back()[4].c_str()), kmh = std::atof(run.back()[3].c_str());
    // Both speeds are rounded for printing, so the conversion can only hold approximately.
    EXPECT_NEAR(mph, kmh / 1.609344, 0.2);
    ASSERT_FALSE(brake.empty());
    // Stopped well within 30 s: the phase ended on the 31st still step.
    ASSERT_LT(brake.size(), 120u);
    EXPECT_EQ(std::atof(brake.back()[3].c_str()), 0) << "stopped";
    EXPECT_GT(std::atof(launch.back()[3].c_str()), 1) << "pulls away";
    for (const auto& line : idle) EXPECT_EQ(line[3], "0.0") << "held by the brake";
}

TEST_F(SweepDisc, StopPhasesTakeClampedDurations) {
    // A hugely negative run and a launch of 0 give phases without lines, while NaN counts as not
    // given.
    const Output o = sweep({"stop", "course=ring", "car=civic_r_98", "run=-1e300", "idle=nan", "launch=0", "hold=0",
                            "manual=1", "aids=0"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    EXPECT_TRUE(phase(o.out, "run").empty());
    EXPECT_EQ(phase(o.out, "idle").size(), 16u) << "NaN takes the default 4 s";
    EXPECT_TRUE(phase(o.out, "launch").empty());
    // Standing still from the start, the brake phase ends after 31 steps: two lines.
    EXPECT_EQ(phase(o.out, "brake").size(), 2u);
    const Output missing = sweep({"stop", "course=ring", "car=nope"});
    // An unknown car ends with status 1 and a message, whereas the unusable course further down is
    // thrown as an exception.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(kelv::test::errors(missing.err), "error: no car nope in the disc's car database\n");
    const Output road = sweep({"stop", "course=x_junk"});
    EXPECT_EQ(road.thrown, "not a course");
}

TEST_F(SweepDisc, GridTellsWhereTheCarsStand) {
    const Output o = sweep({"grid", "cars=3", "car=civic_r_98"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "#course\tlap_m\tcars\tpast_line\tplaces_m");
    expect_table(o.out);
    // One row for each of the six courses after the header; x_open is among them, since placing
    // cars needs no drivers' file.
    ASSERT_EQ(lines.size(), 7u) << o.out;
    const std::vector<std::string> ring = row(o.out, "ring");
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring[1], "503");
    EXPECT_EQ(ring[2], "3");
    int ahead = 0;
    // Adds 1 for each place on or past the line, to be compared with the row's own past_line
    // count.
    for (const std::string& place : kelvtool::split(ring[4])) ahead += std::atof(place.c_str()) >= 0;
    EXPECT_EQ(std::to_string(ahead), ring[3]) << ring[4];
    const double first = std::atof(ring[4].c_str());
    EXPECT_GT(first, 0) << "the first car stands past the line";
    EXPECT_LT(first, 5) << ring[4];
    const std::vector<std::string> behind = row(o.out, "behind");
    ASSERT_EQ(behind.size(), 5u);
    EXPECT_EQ(behind[3], "0") << o.out;
    for (const std::string& place : kelvtool::split(behind[4])) EXPECT_LT(std::atof(place.c_str()), 0) << behind[4];
    EXPECT_EQ(row(o.out, "x_broken"), (std::vector<std::string>{"x_broken", "-", "-", "-", "no road"}));
    EXPECT_EQ(row(o.out, "x_junk"), (std::vector<std::string>{"x_junk", "-", "-", "-", "not a course"}));
    // The unknown car is reported in the course's row, and a car count that is not a number does
    // not stop the request.
    const Output bad = sweep({"grid", "ring", "car=nope", "cars=nan"});
    EXPECT_EQ(lines_of(bad.out).back(), "ring\t-\t-\t-\tno car");
}

TEST_F(SweepDisc, WallHitsTheWalledRingOnly) {
    const Output walled = sweep({"wall", "course=walled", "car=civic_r_98", "run=2", "after=1"});
    ASSERT_EQ(walled.status, 0) << walled.thrown;
    const std::vector<std::string> lines = lines_of(walled.out);
    // With after=1 there is a line for each half second, at 0.5 and 1.0 s, then the closing
    // result.
    ASSERT_EQ(lines.size(), 3u) << walled.out;
    EXPECT_EQ(lines[0].rfind("0.5 s  ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("1.0 s  ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("penalty 0 s"), std::string::npos);
    EXPECT_EQ(lines[2], "# hit yes");

    // The same request on a ring without walls finds nothing to hit, so only the closing line is
    // printed. run and steer are NaN here and must still let the drive end.
    const Output plain = sweep({"wall", "course=ring", "car=civic_r_98", "run=nan", "after=0.4", "steer=nan"});
    ASSERT_EQ(plain.status, 0) << plain.thrown;
    EXPECT_EQ(plain.out, "# hit none\n");
}

TEST_F(SweepDisc, WallRefusesUnknownCarsAndEvents) {
    const Output car = sweep({"wall", "course=ring", "car=nope"});
    EXPECT_EQ(car.status, 1);
    EXPECT_EQ(kelv::test::errors(car.err), "error: no car nope in the disc's car database\n");
    // The car is valid in this call, so the refusal can only come from the event name.
    const Output event = sweep({"wall", "course=ring", "car=civic_r_98", "event=no_event"});
    EXPECT_EQ(event.status, 1);
    EXPECT_EQ(event.out, "");
    EXPECT_EQ(kelv::test::errors(event.err), "error: no event no_event in the disc's car database\n");
}

} // namespace

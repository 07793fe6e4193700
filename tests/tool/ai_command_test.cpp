// The ai and state-hash commands, called in the test's process on a synthetic ring disc whose
// program the test's tables name.

#include "tool/ai_words.h"
#include "tool/commands.h"
#include "tool/number_words.h"
#include "tool/state_digests.h"

#include "engine/base/fnv1a.h"
#include "engine/sim/exact/car.h"
#include "game/disc/disc.h"
#include "game/sim/state/simulation.h"
#include "tool/field_run.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/sim/ai/bvex_tables.h"
#include "game/sim/ai/grid.h"
#include "game/sim/session.h"
#include "game/sim/stock.h"
#include "engine/base/ee_float.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::Disc;
using kelvtool::Args;

// The order matters: a count word takes cars from the front, so "3" is the first three names, and
// the golden digests further down were made with the fields this order gives.
const std::vector<std::string> kTen = {"_1100_standard_type11_49", "z_act_70", "n360_67", "midget2_d_type_98",
                                       "s500_63", "ka_01", "civic_r_98", "integra_r_98", "nsx_r_02",
                                       "lancer_evo8_gsr_03"};

using Output = kelv::test::CallRun;
using Command = int (*)(Disc&, const Args&);

// Gathers the two ways a command can fail. A refusal by exception shows in `thrown`, with status
// -1; a refusal by return value shows in `status` and `err`. The tests below tell them apart, so a
// change from one to the other fails them.
Output run(Command command, Disc& disc, const Args& args) {
    return kelv::test::capture_call([&] { return command(disc, args); });
}

// A newline at the end of the text adds no empty line: "a\nb\n" gives two lines. The line counts
// checked below rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using kelv::test::messages;

// The image is built once and the open disc is shared by the suite's tests, so a command must
// leave it usable for the next one. The run tables are set and cleared around each test instead.
class RingDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failed assertion leaves this function at once with the three pointers still null, and
        // deleting a null pointer in TearDownTestSuite does nothing.
        ASSERT_TRUE(kelv::test::have_program("xorriso"));
        dir_ = new kelv::test::TempDir;
        kelv::test::FieldDiscSpec spec;
        spec.radius = 80;
        spec.cars = kTen;
        iso_ = new fs::path(kelv::test::make_game_iso(*dir_ / "ring.iso", kelv::test::field_disc(spec)));
        // The fixture takes ownership from the returned pointer here; TearDownTestSuite gives it
        // back with a plain delete.
        disc_ = Disc::open(iso_->string()).release();
    }
    static void TearDownTestSuite() {
        // The disc goes first and the directory holding its image last, the reverse of the order
        // they were made in.
        delete disc_;
        delete iso_;
        delete dir_;
    }
    void SetUp() override { kelv::sim::ai::set_run_tables(&kelv::test::fake_spec()); }
    // Clearing the tables keeps this fixture's choice from reaching tests that run after it in the
    // same process.
    void TearDown() override { kelv::sim::ai::set_run_tables(nullptr); }

    static kelv::test::TempDir* dir_;
    static fs::path* iso_;
    static Disc* disc_;
};
kelv::test::TempDir* RingDisc::dir_ = nullptr;
fs::path* RingDisc::iso_ = nullptr;
Disc* RingDisc::disc_ = nullptr;

// Pins the rules for reading words. An option is a name, "=" and a number, and a flag must match
// as a whole word, so "play" does not find "player". Positional words are what remains: "stock"
// and the words with "=" drop out, but "player" stays, and the order is kept.
TEST(AiWords, OptionsFlagsAndListsFollowTheCommandLine) {
    const Args words = {"ring", "rolling=80", "trace=x", "rolling=20", "tires=nan", "player", "stock"};
    EXPECT_EQ(kelvtool::option(words, "rolling", 0), 80) << "the first word counts";
    EXPECT_EQ(kelvtool::option(words, "trace", -1), 0) << "no number reads 0";
    EXPECT_EQ(kelvtool::option(words, "laps", 7), 7);
    // "nan" parses as a number, so the caller gets NaN and not the fallback of -1; code that uses
    // an option has to deal with NaN itself.
    EXPECT_TRUE(std::isnan(kelvtool::option(words, "tires", -1)));
    EXPECT_EQ(kelvtool::option({"roll=3"}, "rolling", -2), -2);
    EXPECT_TRUE(kelvtool::flag(words, "player"));
    EXPECT_FALSE(kelvtool::flag(words, "play"));
    EXPECT_EQ(kelvtool::positional(words), (Args{"ring", "player"}));
    // Empty pieces are dropped wherever they stand, so a doubled or trailing comma adds no
    // nameless car, and a list of commas alone is an empty list.
    EXPECT_EQ(kelvtool::split("a,,b,"), (Args{"a", "b"}));
    EXPECT_EQ(kelvtool::split(","), Args{});
    EXPECT_EQ(kelvtool::split(""), Args{});
    EXPECT_EQ(kelvtool::split("\xC3\xA9,x"), (Args{"\xC3\xA9", "x"}));
}

// The second word is a count or a list of labels and the third is the laps. With no second word
// the field is 6 cars, with no third the race is 3 laps. A count is limited to the ten known cars,
// even when its digits overflow an int; laps are held between 1 and 2147483647, so "0" and "-5"
// both give 1.
TEST(AiWords, CourseCarsAndLapsFromThePositionalWords) {
    struct Case {
        Args words;
        std::size_t cars;
        int laps;
    };
    for (const Case& c : {Case{{"ring"}, 6, 3}, Case{{"ring", "3", "2"}, 3, 2}, Case{{"ring", "40"}, 10, 3},
                          Case{{"ring", "0"}, 0, 3}, Case{{"ring", "99999999999999999999999"}, 10, 3},
                          Case{{"ring", "civic_r_98,,integra_r_98", "0"}, 2, 1}, Case{{"ring", "3", "1"}, 3, 1},
                          Case{{"ring", "3", "99999999999"}, 3, 2147483647}, Case{{"ring", "3", "-5"}, 3, 1},
                          Case{{"ring", "player"}, 1, 3}}) {
        const Args cars = kelvtool::course_cars(c.words);
        ASSERT_EQ(cars.size(), c.cars) << c.words.size();
        // Labels are compared for cases whose second word is a count, recognised by its first
        // digit. The size test must come before words[1] is read, and the cast is needed because
        // isdigit is undefined for a negative char.
        for (std::size_t i = 0; i < cars.size() && c.words.size() >= 2 && std::isdigit(static_cast<unsigned char>(c.words[1][0])); ++i)
            EXPECT_EQ(cars[i], kTen[i]);
        EXPECT_EQ(kelvtool::course_laps(c.words), c.laps);
    }
    // The limit of ten does not apply to a list, and its labels are not checked against the known
    // cars at this stage; a wrong label shows up later, when the car is looked up on the disc.
    EXPECT_EQ(kelvtool::course_cars({"ring", "civic_r_98,,integra_r_98"}), (Args{"civic_r_98", "integra_r_98"}));
    // Laps are a whole number in their place: any other word there is refused, not read as 1.
    for (const char* word : {"x", "1e300", "2.5", "3laps", "laps=5", ""})
        EXPECT_EQ(kelv::test::word_refusal([&] { kelvtool::course_laps({"ring", "3", word}); }),
                  std::string("laps must be a whole number, got \"") + word + "\"");
    // Thousands of labels are taken as they are.
    std::string many;
    // The text ends in a comma, so its last piece is empty and is not counted: 3000 labels give
    // 3000 cars.
    for (int i = 0; i < 3000; ++i) many += "car" + std::to_string(i) + ",";
    EXPECT_EQ(kelvtool::course_cars({"ring", many}).size(), 3000u);
}

// The second argument of clamp_int is the answer for NaN, which has no nearest int. Infinities and
// values past the range stop at the int limits, and a fraction is cut toward zero: 2.9 gives 2.
TEST(AiWords, NumbersAreClampedAndSeedsReadInTheirBase) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(kelvtool::clamp_int(std::nan(""), -1), -1);
    EXPECT_EQ(kelvtool::clamp_int(inf, -1), std::numeric_limits<int>::max());
    EXPECT_EQ(kelvtool::clamp_int(-1e300, -1), std::numeric_limits<int>::min());
    EXPECT_EQ(kelvtool::clamp_int(2.9, -1), 2);
    EXPECT_EQ(kelvtool::race_time(83.456), "1'23.456");
    // The minutes are split off before the seconds are rounded to thousandths, so 59.9996 stays in
    // minute 0 and prints as 60.000. Minutes do not turn into hours either: 3600.5 s prints as 60
    // minutes.
    EXPECT_EQ(kelvtool::race_time(59.9996), "0'60.000");
    EXPECT_EQ(kelvtool::race_time(0), "0'00.000");
    EXPECT_EQ(kelvtool::race_time(3600.5), "60'00.500");
    EXPECT_EQ(kelvtool::race_time(std::nan("")), "-");
}

TEST_F(RingDisc, MissingWordsEndWithStatusTwo) {
    // An event request without its label is its usage, not a course of that name.
    for (const Args& args : {Args{}, Args{"laps=5"}, Args{"stock"}, Args{"event"}, Args{"race"}, Args{"event", "x=1"}}) {
        // "laps=5" and "stock" are not positional words, so they leave the command without a
        // course, just as an empty line does; "x=1" leaves the event without its label in the same
        // way.
        const Output o = run(kelvtool::cmd_ai, *disc_, args);
        EXPECT_EQ(o.status, 2) << args.size();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.thrown, "");
        // With position 0, rfind can match at the start of the text alone, so this is a test for a
        // prefix. The same form is used for prefixes throughout these tests.
        EXPECT_EQ(messages(o.err).rfind("kelvtool ai: missing <", 0), 0u) << o.err;
    }
}

// Declared ahead of its definition because the tests that come first need it.
double run_seconds(const std::string& first);

// "demo" and "demo-run" are requests when a label follows, as a later test shows; alone, they and
// the other words here fall through to the course run. The failure is then an exception from the
// run, not a usage message with status 2.
TEST_F(RingDisc, ARequestWordAloneIsACourseLabel) {
    for (const std::string word : {"lines", "demo", "demo-run", "equipment", "entrant"}) {
        const Output o = run(kelvtool::cmd_ai, *disc_, {word});
        EXPECT_EQ(o.thrown, "run: no course " + word) << word << o.err;
        EXPECT_EQ(o.out, "") << word;
    }
}

TEST_F(RingDisc, AFlagInTheLapsPlaceIsOneLapAndOtherWordsAreRefused) {
    const Output o = run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98", "player"});
    ASSERT_EQ(o.thrown, "");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    // The run's line, the column heads and one row for the one car.
    ASSERT_EQ(lines.size(), 3u) << o.out;
    EXPECT_NE(lines[0].find(", 1 laps, "), std::string::npos) << lines[0];
    EXPECT_GT(run_seconds(lines[0]), 10.0) << "the car drove its lap";
    // A flag in the third place gives 1 lap, while no third word at all gives the default of 3.
    EXPECT_EQ(kelvtool::course_laps({"ring", "2", "rules"}), 1);
    EXPECT_EQ(kelvtool::course_laps({"ring", "2", "flag"}), 1);
    EXPECT_EQ(kelvtool::course_laps({"ring", "2"}), 3);
    EXPECT_THROW(kelvtool::course_laps({"ring", "2", "x"}), kelvtool::WordError);
    // Goes through the whole tool and not just the command function, to see what becomes of a
    // WordError outside it: status 2 and a message on standard error, with nothing on standard
    // output.
    const kelv::test::ToolRun refused = kelv::test::run_tool({"ai", iso_->string(), "ring", "civic_r_98", "x"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(messages(refused.err).rfind("kelvtool ai: laps must be a whole number, got \"x\"\n", 0), 0u) << refused.err;
}

TEST_F(RingDisc, CourseRunFailuresComeFromTheRun) {
    struct Case {
        Args args;
        int status;
        std::string out, thrown;
    };
    // A status of -1 stands for a run that threw. "0" is a valid count that gives an empty field,
    // and it is the session that refuses it. In the second case the lookup stops at the first
    // unknown label: "nope" is reported and the label after it gets no message of its own.
    for (const Case& c : {Case{{"ring", "0"}, -1, "", "session: no cars"},
                          Case{{"ring", "civic_r_98,nope,\xFF"}, 1, "", ""},
                          Case{{"missing", "civic_r_98"}, -1, "", "run: no course missing"}}) {
        const Output o = run(kelvtool::cmd_ai, *disc_, c.args);
        EXPECT_EQ(o.status, c.status) << c.args[0];
        EXPECT_EQ(o.out, c.out) << c.args[0];
        EXPECT_EQ(o.thrown, c.thrown) << c.args[0];
        if (c.status == 1) {
            EXPECT_EQ(messages(o.err), "error: no car nope in the disc's car database\n");
        }
    }
}

// "all" on a disc with no demonstrations has nothing to do and succeeds in silence, but a
// demonstration asked for by name must exist. Both demo words report it with the same text, as a
// returned status and not an exception.
TEST_F(RingDisc, DemonstrationWordsOnADiscWithoutDemonstrations) {
    const Output all = run(kelvtool::cmd_ai, *disc_, {"demo", "all"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, "");
    const Output one = run(kelvtool::cmd_ai, *disc_, {"demo", "x"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(messages(one.err), "error: x: no demonstration replay/license/x\n");
    const Output ran = run(kelvtool::cmd_ai, *disc_, {"demo-run", "x"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(messages(ran.err), "error: x: no demonstration replay/license/x\n");
}

// A row's words: the label, the total, the best lap, one word a lap, then the top speed and six
// counts.
std::vector<std::string> words_of(const std::string& line) {
    // Padding of any width is one break, so the word count follows from the laps: a row with one
    // lap has 1 + 2 + 1 + 1 + 6 = 11 words, a row with two laps has 12.
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A lap time as the table prints it (m'ss.sss), in seconds; -1 for anything else.
double lap_seconds(const std::string& word) {
    // "1'23.456" reads as 1, the quote and 23.456, giving 83.456. The "-" printed for a missing
    // time fails at the first read and gives -1, which the checks for a lower bound then reject.
    unsigned minutes = 0;
    double seconds = -1;
    char quote = 0;
    std::istringstream in(word);
    if (!(in >> minutes >> quote >> seconds) || quote != '\'') return -1;
    return 60.0 * minutes + seconds;
}

// The run's seconds from the table's first line ("<course>, lap <m> m, <n> laps, <s> s run").
double run_seconds(const std::string& first) {
    // Looks from the end, since the line holds several commas. In "ring, lap 502.6 m, 1 laps,
    // 61.25 s run" the end is 32 and the last ", " before it is at 25, so the number is the 5
    // characters from 27 on. A line without either mark gives -1.
    const std::size_t end = first.rfind(" s run");
    const std::size_t start = first.rfind(", ", end);
    if (end == std::string::npos || start == std::string::npos) return -1;
    return std::stod(first.substr(start + 2, end - start - 2));
}

// What the B-Vex word did to the field by its third step: the car's control (1 for B-Vex), its pace
// and skill, and the shift factor the session was given.
struct BVexSeen {
    // The -1 defaults mark what was not seen: they stay if the run ends before its third step, or
    // if the watched car has no driver to read from.
    int control = -1;
    int pace = -1;
    std::array<float, 3> skill{};
    int shift = -1;
    int factor = -1;
    int skill_lines = 0;
    int level = -1;     // the class the driver was given
    torv::ee::F hold;   // the car's hold figure in its extra record
};

// Runs a short two-car race with the hook that the words ask for and reports what that hook did to
// the car `watched`. The reading is taken inside the run, from the live session and field, because
// neither is available once run_field has returned.
BVexSeen bvex_seen(Disc& disc, const Args& words, std::size_t watched,
                   const std::array<std::string, 2>& labels = {kTen[0], kTen[1]}, const std::string& course = "ring") {
    namespace ai = kelv::sim::ai;
    const kelv::sim::Program program = ai::load_run_program(disc);
    const ai::BeforeStep control = kelvtool::bvex_control(words, program);
    BVexSeen seen;
    int steps = 0;
    const ai::BeforeStep before = [&](kelv::sim::Session& session, ai::Field& field) {
        // The hook can be empty, so it is tested before the call. It runs ahead of the count and
        // the reading, so the values taken on the third step include what the hook did on that
        // same step.
        if (control) control(session, field);
        // Steps before and after the third go on without a reading, so the values come from one
        // moment of the run.
        if (++steps != 3) return;
        seen.control = field.control(watched);
        // A car can be without a driver, in which case pace, skill and level keep their defaults.
        if (const auto* d = field.driver(watched)) {
            seen.pace = d->pace_level;
            for (std::size_t k = 0; k < 3; ++k) seen.skill[k] = torv::ee::to_host(d->skill[k]);
        }
        seen.shift = session.extras[watched].drive.shift_scale;
        seen.hold = session.extras[watched].drive.xfe0;
        if (const auto* d = field.driver(watched)) seen.level = d->bvex_level;
        seen.factor = field.shift_factor(watched);
    };
    std::vector<ai::FieldCar> cars(2);
    {
        // The inner block ends the database's life before the race starts; the equipment it
        // supplied stays in `cars`.
        kelv::db::SpecDb db = ai::open_specdb(disc);
        for (std::size_t i = 0; i < cars.size(); ++i) {
            cars[i].label = labels[i];
            EXPECT_TRUE(kelv::sim::stock_car(db, program, labels[i], cars[i].entry.equipment)) << labels[i];
        }
    }
    // Output is captured to count the "bvex car " lines, which also keeps the run's own printing
    // out of the test log. GoogleTest allows one capture of standard output at a time, so this
    // helper must not be called while another is active.
    testing::internal::CaptureStdout();
    (void)ai::run_field(disc, course, cars, 1, ai::pace_for(kelv::db::RaceEvent{}), 0.1, {}, before);
    const std::string out = testing::internal::GetCapturedStdout();
    for (std::size_t at = out.find("bvex car "); at != std::string::npos; at = out.find("bvex car ", at + 1))
        ++seen.skill_lines;
    return seen;
}

// The word is bvex=<car>, then an optional pace, then three optional skill figures. Runs with the
// word are compared with `plain`, the same race without it, so the test does not depend on what
// the ordinary drivers are given.
TEST_F(RingDisc, TheBVexWordMakesOneCarABVexDriver) {
    const BVexSeen plain = bvex_seen(*disc_, {"ring"}, 1);
    const BVexSeen pace4 = bvex_seen(*disc_, {"ring", "bvex=1,4"}, 1);
    EXPECT_NE(plain.control, 1);
    EXPECT_EQ(pace4.control, 1) << "car 1 became a B-Vex driver";
    EXPECT_EQ(pace4.pace, 4);
    // With the car's index alone, the pace is 2.
    EXPECT_EQ(bvex_seen(*disc_, {"ring", "bvex=1"}, 1).pace, 2) << "the default pace command";
    // Skill figures count when all three are there, five pieces in total. Here there are two, so
    // the driver keeps the skill of the tables, the same as in the run that names none.
    EXPECT_EQ(bvex_seen(*disc_, {"ring", "bvex=1,4,0.5,0.5"}, 1).skill, pace4.skill) << "four pieces: the tables' skill";
    const BVexSeen given = bvex_seen(*disc_, {"ring", "bvex=1,4,0.5,0.6,0.7"}, 1);
    EXPECT_EQ(given.skill, (std::array<float, 3>{0.5f, 0.6f, 0.7f}));
    EXPECT_EQ(given.skill_lines, 0);
    EXPECT_EQ(pace4.shift, pace4.factor) << "the session has the driver's shift factor";
    EXPECT_EQ(bvex_seen(*disc_, {"ring", "bvex=1,3", "bvex=1,1"}, 1).pace, 1) << "the last bvex= word counts";
    // The field has cars 0 and 1, so 2 is the first index past its end. An index outside the field
    // must leave the run as it is without the word, which is why all four values are compared with
    // `plain`.
    for (const char* word : {"bvex=-1", "bvex=2", "bvex=99,4"}) {
        const BVexSeen none = bvex_seen(*disc_, {"ring", word}, 1);
        EXPECT_EQ(none.control, plain.control) << word;
        EXPECT_EQ(none.pace, plain.pace) << word;
        EXPECT_EQ(none.skill, plain.skill) << word;
        EXPECT_EQ(none.shift, plain.shift) << word;
    }
    // The class is that of the car's hold figure, the figure the race world's classes read.
    EXPECT_GT(torv::ee::to_host(pace4.hold), 0.01f);
    EXPECT_EQ(pace4.level, kelv::sim::ai::bvex_class(pace4.hold));
    // The hold figure of the plain run gives the same class, so the word reads the figure and does
    // not alter its class.
    EXPECT_EQ(pace4.level, kelv::sim::ai::bvex_class(plain.hold));
    // Car 0 on the bare index: pace 2, and the shift factor is the driver's every step.
    const BVexSeen zero = bvex_seen(*disc_, {"ring", "bvex=0"}, 0);
    EXPECT_EQ(zero.pace, 2);
    EXPECT_EQ(zero.shift, zero.factor);
}

// On a disc whose stock car holds above the class span (its hold figure capped at 1), the B-Vex
// word gives the car the top class: the class of the hold figure in its extra record, which the
// race world's class and A-Vex points read too.
TEST(BVexClass, TheBVexWordGivesTheClassOfTheCarsHoldFigure) {
    // This test stands outside RingDisc, so it builds its own disc and has to set and clear the
    // run tables itself.
    kelv::test::TempDir dir;
    kelv::test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
    spec.drivers = true;
    std::vector<kelv::test::GameFile> files = kelv::test::race_disc_files(spec);
    kelv::test::add_stock_parts(files, spec);
    kelv::test::GameDiscSpec image = kelv::test::full_disc(files);
    image.program = kelv::test::race_program();
    const auto disc = Disc::open(kelv::test::make_game_iso(dir / "race.iso", image).string());
    // Stops here if the image does not open, since the next steps use the disc through the
    // pointer.
    ASSERT_NE(disc, nullptr);
    kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
    const BVexSeen seen = bvex_seen(*disc, {"c1", "bvex=1"}, 1, {"a", "a"}, "c1");
    kelv::sim::ai::set_run_tables(nullptr);
    EXPECT_EQ(seen.control, 1);
    EXPECT_EQ(torv::ee::to_host(seen.hold), 1.0f);
    EXPECT_EQ(seen.level, 7);
}

// The empty piece in the list is skipped, leaving two cars, and a lap count of "0" is raised to 1.
// The output is then four lines: the run's line, the column heads and a row for each car.
TEST_F(RingDisc, ACourseRunPrintsItsTableAndLapsOptionsChangeNothing) {
    const Output a = run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98,,integra_r_98", "0"});
    ASSERT_EQ(a.thrown, "");
    ASSERT_EQ(a.status, 0);
    const std::vector<std::string> lines = lines_of(a.out);
    ASSERT_EQ(lines.size(), 4u) << a.out;
    // A circle of radius 80 is 502.65 round; only the whole metres are compared, which leaves the
    // last digits to the way the course is measured.
    EXPECT_EQ(lines[0].rfind("ring, lap 502.", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(", 1 laps, "), std::string::npos) << lines[0];
    // The cars drive their lap: the run ends before its 460 s budget, when both have finished.
    const double seconds = run_seconds(lines[0]);
    EXPECT_GT(seconds, 10.0) << lines[0];
    EXPECT_LT(seconds, 460.0) << lines[0];
    EXPECT_EQ(lines[1], "car                          total      best       laps    top wall  car spins   off  stuck lanes");
    // Rows start at index 2, after the run's line and the heads, and follow the order of the list.
    for (const auto& [row, label] : {std::pair{2, "civic_r_98"}, {3, "integra_r_98"}}) {
        const std::vector<std::string> w = words_of(lines[static_cast<std::size_t>(row)]);
        ASSERT_EQ(w.size(), 11u) << lines[static_cast<std::size_t>(row)];
        EXPECT_EQ(w[0], label);
        // One lap: its time is the total and the best.
        EXPECT_GT(lap_seconds(w[1]), 10.0) << lines[static_cast<std::size_t>(row)];
        EXPECT_LE(lap_seconds(w[1]), seconds);
        EXPECT_EQ(w[2], w[1]);
        EXPECT_EQ(w[3], w[1]);
    }
    // The option stands between the course and the cars, yet it must not shift the places of the
    // words after it. Comparing the whole output also requires a repeated run on the shared disc
    // to give the same result.
    const Output b = run(kelvtool::cmd_ai, *disc_, {"ring", "laps=5", "civic_r_98,,integra_r_98", "0"});
    EXPECT_EQ(b.out, a.out) << "laps=5 is an option word, not a lap count";
}

TEST_F(RingDisc, ATwoLapRacePrintsEachCarsLapsAndItsBestLap) {
    const Output o = run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98,integra_r_98", "2"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 4u) << o.out;
    EXPECT_NE(lines[0].find(", 2 laps, "), std::string::npos) << lines[0];
    int with_best = 0;
    for (std::size_t row = 2; row < 4; ++row) {
        const std::vector<std::string> w = words_of(lines[row]);
        // One word more than in a one-lap row, for the second lap.
        ASSERT_EQ(w.size(), 12u) << lines[row];
        const double total = lap_seconds(w[1]), best = lap_seconds(w[2]);
        const double first = lap_seconds(w[3]), second = lap_seconds(w[4]);
        ASSERT_GT(first, 0) << lines[row];
        ASSERT_GT(second, 0) << lines[row];
        // The three numbers are each rounded to a thousandth when printed, an error of up to
        // 0.0005 apiece, so the sum can be off by 0.0015.
        EXPECT_NEAR(total, first + second, 0.0015) << lines[row];
        // Exact equality holds here because the best lap and the lap it repeats are read from the
        // same printed digits.
        EXPECT_EQ(best, std::min(first, second)) << lines[row];
        // About 500 m a lap: a car that drives, neither crawling nor flying.
        EXPECT_GT(best, 500 / 80.0) << lines[row];
        // Together with the line before, this allows 6.25 s to about 167 s for a lap, an average
        // between 80 and 3 m/s.
        EXPECT_LT(best, 500 / 3.0) << lines[row];
        with_best += best > 0;
    }
    EXPECT_GE(with_best, 1);
}

TEST_F(RingDisc, PlayerPutsTheLastCarFirstAndRollingStartsMoveTheField) {
    // The top speed is the seventh word from a row's end.
    const auto top_of = [](const std::string& line) {
        // Counted from the end because the number of lap words before it varies; the last seven
        // words are the speed and the six counts. A row that is too short gives -1, which fails
        // the checks.
        const std::vector<std::string> w = words_of(line);
        return w.size() >= 7 ? std::stod(w[w.size() - 7]) : -1.0;
    };
    const Output o = run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98,integra_r_98", "0", "player", "rolling=80"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 4u) << o.out;
    // The space after the label is part of the comparison, so a longer label with the same
    // beginning would not pass.
    EXPECT_EQ(lines[2].substr(0, 13), "integra_r_98 ");
    EXPECT_EQ(lines[3].substr(0, 11), "civic_r_98 ");
    for (int i = 2; i < 4; ++i) EXPECT_GE(top_of(lines[i]), 80) << lines[i] << ": the rolling start's 80 km/h";
    const Output standing = run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98", "0", "rolling=nan"});
    ASSERT_EQ(standing.status, 0) << standing.thrown;
    const std::vector<std::string> still = lines_of(standing.out);
    ASSERT_EQ(still.size(), 3u) << standing.out;
    // A NaN speed is no rolling start: the car starts standing, slower than the rolling field.
    EXPECT_GT(top_of(still[2]), 0) << still[2];
    EXPECT_LT(top_of(still[2]), 80) << still[2];
}

// Apart from the start speed this is an ordinary one-lap run. The checks ask for a finished lap
// and a top speed no lower than the start speed, so a car that stalls or breaks down after its
// rolling start fails.
TEST_F(RingDisc, ATurboCarsRollingStartRunsItsLap) {
    // The ring's cars have the two-stage turbo: a rolling start gives the intake its boost.
    const Output o = run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98", "1", "rolling=120"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 3u) << o.out;
    const std::vector<std::string> w = words_of(lines[2]);
    ASSERT_EQ(w.size(), 11u) << lines[2];
    EXPECT_EQ(w[0], "civic_r_98");
    EXPECT_GT(lap_seconds(w[1]), 5.0) << lines[2] << ": the lap was driven";
    // The margin of 0.001 allows for rounding, since the lap and the run's length are printed
    // separately.
    EXPECT_LT(lap_seconds(w[1]), run_seconds(lines[0]) + 0.001) << lines[2];
    EXPECT_GE(std::stod(w[w.size() - 7]), 120.0) << lines[2] << ": the rolling start's 120 km/h";
}

TEST_F(RingDisc, TheTracePrintsTwiceASessionSecondForACarOfTheField) {
    // The field has car 0 alone, so index 9 names no car and nothing is traced. The run still goes
    // ahead, and its plain output gives the length that the traced run is measured against.
    const Output none = run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98", "0", "trace=9"});
    ASSERT_EQ(none.status, 0) << none.thrown;
    EXPECT_EQ(lines_of(none.out).size(), 3u);
    const Output traced = run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98", "0", "trace=0"});
    ASSERT_EQ(traced.status, 0) << traced.thrown;
    const std::vector<std::string> lines = lines_of(traced.out);
    const double seconds = run_seconds(lines_of(none.out).at(0));
    ASSERT_GT(seconds, 10.0);
    const auto traces = static_cast<std::size_t>(std::floor(2 * seconds));
    ASSERT_EQ(lines.size(), 3u + traces) << "a line every half second of the " << seconds << " s run";
    EXPECT_EQ(lines[0].substr(0, 10), "   0.50 s ");
    EXPECT_EQ(lines[1].substr(0, 10), "   1.00 s ");
    char last[16];
    // Seven places for the number and three characters for " s " make the 10 that are compared.
    std::snprintf(last, sizeof last, "%7.2f s ", 0.5 * static_cast<double>(traces));
    EXPECT_EQ(lines[traces - 1].substr(0, 10), last);
    EXPECT_NE(lines[0].find(" km/h  line 6 next "), std::string::npos) << lines[0];
    // NaN is no car's index, so the run prints its three usual lines and no trace.
    EXPECT_EQ(lines_of(run(kelvtool::cmd_ai, *disc_, {"ring", "civic_r_98", "0", "trace=nan"}).out).size(), 3u);
}

// An unknown event is reported by message and status 1, unlike an unknown course, which ends in an
// exception.
TEST_F(RingDisc, NoEventIsStatusOne) {
    const Output o = run(kelvtool::cmd_ai, *disc_, {"event", "no_such_event"});
    EXPECT_EQ(o.thrown, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(messages(o.err), "error: no event no_such_event in the disc's car database\n");
}

// state-hash

// The hexadecimal number a python3 script prints.
std::uint64_t python_fnv(const std::string& script) {
    // Works through files: the script is written out, its output goes to a second file through the
    // shell, and that is read back as base 16, with no "0x" needed. The quotes keep a path with
    // spaces in one piece. If the script prints nothing, stoull throws and the test fails.
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "digest.py", script);
    EXPECT_EQ(kelv::test::run_command("python3 '" + (dir / "digest.py").string() + "' > '" + (dir / "out").string() + "'"), 0);
    return std::stoull(kelv::test::read_file(dir / "out"), nullptr, 16);
}

// The digest is worked out a second time in python3, so a change to the fields, their order or
// their types on the C++ side shows as a mismatch. The 40 words are 17 floats, the gear, the
// distance, the crossings, and five for each of four wheels: 17 + 3 + 20.
TEST(StateHash, MatchesAnOutsideFnvOverTheFortyWords) {
    if (!kelv::test::require_program("python3")) return;
    kelv::race::CarState s;
    s.position = {1.5f, -2.25f, 3.0f};
    s.side = {0.5f, 0.25f, -0.125f};
    s.up = {0.0f, 1.0f, 0.0f};
    s.forward = {-1.0f, 2.0f, 3.5f};
    s.velocity = {10.0f, -0.5f, 7.75f};
    s.speed = 12.5f;
    s.engine_rpm = 6543.25f;
    // A negative gear and, below, negative crossings show that both are digested as signed
    // integers: -1 gives four bytes of 0xFF, where the float -1 would not.
    s.gear = -1;
    s.distance = 1234.5f;
    s.crossings = -1;
    for (int k = 0; k < 4; ++k) {
        s.wheels[k].position = {float(k), float(k) + 0.5f, -float(k)};
        // 0.1f times k + 1 is rounded as a float here, while python3 would round a double product
        // later and could end on other bits. The script is therefore given the bits of these
        // values.
        s.wheels[k].spin_angle = 0.1f * float(k + 1);
        s.wheels[k].travel = -0.01f * float(k + 1);
        s.wheels[k].steer = 99.0f; // not digested
        s.wheels[k].spin_rate = 77.0f;
    }
    s.throttle = 0.75f; // not digested
    // The wheels' float values are given to python3 as their exact bits.
    std::string wheels;
    for (int k = 0; k < 4; ++k) {
        std::uint32_t a, t;
        std::memcpy(&a, &s.wheels[k].spin_angle, 4);
        std::memcpy(&t, &s.wheels[k].travel, 4);
        // The positions are exact in both languages and can stay as expressions. For wheel 0 the
        // form -float(0) matters: it is negative zero in python3 as in C++, while a plain -0 there
        // is the integer 0 and would lose the sign bit, changing the digest.
        wheels += "b += struct.pack('<3f', " + std::to_string(k) + ", " + std::to_string(k) + " + 0.5, -float(" +
                  std::to_string(k) + ")) + struct.pack('<2I', " + std::to_string(a) + ", " + std::to_string(t) + ")\n";
    }
    const std::string exact = std::string(R"(
import struct
def fnv(b):
    h = 0xcbf29ce484222325
    for x in b:
        h = ((h ^ x) * 0x100000001b3) % (1 << 64)
    return h
w = [1.5, -2.25, 3.0, 0.5, 0.25, -0.125, 0.0, 1.0, 0.0, -1.0, 2.0, 3.5, 10.0, -0.5, 7.75, 12.5, 6543.25]
b = struct.pack('<17f', *w) + struct.pack('<i', -1) + struct.pack('<f', 1234.5) + struct.pack('<i', -1)
)") + wheels + "assert len(b) == 160\nprint('%016x' % fnv(b))\n";
    EXPECT_EQ(kelvtool::state_hash(s), python_fnv(exact));
    // Values outside the 40 words change nothing; one inside changes the digest.
    kelv::race::CarState t = s;
    // Slip and flags lie outside the digest, so cars that differ in them alone hash the same. The
    // travel of the last wheel, changed next, is its final word, which shows that the digest runs
    // to the end.
    t.wheels[2].slip = 0.5f;
    t.flags = 3;
    EXPECT_EQ(kelvtool::state_hash(t), kelvtool::state_hash(s));
    t.wheels[3].travel = 0.0f;
    EXPECT_NE(kelvtool::state_hash(t), kelvtool::state_hash(s));
}

TEST(StateHash, TheRecordDigestIsTheLow32BitsOverTwentyTwoFieldsWithOmegaAfterTheYawRate) {
    if (!kelv::test::require_program("python3")) return;
    torv::sim::exact::Car c{};
    // The array's order is the order of the digest, with omega between the yaw rate and the speed.
    torv::ee::F* fields[22] = {&c.pos.x, &c.pos.y, &c.pos.z, &c.fwd.x, &c.fwd.y, &c.fwd.z, &c.lat.x, &c.lat.y,
                               &c.lat.z, &c.up.x,  &c.up.y,  &c.up.z,  &c.vel.x, &c.vel.y, &c.vel.z, &c.pitch,
                               &c.roll,  &c.heading, &c.yaw_rate, &c.omega, &c.speed, &c.lat_speed};
    std::string words;
    for (std::uint32_t k = 0; k < 22; ++k) {
        // Gives each field its own bits, from 0x40A34567 for the first upward, so that two swapped
        // fields or a skipped one change the digest. Equal values would hide a wrong order.
        fields[k]->bits = 0x3F800000u + 0x1234567u * (k + 1);
        words += std::to_string(fields[k]->bits) + ",";
    }
    c.yaw_accel.bits = 0x12345678u; // not digested
    // The script keeps 32 bits throughout. The low 32 bits of a product depend only on the low 32
    // bits of its factors, so starting from the low half of the 64-bit start value and multiplying
    // by 0x1B3, the low half of the multiplier, gives the low half of the 64-bit result.
    const std::string script = "import struct\nw = [" + words + "]\nh = 0x84222325\nfor x in struct.pack('<22I', *w):\n"
                               "    h = ((h ^ x) * 0x1B3) % (1 << 32)\nprint('%08x' % h)\n";
    EXPECT_EQ(kelvtool::record_hash(c), python_fnv(script));
}

// Empty input returns the start value untouched, and a single byte checks one xor followed by one
// multiplication. The digests above and the golden files rest on this function.
TEST(StateHash, TheDigestFunctionIsFnv1a) {
    EXPECT_EQ(torv::fnv1a64({}), 0xcbf29ce484222325ull);
    const std::uint8_t a[] = {'a'};
    EXPECT_EQ(torv::fnv1a64(a), 0xaf63dc4c8601ec8cull);
}

// With the course alone, the command runs six cars for 60 s and prints every 10 s: six digest
// lines, the end line, then a row of laps for each car.
TEST_F(RingDisc, StateHashPrintsAtItsIntervalAndEndsWithTheLastDigest) {
    const Output o = run(kelvtool::cmd_state_hash, *disc_, {"ring"});
    ASSERT_EQ(o.thrown, "");
    ASSERT_EQ(o.status, 0);
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 6u + 1u + 6u) << o.out;
    for (int k = 0; k < 6; ++k) {
        char t[32];
        // Eight places for the number and four characters after it make the 12 that are cut off
        // before the digests are split into words.
        std::snprintf(t, sizeof t, "%8.2f s  ", 10.0 * (k + 1));
        EXPECT_EQ(lines[k].substr(0, 12), t);
        // The combined digest, six state digests, "record" and six record digests.
        std::istringstream words(lines[k].substr(12));
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        // 1 + 6 + 1 + 6: the word "record" at index 7 parts the state digests from the record
        // digests. The combined digest has 16 hexadecimal digits, the others 8.
        ASSERT_EQ(w.size(), 14u) << lines[k];
        EXPECT_EQ(w[0].size(), 16u);
        EXPECT_EQ(w[7], "record");
        for (int i = 1; i < 14; ++i) {
            if (i != 7) {
                EXPECT_EQ(w[i].size(), 8u);
            }
        }
    }
    // The end line repeats the combined digest of the last printed line, the 16 characters from
    // column 12 on; the run's last step is also a printing step here.
    EXPECT_EQ(lines[6], "end 60.00 s  " + lines[5].substr(12, 16));
    // The run made progress before its digests are compared: every car's laps column holds
    // at least one lap of the ring (in seconds), and no car broke the ring's bounds.
    for (std::size_t k = 7; k < 13; ++k) {
        const std::vector<std::string> w = words_of(lines[k]);
        ASSERT_GE(w.size(), 3u) << lines[k] << ": no lap in 60 s";
        EXPECT_EQ(w[1], "laps");
        const double lap = std::stod(w[2]);
        EXPECT_GT(lap, 500 / 80.0) << lines[k];
        EXPECT_LT(lap, 60.0) << lines[k];
    }
    // A minute's run says how far it is on standard error, every half minute.
    EXPECT_NE(o.err.find("state-hash: 30 s raced\nstate-hash: 60 s raced\n"), std::string::npos) << o.err;
    EXPECT_EQ(lines[7].rfind("_1100_standard_type11_49     laps ", 0), 0u) << lines[7];
    EXPECT_EQ(lines[12].rfind("ka_01                        laps ", 0), 0u) << lines[12];
    // A file that cannot be opened leaves `want` empty, and the comparison fails. The text is
    // compared whole, so a change to the layout of the output fails it just as a change in the
    // simulation does.
    std::ifstream golden(std::string(KELVTOOL_TESTS) + "/state_hash_ring.txt");
    std::stringstream want;
    want << golden.rdbuf();
    EXPECT_EQ(o.out, want.str()) << "the golden digests of the synthetic ring";
}

// One, eight and sixteen cars keep their digests over a minute of the ring, once most cars
// have driven a lap.
TEST_F(RingDisc, StateHashOfOneEightAndSixteenCarsKeepsItsDigests) {
    std::string all;
    for (const std::size_t cars : {1u, 8u, 16u}) {
        // The disc's ten cars, named again past ten.
        std::string names;
        // Past ten cars the names start again: the eleventh is kTen[0] once more, so the field of
        // sixteen holds six cars twice.
        for (std::size_t i = 0; i < cars; ++i) names += (i ? "," : "") + kTen[i % kTen.size()];
        const Output o = run(kelvtool::cmd_state_hash, *disc_, {"ring", names, "60", "20"});
        ASSERT_EQ(o.thrown, "") << cars;
        ASSERT_EQ(o.status, 0) << cars;
        const std::vector<std::string> lines = lines_of(o.out);
        // 60 s at one line every 20 s is three lines, then the end line and a row for each car,
        // which puts the first row at index 4.
        ASSERT_EQ(lines.size(), 3u + 1u + cars) << o.out;
        std::size_t lapped = 0;
        for (std::size_t k = 4; k < lines.size(); ++k) {
            const std::vector<std::string> w = words_of(lines[k]);
            // A car that has not finished a lap has just its label and "laps". It is passed over
            // here and counts against the total below.
            if (w.size() < 3) continue;
            EXPECT_GT(std::stod(w[2]), 500 / 80.0) << lines[k];
            ++lapped;
        }
        // At least half the field: 8 of 16, 4 of 8, and the one car when it is alone.
        EXPECT_GE(lapped * 2, cars) << "most cars drove a lap in 60 s\n" << o.out;
        // One golden file holds the three outputs joined in the order 1, 8, 16, so changing the
        // loop's order or its counts means a new file.
        all += o.out;
    }
    std::ifstream golden(std::string(KELVTOOL_TESTS) + "/state_hash_ring_fields.txt");
    std::stringstream want;
    want << golden.rdbuf();
    EXPECT_EQ(all, want.str()) << "the golden digests of one, eight and sixteen cars on the synthetic ring";
}

TEST_F(RingDisc, StateHashIntervalsAndShortRuns) {
    struct Case {
        Args args;
        std::size_t lines; // before the end line
        std::string end;
    };
    // The line counts follow from 60 steps a second. 0.5 s is 30 steps, and an interval of 0.025
    // s, 1.5 steps, comes out as 2, giving 15 lines. Intervals below one step, negative ones
    // included, print at each of the 6 steps in 0.1 s. An interval longer than the run leaves the
    // end line alone, and 0.01 s is too short for a single step, so its digest is all zeros.
    for (const Case& c : {Case{{"ring", "civic_r_98", "0.5", "0.025"}, 15, "end 0.50 s  "},
                          Case{{"ring", "civic_r_98", "0.1", "0.01"}, 6, "end 0.10 s  "},
                          Case{{"ring", "civic_r_98", "0.1", "-1"}, 6, "end 0.10 s  "},
                          Case{{"ring", "civic_r_98", "0.1", "1e300"}, 0, "end 0.10 s  "},
                          Case{{"ring", "civic_r_98", "0.01"}, 0, "end 0.00 s  0000000000000000"}}) {
        const Output o = run(kelvtool::cmd_state_hash, *disc_, c.args);
        ASSERT_EQ(o.thrown, "") << c.args[2];
        const std::vector<std::string> lines = lines_of(o.out);
        // The two further lines are the end line and the car's row. The remainder keeps the index
        // of the message inside the three-word case, where it picks word 0.
        ASSERT_EQ(lines.size(), c.lines + 2) << c.args[2] << " " << c.args[3 % c.args.size()] << "\n" << o.out;
        EXPECT_EQ(lines[c.lines].substr(0, c.end.size()), c.end);
        EXPECT_EQ(lines[c.lines + 1], "civic_r_98                   laps");
    }
}

TEST_F(RingDisc, StateHashRefusals) {
    // A lone comma splits into no labels, so the session is asked for an empty field and refuses
    // it.
    const Output comma = run(kelvtool::cmd_state_hash, *disc_, {"ring", ","});
    EXPECT_EQ(comma.thrown, "session: no cars");
    EXPECT_EQ(comma.out, "") << "nothing before the refusal";
    const Output unknown = run(kelvtool::cmd_state_hash, *disc_, {"ring", "civic_r_98,nope"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(messages(unknown.err), "error: no car nope in the disc's car database\n");
    // The seconds and the interval are numbers in their places: the words the old usage showed
    // are refused before anything runs.
    struct Refused {
        Args args;
        std::string thrown;
    };
    // Unlike the ai command's options, which let "nan" through, these places refuse NaN and
    // infinity as well as text and a number with letters after it. The refusal names the place and
    // repeats the word.
    for (const Refused& r : {Refused{{"ring", "2", "seconds=20", "every=5"}, "seconds must be a number, got \"seconds=20\""},
                             Refused{{"ring", "2", "20", "every=5"}, "every must be a number, got \"every=5\""},
                             Refused{{"ring", "2", "nan"}, "seconds must be a number, got \"nan\""},
                             Refused{{"ring", "2", "10", "-inf"}, "every must be a number, got \"-inf\""},
                             Refused{{"ring", "2", "20s"}, "seconds must be a number, got \"20s\""}}) {
        const Output o = run(kelvtool::cmd_state_hash, *disc_, r.args);
        EXPECT_EQ(o.thrown, r.thrown);
        EXPECT_EQ(o.out, "") << r.args[2];
    }
    const Output pair = run(kelvtool::cmd_state_hash, *disc_, {"ring", "civic_r_98,,integra_r_98", "0.5", "0.5"});
    ASSERT_EQ(pair.status, 0) << pair.thrown;
    const std::vector<std::string> lines = lines_of(pair.out);
    // One digest line at 0.5 s, the end line and two rows, so the rows begin at index 2. No lap
    // fits in half a second, and the rows stop after "laps".
    ASSERT_EQ(lines.size(), 4u) << pair.out;
    EXPECT_EQ(lines[2], "civic_r_98                   laps");
    EXPECT_EQ(lines[3], "integra_r_98                 laps");
}

// The count picks the first two cars of kTen, in order. Labels are padded to 29 characters before
// "laps", whatever their length.
TEST_F(RingDisc, StateHashTakesACountOfTheTestFieldAsTheAiCommandDoes) {
    const Output two = run(kelvtool::cmd_state_hash, *disc_, {"ring", "2", "0.5", "0.5"});
    ASSERT_EQ(two.status, 0) << two.thrown;
    const std::vector<std::string> lines = lines_of(two.out);
    ASSERT_EQ(lines.size(), 4u) << two.out;
    EXPECT_EQ(lines[2].rfind("_1100_standard_type11_49     laps", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("z_act_70                     laps", 0), 0u) << lines[3];
}

} // namespace

namespace {

// The same disc is read through two container formats and the reports have to match byte for byte,
// digests included. The test ends early where chdman is not installed.
TEST_F(RingDisc, TheIsoAndItsChdGiveTheSameReports) {
    if (!kelv::test::require_program("chdman")) return;
    const fs::path chd = kelv::test::make_game_chd(*dir_ / "ring.chd", *iso_);
    const auto other = Disc::open(chd.string());
    for (const auto& [command, args] :
         {std::pair<Command, Args>{kelvtool::cmd_state_hash, {"ring", "civic_r_98,z_act_70", "2", "0.5"}},
          std::pair<Command, Args>{kelvtool::cmd_ai, {"ring", "civic_r_98", "0"}}}) {
        const Output a = run(command, *disc_, args);
        const Output b = run(command, *other, args);
        ASSERT_EQ(a.status, 0) << a.thrown;
        EXPECT_EQ(a.out, b.out);
        // Two empty outputs would also be equal, so the comparison counts only if something was
        // printed.
        EXPECT_FALSE(a.out.empty());
    }
}

} // namespace

namespace {

using kelv::test::DbBytes;

// The ring disc with an event "race_a" (id 5) on the course "ring" and a pool of three
// opponents over its stock cars car_a, car_b and car_c.
class EventDisc : public ::testing::Test {
protected:
    // Builds the tables that lead from the event's label to its cars. "race_a" is row 5, whose
    // first word, 7, is the id of "ring" in COURSE.idi. The pool file's name holds 0x23, the 35
    // given to label_list, and the row 5; its entries name rows 10 to 12 of ENEMY_CARS, whose
    // first words 2 to 4 resolve to car_a, car_b and car_c. Changing one id without its partner
    // breaks the chain.
    static void SetUpTestSuite() {
        ASSERT_TRUE(kelv::test::have_program("xorriso"));
        dir_ = new kelv::test::TempDir;
        kelv::test::FieldDiscSpec spec;
        spec.radius = 80;
        spec.cars = {"car_a", "car_b", "car_c"};
        const std::string f = "specdb/DB/";
        DbBytes row(151, 0);
        kelv::test::poke32(row, 0, 7);
        // The report shows this byte as "grid 4".
        row[62] = 4;
        // The pool starts with 8 bytes holding the number of entries, which must agree with the
        // three 16-byte entries the loop adds.
        DbBytes pool = kelv::test::db_row(8, {{0, 3u}});
        // The third number is the paint, stored one higher than it is reported: 5 prints as paint
        // 4, and 0 prints as -1.
        for (const std::array<std::uint32_t, 3>& e : {std::array<std::uint32_t, 3>{10, 38, 0}, {11, 38, 5}, {12, 38, 0}}) {
            const DbBytes entry = kelv::test::db_row(16, {{0, e[0]}, {4, e[1]}, {8, e[2]}});
            pool.insert(pool.end(), entry.begin(), entry.end());
        }
        // Built from iterators, so the zero bytes that fill these tables are kept; a string made
        // from a char pointer would stop at the first one.
        const auto text = [](const DbBytes& b) { return std::string(b.begin(), b.end()); };
        spec.extra = {
            {f + "RACE.idi", text(kelv::test::label_list({{"race_a", 5}}, 35)), false},
            {f + "RACE.dbt", text(kelv::test::plain_table(151, {{5, row}})), false},
            {f + "COURSE.idi", text(kelv::test::label_list({{"ring", 7}})), false},
            {f + "ENEMY_CARS.idi", text(kelv::test::label_list({{"enemy_a", 10}, {"enemy_b", 11}, {"enemy_c", 12}})), false},
            {f + "ENEMY_CARS.dbt",
             text(kelv::test::plain_table(24, {{10, kelv::test::db_row(24, {{0, 2}})},
                                               {11, kelv::test::db_row(24, {{0, 3}})},
                                               {12, kelv::test::db_row(24, {{0, 4}})}})),
             false},
            {f + "RACES/0000002300000005", text(pool), false}};
        disc_ = Disc::open(kelv::test::make_game_iso(*dir_ / "event.iso", kelv::test::field_disc(spec)).string()).release();
    }
    static void TearDownTestSuite() {
        delete disc_;
        delete dir_;
    }
    // As in RingDisc, the tables are in place for one test at a time.
    void SetUp() override { kelv::sim::ai::set_run_tables(&kelv::test::fake_spec()); }
    void TearDown() override { kelv::sim::ai::set_run_tables(nullptr); }

    static kelv::test::TempDir* dir_;
    static Disc* disc_;
};
kelv::test::TempDir* EventDisc::dir_ = nullptr;
Disc* EventDisc::disc_ = nullptr;

// The event row is zero except for the course and the grid, so nearly all of these fields read 0.
// Setting another byte of the row in the fixture can change this text.
const char* const kHeader =
    "race_a (row 5): course ring, 0 laps, grid 4, x44 0, time limit 0\n"
    "  targets - - -  prizes 0 0 0 0 0 0 (+0x2C 0)\n"
    "  needs: license 0 drivetrain 0 aspiration 0 category 0 tires 0 power 0 PS price 0 weight 0 length 0 country 0 "
    "years 0..0\n"
    "  drivers: throttle 0 0 0 0  braking 0 0 0 0  arcs 0 0 0 0  band 0 mode 0 slow 0% 0..00 m fast 0% 0..00 m\n";

// Without a seed word the draw uses seed 1. The seed is read in the base its prefix gives, so 0x10
// and 16 must produce the same report, the printed seed included.
TEST_F(EventDisc, TheEventReportShowsThePoolAndTheGridOfASeed) {
    const Output one = run(kelvtool::cmd_ai, *disc_, {"event", "race_a"});
    ASSERT_EQ(one.status, 0) << one.thrown;
    const std::string pool =
        "  pool of 3:\n"
        "    enemy_a                              car_a                          parts                                settings  paint -1\n"
        "    enemy_b                              car_b                          parts                                settings  paint 4\n"
        "    enemy_c                              car_c                          parts                                settings  paint -1\n";
    EXPECT_EQ(one.out, std::string(kHeader) + pool + "  drawn (seed 1): car_a car_b car_c\n");
    const Output hex = run(kelvtool::cmd_ai, *disc_, {"event", "race_a", "0x10"});
    const Output dec = run(kelvtool::cmd_ai, *disc_, {"event", "race_a", "16"});
    EXPECT_EQ(hex.out, dec.out) << "0x10 and 16 are one seed";
    EXPECT_NE(dec.out.find("  drawn (seed 16): "), std::string::npos);
    // 0 is a seed like the others and does not fall back to the default of 1.
    const Output zero = run(kelvtool::cmd_ai, *disc_, {"event", "race_a", "0"});
    EXPECT_NE(zero.out.find("  drawn (seed 0): "), std::string::npos) << "the word's own seed is shown";
    const Output none = run(kelvtool::cmd_ai, *disc_, {"race", "no_such"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(messages(none.err), "error: no event no_such in the disc's car database\n");
    const Output seedy = run(kelvtool::cmd_ai, *disc_, {"event", "race_a", "seedy"});
    // The seed is checked before the report starts, so a bad one leaves no half-printed header
    // behind.
    EXPECT_EQ(seedy.thrown, "seed must be a whole number, got \"seedy\"");
    EXPECT_EQ(seedy.out, "");
}

TEST_F(EventDisc, ARaceOfTheGridNeedsBuildableEntrantsOrStockCars) {
    // The event's entrants are built from the parts their entries list, and the fixture lists
    // none, so the first of them stops the race before anything is printed. With "stock" the same
    // grid runs on stock cars.
    const Output entrants = run(kelvtool::cmd_ai, *disc_, {"race", "race_a", "1", "1"});
    EXPECT_EQ(entrants.status, 1);
    EXPECT_EQ(entrants.out, "");
    EXPECT_EQ(messages(entrants.err), "error: enemy_a, on the event's grid, cannot be built\n") << "the entrants name no parts";
    const Output stock = run(kelvtool::cmd_ai, *disc_, {"race", "race_a", "1", "1", "stock", "rules"});
    ASSERT_EQ(stock.status, 0) << stock.thrown;
    const std::vector<std::string> lines = lines_of(stock.out);
    // The four lines of the event's header, the run's line and three rows. There is no line of
    // column heads here as there is in a course run, so the rows start at index 5.
    ASSERT_EQ(lines.size(), 4u + 1u + 3u) << stock.out;
    EXPECT_EQ(lines[4].rfind("ring, lap 502.6 m, 1 laps, ", 0), 0u) << lines[4];
    EXPECT_LT(run_seconds(lines[4]), 460.0) << "the grid's cars finish their lap before the budget";
    for (int i = 0; i < 3; ++i) {
        const std::string label = std::string("enemy_") + char('a' + i);
        const std::string& row = lines[static_cast<std::size_t>(5 + i)];
        // Rows carry the entrant's label and not the car's, padded to 29 characters: "enemy_a" is
        // followed by 22 spaces.
        EXPECT_EQ(row.substr(0, 29), label + std::string(29 - label.size(), ' '));
        // The bounds check of at() turns a row without a time into a failed test instead of a read
        // past the end.
        EXPECT_GT(lap_seconds(words_of(row).at(1)), 10.0) << row;
        EXPECT_NE(row.find("  walls "), std::string::npos);
    }
}

} // namespace

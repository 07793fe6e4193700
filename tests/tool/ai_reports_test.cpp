// The ai command's driver-file and race-data reports, called in the test's process on a
// synthetic ring disc: drivers' files in both point layouts (one with a planted break in a
// line, one cut short, one that is no drivers' file), opponents (ENEMY_CARS rows) with their
// own parts and settings, and two race events.

#include "tool/ai_reports.h"
#include "tool/commands.h"
#include "tool/entrant_reports.h"

#include "engine/base/sha256.h"
#include "game/db/parts.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/program/program.h"
#include "game/sim/ai/opponent_equipment.h"
#include "game/sim/gears.h"
#include "game/sim/record/equipment.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"
#include "tests/support/course_files.h"
#include "tests/support/driving_car.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/fixture_discs.h"
#include "tests/tool/tool_run.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ai = kelv::sim::ai;
namespace place = kelv::sim::place;
using kelv::Disc;
using kelv::sim::Equipment;
using kelv::test::DbBytes;
using kelv::test::PartDb;
using kelvtool::Args;
using Output = kelv::test::CallRun;
using kelv::test::lines_of;
using kelv::test::messages;

constexpr float kRadius = 80;
constexpr float kTurn = 6.2831853f;

Output run(Disc& disc, const Args& args) {
    return kelv::test::capture_call([&] { return kelvtool::cmd_ai(disc, args); });
}

std::string text(const DbBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// ---- drivers' files -------------------------------------------------------------------

// A point of the ring at angle a as the drivers' file holds it: x and z negated, the heading
// a turn's half behind the way of travel (the drivers add it back).
kelv::test::AiPoint ring_point(float a, float radius) {
    kelv::test::AiPoint p;
    p.x = -radius * std::cos(a);
    p.z = -radius * std::sin(a);
    p.heading = a - kTurn / 2;
    return p;
}

std::vector<kelv::test::AiPoint> ring_line(int points) {
    std::vector<kelv::test::AiPoint> line;
    for (int k = 0; k < points; ++k) line.push_back(ring_point(kTurn * static_cast<float>(k) / static_cast<float>(points), kRadius));
    return line;
}

constexpr int kBrokenPoints = 64;
constexpr int kBreakAt = 20;
constexpr float kBreak = 1.5f;

// An ADLN file without line sets: line 0 round the ring with point kBreakAt moved 1.5 m out,
// the stretch before it an arc of the ring's own circle (so it ends on the ring, 1.5 m from
// the point), and line 3 of 200 points round the ring.
DbBytes broken_drivers_file() {
    std::vector<std::vector<kelv::test::AiPoint>> lines(8);
    lines[0] = ring_line(kBrokenPoints);
    kelv::test::AiPoint& arc = lines[0][kBreakAt - 1];
    arc.flag0 = 1;
    arc.radius = kRadius;
    lines[0][kBreakAt] = ring_point(kTurn * kBreakAt / kBrokenPoints, kRadius + kBreak);
    lines[3] = ring_line(200);
    return kelv::test::drivers_file({{1, kelv::test::adln_lines(lines, 8)}});
}

// The ring's own fixed-point file cut inside its line's points.
DbBytes cut_drivers_file() {
    DbBytes file = kelv::test::field_drivers_file(kRadius, 128);
    file.resize(128 + 40 + 4 + 40 * 50);
    return file;
}

// ---- the database ---------------------------------------------------------------------

// Cars: ka_01, car_a and car_b, GENERIC_CAR rows 2 to 4 with their default parts lists 900 to
// 902, all three the driving car of the support builders.
const std::vector<std::string> kCars = {"ka_01", "car_a", "car_b"};

constexpr std::uint32_t kOwnParam = 50, kSetParam = 51;
constexpr std::uint32_t kBigParts = 920, kBigEngine = 700;
constexpr int kPowerSteps = 12;

void add_variations(PartDb& db) {
    for (std::uint32_t car = 2; car <= 4; ++car)
        db.table_row("CAR_VARIATION_american", car, kelv::test::db_row(8, {{0, 300 + car}}));
}

// The stock cars and rows the opponents are made from, in a database of their own.
struct StockRows {
    Equipment car_a;
    DbBytes parts_b;        // car_b's default parts list
    DbBytes engine;         // the cars' engine row
    std::uint32_t engine_id = 0;
};

StockRows stock_rows() {
    PartDb db;
    for (std::size_t i = 0; i < kCars.size(); ++i)
        kelv::test::list_driving_stock(db, kCars[i], static_cast<std::uint32_t>(2 + i), static_cast<std::uint32_t>(900 + i));
    add_variations(db);
    StockRows out;
    EXPECT_TRUE(kelv::sim::stock_equipment(db.db(), "car_a", out.car_a));
    out.engine_id = static_cast<std::uint32_t>(out.car_a.part(place::engine));
    for (const PartDb::Entry& e : db.rows()) {
        if (e.table == "DEFAULT_PARTS" && e.id == 902) out.parts_b = e.bytes;
        if (e.table == "ENGINE" && e.id == out.engine_id) out.engine = e.bytes;
    }
    EXPECT_EQ(out.parts_b.size(), 208u);
    EXPECT_GE(out.engine.size(), 113u);
    return out;
}

// A DEFAULT_PARAM row that gives the settings of `like`: each row byte found where the
// settings reader puts it, by placing a marker in one row byte at a time.
DbBytes settings_row(const Equipment& like) {
    DbBytes row(40, 0);
    const Equipment blank;
    for (std::size_t r = 0; r < ai::kSettingsRow + 1; ++r) {
        DbBytes probe(40, 0);
        probe[r] = 0xA5;
        Equipment e = blank;
        ai::EntrySettings::from_row(probe).apply(e, true);
        for (std::uint32_t at = kelvtool::kFirstSetting; at <= kelvtool::kLastSetting; ++at)
            if (e.bytes[at] == 0xA5 && blank.bytes[at] != 0xA5) row[r] = like.bytes[at];
    }
    return row;
}

// The row bytes of the "ascc" setting and the two of "output".
constexpr std::size_t kAsccRowByte = 35, kOutputRowByte = 0;
constexpr std::size_t kRideRowByte = 4; // setting 0x13C

// The engine row with every torque point raised by `step` hundredths of a kgf.m (or doubled).
DbBytes engine_variant(const DbBytes& engine, int step, bool doubled = false) {
    DbBytes out = engine;
    for (std::size_t i = 0; i < 24; ++i) {
        const std::size_t at = 30 + 2 * i;
        const unsigned t = out[at] | out[at + 1] << 8;
        const unsigned v = doubled ? 2 * t : t + static_cast<unsigned>(step);
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

// car_b's parts list with its engine replaced.
DbBytes with_engine(const DbBytes& list, std::uint32_t engine) {
    DbBytes out = list;
    for (std::size_t k = 0; k < 26; ++k)
        if (kelv::test::peek32(out, 8 * k + 4) == kelv::db::PartTable::Engine) kelv::test::poke32(out, 8 * k, engine);
    return out;
}

DbBytes opponent_row(std::uint32_t car, std::uint32_t parts, std::uint32_t param) {
    return kelv::test::db_row(24, {{0, car}, {8, parts}, {16, param}});
}

// The values planted at 0x157 and 0x15E-0x15F of the entrant e_own: the stock values changed.
std::uint8_t own_byte(const Equipment& stock, std::uint32_t at) { return static_cast<std::uint8_t>(stock.bytes[at] ^ 0x5A); }

void opponent_rows(PartDb& db, const StockRows& stock) {
    add_variations(db);
    db.labels("DEFAULT_PARTS", {{"parts_ka", 900}, {"parts_a", 901}, {"parts_b", 902}, {"parts_big", kBigParts}});
    DbBytes own = settings_row(stock.car_a);
    own[kOutputRowByte] = own_byte(stock.car_a, kelvtool::kOutputSetting);
    own[kOutputRowByte + 1] = own_byte(stock.car_a, kelvtool::kOutputSetting + 1);
    own[kAsccRowByte] = own_byte(stock.car_a, kelvtool::kAsccSetting);
    DbBytes set = settings_row(stock.car_a);
    set[kRideRowByte] = static_cast<std::uint8_t>(set[kRideRowByte] + 7);
    db.table_row("DEFAULT_PARAM", kOwnParam, own);
    db.table_row("DEFAULT_PARAM", kSetParam, set);
    db.labels("DEFAULT_PARAM", {{"param_own", kOwnParam}, {"param_set", kSetParam}});
    db.row(kelv::db::PartTable::Engine, kBigEngine, engine_variant(stock.engine, 0, true));
    db.table_row("DEFAULT_PARTS", kBigParts, with_engine(stock.parts_b, kBigEngine));
    std::vector<std::pair<std::string, std::uint32_t>> labels = {
        {"e_same", 10}, {"e_own", 11}, {"e_set", 12}, {"e_engine", 13}, {"e_broken", 14}, {"e_ghost", 99}};
    db.table_row("ENEMY_CARS", 10, opponent_row(3, 901, 0));
    db.table_row("ENEMY_CARS", 11, opponent_row(3, 901, kOwnParam));
    db.table_row("ENEMY_CARS", 12, opponent_row(3, 901, kSetParam));
    db.table_row("ENEMY_CARS", 13, opponent_row(4, kBigParts, 0));
    db.table_row("ENEMY_CARS", 14, opponent_row(3, 0, 0));
    for (int step = 1; step <= kPowerSteps; ++step) {
        const auto n = static_cast<std::uint32_t>(step);
        db.row(kelv::db::PartTable::Engine, kBigEngine + n, engine_variant(stock.engine, step));
        db.table_row("DEFAULT_PARTS", kBigParts + n, with_engine(stock.parts_b, kBigEngine + n));
        db.table_row("ENEMY_CARS", 20 + n, opponent_row(4, kBigParts + n, 0));
        labels.push_back({"e_power_" + std::to_string(step), 20 + n});
    }
    db.labels("ENEMY_CARS", labels, ai::kOpponentTable);

    // race_a (row 5) on the ring, 3 laps, a grid of 4 and three opponents in its race file
    // (and a car that is none); race_b (row 6) without a race file; race_x without a row.
    DbBytes race(151, 0);
    kelv::test::poke32(race, 0, 7);
    race[62] = 4, race[67] = 3, race[95] = 80, race[91] = 70, race[87] = 60, race[101] = 25, race[104] = 15;
    db.table_row("RACE", 5, race);
    DbBytes other(151, 0);
    kelv::test::poke32(other, 0, 7);
    other[67] = 1;
    db.table_row("RACE", 6, other);
    db.labels("RACE", {{"race_a", 5}, {"race_b", 6}, {"race_x", 9}}, 35);
    db.labels("COURSE", {{"ring", 7}});
}

DbBytes race_file() {
    DbBytes pool = kelv::test::db_row(8, {{0, 4u}});
    for (const std::array<std::uint32_t, 2>& e : {std::array<std::uint32_t, 2>{10, 38}, {11, 38}, {3, 0}, {12, 38}}) {
        const DbBytes entry = kelv::test::db_row(16, {{0, e[0]}, {4, e[1]}});
        pool.insert(pool.end(), entry.begin(), entry.end());
    }
    return pool;
}

kelv::test::FieldDiscSpec ring_spec() {
    kelv::test::FieldDiscSpec spec;
    spec.radius = kRadius;
    spec.cars = kCars;
    return spec;
}

// The courses and files of the reports' disc after the ring's own: "brk" (an ADLN drivers'
// file), "cut.ad", "junk.ad", ".ad" and a file that is not one.
std::vector<kelv::test::GameFile> more_course_files() {
    kelv::test::FieldDiscSpec brk = ring_spec();
    brk.course = "brk";
    brk.drivers_file = false;
    std::vector<kelv::test::GameFile> files = kelv::test::field_course_files(brk);
    files.push_back({"crs/brk.ad", text(broken_drivers_file()), false});
    files.push_back({"crs/cut.ad", text(cut_drivers_file()), false});
    files.push_back({"crs/junk.ad", "these are not racing lines", false});
    files.push_back({"crs/.ad", text(kelv::test::field_drivers_file(kRadius, 8)), false});
    files.push_back({"crs/notes.txt", "a note", false});
    return files;
}

class ReportsDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kelv::test::have_program("xorriso"));
        dir_ = new kelv::test::TempDir;
        stock_ = new StockRows(stock_rows());
        kelv::test::FieldDiscSpec spec = ring_spec();
        spec.engine_labels = true;
        const StockRows rows = *stock_;
        spec.database = [rows](PartDb& db) { opponent_rows(db, rows); };
        spec.extra = more_course_files();
        spec.extra.push_back({"specdb/DB/RACES/0000002300000005", text(race_file()), false});
        disc_ = Disc::open(kelv::test::make_game_iso(*dir_ / "reports.iso", kelv::test::field_disc(spec)).string()).release();
        // The plain ring: no opponents, no events.
        plain_ = Disc::open(kelv::test::make_game_iso(*dir_ / "plain.iso", kelv::test::field_disc(ring_spec())).string())
                     .release();
    }
    static void TearDownTestSuite() {
        delete disc_;
        delete plain_;
        delete stock_;
        delete dir_;
    }
    void SetUp() override { ai::set_run_tables(&kelv::test::fake_spec()); }
    void TearDown() override { ai::set_run_tables(nullptr); }

    static kelv::test::TempDir* dir_;
    static StockRows* stock_;
    static Disc* disc_;
    static Disc* plain_;
};
kelv::test::TempDir* ReportsDisc::dir_ = nullptr;
StockRows* ReportsDisc::stock_ = nullptr;
Disc* ReportsDisc::disc_ = nullptr;
Disc* ReportsDisc::plain_ = nullptr;

// ---- survey ---------------------------------------------------------------------------

TEST_F(ReportsDisc, TheSurveyListsEveryDriverFileAndCountsFilesNotPoints) {
    const Output o = run(*disc_, {"survey"});
    ASSERT_EQ(o.thrown, "");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "ring                     fixed  lines   0   0   0   0   0   0 128   0  sets 4  class 0: brake 100 corner "
              "100 look 10..40\n"
              "brk                      ADLN   lines  64   0   0 200   0   0   0   0  sets 0  class 0: brake 0 corner 0 "
              "look 0..0\n"
              "cut                      AI file: line points out of range\n"
              "junk                     not a driver file\n"
              "2 files (1 fixed point); courses with line k: 1 0 0 1 0 0 1 0\n");
    EXPECT_EQ(messages(o.err), "");
}

TEST_F(ReportsDisc, TheSurveyOfADiscWithoutDriverFilesCountsNone) {
    kelv::test::FieldDiscSpec spec = ring_spec();
    spec.drivers_file = false;
    const auto disc = Disc::open(kelv::test::make_game_iso(*dir_ / "none.iso", kelv::test::field_disc(spec)).string());
    const Output o = run(*disc, {"survey"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "0 files (0 fixed point); courses with line k: 0 0 0 0 0 0 0 0\n");
}

// ---- lines ----------------------------------------------------------------------------

// A "line %d: ..." line's figures: built and file points, first and last distance, largest gap.
struct LineFigures {
    int line = -1;
    std::size_t built = 0, file = 0;
    double first = -1, last = -1, gap = -1;
};

LineFigures line_figures(const std::string& line) {
    LineFigures f;
    int n = 0;
    unsigned long built = 0, file = 0;
    if (std::sscanf(line.c_str(), "line %d: %lu points (file %lu)%n", &f.line, &built, &file, &n) < 3) return {};
    f.built = built;
    f.file = file;
    std::sscanf(line.c_str() + n, ", distances %lf .. %lf, stretch ends within %lf m", &f.first, &f.last, &f.gap);
    return f;
}

TEST_F(ReportsDisc, LinesOfACourseWithoutDriverDataSayWhichFileIsMissing) {
    const Output o = run(*disc_, {"lines", "nowhere"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(messages(o.err), "error: no driver file crs/nowhere.ad\n");
    const Output junk = run(*disc_, {"lines", "junk"});
    EXPECT_EQ(junk.status, 1);
    EXPECT_EQ(messages(junk.err), "error: no driver file crs/junk.ad\n");
}

TEST_F(ReportsDisc, LinesOfTheFixedPointRingShowItsSetsAndAnUnbrokenLine) {
    const Output o = run(*disc_, {"lines", "ring"});
    ASSERT_EQ(o.thrown, "");
    ASSERT_EQ(o.status, 0);
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 1u + 4u + 1u + 8u) << o.out;
    EXPECT_EQ(lines[0], "ring: fixed point (0x28-byte) points");
    // The four sets of the file: brake, speed and throttle shares, gain, look range, front weight, rate.
    std::string set = " 100 100 100 40 100 100 2 10 40 0 0 0 0 0 55 0 30";
    for (int i = 17; i < 48; ++i) set += " 0";
    for (int s = 0; s < 4; ++s) EXPECT_EQ(lines[1 + s], "set " + std::to_string(s) + ":" + set);
    double lap = 0;
    ASSERT_EQ(std::sscanf(lines[5].c_str(), "lap %lf m", &lap), 1) << lines[5];
    EXPECT_NEAR(lap, kTurn * kRadius, 1.0) << "the ring's lap";
    for (int k = 0; k < 8; ++k) {
        const LineFigures f = line_figures(lines[6 + static_cast<std::size_t>(k)]);
        EXPECT_EQ(f.line, k);
        if (k != 6) {
            EXPECT_EQ(lines[6 + static_cast<std::size_t>(k)], "line " + std::to_string(k) + ": 0 points (file 0)");
            continue;
        }
        EXPECT_EQ(f.built, 128u);
        EXPECT_EQ(f.file, 128u);
        // Points from the start gate round the ring, the last one a 128th of a lap short of it.
        EXPECT_NEAR(f.first, 0.0, 0.5) << lines[12];
        EXPECT_NEAR(f.last, lap * 127 / 128, 1.0) << lines[12];
        EXPECT_GE(f.gap, 0.0) << lines[12];
        EXPECT_LT(f.gap, 0.05) << lines[12];
    }
}

TEST_F(ReportsDisc, APlantedBreakIsTheLargestGapOfItsLine) {
    const Output o = run(*disc_, {"lines", "brk"});
    ASSERT_EQ(o.thrown, "");
    ASSERT_EQ(o.status, 0);
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 14u) << o.out;
    EXPECT_EQ(lines[0], "brk: ADLN (0x40-byte) points");
    for (int s = 0; s < 4; ++s) EXPECT_EQ(lines[1 + static_cast<std::size_t>(s)], "set " + std::to_string(s) + ": none");
    const LineFigures broken = line_figures(lines[6]);
    EXPECT_EQ(broken.built, 64u);
    EXPECT_EQ(broken.file, 64u);
    EXPECT_NEAR(broken.gap, kBreak, 0.01) << lines[6];
    const LineFigures whole = line_figures(lines[9]);
    EXPECT_EQ(whole.line, 3);
    EXPECT_EQ(whole.built, 200u);
    EXPECT_LT(whole.gap, 0.05) << lines[9];
}

// The point lines of a selected line.
std::vector<std::string> point_lines(const std::string& out) {
    std::vector<std::string> points;
    for (const std::string& line : lines_of(out))
        if (line.rfind("  ", 0) == 0) points.push_back(line);
    return points;
}

TEST_F(ReportsDisc, TheLineWordListsOneLinesPoints) {
    const Output zero = run(*disc_, {"lines", "brk", "0"});
    ASSERT_EQ(zero.status, 0) << zero.thrown;
    const std::vector<std::string> points = point_lines(zero.out);
    ASSERT_EQ(points.size(), 64u) << zero.out;
    // The listing follows line 0's summary line.
    const std::vector<std::string> all = lines_of(zero.out);
    EXPECT_EQ(all[7], points[0]);
    // The arc before the break: kind 1 of radius 80, on the ring at a 64th of a turn a point.
    const std::string& arc = points[kBreakAt - 1];
    EXPECT_EQ(arc.rfind("   19 kind 1 b    0 v    0  x ", 0), 0u) << arc;
    EXPECT_NE(arc.find(" r    80.00 "), std::string::npos) << arc;
    const float a = kTurn * (kBreakAt - 1) / kBrokenPoints;
    char place[64];
    std::snprintf(place, sizeof place, "x %8.2f y %8.2f h   0.00", kRadius * std::cos(a), kRadius * std::sin(a));
    EXPECT_NE(arc.find(place), std::string::npos) << arc << " / " << place;
    EXPECT_NE(points[0].find(" r     0.00 "), std::string::npos) << points[0];
    // Line 3 of 200 points; a word of no number, or "nan", is line 0; past 0 to 7 none.
    EXPECT_EQ(point_lines(run(*disc_, {"lines", "brk", "3.9"}).out).size(), 200u);
    for (const char* word : {"x", "nan", "-0.5"}) {
        const Output o = run(*disc_, {"lines", "brk", word});
        EXPECT_EQ(o.status, 0) << word;
        EXPECT_EQ(point_lines(o.out), points) << word;
    }
    for (const char* word : {"8", "-1", "1e300", "inf", "-inf", "99999999999"}) {
        const Output o = run(*disc_, {"lines", "brk", word});
        EXPECT_EQ(o.status, 0) << word;
        EXPECT_EQ(point_lines(o.out).size(), 0u) << word;
        EXPECT_EQ(lines_of(o.out).size(), 14u) << word;
    }
}

TEST(LineWords, NumbersAreReadAndClampedNoneIsZero) {
    struct Case {
        const char* word;
        int line;
    };
    const int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    for (const Case& c : {Case{"0", 0}, Case{"7", 7}, Case{"3.9", 3}, Case{"-0.9", 0}, Case{"5x", 5}, Case{"x5", 0},
                          Case{"", 0}, Case{"nan", 0}, Case{"-nan", 0}, Case{"inf", most}, Case{"-inf", least},
                          Case{"1e300", most}, Case{"-1e300", least}, Case{"0x10", 16}, Case{"99999999999", most}}) {
        EXPECT_EQ(kelvtool::line_number(c.word), c.line) << c.word;
    }
}

// ---- events ---------------------------------------------------------------------------

TEST_F(ReportsDisc, EventsListEachEventWithItsPool) {
    const Output o = run(*disc_, {"events"});
    ASSERT_EQ(o.status, 0) << o.thrown;
    EXPECT_EQ(o.out,
              "race_a                       ring                 laps   3 grid  4 pool   3  drivers 80/70/60 band 25/15\n"
              "race_b                       ring                 laps   1 grid  0 pool   0  drivers 0/0/0 band 0/0\n");
    const Output none = run(*plain_, {"events"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

// ---- equipment ------------------------------------------------------------------------

// The SHA-256 python3 gives of the bytes a hex text holds.
std::string python_sha256_of_hex(const std::string& hex) {
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "dump.txt", hex);
    kelv::test::write_file(dir / "sha.py", "import hashlib, sys\n"
                                           "print(hashlib.sha256(bytes.fromhex(open(sys.argv[1]).read())).hexdigest())\n");
    EXPECT_EQ(kelv::test::run_command("python3 '" + (dir / "sha.py").string() + "' '" + (dir / "dump.txt").string() +
                                      "' > '" + (dir / "out").string() + "'"),
              0);
    return lines_of(kelv::test::read_file(dir / "out")).at(0);
}

struct Built {
    kelv::db::SpecDb db;
    kelv::sim::Program program;
};

Built built_on(Disc& disc) { return {ai::open_specdb(disc), ai::load_run_program(disc)}; }

void expect_dump_of(const std::string& out, const Equipment& want) {
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 24u) << out;
    for (std::size_t i = 0; i < 23; ++i) EXPECT_EQ(lines[i].size(), 16u * 3u - 1u) << lines[i];
    EXPECT_EQ(lines[23].size(), 8u * 3u) << "eight bytes, each with a space after";
    EXPECT_EQ(lines[23].back(), ' ');
    const std::span<const std::uint8_t> shown(want.bytes.data(), kelvtool::kShownEquipment);
    EXPECT_EQ(python_sha256_of_hex(out), torv::sha256_hex(shown));
}

TEST_F(ReportsDisc, EquipmentPrintsTheCarsBytesSixteenALine) {
    if (!kelv::test::require_program("python3")) return;
    Built b = built_on(*disc_);
    Equipment stock;
    ASSERT_TRUE(kelv::sim::stock_car(b.db, b.program, "car_a", stock));
    const Output car = run(*disc_, {"equipment", "car_a"});
    ASSERT_EQ(car.status, 0) << car.thrown << car.err;
    expect_dump_of(car.out, stock);
    EXPECT_EQ(car.out.substr(0, 24), "03 00 00 00 00 00 00 00 ") << "place 0 holds the car's id";

    // An entrant: the car as sold with its own three settings, marked with its row and its paint
    // left to be chosen.
    Equipment own = stock;
    for (const std::uint32_t at : {kelvtool::kAsccSetting, kelvtool::kOutputSetting, kelvtool::kOutputSetting + 1})
        own.bytes[at] = own_byte(stock, at);
    own.set_part(place::opponent, kelv::sim::part_id(ai::kOpponentTable, 11));
    own.bytes[place::paint] = 255;
    const Output entrant = run(*disc_, {"equipment", "e_own"});
    ASSERT_EQ(entrant.status, 0) << entrant.thrown << entrant.err;
    expect_dump_of(entrant.out, own);
}

TEST_F(ReportsDisc, EquipmentThatCannotBeBuiltSaysSo) {
    for (const char* label : {"nope", "e_broken"}) {
        const Output o = run(*disc_, {"equipment", label});
        EXPECT_EQ(o.status, 1) << label;
        EXPECT_EQ(o.out, "") << label;
        EXPECT_EQ(messages(o.err), "error: " + std::string(label) + ": the car cannot be built\n");
    }
}

// ---- entrants -------------------------------------------------------------------------

struct Power {
    float entrant = 0, sold = 0;
};

// The entrant's and its car's peak power, built with the database's own cars.
Power power_of(Disc& disc, const std::string& label) {
    Built b = built_on(disc);
    const kelv::db::RaceEvents events(b.db, kelvtool::disc_reader(disc));
    const auto id = b.db.labels("ENEMY_CARS")->id(label);
    const auto opponent = events.opponent(*id);
    Equipment mine, sold;
    EXPECT_TRUE(ai::opponent_equipment(b.db, b.program, *opponent, mine)) << label;
    EXPECT_TRUE(kelv::sim::stock_car(b.db, b.program, opponent->car_label, sold)) << label;
    kelv::sim::Spec a{}, s{};
    kelv::sim::build_spec(b.db, b.program, mine, 0, a);
    kelv::sim::build_spec(b.db, b.program, sold, 0, s);
    return {kelv::sim::spec_figures(a).peak_power, kelv::sim::spec_figures(s).peak_power};
}

TEST_F(ReportsDisc, AnEntrantEqualToItsCarShowsOnlyItsHeaderAndFigures) {
    const Output o = run(*disc_, {"entrant", "e_same"});
    ASSERT_EQ(o.status, 0) << o.thrown << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    EXPECT_EQ(lines[0], "e_same: car car_a, parts parts_a, settings ");
    float power = 0, sold_power = 0;
    int rpm = 0, kg = 0, sold_kg = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "  %f PS at %d rpm, %d kg (as sold %f PS, %d kg)", &power, &rpm, &kg,
                          &sold_power, &sold_kg),
              5)
        << lines[1];
    EXPECT_GT(power, 0) << "the car has an engine";
    EXPECT_GT(rpm, 0);
    EXPECT_EQ(power, sold_power);
    EXPECT_EQ(kg, sold_kg);
}

TEST_F(ReportsDisc, AnEntrantShowsItsOwnSettingsAndParts) {
    const Equipment& stock = stock_->car_a;
    const Output own = run(*disc_, {"entrant", "e_own"});
    ASSERT_EQ(own.status, 0) << own.thrown << own.err;
    const std::vector<std::string> lines = lines_of(own.out);
    ASSERT_EQ(lines.size(), 5u) << own.out;
    EXPECT_EQ(lines[0], "e_own: car car_a, parts parts_a, settings param_own");
    std::size_t row = 1;
    for (const std::uint32_t at : {kelvtool::kAsccSetting, kelvtool::kOutputSetting, kelvtool::kOutputSetting + 1}) {
        char want[96];
        std::snprintf(want, sizeof want, "  setting +0x%03X: %d (as sold %d)", at, own_byte(stock, at), stock.bytes[at]);
        EXPECT_EQ(lines[row++], want);
    }
    EXPECT_EQ(lines[4].rfind("  ", 0), 0u);
    EXPECT_NE(lines[4].find(" PS at "), std::string::npos) << lines[4];

    // A bigger engine of its own: the part by its row's label, or its whole id without one.
    const Output engine = run(*disc_, {"entrant", "e_engine"});
    ASSERT_EQ(engine.status, 0) << engine.thrown << engine.err;
    const std::vector<std::string> e = lines_of(engine.out);
    ASSERT_EQ(e.size(), 3u) << engine.out;
    EXPECT_EQ(e[0], "e_engine: car car_b, parts parts_big, settings ");
    const std::int64_t big = kelv::sim::part_id(kelv::db::PartTable::Engine, kBigEngine);
    EXPECT_EQ(e[1], "  part +0x38: " + std::to_string(big) + " (as sold en_ka_01_a)");
    const Power p = power_of(*disc_, "e_engine");
    EXPECT_GT(p.entrant, p.sold + 1) << "twice the torque";
}

TEST_F(ReportsDisc, EntrantsThatAreMissingOrCannotBeBuiltSaySo) {
    struct Case {
        Disc* disc;
        const char* label;
        const char* message;
    };
    for (const Case& c : {Case{disc_, "nope", "error: no ENEMY_CARS row nope\n"},
                          Case{disc_, "car_a", "error: no ENEMY_CARS row car_a\n"},
                          Case{disc_, "e_ghost", "error: no ENEMY_CARS row e_ghost\n"},
                          Case{plain_, "e_same", "error: no ENEMY_CARS row e_same\n"},
                          Case{disc_, "e_broken", "error: e_broken: the car cannot be built\n"}}) {
        const Output o = run(*c.disc, {"entrant", c.label});
        EXPECT_EQ(o.status, 1) << c.label;
        EXPECT_EQ(o.out, "") << c.label;
        EXPECT_EQ(messages(o.err), c.message);
    }
}

TEST_F(ReportsDisc, EntrantsCountTheirDifferencesAndPowerOnlyPastHalfAPS) {
    const Output o = run(*disc_, {"entrants"});
    ASSERT_EQ(o.status, 0) << o.thrown << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 5u + kPowerSteps + 1u) << o.out;
    const auto head = [](const std::string& label, const std::string& car, int parts, int settings) {
        char text[128];
        std::snprintf(text, sizeof text, "%-40s %-28s parts %2d settings %2d  ", label.c_str(), car.c_str(), parts,
                      settings);
        return std::string(text);
    };
    const auto ends = [](const std::string& line, const std::string& tail) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    const Equipment& stock = stock_->car_a;
    const std::string stock_columns =
        "  ascc " + std::to_string(stock.bytes[kelvtool::kAsccSetting]) + " output " + std::to_string(stock.u16(kelvtool::kOutputSetting));
    EXPECT_EQ(lines[0].rfind(head("e_same", "car_a", 0, 0), 0), 0u) << lines[0];
    EXPECT_TRUE(ends(lines[0], stock_columns)) << lines[0];
    // Only the settings that have columns of their own differ: counted 0, shown in the columns.
    EXPECT_EQ(lines[1].rfind(head("e_own", "car_a", 0, 0), 0), 0u) << lines[1];
    const int output = own_byte(stock, kelvtool::kOutputSetting) | own_byte(stock, kelvtool::kOutputSetting + 1) << 8;
    EXPECT_TRUE(ends(lines[1], "  ascc " + std::to_string(own_byte(stock, kelvtool::kAsccSetting)) + " output " +
                                   std::to_string(output)))
        << lines[1];
    EXPECT_EQ(lines[2].rfind(head("e_set", "car_a", 0, 1), 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(head("e_engine", "car_b", 1, 0), 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], std::string("e_broken") + std::string(32, ' ') + " cannot be built");

    // The power steps: each raises the power a little more, from within half a PS of the car as
    // sold to past it.
    int past = 0;
    bool just_within = false, just_past = false;
    for (int step = 1; step <= kPowerSteps; ++step) {
        const std::string label = "e_power_" + std::to_string(step);
        const std::string& line = lines[4 + static_cast<std::size_t>(step)];
        EXPECT_EQ(line.rfind(head(label, "car_b", 1, 0), 0), 0u) << line;
        const Power p = power_of(*disc_, label);
        const float d = std::fabs(p.entrant - p.sold);
        EXPECT_GT(d, 0.0f) << label;
        past += d > 0.5f;
        just_within = just_within || (d > 0.4f && d <= 0.5f);
        just_past = just_past || (d > 0.5f && d <= 0.65f);
    }
    EXPECT_TRUE(just_within) << "a step within half a PS, near it";
    EXPECT_TRUE(just_past) << "a step just past half a PS";
    // The other built rows: e_own's "output" setting is the engine's, and the doubled engine
    // adds its own power.
    for (const char* label : {"e_same", "e_own", "e_set", "e_engine"}) {
        const Power p = power_of(*disc_, label);
        past += std::fabs(p.entrant - p.sold) > 0.5f;
    }
    EXPECT_EQ(past, kPowerSteps - 5 + 2) << "steps 6 to 12, e_own and e_engine";
    // Five rows with an opponent besides the power steps (e_ghost has none), one of them not
    // built; parts differ on the engine rows, settings on e_set only.
    char summary[160];
    std::snprintf(summary, sizeof summary, "%d rows, %d built; parts differ on %d, settings on %d, power on %d, weight on 0",
                  5 + kPowerSteps, 4 + kPowerSteps, 1 + kPowerSteps, 1, past);
    EXPECT_EQ(lines.back(), summary) << o.out;
}

TEST_F(ReportsDisc, EntrantsOfADatabaseWithoutEntrantLabelsEndWithStatusOne) {
    const Output o = run(*plain_, {"entrants"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(messages(o.err), "error: the database has no ENEMY_CARS labels\n");
}

TEST(EntrantCounts, PartsAndSettingsCountWhereTheyDiffer) {
    const Equipment a;
    Equipment b;
    EXPECT_EQ(kelvtool::parts_differing(a, b), 0);
    EXPECT_EQ(kelvtool::settings_differing(a, b), 0);
    // The car, opponent, variation and paint places are not parts of the comparison.
    for (const std::uint32_t at : {place::car, place::opponent, place::variation}) b.set_part(at, 5);
    b.bytes[place::paint] = 3;
    EXPECT_EQ(kelvtool::parts_differing(a, b), 0);
    b.set_part(0x20, 7);
    b.set_part(0x108, 9);
    EXPECT_EQ(kelvtool::parts_differing(a, b), 2) << "the first and the last part place";
    // Settings from 0x110 to 0x177, without the three of their own columns.
    for (const std::uint32_t at : {0x157u, 0x15Eu, 0x15Fu}) b.bytes[at] ^= 1;
    EXPECT_EQ(kelvtool::settings_differing(a, b), 0);
    for (const std::uint32_t at : {0x110u, 0x156u, 0x158u, 0x15Du, 0x160u, 0x177u}) b.bytes[at] ^= 1;
    EXPECT_EQ(kelvtool::settings_differing(a, b), 6);
    b.bytes[0x178] ^= 1;
    EXPECT_EQ(kelvtool::settings_differing(a, b), 6) << "past the settings";
}

TEST(EntrantCounts, PowersDifferPastHalfAPS) {
    struct Case {
        float a, b;
        bool differ;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{100.0f, 100.0f, false}, Case{100.0f, 100.5f, false}, Case{100.5f, 100.0f, false},
                          Case{100.0f, 100.6f, true}, Case{100.6f, 100.0f, true}, Case{0.0f, 0.5f, false},
                          Case{0.0f, 0.6f, true}, Case{nan, 100.0f, true}, Case{100.0f, nan, true}}) {
        EXPECT_EQ(kelvtool::powers_differ(c.a, c.b), c.differ) << c.a << " " << c.b;
    }
}

} // namespace

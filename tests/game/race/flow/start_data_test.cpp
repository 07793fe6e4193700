/*
 * Checks the readers that turn raw database rows and a drivers' file into race start values, rule
 * blocks, time limits and conductors. Rows are built byte by byte at the offsets the readers use
 * and are often cut short, because a reader has to keep its defaults when the row ends before its
 * field. start_of goes through a small database built from a file tree, while RowStart is read
 * straight from bytes and then feeds car_start. The rule block is also compared with a Python
 * model over many rows.
 */
#include "game/race/flow/start_data.h"

#include "engine/base/bytes.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/start_planner.h"

#include "game/db/spec_db.h"
#include "tests/support/course_files.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;

std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    // The rows are read as words split by blanks, where an empty row could not be seen, so a dash
    // stands for it.
    if (hex == "-") return out;
    // Two digits make a byte. The bound i + 1 keeps substr on whole pairs, so a lone last digit is
    // dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

void word_at(DbBytes& row, std::size_t at, std::uint32_t v) { torv::put_le32_at(row, at, v); }

// A database with one COURSE row labelled "oval" and the strings "x", "3rd course".
CourseStart start_of(const DbBytes& row) {
    FileTree tree;
    tree.add_folder("specdb/DB/");
    // The row's id 4 must match the id the label list gives for "oval", or the lookup by label
    // cannot reach it.
    tree.add("specdb/DB/COURSE.dbt", plain_table(static_cast<std::uint32_t>(row.size()), {{4, row}}));
    tree.add("specdb/DB/COURSE.idi", label_list({{"oval", 4}}));
    tree.add("specdb/DB/UnistrDB.sdb", string_pool({"x", "3rd course"}));
    db::SpecDb db(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    // A label that is not in the list must give an unfound start, whatever the row holds.
    EXPECT_FALSE(course_start(db, "other").found);
    return course_start(db, "oval");
}

TEST(CourseStart, RowLengthDecidesWhatIsRead) {
    struct Case {
        const char* name;
        std::size_t size;
        bool found;
        std::int32_t grid_kind, form;
        bool flag19, flag20;
    };
    for (const Case c : {Case{"eleven", 11, false, 0, 0, false, false}, Case{"twelve", 12, true, 0, 0, false, false},
                         Case{"seventeen", 17, true, 4, 0, false, false}, Case{"nineteen", 19, true, 4, 1, false, false},
                         Case{"twenty", 20, true, 4, 1, true, false}, Case{"whole", 24, true, 4, 1, true, true}}) {
        // Each length ends at or near the edge of a field: 12 bytes hold the word at 8, 17 the
        // grid kind at 16, 19 the form at 18, and 20 the flag at 19. Fields past the end keep 0,
        // false or empty.
        DbBytes row(c.size, 0);
        // The word at 8 is an index into the string pool, where 1 is "3rd course". It takes bytes
        // 8 to 11, so the row of eleven has no room for it.
        if (c.size >= 12) word_at(row, 8, 1);
        for (std::size_t at = 16; at < c.size; ++at) row[at] = at == 16 ? 4 : at == 18 ? 1 : at == 19 ? 2 : at == 20 ? 1 : 0;
        const CourseStart s = start_of(row);
        EXPECT_EQ(s.found, c.found) << c.name;
        EXPECT_EQ(s.grid_kind, c.grid_kind) << c.name;
        EXPECT_EQ(s.course_form, c.form) << c.name;
        EXPECT_EQ(s.flag19, c.flag19) << c.name;
        EXPECT_EQ(s.flag20, c.flag20) << c.name;
        EXPECT_EQ(s.code, c.found ? "3rd course" : "") << c.name;
        EXPECT_EQ(s.rolling, c.found) << c.name;
        // The rolling distance is the default 400 even when the row is not found, since only the
        // drivers' file sets another.
        EXPECT_EQ(s.rolling_metres, 400.0f);
    }
}

TEST(CourseStart, GridKindAndCodeEdges) {
    DbBytes row(24, 0);
    word_at(row, 8, 9); // past the strings: empty
    // 255 is not kept as a grid kind and reads as 0.
    row[16] = 255;
    row[20] = 1;
    CourseStart s = start_of(row);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.code, "");
    EXPECT_FALSE(s.rolling);
    EXPECT_EQ(s.grid_kind, 0);
    EXPECT_TRUE(s.flag20);
    row[16] = 3;
    // Byte 20 is still 1, but with grid kind 3 it no longer sets the flag. The flag depends on
    // both bytes.
    EXPECT_FALSE(start_of(row).flag20);
}

TEST(CourseStart, CodeDigits) {
    struct Case {
        const char* text;
        std::size_t at;
        int digit;
    };
    // Digits are hexadecimal in either case. 'g' and ':' are the characters straight after 'f' and
    // '9', so they catch a range that is one too wide, and a position past the text gives -1.
    for (const Case c : {Case{"0aF9", 0, 0}, Case{"0aF9", 1, 10}, Case{"0aF9", 2, 15}, Case{"0aF9", 3, 9},
                         Case{"0aF9", 4, -1}, Case{"g", 0, -1}, Case{"", 0, -1}, Case{"G:", 1, -1}})
        EXPECT_EQ(start_code_digit(c.text, c.at), c.digit) << c.text << " " << c.at;
}

CourseBytes drivers_with_block(std::size_t size, std::uint8_t b25, std::uint8_t b26, std::uint8_t b35,
                               std::uint8_t b36, std::uint8_t b37) {
    CourseBytes block(size, 0);
    // 37 is the highest index written, so a smaller block stays all zero.
    if (size > 37) {
        block[25] = b25;
        block[26] = b26;
        block[35] = b35;
        block[36] = b36;
        block[37] = b37;
    }
    // The block of start values is the entry of kind 2 and comes after the driving lines of kind
    // 1, so a reader has to get past those first.
    return drivers_file({{1, adln_lines({{AiPoint{}, AiPoint{0, 0, 0, 0, 10}}}, 1)}, {2, block}});
}

TEST(CourseStart, DriversFileStartValues) {
    struct Case {
        const char* name;
        CourseBytes file;
        float metres, kmh, gap, run_metres, run_kmh;
    };
    // Bytes 35, 36 and 37 give metres in tens, km/h and gap; bytes 25 and 26 give the run's metres
    // in tens and km/h in fives. So 50 becomes 500 m, 30 becomes 300 m and 12 becomes 60 km/h,
    // while a zero in the first three keeps 400, 80 and 20.
    const Case cases[] = {
        {"zeros keep defaults", drivers_with_block(128, 0, 0, 0, 0, 0), 400, 80, 20, 0, 0},
        {"fifty", drivers_with_block(128, 30, 12, 50, 90, 25), 500, 90, 25, 300, 60},
        {"short block", drivers_with_block(40, 1, 2, 3, 4, 5), 30, 4, 5, 10, 10},
        {"not a drivers' file", CourseBytes(200, 0xEE), 400, 80, 20, 0, 0},
        {"empty", CourseBytes{}, 400, 80, 20, 0, 0},
    };
    for (const Case& c : cases) {
        CourseStart s;
        // The 7s show that apply_drivers_file sets all five values itself, even from an empty or
        // foreign file; one left alone would still read 7.
        s.rolling_metres = s.rolling_kmh = s.rolling_gap = s.run_metres = s.run_kmh = 7;
        apply_drivers_file(s, c.file);
        EXPECT_EQ(s.rolling_metres, c.metres) << c.name;
        EXPECT_EQ(s.rolling_kmh, c.kmh) << c.name;
        EXPECT_EQ(s.rolling_gap, c.gap) << c.name;
        EXPECT_EQ(s.run_metres, c.run_metres) << c.name;
        EXPECT_EQ(s.run_kmh, c.run_kmh) << c.name;
    }
}

TEST(CourseStart, DriversFileCutAnywhereKeepsSaneValues) {
    const CourseBytes whole = drivers_with_block(128, 30, 12, 50, 90, 25);
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        CourseStart s;
        // The file is cut at every length from nothing to whole. Each value may be its default or
        // the file's own, but nothing in between, such as one read from half a block.
        apply_drivers_file(s, std::span(whole).first(n));
        ASSERT_TRUE(s.rolling_metres == 400 || s.rolling_metres == 500) << n;
        ASSERT_TRUE(s.rolling_kmh == 80 || s.rolling_kmh == 90) << n;
        ASSERT_TRUE(s.rolling_gap == 20 || s.rolling_gap == 25) << n;
        ASSERT_TRUE(s.run_metres == 0 || s.run_metres == 300) << n;
        ASSERT_TRUE(s.run_kmh == 0 || s.run_kmh == 60) << n;
        const bool read = s.rolling_metres == 500 && s.rolling_kmh == 90 && s.rolling_gap == 25 &&
                          s.run_metres == 300 && s.run_kmh == 60;
        // Only the uncut file is required to give all five values.
        if (n == whole.size()) {
            EXPECT_TRUE(read);
        }
    }
}

std::vector<std::uint8_t> start_row() {
    std::vector<std::uint8_t> row(146, 0);
    // One distance for each of the six slots, as signed 16-bit numbers with the low byte first.
    // Slot 0 lies at byte 20 and slots 1 to 5 from byte 46, so -150, which is 0xFF6A, is stored as
    // 6A FF.
    const std::int16_t d[6] = {-150, 10, -20, 0, 40, -32768};
    row[20] = static_cast<std::uint8_t>(d[0] & 0xFF);
    row[21] = static_cast<std::uint8_t>(d[0] >> 8 & 0xFF);
    for (int s = 1; s < 6; ++s) {
        row[46 + 2 * (s - 1)] = static_cast<std::uint8_t>(d[s] & 0xFF);
        row[47 + 2 * (s - 1)] = static_cast<std::uint8_t>(d[s] >> 8 & 0xFF);
    }
    // Speeds are split the same way: slot 0 at byte 66 and slots 1 to 5 at bytes 128 to 132.
    row[66] = 60;
    const std::uint8_t sp[5] = {0, 70, 0, 255, 1};
    for (int s = 1; s < 6; ++s) row[128 + s - 1] = sp[s - 1];
    return row;
}

TEST(RowStart, ReadsSlotsAndKeepsDefaultsForShortRows) {
    const auto row = start_row();
    const RowStart r = RowStart::from_row(row);
    EXPECT_EQ(r.distances, (std::array<std::int16_t, 6>{-150, 10, -20, 0, 40, -32768}));
    EXPECT_EQ(r.speeds, (std::array<std::uint8_t, 6>{60, 0, 70, 0, 255, 1}));
    // The speeds end at byte 132, yet every row under 146 bytes is refused whole, so no slot is
    // filled from a row that is too short.
    for (std::size_t n = 0; n < 146; ++n) {
        const RowStart cut = RowStart::from_row(std::span(row).first(n));
        ASSERT_EQ(cut.distances, (std::array<std::int16_t, 6>{})) << n;
        ASSERT_EQ(cut.speeds, (std::array<std::uint8_t, 6>{})) << n;
    }
    // A licence uses slot 0 for any car, so car 4 gets -150 and not its own slot's 40. Cars
    // outside the six slots get 0.
    EXPECT_EQ(r.distance_of(kConductorLicence, 4), -150);
    EXPECT_EQ(r.distance_of(kConductorRace, 6), 0);
    EXPECT_EQ(r.distance_of(kConductorRace, -1), 0);
    // Slot 1 holds speed 0, which means no speed of its own, so slot 0's 60 is used. Car 2 has 70
    // and keeps it, except in a licence.
    EXPECT_EQ(r.speed_of(kConductorRace, 1), 60);
    EXPECT_EQ(r.speed_of(kConductorRace, 2), 70);
    EXPECT_EQ(r.speed_of(kConductorLicence, 2), 60);
    EXPECT_EQ(r.speed_of(kConductorMission, 9), 60);
}

TEST(RowStart, CarStarts) {
    const RowStart r = RowStart::from_row(start_row());
    struct Case {
        const char* name;
        Conductor conductor;
        std::size_t car;
        std::int32_t section;
        CarStart want;
    };
    // The expected values are kind, distance, speed and side. Kind follows the sign of the slot's
    // distance: 2 for negative, 1 for positive, 0 for none. Distance is added to the section
    // start, as in 300 - 150 = 150 and 100 - 32768 = -32668, with no clamp. Side is 0 when there
    // is no section start or the sum lies below 1 m.
    const Case cases[] = {
        {"rolling from a section", kConductorRace, 0, 300, {2, 150, 60, 1}},
        {"licence car 3 uses slot 0", kConductorLicence, 3, 300, {2, 150, 60, 1}},
        {"positive distance", kConductorRace, 1, 300, {1, 310, 60, 2}},
        {"no section start", kConductorRace, 1, 0, {1, 10, 60, 0}},
        {"lands before 1 m", kConductorRace, 2, 20, {2, 0, 70, 0}},
        {"no distance", kConductorRace, 3, 300, {0, 300, 60, 2}},
        {"a car above 5", kConductorRace, 6, 300, {0, 300, 60, 2}},
        {"a mission's car 5", kConductorMission, 5, 100, {2, -32668, 1, 0}},
    };
    for (const Case& c : cases) {
        const CarStart s = car_start(r, c.conductor, c.car, c.section);
        EXPECT_EQ(s.kind, c.want.kind) << c.name;
        EXPECT_EQ(s.distance, c.want.distance) << c.name;
        EXPECT_EQ(s.speed, c.want.speed) << c.name;
        EXPECT_EQ(s.side, c.want.side) << c.name;
    }
}

TEST(RowStart, SectionStartMetres) {
    struct Case {
        float start, lap;
        std::int32_t metres;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Metres are cut down to whole ones, and the start must lie at least 1 m into the lap and 1 m
    // before its end: 1999 of 2000 passes, 1999.5 gives 0. NaN in either value gives 0, and 3e9 is
    // held to INT32_MAX because converting it directly would be undefined.
    for (const Case c : {Case{300.7f, 2000, 300}, Case{1, 2000, 1}, Case{0.9f, 2000, 0}, Case{1999, 2000, 1999},
                         Case{1999.5f, 2000, 0}, Case{nan, 2000, 0}, Case{500, nan, 0}, Case{-5, 2000, 0},
                         Case{3e9f, std::numeric_limits<float>::infinity(), INT32_MAX}})
        EXPECT_EQ(section_start_metres(c.start, c.lap), c.metres) << c.start << " " << c.lap;
}

// Each row exactly as long as its length, so that a read past its end shows under the sanitizer.
TEST(RowReaders, EveryLengthKeepsDefaultsAndStaysInside) {
    for (std::size_t n = 0; n <= 150; ++n) {
        const std::vector<std::uint8_t> row(n, 0xFF);
        const RowStart r = RowStart::from_row(row);
        EXPECT_EQ(r.speeds[0], n >= 146 ? 255 : 0) << n;
        const auto block = event_rule_block(row);
        EXPECT_EQ(block[75], n >= 146 ? 50 : 0) << n;
        // -3 marks both outputs, so a refused row can be seen to leave hold as the caller set it.
        StartType type = static_cast<StartType>(-3);
        std::int32_t hold = -3;
        EXPECT_EQ(row_start(row, type, hold), n > 65) << n;
        EXPECT_EQ(hold, n > 65 ? 255 : -3) << n;
        // The limit is a 16-bit count of minutes. 65535 * 60'000 is 3'932'100'000 ms, more than 32
        // signed bits hold, so the product has to be worked out in 64 bits.
        EXPECT_EQ(row_time_limit_ms(row), n >= 26 ? std::int64_t{65535} * 60'000 : 0) << n;
        std::vector<std::uint8_t> edited = row;
        // The edit works on a copy so that the untouched row is there to compare with. The first
        // change needs 116 bytes, enough for byte 115.
        arcade_rules(edited, 1, 1);
        EXPECT_EQ(edited == row, n < 116) << n;
    }
}

TEST(RuleBlock, EdgesOfTheLayout) {
    std::vector<std::uint8_t> row(146, 0);
    EXPECT_EQ(event_rule_block(std::span(row).first(145)), (std::array<std::uint8_t, 128>{}));
    // These are the edge values of three conversions: a byte with its top bit set becomes 255, a 0
    // at 114 becomes 4, and a 0 at 62 goes one below zero and wraps to 255.
    row[137] = 0x80;
    row[107] = 1;
    row[114] = 0;
    row[62] = 0;
    auto block = event_rule_block(row);
    EXPECT_EQ(block[33], 255);
    EXPECT_EQ(block[49], 4);
    EXPECT_EQ(block[64], 255);
    EXPECT_EQ(block[75], 50);
    EXPECT_EQ(block[76], 80);
    // The same bytes on the ordinary side: 0x7F and 9 pass through unchanged, and 12 becomes 12 -
    // 1 = 11.
    row[137] = 0x7F;
    row[114] = 9;
    row[62] = 12;
    block = event_rule_block(row);
    EXPECT_EQ(block[33], 0x7F);
    EXPECT_EQ(block[49], 9);
    EXPECT_EQ(block[64], 11);
}

TEST(RuleBlock, MatchesAnOutsideModel) {
    if (!require_program("python3")) return;
    TempDir dir;
    const std::string out = (dir / "blocks.txt").string();
    // The script prints each row together with the block it expects, so both sides work from the
    // same bytes.
    ASSERT_EQ(run_command("python3 " + std::string(KELV_RACE_TEST_DIR) + "/rule_block.py 154 400 > " + out), 0);
    std::istringstream lines(read_file(dir / "blocks.txt"));
    std::string row_hex, block_hex;
    int n = 0;
    while (lines >> row_hex >> block_hex) {
        const auto row = from_hex(row_hex);
        const auto want = from_hex(block_hex);
        const auto block = event_rule_block(row);
        ASSERT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()), want) << "row " << n << " of " << row.size();
        ++n;
    }
    // With no output the loop above would run zero times and pass, so the number of compared rows
    // is checked as well.
    EXPECT_EQ(n, 400);
}

TEST(RowEdits, ArcadeRulesAndTireDamage) {
    struct Case {
        const char* name;
        std::size_t size;
        int type, damage;
        std::vector<std::uint8_t> tyres; // bytes 107-115, or empty when untouched
        int b136, b138, b139;            // -1 untouched
    };
    // The two edits have limits of their own. 140 bytes take both, 139 take the tyre bytes 107 to
    // 115 but not 136 to 139, and 115 take neither.
    const Case cases[] = {
        {"type 1, damage 1", 140, 1, 1, {8, 40, 12, 1, 5, 5, 5, 4, 0}, 10, 8, 40},
        {"type 2, damage 2", 146, 2, 2, {6, 40, 12, 1, 5, 4, 5, 3, 0}, 255, 8, 40},
        {"type 0, damage 7", 140, 0, 7, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 255, 255},
        {"short for arcade", 139, 1, 1, {8, 40, 12, 1, 5, 5, 5, 4, 0}, -1, -1, -1},
        {"short for tyres", 115, 1, 1, {}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> row(c.size, 0xAA);
        arcade_rules(row, c.type, c.damage);
        // The second condition stops the row of 115 bytes after byte 114, its last.
        for (std::size_t k = 0; k < 9 && 107 + k < c.size; ++k)
            EXPECT_EQ(row[107 + k], c.tyres.empty() ? 0xAA : c.tyres[k]) << c.name << " " << k;
        if (c.size > 139) {
            EXPECT_EQ(row[136], c.b136) << c.name;
            EXPECT_EQ(row[138], c.b138) << c.name;
            EXPECT_EQ(row[139], c.b139) << c.name;
        }
        // Byte 106 lies just before the tyre bytes and must keep its fill.
        EXPECT_EQ(row[106], 0xAA) << c.name;
    }
}

TEST(Conductor, FromKindAndCode) {
    struct Case {
        const char* kind;
        const char* code;
        Conductor conductor;
    };
    // For the two licence kinds the last four characters decide: 0010, 0005 and 0015 give the step
    // conductor, while 0011, a code of three digits, one with a letter among the four, or an empty
    // one give the plain licence. Other kinds ignore the code, and the kind is matched with its
    // case, so "License" falls through to the race.
    for (const Case c : {Case{"license", "L-B0010", kConductorLicenceStep}, Case{"license_race", "0005", kConductorLicenceStep},
                         Case{"license", "A0015", kConductorLicenceStep}, Case{"license", "A0011", kConductorLicence},
                         Case{"license", "015", kConductorLicence}, Case{"license", "A00x5", kConductorLicence},
                         Case{"license", "", kConductorLicence}, Case{"mission", "0010", kConductorMission},
                         Case{"race", "0010", kConductorRace}, Case{"License", "0010", kConductorRace}})
        EXPECT_EQ(conductor_for(c.kind, c.code), c.conductor) << c.kind << " " << c.code;
}

} // namespace
} // namespace kelv::test

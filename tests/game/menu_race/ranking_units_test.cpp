/*
 * Checks the ranking units, tables of ten best entries for licence tests, courses and machine
 * tests, both through script calls and in the bytes those calls leave in the game state. A licence
 * unit takes 504 bytes, with ten 44-byte entries from its start; a course or machine unit takes
 * 568, with an eight-byte code before ten 48-byte entries. The fixture fetches a unit object by
 * label and reads one getter over its ten entries. A unit object works on the state's block at the
 * time of each call, so several tests change a block behind an object and ask it again.
 */
#include "engine/base/bytes.h"
#include "game/menu/object.h"
#include "game/menu_race/record_objects.h"
#include "game/menu_race/records.h"
#include "tests/game/menu_race/records_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// The time stored in an empty time entry. It is larger than the times ranked here, so a real time
// goes before it; a speed entry is empty at 0 instead.
constexpr std::uint32_t kNoTime = 359'999'999;
// A code holds its kind in the upper 32 bits and its row in the lower ones, here kind 34 and row
// 1. Codes of one kind therefore sort by row, which puts course_a before course_b.
constexpr std::int64_t kCourseA = (34ll << 32) | 1;
constexpr std::int64_t kCourseB = (34ll << 32) | 2;

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u32(at); }
std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u64(at); }

// The groups lie one after another: l0b from unit 0, l0a from 16, lib from 32, lia from 48, l0s
// from 64, l0c from 80 and l0m from 85 to 124. The label's number counts from 1, so l0m0040 is 85
// + 40 - 1 = 124, the last of the 125 units, and l0m0041 has none. A region prefix such as us or
// jp is skipped, the digits need no padding, and capitals or letters after the digits make the
// label unknown.
TEST(LicenceUnitOfALabel, GroupsAndNumbers) {
    const std::pair<const char*, int> cases[] = {
        {"l0b0001", 0},    {"usl0b0001", 0},  {"l0b0016", 15},  {"l0a0016", 31}, {"lib0001", 32},   {"lia0002", 49},
        {"l0s0015", 78},   {"l0c0001", 80},   {"l0c0005", 84},  {"l0m0001", 85}, {"l0m0040", 124},  {"usl0m0040", 124},
        {"l0m0041", -1},   {"l0b0000", -1},   {"l0b1", 0},      {"l0b", -1},     {"", -1},          {"l0x0001", -1},
        {"L0b0001", -1},   {"jpl0a0001", 16}, {"xyl0b00x1", -1}, {"l0b00x1", -1}, {"l0m999999999999", -1},
        {"l0b0002abc", -1}, {"l0a 001", 15}, {"us l0b001", -1},
    };
    for (const auto& [label, unit] : cases) {
        // An empty optional becomes -1 here, so one int column can hold both units and refusals.
        const auto found = menu::records::license_unit_index(label);
        EXPECT_EQ(found ? static_cast<int>(*found) : -1, unit) << label;
    }
}

class RankingUnits : public testing::Test {
protected:
    Value license(const std::string& label) { return k.call("license_record", "getUnit", {S(label)}); }
    Value machine(const std::string& name) { return k.call("machine_record", "getMTUnit", {S(name)}); }
    Value course(const std::string& label) { return k.call("course_record", "getUnit", {S(label)}); }
    // Calls a getter for entries 0 to 9 and joins the answers with commas, so one expectation
    // covers order, content and the empty tail. Arguments in more follow the entry index.
    std::string column(const Value& unit, const std::string& method, std::vector<Value> more = {}) {
        std::string out;
        for (std::int32_t i = 0; i < 10; ++i) {
            std::vector<Value> a{I(i)};
            a.insert(a.end(), more.begin(), more.end());
            out += (i ? "," : "") + k.call(unit, method, a).as_string();
        }
        return out;
    }

    RecordsKit k;
};

// Times go in as 5000, 3000, 3000 and 4000.7 and must come out sorted. An equal time goes behind
// the one already there, so SECOND lands after BEST.
TEST_F(RankingUnits, LicenceEntriesRankBestFirst) {
    const Value u = license("usl0b0002");
    ASSERT_EQ(menu::object_of(u)->class_name, "MLicenseRecordUnit");
    EXPECT_EQ(k.call(u, "getRankNum").integer, 0);
    EXPECT_EQ(k.call(u, "insertEntry", {I(5000), S("silver"), S("FIRST")}).integer, 1);
    EXPECT_EQ(k.call(u, "insertEntry", {I(3000), I(9), S("BEST")}).integer, 1);
    EXPECT_EQ(k.call(u, "insertEntry", {I(3000), S("gold"), S("SECOND")}).integer, 1); // equal to the best
    // The time is cut to 4000, the nil result reads back as NONE and the integer pass code as
    // eight dashes: an argument of the wrong kind empties its own field and the entry still ranks.
    EXPECT_EQ(k.call(u, "insertEntry", {F(4000.7f), Value(), I(7)}).integer, 1);
    EXPECT_EQ(k.call(u, "getRankNum").integer, 4);
    EXPECT_EQ(column(u, "getPassCode"), "BEST,SECOND,--------,FIRST,--------,--------,--------,--------,--------,--------");
    // Four times of eight characters with their commas make 36 characters, so the cut at 38 ends
    // two characters into the first empty entry.
    EXPECT_EQ(column(u, "getBestTime").substr(0, 38), "0'03.000,0'03.000,0'04.000,0'05.000,--");
    EXPECT_EQ(column(u, "getResult"), "gold,gold,NONE,silver,NONE,NONE,NONE,NONE,NONE,NONE");
    EXPECT_EQ(column(u, "getDate"), "2005/4/1,2005/4/1,2005/4/1,2005/4/1,-/-/-,-/-/-,-/-/-,-/-/-,-/-/-,-/-/-");
    // The unit of the label's test, and nothing else, changed.
    const std::vector<std::uint8_t>& block = k.state().course_records;
    // l0b0002 is unit 1, so its best time stands at byte 504. The first entries of units 0 and 2
    // must still be empty, which would catch a wrong unit size or offset.
    EXPECT_EQ(u32_at(block, 504 + 0), 3000u);
    EXPECT_EQ(u32_at(block, 0), kNoTime);
    EXPECT_EQ(u32_at(block, 2 * 504), kNoTime);
}

// A full unit takes a new time only if it beats the last one. The fill runs from 10000 down to
// 1000, so each insert goes in at the top and moves all earlier entries down.
TEST_F(RankingUnits, AFullUnitRanksOnlyBetterTimes) {
    const Value u = license("l0c0003");
    for (std::int32_t i = 10; i >= 1; --i) ASSERT_EQ(k.call(u, "insertEntry", {I(i * 1000), I(i)}).integer, 1);
    // A copy, not a reference: the refused inserts are compared with the bytes as they were.
    const std::vector<std::uint8_t> before = k.state().course_records;
    EXPECT_EQ(k.call(u, "insertEntry", {I(20000), S("gold")}).integer, 0);
    // Equal to the last entry, the time would rank behind it in an eleventh place, so it is
    // refused like the slower 20000. The call without arguments is refused too.
    EXPECT_EQ(k.call(u, "insertEntry", {I(10000), S("gold")}).integer, 0);
    EXPECT_EQ(k.call(u, "insertEntry", {}).integer, 0);
    EXPECT_EQ(k.state().course_records, before);
    // 9999 beats only the 10000 in entry 9, which drops out. The count stays at ten.
    EXPECT_EQ(k.call(u, "insertEntry", {I(9999), S("gold"), S("NINTH")}).integer, 1);
    EXPECT_EQ(k.call(u, "getPassCode", {I(9)}).as_string(), "NINTH");
    EXPECT_EQ(k.call(u, "getBestTime", {I(9)}).as_string(), "0'09.999");
    // Entry 10 does not exist, and the getters differ there: the time reads as empty while the
    // date still answers. Since all ten entries carry the same date, this does not show which
    // entry the date came from. A negative index reads entry 0.
    EXPECT_EQ(k.call(u, "getBestTime", {I(10)}).as_string(), "--'--.---");
    EXPECT_EQ(k.call(u, "getDate", {I(10)}).as_string(), "2005/4/1");
    EXPECT_EQ(k.call(u, "getBestTime", {I(-3)}).as_string(), "0'01.000");
    EXPECT_EQ(k.call(u, "getResult", {S("5")}).as_string(), "2"); // entry 0, result 1
    EXPECT_EQ(k.call(u, "getRankNum").integer, 10);
}

// The pass code field holds 32 bytes, read in four groups of eight. Of the 40 characters given,
// the eight E are dropped. Group 5 is brought down to the last group, 3, and group -1 up to 0,
// which is also the group read when none is given.
TEST_F(RankingUnits, PassCodesAreCutAndReadInGroups) {
    const Value u = license("l0s0001");
    const std::string code = "AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDDEEEEEEEE";
    k.call(u, "insertEntry", {I(100), S("gold"), S(code)});
    EXPECT_EQ(k.call(u, "getPassCode", {I(0), I(5)}).as_string(), "DDDDDDDD");
    EXPECT_EQ(k.call(u, "getPassCode", {I(0)}).as_string(), "AAAAAAAA");
    EXPECT_EQ(k.call(u, "getPassCode", {I(0), I(-1)}).as_string(), "AAAAAAAA");
    EXPECT_EQ(k.call(u, "getPassCode", {I(0), I(2)}).as_string(), "CCCCCCCC");
    // l0s0001 is unit 64. The pass code fills bytes 9 to 40 of the entry, so bytes 41 to 43 must
    // stay zero and the next entry, at 44, must stay empty; a copy of the whole code would run
    // over both.
    const std::size_t at = 64 * 504;
    for (std::size_t i = 41; i < 44; ++i) EXPECT_EQ(k.state().course_records[at + i], 0) << i;
    EXPECT_EQ(u32_at(k.state().course_records, at + 44), kNoTime);
}

TEST_F(RankingUnits, DeletingMovesLaterEntriesUp) {
    const Value u = license("l0b0001");
    for (std::int32_t i = 1; i <= 10; ++i) k.call(u, "insertEntry", {I(i * 1000), S("gold"), S("P" + std::to_string(i))});
    const std::vector<std::uint8_t> before = k.state().course_records;
    // An index that is negative, past the last entry, a text or nil deletes nothing, and neither
    // does a call without one. The text "1" is not converted to entry 1.
    for (const Value& arg : {I(-1), S("1"), I(10), F(9.99e9f), Value()}) {
        EXPECT_EQ(k.call(u, "deleteEntry", {arg}).kind, Kind::nil);
        EXPECT_EQ(k.state().course_records, before) << shown(arg);
    }
    k.call(u, "deleteEntry");
    EXPECT_EQ(k.state().course_records, before);
    // Floats are cut toward zero, so -0.5 means entry 0 and P1 goes, although the integer -1 was
    // refused. Entry 9 is then emptied as the others move up.
    k.call(u, "deleteEntry", {F(-0.5f)});
    EXPECT_EQ(column(u, "getPassCode"), "P2,P3,P4,P5,P6,P7,P8,P9,P10,--------");
    EXPECT_EQ(k.call(u, "getResult", {I(9)}).as_string(), "NONE");
    EXPECT_EQ(k.call(u, "getDate", {I(9)}).as_string(), "-/-/-");
    EXPECT_EQ(k.call(u, "getRankNum").integer, 9);
    // 3.9 is cut to 3. After the first deletion entry 3 is P5, so that one goes.
    k.call(u, "deleteEntry", {F(3.9f)});
    EXPECT_EQ(column(u, "getPassCode"), "P2,P3,P4,P6,P7,P8,P9,P10,--------,--------");
}

// A number past the group's end, a label of another shape, a value that is no text and a missing
// argument all answer nil instead of raising a script error.
TEST_F(RankingUnits, LicenceRecordAnswersNilForOtherLabels) {
    for (const Value& label : {S("l0m0041"), S("event_1"), I(1), Value()})
        EXPECT_EQ(shown(k.call("license_record", "getUnit", {label})), "nil") << shown(label);
    EXPECT_EQ(shown(k.call("license_record", "getUnit")), "nil");
}

// Speeds go in as metres per second and rank from the largest down. The unit shown follows the
// unit_velocity option at the time of the call, so the stored entries need no conversion when it
// changes.
TEST_F(RankingUnits, TheTopSpeedUnitRanksLargerFirst) {
    const Value u = machine("MAXSPEED");
    ASSERT_EQ(menu::object_of(u)->class_name, "MCourseRecordUnit");
    k.state().options["unit_velocity"] = std::string("KMPH");
    EXPECT_EQ(k.call(u, "getRankNum").integer, 0);
    // A speed of 0 marks an empty entry, so it cannot be ranked; the call without arguments is
    // refused as well.
    EXPECT_EQ(k.call(u, "insertEntryMaxSpeed", {F(0.0f), S("car_a")}).integer, 0);
    EXPECT_EQ(k.call(u, "insertEntryMaxSpeed", {}).integer, 0);
    EXPECT_EQ(k.call(u, "insertEntryMaxSpeed", {F(50.0f), S("car_a"), S("SPEEDY")}).integer, 1);
    // A car label without a code does not stop the entry: it is kept with no car, and its name
    // reads back as an empty text.
    EXPECT_EQ(k.call(u, "insertEntryMaxSpeed", {I(60), S("nothing")}).integer, 1);
    EXPECT_EQ(k.call(u, "insertEntryMaxSpeed", {F(50.0f), I(3)}).integer, 1); // after the equal one
    EXPECT_EQ(k.call(u, "getRankNum").integer, 3);
    EXPECT_EQ(k.call(u, "getRankNumMaxSpeed").integer, 3);
    EXPECT_EQ(column(u, "getBestSpeed").substr(0, 34), "216km/h,180km/h,180km/h,--km/h,--k");
    EXPECT_EQ(column(u, "getCarName").substr(0, 16), ",Alpha Coupe,,,,");
    EXPECT_EQ(column(u, "getPassCode").substr(0, 33), "--------,SPEEDY,--------,--------");
    k.state().options["unit_velocity"] = std::string("MPH");
    // 50 m/s is about 111.8 mph and shows as 111, so the fraction is cut, not rounded.
    EXPECT_EQ(k.call(u, "getBestSpeed", {I(1)}).as_string(), "111mph");
    EXPECT_EQ(k.call(u, "getBestSpeed", {I(9)}).as_string(), "--mph");
    // The car codes: none, car_a, none.
    const std::vector<std::uint8_t>& block = k.state().extra_course_units;
    // MAXSPEED is unit 2 of the machine block, and 8 skips the code at the unit's start. Within an
    // entry the car code stands at byte 8; all bits set means no car.
    const std::size_t at = 2 * 568 + 8;
    EXPECT_EQ(u64_at(block, at + 8), ~std::uint64_t{0});
    EXPECT_EQ(u64_at(block, at + 48 + 8), 1u);
    k.call(u, "deleteEntryMaxSpeed", {I(0)});
    // After a deletion the last entry must be empty in the way of a speed unit: score 0, not the
    // empty time, and no car.
    EXPECT_EQ(u32_at(block, at + 9 * 48), 0u);
    EXPECT_EQ(u64_at(block, at + 9 * 48 + 8), ~std::uint64_t{0});
    EXPECT_EQ(k.call(u, "getRankNum").integer, 2);
}

// Names must match exactly: a trailing space or small letters give nil, and so does a value that
// is no text.
TEST_F(RankingUnits, MachineTestsByName) {
    EXPECT_NE(shown(machine("0_400")), "nil");
    for (const char* name : {"0_1000", "LASVEGAS"}) EXPECT_NE(shown(machine(name)), "nil") << name;
    for (const Value& name : {S("0_400 "), S("maxspeed"), S(""), I(0), Value()})
        EXPECT_EQ(shown(k.call("machine_record", "getMTUnit", {name})), "nil") << shown(name);
    // A time unit: the empty time counts as no entry, the time order ranks.
    const Value u = machine("LASVEGAS");
    EXPECT_EQ(k.call(u, "insertEntry", {I(90000), S("car_a"), S("VEGAS")}).integer, 1);
    EXPECT_EQ(k.call(u, "insertEntry", {I(80000)}).integer, 1);
    EXPECT_EQ(k.call(u, "getRankNum").integer, 2);
    EXPECT_EQ(column(u, "getBestTime").substr(0, 29), "1'20.000,1'30.000,--'--.---,-");
    EXPECT_EQ(column(u, "getCarName").substr(0, 13), ",Alpha Coupe,");
    k.call(u, "deleteEntry", {I(0)});
    // LASVEGAS is unit 3 and ranks times, so the place freed at the end gets the empty time, where
    // MAXSPEED gets 0.
    EXPECT_EQ(u32_at(k.state().extra_course_units, 3 * 568 + 8 + 9 * 48), kNoTime);
}

// Course units are kept sorted by code. Asking for course_b makes its unit at place 0; making
// course_a, whose code is smaller, then moves course_b's whole unit to byte 568.
TEST_F(RankingUnits, CourseUnitsAreMadeInCodeOrder) {
    // A label without a code and a value that is no text make no unit, so the block is still empty
    // when course_b is asked for.
    EXPECT_EQ(k.call("course_record", "create", {S("nothing")}).integer, 0);
    EXPECT_EQ(k.call("course_record", "create", {I(1)}).integer, 0);
    EXPECT_EQ(shown(course("nothing")), "nil");
    const Value b = course("course_b");
    ASSERT_EQ(menu::object_of(b)->class_name, "MCourseRecordUnit");
    EXPECT_EQ(u64_at(k.state().course_units, 0), static_cast<std::uint64_t>(kCourseB));
    EXPECT_EQ(k.call(b, "insertEntry", {I(61000), S("car_a"), S("B")}).integer, 1);
    EXPECT_EQ(k.call("course_record", "create", {S("course_a")}).integer, 1);
    EXPECT_EQ(u64_at(k.state().course_units, 0), static_cast<std::uint64_t>(kCourseA));
    EXPECT_EQ(u64_at(k.state().course_units, 568), static_cast<std::uint64_t>(kCourseB));
    // The older object keeps its byte place: it now reads course_a's unit.
    EXPECT_EQ(k.call(b, "getRankNum").integer, 0);
    // A fresh lookup goes by the code and finds the entry at its new place, so an object kept from
    // before another course was made should be fetched again.
    EXPECT_EQ(k.call(course("course_b"), "getPassCode", {I(0)}).as_string(), "B");
    EXPECT_EQ(k.call(course("course_b"), "getBestTime", {I(0)}).as_string(), "1'01.000");
    menu::Database& database = *k.natives->database;
    // course_b is now at place 1. A label without a code gives -1 even when the last argument is
    // true.
    EXPECT_EQ(menu::course_record_unit(database, k.state(), "course_b", false), 1);
    EXPECT_EQ(menu::course_record_unit(database, k.state(), "nothing", true), -1);
}

TEST_F(RankingUnits, CourseBestScore) {
    const Value u = course("course_a");
    // The score is kept in one byte: 300 is capped at 255. A lower score or a text then changes
    // nothing.
    const std::pair<Value, std::int32_t> scores[] = {{I(300), 255}, {I(-5), 255}, {S("999"), 255}};
    for (const auto& [score, kept] : scores) {
        EXPECT_EQ(k.call(u, "updateBestScore", {score}).kind, Kind::nil);
        EXPECT_EQ(k.get(u, "best_score").integer, kept) << shown(score);
    }
    const Value v = course("course_b");
    // -5 must not end up as 251, the value of its low byte, since 7 could not replace that. 7.9 is
    // cut to 7, and neither 6 nor nil replaces it.
    for (const Value& score : {I(-5), F(7.9f), I(6), Value()}) k.call(v, "updateBestScore", {score});
    EXPECT_EQ(k.get(v, "best_score").integer, 7);
    k.put(v, "best_score", I(100));
    // Writing the property leaves the stored score alone; updateBestScore changes it. course_a was
    // made first here, so course_b is unit 1, and the score is byte 560 of the unit.
    EXPECT_EQ(k.state().course_units[568 + 560], 7);
}

// Calls the insert below the script objects, with the unit given as a byte offset and the score as
// raw bits. The unit at 568 has no code yet and still ranks, so the caller chooses the place.
TEST_F(RankingUnits, RankingInsertOverABlock) {
    menu::Database& database = *k.natives->database;
    std::vector<std::uint8_t>& units = k.state().course_units;
    const menu::CalendarDate date{2026, 12, 30};
    EXPECT_TRUE(menu::ranking_insert(database, units, 568, false, 70000, "car_a", "PASS", date));
    // 65000 beats 70000, so the first entry moves down by 48 bytes with its car code, and the new
    // one gets all bits set for its unknown car.
    EXPECT_TRUE(menu::ranking_insert(database, units, 568, false, 65000, "nothing", "", date));
    EXPECT_EQ(u32_at(units, 568 + 8), 65000u);
    EXPECT_EQ(u64_at(units, 568 + 8 + 8), ~std::uint64_t{0});
    EXPECT_EQ(u32_at(units, 568 + 8 + 48), 70000u);
    EXPECT_EQ(u64_at(units, 568 + 8 + 48 + 8), 1u);
    // The year is two bytes, low byte first: 234 + 7 * 256 = 2026.
    EXPECT_EQ(units[568 + 8 + 4] | units[568 + 8 + 5] << 8, 2026);
    EXPECT_EQ(units[568 + 8 + 6], 12);
    EXPECT_EQ(units[568 + 8 + 7], 30);
    // Units outside the block rank nothing.
    const std::vector<std::uint8_t> before = units;
    // The whole 568 bytes must lie inside the block. 128 * 568 is its end, 127 * 568 + 1 would run
    // one byte over, and the largest size_t would wrap round if the unit size were simply added to
    // it.
    EXPECT_FALSE(menu::ranking_insert(database, units, 128 * 568, false, 1, "car_a", "", date));
    EXPECT_FALSE(menu::ranking_insert(database, units, 127 * 568 + 1, false, 1, "car_a", "", date));
    EXPECT_FALSE(menu::ranking_insert(database, units, ~std::size_t{0}, false, 1, "car_a", "", date));
    EXPECT_EQ(units, before);
    // 127 * 568 is the last offset that fits. With true the score is the bit pattern of a float
    // and the larger one ranks first.
    EXPECT_TRUE(menu::ranking_insert(database, units, 127 * 568, true, 0x42480000u, "car_a", "", date));
}

TEST_F(RankingUnits, ShortBlocksGiveNoUnits) {
    menu::GameState& s = k.state();
    // One byte less cuts into unit 124, so l0m0040 is gone while l0m0039, unit 123, still lies
    // whole in the block. The machine block is cut the same way, through LASVEGAS in unit 3.
    s.course_records.resize(125 * 504 - 1);
    EXPECT_EQ(shown(license("l0m0040")), "nil");
    EXPECT_NE(shown(license("l0m0039")), "nil");
    s.extra_course_units.resize(4 * 568 - 1);
    EXPECT_EQ(shown(machine("LASVEGAS")), "nil");
    EXPECT_NE(shown(machine("MAXSPEED")), "nil");
    // The course block differs: one byte short of 128 units, it gives no unit at all, not even the
    // first, and makes none.
    s.course_units.resize(128 * 568 - 1);
    EXPECT_EQ(shown(course("course_a")), "nil");
    EXPECT_EQ(k.call("course_record", "create", {S("course_a")}).integer, 0);
    s.course_records.clear();
    EXPECT_EQ(shown(license("l0b0001")), "nil");
}

// The objects are fetched and filled while the blocks are whole, then the blocks shrink under
// them. Reads must answer 0 or an empty text, and writes must change nothing and not grow a block
// back.
TEST_F(RankingUnits, UnitsWhoseBlockShrankAnswerEmpty) {
    const Value l = license("l0m0040");
    const Value c = course("course_a");
    const Value m = machine("LASVEGAS");
    k.call(l, "insertEntry", {I(1000)});
    k.call(c, "insertEntry", {I(1000)});
    menu::GameState& s = k.state();
    s.course_records.resize(125 * 504 - 1);
    s.course_units.resize(100);
    s.extra_course_units.clear();
    const auto records = s.course_records;
    for (const Value& u : {l, c, m}) {
        EXPECT_EQ(shown(k.call(u, "getRankNum")), "i:0");
        EXPECT_EQ(shown(k.call(u, "getBestTime", {I(0)})), "s:");
        EXPECT_EQ(shown(k.call(u, "getDate", {I(0)})), "s:");
        EXPECT_EQ(shown(k.call(u, "getPassCode", {I(0), I(1)})), "s:");
        EXPECT_EQ(shown(k.call(u, "insertEntry", {I(10)})), "i:0");
        EXPECT_EQ(shown(k.call(u, "deleteEntry", {I(0)})), "nil");
    }
    for (const Value& u : {c, m}) {
        EXPECT_EQ(shown(k.get(u, "best_score")), "i:0");
        EXPECT_EQ(shown(k.call(u, "updateBestScore", {I(9)})), "nil");
        EXPECT_EQ(shown(k.call(u, "insertEntryMaxSpeed", {I(10)})), "i:0");
        EXPECT_EQ(shown(k.call(u, "getBestSpeed", {I(0)})), "s:");
        EXPECT_EQ(shown(k.call(u, "getCarName", {I(0)})), "s:");
    }
    EXPECT_EQ(s.course_records, records);
    EXPECT_EQ(s.course_units.size(), 100u);
    EXPECT_TRUE(s.extra_course_units.empty());
    // Grown back, the unit reads its bytes again.
    s.course_records.resize(125 * 504);
    // The cut byte is the last of unit 124, beyond its 440 bytes of entries, so the time written
    // before the cut is still there.
    EXPECT_EQ(k.call(l, "getBestTime", {I(0)}).as_string(), "0'01.000");
}

// The blocks after a run of inserts and deletes, read by python3's struct at the places of
// the layout: every entry as "<block> <unit> <entry> <score> <year>-<month>-<day> <result
// or car code> <pass code>".
TEST_F(RankingUnits, PythonFindsEveryEntryWhereTheLayoutPutsIt) {
    // Without python3 on the machine the test ends here and counts as passed.
    if (!require_program("python3")) return;
    std::ostringstream expected;
    const Value lic = license("l0a0016");
    // The times sort to 5000, 6000, 7000, so deleting entry 1 removes the one inserted last.
    for (std::int32_t t : {5000, 7000, 6000}) k.call(lic, "insertEntry", {I(t), I(t / 1000), S("L" + std::to_string(t))});
    k.call(lic, "deleteEntry", {I(1)});
    const Value crs = course("course_b");
    k.call(crs, "insertEntry", {I(70000), S("car_a"), S("C70")});
    k.call(crs, "insertEntry", {I(60000), S("x"), S("C60")});
    const Value spd = machine("MAXSPEED");
    k.call(spd, "insertEntryMaxSpeed", {F(12.5f), S("car_a"), S("S12")});
    k.call(spd, "insertEntryMaxSpeed", {F(25.0f), S("car_a"), S("S25")});
    // 25.0 ranks before 12.5, so entry 1 is S12, and one entry stays.
    k.call(spd, "deleteEntryMaxSpeed", {I(1)});

    const auto lic_line = [&](int e, std::uint32_t t, int y, int m, int d, int r, const std::string& p) {
        expected << "L 31 " << e << " " << t << " " << y << "-" << m << "-" << d << " " << r << " " << p << "\n";
    };
    lic_line(0, 5000, 2005, 4, 1, 5, "L5000");
    lic_line(1, 7000, 2005, 4, 1, 7, "L7000");
    // An empty licence entry has a zero date, result 15, which getResult shows as NONE, and eight
    // dashes as pass code.
    for (int e = 2; e < 10; ++e) lic_line(e, kNoTime, 0, 0, 0, 15, "--------");
    const auto crs_line = [&](const char* block, int unit, int e, std::uint32_t s, int y, std::int64_t car,
                              const std::string& p) {
        // Year 0 stands for an empty entry, whose month and day are then 0 as well; otherwise the
        // date is the kit's 1 April.
        expected << block << " " << unit << " " << e << " " << s << " " << y << "-" << (y ? 4 : 0) << "-"
                 << (y ? 1 : 0) << " " << car << " " << p << "\n";
    };
    crs_line("C", 0, 0, 60000, 2005, -1, "C60");
    crs_line("C", 0, 1, 70000, 2005, 1, "C70");
    for (int e = 2; e < 10; ++e) crs_line("C", 0, e, kNoTime, 0, -1, "--------");
    // 0x41C80000 is 25.0 as float bits. The script reads every score as an unsigned integer, so
    // speeds are expected as their bits.
    crs_line("M", 2, 0, 0x41C80000u, 2005, 1, "S25");
    for (int e = 1; e < 10; ++e) crs_line("M", 2, e, 0, 0, -1, "--------");

    TempDir dir;
    const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
        // before python3 starts. The binary mode keeps bytes equal to a newline as they are.
        std::ofstream(dir.path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
    };
    write("licence.bin", k.state().course_records);
    write("course.bin", k.state().course_units);
    write("machine.bin", k.state().extra_course_units);
    // The < in the formats means little-endian without padding: IHBBB takes 9 bytes, which is
    // where a licence pass code begins, and IHBBq takes 16. The signed q turns a car code with all
    // bits set into -1. The script skips the unit codes, so course_b's is checked at the end.
    const std::string script = R"(import struct, sys
d = sys.argv[1]
out = []
def text(b):
    return b.split(b'\0')[0].decode()
lic = open(d + '/licence.bin', 'rb').read()
for e in range(10):
    t, y, m, dd, r = struct.unpack_from('<IHBBB', lic, 31 * 504 + 44 * e)
    out.append(f'L 31 {e} {t} {y}-{m}-{dd} {r} {text(lic[31 * 504 + 44 * e + 9:31 * 504 + 44 * e + 41])}')
for name, tag, unit in (('course.bin', 'C', 0), ('machine.bin', 'M', 2)):
    b = open(d + '/' + name, 'rb').read()
    for e in range(10):
        at = unit * 568 + 8 + 48 * e
        s, y, m, dd, car = struct.unpack_from('<IHBBq', b, at)
        out.append(f'{tag} {unit} {e} {s} {y}-{m}-{dd} {car} {text(b[at + 16:at + 48])}')
open(d + '/out.txt', 'w').write('\n'.join(out) + '\n')
)";
    std::ofstream(dir.path() / "read.py") << script;
    // The quotes keep a temporary path with spaces in one argument. The assertion stops the test
    // if the script fails, before its output is read.
    ASSERT_EQ(std::system(("python3 '" + (dir.path() / "read.py").string() + "' '" + dir.path().string() + "'").c_str()), 0);
    std::ifstream in(dir.path() / "out.txt");
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), expected.str());
    EXPECT_EQ(u64_at(k.state().course_units, 0), static_cast<std::uint64_t>(kCourseB));
}

} // namespace
} // namespace kelv::test

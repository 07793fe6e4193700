/*
 * Checks how menu::complete_race_request fills in a race request from the spec database, the
 * garage and the saved game state. The fixtures build small database files in memory, start a menu
 * runtime over them and hand back a request that the call edits in place. Which fields change
 * depends on the sequence name: some sequences take the current garage car, some take the race's
 * own course and car, and others keep what they were given. The menu script must be required
 * before the call, because without it the request stays as it was.
 */
#include "game/menu_game/game_natives.h"

#include "game/script/vm.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelv::test {
namespace {

using menu::RaceRequest;
using menu::Runtime;

// Table number stored in the word after a course id, both in race rows and in saved course units.
// The forelap rows further down use 30 instead.
constexpr std::uint32_t kCourse = 34;

// Each write is guarded by the row size, so one builder also makes truncated rows. A 63-byte row
// holds the car count at 62 but no lap count, and a 4-byte row has a course id without its table
// number.
DbBytes race_row(std::size_t size, std::uint32_t course, std::uint8_t cars, std::uint8_t laps) {
    DbBytes row(size, 0);
    if (size >= 4) poke32(row, 0, course);
    if (size >= 8) poke32(row, 4, kCourse);
    if (size > 62) row[62] = cars;
    if (size > 67) row[67] = laps;
    return row;
}

// Race file: count, 4 unread bytes, entries (row id, table number, paint + 1, unread).
DbBytes race_file(std::vector<std::array<std::uint32_t, 3>> entries) {
    // Two entries give 8 + 16 * 2 = 40 bytes, with the second entry starting at 24. The loop
    // writes three of an entry's four words.
    DbBytes file = db_row(8 + 16 * entries.size(), {{0, static_cast<std::uint32_t>(entries.size())}});
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t w = 0; w < 3; ++w) poke32(file, 8 + 16 * i + 4 * w, entries[i][w]);
    return file;
}

// Ids tie these tables together: lic_1 is race row 101, its course id 11 is course_b, and its
// entrants point at ENEMY_CARS row 50, whose car id 2 is car_y. Changing one id means changing the
// rows that refer to it.
struct Disc {
    RuntimeKit kit;

    explicit Disc(std::size_t race_size = 68) {
        const std::string f = "specdb/DB/";
        kit.files.add(f + "GENERIC_CAR.idi", label_list({{"car_x", 1}, {"car_y", 2}}));
        kit.files.add(f + "GENERIC_CAR.dbt", plain_table(8, {{1, db_row(8, {})}, {2, db_row(8, {})}}));
        kit.files.add(f + "COURSE.idi", label_list({{"course_a", 10}, {"course_b", 11}, {"course_a24", 12}}));
        // The word at offset 8 is an index into the UnistrDB pool below. Courses 10 and 12 hold 1
        // and so share "K1", while course 11 holds 2, which is "K0".
        kit.files.add(f + "COURSE.dbt", plain_table(12, {{10, db_row(12, {{8, 1}})},
                                                         {11, db_row(12, {{8, 2}})},
                                                         {12, db_row(12, {{8, 1}})}}));
        kit.files.add(f + "UnistrDB.sdb", string_pool({"", "K1", "K0"}));
        kit.files.add(f + "RACE.idi", label_list({{"usrace_1", 100}, {"lic_1", 101}, {"lic_bad", 103}}));
        kit.files.add(f + "RACE.dbt",
                      plain_table(static_cast<std::uint32_t>(race_size),
                                  {{100, race_row(race_size, 10, 0, 0)},
                                   {101, race_row(race_size, 11, 4, 0)},
                                   {103, race_row(race_size, 0xFFFFFFFF, 0, 0)}}));
        kit.files.add(f + "ENEMY_CARS.idi", label_list({{"enemy_1", 50}, {"enemy_short", 51}}));
        kit.files.add(f + "ENEMY_CARS.dbt", plain_table(4, {{50, db_row(4, {{0, 2}})}}));
        // The second half of the name is the race row id in hex: 0x65 is 101, the row of lic_1.
        // Rows 100 and 103 get no such file. The entrants differ in paint (0 means -1, 3 means 2),
        // so the expected colour shows which one was used.
        kit.files.add(f + "RACES/0000002300000065", race_file({{50, 38, 0}, {50, 38, 3}}));
    }
};

// Slot 0 keeps its paint in the slot itself, while slot 1 has a record whose sheet supplies it.
// The byte 0xFE reads as -2 when signed. Slot 2 is left as resize made it, so index 3 is the first
// one past the end.
std::unique_ptr<Runtime> runtime(RuntimeKit& kit) {
    auto rt = kit.runtime();
    rt->vm().require("menu");
    auto& game = rt->state();
    game.garage.resize(3);
    game.garage[0].used = 1;
    game.garage[0].label = "car_x";
    game.garage[0].paint = 5;
    game.garage[1].used = 1;
    game.garage[1].label = "car_y";
    game.garage[1].has_record = 1;
    game.garage[1].record.selector = 7; // the third sheet
    game.garage[1].record.sheets[2][24] = 0xFE;
    game.current_car = 0;
    return rt;
}

RaceRequest request(const std::string& sequence, const std::string& race, const std::string& course,
                    const std::string& car) {
    RaceRequest r;
    r.sequence = sequence;
    r.race_code = race;
    r.course_code = course;
    r.car_code = car;
    // A marker that matches none of the paints in the fixtures, so a 9 after the call means the
    // colour was not touched.
    r.car_color = 9;
    return r;
}

TEST(RaceCompletion, FreerunTakesTheRidingCar) {
    Disc disc;
    auto rt = runtime(disc.kit);
    RaceRequest r = request("freerun", "race_1", "", "other");
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.car_code, "car_x");
    EXPECT_EQ(r.garage_slot, 0);
    EXPECT_EQ(r.car_color, 5);
    EXPECT_EQ(r.course_code, "course_a"); // found under "usrace_1"
    EXPECT_EQ(r.race_code, "race_1");

    rt->state().current_car = 1; // its record's active sheet gives the paint
    r = request("practice", "", "course_b", "");
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.car_code, "car_y");
    EXPECT_EQ(r.car_color, -2);
    EXPECT_EQ(r.course_code, "course_b");

    // With no such slot the requested car is cleared rather than kept, and the colour stays. The
    // value 3 is the edge case, equal to the garage size.
    for (const std::int32_t outside : {-1, 3, 1000}) {
        rt->state().current_car = outside;
        r = request("freerun", "", "", "other");
        menu::complete_race_request(*rt, r);
        EXPECT_EQ(r.car_code, "") << outside;
        EXPECT_EQ(r.garage_slot, -1) << outside;
        EXPECT_EQ(r.car_color, 9) << outside;
    }
}

TEST(RaceCompletion, UnlistedSequencesKeepTheirCar) {
    Disc disc;
    auto rt = runtime(disc.kit);
    RaceRequest r = request("split_battle", "usrace_1", "course_b", "mine");
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.car_code, "mine");
    EXPECT_EQ(r.car_color, 9);
    EXPECT_EQ(r.garage_slot, -1);
    EXPECT_EQ(r.course_code, "course_b"); // a given course stays
}

TEST(RaceCompletion, LicencesTakeTheRaceCourseAndCar) {
    Disc disc;
    auto rt = runtime(disc.kit);
    RaceRequest r = request("license_a", "lic_1", "course_a", "mine");
    r.max_entry = 6;
    menu::complete_race_request(*rt, r);
    // The race's course replaces the one given, unlike in the split_battle case, where a given
    // course wins.
    EXPECT_EQ(r.course_code, "course_b");
    EXPECT_EQ(r.car_code, "car_y");
    EXPECT_EQ(r.car_color, 0); // the entrant's paint is -1
    EXPECT_EQ(r.max_entry, 4);
    EXPECT_EQ(r.garage_slot, -1);

    // Row 103 has 0xFFFFFFFF as its course id. Both fields end up empty instead of falling back to
    // the request's values or to the garage car.
    r = request("mission_3", "lic_bad", "course_a", "mine"); // no course, no race file
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.course_code, "");
    EXPECT_EQ(r.car_code, "");
}

TEST(RaceCompletion, MachineTestTakesTheRaceCourse) {
    Disc disc;
    auto rt = runtime(disc.kit);
    RaceRequest r = request("machinetest", "usrace_1", "course_b", "");
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.course_code, "course_a");
}

TEST(RaceCompletion, ReplayAndDriverKnowledge) {
    Disc disc;
    auto rt = runtime(disc.kit);
    auto& game = rt->state();
    game.request_text = "replays/one";
    game.bvex_driver[3] = 77;
    // The block is filled before unit 3 is written, since assign would wipe earlier writes. The
    // unit is stored under course id 10, yet the request below names course_a24, id 12, and still
    // receives its value.
    game.course_units.assign(menu::GameState::kCourseUnits * menu::GameState::kUnitSize, 0);
    const std::size_t at = 3 * menu::GameState::kUnitSize;
    poke32(game.course_units, at, 10);
    poke32(game.course_units, at + 4, kCourse);
    const std::int64_t knowledge = 0x0102030405060708;
    std::memcpy(game.course_units.data() + at + 552, &knowledge, 8);

    RaceRequest r = request("replay", "", "course_a24", "");
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.replay_path, "replays/one");
    EXPECT_EQ(r.bvex_experience[3], 77);
    EXPECT_TRUE(r.has_course_unit_value);
    EXPECT_EQ(r.course_unit_value, knowledge);
    EXPECT_EQ(menu::bvex_course_unit(*menu::natives_of(*rt)->database, game, "course_a").first, at);

    // An attribute whose second character is "0" looks nothing up.
    r = request("replay", "", "course_b", "");
    // Set beforehand so that the check proves the call clears the flag, not merely that it leaves
    // it alone.
    r.has_course_unit_value = true;
    menu::complete_race_request(*rt, r);
    EXPECT_FALSE(r.has_course_unit_value);

    // A block too short for 128 units finds nothing.
    game.course_units.resize(game.course_units.size() - 1);
    EXPECT_FALSE(menu::bvex_course_unit(*menu::natives_of(*rt)->database, game, "course_a").second);
}

TEST(RaceCompletion, ShortRowsChangeOnlyWhatTheyHold) {
    // The sizes sit on both sides of each field's end: 4 and 8 for the course pair, 62 and 63 for
    // the car count, 67 and 68 for the lap count. The car is the same for every size because it
    // comes from the race file, not from the row.
    for (const std::size_t size : {4u, 8u, 62u, 63u, 67u, 68u}) {
        SCOPED_TRACE(size);
        Disc disc(size);
        auto rt = runtime(disc.kit);
        RaceRequest r = request("license_a", "lic_1", "course_a", "");
        menu::complete_race_request(*rt, r);
        EXPECT_EQ(r.course_code, size >= 8 ? "course_b" : "course_a");
        EXPECT_EQ(r.max_entry, size >= 63 ? 4 : 6);
        EXPECT_EQ(r.car_code, "car_y");
    }
}

TEST(RaceCompletion, ShortOpponentRowsGiveNoCar) {
    Disc disc;
    // Must come before the runtime is created, and relies on this table taking the place of the
    // one Disc added under the same path. Three bytes cannot hold the 32-bit car id, so the car is
    // cleared while the course still comes from the race row.
    disc.kit.files.add("specdb/DB/ENEMY_CARS.dbt", plain_table(3, {{50, DbBytes{2, 0, 0}}}));
    auto rt = runtime(disc.kit);
    RaceRequest r = request("license_a", "lic_1", "", "mine");
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.car_code, "");
    EXPECT_EQ(r.car_color, 9);
    EXPECT_EQ(r.course_code, "course_b");
}

// Request values going in and the values wanted after the race's limits of 4 cars and 7 laps are
// applied.
struct ForelapCase {
    const char* name;
    std::int32_t max_entry;
    std::int32_t laps;
    std::int32_t want_entry;
    std::int32_t want_laps;
};

class ForelapLimits : public testing::TestWithParam<ForelapCase> {};

TEST_P(ForelapLimits, RaceLimitsApply) {
    const ForelapCase& c = GetParam();
    RuntimeKit kit(false);
    const std::string f = "specdb/VX4_FORELAP/";
    kit.files.add(f + "COURSE.idi", label_list({{"course_a", 10}}));
    // The edition's RACE rows: cars at 34 and laps at 41, its course kind 30.
    DbBytes row = db_row(60, {{0, 10}, {4, 30}});
    row[34] = 4;
    row[41] = 7;
    kit.files.add(f + "RACE.idi", label_list({{"race_f", 5}}));
    kit.files.add(f + "RACE.dbt", plain_table(60, {{5, row}}));
    auto rt = kit.runtime();
    rt->vm().require("menu");
    // Stops the test here if the database is not read as this edition, since the offsets 34 and 41
    // would then mean nothing.
    ASSERT_TRUE(menu::natives_of(*rt)->database->db->forelap());
    RaceRequest r = request("split_battle", "race_f", "", "mine");
    r.max_entry = c.max_entry;
    r.laps = c.laps;
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.max_entry, c.want_entry);
    EXPECT_EQ(r.laps, c.want_laps);
    EXPECT_EQ(r.course_code, "course_a");
}

// A zero takes the race's value, so 0 and 0 become 4 and 7. A car count above the limit is cut, 6
// to 4, and one below it stays at 2. The given 3 laps are kept. The lambda puts the case name in
// the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Forelap, ForelapLimits,
                         testing::Values(ForelapCase{"unset", 0, 0, 4, 7}, ForelapCase{"six", 6, 3, 4, 3},
                                         ForelapCase{"two", 2, 0, 2, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RaceCompletion, WithoutNativesNothingChanges) {
    Disc disc;
    // Calls the kit directly, skipping the helper that requires "menu". Otherwise this request
    // would gain a course from usrace_1, and the empty garage would clear its car.
    auto rt = disc.kit.runtime();
    RaceRequest r = request("freerun", "usrace_1", "", "mine");
    const RaceRequest before = r;
    menu::complete_race_request(*rt, r);
    EXPECT_EQ(r.car_code, before.car_code);
    EXPECT_EQ(r.course_code, before.course_code);
    EXPECT_EQ(r.garage_slot, before.garage_slot);
}

TEST(RaceCompletion, CourseAttributeReadsThePool) {
    Disc disc;
    auto rt = runtime(disc.kit);
    menu::Database& database = *menu::natives_of(*rt)->database;
    EXPECT_EQ(menu::course_attribute(database, "course_a"), "K1");
    EXPECT_EQ(menu::course_attribute(database, "course_b"), "K0");
    // An unknown course label yields an empty string rather than an error.
    EXPECT_EQ(menu::course_attribute(database, "nowhere"), "");
}

} // namespace
} // namespace kelv::test

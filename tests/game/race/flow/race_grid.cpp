// The race start's database steps over a database built in code: who races (test cars, the
// grid of a test or a drawn race, taken entries), the event's row and pace, the arcade rules,
// the course start, and the start rules a run takes from its event. Event rows come from
// event_rows.py, written from the row layout with python3's struct.

#include "game/race/flow/race_grid.h"

#include "game/db/parts.h"
#include "game/race/flow/license_rules.h"
#include "game/race/flow/start_data.h"
#include "game/sim/record/equipment.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelv {
namespace {

using test::DbBytes;
using test::db_row;
using test::LogCapture;
using test::poke32;

// Runs the start steps one at a time on small databases made in memory and checks what each leaves
// in a Setup and in the log. Event rows are written to a temporary folder by one python3 run, on
// first use, and every later read shares that folder. EventDb joins those rows with cars,
// opponents and pools; data_of wraps it as the RaceData a step takes, and request_of or state_for
// says what is asked. CourseDb plays the same part for the course start. A RaceData points into
// its database, so the database object has to outlive the step's call.
const std::filesystem::path& rows_dir() {
    static test::TempDir dir;
    // A function-local static runs its initialiser once, so however many tests ask for rows, the
    // script runs one time. It stands after dir because the command writes into that folder.
    static const bool written = [] {
        // Without python3 the result is false and stays false for the whole process, so the check
        // below fails in every caller rather than just the first.
        if (!test::require_program("python3")) return false;
        const std::string command =
            std::string("python3 '") + KELV_RACE_TEST_DIR + "/event_rows.py' '" + (dir / "rows").string() + "'";
        return test::run_command(command) == 0;
    }();
    EXPECT_TRUE(written);
    return dir.path();
}

// A name the script did not write is a non-fatal failure here: the caller still goes on, with an
// empty row. Tests also call this for the expected value, to compare a setup's row byte for byte.
std::vector<std::uint8_t> row_of(const std::string& name) {
    std::ifstream in(rows_dir() / "rows" / (name + ".bin"), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A race file naming ENEMY_CARS rows with paints (-1 none).
DbBytes race_file(const std::vector<std::pair<std::uint32_t, std::int32_t>>& entries) {
    // The file is an 8-byte head with the entry count in its first word, then 16 bytes an entry.
    // An empty list gives the head alone, which is how a test makes an empty pool.
    DbBytes file = db_row(8, {{0, static_cast<std::uint32_t>(entries.size())}});
    for (const auto& [id, paint] : entries) {
        // Paints are stored one higher, so -1 becomes 0 and paint 2 becomes 3. The 38 is the table
        // number the ENEMY_CARS labels are registered under, the same one the tests pass to
        // part_id.
        const DbBytes entry = db_row(16, {{0, id}, {4, 38}, {8, static_cast<std::uint32_t>(paint + 1)}});
        file.insert(file.end(), entry.begin(), entry.end());
    }
    return file;
}

// The name is two 8-digit hex words, the RACE table's number 35 and the event id: event 5 gives
// RACES/0000002300000005. The number must agree with the one given to the RACE labels below.
std::string race_path(std::uint32_t event) {
    char name[32];
    std::snprintf(name, sizeof name, "RACES/%08X%08X", 35u, event);
    return std::string(test::kPartDbFolder) + name;
}

// Cars car_a (1), car_b (2), car_c (3); opponents rival_a (9, car_a, with parts list 500 and
// settings row 600), rival_b (10, car_b), rival_c (11, car_c). Events: "l0b0005" (id 5, 6
// cars, pool rival_a, rival_b painted 2), "usl0b0007" (7, the same), "sample_entry_6" (6),
// "ev16" (16 cars, pool of all three), "l0p0001" (8, Forelap kind, 6 cars, pool rival_a,
// rival_b), "l0b0009" (9, a car 0 on the move, pool rival_a). car_a has three paints and the
// parts an opponent needs, so rival_a's equipment can be built.
struct EventDb {
    test::PartDb parts;
    // Passing false leaves out both the row and the label of sample_entry_6, for the case where
    // the fallback event does not exist.
    explicit EventDb(bool with_sample = true) {
        parts.row(0, 1, DbBytes(24, 0));
        parts.labels("GENERIC_CAR", {{"car_a", 1}, {"car_b", 2}, {"car_c", 3}});
        parts.table_row("CAR_VARIATION_american", 1, db_row(8, {{0, 201}}));
        // Only car_a gets a variation table, with three entries under id 201. car_b and car_c have
        // none, and tests count on that: their opponents race without equipment.
        for (std::uint32_t j = 1; j <= 3; ++j) parts.variation(201, db_row(40, {{4, j}, {36, 0x111111 * j}}));
        DbBytes list = db_row(208, {});
        // The 208 bytes are 26 pairs of words. The first pair names a part and the other 25 hold
        // kNoPart, so a parts list exists with as little in it as possible.
        for (std::size_t j = 0; j < 26; ++j) {
            poke32(list, 8 * j, j == 0 ? 3 : db::kNoPart);
            poke32(list, 8 * j + 4, j == 0 ? 1 : db::kNoPart);
        }
        parts.table_row("DEFAULT_PARTS", 500, list);
        parts.labels("DEFAULT_PARTS", {{"parts_a", 500}});
        parts.table_row("DEFAULT_PARAM", 600, DbBytes(37, 0));
        parts.labels("DEFAULT_PARAM", {{"param_a", 600}});
        parts.table_row("ENEMY_CARS", 9, db_row(24, {{0, 1}, {8, 500}, {16, 600}}));
        // rival_b and rival_c hold 0xFFFFFFFF where rival_a names its parts list 500 and settings
        // row 600.
        parts.table_row("ENEMY_CARS", 10, db_row(24, {{0, 2}, {8, 0xFFFFFFFF}, {16, 0xFFFFFFFF}}));
        parts.table_row("ENEMY_CARS", 11, db_row(24, {{0, 3}, {8, 0xFFFFFFFF}, {16, 0xFFFFFFFF}}));
        parts.labels("ENEMY_CARS", {{"rival_a", 9}, {"rival_b", 10}, {"rival_c", 11}}, 38);
        std::vector<std::pair<std::string, std::uint32_t>> labels{
            {"l0b0005", 5}, {"usl0b0007", 7}, {"ev16", 16}, {"l0p0001", 8}, {"l0b0009", 9}};
        // Events 5, 7 and 8 share one row, so where their results differ the cause is the label,
        // the sequence or the edition, not the row's content.
        parts.table_row("RACE", 5, row_of("license_6"));
        parts.table_row("RACE", 7, row_of("license_6"));
        parts.table_row("RACE", 16, row_of("event_16"));
        parts.table_row("RACE", 8, row_of("license_6"));
        parts.table_row("RACE", 9, row_of("license_moving"));
        if (with_sample) {
            parts.table_row("RACE", 6, row_of("sample_6"));
            labels.push_back({"sample_entry_6", 6});
        }
        parts.labels("RACE", labels, 35);
        // A test that wants another pool adds a file at the same path after construction, and the
        // steps then read that one.
        for (std::uint32_t id : {5u, 7u, 8u}) parts.tree().add(race_path(id), race_file({{9, -1}, {10, 2}}));
        parts.tree().add(race_path(16), race_file({{9, -1}, {10, -1}, {11, -1}}));
        parts.tree().add(race_path(9), race_file({{9, -1}}));
    }
};

sim::Program full_program() { return test::spec_program({}); }

// The Forelap build recognised by its routines, so its race rules carry start speeds.
sim::Program forelap_program() {
    const test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
    auto image = std::make_shared<torv::CoreImage>();
    image->load = image->entry = test::kForelapBase;
    image->memory = r.image;
    image->size = static_cast<std::uint32_t>(r.image.size());
    return sim::Program::from_core(image, true, sim::shipped_tables(), r.routines);
}

// The kind missing stands for a program whose loading throws, which lets a test see what a step
// still does without one.
enum class ProgramKind { full, forelap, missing };

// The program is handed over as a function, not a value: nothing is built here, and the missing
// kind throws only when a step calls it. The database goes in as a pointer to the one inside d.
RaceData data_of(EventDb& d, bool forelap = false, ProgramKind program = ProgramKind::full) {
    RaceData data;
    data.db = &d.parts.db();
    data.forelap_db = forelap;
    data.disc = true;
    data.read = d.parts.tree().reader();
    if (program == ProgramKind::full) data.program = full_program;
    else if (program == ProgramKind::forelap) data.program = forelap_program;
    else data.program = []() -> sim::Program { throw std::runtime_error("no program here"); };
    return data;
}

// The defaults name car_a, the car of rival_a and so of the first pool entry in most events here.
// A test that needs a mismatch passes another car.
menu::RaceRequest request_of(const std::string& sequence, const std::string& event, const std::string& car = "car_a",
                             std::int32_t paint = 1) {
    menu::RaceRequest r;
    r.sequence = sequence;
    r.race_code = event;
    r.car_code = car;
    r.car_color = paint;
    return r;
}

// The whole line has to match, so these checks also fix the wording and the numbers of a message.
bool logged(LogCapture& log, const std::string& text) {
    for (const auto& line : log.lines())
        if (line.text == text) return true;
    return false;
}

// For lines whose tail is not fixed by the test, and for proving that no line of a kind was
// written at all.
bool logged_prefix(LogCapture& log, const std::string& prefix) {
    for (const auto& line : log.lines())
        if (line.text.starts_with(prefix)) return true;
    return false;
}

// A label is found as it stands, or with the region put before it. l0b0007 exists only as
// usl0b0007, so "us" finds it and "eu" does not. An empty name finds nothing even with a region to
// add.
TEST(FindEvent, TriesTheRegionPrefixAndNeedsALabel) {
    EventDb d;
    const db::RaceEvents events(d.parts.db(), d.parts.tree().reader());
    ASSERT_TRUE(find_event(events, "l0b0005", "us"));
    const auto prefixed = find_event(events, "l0b0007", "us");
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(prefixed->label, "usl0b0007");
    EXPECT_FALSE(find_event(events, "l0b0007", "eu"));
    EXPECT_FALSE(find_event(events, "", "us"));
    EXPECT_FALSE(find_event(events, "nothing", "us"));
}

// The match is on the exact word: the spelling "licence" is refused like any other sequence.
TEST(IsLicense, OnlyTheTwoLicenceSequences) {
    EXPECT_TRUE(is_license("license"));
    EXPECT_TRUE(is_license("license_race"));
    EXPECT_FALSE(is_license("mission"));
    EXPECT_FALSE(is_license("licence"));
    EXPECT_FALSE(is_license(""));
}

// Only the first entry counts. car_b is in the pool of l0b0005, but second, so asking for it gives
// no equipment; car_a belongs to the first entry, rival_a, and the equipment then records that
// opponent.
TEST(TestCar, TheFirstPoolCarMustBeThePlayers) {
    EventDb d;
    kelv::Setup setup;
    test_car(data_of(d), setup, request_of("license", "l0b0005", "car_b"));
    EXPECT_FALSE(setup.equipment);
    test_car(data_of(d), setup, request_of("license", "l0b0005", "car_a"));
    ASSERT_TRUE(setup.equipment);
    EXPECT_EQ(setup.equipment->part(sim::place::opponent), sim::part_id(38, 9));
}

// Each sequence has a preferred paint and falls back on the other when that is -1. With pool 2 and
// request 1 a mission takes 2 and a licence 1; a licence asking -1 takes the pool's 2, and a
// mission whose pool says -1 takes the request's 1.
TEST(TestCar, AMissionTakesThePoolPaintALicenceTheRequests) {
    struct Case {
        const char* sequence;
        std::int32_t pool_paint;
        std::int32_t asked;
        std::int32_t paint;
    };
    for (const Case c : {Case{"mission", 2, 1, 2}, Case{"license", 2, 1, 1}, Case{"license", 2, -1, 2},
                         Case{"mission", -1, 1, 1}}) {
        EventDb d;
        d.parts.tree().add(race_path(5), race_file({{9, c.pool_paint}}));
        kelv::Setup setup;
        // No case expects 0, so a step that forgot to write the paint would fail here.
        setup.paint = 0;
        LogCapture log;
        test_car(data_of(d), setup, request_of(c.sequence, "l0b0005", "car_a", c.asked));
        ASSERT_TRUE(setup.equipment) << c.sequence << " " << c.pool_paint << " " << c.asked;
        EXPECT_EQ(setup.paint, c.paint) << c.sequence << " " << c.pool_paint << " " << c.asked;
        // The paint is kept in two places, the setup and the equipment's own bytes, and the two
        // must agree.
        EXPECT_EQ(setup.equipment->u8(sim::place::paint), c.paint);
        EXPECT_TRUE(logged(log, "Drive: the test's car car_a as rival_a (parts_a, param_a)"));
    }
}

// An ordinary race and a test without an event code are both left alone, since neither names a
// test pool to take a car from.
TEST(TestCar, GivesUpWithoutATestOrWithAGarageCar) {
    EventDb d;
    for (menu::RaceRequest r : {request_of("single_race", "l0b0005"), request_of("license", "")}) {
        kelv::Setup setup;
        test_car(data_of(d), setup, r);
        EXPECT_FALSE(setup.equipment) << r.sequence;
    }
    menu::RaceRequest garage = request_of("license", "l0b0005");
    // Slot 0 is a real garage slot, so the step must not treat zero as "no garage car".
    garage.garage_slot = 0;
    kelv::Setup setup;
    test_car(data_of(d), setup, garage);
    EXPECT_FALSE(setup.equipment);
    // The setup's sequence stands in for an empty one of the request.
    setup.sequence = "mission";
    test_car(data_of(d), setup, request_of("", "l0b0005"));
    EXPECT_TRUE(setup.equipment);
}

// The exception must not leave test_car: its text ends up in the log line and the setup stays as
// it was.
TEST(TestCar, AMissingProgramIsLoggedAndChangesNothing) {
    EventDb d;
    kelv::Setup setup;
    LogCapture log;
    test_car(data_of(d, false, ProgramKind::missing), setup, request_of("license", "l0b0005"));
    EXPECT_FALSE(setup.equipment);
    EXPECT_TRUE(logged(log, "Drive: the test's car: no program here"));
}

// The entry's name, not an event's pool, picks the equipment here: the stored request has no event
// code at all.
TEST(PlayerEntryCar, TheStoredEntryBecomesThePlayersEquipment) {
    EventDb d;
    menu::RaceRequest stored = request_of("single_race", "", "car_a", 2);
    stored.car_enemy = "rival_a";
    kelv::Setup setup;
    LogCapture log;
    player_entry_car(data_of(d), setup, stored);
    ASSERT_TRUE(setup.equipment);
    EXPECT_EQ(setup.equipment->part(sim::place::opponent), sim::part_id(38, 9));
    EXPECT_TRUE(logged(log, "Drive: the player's car car_a as rival_a"));
    // Equipment already set, a garage slot or no entry name: nothing.
    const sim::Equipment before = *setup.equipment;
    // A second call naming another opponent must not replace what is there. Comparing all the
    // bytes with the copy taken before shows that nothing was touched.
    stored.car_enemy = "rival_b";
    player_entry_car(data_of(d), setup, stored);
    EXPECT_EQ(setup.equipment->bytes, before.bytes);
    kelv::Setup other;
    stored.garage_slot = 3;
    player_entry_car(data_of(d), other, stored);
    EXPECT_FALSE(other.equipment);
}

std::vector<std::string> opponents_of(const Setup& setup) { return setup.opponents; }

// The row asks for 6 cars and the pool holds rival_a and rival_b. Place 0 is the player's; places
// 1 to 5 take entry min(i, 1), which is rival_b each time, so car_b appears five times. The
// Forelap race has the same row and pool but stops at the pool's end, leaving one opponent and two
// cars.
TEST(DrawGrid, ALicenceGridRepeatsTheLastPoolEntryTheForelapKindStopsAtThePool) {
    EventDb d;
    kelv::Setup setup;
    draw_grid(data_of(d), setup, request_of("license", "l0b0005"));
    EXPECT_EQ(opponents_of(setup), (std::vector<std::string>{"car_b", "car_b", "car_b", "car_b", "car_b"}));
    EXPECT_EQ(setup.cars, 6);
    // There is one equipment slot for each opponent, in the same order, even where the slot stays
    // empty. car_b has no variation, so only the count is checked.
    EXPECT_EQ(setup.opponent_equipment.size(), 5u);

    kelv::Setup forelap;
    draw_grid(data_of(d, true), forelap, request_of("single_race", "l0p0001"));
    EXPECT_EQ(opponents_of(forelap), (std::vector<std::string>{"car_b"}));
    EXPECT_EQ(forelap.cars, 2);
}

// The pool entry of place i is the one at min(i, pool size - 1): an empty pool has none, so
// the test grid holds the player alone.
TEST(DrawGrid, ATestEventWithAnEmptyPoolHasNoOpponents) {
    EventDb d;
    d.parts.tree().add(race_path(5), race_file({}));
    kelv::Setup setup;
    // With no opponents the step leaves the car count as it found it, 4, instead of setting it to
    // 1. The event's row is still read.
    setup.cars = 4;
    draw_grid(data_of(d, false, ProgramKind::missing), setup, request_of("license", "l0b0005"));
    EXPECT_TRUE(setup.opponents.empty());
    EXPECT_TRUE(setup.opponent_equipment.empty());
    EXPECT_EQ(setup.cars, 4);
    EXPECT_EQ(setup.event_row, row_of("license_6"));
}

TEST(DrawGrid, TakenEntriesSkipNilAndEmptyAndZeroAsksForAll) {
    EventDb d;
    menu::RaceRequest r = request_of("single_race", "ev16");
    // The lists run by grid place and place 0 is the player, so car_a is passed over too. Of the
    // four others "nil" and the empty name drop out, leaving car_c and car_b in their order and 3
    // cars with the player.
    r.entry_cars = {"car_a", "nil", "", "car_c", "car_b"};
    r.entry_colors = {0, 0, 0, 1, 2};
    r.entry_enemies = {"", "", "", "", ""};
    r.overwrite_enemy_num = 0;
    kelv::Setup setup;
    draw_grid(data_of(d, false, ProgramKind::missing), setup, r);
    EXPECT_EQ(opponents_of(setup), (std::vector<std::string>{"car_c", "car_b"}));
    EXPECT_EQ(setup.cars, 3);

    // One opponent asked for: only entry 1 is looked at, and "nil" is skipped.
    r.overwrite_enemy_num = 1;
    r.max_entry = 3;
    kelv::Setup one;
    draw_grid(data_of(d, false, ProgramKind::missing), one, r);
    for (const std::string& car : one.opponents) EXPECT_NE(car, "nil");
}

// Who races does not depend on the program: the five opponents are still drawn, each with an empty
// equipment slot, so the lists keep equal lengths. The "Drive: opponent" line goes with built
// equipment, so none appears.
TEST(DrawGrid, AMissingProgramLeavesOpponentsWithoutEquipment) {
    EventDb d;
    kelv::Setup setup;
    LogCapture log;
    draw_grid(data_of(d, false, ProgramKind::missing), setup, request_of("license", "l0b0005"));
    EXPECT_TRUE(logged(log, "Drive: the program: no program here"));
    ASSERT_EQ(setup.opponent_equipment.size(), 5u);
    for (const auto& e : setup.opponent_equipment) EXPECT_FALSE(e);
    EXPECT_FALSE(logged_prefix(log, "Drive: opponent"));
}

TEST(DrawGrid, AnOpponentWithoutAVariationGetsNoEquipmentAndNoLine) {
    EventDb d;
    kelv::Setup setup;
    LogCapture log;
    // rival_a's car has paints (a variation); rival_b's car has none.
    menu::RaceRequest r = request_of("license", "l0b0005", "car_c");
    // Place 1 takes rival_a with paint 1, and places 2 to 5 all end on the last entry, rival_b.
    // The first entry belongs to the player's place and is not drawn, and the player's car_c need
    // not match it.
    d.parts.tree().add(race_path(5), race_file({{10, -1}, {9, 1}, {10, -1}}));
    draw_grid(data_of(d), setup, r);
    ASSERT_EQ(setup.opponents, (std::vector<std::string>{"car_a", "car_b", "car_b", "car_b", "car_b"}));
    ASSERT_EQ(setup.opponent_equipment.size(), 5u);
    EXPECT_TRUE(setup.opponent_equipment[0]);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(setup.opponent_equipment[i]) << i;
    std::size_t lines = 0;
    for (const auto& line : log.lines())
        if (line.text.starts_with("Drive: opponent ")) {
            ++lines;
            // The output figure after the name is left unchecked, so the line is tested by its
            // start and its end. The paint at the end is the pool's 1.
            EXPECT_TRUE(line.text.starts_with("Drive: opponent car_a as rival_a (output ")) << line.text;
            EXPECT_TRUE(line.text.ends_with(", paint 1)")) << line.text;
        }
    EXPECT_EQ(lines, 1u);
}

TEST(DrawGrid, ASingleRaceWithoutAnEventReadsTheSampleRow) {
    EventDb d;
    kelv::Setup setup;
    LogCapture log;
    draw_grid(data_of(d, false, ProgramKind::missing), setup, request_of("single_race", ""));
    EXPECT_EQ(setup.event_row, row_of("sample_6"));
    EXPECT_TRUE(logged(log, "Drive: the event's row sample_entry_6 (151 bytes)"));

    // When the sample event is absent too, the row already in the setup survives. The log line is
    // written all the same and gives the size of the row held, here the 3 bytes set above.
    EventDb bare(false);
    kelv::Setup missing;
    missing.event_row = {1, 2, 3};
    LogCapture log2;
    draw_grid(data_of(bare, false, ProgramKind::missing), missing, request_of("single_race", ""));
    EXPECT_EQ(missing.event_row, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(logged(log2, "Drive: the event's row sample_entry_6 (3 bytes)"));
}

// The opponents set beforehand must survive, so the step has to leave before it clears the list,
// not after.
TEST(DrawGrid, WithoutADatabaseNothingChanges) {
    kelv::Setup setup;
    setup.opponents = {"kept"};
    RaceData data;
    draw_grid(data, setup, request_of("license", "l0b0005"));
    EXPECT_EQ(setup.opponents, (std::vector<std::string>{"kept"}));
}

// The penalty's name becomes a number in byte 136 of the row: 255, 10 or 0. That write is made at
// 140 bytes and not at 139, although byte 136 would fit in both.
TEST(ArcadeOptions, PenaltyAndDamageReachARowOf140Bytes) {
    struct Case {
        const char* penalty;
        std::uint8_t byte136;
    };
    for (const Case c : {Case{"PASSING_PITLANE", 255}, Case{"SPEED_LIMITATION", 10}, Case{"NONE", 0}}) {
        kelv::Setup setup;
        setup.options["penalty_type"] = std::string(c.penalty);
        setup.options["tire_damage"] = 1;
        setup.event_row = row_of("arcade_140");
        apply_arcade_options(setup);
        EXPECT_EQ(setup.event_row[136], c.byte136) << c.penalty;
        EXPECT_EQ(setup.tire_damage, 1);
    }
    // One byte short, the row must come through unchanged, yet the setup still learns the penalty.
    // The two results are separate, and later steps can read the choice from the setup.
    kelv::Setup short_row;
    short_row.options["penalty_type"] = std::string("PASSING_PITLANE");
    short_row.event_row = row_of("arcade_139");
    apply_arcade_options(short_row);
    EXPECT_EQ(short_row.event_row, row_of("arcade_139"));
    EXPECT_EQ(short_row.penalty, 2);
}

// A COURSE row "oval" (id 4) of the given grid kind and start code, and a drivers' file.
struct CourseDb {
    // The tree has to be declared before the database, which reads through it: members are
    // destroyed in reverse order, so the database goes first.
    test::FileTree tree;
    std::unique_ptr<db::SpecDb> db;
    CourseDb(std::uint8_t grid_kind, const std::string& code, bool drivers_file) {
        // The word 1 at offset 8 selects the second string of the pool added below, which is the
        // start code. Byte 16 is the grid kind, and that is what the tests see again as the course
        // surface.
        DbBytes row = db_row(24, {{8, 1}});
        row[16] = grid_kind;
        tree.add("specdb/DB/COURSE.dbt", test::plain_table(24, {{4, row}}));
        tree.add("specdb/DB/COURSE.idi", test::label_list({{"oval", 4}}));
        tree.add("specdb/DB/UnistrDB.sdb", test::string_pool({"x", code}));
        if (drivers_file) tree.add("crs/oval.ad", DbBytes(16, 0xFF));
        // The database is made last, once all files are in the tree, so that it finds the tables
        // whenever it looks for them.
        db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    }
    RaceData data(bool forelap = false) {
        RaceData d;
        d.db = db.get();
        d.forelap_db = forelap;
        d.disc = true;
        d.read = tree.reader();
        return d;
    }
};

// The surface begins at 9, a value no result has, to show it is written even when the last
// argument is false. That argument guards the start alone: the first call leaves kStanding, the
// second applies code 3.
TEST(CourseStart, SurfaceAlwaysTheStartOnlyWhenAsked) {
    CourseDb c(255, "3", false);
    kelv::Setup setup;
    setup.course = "oval";
    setup.course_surface = 9;
    apply_course_start(c.data(), setup, false);
    EXPECT_EQ(setup.course_surface, 0); // 255 reads as 0
    EXPECT_EQ(setup.start_type, race::StartType::kStanding);
    apply_course_start(c.data(), setup, true);
    EXPECT_EQ(setup.start_type, race::StartType::kOnTheMove); // start code 3: rolling
    EXPECT_FLOAT_EQ(setup.rolling_speed, 80 / 3.6f);
    EXPECT_FLOAT_EQ(setup.rolling_distance, 400);
    EXPECT_FLOAT_EQ(setup.rolling_gap, 20);
}

TEST(CourseStart, APracticeEndsWithTypeThreeAndNoLapsAForelapFreeRunKeepsTheCoursesStart) {
    // A rolling and a non-rolling code must give the same result, which shows that the practice
    // rule is applied after the course's start and overrides it.
    for (const char* code : {"3", "0"}) {
        CourseDb c(1, code, false);
        kelv::Setup setup;
        setup.course = "oval";
        setup.sequence = "practice";
        setup.laps = 5;
        apply_course_start(c.data(), setup, true);
        EXPECT_EQ(setup.start_type, race::StartType::kAtOnce) << code;
        EXPECT_EQ(setup.laps, 0);
        EXPECT_EQ(setup.rolling_style, 3);
        EXPECT_EQ(setup.course_surface, 1);
    }
    CourseDb c(1, "3", false);
    kelv::Setup free_run;
    free_run.course = "oval";
    free_run.sequence = "freerun";
    free_run.laps = 5;
    // The same course and code with "freerun" on the Forelap edition: the rolling start stays, the
    // 5 laps are kept and the rolling style is untouched.
    apply_course_start(c.data(true), free_run, true);
    EXPECT_EQ(free_run.start_type, race::StartType::kOnTheMove);
    EXPECT_EQ(free_run.laps, 5);
    EXPECT_EQ(free_run.rolling_style, 0);
}

// The two halves fail differently. The surface falls to 0, so nothing of an earlier course
// lingers, while the start type is left as whoever set it before wanted.
TEST(CourseStart, AMissingCourseKeepsTheStartAndZeroesTheSurface) {
    CourseDb c(1, "3", false);
    kelv::Setup setup;
    setup.course = "elsewhere";
    setup.course_surface = 2;
    setup.start_type = race::StartType::kStandingTimed;
    apply_course_start(c.data(), setup, true);
    EXPECT_EQ(setup.course_surface, 0);
    EXPECT_EQ(setup.start_type, race::StartType::kStandingTimed);
}

// The start rules of a run.

menu::GameState state_for(const std::string& event) {
    menu::GameState state;
    state.race_request.race_code = event;
    return state;
}

TEST(SettleStart, AForelapTestOnTheMoveFillsOnePairACar) {
    EventDb d;
    kelv::Setup setup;
    setup.sequence = "license";
    setup.cars = 3;
    setup.event_row = row_of("license_moving");
    const menu::GameState state = state_for("l0b0009");
    LogCapture log;
    settle_start(data_of(d, true, ProgramKind::forelap), setup, "license", &state);
    ASSERT_EQ(setup.moving_starts.size(), 3u);
    EXPECT_FLOAT_EQ(setup.moving_starts[0].speed_kmh, 60);
    EXPECT_FLOAT_EQ(setup.moving_starts[0].metres, -150);
    EXPECT_FLOAT_EQ(setup.moving_starts[2].speed_kmh, 60);
    EXPECT_EQ(setup.start_type, race::StartType::kOnTheMove);
    EXPECT_FLOAT_EQ(setup.rolling_speed, 60 / 3.6f);
    EXPECT_TRUE(logged(log, "Drive: the test starts on the move: 60 km/h, 150 m before the line"));
}

TEST(SettleStart, WithoutAStartSpeedATestFallsBackToTheEditionsStart) {
    struct Case {
        bool forelap;
        race::StartType type;
        std::int32_t countdown;
    };
    // The full edition first took the row's start (type 3, hold 7); the test's 8-second start
    // keeps that hold.
    for (const Case c : {Case{false, race::StartType::kStandingShort, 7}, Case{true, race::StartType::kStandingTimed, 4}}) {
        EventDb d;
        kelv::Setup setup;
        setup.sequence = "license_race";
        // The row is set by hand because the event named below is not in the database and so
        // cannot supply one. The test still has its row's start to work from.
        setup.event_row = row_of("license_6");
        setup.start_type = race::StartType::kStanding;
        setup.start_given = false;
        const menu::GameState state = state_for("l0b0003");
        // The event read here (l0b0003) is unknown: the conductor stays 0.
        settle_start(data_of(d, c.forelap, c.forelap ? ProgramKind::forelap : ProgramKind::full), setup,
                     "license_race", &state);
        EXPECT_TRUE(setup.moving_starts.empty());
        EXPECT_EQ(setup.start_type, c.type) << c.forelap;
        EXPECT_EQ(setup.countdown, c.countdown) << c.forelap;
    }
}

// The setup begins without a row, so everything checked here comes from the event that the state
// names. The third medal time is -1 in the result, so code reading these must not take all three
// as real times.
TEST(SettleStart, ATestReadsItsEventMedalsRulesAndConductor) {
    EventDb d;
    kelv::Setup setup;
    setup.sequence = "license";
    const menu::GameState state = state_for("l0b0005");
    settle_start(data_of(d), setup, "license", &state);
    EXPECT_EQ(setup.event_row, row_of("license_6"));
    EXPECT_EQ(setup.medal_times, (std::array<std::int64_t, 3>{65'500, 70'000, -1}));
    EXPECT_EQ(setup.license_rules.rivals, 5);
    EXPECT_EQ(setup.conductor, race::kConductorLicenceStep); // test number 5
    EXPECT_EQ(setup.start_type, race::StartType::kStandingShort); // the row gives car 0 no speed

    // A scripted start keeps its type whatever the row or the conductor says.
    kelv::Setup scripted;
    scripted.sequence = "license";
    scripted.start_type = race::StartType::kAtOnce;
    // This flag is what protects the type: the same event and row without it gave kStandingShort
    // just above. The conductor is still set, since the flag covers only the start.
    scripted.start_given = true;
    settle_start(data_of(d), scripted, "license", &state);
    EXPECT_EQ(scripted.start_type, race::StartType::kAtOnce);
    EXPECT_EQ(scripted.conductor, race::kConductorLicenceStep);
}

// No state is passed, so the row already in the setup decides. start_66 gives kAtOnce with hold 7,
// and start_66_bad falls back to kStandingTimed with 2. start_65 leaves kStanding and 0, and so
// does the good row on the Forelap edition, which does not take its start from here.
TEST(SettleStart, TheRowStartsAnOrdinaryRaceOnTheFullEditionOnly) {
    struct Case {
        const char* row;
        bool forelap;
        race::StartType type;
        std::int32_t countdown;
    };
    using race::StartType;
    for (const Case c : {Case{"start_66", false, StartType::kAtOnce, 7}, Case{"start_66_bad", false, StartType::kStandingTimed, 2},
                         Case{"start_65", false, StartType::kStanding, 0}, Case{"start_66", true, StartType::kStanding, 0}}) {
        EventDb d;
        kelv::Setup setup;
        setup.event_row = row_of(c.row);
        settle_start(data_of(d, c.forelap), setup, "", nullptr);
        EXPECT_EQ(setup.start_type, c.type) << c.row << " " << c.forelap;
        EXPECT_EQ(setup.countdown, c.countdown) << c.row << " " << c.forelap;
    }
}

// Laps begin at 3 and drop to 0 when time or a machine test decides the end instead. A limit of 90
// already in the setup does so with arcade_140, and timed_68 does so by its own content. machine_2
// and machine_3 keep their numbers, while 0, 1, 4 and 5 all become 1. timed_67 changes no laps,
// even as a machine test.
TEST(SettleStart, TimeLimitsAndMachineTestsClearTheLaps) {
    struct Case {
        const char* row;
        const char* sequence;
        std::int32_t limit;
        std::int32_t laps;
        std::int32_t machine_test;
    };
    const Case cases[] = {
        {"timed_68", "", 0, 0, 0},         {"timed_68_set", "", 0, 3, 0}, {"timed_67", "", 0, 3, 0},
        {"arcade_140", "", 90, 0, 0},      {"machine_0", "machinetest", 0, 0, 1},
        {"machine_1", "machinetest", 0, 0, 1}, {"machine_2", "machinetest", 0, 0, 2},
        {"machine_3", "machinetest", 0, 0, 3}, {"machine_4", "machinetest", 0, 0, 1},
        {"machine_5", "machinetest", 0, 0, 1}, {"timed_67", "machinetest", 0, 3, 0},
    };
    for (const Case& c : cases) {
        EventDb d;
        kelv::Setup setup;
        setup.sequence = c.sequence;
        setup.laps = 3;
        setup.limit = c.limit;
        setup.event_row = row_of(c.row);
        // No case expects 7, so this proves that the field is written on every path, back to 0
        // where no machine test applies.
        setup.machine_test = 7;
        settle_start(data_of(d), setup, c.sequence, nullptr);
        EXPECT_EQ(setup.laps, c.laps) << c.row << " " << c.sequence;
        EXPECT_EQ(setup.machine_test, c.machine_test) << c.row << " " << c.sequence;
    }
}

// A penalty given in the setup is carried into the row here without apply_arcade_options being
// called. Penalty 1 writes the same 10 into byte 136 as SPEED_LIMITATION does there, and 8 into
// byte 138.
TEST(SettleStart, GivenPenaltiesReachTheRow) {
    EventDb d;
    kelv::Setup setup;
    setup.event_row = row_of("arcade_140");
    setup.penalty_given = true;
    setup.penalty = 1;
    settle_start(data_of(d), setup, "", nullptr);
    EXPECT_EQ(setup.event_row[136], 10);
    EXPECT_EQ(setup.event_row[138], 8);
}

} // namespace
} // namespace kelv

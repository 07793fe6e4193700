/*
 * Exercises the career state of the menu game through its public fields and methods: starting
 * afresh, the sorted table of course units, the calendar, the garage and its car records, the end
 * of a race sequence, suspending a series, and copying. Each test builds its own GameState, so no
 * state passes between tests, but within a test the steps build on one another and their order
 * matters. Course units and records are raw byte vectors, which the helpers read at fixed offsets,
 * so a change to that layout must be carried over to the offsets here.
 */
#include "engine/base/bytes.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelv::test {
namespace {

using menu::GameState;
using menu::GarageEntry;

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u32(at); }
std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u64(at); }
// All bits set is the largest unsigned 64-bit value, so free units sort behind every real code and
// the table stays ordered without a separate count.
constexpr std::uint64_t kFree = ~std::uint64_t{0};

// The entry times and the 16 times of a unit.
void expect_unit_times(const std::vector<std::uint8_t>& b, std::size_t unit, std::uint32_t entry_time) {
    // A unit starts with its 8-byte code, followed by ten entries of 48 bytes, which end at 8 +
    // 480 = 488. The 16 four-byte times follow and end at 552. Entry 2, for example, starts at 8 +
    // 96 = 104 within its unit, with its name 16 bytes further on at 120.
    const std::size_t at = unit * GameState::kUnitSize;
    EXPECT_EQ(u64_at(b, at), kFree) << unit;
    for (std::size_t e = 0; e < 10; ++e) {
        EXPECT_EQ(u32_at(b, at + 8 + e * 48), entry_time) << unit;
        EXPECT_EQ(u64_at(b, at + 8 + e * 48 + 8), kFree);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + at + 8 + e * 48 + 16, 8), "--------");
    }
    for (std::size_t t = 0; t < 16; ++t) EXPECT_EQ(u32_at(b, at + 488 + t * 4), menu::kNoTime) << unit;
}

TEST(MenuGameState, ANewGameStartsTheCareerAfresh) {
    GameState s;
    // The fields are dirtied first, since a check on a state that was already at its defaults
    // would prove nothing about new_game().
    s.money = 5;
    s.garage.emplace_back();
    s.put_day({});
    s.next_menu_project = "kept";
    s.new_game();
    EXPECT_EQ(s.day, 2453462);
    EXPECT_TRUE(s.calendar.empty());
    EXPECT_TRUE(s.garage.empty());
    EXPECT_EQ(s.money, 0);
    EXPECT_EQ(s.current_car, -1);
    // The next menu project is the one value set above that has to survive the reset.
    EXPECT_EQ(s.next_menu_project, "kept");
    for (const std::uint32_t w : s.license_words) ASSERT_EQ(w, 65520u);
    // The size is asserted before the rows are read: 125 rows of 504 bytes are exactly 63'000, and
    // a shorter vector would end the test here instead of being indexed past its end.
    ASSERT_EQ(s.course_records.size(), 63'000u);
    for (std::size_t row = 0; row < 125; ++row) {
        const std::size_t r = row * 504;
        EXPECT_EQ(u32_at(s.course_records, r + 44 * 9), menu::kNoTime);
        EXPECT_EQ(s.course_records[r + 8], 15);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.course_records.data()) + r + 9, 8), "--------");
        EXPECT_EQ(u32_at(s.course_records, r + 500), menu::kNoTime);
    }
    ASSERT_EQ(s.course_units.size(), 72'704u);
    for (std::size_t u = 0; u < 128; ++u) expect_unit_times(s.course_units, u, menu::kNoTime);
    ASSERT_EQ(s.extra_course_units.size(), 2'272u);
    // Unit 2 of the extra table is the exception: its ten entry times start at 0, while its 16
    // later times are still kNoTime.
    for (std::size_t u = 0; u < 4; ++u) expect_unit_times(s.extra_course_units, u, u == 2 ? 0 : menu::kNoTime);
    EXPECT_EQ(s.play_lists[0].seed, 13141);
    EXPECT_EQ(s.play_lists[1].seed, 13430);
    EXPECT_EQ(s.play_lists[0].all_played, 1);
    EXPECT_EQ(s.play_lists[1].entries[127].order, -1);
    EXPECT_EQ(s.saved_menu_stack_length, -1);
    EXPECT_EQ(s.saved_menu_stack, std::vector<std::uint8_t>(256, 0));
    EXPECT_EQ(s.series_block, std::vector<std::uint8_t>(102, 0));
}

struct UnitCase {
    const char* name;
    // The order matters: inserting a larger code before a smaller one makes the table shift units
    // to stay sorted.
    std::vector<std::uint64_t> held; // codes inserted first, in this order
    std::uint64_t code;
    bool insert;
    // Index of the unit that holds the code after the call, or -1 when there is none.
    std::int32_t answer;
    std::vector<std::uint64_t> after; // the first codes afterwards
};

class MenuCourseUnit : public ::testing::TestWithParam<UnitCase> {};

TEST_P(MenuCourseUnit, FindsAndInsertsInUnsignedOrder) {
    const UnitCase& c = GetParam();
    GameState s;
    for (const std::uint64_t h : c.held) ASSERT_GE(s.course_unit(h, true), 0);
    // Taken after the held codes are in, so that a refused call can be shown to leave every byte
    // of the table as it was.
    const auto before = s.course_units;
    EXPECT_EQ(s.course_unit(c.code, c.insert), c.answer);
    if (c.answer < 0) { EXPECT_EQ(s.course_units, before); }
    for (std::size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(u64_at(s.course_units, i * 568), c.after[i]) << i;
}

// The top bit is set, so a signed comparison would take this code for a negative number and put it
// before 5.
constexpr std::uint64_t kHigh = 0x8000000000000005ull;

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuCourseUnit,
    ::testing::Values(UnitCase{"free_code", {}, kFree, true, -1, {kFree}},
                      UnitCase{"absent_without_insert", {5}, 7, false, -1, {5, kFree}},
                      UnitCase{"found", {5, 9}, 9, false, 1, {5, 9, kFree}},
                      UnitCase{"inserted_between", {5, 9}, 7, true, 1, {5, 7, 9, kFree}},
                      UnitCase{"inserted_first", {5, 9}, 1, true, 0, {1, 5, 9, kFree}},
                      UnitCase{"high_codes_after_small", {kHigh, 5}, 6, true, 1, {5, 6, kHigh, kFree}},
                      UnitCase{"high_code_before_free", {5}, kHigh, true, 1, {5, kHigh, kFree}}),
    [](const auto& info) { return std::string(info.param.name); });

// Inserting 10 before 50 shifts the unit of 50 from index 0 to 1. Its zeroed time must move along
// with it, and the unit opened at index 0 must not inherit that zero.
TEST(MenuGameState, InsertedUnitsAreFreshAndShortOrFullTablesAnswerNone) {
    GameState s;
    ASSERT_EQ(s.course_unit(50, true), 0);
    std::memset(s.course_units.data() + 8, 0, 4); // a time of the unit
    ASSERT_EQ(s.course_unit(10, true), 0);
    EXPECT_EQ(u32_at(s.course_units, 8), menu::kNoTime);
    EXPECT_EQ(u32_at(s.course_units, 568 + 8), 0u); // moved up with its unit
    // Codes 100 to 225 are 126 units, which together with 10 and 50 fill all 128.
    for (std::uint64_t code = 100; code < 226; ++code) ASSERT_GE(s.course_unit(code, true), 0) << code;
    const auto full = s.course_units;
    EXPECT_EQ(s.course_unit(1000, true), -1);
    // 60 belongs between 50 and 100, so a full table must refuse it before shifting anything;
    // otherwise the last unit, 225, would be pushed out.
    EXPECT_EQ(s.course_unit(60, true), -1);
    EXPECT_EQ(s.course_unit(225, false), 127);
    EXPECT_EQ(s.course_units, full);
    // One byte short of 128 units is enough for no answer, even though the unit of 50 lies wholly
    // inside what is left.
    s.course_units.resize(72'703);
    EXPECT_EQ(s.course_unit(50, false), -1);
}

TEST(MenuGameState, TheCalendarKeepsEightYearsWhileTheDayGrows) {
    GameState s;
    // One day more than the 2922 that are kept (8 * 365 + 2), so exactly the oldest, with time 0,
    // drops out. The day counter still advances for all 2923.
    for (int i = 0; i < 2923; ++i)
        s.put_day(menu::DayEvent{static_cast<std::uint8_t>(i % 7), 0, 0, 0, i, 0});
    ASSERT_EQ(s.calendar.size(), 2922u);
    EXPECT_EQ(s.calendar.front().time, 1);
    EXPECT_EQ(s.calendar.back().time, 2922);
    EXPECT_EQ(s.day, 2453462 + 2923);
    EXPECT_EQ(s.need_save, 1);
}

TEST(MenuGameState, CarsFillFreeSlotsButNotThoseOfUnknownCars) {
    GameState s;
    GarageEntry car;
    car.label = "a";
    for (int i = 0; i < 3; ++i) ASSERT_EQ(s.add_car(car), i);
    s.garage[0].used = 0;
    s.garage[0].unknown_code = 77; // kept for the save
    s.garage[1].used = 0;
    car.label = "b";
    // Slot 0 is unused too, but its unknown code reserves it, so the car goes to slot 1. With no
    // other free slot, the next car is appended at 3.
    EXPECT_EQ(s.add_car(car), 1);
    EXPECT_EQ(s.garage[1].label, "b");
    EXPECT_EQ(s.garage[1].used, 1);
    EXPECT_EQ(s.garage[0].unknown_code, 77);
    EXPECT_EQ(s.add_car(car), 3);
    // Four entries exist by now, but the unused slot 0 isn't counted.
    EXPECT_EQ(s.garage_count(), 3);
    while (s.garage.size() < 1000) ASSERT_GE(s.add_car(car), 0);
    // The garage stops at 1000 entries, and the reserved slot 0 isn't given up even then.
    EXPECT_EQ(s.add_car(car), -1);
    EXPECT_EQ(s.garage.size(), 1000u);
}

TEST(MenuGameState, RaceEquipmentTakesTheChosenSheetWithinBounds) {
    GameState s;
    GarageEntry car;
    car.has_record = 1;
    for (std::uint8_t sheet = 0; sheet < 3; ++sheet) car.record.sheets[sheet][300] = static_cast<std::uint8_t>(10 + sheet);
    car.record.set_condition(1, 0.5f);
    ASSERT_EQ(s.add_car(car), 0);
    const sim::Equipment fresh;
    // Selectors outside 0 to 2 are clamped to the nearest sheet: 7 takes sheet 2 with its marker
    // 12, and -3 takes sheet 0 with 10.
    for (const auto& [selector, expected] : {std::pair{7, 12}, {-3, 10}, {1, 11}}) {
        s.garage[0].record.selector = selector;
        const auto e = menu::race_equipment(s, 0);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->bytes[300], expected) << selector;
        EXPECT_EQ(e->part(sim::place::grip_front_tire), fresh.part(sim::place::grip_front_tire));
    }
    EXPECT_EQ(menu::race_condition(s, 0)->at(20), 1);
    // Asking for the race condition leaves the condition stored in the garage untouched.
    EXPECT_EQ(s.garage[0].record.condition(1), 0.5f);
    // With one car in the garage, index 1 is the first one past the end.
    for (const std::int32_t bad : {-1, 1, 1000}) EXPECT_FALSE(menu::race_equipment(s, bad)) << bad;
    s.garage[0].has_record = 0;
    EXPECT_FALSE(menu::race_condition(s, 0));
}

TEST(MenuGameState, ACarRecordHoldsDefaultSheets) {
    const menu::CarRecord r;
    const sim::Equipment e;
    for (const auto& sheet : r.sheets) EXPECT_EQ(std::memcmp(sheet.data(), e.bytes.data(), 376), 0);
    for (const std::int64_t w : r.wheels) EXPECT_EQ(w, -1);
    EXPECT_EQ(r.condition_block[20], 1);
    EXPECT_EQ(r.condition(9), 0.0f);
    GameState s;
    menu::CarHandle own;
    // The addresses are compared, not the contents: a handle without a game state must yield its
    // own record, and one with a valid index the garage's record itself, so writes through it
    // reach the garage.
    EXPECT_EQ(own.record(), &own.own_record);
    GarageEntry car;
    car.has_record = 1;
    s.add_car(car);
    menu::CarHandle h{&s, 0, 1};
    EXPECT_EQ(h.record(), &s.garage[0].record);
    // An index past the garage falls back to the handle's own record instead of reading out of
    // bounds.
    h.index = 5;
    EXPECT_EQ(h.record(), &h.own_record);
}

TEST(MenuGameState, EndingASequenceBooksItsDays) {
    GameState s;
    s.sequence_name = "license";
    s.pending_day = 1;
    s.pending_event = {4, 13, 1, 1, 5, 6};
    s.end_race_sequence();
    ASSERT_EQ(s.calendar.size(), 1u);
    // The day is still booked, but as an empty event in place of the pending one.
    EXPECT_EQ(s.calendar.back(), menu::DayEvent{});
    EXPECT_TRUE(s.sequence_name.empty());
    s.pending_day = 1;
    s.pending_event = {4, 2, 1, 1, 5, 6};
    s.end_race_sequence();
    EXPECT_EQ(s.calendar.back(), (menu::DayEvent{4, 2, 1, 1, 5, 6}));
    EXPECT_EQ(s.pending_day, 0);

    // A trial whose best time is the unit's new record.
    const std::int32_t unit = s.course_unit(42, true);
    std::uint32_t best = 61'000;
    // Offset 8 is the time of the unit's first entry. Making it equal to the BestTime value below
    // is what turns the booked result into 13.
    std::memcpy(s.course_units.data() + unit * 568 + 8, &best, 4);
    s.quick_work = std::make_shared<menu::QuickWork>();
    s.quick_work->values["BestTime"] = 61'000;
    s.pending_trial = 1;
    s.pending_trial_course = 42;
    s.end_race_sequence();
    EXPECT_EQ(s.calendar.back(), (menu::DayEvent{8, 15, 13, 1, 61'000, 42}));
    // Without quick work the time is none and the result stays 14.
    s.quick_work.reset();
    // The trial's course is not set again: 42 is still there from the trial before and shows up in
    // the booked event.
    s.pending_trial = 2;
    s.end_race_sequence();
    EXPECT_EQ(s.calendar.back(), (menu::DayEvent{8, 15, 14, 2, 359'999'999, 42}));
    EXPECT_EQ(s.pending_trial, 0);
    // Two pending days and two trials make four: a pending day or trial is cleared once booked, so
    // later calls don't book it again.
    EXPECT_EQ(s.calendar.size(), 4u);
}

TEST(MenuGameState, SuspendingKeepsTheChampionshipAndEndingEmptiesIt) {
    GameState s;
    s.series.name = "cup";
    s.series.session = 3;
    s.series.count = 2;
    s.series.results.push_back({1, 2, 3});
    s.suspend_series(true);
    EXPECT_EQ(s.suspended, 1);
    EXPECT_EQ(s.suspended_racecode, "cup");
    EXPECT_EQ(s.suspended_session, 3);
    // Suspending only copies the name and session aside; the results stay in the series so that it
    // can go on.
    EXPECT_EQ(s.series.results.size(), 1u);
    s.suspend_series(false);
    EXPECT_EQ(s.suspended, 0);
    EXPECT_TRUE(s.series.name.empty());
    EXPECT_EQ(s.series.session, 0);
    EXPECT_EQ(s.series.count, 0);
    EXPECT_TRUE(s.series.results.empty());
    // Zero capacity asks for the storage to be released as well, which clear() on a vector would
    // not do.
    EXPECT_EQ(s.series.results.capacity(), 0u);
}

// Compares a selection of the fields, so equality here says nothing about others such as the day
// or the course records.
bool same(const GameState& a, const GameState& b) {
    return a.garage == b.garage && a.course_units == b.course_units && a.calendar == b.calendar &&
           a.options == b.options && a.license_words == b.license_words && a.play_lists == b.play_lists &&
           a.money == b.money && a.series == b.series && a.available_cars == b.available_cars;
}

TEST(MenuGameState, CopiesAreEqualAndIndependent) {
    GameState s;
    s.option_defaults("us");
    GarageEntry car;
    car.has_record = 1;
    for (int i = 0; i < 1000; ++i) {
        car.label = "car" + std::to_string(i);
        ASSERT_GE(s.add_car(car), 0);
    }
    s.available_cars.insert("x");
    GameState copy(s);
    EXPECT_TRUE(same(copy, s));
    GameState assigned;
    assigned = s;
    EXPECT_TRUE(same(assigned, s));
    // Each change hits a different container, in one copy or the other, so storage shared with the
    // source would show up in the checks on s below.
    copy.garage[999].record.sheets[2][5] = 9;
    assigned.course_unit(3, true);
    assigned.options["language"] = 1.5f;
    EXPECT_EQ(s.garage[999].record.sheets[2][5], sim::Equipment().bytes[5]);
    // Looked up without insert, so that the question itself can't add the unit to s.
    EXPECT_EQ(s.course_unit(3, false), -1);
    EXPECT_EQ(s.option_text("language"), "US");
    EXPECT_FALSE(same(copy, s));
}

} // namespace
} // namespace kelv::test

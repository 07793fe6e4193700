/*
 * Tests the calendar that the menu scripts see, from its installation on the game object to its
 * date arithmetic. A test builds its own RecordsKit, calls methods on the calendar object through
 * it and then looks at the game state behind: the current day number, the log of day events and
 * the save flag. Booking an event stores it for the current day and moves on to the next, so an
 * event just booked is read back under day - 1. The static date functions are called through the
 * script machine, and are compared with fixed values and with Python's datetime.
 */
#include "game/menu/object.h"
#include "game/menu_cars/day_time.h"
#include "game/menu_race/records.h"
#include "tests/game/menu_race/records_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kelv::test {
namespace {

using menu::DayEvent;
using script::Kind;
using script::Value;

constexpr std::int64_t kCarA = 1;                        // GENERIC_CAR id 1
// A code holds the category in its upper 32 bits and the id in the lower 32. The ll suffix
// matters, because shifting a 32-bit int by 32 is undefined in C++.
constexpr std::int64_t kWheelSnow = (29ll << 32) | 7;    // WHEEL id 7
constexpr std::int64_t kWingGt = (30ll << 32) | 3;       // WING id 3
constexpr std::int64_t kCourseA = (34ll << 32) | 1;      // COURSE id 1
// Stored when a run is booked without a usable time, and read back as dashes. Times are in
// milliseconds, so this is one short of 100 hours: 100 x 3,600,000 = 360,000,000.
constexpr std::int32_t kNoTime = 359'999'999;

// Gives the code a booking is expected to store for a race label: category 35 and 100 plus the
// label's place in the list, so the label at index 2 gets id 102. An unknown label gives -1, which
// is also what a booking stores for a name it can't find.
std::int64_t race_code(const std::string& label) {
    const auto labels = record_race_labels();
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == label) return (35ll << 32) | static_cast<std::int64_t>(100 + i);
    return -1;
}

TEST(RecordInstaller, PutsTheNineMembersAndTheClassAnswersTheCalendar) {
    RecordsKit k;
    const std::pair<const char*, const char*> members[] = {
        {"calendar", "MCalendar"},          {"race_record", "MRaceRecord"},   {"license_record", "MLicenseRecord"},
        {"course_record", "MCourseRecord"}, {"machine_record", "MCourseRecord"}, {"present", "MPresent"},
        {"used_car", "MUsedCar"},           {"favorite_car", "MFavorite"},    {"favorite_course", "MFavorite"}};
    for (const auto& [name, cls] : members) {
        // The pointer is null when the member holds no menu object, so the ASSERT has to come
        // before class_name is read.
        const menu::Object* object = menu::object_of(k.member(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->class_name, cls) << name;
    }
    // Two pairs of members share a class but must be separate objects, or writing to one would
    // change the other.
    EXPECT_NE(k.member("favorite_car").heap, k.member("favorite_course").heap);
    EXPECT_NE(k.member("course_record").heap, k.member("machine_record").heap);

    // A disc script asks the class (in the module "menu", where the game object was made)
    // for the calendar and a week day.
    k.kit.add_script("probe", R"(
VARIABLE_PUSH main record 0
EVAL
VARIABLE_PUSH main menu MCalendar 1
EVAL
CALL 0
VARIABLE_PUSH main game 2
EVAL
ATTRIBUTE_PUSH calendar
EVAL
BINARY_OPERATOR ==
VARIABLE_PUSH main menu MCalendar 1
EVAL
ATTRIBUTE_PUSH dayToWeekDay
INT_CONST 2453462
CALL 1
VARIABLE_PUSH main game 2
EVAL
ATTRIBUTE_PUSH calendar
EVAL
ATTRIBUTE_PUSH today
EVAL
CALL 3
POP
)");
    std::vector<std::string> log;
    // The recorder must exist before the probe is loaded, as the script looks it up and calls it
    // while it runs.
    define_recorder(*k.rt, "record", log);
    k.rt->vm().require("probe");
    ASSERT_EQ(log.size(), 1u);
    // The first value is 1 because calling the class returns the very object stored as
    // game.calendar, and the second is the week day 6, Saturday. The third argument is the array
    // for today, whose printed form is left out of the comparison.
    EXPECT_EQ(log[0].substr(0, 4), "1 6 ");
}

TEST(RecordInstaller, WithoutServicesAddsNothing) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    menu::Object game("MGame");
    // With no services to work on, the installer must leave the game object untouched rather than
    // add members that could not answer.
    menu::install_records(*rt, game, nullptr);
    EXPECT_TRUE(game.members.empty());
}

TEST(Calendar, ANewGameStartsOnSaturdayTheSecondOfApril) {
    RecordsKit k;
    EXPECT_EQ(shown(k.get(k.member("calendar"), "today")), "[i:2005, i:4, i:2]");
    EXPECT_EQ(shown(k.call("calendar", "getElapsedDate")), "i:0");
    EXPECT_EQ(shown(k.call("calendar", "getElapsedWeek")), "i:0");
    // Assigning to today from a script must not move the game's day, which changes through the
    // bookings.
    k.put(k.member("calendar"), "today", I(5));
    EXPECT_EQ(k.state().day, 2'453'462);
}

TEST(Calendar, ElapsedDaysAndWeeks) {
    RecordsKit k;
    for (int i = 0; i < 10; ++i) k.call("calendar", "incDate");
    EXPECT_EQ(shown(k.get(k.member("calendar"), "today")), "[i:2005, i:4, i:12]");
    // A count of 1 or more gives the remainder of the elapsed days, here 10 % 7 = 3, and a float
    // is first cut to a whole number, so 7.9 acts as 7. Zero, negative numbers, text, nil and a
    // missing argument give the plain count of 10, which also avoids a division by zero.
    const std::pair<std::vector<Value>, std::int32_t> dates[] = {
        {{I(7)}, 3}, {{F(7.9f)}, 3}, {{I(0)}, 10}, {{S("7")}, 10}, {{I(-3)}, 10}, {{}, 10}, {{Value()}, 10}, {{I(1)}, 0}};
    for (const auto& [a, expected] : dates) EXPECT_EQ(k.call("calendar", "getElapsedDate", a).integer, expected);
    // Without an argument the result is the whole weeks, 10 / 7 = 1. With one, that week number is
    // itself reduced, 1 % 1 = 0.
    EXPECT_EQ(k.call("calendar", "getElapsedWeek").integer, 1);
    EXPECT_EQ(k.call("calendar", "getElapsedWeek", {I(1)}).integer, 0);
    // A game state from before the first day counts back with the sign of the count.
    k.state().day = 2'453'462 - 10;
    // Division cuts towards zero, as in C++: -10 % 7 = -3 and -10 / 7 = -1. Rounding down would
    // give 4 and -2 instead.
    EXPECT_EQ(k.call("calendar", "getElapsedDate", {I(7)}).integer, -3);
    EXPECT_EQ(k.call("calendar", "getElapsedWeek").integer, -1);
}

// One call to a calendar method and the event it must leave in the log. The name becomes part of
// the test's name, so GoogleTest accepts only letters, digits and underscores in it, without
// repeats.
struct Booking {
    const char* name;
    std::string method;
    std::vector<Value> args;
    DayEvent stored;
};

class CalendarBooking : public testing::TestWithParam<Booking> {};

// Holds for incDate as well: it logs an empty event, so the log has an entry for a day on which
// nothing happened and stays in step with the day number.
TEST_P(CalendarBooking, StoresTheEventAndAdvancesTheDay) {
    const Booking& b = GetParam();
    RecordsKit k;
    // Cleared first, so that the 1 found at the end can only come from the booking.
    k.state().need_save = 0;
    EXPECT_EQ(k.call("calendar", b.method, b.args).kind, Kind::nil);
    ASSERT_EQ(k.state().calendar.size(), 1u);
    const DayEvent& e = k.state().calendar.back();
    EXPECT_EQ(e.kind, b.stored.kind);
    EXPECT_EQ(e.sub_kind, b.stored.sub_kind);
    EXPECT_EQ(e.result, b.stored.result);
    EXPECT_EQ(e.detail, b.stored.detail);
    EXPECT_EQ(e.time, b.stored.time);
    EXPECT_EQ(e.code, b.stored.code);
    EXPECT_EQ(k.state().day, 2'453'463);
    EXPECT_EQ(k.state().need_save, 1);
}

const std::string kRace = "event_1";

// Numbers are cut to the bits of their field: a race medal of 25 (0x19) keeps 9, and a mission
// result of 300 (0x12C) keeps 0x2C = 44. Sale amounts are limited to 0 to 65535 instead, then
// split into low and high byte, so 0x1234 is stored as 0x34 and 0x12. Names must match in case:
// "Gold" is unknown and stores 15, as a missing medal does, while a missing result stores 14.
// Times must be numbers, are cut to whole milliseconds and stop at INT_MAX; the text "9" counts as
// no time.
INSTANTIATE_TEST_SUITE_P(
    Calls, CalendarBooking,
    testing::Values(
        Booking{"buy", "putBuyCarEvent", {S("car_a"), I(3)}, {1, 3, 1, 0, 0, kCarA}},
        Booking{"buy_new", "putBuyNewCarEvent", {S("car_a"), I(3)}, {1, 3, 1, 0, 0, kCarA}},
        Booking{"buy_used_low_bits", "putBuyUsedCarEvent", {S("car_a"), I(259)}, {1, 3, 2, 0, 0, kCarA}},
        Booking{"trade_no_paint", "putBuyTradeCarEvent", {S("car_a")}, {1, 0, 3, 0, 0, kCarA}},
        Booking{"present_unknown", "putPresentCarEvent", {S("no_car"), F(2.9f)}, {1, 2, 4, 0, 0, -1}},
        Booking{"car_not_text", "putBuyCarEvent", {I(1), S("x")}, {1, 0, 1, 0, 0, -1}},
        Booking{"sell_clamped_high", "putSellCarEvent", {S("car_a"), I(3), I(70000)}, {2, 3, 0xFF, 0xFF, 0, kCarA}},
        Booking{"sell_clamped_low", "putSellCarEvent", {S("car_a"), I(3), I(-5)}, {2, 3, 0, 0, 0, kCarA}},
        Booking{"sell_amount", "putSellCarEvent", {S("car_a"), I(1), I(0x1234)}, {2, 1, 0x34, 0x12, 0, kCarA}},
        Booking{"sell_car_only", "putSellCarEvent", {S("car_a")}, {2, 0, 0, 0, 0, kCarA}},
        Booking{"race_medal_note", "putRunRaceEvent", {S(kRace), S("gold"), S("license_0b")},
                {3, 9, 8, 0, kNoTime, race_code(kRace)}},
        Booking{"race_low_bits", "putRunRaceEvent", {S(kRace), I(25), S("new_record_time"), I(83456)},
                {3, 9, 13, 0, 83456, race_code(kRace)}},
        Booking{"license_case", "putRunLicenseEvent", {S("l0b0001"), S("Gold"), Value(), F(1234.9f)},
                {4, 15, 14, 0, 1234, race_code("l0b0001")}},
        Booking{"mission_odd_kinds", "putRunMissionEvent", {S("l0m0002"), I(3), I(300), S("9")},
                {5, 3, 44, 0, kNoTime, race_code("l0m0002")}},
        Booking{"mission_saturated_time", "putRunMissionEvent", {S("l0m0002"), I(3), I(1), F(1e30f)},
                {5, 3, 1, 0, INT_MAX, race_code("l0m0002")}},
        Booking{"race_none", "putRunRaceEvent", {}, {3, 15, 14, 0, kNoTime, -1}},
        Booking{"wheel_name", "putBuyWheelEvent", {S("wheel_snow"), S("SNOW")}, {6, 4, 0, 0, 0, kWheelSnow}},
        Booking{"wheel_float_text", "putBuyWheelEvent", {S("wheel_snow"), F(2.7f), I(9)}, {6, 0, 9, 0, 0, kWheelSnow}},
        Booking{"wheel_low_bits", "putBuyWheelEvent", {S("wheel_snow"), I(260)}, {6, 4, 0, 0, 0, kWheelSnow}},
        Booking{"wing", "putBuyWingEvent", {S("wing_gt")}, {7, 0, 0, 0, 0, kWingGt}},
        Booking{"course", "putRunCourseEvent", {S("course_a"), S("TIME_TRIAL"), S("silver"), S("3"), I(5000)},
                {8, 10, 2, 7, 5000, kCourseA}},
        Booking{"course_kind_number", "putRunCourseEvent", {S("course_a"), I(6)}, {8, 15, 14, 6, kNoTime, kCourseA}},
        Booking{"free_run", "putRunFreeRunEvent", {S("course_a"), S("red"), Value(), I(99)}, {8, 12, 14, 1, 99, kCourseA}},
        Booking{"no_event", "incDate", {I(4)}, {}}),
    [](const testing::TestParamInfo<Booking>& info) { return info.param.name; });

TEST(Calendar, EventsReadBackAsTheirNames) {
    RecordsKit k;
    // Small results are stored from zero but shown from one, so 0 reads as "1" and 3 as "4". The
    // time 3723004 splits into 3,600,000 + 120,000 + 3,004, one hour, two minutes and 3.004
    // seconds, and a negative time reads as dashes. A number without a name gives an empty text.
    // An unknown wheel also reads as an empty text, but an unknown wing as nil, and scripts have
    // to cope with both.
    const std::pair<std::pair<std::string, std::vector<Value>>, std::string> cases[] = {
        {{"putBuyCarEvent", {S("car_a"), I(3)}}, "[s:GET_CAR, s:car_a, i:3, s:BUY_NEW]"},
        {{"putPresentCarEvent", {S("car_a")}}, "[s:GET_CAR, s:car_a, i:0, s:GET_PRESENT]"},
        {{"putSellCarEvent", {S("car_a"), I(3), I(70000)}}, "[s:SELL_CAR, s:car_a, i:3, i:65535]"},
        {{"putRunRaceEvent", {S(kRace), S("gold"), S("license_0b")}},
         "[s:RUN_RACE, s:event_1, s:gold, s:license_0b, s:--'--.---]"},
        {{"putRunLicenseEvent", {S("usl0a0003"), I(0), I(3), I(3723004)}},
         "[s:RUN_LICENSE, s:usl0a0003, s:1, s:4, s:1:02'03.004]"},
        {{"putRunMissionEvent", {S("l0m0001"), I(13), I(99), I(-1)}},
         "[s:RUN_MISSION, s:l0m0001, s:failed, s:, s:--'--.---]"},
        {{"putBuyWheelEvent", {S("wheel_snow"), S("DIRT"), I(2)}}, "[s:BUY_WHEEL, s:wheel_snow, s:DIRT, i:2]"},
        {{"putBuyWheelEvent", {S("no_wheel"), I(200)}}, "[s:BUY_WHEEL, s:, s:, i:0]"},
        {{"putBuyWingEvent", {S("wing_gt")}}, "[s:BUY_WING, s:wing_gt]"},
        {{"putBuyWingEvent", {S("no_wing")}}, "[s:BUY_WING, nil]"},
        {{"putRunCourseEvent", {S("course_a"), S("TIME_TRIAL"), S("silver"), S("3"), I(5000)}},
         "[s:RUN_COURSE, s:course_a, s:TIME_TRIAL, s:silver, s:3, s:0'05.000]"},
        {{"putRunCourseEvent", {S("course_a"), I(9), I(7), I(15)}},
         "[s:RUN_COURSE, s:course_a, s:, s:8, s:, s:--'--.---]"},
        {{"incDate", {}}, "[s:NO_EVENT]"},
    };
    for (const auto& [call, expected] : cases) {
        k.call("calendar", call.first, call.second);
        // The booking has already moved the day on, so the event belongs to the day before the
        // current one.
        const menu::CalendarDate y = menu::day_to_date(static_cast<std::uint32_t>(k.state().day - 1));
        EXPECT_EQ(shown(k.call("calendar", "getEvent", {I(y.year), I(y.month), I(y.day)})), expected) << call.first;
    }
    // A type the natives never write, from a save.
    k.state().put_day(DayEvent{9, 1, 2, 3, 4, 5});
    const menu::CalendarDate y = menu::day_to_date(static_cast<std::uint32_t>(k.state().day - 1));
    // put_day() moves the day on by itself. Had it not, this lookup would find the NO_EVENT of the
    // last case above.
    EXPECT_EQ(shown(k.call("calendar", "getEvent", {I(y.year), I(y.month), I(y.day)})), "[s:]");
}

TEST(Calendar, TheDayLogKeepsTheLast2922Days) {
    RecordsKit k;
    // The loop index is sold as the amount, which marks each day with its own number. It stays
    // below 65535, so no two days are made equal by the limit on amounts.
    for (std::int32_t i = 0; i < 2923; ++i) k.call("calendar", "putSellCarEvent", {S("car_a"), I(0), I(i)});
    // One booking more than the log can hold: the oldest entry goes, while the day number still
    // counts all 2923.
    ASSERT_EQ(k.state().calendar.size(), 2922u);
    EXPECT_EQ(k.state().day, 2'453'462 + 2923);
    const auto event = [&k](std::vector<Value> date) { return shown(k.call("calendar", "getEvent", std::move(date))); };
    EXPECT_EQ(event({I(2005), I(4), I(2)}), "nil"); // the first day, dropped
    // The amount 1 shows that the second booking is now the oldest one kept, and that dropping the
    // first did not shift the others to wrong dates.
    EXPECT_EQ(event({I(2005), I(4), I(3)}), "[s:SELL_CAR, s:car_a, i:0, i:1]");
    // The same day through a month that carries into the year.
    EXPECT_EQ(event({I(2004), I(16), I(3)}), "[s:SELL_CAR, s:car_a, i:0, i:1]");
    const menu::CalendarDate today = menu::day_to_date(static_cast<std::uint32_t>(k.state().day));
    const menu::CalendarDate yesterday = menu::day_to_date(static_cast<std::uint32_t>(k.state().day - 1));
    // Today has no entry until something is booked, so the newest readable day is yesterday, with
    // the last index, 2922.
    EXPECT_EQ(event({I(today.year), I(today.month), I(today.day)}), "nil");
    EXPECT_EQ(event({I(today.year + 1), I(today.month), I(today.day)}), "nil");
    EXPECT_EQ(event({I(yesterday.year), I(yesterday.month), I(yesterday.day)}), "[s:SELL_CAR, s:car_a, i:0, i:2922]");
    // Extreme dates saturate instead of wrapping into the kept log.
    EXPECT_EQ(event({I(INT_MAX), I(today.month), I(today.day)}), "nil");
    EXPECT_EQ(event({F(1e30f), F(-1e30f), F(1e30f)}), "nil");
    EXPECT_EQ(event({I(INT_MIN), I(INT_MIN), I(INT_MIN)}), "nil");
    // A date whose day number lies 2^32 days after yesterday's: wrapped to 32 bits it would
    // name yesterday.
    const std::int32_t far_year = 11'760'000;
    // Day 0 of January is the day before the year starts, so adding far_day to it lands exactly on
    // the wanted number. The year is chosen close enough to leave roughly 450,000 days, which fits
    // the 32-bit day argument.
    const std::int64_t far_day = static_cast<std::int64_t>(k.state().day - 1) + (1ll << 32) - menu::day_number(far_year, 1, 0);
    // Confirms that the trap works: the 32-bit function really does return yesterday's number for
    // this date. Only then does the nil below prove that getEvent doesn't compare wrapped numbers.
    ASSERT_EQ(menu::date_to_day(far_year, 1, static_cast<std::int32_t>(far_day)), static_cast<std::uint32_t>(k.state().day - 1));
    EXPECT_EQ(event({I(far_year), I(1), I(static_cast<std::int32_t>(far_day))}), "nil");
    EXPECT_EQ(event({}), "nil");
}

TEST(Calendar, StaticDateFunctions) {
    RecordsKit k;
    // These functions belong to the class, so they are looked up by their full name and called
    // without a calendar object.
    const auto statics = [&k](const std::string& name, std::vector<Value> args) {
        return shown(k.rt->vm().call(k.rt->vm().lookup("menu::MCalendar::" + name), args));
    };
    // The week day is (day + 2) modulo 7 with Sunday as 0: 2453462 gives 6 and -2 gives 0. Text
    // counts as day 0 and so gives 2, whatever number it spells. Game days count from 2453462, so
    // 2453472 is game day 10. Near the ends of the 32-bit range the conversion stops at the limit
    // instead of wrapping round. Year 0 comes directly before year 1, which makes 1721424 the 31st
    // of December of year 0.
    const std::pair<std::pair<std::string, std::vector<Value>>, std::string> cases[] = {
        {{"dateToDay", {I(2005), I(4), I(2)}}, "i:2453462"},
        {{"dateToDay", {I(2000), I(1), I(1)}}, "i:2451544"},
        {{"dateToDay", {I(2005), F(16.5f), I(2)}}, "i:2453827"}, // 2006-04-02
        {{"dateToDay", {}}, "i:1721027"},                        // 0000-00-00 is (-1)-11-30
        {{"dayToDate", {I(2453462)}}, "[i:2005, i:4, i:2]"},
        {{"dayToDate", {F(2451544.0f)}}, "[i:2000, i:1, i:1]"},
        {{"dayToDate", {I(1721425)}}, "[i:1, i:1, i:1]"},
        {{"dayToDate", {I(1721424)}}, "[i:0, i:12, i:31]"},
        {{"dayToWeekDay", {I(2453462)}}, "i:6"},
        {{"dayToWeekDay", {I(2453463)}}, "i:0"},
        {{"dayToWeekDay", {S("2453463")}}, "i:2"},
        {{"dayToWeekDay", {I(-2)}}, "i:0"},
        {{"dayToGameDay", {I(2453472)}}, "i:10"},
        {{"dayToGameDay", {I(INT_MIN)}}, "i:" + std::to_string(INT_MIN)},
        {{"gameDayToDay", {I(-1)}}, "i:2453461"},
        {{"gameDayToDay", {I(INT_MAX)}}, "i:" + std::to_string(INT_MAX)},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(statics(call.first, call.second), expected) << call.first;
}

TEST(Calendar, DayNumbersAndWeekDaysAgreeWithPython) {
    // Without Python on the machine there is nothing to compare with, so the test ends early.
    if (!require_program("python3")) return;
    RecordsKit k;
    TempDir dir;
    const std::string out = (dir.path() / "days.txt").string();
    // Python's ordinal 1 is the first of January of year 1, which is day 1721425 here, hence the
    // offset of 1721424. Its isoweekday() runs from 1 for Monday to 7 for Sunday, and % 7 turns
    // Sunday into 0 as the calendar has it.
    const std::string script = "import datetime\n"
                               "with open('" + out + "', 'w') as f:\n"
                               "    for o in range(datetime.date(2000, 1, 1).toordinal(), datetime.date(2030, 12, 31).toordinal() + 1):\n"
                               "        n = o + 1721424\n"
                               "        d = datetime.date.fromordinal(n - 1721424)\n"
                               "        f.write(f'{n} {d.year} {d.month} {d.day} {d.isoweekday() % 7}\\n')\n";
    const std::string py = (dir.path() / "days.py").string();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before Python is started on it.
    std::ofstream(py) << script;
    ASSERT_EQ(std::system(("python3 '" + py + "'").c_str()), 0);
    script::Vm& vm = k.rt->vm();
    // Looked up once, outside the loop, because the three functions are called for thousands of
    // days.
    const Value to_date = vm.lookup("menu::MCalendar::dayToDate");
    const Value week_day = vm.lookup("menu::MCalendar::dayToWeekDay");
    const Value to_day = vm.lookup("menu::MCalendar::dateToDay");
    std::ifstream in(out);
    std::int32_t n = 0, y = 0, m = 0, d = 0, w = 0;
    std::size_t checked = 0;
    while (in >> n >> y >> m >> d >> w) {
        const std::vector<Value> day{I(n)};
        // ASSERT rather than EXPECT: the first wrong day ends the test, where a shifted calendar
        // would otherwise report thousands of failures.
        ASSERT_EQ(shown(vm.call(to_date, day)), shown(Value::array({I(y), I(m), I(d)}))) << n;
        ASSERT_EQ(vm.call(week_day, day).integer, w) << n;
        const std::vector<Value> date{I(y), I(m), I(d)};
        ASSERT_EQ(vm.call(to_day, date).integer, n) << n;
        ++checked;
    }
    // The loop also stops quietly on an empty or damaged file, so the count is what proves that
    // the whole range was compared: 31 years x 365 = 11,315, plus 8 leap days from 2000 to 2028.
    EXPECT_EQ(checked, 11'323u);
}

} // namespace
} // namespace kelv::test

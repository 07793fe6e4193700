// Booking a finished race into the player's game: prizes, counters, unit words, the
// championship table, records, distances, the B-Vex book and the day, through the
// Runtime's race_finished over the installed natives.

#include "game/menu_cars/course_units.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_race/race_booking.h"
#include "game/menu_race/records.h"
#include "game/session/bvex.h"
#include "game/session/race_result.h"
#include "tests/game/menu_race/race_data_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace kelv::test {
namespace {

using menu::RaceResult;

// A row of 64 bytes with six 16-bit prizes at 32 to 43, the grand prize at 44 and the slot byte at
// 16. Amounts are in hundreds: first = 50 pays 5000 for a win and, being 50 + 5, 5500 for sixth
// place.
DbBytes prize_row(std::uint16_t first, std::int16_t grand, std::uint8_t slot = 0) {
    DbBytes r(64, 0);
    for (std::size_t p = 0; p < 6; ++p) row_put16(r, 32 + 2 * p, static_cast<std::uint16_t>(first + p));
    row_put16(r, 44, static_cast<std::uint16_t>(grand));
    r[16] = slot;
    return r;
}

// A licence test's row in the Forelap edition's own layout (read converted): gold 1'00.000,
// silver 1'10.000, bronze 1'20.000 in minutes and seconds at 92 to 97 (their milliseconds at
// 12 to 17 zero); byte 34 (the converted 62) 0, so the points run between the medal times.
DbBytes forelap_licence_row() {
    DbBytes r(160, 0);
    // One minute each and 0, 10 and 20 seconds: m = 2 writes 1 at byte 96 and 20 at byte 97.
    for (std::size_t m = 0; m < 3; ++m) {
        r[92 + 2 * m] = 1;
        r[93 + 2 * m] = static_cast<std::uint8_t>(10 * m);
    }
    return r;
}

// A started race kit with the races, point table and services that booking needs. Tests set up the
// game state, call book and then look at the state, the quick-menu record and the day list.
struct BookingKit {
    RaceKit k;

    // `forelap`: the database is the Forelap edition's (its folder, its race row layout).
    // `family`: the label under which the RACE table holds the family race.
    explicit BookingKit(std::uint32_t row_bytes = 160, bool natives = true, bool forelap = false,
                        const std::string& family = "family")
        : k(!forelap) {
        // Folder, row size and races are set before start(), while the kit is still only a
        // description of the database.
        if (forelap) k.db.folder = "specdb/VX4_FORELAP/";
        k.db.race_row_bytes = row_bytes;
        k.db.races.push_back({"race_win", prize_row(50, 0)});
        k.db.races.push_back({"mis_one", prize_row(7, 0)});
        k.db.races.push_back({family, prize_row(9, 0)});
        k.db.races.push_back({"mt400_testcourse", prize_row(0, 0, 5)});
        k.db.races.push_back({"mt400_lasvegas", prize_row(0, 0, 5)});
        k.db.races.push_back({"mt1000", prize_row(0, 0, 6)});
        k.db.races.push_back({"mtspeed", prize_row(0, 0, 7)});
        // The two series rows differ in their grand prize, 80 and 90, and the three rounds carry
        // 90 themselves, which shows whose amount is paid.
        k.db.races.push_back({"cup0300", prize_row(0, 80)});
        k.db.races.push_back({"cup_r1", prize_row(20, 90)});
        k.db.races.push_back({"cup_r2", prize_row(20, 90)});
        k.db.races.push_back({"cup_r3", prize_row(20, 90)});
        k.db.races.push_back({"cup0400", prize_row(0, 90)});
        if (forelap) {
            // The licence rows the kit already has are replaced by ones with known medal times, so
            // that points can be worked out by hand. l0p0003 is added as a test that has no unit
            // in the licence record.
            for (RaceDataRace& race : k.db.races)
                if (race.label == "l0a0004" || race.label == "usl0b0004") race.row = forelap_licence_row();
            k.db.races.push_back({"l0p0003", forelap_licence_row()});
        }
        k.start(natives);
        // Without natives the setup stops here, before the database and the services are asked
        // for.
        if (!natives) return;
        menu::install_fallback_world(*k.rt);
        FakeProgram program;
        put_reference_tables(program, 219); // points 10, 6, 4, 3, 2, 1
        k.database().program = test_program(program.image());
        // A fixed day, so that nothing booked depends on the clock of the machine.
        menu::services_of(*k.rt)->today = [] { return menu::CalendarDate{2005, 4, 1}; };
    }

    menu::GameState& g() { return k.state(); }
    menu::QuickWork& work() { return k.work(); }
    std::int64_t book(const RaceResult& r) { return k.rt->race_finished(r); }
    // Gives a reference, so tests can preset a unit word as well as read it. An unknown label
    // throws, because -1 cast to an index would reach far outside the array.
    std::uint32_t& word(const std::string& label) {
        const std::int32_t unit = k.database().race_unit(label);
        if (unit < 0) throw std::runtime_error("no unit " + label);
        return g().license_words[static_cast<std::size_t>(unit)];
    }
    std::int64_t code(std::int64_t kind, const std::string& label) { return k.database().code(kind, label); }
};

// The paint is always 1 to 8, even for the odd entries used further down: -1 & 7 is 7, which gives
// 8. A car that did not finish gets the no-time value whatever time was passed.
RaceResult::Finisher car(std::int32_t entry, const std::string& label, std::int32_t time = 60'000, bool done = true) {
    RaceResult::Finisher f;
    f.entry = entry;
    f.car_label = label;
    f.paint = (entry & 7) + 1;
    f.finished = done;
    f.time_ms = done ? time : 359'999'999;
    return f;
}

// A result with eight cars in finishing order, the player being entry 0 in car_a at the given
// place, counted from 0.
RaceResult event(const std::string& label, std::int32_t place, std::int32_t kind = 0) {
    RaceResult r;
    r.kind = kind;
    r.race_label = label;
    r.course_label = "course_dry";
    r.place = place;
    r.time_ms = 90'000 + place;
    // Cars ahead of the player get i + 1 and cars behind get i, so no entry is doubled: place 2
    // gives 1, 2, 0, 3, 4, 5, 6, 7. A place of 1000 gives entries 1 to 8 without a player, and -5
    // gives 0 to 7 with car_b for entry 0.
    for (std::int32_t i = 0; i < 8; ++i) r.finishers.push_back(car(i == place ? 0 : i + (i < place ? 1 : 0), i == place ? "car_a" : "car_b", 90'000 + i));
    return r;
}

// The low 4 bits of a word are its type, bits 4 to 7 the best result and bits 8 to 11 the present
// one; a smaller result is better. So 0x232 with result 5 becomes 0x532: the present result
// changes and the best stays 3. Bits from 12 up are kept.
TEST(UnitResult, WordTypeAndResult) {
    struct Case {
        std::uint32_t word, type, result, expected;
    };
    const Case cases[] = {
        {0x00AB0000u, 2, 3, 0x00AB0332u},     // type 0: low 12 bits set, higher kept
        {0xFFFFF000u, 1, 0x1Fu, 0xFFFFFFF1u}, // only the low 4 bits of the result
        {0x00000552u, 2, 3, 0x00000332u},     // better: both results
        {0x00000232u, 2, 5, 0x00000532u},     // worse: present result only
        {0x00000332u, 2, 3, 0x00000332u},
        {0x00000552u, 3, 0, 0x00000552u},     // other type untouched
        {0x00000554u, 4, 0, 0x00000554u},     // type above 3 untouched
        {0x0000055Fu, 15, 0, 0x0000055Fu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu::unit_result(c.word, c.type, c.result), c.expected) << std::hex << c.word;
}

TEST(RaceBooking, WithoutGameNativesNothingIsBooked) {
    BookingKit b(160, false);
    // A copy taken beforehand, so that money and days can be compared after the call.
    const menu::GameState before = b.g();
    EXPECT_EQ(b.book(event("race_win", 0)), 0);
    EXPECT_EQ(b.g().total_prize_money, before.total_prize_money);
    EXPECT_EQ(b.g().calendar, before.calendar);
}

// A finished place from 0 to 5 counts in slot place + 1, a race not finished in slot 0, and place
// 6 in none. The day's sub_kind is the place, or 15 when not finished.
TEST(RaceBooking, EventsPayCountAndBookTheDay) {
    struct Case {
        std::uint32_t row_bytes;
        std::int32_t place;
        bool finished;
        std::int64_t prize;
        std::size_t counter; // 7: none
        std::uint8_t day_result;
    };
    const Case cases[] = {
        {160, 0, true, 5000, 1, 0}, {44, 0, true, 5000, 1, 0}, {44, 5, true, 5500, 6, 5},
        {160, 6, true, 0, 7, 6},    {40, 0, true, 0, 1, 0},    {160, 2, false, 0, 0, 15},
    };
    for (const Case& c : cases) {
        // A row of 44 bytes ends right after the sixth prize and still pays. One of 40 bytes pays
        // nothing even for a win, although the first prize's two bytes at 32 lie inside it, so the
        // prizes count as a whole or not at all.
        BookingKit b(c.row_bytes);
        RaceResult r = event("race_win", c.place);
        r.finished = c.finished;
        const std::size_t days = b.g().calendar.size();
        EXPECT_EQ(b.book(r), c.prize) << c.row_bytes << " " << c.place;
        EXPECT_EQ(b.g().total_prize_money, c.prize);
        EXPECT_EQ(b.work().get("prize"), c.prize);
        // Checks the other six counters too, since a result may raise one at most.
        for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(b.g().race_counts[i], i == c.counter ? 1u : 0u) << i;
        ASSERT_EQ(b.g().calendar.size(), days + 1);
        const menu::DayEvent& day = b.g().calendar.back();
        EXPECT_EQ(day.kind, 3);
        EXPECT_EQ(day.sub_kind, c.day_result);
        EXPECT_EQ(day.result, 14);
        EXPECT_EQ(day.time, c.finished ? 90'000 + c.place : 359'999'999);
        EXPECT_EQ(day.code, b.code(menu::kKindRace, "race_win"));
        // A race that was not finished still gets its eight rows, but their names are blank.
        ASSERT_EQ(b.work().rows.size(), 8u);
        EXPECT_EQ(b.work().get("numberOfEntries"), 8);
        EXPECT_EQ(b.work().rows[0].name.empty(), !c.finished) << "blank rows when not finished";
        if (c.finished) {
            EXPECT_EQ(b.work().get("playerGridNumber"), c.place);
        }
    }
}

TEST(RaceBooking, AWorsePlaceLeavesTheWordAndABetterOneUpdatesBoth) {
    BookingKit b;
    b.word("race_win") = 0x00000112u; // event, results 1
    b.g().best_rank = 1;
    b.book(event("race_win", 2));
    // Place 2 is worse than the stored 1, so the booking leaves the word as it is, the present
    // result included.
    EXPECT_EQ(b.word("race_win"), 0x00000112u);
    b.book(event("race_win", 0));
    // The win sets both results to 0 and leaves just type 2; best_rank follows.
    EXPECT_EQ(b.word("race_win"), 0x00000002u);
    EXPECT_EQ(b.g().best_rank, 0u);
}

// Here the table holds the label itself. The day then carries the course's code instead of a
// race's, with kind 8 and detail 2.
TEST(RaceBooking, TheFamilyRaceBooksACourseDay) {
    BookingKit b;
    b.book(event("family", 1));
    const menu::DayEvent& day = b.g().calendar.back();
    EXPECT_EQ(day.kind, 8);
    EXPECT_EQ(day.detail, 2);
    EXPECT_EQ(day.code, b.code(menu::kKindCourse, "course_dry"));
}

// The look-up comes first: a "family" race that the table holds under the region's prefix
// is that race, booked as a race day with its prize.
TEST(RaceBooking, AFamilyLabelLookedUpToAPrefixedRaceBooksARaceDay) {
    BookingKit b(160, true, false, "usfamily");
    // Both checks belong to the setup: if the plain label were in the table, the look-up under the
    // prefix would not be tried.
    ASSERT_EQ(b.code(menu::kKindRace, "family"), -1);
    ASSERT_NE(b.code(menu::kKindRace, "usfamily"), -1);
    // The row's prizes start at 9, so second place is 10 hundreds.
    EXPECT_EQ(b.book(event("family", 1)), 1000);
    const menu::DayEvent& day = b.g().calendar.back();
    EXPECT_EQ(day.kind, 3);
    EXPECT_EQ(day.code, b.code(menu::kKindRace, "usfamily"));
    EXPECT_EQ(day.sub_kind, 1u);
    EXPECT_EQ(day.result, 14u);
    EXPECT_EQ(day.detail, 0u);
    EXPECT_EQ(day.time, 90'001);
}

// The score lies in bits 16 to 23 of the unit word and is held at 255, so 300 points read back as
// 255. An event with the same points leaves those bits at 0.
TEST(RaceBooking, BestScoreInBvexModeOnlyForMissions) {
    BookingKit b;
    RaceResult e = event("race_win", 0);
    e.bvex_mode = true;
    e.avex_points = 300;
    b.book(e);
    EXPECT_EQ(b.word("race_win") >> 16, 0u);
    RaceResult m = event("mis_one", 1, 2);
    m.bvex_mode = true;
    m.avex_points = 300;
    // Second place of a row that starts at 7 pays 8 hundreds.
    EXPECT_EQ(b.book(m), 800);
    EXPECT_EQ((b.word("mis_one") >> 16) & 0xFF, 255u);
    // Type 3 for a mission, with place 1 as both best and present result.
    EXPECT_EQ(b.word("mis_one") & 0xFFF, 0x113u);
    const menu::DayEvent& day = b.g().calendar.back();
    EXPECT_EQ(day.kind, 5);
    EXPECT_EQ(day.result, 15) << "a mission's note";
    EXPECT_EQ(b.g().race_counts, (std::array<std::uint32_t, 7>{0, 1, 0, 0, 0, 0, 0})) << "the event only";
}

TEST(RaceBooking, FullEditionLicenceInsertsSlowerTimesButPreparesNoDay) {
    BookingKit b;
    RaceResult r = event("l0a0004", 0, 1);
    r.medal = "silver";
    r.time_ms = 70'000;
    // The time a licence run has to beat for its day to be booked; 70'000 is slower, 50'000
    // further down is faster.
    b.g().pending_best_time = 60'000;
    const std::size_t days = b.g().calendar.size();
    EXPECT_EQ(b.book(r), 0);
    EXPECT_EQ(b.g().calendar.size(), days) << "slower: no day";
    // A silver medal is stored as 0xA in both results, over type 1.
    EXPECT_EQ(b.word("l0a0004") & 0xFFF, 0xAA1u);
    const script::Value unit = b.k.call(b.k.get(b.k.vm().lookup("game"), "license_record"), "getUnit", {S("l0a0004")});
    // The licence record takes the run although its day was dropped, so the two are decided
    // separately.
    EXPECT_EQ(b.k.call(unit, "getRankNum").integer, 1) << "inserted anyway";

    r.time_ms = 50'000;
    b.book(r);
    ASSERT_EQ(b.g().calendar.size(), days + 1);
    EXPECT_EQ(b.g().calendar.back().kind, 4);
    EXPECT_EQ(b.g().calendar.back().sub_kind, 10);
    // The faster run becomes the time that the next one has to beat.
    EXPECT_EQ(b.g().pending_best_time, 50'000u);

    r.time_ms = 40'000;
    // With a licence day pending, the result goes into pending_event and the day list keeps its
    // length.
    b.g().pending_day = 1;
    b.book(r);
    EXPECT_EQ(b.g().calendar.size(), days + 1) << "the pending licence day instead";
    EXPECT_EQ(b.g().pending_event.time, 40'000);
    EXPECT_EQ(b.k.call(unit, "getRankNum").integer, 3);
}

// A disc script's licence object in place of the game's: its `recordResult` hands its seven
// arguments to the native "licence_calls".
const std::string kLicenceProbe = R"(
CLASS_DEFINE LicenceProbe
METHOD_DEFINE recordResult(a, b, c, d, e, f, g)
  VARIABLE_PUSH main licence_calls 7
  EVAL
  VARIABLE_PUSH a 0
  EVAL
  VARIABLE_PUSH b 1
  EVAL
  VARIABLE_PUSH c 2
  EVAL
  VARIABLE_PUSH d 3
  EVAL
  VARIABLE_PUSH e 4
  EVAL
  VARIABLE_PUSH f 5
  EVAL
  VARIABLE_PUSH g 6
  EVAL
  CALL 7
  POP
end
SET_STATE 0
VARIABLE_PUSH main game 0
EVAL
ATTRIBUTE_PUSH license
VARIABLE_PUSH main LicenceProbe 1
EVAL
CALL 0
ASSIGN
POP
)";

// The arguments as `shown` writes them, joined by spaces.
std::string call_line(std::span<const script::Value> args) {
    std::string line;
    for (const script::Value& a : args) line += (line.empty() ? "" : " ") + shown(a);
    return line;
}

// Follows one licence result through the call on the script's licence object, the unit word, the
// day and the licence record. Medals are stored as 9 for gold, 0xA for silver, 0xB for bronze and
// 0xF for none, twice over type 1, so gold is 0x991. No prize is paid.
TEST(RaceBooking, ForelapLicenceTestsReachTheLicenceObjectAndBookTheDay) {
    struct Case {
        const char* label;     // as the race asked
        const char* looked_up; // the database's label
        bool finished;
        const char* medal;
        std::int32_t time;
        const char* call;      // what recordResult gets
        std::uint32_t word;    // the unit word's low 12 bits
        std::int32_t day_time;
        std::int32_t ranked;   // entries in the licence record unit afterwards; -1: the label has none
    };
    // Points between the medal times: gold at 1'01 is (70000 - 61000) x 100 / (70000 - 60000).
    const Case cases[] = {
        {"l0a0004", "l0a0004", true, "NONE", 61'000, "s:l0a0004 s:NONE i:61000 i:0 s:ann i:1 i:2", 0xFF1, 61'000, 0},
        {"l0a0004", "l0a0004", true, "gold", 61'000, "s:l0a0004 s:gold i:61000 i:90 s:ann i:1 i:2", 0x991, 61'000, 1},
        {"l0a0004", "l0a0004", true, "bronze", 75'000, "s:l0a0004 s:bronze i:75000 i:10 s:ann i:1 i:2", 0xBB1, 75'000, 1},
        {"l0a0004", "l0a0004", false, "gold", 61'000, "s:l0a0004 s:NONE i:359999999 i:0 s:ann i:1 i:2", 0xFF1, 359'999'999, 0},
        {"l0a0004", "l0a0004", true, "gold", 0, "s:l0a0004 s:gold i:0 i:700 s:ann i:1 i:2", 0x991, 0, 0},
        {"l0b0004", "usl0b0004", true, "silver", 65'000, "s:l0b0004 s:silver i:65000 i:75 s:ann i:1 i:2", 0xAA1, 65'000, 1},
        {"l0p0003", "l0p0003", true, "gold", 61'000, "s:l0p0003 s:gold i:61000 i:90 s:ann i:1 i:2", 0x991, 61'000, -1},
    };
    // A race not finished reaches the script as NONE with the no-time value and 0 points, whatever
    // medal came with it. Points have no upper limit: gold at time 0 gives 70000 x 100 / 10000 =
    // 700. A time of 0 or no medal leaves the licence record without an entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.medal + " " + std::to_string(c.time));
        BookingKit b(160, true, true);
        ASSERT_TRUE(b.k.database().db->forelap());
        std::vector<std::string> calls;
        // The native is defined before the probe script is loaded, and writes down each call so
        // that number and arguments can be compared.
        b.k.vm().root->define("licence_calls",
                              b.k.vm().native("licence_calls", [&calls](script::Vm&, const script::Value&,
                                                                        std::span<const script::Value> args) {
                                  calls.push_back(call_line(args));
                                  return script::Value{};
                              }));
        b.k.kit.add_script("probe_licence", kLicenceProbe);
        // Loading the script runs its last lines, which put the probe in place of game.license.
        b.k.vm().require("probe_licence");
        RaceResult r = event(c.label, 1, 1);
        r.course_label = "course_wet";               // third in COURSE
        // The player comes second in car_b, so the car number 1 in the expected call shows that
        // the player's car is looked up and not the winner's. Both numbers count from 0, hence 2
        // for the third course.
        r.finishers = {car(1, "car_a"), car(0, "car_b")}; // car_b second in GENERIC_CAR
        r.finished = c.finished;
        r.medal = c.medal;
        r.time_ms = c.time;
        r.licence_name = "ann";
        const std::vector<std::uint8_t> records = b.g().course_records;
        const std::size_t days = b.g().calendar.size();

        EXPECT_EQ(b.book(r), 0);
        // The script gets the label as the race asked for it, l0b0004, while the unit word, the
        // day and the record below use the looked-up usl0b0004.
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        EXPECT_EQ(b.word(c.looked_up) & 0xFFF, c.word) << std::hex << b.word(c.looked_up);
        ASSERT_EQ(b.g().calendar.size(), days + 1) << "the day is booked whatever the result";
        const menu::DayEvent& day = b.g().calendar.back();
        EXPECT_EQ(day.kind, 4);
        // The shift comes before the mask here, so this is the best result's 4 bits: 0x991 gives
        // 9.
        EXPECT_EQ(day.sub_kind, c.word >> 4 & 15);
        EXPECT_EQ(day.result, 14);
        EXPECT_EQ(day.time, c.day_time);
        EXPECT_EQ(day.code, b.code(menu::kKindRace, c.looked_up));
        EXPECT_EQ(b.g().total_prize_money, 0);
        // A test without a unit in the licence record must leave the stored record bytes exactly
        // as they were copied before the booking.
        if (c.ranked < 0) {
            EXPECT_EQ(b.g().course_records, records) << "no licence unit, no entry";
            continue;
        }
        const script::Value unit =
            b.k.call(b.k.get(b.k.vm().lookup("game"), "license_record"), "getUnit", {S(c.looked_up)});
        ASSERT_EQ(unit.kind, script::Kind::object);
        EXPECT_EQ(b.k.call(unit, "getRankNum").integer, c.ranked);
        if (c.ranked > 0) {
            EXPECT_EQ(b.k.call(unit, "getPassCode", {I(0)}).as_string(), "--------") << "no pass code of the race's own";
            EXPECT_EQ(b.k.call(unit, "getResult", {I(0)}).as_string(), c.medal);
        }
    }
}

TEST(RaceBooking, AForelapLicenceDayWaitsWhenTheSequenceHoldsIt) {
    BookingKit b(160, true, true);
    RaceResult r = event("l0a0004", 0, 1);
    r.medal = "gold";
    r.time_ms = 62'000;
    r.pass_code = "12345678";
    // As in the full edition, a pending licence day takes the result into pending_event and
    // nothing is added to the day list.
    b.g().pending_day = 1;
    const std::size_t days = b.g().calendar.size();
    b.book(r);
    EXPECT_EQ(b.g().calendar.size(), days);
    EXPECT_EQ(b.g().pending_event.kind, 4);
    EXPECT_EQ(b.g().pending_event.sub_kind, 9);
    EXPECT_EQ(b.g().pending_event.time, 62'000);
    // The race's own pass code goes into the licence record.
    const script::Value unit = b.k.call(b.k.get(b.k.vm().lookup("game"), "license_record"), "getUnit", {S("l0a0004")});
    EXPECT_EQ(b.k.call(unit, "getPassCode", {I(0)}).as_string(), "12345678");
}

// Points gather per entry and not per finishing place, over three races: the player gets 6 + 10 +
// 3 = 19 and car 3 gets 10 + 3 + 10 = 23.
TEST(RaceBooking, ChampionshipTableRanksAndGrandPrize) {
    BookingKit b;
    const auto race = [&](const std::string& label, std::int32_t place) {
        RaceResult r = event(label, place, 4);
        r.series_label = "cup0300";
        r.finishers.resize(4);
        return r;
    };
    // Race 1: player second behind car 3.
    const std::uint32_t series_word = b.word("cup0300");
    RaceResult r1 = race("cup_r1", 1);
    r1.finishers = {car(3, "car_b"), car(0, "car_a"), car(1, "car_b"), car(2, "car_b")};
    EXPECT_EQ(b.book(r1), 2100);
    EXPECT_EQ(b.g().series.name, "cup0300");
    EXPECT_EQ(b.g().series.count, 3);
    EXPECT_EQ(b.g().series.session, 1);
    ASSERT_EQ(b.g().series.results.size(), 4u);
    EXPECT_EQ(b.g().series.results[0].first, 6);
    // The results are indexed by entry number, so car 3, who won, is at index 3, while the rows of
    // the quick-menu record follow the finishing order.
    EXPECT_EQ(b.g().series.results[3].first, 10);
    EXPECT_EQ(b.g().series.results[3].code, b.code(menu::kKindCar, "car_b"));
    // value is what this race gave and standing the total so far; after the first race the two are
    // equal.
    EXPECT_EQ(b.work().rows[0].value, 10);
    EXPECT_EQ(b.work().rows[0].standing, 10);
    EXPECT_EQ(b.work().rows[1].standing, 6);
    EXPECT_EQ(b.word("cup_r1") & 0xFFF, 0x112u);
    // Race 2: player wins, car 3 fourth (6+10 = 16 against 10+3 = 13).
    RaceResult r2 = race("cup_r2", 0);
    r2.finishers = {car(0, "car_a"), car(1, "car_b"), car(2, "car_b"), car(3, "car_b")};
    EXPECT_EQ(b.book(r2), 2000);
    // Race 3: car 3 wins, player fourth: 19 points against 23.
    RaceResult r3 = race("cup_r3", 3);
    r3.finishers = {car(3, "car_b"), car(1, "car_b"), car(2, "car_b"), car(0, "car_a")};
    EXPECT_EQ(b.book(r3), 2300);
    // Ranks count from 0, so this is second place, and it brings no grand prize.
    EXPECT_EQ(b.work().get("SeriesRank"), 1);
    EXPECT_EQ(b.work().get("GrandPrize"), 0);
    EXPECT_EQ(b.word("cup_r3") & 0xFFF, 0x332u) << "the last race's word in any case";
    EXPECT_EQ(b.word("cup0300"), series_word) << "no champion";
}

TEST(RaceBooking, EqualPointsRankBehindAndAbsentEntrantsTie) {
    BookingKit b;
    RaceResult r = event("cup_r1", 0, 4);
    r.series_label = "cup";
    r.finishers = {car(0, "car_a"), car(1, "car_b"), car(2, "car_b"), car(3, "car_b")};
    // The name equals the result's series label, so the points preset below are kept and not
    // reset.
    b.g().series.name = "cup";
    b.g().series.results = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 7, 0}};
    b.book(r);
    EXPECT_EQ(b.g().series.results[0].first, 10);
    // Entrant 3 had 7 points and gets 3 for fourth place, which equals the player's 10 and is
    // enough to stand ahead.
    EXPECT_EQ(b.g().series.results[3].first, 10);
    EXPECT_EQ(b.work().get("SeriesRank"), 1) << "equal points rank ahead";
    EXPECT_EQ(b.work().get("GrandPrize"), 0);

    BookingKit c;
    RaceResult lost = event("cup_r1", 0, 4);
    lost.series_label = "cup";
    lost.finished = false;
    lost.finishers = {car(1, "car_b"), car(2, "car_b"), car(0, "car_a", 0, false)};
    c.book(lost);
    ASSERT_EQ(c.g().series.results.size(), 3u);
    EXPECT_EQ(c.g().series.results[1].first, 10);
    EXPECT_EQ(c.g().series.results[0].first, 0);
    // Six entrants are ranked even though three took part. The others hold 10, 6, 0, 0 and 0, none
    // below the player's 0, so five stand ahead.
    EXPECT_EQ(c.work().get("SeriesRank"), 5) << "absent entrants at 0 tie with the player's 0";
    EXPECT_EQ(c.g().race_counts[0], 1u);
    EXPECT_EQ(c.g().calendar.back().sub_kind, 15);
}

TEST(RaceBooking, AChampionGetsTheGrandPrize) {
    BookingKit b;
    RaceResult r = event("cup_r1", 0, 4);
    r.series_label = "cup0400"; // a new series resets the entrants
    b.g().series.name = "old";
    b.g().series.results = {{1, 50, 0}, {1, 99, 0}};
    b.g().series.count = 1;
    r.finishers = {car(0, "car_a"), car(1, "car_b")};
    b.g().series.session = 0;
    // Four races in total: make this the last by starting at three.
    b.book(r);
    // A reset gives second place its plain 6 points; with the old 99 kept it would be 105.
    EXPECT_EQ(b.g().series.results[1].first, 6) << "fresh entrants";
    // Three races done, so the next one is the fourth and last, which settles the championship: 20
    // points against 12.
    b.g().series.session = 3;
    b.g().series.results = {{1, 10, 0}, {1, 6, 0}};
    r.race_label = "cup_r2";
    const std::int64_t paid = b.book(r);
    EXPECT_EQ(b.work().get("SeriesRank"), 0);
    EXPECT_EQ(b.work().get("GrandPrize"), 9000);
    // The grand prize of 90 hundreds and the win of cup_r2 at 20 hundreds are paid in one sum.
    EXPECT_EQ(paid, 9000 + 2000);
    EXPECT_EQ(b.g().calendar.back().result, 0) << "a champion's note";
    // The series gets a word like a won event: type 2 with both results 0.
    EXPECT_EQ(b.word("cup0400") & 0xFFF, 0x002u);
}

TEST(RaceBooking, FreeRunsEnterTheCourseRecordsWhenFaster) {
    BookingKit b;
    RaceResult r;
    r.kind = 3;
    r.run_kind = 1;
    r.course_label = "course_dry";
    r.best_lap_ms = 80'000;
    r.time_ms = 80'000;
    r.finishers = {car(0, "car_a")};
    // A best time of 0 means that there is none yet, so the first lap is taken although 80'000 is
    // larger.
    b.work().set("BestTime", 0);
    b.book(r);
    EXPECT_EQ(b.work().get("BestTime"), 80'000);
    const std::int32_t unit = menu::course_record_unit(b.k.database(), b.g(), "course_dry", false);
    ASSERT_GE(unit, 0);
    // A copy of all course records, which the slower lap must leave unchanged to the byte.
    const std::vector<std::uint8_t> after_first = b.g().course_units;
    r.best_lap_ms = 90'000;
    b.book(r);
    EXPECT_EQ(b.work().get("BestTime"), 80'000);
    EXPECT_EQ(b.g().course_units, after_first) << "slower: records alone";
    ASSERT_FALSE(b.g().calendar.empty());
    EXPECT_EQ(b.g().calendar.back().kind, 8);
    // The detail of a course day is here the run kind, 1; the machine test in the season below
    // shows 6 in the same way.
    EXPECT_EQ(b.g().calendar.back().detail, 1);

    // While a course day is pending, the run itself adds nothing to the day list.
    b.g().pending_trial = 1;
    const std::size_t days = b.g().calendar.size();
    b.book(r);
    EXPECT_EQ(b.g().calendar.size(), days) << "left to the pending course day";
}

// A machine test writes to one of four extra course units or to none. Both mt400 races carry the
// same slot byte 5 and still go to units 0 and 3, so the byte alone does not decide. mtspeed needs
// a top speed above the 0 of the other cases.
TEST(RaceBooking, MachineTestSlots) {
    struct Case {
        const char* race;
        float top_speed;
        std::size_t unit; // 4: none
    };
    const Case cases[] = {{"mt1000", 0, 1}, {"mt400_lasvegas", 0, 3}, {"mt400_testcourse", 0, 0},
                          {"mtspeed", 0, 4}, {"mtspeed", 250.5f, 2},   {"race_win", 0, 4}};
    for (const Case& c : cases) {
        BookingKit b;
        b.g().extra_course_units.assign(4 * menu::kCourseUnitSize, 0);
        // The four units are set up as empty records first, so that a change can be seen against a
        // known start.
        for (std::size_t u = 0; u < 4; ++u) menu::fresh_course_unit(b.g().extra_course_units, u * menu::kCourseUnitSize, false);
        const std::vector<std::uint8_t> before = b.g().extra_course_units;
        RaceResult r;
        r.kind = 3;
        r.run_kind = 6;
        r.race_label = c.race;
        r.course_label = "course_dry";
        r.best_lap_ms = 20'000;
        r.top_speed = c.top_speed;
        r.finishers = {car(0, "car_a")};
        b.book(r);
        for (std::size_t u = 0; u < 4; ++u) {
            const auto first = before.begin() + static_cast<std::ptrdiff_t>(u * menu::kCourseUnitSize);
            // Compares each unit with its earlier bytes, so a write to the wrong unit fails as
            // well as a missing one; with 4 as the expected unit, all four must be unchanged.
            const bool same = std::equal(first, first + menu::kCourseUnitSize,
                                         b.g().extra_course_units.begin() + static_cast<std::ptrdiff_t>(u * menu::kCourseUnitSize));
            EXPECT_EQ(same, u != c.unit) << c.race << " unit " << u;
        }
    }
}

TEST(RaceBooking, BvexBookKeptWhenNotStartedFromItOrBelowZero) {
    BookingKit b;
    // A different number in each of the 192 words, so that a value written to the wrong place
    // would show.
    for (std::size_t i = 0; i < 192; ++i) b.g().bvex_driver[i] = static_cast<std::uint16_t>(100 + i);
    const menu::bvex::Block start = b.g().bvex_driver;
    RaceResult r = event("race_win", 0);
    r.bvex_class = 99;
    r.bvex_record = menu::bvex::race_record(start, 7);
    std::array<std::uint8_t, 384> book{};
    std::memcpy(book.data(), start.data(), 384);
    // One changed bit in the book that the run started from is enough: the saved book is kept and
    // a note says why, yet the prize is still paid.
    book[5] ^= 1;
    r.bvex_book = book;
    EXPECT_EQ(b.book(r), 5000) << "the rest is booked";
    EXPECT_EQ(b.g().bvex_driver, start);
    ASSERT_FALSE(b.k.rt->notes().empty());
    EXPECT_EQ(b.k.rt->notes().back(), "B-vex: the run did not start from the saved book, the book kept");

    // The same XOR a second time restores the bit, so from here on the start matches and only the
    // record is at fault.
    book[5] ^= 1;
    r.bvex_book = book;
    auto low = *r.bvex_record;
    low[0] = 0; // 2 x 0 below the book's value
    low[1] = 0;
    r.bvex_record = low;
    b.book(r);
    EXPECT_EQ(b.g().bvex_driver, start);
    EXPECT_EQ(b.k.rt->notes().back(), "B-vex: a doubled change below zero, the book kept");

    auto raised = menu::bvex::race_record(start, 7);
    // A small rise is a change the book accepts.
    raised[2] = static_cast<std::uint8_t>(raised[2] + 10);
    r.bvex_record = raised;
    b.book(r);
    menu::bvex::Block expected = start;
    // The expected book comes from the same write_back applied to a copy. This tests that the
    // booking passes the right arguments; the arithmetic itself is taken as given.
    menu::bvex::write_back(expected, 7, *r.bvex_record, true, 0);
    // Without this, a write_back that did nothing would let the next two checks pass.
    EXPECT_NE(expected, start);
    EXPECT_EQ(b.g().bvex_driver, expected);
    // The race request keeps its own copy of the book, which has to follow so that the next race
    // starts from the new values.
    EXPECT_EQ(b.g().race_request.bvex_experience, expected);
}

TEST(RaceBooking, GarageConditionAndDistances) {
    BookingKit b;
    menu::GarageEntry entry;
    entry.used = 1;
    entry.label = "car_a";
    b.g().garage.assign(2, entry);
    RaceResult r = event("race_win", 0);
    // Slots count from 0, so the second of the two equal garage cars is the one driven.
    r.garage_slot = 1;
    std::array<std::uint8_t, 32> condition{};
    condition.fill(1);
    r.condition = condition;
    r.distance = 1000.75f;
    r.bvex_distance = 0.5f;
    b.book(r);
    EXPECT_EQ(b.g().garage[1].record.condition_block, condition);
    // The B-Vex part is taken off before cutting to whole numbers: 1000.75 - 0.5 = 1000.25 gives
    // 1000, and 0.5 gives 0.
    EXPECT_EQ(b.g().avex_distance, 1000);
    EXPECT_EQ(b.g().bvex_distance, 0);
    const std::uint32_t odometer = menu::record_odometer(b.g().garage[1].record);
    r.condition.reset();
    // A float cannot hold 16'777'217 and rounds it to 16'777'216; a sum done in double precision
    // from an exact value would come out one higher.
    r.distance = 16'777'217.0f; // single precision: 16777216 - 1 = 16777215
    r.bvex_distance = 1.0f;
    b.book(r);
    EXPECT_EQ(b.g().avex_distance, 1000 + 16'777'215);
    EXPECT_EQ(b.g().bvex_distance, 1);
    EXPECT_GT(menu::record_odometer(b.g().garage[1].record), odometer) << "add_distance";
}

// A season on a new game: three events, two licence tests, a three-race championship, a
// free run and a machine test. The days it booked, in order.
std::vector<menu::DayEvent> play_season(BookingKit& b) {
    b.g().new_game();
    // The position after the new game is kept so that days already in the list are left out of
    // what is returned.
    const std::size_t first = b.g().calendar.size();
    b.book(event("race_win", 2));
    b.g().best_rank = 15;
    b.book(event("race_win", 0));
    b.book(event("family", 4));
    for (const std::int32_t time : {65'000, 61'000}) {
        RaceResult l = event("l0a0004", 0, 1);
        l.medal = time < 62'000 ? "gold" : "bronze";
        l.time_ms = time;
        // Set again before each run, so that both 65'000 and 61'000 are faster and each books a
        // day.
        b.g().pending_best_time = 70'000;
        b.book(l);
    }
    for (std::int32_t n = 0; n < 3; ++n) {
        // Places 0, 1 and 0 give the player 10 + 6 + 10 = 26 points against 22 for entry 1, so the
        // season ends with a championship won.
        RaceResult c = event("cup_r" + std::to_string(n + 1), n == 1 ? 1 : 0, 4);
        c.series_label = "cup0300";
        c.finishers.resize(4);
        b.book(c);
    }
    RaceResult run;
    run.kind = 3;
    run.run_kind = 1;
    run.course_label = "course_dry";
    run.best_lap_ms = run.time_ms = 75'000;
    run.distance = 12'000.5f;
    run.finishers = {car(0, "car_a")};
    b.book(run);
    // Copies the free run with its distance of 12'000.5, so the same drive is booked twice.
    RaceResult test = run;
    test.run_kind = 6;
    test.race_label = "mt1000";
    test.best_lap_ms = test.time_ms = 21'000;
    b.book(test);
    return {b.g().calendar.begin() + static_cast<std::ptrdiff_t>(first), b.g().calendar.end()};
}

// The 64-bit FNV-1a hash: XOR a byte, then multiply. Passing the previous result as h chains
// several blocks into one value, so the order of the calls matters.
std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<const std::uint8_t*>(data)[i]) * 0x100000001B3ull;
    return h;
}

TEST(RaceBooking, ASeasonOnANewGameBooksWhatItPlayed) {
    BookingKit b;
    const std::vector<menu::DayEvent> days = play_season(b);
    const menu::GameState& g = b.g();
    // Progress first: every drive that books a day booked one, and money and places counted.
    ASSERT_EQ(days.size(), 10u) << "3 events, 2 licence days, 3 championship races, a free run, a machine test";
    // In playing order: third and first in race_win, fifth in family, then the three rounds. The
    // last 9000 is the 90 in the row of the final round; the series row of cup0300 holds 80.
    EXPECT_EQ(g.total_prize_money, 5200 + 5000 + 1300 + 2000 + 2100 + 2000 + 9000) << "the champion's grand prize";
    // Events and championship rounds count by place, three wins in slot 1. Licence tests, the free
    // run and the machine test count nowhere.
    EXPECT_EQ(g.race_counts, (std::array<std::uint32_t, 7>{0, 3, 1, 1, 0, 1, 0}));
    EXPECT_EQ(g.series.session, 3);
    // Each drive is cut to 12'000 before adding; a sum of the raw distances would give 24'001.
    EXPECT_EQ(g.avex_distance, 24'000) << "the free run and the machine test";
    EXPECT_GE(menu::course_record_unit(b.k.database(), b.g(), "course_dry", false), 0) << "the free run's record";
    // One number over the raw bytes of what the season changed. It also depends on field order,
    // sizes and byte order, so a changed struct needs a new value even when the booking is the
    // same; the checks above tell the two cases apart.
    std::uint64_t h = 0xCBF29CE484222325ull;
    h = fnv(h, &g.total_prize_money, sizeof g.total_prize_money);
    h = fnv(h, g.race_counts.data(), sizeof g.race_counts);
    h = fnv(h, &g.avex_distance, sizeof g.avex_distance);
    h = fnv(h, &g.bvex_distance, sizeof g.bvex_distance);
    h = fnv(h, g.license_words.data(), sizeof g.license_words);
    for (const auto& e : g.series.results) h = fnv(h, &e, sizeof e);
    for (const auto& d : days) h = fnv(h, &d, sizeof d);
    h = fnv(h, g.course_units.data(), g.course_units.size());
    h = fnv(h, g.extra_course_units.data(), g.extra_course_units.size());
    h = fnv(h, &g.pending_best_time, sizeof g.pending_best_time);
    EXPECT_EQ(h, 0x6a48593bca343475ull) << std::hex << h;
}

TEST(RaceBooking, PythonReadsTheBookedDays) {
    if (!require_program("python3")) return;
    BookingKit b;
    const std::vector<menu::DayEvent> days = play_season(b);
    TempDir dir;
    const std::string bin = (dir.path() / "days.bin").string();
    const std::string out = (dir.path() / "days.txt").string();
    {
        // The stream lives in a block of its own, so the file is complete and closed before Python
        // opens it.
        std::ofstream f(bin, std::ios::binary);
        for (const menu::DayEvent& d : days) f.write(reinterpret_cast<const char*>(&d), sizeof d);
    }
    const std::string py = (dir.path() / "days.py").string();
    // This stream is a temporary that closes at the end of the statement, so the script is on disk
    // when it is started.
    std::ofstream(py) << "import struct\n"
                         "data = open('" + bin + "', 'rb').read()\n"
                         "with open('" + out + "', 'w') as f:\n"
                         "    for i in range(0, len(data), 16):\n"
                         "        f.write(' '.join(str(v) for v in struct.unpack('<BBBBiq', data[i:i + 16])) + '\\n')\n";
    ASSERT_EQ(std::system(("python3 '" + py + "'").c_str()), 0);
    std::ifstream in(out);
    // Each line is kind, sub_kind, result, detail, time and code. The format '<BBBBiq' reads four
    // bytes, a 32-bit time and a 64-bit code, 16 bytes without gaps, which is the layout a stored
    // day must keep. The result is 14 except for the champion's last round, where it is 0.
    const std::vector<std::string> expected = {
        "3 2 14 0 90002 " + std::to_string(b.code(menu::kKindRace, "race_win")),
        "3 0 14 0 90000 " + std::to_string(b.code(menu::kKindRace, "race_win")),
        "8 4 14 2 90004 " + std::to_string(b.code(menu::kKindCourse, "course_dry")),
        "4 11 14 0 65000 " + std::to_string(b.code(menu::kKindRace, "l0a0004")),
        "4 9 14 0 61000 " + std::to_string(b.code(menu::kKindRace, "l0a0004")),
        "3 0 14 0 90000 " + std::to_string(b.code(menu::kKindRace, "cup_r1")),
        "3 1 14 0 90001 " + std::to_string(b.code(menu::kKindRace, "cup_r2")),
        "3 0 0 0 90000 " + std::to_string(b.code(menu::kKindRace, "cup_r3")),
        "8 0 14 1 75000 " + std::to_string(b.code(menu::kKindCourse, "course_dry")),
        "8 0 14 6 21000 " + std::to_string(b.code(menu::kKindCourse, "course_dry")),
    };
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

// Combines race kinds, from -1 to 5, with odd places and distances for a race and series that the
// database does not know. Each kind uses one kit for its twelve results, so a state left behind by
// one bad result meets the next.
TEST(RaceBooking, BadResultsAreBookedWithoutHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (std::int32_t kind = -1; kind <= 5; ++kind) {
        BookingKit b;
        for (const std::int32_t place : {-5, 0, 1000})
            for (const float distance : {nan, inf, -inf, 5.0f}) {
                // Emptied each time, so that the last check can tell rows left alone from rows
                // written.
                b.work().rows.clear();
                RaceResult r = event("nowhere_race", place, kind);
                r.series_label = "x";
                r.run_kind = kind == 3 ? 6 : 1;
                // The place doubles as garage slot, so -5 and 1000 point outside the garage.
                r.garage_slot = place;
                r.bvex_class = 99;
                r.distance = distance;
                r.bvex_distance = distance;
                r.top_speed = distance;
                r.time_ms = place == 0 ? 0 : 359'999'999;
                r.best_lap_ms = 1;
                r.bvex_record = menu::bvex::Record{};
                // Entry numbers that cannot be an index into the series results; the list must not
                // grow beyond ten because of them.
                r.finishers.push_back(car(-1, "car_b"));
                r.finishers.push_back(car(INT32_MAX, "car_b"));
                if (place == 1000) r.finishers.clear();
                EXPECT_NO_THROW(b.book(r));
                EXPECT_LE(b.g().series.results.size(), 10u);
                if (place == 1000) {
                    EXPECT_TRUE(b.work().rows.empty()) << "no finishers: rows untouched";
                }
            }
    }
}

} // namespace
} // namespace kelv::test

/*
 * Exercises the editor's changes to licence, event, mission and finish-count records. Two fixtures
 * put a small set of races and texts on a disc, open an editor on it and hand out the raw 32-bit
 * result words and ranking bytes. Tests call a setter, then compare raw values as well as the
 * getters' answers, so a setter and getter that share a wrong layout still fail. In a result word
 * the low four bits are the type, zero meaning no result, and the next four are the result. The
 * last test has a python3 process decode the same data independently.
 */
#include "game/menu_editor/save_editor.h"

#include "tests/game/menu_editor/editor_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kelv::test {
namespace {

using menu::SaveEditor;
using Medal = SaveEditor::Medal;
using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// Each limit is inclusive: 60'000 still earns gold, 60'001 is silver, 80'500 is bronze and 80'501
// earns nothing.
constexpr std::uint32_t kGold = 60'000;
constexpr std::uint32_t kSilver = 70'000;
constexpr std::uint32_t kBronze = 80'500;

// Licences: l0b 1 to 16, l0c 1, lia 1 and 3 (lia 3 without medal times).
struct Licences {
    // Declared before the editor, so the disc is destroyed after the editor that was opened from
    // it.
    CareerDisc disc;
    std::unique_ptr<SaveEditor> editor;

    Licences() {
        disc.add_tests("l0b", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, race_row(kGold, kSilver, kBronze));
        disc.add_tests("l0c", {1}, race_row(kGold, kSilver, kBronze));
        disc.add_tests("lia", {1}, race_row(kGold, kSilver, kBronze));
        disc.add_tests("lia", {3}, race_row(0, 0, 0));
        // The entry ending in 0000 names the licence itself and the others name its tests. Only
        // test 1 has a text here, so the rest show what happens without one.
        disc.texts = {{"LicenseName", {{"l0b0000", "B Licence"}, {"l0b0001", "Test\nOne"}}}};
        editor = disc.open(new_game());
        // A fixed day replaces the native's own answer, so nothing that asks for today depends on
        // when the test runs.
        editor->natives().today = [] { return menu::CalendarDate{2005, 4, 1}; };
    }
    // The reference points into the editor's own list and is good only until that list is rebuilt.
    // An unknown code throws, so a mistyped one ends the test instead of checking another record.
    const SaveEditor::LicenseTest& test(const std::string& code) {
        for (const auto& l : editor->licenses)
            for (const auto& t : l.tests)
                if (t.code == code) return t;
        throw std::runtime_error("no test " + code);
    }
    // Returns a reference, so tests can plant a word as well as read one.
    std::uint32_t& word(const SaveEditor::LicenseTest& t) { return editor->state().license_words[static_cast<std::size_t>(t.unit)]; }
    // A test's block is 504 bytes and starts with ten ranking entries of 44 bytes. Entry 2 of
    // record unit 1 starts at 504 + 88 = 592, and its result byte is at 600.
    std::size_t at(const SaveEditor::LicenseTest& t, std::size_t k) { return static_cast<std::size_t>(t.record_unit) * 504 + 44 * k; }
    // Collects the used entries in stored order without sorting, so a comparison with the result
    // also checks the order the editor left.
    std::vector<std::uint32_t> ranking(const SaveEditor::LicenseTest& t) {
        std::vector<std::uint32_t> times;
        for (std::size_t k = 0; k < 10; ++k) {
            const std::uint32_t time = peek32(editor->state().course_records, at(t, k));
            if (time != kNoTime) times.push_back(time);
        }
        return times;
    }
    // Writes all ten time fields, filling the unused ones with kNoTime so that nothing of an
    // earlier ranking remains. The other bytes of an entry, the result byte included, keep what
    // they had.
    void rank(const SaveEditor::LicenseTest& t, std::vector<std::uint32_t> times) {
        for (std::size_t k = 0; k < 10; ++k) poke32(editor->state().course_records, at(t, k), k < times.size() ? times[k] : kNoTime);
    }
    std::uint8_t result_byte(const SaveEditor::LicenseTest& t, std::size_t k) { return editor->state().course_records[at(t, k) + 8]; }
};

TEST(SaveEditorLicences, TestsWithTheirRecordIndexesAndTimes) {
    Licences l;
    const auto& list = l.editor->licenses;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].code, "l0b");
    EXPECT_EQ(list[0].name, "B Licence");
    ASSERT_EQ(list[0].tests.size(), 16u);
    // The record unit is a position in the ranking block and differs from the unit that indexes
    // the result words. The sixteen l0b tests take 0 to 15, while lia 3 is at 50 and l0c 1 at 80.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(list[0].tests[i].record_unit, static_cast<std::int32_t>(i));
    EXPECT_EQ(list[0].tests[0].name, "Test One");
    EXPECT_EQ(list[0].tests[1].name, "l0b0002");
    // Indexed by medal: none 0, bronze 1, silver 2, gold 3. The medal test below relies on the
    // same order when it looks up a limit.
    EXPECT_EQ(list[0].tests[0].times, (std::array<std::uint32_t, 4>{0, kBronze, kSilver, kGold}));
    // The licences come in the editor's order, not the order they were added to the disc, where
    // l0c went before lia.
    EXPECT_EQ(list[1].code, "lia");
    ASSERT_EQ(list[1].tests.size(), 2u);
    EXPECT_EQ(list[1].tests[0].code, "lia0001");
    EXPECT_EQ(list[1].tests[1].code, "lia0003");
    EXPECT_EQ(list[1].tests[1].record_unit, 50);
    EXPECT_EQ(list[2].code, "l0c");
    EXPECT_EQ(list[2].tests[0].record_unit, 80);
    EXPECT_GE(list[2].tests[0].unit, 0);
}

TEST(SaveEditorLicences, MedalsCleanTheRankingAsTheyAsk) {
    struct Case {
        Medal medal;
        std::vector<std::uint32_t> before, after;
        std::uint8_t inserted_result; // of the entry holding the medal time, 0 when none
    };
    // A medal first drops the times that would earn a better one, limits included: for silver
    // 50'000 and 60'000 go. If a remaining time earns the medal, as 65'000 does, nothing is added;
    // otherwise the limit time itself goes in, as 70'000 does ahead of 72'000. Taking the medal
    // away empties the whole ranking, even of 90'000, which earned none.
    const std::vector<Case> cases = {
        {Medal::gold, {50'000, 65'000}, {50'000, 65'000}, 0},
        {Medal::gold, {61'000}, {kGold, 61'000}, 9},
        {Medal::silver, {50'000, 60'000, 65'000, 75'000}, {65'000, 75'000}, 0},
        {Medal::silver, {55'000, 72'000}, {kSilver, 72'000}, 10},
        {Medal::silver, {}, {kSilver}, 10},
        {Medal::bronze, {55'000, 65'000, 70'000, 75'000, 90'000}, {75'000, 90'000}, 0},
        {Medal::bronze, {69'000, 81'000}, {kBronze, 81'000}, 11},
        {Medal::none, {50'000, 75'000, 90'000}, {}, 0},
    };
    for (const Case& c : cases) {
        Licences l;
        const auto& t = l.test("l0b0002");
        l.rank(t, c.before);
        // Distinct upper and lower halves show which bits the call keeps. The test number in the
        // lower half is expected to be overwritten entirely.
        l.word(t) = 0xABCD0000u | 0x1234u;
        l.editor->set_medal(t, c.medal);
        EXPECT_EQ(l.ranking(t), c.after) << static_cast<int>(c.medal);
        if (c.medal == Medal::none) {
            // Clearing resets the full word, so the planted upper half goes too.
            EXPECT_EQ(l.word(t), 0xFFF0u);
        } else {
            // Results run opposite to the medal numbers: gold 3 gives 9, silver 2 gives 10, bronze
            // 1 gives 11. Gold therefore leaves 0xABCD1991, with the upper half kept, the result
            // written in two places and type 1.
            const std::uint32_t r = 12u - static_cast<std::uint32_t>(c.medal);
            EXPECT_EQ(l.word(t), 0xABCD1000u | r << 8 | r << 4 | 1u);
            EXPECT_EQ(l.editor->medal(t), c.medal);
        }
        if (c.inserted_result != 0) {
            for (std::size_t k = 0; k < c.after.size(); ++k) {
                // Only the entry the editor put in is checked, since rank() writes no result bytes
                // for the others.
                if (c.after[k] == l.test("l0b0002").times[static_cast<std::size_t>(c.medal)]) {
                    EXPECT_EQ(l.result_byte(t, k), c.inserted_result);
                }
            }
        }
        EXPECT_EQ(l.editor->best_time(t), c.after.empty() ? kNoTime : c.after[0]);
    }
}

TEST(SaveEditorLicences, TimesEarnTheirMedal) {
    Licences l;
    const auto& t = l.test("l0b0003");
    EXPECT_TRUE(l.editor->set_time(t, kGold));
    EXPECT_EQ(l.ranking(t), (std::vector<std::uint32_t>{kGold}));
    EXPECT_EQ(l.result_byte(t, 0), 9);
    EXPECT_EQ(l.editor->medal(t), Medal::gold);

    // Emptied so that the next time lands in entry 0 without the gold time in front of it.
    l.rank(t, {});
    EXPECT_TRUE(l.editor->set_time(t, kGold + 1));
    EXPECT_EQ(l.result_byte(t, 0), 10);
    EXPECT_EQ(l.editor->medal(t), Medal::silver);
    // Slower than the silver time already there, yet the medal falls to bronze: a time that is set
    // becomes the best one, and faster ones give way.
    EXPECT_TRUE(l.editor->set_time(t, kBronze));
    EXPECT_EQ(l.editor->medal(t), Medal::bronze);

    const std::uint32_t word = l.word(t);
    const std::vector<std::uint32_t> before = l.ranking(t);
    // A time over the bronze limit and a time of zero are both refused, and a refusal must leave
    // the word and the ranking untouched.
    EXPECT_FALSE(l.editor->set_time(t, kBronze + 1));
    EXPECT_FALSE(l.editor->set_time(t, 0));
    EXPECT_EQ(l.word(t), word);
    EXPECT_EQ(l.ranking(t), before);

    // The same time again, and faster ones, leave the time the best and alone.
    l.rank(t, {64'000, 66'000, 90'000});
    // 64'000 is faster and goes, 66'000 is already there and is not added twice, and the slower
    // 90'000 stays.
    EXPECT_TRUE(l.editor->set_time(t, 66'000));
    EXPECT_EQ(l.ranking(t), (std::vector<std::uint32_t>{66'000, 90'000}));
}

TEST(SaveEditorLicences, MissingLimitTimesAndWordsOfNoType) {
    Licences l;
    const auto& none = l.test("lia0003");
    EXPECT_EQ(none.times, (std::array<std::uint32_t, 4>{}));
    // With all limits zero no time can earn a medal, so even the smallest and the largest real
    // times are refused.
    for (const std::uint32_t time : {1u, 60'000u, kNoTime - 1}) EXPECT_FALSE(l.editor->set_time(none, time));
    l.rank(none, {50'000});
    // The medal can still be given without limits. Only the word changes, because there is no
    // limit time to insert and none to judge the old times by.
    l.editor->set_medal(none, Medal::bronze);
    EXPECT_EQ(l.ranking(none), (std::vector<std::uint32_t>{50'000}));
    EXPECT_EQ(l.editor->medal(none), Medal::bronze);

    const auto& t = l.test("l0b0001");
    l.word(t) = 0x90; // gold's result without a type
    EXPECT_EQ(l.editor->medal(t), Medal::none);
    l.word(t) = 0x91;
    EXPECT_EQ(l.editor->medal(t), Medal::gold);
    // The type is set, but result 5 is not one of 9, 10 and 11, so it counts as no medal.
    l.word(t) = 0x51;
    EXPECT_EQ(l.editor->medal(t), Medal::none);
}

// Halls of every kind of value, the career functions as natives.
struct Events {
    // As in the licence fixture, the disc must outlive the editor. The natives defined below also
    // capture this object, so it must stay where it was built.
    CareerDisc disc;
    std::unique_ptr<SaveEditor> editor;
    std::map<std::string, Value> sub_races;

    // Builds the kind of object the hall lists hold, with the race_code member that identifies the
    // event.
    Value event(const std::string& code) {
        auto o = std::make_shared<menu::Object>("RaceEvent");
        o->set("race_code", S(code));
        return o->as_value();
    }

    Events() {
        // Only race_a1 gets a course. champ_cup00001 is a race of its own and so has a result word
        // for the series, while cup_a00001 is missing here and its event has unit -1.
        for (const char* code : {"race_a1", "race_a2", "race_b1", "race_c1", "champ_cup00001", "race_x1"})
            disc.races[code] = race_row(0, 0, 0, std::string(code) == "race_a1" ? course_code(1) : -1);
        char code[32];
        // One mission more than the editor lists, with its race and its texts, so the limit of 99
        // is what ends the list.
        for (int n = 1; n <= 100; ++n) {
            std::snprintf(code, sizeof code, "l0m%04d", n);
            disc.races[code] = race_row(0, 0, 0);
        }
        TextPage missions{"MissionName", {}};
        for (int n = 1; n <= 100; ++n) {
            char key[32];
            std::snprintf(key, sizeof key, "TITLE_%02d", n);
            missions.entries.emplace_back(key, "Mission " + std::to_string(n));
            std::snprintf(key, sizeof key, "COURSE_%02d", n);
            missions.entries.emplace_back(key, "Course " + std::to_string(n));
        }
        // Hall names are found in three forms: a plain key on the hall page, a key with an INFO|
        // prefix on that page, and a key on the INFO page. Event names are listed under the code
        // without its five digits.
        disc.texts = {{"VXmodeProject::EventHallRoot",
                       {{"hall_a", "Hall A"}, {"INFO|hall_b", "Hall B"}, {"Level_3", "Level\nthree"}}},
                      {"INFO", {{"hall_c", "Hall C"}}},
                      {"EventName", {{"cup_a", "Cup A"}, {"x", "Ex"}, {"champ_cup", "Champions"}}},
                      missions};
        editor = disc.open(new_game());
        script::Vm& vm = editor->vm();
        module_at(vm, "VXmodeProject::EventHallRoot");
        module_at(vm, "VXmodeProject::MissionRoot");
        // Unknown races and values that are not strings are mixed in. cup_a00001 keeps two of its
        // four entries, and cup_n00001 keeps none and is not listed.
        sub_races = {{"cup_a00001", Value::array({S("race_a1"), S("nothere"), I(3), S("race_a2")})},
                     {"cup_n00001", Value::array({S("nothere")})},
                     {"champ_cup00001", Value::array({S("race_b1"), S("race_c1")})},
                     {"x00001", Value::array({S("race_x1")})}};
        // A code without sub races gets the integer 0 rather than an empty array, so the reader
        // must check the kind of the answer.
        define(vm, "VXmodeProject", "extractSubRaceCode", [this](script::Vm&, const Value&, Args a) {
            const auto it = sub_races.find(a.empty() ? std::string() : a[0].as_string());
            return it == sub_races.end() ? I(0) : it->second;
        });
        define(vm, "VXmodeProject", "isChampionship",
               [](script::Vm&, const Value&, Args a) { return I(a[0].as_string() == "champ_cup00001"); });
        // Only the string answer leads to a level text: cup_a00001 gets the text of Level_3, the
        // others stay blank.
        define(vm, "VXmodeProject", "getEventLevelByRaceCode",
               [](script::Vm&, const Value&, Args a) { return a[0].as_string() == "cup_a00001" ? S("3") : I(3); });
        // Each hall is an array with its code first and its events after it. The plain string, the
        // empty array and the hall with an integer as its code must be skipped without ending the
        // list.
        module_at(vm, "VXmodeProject::EventData")
            ->define("AllEvents",
                     Value::array({Value::array({S("hall_a"), event("cup_a00001"), event("short"), event("cup_n00001"), I(4)}),
                                   S("not a hall"), Value::array({}),
                                   Value::array({S("hall_b"), event("champ_cup00001")}),
                                   Value::array({S("hall_c"), event("x00001")}),
                                   Value::array({I(7), event("nothing00001")})}));
        // The modules and natives above were added after the editor was opened, so both lists have
        // to be read again.
        editor->read_events();
        editor->read_missions();
    }
    // The unit must not be negative. A plain cup has unit -1 and its results are in the words of
    // its races, so use those units instead.
    std::uint32_t& word(std::int32_t unit) { return editor->state().license_words[static_cast<std::size_t>(unit)]; }
    // Both references point into the event list and are lost when read_events() builds it again.
    const SaveEditor::Event& cup() { return editor->events[0].events[0]; }
    const SaveEditor::Event& champ() { return editor->events[1].events[0]; }
};

TEST(SaveEditorEvents, HallsEventsAndRacesFromTheScripts) {
    Events e;
    const auto& halls = e.editor->events;
    ASSERT_EQ(halls.size(), 3u);
    EXPECT_EQ(halls[0].name, "Hall A");
    EXPECT_EQ(halls[1].name, "Hall B");
    EXPECT_EQ(halls[2].name, "Hall C");
    ASSERT_EQ(halls[0].events.size(), 1u);
    const auto& cup = halls[0].events[0];
    EXPECT_EQ(cup.name, "Cup A");
    EXPECT_EQ(cup.level, "Level three");
    EXPECT_FALSE(cup.championship);
    EXPECT_EQ(cup.unit, -1);
    ASSERT_EQ(cup.races.size(), 2u);
    EXPECT_EQ(cup.races[0].code, "race_a1");
    EXPECT_EQ(cup.races[0].course, "course_a");
    EXPECT_EQ(cup.races[1].code, "race_a2");
    EXPECT_EQ(cup.races[1].course, "");
    const auto& champ = halls[1].events[0];
    EXPECT_TRUE(champ.championship);
    EXPECT_GE(champ.unit, 0);
    EXPECT_EQ(champ.name, "Champions");
    EXPECT_EQ(champ.level, "");
    EXPECT_EQ(halls[2].events[0].name, "Ex");
    EXPECT_EQ(halls[2].events[0].prize_paint, -1);
}

TEST(SaveEditorEvents, NonArrayEventsListNothing) {
    Events e;
    // The fixture has already filled the list, so an empty result also shows that reading replaces
    // the old halls instead of leaving them.
    module_at(e.editor->vm(), "VXmodeProject::EventData")->define("AllEvents", S("halls"));
    e.editor->read_events();
    EXPECT_TRUE(e.editor->events.empty());
}

TEST(SaveEditorEvents, PlacesAndWins) {
    Events e;
    SaveEditor& ed = *e.editor;
    const auto& cup = e.cup();
    const std::int32_t u0 = cup.races[0].unit, u1 = cup.races[1].unit;
    EXPECT_EQ(ed.place(u0), -1);
    EXPECT_EQ(ed.place(-1), -1);
    // Places count from 0, so result 6 is seventh. Places 0 to 5 are reported as they are and
    // higher results as -2, which still counts as having entered.
    e.word(u0) = 0x62; // 7th
    EXPECT_EQ(ed.place(u0), -2);
    e.word(u0) = 0x82; // abandoned
    EXPECT_EQ(ed.place(u0), -2);
    EXPECT_TRUE(ed.entered(cup));

    // Place 9 is held to 5, the last one that is told apart.
    ed.set_place(cup, 0, 9);
    EXPECT_EQ(e.word(u0) & 0xFFFFu, 0x5F52u);
    EXPECT_EQ(ed.place(u0), 5);
    // The cup has races 0 and 1, so indexes 2 and -1 must change nothing.
    ed.set_place(cup, 2, 0);
    ed.set_place(cup, -1, 0);
    EXPECT_EQ(e.word(u0) & 0xFFFFu, 0x5F52u);
    // A place of -1 clears the result. The other race was never entered, so the whole cup is then
    // not entered either.
    ed.set_place(cup, 0, -1);
    EXPECT_EQ(e.word(u0), 0xFFF0u);
    EXPECT_FALSE(ed.entered(cup));

    // Winning must not rewrite a race that is already won, or its score would be lost. Race 0 has
    // no result and gets a fresh winning word.
    e.word(u1) = 0x00770F02u; // won, with a best score and top bits
    ed.set_won(cup, true);
    EXPECT_EQ(e.word(u1), 0x00770F02u);
    EXPECT_EQ(e.word(u0), 0x0000F02u | 0u);
    EXPECT_TRUE(ed.won(cup));
    // The score is in bits 16 to 23 and is held to 0 to 255, so 300 becomes 255 and -4 becomes 0
    // without spilling into other bits.
    ed.set_score(u0, 300);
    EXPECT_EQ(e.word(u0) >> 16 & 0xFF, 255u);
    ed.set_score(u0, -4);
    EXPECT_EQ(e.word(u0) >> 16 & 0xFF, 0u);
    ed.set_won(cup, false);
    EXPECT_EQ(e.word(u0), 0xFFF0u);
    EXPECT_EQ(e.word(u1), 0xFFF0u);
    EXPECT_FALSE(ed.won(cup));

    const auto& champ = e.champ();
    e.word(champ.unit) = 0x12FF02u; // the series already won
    ed.set_won(champ, true);
    EXPECT_EQ(e.word(champ.unit), 0x12FF02u);
    // A race won inside a championship gets 0xF002, unlike the 0x0F02 of a race in a plain cup.
    EXPECT_EQ(e.word(champ.races[0].unit) & 0xFFFFu, 0xF002u);
    // Place 7 is held to 5 and only the result digit changes, from 0x12FF02 to 0x12FF52. Winning
    // again brings the old word back with its upper bits.
    ed.set_series(champ, 7);
    EXPECT_EQ(e.word(champ.unit), 0x12FF52u);
    EXPECT_FALSE(ed.won(champ));
    ed.set_won(champ, true);
    EXPECT_EQ(e.word(champ.unit), 0x12FF02u);
    ed.set_won(champ, false);
    EXPECT_EQ(e.word(champ.unit), 0xFFF0u);
    EXPECT_EQ(e.word(champ.races[1].unit), 0xFFF0u);
    // The cup's unit is -1, which must not be used as an index into the words.
    ed.set_series(cup, 0); // not a championship
    ed.win_all(true);
    EXPECT_TRUE(ed.won(e.cup()));
    EXPECT_TRUE(ed.won(champ));
    EXPECT_TRUE(ed.won(e.editor->events[2].events[0]));
}

TEST(SaveEditorEvents, PrizesWaitOnlyOnWonEvents) {
    Events e;
    SaveEditor& ed = *e.editor;
    const auto& cup = e.cup();
    ed.set_prize_waiting(cup, true); // not won: nothing
    EXPECT_EQ(e.word(cup.races[0].unit), 0xFFF0u);
    ed.set_place(cup, 0, 0);
    ed.set_place(cup, 1, 0);
    EXPECT_FALSE(ed.prize_waiting(cup));
    // For a won event the two digits above the result tell whether the prize waits: 0xF0 while it
    // does and 0x0F when it does not.
    ed.set_prize_waiting(cup, true);
    EXPECT_TRUE(ed.prize_waiting(cup));
    EXPECT_EQ(e.word(cup.races[0].unit) & 0xFFFFu, 0xF002u);
    ed.set_prize_waiting(cup, false);
    EXPECT_FALSE(ed.prize_waiting(cup));
    EXPECT_EQ(e.word(cup.races[1].unit) & 0xFFFFu, 0x0F02u);

    const auto& champ = e.champ();
    ed.set_won(champ, true);
    EXPECT_FALSE(ed.prize_waiting(champ));
    // For a championship the series word holds the waiting state.
    ed.set_prize_waiting(champ, true);
    EXPECT_TRUE(ed.prize_waiting(champ));
    EXPECT_EQ(e.word(champ.unit) & 0xFFFFu, 0xF002u);

    // The fixture's scripts give no prizes, so one is set by hand. Only an event with a prize car
    // is picked up by all_prizes_waiting().
    e.editor->events[2].events[0].prize_car = "car_a";
    ed.set_won(e.editor->events[2].events[0], true);
    // Undoes the waiting prize set above, which would otherwise still be there at the last check.
    ed.set_prize_waiting(champ, false);
    ed.all_prizes_waiting();
    EXPECT_TRUE(ed.prize_waiting(e.editor->events[2].events[0]));
    EXPECT_FALSE(ed.prize_waiting(champ)); // no prize car
}

TEST(SaveEditorEvents, MissionsFinishesAndTheChampionshipUnderWay) {
    Events e;
    SaveEditor& ed = *e.editor;
    ASSERT_EQ(ed.missions.size(), 99u);
    EXPECT_EQ(ed.missions[0].code, "l0m0001");
    EXPECT_EQ(ed.missions[0].name, "Mission 1");
    EXPECT_EQ(ed.missions[98].course, "Course 99");
    // Place 8 is held to 5. A mission's word has type 3, where races have 2 and licence tests 1.
    ed.set_mission(ed.missions[1], 8);
    EXPECT_EQ(e.word(ed.missions[1].unit) & 0xFFFFu, 0xF553u);
    ed.set_mission(ed.missions[1], -1);
    EXPECT_EQ(e.word(ed.missions[1].unit), 0xFFF0u);

    // There are seven counters, so 7 and -1 are out of range and ignored. Counts are held to
    // 99999.
    ed.set_finishes(7, 5);
    ed.set_finishes(-1, 5);
    EXPECT_EQ(ed.state().race_counts, (std::array<std::uint32_t, 7>{}));
    ed.set_finishes(1, 123456);
    ed.set_finishes(0, 12);
    EXPECT_EQ(ed.state().race_counts[1], 99999u);
    EXPECT_EQ(ed.state().race_counts[0], 12u);

    EXPECT_EQ(ed.championship_under_way(), "");
    // The answer goes from the general to the particular: a plain phrase without a race code, the
    // event's name when the code is known, and the bare code when it is not.
    ed.state().suspended = 1;
    EXPECT_EQ(ed.championship_under_way(), "A championship");
    ed.state().suspended_racecode = "champ_cup00001";
    EXPECT_EQ(ed.championship_under_way(), "Champions");
    ed.state().suspended_racecode = "gone00001";
    EXPECT_EQ(ed.championship_under_way(), "gone00001");
}

TEST(SaveEditorEvents, MissionsEndAtTheFirstTitleWithoutText) {
    Events e;
    // The mission page is the last one in the fixture's texts, so this removes it. Its replacement
    // lacks TITLE_03, and the list ends there although a fourth title and race exist.
    e.disc.texts.pop_back();
    e.disc.texts.push_back({"MissionName", {{"TITLE_01", "One"}, {"TITLE_02", "Two"}, {"TITLE_04", "Four"}}});
    auto editor = e.disc.open(new_game());
    module_at(editor->vm(), "VXmodeProject::MissionRoot");
    editor->read_missions();
    ASSERT_EQ(editor->missions.size(), 2u);
    EXPECT_EQ(editor->missions[1].course, "COURSE_02");
}

// python3's struct reads the edited words and licence block from a file.
TEST(SaveEditorRecords, AnOutsideReaderAgrees) {
    Licences l;
    const auto& gold = l.test("l0b0001");
    const auto& silver = l.test("l0b0005");
    l.editor->set_medal(gold, Medal::gold);
    l.editor->set_time(silver, kGold + 500);
    l.word(l.test("l0b0009")) = 0x31; // 4th, as a word of type 1
    TempDir dir;
    const auto path = dir / "records.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // Written byte by byte, lowest first, so the file is the same whatever the host's byte
        // order. The script's second part starts after 768 words, so that must be their number.
        for (const std::uint32_t w : l.editor->state().license_words)
            for (int b = 0; b < 4; ++b) out.put(static_cast<char>(w >> (8 * b)));
        const auto& block = l.editor->state().course_records;
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    std::ostringstream script;
    // In Python & binds tighter than a comparison, so x&15==0 tests the masked value. The same
    // text in C++ would mean something else.
    script << "import struct,sys\n"
              "d=open(sys.argv[1],'rb').read()\n"
              "w=struct.unpack_from('<768I',d,0)\n"
              "def medal(u):\n"
              "  x=w[u]\n"
              "  return 0 if x&15==0 else {9:3,10:2,11:1}.get(x>>4&15,0)\n"
              "def place(u):\n"
              "  x=w[u]\n"
              "  return -1 if x&15==0 else (x>>4&15 if x>>4&15<6 else -2)\n"
              "def best(r):\n"
              "  return struct.unpack_from('<I',d,768*4+504*r)[0]\n";
    // The expected lines come from the editor's own getters, one test per line. The silver one
    // reads "2 60500 -2": medal, best time, and no place, since its result is above 5.
    std::string expected;
    for (const char* code : {"l0b0001", "l0b0005", "l0b0009", "l0b0010"}) {
        const auto& t = l.test(code);
        script << "print(medal(" << t.unit << "),best(" << t.record_unit << "),place(" << t.unit << "))\n";
        expected += std::to_string(static_cast<int>(l.editor->medal(t))) + " " + std::to_string(l.editor->best_time(t)) +
                    " " + std::to_string(l.editor->place(t.unit)) + "\n";
    }
    // Fixed values as well, so that the two readers cannot agree on the same wrong answer.
    EXPECT_EQ(l.editor->medal(gold), Medal::gold);
    EXPECT_EQ(l.editor->best_time(silver), kGold + 500);
    EXPECT_EQ(l.editor->place(l.test("l0b0009").unit), 3);
    const auto script_path = dir / "read.py";
    // The temporary stream closes at the end of the statement, so the script is on disk before
    // python3 starts.
    std::ofstream(script_path) << script.str();
    const std::string command = "python3 " + script_path.string() + " " + path.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // A status other than 0 means python3 was not found or the script failed, which is clearer
    // than a mismatch in the output alone.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(output, expected);
}

} // namespace
} // namespace kelv::test

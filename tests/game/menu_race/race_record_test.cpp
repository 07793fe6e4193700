/*
 * Tests the packed word kept for a race, and the script and native rules that judge licences,
 * missions and events from it. A test changes a word through a unit object's update and
 * properties, or directly through k.word, then reads it from the other side to show that both see
 * one state. A lower result number ranks higher and 15 stands for no result, so the rules compare
 * numbers, not names. Words outlive a call, so the steps inside a test build on the ones before
 * them, while gtest gives each test a new fixture.
 */
#include "game/menu/object.h"
#include "game/menu_race/record_numbers.h"
#include "game/menu_race/records.h"
#include "tests/game/menu_race/records_kit.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// Type 0, no result in the three result fields (15 each) and best score 0.
constexpr std::uint32_t kFresh = 0xFFF0;

// A word from its fields, as the layout puts them: type, result, present, spot, best score.
constexpr std::uint32_t word_of(std::uint32_t type, std::uint32_t result, std::uint32_t present = 15,
                                std::uint32_t spot = 15, std::uint32_t score = 0) {
    // Nothing is masked, so a type, result, present or spot above 15 would spill into the next
    // field. With the defaults, word_of(1, 9) is 0xFF91.
    return type | result << 4 | present << 8 | spot << 12 | score << 16;
}

// Pads the number to four places, sign included: "l0m" gives "l0m0002" for 2 and "l0m-001" for -1.
// The mission test relies on the second form.
std::string test_label(const std::string& prefix, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%04d", prefix.c_str(), n);
    return text;
}

// An integer result keeps only its low four bits (25 is 9, 16 is 0, -1 is 15), and the texts "1"
// to "8" are the numbers 0 to 7. Texts must match exactly, case and spaces included; floats and
// unknown texts give 15.
TEST(ResultNumbers, NamesAndIntegers) {
    const std::pair<Value, std::uint32_t> results[] = {
        {I(25), 9},        {S("gold"), 9}, {S("Gold"), 15},  {Value(), 15},   {S("NONE"), 15}, {S("abandon"), 8},
        {S("1"), 0},       {S("8"), 7},    {S("9"), 15},     {I(-1), 15},     {I(16), 0},      {F(9.0f), 15},
        {S("view"), 14},   {S("red"), 12}, {S("failed"), 13}, {S("silver "), 15}};
    for (const auto& [value, number] : results) EXPECT_EQ(menu::result_number(value), number) << shown(value);
    // Unlike a result, an integer here passes through whole, as 300 and -2 show, and the fallback
    // is 14 instead of 15.
    const std::pair<Value, std::int32_t> notes[] = {
        {S("license_0b"), 8}, {S("new_record_time"), 13}, {Value(), 14}, {S("unknown"), 14}, {S("NONE"), 14},
        {S("license_0s"), 12}, {S("3"), 2},               {I(300), 300}, {I(-2), -2},        {F(1.0f), 14}};
    for (const auto& [value, number] : notes) EXPECT_EQ(menu::name_number(value), number) << shown(value);
}

class RaceRecord : public testing::Test {
protected:
    Value unit(const std::string& label) { return k.call("race_record", "getUnit", {S(label)}); }
    // Joins the five properties as the script sees them, each as a kind letter and a value, so one
    // comparison covers the whole unit.
    std::string read(const Value& u) {
        std::string out;
        for (const char* name : {"type", "result", "present_result", "spot_result", "best_score"})
            out += (out.empty() ? "" : " ") + shown(k.get(u, name));
        return out;
    }
    std::int32_t rule(const std::string& name, const std::string& prefix) {
        return k.call("race_record", name, {S(prefix)}).integer;
    }
    // The answers of the five licence rules, in the order perfect, all silver, passed, all
    // bronze, last test.
    std::string rules(const std::string& prefix) {
        std::string out;
        for (const char* name :
             {"isLicensePerfect", "isLicenseAllSilver", "isLicensePassed", "isLicenseAllBronze", "canTryLastLicense"})
            out += std::to_string(rule(name, prefix));
        return out;
    }
    // Writes the same word to tests 1 to count. A count of 15 leaves the sixteenth alone, as the
    // prefix "lia" needs.
    void set_tests(const std::string& prefix, std::uint32_t word, int count = 16) {
        for (int n = 1; n <= count; ++n) k.word(test_label(prefix, n)) = word;
    }

    RecordsKit k;
};

// Type 0 reads as "none" while a result of 15 reads as "NONE". A label that names no race, or that
// is not a text, gives nil instead of a unit.
TEST_F(RaceRecord, ANewGamesUnitHoldsNothing) {
    const Value u = unit("event_1");
    ASSERT_EQ(menu::object_of(u)->class_name, "MRaceRecordUnit");
    EXPECT_EQ(read(u), "s:none s:NONE s:NONE s:NONE i:0");
    EXPECT_EQ(k.word("event_1"), kFresh);
    EXPECT_EQ(shown(unit("no_race")), "nil");
    EXPECT_EQ(shown(k.call("race_record", "getUnit", {I(3)})), "nil");
    // Found under the region's prefix.
    EXPECT_NE(shown(unit("l0a0001")), "nil");
}

TEST_F(RaceRecord, UpdateBooksTheBestResult) {
    const Value u = unit("l0b0003");
    // Marks the top eight bits, which lie above the score, so that the last word check can show
    // update leaves them alone.
    k.word("l0b0003") |= 0xAB000000u;
    EXPECT_EQ(shown(k.call(u, "update", {S("license"), S("gold")})), "i:1");
    EXPECT_EQ(k.word("l0b0003") & 0xFFF, 0x991u);
    EXPECT_EQ(shown(k.call(u, "update", {S("license"), S("silver")})), "i:0");
    // Silver (10) is worse than the gold (9) held, so only the present result moves and the answer
    // is 0.
    EXPECT_EQ(k.word("l0b0003") & 0xFFF, 0xA91u);
    // The unit is already of type license, so an update for another type changes nothing, not even
    // the present result, though "1" ranks above gold.
    EXPECT_EQ(shown(k.call(u, "update", {S("event"), S("1")})), "i:0");
    EXPECT_EQ(k.word("l0b0003") & 0xFFF, 0xA91u);
    EXPECT_EQ(shown(k.call(u, "update", {S("license"), I(8)})), "i:1"); // "abandon" ranks above the medals
    EXPECT_EQ(read(u), "s:license s:abandon s:abandon s:NONE i:0");
    EXPECT_EQ(k.word("l0b0003") >> 24, 0xABu);
    // Two unit objects over one word see the same value.
    EXPECT_EQ(shown(k.get(unit("l0b0003"), "result")), "s:abandon");
}

// A type that is not a text becomes 15, which reads back as an empty text. The second update has
// no result either, so the present result turns 15 while the gold stays: 0xF9F.
TEST_F(RaceRecord, UpdateOfAFreshUnitWithANumberType) {
    const Value u = unit("event_1");
    EXPECT_EQ(shown(k.call(u, "update", {I(5), S("gold")})), "i:1");
    EXPECT_EQ(k.word("event_1") & 0xF, 15u);
    EXPECT_EQ(shown(k.get(u, "type")), "s:");
    EXPECT_EQ(shown(k.call(u, "update", {})), "i:0"); // the type 15 matches a missing one
    EXPECT_EQ(k.word("event_1") & 0xFFF, 0xF9Fu);
}

// Setting a property writes its field outright, without update's ranking: silver can be followed
// by abandon or by anything else. Unknown type names, "Event" with its capital among them, store
// 15.
TEST_F(RaceRecord, PropertiesWriteTheirFields) {
    const Value u = unit("event_1");
    k.put(u, "type", S("Event"));
    EXPECT_EQ(k.word("event_1") & 0xF, 15u);
    k.put(u, "type", S("mission"));
    EXPECT_EQ(shown(k.get(u, "type")), "s:mission");
    k.put(u, "type", Value());
    EXPECT_EQ(k.word("event_1") & 0xF, 15u);
    k.put(u, "result", I(10));
    EXPECT_EQ(shown(k.get(u, "result")), "s:silver");
    k.put(u, "result", S("abandon"));
    EXPECT_EQ((k.word("event_1") >> 4) & 0xF, 8u);
    k.put(u, "present_result", I(2));
    k.put(u, "spot_result", S("red"));
    EXPECT_EQ(read(u), "s: s:abandon s:3 s:red i:0");
    // Only the spot field goes back to 15 here; type 15, result 8 and present result 2 stay, which
    // makes 0xF28F.
    EXPECT_EQ(shown(k.call(u, "refreshResult")), "nil");
    EXPECT_EQ(k.word("event_1") & 0xFFFF, 0xF28Fu);
}

TEST_F(RaceRecord, BestScoreRisesToAtMost255) {
    const Value u = unit("event_1");
    // 300 is capped at 255, the most the field holds. The later values must not lower it, and -1
    // must not wrap round.
    const std::pair<Value, std::int32_t> scores[] = {{I(300), 255}, {I(-1), 255}, {S("300"), 255}, {I(12), 255}};
    for (const auto& [score, kept] : scores) {
        EXPECT_EQ(shown(k.call(u, "updateBestScore", {score})), "nil");
        EXPECT_EQ(k.get(u, "best_score").integer, kept);
    }
    const Value other = unit("l0m0001");
    // A float loses its fraction, so 40.9 is kept as 40. The lower 39, the call without a score
    // and the write to the property then change nothing.
    k.call(other, "updateBestScore", {F(40.9f)});
    k.call(other, "updateBestScore", {I(39)});
    k.call(other, "updateBestScore", {});
    EXPECT_EQ(k.get(other, "best_score").integer, 40);
    k.put(other, "best_score", I(100));
    EXPECT_EQ(k.word("l0m0001"), word_of(15, 15, 15, 15, 40) & ~0xFu);
}

// Each word fills all sixteen tests. Type 1 is judged by medals: 12 still passes but is no bronze.
// The other types are judged by place, so result 1 under type 3 counts as silver yet does not
// pass.
TEST_F(RaceRecord, LicenceRulesFollowTheTypeAndTheResult) {
    struct Case {
        std::uint32_t type, result;
        const char* answers;
    };
    const Case cases[] = {
        {1, 9, "11111"},  {1, 10, "01111"}, {1, 11, "00111"}, {1, 12, "00100"}, {1, 13, "00000"},
        {2, 0, "11111"},  {3, 1, "01011"},  {2, 2, "00011"},  {0, 5, "00011"},  {4, 0, "00011"},
        {15, 15, "00000"}, {0, 15, "00000"},
    };
    for (const Case& c : cases) {
        set_tests("l0b", word_of(c.type, c.result));
        EXPECT_EQ(rules("l0b"), c.answers) << c.type << " " << c.result;
    }
}

TEST_F(RaceRecord, OneFailingTestFailsTheLicence) {
    set_tests("lib", word_of(1, 9));
    EXPECT_EQ(rules("lib"), "11111");
    // The last-test rule looks only at the tests before the sixteenth, so it alone still answers
    // 1.
    k.word("lib0016") = kFresh; // the last test not run yet
    EXPECT_EQ(rules("lib"), "00001");
    k.word("lib0016") = word_of(1, 9);
    // One result of 12 among golds takes away everything but the pass, the right to try the last
    // test included.
    k.word("lib0007") = word_of(1, 12);
    EXPECT_EQ(rules("lib"), "00100");
    // A red licence passes but is not all bronze.
    EXPECT_EQ(rule("isLicensePassed", "lib"), 1);
    EXPECT_EQ(rule("isLicenseAllBronze", "lib"), 0);
}

TEST_F(RaceRecord, ALicenceWithoutItsSixteenthTest) {
    // With no sixteenth test to find, the four rules over the whole licence fail, however good the
    // other fifteen are.
    set_tests("lia", word_of(1, 9), 15);
    EXPECT_EQ(rules("lia"), "00001");
    EXPECT_EQ(rules("usl0a"), "00000"); // tests 1 to 16 named, all fresh
    set_tests("usl0a", word_of(1, 11));
    EXPECT_EQ(rules("l0a"), "00111"); // found through the region's prefix
    EXPECT_EQ(rules("nothing"), "00000");
    EXPECT_EQ(shown(k.call("race_record", "isLicensePerfect")), "i:0");
}

TEST_F(RaceRecord, TestLabelsAreCutToFifteenCharacters) {
    // The prefix has 12 characters, so a label of 16 loses its last digit. Tests 1 to 9 all read
    // the word ending in 000 and tests 10 to 16 the one ending in 001, whose bronze decides the
    // answers.
    k.word("lcutcutcutcu000") = word_of(1, 9);
    k.word("lcutcutcutcu001") = word_of(1, 11);
    EXPECT_EQ(rules("lcutcutcutcu"), "00111");
    EXPECT_EQ(rules("lcutcutcutcuXXXXXXX"), "00000");
    // The prefix ends at a zero byte, as a C text does.
    set_tests("l0b", word_of(1, 9));
    EXPECT_EQ(rules(std::string("l0b\0xyz", 7)), "11111");
}

TEST_F(RaceRecord, MissionsClearUpToAResult) {
    // Fetches the function once and calls it as a plain value, without the race_record object.
    const Value clear = [this] { return k.get(k.member("race_record"), "isMissionClear"); }();
    const auto ask = [&](std::vector<Value> a) { return k.rt->vm().call(clear, a).integer; };
    // A range whose first number is above its last holds no missions and counts as clear.
    EXPECT_EQ(ask({S("3,1")}), 1);
    EXPECT_EQ(ask({S("3,1"), S("NONE")}), 1);
    EXPECT_EQ(ask({S("2,4"), S("3")}), 0); // fresh missions hold no result
    // Missions 2, 3 and 4 get the results 0, 1 and 2. The threshold "3" is number 2 and admits all
    // of them; "2" is number 1 and stops at mission 4.
    for (int m = 2; m <= 4; ++m) k.word(test_label("l0m", m)) = word_of(3, static_cast<std::uint32_t>(m - 2));
    EXPECT_EQ(ask({S("2,4"), S("3")}), 1);
    EXPECT_EQ(ask({S("2,4"), S("2")}), 0);
    // Spaces, a plus sign and trailing letters do not spoil the numbers, and the threshold may be
    // an integer.
    EXPECT_EQ(ask({S(" +2 ,  4x"), I(2)}), 1);
    EXPECT_EQ(ask({S("2,4")}), 1); // no threshold: any result but none
    k.word("l0m0003") = word_of(3, 3);
    EXPECT_EQ(ask({S("2,4"), S("3")}), 0);
    EXPECT_EQ(ask({S("2"), S("1")}), 1);
    EXPECT_EQ(ask({S("3"), S("3")}), 0);
    EXPECT_EQ(ask({S("3,"), S("3")}), 1); // "3" to 0: first above last
    EXPECT_EQ(ask({S("x"), S("3")}), 0);  // mission 0 names no race
    k.word("l0m0040") = word_of(3, 0);
    EXPECT_EQ(ask({S("40")}), 1);
    EXPECT_EQ(ask({S("40,41")}), 0); // mission 41 names no race
    EXPECT_EQ(ask({S("-2147483648,2147483647")}), 0);
    EXPECT_EQ(ask({S("-1"), S("3")}), 0); // "l0m-001", fresh
    k.word("l0m-001") = word_of(3, 1);
    EXPECT_EQ(ask({S("-1"), S("3")}), 1);
    EXPECT_EQ(ask({S("-1,0")}), 0); // mission 0 names no race
    // The huge first number must still read as above 1, which leaves the range empty.
    EXPECT_EQ(ask({S("99999999999999999999,1")}), 1);
    EXPECT_EQ(ask({}), 0);
}

TEST_F(RaceRecord, EventAvexNeedsTheLicenceAllBronze) {
    menu::Database& database = *k.natives->database;
    database.get(k.natives->config);
    menu::GameState& game = k.state();
    // Rule 0 asks for no licence, and rules 6 and 255 are refused. Rule 1 turns true once "l0b" is
    // all bronze, rule 5 once "l0s" is; rule 4 stays false here.
    EXPECT_TRUE(menu::event_avex_allowed(database, game, 0));
    EXPECT_FALSE(menu::event_avex_allowed(database, game, 1));
    EXPECT_FALSE(menu::event_avex_allowed(database, game, 6));
    EXPECT_FALSE(menu::event_avex_allowed(database, game, 255));
    set_tests("l0b", word_of(0, 11));
    EXPECT_TRUE(menu::event_avex_allowed(database, game, 1));
    EXPECT_TRUE(menu::license_all_bronze(database, game, "l0b"));
    set_tests("lia", word_of(1, 9), 15);
    EXPECT_FALSE(menu::event_avex_allowed(database, game, 4));
    set_tests("l0s", word_of(1, 10));
    EXPECT_TRUE(menu::event_avex_allowed(database, game, 5));
}

TEST_F(RaceRecord, HoldingEveryLicenceKeepsSpotResultAndScore) {
    // 0x12345678 has a different digit in each field, so a field changed by mistake shows up. Only
    // the low three digits may become 991: type license, result and present result gold.
    for (const char* prefix : {"l0b", "usl0a", "lib", "lia", "l0s"}) set_tests(prefix, 0x12345678u, prefix == std::string("lia") ? 15 : 16);
    k.word("l0m0001") = 0x12345678u;
    menu::hold_every_license(*k.rt);
    for (const char* prefix : {"l0b", "usl0a", "lib", "lia", "l0s"})
        for (int n = 1; n <= (prefix == std::string("lia") ? 15 : 16); ++n)
            ASSERT_EQ(k.word(test_label(prefix, n)), 0x12345991u) << prefix << n;
    EXPECT_EQ(k.word("l0m0001"), 0x12345678u);
    EXPECT_EQ(k.word("event_1"), kFresh);
    EXPECT_EQ(rule("isLicensePerfect", "l0s"), 1);
    EXPECT_EQ(rule("isLicensePerfect", "lia"), 0);

    // On this runtime the call must leave the words as they were; before is a copy, so the
    // comparison is a real one.
    RuntimeKit bare;
    auto rt = bare.runtime();
    const auto before = rt->state().license_words;
    menu::hold_every_license(*rt);
    EXPECT_EQ(rt->state().license_words, before);
}

} // namespace
} // namespace kelv::test

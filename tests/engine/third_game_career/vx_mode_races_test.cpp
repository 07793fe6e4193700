/*
 * Checks how VxMode records races and championships, hands out prize cars and works out the
 * completion figure. Each test owns a Career, whose rule data is shared with the mode, so a test
 * can add prize sets, courses or result codes after construction and the mode sees them. Career
 * also resets the global random states and installs a hardware source that counts its calls, which
 * lets tests check how often a rule stirs the career's random state. Championships are either
 * started through the mode or written into its state to set up a particular round. Expected
 * completion values are computed with the same ee arithmetic as the code, so they can be compared
 * exactly.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/third_game_menus/championship_points.h"
#include "tests/support/third_career_rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using torv::game::Award;
using torv::game::Championship;
using torv::game::PrizeCar;
using torv::game::PrizeSet;
using torv::game::VxData;
using torv::game::VxMode;

// Global and shared by the tests here, so a test sets it to 0 just before the calls it wants to
// count.
std::uint32_t hardware_calls = 0;
std::uint32_t counted_hardware() {
    ++hardware_calls;
    return 11u;
}

struct Career {
    // The order of the two members matters: mode is built from data, and members are initialised
    // in the order they are declared.
    std::shared_ptr<VxData> data = kelv::test::career_rules_data();
    VxMode mode{fresh(data)};

    static VxMode fresh(std::shared_ptr<VxData> data) {
        // Unlike a source installed just around the constructor, this one stays until the Career
        // is destroyed, because trophies and prizes draw from it later on.
        torv::set_hardware_random_source(&counted_hardware);
        // These generators are global, so without a reset a test's draws would depend on which
        // tests ran before it.
        torv::shared_random().state = 0x87654321u;
        torv::race_info_random().state = 0x87654321u;
        VxMode m(std::move(data));
        return m;
    }
    ~Career() { torv::set_hardware_random_source(nullptr); }
};

// The default colour of -1 names no paint, so the prize's paint is drawn at random.
PrizeSet one_car_set(const std::string& key, const std::string& label, std::int32_t color_id = -1) {
    PrizeSet set;
    set.name = key;
    set.cars.push_back(PrizeCar{0, label, color_id, 1, "", -1});
    return set;
}

// Prize amounts in the rules count hundreds of credits: an entry of 100 pays 10,000.
std::uint32_t hundreds(std::uint32_t n) { return n * 100; }

TEST(ChampionshipPoints, StandardAndOwnTables) {
    const std::vector<std::int32_t> none;
    const std::vector<std::int32_t> own = {25, 18};
    const std::vector<std::int32_t> expected = {10, 6, 4, 3, 2, 1, 0, 0};
    for (std::int32_t p = 0; p < 8; ++p) EXPECT_EQ(torv::race::championship_points(p, none), expected[p]) << p;
    EXPECT_EQ(torv::race::championship_points(-1, none), 0);
    // A table of its own replaces the standard one completely. Third place scores 0 with a table
    // of two entries, not the standard 4.
    EXPECT_EQ(torv::race::championship_points(1, own), 18);
    EXPECT_EQ(torv::race::championship_points(2, own), 0);
    EXPECT_EQ(torv::race::championship_points(-1, own), 0);
}

TEST(VxModeRaces, KeysOfSeriesAndChampionships) {
    // The suffix is "_0000" with its underscore, and it has to stand at the very end.
    EXPECT_TRUE(torv::game::ends("abc_0000"));
    EXPECT_TRUE(torv::game::ends("_0000"));
    EXPECT_FALSE(torv::game::ends("0000"));
    EXPECT_FALSE(torv::game::ends("abc_00001"));
    // The last two characters are replaced by "00", so the rounds of a series share one key. A key
    // shorter than two characters keeps what it has and gets the zeros added.
    EXPECT_EQ(torv::game::championship_key("abc_0003"), "abc_0000");
    EXPECT_EQ(torv::game::championship_key("a"), "a00");
    EXPECT_EQ(torv::game::championship_key(""), "00");
}

// Podium bits: position + 3 × kind - 15 for places 0 to 2; bit 16 below; nothing without money.
TEST(VxModeRaces, PodiumTrophyRule) {
    struct Case {
        std::int32_t kind, position;
        std::int64_t money;
        std::uint32_t bits, trophies;
    };
    // Kinds 5 to 8 have podium bits, for example kind 7 in second place: 1 + 21 - 15 = 7. Kinds 4
    // and 9, on either side, set nothing. Bit 16 comes without a trophy.
    const std::vector<Case> cases = {
        {5, 0, 1, 1u << 0, 1},  {5, 2, 1, 1u << 2, 1},  {6, 0, 1, 1u << 3, 1}, {7, 1, 1, 1u << 7, 1},
        {8, 2, 1, 1u << 11, 1}, {8, 3, 1, 1u << 16, 0}, {6, 7, 1, 1u << 16, 0}, {4, 0, 1, 0, 0},
        {9, 0, 1, 0, 0},        {6, 0, 0, 0, 0},        {6, -1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // A new career for each case, because the bits and the trophy count add up within one.
        Career career;
        torv::game::EventRules rules;
        rules.trophy_kind = c.kind;
        career.mode.note_race_prize(rules, c.position, c.money);
        EXPECT_EQ(career.mode.state.arcade_extra, c.bits) << c.kind << " " << c.position;
        EXPECT_EQ(career.mode.state.trophies, c.trophies) << c.kind << " " << c.position;
    }
}

TEST(VxModeRaces, RecordRacePaysAndKeepsTheBest) {
    Career career;
    VxMode& m = career.mode;
    const std::int64_t credits = m.state.credits;
    Award first = m.record_race("PODIUM", 0);
    EXPECT_EQ(first.money, hundreds(100));
    EXPECT_TRUE(first.gave_prizes);
    // PODIUM has trophy kind 6, so a win sets bit 0 + 18 - 15 = 3.
    EXPECT_EQ(m.state.arcade_extra, 1u << 3);
    EXPECT_EQ(m.state.trophies, 1u);
    EXPECT_EQ(m.state.wins, 1u);
    EXPECT_EQ(m.state.credits, credits + hundreds(100));
    EXPECT_EQ(m.state.prize_money, hundreds(100));
    EXPECT_EQ(m.state.race_results.at("PODIUM"), 0);

    Career fourth;
    EXPECT_EQ(fourth.mode.record_race("PODIUM", 3).money, hundreds(30));
    EXPECT_EQ(fourth.mode.state.arcade_extra, 1u << 16);
    EXPECT_EQ(fourth.mode.state.trophies, 0u);

    Career unpaid;
    const Award none = unpaid.mode.record_race("NOPRIZE", 0);
    EXPECT_EQ(none.money, 0);
    EXPECT_EQ(unpaid.mode.state.arcade_extra, 0u);
    EXPECT_EQ(unpaid.mode.state.trophies, 0u);

    m.record_race("EV_LIC7", 9);
    // Stored places stop at 8, so ninth index or worse is kept as 8. After that only a better
    // place replaces the stored one.
    EXPECT_EQ(m.state.race_results.at("EV_LIC7"), 8);
    m.record_race("EV_LIC7", 2);
    EXPECT_EQ(m.state.race_results.at("EV_LIC7"), 2);
    m.record_race("EV_LIC7", 5);
    EXPECT_EQ(m.state.race_results.at("EV_LIC7"), 2);
    // Four races for this career: PODIUM once and EV_LIC7 three times. The races of the other
    // careers are not in it.
    EXPECT_EQ(m.state.races, 4u);

    // Unknown events and unfinished races pay nothing but count.
    const Award unknown = m.record_race("NO_SUCH", 0);
    EXPECT_EQ(unknown.position, 0);
    EXPECT_FALSE(unknown.gave_prizes);
    m.record_race("PODIUM", -1);
    EXPECT_EQ(m.state.races, 6u);
    EXPECT_FALSE(m.state.race_results.contains("NO_SUCH"));
    EXPECT_EQ(m.state.wins, 1u);
}

TEST(VxModeRaces, ChampionshipStartAndEmptyOrder) {
    Career career;
    VxMode& m = career.mode;
    EXPECT_FALSE(m.start_championship("PODIUM")); // no series
    EXPECT_TRUE(m.state.championship.name.empty());
    const std::uint32_t rng = m.state.rng;
    ASSERT_TRUE(m.start_championship("abc_0001"));
    // Choosing the entrants must not move the career's own random state, or starting a
    // championship would change later prizes.
    EXPECT_EQ(m.state.rng, rng); // the race information random draws
    // A reference into the state, so the checks below see each round's changes without fetching it
    // again.
    const Championship& ch = m.state.championship;
    EXPECT_EQ(ch.name, "ABC Cup");
    EXPECT_EQ(ch.round, 0);
    ASSERT_EQ(ch.entrants.size(), 5u);
    // Six scores for five entrants: index 0 is the player and entrant i scores at i + 1.
    EXPECT_EQ(ch.points, std::vector<std::int32_t>(6, 0));
    EXPECT_TRUE(ch.places.empty());

    const Award round = m.record_round(2, {});
    EXPECT_FALSE(round.championship_over);
    EXPECT_EQ(round.money, hundreds(40));
    // With an empty order the opponents fill the places around the player in their own order. The
    // player in place 2 gets 4, the first two opponents get 10 and 6, and the rest 3, 2 and 1.
    EXPECT_EQ(ch.points, (std::vector<std::int32_t>{4, 10, 6, 3, 2, 1}));
    EXPECT_EQ(ch.round, 1);
    EXPECT_EQ(m.state.race_results.at("abc_0001"), 2);

    // Not finished: no points and no place; the opponents take places 0 to 4.
    m.record_round(-1, {});
    EXPECT_EQ(ch.points, (std::vector<std::int32_t>{4, 20, 12, 7, 5, 3}));
    EXPECT_FALSE(m.state.race_results.contains("abc_0002"));

    // Starting from a later round.
    ASSERT_TRUE(m.start_championship("abc_0003"));
    // The round is the event's place in the series, counted from 0.
    EXPECT_EQ(m.state.championship.round, 2);
}

TEST(VxModeRaces, GivenOrderSkipsStrangers) {
    Career career;
    VxMode& m = career.mode;
    m.state.championship = Championship{"Cup", {"abc_0001", "abc_0002"}, 0, {0, 0, 0}, {"road", "rally"}, {}};
    // Numbers in the order are score indexes and each holds its place, even one that matches
    // nobody. Place 0 gives entrant 2 ten points, place 1 gives the player 6, the strangers 7 and
    // -1 use up places 2 and 3, entrant 1 gets 2 for place 4, and the player's second entry adds
    // 1.
    m.record_round(1, {2, 0, 7, -1, 1, 0});
    EXPECT_EQ(m.state.championship.points, (std::vector<std::int32_t>{6 + 1, 2, 10}));
    // An unplaced player's entry in the order scores nothing.
    m.record_round(-1, {0, 1});
    EXPECT_TRUE(m.state.championship.name.empty()); // last round, opponent 2 ahead
}

TEST(VxModeRaces, ModEventsUseTheirOwnPoints) {
    Career career;
    VxMode& m = career.mode;
    // The mod event brings a table of its own, whereas an empty table stands for the standard
    // points.
    EXPECT_EQ(m.points_table("Xpts_0001"), (std::vector<std::int32_t>{25, 18, 15}));
    EXPECT_TRUE(m.points_table("abc_0001").empty());
    m.state.championship = Championship{"Mod", {"Xpts_0001", "Xpts_0002"}, 0, {0, 0, 0, 0}, {"a", "b", "c"}, {}};
    m.record_round(0, {});
    EXPECT_EQ(m.state.championship.points, (std::vector<std::int32_t>{25, 18, 15, 0}));
}

TEST(VxModeRaces, LastRoundTieIsNoWin) {
    Career career;
    VxMode& m = career.mode;
    m.state.championship = Championship{"ABC Cup", {"abc_0003"}, 0, {4, 0}, {"road"}, {}};
    const std::uint32_t trophies = m.state.trophies;
    // The opponent reaches 0 + 10 and the player 4 + 6. A title needs more points than anyone
    // else, so 10 to 10 brings no bonus, no trophy and no result under the championship key.
    const Award a = m.record_round(1, {1, 0});
    EXPECT_TRUE(a.championship_over);
    EXPECT_FALSE(a.champion);
    EXPECT_EQ(a.bonus, 0);
    EXPECT_EQ(a.trophy, -1);
    EXPECT_EQ(m.state.trophies, trophies);
    // The last round clears the championship whether or not it was won.
    EXPECT_TRUE(m.state.championship.name.empty());
    EXPECT_TRUE(m.state.championship.events.empty());
    EXPECT_TRUE(m.state.championship.points.empty());
    EXPECT_FALSE(m.state.race_results.contains("abc_0000"));
}

TEST(VxModeRaces, WonChampionshipRecordsItsKey) {
    Career career;
    VxMode& m = career.mode;
    career.data->prize_sets.push_back(one_car_set("abc_0000", "road"));
    ASSERT_TRUE(m.start_championship("abc_0001"));
    m.record_round(0, {});
    m.record_round(0, {});
    // Counting starts after two rounds, so the two calls seen below belong to the deciding round
    // alone.
    hardware_calls = 0;
    const std::int64_t credits = m.state.credits;
    const Award a = m.record_round(0, {});
    EXPECT_TRUE(a.championship_over);
    EXPECT_TRUE(a.champion);
    EXPECT_EQ(a.bonus, hundreds(50));
    // The award adds the round's own prize and the championship bonus together.
    EXPECT_EQ(a.money, hundreds(100) + hundreds(50));
    EXPECT_EQ(m.state.credits, credits + hundreds(150));
    ASSERT_GE(a.trophy, 0);
    ASSERT_LE(a.trophy, 9);
    // The championship trophies 0 to 9 use flag bits 6 to 15, above the six licence bits.
    EXPECT_NE(m.state.trophy_flags & (1u << (6 + a.trophy)), 0u);
    EXPECT_EQ(m.state.trophies, 1u);
    EXPECT_EQ(m.state.race_results.at("abc_0000"), 0);
    EXPECT_TRUE(a.gave_prizes);
    EXPECT_EQ(a.prize_cars, (std::vector<std::int32_t>{0}));
    ASSERT_EQ(m.state.garage.size(), 1u);
    // A prize car carries the key of the set it came from in text2.
    EXPECT_EQ(m.state.garage[0].text2, "abc_0000");
    EXPECT_EQ(hardware_calls, 2u); // the trophy's stir and the prize's
    EXPECT_TRUE(m.state.championship.name.empty());

    const std::int64_t after = m.state.credits;
    // With no championship running a round is ignored: position -1, no money and no change in
    // credits.
    const Award late = m.record_round(0, {});
    EXPECT_EQ(late.position, -1);
    EXPECT_EQ(late.money, 0);
    EXPECT_FALSE(late.championship_over);
    EXPECT_EQ(m.state.credits, after);
}

TEST(VxModeRaces, BadChampionshipsChangeNothing) {
    Career career;
    VxMode& m = career.mode;
    // In turn: no name, a round just past the last event, a negative round and no events at all.
    // Each has to be refused before the round number is used as an index and before the race is
    // counted.
    const std::vector<Championship> bad = {
        {"", {"abc_0001"}, 0, {0, 0}, {"road"}, {}},
        {"Cup", {"abc_0001"}, 1, {0, 0}, {"road"}, {}},
        {"Cup", {"abc_0001"}, -3, {0, 0}, {"road"}, {}},
        {"Cup", {}, 0, {0, 0}, {"road"}, {}},
    };
    for (const Championship& c : bad) {
        m.state.championship = c;
        const std::uint32_t races = m.state.races;
        const Award a = m.record_round(0, {1, 0});
        EXPECT_EQ(a.position, -1);
        EXPECT_EQ(m.state.races, races);
        EXPECT_EQ(m.state.championship.points, c.points);
    }
    // No points at all: nobody scores, a lone player is champion.
    m.state.championship = Championship{"Cup", {"abc_0001"}, 0, {}, {}, {}};
    EXPECT_TRUE(m.record_round(0, {}).champion);
    m.state.championship = Championship{"Cup", {"abc_0001", "abc_0002"}, 0, {0x7FFFFFF0, 0}, {"road"}, {}};
    m.record_round(0, {});
    // 0x7FFFFFF0 + 10 still fits. Adding 10 once more would pass the largest int32, so the score
    // stops at 0x7FFFFFFF.
    EXPECT_EQ(m.state.championship.points[0], 0x7FFFFFFA);
    m.state.championship.points[0] = 0x7FFFFFFA;
    // Back to the first of two events, so that the next round is not the last one and the
    // championship is still there to read.
    m.state.championship.round = 0;
    m.record_round(0, {});
    EXPECT_EQ(m.state.championship.points[0], 0x7FFFFFFF);
}

TEST(VxModeRaces, LeaguesSeriesAndAllRaces) {
    Career career;
    VxMode& m = career.mode;
    career.data->result_codes = {"abc_0000", "abc_0001", "abc_0002", "abc_00010"};
    m.state.race_results = {{"abc_0000", 0}, {"abc_0001", 0}, {"abc_0002", 3}, {"abc_00010", 0}};
    // The pair is won and total. The series key itself and the longer "abc_00010" are not counted
    // as rounds, which leaves abc_0001, won, and abc_0002, fourth.
    EXPECT_EQ(m.series_results("abc_0000"), std::make_pair(1, 2));
    m.state.race_results["abc_0002"] = 0;
    EXPECT_EQ(m.series_results("abc_0000"), std::make_pair(2, 2));
    EXPECT_EQ(m.series_results("zzz_0000"), std::make_pair(0, 0));
    EXPECT_TRUE(m.all_races_won());
    // all_races_won does look at the championship key, and an empty list of codes counts as not
    // won.
    m.state.race_results.erase("abc_0000");
    EXPECT_FALSE(m.all_races_won());
    career.data->result_codes.clear();
    EXPECT_FALSE(m.all_races_won());

    // The championship series counts by its championship key.
    EXPECT_FALSE(m.league_complete("beginner"));
    m.state.race_results["abc_0000"] = 0;
    EXPECT_TRUE(m.league_complete("beginner"));
    EXPECT_FALSE(m.league_complete("pro"));
    torv::game::RaceSeries single{"beginner", "r/beginner/s", "Single", {"PODIUM", "NOPRIZE"}, ""};
    torv::game::RaceSeries mod{"pro", "r/pro/x", "Mod", {"Xmod_0001"}, ""};
    career.data->catalog.series.push_back(single);
    // The mod series is passed over when a league is judged. The pro league then has nothing that
    // counts, and a league like that is not complete.
    career.data->catalog.series.push_back(mod);
    m.state.race_results["PODIUM"] = 0;
    m.state.race_results["NOPRIZE"] = 1;
    EXPECT_FALSE(m.league_complete("beginner"));
    m.state.race_results["NOPRIZE"] = 0;
    EXPECT_TRUE(m.league_complete("beginner"));
    EXPECT_FALSE(m.league_complete("pro")); // only a passed-over series
}

TEST(VxModePrizes, DisabledPrizesGiveNothing) {
    Career career;
    VxMode& m = career.mode;
    career.data->prize_sets.push_back(one_car_set("PODIUM", "road"));
    m.state.race_results["PODIUM"] = 0;
    // Filled beforehand to show that old rolls are cleared even when prizes are switched off.
    m.last_rolls.resize(2);
    m.prizes_enabled = false;
    EXPECT_TRUE(m.award_prizes("PODIUM").empty());
    EXPECT_TRUE(m.last_rolls.empty());
    EXPECT_TRUE(m.state.garage.empty());
}

TEST(VxModePrizes, TwoSetsOneStirFrontIndexes) {
    Career career;
    VxMode& m = career.mode;
    career.data->prize_sets = {one_car_set("PODIUM", "road"), PrizeSet{"empty", {}},
                               one_car_set("NOPRIZE", "rally")};
    m.state.race_results = {{"PODIUM", 0}, {"NOPRIZE", 0}};
    ASSERT_EQ(m.earned_prizes().size(), 2u);
    hardware_calls = 0;
    const std::vector<std::int32_t> given = m.award_earned_prizes();
    EXPECT_EQ(hardware_calls, 1u);
    // The indexes are those after both cars are in. The road car went in at 0 and moved to 1 when
    // the rally car followed, so each entry still points at its car.
    EXPECT_EQ(given, (std::vector<std::int32_t>{1, 0}));
    ASSERT_EQ(m.state.garage.size(), 2u);
    EXPECT_EQ(m.state.garage[1].label, "road");
    EXPECT_EQ(m.state.garage[0].label, "rally");
    ASSERT_EQ(m.last_rolls.size(), 2u);
    EXPECT_EQ(m.last_rolls[0].key, "PODIUM");
    EXPECT_EQ(m.last_rolls[0].chosen, 0);
    EXPECT_TRUE(m.state.prizes.contains("PODIUM"));
    // A set that was given is noted in state.prizes and is no longer earned, so the same car is
    // not handed out twice.
    EXPECT_TRUE(m.earned_prizes().empty());
    EXPECT_TRUE(m.award_earned_prizes().empty());
    EXPECT_EQ(m.state.garage.size(), 2u);
}

TEST(VxModePrizes, FullGarageCountsMissedSets) {
    Career career;
    VxMode& m = career.mode;
    career.data->prize_sets = {one_car_set("PODIUM", "road"), one_car_set("NOPRIZE", "rally")};
    m.state.race_results = {{"PODIUM", 0}, {"NOPRIZE", 0}};
    // The garage holds 200 cars. A set that does not fit is counted as missed but not noted as
    // given, so it can still be awarded later.
    m.state.garage.resize(200);
    EXPECT_TRUE(m.award_earned_prizes().empty());
    EXPECT_EQ(m.prizes_missed, 2);
    EXPECT_TRUE(m.state.prizes.empty());
    EXPECT_EQ(m.state.garage.size(), 200u);
    m.state.garage.resize(199);
    EXPECT_EQ(m.award_earned_prizes(), (std::vector<std::int32_t>{0}));
    // With one free place the first set fits and the second is missed again, which raises the
    // count from 2 to 3.
    EXPECT_EQ(m.prizes_missed, 3);
}

TEST(VxModePrizes, AwardRuleByKey) {
    Career career;
    VxMode& m = career.mode;
    PrizeSet multi;
    multi.name = "PODIUM";
    multi.cars = {PrizeCar{0, "road", -1, 1, "", -1}, PrizeCar{0, "rally", -1, 0, "", -1}};
    career.data->prize_sets = {multi, one_car_set("zzz_0000", "turbo"), one_car_set("NOPRIZE", "road"),
                               one_car_set("vxmode_beginner_complete", "rally"), one_car_set("other", "road")};
    // A multi-car set gives each time its own result is recorded; others only when earned.
    EXPECT_EQ(m.award_prizes("PODIUM").size(), 0u); // not won
    m.state.race_results["PODIUM"] = 0;
    EXPECT_EQ(m.award_prizes("PODIUM").size(), 1u);
    EXPECT_EQ(m.award_prizes("PODIUM").size(), 1u);
    // A series key without events: its rule accepts 0 of 0, prize_earned does not.
    EXPECT_FALSE(m.prize_earned(career.data->prize_sets[1]));
    // The round's key is turned into its series key, zzz_0000. The set has a single car, so the
    // second call gives nothing.
    ASSERT_EQ(m.award_prizes("zzz_0001").size(), 1u);
    EXPECT_EQ(m.state.garage[0].label, "turbo");
    EXPECT_EQ(m.award_prizes("zzz_0001").size(), 0u);
    // A league set needs the key's league and the league complete.
    m.state.race_results["abc_0000"] = 0;
    EXPECT_EQ(m.award_prizes("D_e_1").size(), 0u);
    EXPECT_EQ(m.award_prizes("G_e_1").size(), 1u);
    EXPECT_EQ(m.state.garage[0].label, "rally");
    EXPECT_TRUE(m.state.prizes.contains("vxmode_beginner_complete"));
    EXPECT_FALSE(m.state.prizes.contains("other"));
}

TEST(VxModePrizes, LicencePrizesNeedAllGold) {
    Career career;
    VxMode& m = career.mode;
    career.data->prize_sets = {one_car_set("L0B0000", "road")};
    for (auto& t : m.state.licenses[0]) t.result = 0;
    // One silver among eight is enough to hold the licence prize back.
    m.state.licenses[0][3].result = 1;
    EXPECT_FALSE(m.prize_earned(career.data->prize_sets[0]));
    EXPECT_TRUE(m.award_prizes("L0B0000").empty());
    m.state.licenses[0][3].result = 0;
    EXPECT_TRUE(m.prize_earned(career.data->prize_sets[0]));
    EXPECT_EQ(m.award_prizes("L0B0000").size(), 1u);
}

TEST(VxModePrizes, PaintKeepsAFoundColourElseDraws) {
    Career career;
    VxMode& m = career.mode;
    // The rally car's body names the model "turbo" (a label the database knows).
    const auto row = career.data->db.record(torv::data::TableId::racing_modify, torv::db::id_hash("rally_s5"));
    ASSERT_TRUE(row.has_value());
    std::vector<std::uint8_t> body(row->begin(), row->end());
    // Bytes 24 to 31 of the row hold the model's id, lowest byte first, so the 64-bit hash is
    // written one byte at a time.
    for (int i = 0; i < 8; ++i) body[24 + i] = static_cast<std::uint8_t>(torv::db::id_hash("turbo") >> (8 * i));
    career.data->db.put_record(torv::data::TableId::racing_modify, body);
    ASSERT_EQ(career.data->model("rally"), "turbo");
    career.data->colors.ids_by_car[torv::db::id_hash("turbo")] = {0x100, 0x200, 0x300};
    const std::uint32_t rng = m.state.rng;
    // The colour 0x200 is the second of three, so index 1 comes back and the random state does not
    // move.
    EXPECT_EQ(m.prize_paint(PrizeCar{0, "rally", 0x200, 1, "", -1}), 1);
    EXPECT_EQ(m.state.rng, rng);
    std::uint32_t expected_state = rng;
    // Runs the same draw on a copy of the state, which the function advances, so both the index
    // and the state left behind can be compared.
    const std::int32_t drawn = torv::game::prize_paint_index(3, expected_state);
    EXPECT_EQ(m.prize_paint(PrizeCar{0, "rally", 0x250, 1, "", -1}), drawn);
    EXPECT_EQ(m.state.rng, expected_state);
    EXPECT_NE(m.state.rng, rng);
    std::uint32_t again = m.state.rng;
    const std::int32_t any = torv::game::prize_paint_index(3, again);
    EXPECT_EQ(m.prize_paint(PrizeCar{0, "rally", -1, 1, "", -1}), any);
}

TEST(VxModeCompletion, NewLicencesAndFullCareers) {
    Career career;
    VxMode& m = career.mode;
    career.data->result_codes = {"PODIUM", "NOPRIZE"};
    EXPECT_EQ(m.completion(), 0.0F);
    EXPECT_EQ(m.completion_text(), "0.0 %");
    for (auto& license : m.state.licenses)
        for (auto& t : license) t.result = 2;
    // Six licences of eight tests make 48, and bronze is enough. The total is a fixed 160 plus the
    // two result codes: 48 / 162 is 29.6 %.
    const float expected = torv::ee::to_host(torv::ee::div(torv::ee::from_int(48), torv::ee::from_int(162)));
    EXPECT_EQ(m.completion(), expected);
    EXPECT_NEAR(m.completion(), 48.0 / 162.0, 1e-6);
    EXPECT_EQ(m.completion_text(), "29.6 %");
    for (auto& license : m.state.licenses)
        for (auto& t : license) t.result = 5; // no medal
    EXPECT_EQ(m.completion(), 0.0F);
}

// Licences, time trials and races all done, with n single-race courses won at the first three
// difficulties.
float full_career(std::size_t courses, std::string* text = nullptr) {
    Career career;
    VxMode& m = career.mode;
    career.data->result_codes = {"PODIUM", "NOPRIZE"};
    career.data->arcade_courses["SINGLE_RACE"] = kelv::test::single_race_courses(courses, {0});
    for (auto& license : m.state.licenses)
        for (auto& t : license) t.result = 0;
    m.state.arcade_rank.fill(0);
    m.state.race_results = {{"PODIUM", 0}, {"NOPRIZE", 0}};
    // Course results are packed by difficulty with the number of courses as the step, so the first
    // 3 × n entries are the first three difficulties. The test stops at 36 courses.
    const std::size_t n = std::min<std::size_t>(courses, 36);
    for (std::size_t i = 0; i < 3 * n; ++i) m.state.arcade_best[i] = 0;
    if (text != nullptr) *text = m.completion_text();
    return m.completion();
}

TEST(VxModeCompletion, FullCareersAreComplete) {
    std::string text;
    EXPECT_EQ(full_career(36, &text), 1.0F); // 108 arcade results over room for 102
    EXPECT_EQ(text, "100.0 %");
    EXPECT_EQ(full_career(40), 1.0F);
    EXPECT_EQ(full_career(35), 1.0F);
    // The parts of the total are 48 licence tests, 10 time trials, 102 arcade results and the 2
    // codes, 162 together. 34 courses × 3 give exactly 102; more courses cannot push the figure
    // above 1.
    EXPECT_EQ(full_career(34), 1.0F); // exactly the total
    const float short_of_two = full_career(33, &text);
    EXPECT_LT(short_of_two, 0.99F);
    // 33 courses give 99 arcade results, so 48 + 10 + 99 + 2 = 159.
    EXPECT_EQ(short_of_two, torv::ee::to_host(torv::ee::div(torv::ee::from_int(159), torv::ee::from_int(162))));
    EXPECT_EQ(text, "98.1 %");
}

TEST(VxModeCompletion, CapAndTexts) {
    Career career;
    VxMode& m = career.mode;
    // 20,000 wins of 20,160 would be 0.992. As long as something is left to do, the figure is held
    // at 0.99.
    for (int i = 0; i < 20000; ++i) {
        const std::string key = "R" + std::to_string(i);
        career.data->result_codes.push_back(key);
        m.state.race_results[key] = 0;
    }
    EXPECT_EQ(m.completion(), 0.99F);
    EXPECT_EQ(m.completion_text(), "99.0 %");
    EXPECT_EQ(m.completion_percent(), 99.0F);
    // This text is cut to one decimal, not rounded, and has no space before the percent sign,
    // unlike completion_text.
    EXPECT_EQ(VxMode::completion_file_text(45.625F), "45.6%");
    EXPECT_EQ(VxMode::completion_file_text(45.6F), "45.5%"); // 455.99... truncated
    EXPECT_EQ(VxMode::completion_file_text(100.0F), "100.0%");
    EXPECT_EQ(VxMode::completion_file_text(0.0F), "0.0%");
}

// n keys "C<i>" whose hashes share their low 12 bits, so they collide in any table up to 4,096
// slots.
std::vector<std::string> colliding_keys(std::size_t n) {
    const std::hash<std::string> hash;
    const std::size_t bits = hash("C0") & 4095u;
    std::vector<std::string> out;
    // About one key in 4,096 matches, so 60 of them take some 250,000 tries. Hash values differ
    // between standard libraries, which is why the keys are searched for and not written down.
    for (std::uint32_t i = 0; out.size() < n; ++i) {
        std::string key = "C" + std::to_string(i);
        if ((hash(key) & 4095u) == bits) out.push_back(std::move(key));
    }
    return out;
}

TEST(VxModeCompletion, CountsWonRacesAcrossCollidingKeys) {
    const std::vector<std::string> c = colliding_keys(60);
    const auto range = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        return std::vector<std::string>(c.begin() + from, c.begin() + to);
    };
    struct Case {
        const char* name;
        std::vector<std::string> won;    // position 0
        std::vector<std::string> placed; // position 3
        std::vector<std::string> codes;
    };
    // Joins the lists in order and keeps duplicates, which the cases use to list a code twice.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<Case> cases = {
        {"plain keys, duplicates, absent and empty", {"A", "B", "", std::string("A\0", 2)}, {"P"},
         {"A", "A", "B", "P", "Q", "", std::string("A\0", 2), "AB"}},
        {"eight colliding wins fill their run", range(0, 8), {}, join({range(0, 8), range(8, 12)})},
        {"more colliding wins than the run holds", range(0, 30), range(30, 40),
         join({range(0, 30), range(0, 5), range(30, 40), range(40, 60), {"A"}})},
        {"colliding places and absent codes only", {"A"}, range(0, 20), join({range(0, 40), {"A"}})},
        {"no results", {}, {}, {"A", "B"}},
        {"no codes", range(0, 30), {}, {}},
    };
    for (const Case& k : cases) {
        Career career;
        VxMode& m = career.mode;
        career.data->result_codes = k.codes;
        for (const std::string& key : k.placed) m.state.race_results[key] = 3;
        // Wins are written after the places, so a key that is in both lists ends as a win.
        for (const std::string& key : k.won) m.state.race_results[key] = 0;
        std::int32_t won = 0;
        // The expected count comes from a plain lookup for each code, so any quicker way of
        // counting has to agree with it.
        for (const std::string& code : k.codes) {
            const auto it = m.state.race_results.find(code);
            if (it != m.state.race_results.end() && it->second == 0) ++won;
        }
        const auto total = static_cast<std::int32_t>(160 + k.codes.size());
        EXPECT_EQ(m.completion(), torv::ee::to_host(torv::ee::div(torv::ee::from_int(won), torv::ee::from_int(total))))
            << k.name << ": " << won << " of " << total;
    }
}

TEST(VxModeCompletion, ArcadeResultsOfTheFirstThreeDifficulties) {
    Career career;
    VxMode& m = career.mode;
    EXPECT_EQ(m.arcade_completion(), 0);
    career.data->arcade_courses["SINGLE_RACE"] = kelv::test::single_race_courses(10, {0});
    m.arcade_single_race("AN", "sr3", 0);
    // With ten courses the index is difficulty × 10 + course: 1 × 10 + 3 = 13.
    EXPECT_EQ(m.state.arcade_best[13], 0);
    EXPECT_EQ(m.arcade_completion(), 1);
    m.arcade_single_race("AP", "sr3", 0); // difficulty 3 does not count
    EXPECT_EQ(m.arcade_completion(), 1);
    m.arcade_single_race("AE", "sr9", 0);
    m.arcade_single_race("AH", "sr9", 0);
    EXPECT_EQ(m.arcade_completion(), 3);
}

TEST(VxModeRaces, PickTrophyStirsAndSetsItsFlag) {
    Career career;
    VxMode& m = career.mode;
    hardware_calls = 0;
    std::uint32_t expected = m.state.rng;
    // A copy of the shared state, so working out the expected result does not disturb the
    // generator that pick_trophy uses next.
    std::uint32_t shared = torv::shared_random().state;
    torv::GameRandom::stir(expected, 11u, shared);
    const std::int32_t want = torv::game::pick_trophy_index(0.0F, expected);
    const std::int32_t kind = m.pick_trophy();
    EXPECT_EQ(kind, want);
    EXPECT_EQ(m.state.rng, expected);
    EXPECT_EQ(hardware_calls, 1u);
    EXPECT_EQ(m.state.trophy_flags, 1u << (6 + kind));
}

TEST(VxModeCompletion, AchievementSets) {
    std::string unused;
    Career career;
    VxMode& m = career.mode;
    career.data->result_codes = {"PODIUM"};
    career.data->prize_sets = {one_car_set("achieve_half", "road"), one_car_set("achieve_complete", "rally"),
                               one_car_set("arcade_compulsory_complete", "turbo")};
    for (auto& license : m.state.licenses)
        for (auto& t : license) t.result = 0;
    m.state.arcade_rank.fill(0);
    // These wins count for nothing until the course list exists. Before that the figure is (48 +
    // 10) / 161, about 0.36; with ten courses the 30 wins raise it to 88 / 161, about 0.55.
    for (std::size_t i = 0; i < 30; ++i) m.state.arcade_best[i] = 0; // no single-race list: none count
    EXPECT_LT(m.completion(), 0.5F);
    EXPECT_EQ(m.earned_prizes().size(), 1u); // the time trials only
    career.data->arcade_courses["SINGLE_RACE"] = kelv::test::single_race_courses(10, {0});
    EXPECT_GE(m.completion(), 0.5F);
    // The achievement sets are checked on any award, even though PODIUM itself has no result and
    // no set. The half-way car and the time trial car are given, in that order; the set for full
    // completion is not.
    EXPECT_EQ(m.award_prizes("PODIUM"), (std::vector<std::int32_t>{1, 0}));
    EXPECT_TRUE(m.time_trials_cleared());
}

} // namespace

/*
 * Checks the rules by which a career gives out presents and unlocks cars. A result is recorded in
 * the state, a race code and course are turned into a run, ombrel_prize_pass lists what that run
 * earns, and ombrel_set_presents stores it, after which locks, open cars and later passes depend
 * on the stored names. The pass alone changes nothing, so the order is record, pass, store. Some
 * tests build bare rules from key names, others use the full career data set.
 */
#include "engine/third_game_career/ombrel_rules.h"

#include "engine/third_game_career/vx_data.h"
#include "tests/support/ombrel_career.h"
#include "tests/support/third_gcf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using torv::game::GameState;
using torv::game::OmbrelGrant;
using torv::game::OmbrelRules;
using torv::game::OmbrelRun;
using torv::game::OmbrelState;
using torv::game::ombrel_of;

// Keeps the order of the grants, so comparing name lists also checks how they are sorted.
std::vector<std::string> names(const std::vector<OmbrelGrant>& grants) {
    std::vector<std::string> out;
    for (const OmbrelGrant& g : grants) out.push_back(g.name);
    return out;
}

// Makes courses sr0, sr1 and so on. Each key must be a valid name, since the parse result is used
// without a test. The keys get no car and the rules no licence list.
OmbrelRules rules_of(std::size_t courses, const std::vector<std::string>& keys) {
    OmbrelRules rules;
    for (std::size_t i = 0; i < courses; ++i) rules.courses.push_back("sr" + std::to_string(i));
    for (const std::string& k : keys) rules.keys.push_back(*OmbrelRules::parse_key(k));
    return rules;
}

TEST(OmbrelRulesTest, KeysParseOnlyInTheirTwoShapes) {
    struct Case {
        const char* name;
        bool parses;
        bool suffix_s;
    };
    // The accepted shape is a capital C, two course digits, a kind letter, one level digit and at
    // most the ending _S. The failing names each break one of these, for example with a second
    // level digit, a lower-case c or the letter X.
    for (const Case& c : {Case{"C05N1", true, false}, Case{"C05N1_S", true, true}, Case{"C05N1_T", false, false},
                          Case{"C05N12", false, false}, Case{"C5N1", false, false}, Case{"c05N1", false, false},
                          Case{"C05X1", false, false}, Case{"C05N", false, false}, Case{"C0AN1", false, false}}) {
        SCOPED_TRACE(c.name);
        const auto key = OmbrelRules::parse_key(c.name);
        ASSERT_EQ(key.has_value(), c.parses);
        if (!key) continue;
        EXPECT_EQ(key->course, 5);
        EXPECT_EQ(key->kind, 'N');
        EXPECT_EQ(key->level, 1);
        EXPECT_EQ(key->suffix_s, c.suffix_s);
        EXPECT_EQ(key->name, c.name);
        // Parsing reads just the name. The slot stays -1 until the key is joined with a prize car,
        // as in the next test.
        EXPECT_EQ(key->car_slot, -1);
    }
    // The course number is not checked against any course list here, so 97 parses.
    const auto h = OmbrelRules::parse_key("C97H3");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->course, 97);
    EXPECT_EQ(h->kind, 'H');
    EXPECT_EQ(h->level, 3);
}

TEST(OmbrelRulesTest, RulesComeFromTheCourseListsAndTheKeyedPrizeSets) {
    const auto data = kelv::test::ombrel_data();
    const OmbrelRules& rules = data->ombrel_rules;
    ASSERT_EQ(rules.courses.size(), 10u);
    EXPECT_EQ(rules.courses[9], "sr9");
    // The index is the position in the course list; a name that is not in it gives -1.
    EXPECT_EQ(rules.course_index("sr4"), 4);
    EXPECT_EQ(rules.course_index("ta0"), -1);
    ASSERT_EQ(rules.licenses.size(), 10u);
    EXPECT_EQ(rules.licenses[3], "LC03");
    // C02N0 holds no prize car and NOTAKEY is not a key.
    std::vector<std::string> keys;
    for (const auto& k : rules.keys) keys.push_back(k.name);
    // Keys keep the order of the prize sets and are not sorted: C01L1 stands before C01L0.
    EXPECT_EQ(keys, (std::vector<std::string>{"C00N0", "C00H0", "C01L1", "C01L0"}));
    ASSERT_NE(rules.key("C01L1"), nullptr);
    EXPECT_EQ(rules.key("C01L1")->car_class, "CLASS_A");
    EXPECT_EQ(rules.key("C01L1")->car_slot, 0);
    EXPECT_EQ(rules.key("C02N0"), nullptr);
}

TEST(OmbrelRulesTest, RaceCodesNameRuns) {
    const OmbrelRules rules = rules_of(10, {});
    struct Case {
        const char* code;
        const char* course;
        // Level first, then course. Licence runs have level 0 and races 1 to 3, while record_place
        // counts race levels from 0, so a win recorded at level 0 goes with a run of level 1.
        OmbrelRun run;
    };
    // A licence code needs two digits and carries its own number: LC12 gives 12 even with sr3
    // named beside it and ten courses in the rules. A race takes its level from the number at its
    // end, 1 to 3, and its course from the name. Anything else gives {-1, -1}.
    for (const Case& c : {Case{"LC07", "", {0, 7}}, Case{"LC7", "", {-1, -1}}, Case{"LCx9", "", {-1, -1}},
                          Case{"LC12", "sr3", {0, 12}}, Case{"R_a_0001", "sr3", {1, 3}}, Case{"R_a_0003", "sr9", {3, 9}},
                          Case{"R_a_0004", "sr3", {-1, -1}}, Case{"R_a_0000", "sr3", {-1, -1}},
                          Case{"R_a_0002", "nowhere", {-1, -1}}, Case{"", "sr1", {-1, -1}}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(torv::game::ombrel_run(rules, c.code, c.course), c.run);
    }
    // The level is added to the number at the end, so 0001 at level 2 becomes 0003. A negative
    // level leaves the code alone, and an empty code stays empty.
    EXPECT_EQ(torv::game::ombrel_race_code("xyz_0001", 2), "xyz_0003");
    EXPECT_EQ(torv::game::ombrel_race_code("xyz_0001", 0), "xyz_0001");
    EXPECT_EQ(torv::game::ombrel_race_code("xyz_0001", -1), "xyz_0001");
    EXPECT_EQ(torv::game::ombrel_race_code("", 2), "");
}

TEST(OmbrelRulesTest, CompletionCountsFourPointsACourseOverForty) {
    const OmbrelRules rules = rules_of(10, {});
    GameState game;
    OmbrelState s = ombrel_of(game);
    for (int c = 0; c < 10; ++c) {
        // The arguments are level, course and place here, but the licence call below takes the
        // course first.
        s.record_place(0, c, 0);
        s.record_license(c, 0, 60.0);
    }
    // A level-0 win and a licence make 3 points a course, so 10·3 / 40 = 0.75. Comparing the bits
    // demands exactly that float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(torv::game::ombrel_completion(rules, s)), 0x3F400000u);
    const OmbrelRules many = rules_of(12, {});
    // The two added courses are won at level 1, which with the licence makes the full 4 points
    // each.
    for (int c = 10; c < 12; ++c) {
        s.record_place(1, c, 0);
        s.record_license(c, 0, 60.0);
    }
    // A level-2 win on top of the level-0 one is worth one more point on each of five courses.
    for (int c = 0; c < 5; ++c) s.record_place(2, c, 0);
    // 10·3 + 2·4 + 5 = 43 points: held at 1.
    EXPECT_EQ(torv::game::ombrel_completion(many, s), 1.0f);
    // Without any courses in the rules the result is 0, whatever the state has recorded.
    EXPECT_EQ(torv::game::ombrel_completion(OmbrelRules(), s), 0.0f);
}

TEST(OmbrelRulesTest, WinningTheLastCourseAwardsTheTransferBeforeTheMovieOnce) {
    const OmbrelRules rules = rules_of(3, {});
    GameState game;
    OmbrelState s = ombrel_of(game);
    // The courses are won at different levels, since a win at any of them counts towards the race
    // prizes. Course 2 is still missing, so the first pass gives nothing.
    s.record_place(0, 0, 0);
    s.record_place(2, 1, 0);
    EXPECT_TRUE(torv::game::ombrel_prize_pass(rules, s, {1, 1}).empty());
    s.record_place(0, 2, 0);
    const auto grants = torv::game::ombrel_prize_pass(rules, s, {1, 2});
    EXPECT_EQ(names(grants), (std::vector<std::string>{"TRANSFER", "MOVIE0"}));
    EXPECT_EQ(grants[0].priority, 2);
    // Looks at the game itself, so a pass that stored its grants by mistake would be seen.
    EXPECT_TRUE(game.ombrel_presents.empty()); // the pass changes nothing
    torv::game::ombrel_set_presents(s, grants);
    // The same run earns nothing a second time, because both names are now among the presents.
    EXPECT_TRUE(torv::game::ombrel_prize_pass(rules, s, {1, 2}).empty());
    EXPECT_TRUE(torv::game::ombrel_status_reached(rules, s, "TRANSFER"));
    EXPECT_FALSE(torv::game::ombrel_status_reached(rules, s, "MOVIE1"));
    // A licence run never gives the race prizes.
    GameState other;
    OmbrelState t = ombrel_of(other);
    // All three courses are won, so a race run would earn prizes here; the licence run {0, 0} must
    // still give none.
    for (int c = 0; c < 3; ++c) t.record_place(0, c, 0);
    t.record_license(0, 2, 0.0);
    EXPECT_TRUE(torv::game::ombrel_prize_pass(rules, t, {0, 0}).empty());
    // PODRACE comes once every course has its licence; after the first one alone the pass was
    // empty.
    for (int c = 1; c < 3; ++c) t.record_license(c, 2, 0.0);
    EXPECT_EQ(names(torv::game::ombrel_prize_pass(rules, t, {0, 2})), (std::vector<std::string>{"PODRACE"}));
}

TEST(OmbrelRulesTest, APassKeepsTheFirstSixAwardsThenSorts) {
    // Five keys of the last course and the two race prizes: seven eligible, MOVIE0 the sixth.
    const OmbrelRules rules = rules_of(2, {"C01N0", "C01N1", "C01N2", "C01H3", "C01N4", "C00N0"});
    GameState game;
    OmbrelState s = ombrel_of(game);
    s.record_place(0, 0, 0);
    s.record_place(1, 1, 0);
    const auto grants = torv::game::ombrel_prize_pass(rules, s, {2, 1});
    // The cut comes before the sorting. TRANSFER would sort ahead of MOVIE0, but it is collected
    // seventh and so is lost to this pass.
    EXPECT_EQ(names(grants), (std::vector<std::string>{"C01N0", "C01N1", "C01N2", "C01H3", "C01N4", "MOVIE0"}));
    // A level-0 win does not give the H key; a level-1 win does.
    GameState low;
    OmbrelState l = ombrel_of(low);
    // Course 0 is not won in this state, so no race prize can join the keys.
    l.record_place(0, 1, 0);
    EXPECT_EQ(names(torv::game::ombrel_prize_pass(rules, l, {1, 1})),
              (std::vector<std::string>{"C01N0", "C01N1", "C01N2", "C01N4"}));
    // A run that names nothing, which is what ombrel_run returns for a bad code, gives nothing
    // even where keys are waiting.
    EXPECT_TRUE(torv::game::ombrel_prize_pass(rules, l, {-1, 1}).empty());
}

// Career data whose prize sets share a name: the pass gives that present once, and its place
// among the six goes to the next award.
TEST(OmbrelRulesTest, APresentTwoPrizeSetsNameIsGivenOnce) {
    // C01N0 is named three times. If the repeats took places, the first six would end at C01N3 and
    // both C01N4 and C01N5 would be missing.
    const OmbrelRules rules = rules_of(2, {"C01N0", "C01N0", "C01N1", "C01N0", "C01N2", "C01N3", "C01N4", "C01N5"});
    GameState game;
    OmbrelState s = ombrel_of(game);
    s.record_place(0, 1, 0);
    EXPECT_EQ(names(torv::game::ombrel_prize_pass(rules, s, {1, 1})),
              (std::vector<std::string>{"C01N0", "C01N1", "C01N2", "C01N3", "C01N4", "C01N5"}));
}

TEST(OmbrelRulesTest, AnHKeyIsReachedByALevelOneWinOnly) {
    const OmbrelRules rules = rules_of(4, {"C03H0"});
    GameState game;
    OmbrelState s = ombrel_of(game);
    // A level-2 win lets the pass for that run give the H key, yet the status check still says no.
    // That check asks for a level-1 win, recorded three lines below.
    s.record_place(2, 3, 0);
    EXPECT_FALSE(torv::game::ombrel_status_reached(rules, s, "C03H0"));
    EXPECT_EQ(names(torv::game::ombrel_prize_pass(rules, s, {3, 3})), (std::vector<std::string>{"C03H0"}));
    s.record_place(1, 3, 0);
    EXPECT_TRUE(torv::game::ombrel_status_reached(rules, s, "C03H0"));
    struct Case {
        const char* status;
        bool reached;
    };
    // With this level-0 win on course 2, C02N9 counts as reached: for an N key the level digit
    // plays no part.
    s.record_place(0, 2, 0);
    // Licence result 1 on course 1 reaches C01L0 but not C01L1, which needs the better result 0.
    // One licence of four is too few for PODRACE.
    s.record_license(1, 1, 0.0);
    for (const Case& c : {Case{"C02N9", true}, Case{"C01N0", false}, Case{"C01L0", true}, Case{"C01L1", false},
                          Case{"C00L0", false}, Case{"PODRACE", false}, Case{"nothing", false}}) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(torv::game::ombrel_status_reached(rules, s, c.status), c.reached);
    }
}

TEST(OmbrelRulesTest, ASlotNamedByTwoKeysStaysLockedUntilBothArePresents) {
    const auto data = kelv::test::ombrel_data();
    const OmbrelRules& rules = data->ombrel_rules;
    GameState game;
    OmbrelState s = ombrel_of(game);
    // Slot 2 is named by C00N0 and by C00H0, so either one alone leaves it locked. Slot 0 is named
    // by no key and is open from the start.
    EXPECT_TRUE(torv::game::ombrel_slot_locked(rules, s, "CLASS_C", 2));
    EXPECT_FALSE(torv::game::ombrel_slot_locked(rules, s, "CLASS_C", 0));
    EXPECT_FALSE(torv::game::ombrel_slot_locked(rules, s, "CLASS_C_UK", 2)); // callers pass base names
    s.presents().insert("C00N0");
    EXPECT_TRUE(torv::game::ombrel_slot_locked(rules, s, "CLASS_C", 2));
    s.presents().insert("C00H0");
    EXPECT_FALSE(torv::game::ombrel_slot_locked(rules, s, "CLASS_C", 2));
    // Without rules no key names the slot, so nothing locks it.
    EXPECT_FALSE(torv::game::ombrel_slot_locked(OmbrelRules(), ombrel_of(GameState()), "CLASS_C", 2));
}

TEST(OmbrelRulesTest, ClassNamesFollowTheBritishLists) {
    const auto us = kelv::test::ombrel_data();
    const auto uk = kelv::test::ombrel_data(10, torv::text::Language::EnglishUk);
    EXPECT_EQ(torv::game::ombrel_category_class(*us, 2), "CLASS_A");
    // The British name is used where such a list exists, and the plain name is kept where it does
    // not. A category outside the range gives an empty name.
    EXPECT_EQ(torv::game::ombrel_category_class(*uk, 2), "CLASS_A_UK");
    EXPECT_EQ(torv::game::ombrel_category_class(*uk, 0), "CLASS_C"); // no CLASS_C_UK list
    EXPECT_EQ(torv::game::ombrel_category_class(*uk, 5), "");
    EXPECT_EQ(torv::game::ombrel_category_class(*uk, -1), "");
    EXPECT_EQ(torv::game::ombrel_base_class("CLASS_A_UK"), "CLASS_A");
    // The ending is removed only when something stands before it, so the result is never empty
    // here.
    EXPECT_EQ(torv::game::ombrel_base_class("_UK"), "_UK");
    EXPECT_EQ(torv::game::ombrel_base_class("CLASS_A"), "CLASS_A");
    EXPECT_EQ(torv::game::ombrel_car_image("vxo_road"), "road");
    // Just the prefix up to the first underscore goes, so later ones stay in the name: rally_x. A
    // name without the full prefix, such as vxo or abc_road, is returned unchanged.
    EXPECT_EQ(torv::game::ombrel_car_image("vxomd_rally_x"), "rally_x");
    EXPECT_EQ(torv::game::ombrel_car_image("vxo"), "vxo");
    EXPECT_EQ(torv::game::ombrel_car_image("vxo_"), "");
    EXPECT_EQ(torv::game::ombrel_car_image("abc_road"), "abc_road");
    EXPECT_TRUE(torv::game::ombrel_dirt_entry("vxomd_"));
    // The underscore is part of the prefix, so vxomd by itself is no dirt entry.
    EXPECT_FALSE(torv::game::ombrel_dirt_entry("vxomd"));
    EXPECT_FALSE(torv::game::ombrel_dirt_entry("vxo_md"));
}

TEST(OmbrelRulesTest, PresentFlagsAreTheSpecialsAndTheFirstSeventyEntries) {
    auto data = kelv::test::ombrel_data();
    struct Case {
        const char* name;
        std::optional<std::int32_t> flag;
    };
    // The four special names have fixed flags from 70 to 73. Other names take their position in
    // the entry list, which need not be a key: NOTAKEY has flag 5.
    for (const Case& c : {Case{"MOVIE0", 70}, Case{"MOVIE1", 71}, Case{"PODRACE", 72}, Case{"TRANSFER", 73},
                          Case{"C00N0", 0}, Case{"NOTAKEY", 5}, Case{"C99N0", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(torv::game::present_flag(*data, c.name), c.flag);
    }
    std::vector<kelv::test::GcfEntrySpec> entries;
    // Two entries more than can have a flag. E70 and E71 would otherwise take 70 and 71, which
    // belong to MOVIE0 and MOVIE1.
    for (int i = 0; i < 72; ++i) entries.push_back({"E" + std::to_string(i), {0, 0, 0, 0}});
    data->gcf = torv::data::Gcf::parse(kelv::test::gcf_file({{15, entries, {}}}));
    EXPECT_EQ(torv::game::present_flag(*data, "E69"), 69);
    EXPECT_EQ(torv::game::present_flag(*data, "E70"), std::nullopt);
    // With an empty table the entry names lose their flags, while the special ones keep theirs, as
    // they do not depend on it.
    data->gcf = torv::data::Gcf();
    EXPECT_EQ(torv::game::present_flag(*data, "C00N0"), std::nullopt);
    EXPECT_EQ(torv::game::present_flag(*data, "MOVIE1"), 71);
}

TEST(OmbrelRulesTest, ACareerOpensCarsAsItWinsLicencesAndRaces) {
    const auto data = kelv::test::ombrel_data();
    const OmbrelRules& rules = data->ombrel_rules;
    GameState game;
    OmbrelState s = ombrel_of(game);
    // Of CLASS_C's three and CLASS_A's one slot only vxo_road is open at first.
    EXPECT_EQ(torv::game::ombrel_open_car_count(*data, s), 1);
    EXPECT_FALSE(torv::game::ombrel_course_open(s, 1));

    // The best licence result, 0, earns both L keys of course 1 in a single pass.
    s.record_license(1, 0, 71.5);
    auto grants = torv::game::ombrel_prize_pass(rules, s, torv::game::ombrel_run(rules, "LC01", ""));
    EXPECT_EQ(names(grants), (std::vector<std::string>{"C01L1", "C01L0"}));
    torv::game::ombrel_set_presents(s, grants);
    EXPECT_TRUE(torv::game::ombrel_course_open(s, 1));
    // C01L0 opens a CLASS_C slot and C01L1 the one CLASS_A slot, so the count goes from 1 to 3.
    EXPECT_EQ(torv::game::ombrel_open_car_count(*data, s), 3);

    // Level 1 here matches the code ending in 0002, which gives a run of level 2. That is high
    // enough for the H key as well as the N key.
    s.record_place(1, 0, 0);
    grants = torv::game::ombrel_prize_pass(rules, s, torv::game::ombrel_run(rules, "R_road_0002", "sr0"));
    EXPECT_EQ(names(grants), (std::vector<std::string>{"C00N0", "C00H0"}));
    torv::game::ombrel_set_presents(s, grants);
    // Two presents but one more car, since both keys name the same CLASS_C slot. All four slots
    // are now open.
    EXPECT_EQ(torv::game::ombrel_open_car_count(*data, s), 4);
    EXPECT_FALSE(torv::game::ombrel_all_won(rules, s));
    EXPECT_FALSE(torv::game::ombrel_all_licenses(rules, s));
    // One licence and one level-1 win, though on different courses, add up to 4 of the 40 points.
    EXPECT_EQ(torv::game::ombrel_completion(rules, s), 4.0f / 40.0f);
}

} // namespace

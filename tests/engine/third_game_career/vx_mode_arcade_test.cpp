/*
 * Checks the arcade and ranking rules of VxMode through its public methods and its open state.
 * Tests edit the shared rules data or write state fields directly, run a race or time trial, then
 * compare the returned outcome with what was stored. A race result flows from a difficulty code
 * and course name to a best position, which can raise the arcade level and open car levels. A time
 * flows into a ranking list keyed by a prefix such as "at:", "mt:" or "ct:", and from there into
 * best-value fields. Positions and list places count from 0, and 8 stands for no result yet.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/game_random.h"
#include "engine/base/vxdt_table.h"
#include "tests/support/third_career_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using torv::game::RankEntry;
using torv::game::VxData;
using torv::game::VxMode;

std::uint32_t fixed_hardware() { return 11u; }

// The order of the members matters: data must come before mode, because mode is built from it.
// Both hold the same VxData, so a course list or car changed through data after construction is
// what mode sees on its next call.
struct Career {
    std::shared_ptr<VxData> data = kelv::test::career_rules_data();
    VxMode mode{fresh(data)};

    // The fixed random source has to be in place before the VxMode is constructed, so that a draw
    // made during construction gives the same number on every run.
    static VxMode fresh(std::shared_ptr<VxData> data) {
        torv::set_hardware_random_source(&fixed_hardware);
        VxMode m(std::move(data));
        return m;
    }
    // The source is set for the whole process, so it is reset here to keep the fixed number out of
    // later tests. Two Career objects alive at once would disturb each other: the first one
    // destroyed clears the source for both.
    ~Career() { torv::set_hardware_random_source(nullptr); }

    // Replaces the whole SINGLE_RACE list, so a second call drops the courses of the first. Best
    // positions already in the state are left as they are.
    void courses(std::size_t n, const std::vector<std::int32_t>& levels) {
        data->arcade_courses["SINGLE_RACE"] = kelv::test::single_race_courses(n, levels);
    }
};

std::string course(int i) { return "sr" + std::to_string(i); }

TEST(VxModeArcade, CodeDecoders) {
    // Matching depends on case ("d" fails) and sometimes on later characters: "M4" passes but "M2"
    // and a bare "M" do not, and for "L" codes the third character decides, so "L0S1" passes and
    // "L?X1" fails.
    const std::vector<std::pair<std::string, bool>> career = {
        {"", false},    {"D", true},     {"E_x", true},   {"G", true},    {"M4", true},   {"M1", true},
        {"MM", true},   {"M2", false},   {"M", false},    {"L0S1", true}, {"L?S", true},  {"L?A", true},
        {"L?B", true},  {"L?R", true},   {"L?X1", false}, {"L?", false},  {"AE", false}, {"d", false},
    };
    for (const auto& [code, expected] : career) EXPECT_EQ(VxMode::vx_mode_code(code), expected) << code;
    // When a "G" code carries several marks, the easiest league wins: e beats n and x in
    // "G_n_x_e_", and n beats h in "G_h_n_". The marks count only after a leading capital G, so
    // "X_e_" gives no league.
    const std::vector<std::pair<std::string, std::string>> leagues = {
        {"", ""},           {"D1", "dirt"},       {"E1", "end"},      {"G_n_x_e_", "beginner"},
        {"G_e_", "beginner"}, {"G_n_", "amateur"}, {"G_h_n_", "amateur"}, {"G_h_", "pro"},
        {"G_x_", ""},       {"X_e_", ""},         {"g_e_", ""},
    };
    for (const auto& [code, league] : leagues) EXPECT_EQ(VxMode::code_league(code), league) << code;
    // Only the first two characters count, so "APx" is still 3. Whatever is not recognised gives
    // -1, which callers must refuse before using it as an index.
    const std::vector<std::pair<std::string, std::int32_t>> difficulties = {
        {"AE", 0}, {"AN", 1}, {"AH", 2}, {"AP", 3}, {"APx", 3}, {"AX", -1}, {"A", -1}, {"BE", -1}, {"ae", -1}, {"", -1},
    };
    for (const auto& [code, d] : difficulties) EXPECT_EQ(VxMode::arcade_difficulty(code), d) << code;
}

TEST(VxModeArcade, CourseCountAndIndexes) {
    Career career;
    VxMode& m = career.mode;
    EXPECT_EQ(m.arcade_course_count(), 0);
    EXPECT_EQ(m.arcade_course_index("sr0"), -1);
    EXPECT_FALSE(m.arcade_single_race("AE", "sr0", 0).recorded);
    // Forty courses are supplied but only 36 count, since each difficulty owns 36 slots of the
    // flat array of bests. Without the cap, course 37 at difficulty 0 would land on slot 37, which
    // belongs to course 1 at difficulty 1.
    career.courses(40, {0});
    EXPECT_EQ(m.arcade_course_count(), 36);
    EXPECT_EQ(m.arcade_course_index("sr35"), 35);
    EXPECT_EQ(m.arcade_course_index("sr36"), -1);
    // An index out of range reads as 8, the same answer as a course not yet raced, so callers
    // can't tell the two apart.
    EXPECT_EQ(m.arcade_best(4, 0), 8);
    EXPECT_EQ(m.arcade_best(-1, 0), 8);
    EXPECT_EQ(m.arcade_best(0, 36), 8);
    EXPECT_EQ(m.arcade_best(0, -1), 8);
    const VxMode::ArcadeOutcome past = m.arcade_single_race("AE", "sr37", 0);
    EXPECT_FALSE(past.recorded);
    EXPECT_EQ(m.state.trophies, 0u);
    // The layout follows K: difficulty 1 of course 2 sits at 36 + 2.
    m.arcade_single_race("AN", "sr2", 4);
    EXPECT_EQ(m.state.arcade_best[38], 4);
    EXPECT_EQ(m.arcade_best(1, 2), 4);
}

TEST(VxModeArcade, RecordingAndImprovement) {
    Career career;
    VxMode& m = career.mode;
    career.courses(8, {0});
    VxMode::ArcadeOutcome first = m.arcade_single_race("AN", "sr5", 3);
    EXPECT_TRUE(first.recorded);
    EXPECT_TRUE(first.improved);
    EXPECT_EQ(m.arcade_best(1, 5), 3);
    // Equalling the best counts as a recorded race but not as an improvement. A lower position is
    // better, so the 6 below leaves the stored 3 alone.
    const VxMode::ArcadeOutcome again = m.arcade_single_race("AN", "sr5", 3);
    EXPECT_TRUE(again.recorded);
    EXPECT_FALSE(again.improved);
    EXPECT_EQ(again.levels_raised, 0);
    EXPECT_TRUE(again.opened_car_levels.empty());
    m.arcade_single_race("AN", "sr5", 6);
    EXPECT_EQ(m.arcade_best(1, 5), 3);

    // Each win adds a trophy, even the second one, which improves nothing. The extra mask only has
    // its bit set, so repeating the win leaves it unchanged.
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t trophies = m.state.trophies;
        m.arcade_single_race("AN", "sr5", 0);
        EXPECT_EQ(m.state.trophies, trophies + 1);
        EXPECT_EQ(m.state.arcade_extra, 1u << 13);
    }
    // The course is valid here, so the refusal can come only from the difficulty code. The two
    // calls after the loop do the reverse, with a good code but a negative position or an unknown
    // course.
    for (const std::string code : {"AX", "A", "", "ZE"}) {
        const VxMode::ArcadeOutcome none = m.arcade_single_race(code, "sr1", 0);
        EXPECT_FALSE(none.recorded) << code;
        EXPECT_FALSE(none.improved);
    }
    EXPECT_FALSE(m.arcade_single_race("AE", "sr1", -1).recorded);
    EXPECT_FALSE(m.arcade_single_race("AE", "nosuch", 0).recorded);
    EXPECT_EQ(m.arcade_best(0, 1), 8);
}

// Wins at difficulty 3 are stored and open both endings, yet they neither raise the arcade level
// nor open car levels. They also don't satisfy arcade_won_at_least, even when it is asked about 3.
TEST(VxModeArcade, HardestDifficultyOpensNothing) {
    Career career;
    VxMode& m = career.mode;
    career.courses(3, {0, 0, 1});
    for (int i = 0; i < 3; ++i) {
        const VxMode::ArcadeOutcome o = m.arcade_single_race("AP", course(i), 0);
        EXPECT_TRUE(o.improved);
        EXPECT_EQ(o.levels_raised, 0);
        EXPECT_TRUE(o.opened_car_levels.empty());
    }
    EXPECT_EQ(m.state.arcade_value, 0);
    EXPECT_FALSE(m.arcade_won_at_least(0, 0));
    EXPECT_FALSE(m.arcade_won_at_least(0, 3));
    EXPECT_TRUE(m.arcade_all_won_at(3));
    EXPECT_TRUE(m.arcade_ending_open());
    EXPECT_TRUE(m.arcade_long_ending_open());
}

TEST(VxModeArcade, OneWinRaisesTwoLevels) {
    Career career;
    VxMode& m = career.mode;
    career.courses(3, {0, 0, 1});
    EXPECT_EQ(m.arcade_single_race("AE", "sr0", 0).levels_raised, 0);
    // Marks sr1 as won behind the back of arcade_single_race, so level 0 is now complete but the
    // arcade level has not been worked out again. The next recorded win has to catch up.
    m.state.arcade_best[1] = 0;
    // The raise repeats while the current level is fully won: 0 is complete, so the value becomes
    // 1, then sr2 completes 1 and it becomes 2. Level 2 has no courses, which counts as not won
    // and ends the climb. The race is accepted although sr2 lies above the arcade level at that
    // moment.
    const VxMode::ArcadeOutcome o = m.arcade_single_race("AE", "sr2", 0);
    EXPECT_EQ(o.levels_raised, 2);
    EXPECT_EQ(m.state.arcade_value, 2);
    EXPECT_TRUE(o.opened_car_levels.empty());
    EXPECT_TRUE(m.arcade_group_won(0, 0));
    EXPECT_TRUE(m.arcade_group_won(1, 0));
    EXPECT_FALSE(m.arcade_group_won(1, 1));
    EXPECT_FALSE(m.arcade_group_won(2, 0)); // no course of that level
    EXPECT_TRUE(m.arcade_all_won_at(0));
    EXPECT_FALSE(m.arcade_long_ending_open());
}

TEST(VxModeArcade, CarLevelsOpenInOrder) {
    Career career;
    VxMode& m = career.mode;
    career.courses(4, {0, 0, 1, 1});
    m.arcade_single_race("AH", "sr0", 0);
    const VxMode::ArcadeOutcome o = m.arcade_single_race("AH", "sr1", 0);
    // Completing level 0 at difficulty 2 opens car level 0 + 7 and then 0 + 1, in that order. At
    // difficulty 1 only the second kind opens, so completing level 1 further down gives 1 + 1 = 2.
    EXPECT_EQ(o.opened_car_levels, (std::vector<std::int32_t>{7, 1}));
    EXPECT_EQ(o.levels_raised, 1); // a harder win counts for the level
    EXPECT_TRUE(m.arcade_car_level_open(1));
    EXPECT_TRUE(m.arcade_car_level_open(7));
    EXPECT_FALSE(m.arcade_car_level_open(2));
    // Level 0 and below need no flag and are open from the start, while 13 lies past the last
    // flagged level and stays shut.
    EXPECT_TRUE(m.arcade_car_level_open(0));
    EXPECT_TRUE(m.arcade_car_level_open(-5));
    EXPECT_FALSE(m.arcade_car_level_open(13));
    // Difficulty 1 opens the six lower levels only; flags already set are not listed again.
    m.arcade_single_race("AN", "sr2", 0);
    const VxMode::ArcadeOutcome lower = m.arcade_single_race("AN", "sr3", 0);
    EXPECT_EQ(lower.opened_car_levels, (std::vector<std::int32_t>{2}));
    m.arcade_single_race("AN", "sr0", 0);
    EXPECT_TRUE(m.arcade_single_race("AN", "sr1", 0).opened_car_levels.empty());
}

TEST(VxModeArcade, LevelsFarBeyondTheTopChangeNothing) {
    Career career;
    VxMode& m = career.mode;
    career.courses(3, {0, 0, 1});
    for (const std::int32_t level : {1000000, std::numeric_limits<std::int32_t>::max(), -7}) {
        m.state.arcade_value = level;
        // Each round starts from a clean table in which the coming win completes level 0. No
        // course has the odd level under test, so nothing may be raised, and the stored value must
        // survive without being clamped.
        m.state.arcade_best.fill(8);
        m.state.arcade_best[1] = 0;
        m.state.arcade_best[2] = 0;
        const VxMode::ArcadeOutcome o = m.arcade_single_race("AE", "sr0", 0);
        EXPECT_EQ(o.levels_raised, 0) << level;
        EXPECT_EQ(m.state.arcade_value, level);
    }
    // At the top of the range the level stays.
    VxData::ArcadeCourse top{"top", std::numeric_limits<std::int32_t>::max(), 0};
    career.data->arcade_courses["SINGLE_RACE"] = {top};
    // The single course has exactly this level, so its win does complete the group. One more step
    // would overflow a signed 32-bit integer, so the raise must stop here.
    m.state.arcade_value = std::numeric_limits<std::int32_t>::max();
    m.state.arcade_best.fill(8);
    EXPECT_EQ(m.arcade_single_race("AE", "top", 0).levels_raised, 0);
    EXPECT_EQ(m.state.arcade_value, std::numeric_limits<std::int32_t>::max());
}

TEST(VxModeArcade, CourseQueries) {
    Career career;
    VxMode& m = career.mode;
    career.courses(3, {0, 1, 2});
    // The name sr1 stands in both lists with different levels, which shows which list is searched
    // first. The course "neg" has level -1, the same value arcade_course_level returns for an
    // unknown name, so arcade_course_open rejects it while arcade_courses still lists it.
    career.data->arcade_courses["TIME_ATTACK"] = {{"sr1", 5, 0}, {"ta", 0, 0}, {"neg", -1, 0}};
    EXPECT_EQ(m.arcade_course_level("sr1"), 1); // lists in map order: "SINGLE_RACE" first
    EXPECT_EQ(m.arcade_course_level("nosuch"), -1);
    EXPECT_TRUE(m.arcade_course_open("ta"));
    EXPECT_FALSE(m.arcade_course_open("neg"));
    EXPECT_FALSE(m.arcade_course_open("sr2"));
    EXPECT_EQ(m.arcade_courses("SINGLE_RACE"), (std::vector<std::string>{"sr0"}));
    EXPECT_EQ(m.arcade_courses("TIME_ATTACK"), (std::vector<std::string>{"ta", "neg"}));
    EXPECT_TRUE(m.arcade_courses("single_race").empty());
    // A course is listed when its level is at most the arcade value, so 2 admits levels 0, 1 and
    // 2.
    m.state.arcade_value = 2;
    EXPECT_EQ(m.arcade_courses("SINGLE_RACE").size(), 3u);
    EXPECT_TRUE(m.arcade_course_open("sr2"));
}

TEST(VxModeArcade, CarsOfAClass) {
    Career career;
    VxMode& m = career.mode;
    // "away" is a car row offered outside the American market only.
    const auto road = career.data->db.record(torv::data::TableId::car, torv::db::id_hash("road"));
    // Must be an ASSERT: going on with an empty optional would dereference nothing on the next
    // line.
    ASSERT_TRUE(road.has_value());
    std::vector<std::uint8_t> away(road->begin(), road->end());
    // The first eight bytes hold the row's id, lowest byte first. Rewriting them turns the copy
    // into a row of its own instead of a second "road".
    for (int i = 0; i < 8; ++i) away[i] = static_cast<std::uint8_t>(torv::db::id_hash("away") >> (8 * i));
    away[247] = 4;
    career.data->db.put_record(torv::data::TableId::car, away);
    const auto car = [](const std::string& label, std::int32_t level) {
        VxData::ArcadeCar c;
        c.label = label;
        c.level = level;
        return c;
    };
    // Each entry tests one reason to be listed or left out: "turbo" is beyond the last car level,
    // "away" is hidden by region, and "nosuch" has an open level but no car row. With all flags
    // set, these three still stay out.
    career.data->arcade_cars["CLASS_C"] = {car("road", 0), car("rally", 1), car("turbo", 13), car("away", 0),
                                            car("nosuch", -1), car("fixed", 12)};
    const auto labels = [&](const std::string& cls) {
        std::vector<std::string> out;
        for (const VxData::ArcadeCar* c : m.arcade_cars(cls)) out.push_back(c->label);
        return out;
    };
    EXPECT_TRUE(m.arcade_car_region_hidden("away"));
    EXPECT_TRUE(m.arcade_car_region_hidden("nosuch"));
    EXPECT_FALSE(m.arcade_car_region_hidden("road"));
    EXPECT_EQ(labels("CLASS_C"), (std::vector<std::string>{"road"}));
    m.state.arcade_flags.fill(true);
    EXPECT_EQ(labels("CLASS_C"), (std::vector<std::string>{"road", "rally", "fixed"}));
    // Class names ignore case, unlike the list names passed to arcade_courses.
    EXPECT_EQ(labels("class_c"), labels("CLASS_C"));
    EXPECT_TRUE(labels("class_x").empty());
}

TEST(VxModeArcade, CoursesOfDirt) {
    kelv::test::VxModeFixtureOptions options;
    options.courses = {{"hill", 0}, {"mud", 2}, {"hill", 2}, {"snow", 1}};
    const VxMode m(kelv::test::vx_mode_data(options));
    EXPECT_TRUE(m.arcade_course_dirt("mud"));
    EXPECT_FALSE(m.arcade_course_dirt("hill")); // the first of the name counts
    EXPECT_FALSE(m.arcade_course_dirt("snow"));
    EXPECT_FALSE(m.arcade_course_dirt("nosuch"));
}

TEST(VxModeRankings, SeededTimeTrial) {
    Career career;
    VxMode& m = career.mode;
    m.state.player = "Me";
    m.state.day = 7;
    const auto now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 40));
    // The clock is pinned so that the stamp stored with a record can be compared exactly with one
    // computed from the same instant.
    m.clock = [now] { return now; };
    EXPECT_EQ(m.time_trial_defaults("AT01TEST"), (std::vector<double>{65.25, 66.0}));
    EXPECT_TRUE(m.time_trial_defaults("PODIUM").empty()); // a record without times
    EXPECT_TRUE(m.time_trial_defaults("NOSUCH").empty());
    EXPECT_TRUE(m.ranking_top("at:PODIUM", 12).empty()); // not a time-trial code
    const std::vector<RankEntry> seeds = m.ranking_top("at:AT01TEST", 12);
    ASSERT_EQ(seeds.size(), 2u);
    EXPECT_EQ(seeds[0].time, 65.25);
    EXPECT_EQ(seeds[0].text2, std::string(1, '\xFF'));
    EXPECT_EQ(seeds[1].text2, std::string(1, '\xFE'));
    // Reading the top list builds the default entries on the fly and must not store them. They
    // enter the state only with the first accepted time, which is why the list below has three
    // entries.
    EXPECT_TRUE(m.state.rankings.empty());
    EXPECT_EQ(m.ranking_top("at:AT01TEST", 1).size(), 1u);
    EXPECT_TRUE(m.ranking_top("ct:sr0", 12).empty());

    // This time ties the best default of 65.25, and a tie goes ahead of the older entry, so it
    // takes place 0.
    EXPECT_EQ(m.arcade_time_trial("AT01TEST", 65.25, "road"), 0);
    const std::vector<RankEntry>& list = m.state.rankings.at("at:AT01TEST");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "road");
    EXPECT_EQ(list[0].text2, "Me");
    EXPECT_EQ(list[0].value, 7u);
    EXPECT_EQ(list[0].value2, torv::game::record_stamp_now(now));
    EXPECT_EQ(list[1].text2, std::string(1, '\xFF'));
    EXPECT_EQ(m.state.arcade_rank[0], 0);
    EXPECT_EQ(m.arcade_time_trial("AT01TEST", 70.0, "road"), 3);
    // The stored rank keeps the best place reached, so finishing at 3 doesn't overwrite 0.
    EXPECT_EQ(m.state.arcade_rank[0], 0);
    EXPECT_EQ(m.arcade_time_trial("NOTRIAL", 10.0, "road"), -1);
}

TEST(VxModeRankings, TwelveEntriesAtMost) {
    Career career;
    VxMode& m = career.mode;
    // The times 20 to 31 arrive in order, so each is appended at place i and the list is exactly
    // full. A 40 is then refused, and a 10 pushes out the 31.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.add_record("mt:M400", 20.0 + i, "road", true, 12), i);
    EXPECT_EQ(m.add_record("mt:M400", 40.0, "road", true, 12), -1);
    EXPECT_EQ(m.state.rankings.at("mt:M400").size(), 12u);
    EXPECT_EQ(m.state.rankings.at("mt:M400").back().time, 31.0);
    EXPECT_EQ(m.add_record("mt:M400", 10.0, "road", true, 12), 0);
    EXPECT_EQ(m.state.rankings.at("mt:M400").size(), 12u);
    EXPECT_EQ(m.state.rankings.at("mt:M400").back().time, 30.0);
    // A bad time is refused before the list is created, whereas a limit of 0 still leaves an empty
    // list under its key.
    EXPECT_EQ(m.add_record("empty", -1.0, "road", true, 12), -1);
    EXPECT_FALSE(m.state.rankings.contains("empty"));
    EXPECT_EQ(m.add_record("kept", 5.0, "road", true, 0), -1);
    EXPECT_TRUE(m.state.rankings.at("kept").empty());

    // A loaded list of 20: a time past place 11 changes nothing, a better one cuts the list.
    std::vector<RankEntry> loaded(20);
    for (std::size_t i = 0; i < loaded.size(); ++i) loaded[i].time = 60.0 + static_cast<double>(i);
    m.state.rankings["at:AT01TEST"] = loaded;
    // The loaded times run from 60 to 79, so 75 would land at place 15 and is refused without
    // trimming the list. At 61.5 it follows 60 and 61 to place 2, and the list is then cut to
    // twelve.
    EXPECT_EQ(m.arcade_time_trial("AT01TEST", 75.0, "road"), -1);
    EXPECT_EQ(m.state.rankings.at("at:AT01TEST").size(), 20u);
    EXPECT_EQ(m.state.arcade_rank[0], 8);
    EXPECT_EQ(m.arcade_time_trial("AT01TEST", 61.5, "road"), 2);
    EXPECT_EQ(m.state.rankings.at("at:AT01TEST").size(), 12u);
    EXPECT_EQ(m.state.arcade_rank[0], 2);
}

TEST(VxModeRankings, RecordNames) {
    Career career;
    VxMode& m = career.mode;
    career.data->record_names.clear();
    for (int i = 0; i < 30; ++i) career.data->record_names.push_back("name" + std::to_string(i));
    // A one-byte name is an index counted down from 0xFF: 0xFD gives 2 and 0xE2 gives 29. 0x80
    // would be 127, past the 30 names, so it shows "-". Text of two bytes is returned unchanged
    // even when it holds such bytes.
    EXPECT_EQ(m.record_name(std::string(1, '\xFD')), "name2");
    EXPECT_EQ(m.record_name(std::string(1, '\xE2')), "name29");
    EXPECT_EQ(m.record_name(std::string(1, '\x80')), "-");
    EXPECT_EQ(m.record_name("Plain"), "Plain");
    EXPECT_EQ(m.record_name(std::string("\xFD\xFD")), "\xFD\xFD");
    EXPECT_EQ(m.record_name(""), "");
}

TEST(VxModeRankings, MachineTests) {
    Career career;
    VxMode& m = career.mode;
    EXPECT_EQ(m.record_machine_test("MMAX", 240.0, "road"), 0);
    // For MMAX the larger value ranks first, so 250 moves ahead of 240. The other tests rank the
    // smaller value first.
    EXPECT_EQ(m.record_machine_test("MMAX", 250.0, "rally"), 0);
    EXPECT_EQ(m.state.rankings.at("mt:MMAX")[1].time, 240.0);
    EXPECT_EQ(m.state.machine_records.time_max, 250.0);
    EXPECT_EQ(m.state.machine_records.car_max, "rally");
    EXPECT_EQ(m.record_machine_test("M400", 13.1, "road"), 0);
    EXPECT_EQ(m.record_machine_test("M400", 12.5, "rally"), 0);
    EXPECT_EQ(m.record_machine_test("M400", 14.0, "turbo"), 2);
    EXPECT_EQ(m.state.machine_records.time_400, 12.5);
    EXPECT_EQ(m.state.machine_records.car_400, "rally");
    EXPECT_EQ(m.record_machine_test("M1000", 25.0, "road"), 0);
    EXPECT_EQ(m.state.machine_records.time_1000, 25.0);
    // An unfamiliar test code still gets its own ranking list but touches none of the best-value
    // fields.
    EXPECT_EQ(m.record_machine_test("MXYZ", 3.0, "road"), 0);
    EXPECT_EQ(m.state.machine_records.time_400, 12.5);
}

TEST(VxModeRankings, CourseTimes) {
    Career career;
    VxMode& m = career.mode;
    std::vector<VxData::ArcadeCourse> trial;
    for (int i = 0; i < 46; ++i) trial.push_back({"ta" + std::to_string(i), 0, 0});
    trial.push_back({"ta0", 0, 0});
    career.data->arcade_courses["TIME_ATTACK"] = trial;
    EXPECT_EQ(m.course_time_trial_index("ta43"), 43);
    // Only the first 44 courses of the list have an index, so ta44 is refused although it is
    // present.
    EXPECT_EQ(m.course_time_trial_index("ta44"), -1);
    EXPECT_EQ(m.course_time_trial_index("nosuch"), -1);
    // Times are rounded to thousandths of a second before they are checked and stored. 0.0004
    // rounds to zero and is refused, 65.2504 becomes 65.25, and 4194.3035 falls just over the
    // upper limit while 4194.3 passes.
    EXPECT_EQ(m.record_course_time_trial("ta1", 4194.3035, "road"), -1);
    EXPECT_EQ(m.record_course_time_trial("ta1", 0.0004, "road"), -1);
    EXPECT_FALSE(m.state.rankings.contains("ct:ta1"));
    EXPECT_EQ(m.record_course_time_trial("ta1", 4194.3, "road"), 0);
    EXPECT_EQ(m.record_course_time_trial("ta1", 65.2504, "road"), 0);
    EXPECT_EQ(m.state.rankings.at("ct:ta1")[0].time, 65.25);
    EXPECT_EQ(m.state.rankings.at("ct:ta1")[1].time, 4194.3);
    EXPECT_EQ(m.record_course_time_trial("ta44", 10.0, "road"), -1);
    career.data->arcade_courses.erase("TIME_ATTACK");
    EXPECT_EQ(m.record_course_time_trial("ta1", 10.0, "road"), -1);
}

TEST(VxModeRankings, BadTimesAreRefused) {
    Career career;
    VxMode& m = career.mode;
    career.data->arcade_courses["TIME_ATTACK"] = {{"ta", 0, 0}};
    const double inf = std::numeric_limits<double>::infinity();
    // NaN has to be caught explicitly, since every ordered comparison with it is false. An
    // accepted infinity would lead the MMAX list for good, and a zero would do the same for M400.
    for (const double t : {0.0, -0.0, -1.0, -inf, inf, std::nan("")}) {
        EXPECT_EQ(m.arcade_time_trial("AT01TEST", t, "road"), -1) << t;
        EXPECT_EQ(m.record_machine_test("MMAX", t, "road"), -1) << t;
        EXPECT_EQ(m.record_machine_test("M400", t, "road"), -1) << t;
        EXPECT_EQ(m.add_record("k", t, "road", true, 12), -1) << t;
        EXPECT_EQ(m.record_course_time_trial("ta", t, "road"), -1) << t;
    }
    // Refusal must leave no trace: no empty lists, and the best value and rank still at their
    // starting -1 and 8.
    EXPECT_TRUE(m.state.rankings.empty());
    EXPECT_EQ(m.state.machine_records.time_max, -1.0);
    EXPECT_EQ(m.state.arcade_rank[0], 8);
}

} // namespace

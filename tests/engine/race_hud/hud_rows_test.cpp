/*
 * Checks the choices built on the HUD row tables: which row a lookup returns, which mode a run
 * uses, and which labels, lap events and lap lists go with it. Lookups read the process-wide store
 * when it lists the mode and the built-in rows otherwise, so the fixture empties that store around
 * each test. The remaining tests are tables of inputs and expected answers for functions that are
 * given everything as arguments.
 */
#include "engine/race_hud/hud_tables.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/vxdt_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelv::test {
namespace {

using namespace torv::race;

class HudRows : public ::testing::Test {
protected:
    // Cleared on both sides: a test must not see rows set by an earlier one, and TearDown also
    // runs when an ASSERT has ended the test body early.
    void SetUp() override { clear_hud_tables(); }
    void TearDown() override { clear_hud_tables(); }
};

// Casting from plain numbers lets the cases ask for modes and parts that have no rows, such as
// mode 255 or part -1.
HudMode mode(int m) { return static_cast<HudMode>(m); }
HudPart part(int p) { return static_cast<HudPart>(p); }

TEST_F(HudRows, LookupsPickTheFirstMatchingRowForThePlayer) {
    // The expected values are addresses inside this layout, so hud_row must return a pointer into
    // the same rows that hud_layout shows, not to a copy.
    const auto race = hud_layout(HudMode::Race);
    struct Case {
        HudMode mode;
        HudPart part;
        int type;
        int player;
        const HudRow* want;
    };
    // Type -1 accepts any sub value and takes the first row that fits; another type must equal the
    // row's sub. TimeLine with -1 therefore gives row 5, and with 5 gives row 11, whose sub is 5.
    // The player must fit too: Dials of type 1 exist for player 1 but not for player 0. No match
    // gives a null pointer, never a neighbouring row.
    const Case cases[] = {
        {HudMode::Race, HudPart::Dials, 1, 0, nullptr},
        {HudMode::Race, HudPart::Dials, 1, 1, &race[7]},
        {HudMode::Race, HudPart::Dials, 0, 0, &race[6]},
        {HudMode::Race, HudPart::Dials, -1, 1, &race[7]},
        {HudMode::Race, HudPart::TimeLine, -1, 0, &race[5]},
        {HudMode::Race, HudPart::TimeLine, 5, 0, &race[11]},
        {HudMode::Race, HudPart::Steering, -1, 0, nullptr},
        {HudMode::Race, part(-1), -1, 0, nullptr},
        {HudMode::Race, HudPart::Position, 0, -3, nullptr},
        {mode(3), HudPart::Position, -1, 0, nullptr},
        {mode(16), HudPart::Position, -1, 0, nullptr},
        {mode(255), HudPart::Position, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hud_row(c.mode, c.part, c.type, c.player), c.want)
            << static_cast<int>(c.mode) << " " << static_cast<int>(c.part) << " " << c.type << " " << c.player;
    }
    EXPECT_EQ(hud_row(HudMode::Race, HudPart::TimeLine, -1, 0)->sub, static_cast<int>(TimeLine::BestLap));
}

TEST_F(HudRows, BuiltInLookupIgnoresTheDiscsTablesAndModesWithoutRows) {
    const HudDetail d{0x1111, 1, 0, 0, 0, 127, 77};
    // One detail row, part 1 at x 77, is listed for three modes: 3 has no built-in rows, 0 is Race
    // and does have them, and 16 lies beyond what hud_row looks up.
    const auto modes = vxdt_file({hud_mode_record(3, {0x1111}), hud_mode_record(0, {0x1111}),
                                  hud_mode_record(16, {0x1111})},
                                 272);
    ASSERT_TRUE(set_hud_tables(modes, vxdt_file({hud_detail_record(d)}, 34)));
    // Asserted before the pointer is followed below, so a failed lookup ends the test instead of
    // crashing it.
    ASSERT_NE(hud_row(mode(3), HudPart::Position, -1, 0), nullptr);
    // The store does hold a row for mode 16, which shows that the null from hud_row further down
    // comes from the lookup and not from an empty layout.
    ASSERT_FALSE(hud_layout(mode(16)).empty());
    EXPECT_EQ(hud_row(mode(3), HudPart::Position, -1, 0)->x, 77);
    EXPECT_EQ(hud_builtin_row(mode(3), HudPart::Position, -1, 0), nullptr);
    EXPECT_EQ(hud_row(mode(16), HudPart::Position, -1, 0), nullptr);
    EXPECT_EQ(hud_builtin_row(mode(16), HudPart::Position, -1, 0), nullptr);
    // The disc moved the race position; the built-in row stays where it was.
    EXPECT_EQ(hud_row(HudMode::Race, HudPart::Position, 0, 0)->x, 77);
    // hud_builtin_row goes past the store, so it still answers 40 while hud_row answers 77.
    EXPECT_EQ(hud_builtin_row(HudMode::Race, HudPart::Position, 0, 0)->x, 40);
}

TEST_F(HudRows, TheSevenAddedTablesHaveTheirCountsAndEndRows) {
    struct Case {
        HudMode mode;
        std::size_t count;
        HudRow first;
        HudRow last;
    };
    // The count together with the first and last row catches a row dropped, added or moved at
    // either end without repeating whole tables.
    const Case cases[] = {
        {HudMode::Endurance, 13, {11, 2, 127, 615, 84, 0, 0, 5, 0}, {5, 0, 127, 20, 435, 100, 100, 4, 1}},
        {HudMode::FreeRun, 12, {3, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 0, 127, 20, 435, 0, 0, 4, 1}},
        {HudMode::Battle, 16, {1, 0, 127, 24, 48, 80, 80, 0, 0}, {13, 0, 127, 68, 212, 20, 0, 0, 1}},
        {HudMode::BattleWide, 15, {1, 0, 127, 16, 60, 80, 80, 0, 0}, {13, 0, 127, 68, 392, 20, 0, 0, 1}},
        {HudMode::FreePractice, 14, {3, 0, 0, 0, 0, 0, 0, 0, 0}, {26, 1, 127, 320, 220, 400, 0, 2, 2}},
        {HudMode::TimeTrial, 10, {3, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 0, 127, 20, 435, 0, 0, 4, 1}},
        {HudMode::Logger, 4, {12, 0, 127, 42, 70, 100, 100, 0, 1}, {19, 1, 127, 44, 180, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto rows = hud_layout(c.mode);
        // This must stop the test on a wrong count, because front() and back() are undefined on an
        // empty layout.
        ASSERT_EQ(rows.size(), c.count) << static_cast<int>(c.mode);
        EXPECT_EQ(rows.front(), c.first) << static_cast<int>(c.mode);
        EXPECT_EQ(rows.back(), c.last) << static_cast<int>(c.mode);
    }
    // Rows inside the tables with unusual fields.
    EXPECT_EQ(hud_layout(HudMode::FreePractice)[4], (HudRow{11, 9, 127, 615, 84, -99, -4, 5, 2}));
    EXPECT_EQ(hud_layout(HudMode::Battle)[8], (HudRow{3, 64, 127, 610, 211, 128, 31, 1, 1}));
}

// Several lines share a label: 3, 6 and 12 are all "Best", 10 and 14 both "Time". A label
// therefore cannot be used to tell lines apart. Numbers 0 and 1, and those from 15 up that are
// tried, give an empty text.
TEST_F(HudRows, TimeLineLabels) {
    const std::pair<int, std::string_view> cases[] = {
        {0, ""},      {1, ""},       {2, "Total"},  {3, "Best"},    {4, "Last"},     {5, "Lap"},
        {6, "Best"},  {7, "Record"}, {8, "Record Lap"}, {9, "P.P."}, {10, "Time"}, {11, "Record"},
        {12, "Best"}, {13, "Fastest"}, {14, "Time"}, {15, ""},      {255, ""},
    };
    for (const auto& [line, label] : cases)
        EXPECT_EQ(time_line_label(static_cast<TimeLine>(line)), label) << line;
}

TEST_F(HudRows, ModeOfARun) {
    struct Case {
        HudModeSelect select;
        HudMode want;
    };
    // The second field turns a Race into Endurance from 10 on, 9 being still Race, while
    // FreePractice with 20 stays as it is. A License run with 1 in the third field is Endurance
    // already at 1. Replay and Demo normally win over the run, but a Battle keeps its own layout
    // in Demo, and in Replay when the last flag is set. The fourth field picks the wide Battle
    // layout. An unknown run falls back to Race.
    const Case cases[] = {
        {{HudRun::Race, 10, 0, false, HudPlay::Live, false}, HudMode::Endurance},
        {{HudRun::Race, 9, 0, false, HudPlay::Live, false}, HudMode::Race},
        {{HudRun::License, 1, 1, false, HudPlay::Live, false}, HudMode::Endurance},
        {{HudRun::FreePractice, 20, 0, false, HudPlay::Live, false}, HudMode::FreePractice},
        {{HudRun::TimeTrial, 3, 0, false, HudPlay::Live, false}, HudMode::TimeTrial},
        {{HudRun::FreeRun, 3, 0, false, HudPlay::Live, false}, HudMode::FreeRun},
        {{HudRun::MachineTime, 3, 0, false, HudPlay::Live, false}, HudMode::MachineTime},
        {{HudRun::MachineSpeed, 3, 0, false, HudPlay::Live, false}, HudMode::MachineSpeed},
        {{static_cast<HudRun>(8), 3, 0, false, HudPlay::Live, false}, HudMode::Race},
        {{HudRun::Race, 20, 0, false, HudPlay::Replay, false}, HudMode::Replay},
        {{HudRun::FreePractice, 3, 0, false, HudPlay::Demo, false}, HudMode::Demo},
        {{HudRun::Battle, 3, 0, true, HudPlay::Replay, true}, HudMode::BattleWide},
        {{HudRun::Battle, 3, 0, true, HudPlay::Replay, false}, HudMode::Replay},
        {{HudRun::Battle, 3, 0, false, HudPlay::Replay, true}, HudMode::Battle},
        {{HudRun::Battle, 20, 1, false, HudPlay::Demo, false}, HudMode::Battle},
        {{HudRun::Battle, 3, 0, true, HudPlay::Live, false}, HudMode::BattleWide},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(hud_mode(cases[i].select), cases[i].want) << i;
}

// Only 1 and 2 are taken as given; zero, negative and larger numbers all give 3 lines.
TEST_F(HudRows, LapListLines) {
    const std::pair<int, int> cases[] = {{-1, 3}, {0, 3}, {1, 1}, {2, 2}, {3, 3}, {4, 3}};
    for (const auto& [n, want] : cases) EXPECT_EQ(lap_list_lines(n), want) << n;
}

TEST_F(HudRows, LapEventRulesByRunAndPlay) {
    using S = std::array<bool, 7>;
    // Value initialisation makes all seven flags false.
    const S none{};
    struct Case {
        HudRun run;
        HudPlay play;
        S want;
    };
    // The flags depend on run and play together. License gains flag 5 outside Live, and an unknown
    // play value of 7 acts like Replay there. MachineSpeed has no event at all in Live but flags 1
    // and 6 in Replay. An unknown run has none.
    const Case cases[] = {
        {HudRun::Race, HudPlay::Live, {1, 1, 1, 0, 1, 0, 0}},
        {HudRun::Battle, HudPlay::Replay, {1, 1, 1, 0, 0, 0, 0}},
        {HudRun::Race, HudPlay::Demo, none},
        {HudRun::FreeRun, HudPlay::Live, {1, 1, 0, 1, 1, 0, 0}},
        {HudRun::TimeTrial, HudPlay::Replay, {1, 1, 0, 0, 0, 0, 0}},
        {HudRun::License, HudPlay::Live, {0, 1, 0, 0, 0, 0, 0}},
        {HudRun::License, HudPlay::Replay, {0, 1, 0, 0, 0, 1, 0}},
        {HudRun::License, static_cast<HudPlay>(7), {0, 1, 0, 0, 0, 1, 0}},
        {HudRun::MachineTime, HudPlay::Live, {1, 1, 0, 0, 0, 0, 0}},
        {HudRun::MachineSpeed, HudPlay::Live, none},
        {HudRun::MachineSpeed, HudPlay::Replay, {0, 1, 0, 0, 0, 0, 1}},
        {static_cast<HudRun>(8), HudPlay::Live, none},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lap_event_rules(cases[i].run, cases[i].play).on, cases[i].want) << i;
}

TEST_F(HudRows, DisplayAndLapListOfATarget) {
    struct Case {
        int target;
        HudPlay play;
        int followed;
        int display;
        int list;
    };
    // In Live and Demo the followed car plays no part: -1 maps to 0, -2 to 1 and a car number to
    // -1, even when that car is followed. In Replay a target shows on display 0 only if it equals
    // the followed one. The lap list differs for -2, which gets list 1 whether or not it is
    // followed.
    const Case cases[] = {
        {-2, HudPlay::Replay, 3, -1, 1}, {-2, HudPlay::Replay, -2, 0, 1}, {3, HudPlay::Replay, 3, 0, 0},
        {-1, HudPlay::Replay, 3, -1, -1}, {-1, HudPlay::Live, 3, 0, 0},  {-2, HudPlay::Live, 3, 1, 1},
        {3, HudPlay::Live, 3, -1, -1},   {-1, HudPlay::Demo, 0, 0, 0},   {5, HudPlay::Demo, 5, -1, -1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(event_display_of(c.target, c.play, c.followed), c.display) << i;
        EXPECT_EQ(lap_list_of(c.target, c.play, c.followed), c.list) << i;
    }
}

} // namespace
} // namespace kelv::test

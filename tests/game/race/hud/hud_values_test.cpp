// The HUD's values from the race's counters: the countdown and the start and finish messages,
// a replay's title-card fades, the race text's fade, the race-information texts, the HUD's
// opacity after the finish, the driving readout, the picker's rows, the frame-time threshold,
// the watched car's mark and a ghost ahead.

#include "game/race/hud/race_hud_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelv::race {
namespace {

StartCounters countdown_of(std::int32_t left, bool opening = false) {
    StartCounters c;
    c.countdown = left;
    c.countdown_full = 480;
    c.opening_shot = opening;
    return c;
}

TEST(StartMessage, AnEightSecondCountdownShowsSevenFirstEachForEightTenthsOfItsSecond) {
    std::string first;
    std::int32_t shown_steps[8] = {};
    for (std::int32_t left = 480; left >= 2; --left) {
        const StartMessage m = start_message(countdown_of(left));
        EXPECT_TRUE(m.key.empty());
        if (m.digits.empty()) continue;
        if (first.empty()) first = m.digits;
        const int n = std::stoi(m.digits);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 7);
        EXPECT_EQ(n, (left + 58) / 60) << left;
        if (m.alpha >= 1.0f) ++shown_steps[n];
        // 7 to 4 are cut at once: never partly faded.
        if (left > 181) {
            EXPECT_TRUE(m.alpha == 0.0f || m.alpha == 1.0f) << left;
        }
    }
    EXPECT_EQ(first, "7");
    // 0.8 s of 60 steps fully shown; a fading number's fade begins at full opacity.
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(shown_steps[n], n > 3 ? 48 : 49) << n;
    // The step after the full part of a second: 4 is cut, 3 fades over 0.15 s.
    // The step count left when `steps_gone` steps of the number's second are gone.
    const auto at_q = [](std::int32_t number, int steps_gone) { return number * 60 + 1 - steps_gone; };
    EXPECT_EQ(start_message(countdown_of(at_q(4, 49))).alpha, 0.0f);
    const StartMessage three = start_message(countdown_of(at_q(3, 49)));
    EXPECT_EQ(three.digits, "3");
    EXPECT_NEAR(three.alpha, 1.0f - (49.0f / 60.0f - 0.8f) / 0.15f, 1e-5f);
    EXPECT_EQ(start_message(countdown_of(at_q(3, 58))).alpha, 0.0f);
    // During the opening shot 7 to 4 are not shown; 3 to 1 are.
    EXPECT_TRUE(start_message(countdown_of(400, true)).digits.empty());
    EXPECT_TRUE(start_message(countdown_of(182, true)).digits.empty());
    EXPECT_EQ(start_message(countdown_of(170, true)).digits, "3");
    // The last two steps show nothing.
    EXPECT_TRUE(start_message(countdown_of(1)).digits.empty());
    EXPECT_TRUE(start_message(countdown_of(1)).key.empty());
}

TEST(StartMessage, RaceStartForASecondUnlessNoStartAndTheFinishOutsideLicenceTests) {
    StartCounters c = countdown_of(0);
    c.since_start = 0;
    EXPECT_EQ(start_message(c).key, "RaceStart");
    EXPECT_EQ(start_message(c).alpha, 1.0f);
    c.since_start = 59;
    EXPECT_EQ(start_message(c).alpha, 1.0f);
    c.since_start = 64;
    EXPECT_NEAR(start_message(c).alpha, 1.0f - (64.0f / 60.0f - 1.0f) / 0.15f, 1e-5f);
    c.since_start = 70;
    EXPECT_EQ(start_message(c).alpha, 0.0f);
    c.at_once = true;
    c.since_start = 10;
    EXPECT_TRUE(start_message(c).key.empty());
    // The finish.
    StartCounters f;
    f.finished = true;
    f.since_finish = 60;
    EXPECT_EQ(start_message(f).key, "RaceFinish");
    EXPECT_EQ(start_message(f).alpha, 1.0f);
    f.since_finish = 240; // 4 s: 3.7 s held, then 0.3 s of fade
    EXPECT_NEAR(start_message(f).alpha, 0.0f, 1e-5f);
    f.license = true;
    EXPECT_TRUE(start_message(f).key.empty());
    f.forelap_test = true;
    EXPECT_EQ(start_message(f).key, "RaceFinish");
}

TEST(ReplayFades, TitleCardBlackScreenDisplayAndCaption) {
    const ReplayFades five = replay_fades(5.0, true, true);
    EXPECT_EQ(five.title, 1.0f);
    EXPECT_EQ(five.logo, 1.0f);
    EXPECT_EQ(five.blackout, 0.0f);
    EXPECT_EQ(five.display, 0.0f);
    EXPECT_EQ(replay_fades(6.6, true, true).display, 1.0f);
    EXPECT_EQ(replay_fades(0.0, true, true).blackout, 1.0f);
    EXPECT_EQ(replay_fades(0.0, true, true).title, 0.0f);
    // The song caption between 7.2 s and 17.6 s, only while replaying.
    EXPECT_EQ(replay_fades(7.1, true, true).caption, 0.0f);
    EXPECT_EQ(replay_fades(10.0, true, true).caption, 1.0f);
    EXPECT_EQ(replay_fades(17.7, true, true).caption, 0.0f);
    EXPECT_EQ(replay_fades(10.0, true, false).caption, 0.0f);
    // The late fade: from 18 s while replaying, the display's with a demonstration.
    EXPECT_NEAR(replay_fades(18.5, true, true).late, 0.5f, 1e-5f);
    EXPECT_EQ(replay_fades(6.35, true, false).late, replay_fades(6.35, true, false).display);
    // From 20 s, and without playback, the neutral values.
    for (const ReplayFades f : {replay_fades(20.0, true, true), replay_fades(5.0, false, false),
                                replay_fades(std::numeric_limits<double>::quiet_NaN(), true, true)}) {
        EXPECT_EQ(f.title, 0.0f);
        EXPECT_EQ(f.blackout, 0.0f);
        EXPECT_EQ(f.display, 1.0f);
        EXPECT_EQ(f.late, 1.0f);
        EXPECT_EQ(f.caption, 0.0f);
        EXPECT_EQ(f.logo, 0.0f);
    }
}

TEST(RaceText, FadesToAThirdAt3Point1AndIsGoneAt3Point15) {
    EXPECT_NEAR(race_text_alpha(3.1), 1.0f / 3.0f, 0.02f);
    EXPECT_EQ(race_text_alpha(3.15), 0.0f);
    EXPECT_EQ(race_text_alpha(-0.01), 0.0f);
    EXPECT_NEAR(race_text_alpha(0.075), 0.5f, 1e-5f);
    EXPECT_EQ(race_text_alpha(1.0), 1.0f);
    EXPECT_EQ(race_text_alpha(std::numeric_limits<double>::quiet_NaN()), 0.0f);
}

TEST(RaceInfoTexts, PowerModeAndTheFormat) {
    EXPECT_EQ(power_text(300.0f, true), "295HP");
    EXPECT_EQ(power_text(300.0f, false), "300PS");
    EXPECT_EQ(power_text(0.0f, false), "--");
    EXPECT_EQ(power_text(-5.0f, true), "--");
    EXPECT_EQ(power_text(std::numeric_limits<float>::quiet_NaN(), false), "--");
    EXPECT_EQ(mode_text("=B-3 Braking", "ignored", -1), "B-3 Braking");
    EXPECT_EQ(mode_text("ARCADE_SINGLE_RACE", "Single Race", -1), "Single Race");
    EXPECT_EQ(mode_text("MISSION", "Mission ", 12), "Mission 12");
    EXPECT_EQ(mode_text("=", "x", 0), "");
    EXPECT_EQ(fill_strings("%s / %s / %s", {"300PS", "SH/SM", "B-3"}), "300PS / SH/SM / B-3");
    EXPECT_EQ(fill_strings("%s and %s", {"a", "b", "c"}), "a and b");
    EXPECT_EQ(fill_strings("%s %s %s %s", {"a", "b", "c"}), "a b c ");
    EXPECT_EQ(fill_strings("100%", {"a"}), "100%");
    EXPECT_EQ(fill_number("Penalty %d sec %d", 5), "Penalty 5 sec %d");
    EXPECT_EQ(fill_number("none", 5), "none");
}

TEST(FinishHud, LicenceRunsFadeAtOnceOthersHoldASecond) {
    EXPECT_EQ(finish_hud_alpha(0.0f, true), 1.0f);
    EXPECT_NEAR(finish_hud_alpha(0.125f, true), 0.5f, 1e-6f);
    EXPECT_EQ(finish_hud_alpha(0.25f, true), 0.0f);
    EXPECT_EQ(finish_hud_alpha(0.99f, false), 1.0f);
    EXPECT_NEAR(finish_hud_alpha(1.125f, false), 0.5f, 1e-6f);
    EXPECT_EQ(finish_hud_alpha(1.25f, false), 0.0f);
    EXPECT_EQ(finish_hud_alpha(9.0f, false), 0.0f);
}

TEST(DrivingReadout, GearLettersAndTheFormat) {
    EXPECT_EQ(readout_line(10.0f, 3, 5000.0f, 1), " 36 km/h   gear 3   5000 rpm   lap 1");
    EXPECT_EQ(readout_line(-10.0f, -1, 900.0f, 0), " 36 km/h   gear R    900 rpm   lap 0");
    EXPECT_EQ(readout_line(0.0f, 0, 0.0f, 2), "  0 km/h   gear N      0 rpm   lap 2");
    EXPECT_LE(readout_line(1e30f, 1, 1e30f, 1).size(), 159u);
}

TEST(Picker, FirstRowAndCourseText) {
    EXPECT_EQ(picker_first_row(20, 30), 6);
    EXPECT_EQ(std::min(30 - picker_first_row(20, 30), kPickerRows), 24);
    EXPECT_EQ(picker_first_row(11, 30), 0);
    EXPECT_EQ(picker_first_row(12, 30), 0);
    EXPECT_EQ(picker_first_row(13, 30), 1);
    EXPECT_EQ(picker_first_row(29, 30), 6);
    EXPECT_EQ(picker_first_row(15, 10), 0);
    EXPECT_EQ(course_row_text("Seaside", "c1"), "Seaside  (c1)");
    EXPECT_EQ(course_row_text("c1", "c1"), "c1");
    EXPECT_EQ(course_row_text("", "c1"), "c1");
}

TEST(Hitch, ThresholdOfAPositiveNumberOnly) {
    EXPECT_EQ(hitch_threshold(nullptr), 0.0);
    EXPECT_EQ(hitch_threshold(""), 0.0);
    EXPECT_EQ(hitch_threshold("20"), 20.0);
    EXPECT_EQ(hitch_threshold("12.5"), 12.5);
    for (const char* junk : {"-3", "0", "abc", "20ms", "nan", "inf", " "}) EXPECT_EQ(hitch_threshold(junk), 0.0) << junk;
}

TEST(Marks, TheWatchedCarFirstAndAGhostAhead) {
    std::vector<std::pair<float, float>> marks{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    std::vector<std::uint32_t> pointers{10, 11};
    watched_mark_first(marks, pointers, 3);
    EXPECT_EQ(marks[0], (std::pair<float, float>{3, 3}));
    EXPECT_EQ(marks[3], (std::pair<float, float>{0, 0}));
    EXPECT_EQ(pointers, (std::vector<std::uint32_t>{10, 11})); // no entry 3
    watched_mark_first(marks, pointers, 9);                   // past the marks: unchanged
    EXPECT_EQ(marks[0], (std::pair<float, float>{3, 3}));
    watched_mark_first(marks, pointers, 1);
    EXPECT_EQ(pointers, (std::vector<std::uint32_t>{11, 10}));
    // Lap 1000 m: the ghost 300 m into its lap against the player at 250 m on the same lap.
    EXPECT_TRUE(ghost_ahead(0, 300, 0, 0, 250, 1000));
    EXPECT_FALSE(ghost_ahead(0, 200, 0, 0, 250, 1000));
    // A ghost past the line of a lap that began further on counts a lap more.
    EXPECT_TRUE(ghost_ahead(0, 10, 900, 0, 950, 1000));
    EXPECT_FALSE(ghost_ahead(0, 10, 5, 0, 950, 1000));
    EXPECT_FALSE(ghost_ahead(0, 300, 0, 1, 250, 1000));
}

} // namespace
} // namespace kelv::race

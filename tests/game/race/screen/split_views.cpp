// The split-screen battle's views and in-race menus: where both halves, their mirrors and the
// divider lie by the window's shape; the timed HUD texts as tables of the rules; a half's HUD
// over a rail race and its replay; and over a scripted screen, the pause and result movies'
// loading, the keys they take, their host calls, the choices they hand back and the result
// menu's car icons.

#include "game/race/flow/race_frame.h"
#include "game/race/flow/split_menu_calls.h"
#include "game/race/hud/dial_faces.h"
#include "game/race/screen/split_hud.h"
#include "game/race/screen/split_race.h"
#include "game/race/screen/split_views.h"
#include "game/race/sources/world_sources.h"
#include "game/session/lap_time.h"
#include "game/race/world/race_world.h"
#include "game/sim/session.h"
#include "tests/support/driving_race_disc.h"
#include "tests/support/event_wear_rules.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/split_ring_race.h"
#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kelv {
namespace {

using race::StrobePlayer;
using test::LogCapture;
using test::ScopedEnv;
using Value = StrobePlayer::Value;
using Kind = Value::Kind;

// ---- The layout ----

TEST(SplitLayout, AWideWindowWithTheWideSwitchStandsSideBySideElseStacks) {
    // At height 360 the change lies between the widths 638, which still stacks, and 640, which
    // stands side by side. Width alone is not enough: 1000 without the wide switch stays stacked.
    struct Case {
        float width;
        bool wide;
        bool side_by_side;
    };
    // 640 is a 16:9 window's game-area width (margin 106.67), 480 a 4:3 one's (margin 0).
    for (const Case& c : {Case{640, true, true}, Case{640, false, false}, Case{480, true, false},
                          Case{638, true, false}, Case{1000, true, true}, Case{1000, false, false}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(split_layout(c.width, 360, c.wide).side_by_side, c.side_by_side);
    }
    // 106.67 agrees with half the width that a 4:3 picture leaves free, (640 - 480) / 2 = 80,
    // divided by that picture's scale, 480 / 640 = 0.75.
    EXPECT_NEAR(split_margin(640), 106.67f, 0.01f);
    EXPECT_EQ(split_margin(480), 0.0f);
}

TEST(SplitLayout, HalvesAndTheBlackDividerBetweenThem) {
    // The divider is two of the 448 design lines thick, 360 * 2 / 448 = about 1.61 in a window 360
    // high. Its thickness comes from the height in both layouts, also where it stands upright and
    // the thickness is a width.
    const float t = 360.0f * 2 / 448;
    const SplitLayout side = split_layout(640, 360, true);
    EXPECT_EQ(side.halves[0].x, 0);
    EXPECT_EQ(side.halves[0].w, 320);
    EXPECT_EQ(side.halves[1].x, 320);
    EXPECT_EQ(side.halves[1].h, 360);
    EXPECT_FLOAT_EQ(side.divider.w, t);
    // The divider is centred on the border, so it covers about 0.8 of either half. The halves
    // themselves are not shrunk to make room for it.
    EXPECT_FLOAT_EQ(side.divider.x + side.divider.w / 2, 320);
    EXPECT_EQ(side.divider.h, 360);
    const SplitLayout stacked = split_layout(480, 360, true);
    EXPECT_EQ(stacked.halves[0].h, 180);
    EXPECT_EQ(stacked.halves[1].y, 180);
    EXPECT_EQ(stacked.halves[1].w, 480);
    EXPECT_FLOAT_EQ(stacked.divider.h, t);
    EXPECT_FLOAT_EQ(stacked.divider.y + stacked.divider.h / 2, 180);
    EXPECT_EQ(stacked.divider.w, 480);
    // The HUD mode is 2 side by side and 1 stacked. The HUD tests further down pass these numbers
    // to fill_split_hud by hand.
    EXPECT_EQ(split_hud_mode(side), 2);
    EXPECT_EQ(split_hud_mode(stacked), 1);
}

TEST(SplitLayout, MirrorsSitOnTheirHalvesDesignPlaces) {
    // Side by side: the design half is 320 x 448; the mirror at x 90, y 41, 140 x 46.
    const SplitLayout side = split_layout(640, 360, true);
    // Only the vertical scale differs from 1 here, since a design half 320 wide meets a half that
    // is 320 wide. The mirror's top is then 41 * 360 / 448 = about 32.9.
    const float sy = 360.0f / 448;
    for (std::size_t h = 0; h < 2; ++h) {
        const SDL_FRect m = split_mirror(side, h);
        EXPECT_FLOAT_EQ(m.x, 320.0f * static_cast<float>(h) + 90);
        EXPECT_FLOAT_EQ(m.y, 41 * sy);
        EXPECT_FLOAT_EQ(m.w, 140);
        EXPECT_FLOAT_EQ(m.h, 46 * sy);
        // The mirror is centred in its half: for half 1, x is 320 + 90 = 410, and 410 + 140 / 2 =
        // 480 is the middle of the range 320 to 640.
        EXPECT_FLOAT_EQ(m.x + m.w / 2, side.halves[h].x + 160);
    }
    // Stacked on a 16:9 window without the wide switch: the design half is 640 x 224 at the
    // 4:3 picture's scale; the top mirror 16 design lines below its top, the bottom one 8.
    const SplitLayout stacked = split_layout(640, 360, false);
    // Width and height scale apart here. The mirror is 240 * 0.75 = 180 wide, centred on 320,
    // while its height is 40 * 180 / 224, about 32.1.
    const float sx = 480.0f / 640, sh = 180.0f / 224;
    const SDL_FRect top = split_mirror(stacked, 0), bottom = split_mirror(stacked, 1);
    EXPECT_FLOAT_EQ(top.x + top.w / 2, 320);
    EXPECT_FLOAT_EQ(top.w, 240 * sx);
    EXPECT_FLOAT_EQ(top.y, 16 * sh);
    EXPECT_FLOAT_EQ(bottom.y, 180 + 8 * sh);
    EXPECT_FLOAT_EQ(bottom.h, 40 * sh);
    // The second number of each pair is the mirror's design height from the checks above, 46 side
    // by side and 40 stacked, so the two have to change together.
    EXPECT_EQ(split_mirror_lens(side, 0), (std::array<float, 2>{1.3f, 46}));
    EXPECT_EQ(split_mirror_lens(stacked, 1), (std::array<float, 2>{2.0f, 40}));
}

TEST(SplitLayout, EachHalfsLensIsNarrowedByItsDivisor) {
    const float fov = 1.2f;
    EXPECT_NEAR(split_fov(split_layout(640, 360, true), 1, fov), fov, 1e-6f);
    // The divisor works on the tangent of the half angle and not on the angle. tan(0.6) = 0.684,
    // divided by 1.2 gives 0.570, and twice its arc tangent is about 1.036, where dividing the
    // angle itself would give 1.0. Side by side the lens stays as it was.
    const float expected = 2 * std::atan(std::tan(fov / 2) / 1.2f);
    EXPECT_FLOAT_EQ(split_fov(split_layout(480, 360, true), 0, fov), expected);
    EXPECT_LT(expected, fov);
}

TEST(SplitLayout, OddWindowsGiveFiniteRectangles) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN compares false with every number, so a plain bounds check can let it through, and a
    // height of 0 can turn a ratio into NaN or infinity. Both wide settings are tried for each
    // size, so neither layout's arithmetic is left out.
    for (const auto& [w, h] : std::vector<std::pair<float, float>>{{1, 1}, {10000, 100}, {0, 0}, {nan, 360}, {inf, inf}, {-5, 360}}) {
        for (const bool wide : {false, true}) {
            const SplitLayout l = split_layout(w, h, wide);
            for (std::size_t half = 0; half < 2; ++half) {
                const SDL_FRect m = split_mirror(l, half);
                for (const float v : {l.halves[half].x, l.halves[half].w, l.halves[half].h, m.x, m.y, m.w, m.h,
                                      l.divider.x, l.divider.y, l.divider.w, l.divider.h})
                    EXPECT_TRUE(std::isfinite(v)) << w << " x " << h;
            }
        }
    }
    EXPECT_TRUE(split_layout(10000, 100, true).side_by_side);
}

// ---- The timed HUD texts ----

// RaceHud::word: the text of a key, else the key itself.
HudWords words_of(std::map<std::string, std::string> table) {
    // The returned function owns the table by move and hands back strings by value, so nothing it
    // gives out depends on the caller's map. The key is copied into a std::string because this map
    // cannot be searched with a string_view.
    return [table = std::move(table)](std::string_view key) {
        const auto it = table.find(std::string(key));
        return it == table.end() ? std::string(key) : it->second;
    };
}

// The lap and sector words end in a space because split_time_text puts the number straight after
// them: "LAP " and 3/5 make "LAP 3/5".
const HudWords kWords = words_of({{"RaceFinish", "FINISH"},
                                  {"RaceStart", "GO!"},
                                  {"Penalty", "PENALTY %d SEC"},
                                  {"WordOfLapTime", "LAP "},
                                  {"WordOfSectionTime", "SECTOR "}});

TEST(SplitHudTimes, ThePanelFadesInAfterTheCountdownsOpeningAndOutAfterTheFinish) {
    // steps counts from the start of the race at 60 a second, length is the countdown's length,
    // and a finish_timer of -1 stands for a car that has not finished.
    struct Case {
        bool replay;
        std::int32_t steps, length, finish_timer;
        float opacity;
    };
    // With a countdown the panel rises from step 366 (6.1 s) to step 396 (6.6 s), so step 381
    // gives 15 / 30 = 0.5. After the finish it holds for 60 steps and falls over 15, so timer 66
    // gives 1 - 6 / 15 = 0.6. A replay, a countdown of length 0 and a finish that comes at step 0
    // each skip the rise.
    for (const Case& c : {Case{true, 0, 300, -1, 1}, Case{true, 0, 300, 500, 1},
                          Case{false, 0, 300, -1, 0}, Case{false, 366, 300, -1, 0}, Case{false, 381, 300, -1, 0.5f},
                          Case{false, 396, 300, -1, 1}, Case{false, 5000, 300, -1, 1}, Case{false, 0, 0, -1, 1},
                          Case{false, 5000, 300, 0, 1}, Case{false, 5000, 300, 60, 1}, Case{false, 5000, 300, 66, 0.6f},
                          Case{false, 5000, 300, 75, 0}, Case{false, 0, 300, 30, 1}}) {
        SCOPED_TRACE(testing::Message() << c.replay << " " << c.steps << " " << c.length << " " << c.finish_timer);
        EXPECT_NEAR(split_panel_opacity(c.replay, c.steps, c.length, c.finish_timer), c.opacity, 1e-4f);
    }
}

// The defaults describe a standing start before the go with nobody finished: -1 means that a
// counter has not begun. A test then names only the counters it is about.
SplitText start_text(std::int32_t countdown, std::int32_t length, float panel, std::int32_t since_go = -1,
                     race::StartType type = race::StartType::kStanding, std::int32_t finish = -1,
                     bool replay = false) {
    SplitStartCounters c;
    c.replay = replay;
    c.finish_timer = finish;
    c.countdown = countdown;
    c.countdown_length = length;
    c.since_go = since_go;
    c.start_type = type;
    c.panel_opacity = panel;
    return split_start_text(c, kWords);
}

TEST(SplitHudTimes, TheCountdownsNumbersAndTheStartAndFinishWords) {
    // Traced for countdown 127: 127 + 58 = 185, so n is 3 with remainder 5, and s = 54 / 60 = 0.9.
    // The fade from 0.8 to 0.95 leaves (0.95 - 0.9) / 0.15 = 1/3. Countdown 200 gives n = 4 at s =
    // 0.68, still before 0.8, and 190 gives 4 at 0.85, which is past it.
    struct Case {
        std::int32_t countdown, length;
        float panel;
        std::string text;
        float alpha;
    };
    // n = (c + 58) / 60 of a second s = (59 - (c + 58) % 60) / 60 elapsed.
    for (const Case& c : {
             // The 4 of a 300-step countdown: only with the whole panel, out at 0.8 unfaded.
             Case{200, 300, 1, "4", 1}, Case{200, 300, 0.99f, "", 0}, Case{190, 300, 1, "", 0},
             // 3, 2 and 1 fade from 0.8 to 0.95 of their second, whatever the panel.
             Case{181, 300, 0, "3", 1}, Case{133, 300, 1, "3", 1}, Case{127, 300, 1, "3", 1.0f / 3},
             Case{124, 300, 1, "3", 0}, Case{121, 300, 1, "2", 1}, Case{67, 300, 1, "2", 1.0f / 3},
             Case{61, 300, 1, "1", 1}, Case{7, 300, 1, "1", 1.0f / 3}, Case{2, 300, 1, "1", 0},
             // A number as long as the countdown or longer is not shown.
             Case{181, 180, 1, "", 0}, Case{181, 181, 1, "3", 1}, Case{100, 60, 1, "", 0}}) {
        SCOPED_TRACE(c.countdown);
        // The length limit compares n * 60 with the countdown's length. At countdown 181 n is 3,
        // so a length of 181 shows it, as 180 is less than 181, and a length of 180 does not.
        const SplitText t = start_text(c.countdown, c.length, c.panel);
        EXPECT_EQ(t.text, c.text);
        if (!c.text.empty()) {
            EXPECT_NEAR(t.alpha, c.alpha, 1e-4f);
        }
    }
    // After the countdown: the start word for 1 s, faded out over 0.15 s; none on a start at once.
    EXPECT_EQ(start_text(1, 300, 1, -1).text, "");
    EXPECT_EQ(start_text(0, 300, 1, 0).text, "GO!");
    EXPECT_NEAR(start_text(0, 300, 1, 60).alpha, 1, 1e-4f);
    // The fade of 0.15 s is 9 steps after the 60 held ones, so step 63 leaves 1 - 3 / 9 = 2/3 and
    // step 69 leaves nothing.
    EXPECT_NEAR(start_text(0, 300, 1, 63).alpha, 2.0f / 3, 1e-4f);
    EXPECT_NEAR(start_text(0, 300, 1, 69).alpha, 0, 1e-4f);
    EXPECT_EQ(start_text(0, 300, 1, 10, race::StartType::kAtOnce).text, "");
    // After the finish: its word for 3.7 s, faded out over 0.3 s; it wins over the countdown.
    EXPECT_EQ(start_text(200, 300, 1, -1, race::StartType::kStanding, 0).text, "FINISH");
    EXPECT_NEAR(start_text(0, 300, 1, 500, race::StartType::kStanding, 222).alpha, 1, 1e-4f);
    // The word holds until step 222 (3.7 s) and fades over 18 steps, so step 231 is halfway and
    // step 240 is the end. since_go is 500 in these cases, which keeps the start word out of the
    // way.
    EXPECT_NEAR(start_text(0, 300, 1, 500, race::StartType::kStanding, 231).alpha, 0.5f, 1e-4f);
    EXPECT_NEAR(start_text(0, 300, 1, 500, race::StartType::kStanding, 240).alpha, 0, 1e-4f);
    // Nothing in replay.
    EXPECT_EQ(start_text(200, 300, 1, 10, race::StartType::kStanding, 0, true).text, "");
}

TEST(SplitHudTimes, APenaltyWordTakesItsSecondsWhereItHasAPlaceForThem) {
    EXPECT_EQ(split_penalty_text(5, kWords), "PENALTY 5 SEC");
    // Zero and negative seconds both mean that there is no penalty, and the text is empty rather
    // than a word with a 0 in it.
    EXPECT_EQ(split_penalty_text(0, kWords), "");
    EXPECT_EQ(split_penalty_text(-3, kWords), "");
    EXPECT_EQ(split_penalty_text(5, words_of({{"Penalty", "PENALTY"}})), "PENALTY");
    // The first %d takes the number and the second stays as plain text. Passing such a word to
    // printf with a single argument would be undefined behaviour, so the table's words must not be
    // used as format strings.
    EXPECT_EQ(split_penalty_text(7, words_of({{"Penalty", "%d %d"}})), "7 %d");
    // A word table without the word shows the key.
    EXPECT_EQ(split_penalty_text(5, words_of({})), "Penalty");
}

TEST(SplitHudTimes, LapAndSectorTimes) {
    // 83456 ms is 1 minute 23.456 seconds. The expected text is made with the race's own
    // formatter, so these checks cover the words and numbers around the time and not the time's
    // format.
    const std::string time = race::format_lap_time(83456);
    EXPECT_EQ(split_time_text(0, 3, 5, 0, 83456, kWords).text, "LAP 3/5   " + time);
    // A lap total of 0 drops the "/5" part. In the next line a sector number other than 0 picks
    // the sector word in place of the lap word.
    EXPECT_EQ(split_time_text(0, 3, 0, 0, 83456, kWords).text, "LAP 3   " + time);
    EXPECT_EQ(split_time_text(0, 0, 5, 2, 83456, kWords).text, "SECTOR 2   " + time);
    EXPECT_EQ(split_time_text(0, 3, 5, 0, 83456, words_of({})).text, "WordOfLapTime3/5   " + time);
    EXPECT_EQ(split_time_text(-1, 3, 5, 0, 83456, kWords).text, "");
    // The text is there for timers 0 to 199 and empty on either side, at -1 and at 200. The
    // opacity is down to 0 by step 189, so during the last steps a text is returned that cannot be
    // seen.
    EXPECT_EQ(split_time_text(200, 3, 5, 0, 83456, kWords).text, "");
    EXPECT_FALSE(split_time_text(199, 3, 5, 0, 83456, kWords).text.empty());
    // Opacity: rising over 9 steps, held to 3 s, then out over 0.15 s.
    for (const auto& [timer, alpha] : std::vector<std::pair<std::int32_t, float>>{
             {0, 0}, {3, 1.0f / 3}, {9, 1}, {180, 1}, {183, 2.0f / 3}, {189, 0}, {199, 0}})
        EXPECT_NEAR(split_time_text(timer, 1, 2, 0, 1000, kWords).alpha, alpha, 1e-4f) << timer;
}

TEST(SplitHudTimes, GapsBehindAheadAndLapsDown) {
    struct Case {
        std::int32_t laps;
        std::int64_t gap;
        std::string text;
        bool ahead;
    };
    // A lap count above 0 wins over the time, so the gap of -500 still reads "+1 LAP" and does not
    // count as ahead. With equal laps the sign decides, and a gap of exactly 0 gets the plus sign.
    for (const Case& c : {Case{1, 0, "+1 LAP", false}, Case{2, 0, "+2 LAPS", false}, Case{1, -500, "+1 LAP", false},
                          Case{0, -1500, "-" + race::format_lap_time(1500), true},
                          Case{0, 1500, "+" + race::format_lap_time(1500), false},
                          Case{0, 0, "+" + race::format_lap_time(0), false}}) {
        SCOPED_TRACE(c.text);
        const SplitGapText g = split_gap_text(0, c.laps, c.gap, " LAP", " LAPS");
        EXPECT_EQ(g.text, c.text);
        EXPECT_EQ(g.ahead, c.ahead);
    }
    EXPECT_EQ(split_gap_text(200, 0, 1500, "L", "Ls").text, "");
    EXPECT_EQ(split_gap_text(-1, 0, 1500, "L", "Ls").text, "");
    // A gap text starts at full opacity, unlike the lap time, which starts at 0 and rises over 9
    // steps. Both fade alike after 180 steps: 183 gives 1 - 3 / 9 = 2/3.
    EXPECT_NEAR(split_gap_text(0, 0, 1500, "L", "Ls").alpha, 1, 1e-4f);
    EXPECT_NEAR(split_gap_text(183, 0, 1500, "L", "Ls").alpha, 2.0f / 3, 1e-4f);
    // The most negative time is shown without overflowing.
    EXPECT_FALSE(split_gap_text(0, 0, std::numeric_limits<std::int64_t>::min(), "L", "Ls").text.empty());
}

// ---- A half's HUD over a race ----

void run(SplitRace& race, int steps) {
    // Both players' inputs are zeroed, so the motion these tests see comes from the race itself
    // and not from a pad.
    const std::array<input::RaceInput, 2> none{};
    for (int i = 0; i < steps; ++i) race.step(none, false);
}

TEST(SplitHudFill, AHalfShowsItsOwnCarFirstAndTheRacesValues) {
    test::DiscApp disc(test::split_ring_disc());
    SplitRace race(world_sources(disc.app), test::split_ring_race());
    // The run made progress: both cars drive.
    const auto moving = [&race] {
        const std::span<const race::CarState> c = race.world->simulation->cars();
        return c.size() == 2 && c[0].speed > 1.0f && c[1].speed > 1.0f;
    };
    // The race advances one step at a time, for at most 1800 steps (30 s), and stops at the first
    // state in which both cars exceed the speed of 1. The assertion after the loop tells that from
    // running out of steps.
    for (int i = 0; i < 60 * 30 && !moving(); ++i) run(race, 1);
    ASSERT_TRUE(moving());
    const std::span<const race::CarState> cars = race.world->simulation->cars();
    // No step runs between these writes and the fill, so the HUD has to show just these values,
    // and the speeds and positions can be compared with the cars for exact equality.
    race.setup.laps = 5;
    race.lap_word = " LAP";
    race.laps_word = " LAPS";
    SplitRace::Half& h = race.halves[1];
    h.time_timer = 30;
    h.time_lap = 3;
    h.time_ms = 83456;
    h.gap_timer = 10;
    h.gap_laps = 0;
    // The negative gap means that this half's car is ahead: the text gets a minus sign and
    // detail_blue is set.
    h.gap_ms = -1500;
    h.g = 0.75f;
    menu::GameSettings settings;
    settings.display_map = false;
    HudState s;
    fill_split_hud(s, race, 1, 2, settings, kWords);
    EXPECT_EQ(s.split_mode, 2);
    EXPECT_EQ(s.split_player, 1);
    EXPECT_FALSE(s.replay);
    EXPECT_EQ(s.speed, cars[1].speed);
    EXPECT_EQ(s.rpm, cars[1].engine_rpm);
    EXPECT_EQ(s.gear, cars[1].gear);
    // The half's own car is the first map point whatever its number: for half 1, point 0 is car 1
    // and point 1 is car 0. The points are filled even though the settings hide the map.
    ASSERT_EQ(s.map_points.size(), 2u);
    EXPECT_EQ(s.map_points[0].x, cars[1].position[0]);
    EXPECT_EQ(s.map_points[0].z, cars[1].position[2]);
    EXPECT_EQ(s.map_points[1].x, cars[0].position[0]);
    EXPECT_EQ(s.place, race.flow.place(1));
    EXPECT_EQ(s.lap, race.flow.lap_shown(1));
    EXPECT_EQ(s.laps, 5);
    EXPECT_EQ(s.lap_ms, race.flow.lap_ms(1));
    EXPECT_EQ(s.lateral_g, 0.75f);
    EXPECT_EQ(s.suggested_gear, race.world->suggested_gear(1));
    EXPECT_EQ(s.opacity, 1.0f);
    EXPECT_EQ(s.event_text, "LAP 3/5   " + race::format_lap_time(83456));
    EXPECT_GT(s.event_alpha, 0.0f);
    EXPECT_EQ(s.event_detail, "-" + race::format_lap_time(1500));
    EXPECT_TRUE(s.detail_blue);
    // The rail race gives no penalty.
    EXPECT_EQ(s.message, "");
    EXPECT_FALSE(s.show_map);
    EXPECT_TRUE(s.show_meters);
    // Half 0 is car 0's, laps down.
    race.halves[0].gap_timer = 0;
    race.halves[0].gap_laps = 2;
    // The same HudState is filled again, so a value from the earlier half must not survive.
    // detail_blue was true for half 1 and has to turn false here.
    fill_split_hud(s, race, 0, 1, settings, kWords);
    EXPECT_EQ(s.split_mode, 1);
    EXPECT_EQ(s.split_player, 0);
    EXPECT_EQ(s.map_points[0].x, cars[0].position[0]);
    EXPECT_EQ(s.speed, cars[0].speed);
    EXPECT_EQ(s.event_detail, "+2 LAPS");
    EXPECT_FALSE(s.detail_blue);
}

TEST(SplitHudFill, AReplayShowsTheFrameClockAndNoTimedTexts) {
    test::DiscApp disc(test::split_ring_disc());
    SplitRace race(world_sources(disc.app), test::split_ring_race());
    // The 200 steps are there to be recorded. The replay moves one frame for each step, so 30
    // steps bring replay_index to 30, well inside the recording.
    run(race, 200);
    race.start_replay();
    ASSERT_TRUE(race.replay);
    run(race, 30);
    ASSERT_EQ(race.replay_index, 30u);
    // Live values are planted that would show in a running race: both timed texts lie within their
    // 200 steps, and a finish_timer of 500 would fade the panel to 0. The checks below prove that
    // the replay ignores them.
    for (SplitRace::Half& h : race.halves) {
        h.time_timer = 10;
        h.time_lap = 1;
        h.gap_timer = 10;
        h.g = 2;
        h.finish_timer = 500;
    }
    HudState s;
    fill_split_hud(s, race, 0, 2, menu::GameSettings{}, kWords);
    EXPECT_TRUE(s.replay);
    // The clock comes from the frame number at 60 frames a second: 30 * 1000 / 60 = 500 ms.
    EXPECT_EQ(s.lap_ms, 30 * 1000 / 60);
    EXPECT_EQ(s.suggested_gear, -1);
    EXPECT_EQ(s.lateral_g, 0.0f);
    EXPECT_EQ(s.signs[0] + s.signs[1] + s.signs[2], 0);
    EXPECT_EQ(s.fuel_share, 1.0f);
    EXPECT_EQ(s.opacity, 1.0f);
    EXPECT_EQ(s.center_text, "");
    EXPECT_EQ(s.event_text, "");
    EXPECT_EQ(s.event_detail, "");
    EXPECT_EQ(s.message, "");
    // The frame's state is the recorded one.
    EXPECT_EQ(s.speed, race.frames[30][0].speed);
}

TEST(SplitHudFill, TheCountdownOfARaceStartShowsWhenThePanelIsWhole) {
    test::DiscApp disc(test::split_ring_disc());
    SplitRace race(world_sources(disc.app), test::split_ring_race());
    // Without a counted start the panel would be whole from step 0, and the opacity check below
    // would test nothing.
    ASSERT_GT(race.flow.hold_steps, 0) << "the start counts down";
    HudState s;
    fill_split_hud(s, race, 0, 2, menu::GameSettings{}, kWords);
    // The panel is out before 6.1 s of a counted start.
    EXPECT_EQ(s.opacity, 0.0f);
    // The expected word is worked out by split_start_text from the race's own counters, with the
    // opacity that the fill just gave. The check ties the two functions together and not to a
    // fixed text.
    SplitStartCounters c;
    c.countdown = race.flow.hold_left;
    c.countdown_length = race.flow.hold_steps;
    c.since_go = race.flow.since_go;
    c.start_type = race.flow.setup().start_type;
    c.panel_opacity = s.opacity;
    EXPECT_EQ(s.center_text, split_start_text(c, kWords).text);
}

// A split race over a session on the driving ring.
struct SessionSplit {
    // Members are destroyed in reverse order, so race goes first, while the disc's app and the
    // hooks it was built with still stand. Keep race declared last.
    test::DiscApp disc;
    WorldHooks hooks;
    std::unique_ptr<SplitRace> race;
    SessionSplit() {
        test::RaceDiscSpec spec;
        spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
        const test::SessionRaceDisc files = test::driving_race_disc(spec);
        test::GameDiscSpec game = test::full_disc(files.files);
        game.program = files.program;
        // This has to be an EXPECT, since GoogleTest's ASSERT macros return from the function and
        // cannot be used in a constructor. The program must be in the spec before the disc is
        // opened.
        EXPECT_EQ(disc.open(game), "");
        SplitSetup s = test::split_ring_race("a", "b");
        // Car 0 is left to its player and car 1 drives itself.
        s.autodrive = {false, true};
        hooks.tables = &test::fake_spec();
        race = std::make_unique<SplitRace>(world_sources(disc.app), s, hooks);
    }
    // The world's session is followed without a check, so a test has to make sure first that it is
    // not null.
    sim::Session& session() { return *race->world->session; }
};

TEST(SplitHudFill, EachHalfShowsItsOwnCarsTyreColoursAndGearLetter) {
    SessionSplit split;
    SplitRace& race = *split.race;
    ASSERT_NE(race.world->session, nullptr);
    run(race, 3);
    HudState s;
    // No wear rules: no gauge in either half.
    for (std::size_t half : {0u, 1u}) {
        fill_split_hud(s, race, half, 2, menu::GameSettings{}, kWords);
        EXPECT_FALSE(s.show_tires) << half;
    }
    // The event's wear rules (marks at 400000, 1000000 and 2000000) show it in both halves.
    const std::array<std::uint8_t, 128> rules = test::event_wear_rules();
    split.session().set_wear_rules(rules.data(), false, hooked_program(*split.disc.app.disc(), split.hooks));
    // Car 0 on new tyres, car 1's worn out.
    for (std::size_t k = 0; k < 4; ++k) {
        // A wear of 0 lies below the first mark and 2500000 above the last one at 2000000. The two
        // cars therefore sit at opposite ends of the colour scale, and a half that read the wrong
        // car would show the wrong colour.
        split.session().sim_cars[0].w[k].wear = torv::ee::from_host(0.0f);
        split.session().sim_cars[1].w[k].wear = torv::ee::from_host(2500000.0f);
    }
    run(race, 1);
    // A computer driver holds car 1 (a rolling start's hold): its half shows the gear letter.
    split.session().sim_cars[0].driver_kind = 0;
    // The driver kinds are set after the last live step and right before the fills, so no step
    // comes between writing and reading them.
    split.session().sim_cars[1].driver_kind = 1;
    // Red is in the low byte of these colours and green in the next one, the reverse of the usual
    // 0xRRGGBB.
    const std::uint32_t green = 0x00FC00, red = 0x0000FC;
    fill_split_hud(s, race, 0, 2, menu::GameSettings{}, kWords);
    EXPECT_TRUE(s.show_tires);
    for (std::uint32_t c : s.tire_colors) EXPECT_EQ(c, green);
    EXPECT_FALSE(s.gear_c_mark);
    fill_split_hud(s, race, 1, 2, menu::GameSettings{}, kWords);
    EXPECT_TRUE(s.show_tires);
    for (std::uint32_t c : s.tire_colors) EXPECT_EQ(c, red);
    EXPECT_TRUE(s.gear_c_mark);
    // The replay shows no tyres.
    race.start_replay();
    ASSERT_TRUE(race.replay);
    fill_split_hud(s, race, 1, 2, menu::GameSettings{}, kWords);
    EXPECT_FALSE(s.show_tires);
    // s still held the red colours of the fill before, so the zeros show that a replay clears them
    // and does not just hide the gauge.
    for (std::uint32_t c : s.tire_colors) EXPECT_EQ(c, 0u);
}

// ---- The in-race menus over a scripted screen ----

// A movie of five buttons in a cross (top, left, middle, right, bottom): a focused button sets
// "focus" to its name, a pressed one sets "pressed".
std::string menu_movie() {
    test::StrbMovie m;
    m.loop_frames = 10;
    m.shapes = {{{0, 0, 40, 20}, {0}, {}}};
    m.sprites.push_back({{test::strb_placed(0, 0, 1)}, {}, {}, 1});
    // The positions decide where the direction keys lead: Down from top reaches middle, which lies
    // straight below it, and Right from middle reaches right, on the same line.
    const std::vector<std::pair<std::string, std::array<float, 2>>> places{
        {"top", {100, 0}}, {"left", {0, 100}}, {"middle", {100, 100}}, {"right", {200, 100}}, {"bottom", {100, 200}}};
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::string& name = places[i].first;
        // Button i owns the actions 2i and 2i + 1, focus first and press second; middle is number
        // 2 and so has 4 and 5. The two pushes must keep this order, since the indices below are
        // computed and not looked up.
        m.actions.push_back(test::StrbCode().set("focus", name).op(test::StrbCode::End).bytes());
        m.actions.push_back(test::StrbCode().set("pressed", name).op(test::StrbCode::End).bytes());
        const auto focus = static_cast<std::uint16_t>(2 * i), press = static_cast<std::uint16_t>(2 * i + 1);
        m.buttons.push_back({1, 1, 1, 1, {{1, focus}, {4, press}}});
        m.animators.push_back(test::strb_placed(6, static_cast<std::int16_t>(i), static_cast<std::uint16_t>(i + 1),
                                                test::StrbKey{1, 1, places[i].second[0], places[i].second[1]}, name));
    }
    const std::vector<std::uint8_t> bytes = test::strb_file(m);
    return std::string(bytes.begin(), bytes.end());
}

// A scripted screen with a rail race handed in; the disc holds `files`.
struct MenuScreen {
    // The disc is declared before the screen and so outlives it, which matters because the screen
    // is made from disc.app.
    test::DiscApp disc;
    std::unique_ptr<SplitScreen> screen;
    explicit MenuScreen(const std::vector<test::GameFile>& files, std::array<bool, 2> autodrive = {false, false})
        : disc(with_files(files)) {
        // The variable is set only while this constructor runs, which is long enough for the
        // screen to read it.
        ScopedEnv env("KELV_RACE", std::string("course=c1,car=a,car2=b"));
        screen = std::make_unique<SplitScreen>(disc.app, nullptr);
        SplitSetup s = test::split_ring_race();
        s.autodrive = autodrive;
        screen->take_race(std::make_unique<SplitRace>(world_sources(disc.app), s));
        // Both scripted inputs must hold a value from here on, because frame() and
        // pause_by_button() write through them.
        screen->given_menu = torv::MenuInput{};
        screen->given_inputs = std::array<input::RaceInput, 2>{};
    }
    static test::RaceDiscSpec with_files(const std::vector<test::GameFile>& files) {
        test::RaceDiscSpec spec = test::split_ring_disc();
        spec.extra = files;
        return spec;
    }
    void frame(std::uint16_t pressed = 0) {
        screen->given_menu->pressed = pressed;
        screen->update(disc.app, 1.0 / 60);
        // The press is taken back after one update, so each call is a single press and the next
        // frame starts without it.
        screen->given_menu->pressed = 0;
    }
    void pause_by_button() {
        // The order is a frame without the command, one with bit 6 set for player 1, then the bit
        // cleared so that later frames do not carry it.
        frame();
        (*screen->given_inputs)[0].commands = 1u << 6;
        frame();
        (*screen->given_inputs)[0].commands = 0;
        // A failed ASSERT leaves this helper but not the test that called it, so the callers still
        // check pause_player() before they follow it.
        ASSERT_TRUE(screen->paused());
    }
    std::string variable(StrobePlayer* player, const std::string& name) {
        // Without a player the answer is a text that matches no button, so a comparison fails with
        // a readable message instead of following a null pointer.
        return player ? player->variable(name).to_string() : std::string("(no player)");
    }
};

constexpr const char* kPause = "menu/common/pause.strb";
constexpr const char* kResult = "menu/common/result.strb";

TEST(SplitMenus, ShortOrForeignPauseFilesCountAsMissingSilently) {
    const std::string movie = menu_movie();
    // One file is cut to 191 bytes, one less than the shortest length the truncation test below
    // tries. The other keeps its full length and differs in its first byte.
    std::string short_file = movie.substr(0, 191);
    std::string foreign = movie;
    foreign[0] = 'X';
    for (const std::string& bytes : {short_file, foreign}) {
        MenuScreen s({{kPause, bytes}});
        LogCapture log;
        s.screen->open_pause(s.disc.app);
        // The pause is on even though it has no movie, so a null pause_player() does not mean that
        // the race is running.
        EXPECT_TRUE(s.screen->paused());
        EXPECT_EQ(s.screen->pause_player(), nullptr);
        EXPECT_EQ(log.count_containing("Split: "), 0);
    }
}

TEST(SplitMenus, AMovieThatDoesNotParseIsLoggedOnceAndCountsAsMissing) {
    // The file starts with STRB and is 404 bytes long, so it is neither short nor foreign like the
    // two above. It fails inside the parser, and that is the case that gets logged.
    std::string broken = "STRB" + std::string(400, '\xff');
    MenuScreen s({{kPause, broken}});
    LogCapture log;
    s.screen->open_pause(s.disc.app);
    EXPECT_EQ(s.screen->pause_player(), nullptr);
    EXPECT_EQ(log.count_containing("Split: menu/common/pause.strb: "), 1);
    // The fallback: Start goes on; a second opening reads nothing again.
    s.frame(race::pad::kStart);
    EXPECT_FALSE(s.screen->paused());
    s.screen->open_pause(s.disc.app);
    // The count is still 1 after the second opening: the failure is remembered, and the file is
    // not parsed and logged again.
    EXPECT_EQ(log.count_containing("Split: menu/common/pause.strb: "), 1);
    s.frame(race::pad::kTriangle);
    EXPECT_FALSE(s.screen->paused());
}

TEST(SplitMenus, LoadMovieTakesTheFirstPathThatGivesAMovie) {
    MenuScreen s({{"a.strb", "STRB" + std::string(300, '\xff')}, {"b.strb", menu_movie()}});
    LogCapture log;
    EXPECT_EQ(SplitScreen::load_movie(s.disc.app, {"missing.strb"}), nullptr);
    // The three paths give the three outcomes in turn: missing.strb is passed over, a.strb is
    // found but does not parse and gets one log line, and b.strb is returned. Its five buttons
    // show which file it was.
    const auto movie = SplitScreen::load_movie(s.disc.app, {"missing.strb", "a.strb", "b.strb"});
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->buttons.size(), 5u);
    EXPECT_EQ(log.count_containing("Split: a.strb: "), 1);
    EXPECT_EQ(SplitScreen::load_movie(s.disc.app, {}), nullptr);
}

TEST(SplitMenus, EveryOpeningStartsAFreshPlayer) {
    MenuScreen s({{kPause, menu_movie()}});
    s.pause_by_button();
    StrobePlayer* first = s.screen->pause_player();
    ASSERT_NE(first, nullptr);
    // The mark is written into the first player's variables. Reading it as Undefined after the
    // next opening proves that no state is carried over.
    ASSERT_TRUE(first->set("", "mark", Value::of(1.0)));
    EXPECT_EQ(first->variable("mark").to_number(), 1.0);
    s.frame(race::pad::kTriangle);
    EXPECT_FALSE(s.screen->paused());
    EXPECT_EQ(s.screen->pause_player(), nullptr);
    s.pause_by_button();
    ASSERT_NE(s.screen->pause_player(), nullptr);
    EXPECT_EQ(s.screen->pause_player()->variable("mark").kind, Kind::Undefined);
}

TEST(SplitMenus, ThePausePlayerTakesAllFourDirectionsAndCross) {
    MenuScreen s({{kPause, menu_movie()}});
    s.pause_by_button();
    StrobePlayer* p = s.screen->pause_player();
    ASSERT_NE(p, nullptr);
    // The focus is on top before a key is pressed, so the four presses walk to middle, right, back
    // to middle and up to top again, with each direction used once.
    EXPECT_EQ(s.variable(p, "focus"), "top");
    s.frame(race::pad::kDown);
    EXPECT_EQ(s.variable(p, "focus"), "middle");
    s.frame(race::pad::kRight);
    EXPECT_EQ(s.variable(p, "focus"), "right");
    s.frame(race::pad::kLeft);
    EXPECT_EQ(s.variable(p, "focus"), "middle");
    s.frame(race::pad::kUp);
    EXPECT_EQ(s.variable(p, "focus"), "top");
    s.frame(race::pad::kCross);
    EXPECT_EQ(s.variable(p, "pressed"), "top");
    // Cross goes to the movie, and this movie only sets a variable. The pause would end if the
    // movie called EXIT_MENU.
    EXPECT_TRUE(s.screen->paused());
    // Triangle goes on without passing a key.
    s.frame(race::pad::kTriangle);
    EXPECT_FALSE(s.screen->paused());
}

TEST(SplitMenus, TheResultsKeysAreUpDownAndCrossOnly) {
    const std::string bytes = menu_movie();
    const auto movie = std::make_shared<const race::StrobeMovie>(
        race::StrobeMovie::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    StrobePlayer p(movie, {});
    race::split_menu_keys(p, race::pad::kDown, false);
    EXPECT_EQ(p.variable("focus").to_string(), "middle");
    // The last argument lets Left and Right through. It is false here, as for the result menu, so
    // the focus stays put; with true the same key moves it further down.
    race::split_menu_keys(p, race::pad::kRight, false);
    EXPECT_EQ(p.variable("focus").to_string(), "middle");
    race::split_menu_keys(p, race::pad::kLeft | race::pad::kTriangle | race::pad::kStart, false);
    EXPECT_EQ(p.variable("focus").to_string(), "middle");
    EXPECT_EQ(p.variable("pressed").kind, Kind::Undefined);
    race::split_menu_keys(p, race::pad::kCross, false);
    EXPECT_EQ(p.variable("pressed").to_string(), "middle");
    race::split_menu_keys(p, race::pad::kRight, true);
    EXPECT_EQ(p.variable("focus").to_string(), "right");
    // Both directions of an axis at once cancel.
    race::split_menu_keys(p, race::pad::kUp | race::pad::kDown, true);
    EXPECT_EQ(p.variable("focus").to_string(), "right");
}

TEST(SplitMenus, PauseCallsByNameInAnyCase) {
    MenuScreen s({{kPause, menu_movie()}});
    s.pause_by_button();
    SplitScreen& screen = *s.screen;
    StrobePlayer& p = *screen.pause_player();
    struct Case {
        const char* name;
        Kind kind;
        double number;
    };
    // Names match in any mix of cases but otherwise exactly: a trailing space makes RETRYENABLE
    // unknown. An unknown name answers Undefined, not the 0 that the result menu gives.
    for (const Case& c : {Case{"RETRYENABLE", Kind::Number, 1}, Case{"retryEnable", Kind::Number, 1},
                          Case{"CONFIRMEXIT", Kind::Number, 0}, Case{"SCREENSETTINGENABLE", Kind::Number, 0},
                          Case{"PLAY_SOUND", Kind::Undefined, 0}, Case{"NOSUCHCALL", Kind::Undefined, 0},
                          Case{"", Kind::Undefined, 0}, Case{"RETRYENABLE ", Kind::Undefined, 0}}) {
        SCOPED_TRACE(c.name);
        const Value v = screen.pause_call(c.name, {});
        EXPECT_EQ(v.kind, c.kind);
        if (c.kind == Kind::Number) {
            EXPECT_EQ(v.number, c.number);
        }
    }
    EXPECT_EQ(screen.pause_call("NAVIGATEVERTICAL", {Value::of(1.0)}).kind, Kind::Undefined);
    EXPECT_TRUE(p.vertical);
    EXPECT_FALSE(p.horizontal);
    // NAVIGATEVERTICAL left horizontal off, and navigateAll turns it on again in the same player,
    // so the calls reach the player that is showing.
    screen.pause_call("navigateAll", {});
    EXPECT_TRUE(p.horizontal);
    // EXIT_MENU without values hands no choice; a lower-case one hands its first value.
    screen.pause_call("EXIT_MENU", {});
    EXPECT_EQ(screen.pause_choice(), "");
    screen.pause_call("exit_menu", {Value::of("continue"), Value::of("exit")});
    EXPECT_EQ(screen.pause_choice(), "continue");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A choice need not be a text: a number is turned into one, and even NaN must give something
    // that is not empty, since an empty choice means that none was made.
    screen.pause_call("EXIT_MENU", {Value::of(nan)});
    EXPECT_FALSE(screen.pause_choice().empty());
}

TEST(SplitMenus, ChoicesRetryExitAndAnyOtherTextGoesOn) {
    {
        // Any other text ends the pause like "continue".
        MenuScreen s({{kPause, menu_movie()}});
        s.pause_by_button();
        // The call only stores the choice, and the frame after it carries it out.
        s.screen->pause_call("EXIT_MENU", {Value::of("whatever")});
        s.frame();
        EXPECT_FALSE(s.screen->paused());
        EXPECT_FALSE(s.screen->race()->replay);
        EXPECT_FALSE(s.screen->left());
    }
    {
        // "retry" runs the race again from its start.
        MenuScreen s({{kPause, menu_movie()}});
        for (int i = 0; i < 30; ++i) s.frame();
        s.pause_by_button();
        // The recording has to hold frames before the retry, or finding it empty afterwards would
        // prove nothing.
        ASSERT_GT(s.screen->race()->frames.size(), 0u);
        s.screen->pause_call("EXIT_MENU", {Value::of("retry")});
        s.frame();
        EXPECT_FALSE(s.screen->paused());
        EXPECT_EQ(s.screen->pause_player(), nullptr);
        EXPECT_TRUE(s.screen->race()->frames.empty());
        // The step count is 0 and no frame is recorded after the very frame that took the choice,
        // so that frame resets the race without also stepping it.
        EXPECT_EQ(s.screen->race()->step_count, 0);
    }
    {
        // "exit" with recorded frames starts the replay.
        MenuScreen s({{kPause, menu_movie()}});
        for (int i = 0; i < 30; ++i) s.frame();
        s.pause_by_button();
        s.screen->pause_call("EXIT_MENU", {Value::of("exit")});
        s.frame();
        EXPECT_TRUE(s.screen->race()->replay);
        EXPECT_FALSE(s.screen->left());
    }
}

TEST(SplitMenus, ResultCallsReadTheBoardsRowsWithinRange) {
    MenuScreen s({});
    SplitScreen& screen = *s.screen;
    race::ResultBoard& board = screen.race()->results;
    ASSERT_EQ(board.rows.size(), 2u);
    // Row 0 exists but has no car, which -1 stands for, and row 1 is car 1. This separates a row
    // without a car from a row number outside the board.
    board.rows[0].car = -1;
    board.rows[1].car = 1;
    board.rows[1].text = "1'02.345";
    const std::string name = screen.race()->world->car_names.at(1);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<Value> args;
        std::string time;
        bool visible;
    };
    // Row numbers are cut to whole ones, so 1.9 reads row 1, but -0.5 is refused and not cut to 0.
    // NaN, the infinities and 1e300 must be refused before the conversion, as turning them into an
    // integer is undefined in C++. The text "1" counts as a number and "x" does not. Row 0 is
    // visible with an empty time.
    for (const Case& c : {Case{{Value::of(1.9)}, "1'02.345", true}, Case{{Value::of(1.0)}, "1'02.345", true},
                          Case{{Value::of(0.0)}, "", true}, Case{{Value::of(-1.0)}, "", false},
                          Case{{Value::of(-0.5)}, "", false}, Case{{Value::of(2.0)}, "", false},
                          Case{{Value::of(nan)}, "", false}, Case{{Value::of(inf)}, "", false},
                          Case{{Value::of(-inf)}, "", false}, Case{{Value::of(1e300)}, "", false},
                          Case{{Value::of("1")}, "1'02.345", true}, Case{{Value::of("x")}, "", false},
                          Case{{Value()}, "", false}, Case{{}, "", false}}) {
        SCOPED_TRACE(c.args.empty() ? std::string("no values") : c.args[0].to_string());
        const Value time = screen.result_call("CB_GETTIME", c.args);
        EXPECT_EQ(time.kind, Kind::String);
        EXPECT_EQ(time.text, c.time);
        const Value visible = screen.result_call("cb_isvisible", c.args);
        EXPECT_EQ(visible.kind, Kind::Boolean);
        EXPECT_EQ(visible.truthy(), c.visible);
        // A time is expected just in the cases that reach row 1, so the same test tells where car
        // 1's name is due.
        EXPECT_EQ(screen.result_call("CB_GETNAME", c.args).text, c.time.empty() ? "" : name);
    }
    EXPECT_EQ(screen.result_call("CB_ENABLEEXIT", {}).number, 1);
    EXPECT_EQ(screen.result_call("CB_PLAYERRANK", {}).number, board.player_row);
    EXPECT_EQ(screen.result_call("NOSUCHCALL", {Value::of(1.0)}).number, 0);
    board.rows[1].changed = true;
    // Asking clears the mark: the first call answers true and the second false. A row outside the
    // board answers false and changes nothing.
    EXPECT_TRUE(screen.result_call("CB_STABLE", {Value::of(1.0)}).truthy());
    EXPECT_FALSE(screen.result_call("CB_STABLE", {Value::of(1.0)}).truthy());
    EXPECT_FALSE(screen.result_call("CB_STABLE", {Value::of(5.0)}).truthy());
}

TEST(SplitMenus, TheResultMenusExitEndsTheRaceAtTheNextFrame) {
    // Both cars drive themselves, so the race reaches its finish with no input, within the cap of
    // 7200 frames.
    MenuScreen s({{kResult, menu_movie()}}, {true, true});
    int frames = 0;
    while (frames < 60 * 120 && !s.screen->race()->either_finished()) {
        s.frame();
        ++frames;
    }
    ASSERT_TRUE(s.screen->race()->either_finished()) << frames;
    // The finish and the results do not share a frame: one more update opens the menu.
    s.frame();
    ASSERT_TRUE(s.screen->results_opened());
    StrobePlayer* p = s.screen->result_player();
    ASSERT_NE(p, nullptr);
    // Sent to the result player, NAVIGATEVERTICAL does nothing and answers 0.
    p->horizontal = true;
    const Value v = s.screen->result_call("NAVIGATEVERTICAL", {});
    EXPECT_EQ(v.kind, Kind::Number);
    EXPECT_EQ(v.number, 0);
    // In the pause menu the same call leaves horizontal off, so the flag was set to true
    // beforehand to make such a change visible here.
    EXPECT_TRUE(p->horizontal);
    // The menu takes Down; Cross is the movie's, not the race's end.
    s.frame(race::pad::kDown);
    EXPECT_EQ(s.variable(p, "focus"), "middle");
    s.frame(race::pad::kCross);
    EXPECT_EQ(s.variable(p, "pressed"), "middle");
    EXPECT_FALSE(s.screen->race()->replay);
    const Value exit = s.screen->result_call("CB_RACEEXIT", {});
    EXPECT_EQ(exit.number, 0);
    // The call only raises a flag, and the replay starts in the next frame. A movie that makes
    // this call is therefore not torn down while its own code is still running.
    EXPECT_TRUE(s.screen->result_exit_requested());
    EXPECT_FALSE(s.screen->race()->replay);
    s.frame();
    EXPECT_TRUE(s.screen->race()->replay);
    // The player is gone from here on, so p must not be used any more.
    EXPECT_EQ(s.screen->result_player(), nullptr);
    EXPECT_FALSE(s.screen->results_opened());
    EXPECT_FALSE(s.screen->result_exit_requested());
}

TEST(SplitMenus, RetryFromThePauseClosesAShownResultMenu) {
    MenuScreen s({{kPause, menu_movie()}, {kResult, menu_movie()}}, {true, true});
    int frames = 0;
    while (frames < 60 * 120 && !s.screen->race()->either_finished()) {
        s.frame();
        ++frames;
    }
    s.frame();
    ASSERT_NE(s.screen->result_player(), nullptr);
    // The pause is opened on top of the result menu. The retry then has to take down both the
    // pause and the results, along with the finish that had opened them.
    s.screen->open_pause(s.disc.app);
    s.screen->pause_call("EXIT_MENU", {Value::of("retry")});
    s.frame();
    EXPECT_EQ(s.screen->result_player(), nullptr);
    EXPECT_FALSE(s.screen->results_opened());
    EXPECT_FALSE(s.screen->race()->either_finished());
}

TEST(SplitMenus, CarIconsGoToNumberedPlacesOfExistingRows) {
    MenuScreen s({});
    race::ResultBoard& board = s.screen->race()->results;
    board.rows[0].car = -1;
    board.rows[1].car = 1;
    const auto place = [](std::string name, float x, float y) {
        RaceHud::MovieExternal e;
        e.name = std::move(name);
        e.x = x;
        e.y = y;
        e.scale = 1;
        e.alpha = 0.5f;
        return e;
    };
    // Numbers count from 1, so icon 2 is row 1 and car 1. Icon 1 is row 0, which has no car, and 0
    // and 3 lie outside the two rows. The rest fail on their form: no number, 30 digits, a letter
    // after the number, lower case, a minus sign, another name.
    const std::vector<RaceHud::MovieExternal> places{
        place("_EXT_CARICON2", 10, 20), place("_EXT_CARICON1", 30, 40), place("_EXT_CARICON0", 50, 60),
        place("_EXT_CARICON3", 70, 80), place("_EXT_CARICON", 1, 1), place("_EXT_CARICON" + std::string(30, '1'), 1, 1),
        place("_EXT_CARICON2x", 1, 1), place("_ext_caricon2", 1, 1), place("_EXT_CARICON-1", 1, 1), place("screen", 1, 1)};
    const std::vector<RaceWorld::Icon> icons = s.screen->result_icons(places);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].car, 1u);
    EXPECT_EQ(icons[0].x, 10);
    EXPECT_EQ(icons[0].y, 20);
    EXPECT_EQ(icons[0].opacity, 0.5f);
    // Leading zeros are fine up to nine digits, and a tenth is refused although the value would
    // still be 1. Nine digits reach at most 999999999, which fits in 32 bits.
    EXPECT_EQ(race::car_icon_row("_EXT_CARICON000000001", 2), std::optional<std::size_t>(0));
    EXPECT_EQ(race::car_icon_row("_EXT_CARICON0000000001", 2), std::nullopt);
    EXPECT_EQ(race::car_icon_row("_EXT_CARICON02", 2), std::optional<std::size_t>(1));
}

TEST(SplitMenus, TruncatedMoviesNeitherCrashNorThrowIntoTheHosts) {
    const std::string bytes = menu_movie();
    std::string choice;
    bool exit = false;
    race::ResultBoard board;
    // The board gets its rows before the loop, so result calls from a cut movie meet a real board.
    // The choice, the exit flag and the board are outside the loop and outlive each player.
    board.begin(2, 0, "L", "Ls", false);
    race::SplitPauseHost pause;
    pause.choice = &choice;
    race::SplitResultHost result;
    result.board = &board;
    result.exit_requested = &exit;
    int parsed = 0;
    // Each length from 192 bytes up to the whole movie is tried. A prefix that the parser refuses
    // with an exception is fine and is skipped; one that it accepts must also play.
    for (std::size_t n = 192; n <= bytes.size(); ++n) {
        std::shared_ptr<const race::StrobeMovie> movie;
        try {
            movie = std::make_shared<const race::StrobeMovie>(
                race::StrobeMovie::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), n)));
        } catch (const std::exception&) {
            continue;
        }
        ++parsed;
        StrobePlayer p(movie, [&](const std::string& name, const std::vector<Value>& args) {
            // Each call goes to both hosts, so the names of both menus are tried on the same
            // movie. The player gets the pause host's answer.
            race::split_result_call(result, name, args);
            return race::split_pause_call(pause, name, args);
        });
        // The pause host finds its player through this function, which refers to p. It is cleared
        // at the end of the pass, before p is destroyed, so the host is not left with a reference
        // to a dead player.
        pause.player = [&p] { return &p; };
        for (const std::uint16_t keys : {race::pad::kDown, race::pad::kRight, race::pad::kCross})
            race::split_menu_keys(p, keys, true);
        p.advance(0.5f);
        pause.player = nullptr;
    }
    // The last pass uses the whole movie, so at least one must parse. Without this check the test
    // would also pass if the parser refused everything.
    EXPECT_GE(parsed, 1);
}

} // namespace
} // namespace kelv

// The HUD values a race writes beyond the watched car's: a replay's title cards and recorded
// frame, the race-information line, the notices, the A-Vex banner, the popups and the lap
// counter's hiding, on a two-car rail race and a HUD with words of its own.

#include "game/display/game_area.h"
#include "game/race/hud/dial_faces.h"
#include "game/race/hud/hud_state.h"
#include "game/race/hud/race_hud.h"
#include "game/net/net_race.h"
#include "game/race/screen/race_run.h"
#include "game/race/world/race_world.h"
#include "game/session/lap_time.h"
#include "game/sim/gears.h"
#include "game/sim/session.h"
#include "tests/game/race/hud/race_hud_fixture.h"
#include "tests/support/driving_race_disc.h"
#include "tests/support/event_wear_rules.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/resumed_demo.h"
#include "tests/support/text_table_builder.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace kelv {
namespace {

// A HUD whose words are "<key>:" for the keys the fill looks up, and formats with places.
struct WordHud {
    // Declared before hud, so it is destroyed after it: the HUD is given a raw pointer into this
    // disc's vfs.
    test::HudDisc disc;
    std::unique_ptr<RaceHud> hud;
    explicit WordHud(bool mph) {
        // RaceInfoFormat has four places: the power, the tyre pair, the mode name with its mission
        // number, and a last one that stays empty in the cases below. A key missing from the table
        // shows as itself, which the TireShort_00 case relies on.
        const std::vector<test::TextPage> pages = {
            {"RaceDisplay",
             {{"RaceInfoFormat", "[%s|%s|%s]%s"},
              {"TireShort_04", "S4"},
              {"TireShort_12", "S12"},
              {"ARCADE_SINGLE_RACE", "Single"},
              {"AutoDriveFullThrottle", "full"},
              {"AutoDriveReady", "ready"},
              {"AvexRaceFormat1", "race1"},
              {"AvexRaceFormat2", "race2 %d pts"},
              {"AvexPointGet", "got"},
              {"AvexPointFormat", "got %d pts"},
              {"WordOfSectionTime", "Sector"},
              {"ReplayModeAccelerate", "fast"}}}};
        // The disc has to be built before its vfs pointer is taken for the sources below.
        disc = test::hud_disc({{"rtext/raceUS.rt2", test::text_of(test::text_table(pages))}});
        // There is no renderer and the course map is empty. This HUD serves fill() as a source of
        // words and units and is not drawn.
        RaceHud::Sources sources;
        sources.vfs = disc.vfs.get();
        hud = std::make_unique<RaceHud>(sources, std::span<const std::uint8_t>{});
        hud->set_mph(mph);
    }
};

// A two-car race without a simulation session, begun and stepped once so that fill() has a running
// world to read. The disc comes first because the race is built from its app and must be destroyed
// before it.
struct RailRace {
    test::DiscApp disc{test::two_cars()};
    Race race{disc.app, test::rail_setup(2), test::cars_of(disc.app)};
    RailRace() {
        race.begin_run(false, false);
        race.step({}, false);
    }
};

// One car of a recorded replay frame. The height is fixed at 0.5 because the map marks are checked
// by x and z.
race::CarState recorded(float x, float z, float speed) {
    race::CarState s;
    s.position = {x, 0.5f, z};
    s.speed = speed;
    return s;
}

// Replaces the recording with two hand-made frames, so each expected value can be traced to one
// frame and one car.
TEST(RaceFillReplay, TheRecordedFrameAndTheFocusCarGiveTheValuesAndMarks) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    // Outer index is the frame, inner index the car. With frame_index 1, car 0 is (7, 8, 9) and
    // car 1 is (10, 11, 12), the last number being the speed.
    race.frames = {{recorded(1, 2, 3), recorded(4, 5, 6)}, {recorded(7, 8, 9), recorded(10, 11, 12)}};
    race.frame_index = 1;
    race.director.set_focus_car(1);
    race.replaying = true;
    HudState state;
    race.fill(state, *words.hud);
    ASSERT_EQ(state.map_points.size(), 2u);
    EXPECT_EQ(state.map_points[0].x, 7.0f);
    EXPECT_EQ(state.map_points[1].z, 11.0f);
    EXPECT_EQ(state.speed, 12.0f);          // the focus car's recorded speed
    // Integer arithmetic at 60 frames a second: frame 1 is 1000 / 60 = 16 ms.
    EXPECT_EQ(state.lap_ms, 1 * 1000 / 60); // the frame's time
    // The place stays car 0's even though the speed is taken from the focus car.
    EXPECT_EQ(state.place, race.flow.place(0));
    EXPECT_TRUE(state.replay);
    EXPECT_EQ(state.lateral_g, 0.0f);
    // A focus past the world's cars is car 0.
    race.director.set_focus_car(7);
    // Speed 9 is car 0's in frame 1, so an index outside the frame falls back instead of reading
    // past its end.
    race.fill(state, *words.hud);
    EXPECT_EQ(state.speed, 9.0f);
}

// The cards depend on the replay clock alone, so the test sets the clock directly and fills a
// fresh state for each time, with no race steps in between.
TEST(RaceFillReplay, TitleCardsFadeOverTheFirstTwentySeconds) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    race.replaying = true;
    struct Case {
        float t;
        // In order these are checked against caption_alpha, fade_black, replay_fade,
        // replay_fade_music, logo_alpha and music_alpha.
        float title, blackout, display, late, logo, music;
    };
    // At 2.5 s the black is half gone while title and logo are full. By 6.6 s both are gone and
    // the display is whole. The music card is full at 7.5 s, down to 0.4 at 17.5 s and gone at
    // 18.5 s, when the late fade is half way.
    const Case cases[] = {
        {0.05f, 0, 1, 0, 0, 0, 0},   {2.5f, 1, 0.5f, 0, 0, 1, 0}, {5.0f, 1, 0, 0, 0, 1, 0},
        {6.6f, 0, 0, 1, 0, 0, 0},    {7.1f, 0, 0, 1, 0, 0, 0},    {7.5f, 0, 0, 1, 0, 0, 1},
        {17.5f, 0, 0, 1, 0, 0, 0.4f}, {18.5f, 0, 0, 1, 0.5f, 0, 0}, {20.0f, 0, 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        race.director.set_replay_seconds(c.t);
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_NEAR(state.caption_alpha, c.title, 1e-5f) << c.t;
        EXPECT_NEAR(state.fade_black, c.blackout, 1e-5f) << c.t;
        EXPECT_NEAR(state.replay_fade, c.display, 1e-5f) << c.t;
        EXPECT_NEAR(state.replay_fade_music, c.late, 1e-5f) << c.t;
        EXPECT_NEAR(state.logo_alpha, c.logo, 1e-5f) << c.t;
        EXPECT_NEAR(state.music_alpha, c.music, 1e-4f) << c.t;
    }
    // Live, none of it shows and the display is whole.
    race.replaying = false;
    // At 5 s a replay would show the title in full, so a zero here comes from the replaying flag
    // and not from the clock.
    race.director.set_replay_seconds(5.0f);
    HudState state;
    race.fill(state, *words.hud);
    EXPECT_EQ(state.caption_alpha, 0.0f);
    EXPECT_EQ(state.replay_fade, 1.0f);
    EXPECT_FALSE(state.replay);
}

// Each case builds its own HUD because the unit is a setting of the HUD, while power, mode,
// mission and tyre are set on the one race.
TEST(RaceFillReplay, TheTitleCardNamesCarZeroAndItsRaceInformation) {
    RailRace r;
    Race& race = r.race;
    race.replaying = true;
    // At 5 s the title card is at full strength, as the fade test shows.
    race.director.set_replay_seconds(5.0f);
    ASSERT_FALSE(race.world->car_names.empty());
    struct Case {
        bool mph;
        float power;
        const char* mode_name;
        std::int32_t mission;
        std::int32_t shown_tire;
        const char* info;
    };
    // 300 PS in HP is 300 * 0.98632 = 295.9, cut to 295. Power of zero or less shows "--". A mode
    // name starting with "=" is used as written, others are looked up as keys. Mission 12 is
    // appended, while -1 and 0 add nothing. Tyre 40 shows as 12 and -3 as 00.
    const Case cases[] = {
        {true, 300, "ARCADE_SINGLE_RACE", -1, 4, "[295HP|S4/S4|Single]"},
        {false, 300, "ARCADE_SINGLE_RACE", -1, 4, "[300PS|S4/S4|Single]"},
        {false, 0, "=B-1 Licence", 12, 40, "[--|S12/S12|B-1 Licence12]"},
        {false, -5, "=", 0, -3, "[--|TireShort_00/TireShort_00|]"},
    };
    for (const Case& c : cases) {
        WordHud words(c.mph);
        // Set on the world directly, so the text can be tested without a car spec behind it.
        race.world->player_power = c.power;
        race.hud_facts.set_mode_name(c.mode_name);
        race.hud_facts.set_mission_number(c.mission);
        race.hud_facts.set_shown_tire(c.shown_tire);
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_EQ(state.caption_title, race.world->car_names[0]) << c.info;
        EXPECT_EQ(state.caption_info, c.info);
    }
}

// The race information's power is the player's car's own, the peak of its spec's power curve;
// "--" where the car's spec cannot be built (a car without parts races on the rail).
TEST(RaceFillReplay, TheRaceInformationShowsThePlayersCarsPower) {
    test::SessionApp disc(test::stock_cars());
    Race race(disc.app, test::free_run(), disc.app.db()->cars(), test::fake_tables());
    race.begin_run(false, false);
    race.step({}, false);
    ASSERT_NE(race.world->session, nullptr);
    ASSERT_FALSE(race.world->session->specs.empty());
    // Worked out again from the session's first spec, so the shown number is compared with the
    // curve and not with the world's stored player_power.
    const float power = sim::spec_figures(race.world->session->specs[0]).peak_power;
    // Without a real figure the caption would read "--" and the number compared below would mean
    // nothing.
    ASSERT_GT(power, 20.0f);
    race.replaying = true;
    race.director.set_replay_seconds(5.0f);
    race.hud_facts.set_mode_name("ARCADE_SINGLE_RACE");
    race.hud_facts.set_mission_number(-1);
    race.hud_facts.set_shown_tire(4);
    for (const bool mph : {false, true}) {
        WordHud words(mph);
        HudState state;
        race.fill(state, *words.hud);
        // The cast drops the fraction, as the caption does; rounding here would differ for about
        // half of the possible powers.
        const int shown = static_cast<int>(mph ? power * 0.98632f : power);
        // Compares the text up to the first bar, so the tyres and the mode name cannot affect this
        // check.
        EXPECT_EQ(state.caption_info.substr(0, state.caption_info.find('|')),
                  "[" + std::to_string(shown) + (mph ? "HP" : "PS"))
            << state.caption_info;
    }
    // The same caption on a race without a session, which has no spec to take a power from.
    RailRace r;
    ASSERT_EQ(r.race.world->session, nullptr);
    r.race.replaying = true;
    r.race.director.set_replay_seconds(5.0f);
    WordHud words(false);
    HudState state;
    r.race.fill(state, *words.hud);
    EXPECT_EQ(state.caption_info.substr(0, 4), "[--|") << state.caption_info;
}

// The alpha is one half at 0.125 s and again at 3.375 s, and zero by 3.6 s. A negative age means
// no caption, so the text is empty too; from age 0 on the text stays set even where the alpha is
// 0.
TEST(RaceFillTexts, TheReplayModeCaptionFadesAroundThreeAndAHalfSeconds) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    race.replaying = true;
    race.director.set_caption("ReplayModeAccelerate");
    struct Case {
        float age;
        float alpha;
    };
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{0.125f, 0.5f}, Case{1, 1}, Case{3.375f, 0.5f}, Case{3.6f, 0}}) {
        race.director.set_caption_age(c.age);
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_NEAR(state.plate_alpha, c.alpha, 1e-5f) << c.age;
        EXPECT_EQ(state.plate_text, c.age >= 0 ? "fast" : "") << c.age;
    }
}

// The first two cases differ in the throttle alone and give the two notices. Each later case
// changes one other condition from the first case and must clear the notice.
TEST(RaceFillTexts, TheRollingStartNoticeFollowsTheThrottle) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    // Copies the running setup and changes the start type alone, so the rest of the flow matches
    // the race's world.
    race::FlowSetup rolling = race.flow.setup();
    rolling.start_type = race::StartType::kOnTheMove;
    race.flow.begin(rolling, race.world->simulation->cars());
    // -1 stands for a start that has not been given yet. It is set after begin() so that begin()
    // cannot replace it; the last case uses 0, the step of the start itself, and expects no
    // notice.
    race.flow.since_go = -1;
    struct Case {
        bool throttle, bvex, autodrive, replaying;
        std::int32_t since_go;
        const char* notice;
    };
    const Case cases[] = {
        {false, false, false, false, -1, "full"}, {true, false, false, false, -1, "ready"},
        {false, true, false, false, -1, ""},      {false, false, true, false, -1, ""},
        {false, false, false, true, -1, ""},      {false, false, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        race.hud_facts.set_start_throttle(c.throttle);
        race.bvex_mode = c.bvex;
        race.setup.autodrive = c.autodrive;
        race.replaying = c.replaying;
        race.flow.since_go = c.since_go;
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_EQ(state.message, c.notice);
        // An empty notice has a zero first character, so its expected alpha is 0.
        EXPECT_EQ(state.message_alpha, *c.notice ? 1.0f : 0.0f) << c.notice;
        EXPECT_FALSE(state.message_warning);
    }
}

// Drives the banner by writing the flow's counters directly instead of running hundreds of steps.
// Counters are in steps of 1/60 s.
TEST(RaceFillTexts, TheAvexBannerBeforeTheStartAndAfterTheFinish) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    race.setup.sequence = "single_race";
    // Guards the cases below: if this sequence earned no points, the banner would be missing for
    // the wrong reason.
    ASSERT_TRUE(race.avex_race());
    struct Case {
        std::int32_t hold_steps, step_count;
        bool finished;
        std::int32_t finished_steps;
        float alpha;
        const char* title;
        const char* line;
    };
    // In the times below the hold is counted from l = 0 and includes the fade in. With no
    // countdown, 141 steps give l = 2.35 - 0.2 = 2.15, half way from 2.0 to 2.3, so alpha is 0.5.
    // With a countdown, 330 steps give l = 5.5 - 0.5 = 5.0, half way from 4.5 to 5.5. After the
    // finish, 63 steps give l = 0.05, half of the 0.1 s fade in.
    const Case cases[] = {
        // No countdown: l = steps / 60 - 0.2, fade in 0.1 s, hold 2 s, fade out 0.3 s.
        {0, 12, false, -1, 0, "", ""},
        {0, 15, false, -1, 0.5f, "race1", "race2 0 pts"},
        {0, 60, false, -1, 1, "race1", "race2 0 pts"},
        {0, 141, false, -1, 0.5f, "race1", "race2 0 pts"},
        {0, 151, false, -1, 0, "", ""},
        // An eight-second countdown: l = steps / 60 - 0.5, fade in 0.5 s, hold 4.5 s, out 1 s.
        {480, 45, false, -1, 0.5f, "race1", "race2 0 pts"},
        {480, 150, false, -1, 1, "race1", "race2 0 pts"},
        {480, 330, false, -1, 0.5f, "race1", "race2 0 pts"},
        {480, 391, false, -1, 0, "", ""},
        // After the finish: l = finish steps / 60 - 1, fade in 0.1 s, hold 2.7 s, out 0.3 s.
        {0, 600, true, 63, 0.5f, "got", "got 0 pts"},
        {0, 600, true, 120, 1, "got", "got 0 pts"},
        {0, 600, true, 60 * 4 + 6, 0, "", ""},
    };
    for (const Case& c : cases) {
        // hold_steps is the length of the countdown and picks the timing. hold_left is 0 even in
        // the eight-second cases, so the banner's clock has to come from step_count.
        race.flow.hold_steps = c.hold_steps;
        race.flow.hold_left = 0;
        race.step_count = c.step_count;
        // Both finish fields are rewritten for each case, since the race is shared and a finish
        // left over would select the other banner.
        race.flow.cars[0].finished = c.finished;
        race.flow.player_finished_steps = c.finished_steps;
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_NEAR(state.points_alpha, c.alpha, 1e-4f) << c.step_count << " " << c.finished_steps;
        // The words are compared just where the banner is visible; the empty strings of the other
        // cases are not checked.
        if (c.alpha > 0) {
            EXPECT_EQ(state.points_title, c.title);
            EXPECT_EQ(state.points_text, c.line);
        }
    }
    // Not in a replay, B-Vex, a standing run, nor a race that earns no points.
    race.flow.cars[0].finished = false;
    // hold_steps is still 0 from the last case, so step 60 would show the banner in full. Whatever
    // hides it below is the one thing that was changed.
    race.step_count = 60;
    // Each flag is raised, checked and lowered again, so it is tested alone.
    for (bool* flag : {&race.replaying, &race.bvex_mode, &race.standing}) {
        *flag = true;
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_EQ(state.points_alpha, 0.0f);
        *flag = false;
    }
    // A sequence that earns no points, with the flags back to false, hides the banner by itself.
    race.setup.sequence = "freerun";
    HudState state;
    race.fill(state, *words.hud);
    EXPECT_EQ(state.points_alpha, 0.0f);
}

// Three popups share one line of text. The race text wins over the lap time, and the lap time over
// the split; when a winner's time is over, the next one shows again.
TEST(RaceFillTexts, SplitLapAndRaceTextPopups) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    // The point counts from zero, so point 1 reads "Sector2".
    race.results.set_split_point(1);
    race.results.set_split_lap_ms(61234);
    race.results.set_split_gap_ms(1500);
    // The car behind the gap becomes the icon: car 1 gives icon 1, and -1 in the cases below means
    // no icon.
    race.results.set_split_gap_car(1);
    race.results.set_result_ms(83456);
    race.results.set_lap_gap_ms(250);
    race.results.set_lap_gap_car(1);
    race.hud_facts.set_hud_text("note");
    struct Case {
        const char* what;
        // Both count steps since their event, with -1 for an event that has not happened. hud_time
        // is in seconds instead.
        std::int32_t split_since, since_end;
        double hud_time;
        bool forelap, replaying;
        std::string text;
        float alpha;
        std::string gap;
        float gap_alpha;
        std::int32_t icon;
    };
    const std::string split = "Sector2   " + race::format_lap_time(61234);
    const std::string lap = race::format_lap_time(83456);
    // A split fades in over 9 steps, so step 3 gives 3/9. Its gap is gone at step 180 while the
    // time still shows, and at 200 both are gone. Race text at 3.1 s is step 186, giving 1 - 0.1 /
    // 0.15 = 1/3, and at 0.075 s it is half of 0.15 s. A time just below zero must not round up to
    // a visible step 0, and 1e300 must count as over although it fits no integer.
    const Case cases[] = {
        {"split", 30, -1, -1, false, false, split, 1, "+" + race::format_lap_time(1500), 1, 1},
        {"split fading in", 3, -1, -1, false, false, split, 3 / 9.0f, "+" + race::format_lap_time(1500), 3 / 9.0f,
         1},
        {"split gap gone", 180, -1, -1, false, false, split, 1, "+" + race::format_lap_time(1500), 0, 1},
        {"forelap split", 30, -1, -1, true, false, race::format_lap_time(61234), 1,
         "+" + race::format_lap_time(1500), 1, 1},
        {"split ended", 200, -1, -1, false, false, "", 0, "", 0, -1},
        {"lap over split", 30, 30, -1, false, false, lap, 1, "+" + race::format_lap_time(250), 1, 1},
        {"forelap lap", 30, 30, -1, true, false, lap, 1, "", 0, -1},
        {"race text", 30, 30, 1.0, false, false, "note", 1, "", 0, -1},
        {"race text late", 30, 30, 3.1, false, false, "note", 1 - (186 / 60.0f - 3) / 0.15f, "", 0, -1},
        {"race text gone", 30, 30, 3.15, false, false, lap, 1, "+" + race::format_lap_time(250), 1, 1},
        {"race text fading in", 30, 30, 0.075, false, false, "note", 0.5f, "", 0, -1},
        {"race text not yet", 30, 30, -1e-9, false, false, lap, 1, "+" + race::format_lap_time(250), 1, 1},
        {"race text long gone", 30, 30, 1e300, false, false, lap, 1, "+" + race::format_lap_time(250), 1, 1},
        {"replay", 30, 30, -1, false, true, "", 0, "", 0, -1},
    };
    for (const Case& c : cases) {
        // The race is shared by the cases, so each input a case depends on is written again before
        // the fill.
        race.results.set_split_since(c.split_since);
        race.results.set_since_end(c.since_end);
        race.hud_facts.set_hud_time(c.hud_time);
        race.license.set_forelap_test(c.forelap);
        race.replaying = c.replaying;
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_EQ(state.event_text, c.text) << c.what;
        EXPECT_NEAR(state.event_alpha, c.alpha, 1e-4f) << c.what;
        EXPECT_EQ(state.event_detail, c.gap) << c.what;
        EXPECT_NEAR(state.event_detail_alpha, c.gap_alpha, 1e-4f) << c.what;
        EXPECT_EQ(state.event_icon, c.icon) << c.what;
    }
}

// The ghost is a solo session made from the race's own car, placed ahead or level by changing its
// lap count instead of by driving it.
TEST(RaceFillLaps, AShownGhostAddsTheLastMarkAndAPlaceWhenAhead) {
    test::SessionApp disc(test::stock_cars());
    Race race(disc.app, test::free_run(), disc.app.db()->cars(), test::fake_tables());
    race.begin_run(false, false);
    for (int i = 0; i < 3; ++i) race.step({}, false);
    ASSERT_NE(race.world->session, nullptr);
    ASSERT_GT(race.world->lap_length(), 0.0f);
    race.ghosts.set_session(race.world->session->solo(0));
    ASSERT_FALSE(race.ghosts.session()->cars().empty());
    // A copy, kept to compare with the position of the mark.
    const race::CarState ghost = race.ghosts.session()->cars()[0];
    WordHud words(false);
    // Filled before the ghost is set to race or show, to give the place without it.
    HudState plain;
    race.fill(plain, *words.hud);
    struct Case {
        const char* what;
        bool on, shown, replaying;
        std::int32_t laps_ahead;
        bool mark;
        std::int32_t place_up;
    };
    // The mark needs a shown ghost and a live race. The extra place also needs the ghost to be
    // raced and to be ahead; a level ghost does not push the player back.
    const Case cases[] = {{"a lap ahead", true, true, false, 1, true, 1},
                          {"level", true, true, false, 0, true, 0},
                          {"not racing it", false, true, false, 1, true, 0},
                          {"hidden", true, false, false, 1, false, 0},
                          {"a replay", true, true, true, 1, false, 0}};
    for (const Case& c : cases) {
        race.ghosts.set_on(c.on);
        race.ghosts.set_shown(c.shown);
        race.replaying = c.replaying;
        // Set relative to the player's own crossings, so "ahead" holds whatever the three steps
        // did.
        race.ghosts.set_lap_start_laps(race.flow.cars[0].crossings + c.laps_ahead);
        race.ghosts.set_lap_start_distance(0);
        HudState state;
        race.fill(state, *words.hud);
        const std::size_t cars = race.world->simulation->cars().size();
        // The ghost's mark is one more than the number of cars and comes last, so the indices of
        // the real cars do not move.
        ASSERT_EQ(state.map_points.size(), cars + (c.mark ? 1 : 0)) << c.what;
        if (c.mark) {
            EXPECT_EQ(state.map_points.back().x, ghost.position[0]) << c.what;
            EXPECT_EQ(state.map_points.back().z, ghost.position[2]) << c.what;
        }
        // A ghost ahead raises the place number by one, which is one position worse.
        EXPECT_EQ(state.place, plain.place + c.place_up) << c.what;
    }
}

// A free run begun from a console recording's recorder state resumes at 2 crossings: its
// first lap is behind it and the HUD counts the second.
TEST(RaceFillLaps, AFreeRunResumedFromItsRecorderStateShowsLapTwo) {
    test::SessionApp disc(test::stock_cars());
    kelv::Setup setup = test::free_run();
    setup.free_run = true;
    setup.laps = 3;
    Race race(disc.app, setup, disc.app.db()->cars(), test::fake_tables());
    ASSERT_NE(race.world->session, nullptr);
    WordHud words(false);
    HudState before;
    // The state before the demo, so that lap 2 below is known to come from the resumed state.
    race.fill(before, *words.hud);
    EXPECT_EQ(before.lap, 1);

    const sim::Session& s = *race.world->session;
    // The record is taken from this race's own first car and its extras, so it fits the world it
    // is resumed in.
    race.demo.set_run(test::resumed_free_run(*race.world, sim::Record{s.sim_cars[0], s.extras[0]}, 3, 10, 70));
    // After this call the test goes through race.world again and no longer uses s, since entering
    // the demo may change the session.
    race.enter_demo(false);
    ASSERT_NE(race.world->session, nullptr);
    ASSERT_EQ(race.flow.cars[0].crossings, 2) << "resumed";
    EXPECT_EQ(race.flow.clock, 100);
    // The first crossing opens lap 1 and the second completes it, so two crossings make one lap
    // done and the HUD shows lap 2.
    EXPECT_EQ(race.flow.cars[0].laps, 1);
    HudState resumed;
    race.fill(resumed, *words.hud);
    EXPECT_EQ(resumed.lap, 2);
    // One step more checks that the resumed count survives the normal update and not just the
    // first fill.
    race.step({}, false);
    HudState stepped;
    race.fill(stepped, *words.hud);
    EXPECT_EQ(stepped.lap, 2) << "through its second lap";
}

TEST(RaceFillLaps, TheFuelShowsForThePlayersCarOffTheRailLine) {
    WordHud words(false);
    {
        // A race over a session has no rail simulation, so here fuel_on alone decides whether the
        // fuel shows.
        test::SessionApp disc(test::stock_cars());
        Race race(disc.app, test::free_run(), disc.app.db()->cars(), test::fake_tables());
        race.begin_run(false, false);
        race.step({}, false);
        ASSERT_EQ(race.world->rail_simulation, nullptr);
        for (const bool on : {false, true}) {
            race.world->fuel_on = on;
            HudState state;
            race.fill(state, *words.hud);
            EXPECT_EQ(state.show_fuel, on);
        }
    }
    RailRace r;
    // The same switch on the rail has no effect.
    r.race.world->fuel_on = true;
    HudState state;
    r.race.fill(state, *words.hud);
    EXPECT_FALSE(state.show_fuel);
}

TEST(RaceFillLaps, TheLapCounterHidesForAStartCourseOrAConedTest) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    // Kept unchanged as the base of each case, so one case's finished_first does not carry over to
    // the next.
    const race::FlowSetup plain = race.flow.setup();
    struct Case {
        bool start_course;
        std::int32_t conductor, cones;
        bool hidden;
    };
    // Either a finished_first start or a conductor together with a cone target hides the counter.
    // A conductor without cones, or cones without a conductor, leaves it visible.
    for (const Case c : {Case{false, 0, 0, false}, Case{true, 0, 0, true}, Case{false, 1, 0, false},
                         Case{false, 1, 3, true}, Case{false, 0, 3, false}}) {
        race::FlowSetup f = plain;
        f.finished_first = c.start_course;
        // finished_first reaches the flow through begin(), while the conductor and the cone target
        // are read from the race's setup and need no restart.
        race.flow.begin(f, race.world->simulation->cars());
        race.setup.conductor = c.conductor;
        race.setup.license_rules.cone_target = c.cones;
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_EQ(state.hide_lap, c.hidden) << c.start_course << c.conductor << c.cones;
    }
}

TEST(RaceFillLaps, BvexValuesAndTheWatchedCarsName) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    race.bvex_mode = true;
    // Car 1 is watched, so the name expected below cannot be confused with the player's car 0.
    race.bvex_recorder.set_focus(1);
    race.bvex_recorder.set_push(1);
    race.bvex_recorder.set_mode_switch(false);
    ASSERT_GE(race.world->car_names.size(), 2u);
    struct Case {
        std::int32_t since;
        float alpha;
    };
    // The name is half visible 6 steps after the change of focus, full at 60, half again at 306
    // and gone at 312. -1 means no change yet, and with alpha 0 the text is empty.
    for (const Case c : {Case{-1, 0}, Case{6, 0.5f}, Case{60, 1}, Case{306, 0.5f}, Case{312, 0}}) {
        race.results.set_focus_since(c.since);
        HudState state;
        race.fill(state, *words.hud);
        EXPECT_TRUE(state.bvex);
        EXPECT_TRUE(state.overtake_order);
        EXPECT_FALSE(state.bvex_help);
        EXPECT_NEAR(state.bvex_text_alpha, c.alpha, 1e-4f) << c.since;
        EXPECT_EQ(state.bvex_text, c.alpha > 0 ? race.world->car_names[1] : "") << c.since;
    }
}

// ---- What the session and the online race tell of the cars ----

// The driving ring's disc: stock cars with four-wheel layouts and the drivers' file.
test::DiscApp& driving_disc(test::DiscApp& disc) {
    const test::SessionRaceDisc files = test::driving_race_disc(test::stock_cars());
    // The full game disc gets the driving files, and then the program that belongs to them.
    test::GameDiscSpec game = test::full_disc(files.files);
    game.program = files.program;
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    EXPECT_EQ(disc.open(game), "");
    // Returned so that a member initialiser can open the disc and use its app in one expression.
    return disc;
}

// A one-car free run over a session on the driving ring, a few steps in.
struct SessionRace {
    test::DiscApp disc;
    // The braces matter: a braced list is evaluated left to right, so driving_disc() opens the
    // disc before db() is read. With parentheses that order would not be guaranteed.
    Race race{driving_disc(disc).app, test::free_run(), disc.app.db()->cars(), test::fake_tables()};
    SessionRace() {
        race.begin_run(false, false);
        for (int i = 0; i < 3; ++i) race.step({}, false);
    }
    // Needs a world with a session, and the reference is good just as long as that session is in
    // place.
    sim::Session& session() { return *race.world->session; }
};

// Packed colours (red in the low byte) of the tyre table's levels.
constexpr std::uint32_t kNewTire = 0x00FC00;   // level 0: green
// Read from the low byte up: red 0xFC, green 0xC0, blue 0.
constexpr std::uint32_t kHalfWorn = 0x00C0FC;  // level 47: orange
constexpr std::uint32_t kWornOut = 0x0000FC;   // level 127: red
// Green 0x80 and blue 0x7C with no red.
constexpr std::uint32_t kColdTire = 0x7C8000;  // level -31: between green and blue

// One HudState is reused through the whole test, so the zeros expected near the end also prove
// that fill() clears the colours of an earlier fill.
TEST(RaceFillSession, TheTyreColoursFollowTheWearOfThePlayersWheels) {
    SessionRace r;
    ASSERT_NE(r.race.world->session, nullptr);
    WordHud words(false);
    HudState state;
    // Without wear or heat rules the gauge stays hidden.
    r.race.fill(state, *words.hud);
    EXPECT_FALSE(state.show_tires);
    for (std::uint32_t c : state.tire_colors) EXPECT_EQ(c, 0u);
    // The event's wear rules show the gauge.
    const std::array<std::uint8_t, 128> rules = test::event_wear_rules();
    const sim::Program program = hooked_program(*r.disc.app.disc(), test::fake_tables());
    r.session().set_wear_rules(rules.data(), false, program);
    ASSERT_TRUE(r.session().tire_display());
    // Each wheel at its own wear: new, half way between the first two marks, past the last
    // and half of the cold start left.
    const float wear[4] = {0.0f, 700000.0f, 2500000.0f, -25000.0f};
    const std::uint32_t expected[4] = {kNewTire, kHalfWorn, kWornOut, kColdTire};
    // Written into the simulation's own car, in its number format, hence the conversion from a
    // host float.
    for (std::size_t k = 0; k < 4; ++k) r.session().sim_cars[0].w[k].wear = torv::ee::from_host(wear[k]);
    // The step turns the raw wear into the level that picks the colour. A fill straight after the
    // write would still show the old levels.
    r.race.step({}, false);
    r.race.fill(state, *words.hud);
    EXPECT_TRUE(state.show_tires);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(state.tire_colors[k], expected[k]) << k;
    // The new front left tyre wears out: its colour turns red.
    r.session().sim_cars[0].w[0].wear = torv::ee::from_host(2500000.0f);
    r.race.step({}, false);
    r.race.fill(state, *words.hud);
    EXPECT_EQ(state.tire_colors[0], kWornOut);
    // The neighbouring wheel keeps its colour, so the change stays with the one wheel.
    EXPECT_EQ(state.tire_colors[1], kHalfWorn);
    // A replay and a race without a session show no tyres.
    r.race.replaying = true;
    // The state still holds the colours of the last live fill, which must go back to 0.
    r.race.fill(state, *words.hud);
    EXPECT_FALSE(state.show_tires);
    for (std::uint32_t c : state.tire_colors) EXPECT_EQ(c, 0u);
    RailRace rail;
    rail.race.fill(state, *words.hud);
    EXPECT_FALSE(state.show_tires);
    for (std::uint32_t c : state.tire_colors) EXPECT_EQ(c, 0u);
}

// The race's HUD state drawn by the HUD on SDL's software renderer and read back.
class RaceFillCanvas : public test::UiCanvas {
protected:
    // Declared before hud, which keeps a pointer to its vfs.
    test::HudDisc hud_disc = test::hud_disc(test::frame_hud_files(true));
    std::unique_ptr<RaceHud> hud;
    void SetUp() override {
        // Must run first, because it provides the renderer handed to the HUD below.
        UiCanvas::SetUp();
        // The canvas state, the display adjustments and the area width are global. They are reset
        // here and again in TearDown, so neither an earlier test nor this one affects the next.
        hud::reset_canvas_state();
        race::reset_display_adjustments();
        game_area::g_width = 640;
        RaceHud::Sources s;
        s.renderer = renderer;
        s.vfs = hud_disc.vfs.get();
        s.program = test::program_with(test::usual_places());
        s.region = "eu";
        hud = std::make_unique<RaceHud>(s, test::frame_course_map());
        // A fatal failure in SetUp makes gtest skip the test body, so no test draws with a HUD
        // that is not ready.
        ASSERT_TRUE(hud->ready());
    }
    void TearDown() override {
        // The HUD goes before the base class tears down the renderer it uses.
        hud.reset();
        hud::reset_canvas_state();
        race::reset_display_adjustments();
        game_area::g_width = 640;
        UiCanvas::TearDown();
    }
    // The window pixel of a canvas point (640 wide: scale 0.75, a free width of 106.67).
    test::Pixel canvas_at(float x, float y) {
        // The centre of the first patch, gauge (7, 13.5), is canvas (119, 123.5). That gives x =
        // 0.75 * 225.67 = 169 and y = 0.75 * 123.5 = 92, both cut to whole pixels.
        return at(static_cast<int>(0.75f * (106.666672f + x)), static_cast<int>(0.75f * y));
    }
    // A point of the 40 x 68 tyre gauge that draw_monitor_tires(100, 100) puts at (112, 110).
    test::Pixel gauge_at(float u, float v) { return canvas_at(112 + u, 110 + v); }
    // The centres of the four wheels' patches, 6 x 11 at (4, 8), (30, 8), (4, 50), (30, 50).
    std::array<test::Pixel, 4> wheels() {
        // A patch at (4, 8) of 6 x 11 has its centre at (4 + 3, 8 + 5.5) = (7, 13.5), far enough
        // from the edges that scaling does not blend in the gauge.
        return {gauge_at(7, 13.5f), gauge_at(33, 13.5f), gauge_at(7, 55.5f), gauge_at(33, 55.5f)};
    }
};

test::Pixel pixel(std::uint32_t colour) {
    // The shift binds tighter than the mask, so each byte is moved down first. kHalfWorn gives red
    // 252, green 192, blue 0, with full opacity.
    return {int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF), 255};
}

TEST_F(RaceFillCanvas, TheDrawnTyreGaugeTurnsFromGreenToRedAsTheTyresWear) {
    SessionRace r;
    // Two HUDs take part: this one supplies words for the fill, and the fixture's hud draws the
    // result.
    WordHud words(false);
    const std::array<std::uint8_t, 128> rules = test::event_wear_rules();
    r.session().set_wear_rules(rules.data(), false, hooked_program(*r.disc.app.disc(), test::fake_tables()));
    // The four wheels get the same wear, so one colour is expected at each patch.
    const auto wear_all = [&r](float wear) {
        for (auto& w : r.session().sim_cars[0].w) w.wear = torv::ee::from_host(wear);
    };
    wear_all(0);
    r.race.step({}, false);
    HudState state;
    r.race.fill(state, *words.hud);
    hud->draw_monitor_tires(100, 100, 1, state);
    for (const test::Pixel& p : wheels()) EXPECT_EQ(p, pixel(kNewTire));
    // Half way between the first two marks, then worn out.
    for (const auto& [wear, colour] : {std::pair{700000.0f, kHalfWorn}, std::pair{2500000.0f, kWornOut}}) {
        // The order is wear, step, fill, draw: the step updates the levels, and the drawing sees
        // what the fill has copied.
        wear_all(wear);
        r.race.step({}, false);
        r.race.fill(state, *words.hud);
        // Keeps the patches of the previous drawing from being read back as this one's.
        wipe();
        hud->draw_monitor_tires(100, 100, 1, state);
        for (const test::Pixel& p : wheels()) EXPECT_EQ(p, pixel(colour)) << wear;
    }
    // Between the patches the gauge's own picture shows.
    const test::Pixel gauge = gauge_at(20, 34);
    EXPECT_GT(gauge.r, 0);
    EXPECT_LT(gauge.r, 64);
}

TEST(RaceFillSession, AnotherWatchedCarShowsNoTyres) {
    test::DiscApp disc;
    driving_disc(disc);
    kelv::Setup setup = test::free_run();
    setup.cars = 2;
    setup.opponents = {"b"};
    Race race(disc.app, setup, disc.app.db()->cars(), test::fake_tables());
    race.begin_run(false, false);
    race.step({}, false);
    ASSERT_NE(race.world->session, nullptr);
    ASSERT_EQ(race.world->simulation->cars().size(), 2u);
    // Turns the gauge on through the flag alone; the colours themselves are not the subject here.
    race.world->session->rules_tables.wear.copy.event_on = 1;
    WordHud words(false);
    // In B-Vex the watched car is the recorder's focus, which is how the same race can be seen
    // from car 0 and car 1.
    race.bvex_mode = true;
    for (const std::int32_t focus : {0, 1}) {
        race.bvex_recorder.set_focus(focus);
        HudState state;
        race.fill(state, *words.hud);
        // The gauge belongs to the player's car 0 and is hidden for car 1, although car 1 is part
        // of the same session.
        EXPECT_EQ(state.show_tires != 0, focus == 0) << focus;
        if (focus != 0)
            for (std::uint32_t c : state.tire_colors) EXPECT_EQ(c, 0u);
    }
}

TEST(RaceFillSession, TheProgramsHeatRulesAloneShowTheGauge) {
    SessionRace r;
    WordHud words(false);
    // The event's wear rules stay off, so the heat flag must be enough by itself.
    r.session().rules_tables.wear.copy.heat_on = 1;
    HudState state;
    r.race.fill(state, *words.hud);
    EXPECT_TRUE(state.show_tires);
    // No wear was set, so the colours are compared with those of the levels the session holds now.
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(state.tire_colors[k], race::tire_color(r.session().sim_cars[0].w[k].wear_level)) << k;
}

TEST(RaceFillSession, AForwardGearShowsTheLetterOnlyForAComputerDrivenCar) {
    SessionRace r;
    WordHud words(false);
    struct Case {
        std::uint8_t kind;
        bool letter;
    };
    // Kind 1 is the one that shows the letter; 0, 5 and 8 do not.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{5, false}, Case{8, false}}) {
        r.session().sim_cars[0].driver_kind = c.kind;
        HudState state;
        r.race.fill(state, *words.hud);
        EXPECT_EQ(state.gear_c_mark != 0, c.letter) << int(c.kind);
    }
    // The rail race has no session: no letter.
    RailRace rail;
    HudState state;
    // Set beforehand, so the check fails if fill() leaves the field untouched instead of clearing
    // it.
    state.gear_c_mark = true;
    rail.race.fill(state, *words.hud);
    EXPECT_FALSE(state.gear_c_mark);
}

// An online race of `cars` players, the local one first.
std::shared_ptr<const net::OnlineRace> online_race(std::size_t cars) {
    auto race = std::make_shared<net::OnlineRace>();
    for (std::size_t i = 0; i < cars; ++i) {
        net::RaceCar car;
        // Player numbers start at 1, while the seats and the pointers expected below start at 0.
        car.player = static_cast<std::uint8_t>(i + 1);
        car.car = i == 0 ? "a" : "b";
        race->cars.push_back(car);
    }
    return race;
}

TEST(RaceFillOnline, EachSeatsMarkTakesItsSeatsPointerPicture) {
    RailRace r;
    WordHud words(false);
    Race& race = r.race;
    ASSERT_EQ(race.world->simulation->cars().size(), 2u);
    HudState state;
    race.fill(state, *words.hud);
    // Empty and not filled with zeros, because 0 is itself a valid pointer.
    EXPECT_TRUE(state.map_colors.empty()) << "an offline race has no pointers";
    struct Case {
        const char* what;
        std::size_t seats;
        std::vector<std::uint32_t> pointers;
    };
    // The list is as long as the smaller of seats and cars: three seats over two cars give {0, 1},
    // and one seat gives {0} while both cars keep their marks.
    const Case cases[] = {{"two seats", 2, {0, 1}}, {"more seats than cars", 3, {0, 1}}, {"one seat", 1, {0}}};
    for (const Case& c : cases) {
        net::NetRace online(online_race(c.seats));
        race.online = &online;
        // The state is reused, so the pointers must replace those of the case before and not be
        // added to them.
        race.fill(state, *words.hud);
        EXPECT_EQ(state.map_colors, c.pointers) << c.what;
        EXPECT_EQ(state.map_points.size(), 2u) << c.what;
        // The race holds a plain pointer to a local object that ends with this pass of the loop.
        race.online = nullptr;
    }
    // Watching car 1 in B-Vex puts its mark and its pointer first.
    net::NetRace online(online_race(2));
    race.online = &online;
    race.bvex_mode = true;
    race.bvex_recorder.set_focus(1);
    race.fill(state, *words.hud);
    const std::span<const race::CarState> cars = race.world->simulation->cars();
    // Marks and pointers are matched by index, so both lists must change order together or a car
    // would get another seat's picture.
    EXPECT_EQ(state.map_colors, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(state.map_points[0].x, cars[1].position[0]);
    // online is destroyed before the race, which was declared first, so the pointer is cleared
    // while it is still valid.
    race.online = nullptr;
}

} // namespace
} // namespace kelv

/*
 * Pins the starting values of a HudState and checks that a copy shares no storage with its source.
 * A change to a default has to be made here as well.
 */
#include "game/race/hud/hud_state.h"

#include <gtest/gtest.h>

namespace {

// Every default of a fresh record, as the HUDs and the licence target screen rely on it.
TEST(HudState, Defaults) {
    // A const object without an initializer compiles only if the class supplies its own default
    // constructor or its members all have defaults, so a plain new int left without a value can
    // stop the build here.
    const kelv::HudState s;
    EXPECT_EQ(s.speed, 0.0f);
    EXPECT_EQ(s.rpm, 0.0f);
    EXPECT_EQ(s.redline_rpm, 7000.0f);
    EXPECT_EQ(s.max_rpm, 7500.0f);
    EXPECT_EQ(s.top_speed, 70.0f);
    EXPECT_EQ(s.gear, 1);
    EXPECT_TRUE(s.gear_engaged);
    for (int sign : s.signs) EXPECT_EQ(sign, 0);
    EXPECT_EQ(s.gear_flash, 0.0f);
    EXPECT_FALSE(s.gear_c_mark);
    EXPECT_FALSE(s.driver_view);
    EXPECT_EQ(s.place, 1);
    EXPECT_EQ(s.lap, 1);
    EXPECT_EQ(s.laps, 0);
    EXPECT_FALSE(s.hide_lap);
    // The times start at -1, which no duration can be, so an unset time differs from one of 0 ms.
    EXPECT_EQ(s.lap_ms, -1);
    EXPECT_EQ(s.best_lap_ms, -1);
    EXPECT_EQ(s.last_lap_ms, -1);
    EXPECT_TRUE(s.map_points.empty());
    EXPECT_TRUE(s.map_colors.empty());
    EXPECT_EQ(s.clock_s, 0.0);
    // Pointers let the loop look at the record's own strings without copying them.
    for (const std::string* text : {&s.center_text, &s.event_text, &s.event_detail, &s.caption_title, &s.caption_info,
                                    &s.message, &s.points_title, &s.points_text, &s.tooltip, &s.music_title,
                                    &s.music_artist, &s.plate_text, &s.bvex_text})
        EXPECT_TRUE(text->empty());
    // These start at 0 apart from their texts, so filling in a text does not raise its alpha.
    for (float alpha : {s.center_alpha, s.event_alpha, s.event_detail_alpha, s.caption_alpha, s.message_alpha,
                        s.points_alpha, s.logo_alpha, s.music_alpha, s.plate_alpha, s.fade_black, s.bvex_text_alpha})
        EXPECT_EQ(alpha, 0.0f);
    EXPECT_EQ(s.event_icon, -1);
    EXPECT_FALSE(s.message_warning);
    EXPECT_TRUE(s.show_fuel);
    EXPECT_FALSE(s.refuelling);
    EXPECT_EQ(s.refuel_fuel, 0.0f);
    EXPECT_EQ(s.refuel_tank, 0.0f);
    EXPECT_FALSE(s.replay);
    EXPECT_FALSE(s.replay_hud);
    // Unlike the alphas above, the two replay fades and the opacity start at 1.
    EXPECT_EQ(s.replay_fade, 1.0f);
    EXPECT_EQ(s.replay_fade_music, 1.0f);
    EXPECT_FALSE(s.simple_pause);
    EXPECT_EQ(s.opacity, 1.0f);
    EXPECT_EQ(s.lateral_g, 0.0f);
    EXPECT_EQ(s.throttle, 0.0f);
    EXPECT_EQ(s.brake, 0.0f);
    EXPECT_EQ(s.suggested_gear, -1);
    EXPECT_EQ(s.odometer_m, 0.0f);
    // The share is a value of its own, not refuel_fuel over refuel_tank, which are both 0 here.
    EXPECT_EQ(s.fuel_share, 1.0f);
    EXPECT_FALSE(s.show_tires);
    for (std::uint32_t c : s.tire_colors) EXPECT_EQ(c, 0u);
    EXPECT_FALSE(s.pit_order);
    EXPECT_FALSE(s.bvex);
    EXPECT_EQ(s.pace, 3);
    EXPECT_FALSE(s.overtake_order);
    EXPECT_EQ(s.total_ms, -1);
    EXPECT_FALSE(s.long_race);
    EXPECT_TRUE(s.bvex_help);
    EXPECT_FALSE(s.license);
    EXPECT_EQ(s.gold_ms, -1);
    EXPECT_EQ(s.silver_ms, -1);
    EXPECT_EQ(s.bronze_ms, -1);
    EXPECT_EQ(s.split_mode, 0);
    EXPECT_EQ(s.split_player, 0);
    EXPECT_FALSE(s.detail_blue);
    EXPECT_TRUE(s.show_map);
    EXPECT_TRUE(s.show_times);
    EXPECT_TRUE(s.show_lap);
    EXPECT_TRUE(s.show_place);
    EXPECT_TRUE(s.show_meters);
    EXPECT_TRUE(s.touch_boxes.empty());
}

// A copy owns its texts and lists: changing it leaves the live record as it was.
TEST(HudState, CopiesAreDeep) {
    kelv::HudState live;
    live.message = "PIT IN";
    live.map_points = {{1, 2}};
    kelv::HudState copy = live;
    // Writing through an element is what would expose shared storage; assigning a whole new text
    // could leave the source alone even then. The copy becomes "XIT IN" and the source keeps "PIT
    // IN".
    copy.message[0] = 'X';
    copy.map_points[0].x = 9;
    EXPECT_EQ(live.message, "PIT IN");
    EXPECT_EQ(live.map_points[0].x, 1.0f);
}

} // namespace

#pragma once

// What the race HUD shows in one frame: filled by the race screen (one per player in a split
// race) and read, never written, by the HUDs. Times are milliseconds, -1 for none; alphas
// 0..1 (0 or below: not drawn); speeds metres per second; colours console words (red in the
// low byte, alpha 0x80 opaque).

#include <cstdint>
#include <string>
#include <vector>

namespace kelv {

struct HudState {
    struct MapPoint {
        float x = 0;
        float z = 0;
    };
    struct Box {
        float x = 0;
        float y = 0;
        float w = 0;
        float h = 0;
    };

    float speed = 0;
    float rpm = 0;
    float redline_rpm = 7000;
    float max_rpm = 7500;
    float top_speed = 70;
    std::int32_t gear = 1; // below 0 reverse, 0 neutral
    std::uint8_t gear_engaged = true;
    std::int32_t signs[3] = {0, 0, 0}; // driving aid, brake, oil: 0 off, 1 half, 2 lit, 3 blinking
    float gear_flash = 0;
    std::uint8_t gear_c_mark = false;
    std::uint8_t driver_view = false;
    std::int32_t place = 1;
    std::int32_t lap = 1;
    std::int32_t laps = 0; // below 1: the lap alone
    std::uint8_t hide_lap = false;
    std::int64_t lap_ms = -1;
    std::int64_t best_lap_ms = -1;
    std::int64_t last_lap_ms = -1;
    std::vector<MapPoint> map_points; // the shown car first
    std::vector<std::uint32_t> map_colors; // used only at the length of map_points
    double clock_s = 0;
    std::string center_text;
    float center_alpha = 0;
    std::string event_text;
    float event_alpha = 0;
    std::string event_detail;
    float event_detail_alpha = 0;
    std::int32_t event_icon = -1;
    std::string caption_title;
    std::string caption_info;
    float caption_alpha = 0;
    std::string message;
    float message_alpha = 0;
    std::uint8_t message_warning = false;
    std::string points_title;
    std::string points_text;
    float points_alpha = 0;
    std::uint8_t show_fuel = true;
    std::uint8_t refuelling = false;
    float refuel_fuel = 0;
    float refuel_tank = 0;
    std::string tooltip;
    float logo_alpha = 0;
    std::string music_title;
    std::string music_artist;
    float music_alpha = 0;
    std::uint8_t replay = false;
    std::uint8_t replay_hud = false;
    std::string plate_text; // "%FGaiji " in front: the special-glyph font
    float plate_alpha = 0;
    float fade_black = 0;
    float replay_fade = 1;
    float replay_fade_music = 1;
    std::uint8_t simple_pause = false;
    float opacity = 1;
    float lateral_g = 0;
    float throttle = 0;
    float brake = 0;
    std::int32_t suggested_gear = -1;
    float odometer_m = 0;
    float fuel_share = 1;
    std::uint8_t show_tires = false;
    std::uint32_t tire_colors[4] = {0, 0, 0, 0}; // front left, front right, rear left, rear right
    std::uint8_t pit_order = false;
    std::uint8_t bvex = false;
    std::int32_t pace = 3;
    std::uint8_t overtake_order = false;
    std::int64_t total_ms = -1;
    std::uint8_t long_race = false;
    std::uint8_t bvex_help = true;
    std::string bvex_text;
    float bvex_text_alpha = 0;
    std::uint8_t license = false;
    std::int64_t gold_ms = -1;
    std::int64_t silver_ms = -1;
    std::int64_t bronze_ms = -1;
    std::int32_t split_mode = 0;   // 0 one player, 1 one above the other, 2 side by side
    std::int32_t split_player = 0; // 0 top or left
    std::uint8_t detail_blue = false;
    std::uint8_t show_map = true;
    std::uint8_t show_times = true;
    std::uint8_t show_lap = true;
    std::uint8_t show_place = true;
    std::uint8_t show_meters = true;
    std::vector<Box> touch_boxes; // window logical units
    // Drawing over the race: a recorded run's pause mark, and how long the guide's recorded run
    // has shown.
    std::uint8_t replay_paused_shown = false;
    std::int64_t shown_ms = 0;
};

} // namespace kelv

#pragma once

// The race side's record of the menus' options (volumes as factors, units with their
// factors and labels, aids, display switches, controller ports, timeouts) with its
// defaults, and the colour-correction texts of four numbers.
//
// Threads: plain values; any thread.

#include "game/input/port_config.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelv::menu {

using OptionValue = std::variant<std::int32_t, float, std::string>;
using OptionMap = std::map<std::string, OptionValue, std::less<>>;

// Four picture adjustments, each -5 to 5.
using PictureNumbers = std::array<std::int32_t, 4>;

// A value with the factor from the database's unit and the label to show.
struct UnitFactor {
    float factor = 1.0f;
    std::string label;

    bool operator==(const UnitFactor&) const = default;
};

struct GameSettings {
    float menu_bgm = 0.8984375f;
    float menu_se = 0.8984375f;
    float race_bgm = 0.8984375f;
    float race_se = 0.8984375f;
    float replay_bgm = 0.8984375f;
    float replay_se = 0.8984375f;
    float slide_bgm = 0.8984375f;
    std::string sound_type = "STEREO";
    bool narration = true;
    PictureNumbers race_pictures{3, 0, 0, 0};
    PictureNumbers replay_pictures{0, 0, 0, 0};
    std::int32_t screen_adjust_h = 0;
    std::int32_t screen_adjust_v = 0;
    bool wide_mode = false;
    std::string sharpness_mode = "MILD";
    UnitFactor velocity_unit{1.0f, "km/h"};
    UnitFactor power_unit{1.0f, "ps"};
    UnitFactor torque_unit{1.0f, "kgf.m"};
    bool automatic_gear = true;
    bool assist_asm = true;
    bool assist_tcs = true;
    bool license_transmission_mt = false;
    bool automatic_ghost = true;
    std::string steering_assist = "AMATEUR";
    bool active_steering = false;
    std::array<input::PortConfig, 2> controllers{};
    std::int32_t race_laps = 2;
    std::int32_t tire_damage = 0;
    std::string penalty_type = "NONE";
    std::string view_type = "SUBJECTIVE";
    bool display_map = true;
    bool display_steering = false;
    bool display_meter = true;
    bool display_time = true;
    bool display_lap = true;
    bool display_position = true;
    bool display_car_name = true;
    bool display_suggested_gear = true;
    bool display_g_meter = true;
    bool display_config = false;
    bool replay_display = false;
    std::string replay_mode = "NORMAL";
    bool replay_shuffle = false;
    std::int32_t autodemo_timeout = 20;
    std::int32_t topmenu_timeout = 600;
    std::int32_t demo_movie_interval = 3;
    bool opening_after_autoload = true;
    bool auto_save = true;

    bool operator==(const GameSettings&) const = default;
};

// Reads only; the map is not changed.
GameSettings settings_from(const OptionMap& options);
// Four whitespace-separated decimal integers, each clamped to -5 to 5; the fallback unless
// all four are read.
PictureNumbers picture_from_text(std::string_view text, const PictureNumbers& fallback);
std::string picture_text(const PictureNumbers& numbers);

} // namespace kelv::menu

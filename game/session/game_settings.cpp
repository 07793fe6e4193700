/*
 * Builds a GameSettings from the option map and converts the four picture numbers to and from
 * text. A local Reader looks up options by name and supplies a fallback when one is missing or of
 * an unusable type, so settings_from needs no error path. Unit names, controller texts and picture
 * texts pass from the Reader to their own parsers.
 */
#include "game/session/game_settings.h"

#include "game/session/float_int.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kelv::menu {

namespace {

class Reader {
public:
    explicit Reader(const OptionMap& options) : options_(options) {}

    // A float counts by its whole part, so 2.9 reads as 2; a text gives the fallback even when it
    // holds digits.
    std::int32_t number(std::string_view name, std::int32_t fallback) const {
        const auto it = options_.find(name);
        if (it == options_.end()) return fallback;
        if (const auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
        if (const auto* f = std::get_if<float>(&it->second)) return args::to_int(*f);
        return fallback;
    }
    // Floats are cut toward zero first, so 0.5 reads as false.
    bool flag(std::string_view name, bool fallback) const { return number(name, fallback ? 1 : 0) != 0; }
    // Accepts only a stored text; an integer or float under the name gives the fallback.
    std::string text(std::string_view name, std::string_view fallback) const {
        const auto it = options_.find(name);
        const auto* t = it == options_.end() ? nullptr : std::get_if<std::string>(&it->second);
        return t ? *t : std::string(fallback);
    }
    // The raw range 0 to 128 becomes 0 to 1. The fallback 115 gives 0.8984375, the same default
    // that GameSettings carries.
    float volume(std::string_view raw) const { return static_cast<float>(std::clamp(number(raw, 115), 0, 128)) / 128.0f; }
    // A switch of 0 silences the sound whatever the raw volume is; a missing switch counts as on.
    float switched_volume(std::string_view on, std::string_view raw) const {
        return number(on, 1) != 0 ? volume(raw) : 0.0f;
    }

private:
    // Held by reference, so the map must outlive the Reader.
    const OptionMap& options_;
};

UnitFactor unit(std::pair<float, std::string> u) { return {u.first, std::move(u.second)}; }

} // namespace

GameSettings settings_from(const OptionMap& options) {
    const Reader r(options);
    // A missing option takes the fallback written in its call below, mostly not the member's
    // default, so a changed default has to be changed in both places.
    GameSettings s;
    s.menu_bgm = r.switched_volume("menu_bgm", "menu_bgm_volume_raw");
    s.menu_se = r.switched_volume("menu_se", "menu_se_volume_raw");
    s.race_bgm = r.switched_volume("race_bgm", "race_bgm_volume_raw");
    s.race_se = r.switched_volume("race_se", "race_se_volume_raw");
    s.replay_bgm = r.switched_volume("replay_bgm", "replay_bgm_volume_raw");
    s.replay_se = r.switched_volume("replay_se", "replay_se_volume_raw");
    s.slide_bgm = r.volume("slide_bgm_volume_raw");
    s.sound_type = r.text("sound_type", "STEREO");
    s.narration = r.flag("narration", true);
    // The value s starts with is the fallback here, so a text without four readable numbers leaves
    // {3, 0, 0, 0}.
    s.race_pictures = picture_from_text(r.text("race_color_correction", ""), s.race_pictures);
    s.replay_pictures = picture_from_text(r.text("replay_color_correction", ""), s.replay_pictures);
    s.screen_adjust_h = r.number("screen_adjust_h", 0);
    s.screen_adjust_v = r.number("screen_adjust_v", 0);
    s.wide_mode = r.flag("wide_mode", false);
    s.sharpness_mode = r.text("sharpness_mode", "MILD");
    s.velocity_unit = unit(velocity_unit_of(r.text("unit_velocity", "KMPH")));
    s.power_unit = unit(power_unit_of(r.text("unit_power", "PS")));
    s.torque_unit = unit(torque_unit_of(r.text("unit_torque", "KGFM")));
    s.automatic_gear = r.flag("automatic_gear", true);
    s.assist_asm = r.flag("assist_asm", true);
    s.assist_tcs = r.flag("assist_tcs", true);
    s.license_transmission_mt = r.flag("license_transmission_MT", false);
    s.automatic_ghost = r.flag("automatic_ghost", true);
    s.steering_assist = r.text("steering_assist_1p", "AMATEUR");
    s.active_steering = r.flag("active_steering_1p", false);
    s.controllers[0] = input::port_from_text(r.text("controllers_1p", ""));
    s.controllers[1] = input::port_from_text(r.text("controllers_2p", ""));
    s.race_laps = r.number("race_laps", 2);
    // Zero and negative lap counts become 1.
    if (s.race_laps < 2) s.race_laps = 1;
    s.tire_damage = r.number("tire_damage", 0);
    s.penalty_type = r.text("penalty_type", "NONE");
    s.view_type = r.text("view_type", "SUBJECTIVE");
    s.display_map = r.flag("race_display_map", true);
    s.display_steering = r.flag("race_display_steering", false);
    s.display_meter = r.flag("race_display_meter", true);
    s.display_time = r.flag("race_display_time", true);
    s.display_lap = r.flag("race_display_lap", true);
    s.display_position = r.flag("race_display_position", true);
    s.display_car_name = r.flag("race_display_car_name", true);
    s.display_suggested_gear = r.flag("race_display_suggested_gear", true);
    s.display_g_meter = r.flag("race_display_g_meter", true);
    s.display_config = r.flag("race_display_config", false);
    s.replay_display = r.flag("replay_display_enable", false);
    s.replay_mode = r.text("replay_mode", "NORMAL");
    // Only the exact text SHUFFLE turns this on; letter case counts.
    s.replay_shuffle = r.text("replay_play_mode", "STRAIGHT") == "SHUFFLE";
    s.autodemo_timeout = r.number("timeout_count_to_autodemo", 20);
    s.topmenu_timeout = r.number("timeout_count_to_topmenu", 600);
    s.demo_movie_interval = r.number("demo_movie_interval", 3);
    s.opening_after_autoload = r.flag("opening_after_autoload", true);
    s.auto_save = r.flag("auto_save", true);
    return s;
}

PictureNumbers picture_from_text(std::string_view text, const PictureNumbers& fallback) {
    // Filled apart from the fallback, so a failure at the third number drops the first two as
    // well.
    PictureNumbers out{};
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    for (std::int32_t& n : out) {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
        // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
        if (p != end && *p == '+') ++p;
        std::int64_t value = 0;
        const auto r = std::from_chars(p, end, value);
        if (r.ec == std::errc::invalid_argument) return fallback;
        // On overflow from_chars leaves value at 0, so the sign still at p picks the limit: twenty
        // nines give 5, and with a minus -5.
        if (r.ec == std::errc::result_out_of_range) value = *p == '-' ? -5 : 5;
        n = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -5, 5));
        // Reading goes on right after the digits: "3.5 0 0 0" reads 3, fails at the point and
        // gives the fallback. Text after the fourth number is ignored.
        p = r.ptr;
    }
    return out;
}

std::string picture_text(const PictureNumbers& numbers) {
    char buffer[64];
    // Four numbers of at most 11 characters, three spaces and the closing zero need 48 bytes, so
    // the buffer holds any values.
    std::snprintf(buffer, sizeof buffer, "%d %d %d %d", numbers[0], numbers[1], numbers[2], numbers[3]);
    return buffer;
}

} // namespace kelv::menu

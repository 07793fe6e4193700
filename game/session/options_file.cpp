/*
 * Keeps the game's options as named integers, floats or strings and converts them to and from text
 * with one `name = value` pair per line. option_defaults empties the map, fills it from a table
 * and then adjusts zone and units; options_from_text lays lines over what is already there, so
 * defaults have to be applied before it. The type is not written out but told from the spelling:
 * quotes mean a string, a point or an e means a float, the rest are integers. The typed readers
 * and the unit lookups work from the same map.
 */
#include "game/session/game_state.h"

#include "game/session/float_int.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelv::menu {

namespace {

struct Default {
    const char* name;
    // Integers when `text` is null.
    std::int32_t number;
    // Only a null pointer means an integer, so an empty string, as for `netconf`, is still a text
    // default.
    const char* text;
};

constexpr Default I(const char* name, std::int32_t v) { return {name, v, nullptr}; }
constexpr Default T(const char* name, const char* t) { return {name, 0, t}; }

// In the order the defaults are applied.
constexpr Default kDefaults[] = {
    T("game_zone", "US"), T("language", "US"), I("wide_mode", 0), T("race_display_mode", "normal"),
    I("screen_adjust_h", 0), I("screen_adjust_v", 0), T("monitor_size", "normal"),
    T("race_color_correction", "3 0 0 0"), T("replay_color_correction", "0 0 0 0"), I("physical_monitor_size", 0),
    T("sharpness_mode", "MILD"), I("menu_bgm", 1), I("menu_bgm_volume", 115), I("menu_bgm_volume_raw", 115),
    I("menu_se", 1), I("menu_se_volume", 115), I("menu_se_volume_raw", 115), I("race_bgm", 1),
    I("race_bgm_volume", 115), I("race_bgm_volume_raw", 115), I("race_se", 1), I("race_se_volume", 115),
    I("race_se_volume_raw", 115), I("replay_bgm", 1), I("replay_bgm_volume", 115), I("replay_bgm_volume_raw", 115),
    I("replay_se", 1), I("replay_se_volume", 115), I("replay_se_volume_raw", 115), I("slide_bgm_volume", 115),
    I("slide_bgm_volume_raw", 115), T("sound_type", "STEREO"), I("narration", 1), I("enableAC3", 0),
    I("auto_save", 1), I("race_laps", 2), I("tire_damage", 0), I("automatic_gear", 1), I("automatic_ghost", 1),
    I("assist_asm", 1), I("assist_tcs", 1), I("assist", 1), I("difficulty", 0), I("run_with_enemies", 0),
    I("license_transmission_MT", 0), T("penalty_type", "NONE"), I("limit_favorite_car_only", 0),
    I("limit_favorite_course_only", 0), I("limit_enemies_to_favorite_car_only", 0), T("view_type", "SUBJECTIVE"),
    I("view_type_1p", 0), T("view_type_2p", "SUBJECTIVE"), I("split_race_laps", 2), I("split_tire_damage", 0),
    I("split_handicap", 0), I("split_boost_level", 1), T("photo_quality", "STANDARD"), I("photo_manual_focus", 0),
    T("photo_aspect", "4x3"), T("photo_shutter", "typeA"), I("photo_professional", 0), I("photo_saturation", 0),
    I("photo_save_slot", 0), I("photo_save_method", 2), T("controllers_1p", ""), T("controllers_2p", ""),
    I("vibration_1p", 1), I("vibration_2p", 1), T("steering_assist_1p", "AMATEUR"),
    T("steering_assist_2p", "AMATEUR"), I("active_steering_1p", 0), I("active_steering_2p", 0),
    I("steering_forcefeedback_1p", 0), I("steering_forcefeedback_2p", 0), T("replay_mode", "NORMAL"),
    T("replay_play_mode", "STRAIGHT"), I("replay_display_enable", 0), I("race_display_config", 0),
    I("race_display_map", 1), I("race_display_steering", 0), I("race_display_meter", 1), I("race_display_time", 1),
    I("race_display_lap", 1), I("race_display_position", 1), I("race_display_car_name", 1),
    I("race_display_suggested_gear", 1), I("race_display_g_meter", 1), I("replay_2p_split", 1),
    I("replay_memory_card_slot", 0), I("album_slide_effect", 1), I("album_slide_play_time", 8),
    I("album_slide_transition_time", 4), I("album_memory_card_slot", 0), T("ustorage_photo_quality", "SUPER_FINE"),
    I("timeout_count_to_autodemo", 20), I("timeout_count_to_topmenu", 600), T("machine_role", ""),
    T("special_arcade_tuner", ""), I("arcade_skip_to_favorite", 0), I("opening_after_autoload", 1),
    I("can_watch_ending", 0), I("demo_movie_interval", 3), T("netconf", ""), T("LAN_machine_name", "Player1"),
    T("LAN_style", "play"), T("LAN_target_name", "Player1"), T("LAN_live_target", "Player1"),
    I("LAN_monitor_num", 0), I("LAN_monitor_position_x", 1), I("LAN_monitor_position_y", 1),
    I("LAN_delay_buffer_size", 2), I("LAN_host", 0), I("LAN_heavy", 0), I("LAN_player_num", 1),
    I("LAN_auto_connect", 0), I("LAN_auto_machine_num", 1), I("LAN_auto_machine_idx", 0), T("event_name", ""),
    I("arcade_time_limit", 0), T("default_language", "US"), T("unit_velocity", "KMPH"), T("unit_power", "PS"),
    T("unit_torque", "KGFM"),
};
// A row added or dropped stops the build until this count is changed with it.
static_assert(std::size(kDefaults) == 123);

// The position is the language number and also indexes kLanguageUnits, so both tables must keep
// the same order and length.
constexpr const char* kLanguages[] = {"JP", "US", "GB", "FR", "DE", "IT", "ES", "PT", "KR", "CN", "TW", "DB"};
// kLanguageUnits refers to this table and the next two by position, so reordering them changes the
// units a language gets.
constexpr const char* kVelocities[] = {"KMPH", "MPH"};
constexpr const char* kPowers[] = {"PS", "HP", "BHP", "CH", "KW", "CV", "PF"};
constexpr const char* kTorques[] = {"KGFM", "FTLB", "NM"};

// Velocity (also torque) and power index by language number.
struct LanguageUnits {
    std::uint8_t velocity;
    std::uint8_t power;
};
constexpr LanguageUnits kLanguageUnits[] = {
    {0, 0}, {1, 1}, {0, 2}, {0, 3}, {0, 0}, {0, 5}, {0, 5}, {0, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};

float bits_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// "%.9g" without the locale; ".0" keeps an integral float a float.
std::string float_text(float f) {
    char buffer[64];
    // Nine significant digits are enough for a finite float to read back as the same value.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::general, 9);
    std::string text(buffer, r.ptr);
    // 2.0f comes out as "2", which options_from_text would store as an integer. 1e10f gives
    // "1e+10", where the e already marks a float.
    if (text.find_first_of(".e") == std::string::npos && text.find("inf") == std::string::npos &&
        text.find("nan") == std::string::npos)
        text += ".0";
    return text;
}

// The result is a view into the caller's text and must not outlive it. Stripping \r lets lines
// with CRLF endings parse like the others.
std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// The leading decimal number of the text; 0 when there is none. Out-of-range values
// saturate to the largest float of their sign. "nan" and "inf" are no numbers here: a NaN
// option would not read back and would reach the race settings.
float leading_float(std::string_view s) {
    // from_chars accepts a minus sign but no plus, so a leading plus is removed first.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '.')) return 0.0f;
    double value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars leaves the value untouched here, so the direction comes from the exponent's sign:
    // 1e-400 gives 0 and -1e400 the lowest float.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small reads as zero, too large as the largest float.
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        const bool negative = s[0] == '-';
        if (tiny) return negative ? -0.0f : 0.0f;
        return negative ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    }
    // "-inf" passes the first-character test above and is caught here.
    if (!std::isfinite(value)) return 0.0f;
    // 1e39 is a finite double but too large for a float; converting it unclamped would be
    // undefined.
    return static_cast<float>(std::clamp<double>(value, -std::numeric_limits<float>::max(),
                                                 std::numeric_limits<float>::max()));
}

// Parsing stops at the first character that does not fit, so "12abc" gives 12, and text without a
// leading number gives 0.
std::int32_t leading_int(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::int64_t value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number exceeds even 64 bits, so its sign picks the limit. Digits were read, so s is not
    // empty.
    if (r.ec == std::errc::result_out_of_range) return s[0] == '-' ? INT32_MIN : INT32_MAX;
    // 3000000000 fits in 64 bits and is clamped to 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// The match is exact, case included: "US" gives 1, "us" gives -1.
std::int32_t language_number(std::string_view code) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kLanguages)); ++i)
        if (code == kLanguages[i]) return i;
    return -1;
}

// Inverse of language_number; a number outside the table, such as its -1, gives an empty string.
std::string language_name(std::int32_t number) {
    if (number < 0 || number >= static_cast<std::int32_t>(std::size(kLanguages))) return {};
    return kLanguages[number];
}

// Packs one index per byte: velocity lowest, then power, then torque, which repeats the velocity
// index. Language 1 gives 0x010101 and language 2 gives 0x000200. A number past the table gives 0,
// the same as JP.
std::uint32_t japan_units(std::uint32_t language) {
    if (language >= std::size(kLanguageUnits)) return 0;
    const LanguageUnits u = kLanguageUnits[language];
    return std::uint32_t{u.velocity} | std::uint32_t{u.power} << 8 | std::uint32_t{u.velocity} << 16;
}

// Unknown and empty names fall through to km/h with factor 1, so a missing option still yields a
// unit. Spelling the other factor as bits fixes the exact float.
std::pair<float, std::string> velocity_unit_of(std::string_view name) {
    if (name == "MPH") return {bits_float(0x3F1F122B), "mph"};
    return {1.0f, "km/h"};
}

// BHP and HP share one factor and differ only in the label.
std::pair<float, std::string> power_unit_of(std::string_view name) {
    if (name == "BHP") return {bits_float(0x3F7C76F2), "BHP"};
    if (name == "HP") return {bits_float(0x3F7C76F2), "HP"};
    if (name == "KW") return {bits_float(0x3F3C49BA), "kW"};
    if (name == "CH") return {1.0f, "ch"};
    if (name == "CV") return {1.0f, "CV"};
    if (name == "PF") return {1.0f, "PF"};
    return {1.0f, "PS"};
}

std::pair<float, std::string> torque_unit_of(std::string_view name) {
    if (name == "NM") return {bits_float(0x411CCCCC), "N.m"};
    if (name == "FTLB") return {bits_float(0x40E773EA), "ft.lb"};
    return {1.0f, "kgf.m"};
}

// Drops options the table does not name as well. Region codes are lower case and compared exactly;
// a region other than us, uk and kr gets zone JP with KMPH, PS and KGFM. `language` stays at the
// table's US whatever the region.
void GameState::option_defaults(const std::string& region) {
    options.clear();
    for (const Default& d : kDefaults) {
        if (d.text) options.insert_or_assign(d.name, std::string(d.text));
        else options.insert_or_assign(d.name, d.number);
    }
    std::string zone = "JP";
    if (region == "us") zone = "US";
    else if (region == "uk") zone = "EU";
    else if (region == "kr") zone = "KR";
    // These assignments overwrite values from the table, so they have to follow the loop.
    options["game_zone"] = zone;
    options["unit_velocity"] = std::string(region == "us" || region == "uk" ? "MPH" : "KMPH");
    options["unit_power"] = std::string(region == "us" ? "HP" : region == "uk" ? "BHP" : "PS");
    options["unit_torque"] = std::string(region == "us" || region == "uk" ? "FTLB" : "KGFM");
    // Has to come after the region's units, because it writes the same three options. With region
    // "uk" and unit language "GB", velocity goes from MPH to KMPH while power stays BHP.
    if (!unit_language.empty()) {
        options["language_for_unit"] = unit_language;
        units_by_language(unit_language);
    }
}

// Torque takes the velocity index, so NM is never chosen here. GB is number 2 with {0, 2} and gets
// KMPH, BHP and KGFM. An unknown code gets the first entry of each table.
void GameState::units_by_language(const std::string& language) {
    const std::int32_t n = language_number(language);
    const LanguageUnits u = n >= 0 ? kLanguageUnits[n] : LanguageUnits{0, 0};
    options["unit_velocity"] = std::string(kVelocities[u.velocity]);
    options["unit_power"] = std::string(kPowers[u.power]);
    options["unit_torque"] = std::string(kTorques[u.velocity]);
}

// The unit is looked up from the option at each call, so a changed option takes effect at once.
std::pair<float, std::string> GameState::velocity_unit() const { return velocity_unit_of(option_text("unit_velocity")); }
std::pair<float, std::string> GameState::power_unit() const { return power_unit_of(option_text("unit_power")); }
std::pair<float, std::string> GameState::torque_unit() const { return torque_unit_of(option_text("unit_torque")); }

std::string GameState::options_text() const {
    std::string out;
    for (const auto& [name, value] : options) {
        out += name;
        out += " = ";
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            out += std::to_string(*i);
        } else if (const auto* f = std::get_if<float>(&value)) {
            out += float_text(*f);
        } else {
            out += '"';
            for (const char c : std::get<std::string>(value)) {
                // The reader cuts the text into lines before it looks at quotes, so a line break
                // inside a string would split it. Breaks are dropped, not escaped, and do not come
                // back on reading.
                if (c == '\r' || c == '\n') continue;
                // Without the backslash a quote inside the text would end the string early on
                // reading.
                if (c == '\\' || c == '"') out += '\\';
                out += c;
            }
            out += '"';
        }
        out += '\n';
    }
    return out;
}

// Options not named in the text keep their values, and the last line for a name wins. Lines
// without an equals sign are skipped without notice.
void GameState::options_from_text(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Advancing before the checks lets each `continue` move to the next line instead of
        // looping on the same one.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Only the first equals sign splits the line, so a quoted value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        // An empty string is stored as two quotes and so passes this test; a bare `name =` does
        // not and leaves the option as it was.
        if (name.empty() || value.empty()) continue;
        OptionValue parsed;
        if (value[0] == '"') {
            std::string t;
            // Reads up to the first unescaped quote and ignores what follows; a missing closing
            // quote is accepted. A backslash makes the next character literal, and one at the very
            // end stands for itself.
            for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                t += value[i];
            }
            parsed = std::move(t);
        } else if (value.find_first_of(".eE") != std::string_view::npos) {
            // An e is enough without a point, so 1e3 becomes the float 1000.
            parsed = leading_float(value);
        } else {
            parsed = leading_int(value);
        }
        options.insert_or_assign(std::string(name), std::move(parsed));
    }
}

// The fallback covers a missing name and also a value held as a string, even one like "5".
std::int32_t GameState::option_int(const std::string& name, std::int32_t fallback) const {
    const auto it = options.find(name);
    if (it == options.end()) return fallback;
    if (const auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
    if (const auto* f = std::get_if<float>(&it->second)) return args::to_int(*f);
    return fallback;
}

// A missing option gives empty text, which the unit lookups turn into their default units.
std::string GameState::option_text(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return {};
    if (const auto* i = std::get_if<std::int32_t>(&it->second)) return std::to_string(*i);
    if (const auto* f = std::get_if<float>(&it->second)) {
        // "%g" without the locale: six significant digits, trailing zeros dropped.
        char buffer[64];
        // Unlike float_text this adds no ".0", so 2.0f gives "2", and 1234567.0f is rounded to
        // "1.23457e+06". The result is for use as text, not for an exact read back.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, *f, std::chars_format::general, 6);
        return std::string(buffer, r.ptr);
    }
    return std::get<std::string>(it->second);
}

} // namespace kelv::menu

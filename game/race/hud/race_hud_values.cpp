/*
 * Works out HUD opacities, message texts and list positions as pure functions: no state is kept
 * between calls. Step counters run at 60 per second and are divided by 60 before they reach
 * fade_hold, the shared envelope behind the popup, start, finish and race text fades. Many range
 * checks are written as negated comparisons so that NaN takes the same way out as a value out of
 * range.
 */
#include "game/race/hud/race_hud_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelv::race {
namespace {

// Steps after which a countdown number is cut at once and hidden during the opening shot.
constexpr std::int32_t kLongCount = 181;

} // namespace

// `f` is a divisor and has to be above 0. With h = 1 and f = 0.15, t = 1.075 gives 0.5.
float fade_hold(float t, float h, float f) {
    if (t < 0.0f) return 0.0f;
    if (t < h) return 1.0f;
    return std::max(1.0f - (t - h) / f, 0.0f);
}

float popup_alpha(std::int32_t n, float h) {
    // The rise takes nine steps, so n = 3 gives a third of the opacity.
    return std::min(static_cast<float>(n) / 9.0f, 1.0f) * fade_hold(static_cast<float>(n) / 60.0f, h, 0.15f);
}

StartMessage start_message(const StartCounters& c) {
    StartMessage out;
    if (c.finished) {
        // A licence run shows no finish word unless it is a forelap test.
        if (c.license && !c.forelap_test) return out;
        out.key = "RaceFinish";
        out.alpha = fade_hold(static_cast<float>(c.since_finish) / 60.0f, 3.7f, 0.3f);
        return out;
    }
    // Below 2 the rounding further down would give the number 0, so the start word takes over
    // here.
    if (c.countdown < 2) {
        if (c.since_start >= 0 && !c.at_once) {
            out.key = "RaceStart";
            out.alpha = fade_hold(static_cast<float>(c.since_start) / 60.0f, 1.0f, 0.15f);
        }
        return out;
    }
    // Counts 2 to 61 show 1 and 62 to 121 show 2.
    const std::int32_t n = (c.countdown + 58) / 60;
    // Hides a number whose second the countdown does not hold in full: with a full length of 180,
    // a count of 180 gives 3 and stays blank, and 2 appears at 121.
    if (static_cast<std::int64_t>(n) * 60 >= c.countdown_full) return out;
    const bool long_count = c.countdown > kLongCount;
    if (long_count && c.opening_shot) return out;
    out.digits = std::to_string(n);
    // `q` is the share of the number's second already gone: 0 at count 61, 59/60 at count 2. The
    // fade runs from 0.8 to 0.95.
    const float q = static_cast<float>(59 - (c.countdown + 58) % 60) / 60.0f;
    if (q < 0.8f) out.alpha = 1.0f;
    else out.alpha = long_count ? 0.0f : std::max(1.0f - (q - 0.8f) / 0.15f, 0.0f);
    return out;
}

ReplayFades replay_fades(double seconds, bool playback, bool replaying) {
    ReplayFades out;
    // Outside the window the defaults stand: display and late at 1, the cards at 0.
    if (!playback || !(seconds < 20.0)) return out;
    const float t = static_cast<float>(seconds);
    // Rises from 0.1 s to 1.1 s and falls from 5.1 s to 6.1 s, where the display begins to appear.
    out.title = clamp01(std::min(t - 0.1f, 6.1f - t));
    out.blackout = clamp01((2.9f - t) / 0.8f);
    out.display = clamp01((t - 6.1f) * 2.0f);
    out.late = replaying ? clamp01(t - 18.0f) : out.display;
    out.logo = out.title;
    // The factor 4 makes both ramps a quarter second long: in from 7.2 s, out by 17.6 s.
    out.caption = replaying ? clamp01(std::min(17.6f - t, t - 7.2f) * 4.0f) : 0.0f;
    return out;
}

std::string power_text(float ps, bool mph) {
    if (!(ps > 0.0f)) return "--";
    const float shown = mph ? ps * 0.98632f : ps;
    // Truncates, so 100 PS in mph mode reads "98HP". Values that are not finite or too large for
    // the cast become 0.
    const long whole = std::isfinite(shown) && shown < 2e9f ? static_cast<long>(shown) : 0;
    return std::to_string(whole) + (mph ? "HP" : "PS");
}

std::string mode_text(std::string_view mode_name, std::string_view word, std::int32_t mission_number) {
    std::string out = !mode_name.empty() && mode_name.front() == '=' ? std::string(mode_name.substr(1)) : std::string(word);
    if (mission_number > 0) out += std::to_string(mission_number);
    return out;
}

std::string fill_strings(std::string_view format, const std::vector<std::string>& texts) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next < texts.size()) out += texts[next++];
            // Skips the "s" as well, even when no text was left to insert.
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

std::string fill_number(std::string_view format, std::int64_t number) {
    std::string out(format);
    const std::size_t at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(number));
    return out;
}

float race_text_alpha(double h) {
    if (!(h >= 0.0) || !(h < 3.15)) return 0.0f;
    // The fade-out moves in whole steps of 1/60 s, while the fade-in follows `h` directly.
    const float steps = static_cast<float>(std::floor(h * 60.0));
    return std::min(static_cast<float>(h / 0.15), 1.0f) * fade_hold(steps / 60.0f, 3.0f, 0.15f);
}

float finish_hud_alpha(float t, bool license_run) {
    if (license_run) return std::max(1.0f - 4.0f * t, 0.0f);
    if (t < 1.0f) return 1.0f;
    return std::max(1.0f - 4.0f * (t - 1.0f), 0.0f);
}

std::string readout_line(float speed, std::int32_t gear, float rpm, std::int32_t lap) {
    const std::string g = gear < 0 ? "R" : gear == 0 ? "N" : std::to_string(gear);
    char line[160];
    std::snprintf(line, sizeof line, "%3.0f km/h   gear %s   %4.0f rpm   lap %d", std::fabs(speed) * 3.6f, g.c_str(),
                  rpm, lap);
    return line;
}

std::int32_t picker_first_row(std::int32_t selected, std::int32_t count) {
    if (selected < 12) return 0;
    // The selection stays on the 13th row until the list's end: of 40 rows, row 20 starts the view
    // at 8 and row 35 at 16.
    return std::min(selected - 12, std::max(count - kPickerRows, 0));
}

std::string course_row_text(const std::string& name, const std::string& code) {
    if (name.empty() || name == code) return code;
    return name + "  (" + code + ")";
}

double hitch_threshold(const char* text) {
    if (!text || !*text) return 0.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The whole text has to be a number, so "16ms" gives 0.
    if (end == text || *end != '\0' || !std::isfinite(value) || !(value > 0.0)) return 0.0;
    return value;
}

void watched_mark_first(std::vector<std::pair<float, float>>& marks, std::vector<std::uint32_t>& pointers,
                        std::size_t w) {
    if (w == 0 || w >= marks.size()) return;
    std::swap(marks[0], marks[w]);
    if (w < pointers.size()) std::swap(pointers[0], pointers[w]);
}

bool ghost_ahead(std::int32_t ghost_laps, float ghost_distance, float lap_start_distance, std::int32_t crossings,
                 float player_distance, float lap_length) {
    float ghost = static_cast<float>(ghost_laps) * lap_length + ghost_distance;
    // A ghost distance well below the lap's start distance means the ghost has passed the line.
    // With a lap of 1000, a start at 900 and a ghost at 50 on lap 0, it counts as 1050. The margin
    // of 1 absorbs small differences.
    if (ghost_distance + 1.0f < lap_start_distance) ghost += lap_length;
    const float player = static_cast<float>(crossings) * lap_length + player_distance;
    return ghost > player;
}

} // namespace kelv::race

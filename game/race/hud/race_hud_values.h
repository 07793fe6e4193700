#pragma once

// The values the race HUD and the race screen's drawing work out from the race's counters:
// the fades of popups, of the start and finish messages and of a replay's title cards, the
// replay's race-information line, the HUD's opacity after the finish, the driving readout,
// the picker's rows and the frame-time threshold. Plain functions of their inputs.

#include "engine/base/saturate.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::race {

// x clamped to 0..1: the opacity of a fade.
using torv::clamp01;

// 0 for t below 0, 1 for t below h, then max(1 - (t - h) / f, 0).
float fade_hold(float t, float h, float f);
// A popup's opacity after n steps: min(n / 9, 1) x fade_hold(n / 60, h, 0.15).
float popup_alpha(std::int32_t n, float h);

// The big message of the start or the finish: a HUD word's key or the countdown's digits.
struct StartMessage {
    std::string key;    // "RaceStart", "RaceFinish" or empty
    std::string digits; // the countdown's number, or empty
    float alpha = 0;
};
struct StartCounters {
    bool finished = false;          // the player's flow row finished
    std::int32_t countdown = 0;     // steps left
    std::int32_t countdown_full = 0; // the countdown's full length in steps
    std::int32_t since_start = -1;  // steps since the start, negative before it
    bool at_once = false;           // the race starts at once: no start word
    bool opening_shot = false;      // the start camera still plays its opening shot
    std::int32_t since_finish = 0;  // the finish counter in steps
    bool license = false;           // the sequence is "license" or "license_race"
    bool forelap_test = false;
};
StartMessage start_message(const StartCounters& c);

// The fades of a replay's first twenty seconds at t seconds of display.
struct ReplayFades {
    float title = 0;
    float blackout = 0;
    float display = 1;
    float late = 1;
    float logo = 0;
    float caption = 0;
};
ReplayFades replay_fades(double t, bool playback, bool replaying);

// The power text: "--" for 0 or less, else the whole number (times 0.98632 in mph) and "HP"
// in mph, "PS" otherwise.
std::string power_text(float ps, bool mph);
// The mode text: the rest of `mode_name` after a leading "=", else its word; then the mission
// number's digits when it is above 0.
std::string mode_text(std::string_view mode_name, std::string_view word, std::int32_t mission_number);
// Each "%s" of the format in turn takes the next of the texts; "%s" left over are dropped.
std::string fill_strings(std::string_view format, const std::vector<std::string>& texts);
// The first "%d" of the format replaced by the number.
std::string fill_number(std::string_view format, std::int64_t number);

// The race text's opacity h seconds after it was set; 0 outside 0..3.15.
float race_text_alpha(double h);

// The HUD's opacity t seconds after the player's finish: a full-edition licence run fades over
// 0.25 s at once, other runs hold 1 s and then fade over 0.25 s.
float finish_hud_alpha(float t, bool license_run);

// The driving readout: "%3.0f km/h   gear %s   %4.0f rpm   lap %d", at most 159 characters.
std::string readout_line(float speed, std::int32_t gear, float rpm, std::int32_t lap);

// The first row a picker column shows for the selected row of `count` (at most 24 shown).
std::int32_t picker_first_row(std::int32_t selected, std::int32_t count);
inline constexpr std::int32_t kPickerRows = 24;
// A course row: the name, two blanks and the code in parentheses, or the code alone when the
// name is empty or equals it.
std::string course_row_text(const std::string& name, const std::string& code);

// KELV_HITCH's threshold in ms: a number above 0, else 0 (nothing logged).
double hitch_threshold(const char* text);
inline constexpr const char* kHitchFormat =
    "Drive: frame %zu took %.1f ms (the race's work %.1f ms, the last present and events %.1f ms)";

// The watched car's mark first: entries 0 and w swapped (the pointers too when they reach w).
void watched_mark_first(std::vector<std::pair<float, float>>& marks, std::vector<std::uint32_t>& pointers,
                        std::size_t w);
// A ghost lap ahead of the player: ghost progress laps x L + g (plus L when g + 1 is below the
// lap's start distance) above the player's crossings x L + p.
bool ghost_ahead(std::int32_t ghost_laps, float ghost_distance, float lap_start_distance, std::int32_t crossings,
                 float player_distance, float lap_length);

} // namespace kelv::race

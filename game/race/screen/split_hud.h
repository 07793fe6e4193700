#pragma once

// The HUD values of one half of the split-screen battle, filled every frame from the split
// race: the car's meters and gauges, its place, laps and times, and the half's timed texts
// (countdown numbers and the start and finish words, the penalty, lap and sector times, the
// gap to the other player). The timed texts are plain functions of the counters so that each
// rule can be read on its own; times are milliseconds, timers steps of 1/60 s (-1 idle).
//
// Where the values go: the start and finish words to the centre text, the penalty to the
// warning message, the lap or sector time to the event text and the gap to its detail line
// (light blue when the player is ahead).
//
// A HUD word table without a word gives the key itself (RaceHud::word); nothing here throws.
// Threads: the main thread, like the race it reads.

#include "game/race/flow/race_flow.h"
#include "game/race/hud/hud_state.h"
#include "game/session/game_settings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelv {

class SplitRace;

// The HUD's text of a key.
using HudWords = std::function<std::string(std::string_view key)>;

struct SplitText {
    std::string text;
    float alpha = 0;
};

// The panel opacity: 1 in replay; else rising over 0.5 s from 6.1 s after the run began when
// the flow counts down, then after the car's finish 1 for a second and gone 0.25 s later.
float split_panel_opacity(bool replay, std::int32_t steps, std::int32_t countdown_length, std::int32_t finish_timer);

struct SplitStartCounters {
    bool replay = false;
    std::int32_t finish_timer = -1;
    std::int32_t countdown = 0;
    std::int32_t countdown_length = 0;
    std::int32_t since_go = -1;
    race::StartType start_type = race::StartType::kStanding;
    float panel_opacity = 1;
};
// "RaceFinish" after the finish, the countdown's numbers, then "RaceStart"; empty otherwise.
SplitText split_start_text(const SplitStartCounters& c, const HudWords& word);
// "Penalty" with its first "%d" replaced by the seconds; empty for no penalty.
std::string split_penalty_text(std::int32_t seconds, const HudWords& word);
// "WordOfLapTime", the lap and "/laps" (laps 1 or more), or "WordOfSectionTime" and the
// sector; then three spaces and the time. Empty outside the timer's 0 to 199.
SplitText split_time_text(std::int32_t timer, std::int32_t lap, std::int32_t laps, std::int32_t sector,
                          std::int64_t ms, const HudWords& word);
struct SplitGapText {
    std::string text;
    float alpha = 0;
    bool ahead = false;
};
// "+N" and the lap or laps word for a car N laps down, else "-" or "+" and the gap's time.
SplitGapText split_gap_text(std::int32_t timer, std::int32_t laps_behind, std::int64_t gap_ms,
                            const std::string& lap_word, const std::string& laps_word);

// Fills every value a half's HUD shows from the race; `split_mode` 1 stacked, 2 side by side.
void fill_split_hud(HudState& state, SplitRace& race, std::size_t half, int split_mode,
                    const menu::GameSettings& settings, const HudWords& word);

} // namespace kelv

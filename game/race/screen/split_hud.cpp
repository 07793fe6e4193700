/*
 * Turns the counters of the split race into the HUD values of one half. fill_split_hud copies
 * meters, laps and times from the shown car states, the flow and the half, and hands the half's
 * timers to the small text functions, which return a text with its opacity. In a replay the car
 * states come from the recorded frame while the flow stays where the run ended, so several live
 * values are replaced by neutral ones. The panel opacity has to be worked out before the start
 * text, because the highest countdown numbers depend on it.
 */
#include "game/race/screen/split_hud.h"

#include "game/race/hud/dial_faces.h"
#include "game/race/hud/race_hud_values.h"
#include "game/race/screen/hud_meters.h"
#include "game/race/screen/split_race.h"
#include "game/session/lap_time.h"

#include <algorithm>
#include <limits>

namespace kelv {

namespace {

float seconds_of(std::int32_t steps) { return static_cast<float>(steps) / 60.0f; }

// An idle timer of -1 fails the first test. The text ends at 200 steps, 3.33 s after the event.
bool timer_shows(std::int32_t timer) { return timer >= 0 && timer < 200; }

} // namespace

float split_panel_opacity(bool replay, std::int32_t steps, std::int32_t countdown_length, std::int32_t finish_timer) {
    if (replay) return 1.0f;
    if (finish_timer >= 0) return race::fade_hold(seconds_of(finish_timer), 1.0f, 0.25f);
    // Step 366 (6.1 s) gives 0, step 381 (6.35 s) gives 0.5 and step 396 (6.6 s) gives 1; the
    // clamp holds the value at both ends.
    if (countdown_length > 0) return race::clamp01((seconds_of(steps) - 6.1f) * 2.0f);
    return 1.0f;
}

SplitText split_start_text(const SplitStartCounters& c, const HudWords& word) {
    SplitText out;
    if (c.replay) return out;
    if (c.finish_timer >= 0) {
        out.text = word("RaceFinish");
        out.alpha = race::fade_hold(seconds_of(c.finish_timer), 3.7f, 0.3f);
        return out;
    }
    if (c.countdown >= 2) {
        // Adding 58 makes number n cover the countdown values from 60n - 58 to 60n + 1. The 1 runs
        // from 61 (k 119, s 0) down to 2 (k 60, s 59/60), so s is the number's age in seconds and
        // grows while the countdown falls.
        const std::int64_t k = static_cast<std::int64_t>(c.countdown) + 58;
        const std::int64_t n = k / 60;
        // A number shows only when the countdown is longer than that many seconds. With a length
        // of 240 the 4 is left out, since 240 >= 240, and the 3 comes first.
        if (n * 60 >= c.countdown_length) return out;
        const float s = static_cast<float>(59 - k % 60) / 60.0f;
        // 182 + 58 is 240, so this branch takes the numbers from 4 up.
        if (c.countdown >= 182) {
            // The first number shows with the whole panel only, and goes out without fading.
            if (!(c.panel_opacity >= 1.0f) || !(s < 0.8f)) return out;
            out.alpha = 1;
        } else {
            out.alpha = race::fade_hold(s, 0.8f, 0.15f);
        }
        out.text = std::to_string(n);
        return out;
    }
    if (c.since_go >= 0 && c.start_type != race::StartType::kAtOnce) {
        out.text = word("RaceStart");
        out.alpha = race::fade_hold(seconds_of(c.since_go), 1.0f, 0.15f);
    }
    return out;
}

std::string split_penalty_text(std::int32_t seconds, const HudWords& word) {
    if (seconds <= 0) return {};
    return race::fill_number(word("Penalty"), seconds);
}

SplitText split_time_text(std::int32_t timer, std::int32_t lap, std::int32_t laps, std::int32_t sector,
                          std::int64_t ms, const HudWords& word) {
    SplitText out;
    if (!timer_shows(timer)) return out;
    // SplitRace::arrivals sets the lap to 0 for a checkpoint and to the number of the completed
    // lap at the line, so one timer serves both texts.
    if (lap != 0) {
        out.text = word("WordOfLapTime") + std::to_string(lap);
        if (laps >= 1) out.text += "/" + std::to_string(laps);
    } else {
        out.text = word("WordOfSectionTime") + std::to_string(sector);
    }
    out.text += "   " + race::format_lap_time(ms);
    out.alpha = race::popup_alpha(timer, 3.0f);
    return out;
}

SplitGapText split_gap_text(std::int32_t timer, std::int32_t laps_behind, std::int64_t gap_ms,
                            const std::string& lap_word, const std::string& laps_word) {
    SplitGapText out;
    if (!timer_shows(timer)) return out;
    if (laps_behind >= 1) {
        out.text = "+" + std::to_string(laps_behind) + (laps_behind == 1 ? lap_word : laps_word);
    } else {
        // The magnitude of the most negative time does not fit its own type.
        const std::int64_t magnitude =
            gap_ms >= 0 ? gap_ms : gap_ms == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -gap_ms;
        out.text = (gap_ms < 0 ? "-" : "+") + race::format_lap_time(magnitude);
    }
    // A notice of laps down leaves gap_ms at its earlier value, so the sign counts only when
    // laps_behind is 0.
    out.ahead = laps_behind == 0 && gap_ms < 0;
    out.alpha = race::fade_hold(seconds_of(timer), 3.0f, 0.15f);
    return out;
}

void fill_split_hud(HudState& state, SplitRace& race, std::size_t half, int split_mode,
                    const menu::GameSettings& settings, const HudWords& word) {
    // Any half other than 0 is taken as the second, which keeps the index within the two halves.
    const std::size_t car = half == 0 ? 0 : 1;
    const SplitRace::Half& h = race.halves[car];
    RaceWorld& world = *race.world;
    const race::RaceFlow& flow = race.flow;
    const bool replay = race.replay;
    const std::span<const race::CarState> states = race.shown_states();
    state.split_mode = split_mode;
    state.split_player = static_cast<std::int32_t>(car);
    state.replay = replay;
    state.replay_hud = settings.replay_display;
    if (car < states.size()) put_car_meters(state, states[car]);
    state.gear_flash = h.gear_flash;
    put_session_values(state, world.session.get(), car, !replay);
    const std::array<int, 3> signs = replay ? std::array<int, 3>{} : world.signs(car);
    for (std::size_t i = 0; i < 3; ++i) state.signs[i] = signs[i];
    state.show_fuel = world.fuel_on;
    state.fuel_share = replay ? 1.0f : world.fuel_share(car);
    const bool finished = race.finished(car);
    state.suggested_gear = replay || finished ? -1 : world.suggested_gear(car);
    state.lateral_g = replay ? 0.0f : h.g;
    world.rev_marks(car, state.redline_rpm, state.max_rpm);
    // The state is reused from frame to frame, so the list is emptied first. The half's own car
    // goes in before the others when it has a state.
    state.map_points.clear();
    if (car < states.size()) state.map_points.push_back({states[car].position[0], states[car].position[2]});
    for (std::size_t c = 0; c < states.size(); ++c)
        if (c != car) state.map_points.push_back({states[c].position[0], states[c].position[2]});
    state.map_colors.clear();
    state.place = flow.place(car);
    state.lap = flow.lap_shown(car);
    state.laps = race.setup.laps;
    // One frame is recorded a step, so replay frame 90 stands for 1500 ms. The cast comes first so
    // that the product is formed in 64 bits.
    state.lap_ms = replay ? static_cast<std::int64_t>(race.replay_index) * 1000 / 60 : flow.lap_ms(car);
    state.best_lap_ms = state.last_lap_ms = -1;
    if (car < flow.cars.size()) {
        state.best_lap_ms = flow.cars[car].best_lap_ms;
        state.last_lap_ms = flow.cars[car].last_lap_ms;
    }
    // The flow's clock counts three units to the millisecond. Once the reference car has crossed
    // the line, its start time comes off: a clock of 4500 with a start at 400 ms gives 1100 ms,
    // shown as 1.1 s. Both halves use the same reference car and so show the same clock.
    std::int64_t clock_ms = flow.clock / 3;
    const std::size_t reference = static_cast<std::size_t>(flow.setup().player);
    if (reference < flow.cars.size() && flow.cars[reference].crossings >= 1) clock_ms -= flow.cars[reference].start_ms;
    state.clock_s = static_cast<double>(clock_ms) / 1000.0;
    state.opacity = split_panel_opacity(replay, race.step_count, flow.hold_steps, h.finish_timer);
    // The timed texts, none in replay.
    SplitStartCounters counters;
    counters.replay = replay;
    counters.finish_timer = h.finish_timer;
    counters.countdown = flow.hold_left;
    counters.countdown_length = flow.hold_steps;
    counters.since_go = flow.since_go;
    counters.start_type = flow.setup().start_type;
    counters.panel_opacity = state.opacity;
    const SplitText start = split_start_text(counters, word);
    state.center_text = start.text;
    state.center_alpha = start.text.empty() ? 0.0f : start.alpha;
    state.message = replay ? std::string() : split_penalty_text(world.penalty_seconds(car), word);
    state.message_alpha = state.message.empty() ? 0.0f : 1.0f;
    state.message_warning = !state.message.empty();
    const SplitText time = replay ? SplitText{}
                                  : split_time_text(h.time_timer, h.time_lap, race.setup.laps, h.time_sector, h.time_ms, word);
    state.event_text = time.text;
    state.event_alpha = time.alpha;
    const SplitGapText gap =
        replay ? SplitGapText{} : split_gap_text(h.gap_timer, h.gap_laps, h.gap_ms, race.lap_word, race.laps_word);
    state.event_detail = gap.text;
    state.event_detail_alpha = gap.alpha;
    state.detail_blue = gap.ahead;
    state.show_map = settings.display_map;
    state.show_times = settings.display_time;
    state.show_lap = settings.display_lap;
    state.show_place = settings.display_position;
    state.show_meters = settings.display_meter;
}

} // namespace kelv

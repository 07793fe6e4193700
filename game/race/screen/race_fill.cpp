// The HUD's values of a frame from the race: the watched car's values, place and laps, the
// course-map marks, the race clock, the replay title cards, the start and finish messages,
// the A-Vex banner, the notices, the split, lap and race-text popups and the B-Vex values.
// Reads the race only.

#include "game/race/hud/dial_faces.h"
#include "game/race/hud/hud_state.h"
#include "game/race/hud/race_hud.h"
#include "game/race/hud/race_hud_values.h"
#include "game/race/screen/hud_meters.h"
#include "game/race/screen/race_run.h"
#include "game/race/flow/start_planner.h"
#include "game/net/net_race.h"
#include "game/session/lap_time.h"
#include "game/sim/ai/pit_stops.h"
#include "game/sim/session.h"

#include <algorithm>
#include <cstdio>

namespace kelv {
namespace {

using race::clamp01;

// The word of a tyre axle for the race-information line: "TireShort_%02d" of the fitted
// kind (at most 12), else of the race's shown tyre within 0..12.
std::string tire_word(const RaceHud& hud, int fitted, std::int32_t shown) {
    // Fitted 15 gives "TireShort_12"; fitted -1 with shown 3 gives "TireShort_03". The limits also
    // keep the number at two digits, so the key fits its buffer.
    const int k = fitted >= 0 ? std::min(fitted, 12) : std::clamp(shown, 0, 12);
    char key[24];
    std::snprintf(key, sizeof key, "TireShort_%02d", k);
    return hud.word(key);
}

// The pit notices' keys of pit states 7 to 12.
const char* pit_notice_key(int k) {
    static constexpr const char* kKeys[] = {"PitTooFast",  "PitLastLap", "PitNoTireWear",
                                            "PitSpeedLimit", "PitWork",  "PitGetOut"};
    // State 10 gives index 3, "PitSpeedLimit". Other states give null, which the caller takes as
    // no notice.
    return k >= 7 && k <= 12 ? kKeys[k - 7] : nullptr;
}

} // namespace

// The HUD state lives on between frames, so texts and alphas are cleared before they are set.
// Order matters: later blocks override earlier ones, and some read fields filled above. Without a
// simulation the state keeps its last values.
void Race::fill(HudState& state, const RaceHud& hud) const {
    if (!world || !world->simulation) return;
    // The car states: a replay's recorded frame, else the world's.
    std::span<const race::CarState> cars = world->simulation->cars();
    if (replaying && frame_index < frames.size()) cars = frames[frame_index];
    const std::size_t n = cars.size();
    // A demo counts as playback but shows the live cars, while a replay shows recorded frames.
    // That is why many tests below name only one of the two.
    const bool playback = replaying || demo.run_.has_value();
    // The watched car.
    std::size_t w = 0;
    if (bvex_mode || playback) {
        // A negative B-Vex focus turns into a huge index in the cast and, like one past the
        // world's cars, falls back to car 0. The result is then held to the last car of the shown
        // frame, which may have fewer cars than the world.
        std::size_t candidate = playback   ? director.focus_car_
                                : standing ? 0
                                           : static_cast<std::size_t>(bvex_recorder.focus_);
        if (candidate >= world->cars.size()) candidate = 0;
        w = n > 0 ? std::min(candidate, n - 1) : 0;
    }
    state.replay = playback;
    // The watched car's values.
    if (n > 0) put_car_meters(state, cars[w]);
    state.gear_flash = hud_facts.gear_flash_;
    // The tyre gauge is the player's own, live.
    put_session_values(state, world->session.get(), w, !playback && w == 0);
    // Signs, fuel, odometer and lateral force are live values, so a replay gets fixed ones: no
    // signs, a full tank and zeros.
    const std::array<int, 3> signs = replaying ? std::array<int, 3>{} : world->signs(w);
    for (std::size_t i = 0; i < 3; ++i) state.signs[i] = signs[i];
    state.show_fuel = world->fuel_on && w == 0 && without_rail();
    state.fuel_share = replaying ? 1.0f : world->fuel_share(w);
    state.pit_order = false;
    if (bvex_mode) {
        if (!replaying && world->pit_stops && w < world->pit_stops->cars.size())
            state.pit_order = (world->pit_stops->cars[w].flags & sim::ai::PitCar::kPitRequested) != 0;
        // -1 means no suggestion.
        state.suggested_gear = -1;
    } else {
        // Car 0 is the watched car whenever this asks the world, because both B-Vex and playback
        // are ruled out here.
        state.suggested_gear = replaying || demo.run_ ? -1 : world->suggested_gear(0);
    }
    state.odometer_m = replaying ? 0.0f : results.distance_run_;
    state.lateral_g = replaying ? 0.0f : results.g_meter_;
    world->rev_marks(w, state.redline_rpm, state.max_rpm);
    // A top speed of 0 or less leaves the previous value in place.
    if (const float top = world->car_top_speed(w); top > 0.0f) state.top_speed = top;
    state.driver_view = !(replaying || demo.run_ || view == 1 || view == 101 || view == -1);
    // The replay mode's caption.
    state.plate_text.clear();
    state.plate_alpha = 0;
    // A negative age means no caption. It fades in over 0.25 s, holds until 3.25 s and is gone at
    // 3.5 s; at 0.1 s and at 3.4 s the alpha is 0.4.
    if (playback && director.caption_age_ >= 0.0f) {
        const float a = director.caption_age_;
        state.plate_alpha = clamp01(std::min((3.5f - a) * 4.0f, a * 4.0f));
        state.plate_text = hud.word(director.caption_);
    }
    // Place and marks: the watched car's mark first in a live B-Vex race.
    state.map_points.clear();
    for (const race::CarState& car : cars) state.map_points.push_back({car.position[0], car.position[2]});
    // Online, each seat's mark takes the pointer picture of its seat number, the own car's first.
    state.map_colors.clear();
    if (online)
        for (std::size_t i = 0; i < n && i < online->cars.size(); ++i) state.map_colors.push_back(static_cast<std::uint32_t>(i));
    const bool watched_row = bvex_mode && !replaying && !standing && w != 0;
    // The row behind place and laps. It follows the watched car only in a live B-Vex race; in
    // playback it stays 0 even when the camera watches another car.
    const std::size_t r = watched_row ? w : 0;
    // Puts the watched car's mark first, so after this the marks are no longer in car order. The
    // colours get the same swap to stay with their marks.
    if (watched_row && w < state.map_points.size()) std::swap(state.map_points[0], state.map_points[w]);
    if (watched_row && w < state.map_colors.size()) std::swap(state.map_colors[0], state.map_colors[w]);
    state.place = flow.place(r);
    const float lap_length = world->lap_length();
    // The ghost's mark is added after the swap and therefore comes last. A shown ghost gets its
    // mark either way, but it pushes the place back by one only when switched on and ahead.
    if (!watched_row && !replaying && ghosts.session_ && ghosts.shown_) {
        const std::span<const race::CarState> ghost_cars = ghosts.session_->cars();
        if (!ghost_cars.empty()) {
            const race::CarState& g = ghost_cars[0];
            const std::span<const race::CarState> live = world->simulation->cars();
            if (ghosts.on_ && !live.empty() && !flow.cars.empty() &&
                race::ghost_ahead(ghosts.lap_start_laps_, g.distance, ghosts.lap_start_distance_,
                                  flow.cars[0].crossings, live[0].distance, lap_length))
                state.place += 1;
            state.map_points.push_back({g.position[0], g.position[2]});
        }
    }
    // Lap fields.
    state.lap = flow.lap_shown(r);
    state.laps = static_cast<std::int32_t>(setup.laps);
    // The lap is hidden for a goal that ends within a lap: at a lap length of 4000, a goal of 1500
    // hides it and one of 0.5 or 3999.5 does not. A race over at the first finisher and a cone
    // target hide it too.
    state.hide_lap = (setup.conductor != 0 && world->session && license.goal_distance_ >= 1.0f &&
                      license.goal_distance_ <= lap_length - 1.0f) ||
                     flow.setup().finished_first || (setup.conductor != 0 && setup.license_rules.cone_target > 0);
    // Recorded frames are 60 to the second: frame 90 gives 1500 ms. Widening before the
    // multiplication keeps long replays from overflowing.
    state.lap_ms = replaying ? static_cast<std::int64_t>(frame_index) * 1000 / 60 : flow.lap_ms(r);
    if (r < flow.cars.size()) {
        state.best_lap_ms = flow.cars[r].best_lap_ms;
        state.last_lap_ms = flow.cars[r].last_lap_ms;
    }
    // The clock counts thirds of a millisecond: 3000 is one second.
    const std::int64_t t = flow.clock / 3;
    std::int64_t s = 0;
    // With own start times the shown clock stays at 0 until car 0 first crosses the line, because
    // the start then equals the present time; afterwards it runs from that car's own start.
    if (flow.setup().own_start_times && !flow.cars.empty())
        s = flow.cars[0].crossings > 0 ? flow.cars[0].start_ms : t;
    state.clock_s = static_cast<double>(t - s) / 1000.0;
    state.total_ms = t - s;
    state.bvex = bvex_mode && !replaying && !standing;
    state.pace = bvex_recorder.pace_;
    state.overtake_order = bvex_recorder.push_ > 0;
    // Ten laps or more, or any time limit, outside conducted races.
    state.long_race = setup.conductor == 0 && (setup.laps > 9 || flow.setup().time_limit_ms > 0);
    state.bvex_help = bvex_recorder.mode_switch_;
    state.bvex_text.clear();
    state.bvex_text_alpha = 0;
    if (state.bvex && results.focus_since_ >= 0) {
        const float seconds = static_cast<float>(results.focus_since_) / 60.0f;
        // The name of a newly watched car fades in over 0.2 s, holds, and fades out between 5.0
        // and 5.2 s. Six steps after the change the alpha is 0.5.
        state.bvex_text_alpha = clamp01(std::min((5.2f - seconds) / 0.2f, seconds / 0.2f));
        if (state.bvex_text_alpha > 0.0f && r < world->car_names.size()) state.bvex_text = world->car_names[r];
    }
    // Reset before the texts.
    state.center_text.clear();
    state.center_alpha = 0;
    state.caption_alpha = 0;
    state.fade_black = 0;
    // The replay fades rest at 1 and are replaced only while the title cards run.
    state.replay_fade = 1;
    state.replay_fade_music = 1;
    // The replay title cards of the first twenty seconds.
    const race::ReplayFades fades = race::replay_fades(director.replay_seconds_, playback, replaying);
    state.logo_alpha = fades.logo;
    state.music_alpha = fades.caption;
    if (playback && director.replay_seconds_ < 20.0f) {
        state.caption_alpha = fades.title;
        state.fade_black = fades.blackout;
        state.replay_fade = fades.display;
        state.replay_fade_music = fades.late;
        // The cards describe car 0, whichever car the camera watches.
        state.caption_title = world->car_names.empty() ? std::string() : world->car_names[0];
        const std::string power = race::power_text(world->player_power, hud.mph());
        // Both axles fall back to the same shown tyre: with nothing fitted and shown tyre 2, each
        // half is the word of "TireShort_02".
        const std::string tires = tire_word(hud, world->fitted_tire(0, 0), hud_facts.shown_tire_) + "/" +
                                  tire_word(hud, world->fitted_tire(0, 1), hud_facts.shown_tire_);
        // A mode name starting with '=' is not looked up among the HUD's words; mode_text gets an
        // empty word beside it.
        const bool own_name = !hud_facts.mode_name_.empty() && hud_facts.mode_name_.front() == '=';
        const std::string mode = race::mode_text(
            hud_facts.mode_name_, own_name ? std::string() : hud.word(hud_facts.mode_name_), hud_facts.mission_number_);
        // The format's places are filled in this order: power, tyres, mode.
        state.caption_info = race::fill_strings(hud.word("RaceInfoFormat"), {power, tires, mode});
    }
    // The start and finish messages.
    if (!replaying && !demo.run_) {
        race::StartCounters c;
        c.finished = !flow.cars.empty() && flow.cars[0].finished;
        c.countdown = flow.hold_left;
        c.countdown_full = flow.hold_steps;
        c.since_start = flow.since_go;
        c.at_once = flow.setup().start_type == race::StartType::kAtOnce;
        c.opening_shot = cameras.opening_shots_;
        // The step count may be negative before the finish; the message then sees 0.
        c.since_finish = std::max(flow.player_finished_steps, 0);
        c.license = setup.sequence == "license" || setup.sequence == "license_race";
        c.forelap_test = license.forelap_test_;
        const race::StartMessage m = race::start_message(c);
        // A message carries either the key of a HUD word or ready digits, as in a countdown.
        state.center_text = m.key.empty() ? m.digits : hud.word(m.key);
        state.center_alpha = state.center_text.empty() ? 0.0f : m.alpha;
    }
    const bool finished = !flow.cars.empty() && flow.cars[0].finished;
    const float finish_s = static_cast<float>(std::max(flow.player_finished_steps, 0)) / 60.0f;
    // The A-Vex banner.
    state.points_alpha = 0;
    // The banner's times in seconds: l since it began, in for fading in, v until the fade-out
    // starts, and o for the fade-out.
    if (avex_race() && !replaying && !demo.run_ && !standing && !bvex_mode) {
        float l, v, o, in;
        if (finished) {
            // Begins one second after the finish and is gone three seconds later. At 3.85 s after
            // the finish, l is 2.85 and the alpha 0.5.
            l = finish_s - 1.0f, in = 0.1f, v = 2.7f, o = 0.3f;
        } else {
            const std::int32_t k = flow.hold_steps;
            l = static_cast<float>(step_count) / 60.0f - (k < 1 ? 0.2f : 0.5f);
            // The hold follows the countdown: 480 steps are 8 s and give 4.5 s, always within 2 to
            // 5 s. Without a countdown it is a fixed 2 s.
            if (k < 1) in = 0.1f, v = 2.0f, o = 0.3f;
            else in = 0.5f, v = std::clamp(static_cast<float>(k) / 60.0f - 3.5f, 2.0f, 5.0f), o = 1.0f;
        }
        if (l > 0.0f && l < v + o) {
            // The smaller of the fade-out and the fade-in wins; the test above rules out times
            // outside the banner.
            state.points_alpha = clamp01(std::min(l < v ? 1.0f : 1.0f - (l - v) / o, l / in));
            state.points_title = hud.word(finished ? "AvexPointGet" : "AvexRaceFormat1");
            const std::int64_t points =
                finished ? avex_taken() : static_cast<std::int64_t>(world->avex_points(setup.sequence == "mission"));
            state.points_text = race::fill_number(hud.word(finished ? "AvexPointFormat" : "AvexRaceFormat2"), points);
        }
    }
    // The notice line: the rolling start, a penalty, the pit.
    state.message.clear();
    state.message_alpha = 0;
    state.message_warning = false;
    if (!replaying && !standing && flow.since_go < 0 && in_rolling_start() && !bvex_mode && !setup.autodrive) {
        state.message = hud.word(hud_facts.start_throttle_ ? "AutoDriveReady" : "AutoDriveFullThrottle");
        state.message_alpha = 1;
    }
    if (!replaying && !demo.run_) {
        // A penalty replaces the rolling-start notice, while a pit notice appears only if the line
        // is still empty. Both belong to the watched car.
        if (const int penalty = world->penalty_seconds(w); penalty >= 1) {
            state.message = race::fill_number(hud.word("Penalty"), penalty);
            state.message_alpha = 1;
            state.message_warning = true;
        }
        if (state.message.empty() && world->pit_stops && w < world->pit_stops->cars.size())
            if (const char* key = pit_notice_key(world->pit_stops->cars[w].message)) {
                state.message = hud.word(key);
                state.message_alpha = 1;
            }
    }
    // The split, lap and race-text popups.
    state.event_text.clear();
    state.event_alpha = 0;
    state.event_detail.clear();
    state.event_detail_alpha = 0;
    // -1 means no car picture beside the popup.
    state.event_icon = -1;
    // The lap popup lasts 200 steps, about 3.3 s, and keeps the split popup away meanwhile, as
    // both write the same fields.
    const bool lap_popup = results.since_end_ >= 0 && results.since_end_ < 200;
    if (!replaying && results.split_since_ >= 0 && results.split_since_ < 200 && !lap_popup) {
        std::string prefix;
        // Split points count from 0, so point 0 is shown as 1. Forelap tests show the bare time.
        if (!license.forelap_test_)
            prefix = hud.word("WordOfSectionTime") + std::to_string(results.split_point_ + 1) + "   ";
        state.event_text = prefix + race::format_lap_time(results.split_lap_ms_);
        state.event_alpha = race::popup_alpha(results.split_since_, 3.0f);
        // A gap of 0 or less shows no second line. The gap's alpha multiplies the text's by a fade
        // of its own.
        if (results.split_gap_ms_ > 0) {
            state.event_detail = "+" + race::format_lap_time(results.split_gap_ms_);
            state.event_icon = results.split_gap_car_;
            state.event_detail_alpha =
                state.event_alpha * race::fade_hold(static_cast<float>(results.split_since_) / 60.0f, 2.85f, 0.15f);
        }
    }
    if (!replaying && lap_popup && !(bvex_mode && finished)) {
        // A result note turns the popup into a speed line, made from the top speed's raw float
        // bits. Otherwise a negative result time falls back to the last lap set above, so this
        // block must stay after the lap fields.
        if (!results.result_note_.empty())
            state.event_text =
                race::machine_speed_line(torv::ee::F{static_cast<std::uint32_t>(results.top_speed_bits_)}, hud.mph());
        else
            state.event_text = race::format_lap_time(results.result_ms_ >= 0 ? results.result_ms_ : state.last_lap_ms);
        state.event_alpha = race::popup_alpha(results.since_end_, 3.0f);
        state.event_detail.clear();
        state.event_detail_alpha = 0;
        if (!license.forelap_test_ && results.lap_gap_ms_ > 0) {
            state.event_detail = "+" + race::format_lap_time(results.lap_gap_ms_);
            state.event_icon = results.lap_gap_car_;
            state.event_detail_alpha =
                state.event_alpha * race::fade_hold(static_cast<float>(results.since_end_) / 60.0f, 2.85f, 0.15f);
        }
    }
    // Race text comes last because it wins over the split and lap popups: it takes their line and
    // clears the gap and picture they may have set. A negative time means no text.
    if (hud_facts.hud_time_ >= 0.0 && hud_facts.hud_time_ < 3.15) {
        state.event_text = hud_facts.hud_text_;
        state.event_detail.clear();
        state.event_detail_alpha = 0;
        state.event_icon = -1;
        state.event_alpha = race::race_text_alpha(hud_facts.hud_time_);
    }
}

} // namespace kelv

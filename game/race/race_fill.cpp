// The HUD's values of a frame from the race: the watched car's values, place and laps, the
// course-map marks, the race clock, the start and finish messages, the lap popup and the
// B-Vex values. Reads the race only.

#include "game/race/dial_faces.h"
#include "game/race/hud_state.h"
#include "game/race/race_hud.h"
#include "game/race/race_hud_values.h"
#include "game/race/race_run.h"

#include <algorithm>

namespace kelv {

void Race::fill(HudState& state, const RaceHud& hud) const {
    // Without a simulation the state keeps its previous values.
    if (!world || !world->simulation) return;
    const std::span<const race::CarState> cars = world->simulation->cars();
    const std::size_t n = cars.size();
    const bool playback = replaying || demo.has_value();
    // The watched car.
    std::size_t w = 0;
    if (bvex_mode && !playback) {
        std::size_t candidate = standing ? 0 : static_cast<std::size_t>(bvex_focus);
        // A negative focus wraps to a huge index when cast, so it also falls back to car 0; the
        // next line then limits the index to the simulation's cars.
        if (candidate >= world->cars.size()) candidate = 0;
        w = n > 0 ? std::min(candidate, n - 1) : 0;
    }
    state.replay = playback;
    // The watched car's values.
    if (n > 0) {
        const race::CarState& car = cars[w];
        state.speed = car.speed;
        state.rpm = car.engine_rpm;
        state.gear = car.gear;
        state.gear_engaged = car.clutch_engaged;
        state.throttle = car.throttle;
        state.brake = car.brake;
    }
    state.gear_flash = gear_flash;
    const std::array<int, 3> signs = replaying ? std::array<int, 3>{} : world->signs(w);
    for (std::size_t i = 0; i < 3; ++i) state.signs[i] = signs[i];
    state.fuel_share = replaying ? 1.0f : world->fuel_share(w);
    state.suggested_gear = replaying || demo || bvex_mode ? -1 : world->suggested_gear(0);
    state.odometer_m = replaying ? 0.0f : distance_run;
    world->rev_marks(w, state.redline_rpm, state.max_rpm);
    // A top speed of zero or less leaves the previous one in place.
    if (const float top = world->car_top_speed(w); top > 0.0f) state.top_speed = top;
    state.driver_view = !(replaying || demo || view == 1 || view == 101 || view == -1);
    // Place and marks: the watched car's mark first in a live B-Vex race.
    state.map_points.clear();
    for (const race::CarState& car : cars) state.map_points.push_back({car.position[0], car.position[2]});
    const bool watched_row = bvex_mode && !replaying && !standing && w != 0;
    const std::size_t r = watched_row ? w : 0;
    // Only the map marks are swapped, so car 0's mark moves to slot w; the flow's rows keep their
    // order and are read through r.
    if (watched_row && w < state.map_points.size()) std::swap(state.map_points[0], state.map_points[w]);
    state.place = flow.place(r);
    // Lap fields.
    state.lap = flow.lap_shown(r);
    state.laps = static_cast<std::int32_t>(setup.laps);
    state.lap_ms = flow.lap_ms(r);
    if (r < flow.cars.size()) {
        state.best_lap_ms = flow.cars[r].best_lap_ms;
        state.last_lap_ms = flow.cars[r].last_lap_ms;
    }
    // The clock runs at three counts per millisecond: 9000 counts are 3000 ms, shown as 3.0 s.
    const std::int64_t t = flow.clock / 3;
    std::int64_t s = 0;
    // With own start times the clock reads 0 until car 0 first crosses the line, since s equals t,
    // and then counts from that car's start. This follows car 0 even when another car is watched.
    if (flow.setup().own_start_times && !flow.cars.empty())
        s = flow.cars[0].crossings > 0 ? flow.cars[0].start_ms : t;
    state.clock_s = static_cast<double>(t - s) / 1000.0;
    state.total_ms = t - s;
    state.bvex = bvex_mode && !replaying && !standing;
    state.pace = bvex_pace;
    state.long_race = setup.conductor == 0 && (setup.laps > 9 || flow.setup().time_limit_ms > 0);
    // The start and finish messages.
    state.message.clear();
    state.message_alpha = 0;
    if (!replaying && !demo) {
        race::StartCounters c;
        c.finished = !flow.cars.empty() && flow.cars[0].finished;
        c.countdown = flow.hold_left;
        c.countdown_full = flow.hold_steps;
        c.since_start = flow.since_go;
        c.start_kind = flow.setup().start_type;
        c.opening_shot = opening_shots;
        c.since_finish = std::max(flow.player_finished_steps, 0);
        c.license = setup.sequence == "license" || setup.sequence == "license_race";
        c.forelap_test = forelap_test;
        const race::StartMessage m = race::start_message(c);
        // A message without a key shows its digits as they are; a key is looked up through the
        // HUD's words. If the text comes out empty, the alpha is forced to 0.
        state.message = m.key.empty() ? m.digits : hud.word(m.key);
        state.message_alpha = state.message.empty() ? 0.0f : m.alpha;
    }
    // The lap popup's time.
    state.event_text.clear();
    state.event_alpha = 0;
    // The popup lasts for since_end 0 to 199; a negative value means no popup.
    if (!replaying && since_end >= 0 && since_end < 200) {
        // A negative result falls back to the last lap, so the lap fields above must be filled
        // first.
        const std::int64_t ms = result_ms >= 0 ? result_ms : state.last_lap_ms;
        state.event_text = race::format_lap_time(ms);
        state.event_alpha = race::popup_alpha(since_end, 3.0f);
    }
}

} // namespace kelv

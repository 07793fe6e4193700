// The race screen's B-Vex race monitor and small pace panel over the disc's monitor movie.

#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/race/screen/race_session.h"

#include <algorithm>
#include <cmath>

namespace kelv {

namespace {

// Each call the movie makes to its host is answered with a default value, so nothing in the game
// runs from the movie. The values it shows come the other way, written into the player by
// fill_monitor and fill_pace.
race::StrobePlayer::Host quiet_host() {
    return [](const std::string&, const std::vector<race::StrobePlayer::Value>&) { return race::StrobePlayer::Value{}; };
}

} // namespace

bool RaceScreen::load_monitor_movie(App& app) {
    // The flag is set before the read, so a missing or unreadable movie is tried once and not
    // again on each frame that asks. A movie that did load is kept and shared by the monitor and
    // the small panel.
    if (!monitor_movie && !monitor_movie_read) {
        monitor_movie_read = true;
        torv::Vfs* vfs = app.vfs();
        monitor_movie = race::load_monitor_movie([vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (!vfs) return std::nullopt;
            return vfs->read(path);
        });
    }
    return monitor_movie != nullptr;
}

// Answers whether the monitor is open afterwards: an open one is closed, and a movie that cannot
// be loaded leaves it closed. The values are filled in right after the restart, so the player does
// not wait for a later update to hold them.
bool RaceScreen::toggle_monitor(App& app) {
    if (monitor_player) {
        monitor_player.reset();
        return false;
    }
    if (!load_monitor_movie(app)) return false;
    bvex_speed_ = 1;
    monitor_shown_ = true;
    monitor_player = std::make_unique<race::StrobePlayer>(monitor_movie, quiet_host());
    monitor_player->restart();
    fill_monitor();
    return true;
}

void RaceScreen::fill_pace(race::StrobePlayer& player) {
    race::PaceState pace;
    if (race_) {
        pace.pace = race_->bvex_recorder.pace();
        pace.overtake = race_->bvex_recorder.push() > 0;
    }
    // Pit-in: car 0's pit request, the flag the B-Vex pit command switches.
    const sim::ai::PitStops* pits = race_ && race_->world ? race_->world->pit_stops.get() : nullptr;
    // A race without pit stops, or with an empty car list, reads as no request; the list is tested
    // before its first element is used.
    pace.pit_in = pits && !pits->cars.empty() && (pits->cars[0].flags & sim::ai::PitCar::kPitRequested) != 0;
    // Without a HUD there is no word list, so the panel gets the key itself as its text.
    race::fill_pace(player, pace, [this](const std::string& key) { return hud_ ? hud_->word(key) : key; });
}

void RaceScreen::fill_monitor() {
    if (!monitor_player || !race_ || !hud_) return;
    const Race& race = *race_;
    const RaceWorld& world = *race.world;
    race::MonitorInput in;
    const std::size_t cars = world.cars.size();
    std::size_t w = 0;
    // Replays and demonstrations watch the director's car, a running B-Vex race the recorder's
    // focus, and the rest car 0. The test against the car count comes after the choice, as this
    // index is used below for the lap and the pit history.
    if (race.replaying || race.demo.run()) w = race.director.focus_car();
    else if (race.bvex_mode && !race.standing) w = static_cast<std::size_t>(race.bvex_recorder.focus());
    if (w >= cars) w = 0;
    in.watched = w;
    // A replay shows the cars of its current frame.
    const std::span<const race::CarState> states =
        race.replaying && !race.frames.empty()
            ? std::span<const race::CarState>(race.frames[std::min(race.frame_index, race.frames.size() - 1)])
            : world.simulation->cars();
    const sim::ai::PitStops* pits = world.pit_stops.get();
    const float lap = world.lap_length();
    for (std::size_t c = 0; c < cars; ++c) {
        race::MonitorCar car;
        car.name = race.display_name(c);
        const WorldEntry* entry = c < world.setup.entries.size() ? &world.setup.entries[c] : nullptr;
        // A car without an entry, or with a negative grid slot, takes its letter from its index,
        // so car 2 gets number 2, which is 'C'.
        car.letter = entry && entry->grid_slot >= 0 ? entry->grid_slot : static_cast<int>(c);
        if (c < race.flow.cars.size()) {
            car.laps_done = race.flow.cars[c].laps;
            car.finished = race.flow.cars[c].finished;
            car.best_ms = race.flow.cars[c].best_lap_ms;
        }
        // Whole laps are added so that cars on different laps stay apart: 3 laps of 5000 plus 1200
        // along the lap give 16200. A car missing from the states counts its laps alone.
        car.map_distance = static_cast<float>(car.laps_done) * lap + (c < states.size() ? states[c].distance : 0.0f);
        if (pits && c < pits->stops.size()) car.pit_count = pits->stops[c];
        in.cars.push_back(std::move(car));
    }
    in.order = race.flow.order;
    // A pace mark for a car of the strip map that gains on the car ahead since the last split.
    const std::span<const race::CarState> now = world.simulation->cars();
    const std::vector<float>& points = race.results.split_points();
    // Starts at 1 because the leader has no car ahead, and ends at place index 5, the last gap the
    // strip map shows. Places naming a car outside the world are passed over.
    for (std::size_t j = 1; j < in.order.size() && j < 6; ++j) {
        const std::size_t c = static_cast<std::size_t>(in.order[j]);
        const std::size_t ahead = static_cast<std::size_t>(in.order[j - 1]);
        if (c >= cars || ahead >= cars) continue;
        const float along = c < now.size() ? now[c].distance : 0.0f;
        // The number of split points already reached on this lap. With points at 1000, 2000 and
        // 3000, a car at 2000 has passed two, as a point counts once the car is level with it.
        const auto column = static_cast<std::int32_t>(
            std::count_if(points.begin(), points.end(), [along](float p) { return p <= along; }));
        in.cars[c].pace_up = race.results.splits().pace_up(static_cast<std::int32_t>(c), static_cast<std::int32_t>(ahead),
                                                           column, static_cast<std::int32_t>(in.cars[c].laps_done));
    }
    in.history = &race.progress_history;
    const std::int64_t start = race.flow.setup().own_start_times && !race.flow.cars.empty() ? race.flow.cars[0].start_ms : 0;
    // The flow's clock runs at three units a millisecond, so 180000 gives 60000 ms. Where cars
    // have their own start times, car 0's start is taken off, and before it the result is
    // negative, which the total shows as 0.
    in.race_ms = race.flow.clock / 3 - start;
    in.shown_lap = race.flow.lap_shown(w);
    in.laps = setup_.laps;
    in.bvex_speed = bvex_speed_;
    // Testing bit 16 blanks the speed for clock values 16 to 31, shows it for 32 to 47 and so on,
    // and only while the speed is held.
    in.speed_blank = bvex_speed_held_ && (static_cast<long long>(blink_clock_) & 16) != 0;
    in.map_shown = monitor_shown_;
    in.lap_length = lap;
    in.miles = hud_->mph();
    // The watched car's planned stops: the first three of its pit history.
    if (pits && w < pits->history.size())
        for (std::size_t k = 0; k < in.plan.size(); ++k) {
            const sim::ai::PitStops::Stop& stop = pits->history[w][k];
            in.plan[k] = {stop.lap, stop.front, stop.rear};
        }
    // The flow's address tells the lists which race they belong to, so laps and bests seen in
    // another race are emptied before use.
    monitor_values = race::monitor_frame(in, monitor_lists, &race.flow, [this](const std::string& key) { return hud_->word(key); });
    race::write_monitor(*monitor_player, monitor_values);
    fill_pace(*monitor_player);
}

// Answers the time left for the caller: 0 when the panel took this frame or was closed in it, else
// dt unchanged. The panel and the full monitor exclude each other, so opening the monitor drops
// the panel on the next call.
double RaceScreen::update_panel(App& app, double dt) {
    const bool runs = race_ && hud_ && race_->bvex_mode && !race_facts().replay_watched() && !monitor_player &&
                      !menus_run_ && race_->world->pit_stage(0) == 0 && race_->display_car() == 0;
    if (runs) {
        if (!panel_player) {
            if (!load_monitor_movie(app)) return dt;
            panel_player = std::make_unique<race::StrobePlayer>(monitor_movie, quiet_host());
            panel_player->go_to(1);
        }
        panel_player->advance(static_cast<float>(dt));
        fill_pace(*panel_player);
        return 0;
    }
    if (panel_player) {
        panel_player.reset();
        return 0;
    }
    return dt;
}

} // namespace kelv

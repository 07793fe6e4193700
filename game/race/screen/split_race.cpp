/*
 * Runs the race of two players from its setup to its replay. The constructor turns the SplitSetup
 * into a WorldSetup, builds the world and calls begin_run, which a retry calls again. A live step
 * moves the world, then the flow, and from these derives finishers, arrival texts, sounds, cameras
 * and one recorded frame of car states; later parts read what the earlier ones left, so their
 * order matters. After start_replay the same step only walks through the recorded frames, and
 * simulation and flow stand still. shown_states gives the right car states in both cases.
 */
#include "game/race/screen/split_race.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/db/race_events.h"
#include "game/disc/disc.h"
#include "game/program/program.h"
#include "game/race/flow/rail_line.h"
#include "game/race/flow/race_setup.h"
#include "game/race/flow/session_flow.h"
#include "game/race/flow/start_data.h"
#include "game/race/screen/race_records.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/race_views.h"
#include "game/sim/ai/grid.h"
#include "game/sim/fittings.h"
#include "game/sim/stock.h"
#include "game/sound/race_music_kind.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

namespace kelv {

namespace {

using torv::LogLevel;

// The disc's program tables; none, with WARN "Split: the program: %s", when they do not load.
std::optional<sim::Program> split_program(Disc* disc) {
    if (!disc) return std::nullopt;
    try {
        sim::Program program = sim::Program::load(*disc);
        if (program.image) return program;
        torv::log_message(LogLevel::Warn, "Split: the program: %s", program.note.c_str());
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "Split: the program: %s", e.what());
    }
    return std::nullopt;
}

// The entry's stock equipment with the tyres of the choice (or of a dirt or snow course) fitted
// where the car's part record offers them; nothing for no choice or a car without stock parts.
void fit_split_tires(db::SpecDb& db, const sim::Program& program, const sim::FileRead& read, std::int32_t surface,
                     std::int32_t choice, WorldEntry& entry) {
    const std::int32_t kind = race::split_tire(surface, choice);
    // has_equipment is set only at the end, so an entry that returns here is not marked as having
    // any.
    if (kind < 0 || !sim::stock_car(db, program, entry.car, entry.equipment)) return;
    sim::fit_race_tires(db, read, entry.equipment, surface, kind);
    entry.has_equipment = true;
}

WorldSetup split_world_setup(const RaceWorld::Sources& sources, const SplitSetup& setup) {
    // A label that is not one path component would name a file outside "crs/".
    if (names_a_path(setup.course) || names_a_path(setup.car[0]) || names_a_path(setup.car[1]))
        throw torv::FormatError("There is no course file crs/" + setup.course + ".");
    WorldSetup w;
    w.course = setup.course;
    w.players = 2;
    w.laps = WorldSetup::laps_of(setup.laps);
    // One bit a player: autodrive for the second player alone gives 2, for both 3.
    w.computer_players = static_cast<std::uint8_t>((setup.autodrive[0] ? 1 : 0) | (setup.autodrive[1] ? 2 : 0));
    w.skip_settle = setup.skip > 0;
    w.sound_options = sound_options_of(setup.options);
    w.playlist = setup.playlist;
    race::CourseStart start;
    torv::Vfs* vfs = sources.vfs;
    const sim::FileRead read = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!vfs) return std::nullopt;
        return vfs->read(path);
    };
    if (sources.db) {
        start = race::course_start(*sources.db, setup.course);
        const db::RaceEvents events(*sources.db, read);
        if (const std::optional<db::RaceEvent> event = events.event(setup.event)) {
            w.event = event->row;
            w.pace = sim::ai::pace_for(*event);
        }
    }
    // The damage and boost choices go in after the event's row has been copied to w.event, since
    // that copy would overwrite them. take_boost comes last because it works on the row as
    // put_boost left it.
    if (race::row_takes_tire_damage(start.grid_kind, start.flag20)) race::put_tire_damage(w.event, setup.tire_damage);
    else race::put_tire_damage(w.event, 0);
    race::put_boost(w.event, setup.boost);
    race::take_boost(w.event, w.pace);
    const std::optional<sim::Program> program = split_program(sources.disc);
    for (std::size_t p = 0; p < 2; ++p) {
        WorldEntry e;
        e.car = setup.car[p];
        e.colour = std::max(setup.paint[p], 0);
        e.grid_slot = static_cast<std::int32_t>(p);
        const RaceWorld::PlayerChoice& c = setup.choice[p];
        e.choice.first = c.bytes[0];
        e.choice.bytes = {c.bytes[1], c.bytes[2], c.bytes[3], c.bytes[4]};
        if (program && sources.db) fit_split_tires(*sources.db, *program, read, start.grid_kind, setup.tire_choice[p], e);
        if (const std::optional<race::CarStart> handicap = race::handicap_start(setup.handicap, p == 1)) {
            e.start_kind = 1;
            e.start_place = static_cast<float>(handicap->distance);
        }
        w.entries.push_back(std::move(e));
    }
    return w;
}

} // namespace

// The view is left alone, so a player keeps it over a retry. A last_distance of -1 tells arrivals
// that there is no earlier distance yet, so the first step of a run crosses no checkpoint.
void SplitRace::Half::reset() {
    look_back = false;
    time_timer = gap_timer = finish_timer = -1;
    last_distance = -1;
    last_laps = 0;
    gear_flash = 0;
    g = 0;
}

SplitRace::SplitRace(const RaceWorld::Sources& sources, const SplitSetup& setup_, WorldHooks hooks) : setup(setup_) {
    WorldSetup w = split_world_setup(sources, setup);
    std::tie(start_kind, start_value) = race::capped_row_start(w.event);
    world = std::make_unique<RaceWorld>(sources, w, std::move(hooks));
    world->set_player(setup.choice[0], 0);
    world->set_player(setup.choice[1], 1);
    sections = race::read_split_sections([this](int n) { return world->scene->section(n); });
    inputs = {empty_input(), empty_input()};
    for (std::size_t h = 0; h < 2; ++h) halves[h].view = setup.view[h];
    begin_run();
    const std::array<input::RaceInput, 2> none{};
    // These steps run under computer control with the pads unused. They are recorded like others,
    // so a replay started below begins with them.
    for (std::int32_t i = 0; i < setup.skip; ++i) step(none, true);
    if (setup.replay > 0) {
        for (std::int32_t i = 0; i < setup.replay; ++i) step(none, true);
        start_replay();
    }
}

void SplitRace::set_crossings() {
    if (world->session) race::hand_flow_to_session(flow, *world->session, 2);
}

void SplitRace::begin_run() {
    // The constructor has just built a fresh world, so only later runs need the restart.
    if (has_run) world->restart();
    has_run = true;
    race::FlowSetup f;
    f.start_type = setup.skip > 0 ? race::StartType::kAtOnce : start_kind;
    f.hold_seconds = start_value;
    f.race_laps = setup.laps;
    f.player = 0;
    f.lap_length = world->lap_length();
    put_course_start(f, *world, 2, sections.checkpoints, false);
    flow.begin(f, world->simulation->cars());
    set_crossings();
    results.begin(2, 0, lap_word, laps_word, false);
    arrival_board = {};
    // One point for each checkpoint and one more for the line. With 2 checkpoints, points 0 and 1
    // are theirs and arrivals books a completed lap at point 2.
    arrival_board.points.resize(sections.checkpoints.size() + 1);
    frames.clear();
    // Room for about 68 s at 60 steps a second; step enlarges it when it is full.
    frames.reserve(4096);
    // Without earlier states half_pose does not blend, so the first picture of the new run is not
    // mixed with the end of the last.
    states_before.clear();
    replay = replay_ended = false;
    replay_index = 0;
    step_count = 0;
    finish_sound = false;
    if (audio::RaceSound* sound = world->sound()) {
        // A retry hears nothing of the last run.
        sound->drop_recorded();
        sound->begin_run(audio::race_music("split_battle", setup.event, false),
                         static_cast<int>(flow.setup().start_type));
    }
    const std::span<const race::CarState> cars = world->simulation->cars();
    for (std::size_t h = 0; h < 2; ++h) {
        halves[h].reset();
        if (h < cars.size()) halves[h].drive_camera.reset(cars[h]);
        // Reads flow.hold_left, so flow.begin must have run before.
        begin_start_camera(h, false);
    }
    world->clear_effects();
}

// A car the flow does not know counts as finished: step gives it no input, and the finish sound
// does not wait for it.
bool SplitRace::finished(std::size_t car) const { return car >= flow.cars.size() || flow.cars[car].finished; }

// The span points into the recorded frames or the simulation, so a caller that needs the states
// after the next step must copy them.
std::span<const race::CarState> SplitRace::shown_states() const {
    if (replay && replay_index < frames.size()) return frames[replay_index];
    return world->simulation->cars();
}

// A finished car gives its run time. Otherwise the clock, three units to the millisecond, is
// counted from the reference car's first crossing once there is one, so two running cars are timed
// from the same origin and their times can be subtracted.
std::int64_t SplitRace::race_time(const race::RaceFlow& flow, std::size_t car) {
    if (car < flow.cars.size() && flow.cars[car].finished) return flow.run_ms(car);
    std::int64_t t = flow.clock / 3;
    const std::size_t reference = static_cast<std::size_t>(flow.setup().player);
    if (reference < flow.cars.size()) t -= flow.cars[reference].crossings >= 1 ? flow.cars[reference].start_ms : 0;
    return t;
}

// Gives one sound a race. One finisher with the other still driving is due; the last car coming in
// alone is not; both in the same step (2, all finished) are due once.
bool SplitRace::finish_sound_due(std::size_t finishers_now, bool all_finished) {
    return finishers_now >= 1 && (!all_finished || finishers_now >= 2);
}

// Works in three passes: each car's crossings go onto the board, the board's new arrivals become
// gap texts, and notices of laps down come last, so that they replace a gap set in the same step.
void SplitRace::arrivals(const race::RaceFlow& flow, std::span<const float> distances, std::span<const float> points,
                         std::array<Half, 2>& halves, race::ArrivalBoard& arrival_board) {
    const std::int32_t checkpoints = static_cast<std::int32_t>(points.size());
    for (std::size_t c = 0; c < 2 && c < distances.size() && c < flow.cars.size(); ++c) {
        Half& h = halves[c];
        const race::RaceFlow::CarRecord& record = flow.cars[c];
        const float d = distances[c];
        const float d0 = h.last_distance;
        h.last_distance = d;
        if (record.laps > h.last_laps) {
            h.last_laps = record.laps;
            h.time_timer = 0;
            h.time_lap = record.laps;
            h.time_sector = 0;
            h.time_ms = record.last_lap_ms;
            arrival_board.arrive(c, record.laps, checkpoints, race_time(flow, c));
        }
        const std::int32_t lap = flow.lap_shown(c);
        // Only forward movement counts. When the distance falls, as from the end of a lap to its
        // beginning, d > d0 fails and no checkpoint is tested.
        if (d0 >= 0 && lap >= 1 && d > d0 && !record.finished && flow.since_go >= 0) {
            for (std::int32_t i = 0; i < checkpoints; ++i) {
                const float at = points[static_cast<std::size_t>(i)];
                // The end of the movement belongs to the step and its beginning does not. A
                // checkpoint at 500 is met going from 498 to 500 and not again from 500 to 502.
                if (!(d0 < at && at <= d)) continue;
                h.time_timer = 0;
                h.time_lap = 0;
                h.time_sector = i + 1;
                h.time_ms = flow.lap_ms(c);
                arrival_board.arrive(c, lap, i, race_time(flow, c));
            }
        }
    }
    for (race::ArrivalBoard::Point& point : arrival_board.points) {
        // told is the number of arrivals already handled, so each one is shown once. The first at
        // a point has nobody to be compared with.
        for (std::size_t i = static_cast<std::size_t>(point.told); i < point.arrivals.size(); ++i) {
            if (i == 0) continue;
            const race::ArrivalBoard::Arrival& first = point.arrivals[0];
            const race::ArrivalBoard::Arrival& now = point.arrivals[i];
            const int place = flow.place(static_cast<std::size_t>(now.car));
            const auto show = [&halves](std::uint64_t car, std::int64_t gap) {
                if (car >= 2) return;
                Half& h = halves[car];
                h.gap_timer = 0;
                h.gap_laps = 0;
                h.gap_ms = gap;
            };
            if (static_cast<int>(i) + 1 >= place) show(now.car, now.time - first.time);
            // The leader gets the same gap with the opposite sign. Arrivals at 61000 and 61400 ms
            // show +400 to the second car and -400 to the first, which split_gap_text marks as
            // ahead.
            if (i == 1 && place == 2) show(first.car, first.time - now.time);
        }
        point.told = point.arrivals.size();
    }
    for (const race::ArrivalBoard::LapsDown& notice : arrival_board.laps_down) {
        if (notice.car >= 2) continue;
        halves[notice.car].gap_timer = 0;
        // gap_ms can stay as it is, because split_gap_text builds no time from it when the laps
        // are 1 or more.
        halves[notice.car].gap_laps = notice.laps;
    }
    arrival_board.laps_down.clear();
}

void SplitRace::step(std::span<const input::RaceInput, 2> pads, bool computer) {
    // 1. The states before.
    {
        const std::span<const race::CarState> now = shown_states();
        // A copy, because the span may point at the simulation's own cars, which this step moves.
        // States and cameras are kept together so that both belong to the same moment.
        states_before.assign(now.begin(), now.end());
        for (Half& h : halves) h.keep_cameras();
    }
    // 2. The replay.
    if (replay) {
        // On the last frame the index stays put and only replay_ended is set, so that frame
        // remains the one shown.
        if (replay_index + 1 < frames.size()) {
            ++replay_index;
            const std::vector<race::CarState>& frame = frames[replay_index];
            for (std::size_t h = 0; h < 2 && h < frame.size(); ++h) step_half(h, frame[h]);
            if (audio::RaceSound* sound = world->sound())
                sound->set_replay_duck(halves[0].shot && !halves[0].start_camera.runs());
            hear(frame, false);
        } else {
            replay_ended = true;
        }
        return;
    }
    // 3. The car inputs.
    const std::int32_t countdown = flow.hold_left;
    const std::span<const race::CarState> before = world->simulation->cars();
    for (std::size_t c = 0; c < 2; ++c) {
        inputs[c] = empty_input();
        if (finished(c) || c >= before.size()) continue;
        if (computer || setup.autodrive[c]) {
            if (countdown > 1) continue;
            inputs[c] = race::follow_line(world->line(), before[c], c == 0 ? -2.0f : 2.0f, c == 0 ? 1.0f : 0.95f);
            continue;
        }
        const sim::rules::PadFrame& frame = pads[c].frame;
        frame.to_bytes(pad_bytes[c].data());
        inputs[c] = frame_input(frame);
        inputs[c].aux = 0;
        // The input holds a pointer only, so the bytes lie in pad_bytes, which outlives this loop.
        inputs[c].pad_bytes = pad_bytes[c].data();
    }
    // 4. The world and the flow.
    world->step(inputs, countdown > 1, false, static_cast<unsigned>(countdown > 1 ? countdown - 1 : 0));
    ++step_count;
    const std::span<const race::CarState> cars = world->simulation->cars();
    const race::RaceFlow::Events events = flow.step(cars);
    // 5.
    set_crossings();
    // 6. Finishers.
    for (const std::uint64_t car : events.finished) {
        if (world->field && world->session) world->field->finish_run(*world->session, static_cast<std::size_t>(car), 3);
        if (car < 2) halves[car].finish_timer = 0;
        torv::log_message(LogLevel::Info, "Split: player %zu finishes, place %d, %.3f s", static_cast<std::size_t>(car + 1),
                          flow.place(static_cast<std::size_t>(car)),
                          static_cast<double>(flow.run_ms(static_cast<std::size_t>(car))) / 1000.0);
    }
    if (!events.finished.empty()) results.finished(flow, events.finished);
    finish_sound = finish_sound_due(events.finished.size(), finished(0) && finished(1));
    // 7-8. Arrivals and gaps.
    const std::array<float, 2> distances{cars.size() > 0 ? cars[0].distance : 0.0f, cars.size() > 1 ? cars[1].distance : 0.0f};
    // The list is cut to the cars that exist, so the 0 filled in for an absent car is not taken
    // for a distance.
    arrivals(flow, std::span<const float>(distances.data(), std::min<std::size_t>(cars.size(), 2)), sections.checkpoints,
             halves, arrival_board);
    // 9. Sound.
    if (audio::RaceSound* sound = world->sound()) {
        // countdown still has its value from before the flow stepped, the same one the world was
        // stepped with.
        if (countdown > 1) sound->count(countdown);
        if (events.go) sound->start();
        if (finish_sound) sound->finish();
    }
    // 10. The g meters and the halves.
    for (std::size_t c = 0; c < 2 && c < cars.size(); ++c) {
        Half& h = halves[c];
        // Under the session's car model: the car record's longitudinal acceleration.
        std::optional<float> reported;
        if (world->session && c < world->session->sim_cars.size())
            reported = torv::ee::to_host(world->session->sim_cars[c].a_x);
        h.g = next_g_meter(h.g, h.velocity_before, cars[c].velocity, cars[c].forward, reported);
        h.velocity_before = cars[c].velocity;
        step_half(c, cars[c]);
        // A timer that was set to 0 in this step leaves it as 1, while an idle -1 stays idle.
        // Nothing stops a timer here; the text functions decide when it no longer shows.
        if (h.time_timer >= 0) ++h.time_timer;
        if (h.gap_timer >= 0) ++h.gap_timer;
        if (h.finish_timer >= 0) ++h.finish_timer;
    }
    // 11. The run log.
    if (const std::uint64_t period = run_log_period(SDL_getenv("KELV_RUN_LOG"));
        period >= 1 && static_cast<std::uint64_t>(step_count) % period == 0)
        for (std::size_t c = 0; c < 2 && c < cars.size(); ++c)
            torv::log_message(LogLevel::Info, kSplitRunLog, step_count, c, static_cast<double>(cars[c].distance),
                              static_cast<double>(cars[c].speed * 3.6f), cars[c].gear, flow.lap_shown(c),
                              flow.place(c));
    // 12. Recording.
    if (frames.size() < kMaxSplitFrames) {
        // Capacity doubles up to the limit and not beyond. Once the limit is reached the race goes
        // on unrecorded, so a replay covers the run only up to there.
        if (frames.size() == frames.capacity()) frames.reserve(std::min(frames.capacity() * 2, kMaxSplitFrames));
        frames.emplace_back(cars.begin(), cars.end());
    }
    // 13.
    hear(cars, true);
}

// Live and replay steps both come through here, so cameras and gear flash behave alike in both.
void SplitRace::step_half(std::size_t half, const race::CarState& state) {
    Half& h = halves[half];
    step_cameras(half, state);
    // A new gear counts only once clutch_engaged is 1; until then last_gear keeps the old one. The
    // flash then falls from 1 to 0 in nine steps, 0.15 s, and max catches what rounding would
    // carry below 0.
    if (state.clutch_engaged == 1 && state.gear != h.last_gear) {
        h.gear_flash = 1;
        h.last_gear = state.gear;
    } else {
        h.gear_flash = std::max(h.gear_flash - 1.0f / 9.0f, 0.0f);
    }
}

void SplitRace::start_replay() {
    // With nothing recorded, or a replay already on, the call changes nothing. The test also
    // guarantees that frames[0] exists below.
    if (frames.empty() || replay) return;
    replay = true;
    replay_ended = false;
    replay_index = 0;
    // Keeps half_pose from blending the last live states into the first recorded frame.
    states_before.clear();
    if (audio::RaceSound* sound = world->sound()) sound->replay();
    world->clear_effects();
    for (std::size_t h = 0; h < 2 && h < frames[0].size(); ++h) {
        halves[h].drive_camera.reset(frames[0][h]);
        halves[h].replay_camera = {};
        halves[h].shot = false;
        begin_start_camera(h, true);
    }
}

void SplitRace::hear(std::span<const race::CarState> states, bool live) {
    // A replay without split draws only the view of player 1, so it is heard from there alone.
    const std::size_t views = replay && !setup.split ? 1 : 2;
    std::array<audio::SoundListener, 2> listeners{};
    std::size_t n = 0;
    for (std::size_t h = 0; h < views && h < states.size(); ++h) {
        const race::ViewPose pose = pose_of(h, states);
        audio::SoundListener& l = listeners[n++];
        l.position = {pose.eye.x, pose.eye.y, pose.eye.z};
        l.velocity = states[h].velocity;
        // The view matrix holds the camera's right, up and backward axes, hence the minus signs
        // for forward.
        l.right = {pose.view.at(0, 0), pose.view.at(0, 1), pose.view.at(0, 2)};
        l.up = {pose.view.at(1, 0), pose.view.at(1, 1), pose.view.at(1, 2)};
        l.forward = {-pose.view.at(2, 0), -pose.view.at(2, 1), -pose.view.at(2, 2)};
        l.kind = static_cast<audio::SoundListener::Kind>(
            listener_kind(pose.inside, replay || halves[h].start_camera.runs(), halves[h].view));
    }
    world->present(states, std::span<const audio::SoundListener>(listeners.data(), n), live);
}

} // namespace kelv

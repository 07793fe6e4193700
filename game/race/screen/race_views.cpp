// The race's views: the view cycle, the watched and replayed cars, the camera order of the
// drawn pose with its lens, the TV camera's step with its fade and lens log, and the replay
// controls' captions and music clock.

#include "game/race/screen/race_views.h"

#include "game/race/screen/race_run.h"

#include "engine/base/frame_clock.h"
#include "engine/base/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace kelv {

using torv::LogLevel;
using torv::render::Vec3;

namespace {

bool license_sequence(const std::string& sequence) { return sequence == "license" || sequence == "license_race"; }

constexpr float kWiden = 1.4556166f;
constexpr float kForelapWiden = 10.0f / 7.0f;

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 scaled(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }

Vec3 position_of(const race::CarState& car) { return {car.position[0], car.position[1], car.position[2]}; }

// Looks from `eye` at `target` with `up`; when the three give no frame the pose's axes stay
// and only the eye moves.
void look_from(race::ViewPose& pose, Vec3 eye, Vec3 target, Vec3 up) {
    const auto keep_axes = [&] {
        const torv::render::Mat4& m = pose.view;
        race::set_view(pose, eye, {m.at(0, 0), m.at(0, 1), m.at(0, 2)}, {m.at(1, 0), m.at(1, 1), m.at(1, 2)},
                       {-m.at(2, 0), -m.at(2, 1), -m.at(2, 2)});
    };
    const Vec3 f = sub(target, eye);
    const float fl = length(f);
    if (!(fl > 0) || !std::isfinite(fl)) return keep_axes();
    const Vec3 forward = scaled(f, 1.0f / fl);
    const Vec3 r = cross(forward, up);
    const float rl = length(r);
    if (!(rl > 0) || !std::isfinite(rl)) return keep_axes();
    const Vec3 right = scaled(r, 1.0f / rl);
    race::set_view(pose, eye, right, cross(right, forward), forward);
}

bool without_rail(const RaceWorld& w) { return !w.rail_line && !w.rail_line_task.valid(); }

} // namespace

torv::render::Mat4 body_of(const RaceWorld& world, std::size_t car, const race::CarState& state) {
    if (car < world.cars.size() && world.cars[car]) return world.cars[car]->body_matrix(state);
    torv::render::Mat4 body;
    body[12] = state.position[0];
    body[13] = state.position[1];
    body[14] = state.position[2];
    return body;
}

std::span<const race::CameraMount> mounts_of(const RaceWorld& world, std::size_t car) {
    if (car < world.cars.size() && world.cars[car]) return world.cars[car]->camera_mounts;
    return {};
}

course::Runway::Place first_start_place(const course::Runway& runway) {
    course::Runway::Place place{};
    if (runway.places.empty()) return place;
    place = runway.places.front();
    float height = 0;
    if (runway.height_at(place.x, place.z, place.y + 50, height)) place.y = height;
    return place;
}

int listener_kind(bool cockpit, bool start_or_replay, std::int32_t view) {
    if (cockpit) return 0;
    if (start_or_replay) return 2;
    return view == 1 || view == 101 ? 1 : 2;
}

std::optional<Vec3> frame_position(std::span<const std::vector<race::CarState>> frames, std::size_t frame_index,
                                   std::size_t car, float seconds) {
    const float t = std::max(seconds, 0.0f);
    if (!(t < 1e9f)) return std::nullopt;
    const std::size_t at = frame_index + static_cast<std::size_t>(std::trunc(t * 60.0f));
    if (at >= frames.size() || car >= frames[at].size()) return std::nullopt;
    return position_of(frames[at][car]);
}

// The long and short view cycles.
std::vector<std::int32_t> view_cycle(bool all_views, bool shots) {
    if (!all_views) return {0, 1, 6};
    std::vector<std::int32_t> cycle{0, 100, 5, 1, 101, 6};
    if (shots) cycle.push_back(-1);
    return cycle;
}

float convert_fov(float fov, float k) { return 2.0f * std::atan(std::tan(fov / 2.0f) * k); }

void adjust_lens(race::ViewPose& pose, bool forelap) {
    if (forelap) {
        pose.fov = convert_fov(pose.fov, kForelapWiden);
        return;
    }
    if (!pose.fixed_near) pose.near = 0.07002083f / std::max(std::tan(pose.fov / 2.0f), 0.0001f);
    pose.fov = convert_fov(pose.fov, kWiden);
}

std::uint64_t lens_log_period(const char* text) { return run_log_period(text); }

void Race::next_view() {
    if (bvex_mode) {
        view = view == -1 ? 0 : -1;
    } else {
        const std::vector<std::int32_t> cycle = view_cycle(all_views, !replay_script.records.empty());
        std::size_t at = cycle.size();
        for (std::size_t i = 0; i < cycle.size(); ++i)
            if (cycle[i] == view) at = i;
        view = at == cycle.size() ? cycle.front() : cycle[(at + 1) % cycle.size()];
    }
    if (view == -1) replay_camera.shot = nullptr;
    view_cut = true;
}

void Race::select_car(int direction) {
    const std::vector<std::uint64_t>& order = flow.order;
    if (order.empty()) return;
    std::size_t at = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == bvex_focus) at = i;
    const std::size_t next = direction >= 1 ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    if (order[next] == bvex_focus) return;
    bvex_focus = order[next];
    result_ms = -1;
    result_note.clear();
    since_end = -1;
    split_since = -1;
    focus_since = bvex_mode && !replaying && !standing ? 0 : -1;
    const auto cars = world->simulation->cars();
    if (bvex_focus < cars.size()) drive_camera.reset(cars[bvex_focus]);
    replay_camera.shot = nullptr;
    cars_before.clear();
}

void Race::select_replay_car(std::span<const race::CarState> cars, int direction) {
    if (cars.size() < 2) return;
    const float lap = world->lap_length();
    std::vector<float> progress(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        const float laps = static_cast<float>(i < flow.cars.size() ? flow.cars[i].laps : 0);
        progress[i] = std::fma(laps, lap, cars[i].distance);
    }
    std::vector<std::size_t> order(cars.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return progress[a] > progress[b]; });
    const std::size_t current = replaying || demo ? focus_car : bvex_mode ? static_cast<std::size_t>(bvex_focus) : 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == current) at = i;
    const std::size_t next = direction >= 1 ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    focus_car = order[next];
    drive_camera.reset(cars[focus_car]);
    drive_camera_before = drive_camera;
    replay_camera.shot = nullptr;
    view_cut = true;
}

std::size_t Race::focus() const {
    const std::size_t count = world->cars.size();
    std::size_t car = 0;
    if (replaying || demo) car = focus_car;
    else if (bvex_mode && !standing) car = static_cast<std::size_t>(bvex_focus);
    return car < count ? car : 0;
}

std::size_t Race::display_car() const {
    if (!bvex_mode || replaying || standing || world->cars.empty()) return 0;
    const std::size_t car = demo ? focus_car : static_cast<std::size_t>(bvex_focus);
    return std::min(car, world->cars.size() - 1);
}

race::ViewPose Race::current_pose(std::span<const race::CarState> cars, bool look_back) const {
    race::ViewPose pose;
    if (cars.empty()) return pose;
    std::size_t car = focus();
    if (car >= cars.size()) car = 0;
    const race::CarState& state = cars[car];
    const torv::render::Mat4 body = body_of(*world, car, state);
    const bool shown = replaying || demo.has_value();
    const bool dive = replay_view.style == race::ReplayStyle::dive;
    const bool onboard = shown && replay_view.onboard && !dive;
    std::int32_t kind = view;
    if (shown) kind = onboard ? replay_view.mount() : -1;
    else if (standing) kind = page_run_on && page_state != 1 ? -1 : view;
    else if (opening_tv()) kind = -1;

    bool found = false;
    // 1. Scenic shots of a standing race.
    if (standing && !(page_run_on && page_state != 1) && scenic_camera.pose(pose)) {
        found = true;
        if (pose.depth_of_field) {
            const float depth = world->nearest_depth(car, state, pose.view) + 0.7f;
            pose.focus = std::max(std::clamp(depth, 0.001f, 100000.0f), race::least_focus(pose.fov * 57.29578f));
        }
    }
    // 2. The start camera.
    if (!found && !onboard && start_camera.runs()) found = start_camera.pose(pose, &body);
    // 3. The licence scene.
    if (!found && !replaying && !standing) found = world->license_camera(pose, previous_step);
    // 4. The licence finish and the failure orbit.
    if (!found && license_sequence(setup.sequence) && player_finished() && !replaying && !standing) {
        if (forelap_test && forelap_finish_camera.distance > 0) {
            found = forelap_finish_camera.pose(position_of(state), pose);
        } else if (test_failed) {
            race::ForelapFinishCamera orbit;
            orbit.distance = 4;
            orbit.elevation = 30;
            orbit.fov_degrees = 65;
            orbit.azimuth = orbit_degrees;
            found = orbit.pose(position_of(state), pose);
            if (found) pose.fov = 1.1344640f;
        }
    }
    // 5. The TV pose.
    if (!found && kind == -1 && view_shown) {
        pose = view_pose;
        found = true;
    }
    // 6. The pit camera.
    if (!found && !replaying && !standing) found = world->pit_camera(car, pose, previous_step);

    if (found) {
        adjust_lens(pose, forelap_test);
    } else {
        // 7. The drive camera.
        std::int32_t drive_kind = kind == -1 ? 1 : kind;
        bool back = look_back || setup.look_back;
        if (onboard) {
            back = replay_view.look_back();
            const auto mounts = mounts_of(*world, car);
            if (drive_kind != 1 &&
                (drive_kind < 0 || static_cast<std::size_t>(drive_kind) >= mounts.size() || mounts[drive_kind].flags == 0))
                drive_kind = 0;
        }
        pose = drive_camera.pose(state, body, mounts_of(*world, car), drive_kind, back);
        if (drive_kind != 0 && drive_kind != 1 && drive_kind != 100 && drive_kind != 101 && !forelap_test)
            pose.fov = convert_fov(pose.fov, kWiden);
    }
    if (setup.eye) {
        const auto& e = *setup.eye;
        const Vec3 eye{e[0], e[1], e[2]};
        look_from(pose, eye, {e[3], e[4], e[5]}, {e[6], e[7], e[8]});
    }
    return pose;
}

void Race::step_tv(const race::CarState& car, std::size_t car_index) {
    const RaceWorld& w = *world;
    const torv::render::Mat4 body = body_of(w, car_index, car);
    const auto depth = [&](const torv::render::Mat4& view) { return w.nearest_depth(car_index, car, view); };
    const bool shown = replay_camera.pose(replay_script, car, body, view_pose, depth);
    view_shown = shown;
    if (replay_camera.shot_began || view_shown != view_shown_before) view_cut = true;
    if (replay_camera.shot_began && replay_camera.cut_dissolve > 0)
        if (const long n = std::lround(static_cast<double>(replay_camera.cut_dissolve) * 60); n > 0) {
            dissolve_pending = true;
            dissolve_steps = dissolve_left = static_cast<std::int32_t>(std::min<long>(n, INT32_MAX));
        }
    if (dissolve_left > 0 && !dissolve_pending) --dissolve_left;
    if (dissolve_left == 0) dissolve_steps = 0;
    const std::uint64_t every = lens_log_period(std::getenv("KELV_LENS_LOG"));
    if (every < 1 || !view_shown) return;
    ++tv_steps;
    if (tv_steps % every != 0) return;
    const double record = replay_camera.shot ? static_cast<double>(replay_camera.shot->start) : -1.0;
    torv::log_message(LogLevel::Info,
                      "Drive: lens at d %.1f: %.2f degrees, eye (%.1f, %.1f, %.1f), car (%.1f, %.1f), focus %.2f f/%.1f%s%s, record %.1f",
                      static_cast<double>(car.distance), static_cast<double>(view_pose.fov * 57.29578f),
                      static_cast<double>(view_pose.eye.x), static_cast<double>(view_pose.eye.y),
                      static_cast<double>(view_pose.eye.z), static_cast<double>(car.position[0]),
                      static_cast<double>(car.position[2]), static_cast<double>(view_pose.focus),
                      static_cast<double>(view_pose.f_number), view_pose.depth_of_field ? " dof" : "",
                      view_pose.haze ? " haze" : "", record);
}

void Race::step_view(std::span<const race::CarState> cars) {
    const float step = replay_view.fast ? 1.0f / 240.0f : 1.0f / 60.0f;
    replay_seconds += step;
    if (caption_age >= 0) caption_age += step;
    const race::ReplayViewResult answer = replay_view.step(replay_pad);
    replay_pad = {};
    if (answer.style_changed) {
        static const char* const kStyles[] = {"ReplayModeNormalDisplay", "ReplayModeNormal", "ReplayModeDive"};
        caption = kStyles[std::min<std::size_t>(static_cast<std::size_t>(replay_view.style), 2)];
        caption_age = 0;
    }
    if (answer.fast_toggled) {
        caption = replay_view.fast ? "ReplayModeAccelerate" : "ReplayModeNormalSpeed";
        caption_age = 0;
    }
    if (answer.music_toggled) {
        music_off = !music_off;
        if (audio::RaceSound* sound = world->sound()) sound->set_music_on(!music_off);
        caption = music_off ? "ReplayModeBGMOff" : "ReplayModeBGMOn";
        caption_age = 0;
    }
    if (answer.car_step != 0 && cars.size() >= 2) select_replay_car(cars, answer.car_step);
    replay_camera.zoom = replay_view.zoom();
    const bool dive = replay_view.style == race::ReplayStyle::dive;
    if (answer.style_changed || answer.view_changed) view_cut = true;
    if (answer.style_changed || (answer.view_changed && !replay_view.onboard && !dive)) replay_camera.shot = nullptr;
    // The music clock.
    audio::RaceSound* sound = world->sound();
    const std::string song = sound ? sound->music_path() : std::string();
    if (sound && !song.empty() && song != song_name) {
        song_name = song;
        const RaceWorld::MusicMarkers markers = world->music_markers(song);
        song_markers.times = markers.times;
        song_markers.length = markers.length;
        music_length = markers.length;
        music_time = music_time_before = 0;
    } else {
        music_time_before = music_time;
    }
    if (!music_off) {
        music_time += step;
        if (music_length > 0 && music_time >= music_length) music_time -= music_length;
    }
    if (!answer.style_changed) {
        cut_request = answer.dive_cue;
    } else {
        cut_request = answer.dive_cue || dive;
        if (dive) begin_dive();
    }
}

void Race::begin_dive() {
    if (!dive_tried) {
        dive_tried = true;
        dive_loaded = world->load_dive(dive_director);
    }
    dive_seed = static_cast<std::uint32_t>((torv::frame_clock::now_ns() >> 10) | 1);
    dive_director.reset(dive_seed, focus());
    dive_clock.seconds = 8.0f;
    cut_request = true;
    if (music_off) {
        music_off = false;
        if (audio::RaceSound* sound = world->sound()) sound->set_music_on(true);
    }
}

void Race::begin_replay_view() {
    replay_view.begin(static_cast<race::ReplayStyle>(std::clamp(replay_view_mode, 0, 2)), false);
    if (replay_view.style == race::ReplayStyle::dive) begin_dive();
    focus_car = 0;
    replay_pad = {};
    // The sound's music follows the switch: a replay begun with it off turns the music on.
    if (music_off)
        if (audio::RaceSound* sound = world->sound()) sound->set_music_on(true);
    music_off = false;
    caption_age = -1;
    replay_seconds = 0;
    replay_camera.zoom = 1;
}

void Race::step_dive(std::span<const race::CarState> cars) {
    song_markers.length = std::max(music_length, 0.0f);
    const bool clock_cut =
        dive_clock.step(song_markers.next(music_time), song_markers.passed(music_time_before, music_time));
    race::DiveDirector::World view = world->dive_world(cars, replay_script);
    if (replaying)
        view.ahead = [this](std::size_t car, float seconds) { return frame_position(frames, frame_index, car, seconds); };
    const std::size_t before = dive_director.focus_car();
    race::ViewPose pose;
    view_shown = dive_director.step(view, clock_cut || cut_request, dive_clock.seconds, pose);
    cut_request = false;
    if (view_shown) {
        pose.fov = convert_fov(pose.fov, 0.6869941f);
        view_pose = pose;
    }
    const std::size_t now = dive_director.focus_car();
    if (now != before) {
        view_cut = true;
        if (now != focus_car && now < cars.size()) {
            focus_car = now;
            drive_camera.reset(cars[now]);
            drive_camera_before = drive_camera;
        }
    }
    if (dissolve_left > 0 && !dissolve_pending) --dissolve_left;
    if (dissolve_left == 0) dissolve_steps = 0;
}

void Race::step_cameras(std::span<const race::CarState> cars) {
    if ((view == -1 || opening_shots) && !cars.empty()) {
        const std::size_t car = focus() < cars.size() ? focus() : 0;
        step_tv(cars[car], car);
    }
    hear(cars, true);
}

void Race::replay_cameras(std::span<const race::CarState> frame, std::size_t car) {
    if (replay_view.style == race::ReplayStyle::dive && dive_loaded && !start_camera.runs()) step_dive(frame);
    else step_tv(frame[car], car);
    if (!replay_from_stand) hear(frame, false);
}

void Race::hear(std::span<const race::CarState> cars, bool flag) {
    if (cars.empty()) return;
    const race::ViewPose pose = current_pose(cars, false);
    std::size_t car = replaying || demo ? focus_car : 0;
    if (car >= cars.size()) car = 0;
    audio::SoundListener listener;
    listener.position = {pose.eye.x, pose.eye.y, pose.eye.z};
    listener.velocity = cars[car].velocity;
    listener.forward = {-pose.view.at(2, 0), -pose.view.at(2, 1), -pose.view.at(2, 2)};
    listener.up = {pose.view.at(1, 0), pose.view.at(1, 1), pose.view.at(1, 2)};
    listener.right = {pose.view.at(0, 0), pose.view.at(0, 1), pose.view.at(0, 2)};
    const int kind = listener_kind(pose.inside, start_camera.runs() || replaying, view);
    listener.kind = static_cast<audio::SoundListener::Kind>(kind);
    // A saved replay's recording, simulated beside it, is heard in its place.
    const sim::Session* recording = replaying && recorded ? &recorded->session() : nullptr;
    world->present(cars, &listener, static_cast<int>(car), flag, recording);
}

bool Race::opening_tv() const {
    const auto sim_cars = world->simulation->cars();
    const bool rolling = !replaying && !standing && flow.since_go < 0 && in_rolling_start() && setup.skip <= 0;
    if (rolling && world->session && without_rail(*world))
        return world->session->held_to_pace(0);
    if (!(setup.rolling_speed > 0) || setup.rolling_style == 3) return false;
    const float lap = world->lap_length();
    float distance = -1;
    if (rolling && lap > 0 && !sim_cars.empty()) {
        const race::CarState& c = sim_cars[0];
        distance = c.distance > lap / 2 || c.crossings < 0 ? lap - c.distance : 0.0f;
    }
    return distance > 3 * setup.rolling_speed;
}

bool Race::finish_view() const {
    return forelap_test && forelap_finish_camera.distance > 0 && license_sequence(setup.sequence) && player_finished() &&
           !replaying && !standing;
}

std::optional<int> Race::stereo_seat() const {
    if (replaying || demo || standing || bvex_mode || start_camera.runs() || opening_tv() || finish_view() ||
        view == -1)
        return std::nullopt;
    race::ViewPose pose;
    if (world->pit_camera(focus(), pose, previous_step)) return std::nullopt;
    if (view == 0 || view == 100) return 0;
    if (view == 1 || view == 101) return 2;
    return 1;
}

} // namespace kelv

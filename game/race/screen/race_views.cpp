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

// Both factors scale the tangent of half the field of view in convert_fov, not the angle itself,
// so they are not plain ratios of degrees.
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
    // The view matrix holds right, up and backward in its first three rows, so the third is
    // negated to get forward back.
    const auto keep_axes = [&] {
        const torv::render::Mat4& m = pose.view;
        race::set_view(pose, eye, {m.at(0, 0), m.at(0, 1), m.at(0, 2)}, {m.at(1, 0), m.at(1, 1), m.at(1, 2)},
                       {-m.at(2, 0), -m.at(2, 1), -m.at(2, 2)});
    };
    const Vec3 f = sub(target, eye);
    const float fl = length(f);
    // Written as a negated test so that NaN fails it as well as zero. An eye that sits on its
    // target gives no direction to divide out.
    if (!(fl > 0) || !std::isfinite(fl)) return keep_axes();
    const Vec3 forward = scaled(f, 1.0f / fl);
    // This product is zero when `up` runs along the line of sight, which is the second case that
    // keeps the old axes.
    const Vec3 r = cross(forward, up);
    const float rl = length(r);
    if (!(rl > 0) || !std::isfinite(rl)) return keep_axes();
    const Vec3 right = scaled(r, 1.0f / rl);
    // The up axis is worked out anew from right and forward, so the caller's `up` may lean and the
    // frame still comes out square.
    race::set_view(pose, eye, right, cross(right, forward), forward);
}

} // namespace

// An index past the world's cars, or an empty slot, still gives a usable matrix: a default one
// with only the car's position written in.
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

// An empty runway gives a zeroed place. Otherwise the ground is looked for from 50 above the
// stored height, and the stored height stays when none is found.
course::Runway::Place first_start_place(const course::Runway& runway) {
    course::Runway::Place place{};
    if (runway.places.empty()) return place;
    place = runway.places.front();
    float height = 0;
    if (runway.height_at(place.x, place.z, place.y + 50, height)) place.y = height;
    return place;
}

// The cockpit is tested first, so it wins even in a replay or under the start camera. The result
// is cast straight to SoundListener::Kind in hear, so the numbers must match that enum.
int listener_kind(bool cockpit, bool start_or_replay, std::int32_t view) {
    if (cockpit) return 0;
    if (start_or_replay) return 2;
    return view == 1 || view == 101 ? 1 : 2;
}

std::optional<Vec3> frame_position(std::span<const std::vector<race::CarState>> frames, std::size_t frame_index,
                                   std::size_t car, float seconds) {
    // Negative times count as now. NaN passes through std::max and then fails the comparison
    // below, which also keeps the conversion to an index in range. With frame_index 100 and 0.5
    // seconds, the frame read is 100 + 30 = 130, and a frame past the end of the recording gives
    // no position.
    const float t = std::max(seconds, 0.0f);
    if (!(t < 1e9f)) return std::nullopt;
    const std::size_t at = frame_index + static_cast<std::size_t>(std::trunc(t * 60.0f));
    if (at >= frames.size() || car >= frames[at].size()) return std::nullopt;
    return position_of(frames[at][car]);
}

// The long and short view cycles.
std::vector<std::int32_t> view_cycle(bool all_views, bool shots) {
    // View -1 is the TV view. It joins only the long cycle, and only when there are replay shots
    // to show.
    if (!all_views) return {0, 1, 6};
    std::vector<std::int32_t> cycle{0, 100, 5, 1, 101, 6};
    if (shots) cycle.push_back(-1);
    return cycle;
}

// Scales the picture's half width at unit distance and turns it back into an angle. For 60 degrees
// and kWiden, tan 30 = 0.577 becomes 0.840, which gives about 80.1 degrees. Angles are in radians,
// and a factor of 1 changes nothing.
float convert_fov(float fov, float k) { return 2.0f * std::atan(std::tan(fov / 2.0f) * k); }

void adjust_lens(race::ViewPose& pose, bool forelap) {
    if (forelap) {
        pose.fov = convert_fov(pose.fov, kForelapWiden);
        return;
    }
    // The near plane is taken from the angle before it is widened, so this must come ahead of the
    // conversion below. At 60 degrees it is 0.0700 / 0.577, about 0.121. The lower bound on the
    // tangent keeps a tiny angle from dividing by zero.
    if (!pose.fixed_near) pose.near = 0.07002083f / std::max(std::tan(pose.fov / 2.0f), 0.0001f);
    pose.fov = convert_fov(pose.fov, kWiden);
}

std::uint64_t lens_log_period(const char* text) { return run_log_period(text); }

void Race::next_view() {
    if (bvex_mode) {
        view = view == -1 ? 0 : -1;
    } else {
        const std::vector<std::int32_t> cycle =
            view_cycle(director.all_views_, !cameras.replay_script_.records.empty());
        // The cycle's size stands for "not found". A view that the present cycle lacks, such as
        // 100 in the short one, then restarts at the first entry; otherwise 6 is followed by -1 or
        // wraps to 0.
        std::size_t at = cycle.size();
        for (std::size_t i = 0; i < cycle.size(); ++i)
            if (cycle[i] == view) at = i;
        view = at == cycle.size() ? cycle.front() : cycle[(at + 1) % cycle.size()];
    }
    // Dropping the held shot keeps the TV view from resuming one left from an earlier visit.
    if (view == -1) cameras.replay_camera_.shot = nullptr;
    cameras.view_cut_ = true;
}

// Steps the followed car through flow.order, wrapping at both ends. With order 4, 2, 7 and car 2
// followed, direction 1 gives 7 and 0 or less gives 4. A followed car that is not in the order
// counts as the first entry.
void Race::select_car(int direction) {
    const std::vector<std::uint64_t>& order = flow.order;
    if (order.empty()) return;
    std::size_t at = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == bvex_recorder.focus_) at = i;
    const std::size_t next = direction >= 1 ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    // With a single car the step lands on itself, and returning here leaves its result display and
    // cameras undisturbed.
    if (order[next] == bvex_recorder.focus_) return;
    bvex_recorder.focus_ = order[next];
    // These values belong to the car just left, so they go back to their idle -1 or empty state
    // before the new car is shown.
    results.result_ms_ = -1;
    results.result_note_.clear();
    results.since_end_ = -1;
    results.split_since_ = -1;
    results.focus_since_ = bvex_mode && !replaying && !standing ? 0 : -1;
    const auto cars = world->simulation->cars();
    if (bvex_recorder.focus_ < cars.size()) cameras.drive_camera_.reset(cars[bvex_recorder.focus_]);
    cameras.replay_camera_.shot = nullptr;
    cameras.cars_before_.clear();
}

// Ranks the cars by distance covered and moves along that ranking, so direction 1 goes to the next
// car behind and the last wraps to the leader. The ranking is rebuilt at each call because places
// change between presses.
void Race::select_replay_car(std::span<const race::CarState> cars, int direction) {
    if (cars.size() < 2) return;
    const float lap = world->lap_length();
    std::vector<float> progress(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        const float laps = static_cast<float>(i < flow.cars.size() ? flow.cars[i].laps : 0);
        // Whole laps are added so that a car early in its lap still ranks ahead of one a lap down.
        // With a lap of 4000, 2 laps and 500 make 8500, against 7900 for 1 lap and 3900.
        progress[i] = std::fma(laps, lap, cars[i].distance);
    }
    std::vector<std::size_t> order(cars.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort leaves level cars in index order, so repeated presses on a grid of equal
    // distances still visit each one.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return progress[a] > progress[b]; });
    const std::size_t current = replaying || demo.run_ ? director.focus_car_
                                : bvex_mode            ? static_cast<std::size_t>(bvex_recorder.focus_)
                                                       : 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == current) at = i;
    const std::size_t next = direction >= 1 ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    director.focus_car_ = order[next];
    cameras.drive_camera_.reset(cars[director.focus_car_]);
    // Both copies are set to the new car, so no movement from the old car's position remains
    // between them.
    cameras.drive_camera_before_ = cameras.drive_camera_;
    cameras.replay_camera_.shot = nullptr;
    cameras.view_cut_ = true;
}

// An index outside the world's cars becomes 0, and so does an empty world. Callers therefore still
// have to check that there is a car to read.
std::size_t Race::focus() const {
    const std::size_t count = world->cars.size();
    std::size_t car = 0;
    if (replaying || demo.run_)
        car = director.focus_car_;
    else if (bvex_mode && !standing)
        car = static_cast<std::size_t>(bvex_recorder.focus_);
    return car < count ? car : 0;
}

// Unlike focus, an index too high is held to the last car here, and a replay gives car 0 whichever
// car it is watching.
std::size_t Race::display_car() const {
    if (!bvex_mode || replaying || standing || world->cars.empty()) return 0;
    const std::size_t car = demo.run_ ? director.focus_car_ : static_cast<std::size_t>(bvex_recorder.focus_);
    return std::min(car, world->cars.size() - 1);
}

// Asks the camera sources in a fixed order and keeps the first that answers, so moving a block
// changes which camera wins. It changes no race state: the TV and dive pose must already have been
// stored by step_tv or step_dive in this step.
race::ViewPose Race::current_pose(std::span<const race::CarState> cars, bool look_back) const {
    race::ViewPose pose;
    if (cars.empty()) return pose;
    std::size_t car = focus();
    if (car >= cars.size()) car = 0;
    const race::CarState& state = cars[car];
    const torv::render::Mat4 body = body_of(*world, car, state);
    const bool shown = replaying || demo.run_.has_value();
    const bool dive = director.replay_view_.style == race::ReplayStyle::dive;
    // The dive style picks its own cameras, so an onboard choice left in the replay view is
    // ignored while it runs.
    const bool onboard = shown && director.replay_view_.onboard && !dive;
    std::int32_t kind = view;
    if (shown)
        kind = onboard ? director.replay_view_.mount() : -1;
    else if (standing)
        kind = license.page_run_on_ && license.page_state_ != 1 ? -1 : view;
    else if (opening_tv()) kind = -1;

    bool found = false;
    // 1. Scenic shots of a standing race.
    if (standing && !(license.page_run_on_ && license.page_state_ != 1) && cameras.scenic_camera_.pose(pose)) {
        found = true;
        if (pose.depth_of_field) {
            // Focus falls 0.7 beyond the car's nearest depth, but no closer than the least focus
            // for this lens. The factor 57.29578 turns radians into the degrees that least_focus
            // is given.
            const float depth = world->nearest_depth(car, state, pose.view) + 0.7f;
            pose.focus = std::max(std::clamp(depth, 0.001f, 100000.0f), race::least_focus(pose.fov * 57.29578f));
        }
    }
    // 2. The start camera.
    if (!found && !onboard && cameras.start_camera_.runs()) found = cameras.start_camera_.pose(pose, &body);
    // 3. The licence scene.
    if (!found && !replaying && !standing) found = world->license_camera(pose, cameras.previous_step_);
    // 4. The licence finish and the failure orbit.
    if (!found && license_sequence(setup.sequence) && player_finished() && !replaying && !standing) {
        if (license.forelap_test_ && cameras.forelap_finish_camera_.distance > 0) {
            found = cameras.forelap_finish_camera_.pose(position_of(state), pose);
        } else if (license.test_failed_) {
            race::ForelapFinishCamera orbit;
            orbit.distance = 4;
            orbit.elevation = 30;
            orbit.fov_degrees = 65;
            orbit.azimuth = cameras.orbit_degrees_;
            found = orbit.pose(position_of(state), pose);
            // The orbit's angle is set again in radians: 65 degrees is 1.134464.
            if (found) pose.fov = 1.1344640f;
        }
    }
    // 5. The TV pose.
    if (!found && kind == -1 && cameras.view_shown_) {
        // When no TV pose is shown, kind stays -1 and the search goes on to the drive camera,
        // which then uses view 1.
        pose = cameras.view_pose_;
        found = true;
    }
    // 6. The pit camera.
    if (!found && !replaying && !standing) found = world->pit_camera(car, pose, cameras.previous_step_);

    if (found) {
        // Poses from the sources above get the full lens change here, once. The drive camera's own
        // poses are widened separately below, and only for views other than 0, 1, 100 and 101.
        adjust_lens(pose, license.forelap_test_);
    } else {
        // 7. The drive camera.
        std::int32_t drive_kind = kind == -1 ? 1 : kind;
        bool back = look_back || setup.look_back;
        if (onboard) {
            // On board, the replay view's look-back replaces both the argument and the setup's. A
            // mount that is negative, out of range or has no flags falls back to 0, while 1 is
            // accepted without a mount.
            back = director.replay_view_.look_back();
            const auto mounts = mounts_of(*world, car);
            if (drive_kind != 1 &&
                (drive_kind < 0 || static_cast<std::size_t>(drive_kind) >= mounts.size() || mounts[drive_kind].flags == 0))
                drive_kind = 0;
        }
        pose = cameras.drive_camera_.pose(state, body, mounts_of(*world, car), drive_kind, back);
        if (drive_kind != 0 && drive_kind != 1 && drive_kind != 100 && drive_kind != 101 && !license.forelap_test_)
            pose.fov = convert_fov(pose.fov, kWiden);
    }
    // The nine numbers are eye, target and up. They are applied last, so they override the place
    // and direction of any camera but keep its lens.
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
    const bool shown = cameras.replay_camera_.pose(cameras.replay_script_, car, body, cameras.view_pose_, depth);
    cameras.view_shown_ = shown;
    // A cut is marked when a shot begins and also when the TV view appears or goes away, since the
    // picture jumps in each case.
    if (cameras.replay_camera_.shot_began || cameras.view_shown_ != cameras.view_shown_before_)
        cameras.view_cut_ = true;
    // The dissolve is given in seconds and counted in steps of 1/60: 0.5 becomes 30. Anything
    // under 1/120 second rounds to 0 and starts none.
    if (cameras.replay_camera_.shot_began && cameras.replay_camera_.cut_dissolve > 0)
        if (const long n = std::lround(static_cast<double>(cameras.replay_camera_.cut_dissolve) * 60); n > 0)
            cameras.start_dissolve(n);
    cameras.count_dissolve();
    const std::uint64_t every = lens_log_period(std::getenv("KELV_LENS_LOG"));
    // Returning on a period of 0 also protects the remainder below. Only steps with the TV view
    // shown are counted, so a period of 60 logs every sixtieth shown step.
    if (every < 1 || !cameras.view_shown_) return;
    ++cameras.tv_steps_;
    if (cameras.tv_steps_ % every != 0) return;
    const double record = cameras.replay_camera_.shot ? static_cast<double>(cameras.replay_camera_.shot->start) : -1.0;
    torv::log_message(LogLevel::Info,
                      "Drive: lens at d %.1f: %.2f degrees, eye (%.1f, %.1f, %.1f), car (%.1f, %.1f), focus %.2f "
                      "f/%.1f%s%s, record %.1f",
                      static_cast<double>(car.distance), static_cast<double>(cameras.view_pose_.fov * 57.29578f),
                      static_cast<double>(cameras.view_pose_.eye.x), static_cast<double>(cameras.view_pose_.eye.y),
                      static_cast<double>(cameras.view_pose_.eye.z), static_cast<double>(car.position[0]),
                      static_cast<double>(car.position[2]), static_cast<double>(cameras.view_pose_.focus),
                      static_cast<double>(cameras.view_pose_.f_number), cameras.view_pose_.depth_of_field ? " dof" : "",
                      cameras.view_pose_.haze ? " haze" : "", record);
}

void Race::step_view(std::span<const race::CarState> cars) {
    // In fast mode each call counts a quarter of the usual time, so four calls add up to one
    // normal step of 1/60 second.
    const float step = director.replay_view_.fast ? 1.0f / 240.0f : 1.0f / 60.0f;
    director.replay_seconds_ += step;
    if (director.caption_age_ >= 0) director.caption_age_ += step;
    const race::ReplayViewResult answer = director.replay_view_.step(director.replay_pad_);
    // The pad input is cleared once used, so one press is not acted on again at the next step.
    director.replay_pad_ = {};
    if (answer.style_changed) {
        static const char* const kStyles[] = {"ReplayModeNormalDisplay", "ReplayModeNormal", "ReplayModeDive"};
        director.caption_ = kStyles[std::min<std::size_t>(static_cast<std::size_t>(director.replay_view_.style), 2)];
        director.caption_age_ = 0;
    }
    if (answer.fast_toggled) {
        director.caption_ = director.replay_view_.fast ? "ReplayModeAccelerate" : "ReplayModeNormalSpeed";
        director.caption_age_ = 0;
    }
    if (answer.music_toggled) {
        director.music_off_ = !director.music_off_;
        if (audio::RaceSound* sound = world->sound()) sound->set_music_on(!director.music_off_);
        director.caption_ = director.music_off_ ? "ReplayModeBGMOff" : "ReplayModeBGMOn";
        director.caption_age_ = 0;
    }
    if (answer.car_step != 0 && cars.size() >= 2) select_replay_car(cars, answer.car_step);
    cameras.replay_camera_.zoom = director.replay_view_.zoom();
    const bool dive = director.replay_view_.style == race::ReplayStyle::dive;
    // A change of style or view is a cut. The held shot is dropped only on a style change or on
    // coming back from an onboard view to the TV cameras.
    if (answer.style_changed || answer.view_changed) cameras.view_cut_ = true;
    if (answer.style_changed || (answer.view_changed && !director.replay_view_.onboard && !dive))
        cameras.replay_camera_.shot = nullptr;
    // The music clock.
    audio::RaceSound* sound = world->sound();
    const std::string song = sound ? sound->music_path() : std::string();
    // A new song restarts the clock with both times at 0, so no marker of the old song counts as
    // passed. On other steps the old time is kept first, giving step_dive the interval to test.
    if (sound && !song.empty() && song != director.song_name_) {
        director.song_name_ = song;
        const RaceWorld::MusicMarkers markers = world->music_markers(song);
        director.song_markers_.times = markers.times;
        director.song_markers_.length = markers.length;
        director.music_length_ = markers.length;
        director.music_time_ = director.music_time_before_ = 0;
    } else {
        director.music_time_before_ = director.music_time_;
    }
    if (!director.music_off_) {
        director.music_time_ += step;
        // Wraps the clock as the song loops and keeps the remainder: at length 200, a time of
        // 200.01 becomes 0.01. An unknown length of 0 lets it run on.
        if (director.music_length_ > 0 && director.music_time_ >= director.music_length_)
            director.music_time_ -= director.music_length_;
    }
    if (!answer.style_changed) {
        director.cut_request_ = answer.dive_cue;
    } else {
        director.cut_request_ = answer.dive_cue || dive;
        if (dive) begin_dive();
    }
}

void Race::begin_dive() {
    // Loading is tried once only. If it fails, dive_loaded_ stays false and the camera steps use
    // the TV camera for this style.
    if (!director.dive_tried_) {
        director.dive_tried_ = true;
        director.dive_loaded_ = world->load_dive(director.dive_director_);
    }
    // Setting the lowest bit keeps the seed from being zero.
    director.dive_seed_ = static_cast<std::uint32_t>((torv::frame_clock::now_ns() >> 10) | 1);
    director.dive_director_.reset(director.dive_seed_, focus());
    director.dive_clock_.seconds = 8.0f;
    director.cut_request_ = true;
    // The dive cuts on song markers, and the music clock stands still while the music is off, so
    // entering the dive turns it back on.
    if (director.music_off_) {
        director.music_off_ = false;
        if (audio::RaceSound* sound = world->sound()) sound->set_music_on(true);
    }
}

void Race::begin_replay_view() {
    // A stored mode outside 0 to 2 is brought to the nearest end before the cast, so 5 starts as
    // style 2.
    director.replay_view_.begin(static_cast<race::ReplayStyle>(std::clamp(director.replay_view_mode_, 0, 2)), false);
    if (director.replay_view_.style == race::ReplayStyle::dive) begin_dive();
    director.focus_car_ = 0;
    director.replay_pad_ = {};
    // The sound's music follows the switch: a replay begun with it off turns the music on.
    if (director.music_off_)
        if (audio::RaceSound* sound = world->sound()) sound->set_music_on(true);
    director.music_off_ = false;
    // A negative age means no caption: step_view advances the age only from 0 upwards.
    director.caption_age_ = -1;
    director.replay_seconds_ = 0;
    cameras.replay_camera_.zoom = 1;
}

void Race::step_dive(std::span<const race::CarState> cars) {
    director.song_markers_.length = std::max(director.music_length_, 0.0f);
    // The clock is told both the next marker and whether one was passed since the last step, so
    // step_view must have moved the music time first.
    const bool clock_cut =
        director.dive_clock_.step(director.song_markers_.next(director.music_time_),
                                  director.song_markers_.passed(director.music_time_before_, director.music_time_));
    race::DiveDirector::World view = world->dive_world(cars, cameras.replay_script_);
    // Only a replay has later frames to read, so the look-ahead is supplied there alone.
    if (replaying)
        view.ahead = [this](std::size_t car, float seconds) { return frame_position(frames, frame_index, car, seconds); };
    const std::size_t before = director.dive_director_.focus_car();
    race::ViewPose pose;
    cameras.view_shown_ =
        director.dive_director_.step(view, clock_cut || director.cut_request_, director.dive_clock_.seconds, pose);
    director.cut_request_ = false;
    if (cameras.view_shown_) {
        // This factor is the inverse of kWiden (0.6869941 × 1.4556166 = 1), so the widening in
        // adjust_lens brings the picture back to the angle the director chose.
        pose.fov = convert_fov(pose.fov, 0.6869941f);
        cameras.view_pose_ = pose;
    }
    const std::size_t now = director.dive_director_.focus_car();
    if (now != before) {
        cameras.view_cut_ = true;
        // When the director moves to another car, the replay's focus and both drive cameras
        // follow, so leaving the dive carries on with the same car.
        if (now != director.focus_car_ && now < cars.size()) {
            director.focus_car_ = now;
            cameras.drive_camera_.reset(cars[now]);
            cameras.drive_camera_before_ = cameras.drive_camera_;
        }
    }
    cameras.count_dissolve();
}

void Race::step_cameras(std::span<const race::CarState> cars) {
    if (demo.run_ && !cars.empty()) {
        const std::size_t car = director.focus_car_ < cars.size() ? director.focus_car_ : 0;
        if (director.replay_view_.style == race::ReplayStyle::dive && director.dive_loaded_ &&
            !cameras.start_camera_.runs() && cameras.start_camera_.clip < 0)
            step_dive(cars);
        else
            step_tv(cars[car], car);
    } else if ((view == -1 || cameras.opening_shots_) && !cars.empty()) {
        const std::size_t car = focus() < cars.size() ? focus() : 0;
        step_tv(cars[car], car);
    }
    // Sound comes after the camera step because hear builds its listener from the pose just
    // stored.
    hear(cars, true);
}

// The caller must pass a car that lies within the frame, as step_tv indexes it directly.
void Race::replay_cameras(std::span<const race::CarState> frame, std::size_t car) {
    if (director.replay_view_.style == race::ReplayStyle::dive && director.dive_loaded_ &&
        !cameras.start_camera_.runs())
        step_dive(frame);
    else step_tv(frame[car], car);
    if (replay_from_stand) return;
    if (audio::RaceSound* sound = world->sound())
        sound->set_replay_duck(cameras.view_shown_ && !cameras.start_camera_.runs());
    hear(frame, false);
}

void Race::hear(std::span<const race::CarState> cars, bool flag) {
    if (cars.empty()) return;
    // Look-back is passed as false, so a glance behind does not swing the listener round.
    const race::ViewPose pose = current_pose(cars, false);
    std::size_t car = replaying || demo.run_ ? director.focus_car_ : 0;
    if (car >= cars.size()) car = 0;
    audio::SoundListener listener;
    listener.position = {pose.eye.x, pose.eye.y, pose.eye.z};
    listener.velocity = cars[car].velocity;
    listener.forward = {-pose.view.at(2, 0), -pose.view.at(2, 1), -pose.view.at(2, 2)};
    listener.up = {pose.view.at(1, 0), pose.view.at(1, 1), pose.view.at(1, 2)};
    listener.right = {pose.view.at(0, 0), pose.view.at(0, 1), pose.view.at(0, 2)};
    const int kind = listener_kind(pose.inside, cameras.start_camera_.runs() || replaying, view);
    listener.kind = static_cast<audio::SoundListener::Kind>(kind);
    // A saved replay's recording, simulated beside it, is heard in its place.
    const sim::Session* recording = replaying && demo.recorded_ ? &demo.recorded_->session() : nullptr;
    world->present(cars, &listener, static_cast<int>(car), flag, recording);
}

bool Race::opening_tv() const {
    const auto sim_cars = world->simulation->cars();
    const bool rolling = !replaying && !standing && flow.since_go < 0 && in_rolling_start() && setup.skip <= 0;
    if (rolling && without_rail())
        return world->session->held_to_pace(0);
    if (!(setup.rolling_speed > 0) || setup.rolling_style == 3) return false;
    const float lap = world->lap_length();
    float distance = -1;
    if (rolling && lap > 0 && !sim_cars.empty()) {
        const race::CarState& c = sim_cars[0];
        // Before the line the value is the distance left to it: 3900 on a lap of 4000 leaves 100.
        // At a rolling speed of 30 the limit is 90, so the TV view still holds. Without a rolling
        // start the -1 set above always fails the test.
        distance = c.distance > lap / 2 || c.crossings < 0 ? lap - c.distance : 0.0f;
    }
    return distance > 3 * setup.rolling_speed;
}

// Repeats the forelap conditions of current_pose, so a change to one has to be made in the other.
bool Race::finish_view() const {
    return license.forelap_test_ && cameras.forelap_finish_camera_.distance > 0 && license_sequence(setup.sequence) &&
           player_finished() && !replaying && !standing;
}

std::optional<int> Race::stereo_seat() const {
    if (replaying || demo.run_ || standing || bvex_mode || cameras.start_camera_.runs() || opening_tv() ||
        finish_view() || view == -1)
        return std::nullopt;
    race::ViewPose pose;
    // Only the answer matters here and the pose is thrown away: a pit camera that takes the view
    // leaves no seat.
    if (world->pit_camera(focus(), pose, cameras.previous_step_)) return std::nullopt;
    if (view == 0 || view == 100) return 0;
    if (view == 1 || view == 101) return 2;
    return 1;
}

} // namespace kelv

// Drawing the race as the player sees it: the states smoothed between two fixed steps, the
// picture grade and the world's transition and effect switches, the cameras' pose, the world,
// the licence scene's dimming, online labels and the mirror.

#include "game/race/screen/race_draw.h"

#include "engine/ui/ui.h"
#include "game/race/visuals/car_pose.h"
#include "game/race/flow/picture_settings.h"
#include "game/race/screen/race_run.h"
#include "game/race/flow/race_setup.h"

#include <algorithm>
#include <cmath>

namespace kelv {
namespace race {

// Projects a point 1.6 above the car's position into the rectangle. The view looks along negative
// z, so the depth is the negated z.
CarLabel car_label(std::size_t car, const CarState::V3& position, const ViewPose& pose, const SDL_FRect& rect) {
    CarLabel label;
    label.car = car;
    const float w = rect.w, h = std::max(rect.h, 1.0f);
    const float a = w / h;
    const float t = std::tan(pose.fov / 2.0f);
    // Half the view's height at depth 1. From 4:3 upwards the height stays fixed and the width
    // grows; below 4:3 the width stays at t and the height grows. Both forms give 0.75 t at 4:3,
    // so there is no jump. At 16:9, kx is about 1.33 t.
    const float k = a >= 1.3333334f ? t * 0.75f : t / std::max(a, 0.1f);
    const float kx = k * w / h;
    const torv::render::Vec3 v = pose.view.transform_point({position[0], position[1] + 1.6f, position[2]});
    label.depth = -v.z;
    const float d = label.depth;
    // The 1.05 lets a label slide past the side edges: its x can lie up to 2.5% of the width
    // outside the rectangle. The depth test comes first and keeps the divisions below away from
    // zero.
    label.visible = v.z < -1.0f && std::fabs(v.x) < kx * d * 1.05f && std::fabs(v.y) < k * d;
    if (label.visible) {
        label.x = rect.x + (v.x / (kx * d) + 1.0f) * rect.w / 2.0f;
        // View y grows upwards and screen y downwards, hence the subtraction.
        label.y = rect.y + (1.0f - v.y / (k * d)) * rect.h / 2.0f;
    }
    return label;
}

PostGrade race_grade(const PictureSettings& settings, const RaceWorld::CourseCorrection& course) {
    // One switch alone is not enough: the course's correction replaces the player's settings only
    // with both on, and the two are never mixed.
    if (!(course.on && course.on_too)) return settings.grade();
    PostGrade grade = correction_grade(course.gammas, course.black, course.white, course.saturation, 235.0f);
    grade.enabled = 1;
    return grade;
}

float dive_strength(ShotKind kind, float trail, float pull) {
    const bool pulled = kind == ShotKind::round || kind == ShotKind::above;
    // A round shot with pull 0.9 gives 0.8 after the cap; with pull 0 and trail 0.3 it gives 0.3.
    // Other shot kinds ignore the pull, and a negative result becomes 0.
    const float strength = pulled && pull > 0.0f ? pull : trail;
    return strength > 0.0f ? std::min(strength, 0.8f) : 0.0f;
}

} // namespace race

// The steps depend on each other: the states feed the pose, the pose feeds the world and the
// labels, and the mirror comes last because its conditions return early.
void Race::render(torv::Ui& ui, const SDL_FRect& rect, bool look_back, bool) {
    if (!world || !world->simulation) return;
    // 1-2. The states (a replay's recorded frame), smoothed between the last two steps.
    std::span<const race::CarState> states = world->simulation->cars();
    // A frame index past the recording falls back to the simulation's live cars.
    if (replaying && frame_index < frames.size()) states = frames[frame_index];
    const std::size_t n = states.size();
    const float f = drawing.step_fraction_;
    // At a fraction of 1 the newest states are drawn as they are. While standing, smoothing runs
    // only with the licence page running, and both steps must hold the same number of cars.
    const bool smoothed = f < 1.0f && (!standing || license.page_run_on_) && n == cameras.cars_before_.size() && n > 0;
    std::span<const race::CarState> drawn = states;
    if (smoothed) {
        drawing.photo_cars_.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            drawing.photo_cars_[i] = race::blend_states(cameras.cars_before_[i], states[i], f);
        drawn = drawing.photo_cars_;
    }
    // 3-4. The picture grade, the music-cut director's grade and the dive strength.
    const bool start_runs = cameras.start_camera_.runs();
    // B-Vex races use the replay's picture settings even when live.
    const race::PostGrade grade = race::race_grade(picture_settings(replaying || bvex_mode), world->course_correction);
    const bool dive = (replaying || demo.run_) && director.replay_view_.style == race::ReplayStyle::dive &&
                      director.dive_loaded_ && !start_runs && cameras.view_shown_;
    // The director grades on top of the grade chosen above, so the player's settings or the course
    // correction still count in a dive replay.
    world->post_grade = dive ? director.dive_director_.grade(grade) : grade;
    world->effect_strength = dive && world->effect_settings.trail
                                 ? race::dive_strength(director.dive_director_.kind(), director.dive_director_.trail(),
                                                       director.dive_director_.pull())
                                 : 0.0f;
    // 5-6. The pose, blended with the step's start unless the view was cut or a start shot
    // began or ended in the last step.
    race::ViewPose pose = current_pose(states, look_back);
    if (smoothed && !cameras.view_cut_ && start_runs == cameras.start_camera_before_.runs()) {
        const race::ViewPose previous = [&] {
            // current_pose reads the cameras from the members, so the earlier step's values are
            // swapped in for one call and swapped back by the same function. A new field that the
            // pose depends on needs its own swap here, or the earlier pose would mix two steps.
            const auto swap_before = [this] {
                std::swap(cameras.drive_camera_, cameras.drive_camera_before_);
                std::swap(cameras.start_camera_, cameras.start_camera_before_);
                std::swap(cameras.view_pose_, cameras.view_pose_before_);
                std::swap(cameras.view_shown_, cameras.view_shown_before_);
                std::swap(cameras.orbit_degrees_, cameras.orbit_degrees_before_);
            };
            swap_before();
            cameras.previous_step_ = true;
            const race::ViewPose p = current_pose(cameras.cars_before_, look_back);
            cameras.previous_step_ = false;
            swap_before();
            return p;
        }();
        pose = race::blend_poses(previous, pose, f, 3);
    }
    // 7. The transition switches: the dissolve, the shot and page views, the spectator word.
    world->transition_start = cameras.dissolve_pending_;
    // Cleared only after the world has been told of the start; from now on count_dissolve may
    // shorten the dissolve.
    cameras.dissolve_pending_ = false;
    // 15 steps left of 30 give 0.5. The test avoids a division by zero when no dissolve runs.
    world->transition_share = cameras.dissolve_steps_ < 1 ? 0.0f
                                                          : static_cast<float>(cameras.dissolve_left_) /
                                                                static_cast<float>(cameras.dissolve_steps_);
    world->effect_view.replay = cameras.dissolve_steps_ > 0 || replaying || standing || view == -1 || start_runs;
    world->effect_view.plain = standing && license.page_state_ == 1;
    world->spectator = replaying || bvex_mode || standing || demo.run_ ? 1 : 0;
    // 8-9. The focus and cockpit cars, and the world.
    const std::size_t focus = this->focus();
    // -1 means no car is seen from inside.
    const int cockpit = pose.inside ? static_cast<int>(focus) : -1;
    world->render(ui, rect, drawn, pose, focus, cockpit, -1);
    // 10. The licence scene's dimming.
    if (!replaying && !standing) {
        const float b = world->license_brightness();
        // A brightness of 0.25 lays black with alpha 191 over the picture. The clamp keeps a
        // negative brightness at full black.
        if (b < 1.0f) {
            const auto alpha = static_cast<std::uint8_t>(std::lround(std::clamp(1.0f - b, 0.0f, 1.0f) * 255.0f));
            ui.fill(rect.x, rect.y, rect.w, rect.h, torv::rgba(0, 0, 0, alpha));
        }
    }
    // 11. Online labels.
    if (online) {
        // Uses the same smoothed cars and blended pose as the world, so the labels stay on the
        // cars between steps.
        drawing.labels_.clear();
        for (std::size_t i = 0; i < drawn.size(); ++i)
            drawing.labels_.push_back(race::car_label(i, drawn[i].position, pose, rect));
    }
    // 12. The rear-view mirror of the first driving view.
    if (view != 0) return;
    if (cameras.drive_camera_.looking_aside()) return;
    race::ViewPose pit;
    if (world->pit_camera(focus, pit, false)) return;
    const bool licence_sequence = setup.sequence == "license" || setup.sequence == "license_race";
    if (license.forelap_test_ && cameras.forelap_finish_camera_.distance > 0.0f && licence_sequence &&
        player_finished() && !replaying && !standing)
        return;
    if (replaying || demo.run_) return;
    if (player_finished() || standing || bvex_mode || start_runs) return;
    if (opening_tv() || look_back || setup.look_back) return;
    const SDL_FRect c = drawing.hud_canvas_.value_or(rect);
    // Mirror sizes are for a canvas 480 high and scale with the height alone: at 960 the mirror is
    // 518 by 126, placed 380 right and 36 down from the canvas corner.
    const float s = c.h / 480.0f;
    world->render_mirror(ui, {c.x + 190.0f * s, c.y + 18.0f * s, 259.0f * s, 63.0f * s}, drawn, pose, 0, -1, 1.3f,
                         58.0f);
}

} // namespace kelv

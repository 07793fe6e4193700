// The split race's cameras: each half's start camera over the countdown (and the replay's
// start), its replay camera's shots, the drive camera's views, and the pose between the last
// two steps.

#include "game/race/screen/race_views.h"
#include "game/race/screen/split_race.h"
#include "game/race/visuals/view_pose.h"

namespace kelv {

namespace {

// The lens of start and replay shots and of the bonnet view.
constexpr float kWiden = 1.4556166f;

} // namespace

// Saves what the coming step will change, so that half_pose can rebuild the pose of the step
// before. SplitRace::step calls it before anything moves. Clearing the cut here makes it last one
// step, until step_cameras decides again.
void SplitRace::Half::keep_cameras() {
    drive_camera_before = drive_camera;
    start_camera_before = start_camera;
    replay_pose_before = replay_pose;
    shot_before = shot;
    cut = false;
}

void SplitRace::begin_start_camera(std::size_t half, bool replaying) {
    if (half >= halves.size()) return;
    const course::Runway::Place place = first_start_place(world->scene->runway);
    const race::CameraMotion& motion = replaying ? sections.replay_motion : sections.start_motion;
    race::CarState car;
    if (replaying) {
        // The simulation still stands where the run ended, so a replay takes the car from the
        // first recorded frame.
        if (!frames.empty() && half < frames.front().size()) car = frames.front()[half];
    } else if (const std::span<const race::CarState> cars = world->simulation->cars(); half < cars.size()) {
        car = cars[half];
    }
    // The flow does not step during a replay and hold_left stays where the run left it, so the
    // full countdown length is passed instead.
    const int count = replaying ? flow.hold_steps : flow.hold_left;
    Half& h = halves[half];
    h.start_camera.begin(motion.clips.empty() ? nullptr : &motion, replaying, count, place, car);
    h.start_camera_before = h.start_camera;
}

void SplitRace::step_cameras(std::size_t half, const race::CarState& state) {
    Half& h = halves[half];
    h.start_camera.step();
    h.drive_camera.step(state, kSplitStep);
    if (!replay) return;
    const bool shown = h.replay_camera.pose(sections.replay, state, body_of(*world, half, state), h.replay_pose, {});
    // Going between shot and drive camera, or from one shot to the next, is a jump that half_pose
    // must not blend across.
    h.cut = shown != h.shot || h.replay_camera.shot_began;
    h.shot = shown;
}

// The start camera comes first while it runs and gives a pose, then the replay's shot, then the
// drive camera. The half is passed in, not looked up, so that half_pose can hand over a copy with
// the earlier cameras.
race::ViewPose SplitRace::pose_for(const Half& h, std::size_t half, std::span<const race::CarState> states) const {
    if (half >= states.size()) return {};
    const race::CarState& state = states[half];
    const torv::render::Mat4 body = body_of(*world, half, state);
    race::ViewPose pose;
    if (h.start_camera.runs() && h.start_camera.pose(pose, &body)) {
        pose.fov = convert_fov(pose.fov, kWiden);
        return pose;
    }
    if (replay && h.shot) {
        pose = h.replay_pose;
        pose.fov = convert_fov(pose.fov, kWiden);
        return pose;
    }
    const std::int32_t view = replay ? 1 : h.view;
    pose = h.drive_camera.pose(state, body, mounts_of(*world, half), view, h.look_back);
    if (view == 6) pose.fov = convert_fov(pose.fov, kWiden);
    return pose;
}

race::ViewPose SplitRace::pose_of(std::size_t half, std::span<const race::CarState> states) const {
    if (half >= halves.size()) return {};
    return pose_for(halves[half], half, states);
}

race::ViewPose SplitRace::half_pose(std::size_t half, bool blend_steps) const {
    if (half >= halves.size()) return {};
    const std::span<const race::CarState> states = shown_states();
    const race::ViewPose pose = pose_of(half, states);
    const Half& h = halves[half];
    // Two poses blend only within one run and one camera. The negated test also turns away a blend
    // that is not a number.
    if (!blend_steps || !(blend < 1.0f) || states_before.size() != states.size() || states.empty() || h.cut ||
        h.start_camera.runs() != h.start_camera_before.runs())
        return pose;
    // Only the camera fields go back a step. The view and look_back of now apply to both poses, so
    // a change of view shows at once.
    Half before = h;
    before.drive_camera = h.drive_camera_before;
    before.start_camera = h.start_camera_before;
    before.replay_pose = h.replay_pose_before;
    before.shot = h.shot_before;
    const race::ViewPose previous = pose_for(before, half, states_before);
    return race::blend_poses(previous, pose, blend, 3.0f);
}

} // namespace kelv

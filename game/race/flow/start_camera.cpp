/*
 * Runs the camera shown before a race start, frame by frame. After begin has stored the motion,
 * the start place and the car's position, step counts the frames down and picks the clip, and pose
 * turns that clip's current points into a world view. The embedded camera has precedence: while it
 * counts down, pose uses it alone. The motion is kept as a pointer, so it must outlive its use
 * here.
 */
#include "game/race/flow/start_camera.h"

#include "game/race/flow/drive_camera.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

using torv::render::Vec3;

namespace {

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 scaled(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A clip's local direction turned to the heading: x along the right, y up, z backwards.
Vec3 turned(float x, float y, float z, float heading) {
    // At heading 0 the right is world -x and forward is world +z, so a local z of 1 becomes -1.
    const float c = std::cos(heading), s = std::sin(heading);
    return {-x * c - z * s, y, x * s - z * c};
}

} // namespace

int StartCamera::choose(float seconds_left) const {
    if (!motion || motion->clips.empty()) return -1;
    float c = 0;
    if (rolling) {
        // Four seconds or more show clip 0, then each second moves on one: 3.5 gives clip 1 and
        // 0.5 gives clip 4. The cap holds clip 4 at exactly 0, where the sum is 5.
        if (seconds_left < 4) c = std::min(4.0f, 1.0f + std::floor(4.0f - seconds_left));
    } else {
        c = seconds_left >= 2 ? 0.0f : seconds_left >= 1 ? 1.0f : 2.0f;
        // NaN fails both comparisons above and would otherwise select clip 2.
        if (std::isnan(seconds_left)) c = 0;
    }
    // A motion with fewer clips stays on its last one.
    return std::min(static_cast<int>(c), static_cast<int>(motion->clips.size()) - 1);
}

void StartCamera::begin(const CameraMotion* m, bool roll, int frames, const course::Runway::Place& start,
                        const CarState& state) {
    camera.begin(nullptr, roll, frames);
    motion = m && !m->clips.empty() ? m : nullptr;
    rolling = roll;
    // Widened first so that adding 60 cannot overflow. With 180 frames, a standing start gets 120
    // and a rolling one 240.
    const long long left = rolling ? static_cast<long long>(frames) + 60 : static_cast<long long>(frames) - 60;
    frames_left = static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
    clip = -1;
    clip_time = 0;
    place = {start.x, start.y, start.z};
    place_heading = start.heading;
    // Copied once, so later clips stay anchored where the car stood at begin and do not follow it.
    car = {state.position[0], state.position[1], state.position[2]};
    car_yaw = car_heading(state);
    // Chosen now so that runs and pose already work before the first step.
    if (motion && frames_left > 0) clip = choose(static_cast<float>(frames_left) / 60.0f);
}

bool StartCamera::runs() const {
    if (camera.active && camera.countdown >= 0) return true;
    return motion && frames_left > 0 && clip >= 0;
}

bool StartCamera::step() {
    // The motion's own countdown does not move while the embedded camera's step answers true.
    if (camera.step()) return true;
    if (!motion || frames_left <= 0) return false;
    frames_left -= 1;
    const int c = choose(static_cast<float>(frames_left) / 60.0f);
    if (c == clip) {
        clip_time += 0.016666668f;
    } else {
        clip = c;
        clip_time = 0;
    }
    return frames_left > 0;
}

bool StartCamera::pose(ViewPose& out, const torv::render::Mat4* body) const {
    if (camera.active && camera.countdown >= 0) return body && camera.pose(*body, out);
    if (!motion || frames_left <= 0 || clip < 0 || static_cast<std::size_t>(clip) >= motion->clips.size()) return false;
    const MotionPose m = motion_pose(motion->clips[static_cast<std::size_t>(clip)], clip_time);
    // Only clip 0 is relative to the start place.
    const Vec3 origin = clip == 0 ? place : car;
    const float heading = clip == 0 ? place_heading : car_yaw;
    const Vec3 eye_step = turned(m.eye_x, m.eye_y, m.eye_z, heading);
    const Vec3 target_step = turned(m.target_x, m.target_y, m.target_z, heading);
    const Vec3 up = turned(m.up_x, m.up_y, m.up_z, heading);
    const Vec3 eye{origin.x + eye_step.x, origin.y + eye_step.y, origin.z + eye_step.z};
    const Vec3 d{target_step.x - eye_step.x, target_step.y - eye_step.y, target_step.z - eye_step.z};
    const float dl = length(d);
    // Written so that a NaN length is refused too.
    if (!(dl > 1e-4f) || !std::isfinite(dl)) return false;
    const Vec3 forward = scaled(d, 1.0f / dl);
    Vec3 right = cross(forward, up);
    // An up hint along the view gives no usable right axis, so world up is tried instead.
    if (!(length(right) > 1e-4f)) right = cross(forward, {0, 1, 0});
    const float rl = length(right);
    if (!(rl > 0)) return false; // looking straight up or down with the up hint along the view
    right = scaled(right, 1.0f / rl);
    // Rebuilt from the other two axes, so the three are perpendicular even when the clip's up hint
    // leans.
    const Vec3 up_axis = cross(right, forward);
    const float fov = std::clamp(m.fov, 0.05f, 2.5f);
    // Everything is checked before the first write, which keeps `out` untouched on failure.
    // Clamping does not remove a NaN fov, hence its test.
    if (!finite(eye) || !finite(right) || !finite(up_axis) || !std::isfinite(fov)) return false;
    set_view(out, eye, right, up_axis, forward);
    out.fov = fov;
    out.inside = false;
    return true;
}

} // namespace kelv::race

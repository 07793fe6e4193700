/*
 * Plays one shot over the start countdown and places an orbiting eye around the finished car.
 * `begin` takes the shot and the frame count, and each `step` takes one frame off and has `set`
 * derive `countdown` and `dissolve_time` again. `pose` only reads that state, so it can be asked
 * for any number of times between steps. The finish camera keeps no state of its own beyond its
 * four settings.
 */
#include "game/race/flow/forelap_cameras.h"

#include "game/race/flow/replay_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelv::race {

using torv::render::Vec3;

void ForelapStartCamera::begin(const ReplayScript* script, bool roll, int count) {
    active = script && !script->records.empty();
    if (active) {
        shot = script->records.back();
        shot.kind &= ~kShotFollows;
    }
    rolling = roll;
    frames = count;
    set();
}

void ForelapStartCamera::set() {
    dissolve_time = 0;
    if (rolling) {
        countdown = frames + 60;
    } else {
        // A standing start gives the shot up 60 frames before the start, while a rolling one holds
        // it until 60 frames after: `frames` 59 gives -1 here, but 119 when rolling.
        countdown = frames - 60;
        if (frames == 60 || frames == 120 || frames == 180) dissolve_time = 0.5f;
    }
}

bool ForelapStartCamera::step() {
    if (!active || countdown < 0) {
        dissolve_time = 0;
        return false;
    }
    frames -= 1;
    set();
    return countdown >= 0;
}

bool ForelapStartCamera::pose(const torv::render::Mat4& body, ViewPose& pose) const {
    if (!active || countdown < 0) return false;
    // The car's frame turned half round about its up axis.
    torv::render::Mat4 frame = body;
    for (int i : {0, 1, 2, 8, 9, 10}) frame[i] = -frame[i];
    // Progress through the shot: a countdown of 1200 or more gives 0, 600 gives 0.5, and from 59
    // down it holds at about 0.95.
    const float x = std::clamp(1.0f - static_cast<float>(std::max(countdown, 59)) / 1200.0f, 0.0f, 1.0f);
    return shot_pose(shot, x, &frame, pose, false);
}

bool ForelapFinishCamera::pose(const Vec3& target, ViewPose& pose) const {
    if (!(distance > 0)) return false;
    constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
    const float e = elevation * kRadians, a = azimuth * kRadians;
    const Vec3 eye{target.x - distance * std::cos(e) * std::sin(a), target.y + distance * std::sin(e),
                   target.z + distance * std::cos(e) * std::cos(a)};
    Vec3 f{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // A NaN or infinite target ends here, before `pose` is written.
    if (!(fl > 0) || !std::isfinite(fl)) return false;
    f = {f.x / fl, f.y / fl, f.z / fl};
    Vec3 r{-f.z, 0, f.x}; // f × (0, 1, 0)
    const float rl = std::sqrt(r.x * r.x + r.z * r.z);
    if (!(rl > 0)) return false; // straight above or below: no heading
    r = {r.x / rl, 0, r.z / rl};
    const Vec3 u{r.y * f.z - r.z * f.y, r.z * f.x - r.x * f.z, r.x * f.y - r.y * f.x};
    set_view(pose, eye, r, u, f);
    pose.fov = fov_degrees * kRadians;
    pose.inside = false;
    return true;
}

} // namespace kelv::race

#pragma once

// The Forelap edition's start camera, which plays one shot of the start script over the
// countdown, and its finish camera, an orbit around the car.
//
// Main thread.

#include "engine/render/render_math.h"
#include "game/race/flow/drive_camera.h"
#include "game/race/flow/replay_script.h"
#include "game/race/visuals/view_pose.h"

namespace kelv::race {

struct ForelapStartCamera {
    ReplayRecord shot; // the script's last record, not following the car
    bool active = false;
    bool rolling = false;
    int frames = 0;    // frames to the start
    int countdown = 0;
    float dissolve_time = 0; // 0.5 s on the frames where the screen cross-dissolves

    void begin(const ReplayScript* script, bool rolling, int frames);
    void set();
    bool step();
    bool pose(const torv::render::Mat4& body, ViewPose& pose) const;
};

struct ForelapFinishCamera {
    float distance = 0; // metres; 0 or less: none
    float elevation = 0, fov_degrees = 0, azimuth = 0;

    bool pose(const torv::render::Vec3& target, ViewPose& pose) const;
};

} // namespace kelv::race

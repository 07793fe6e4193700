#pragma once

// The start camera: plays the course's camera motion clips over the countdown (the standing
// or the rolling start's motion), or the Forelap edition's start shot through its embedded
// camera. A standing start's motion ends 60 frames before the start, a rolling start's 60
// frames after it.
//
// A clip's points are local to its origin: clip 0 to the start place, every later clip to the
// car given at begin; x along the heading's right, y up, z backwards.
//
// Main thread.

#include "engine/render/render_math.h"
#include "game/course/runway.h"
#include "game/race/flow/camera_motion.h"
#include "game/race/flow/forelap_cameras.h"
#include "game/race/visuals/view_pose.h"

namespace kelv::race {

struct CarState;

struct StartCamera {
    ForelapStartCamera camera;
    const CameraMotion* motion = nullptr; // null: none, or no clips
    bool rolling = false;
    int frames_left = 0;
    int clip = -1; // −1: none
    float clip_time = 0; // seconds since the clip began
    torv::render::Vec3 place;
    float place_heading = 0; // radians
    torv::render::Vec3 car;
    float car_yaw = 0;

    // The clip to show with seconds_left to the motion's end, or −1.
    int choose(float seconds_left) const;
    // place: the course's first start place with its height on the ground; frames: frames to
    // the start. The embedded Forelap camera is begun without a script.
    void begin(const CameraMotion* motion, bool rolling, int frames, const course::Runway::Place& place,
               const CarState& car);
    // One frame; true while a start camera still runs.
    bool step();
    // The start camera runs: its embedded camera counts down, or a clip of its motion plays.
    bool runs() const;
    // Writes eye, view, fov and inside and answers true; false (the pose untouched) with
    // nothing to show, an eye on its target or a pose that is not finite.
    bool pose(ViewPose& pose, const torv::render::Mat4* body) const;
};

} // namespace kelv::race

#pragma once

// The shot cameras of replay camera scripts: one shot as a pose, the smoothing springs and the
// camera operator's aim damper, the lenses' least focus, and the scenic camera that cycles
// through a course's scenic shots by time.
//
// Angles of a view: from heading h and down-pitch b (degrees) forward = (sin h·cos b, −sin b,
// cos h·cos b), right = normalize(forward × (0, 1, 0)) (or (1, 0, 0) when that is shorter
// than 1e-4), up = right × forward.
//
// Main thread (each camera is owned by one screen).

#include "engine/render/render_math.h"
#include "game/race/replay_script.h"
#include "game/race/view_pose.h"

#include <cstdint>

namespace kelv::race {

// Nearest focus distance in metres of a lens of `fov_degrees`: narrow lenses focus far.
float least_focus(float fov_degrees);

// Fills the pose from the shot at progress x (0..1); `body` is the followed car's matrix, or
// null. False, with the pose untouched, when the eye is on the aim point or nothing finite
// comes out.
bool shot_pose(const ReplayRecord& shot, float progress, const torv::render::Mat4* body, ViewPose& pose, bool moving);

struct CameraSpring {
    float stiffness = 0, damping = 0;
    float max_rate = 0; // largest change of the target a second; 0: no limit
    float min_velocity = 0, max_velocity = 0;
    float position = 0, velocity = 0;
    float target = 0;

    float step(float target); // one 1/60 s step; the new position
};

// A camera operator following an angle in degrees.
struct AimDamper {
    float angle = 0; // 0 <= angle < 360
    float rate = 0;  // degrees a second
    float last_target = 0;
    bool has_last = false;
    float gain = 0, gain_rate = 0, gain_target = 0; // 0..256
    std::uint32_t frame = 0;
    std::uint32_t random = 1;

    void reset(float angle, std::uint32_t seed);
    float step(float target, float strength);
    float rnd();
};

// Plays a scenic script's shots in file order, each for its `end` in seconds, and wraps.
struct ScenicCamera {
    const ReplayScript* script = nullptr; // null when none or without records
    std::size_t index = 0;
    int frame = 0;
    int dissolve_left = 0, dissolve_length = 0;

    void reset(const ReplayScript* script);
    void step();
    bool pose(ViewPose& pose) const;
    float dissolve() const; // 1 at a cut, falling to 0
};

} // namespace kelv::race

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
#include "game/race/flow/replay_script.h"
#include "game/race/visuals/view_pose.h"

#include <cstdint>
#include <functional>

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

struct CarState;

// The TV replay camera: picks the shot for the followed car's place on the course and plays it
// with smoothing springs and a camera operator. The script must stay the same object while a
// shot plays (a shot that is not one of the given script's records counts as none).
struct ReplayCamera {
    const ReplayRecord* shot = nullptr;
    bool new_shot = true;     // the next pose starts a shot
    bool shot_began = false;  // the last pose call started one
    float cut_dissolve = 0;   // seconds asked for by the last cut
    float zoom = 1;           // of following shots, from the replay view
    float roll_scale = 1;
    AimDamper aim_yaw, aim_pitch;
    CameraSpring lens{100, 20, 0, -150, 100};
    CameraSpring shift_x{70, 20, 2, -150, 150}, shift_y{70, 20, 2, -150, 150};
    CameraSpring roll{300, 40, 0, -150, 150};
    CameraSpring focus_pull{50, 20, 2, -25, 25};
    CameraSpring follow_pitch{50, 20, 1.5f, -100, 100}, follow_yaw{50, 20, 1.5f, -100, 100};
    std::uint32_t random = 0x2545F491u;

    // focus: the distance from the eye to the car's nearest point along the view, or empty for
    // the distance to the body's origin. False (the pose untouched) when no shot holds the car
    // or the shot gives no finite pose.
    bool pose(const ReplayScript& script, const CarState& car, const torv::render::Mat4& body, ViewPose& pose,
              const std::function<float(const torv::render::Mat4& view)>& focus);
    float draw();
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

#pragma once

// The camera the player drives with: the in-car view, the two chase views and the views from
// the car file's camera mounts. The race steps it once per fixed step with the followed car's
// state and asks it for a pose each frame.
//
// Kinds: 0 the in-car view (mount slot 0), 1 the chase view (slot 1), 100 slot 0, 101 the far
// chase (slot 1, offsets times 1.45), any other kind its own mount slot; a slot whose mount is
// missing or has flags 0 takes the default mount, the chase its built-in (0, 1.7, 6).
//
// The car state's fields the camera reads beyond position, axes, velocity, speed and wheels:
// `effect_on` with `effect` (the impact flag and its two values), `effect_switch` with
// `effect_third` (the camera-pitch flag and its angle), `a_y` and `heave_acc` (the two shake
// inputs). A step whose result would not be finite (a NaN or infinite state or dt) leaves the
// camera as it was; a pose that would not be finite is a fresh pose.
//
// Main thread.

#include "engine/render/render_math.h"
#include "game/race/visuals/view_pose.h"

#include <cstdint>
#include <span>

namespace kelv::race {

struct CarState;

// atan2(forward.x, forward.z) and asin of forward.y (clamped to −1..1).
float car_heading(const CarState& car);
float car_pitch(const CarState& car);

inline constexpr int kInCarView = 0;
inline constexpr int kChaseView = 1;
inline constexpr int kInCarSlotView = 100;
inline constexpr int kFarChaseView = 101;

struct DriveCamera {
    struct Spring {
        float position = 0, velocity = 0;
        void step(float target);
    };
    struct Shaker {
        float position = 0, velocity = 0, previous = 0;
        void step(float input);
    };

    float yaw = 0, yaw_rate = 0, yaw_accel = 0;
    float pitch = 0, pitch_rate = 0;
    float body_pitch = 0, body_pitch_rate = 0;
    float slope = 0;
    float aside_target = 0, aside = 0; // degrees
    float look_x = 0, look_y = 0;      // stick, −1..1, look_y positive upwards
    float look = 0;
    Shaker rumble_pitch, rumble_yaw;
    Spring kick_pitch, kick_yaw, kick_roll, kick_side, kick_lift, kick_fore;
    float wobble_pitch = 0, wobble_pitch_target = 0, wobble_yaw = 0, wobble_yaw_target = 0;
    Shaker bump_side, bump_lift;
    float speed_factor = 0;
    bool shake = true;
    std::uint32_t random = 0x87654321u;

    // Puts the chase heading and pitch on the car; the screen's values and the random state stay.
    void reset(const CarState& car);
    void step(const CarState& car, float dt);
    // body: the car's drawn body matrix, whose translation is the eye's origin.
    ViewPose pose(const CarState& car, const torv::render::Mat4& body, std::span<const CameraMount> mounts, int kind,
                  bool back) const;
    // Looking aside: |aside| > 5 degrees or |look| > 0.35.
    bool looking_aside() const;
    // One draw in [0, 1).
    float draw();

private:
    void step_plain(const CarState& car, float dt);
};

} // namespace kelv::race

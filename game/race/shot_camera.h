#pragma once

// The camera of the in-race photo pause: it stands at one shot, edits it in place each fixed
// step (pan, tilt, roll, zoom, height, upright, settings, focus) and gives the view and the
// lens values. Host 32-bit floats, degrees unless said otherwise. Not shared between threads.

#include "game/race/photo_shots.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace kelv::race::photo {

// The setting tables the shot's four indexes point into; reading and changing clamp the
// indexes to the table.
inline constexpr std::array<std::int32_t, 16> kApertures{140, 180, 200, 220, 250, 280, 320, 350,
                                                         400, 480, 560, 670, 800, 1100, 1600, 2200};
inline constexpr std::array<std::int32_t, 19> kShutters{-60,  -80,  -100, -125, -160, -200, -250,
                                                        -320, -400, -500, -640, -800, -1000, -1250,
                                                        -1600, -2000, -2500, -3200, -4000};
inline constexpr std::array<float, 21> kExposures{-1.0f, -0.9f, -0.8f, -0.7f, -0.6f, -0.5f, -0.4f,
                                                  -0.3f, -0.2f, -0.1f, 0.0f,  0.1f,  0.2f,  0.3f,
                                                  0.4f,  0.5f,  0.6f,  0.7f,  0.8f,  0.9f,  1.0f};
inline constexpr std::array<float, 11> kBalances{2500, 3000, 3500, 4000, 4500, 5000,
                                                 5500, 6000, 6500, 7000, 7500};

// One fixed step of the pause's buttons.
struct PadButtons {
    std::uint8_t exposure_held = 0;
    std::uint8_t white_held = 0;
    std::uint8_t aperture_held = 0;
    std::uint8_t shutter_held = 0;
    std::uint8_t raise = 0;
    std::uint8_t lower = 0;
    std::int32_t step = 0;         // up/down press with repeat; up is −1
    std::int32_t switch_step = 0;  // previous or next shot, with repeat
    std::uint8_t turn_pressed = 0;
    std::uint8_t filter_pressed = 0;
    std::uint8_t focus_pressed = 0;
    std::uint8_t shoot_pressed = 0;
    std::array<float, 4> sticks{};  // pan, tilt, roll, zoom in −1..1
};

// One step's commands.
struct Pad {
    enum Mode : std::uint8_t { kNone = 0, kExposure = 1, kWhite = 2, kAperture = 3, kShutter = 4 };

    float pan = 0;
    float tilt = 0;
    float roll = 0;
    float zoom = 0;
    std::int8_t height = 0;
    std::int8_t switch_shot = 0;
    std::int8_t exposure_delta = 0;
    std::int8_t white_delta = 0;
    std::int8_t aperture_delta = 0;
    std::int8_t shutter_delta = 0;
    std::uint8_t turn = 0;
    std::uint8_t filter = 0;
    std::uint8_t focus = 0;
    std::uint8_t shoot = 0;
    std::uint8_t shoot_recompose = 0;
    std::uint8_t mode = kNone;
};

Pad read_pad(const PadButtons& b);
// The setting shown blinking: −1 none (or two or more held), 0 white balance, 1 exposure,
// 2 shutter, 3 aperture.
int blinking(const PadButtons& b);

struct ShotCamera {
    // A held control's rate grows over `frames` steps; releasing it starts again from 0.
    struct Ramp {
        std::int32_t count = 0;
        std::int32_t frames = 18;

        float step(bool held, float rate, int sign);
    };

    // What the pause knows of the race; each may be empty.
    struct World {
        // The distance to what lies at the picture's centre.
        std::function<float(const Vec3& eye, const Mat4& view)> focus_at;
        std::function<std::optional<float>(const Mat4& view, float f_number, float fov)> auto_focus;
        // Whether something lies within the distance of the eye.
        std::function<bool(const Vec3& eye, float distance)> eye_blocked;
    };

    // Bits of step's result.
    static constexpr std::uint32_t kNewLimit = 1u << 0;  // the pause plays its "disable" sound
    static constexpr std::uint32_t kFocusSet = 1u << 8;
    static constexpr std::uint32_t kShutter = 1u << 16;
    static constexpr std::uint32_t kRecompose = 1u << 24;
    // Bits of Shot::edges.
    static constexpr std::uint8_t kPanLow = 1, kPanHigh = 2, kTiltLow = 4, kTiltHigh = 8;

    Shot* shot = nullptr;  // not owned
    float ratio = 1.3333334f;
    float focus = 0;  // focus depth along the view axis, metres
    Ramp move_ramp{0, 18};
    Ramp roll_ramp{0, 18};
    Ramp zoom_ramp{0, 18};
    Ramp height_ramp{0, 30};
    std::int32_t roll_hold = 0;
    std::uint8_t at_zoom_limit = 0;
    std::uint8_t at_roll_limit = 0;
    std::uint8_t at_pan_low = 0;
    std::uint8_t at_pan_high = 0;
    std::uint8_t at_tilt_low = 0;
    std::uint8_t at_tilt_high = 0;
    std::uint8_t first_step = 0;

    // Stands at the shot (kept by address: the shot must outlive its use here) and resets the
    // control state and the shot's focus lock; a shot's own edits stay.
    void begin(Shot& s, float picture_ratio);
    // One fixed step; the result's bits are the k constants above. Without a shot, nothing.
    // Sticks beyond −1..1 count as the nearest end, and a stick that is not a number as 0.
    std::uint32_t step(const Pad& pad, const World& world);
    // rotate_z(roll) × rotate_x(pitch + tilt) × rotate_y(yaw + pan) × translate(−position).
    Mat4 view() const;
    // Moves the camera and its locked focus point by the subject's motion and aims at the
    // point again; false, changing nothing, without a locked point or when the moved points
    // would not be finite.
    bool recompose(const Mat4& m);

    float f_number() const;
    float shutter_seconds() const;
    float exposure() const;  // stops
    float kelvin() const;
    // Focal length for a 24 mm picture height.
    unsigned focal_mm() const;
};

} // namespace kelv::race::photo

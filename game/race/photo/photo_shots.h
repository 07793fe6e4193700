#pragma once

// The in-race photo pause's shots and their camera. The frozen race moment the shots are built
// from, the shot record, the rule that lists them and the angle helpers the photo code shares;
// then the shot camera, which stands at one shot, edits it in place each fixed step (pan, tilt,
// roll, zoom, height, upright, settings, focus) and gives the view and the lens values. Host
// 32-bit floats throughout; angles are degrees unless said otherwise. The free functions are
// pure (any thread); a camera is used by one thread.

#include "engine/render/render_math.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kelv::race::photo {

using torv::render::Mat4;
using torv::render::Vec3;

// A list never holds more than this; the roadside places fill at most one less.
inline constexpr std::size_t kMaxShots = 64;
inline constexpr float kShotMaxFov = 83.2f;
inline constexpr float kShotMinFov = 2.0f;
inline constexpr float kShotTiltMax = 41.6f;
// The float with the bits 0x40490FDB, and degrees per radian as 0x42652EE6.
inline constexpr float kShotPi = 3.14159274f;
inline constexpr float kShotDegrees = 57.2958f;

// One fixed camera place of the course.
struct RoadsideSpot {
    // With this flag, the camera's heights are measured from the ground below the place.
    static constexpr std::int32_t kFromGround = 4;

    std::int32_t flags = 0;
    Vec3 position;
};

// The race moment the shots are made from; the race screen's photo hosting fills it.
struct ShotScene {
    Vec3 subject;  // the photographed car's position
    Vec3 side{1, 0, 0};      // its sideways axis, flat (y = 0) and unit
    Vec3 forward{0, 0, -1};  // its forward axis, flat and unit
    float half_width = 0.9f;
    float front = 2.0f;
    float rear = 2.0f;
    Vec3 eye;   // the replay camera that was showing the race
    Mat4 view;  // and its view matrix
    float fov = 1.0f;  // its vertical field of view, radians
    std::vector<RoadsideSpot> roadside;
    // The ground height below (x, y, z) into the last argument; false when there is none.
    std::function<bool(float x, float z, float y, float& height)> ground;
    // Where a camera going from the first point toward the second stands (obstacles cut the
    // way short).
    std::function<Vec3(const Vec3& from, const Vec3& to)> sight;
    std::uint32_t seed = 0;
};

// One camera place. The shot camera edits it in place; the values are those a new shot has.
struct Shot {
    std::int32_t flags = 0;
    Vec3 position;
    float yaw = 0;    // heading toward the subject, degrees
    float pitch = 0;  // positive looks down
    float max_fov = kShotMaxFov;
    float distance = 0.1f;
    float tilt_min = -kShotTiltMax;
    float tilt_max = kShotTiltMax;
    float height_min = 0;
    float height_max = 0;
    float pan = 0;
    float tilt = 0;
    float roll = 0;
    float fov = 45.0f;
    float focus_distance = 0.1f;
    std::int32_t aperture_index = 5;   // f/2.8
    std::int32_t shutter_index = 3;    // 1/125 s
    std::int32_t exposure_index = 10;  // 0 stops
    std::int32_t white_index = 6;      // 5500 K
    std::uint8_t upright = 0;
    Vec3 focus_point;
    float min_fov = kShotMinFov;
    std::uint8_t zoom_stopped = 0;
    std::uint8_t min_fov_set = 0;
    std::uint8_t edges = 0;
    std::uint8_t focus_locked = 0;
    std::uint8_t focus_point_set = 0;
};

// The replay camera's shot, the roadside places in order, then random places around the car
// (a seeded generator); at most kMaxShots. The first shot is always there. A roadside or
// random place whose position, heights or aim would not be finite is left out.
std::vector<Shot> make_shots(const ShotScene& scene);

// (π − atan2(d.x, d.z)) in degrees, in [0, 360] and not wrapped.
float yaw_of(const Vec3& d);
// Degrees, positive looking down.
float pitch_of(const Vec3& d);
// Folded into [0, 360); a negative multiple of 360 gives 360.
float wrap360(float a);
// a − b brought into [−180, 180].
float difference(float a, float b);
// A shutter code as seconds: −n is 1/n s, a positive code hundredths, 0 one second.
float shutter_seconds(int code);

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

// Bits of ShotCamera::step's result.
inline constexpr std::uint32_t kShotRefused = 1u << 0;  // a limit newly reached: the "disable" sound
inline constexpr std::uint32_t kShotFocused = 1u << 8;  // the focus button set the focus
inline constexpr std::uint32_t kShotShutter = 1u << 16;  // shoot or shoot_recompose
inline constexpr std::uint32_t kShotRecompose = 1u << 24;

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
    // One fixed step; the result holds the kShot bits. Without a shot, nothing.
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

    // The current shot's values the pause reads; those of a new shot before begin.
    Vec3 position() const { return current().position; }
    float yaw() const { return current().yaw + current().pan; }
    float pitch() const { return current().pitch + current().tilt; }
    // With the quarter turn of an upright picture.
    float roll() const { return current().roll + (current().upright ? 90.0f : 0.0f); }
    float angle() const { return current().fov; }
    float focus_distance() const { return current().focus_distance; }
    bool portrait() const { return current().upright != 0; }
    bool manual_focus() const { return current().focus_locked != 0; }
    bool zoom_stopped() const { return current().zoom_stopped != 0; }
    float zoom_stop_angle() const { return current().min_fov; }
    std::uint8_t guides() const { return current().edges; }

private:
    const Shot& current() const;
};

} // namespace kelv::race::photo

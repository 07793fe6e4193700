#pragma once

// The in-race photo camera's shots and controls: the frozen moment the shots are made from,
// the shot record, the setting tables, one step of the pause's buttons and what they command,
// and the shot camera that edits the current shot.
//
// This form is the least the photo pause needs: make_shots gives the replay camera's shot and
// one shot per roadside place; ShotCamera::step changes the four settings, reports the focus
// and shutter presses and moves nothing; recompose accepts every view. Host floats, degrees.
//
// Threads: plain values and functions.

#include "engine/render/render_math.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kelv::race::photo {

using torv::render::Mat4;
using torv::render::Vec3;

inline constexpr std::array<std::int32_t, 16> kApertures{140, 180, 200, 220, 250, 280, 320, 350,
                                                         400, 480, 560, 670, 800, 1100, 1600, 2200};
inline constexpr std::array<std::int32_t, 19> kShutters{-60,  -80,  -100, -125, -160, -200, -250, -320, -400, -500,
                                                        -640, -800, -1000, -1250, -1600, -2000, -2500, -3200, -4000};
inline constexpr std::array<float, 21> kExposures{-1.0f, -0.9f, -0.8f, -0.7f, -0.6f, -0.5f, -0.4f, -0.3f, -0.2f, -0.1f, 0.0f,
                                                  0.1f,  0.2f,  0.3f,  0.4f,  0.5f,  0.6f,  0.7f,  0.8f,  0.9f,  1.0f};
inline constexpr std::array<float, 11> kBalances{2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500};
inline constexpr std::size_t kMaxShots = 64;

struct RoadsideSpot {
    std::int32_t flags = 0;
    Vec3 position;
};

struct ShotScene {
    Vec3 subject;
    Vec3 side{1, 0, 0};
    Vec3 forward{0, 0, -1};
    float half_width = 0.9f;
    float front = 2.0f;
    float rear = 2.0f;
    Vec3 eye;
    Mat4 view;
    float fov = 1.0f; // radians
    std::vector<RoadsideSpot> roadside;
    std::function<bool(float x, float z, float y, float& height)> ground;
    std::function<Vec3(const Vec3& from, const Vec3& to)> sight;
    std::uint32_t seed = 0;
};

struct Shot {
    std::int32_t flags = 0;
    Vec3 position;
    float yaw = 0;
    float pitch = 0;
    float max_fov = 83.2f;
    float distance = 0.1f;
    float tilt_min = -41.6f;
    float tilt_max = 41.6f;
    float height_min = 0;
    float height_max = 0;
    float pan = 0;
    float tilt = 0;
    float roll = 0;
    float fov = 45.0f;
    float focus_distance = 0.1f;
    std::int32_t aperture_index = 5;
    std::int32_t shutter_index = 3;
    std::int32_t exposure_index = 10;
    std::int32_t white_index = 6;
    std::uint8_t upright = 0;
    Vec3 focus_point;
    float min_fov = 2.0f;
    std::uint8_t zoom_stopped = 0;
    std::uint8_t min_fov_set = 0;
    std::uint8_t edges = 0; // bit 0 left, 1 right, 2 up, 3 down
    std::uint8_t focus_locked = 0;
    std::uint8_t focus_point_set = 0;
};

std::vector<Shot> make_shots(const ShotScene& scene);

// (π − atan2(d.x, d.z)) · 57.2958.
float yaw_of(const Vec3& d);
// atan2(d.y, √(d.x² + d.z²)) · −57.2958: positive looks down.
float pitch_of(const Vec3& d);
// a − b brought into [−180, 180].
float difference(float a, float b);
// −n: 1/n s; c > 0: c/100 s; 0: 1 s.
float shutter_seconds(int code);

struct PadButtons {
    std::uint8_t exposure_held = 0, white_held = 0, aperture_held = 0, shutter_held = 0;
    std::uint8_t raise = 0, lower = 0;
    std::int32_t step = 0;
    std::int32_t switch_step = 0;
    std::uint8_t turn_pressed = 0, filter_pressed = 0, focus_pressed = 0, shoot_pressed = 0;
    std::array<float, 4> sticks{};
};

struct Pad {
    float pan = 0, tilt = 0, roll = 0, zoom = 0;
    std::int8_t height = 0;
    std::int8_t switch_shot = 0;
    std::int8_t exposure_delta = 0, white_delta = 0, aperture_delta = 0, shutter_delta = 0;
    std::uint8_t turn = 0, filter = 0, focus = 0, shoot = 0, shoot_recompose = 0;
    std::uint8_t mode = 0;
};

Pad read_pad(const PadButtons& b);
// −1 none or several; 0 white balance, 1 exposure, 2 shutter, 3 aperture.
int blinking(const PadButtons& b);

// Result bits of ShotCamera::step.
inline constexpr std::uint32_t kShotRefused = 1u << 0;
inline constexpr std::uint32_t kShotFocused = 1u << 8;
inline constexpr std::uint32_t kShotShutter = 1u << 16;
inline constexpr std::uint32_t kShotRecompose = 1u << 24;

class ShotCamera {
public:
    struct Ramp {
        std::int32_t count = 0;
        std::int32_t frames = 18;
        float step(bool held, float rate, int sign);
    };
    struct World {
        std::function<float(const Vec3&, const Mat4&)> focus_at;
        std::function<std::optional<float>(const Mat4&, float, float)> auto_focus;
        std::function<bool(const Vec3&, float)> eye_blocked;
    };

    void begin(Shot& shot, float ratio);
    std::uint32_t step(const Pad& pad, const World& world);
    bool recompose(const Mat4& m);
    // rotate_z(roll) · rotate_x(pitch) · rotate_y(yaw) about the eye.
    Mat4 view() const;

    float f_number() const;
    float shutter_seconds() const;
    float exposure() const;
    float kelvin() const;
    unsigned focal_mm() const;

    // The current shot; none before begin.
    const Shot* shot() const { return shot_; }
    Vec3 position() const { return shot_ ? shot_->position : Vec3{}; }
    float yaw() const { return shot_ ? shot_->yaw + shot_->pan : 0.0f; }
    float pitch() const { return shot_ ? shot_->pitch + shot_->tilt : 0.0f; }
    // With the quarter turn of an upright picture.
    float roll() const { return shot_ ? shot_->roll + (shot_->upright ? 90.0f : 0.0f) : 0.0f; }
    float angle() const { return shot_ ? shot_->fov : 45.0f; }
    float focus_distance() const { return shot_ ? shot_->focus_distance : 0.1f; }
    bool portrait() const { return shot_ && shot_->upright; }
    bool manual_focus() const { return shot_ && shot_->focus_locked; }
    bool zoom_stopped() const { return shot_ && shot_->zoom_stopped; }
    float zoom_stop_angle() const { return shot_ ? shot_->min_fov : 0.0f; }
    std::uint8_t guides() const { return shot_ ? shot_->edges : 0; }
    float ratio() const { return ratio_; }

private:
    Shot* shot_ = nullptr;
    float ratio_ = 1.3333334f;
    float focus_ = 0;
    Ramp move_ramp_{0, 18}, roll_ramp_{0, 18}, zoom_ramp_{0, 18}, height_ramp_{0, 30};
};

} // namespace kelv::race::photo

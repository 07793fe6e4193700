#pragma once

// The ready-made camera places of the in-race photo pause: the frozen race moment they are
// built from, the shot record, the rule that lists them, and the angle helpers the photo code
// shares. Host 32-bit floats throughout; angles in shots are degrees. Pure functions: any
// thread, no shared state.

#include "engine/render/render_math.h"

#include <cstdint>
#include <functional>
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
    Vec3 side;     // its sideways axis, flat (y = 0) and unit
    Vec3 forward;  // its forward axis, flat and unit
    float half_width = 0;
    float front = 0;
    float rear = 0;
    Vec3 eye;   // the replay camera that was showing the race
    Mat4 view;  // and its view matrix
    float fov = 0;  // its vertical field of view, radians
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
    float tilt_min = 0;
    float tilt_max = kShotTiltMax;
    float height_min = 0;
    float height_max = 0;
    float pan = 0;
    float tilt = 0;
    float roll = 0;
    float fov = kShotMaxFov;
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

} // namespace kelv::race::photo

#pragma once

// What every race camera hands to the drawing: the view pose; the camera mounts a CAR4 car
// file carries; the blend that softens a cut between two poses.
//
// CAR4 mounts (little-endian): "CAR4" at 0, at least 64 bytes; u32 at 16 the offset A of the
// car's information block (0 or a file shorter than A + 72: no mounts); u32 at A + 64 the
// mount count (at most 64 read), u32 at A + 68 the table offset. An entry is 32 bytes: f32 x,
// y, z, pitch, yaw, roll, focal, u32 flags; y and z are stored negated. Reading stops at the
// first entry that would end past the data. Bounds are computed in 64 bits; nothing throws.
//
// Any thread.

#include "engine/render/render_math.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kelv::race {

struct ViewPose {
    torv::render::Vec3 eye;
    torv::render::Mat4 view; // rows: right, up, backward; translation rebuilt from eye
    float fov = 1.2f;        // horizontal radians of a 4:3 picture
    float near = 0.1f;
    bool fixed_near = false;
    bool inside = false;
    bool haze = false;
    bool depth_of_field = false;
    float focus = 100.0f;
    float f_number = 8.0f;
};

// Writes the rows right, up and -forward and the translation for `eye` into the pose.
void set_view(ViewPose& pose, torv::render::Vec3 eye, torv::render::Vec3 right, torv::render::Vec3 up,
              torv::render::Vec3 forward);

// A scene's fixed shot: eye, view and lens as given; near 0.1, no depth of field, focus 100
// at f/8. The pose's other fields stay as they were.
void set_shot(ViewPose& pose, torv::render::Vec3 eye, const torv::render::Mat4& view, float fov);

inline constexpr std::uint32_t kMountNotInside = 2; // flags bit: not an inside view
inline constexpr std::uint32_t kMountSteady = 4;    // flags bit: no shaking
inline constexpr std::uint32_t kMaxCameraMounts = 64;

struct CameraMount {
    torv::render::Vec3 offset; // along the car's right, up and backward axes, metres
    float pitch = 0, yaw = 0, roll = 0; // degrees
    float focal = 0;            // in half picture widths: fov = 2·atan(1/focal)
    std::uint32_t flags = 0;    // 0: the slot holds no mount
};

std::vector<CameraMount> read_camera_mounts(std::span<const std::uint8_t> file);
// One 32-byte mount record at `at` of `bytes` (the caller has checked it fits).
CameraMount camera_mount_at(std::span<const std::uint8_t> bytes, std::uint64_t at);

// `to` unless t < 1, both have the same `inside`, the eyes are at most `reach` apart and the
// lenses differ by at most 0.2 rad; else `to` with eye, lens, near, focus and the axes taken
// from `from` towards `to` by max(t, 0).
ViewPose blend_poses(const ViewPose& from, const ViewPose& to, float t, float reach);

} // namespace kelv::race

#pragma once

// The clips of a Mot1 motion as the race cameras and the menus' car stage read them: curve
// channels keyed in time, each a run of cubic Bézier segments in the value.
//
// The records are read by mot1_file.h, which also holds the skeleton motions' rule; this
// reader's rule on top: a camera track is one small object, so its limits are 64 clips of 64
// channels and 4,096 curve words, and its object's second count and table are the extra
// block's switch and offset.
//
// File (little-endian, at least 32 bytes; offsets from the start of the file):
//   0 "Mot1"; 16 u32 offset of the root block (the file's first object).
// Root block (16 bytes): u16 clip count (at most 64), u16 extra-block switch, u32 clip table,
//   u32 extra block, u32 scene program (read by the stage motions only).
// Clip (32 bytes): f32 length, f32 loop start, 8 not read, u32 name (read only when inside
//   the file; ends at its NUL or the end of the file), u32 channel count (at most 64; the
//   skeleton motions read its high half as an event count), u32 channel table (one u32
//   channel header offset a channel), 4 not read.
// Channel header (16 bytes): the u32 at 12 is the offset of the curve.
// Curve: u32 float count n (at most 4,096), 8 not read, f32 start value, then (n - 2) / 4
//   keys (0 when n <= 1) of f32 first control, second control, time, value.
// Extra block (16 bytes, read when the switch is not 0): the u32 at 8 is kept.
//
// Channels that point at one curve share it, so a small file cannot make the reader copy a
// curve once per channel.
//
// parse throws torv::FormatError: "not a Mot1 motion", "Mot1: a table is outside the block",
// "Mot1: too many clips", "Mot1: too many channels", "Mot1: too many keys".
//
// Threads: a parsed motion is immutable; any thread may read it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

inline constexpr std::uint32_t kMaxMotionClips = 64;
inline constexpr std::uint32_t kMaxMotionChannels = 64;
inline constexpr std::uint32_t kMaxMotionFloats = 4096;

struct MotionKey {
    float control1 = 0;
    float control2 = 0;
    float time = 0;
    float value = 0;
};

struct MotionCurve {
    float start = 0; // the value at time 0
    std::vector<MotionKey> keys;
    bool ordered = false; // key times never fall: the segment is found by bisection
};

struct MotionChannel {
    std::shared_ptr<const MotionCurve> curve;

    // The start value without keys; else the Bézier value of the segment holding the time,
    // the last key's value after the last key.
    float at(float time) const;
    std::span<const MotionKey> keys() const;
};

struct MotionClip {
    std::string name;
    float length = 0;
    float loop_start = 0;
    std::vector<MotionChannel> channels;
};

struct CameraMotion {
    std::vector<MotionClip> clips;
    std::uint32_t extra = 0; // the extra block's word, 0 without one

    static CameraMotion parse(std::span<const std::uint8_t> bytes);
};

// The value of a curve at a time (see MotionChannel::at).
float curve_at(const MotionCurve& curve, float time);

// A clip evaluated into a camera: channel k gives component k (eye x, y, z, target x, y, z,
// up x, y, z, fov); missing channels keep the defaults, channels past the tenth are ignored.
struct MotionPose {
    float eye_x = 0, eye_y = 0, eye_z = 0;
    float target_x = 0, target_y = 0, target_z = 1;
    float up_x = 0, up_y = 1, up_z = 0;
    float fov = 0.7f; // radians
};

MotionPose motion_pose(const MotionClip& clip, float time);

} // namespace kelv::race

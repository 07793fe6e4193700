#pragma once

// REP4 replay camera scripts: shots, each over a stretch of script distance (or, in scenic
// scripts, for a time), with curves over the shot's progress 0..1.
//
// File (little-endian; offsets from the start; B the block size):
//   0 "REP4" (at least 64 bytes); 12 u32 B (64 <= B <= data size); 20 f32 lap; 24 f32 end;
//   28 u32 variants; 32 u32 record count (at most 4,096); 36 u32 record table (124-byte
//   records within B); 44 u32 spot count, 48 spot table (48-byte entries); 52 u32 value
//   count, 56 value table (f32). A spot or value table over 4,096 entries or past B is
//   skipped.
// Record: 0 u32 kind; 4 f32 start; 8 f32 end; 12 f32 haze (> 0); 16 f32 depth of field
//   (> 0); 24 f32 transition; 28 f32 f-number (below 1: 8); 52, 56, 60 eye x, y, z curves;
//   64, 68, 72 target x, y, z; 76 lens; 80, 84 shift x, y; 92 f32 min fov; 96 f32 max fov
//   (0 or less: 100); 100, 104 follow pitch, yaw; 108 tilt.
// Curve at o (offset 0: empty): u32 point count n (at most 4,096), n pairs f32 time, value,
//   within B.
//
// Curves may alias one another, so a script's decoded points are capped at 4,194,304 (32 MB)
// whatever the file claims. Bounds are computed in 64 bits.
//
// parse throws torv::FormatError: "not a REP4 replay script", "REP4: bad size", "REP4:
// records outside the block", "REP4: a curve is outside the block".
//
// Threads: a parsed script is immutable; any thread may read it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::race {

inline constexpr std::uint32_t kMaxReplayRecords = 4096;
inline constexpr std::uint32_t kMaxReplayCurvePoints = 4096;
inline constexpr std::uint32_t kMaxReplayTable = 4096;
inline constexpr std::uint64_t kMaxReplayScriptPoints = 4194304;

// kind bits
inline constexpr std::uint32_t kShotFrameMask = 3;      // equal to 1: curves in the car's frame
inline constexpr std::uint32_t kShotFollows = 4 | 8;    // either: aim at the car
inline constexpr std::uint32_t kShotLensWidth = 0x100;  // lens is a width in metres
inline constexpr std::uint32_t kShotSteadyRoll = 0x400; // roll scale 1

struct ReplayCurve {
    struct Point {
        float time = 0;
        float value = 0;
    };
    std::vector<Point> points; // file order, times rising

    bool empty() const { return points.empty(); }
    // 0 when empty; the first value at or before the first time (and for NaN), the last at
    // or after the last; else linear between the points around t (the later at equal times).
    float at(float t) const;
};

struct ReplayRecord {
    std::uint32_t kind = 0;
    float start = 0, end = 0;
    float f_number = 8;
    ReplayCurve eye_x, eye_y, eye_z;
    ReplayCurve target_x, target_y, target_z;
    ReplayCurve lens;
    ReplayCurve shift_x, shift_y;
    ReplayCurve tilt;
    ReplayCurve follow_pitch, follow_yaw;
    float min_fov = 0, max_fov = 100;
    float transition = 0;
    bool haze = false, depth_of_field = false;
};

struct ReplaySpot {
    std::uint32_t word = 0;
    float x = 0, y = 0, z = 0;
    float from = 0, to = 0;
    float extra = 0;
};

struct ReplayScript {
    float lap = 0;
    float end = 0;
    std::uint32_t variants = 0;
    std::vector<ReplayRecord> records;
    std::vector<ReplaySpot> spots;
    std::vector<float> values;

    static ReplayScript parse(std::span<const std::uint8_t> bytes);

    // The script distance after which the shots repeat; 0 without records, without a
    // positive lap, or when it is not finite.
    float period() const;
    int variant_count() const;
    float distance(int variant, float d) const;
    const ReplayRecord* find(float d) const;
    const ReplayRecord* choose(float d) const;
};

} // namespace kelv::race

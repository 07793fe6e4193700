#pragma once

// The AI lines of a course (section 31 of an engine course file): seven racing lines of
// points, and a distance-along-the-course frame built from the road's centre line.
//
//   header 40 (72 for version 8): u32 declared length 0 (40 .. bytes given); u32 version 4
//   (7 or 8); 7 u32 line offsets 12 (0: empty); version 8: 32-byte name at 40, up to the first
//   byte below 0x20.
//   line at b: u32 point count, then 40-byte points: flag bytes 0 (bit 0 of the first: the
//   span to the next point is an arc); i32 x 4 (1/4096, sign opposite the host x); i32 z 8
//   (1/4096); u32 aux 16; i32 radius 24 (1/4096, its sign the side of the centre); i32
//   heading 36 (4096 a turn; the host heading uses its signed low half).
//
// The 40-byte point is read once, as stored, by read_ai_point_words, for these lines and for
// the drivers' files (kelv::course::AiData). Each user applies its own axes: these lines put
// the road at x = -word / 4096 and turn the heading the other way (-2 pi / 4096 a unit), the
// engine's host frame; the drivers' file keeps the file's axes (+x, +2 pi / 4096), the frame
// its computer drivers steer in.
//
// Errors (torv::FormatError): "AI lines: section too small", "AI lines: bad header", "AI
// lines: line offset out of range", "AI lines: line too long", "read past end of buffer".
// Sampling and the frame never fail; one sampling call returns at most kMaxSamples points.
// Parsed lines and built frames are immutable; any thread may read them.

#include "engine/base/bytes.h"
#include "engine/course/road.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::course {

inline constexpr std::uint64_t kAiLinesHeaderBytes = 40;
inline constexpr std::uint64_t kAiLinesNamedHeaderBytes = 72;
inline constexpr std::uint64_t kAiPointBytes = 40;
inline constexpr int kAiLineCount = 7;
inline constexpr std::size_t kMaxSamples = 1048576;

// One 40-byte fixed-point point as stored; no sign or scale applied.
struct AiPointWords {
    std::uint32_t flags = 0;    // 0: flag bytes, the first lowest
    std::uint32_t x = 0;        // 4: i32, 1/4096
    std::uint32_t z = 0;        // 8: i32, 1/4096
    std::uint32_t aux = 0;      // 16
    std::uint32_t radius = 0;   // 24: i32, 1/4096
    std::uint32_t heading = 0;  // 36: its low half a signed angle, 4096 a turn
};

// The point at `at`; "read past end of buffer" unless 40 bytes lie there.
AiPointWords read_ai_point_words(const ByteView& view, std::uint64_t at);

struct AiPoint {
    float x = 0;
    float y = 0;  // set from the road by AiLines::project
    float z = 0;
    std::uint32_t flags = 0;
    std::uint32_t aux = 0;
    float radius = 0;
    float heading = 0;  // radians
    std::uint32_t heading_word = 0;
    std::uint32_t x_word = 0;
    std::uint32_t z_word = 0;
    std::uint32_t radius_word = 0;
};

struct AiLine {
    std::vector<AiPoint> points;
    bool closed = false;

    // Uniform Catmull-Rom through the points.
    std::vector<Vec3> sample(float step) const;
    // Straight pieces and circular arcs, y = 0.
    std::vector<Vec3> sample_arcs(float step, bool closed) const;
    // The straight-and-arc points set onto the road.
    std::vector<Vec3> sample(const Road& road, float step) const;
};

struct AiLines {
    std::vector<AiLine> lines;  // seven after a parse
    std::string name;           // empty for version 7

    static AiLines parse(std::span<const std::uint8_t> bytes);
    // Heights of every point from the road where it has a surface.
    void project(const Road& road);
};

struct TrackFrame {
    std::vector<Vec3> points;  // the road's centre line
    std::vector<float> distances;
    float length = 0;  // of the closed loop

    TrackFrame() = default;
    explicit TrackFrame(const Road& road);

    // The distance along the frame and the signed lateral offset of the nearest frame point
    // (negative to the left).
    void project(float x, float z, float& distance, float& offset) const;
    Vec3 at(float distance, float offset) const;
};

} // namespace torv::course

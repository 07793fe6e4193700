#pragma once

// The computer drivers' racing lines and parameter blocks of a course, from a drivers' file
// or from the course file's own sections.
//
// Drivers' file: 32 u32 section offsets (0: absent; word 0 is 0, word 1 is 128), at least 132
// bytes. A section runs to the smallest table value above its offset and below the file's
// length, or to the end. Section 1 holds the lines, sections 2 to 5 the parameter blocks
// (their first 128 bytes).
//   "ADLN" lines: u32 line count at 20, u32 line table offset at 24; the table's u32 line
//   offsets (first eight read); a line is a 64-byte header (u32 point count) and 64-byte
//   points: flags at 0-2, f32 x 4, f32 z 8, u16 aux 16, f32 radius 24, f32 heading 36.
//   Fixed-point lines (any other first word, at least 40 bytes): u32 line offsets at 8-39; a
//   line is a u32 point count and 40-byte points: flags 0-2, i32 x 4 and z 8 (1/4096), u32 aux
//   16 (low 16 bits), i32 radius 24 (1/4096), i16 heading 36 (4096 a turn), read by
//   torv::course::read_ai_point_words. These keep the file's axes (+x, +2 pi / 4096 a unit),
//   the frame the computer drivers steer in; the engine's racing lines (torv::course::AiLines)
//   turn x and the heading into the engine's host frame instead.
//
// Errors (torv::FormatError): "not a drivers' file", "read past end of buffer", and "AI file: "
// + "header", "line table", "line", "line points" or "section" + " out of range". AiData holds
// its own copies; any thread may read a parsed one.

#include "game/course/course_file.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::course {

inline constexpr std::size_t kAiLines = 8;
inline constexpr std::size_t kAiBlocks = 4;
inline constexpr std::size_t kAiBlockBytes = 128;
inline constexpr std::uint64_t kDriversTableBytes = 128;
// 0x3AC90FDB: a turn of 4096 units in radians.
inline constexpr float kAiHeadingUnit = 0.0015339808f;

struct AiLinePoint {
    std::uint8_t flag0 = 0, flag1 = 0, flag2 = 0;
    float x = 0, z = 0, radius = 0, heading = 0;
    std::uint16_t aux = 0;
};

struct AiData {
    std::int32_t layout = 0;  // 0 "ADLN" or no lines, 1 fixed-point
    std::array<std::vector<AiLinePoint>, kAiLines> lines;
    // blocks[k - 2] from section k, 2 to 5.
    std::array<std::optional<std::array<std::uint8_t, kAiBlockBytes>>, kAiBlocks> blocks;

    static bool looks_like(std::span<const std::uint8_t> bytes);
    static AiData parse(std::span<const std::uint8_t> bytes);
};

// The AI data built from course section 31 (lines) and 37 to 40 (blocks 2 to 5, first 64
// bytes each); none when section 31 is unusable. parse's errors pass through.
std::optional<AiData> ai_from_course(const CourseFile& course, std::span<const std::uint8_t> bytes);

} // namespace kelv::course

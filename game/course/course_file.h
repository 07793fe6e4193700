#pragma once

// The fourth game's course file: a table of numbered sections, then their bytes, read by
// torv::course::read_section_table (offsets, bounds, tags) with this game's rule on top:
//
//   offset 0: N u32 section offsets (0: absent), in any order. N is 48 when the file is at
//   least 8 bytes, word 0 is 0 and word 1 is 192, else 64. A section runs from its offset to
//   the next larger offset of any present section, or to the end of the file; sections
//   sharing an offset share that end. Its first four bytes are its tag when all are
//   printable ASCII. (The engine's CourseFile takes 48 ascending entries only, the one
//   layout of the engine layer's course files; this game's files come in both sizes.)
//
// Environment block (section 32, magic "Env0"): f32 scenery colour scale at 56, f32 scenery
// multiply value at 60.
//
// Errors (torv::FormatError): "course: file too small", "course: bad section offset".
// CourseFile keeps only the table; sections are views into the caller's bytes, which the
// caller keeps alive. A parsed CourseFile is immutable; any thread may read it.

#include "engine/course/course_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::course {

inline constexpr std::uint32_t kShortTableEntries = 48;
inline constexpr std::uint32_t kLongTableEntries = 64;

inline constexpr int kSectionEnvironment = 32;
inline constexpr int kSectionRunway = 55;

using Section = torv::course::CourseSection;

struct CourseFile {
    std::vector<Section> sections;  // present sections, ascending number

    // At least 8 bytes, word 0 is 0, word 1 (A) is 192 or 256, and "MDLS" or "VXM1" at A.
    static bool looks_like_course(std::span<const std::uint8_t> bytes);
    static CourseFile parse(std::span<const std::uint8_t> bytes);

    const Section* find(std::int32_t number) const;
    // The section's bytes inside the file that was parsed; empty when absent (or when the
    // given bytes are too short to hold it).
    std::span<const std::uint8_t> section(std::span<const std::uint8_t> bytes, std::int32_t number) const;
};

// The colour scale of an environment block: the float at 56 when it lies in 0.25 .. 8.0,
// else 1.0; 1.0 for a block under 60 bytes or without "Env0".
float scenery_color_scale(std::span<const std::uint8_t> env0);
// The multiply value at 60 times 128, clamped to 0 .. 255 and truncated; 128 for a block
// under 64 bytes, without "Env0", or holding a value that is not a number.
int scenery_multiply_fix(std::span<const std::uint8_t> env0);

} // namespace kelv::course

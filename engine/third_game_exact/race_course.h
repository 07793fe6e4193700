#pragma once

// The course of an exact third-game race: one course file parsed once and shared read-only
// by every race on it: the road (section 28), the optional AI lines (31), the driver sets,
// the Env0 block (32) with its tyre effect entries patched from the program's table 19, and
// the course ground, course query, wall collision and AI course built over the road.
//
// Env0 tyre effect entries: 11 of 68 bytes, entry k at byte 1232 + 68 k; load writes bytes
// 12..35, 44..51 and 64..67 of each and keeps the rest. The block must then hold 1,992 bytes.
//
// Errors (std::runtime_error unless passed through): "course: no road block (slot 28)";
// "course: a road material past the program's surface tables" (a triangle's material word
// with any of bits 4..7 set); "course: the Env0 block is too short for the tyre effects";
// CourseFile::parse's torv::FormatError "course: file too small" and "course: bad section
// offset", the road, AI lines and collision readers' errors, and ProgramData's
// std::out_of_range for a missing or short table 19, all unchanged. Nothing is returned on
// failure.
//
// Threads: built once, then only read; any thread may read a loaded course.

#include "engine/course/ai_course.h"
#include "engine/course/ai_lines.h"
#include "engine/course/course_file.h"
#include "engine/course/exact_course.h"
#include "engine/course/road.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/exact/program_data.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv::sim::exact {

inline constexpr int kRoadSection = 28;
inline constexpr int kAiLinesSection = 31;
inline constexpr int kEnv0Section = 32;
inline constexpr std::size_t kEnv0Effects = 11;
inline constexpr std::size_t kEnv0EffectBytes = 68;
inline constexpr std::size_t kEnv0EffectStart = 1232;
inline constexpr std::size_t kEnv0PatchedBytes = 1992;

struct RaceCourse {
    torv::course::Road road;
    torv::course::AiLines ai_lines;
    bool has_ai_lines = false;
    torv::course::DriverSets driver_sets;
    std::vector<std::uint8_t> env0;
    // Declared after the blocks they are built from, so they are released first.
    std::unique_ptr<const CourseGround> ground;
    std::unique_ptr<const CourseQuery> query;
    std::unique_ptr<const CourseCollision> collision;
    AiCourse ai;

    static std::shared_ptr<const RaceCourse> load(std::span<const std::uint8_t> bytes, const ProgramData& program);
};

// Writes the tyre effect entries of an Env0 block of at least kEnv0PatchedBytes bytes from
// table 19 under the program's release in force for "the soft doubles".
void patch_env0_effects(std::span<std::uint8_t> env0, const ProgramData& program);

} // namespace torv::sim::exact

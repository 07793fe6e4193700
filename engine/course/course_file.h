#pragma once

// The course file: a table of u32 section offsets (0: absent), then the sections' bytes. A
// present offset lies at or past the table's end and at most at the file's end; a section's
// tag is its first four bytes when all are printable ASCII. read_section_table reads that
// much for both course-file users; the table's length, the order of its offsets and where a
// section ends are each user's rule on top:
//   - the engine's CourseFile, for the engine layer's course files (VXRW roads), which
//     always hold 48 entries in ascending order: others are refused, and a section runs to
//     the next present section's offset, the last to the end of the file;
//   - kelv::course::CourseFile, for the fourth game's course files, which come with 48 or
//     64 entries in any order: a section runs to the next larger offset.
//
//   section 1: a VXM1 scenery model; 28: the VXRW road; 31: the AI lines; 37 to 40: driver
//   sets of car classes 0 to 3 (their first 32 bytes); 2, 3, 4 and 7: scenery lists.
//
// Errors (torv::FormatError): "course: file too small" (the table does not fit), "course: bad
// section offset" (outside the file or inside the table, or out of order here); the
// road's and AI lines' own errors pass out of load_course. Sections are views into the
// caller's bytes, which the caller keeps alive. Parsed files and courses are immutable; any
// thread may read them.

#include "engine/course/ai_lines.h"
#include "engine/course/road.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::course {

inline constexpr std::uint32_t kCourseSections = 48;
inline constexpr std::uint64_t kCourseTableBytes = 4 * kCourseSections;
inline constexpr int kSectionScenery = 1;
inline constexpr int kSectionRoad = 28;
inline constexpr int kSectionAiLines = 31;
inline constexpr int kSectionFirstDriverSet = 37;
inline constexpr std::size_t kDriverSetBytes = 32;

struct CourseSection {
    std::int32_t number = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string tag;  // empty unless four printable bytes lie inside the file
};

// The present entries of an `entries`-word table, in table order, with their tags; sizes 0.
std::vector<CourseSection> read_section_table(std::span<const std::uint8_t> bytes, std::uint32_t entries);

struct CourseFile {
    std::vector<CourseSection> sections;  // present sections, in table order

    // At least 196 bytes, words 0 and 1 are 0 and 192, and "VXM1" at 192.
    static bool looks_like_course(std::span<const std::uint8_t> bytes);
    static CourseFile parse(std::span<const std::uint8_t> bytes);

    std::optional<CourseSection> find(std::int32_t number) const;
    // The section's bytes; empty when absent (or when the given bytes cannot hold it).
    std::span<const std::uint8_t> section(std::span<const std::uint8_t> bytes, std::int32_t number) const;
};

struct Course {
    CourseFile file;
    Road road;          // empty without section 28
    AiLines ai_lines;   // empty without section 31; heights from the road
};

Course load_course(std::span<const std::uint8_t> bytes);

struct DriverSets {
    struct Entry {
        std::array<std::uint8_t, kDriverSetBytes> data{};
        bool present = false;
    };
    std::array<Entry, 4> entries{};

    static DriverSets parse(std::span<const std::uint8_t> bytes, const CourseFile& file);
    // Classes outside 0 to 3 select class 0; null when that entry is absent.
    const Entry* for_class(int car_class) const;
    bool empty() const;
};

enum class SceneryView : int { View0 = 0, View1 = 1, View2 = 2, View3 = 3 };

// The section holding the view's scenery list, or 0 when it is absent.
int scenery_list_slot(const CourseFile& file, SceneryView view);

} // namespace torv::course

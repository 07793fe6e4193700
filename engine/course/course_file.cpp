/*
 * Splits a course file into its numbered sections and builds the road, AI lines, driver sets and
 * scenery choice from them. The table reader checks offsets and tags but leaves sizes at 0;
 * CourseFile::parse then requires ascending order and derives each size from the next offset.
 * Later steps look sections up by number and need the same bytes that were parsed, since a
 * CourseFile stores offsets and not data.
 */
#include "engine/course/course_file.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>

namespace torv::course {

namespace {

bool printable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

} // namespace

bool CourseFile::looks_like_course(std::span<const std::uint8_t> bytes) {
    const ByteView view(bytes);
    // The size test comes first so that the reads after it stay inside the bytes.
    return view.size() >= kCourseTableBytes + 4 && view.u32(0) == 0 && view.u32(4) == kCourseTableBytes &&
           has_magic(view.sub(kCourseTableBytes, 4), "VXM1");
}

std::vector<CourseSection> read_section_table(std::span<const std::uint8_t> bytes, std::uint32_t entries) {
    const ByteView view(bytes);
    const std::uint64_t table_end = 4 * std::uint64_t{entries};
    if (view.size() < table_end) throw FormatError("course: file too small");
    std::vector<CourseSection> sections;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t offset = view.u32(4 * std::uint64_t{i});
        if (offset == 0) continue;
        // An offset equal to the file's size is accepted and describes an empty section, which
        // gets no tag.
        if (offset < table_end || offset > view.size()) throw FormatError("course: bad section offset");
        CourseSection section;
        section.number = static_cast<std::int32_t>(i);
        section.offset = static_cast<std::uint32_t>(offset);
        if (view.has(offset, 4)) {
            const auto tag = view.sub(offset, 4);
            if (std::all_of(tag.begin(), tag.end(), printable)) section.tag.assign(tag.begin(), tag.end());
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

CourseFile CourseFile::parse(std::span<const std::uint8_t> bytes) {
    CourseFile file;
    file.sections = read_section_table(bytes, kCourseSections);
    // Ascending order keeps the size subtraction below from wrapping. Equal offsets pass: 192, 500
    // and 500 in an 800-byte file give sizes 308, 0 and 300.
    for (std::size_t k = 1; k < file.sections.size(); ++k)
        if (file.sections[k].offset < file.sections[k - 1].offset) throw FormatError("course: bad section offset");
    for (std::size_t k = 0; k < file.sections.size(); ++k) {
        const std::uint64_t end = k + 1 < file.sections.size() ? file.sections[k + 1].offset : bytes.size();
        file.sections[k].size = static_cast<std::uint32_t>(end - file.sections[k].offset);
    }
    return file;
}

std::optional<CourseSection> CourseFile::find(std::int32_t number) const {
    for (const CourseSection& s : sections)
        if (s.number == number) return s;
    return std::nullopt;
}

std::span<const std::uint8_t> CourseFile::section(std::span<const std::uint8_t> bytes, std::int32_t number) const {
    for (const CourseSection& s : sections) {
        if (s.number != number) continue;
        const ByteView view(bytes);
        // Checked again because the caller may pass fewer bytes than were parsed.
        if (!view.has(s.offset, s.size)) return {};
        return view.sub(s.offset, s.size);
    }
    return {};
}

Course load_course(std::span<const std::uint8_t> bytes) {
    Course course;
    course.file = CourseFile::parse(bytes);
    const auto road = course.file.section(bytes, kSectionRoad);
    if (!road.empty()) course.road = Road::parse(road);
    const auto lines = course.file.section(bytes, kSectionAiLines);
    if (!lines.empty()) {
        course.ai_lines = AiLines::parse(lines);
        // Must follow the road's parse, as the heights come from it.
        course.ai_lines.project(course.road);
    }
    return course;
}

DriverSets DriverSets::parse(std::span<const std::uint8_t> bytes, const CourseFile& file) {
    DriverSets sets;
    for (int k = 0; k < 4; ++k) {
        // Presence is tested through find because an empty span could also mean a section of size
        // 0. A section under 32 bytes leaves the rest of the entry zero.
        if (!file.find(kSectionFirstDriverSet + k)) continue;
        const auto section = file.section(bytes, kSectionFirstDriverSet + k);
        Entry& entry = sets.entries[static_cast<std::size_t>(k)];
        std::copy_n(section.begin(), std::min(section.size(), kDriverSetBytes), entry.data.begin());
        entry.present = true;
    }
    return sets;
}

// An absent class gives null rather than falling back to class 0. The pointer refers into this
// object and lasts no longer than it.
const DriverSets::Entry* DriverSets::for_class(int car_class) const {
    const Entry& entry = entries[car_class >= 0 && car_class < 4 ? static_cast<std::size_t>(car_class) : 0];
    return entry.present ? &entry : nullptr;
}

bool DriverSets::empty() const {
    return std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.present; });
}

int scenery_list_slot(const CourseFile& file, SceneryView view) {
    int number = 2;
    switch (view) {
    // View3 prefers section 7 and otherwise shares View2's section 3. The final lookup still
    // applies, so with neither present the result is 0, which is none of the list numbers.
    case SceneryView::View3: number = file.find(7) ? 7 : 3; break;
    case SceneryView::View2: number = 3; break;
    case SceneryView::View1: number = 4; break;
    default: number = 2; break;
    }
    return file.find(number) ? number : 0;
}

} // namespace torv::course

/*
 * Recognises and indexes the course file, hands out views of its sections, and reads two scenery
 * values from the environment block. CourseFile::parse keeps offsets and sizes only, so section
 * must be given the same bytes again. The scenery functions accept an empty view and fall back to
 * neutral values.
 */
#include "game/course/course_file.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>

namespace kelv::course {

bool CourseFile::looks_like_course(std::span<const std::uint8_t> bytes) {
    const torv::ByteView view(bytes);
    if (!view.has(0, 8) || view.u32(0) != 0) return false;
    const std::uint32_t first = view.u32(4);
    if (first != 192 && first != 256) return false;
    if (!view.has(first, 4)) return false;
    const auto tag = view.sub(first, 4);
    return torv::has_magic(tag, "MDLS") || torv::has_magic(tag, "VXM1");
}

CourseFile CourseFile::parse(std::span<const std::uint8_t> bytes) {
    const torv::ByteView view(bytes);
    const std::uint64_t length = view.size();
    const bool short_table = length >= 8 && view.u32(0) == 0 && view.u32(4) == 4 * kShortTableEntries;
    CourseFile file;
    file.sections = torv::course::read_section_table(bytes, short_table ? kShortTableEntries : kLongTableEntries);

    // Sizes come from a sorted copy, so the sections themselves keep their order.
    std::vector<std::uint32_t> offsets;
    offsets.reserve(file.sections.size());
    for (const Section& s : file.sections) offsets.push_back(s.offset);
    std::sort(offsets.begin(), offsets.end());
    for (Section& s : file.sections) {
        // upper_bound skips equal offsets. For offsets 192, 500, 500 and 900 in 1000 bytes, both
        // sections at 500 get 400 bytes.
        const auto next = std::upper_bound(offsets.begin(), offsets.end(), s.offset);
        const std::uint64_t end = next != offsets.end() ? *next : length;
        s.size = static_cast<std::uint32_t>(end - s.offset);
    }
    return file;
}

const Section* CourseFile::find(std::int32_t number) const {
    for (const Section& s : sections)
        if (s.number == number) return &s;
    return nullptr;
}

std::span<const std::uint8_t> CourseFile::section(std::span<const std::uint8_t> bytes, std::int32_t number) const {
    const Section* s = find(number);
    const torv::ByteView view(bytes);
    if (s == nullptr || !view.has(s->offset, s->size)) return {};
    return view.sub(s->offset, s->size);
}

float scenery_color_scale(std::span<const std::uint8_t> env0) {
    const torv::ByteView view(env0);
    if (view.size() < 60 || !torv::has_magic(env0, "Env0")) return 1.0f;
    const float scale = view.f32(56);
    // NaN fails both comparisons and so gives 1.0 too.
    return scale >= 0.25f && scale <= 8.0f ? scale : 1.0f;
}

int scenery_multiply_fix(std::span<const std::uint8_t> env0) {
    const torv::ByteView view(env0);
    if (view.size() < 64 || !torv::has_magic(env0, "Env0")) return 128;
    const float value = view.f32(60);
    // Must come before the clamp, which would pass NaN through.
    if (std::isnan(value)) return 128;
    // 0.5 gives 64, 1.0 gives 128, and 2.0 reaches 256 and is held at 255.
    const float scaled = std::clamp(value * 128.0f, 0.0f, 255.0f);
    return torv::saturate_cast<int>(scaled);
}

} // namespace kelv::course

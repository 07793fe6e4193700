// The input as a course file, then the road-reflection course file assembled from it: a
// course the table reader refuses, or a section that does not convert, gives a FormatError;
// otherwise the file is empty or holds a 192-byte table whose offsets are 16-byte aligned and
// inside the file. Then the course scene without a GPU over the same bytes: its runway is the
// course's road in either form, or a FormatError.
#include "game/race/scenery/course_scene.h"

#include "engine/base/error.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const auto file = kelv::course::CourseFile::parse(bytes);
        const auto out = kelv::race::road_reflection_file(file, bytes);
        if (out.empty()) return 0;
        if (out.size() < 192) __builtin_trap();
        for (std::size_t n = 0; n < 48; ++n) {
            const std::uint32_t at = std::uint32_t(out[4 * n]) | std::uint32_t(out[4 * n + 1]) << 8 |
                                     std::uint32_t(out[4 * n + 2]) << 16 | std::uint32_t(out[4 * n + 3]) << 24;
            const bool allowed = n == 9 || n == 10 || n == 13 || n == 14;
            if (at != 0 && (!allowed || at % 16 != 0 || at < 192 || at >= out.size())) __builtin_trap();
            if (n == 9 && at != 192) __builtin_trap();
        }
        (void)kelv::race::road_reflection_strength(file.section(bytes, 32));
    } catch (const torv::FormatError&) {
    }
    try {
        const kelv::race::CourseScene scene(nullptr, bytes, "fuzz", -1);
        (void)kelv::course::course_length(scene.runway);
    } catch (const torv::FormatError&) {
    }
    return 0;
}

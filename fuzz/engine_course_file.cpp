// Engine course files: the section table, the road and AI lines through load_course, the
// driver sets and the scenery slots.

#include "engine/course/course_file.h"
#include "fuzz/support/fuzz_input.h"

// The header is probed first with its answer dropped, so input that does not look like a course
// still goes on to the parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        (void)torv::course::CourseFile::looks_like_course(bytes);
        const auto file = torv::course::CourseFile::parse(bytes);
        std::uint64_t last = 0;
        for (const auto& s : file.sections) {
            // Offsets may repeat but not go back. The end is summed in 64 bits because 32 would
            // wrap: offset 0xFFFFFFF0 plus size 0x20 gives 0x100000010, which fails the check, not
            // 0x10, which could pass it.
            if (s.offset < last || std::uint64_t{s.offset} + s.size > size) __builtin_trap();
            last = s.offset;
            if (file.section(bytes, s.number).size() != s.size) __builtin_trap();
        }
        const auto sets = torv::course::DriverSets::parse(bytes, file);
        for (int c = -1; c < 5; ++c) (void)sets.for_class(c);
        for (int v = 0; v < 4; ++v) (void)torv::course::scenery_list_slot(file, static_cast<torv::course::SceneryView>(v));
        const auto course = torv::course::load_course(bytes);
        (void)course.road.triangle_count();
    });
}

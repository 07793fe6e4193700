// Course files of the fourth game, as the race side opens them: the section table, the
// environment helpers, the AI data built from its sections and the RNW4 road of section 55.

#include "fuzz/support/fuzz_input.h"
#include "game/course/ai_data.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    (void)kelv::course::CourseFile::looks_like_course(bytes);
    return kelv::fuzz::guarded([&] {
        const auto course = kelv::course::CourseFile::parse(bytes);
        for (const auto& section : course.sections) {
            const auto view = course.section(bytes, section.number);
            if (view.size() != section.size) __builtin_trap();
        }
        const auto env = course.section(bytes, kelv::course::kSectionEnvironment);
        (void)kelv::course::scenery_color_scale(env);
        (void)kelv::course::scenery_multiply_fix(env);
        kelv::fuzz::guarded([&] { (void)kelv::course::ai_from_course(course, bytes); });
        const auto road = course.section(bytes, kelv::course::kSectionRunway);
        if (!road.empty()) (void)kelv::course::Runway::parse(road);
    });
}

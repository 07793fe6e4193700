// Course files through the exact race's course load: the first 88 bytes of the input are the
// program's table 19, the next byte picks the release and the one after it the override of
// "the soft doubles"; the rest is the course file. A load gives a course or a runtime error;
// a loaded course's Env0 block keeps its size and its AI course matches its AI lines.

#include "engine/third_game_exact/race_course.h"
#include "fuzz/support/fuzz_input.h"

namespace {

using torv::sim::exact::ProgramData;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const auto release = static_cast<torv::sim::Program>(data != nullptr && size > 88 ? data[88] % 8 : 0);
    ProgramData program = ProgramData::synthetic(release);
    for (std::uint32_t i = 0; i < ProgramData::size_of(ProgramData::Table::effect_params); ++i)
        program.poke(ProgramData::Table::effect_params, i, in.u8());
    in.u8();
    const std::uint8_t soft = in.u8();
    program.behaviour.overrides[static_cast<std::size_t>(torv::sim::Rule::soft_doubles)] = soft % 9 == 8 ? 255 : soft % 9;
    const std::vector<std::uint8_t> file = in.bytes(size);
    return kelv::fuzz::guarded([&] {
        const auto course = torv::sim::exact::RaceCourse::load(file, program);
        const auto env0 = torv::course::CourseFile::parse(file).section(file, torv::sim::exact::kEnv0Section);
        check(course->env0.size() == env0.size());
        check(course->ground && course->query && course->collision);
        check(course->ai.present == course->has_ai_lines);
    });
}

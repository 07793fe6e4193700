/*
 * Builds the shared course object from a course file in one pass. `load` parses and checks the
 * blocks, patches its own copy of Env0 through `patch_env0_effects`, and then builds the ground,
 * query, collision and AI data on the parsed road. The order matters, as each later part reads the
 * earlier ones; any failure throws before the course is handed out.
 */
#include "engine/third_game_exact/race_course.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/sim/exact/table_readers.h"

#include <stdexcept>

namespace torv::sim::exact {

namespace {

using ProgramTable = ProgramData::Table;

// A table byte as a console float, times k; 0 stays 0 without a product.
F scaled(std::uint8_t byte, F k) { return byte == 0 ? F{} : ee::mul(ee::from_int(byte), k); }

} // namespace

void patch_env0_effects(std::span<std::uint8_t> env0, const ProgramData& program) {
    const F hundredth = ee::constants::kHundredth;
    // This constant depends on the program's release, so the same table byte can give slightly
    // different bits.
    const F tenth = release_constants(program.behaviour).tenth;
    const ByteView view(env0);
    for (std::uint32_t k = 0; k < kEnv0Effects; ++k) {
        // Entry 10 starts at 1912 and its last written byte is 1979, inside the length `load`
        // demands; a direct caller must see to that itself.
        const std::uint64_t e = kEnv0EffectStart + kEnv0EffectBytes * k;
        const auto t = [&program, k](std::uint32_t i) { return program.b(ProgramTable::effect_params, 8 * k + i); };
        const auto put = [&env0, e](std::uint64_t at, std::uint32_t v) { put_le32_at(env0, e + at, v); };
        const F threshold{view.u32(e + 12)};
        // The entry's own threshold is kept when it is at least 0.01; zero or less than that
        // becomes 1.
        if (ee::is_zero(threshold) || ee::compare(threshold, hundredth) < 0) put(12, ee::constants::kOne.bits);
        put(16, scaled(t(0), hundredth).bits);
        put(20, scaled(t(1), tenth).bits);
        put(24, scaled(t(2), hundredth).bits);
        put(28, ee::from_int(t(3)).bits);
        put(32, scaled(t(4), hundredth).bits);
        put(44, scaled(t(5), hundredth).bits);
        put(48, scaled(t(6), hundredth).bits);
        put(64, t(7));
    }
}

std::shared_ptr<const RaceCourse> RaceCourse::load(std::span<const std::uint8_t> bytes, const ProgramData& program) {
    auto course = std::make_shared<RaceCourse>();
    const auto file = torv::course::CourseFile::parse(bytes);
    const auto road_block = file.section(bytes, kRoadSection);
    if (road_block.empty()) throw std::runtime_error("course: no road block (slot 28)");
    course->road = torv::course::Road::parse(road_block);
    // A material word of 0x0F passes and 0x12 does not; bits above 7 are not looked at.
    for (const auto& segment : course->road.segments)
        for (const auto& triangle : segment.triangles)
            if ((triangle.surface16 & 0xF0u) != 0)
                throw std::runtime_error("course: a road material past the program's surface tables");
    const auto lines = file.section(bytes, kAiLinesSection);
    course->has_ai_lines = !lines.empty();
    if (course->has_ai_lines) course->ai_lines = torv::course::AiLines::parse(lines);
    course->driver_sets = torv::course::DriverSets::parse(bytes, file);
    const auto env0 = file.section(bytes, kEnv0Section);
    course->env0.assign(env0.begin(), env0.end());
    // A course without an Env0 block is accepted; only one that is present but too short is
    // refused.
    if (!course->env0.empty()) {
        if (course->env0.size() < kEnv0PatchedBytes)
            throw std::runtime_error("course: the Env0 block is too short for the tyre effects");
        patch_env0_effects(course->env0, program);
    }
    // The road already lies in its final place in the shared object here. The AI setup comes last
    // because it needs the query, and it gets null when the file has no AI lines.
    course->ground = std::make_unique<const CourseGround>(course->road);
    course->query = std::make_unique<const CourseQuery>(course->road);
    course->collision = std::make_unique<const CourseCollision>(course->road);
    course->ai = ai_course_setup(*course->query, course->has_ai_lines ? &course->ai_lines : nullptr, program);
    return course;
}

} // namespace torv::sim::exact

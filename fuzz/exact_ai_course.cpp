// Engine course files through the exact AI course: the course query over the road, the AI
// course set up from the AI lines (every line in the loading order), then spans, line
// evaluation, the stop line, headings and lanes along each line.

#include "engine/course/ai_course.h"
#include "engine/course/course_file.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const auto course = torv::course::load_course(bytes);
        const torv::sim::exact::CourseQuery query(course.road);
        // The input's length picks the program, so 100 bytes give program 4.
        auto program = torv::sim::exact::ProgramData::synthetic(static_cast<torv::sim::Program>(size % 8));
        using Table = torv::sim::exact::ProgramData::Table;
        // Each place in the order holds its own number, so all eight lines are named once.
        for (std::uint32_t j = 0; j < 8; ++j) program.poke(Table::line_order, j, static_cast<std::uint8_t>(j));
        // Entries run 1, 6, 2, 7, 3, 8, 4, 0, 5 and repeat. As 5 and 9 share no factor, any nine
        // in a row hold each of 0 to 8, and 8 is one past the last line number.
        for (std::uint32_t e = 0; e < 48; ++e) program.poke(Table::line_fallback, e, static_cast<std::uint8_t>((e * 5 + 1) % 9));
        // The last entry, which the formula made 2, becomes 0xff to try a value far outside the
        // line numbers.
        program.poke(Table::line_fallback, 47, 0xff);
        const auto ai = torv::sim::exact::ai_course_setup(query, &course.ai_lines, program);
        for (std::int32_t line = 0; line < 8; ++line) {
            const auto& points = ai.lines[static_cast<std::size_t>(line)];
            // At most 64 points of a line are tried, which bounds the work on long lines.
            for (std::size_t i = 0; i < points.size() && i < 64; ++i) {
                const torv::ee::F d = points[i].distance;
                std::int32_t hi = 0, lo = 0;
                bool wrapped = false;
                const std::int32_t r = ai.span(line, static_cast<std::int32_t>(i), d, hi, lo, &wrapped);
                // Only a nonzero result promises a span, so hi and lo are left unchecked on zero.
                // The sign is tested before the casts, which would turn -1 into a huge index.
                if (r != 0 && (hi < 0 || lo < 0 || static_cast<std::size_t>(hi) >= points.size() ||
                               static_cast<std::size_t>(lo) >= points.size()))
                    __builtin_trap();
                torv::ee::F x = 0u, z = 0u, w = 0u;
                (void)ai.evaluate(line, static_cast<std::int32_t>(i), d, x, z, w);
                (void)ai.evaluate_stop(line, d, x, z, w);
                (void)torv::sim::exact::ai_line_heading(ai, line, static_cast<std::int32_t>(i), d);
                (void)ai.lane_left(6, static_cast<std::int32_t>(i), d);
                (void)ai.lane_right(static_cast<std::int32_t>(i % 9), static_cast<std::int32_t>(i), d);
            }
            (void)ai.resolve(line);
        }
    });
}

// The Forelap drivers' course: a drivers' file and a VXRW road from the input measured by
// driver_course, then spans, points and pit-box points at hints and distances from the input.
// Input: u32 file length, the drivers' file, u32 road length, the road, 16 table bytes (8
// measuring-order bytes, 8 first fallback candidates), then 9-byte queries (line, i32 hint,
// f32 distance bits).

#include "engine/course/road.h"
#include "fuzz/support/fuzz_input.h"
#include "game/course/ai_data.h"
#include "game/sim/ai/forelap_course.h"
#include "game/sim/ai/forelap_tables.h"

#include <cstring>

namespace {

std::uint32_t word(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v |= std::uint32_t{b[at + k]} << (8 * k);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        namespace fl = kelv::sim::ai::forelap;
        if (bytes.size() < 4) return;
        const std::size_t file_len = word(bytes, 0);
        if (file_len > bytes.size() - 4) return;
        const auto file = bytes.subspan(4, file_len);
        auto rest = bytes.subspan(4 + file_len);
        if (rest.size() < 4) return;
        const std::size_t road_len = word(rest, 0);
        if (road_len > rest.size() - 4) return;
        const auto road_bytes = rest.subspan(4, road_len);
        rest = rest.subspan(4 + road_len);
        fl::DriverTables tables;
        tables.found = 1;
        for (auto& row : tables.fallbacks) row.fill(255);
        for (std::size_t k = 0; k < 8; ++k) {
            tables.line_order[k] = k < rest.size() ? static_cast<std::uint8_t>(rest[k] & 7) : 0;
            tables.fallbacks[k][0] = k + 8 < rest.size() ? rest[k + 8] : static_cast<std::uint8_t>(k);
            tables.fallbacks[k][1] = static_cast<std::uint8_t>(6);
        }
        rest = rest.size() > 16 ? rest.subspan(16) : std::span<const std::uint8_t>{};
        const auto ai = kelv::course::AiData::parse(file);
        const auto road = torv::course::Road::parse(road_bytes);
        const torv::sim::exact::CourseQuery query(road);
        const auto course = fl::driver_course(query, ai, tables);
        for (std::size_t at = 0; at + 9 <= rest.size() && at < 9 * 256; at += 9) {
            const int line = static_cast<std::int8_t>(rest[at]) % 10;
            const int hint = static_cast<std::int32_t>(word(rest, at + 1));
            const torv::ee::F s = word(rest, at + 5);
            int next = -7, prev = -7;
            const int r = fl::span(course, line, hint, s, next, prev);
            if (r != 0) {
                const auto n = course.lines[static_cast<std::size_t>(line)].size();
                if (next < 0 || prev < 0 || static_cast<std::size_t>(next) >= n || static_cast<std::size_t>(prev) >= n)
                    __builtin_trap();
            }
            torv::ee::F x = 0u, z = 0u, y = 0u;
            (void)fl::evaluate(course, line, hint, s, x, z, y);
            (void)fl::evaluate_stop(course, s, x, z, y);
            (void)fl::lane_left(course, line, hint, s);
            (void)fl::lane_right(course, line, hint, s);
            (void)fl::resolve(course, line);
        }
    });
}

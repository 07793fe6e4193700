// The music-cut director's tables from a program image of the input. Bytes 0-3: the image's
// base (little-endian); the rest: the image. A load that answers true leaves finite, bounded
// tables; one that answers false leaves the tables it had.

#include "game/race/dive_director.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check(const kelv::race::DiveDirector::Tables& t) {
    if (t.grades.size() != 21 || t.rare_grades.size() != 12) std::abort();
    for (const auto* rows : {&t.grades, &t.rare_grades})
        for (const auto& row : *rows)
            for (float v : row)
                if (!std::isfinite(v) || std::fabs(v) >= 10.0f) std::abort();
    for (const auto& row : t.weights)
        for (float w : row)
            if (!(w >= 0.0f && w < 10.0f)) std::abort();
    if (!(0.0f < t.pick[0] && t.pick[0] < t.pick[1] && t.pick[1] < t.pick[2])) std::abort();
}

bool same(const kelv::race::DiveDirector::Tables& a, const kelv::race::DiveDirector::Tables& b) {
    const auto bits_equal = [](float x, float y) { return std::isnan(x) ? std::isnan(y) : x == y; };
    if (a.grades.size() != b.grades.size() || a.rare_grades.size() != b.rare_grades.size()) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!bits_equal(a.pick[i], b.pick[i])) return false;
    return a.grades == b.grades && a.rare_grades == b.rare_grades && a.weights == b.weights;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t base = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    const std::span<const std::uint8_t> image(data + 4, size - 4);
    kelv::race::DiveDirector director;
    for (int pass = 0; pass < 2; ++pass) {
        const kelv::race::DiveDirector::Tables before = director.tables();
        if (director.load(image, base - 8 * static_cast<std::uint32_t>(pass))) check(director.tables());
        else if (!same(before, director.tables())) std::abort();
    }
    return 0;
}

// A B-Vex race record (64 bytes, as a memory card holds it), the mode's table (16 bytes) and a
// class value from the input, weighed into the three skill figures; every figure must lie
// between its ramp's ends.

#include "fuzz/support/fuzz_input.h"
#include "game/sim/ai/bvex_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = kelv::fuzz::bytes(data, size);
    std::array<std::uint8_t, 84> raw{};
    std::copy_n(in.begin(), std::min(in.size(), raw.size()), raw.begin());
    return kelv::fuzz::guarded([&] {
        using namespace kelv::sim::ai;
        const BVexRecord record = BVexRecord::from_bytes(raw.data());
        BVexTables tables;
        std::copy_n(raw.begin() + 64, 16, tables.bytes.begin());
        torv::ee::F value;
        std::memcpy(&value.bits, raw.data() + 80, 4);
        const int c = bvex_class(value);
        if (c < 0 || c > 7) __builtin_trap();
        for (const bool course : {false, true}) {
            const auto figures = bvex_skill(tables, record, value, course);
            if (figures.has_value() != (tables.bytes[0] == 1)) __builtin_trap();
            if (!figures) continue;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint8_t base = tables.bytes[9 + 2 * k];
                const auto slope = static_cast<std::int8_t>(tables.bytes[10 + 2 * k]);
                const float a = torv::ee::to_host(blend(base, slope, 0));
                const float b = torv::ee::to_host(blend(base, slope, 1000));
                const float f = torv::ee::to_host((*figures)[k]);
                if (f < std::min(a, b) - 1e-5f || f > std::max(a, b) + 1e-5f) __builtin_trap();
            }
        }
    });
}

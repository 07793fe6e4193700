// AI lines sections: parse, then every sampler with a few steps, on an empty road.

#include "engine/course/ai_lines.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const auto lines = torv::course::AiLines::parse(bytes);
        if (lines.lines.size() != 7 || lines.name.size() > 32) __builtin_trap();
        const torv::course::Road road;
        for (const auto& line : lines.lines) {
            if (line.points.size() > size / 40) __builtin_trap();
            // Coarse steps keep each run short; the bound on samples is checked all the same.
            for (float step : {4096.0f, 1e5f}) {
                if (line.sample(step).size() > torv::course::kMaxSamples) __builtin_trap();
                if (line.sample_arcs(step, line.closed).size() > torv::course::kMaxSamples) __builtin_trap();
                if (line.sample(road, step).size() > torv::course::kMaxSamples) __builtin_trap();
            }
        }
    });
}

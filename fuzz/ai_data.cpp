// Drivers' files: the racing lines in both layouts and the parameter blocks.

#include "fuzz/support/fuzz_input.h"
#include "game/course/ai_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    (void)kelv::course::AiData::looks_like(bytes);
    return kelv::fuzz::guarded([&] {
        const auto ai = kelv::course::AiData::parse(bytes);
        std::uint64_t points = 0;
        for (const auto& line : ai.lines) points += line.size();
        // Every point takes at least 40 bytes of the file; eight lines may share their points.
        if (points * 40 > 8 * static_cast<std::uint64_t>(size)) __builtin_trap();
    });
}

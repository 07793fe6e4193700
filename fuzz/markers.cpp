// A stream's ".adm" marker file: rate, loop length and 32 lists of marks.

#include "fuzz/support/fuzz_input.h"
#include "game/sound/music_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto markers = kelv::sound::parse_markers(kelv::fuzz::bytes(data, size));
        std::size_t marks = 0;
        for (const auto& list : markers.lists) marks += list.size();
        if (markers.lists.size() != 32 || marks > 32 * (size / 4)) __builtin_trap();
    });
}

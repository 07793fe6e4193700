// The third game's effect index ("VXSE", sound/se.inf).

#include "engine/audio/se_index.h"
#include "fuzz/support/fuzz_input.h"

// Parses the input as an effect index and traps unless each effect's range runs forwards and ends
// by 0xFFF, with the entry count and summed name lengths within the declared limits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto effects = torv::sound::parse_se_index(kelv::fuzz::bytes(data, size));
        std::uint64_t text = 0;
        for (const auto& e : effects) {
            if (e.last < e.first || e.last > 0xFFF) __builtin_trap();
            text += e.name.size();
        }
        if (effects.size() > torv::sound::kSeIndexMaxEntries || text > torv::sound::kSeIndexMaxText) __builtin_trap();
    });
}

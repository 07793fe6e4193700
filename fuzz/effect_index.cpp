// The effect index ("VXSE"): any bytes give an index or a FormatError; find gives the first
// entry of each name.

#include "fuzz/support/fuzz_input.h"
#include "game/sound/sound_indexes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto index = kelv::sound::EffectIndex::parse(kelv::fuzz::bytes(data, size));
        if (index.entries.size() > size / 8) __builtin_trap();
        for (const auto& entry : index.entries) {
            const kelv::sound::EffectEntry* found = index.find(entry.name);
            if (!found || found > &entry || found->name != entry.name) __builtin_trap();
            if (entry.kind > 1) __builtin_trap();
            (void)kelv::sound::effect_bank_file(entry.bank);
        }
        (void)index.find("race_start");
    });
}

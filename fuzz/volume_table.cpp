// The volume table ("SDVL"): any bytes give a table or a FormatError; every level asked is
// one of the table's or 1.0.

#include "fuzz/support/fuzz_input.h"
#include "game/sound/sound_indexes.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto table = kelv::sound::VolumeTable::parse(kelv::fuzz::bytes(data, size));
        if (table.levels.size() > size / 4) __builtin_trap();
        for (int group = -1; group <= 4; ++group)
            for (int index = -1; index <= 5; ++index) {
                const float level = table.level(group, index);
                const auto i = static_cast<std::size_t>(group) * table.columns + static_cast<std::size_t>(index);
                const bool inside = group >= 0 && group <= 2 && index >= 0 && index <= 3 && i < table.levels.size();
                const float want = inside ? table.levels[i] : 1.0f;
                if (std::memcmp(&level, &want, sizeof level) != 0) __builtin_trap();
            }
    });
}

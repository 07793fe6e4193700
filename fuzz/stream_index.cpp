// The fourth game's music and stream index reader ("ads.inf"): any bytes give an index or a
// FormatError, and the records never outnumber what the file holds.

#include "engine/base/error.h"
#include "game/sound/music_index.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const kelv::sound::MusicIndex index = kelv::sound::MusicIndex::parse(std::span(data, size));
        const std::size_t record_size = index.version == 2 ? 24 : 20;
        if (index.records() > size / record_size) std::abort();
        for (const auto& group : index.groups)
            for (const auto& record : group)
                if (record.name.size() > size || record.text5.size() > size) std::abort();
    } catch (const torv::FormatError&) {
    }
    return 0;
}

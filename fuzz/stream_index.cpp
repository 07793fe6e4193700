// The fourth game's music and stream index reader ("ads.inf"): any bytes give an index or a
// FormatError, the records never outnumber what the file holds, and marker blocks (version 1
// stream indexes) lie inside the file and stay within the index's budget of marks.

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
        std::size_t marks = 0;
        for (const auto& group : index.groups)
            for (const auto& record : group) {
                if (record.name.size() > size || record.text5.size() > size) std::abort();
                if (record.markers.lists.size() != 32) std::abort();
                for (const auto& list : record.markers.lists) marks += list.size();
                // Only version 1 stream indexes carry markers, at the record's number.
                const bool marked = record.markers.rate != 0 || record.markers.loop_length != 0;
                if (marked && (index.version != 1 || record.number == 0 || record.number + 268ull > size)) std::abort();
            }
        if (marks > (16u << 20)) std::abort();
    } catch (const torv::FormatError&) {
    }
    return 0;
}

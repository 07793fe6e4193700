// The third game's streamed-music index ("MADS", bgm/ads.inf) and its marker blocks.

#include "engine/third_game_menus/mads_index.h"
#include "fuzz/support/fuzz_input.h"

// Parses the index and traps if the result exceeds the parser's limits, which cover the group
// count, the records in each group, and the text and markers of the whole index.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto index = torv::sound::MadsIndex::parse(kelv::fuzz::bytes(data, size));
        if (index.groups.size() != torv::sound::kMadsGroups) __builtin_trap();
        // These run across all groups, so many small records can together pass a limit that none
        // reaches alone.
        std::uint64_t text = 0, markers = 0;
        for (const auto& group : index.groups) {
            if (group.size() > torv::sound::kMadsMaxRecords) __builtin_trap();
            for (const auto& t : group) {
                text += t.label.size() + t.file.size() + t.title.size() + t.artist.size();
                for (const auto& track : t.markers.tracks) markers += track.size();
            }
        }
        if (text > torv::sound::kMadsMaxText || markers > torv::sound::kMadsMaxMarkers) __builtin_trap();
    });
}

#pragma once

// The race music's play list: one entry a song (enabled, played, the song's place in the
// order), where the list stands, whether it plays shuffled and the shuffle's seed. Not the
// engine's list of the player's own music. A plain value; any thread, one at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv::audio {

class RacePlaylist {
public:
    struct Entry {
        std::uint8_t enabled = 0;
        std::uint8_t played = 0;
        std::int32_t order = 0;
    };

    // `songs` entries, all zero.
    explicit RacePlaylist(std::size_t songs) : entries(songs) {}

    std::size_t size() const { return entries.size(); }

    std::vector<Entry> entries;
    std::int32_t position = 0;
    bool shuffle = false;
    std::uint16_t seed = 0;
};

} // namespace kelv::audio

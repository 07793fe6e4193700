#pragma once

// The race music's play list: one entry a song (in the list or not, played, the song's place
// in the order), where the list stands, whether it plays shuffled and the shuffle's seed. The
// race side keeps one for the disc songs; the player's own playlist is built on it. Not the
// engine's list of the player's own music.
//
// A playing cycle: `build` numbers the songs in the list (in list order, or drawn from `seed`
// when shuffled) and clears the played marks; `next` plays them in the order of their numbers;
// when the position wraps to 0 the marks clear again and the same order repeats. Songs out of
// the list always count as played and are never chosen. Bad data (repeated or missing
// numbers, a position far out) never loops: `next` then gives -1.
//
// A plain value; any thread, one at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv::audio {

class RacePlaylist {
public:
    struct Entry {
        bool enabled = false;    // in the list
        bool played = false;
        std::int32_t order = -1; // the place in the playing order; -1 for none
    };

    // `songs` entries, all out of the list, unplayed and without a place.
    RacePlaylist() = default;
    explicit RacePlaylist(std::size_t songs) : entries(songs) {}

    std::size_t size() const { return entries.size(); }

    // Starts a cycle: played marks cleared, places numbered (drawn when shuffled, which also
    // draws the next seed), the position at 0.
    void build();
    // The index of the entry to play, or -1 (no song in the list, or none found).
    int next();
    // Played marks cleared, nothing else.
    void reset_played();
    // `songs` entries of which those named by `order` (each once, in that order, indexes out
    // of range left out) are in the list at places 0, 1, 2 ...
    static RacePlaylist in_order(std::size_t songs, const std::vector<int>& order);

    // The generator: state × 17 + 17, then the state XOR itself rotated by 16 bits.
    static std::uint32_t random_step(std::uint32_t& state);
    // A float in [0, 1) from the value's bits below its leading 1 but one.
    static float random_float(std::uint32_t value);

    std::vector<Entry> entries;
    std::int32_t position = 0; // the next place to play
    bool shuffle = false;
    bool done = false;         // no entry is in the list
    std::uint16_t seed = 0;

private:
    void new_cycle();
    int pick(std::size_t index, std::int32_t in_list);
    int search_by_place(std::int32_t in_list, std::size_t passes);
};

// Entries in the list and not yet played.
std::size_t songs_left(const RacePlaylist& playlist);
// Whether any entry is in the list.
bool has_songs(const RacePlaylist& playlist);

} // namespace kelv::audio

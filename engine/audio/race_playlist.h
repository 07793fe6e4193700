#pragma once

// The race playlist over song ids (each enabled or not, played in list order or in an order
// shuffled anew for every pass, stored as one line of text) and the small song-choice
// routines: whose song comes next, the music-source names and plain-ASCII song texts.
//
// Text form: "1 <position> <shuffle> <none_enabled> <seed>", then per song
// " <16 hex digits id>:<enabled>:<played>:<order>". The shuffle is dealt from the 16-bit seed
// with the console's random and float arithmetic, so every machine deals the same order.
//
// Threads: a playlist is plain data used by one thread at a time; the free functions are pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::race {

class RacePlaylist {
public:
    struct Song {
        std::uint64_t id = 0;
        bool enabled = true;
        bool played = false;       // played in this pass, or not enabled
        std::int16_t order = 0;    // place in this pass; -1 while a shuffle is dealt
    };

    std::vector<Song> songs;
    std::uint16_t position = 0;    // the order value looked at next
    bool shuffle = false;
    bool none_enabled = true;
    std::uint16_t seed = 0;
    std::size_t limit = 10000;     // not stored in the text

    static RacePlaylist with_songs(const std::vector<std::uint64_t>& ids, std::uint16_t seed, std::size_t limit);
    // The stored text brought in step with ids (unless ids is empty), or a new playlist seeded
    // from the shared random.
    static RacePlaylist stored_or_new(const std::optional<std::string>& text, const std::vector<std::uint64_t>& ids,
                                      std::size_t limit);
    // Empty on any bad header value, malformed song, or more songs than limit.
    static std::optional<RacePlaylist> from_text(std::string_view text, std::size_t limit);
    std::string to_text() const;

    // True when the song list changed (then a new pass starts).
    bool sync(const std::vector<std::uint64_t>& ids);
    void rebuild();
    void commit(const std::vector<Song>& new_songs, bool new_shuffle);
    void set_shuffle(bool on);
    std::size_t remaining() const;
    // The index in songs of the next song; empty when nothing is enabled. Never loops endlessly.
    std::optional<std::size_t> next();
    std::optional<std::size_t> peek() const;

    // 0 when absent.
    static std::uint32_t track_index(std::uint64_t id, const std::vector<std::uint64_t>& ids);
};

enum class MusicSource : int { original = 0, custom = 1, both = 2 };

// Whether the next race song is the player's: weighted by what is left when shuffling,
// alternating otherwise. r is uniform in [0, 1).
bool pick_custom(bool shuffle, std::size_t game_left, std::size_t own_left, bool game_any, bool own_any,
                 bool last_was_own, double r);
MusicSource parse_music_source(std::string_view text);
std::string_view music_source_name(MusicSource source);
// "title - artist", or the title alone.
std::string song_label(const std::string& title, const std::string& artist);
// UTF-8 to plain ASCII for the game's menu fonts: accents dropped, typographic marks made
// plain, anything else '?'.
std::string menu_ascii(std::string_view utf8);

} // namespace torv::race

#pragma once

// The player's own music for the races: the music library with its song source, the song
// the next race keeps and the race-music level.

#include "engine/audio/music_library.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelv::audio {

enum class SongSource : int { Game = 0, Yours = 1, Both = 2 };

// "game" and "both" name their sources; any other text is the player's own music.
SongSource parse_song_source(std::string_view text);

// The song a race plays: a disc track or one of the player's songs.
struct RaceSong {
    int disc_track = -1;
    std::uint64_t id = 0;

    // "disc:<n>" (n below 4096) or "yours:<1 to 16 hex digits>"; anything else is no song.
    static RaceSong parse(std::string_view text);
    // The settings text, empty for no song.
    std::string text() const;
    bool operator==(const RaceSong&) const = default;
};

class YourMusic : public torv::race::MusicLibrary {
public:
    // The song list and playlist files live in the data folder.
    void set_files(const std::string& data_folder);

    SongSource source = SongSource::Yours;
    bool keep_song = false;
    RaceSong race_song;
    float race_music_level = 1.0f;
};

} // namespace kelv::audio

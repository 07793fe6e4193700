#pragma once

// The player's own music for the races: the music library with the player's playlist of its
// songs (kept in "music_playlist.txt"), the song source, the song the next race keeps, the
// race-music level, the choice of the next race song and a song's playback gain.
//
// The playlist file, in lines:
//   "kelv-playlist 1 position <cursor> shuffle <0|1> seed <seed>"
//   per row "<id, 16 lower-case hex digits> <checked 0|1> <place, -1 for none> <played 0|1>"
// Read word by word: a wrong header gives an empty playlist; rows are read up to the first
// damaged one and at most as many as the library keeps songs; places above 0x100000 read as
// 0x100000; places of the checked rows that are not exactly 0 to k - 1 rebuild the playlist.
//
// Logs WARN "Could not save %s" when the playlist file cannot be written (the playlist in
// memory stays). Threads: the main thread only; the library's own threads hand their results
// over in `poll`.

#include "engine/audio/music_library.h"
#include "game/sound/race_playlist.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::audio {

enum class SongSource : int { Game = 0, Yours = 1, Both = 2 };

// "game" and "both" name their sources; any other text is the player's own music.
SongSource parse_song_source(std::string_view text);
// "game", "yours" or "both".
std::string_view song_source_name(SongSource source);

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

// A race playlist whose entry i is the library's song ids[i]; a row is checked when its
// entry is in the list. A plain value.
class YourPlaylist : public RacePlaylist {
public:
    static constexpr std::int32_t kPlaceLimit = 0x100000;
    static constexpr std::size_t kRowLimit = torv::race::kMusicSongLimit;

    static YourPlaylist parse(std::string_view text);
    std::string to_text() const;

    // Follows the library's songs: a new playlist of the new rows when they differ from `ids`
    // in any place (known ids keep their mark, new ones are checked); false when unchanged.
    bool sync(const std::vector<std::uint64_t>& new_ids);
    // The next two rebuild the playlist and say whether anything changed; a zero seed is
    // replaced by a random one when shuffling changes.
    bool set_shuffle(bool on);
    bool set_checked(std::uint64_t id, bool on);
    bool checked(std::uint64_t id) const;
    std::size_t checked_count() const;
    // The first row of the id, or -1.
    int row_of(std::uint64_t id) const;
    void rebuild() { build(); }

    std::vector<std::uint64_t> ids;
};

class YourMusic : public torv::race::MusicLibrary {
public:
    YourMusic();
    // Stops the library's threads first, saving its song list when it changed.
    ~YourMusic() override;

    // The song list and playlist files live in the data folder (ending in a separator);
    // an empty folder changes nothing.
    void set_files(const std::string& data_folder);
    // The library's poll, then: the playlist file read once, and the playlist brought in step
    // with the library's songs (and saved) whenever it took a new song list. The library's
    // result.
    bool poll();
    void save_playlist();
    // Checks or unchecks a song; a change rebuilds and saves the playlist.
    void set_checked(std::uint64_t id, bool on);

    // Own music is available: the library has a song and the playlist a checked row.
    bool available() const;
    // The next race song: from the disc playlist (or the track after `last_disc` without
    // one) or from the player's playlist, as the source says; no song when the chosen side has
    // none left.
    RaceSong next(RacePlaylist* disc_playlist, int last_disc);
    // With source "both": whether the next song is the player's at the random value r in [0, 1).
    bool picks_yours(const RacePlaylist* disc_playlist, double r) const;
    // Whether a remembered song may play.
    bool can_play(const RaceSong& song, const RacePlaylist* disc_playlist) const;
    // The playback gain of one of the player's songs: towards the disc songs' average loudness
    // (once known), at most what keeps its peak at full scale at the race-music level.
    float gain(std::uint64_t id) const;
    // A race song started: the song after it, then the started one (measured first), are
    // asked to be measured.
    void started(const RaceSong& song);
    SongSource playing_source() const;

    const YourPlaylist& your_playlist() const { return your_playlist_; }
    const std::string& your_playlist_file() const { return your_playlist_file_; }
    bool last_was_mine() const { return last_was_mine_; }

    SongSource source = SongSource::Yours;
    bool keep_song = false;
    RaceSong race_song;
    float race_music_level = 0.3f;

private:
    RaceSong disc_song(RacePlaylist* disc_playlist, int last_disc);
    RaceSong your_song();

    YourPlaylist your_playlist_;
    std::string your_playlist_file_;
    bool loaded_ = false;
    bool last_was_mine_ = false;
    std::mt19937_64 random_;
};

} // namespace kelv::audio

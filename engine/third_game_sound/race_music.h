#pragma once

// The race's music: each frame the race hands over its cues (scene, race kind, pause, finish,
// medal) and RaceMusic turns their change into actions on the audio engine's background-music
// player: race songs (selection 20) from the disc's group and the player's library through two
// shuffled playlists, interlude pieces (27, 18), the finish (19, 32), medal (29 to 31), scene
// (21, 22) and end (34) pieces, pause and resume. It keeps a history of songs for skipping,
// eases the loudness trim of the player's songs by at most 6 dB a second and keeps the music
// markers on the piece that plays. FinishCue tells when the watched car finishes and
// ReverbAmbience eases the reverb depth towards the listener's place.
//
// Texts the owner stores and hands back: the disc playlist's text form and the song to begin
// with ("disc:" or "yours:" and a hexadecimal id). A stored playlist that does not parse logs
// WARN "race music: the stored playlist is not valid; a new one is made" and is replaced; a song
// text that does not parse leaves no first song. Nothing here throws on stored texts. A song
// that will not start is skipped, at most 8 attempts a call; empty playlists stop the music.
//
// Threads: one thread, the one that drives the audio engine's music calls.

#include "engine/audio/race_playlist.h"
#include "engine/third_game_menus/mads_index.h"
#include "engine/third_game_sound/music_markers.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace torv {
class AudioEngine;
class VoiceMixer;
namespace bgm {
class MusicOutput;
}
} // namespace torv

namespace torv::race {

class MusicLibrary;

class RaceMusic {
public:
    static constexpr int kRaceSongs = 20;
    static constexpr std::size_t kHistory = 200;
    static constexpr int kAttempts = 8;
    static constexpr std::size_t kPlaylistLimit = 64;
    static constexpr double kMedalDelay = 0.6166666666666667; // 37/60

    struct Played {
        bool custom = false; // a song of the player's library, else a disc race song
        std::uint64_t id = 0;
        bool operator==(const Played&) const = default;
    };

    enum class ActionKind : std::uint8_t { play = 0, play_if_different = 1, stop = 2, pause = 3, resume = 4 };

    struct Action {
        ActionKind kind = ActionKind::play;
        std::int32_t selection = -1;
        bool loop = false;
        float level = 1;
        bool operator==(const Action&) const = default;
    };

    struct Cues {
        std::uint8_t music_on = 0;     // 1: music wanted; otherwise pieces of kind play sound at level 0
        bool scene_music = false;
        std::uint8_t race_kind = 0;    // 1 to 4 change the rules; other values are ordinary races
        bool loud = false;             // race songs at 0.7 instead of 0.5
        std::uint8_t race_music = 0;   // 1: race songs may play
        bool paused = false;
        std::int32_t interlude_piece = 0; // 1 selects 27, 2 selects 18
        bool interlude = false;
        bool finished = false;
        std::int32_t finish_piece = 0; // race kind 1: 1 asks for the finish piece
        bool special_finish = false;
        std::int32_t medal = -1;       // 0 to 2, above 2 counts as 2, negative for none
        double since_finish = 0;       // in the race's unit
        std::uint8_t scene = 0;        // 0 the race; 1 and 2 scenes with pieces 21 and 22
    };

    struct SongInfo {
        std::string title;
        std::string artist;
        bool custom = false;
    };

    bool active = false;
    float level = 1;
    bool own_piece = false;
    bool race_piece = false;
    std::uint32_t seen_changes = 0;
    MusicMarkers markers;
    bool begun = false, last_paused = false, last_finished = false, held = false, last_interlude = false,
         interlude_started = false, end_played = false, medal_played = false;
    std::uint8_t last_scene = 0;
    RacePlaylist disc_playlist;
    std::vector<std::uint64_t> disc_songs;
    bool disc_changed = false;
    MusicLibrary* library = nullptr;
    MusicSource source_kind = MusicSource::original;
    bool weighted = false;
    bool last_custom = false;
    std::vector<Played> history;
    std::size_t current = 0;
    std::uint64_t custom_id = 0;
    std::uint32_t song_changes = 0;
    float trim = 1;
    std::uint64_t trim_ticks = 0;
    std::optional<Played> first_song;
    bool resume_song = false;
    bool started = false;
    bool song_changed = false;
    sound::MadsMarkers fallback;
    Cues last_cues;
    std::mt19937 random;

    // Seeded from frame_clock::random_seed.
    RaceMusic();
    explicit RaceMusic(std::uint32_t seed) : random(seed) {}

    // `out` serves the player's files and plays its pieces; the engine holds the player.
    void load_playlist(AudioEngine& engine, bgm::MusicOutput& out, const std::optional<std::string>& stored);
    std::optional<std::string> take_playlist_change();
    void set_custom(MusicLibrary* library, MusicSource source, bool weighted);
    MusicSource source() const;
    bool has_songs() const;
    void set_first_song(const std::string& text);
    std::optional<std::string> take_song_change();

    // Once a frame; returns the actions it carried out.
    std::vector<Action> cues(AudioEngine& engine, bgm::MusicOutput& out, const Cues& cues);
    std::vector<Action> decide(const Cues& cues, bool playing);
    void step_markers(AudioEngine& engine);
    bool skip(AudioEngine& engine, bgm::MusicOutput& out, int direction);
    std::optional<SongInfo> now_playing(AudioEngine& engine, const bgm::MusicOutput& out) const;
    bool can_play(const Played& song) const;
    void stop(AudioEngine& engine, bgm::MusicOutput& out);

    std::optional<Played> take_next();
    bool play(AudioEngine& engine, bgm::MusicOutput& out, const Played& song, float level, bool resume);
    bool play_race_song(AudioEngine& engine, bgm::MusicOutput& out, float level, bool resume);
    // On the SDL millisecond clock; the second form takes the time.
    void ease_trim(AudioEngine& engine);
    void ease_trim(AudioEngine& engine, std::uint64_t now_ms);
    void follow_piece(AudioEngine& engine);

private:
    void remember(const Played& song);
    bool first_usable(const Played& song) const;
};

// Tells when the watched car crosses the finish; stays set once set.
class FinishCue {
public:
    std::vector<bool> previous;
    bool fired = false;

    bool update(const std::vector<bool>& finished, std::size_t watched);
};

// The reverb depth eased by at most 1/36 a tick towards the depth of the listener's place
// (bits 3 and 4 of its place word).
class ReverbAmbience {
public:
    float level = 0.125f;

    static float target_for(std::uint32_t place);
    void tick(VoiceMixer& mixer, std::uint32_t place);
    void reset(VoiceMixer& mixer);
};

} // namespace torv::race

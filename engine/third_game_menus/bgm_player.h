#pragma once

// The third game's background-music player: selections 0 to 17 are sequenced pieces played by
// name, 18 to 34 the 17 groups of streamed pieces of "bgm/ads.inf" played as disc ADS streams;
// a piece of a group is chosen by a track argument or at random, in its main or intro form.
// It also plays a user file in the same role, remembers what plays and counts every change.
//
// It reads "bgm/ads.inf" at the first call that needs it and keeps it until `loaded` is
// cleared. A missing index is silent; a broken one logs ERROR "bgm: %s" once, and every
// stream selection then stops the music. A missing stream file logs WARN "bgm: %s not found"
// and stops the music. When the output fails to start a piece the state stays as it was.
//
// Threads: one thread (the one that drives the music calls); no lock.

#include "engine/third_game_menus/mads_index.h"
#include "engine/third_game_menus/music_index.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace torv::bgm {

// The sequencer's master volume for a music level: level × 16,384 truncated, 0 to 16,383.
int sequence_volume(float level);

// The music stream's gain before the music trim: the level (0 when negative) × the volume.
float stream_gain(float level, float volume);

// The sequence name of selections 0 to 17; null otherwise.
const char* sequence_name(int selection);
bool is_sequence(int selection);
bool is_stream(int selection);

// What the player uses of the audio engine and of the game's file system. The audio engine
// implements it over itself and its files.
class MusicOutput {
public:
    virtual ~MusicOutput() = default;
    // Plays the sequenced piece of that name; true when it started.
    virtual bool play_sequence(const std::string& name, float level) = 0;
    // Plays a disc ADS stream; `resume` also resumes the output device.
    virtual bool play_music(const std::string& path, bool loop, float level, bool resume) = 0;
    // Plays a user music file (a host path).
    virtual bool play_music_file(const std::string& path, bool loop, float level, bool resume, float trim) = 0;
    virtual void stop_music() = 0;
    virtual bool music_playing() const = 0;
    // The sequenced pieces of the disc's music index; empty when it cannot be read.
    virtual const std::vector<sound::MusicEntry>& music_index() = 0;
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
};

// Track argument bits of a streamed selection: the piece number and the intro form.
inline constexpr int kPieceMask = 0xFFF;
inline constexpr int kIntroBit = 0x1000;

class Player {
public:
    // True when the index holds groups.
    bool load(MusicOutput& out);
    // The identity `play` would record for these arguments, or an empty text.
    std::string identity(MusicOutput& out, int selection, int argument);
    // The identity of what plays: "seq:" and the sequence number (or name), the stream path,
    // or "file:" and the user file's path; empty for nothing.
    const std::string& identity() const { return identity_; }
    // The file names of a stream selection's pieces; empty for other selections or no index.
    std::vector<std::string> files(MusicOutput& out, int selection);
    // True when the music started.
    bool play(MusicOutput& out, int selection, int argument, bool loop, float level, bool resume);
    void stop(MusicOutput& out);
    bool play_file(MusicOutput& out, const std::string& path, int selection, bool loop, float level, bool resume,
                   float trim);
    // True when the asked music plays, already or newly.
    bool play_if_different(MusicOutput& out, int selection, int argument, bool loop, float level);
    bool playing(const MusicOutput& out) const;

    // The index was read (successfully or not); cleared to read it again.
    bool loaded = false;
    sound::MadsIndex index;
    int selection = -1;
    int argument = -1; // -1 for a user file or nothing
    // The index record of the streamed piece that plays in its main form; null otherwise.
    const sound::MadsTrack* track = nullptr;
    std::uint32_t changes = 0;
    std::mt19937 random;

private:
    std::string identity_;
};

} // namespace torv::bgm

#pragma once

// The third game's background-music player as the audio engine holds it, and the two level
// conversions the engine shares with it.

#include <cstdint>

namespace torv {
class AudioEngine;
class AudioFiles;
} // namespace torv

namespace torv::bgm {

// The sequencer's master volume for a music level: level × 16,384 truncated, 0 to 16,383.
int sequence_volume(float level);

// The music stream's gain before the music trim: the level (0 when negative) × the volume.
float stream_gain(float level, float volume);

class Player {
public:
    // Plays background-music selection `selection` unless it already plays; true when it plays.
    bool play_if_different(AudioEngine& engine, AudioFiles& files, int selection, int argument, bool loop,
                           float level);

    // The index was read (successfully or not); cleared to read it again.
    bool loaded = false;
};

} // namespace torv::bgm

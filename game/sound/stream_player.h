#pragma once

// The race music player: six operations over the audio engine's music stream. Copies and
// moves go operation by operation; an empty operation stays empty. This form plays nothing:
// every play reports failure and nothing is playing.
//
// Threads: the thread that owns the audio engine.

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"

#include <functional>
#include <memory>
#include <string>

namespace kelv::audio {

struct StreamPlayer {
    std::function<bool(const std::string& name, bool flag, int value)> play_stream;
    std::function<void()> stop;
    std::function<void(bool paused)> pause;
    std::function<bool()> playing;
    std::function<bool(const std::string& name, double start, float gain)> play_file;
    std::function<void(float trim)> set_trim;
};

// `shared` is shared with whoever else plays the race's music; `flag` is the player's own.
StreamPlayer stream_player(torv::AudioEngine& engine, torv::Vfs& vfs, std::shared_ptr<bool> shared, bool flag);

} // namespace kelv::audio

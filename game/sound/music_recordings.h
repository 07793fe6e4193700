#pragma once

// Recordings that stand in for the menus' music pieces: a switched-on mod's MP3, FLAC, WAV or
// Ogg Vorbis file named as the piece (any case) in "music/<region>/" or else "music/",
// played looping on the audio engine's music stream. The disc itself never serves one.
//
// Threads: the thread that owns the audio engine. The engine and the file system must outlive
// the operations.

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"

#include <functional>
#include <memory>
#include <string>

namespace kelv::audio {

struct MusicRecordings {
    // The host path of a mod's recording of that name, or empty.
    std::function<std::string(const std::string& name)> find;
    // Plays the recording looping at a level of 0 to 1; logs "Sound: the menus' music from
    // <path> at <level>[: not played]".
    std::function<bool(const std::string& host_path, float level)> play;
    std::function<void()> stop;
    std::function<bool()> playing;
    std::function<void(float level)> set_level;
};

// `recording_on` (shared with the menus' stream player) is true while a recording plays.
MusicRecordings music_recordings(torv::AudioEngine& engine, torv::Vfs& vfs, std::string region,
                                 std::shared_ptr<bool> recording_on);

} // namespace kelv::audio

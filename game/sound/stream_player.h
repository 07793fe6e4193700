#pragma once

// A player of long sounds: six operations that play disc streams on the stream voices when
// they can and otherwise on the audio engine's music stream, and the player's own song files
// on the music stream. Copies and moves go operation by operation; an empty operation stays
// empty.
//
// `recording_on` is true while the music stream plays a menus' recording. A player built
// with `keep_recording` (the menus') leaves the music stream alone while it is true: a stream
// on the voices does not stop the recording, and stop, pause and playing do not touch or
// count the music stream. The race's player stops the recording and clears the flag.
//
// With the sound log on, each operation logs its line at INFO ("Sound: stream <path>[,
// repeating] at <level>[ on two voices | : not played]", "Sound: stream stopped", "Sound:
// stream paused|on", "Sound: song <path> at <level>, gain <gain>[: not played]").
//
// Threads: the thread that owns the audio engine. The engine, the file system and the voices
// must outlive the operations.

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"

#include <functional>
#include <memory>
#include <string>

namespace kelv::audio {

class StreamVoices;

struct StreamPlayer {
    // A disc stream file at a level of 0 to 1; false when neither the voices nor the music
    // stream took it.
    std::function<bool(const std::string& path, bool loop, float level)> play_stream;
    std::function<void()> stop;
    std::function<void(bool paused)> pause;
    std::function<bool()> playing;
    // One of the player's own song files (host path), once, at a level and a loudness gain.
    std::function<bool(const std::string& path, float level, float gain)> play_file;
    // The music stream's trim.
    std::function<void(float trim)> set_trim;
};

// `voices` may be null (then every stream goes to the music stream); a null `recording_on`
// becomes a new false flag.
StreamPlayer stream_player(torv::AudioEngine& engine, torv::Vfs& vfs, StreamVoices* voices,
                           std::shared_ptr<bool> recording_on, bool keep_recording);
// The same, the operations sharing the voices' ownership (a race that outlives the
// application's sound).
StreamPlayer stream_player(torv::AudioEngine& engine, torv::Vfs& vfs, std::shared_ptr<StreamVoices> voices,
                           std::shared_ptr<bool> recording_on, bool keep_recording);

// The file system as the audio engine reads it.
std::shared_ptr<torv::AudioFiles> audio_files(torv::Vfs& vfs);

} // namespace kelv::audio

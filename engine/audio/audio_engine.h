#pragma once

// The audio output: a music stream and a voice stream on the SDL output device.

#include <SDL3/SDL_events.h>

#include <string>

namespace torv {

class VoiceMixer;

class AudioEngine {
public:
    // Opens the output on the named device (empty: the default one).
    explicit AudioEngine(const std::string& device);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Follows audio devices being added or removed.
    void device_event(const SDL_Event& event);
    void stop_music();
    void set_output_device(const std::string& name);
    const std::string& output_device() const { return device_; }
    void set_music_volume(float volume);
    void set_sfx_volume(float volume);
    float music_volume() const { return music_volume_; }
    float sfx_volume() const { return sfx_volume_; }
    // The voice mixer, or null while none runs.
    VoiceMixer* mixer() { return nullptr; }

private:
    std::string device_;
    float music_volume_ = 1.0f;
    float sfx_volume_ = 1.0f;
};

} // namespace torv

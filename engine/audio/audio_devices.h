#pragma once

// The SDL audio-device calls the audio engine makes, behind one interface so that device
// loss, moves and retries can be driven without real hardware, and the wait of the device
// switcher on a clock of its own.
//
// Threads: the engine calls these from the main thread and its switcher thread; the SDL
// implementation is as thread-safe as SDL's calls are.

#include <SDL3/SDL_audio.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace torv {

class AudioDevices {
public:
    virtual ~AudioDevices() = default;

    virtual std::vector<SDL_AudioDeviceID> playback_devices() = 0;
    // Empty when the device has no name.
    virtual std::string device_name(SDL_AudioDeviceID id) = 0;
    // A new logical device on id, or 0.
    virtual SDL_AudioDeviceID open(SDL_AudioDeviceID id, const SDL_AudioSpec& spec) = 0;
    virtual void close(SDL_AudioDeviceID id) = 0;
    // The device a stream is bound to, or 0.
    virtual SDL_AudioDeviceID stream_device(SDL_AudioStream* stream) = 0;
    virtual bool bind(SDL_AudioDeviceID id, SDL_AudioStream* stream) = 0;
    virtual void unbind(SDL_AudioStream* stream) = 0;
    virtual bool paused(SDL_AudioDeviceID id) = 0;
    virtual void pause(SDL_AudioDeviceID id) = 0;
    virtual void resume(SDL_AudioDeviceID id) = 0;
    // The device's format and buffer size in sample frames.
    virtual bool format(SDL_AudioDeviceID id, SDL_AudioSpec& spec, int& frames) = 0;
    virtual std::string error() = 0;
    // Waits on cv (lock held) until done() is true or, when seconds is not negative, that
    // many seconds have passed on the steady clock.
    virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
                      const std::function<bool()>& done) = 0;
};

// SDL's own calls.
std::unique_ptr<AudioDevices> sdl_audio_devices();

} // namespace torv

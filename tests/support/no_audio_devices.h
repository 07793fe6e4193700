/*
 * Stands in for the audio device layer with a machine that has no playback device: the list is
 * empty, opening yields the invalid id 0 and binding fails. Only waiting does real work, so timed
 * code still sleeps and wakes as usual.
 */
#pragma once
// An audio output without a playback device: the engine never feeds a device, so only the
// caller's own mixing pulls the engine's streams.

#include "engine/audio/audio_devices.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kelv::test {

class NoDevices final : public torv::AudioDevices {
public:
    std::vector<SDL_AudioDeviceID> playback_devices() override { return {}; }
    std::string device_name(SDL_AudioDeviceID) override { return {}; }
    SDL_AudioDeviceID open(SDL_AudioDeviceID, const SDL_AudioSpec&) override { return 0; }
    void close(SDL_AudioDeviceID) override {}
    SDL_AudioDeviceID stream_device(SDL_AudioStream*) override { return 0; }
    bool bind(SDL_AudioDeviceID, SDL_AudioStream*) override { return false; }
    void unbind(SDL_AudioStream*) override {}
    bool paused(SDL_AudioDeviceID) override { return false; }
    void pause(SDL_AudioDeviceID) override {}
    void resume(SDL_AudioDeviceID) override {}
    bool format(SDL_AudioDeviceID, SDL_AudioSpec&, int&) override { return false; }
    std::string error() override { return "no device"; }
    // The caller must hold the lock, which is released while sleeping and held again on return.
    // Negative seconds wait until done holds, however long; 0.5 waits half a second at most. A
    // time-out is not reported, so the caller has to test its condition again.
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
              const std::function<bool()>& done) override {
        if (seconds < 0)
            cv.wait(lock, done);
        else
            cv.wait_for(lock, std::chrono::duration<double>(seconds), done);
    }
};

} // namespace kelv::test

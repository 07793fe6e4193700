/*
 * Passes the audio engine's device calls to SDL 3 and turns SDL's C results into values the engine
 * can own. It keeps no state, so what is open, bound or paused is asked of SDL at each call. The
 * wait alone is not SDL's: it uses a condition variable and the steady clock.
 */
#include "engine/audio/audio_devices.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_stdinc.h>

#include <chrono>

namespace torv {

namespace {

class SdlAudioDevices final : public AudioDevices {
public:
    std::vector<SDL_AudioDeviceID> playback_devices() override {
        int count = 0;
        SDL_AudioDeviceID* ids = SDL_GetAudioPlaybackDevices(&count);
        std::vector<SDL_AudioDeviceID> out;
        // SDL returns null on failure, which gives an empty list. The array belongs to the caller,
        // so it is copied and then freed; SDL_free accepts null.
        if (ids) out.assign(ids, ids + count);
        SDL_free(ids);
        return out;
    }
    std::string device_name(SDL_AudioDeviceID id) override {
        const char* name = SDL_GetAudioDeviceName(id);
        // A std::string must not be built from a null pointer.
        return name ? name : "";
    }
    SDL_AudioDeviceID open(SDL_AudioDeviceID id, const SDL_AudioSpec& spec) override { return SDL_OpenAudioDevice(id, &spec); }
    void close(SDL_AudioDeviceID id) override { SDL_CloseAudioDevice(id); }
    SDL_AudioDeviceID stream_device(SDL_AudioStream* stream) override { return SDL_GetAudioStreamDevice(stream); }
    bool bind(SDL_AudioDeviceID id, SDL_AudioStream* stream) override { return SDL_BindAudioStream(id, stream); }
    void unbind(SDL_AudioStream* stream) override { SDL_UnbindAudioStream(stream); }
    bool paused(SDL_AudioDeviceID id) override { return SDL_AudioDevicePaused(id); }
    void pause(SDL_AudioDeviceID id) override { SDL_PauseAudioDevice(id); }
    void resume(SDL_AudioDeviceID id) override { SDL_ResumeAudioDevice(id); }
    bool format(SDL_AudioDeviceID id, SDL_AudioSpec& spec, int& frames) override {
        return SDL_GetAudioDeviceFormat(id, &spec, &frames);
    }
    std::string error() override { return SDL_GetError(); }
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
              const std::function<bool()>& done) override {
        if (seconds < 0) {
            cv.wait(lock, done);
            return;
        }
        // The deadline is fixed once, so wakeups that leave done() false do not lengthen the wait.
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        cv.wait_until(lock, deadline, done);
    }
};

} // namespace

std::unique_ptr<AudioDevices> sdl_audio_devices() { return std::make_unique<SdlAudioDevices>(); }

} // namespace torv

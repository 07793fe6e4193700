#pragma once

// The audio output: a music stream that plays one MusicStream source at a time (disc ADS
// music or one of the player's files) and a voice stream that plays the voice mixer, each on
// its own logical device of the chosen output device; the sequencer of the disc's note
// sequences with its banks; and a switcher thread that moves both streams when the device
// is chosen, unplugged or plugged back, and retries with a growing delay while none opens
// (a failure is logged once, and again only when the device or the error changes).
//
// Threads: public calls come from the main thread. feed and feed_voices run on SDL's audio
// thread (the mixer's tick hook with them); the switcher thread opens and binds devices.
// The music mutex serialises feed with the calls that replace, read or measure the source;
// SDL's stream lock is always taken before it. The device mutex serialises binding, pausing
// and resuming.

#include "engine/audio/audio_devices.h"
#include "engine/audio/music_stream.h"
#include "engine/audio/sequencer.h"
#include "engine/audio/voice_mixer.h"
#include "engine/third_game_menus/bgm_player.h"
#include "engine/third_game_menus/music_index.h"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_events.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace torv {

class AudioFiles;

inline constexpr SDL_AudioSpec kMusicSpec{SDL_AUDIO_S16LE, 2, 44100};
inline constexpr SDL_AudioSpec kVoiceSpec{SDL_AUDIO_S16LE, 2, 48000};
inline constexpr SDL_AudioDeviceID kDefaultDevice = SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK;

// A "bgm:N" name of the sequence calls: the background-music number, looping unless the
// name holds ":once". Nothing for any other name.
struct BgmRequest {
    int number = 0;
    bool loop = true;
};
std::optional<BgmRequest> bgm_request(std::string_view name);

class AudioEngine {
public:
    // Opens the output on the named device (empty: the system default).
    explicit AudioEngine(const std::string& device);
    AudioEngine(const std::string& device, std::unique_ptr<AudioDevices> devices);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Devices.
    void set_output_device(const std::string& name);
    const std::string& output_device() const { return device_name_; }
    // For SDL's audio device added and removed events.
    void device_event(const SDL_Event& event);
    // Looks again when no device is open.
    void retry();
    std::vector<std::string> playback_devices();
    // The device both streams play on: 0 for none, kDefaultDevice for the system default.
    SDL_AudioDeviceID device() const { return device_.load(); }
    // How many times the switcher has been asked to look for a device.
    std::uint64_t switch_requests() const { return switch_requests_.load(); }
    bool available() const { return music_stream_ != nullptr; }

    // Volumes, clamped to 0-1.
    void set_sfx_volume(float volume);
    void set_music_volume(float volume);
    float music_volume() const { return music_volume_; }
    float sfx_volume() const { return sfx_volume_; }
    void set_stream_level(float level);
    void set_stream_trim(float trim);

    // Music.
    bool play_music(AudioFiles& files, const std::string& path, bool loop, float level, bool resume);
    bool play_music_file(const std::string& path, bool loop, float level, bool resume, float trim);
    void start_stream(std::unique_ptr<MusicStream> source, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                      bool resume, const std::string& name, float level, float trim);
    void stop_stream();
    void stop_music();
    void pause_music();
    void resume_music();
    bool music_playing() const;
    double music_position() const;
    double music_audible_position() const;
    double music_length() const;

    // The disc's sequenced music ("music/music.inf", ".seq", ".ins").
    bool load_sequences(AudioFiles& files);
    // Loads the sequenced music as load_sequences does; empty when it could not be loaded.
    const std::vector<sound::MusicEntry>& music_index(AudioFiles& files);
    void forget_disc_music();
    std::string sequence_file(AudioFiles& files, int number);
    bool play_sequence(AudioFiles& files, int number, float volume);
    bool play_sequence(AudioFiles& files, const std::string& name, float volume);
    bool play_sequence_file(AudioFiles& files, const std::string& path, int number, float volume);

    VoiceMixer* mixer() { return &mixer_; }
    Sequencer& sequencer() { return sequencer_; }
    bgm::Player& bgm() { return bgm_; }

    // SDL's get-callbacks of the two streams (user data: the engine).
    static void SDLCALL feed(void* engine, SDL_AudioStream* stream, int additional, int total);
    static void SDLCALL feed_voices(void* engine, SDL_AudioStream* stream, int additional, int total);

private:
    bool use_device(SDL_AudioDeviceID id);
    bool open_pair(SDL_AudioDeviceID id, SDL_AudioDeviceID& music, SDL_AudioDeviceID& voice);
    SDL_AudioDeviceID find_playback_device(const std::string& name);
    void request_switch();
    void run_switcher();
    void apply_music_gain();

    std::unique_ptr<AudioDevices> devices_;
    SDL_AudioStream* music_stream_ = nullptr;
    mutable std::mutex music_mutex_;
    std::unique_ptr<MusicStream> music_;
    std::shared_ptr<const std::vector<std::uint8_t>> music_data_;
    double music_seconds_ = 0.0;
    float music_volume_ = 0.8f;
    float stream_level_ = 1.0f;
    float stream_trim_ = 1.0f;
    bool music_ended_ = false;
    std::vector<std::int16_t> music_buffer_;
    VoiceMixer mixer_;
    Sequencer sequencer_;
    bgm::Player bgm_;
    std::vector<sound::MusicEntry> music_entries_;
    std::shared_ptr<const sound::SeqBank> sequences_;
    std::vector<double> sequence_lengths_;
    bool sequences_loaded_ = false;
    bool reload_sequences_ = false;
    SDL_AudioStream* voice_stream_ = nullptr;
    std::vector<std::int16_t> voice_buffer_;
    float sfx_volume_ = 0.8f;
    std::string device_name_;
    std::atomic<SDL_AudioDeviceID> device_{0};
    std::atomic<std::int32_t> open_failures_{0};
    // The failed opens last logged (device and error); only use_device touches them, on the
    // constructing thread and then on the switcher.
    std::string failure_logged_;
    std::string fallback_failure_logged_;
    std::mutex device_mutex_;
    std::thread switcher_;
    std::mutex switch_mutex_;
    std::condition_variable switch_cv_;
    std::string switch_name_;
    bool switch_requested_ = false;
    std::atomic<std::uint64_t> switch_requests_{0};
    bool stopping_ = false;
};

} // namespace torv

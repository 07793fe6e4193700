/*
 * Plays music and voices through two SDL streams whose callbacks produce sound on demand: feed
 * reads the current music source, feed_voices runs the mixer, and the mixer's tick hook drives the
 * sequencer. play_music and play_music_file open a source and hand it to start_stream, which swaps
 * it in under the stream lock and the music mutex. Device changes go through request_switch to the
 * switcher thread, where use_device opens a new pair of logical devices and rebinds both streams.
 * A null music_stream_ marks an engine without output.
 */
#include "engine/audio/audio_engine.h"

#include "engine/audio/ads_stream.h"
#include "engine/audio/audio_files.h"
#include "engine/base/error.h"
#include "engine/base/frame_clock.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/base/volume.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace torv {

namespace {

// NaN would pass through std::clamp unchanged, so a value that is not finite becomes full volume;
// 1.7 gives 1 and -0.2 gives 0.
float clamp_volume(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

constexpr int kReverbStudioC = 4;
constexpr std::int16_t kReverbDepth = 4095;

} // namespace

std::optional<BgmRequest> bgm_request(std::string_view name) {
    if (name.substr(0, 4) != "bgm:") return std::nullopt;
    BgmRequest r;
    // atoi stops at the first character that is no digit, so "bgm:12:once" gives 12, and a name
    // without a number gives 0. The copy supplies the terminating zero that a string_view need not
    // have.
    r.number = std::atoi(std::string(name.substr(4)).c_str());
    r.loop = name.find(":once") == std::string_view::npos;
    return r;
}

AudioEngine::AudioEngine(const std::string& device) : AudioEngine(device, sdl_audio_devices()) {}

AudioEngine::AudioEngine(const std::string& device, std::unique_ptr<AudioDevices> devices)
    : devices_(std::move(devices)), device_name_(device) {
    bgm_.random.seed(frame_clock::random_seed());
    mixer_.set_reverb(kReverbStudioC, kReverbDepth, kReverbDepth);
    mixer_.set_bus_gain(VoiceBus::music, music_volume_);
    mixer_.set_bus_gain(VoiceBus::effects, sfx_volume_);
    // The sequencer advances from inside the mixer, so its timing follows the sound produced and
    // not a wall clock. The interval is the output rate divided by the sequencer's updates per
    // second.
    mixer_.set_tick_hook([this] { sequencer_.update(mixer_); },
                         static_cast<std::uint32_t>(VoiceMixer::kOutputRate / sequencer_.update_rate()));

    music_stream_ = SDL_CreateAudioStream(&kMusicSpec, &kMusicSpec);
    voice_stream_ = music_stream_ ? SDL_CreateAudioStream(&kVoiceSpec, &kVoiceSpec) : nullptr;
    bool ok = music_stream_ && voice_stream_ && SDL_SetAudioStreamGetCallback(music_stream_, &AudioEngine::feed, this) &&
              SDL_SetAudioStreamGetCallback(voice_stream_, &AudioEngine::feed_voices, this);
    // Both streams or none: on failure the pointers go back to null, request_switch then returns
    // early, and no switcher thread is started.
    if (!ok) {
        log_message(LogLevel::Error, "Audio unavailable: %s", SDL_GetError());
        if (music_stream_) SDL_DestroyAudioStream(music_stream_);
        if (voice_stream_) SDL_DestroyAudioStream(voice_stream_);
        music_stream_ = nullptr;
        voice_stream_ = nullptr;
        return;
    }
    apply_music_gain();
    // The first open runs on the constructing thread. If it fails, the switcher takes over and
    // keeps retrying.
    if (!use_device(find_playback_device(device_name_))) request_switch();
}

AudioEngine::~AudioEngine() {
    {
        // The flag is set under the mutex so that the switcher cannot test it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(switch_mutex_);
        stopping_ = true;
    }
    switch_cv_.notify_all();
    // The switcher binds and unbinds the streams, so it has to end before they are destroyed.
    if (switcher_.joinable()) switcher_.join();
    for (SDL_AudioStream** s : {&voice_stream_, &music_stream_}) {
        if (!*s) continue;
        // A destroyed stream can no longer name its device, so the device is looked up first and
        // closed afterwards.
        SDL_AudioDeviceID dev = devices_->stream_device(*s);
        SDL_DestroyAudioStream(*s);
        *s = nullptr;
        if (dev) devices_->close(dev);
    }
    // The hook refers to sequencer_, which is declared after mixer_ and so is destroyed before it.
    mixer_.set_tick_hook({}, 0);
}

// Devices.

SDL_AudioDeviceID AudioEngine::find_playback_device(const std::string& name) {
    // The first device with the name wins. A name that is not present falls back to the default,
    // while device_name_ keeps the wish, so a later device event can find it again.
    if (name.empty()) return kDefaultDevice;
    for (SDL_AudioDeviceID id : devices_->playback_devices())
        if (devices_->device_name(id) == name) return id;
    return kDefaultDevice;
}

std::vector<std::string> AudioEngine::playback_devices() {
    std::vector<std::string> names;
    for (SDL_AudioDeviceID id : devices_->playback_devices()) {
        std::string name = devices_->device_name(id);
        // Devices are chosen by name alone, so unnamed ones and repeats are left out;
        // find_playback_device could not tell the repeats apart.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Opens both logical devices or leaves none open: if the second fails, the first is closed and
// both results are 0.
bool AudioEngine::open_pair(SDL_AudioDeviceID id, SDL_AudioDeviceID& music, SDL_AudioDeviceID& voice) {
    music = devices_->open(id, kMusicSpec);
    voice = music ? devices_->open(id, kVoiceSpec) : 0;
    if (music && voice) return true;
    if (music) devices_->close(music);
    music = voice = 0;
    return false;
}

bool AudioEngine::use_device(SDL_AudioDeviceID id) {
    SDL_AudioDeviceID music = 0, voice = 0;
    if (!open_pair(id, music, voice)) {
        const std::string error = devices_->error();
        // fetch_add returns the old count, so 0 means the first failure since the last successful
        // open.
        const bool first = open_failures_.fetch_add(1) == 0;
        // While the failures go on, a retry that fails the same way is not logged again.
        const std::string failure = std::to_string(id) + " " + error;
        if (first)
            log_message(LogLevel::Warn, "Cannot open audio device: %s", error.c_str());
        else if (failure != failure_logged_)
            log_message(LogLevel::Debug, "Cannot open audio device (retry): %s", error.c_str());
        failure_logged_ = failure;
        if (id == kDefaultDevice) return false;
        // The wanted device failed, but the streams already play on the default, so they stay
        // where they are.
        if (device_.load() == kDefaultDevice) return true;
        if (!open_pair(kDefaultDevice, music, voice)) {
            const std::string fallback = devices_->error();
            if (fallback != fallback_failure_logged_)
                log_message(LogLevel::Debug, "Cannot open the default audio device either: %s", fallback.c_str());
            fallback_failure_logged_ = fallback;
            return false;
        }
        id = kDefaultDevice;
    }
    open_failures_.store(0);
    failure_logged_.clear();
    fallback_failure_logged_.clear();

    // Held over the whole move, so that a pause or resume from the main thread cannot fall between
    // reading the old device's state and binding the new one.
    std::unique_lock lock(device_mutex_);
    SDL_AudioStream* streams[2] = {music_stream_, voice_stream_};
    SDL_AudioDeviceID fresh[2] = {music, voice};
    SDL_AudioDeviceID old[2] = {0, 0};
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        old[i] = devices_->stream_device(streams[i]);
        // A pause belongs to the logical device and not to the stream, so it is carried over
        // before binding; otherwise paused music would start to sound on the new device.
        if (old[i] && devices_->paused(old[i])) devices_->pause(fresh[i]);
        // SDL refuses to bind a stream that is still bound elsewhere.
        devices_->unbind(streams[i]);
        if (!devices_->bind(fresh[i], streams[i])) {
            log_message(LogLevel::Error, "Cannot move an audio stream: %s", devices_->error().c_str());
            ok = false;
        }
    }
    if (ok) {
        device_.store(id);
        lock.unlock();
        // By now neither stream is bound to the old devices, so closing them outside the lock
        // cannot affect a pause or resume.
        for (SDL_AudioDeviceID d : old)
            if (d) devices_->close(d);
        const std::string name = device_label(devices_->device_name(id));
        log_message(LogLevel::Info, "Audio output: %s%s", id == kDefaultDevice ? "system default, " : "",
                    name.c_str());
        return true;
    }
    // If either bind failed, both streams go back to their old devices, so that they do not end up
    // split over two outputs. device_ has not been changed yet.
    for (int i = 0; i < 2; ++i) {
        devices_->unbind(streams[i]);
        if (old[i]) devices_->bind(old[i], streams[i]);
    }
    lock.unlock();
    devices_->close(music);
    devices_->close(voice);
    return false;
}

void AudioEngine::request_switch() {
    if (!music_stream_) return;
    std::lock_guard lock(switch_mutex_);
    // The switcher gets its own copy of the name, because the main thread may change device_name_
    // without this lock. Requests made before it wakes merge into one, and the latest name wins.
    switch_name_ = device_name_;
    switch_requested_ = true;
    ++switch_requests_;
    if (!switcher_.joinable()) switcher_ = std::thread([this] { run_switcher(); });
    switch_cv_.notify_all();
}

void AudioEngine::run_switcher() {
    std::unique_lock lock(switch_mutex_);
    for (;;) {
        auto done = [this] { return switch_requested_ || stopping_; };
        // With a device open there is nothing to retry, so the thread sleeps until a request or
        // the shutdown.
        if (device_.load() != 0) {
            devices_->wait(lock, switch_cv_, -1.0, done);
        } else {
            // The delay doubles with each failure: 1, 2, 4, 8, 16 s, and from the sixth on 32 cut
            // to 30. The lower bound of 1 covers a failed bind, which leaves the count at 0
            // because the open itself worked.
            int f = std::clamp(open_failures_.load(), 1, 6);
            double seconds = std::min(static_cast<double>(1 << (f - 1)), 30.0);
            devices_->wait(lock, switch_cv_, seconds, done);
        }
        if (stopping_) return;
        switch_requested_ = false;
        std::string name = switch_name_;
        // Opening a device can take long, and request_switch must not block the main thread
        // meanwhile. A request arriving now sets the flag again, so the next wait returns at once.
        lock.unlock();
        SDL_AudioDeviceID id = find_playback_device(name);
        if (id != device_.load()) use_device(id);
        lock.lock();
    }
}

void AudioEngine::set_output_device(const std::string& name) {
    device_name_ = name;
    request_switch();
}

void AudioEngine::device_event(const SDL_Event& event) {
    if (event.type != SDL_EVENT_AUDIO_DEVICE_ADDED && event.type != SDL_EVENT_AUDIO_DEVICE_REMOVED) return;
    if (event.adevice.recording) return;
    // SDL itself moves a device opened as the system default when that default changes, so a new
    // look is needed just for a named device or when none is open.
    if (!device_name_.empty() || device_.load() == 0) request_switch();
}

void AudioEngine::retry() {
    if (device_.load() == 0) request_switch();
}

// Volumes.

void AudioEngine::apply_music_gain() {
    if (!music_stream_) return;
    float level, trim, volume;
    {
        std::lock_guard lock(music_mutex_);
        level = stream_level_;
        trim = stream_trim_;
        volume = music_volume_;
    }
    // Set after the music mutex is released: SDL takes the stream lock here, and feed runs with
    // that lock held and then takes the mutex, so the opposite order could deadlock.
    SDL_SetAudioStreamGain(music_stream_, bgm::stream_gain(level, volume) * 0.5f * trim);
}

void AudioEngine::set_sfx_volume(float volume) {
    sfx_volume_ = clamp_volume(volume);
    mixer_.set_bus_gain(VoiceBus::effects, sfx_volume_);
}

void AudioEngine::set_music_volume(float volume) {
    {
        std::lock_guard lock(music_mutex_);
        music_volume_ = clamp_volume(volume);
    }
    apply_music_gain();
    // Sequenced music sounds through the mixer and not through the music stream, so its bus needs
    // the volume too.
    mixer_.set_bus_gain(VoiceBus::music, music_volume_);
}

void AudioEngine::set_stream_level(float level) {
    {
        std::lock_guard lock(music_mutex_);
        if (level == stream_level_) return;
        stream_level_ = level;
    }
    apply_music_gain();
}

void AudioEngine::set_stream_trim(float trim) {
    {
        std::lock_guard lock(music_mutex_);
        if (trim == stream_trim_) return;
        stream_trim_ = trim;
    }
    apply_music_gain();
}

// Music.

void SDLCALL AudioEngine::feed(void* user, SDL_AudioStream* stream, int additional, int) {
    auto* self = static_cast<AudioEngine*>(user);
    std::lock_guard lock(self->music_mutex_);
    if (!self->music_ || additional <= 0 || self->music_ended_) return;
    const std::size_t channels = self->music_->channels();
    // additional counts bytes and a sample has 2, so 4096 bytes of stereo ask for 4096 / 4 + 1 =
    // 1025 frames. The extra frame covers a request that is not a whole number of frames.
    const std::size_t frames = static_cast<std::size_t>(additional) / (channels * 2) + 1;
    if (self->music_buffer_.size() < frames * channels) self->music_buffer_.resize(frames * channels);
    std::fill_n(self->music_buffer_.begin(), frames * channels, std::int16_t{0});
    try {
        std::size_t n = self->music_->read(self->music_buffer_.data(), frames);
        // A short read is still queued; it takes a read of zero frames to end the music. The
        // source stays in place, so its position and length can still be asked for.
        if (n == 0) self->music_ended_ = true;
        else SDL_PutAudioStreamData(stream, self->music_buffer_.data(), static_cast<int>(n * channels * 2));
    } catch (const std::exception& e) {
        // An exception must not pass into SDL's C code. Marking the music as ended also keeps the
        // same error from being logged at each callback.
        log_message(LogLevel::Error, "Music stream error: %s", e.what());
        self->music_ended_ = true;
    }
}

void SDLCALL AudioEngine::feed_voices(void* user, SDL_AudioStream* stream, int additional, int) {
    if (additional < 1) return;
    auto* self = static_cast<AudioEngine*>(user);
    // A stereo 16-bit frame is 4 bytes: 1000 bytes give 250 frames, and a request of 1 to 3 bytes
    // still gives one.
    const std::size_t frames = std::max<std::size_t>(static_cast<std::size_t>(additional) / 4, 1);
    // Only the audio thread touches this buffer.
    if (self->voice_buffer_.size() < frames * 2) self->voice_buffer_.resize(frames * 2);
    std::fill_n(self->voice_buffer_.begin(), frames * 2, std::int16_t{0});
    self->mixer_.mix(self->voice_buffer_.data(), frames);
    SDL_PutAudioStreamData(stream, self->voice_buffer_.data(), static_cast<int>(frames * 4));
}

void AudioEngine::start_stream(std::unique_ptr<MusicStream> source, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                               bool resume, const std::string& name, float level, float trim) {
    // Stops a running sequence even if no source follows, so the two kinds of music do not
    // overlap.
    sequencer_.stop(mixer_);
    if (!music_stream_ || !source) return;
    const std::uint32_t rate = source->sample_rate();
    const std::uint32_t channels = source->channels();
    const double seconds = rate == 0 ? 0.0 : static_cast<double>(source->total_frames()) / rate;
    // Taken before the music mutex, the same order as in feed, which SDL calls with the stream
    // lock held.
    SDL_LockAudioStream(music_stream_);
    {
        std::lock_guard lock(music_mutex_);
        SDL_ClearAudioStream(music_stream_);
        SDL_AudioSpec spec{SDL_AUDIO_S16, static_cast<int>(channels), static_cast<int>(rate)};
        // Changes the input side alone; null leaves the output format as it is, and SDL converts
        // rate and channels between them.
        SDL_SetAudioStreamFormat(music_stream_, &spec, nullptr);
        music_seconds_ = seconds;
        // The old source goes before the old bytes, because a source made by play_music may read
        // them through a bare pointer.
        music_ = std::move(source);
        music_data_ = std::move(bytes);
        music_ended_ = false;
        stream_level_ = level;
        stream_trim_ = trim;
    }
    SDL_UnlockAudioStream(music_stream_);
    apply_music_gain();
    if (resume) {
        std::lock_guard lock(device_mutex_);
        if (SDL_AudioDeviceID d = devices_->stream_device(music_stream_)) devices_->resume(d);
    }
    // The trim is a linear factor, logged in decibels: 0.5 shows as -6.0 dB.
    if (trim != 1.0f)
        log_message(LogLevel::Info, "Playing %s (%u Hz, %u ch, %.0f s, %+.1f dB)", name.c_str(), rate, channels, seconds,
                    20.0 * std::log10(static_cast<double>(trim)));
    else
        log_message(LogLevel::Info, "Playing %s (%u Hz, %u ch, %.0f s)", name.c_str(), rate, channels, seconds);
}

void AudioEngine::stop_stream() {
    if (!music_stream_) return;
    // Declared outside the locks, so the old source and its bytes are freed when the method ends
    // and the audio thread does not wait for that.
    std::unique_ptr<MusicStream> old;
    std::shared_ptr<const std::vector<std::uint8_t>> old_data;
    SDL_LockAudioStream(music_stream_);
    {
        std::lock_guard lock(music_mutex_);
        old = std::move(music_);
        old_data = std::move(music_data_);
        SDL_ClearAudioStream(music_stream_);
    }
    SDL_UnlockAudioStream(music_stream_);
    std::lock_guard lock(device_mutex_);
    // Lifts a pause along with the music it was meant for, so that the next source is heard even
    // when started without resume.
    if (SDL_AudioDeviceID d = devices_->stream_device(music_stream_)) devices_->resume(d);
}

void AudioEngine::stop_music() {
    stop_stream();
    sequencer_.stop(mixer_);
}

void AudioEngine::pause_music() {
    if (!music_stream_) return;
    std::lock_guard lock(device_mutex_);
    // Just the music stream is bound to this logical device, so effects and sequenced music, which
    // use the voice stream, play on.
    if (SDL_AudioDeviceID d = devices_->stream_device(music_stream_)) devices_->pause(d);
}

void AudioEngine::resume_music() {
    if (!music_stream_) return;
    std::lock_guard lock(device_mutex_);
    if (SDL_AudioDeviceID d = devices_->stream_device(music_stream_)) devices_->resume(d);
}

bool AudioEngine::music_playing() const {
    if (sequencer_.running()) return true;
    std::lock_guard lock(music_mutex_);
    // Paused music still counts as playing; what ends it is feed reaching the end or an error.
    return music_ && !music_ended_;
}

double AudioEngine::music_position() const {
    // Updates divided by updates per second give seconds.
    if (sequencer_.active()) return static_cast<double>(sequencer_.updates()) / sequencer_.update_rate();
    std::lock_guard lock(music_mutex_);
    return music_ ? music_->position_seconds() : 0.0;
}

double AudioEngine::music_audible_position() const {
    if (sequencer_.active() || !music_stream_) return music_position();
    double p = 0.0;
    std::uint32_t rate = 0, channels = 0;
    {
        std::lock_guard lock(music_mutex_);
        if (music_) {
            p = music_->position_seconds();
            rate = music_->sample_rate();
            channels = music_->channels();
        }
    }
    if (rate == 0 || channels == 0) return p;
    // The source's position runs ahead of the ear by what is still queued. At 44100 Hz stereo,
    // 17640 queued bytes are 17640 / (2 * 2 * 44100) = 0.1 s.
    int queued = SDL_GetAudioStreamQueued(music_stream_);
    if (queued >= 1) p -= static_cast<double>(queued) / (static_cast<double>(channels) * 2.0 * rate);
    SDL_AudioDeviceID d = devices_->stream_device(music_stream_);
    SDL_AudioSpec spec{};
    int frames = 0;
    // The device's own buffer adds to the delay: 1024 frames at 48000 Hz take off about 0.021 s
    // more.
    if (d && devices_->format(d, spec, frames) && frames > 0 && spec.freq > 0)
        p -= static_cast<double>(frames) / spec.freq;
    // Just after the start the delays can exceed the position.
    return p < 0.0 ? 0.0 : p;
}

double AudioEngine::music_length() const {
    if (sequencer_.active()) {
        int current = sequencer_.current();
        // A sequence without a stored length falls through to the length of the stream source, or
        // 0 without one.
        if (current >= 0 && static_cast<std::size_t>(current) < sequence_lengths_.size())
            return sequence_lengths_[static_cast<std::size_t>(current)];
    }
    std::lock_guard lock(music_mutex_);
    return music_ ? music_seconds_ : 0.0;
}

bool AudioEngine::play_music(AudioFiles& files, const std::string& path, bool loop, float level, bool resume) {
    if (!music_stream_) return false;
    std::unique_ptr<AdsStream> stream;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    try {
        std::shared_ptr<const Volume> volume = files.source_of(path) == "disc" ? files.volume() : nullptr;
        const Volume::Entry* entry = volume ? volume->find(path) : nullptr;
        // An uncompressed disc entry can be read in ranges, so it is streamed block by block;
        // anything else is loaded whole into memory.
        if (entry && !entry->compressed) {
            std::uint8_t head[kAdsHeaderBytes];
            volume->read_range(*entry, 0, head, sizeof head);
            AdsHeader header = AdsHeader::parse(head);
            // Added in 64 bits: in 32 bits, a size of 4294967295 plus the offset of 40 would wrap
            // to 39 and pass the check.
            if (static_cast<std::uint64_t>(header.data_offset) + header.data_size > entry->size)
                throw FormatError("ADS truncated");
            Volume::Entry e = *entry;
            // The reader holds a share of the volume and its own copy of the entry, so both last
            // as long as the stream does.
            stream = std::make_unique<AdsStream>(
                header, [volume, e](std::uint64_t offset, void* dst, std::size_t n) { volume->read_range(e, offset, dst, n); },
                loop);
        } else {
            auto data = files.read(path);
            if (!data) return false;
            bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*data));
            AdsHeader header = AdsHeader::parse(*bytes);
            if (bytes->size() < static_cast<std::uint64_t>(header.data_offset) + header.data_size)
                throw FormatError("ADS truncated");
            // A bare pointer is enough, because start_stream keeps the bytes in music_data_ beside
            // the source, and moving the shared_ptr does not move the vector.
            const std::vector<std::uint8_t>* raw = bytes.get();
            stream = std::make_unique<AdsStream>(
                header,
                [raw](std::uint64_t offset, void* dst, std::size_t n) {
                    // Compared by subtraction so that offset + n cannot overflow: with 100 bytes,
                    // offset 90 and n 20, 20 > 10 throws.
                    if (offset > raw->size() || n > raw->size() - offset) throw FormatError("ADS truncated");
                    std::memcpy(dst, raw->data() + offset, n);
                },
                loop);
        }
    } catch (const std::exception& e) {
        log_message(LogLevel::Error, "Cannot play %s: %s", path.c_str(), e.what());
        // start_stream has not been reached, so music that was already playing goes on.
        return false;
    }
    start_stream(make_ads_music(std::move(stream)), std::move(bytes), resume, path, level, 1.0f);
    return true;
}

bool AudioEngine::play_music_file(const std::string& path, bool loop, float level, bool resume, float trim) {
    if (!music_stream_) return false;
    auto source = open_music_file(path, loop);
    if (!source) return false;
    // There are no separate bytes to keep for this source, so null also releases those of an
    // earlier one.
    start_stream(std::move(source), nullptr, resume, path, level, trim);
    return true;
}

} // namespace torv

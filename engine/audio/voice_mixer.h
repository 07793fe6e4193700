#pragma once

// The emulated console sound chip: 48 voices playing console ADPCM samples with an envelope,
// a pitch, two volumes, a priority, a reverb send and one of two buses, mixed with the chip's
// reverb into interleaved stereo 16-bit frames at 48,000 Hz.
//
// Threads: every control call and query may run on any thread at any time. mix() may run on
// any thread; calls are serialised. A block renders from a copy of the voices without the
// state lock, so control calls never wait for rendering; a call made while a block renders
// is queued and replayed on the rendered state. The tick hook runs inside mix() with the
// render lock held: it may make control calls but must not call mix().

#include "engine/audio/ps_adpcm.h"
#include "engine/audio/spu_reverb.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace torv {

// Low 8 bits: voice index 0-47; upper 24 bits: the voice's serial at key-on. 0 = no voice.
using VoiceId = std::uint32_t;

enum class VoiceBus : std::uint8_t { effects = 0, music = 1 };

using SampleBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct VoiceParams {
    SampleBytes sample;              // console ADPCM frames
    std::uint32_t start = 0;         // byte offset of the first frame in sample
    std::uint16_t pitch = 4096;      // 4096 plays the sample at 44,100 Hz
    std::int16_t volume_left = 16383; // 16384 is unity
    std::int16_t volume_right = 16383;
    std::uint16_t adsr1 = 15;
    std::uint16_t adsr2 = 3;
    bool reverb = false;
    std::uint8_t priority = 0;       // larger is more expendable
    VoiceBus bus = VoiceBus::effects;
};

class VoiceMixer {
public:
    static constexpr int kVoices = 48;
    static constexpr int kGeneralVoices = 46; // 46 and 47 are started only by key_on_spare
    static constexpr int kOutputRate = 48000;

    enum class Interpolation : std::uint8_t { gaussian = 0, cubic = 1 };
    enum class State : std::uint8_t { off = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

    struct Voice {
        std::uint32_t serial = 0;
        State state = State::off;
        SampleBytes sample;
        std::uint32_t position = 0;      // byte offset of the next frame to decode
        std::uint32_t loop_position = 0;
        std::uint8_t frame_flags = 0;
        bool ended = false;
        bool reverb = false;
        std::uint8_t priority = 0;
        std::uint8_t bus = 0;
        PsAdpcmDecoder decoder;
        std::array<std::int16_t, 28> frame{};
        std::int32_t frame_index = 28;   // 28: decode a new frame first
        std::array<std::int32_t, 4> history{}; // oldest first
        std::uint32_t phase = 0;         // fraction of a source sample, 1/4096
        std::uint16_t pitch = 0;         // converted output step, at most 16,384
        std::int32_t volume_left = 0;
        std::int32_t volume_right = 0;
        std::int32_t target_left = 0;
        std::int32_t target_right = 0;
        std::uint16_t adsr1 = 0;
        std::uint16_t adsr2 = 0;
        std::int32_t envelope = 0;       // 0 to 32,767
        std::int32_t envelope_counter = 0;
        std::uint64_t age = 0;           // key-on number, larger is newer
    };

    enum class ChangeKind : std::uint8_t {
        key_on = 0, key_off = 1, stop = 2, stop_all = 3, pitch = 4, volume = 5, priority = 6,
        reverb = 7, reverb_depth = 8,
    };

    struct Change {
        ChangeKind kind = ChangeKind::key_on;
        VoiceId voice = 0;
        std::uint32_t value = 0; // pitch, priority or reverb mode
        std::int16_t left = 0;   // volumes or reverb depths
        std::int16_t right = 0;
        Voice state;             // key_on only
    };

    struct BlockParams {
        std::int32_t master = 0; // master volume × 4096
        bool gaussian = true;
        std::array<std::int32_t, 2> bus_gain{}; // 16.16 fixed point
        bool smooth = true;
    };

    VoiceMixer();
    ~VoiceMixer();
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // 0 when the sample is empty, its first frame does not fit, or no voice may be taken.
    VoiceId key_on(const VoiceParams& params);
    // Starts spare voice 46 + slot (slot 0 or 1) whatever it was doing.
    VoiceId key_on_spare(int slot, const VoiceParams& params);
    void key_off(VoiceId id);
    void stop(VoiceId id);
    void stop_all();
    void set_pitch(VoiceId id, std::uint16_t pitch);
    void set_volume(VoiceId id, std::int16_t left, std::int16_t right);
    void set_priority(VoiceId id, std::uint8_t priority);
    void set_reverb(int mode, std::int16_t left, std::int16_t right);
    void set_reverb_depth(std::int16_t left, std::int16_t right);

    bool playing(VoiceId id) const;
    bool releasing(VoiceId id) const;
    float envelope(VoiceId id) const; // 0 to 1
    int active_voices() const;

    void set_master_volume(float volume); // clamped to 0-2
    void set_bus_gain(VoiceBus bus, float gain);
    float bus_gain(VoiceBus bus) const;
    void set_interpolation(Interpolation interpolation);
    // The values last asked for, not necessarily in effect yet.
    int reverb_mode() const;
    int reverb_depth() const;

    // Replaces the hook, which runs before the next rendered frame and then every period
    // frames of output (0 counts as 1). An empty hook removes it.
    void set_tick_hook(std::function<void()> hook, std::uint32_t period);

    // Fills frames interleaved stereo frames, left first.
    void mix(std::int16_t* out, std::size_t frames);

    // Written by the application from its settings; read by the car sounds.
    std::atomic<bool> rear_cue{false};
    // Ramp volume changes by at most 64 a frame.
    std::atomic<bool> smooth_volume{true};

private:
    friend struct VoiceMixerTestAccess;

    VoiceId key_on_at(int index, const VoiceParams& params);
    void change(const Change& c);
    // change() under the state lock.
    void locked_change(const Change& c);
    void apply(const Change& c);
    Voice* find(VoiceId id);
    const Voice* find(VoiceId id) const;
    void render_block(std::int16_t* out, std::size_t frames);
    BlockParams begin_block();
    void end_block();
    void render(std::int16_t* out, std::size_t frames, const BlockParams& params);

    mutable std::mutex state_mutex_;
    std::array<Voice, kVoices> voices_;
    std::array<Voice, kVoices> render_voices_;
    bool rendering_ = false;
    std::vector<Change> changes_;
    std::mutex render_mutex_;
    std::uint64_t key_ons_ = 0;
    float master_volume_ = 0.5f;
    std::array<std::int32_t, 2> bus_gains_{65536, 65536};
    Interpolation interpolation_ = Interpolation::gaussian;
    SpuReverb reverb_;
    std::int32_t asked_reverb_mode_ = 0;
    std::int16_t asked_reverb_depth_ = 0;
    std::mutex hook_mutex_;
    // Shared so that mix() copies it without allocating.
    std::shared_ptr<const std::function<void()>> tick_hook_;
    std::uint32_t tick_period_ = 0;
    std::uint32_t tick_countdown_ = 0;
};

} // namespace torv

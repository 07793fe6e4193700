#pragma once

// The tool's sound without an audio device: the emulated sound chip and the game's sound
// driver stepped by hand, one tick (800 frames, 1/60 s) at a time, into memory as
// interleaved stereo 16-bit samples at 48,000 Hz; and the WAV files the rendering commands
// write, with the levels they print.
//
// Threads: the calling thread only; no audio device, no audio thread.

#include "engine/audio/voice_mixer.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sqt_bank.h"
#include "game/sound/vx4_bank.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelv::audio {

class OfflineSound {
public:
    static constexpr std::size_t kTickFrames = 800;

    // Master volume 1, volume changes at once; with reverb, the game's setting (mode 4,
    // depth 4095 on both sides).
    explicit OfflineSound(bool reverb);
    OfflineSound(const OfflineSound&) = delete;
    OfflineSound& operator=(const OfflineSound&) = delete;

    // For each tick i: before_tick(i) when set, the driver's update, 800 mixed frames.
    void advance(int ticks, const std::function<void(int)>& before_tick = {});

    std::vector<std::int16_t> samples;
    int most_voices = 0; // the most sounding voices seen after a tick
    torv::VoiceMixer mixer;
    SoundDriver driver;
};

struct MusicRender {
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> loop_ends; // the frame at which each loop was completed
    std::size_t stopped_at = 0;         // the frame at which the music stopped or was stopped
    int most_voices = 0;
};

// The sequence with reverb until it has looped `loops` times, stops or `max_seconds` have
// passed; then its notes are released and `tail_seconds` more are rendered.
MusicRender render_music(std::shared_ptr<const sound::InstBank> instruments,
                         std::shared_ptr<const sound::SqtBank> sequences, int sequence, int loops, double max_seconds,
                         double tail_seconds, float volume);

struct Measurement {
    int peak = 0;              // the largest absolute sample (32,768 for -32,768)
    double rms = 0;            // of all samples, as a fraction of 32,768
    std::size_t clipped = 0;   // samples above 32,766 in absolute value
    double seconds = 0;        // frames / 48,000
    double sounding_until = 0; // the last frame with a sample of 33 or more, in seconds
};

Measurement measure(const std::vector<std::int16_t>& samples);

// A 16-bit stereo PCM WAV file of the samples: the 44-byte header, then the samples.
std::vector<std::uint8_t> wav_file(const std::vector<std::int16_t>& samples, unsigned rate);

// Writes wav_file(samples, rate) with its parent folders made; false, with "error: cannot
// write <path>" on standard error, when it cannot be written.
bool write_wav_file(const std::string& path, const std::vector<std::int16_t>& samples, unsigned rate);

// A 48,000 Hz write_wav_file that then prints the file's length and levels.
bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples);

// How far the music in frames [first_frame, first_frame + frames) sits from the A440 semitone
// grid: -50 to +40 cents in steps of 10, from the Goertzel power of Hann-windowed blocks of
// 16,384 frames at 24 semitones. `contrast` (when given) gets the best offset's energy over the
// others' mean. Without a whole block, -50 and a contrast of 0.
int tuning_offset_cents(const std::vector<std::int16_t>& samples, std::size_t first_frame, std::size_t frames,
                        double* contrast);

} // namespace kelv::audio

namespace kelv {

// The tool's one way to write a rendered file: audio::write_wav.
bool write_sound_wav(const std::string& path, const std::vector<std::int16_t>& samples);

} // namespace kelv

#pragma once

// The tool's sound without an audio device: the emulated sound chip and the game's sound
// driver stepped by hand, one tick (800 frames, 1/60 s) at a time, into memory as
// interleaved stereo 16-bit samples at 48,000 Hz; and the WAV files the rendering commands
// write, with the levels they print.
//
// Threads: the calling thread only; no audio device, no audio thread.

#include "engine/audio/voice_mixer.h"
#include "game/sound/sound_driver.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

struct Measurement {
    int peak = 0;              // the largest absolute sample (32,768 for -32,768)
    double rms = 0;            // of all samples, as a fraction of 32,768
    std::size_t clipped = 0;   // samples above 32,766 in absolute value
    double seconds = 0;        // frames / 48,000
    double sounding_until = 0; // the last frame with a sample of 33 or more, in seconds
};

Measurement measure(const std::vector<std::int16_t>& samples);

// Writes a 48,000 Hz stereo file (parent folders made) and prints its length and levels;
// false, with "error: cannot write <path>" on standard error, when it cannot be written.
bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples);

} // namespace kelv::audio

#pragma once

// The mixer benchmarks' load: 48 voices of one looping sample at spread pitches, half with
// reverb, on both buses, the last two on the spare voices.

#include "engine/audio/ps_adpcm.h"
#include "engine/audio/voice_mixer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::bench {

// 2,800 frames of a 330 Hz tone with a ripple, encoded to loop from its first frame.
inline std::shared_ptr<const std::vector<std::uint8_t>> looping_sample() {
    std::vector<std::int16_t> pcm(2800);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * 3.141592653589793 * 330 * i / 44100.0) +
                                                       3000 * std::sin(i * 0.37)));
    return std::make_shared<const std::vector<std::uint8_t>>(torv::ps_adpcm_encode(
        pcm.data(), pcm.size(),
        [](std::size_t frame, std::size_t frames) -> std::uint8_t { return frame == 0 ? 4 : (frame + 1 == frames ? 3 : 0); }));
}

inline void key_48_voices(torv::VoiceMixer& mixer, const std::shared_ptr<const std::vector<std::uint8_t>>& sample) {
    for (int i = 0; i < 48; ++i) {
        torv::VoiceParams p;
        p.sample = sample;
        p.pitch = static_cast<std::uint16_t>(2048 + i * 150);
        p.adsr2 = 0x1FC0;
        p.reverb = i % 2 == 0;
        p.bus = i % 3 ? torv::VoiceBus::effects : torv::VoiceBus::music;
        if (i < 46)
            mixer.key_on(p);
        else
            mixer.key_on_spare(i - 46, p);
    }
}

} // namespace kelv::bench

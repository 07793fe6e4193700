#pragma once

// The per-voice hardware of the sound chip: walking ADPCM frames with their loop flags,
// interpolating between source samples, the ADSR envelope and the pitch conversion. All of
// it runs once per output frame for every voice, so it lives here inline. Shifts of signed
// values are arithmetic.

#include "engine/audio/gaussian_table.h"
#include "engine/audio/voice_mixer.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace torv {

inline constexpr std::uint8_t kFrameEnd = 1;       // last frame of the sample or its loop
inline constexpr std::uint8_t kFrameRepeat = 2;    // at the end, jump to the loop start
inline constexpr std::uint8_t kFrameLoopStart = 4; // this frame begins the loop

// A chip pitch as an output step at 48,000 Hz (3763 / 4096 = 44,100 / 48,000), capped at 16,384.
inline std::uint16_t hardware_pitch(std::uint16_t pitch) {
    std::uint32_t step = (static_cast<std::uint32_t>(pitch) * 3763u) >> 12;
    return static_cast<std::uint16_t>(step >= 16384 ? 16384 : step);
}

// The next source sample of the voice, or 0 once its sample has run out (ended is then set).
// A template over the frame-walking fields so that the mixer can run it on local copies.
template <class V>
inline std::int16_t next_sample(V& v) {
    if (v.frame_index < 28) return v.frame[static_cast<std::size_t>(v.frame_index++)];
    if (v.frame_flags & kFrameEnd) {
        if (!(v.frame_flags & kFrameRepeat)) {
            v.ended = true;
            return 0;
        }
        v.position = v.loop_position;
    }
    if (!v.sample || static_cast<std::uint64_t>(v.position) + 16 > v.sample->size()) {
        v.ended = true;
        return 0;
    }
    const std::uint8_t* frame = v.sample->data() + v.position;
    if (frame[1] & kFrameLoopStart) v.loop_position = v.position;
    v.frame_flags = v.decoder.decode_frame(frame, v.frame.data());
    v.position += 16;
    v.frame_index = 1;
    return v.frame[0];
}

// Moves the voice on by its pitch, pulling source samples into history. False when the
// sample ran out: the voice then outputs nothing from this frame on. The mixer passes the
// history and phase as locals so that they stay in registers across a run of frames.
template <class V>
inline bool advance_voice(V& v, std::uint16_t pitch, std::array<std::int32_t, 4>& history, std::uint32_t& phase) {
    phase += pitch;
    while (phase >= 4096 && !v.ended) {
        phase -= 4096;
        const std::int32_t s = next_sample(v);
        history[0] = history[1];
        history[1] = history[2];
        history[2] = history[3];
        history[3] = s;
    }
    return !v.ended;
}

inline bool advance_voice(VoiceMixer::Voice& v) { return advance_voice(v, v.pitch, v.history, v.phase); }

// Each product is shifted on its own and the sum is not clamped.
inline std::int32_t gaussian_sample(const std::array<std::int32_t, 4>& h, std::uint32_t phase) {
    const std::uint32_t i = (phase >> 4) & 255;
    const auto& g = kGaussianTable;
    return ((h[0] * g[255 - i]) >> 15) + ((h[1] * g[511 - i]) >> 15) + ((h[2] * g[256 + i]) >> 15) +
           ((h[3] * g[i]) >> 15);
}

// A Catmull-Rom curve through h1 at phase 0 and h2 at phase 4096.
inline std::int32_t cubic_sample(const std::array<std::int32_t, 4>& h, std::uint32_t phase) {
    const std::int64_t h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], t = phase;
    const std::int64_t a1 = h2 - h0;
    const std::int64_t a2 = 2 * h0 - 5 * h1 + 4 * h2 - h3;
    const std::int64_t a3 = h3 - h0 + 3 * (h1 - h2);
    const std::int64_t x = ((a1 * t) >> 12) + 2 * h1 + ((((a2 * t) >> 12) * t) >> 12) +
                           ((((((a3 * t) >> 12) * t) >> 12) * t) >> 12);
    if (x < -65537) return -32768;
    const std::int64_t half = x / 2;
    return static_cast<std::int32_t>(half < 32767 ? half : 32767);
}

// The part of an envelope tick that depends only on the rate and mode, worked out once per
// envelope phase rather than every frame.
struct EnvelopeRate {
    int rate = 0;
    int step = 0;      // before the exponential adjustments
    int increment = 0; // counter increment before them
    bool exponential = false;
    bool decrease = false;
};

inline EnvelopeRate envelope_rate(int rate, int never_mask, bool exponential, bool decrease) {
    EnvelopeRate e;
    const int r = rate & 127;
    e.rate = r;
    e.exponential = exponential;
    e.decrease = decrease;
    const int base = decrease ? -8 + (r & 3) : 7 - (r & 3);
    e.step = r > 43 ? base : base * (1 << (11 - (r >> 2)));
    if (r < 48)
        e.increment = 32768;
    else if ((r & never_mask) == never_mask)
        e.increment = 0;
    else if (r > 107)
        e.increment = 1;
    else
        e.increment = std::max(1, 32768 >> ((r >> 2) - 11));
    return e;
}

// One envelope tick. True while the level can still move that way.
inline bool env_tick(VoiceMixer::Voice& v, const EnvelopeRate& e) {
    int step = e.step;
    int increment = e.increment;
    const std::int32_t level = v.envelope;
    if (e.exponential) {
        if (e.decrease) {
            step = static_cast<int>((static_cast<std::int64_t>(step) * level) >> 15);
        } else if (level > 24576) {
            if (e.rate < 40) {
                step >>= 2;
            } else if (e.rate < 44) {
                step >>= 1;
                increment >>= 1;
            } else {
                increment >>= 2;
            }
        }
    }
    v.envelope_counter += increment;
    if (v.envelope_counter & 0x8000) {
        const std::int32_t next = level + step;
        v.envelope = next < 0 ? 0 : (next > 32767 ? 32767 : next);
        v.envelope_counter = 0;
    }
    return e.decrease ? v.envelope > 0 : v.envelope < 32767;
}

// One envelope step at a 7-bit rate with its never-mask (the rate whose bits are all set
// never moves: 127 for attack and sustain, 124 for release).
inline bool env_tick(VoiceMixer::Voice& v, int rate, int never_mask, bool exponential, bool decrease) {
    return env_tick(v, envelope_rate(rate, never_mask, exponential, decrease));
}

// The rate of the voice's current envelope phase (meaningless for off).
inline EnvelopeRate phase_rate(const VoiceMixer::Voice& v) {
    using State = VoiceMixer::State;
    switch (v.state) {
    case State::attack: return envelope_rate((v.adsr1 >> 8) & 127, 127, (v.adsr1 & 0x8000) != 0, false);
    case State::decay: return envelope_rate(((v.adsr1 >> 4) & 15) * 4, 127, true, true);
    case State::sustain: return envelope_rate((v.adsr2 >> 6) & 127, 127, (v.adsr2 & 0x8000) != 0, (v.adsr2 & 0x4000) != 0);
    case State::release: return envelope_rate((v.adsr2 & 31) * 4, 124, (v.adsr2 & 0x20) != 0, true);
    case State::off: break;
    }
    return {};
}

// One envelope step of the voice's current phase, with its phase changes; rate must be
// phase_rate(v).
inline void step_envelope(VoiceMixer::Voice& v, const EnvelopeRate& rate) {
    using State = VoiceMixer::State;
    switch (v.state) {
    case State::attack:
        env_tick(v, rate);
        if (v.envelope == 32767) {
            v.state = State::decay;
            v.envelope_counter = 0;
        }
        break;
    case State::decay: {
        const int n = v.adsr1 & 15;
        const int target = std::min(n * 2048, 30719) + 2048;
        if (v.envelope <= target) {
            v.state = State::sustain;
            v.envelope_counter = 0;
        } else {
            env_tick(v, rate);
        }
        break;
    }
    case State::sustain: env_tick(v, rate); break;
    case State::release:
        env_tick(v, rate);
        if (v.envelope <= 0) v.state = State::off;
        break;
    case State::off: break;
    }
}

inline void step_envelope(VoiceMixer::Voice& v) { step_envelope(v, phase_rate(v)); }

} // namespace torv

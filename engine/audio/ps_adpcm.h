#pragma once

// The sound chip's 4-bit ADPCM: frames of 16 bytes (header, flags, 14 bytes of nibbles),
// 28 samples each. Header bits 4-7 pick the prediction filter, bits 0-3 the shift. The
// flags byte (end, repeat, loop start) is carried, not interpreted, here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv {

inline constexpr std::size_t kAdpcmFrameBytes = 16;
inline constexpr std::size_t kAdpcmFrameSamples = 28;

// Filter pairs by header index; 5-15 are real zero entries, so they decode like filter 0.
inline constexpr std::array<std::array<std::int32_t, 2>, 16> kFilters{{
    {0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
}};

// Decoding state of one sample stream; reset by setting both values to 0.
struct PsAdpcmDecoder {
    std::int32_t s1 = 0; // last decoded sample
    std::int32_t s2 = 0; // the one before it

    // Decodes 16 readable bytes at frame into 28 samples at out; returns the flags byte.
    std::uint8_t decode_frame(const std::uint8_t* frame, std::int16_t* out) {
        int shift = frame[0] & 15;
        if (shift > 12) shift = 9;
        const auto& f = kFilters[frame[0] >> 4];
        for (int i = 0; i < 28; ++i) {
            int nibble = (frame[2 + i / 2] >> (4 * (i & 1))) & 15;
            int part = static_cast<std::int16_t>(nibble << 12) >> shift;
            int prediction = (s1 * f[0] + s2 * f[1] + 32) >> 6;
            int v = part + prediction;
            // A branch, not a select: clamping is rare and keeps the per-sample chain short.
            if (__builtin_expect(v < -32768 || v > 32767, 0)) v = v < 0 ? -32768 : 32767;
            s2 = s1;
            s1 = v;
            out[i] = static_cast<std::int16_t>(v);
        }
        return frame[1];
    }
};

// Encodes count samples into ceil(count / 28) frames by an exhaustive search over filters
// 0-4 and shifts 0-12. flags, when given, supplies each frame's flags byte.
std::vector<std::uint8_t> ps_adpcm_encode(const std::int16_t* samples, std::size_t count,
                                          std::uint8_t (*flags)(std::size_t frame, std::size_t frames));

} // namespace torv

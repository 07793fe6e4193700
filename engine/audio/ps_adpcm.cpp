/*
 * Encodes 16-bit samples by trying filter and shift pairs on each block of 28 and keeping the pair
 * with the least squared error. Each trial decodes its own nibbles with the same arithmetic as
 * PsAdpcmDecoder::decode_frame and predicts from those decoded samples, so the error it measures
 * is the one playback will have. The two decoded samples the winner ends on start the next block,
 * so blocks must be encoded in order.
 */
#include "engine/audio/ps_adpcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torv {

std::vector<std::uint8_t> ps_adpcm_encode(const std::int16_t* samples, std::size_t count,
                                          std::uint8_t (*flags)(std::size_t, std::size_t)) {
    // 29 samples give (29 + 27) / 28 = 2 frames, the second padded with 27 zeros; no samples give
    // an empty result.
    const std::size_t frames = (count + 27) / 28;
    std::vector<std::uint8_t> out(frames * kAdpcmFrameBytes, 0);
    std::int32_t s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        int x[28];
        for (std::size_t k = 0; k < 28; ++k) {
            std::size_t at = 28 * i + k;
            x[k] = at < count ? samples[at] : 0;
        }
        bool have_best = false;
        double best_error = 0;
        int best_header = 0;
        std::uint8_t best_nibbles[14] = {};
        std::int32_t best_s1 = 0, best_s2 = 0;
        for (int filter = 0; filter <= 4; ++filter) {
            const std::int32_t f0 = kFilters[filter][0], f1 = kFilters[filter][1];
            for (int shift = 0; shift <= 12; ++shift) {
                std::uint8_t nibbles[14] = {};
                std::int32_t t1 = s1, t2 = s2;
                double error = 0;
                bool abandoned = false;
                // Inverse of the decoder's step: at shift 12 a nibble counts in ones, at shift 0
                // in 4096s.
                const double scale = std::ldexp(1.0, shift) / 4096.0;
                for (int k = 0; k < 28; ++k) {
                    std::int32_t prediction = (f0 * t1 + f1 * t2 + 32) >> 6;
                    double q = std::round(static_cast<double>(x[k] - prediction) * scale);
                    int qi = static_cast<int>(std::clamp(q, -8.0, 7.0));
                    std::int32_t d = std::clamp(prediction + ((qi * 4096) >> shift), -32768, 32767);
                    double e = static_cast<double>(d - x[k]);
                    error += e * e;
                    nibbles[k / 2] |= static_cast<std::uint8_t>((qi & 15) << (4 * (k & 1)));
                    t2 = t1;
                    t1 = d;
                    // The error never shrinks, so a trial that has reached the best cannot win; on
                    // a tie the earlier pair stays.
                    if (have_best && !(error < best_error)) {
                        abandoned = true;
                        break;
                    }
                }
                if (abandoned) continue;
                if (!have_best || error < best_error) {
                    have_best = true;
                    best_error = error;
                    best_header = filter * 16 + shift;
                    std::memcpy(best_nibbles, nibbles, sizeof nibbles);
                    best_s1 = t1;
                    best_s2 = t2;
                }
            }
        }
        std::uint8_t* frame = out.data() + i * kAdpcmFrameBytes;
        frame[0] = static_cast<std::uint8_t>(best_header);
        frame[1] = flags ? flags(i, frames) : 0;
        std::memcpy(frame + 2, best_nibbles, sizeof best_nibbles);
        s1 = best_s1;
        s2 = best_s2;
    }
    return out;
}

} // namespace torv

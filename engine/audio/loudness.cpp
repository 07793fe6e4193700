#include "engine/audio/loudness.h"

#include "engine/audio/music_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace torv {

namespace {

struct Biquad {
    double b0, b1, b2, a1, a2;
};

Biquad shelf(double fs) {
    const double k = std::tan(5284.078578647628 / fs);
    const double vh = 1.5848647011308556, vb = 1.2587209302325617, q = 0.7071752369554196;
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Biquad high_pass(double fs) {
    const double k = std::tan(119.8061151453059 / fs);
    const double q = 0.5003270373238773;
    const double d = 1.0 + k / q + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d};
}

double block_lufs(double power) { return -0.691 + 10.0 * std::log10(power); }

} // namespace

std::size_t loudness_sub_block(std::uint32_t sample_rate) { return std::max<std::size_t>(1, sample_rate / 10); }

std::optional<Loudness> measure_loudness(MusicStream& stream, const std::atomic<bool>* cancel) {
    const std::uint32_t fs = stream.sample_rate();
    const std::uint32_t channels = stream.channels();
    if (fs == 0 || channels == 0) return std::nullopt;
    const double weight = channels == 1 ? 2.0 : 1.0;
    const Biquad s1 = shelf(fs), s2 = high_pass(fs);
    std::vector<double> state(std::size_t{channels} * 4, 0.0);
    std::vector<short> buffer(kLoudnessReadFrames * channels);
    const std::size_t sub = loudness_sub_block(fs);
    const std::uint64_t limit = static_cast<std::uint64_t>(std::floor(fs * kLoudnessMaxSeconds));
    std::vector<double> subs;
    double sum = 0.0;
    std::size_t in_sub = 0;
    int peak = 0;
    std::uint64_t done = 0;
    while (done < limit) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kLoudnessReadFrames, limit - done));
        const std::size_t got = std::min(stream.read(buffer.data(), want), want);
        if (got == 0) break;
        done += got;
        const short* p = buffer.data();
        for (std::size_t f = 0; f < got; ++f) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const int v = *p++;
                peak = std::max(peak, std::abs(v));
                double* s = &state[std::size_t{c} * 4];
                const double x = v / 32768.0;
                const double y1 = s1.b0 * x + s[0];
                s[0] = s[1] + s1.b1 * x - s1.a1 * y1;
                s[1] = s1.b2 * x - s1.a2 * y1;
                const double y2 = y1 + s[2];
                s[2] = s[3] - 2.0 * y1 - s2.a1 * y2;
                s[3] = y1 - s2.a2 * y2;
                sum += weight * y2 * y2;
            }
            if (++in_sub == sub) {
                subs.push_back(sum / static_cast<double>(sub));
                sum = 0.0;
                in_sub = 0;
            }
        }
    }
    if (subs.size() < 4) return std::nullopt;
    std::vector<double> kept;
    kept.reserve(subs.size() - 3);
    for (std::size_t j = 0; j + 3 < subs.size(); ++j) {
        const double p = (subs[j] + subs[j + 1] + subs[j + 2] + subs[j + 3]) * 0.25;
        if (p > 0.0 && block_lufs(p) > -70.0) kept.push_back(p);
    }
    if (kept.empty()) return std::nullopt;
    double total = 0.0;
    for (double p : kept) total += p;
    const double gate = block_lufs(total / static_cast<double>(kept.size())) - 10.0;
    double final_sum = 0.0;
    std::size_t final_count = 0;
    for (double p : kept)
        if (block_lufs(p) > gate) {
            final_sum += p;
            ++final_count;
        }
    if (final_count == 0) return std::nullopt;
    return Loudness{block_lufs(final_sum / static_cast<double>(final_count)), static_cast<float>(peak / 32768.0)};
}

} // namespace torv

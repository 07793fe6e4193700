/*
 * Measures the loudness and peak of a music stream in one forward pass. Each read goes through a
 * shelf and a high-pass filter per channel, and the weighted squares add up to the mean powers of
 * 100 ms sub-blocks. Only after the last read are these joined into overlapping blocks, which two
 * gates thin out before the final average. Filter states and the unfinished sub-block stay in one
 * Meter between reads, so read boundaries don't affect the result.
 */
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

// The tangent adapts the filter to the sample rate, so its curve keeps its place in Hz at
// different rates.
Biquad shelf(double fs) {
    const double k = std::tan(5284.078578647628 / fs);
    const double vh = 1.5848647011308556, vb = 1.2587209302325617, q = 0.7071752369554196;
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// The numerator stays 1, -2, 1 without a division by d; k_weighted_square has these factors built
// in and doesn't read them from here.
Biquad high_pass(double fs) {
    const double k = std::tan(119.8061151453059 / fs);
    const double q = 0.5003270373238773;
    const double d = 1.0 + k / q + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d};
}

double block_lufs(double power) { return -0.691 + 10.0 * std::log10(power); }

struct Chan {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
};

struct Meter {
    Biquad s1, s2;
    double weight;
    std::size_t sub;
    std::vector<Chan> state;
    std::vector<double> subs;
    // Weighted squares of the sub-block in progress and, below, its frames so far; both carry over
    // to the next read.
    double sum = 0.0;
    std::size_t in_sub = 0;
    int peak = 0;
};

// One sample through both stages (transposed direct form II); returns the weighted square.
inline double k_weighted_square(Chan& c, double x, const Biquad& a, const Biquad& b) {
    const double y1 = a.b0 * x + c.s0;
    c.s0 = c.s1 + a.b1 * x - a.a1 * y1;
    c.s1 = a.b2 * x - a.a2 * y1;
    const double y2 = y1 + c.s2;
    c.s2 = c.s3 - 2.0 * y1 - b.a1 * y2;
    c.s3 = y1 - b.a2 * y2;
    return y2 * y2;
}

// Filters and sums frames of C channels (0: any count); with a fixed count the state lives in
// locals, so that the channels' filter chains run side by side.
template <std::uint32_t C>
void meter_frames(Meter& m, const short* p, std::size_t frames, std::uint32_t channels) {
    const std::uint32_t n = C ? C : channels;
    Chan fixed[C ? C : 1];
    Chan* ch = C ? fixed : m.state.data();
    if (C)
        for (std::uint32_t c = 0; c < C; ++c) fixed[c] = m.state[c];
    const Biquad a = m.s1, b = m.s2;
    double sum = m.sum;
    std::size_t in_sub = m.in_sub;
    int peak = m.peak;
    for (std::size_t f = 0; f < frames; ++f) {
        double frame_sum = 0.0;
        for (std::uint32_t c = 0; c < n; ++c) {
            // An int can hold 32768, so negating the lowest sample, -32768, doesn't overflow and
            // gives a peak of 1.0.
            const int v = *p++;
            peak = std::max(peak, v < 0 ? -v : v);
            frame_sum += k_weighted_square(ch[c], v * (1.0 / 32768.0), a, b);
        }
        sum += m.weight * frame_sum;
        if (++in_sub == m.sub) {
            m.subs.push_back(sum / static_cast<double>(m.sub));
            sum = 0.0;
            in_sub = 0;
        }
    }
    // With a fixed count the filters ran on the local copies; without this step the next read
    // would go on from stale state.
    if (C)
        for (std::uint32_t c = 0; c < C; ++c) m.state[c] = fixed[c];
    m.sum = sum;
    m.in_sub = in_sub;
    m.peak = peak;
}

} // namespace

std::size_t loudness_sub_block(std::uint32_t sample_rate) { return std::max<std::size_t>(1, sample_rate / 10); }

std::optional<Loudness> measure_loudness(MusicStream& stream, const std::atomic<bool>* cancel) {
    const std::uint32_t fs = stream.sample_rate();
    const std::uint32_t channels = stream.channels();
    if (fs == 0 || channels == 0) return std::nullopt;
    Meter m{shelf(fs), high_pass(fs), channels == 1 ? 2.0 : 1.0, loudness_sub_block(fs),
            std::vector<Chan>(channels), {}};
    std::vector<short> buffer(kLoudnessReadFrames * channels);
    const std::uint64_t limit = static_cast<std::uint64_t>(std::floor(fs * kLoudnessMaxSeconds));
    std::uint64_t done = 0;
    while (done < limit) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kLoudnessReadFrames, limit - done));
        // A stream that reports more frames than were asked for can't send the meter past the end
        // of the buffer.
        const std::size_t got = std::min(stream.read(buffer.data(), want), want);
        if (got == 0) break;
        done += got;
        if (channels == 1) meter_frames<1>(m, buffer.data(), got, channels);
        else if (channels == 2) meter_frames<2>(m, buffer.data(), got, channels);
        else meter_frames<0>(m, buffer.data(), got, channels);
    }
    const std::vector<double>& subs = m.subs;
    const int peak = m.peak;
    // Four sub-blocks make one 400 ms block. A last sub-block that wasn't filled is still in m.sum
    // and doesn't count.
    if (subs.size() < 4) return std::nullopt;
    std::vector<double> kept;
    kept.reserve(subs.size() - 3);
    // The window moves on by one sub-block, so 10 sub-blocks give 7 blocks.
    for (std::size_t j = 0; j + 3 < subs.size(); ++j) {
        const double p = (subs[j] + subs[j + 1] + subs[j + 2] + subs[j + 3]) * 0.25;
        // Digital silence is dropped before its logarithm is taken.
        if (p > 0.0 && block_lufs(p) > -70.0) kept.push_back(p);
    }
    if (kept.empty()) return std::nullopt;
    double total = 0.0;
    for (double p : kept) total += p;
    // Powers are averaged, not LUFS values: blocks of 0.01 and 0.03 average to 0.02, about -17.7
    // LUFS, which puts the gate at about -27.7.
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

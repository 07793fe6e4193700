/*
 * Decodes WAV bytes into a stereo float Signal, and measures or compares such signals by their
 * power spectra or their waveforms. The spectral measures step an Analyzer along the signal; it
 * returns one window's power per bin, summed over both channels. band_level or to_log_bands then
 * folds the bins into bands, while pitch_track reads the bins themselves. features and onsets
 * first resample to 48000 Hz so that their fixed hops and bin widths hold for input of another
 * rate; fit works on band-passed samples at the reference's rate. An Analyzer reuses its buffers,
 * so a result must be read before its next call.
 */
#include "tool/audio_analysis.h"

#include "engine/base/bytes.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace kelv::audio {

namespace {

using analysis::Analyzer;

// The level decibels gives at its cut-off: 10 log10(1e-12) = -120. The two have to change
// together.
constexpr double kSilent = -120;
// The log pitch_track gives a bin of zero power. A harmonic past the last bin scores this, so it
// counts as silence instead of being left out of the sum.
constexpr double kLogFloor = -32.23619130191664; // ln(1e-14)
// Two float channels of this many frames take 2 GiB.
constexpr std::size_t kMostResampledFrames = std::size_t{1} << 28;

// Four floats worked at once (a vector type of GCC and Clang).
typedef float Lanes __attribute__((vector_size(16)));
// Copying with memcpy puts no alignment demand on p, which reading through a Lanes pointer would.
Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// A non-negative double as an index: NaN and negatives give 0, huge values a bound no
// signal reaches.
std::size_t index_of(double x) {
    // The negated test is also true for NaN, whose comparisons are all false. Casting NaN or a
    // value beyond the integer's range would be undefined behaviour.
    if (!(x > 0)) return 0;
    if (x >= 1e15) return static_cast<std::size_t>(1e15);
    return static_cast<std::size_t>(x);
}

// A double as a signed frame count, bounded the same way.
long long frames_of(double x) {
    // std::clamp hands NaN back unchanged, so it has to be caught before the cast.
    if (std::isnan(x)) return 0;
    return static_cast<long long>(std::clamp(x, -1e15, 1e15));
}

// The smallest power of two that is at least n, held between 2 and 2^24: 1000 gives 1024, 1024
// stays, and 0 or a negative n gives 2.
std::size_t power_of_two_from(long long n) {
    std::size_t size = 2;
    while (static_cast<long long>(size) < n && size < (std::size_t{1} << 24)) size <<= 1;
    return size;
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return torv::ByteView(b).u32(at);
}

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return torv::ByteView(b).u16(at);
}

// Scales one sample by its format's full range, so integer samples fall in [-1, 1). Stored floats
// pass through unscaled. The caller must have checked that bits / 8 bytes exist at `at`.
float sample_at(std::span<const std::uint8_t> b, std::size_t at, unsigned format, unsigned bits) {
    if (format == 3 && bits == 32) {
        const std::uint32_t word = u32(b, at);
        float f;
        std::memcpy(&f, &word, sizeof f);
        return f;
    }
    switch (bits) {
    case 16: return static_cast<float>(static_cast<std::int16_t>(u16(b, at))) / 32768.0f;
    case 24: {
        std::int32_t v = torv::ByteView(b).u16(at) | b[at + 2] << 16;
        // Sign extension from 24 bits: 0xFFFFFF is 16777215 and becomes -1, and 0x800000 becomes
        // -8388608, which scales to exactly -1.0.
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(static_cast<double>(v) / 8388608.0);
    }
    default: return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(b, at))) / 2147483648.0);
    }
}

// The Pearson correlation of n values of a and b; 0 when either is constant.
template <class A, class B> double pearson(const A* a, const B* b, std::size_t n) {
    if (n == 0) return 0;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= static_cast<double>(n), mb /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[i] - ma, y = b[i] - mb;
        ab += x * y, aa += x * x, bb += y * y;
    }
    if (aa <= 0 || bb <= 0) return 0;
    return ab / std::sqrt(aa * bb);
}

// dB of the summed power of bins lo to hi that exist; -120 when hi < lo.
double band_level(const std::vector<double>& power, std::size_t lo, std::size_t hi) {
    if (hi < lo) return kSilent;
    double sum = 0;
    // hi is inclusive. When lo lies past the last bin nothing is summed, and the level comes out
    // as -120 too.
    for (std::size_t k = lo; k <= hi && k < power.size(); ++k) sum += power[k];
    return decibels(sum);
}

// The sixth-octave features of align: 37 bands from 100 Hz every 50 ms, less each window's mean.
std::vector<double> features(const Signal& signal, std::size_t& windows) {
    const Signal s = resample(signal, 48000);
    Analyzer analyzer(2048);
    constexpr std::size_t kBands = 37;
    std::vector<double> out;
    std::vector<double> sums(kBands);
    windows = 0;
    for (std::size_t at = 0; at < s.frames(); at += 2400) {
        // to_log_bands adds to what is there, so without this reset each window would carry the
        // ones before it.
        std::fill(sums.begin(), sums.end(), 0.0);
        // Starting 1024 frames, half a window, early centres the window on `at`; the first one is
        // therefore half zeros.
        analysis::to_log_bands(analyzer(s, static_cast<long long>(at) - 1024), 48000, 2048, 6, 100, sums);
        double mean = 0;
        for (double& v : sums) {
            // Taking the mean from levels in dB removes the window's overall loudness and leaves
            // the spectrum's shape. A silent window has -120 in every band and so becomes all
            // zeros.
            v = decibels(v);
            mean += v;
        }
        mean /= kBands;
        for (double v : sums) out.push_back(v - mean);
        ++windows;
    }
    return out;
}

} // namespace

double decibels(double power) { return power <= 1e-12 || std::isnan(power) ? kSilent : 10 * std::log10(power); }

double Signal::seconds() const { return rate < 1 ? 0.0 : static_cast<double>(frames()) / rate; }

double LogSpectrum::frequency(double band) const {
    return low * std::pow(2.0, (band + 0.5) / bands_per_octave);
}

// Averaging log2 of the frequency gives a geometric mean: two equally strong bands centred at 100
// and 400 Hz yield 200, not 250.
double LogSpectrum::centroid() const {
    double sum = 0, weighted = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const double p = std::pow(10.0, bands[i] / 10.0);
        sum += p;
        weighted += p * std::log2(frequency(static_cast<double>(i)));
    }
    if (bands.empty() || !(sum > 0)) return 0;
    return std::pow(2.0, weighted / sum);
}

// Walks the chunks from byte 12 until a data chunk is found, keeping what the fmt chunk said on
// the way. The fields start at 0, so data that comes before its format is refused by the check on
// channels and rate.
Signal read_wav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("not a WAV file");
    unsigned format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = u32(bytes, at + 4);
        const std::size_t body = at + 8;
        // What the chunk claims, cut to what the input holds. Reads below are bounded by this and
        // not by the claimed size.
        const std::size_t usable = std::min<std::size_t>(size, bytes.size() - body);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && usable >= 16) {
            format = u16(bytes, body);
            channels = u16(bytes, body + 2);
            rate = u32(bytes, body + 4);
            bits = u16(bytes, body + 14);
            // 0xFFFE marks WAV's extensible layout, where the real format code is the first two
            // bytes of the sub-format field at offset 24; hence the need for 26 bytes.
            if (format == 0xFFFE && usable >= 26) format = u16(bytes, body + 24);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (channels == 0 || rate == 0 || (format != 1 && format != 3))
                throw std::runtime_error("unsupported WAV format");
            // The sample size before the frame count: below 8 bits it would divide by zero.
            if (bits != 16 && bits != 24 && bits != 32) throw std::runtime_error("unsupported WAV sample size");
            // Bytes per frame: 24-bit stereo gives 6. With 100 usable bytes that makes 16 frames,
            // and the 4 bytes left over are dropped.
            const std::size_t step = bits / 8 * channels;
            const std::size_t frames = usable / step;
            Signal s;
            s.rate = static_cast<int>(std::min<std::uint32_t>(rate, std::numeric_limits<int>::max()));
            s.left.resize(frames);
            s.right.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                const std::size_t first = body + f * step;
                s.left[f] = sample_at(bytes, first, format, bits);
                // Channels beyond the second are stepped over, and a single channel is copied to
                // both sides.
                s.right[f] = channels > 1 ? sample_at(bytes, first + bits / 8, format, bits) : s.left[f];
            }
            return s;
        }
        // Chunks are padded to an even length, so a size of 5 advances by 6. The sum is taken in
        // 64 bits because size can be close to 2^32 and would wrap a 32-bit size_t.
        const std::uint64_t next = static_cast<std::uint64_t>(body) + size + (size & 1u);
        if (next > bytes.size()) break;
        at = static_cast<std::size_t>(next);
    }
    throw std::runtime_error("WAV file without data");
}

Signal slice(const Signal& signal, double from_s, double to_s) {
    const std::size_t n = signal.frames();
    // A NaN from_s passes through std::max and index_of turns it into 0, the start. At 48000 Hz,
    // 0.5 s to 1.0 s selects frames 24000 to 47999.
    const std::size_t start = std::min(index_of(std::max(from_s, 0.0) * signal.rate), n);
    std::size_t end = n;
    if (to_s > 0) {
        const double e = to_s * signal.rate;
        // Compared as a double before any conversion, so an infinite or huge to_s leaves end at n.
        if (e <= static_cast<double>(n)) end = index_of(e);
    }
    Signal out;
    out.rate = signal.rate;
    if (start < end) {
        const auto a = static_cast<std::ptrdiff_t>(start), b = static_cast<std::ptrdiff_t>(end);
        out.left.assign(signal.left.begin() + a, signal.left.begin() + b);
        out.right.assign(signal.right.begin() + a, signal.right.begin() + b);
    }
    return out;
}

Signal resample(const Signal& signal, int rate) {
    if (signal.rate == rate || signal.left.empty() || rate < 1 || signal.rate < 1) return signal;
    const double n_double = static_cast<double>(rate) * static_cast<double>(signal.frames()) / signal.rate;
    // Checked while still a double, before the cast and before either channel is allocated.
    if (n_double > static_cast<double>(kMostResampledFrames)) throw std::runtime_error("signal too long to resample");
    const auto n = static_cast<std::size_t>(n_double);
    const std::size_t last = signal.frames() - 1;
    Signal out;
    out.rate = rate;
    out.left.resize(n);
    out.right.resize(n);
    const double step = static_cast<double>(signal.rate) / rate;
    for (std::size_t i = 0; i < n; ++i) {
        // The output frame's place in the input. From 44100 to 48000 Hz the step is 0.91875, so
        // frame 1 mixes 0.08125 of input frame 0 with 0.91875 of frame 1.
        const double p = static_cast<double>(i) * step;
        const std::size_t i0 = std::min(last, static_cast<std::size_t>(p));
        // Held at the last frame, so positions beyond it repeat that frame instead of reading past
        // the end.
        const std::size_t i1 = std::min(last, i0 + 1);
        const double f = p - static_cast<double>(i0);
        out.left[i] = static_cast<float>(signal.left[i0] * (1 - f) + signal.left[i1] * f);
        out.right[i] = static_cast<float>(signal.right[i0] * (1 - f) + signal.right[i1] * f);
    }
    return out;
}

Loudness loudness(const Signal& signal) {
    Loudness out;
    const std::size_t n = signal.frames();
    if (n == 0) return out;
    double l = 0, r = 0, x = 0, m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = signal.left[i], b = signal.right[i];
        l += a * a, r += b * b, x += a * b;
        m = std::max({m, std::fabs(a), std::fabs(b)});
    }
    const double frames = static_cast<double>(n);
    out.left = decibels(l / frames);
    out.right = decibels(r / frames);
    out.rms = decibels((l + r) / (2 * frames));
    // The peak is an amplitude, so it is squared to go through the power formula: 0.5 becomes
    // 0.25, or -6.02 dB.
    out.peak = decibels(m * m);
    out.balance = out.right - out.left;
    // No mean is removed here: identical channels give 1, one the negative of the other -1, and a
    // silent channel 0 rather than a division by zero.
    out.correlation = l > 0 && r > 0 ? x / std::sqrt(l * r) : 0.0;
    return out;
}

namespace analysis {

// size_ is declared first in the class and so is set before the buffers that take their length
// from it. A size that is not a power of two is rounded up, and one above 2^24 is cut to that.
Analyzer::Analyzer(std::size_t size)
    : size_(power_of_two_from(static_cast<long long>(std::max<std::size_t>(size, 2)))), window_(size_), re_(size_),
      im_(size_), wr_(size_), wi_(size_), power_(size_ / 2 + 1), reversed_(size_) {
    double sum = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size_));
        window_[i] = static_cast<float>(w);
        sum += w;
    }
    // With this factor a sine of amplitude A centred on a bin reads A^2 / 2 there, its mean
    // square, for each channel carrying it. The window sums to size / 2 and half the amplitude
    // lands in that bin, so |L_k| is A x size / 4.
    scale_ = 2 / (sum * sum);
    // Half-widths 1, 2 and 4 fill entries 1, 2 to 3 and 4 to 7, so the tables never overlap, fit
    // in size_ entries and leave entry 0 unused.
    for (std::size_t half = 1; half < size_; half <<= 1)
        for (std::size_t j = 0; j < half; ++j) {
            const double a = -std::numbers::pi * static_cast<double>(j) / static_cast<double>(half);
            wr_[half + j] = static_cast<float>(std::cos(a));
            wi_[half + j] = static_cast<float>(std::sin(a));
        }
    int bits = 0;
    while ((std::size_t{1} << bits) < size_) ++bits;
    // The butterflies work in place and need their input in this order to leave the bins in
    // natural order. With 3 bits, 1 (001) goes to 4 (100) and 3 (011) to 6 (110).
    for (std::size_t i = 0; i < size_; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
        reversed_[i] = r;
    }
}

// The two channels are real, so one complex transform carries both and they are separated
// afterwards by symmetry. The result refers to a member and is overwritten by the next call.
const std::vector<double>& Analyzer::operator()(const Signal& signal, long long start) {
    const auto frames = static_cast<long long>(signal.frames());
    float* re = re_.data();
    float* im = im_.data();
    // Left into the real parts, right into the imaginary ones, in bit-reversed order.
    const long long first = std::clamp(-start, 0LL, static_cast<long long>(size_));
    // Window frames first to last - 1 lie inside the signal. With start = -1024 and a size of
    // 2048, first is 1024. The lower bound `first` keeps the range empty when the window starts
    // past the end.
    const long long last = std::clamp(frames - start, first, static_cast<long long>(size_));
    // The buffers still hold the previous transform, so positions without a signal frame must be
    // cleared, here and after the copy.
    for (long long i = 0; i < first; ++i) re[reversed_[static_cast<std::size_t>(i)]] = im[reversed_[static_cast<std::size_t>(i)]] = 0;
    for (long long i = first; i < last; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const auto at = static_cast<std::size_t>(start + i);
        re[reversed_[k]] = window_[k] * signal.left[at];
        im[reversed_[k]] = window_[k] * signal.right[at];
    }
    for (auto i = static_cast<std::size_t>(last); i < size_; ++i) re[reversed_[i]] = im[reversed_[i]] = 0;
    // Butterflies with the forward twiddles e^(-2 pi i j / m), m = 2 x half; half-widths 1
    // and 2 (the factors 1 and -i) first.
    for (std::size_t k = 0; k + 1 < size_; k += 2) {
        const float ar = re[k], ai = im[k], br = re[k + 1], bi = im[k + 1];
        re[k] = ar + br, im[k] = ai + bi, re[k + 1] = ar - br, im[k + 1] = ai - bi;
    }
    for (std::size_t k = 0; k + 3 < size_; k += 4) {
        const float ar = re[k], ai = im[k], br = re[k + 2], bi = im[k + 2];
        re[k] = ar + br, im[k] = ai + bi, re[k + 2] = ar - br, im[k + 2] = ai - bi;
        const float cr = re[k + 1], ci = im[k + 1], dr = im[k + 3], di = -re[k + 3]; // d x -i
        re[k + 1] = cr + dr, im[k + 1] = ci + di, re[k + 3] = cr - dr, im[k + 3] = ci - di;
    }
    // Half-width 4 one by one, then four butterflies at a time.
    for (std::size_t k = 0; k + 7 < size_; k += 8) {
        for (std::size_t j = 0; j < 4; ++j) {
            const float wr = wr_[4 + j], wi = wi_[4 + j], br = re[k + 4 + j], bi = im[k + 4 + j];
            const float tr = wr * br - wi * bi, ti = wr * bi + wi * br;
            const float ar = re[k + j], ai = im[k + j];
            re[k + 4 + j] = ar - tr, im[k + 4 + j] = ai - ti;
            re[k + j] = ar + tr, im[k + j] = ai + ti;
        }
    }
    for (std::size_t half = 8; half < size_; half <<= 1) {
        const float* wr = wr_.data() + half;
        const float* wi = wi_.data() + half;
        for (std::size_t k = 0; k < size_; k += 2 * half) {
            float* ar = re + k;
            float* ai = im + k;
            float* br = ar + half;
            float* bi = ai + half;
            // half is at least 8 and a power of two, so steps of four cover it with no remainder.
            for (std::size_t j = 0; j < half; j += 4) {
                const Lanes w_r = load(wr + j), w_i = load(wi + j), b_r = load(br + j), b_i = load(bi + j);
                const Lanes a_r = load(ar + j), a_i = load(ai + j);
                const Lanes tr = w_r * b_r - w_i * b_i, ti = w_r * b_i + w_i * b_r;
                store(br + j, a_r - tr), store(bi + j, a_i - ti);
                store(ar + j, a_r + tr), store(ai + j, a_i + ti);
            }
        }
    }
    for (std::size_t k = 0; k <= size_ / 2; ++k) {
        // The mirror bin. Bin 0 is its own mirror; size_ - 0 would index one past the end.
        const std::size_t c = k == 0 ? 0 : size_ - k;
        // L = (Z_k + conj Z_c) / 2, R = (Z_k - conj Z_c) / 2i.
        const double lr = (double{re[k]} + re[c]) / 2, li = (double{im[k]} - im[c]) / 2;
        const double rr = (double{im[k]} + im[c]) / 2, ri = -(double{re[k]} - re[c]) / 2;
        // At k = 0 this reduces to re[0]^2 + im[0]^2: the left channel's sum in the real part and
        // the right's in the imaginary one.
        power_[k] = scale_ * (lr * lr + li * li + rr * rr + ri * ri);
    }
    return power_;
}

// Edges are worked out in units of bins, bin j standing for the span j - 0.5 to j + 0.5. Because
// it adds to sums, a caller can pile up several windows and divide once. Unusable arguments leave
// sums as they were.
void to_log_bands(const std::vector<double>& power, int rate, std::size_t size, int bands_per_octave, double low,
                  std::vector<double>& sums) {
    if (rate < 1 || size == 0 || bands_per_octave < 1) return;
    const double bin = static_cast<double>(rate) / static_cast<double>(size);
    double next = low / bin;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // A band's upper edge is the next one's lower edge.
        const double d = next;
        const double e = low * std::exp2(static_cast<double>(i + 1) / bands_per_octave) / bin;
        next = e;
        // The negated tests also catch NaN edges; such a band adds nothing.
        if (!(d >= 0) || !(e >= d)) continue;
        double value = 0;
        // A band narrower than one bin takes the power interpolated at its middle, times its
        // width. At 48000 Hz and 2048 points, 100 to 112.2 Hz is 4.267 to 4.789 bins: 0.522 x
        // (0.472 x bin 4 + 0.528 x bin 5).
        if (e - d < 1) {
            const double m = (d + e) / 2;
            const std::size_t j = index_of(m);
            if (j + 1 < power.size()) {
                const double f = m - static_cast<double>(j);
                value = (e - d) * (power[j] * (1 - f) + power[j + 1] * f);
            }
        } else {
            const std::size_t last = std::min(index_of(e), power.empty() ? 0 : power.size() - 1);
            for (std::size_t j = index_of(d); j <= last && j < power.size(); ++j) {
                const double jd = static_cast<double>(j);
                // The width of the bin's span that lies in the band. A band from 10 to 12.25 takes
                // 0.5 of bin 10, all of bin 11 and 0.75 of bin 12. The first bin can end below d,
                // which gives a negative width and is skipped.
                const double overlap = std::min(jd + 0.5, e) - std::max(jd - 0.5, d);
                if (overlap > 0) value += power[j] * overlap;
            }
        }
        sums[i] += value;
    }
}

Signal low_pass(const Signal& signal, double hz) {
    Signal out = signal;
    if (signal.rate < 1) return out;
    // The share of the old output kept per frame: 1000 Hz at 48000 gives about 0.877, so each step
    // moves 12.3% of the way to the input. At 0 Hz it is 1 and the output stays 0.
    const double a = std::exp(-2 * std::numbers::pi * hz / signal.rate);
    for (std::vector<float>* channel : {&out.left, &out.right}) {
        double y = 0;
        for (float& x : *channel) {
            y = y + (1 - a) * (x - y);
            x = static_cast<float>(y);
        }
    }
    return out;
}

// Both low passes run on the original signal, and subtracting the lower one takes out what lies
// below low_hz. With low_hz at 0 or less only the upper limit applies.
Signal band_pass(const Signal& signal, double low_hz, double high_hz) {
    Signal out = low_pass(signal, high_hz);
    if (low_hz > 0) {
        const Signal below = low_pass(signal, low_hz);
        for (std::size_t i = 0; i < out.frames(); ++i) {
            out.left[i] -= below.left[i];
            out.right[i] -= below.right[i];
        }
    }
    return out;
}

} // namespace analysis

// Averages power over half-overlapping windows and converts to dB at the end. Spectra meant for
// spectrum_match or pitch_ratio need the same low and bands_per_octave, since those compare bands
// by index.
LogSpectrum log_spectrum(const Signal& signal, int bands_per_octave, double low, double high, int fft_size) {
    LogSpectrum out;
    out.low = low;
    out.high = std::min(high, signal.rate / 2.0);
    out.bands_per_octave = std::max(bands_per_octave, 1);
    // Only whole bands are counted: 100 to 20000 Hz is 7.64 octaves, which at 12 per octave is
    // 91.7 and gives 91 bands. At least one band is kept.
    const double octaves = out.low > 0 ? std::log2(out.high / out.low) : 0.0;
    // At most 64 octaves of bands: a bound on what a caller's numbers may ask for.
    const double count = std::clamp(std::floor(octaves * out.bands_per_octave), 1.0, 64.0 * out.bands_per_octave);
    std::vector<double> sums(static_cast<std::size_t>(count));
    // Rounded here as well, so that `size` matches what the Analyzer uses; the bin width in
    // to_log_bands depends on it.
    const std::size_t size = power_of_two_from(std::max(fft_size, 256));
    Analyzer analyzer(size);
    // A signal shorter than a window still gets one, filled up with zeros, so windows is never 0
    // in the division below.
    const std::size_t limit = std::max(signal.frames(), size);
    std::size_t windows = 0;
    for (std::size_t start = 0;;) {
        analysis::to_log_bands(analyzer(signal, static_cast<long long>(start)), signal.rate, size, out.bands_per_octave,
                               out.low, sums);
        ++windows;
        // With 10000 frames and a size of 4096 the windows start at 0, 2048 and 4096; one at 6144
        // would end at 10240, so the loop stops.
        start += size / 2;
        if (start + size > limit) break;
    }
    out.bands.resize(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i)
        out.bands[i] = static_cast<float>(decibels(sums[i] / static_cast<double>(windows)));
    return out;
}

double spectrum_match(const LogSpectrum& a, const LogSpectrum& b) {
    return pearson(a.bands.data(), b.bands.data(), std::min(a.bands.size(), b.bands.size()));
}

// A positive shift s sets ours' band s against the reference's band 0, meaning ours is higher: 2
// bands at 12 per octave give 2^(2/12), about 1.122. Both spectra must share low and
// bands_per_octave, of which only ours' is read.
double pitch_ratio(const LogSpectrum& ours, const LogSpectrum& reference, double max_semitones, double* match) {
    const int b = std::max(ours.bands_per_octave, 1);
    const long long n = static_cast<long long>(std::min(ours.bands.size(), reference.bands.size()));
    const long long s_max = frames_of(std::round(max_semitones / 12 * b));
    // Shifts past the band count overlap nothing (score -2): they are not worked out one by one.
    const long long reach = std::min(s_max, n);
    std::vector<double> score;
    for (long long s = -reach; s <= reach; ++s) {
        const long long overlap = n - std::llabs(s);
        // Less than an octave in common is too little to compare. -2 lies below every correlation,
        // so any shift that was worked out beats it.
        if (overlap < b) {
            score.push_back(-2);
            continue;
        }
        score.push_back(pearson(ours.bands.data() + std::max(s, 0LL), reference.bands.data() + std::max(-s, 0LL),
                                static_cast<std::size_t>(overlap)));
    }
    // Reached when max_semitones rounds to a negative number of bands: the loop above then has no
    // shift to try.
    if (score.empty()) {
        if (match) *match = -2;
        return 1;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < score.size(); ++i)
        if (score[i] > score[best]) best = i;
    double shift = static_cast<double>(static_cast<long long>(best) - reach);
    // With every shift at -2 the first of them, -s_max, wins.
    if (score[best] == -2) shift = static_cast<double>(-s_max);
    else if (best > 0 && best + 1 < score.size()) {
        // The vertex of a parabola through the best score and its neighbours. Scores 0.8, 0.9 and
        // 0.85 give c = -0.15 and move the shift by +0.17. As the middle score is the largest, the
        // move stays within half a band.
        const double c = score[best - 1] - 2 * score[best] + score[best + 1];
        if (c < 0) shift += 0.5 * (score[best - 1] - score[best + 1]) / c;
    }
    if (match) *match = score[best];
    return std::pow(2.0, shift / b);
}

std::vector<double> pitch_track(const Signal& signal, double low_hz, double high_hz, double hop_s, int harmonics,
                                int fft_size) {
    std::vector<double> out;
    if (signal.rate < 1) return out;
    const std::size_t size = power_of_two_from(fft_size);
    // At least 1, or the loop over centres would never advance.
    const std::size_t hop = std::max<std::size_t>(index_of(signal.rate * hop_s), 1);
    const double bin = static_cast<double>(signal.rate) / static_cast<double>(size);
    // The candidates: 1/96 octave apart, at most 64 octaves of them.
    std::vector<double> candidates;
    // Without a positive low_hz there is nothing to multiply up from; the list stays empty and
    // every window reports 0.
    if (low_hz > 0)
        for (int k = 0; k < 96 * 64; ++k) {
            const double f = low_hz * std::pow(2.0, k / 96.0);
            if (!(f <= high_hz)) break;
            candidates.push_back(f);
        }
    Analyzer analyzer(size);
    std::vector<double> lp(size / 2 + 1);
    for (std::size_t centre = 0; centre < signal.frames(); centre += hop) {
        const std::vector<double>& power =
            analyzer(signal, static_cast<long long>(centre) - static_cast<long long>(size / 2));
        double total = 0;
        for (std::size_t k = 0; k < power.size(); ++k) {
            total += power[k];
            // The small addend keeps the log finite for an empty bin, whose value is then
            // kLogFloor.
            lp[k] = std::log(power[k] + 1e-14);
        }
        double value = 0;
        // Below a total of 1e-10 (-100 dB) the window counts as silent and keeps the value 0.
        if (total >= 1e-10) {
            double best = -std::numeric_limits<double>::infinity();
            for (double f : candidates) {
                double score = 0;
                for (int h = 1; h <= harmonics; ++h) {
                    // The harmonic falls between bins j and j + 1 and the stronger one counts.
                    // With bins of 11.72 Hz, the second harmonic of 440 Hz is at 75.09, so bins 75
                    // and 76 are looked at.
                    const std::size_t j = index_of(f * h / bin);
                    score += j + 1 < lp.size() ? std::max(lp[j], lp[j + 1]) : kLogFloor;
                }
                // Neighbouring candidates often fall on the same bins and tie; the strict
                // comparison keeps the lowest of them.
                if (score > best) best = score, value = f;
            }
        }
        out.push_back(value);
    }
    return out;
}

std::vector<double> band_track(const Signal& signal, double low_hz, double high_hz, double step_s) {
    std::vector<double> out;
    if (signal.rate < 1) return out;
    const double bin = signal.rate / 2048.0;
    // Both edges round down and hi is included: at 48000 Hz, 100 to 200 Hz is bins 4 to 8.
    const std::size_t lo = index_of(low_hz / bin), hi = index_of(high_hz / bin);
    const std::size_t hop = std::max<std::size_t>(index_of(signal.rate * step_s), 1);
    Analyzer analyzer(2048);
    for (std::size_t centre = 0; centre < signal.frames(); centre += hop)
        out.push_back(band_level(analyzer(signal, static_cast<long long>(centre) - 1024), lo, hi));
    return out;
}

// Slides a span of 5 ms steps along the band's level, compares mean power before and after a short
// gap, and places the onset at the steepest step. The constants belong together: 46.875 is 48000 /
// 1024 and 240 frames are 5 ms.
std::vector<Onset> onsets(const Signal& signal, double low_hz, double high_hz, double rise_db, double min_gap_s) {
    const Signal s = resample(signal, 48000);
    Analyzer analyzer(1024);
    const std::size_t lo = index_of(low_hz / 46.875), hi = index_of(high_hz / 46.875);
    std::vector<double> e, p;
    for (std::size_t at = 0; at < s.frames(); at += 240) {
        e.push_back(band_level(analyzer(s, static_cast<long long>(at) - 512), lo, hi));
        p.push_back(std::pow(10.0, e.back() / 10));
    }
    std::vector<Onset> out;
    if (e.size() < 29) return out;
    for (std::size_t i = 0; i + 29 <= e.size(); ++i) {
        double after = 0, before = 0;
        // Windows i to i + 19 are the 100 ms before and i + 22 to i + 27 the 30 ms after. The two
        // between, where the level is on its way up, are in neither mean.
        for (std::size_t k = i + 22; k <= i + 27; ++k) after += p[k];
        for (std::size_t k = i; k <= i + 19; ++k) before += p[k];
        after /= 6, before /= 20;
        const double rise = decibels(after) - decibels(before);
        // The negated tests also drop NaN. A rise must end at -90 dB or more, so changes in near
        // silence do not count.
        if (!(after > 1e-12) || !(rise >= rise_db) || decibels(after) < -90) continue;
        std::size_t j = i + 20;
        // Looks for the largest jump from one window to the next, the earliest on a tie. With i =
        // 0 and the jump into window 21, the time is 0.105 s.
        for (std::size_t k = i + 21; k <= i + 27; ++k)
            if (e[k] - e[k - 1] > e[j] - e[j - 1]) j = k;
        const double time = static_cast<double>(j) * 0.005;
        // One rise is seen from several successive i, often with the same time. Within min_gap_s
        // of the last entry it only raises that entry's rise and leaves its time alone; a gap
        // above 0 is what folds the repeats into one.
        if (out.empty() || time >= out.back().time + min_gap_s) {
            out.push_back({time, rise});
        } else if (rise > out.back().rise) {
            out.back().rise = rise;
        }
    }
    return out;
}

std::vector<Alignment> align(const Signal& ours, const Signal& reference, int count) {
    // Has to equal the band count in features, whose flat lists are indexed with it below.
    constexpr std::size_t kBands = 37;
    std::size_t a = 0, b = 0;
    const std::vector<double> x = features(ours, a);
    const std::vector<double> y = features(reference, b);
    std::vector<Alignment> candidates;
    if (a > b || a == 0) return {};
    const std::size_t n = a * kBands;
    double mx = 0;
    for (double v : x) mx += v;
    mx /= static_cast<double>(n);
    std::vector<double> xc(n);
    double xx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        xc[i] = x[i] - mx;
        xx += xc[i] * xc[i];
    }
    // Running sums of the reference's values and squares, window by window.
    std::vector<double> sum(b + 1), squares(b + 1);
    for (std::size_t w = 0; w < b; ++w) {
        double s = 0, q = 0;
        for (std::size_t k = 0; k < kBands; ++k) {
            const double v = y[w * kBands + k];
            s += v, q += v * v;
        }
        // Any stretch's total is then one subtraction: windows s to s + a - 1 sum to sum[s + a] -
        // sum[s].
        sum[w + 1] = sum[w] + s;
        squares[w + 1] = squares[w] + q;
    }
    for (std::size_t s = 0; s + a <= b; ++s) {
        const double* ys = y.data() + s * kBands;
        double xy = 0;
        // Only ours is centred. Its values sum to zero, so taking the reference's mean off as well
        // would not change the product.
        for (std::size_t i = 0; i < n; ++i) xy += xc[i] * ys[i];
        const double sy = sum[s + a] - sum[s], syy = squares[s + a] - squares[s];
        const double yy = syy - sy * sy / static_cast<double>(n);
        // yy is a difference of two large sums, so a constant stretch can leave a rounding
        // remainder instead of 0. The relative threshold makes it score 0 rather than dividing by
        // that remainder.
        const double score = xx > 0 && yy > 1e-9 * std::max(syy, 1.0) ? xy / std::sqrt(xx * yy) : 0.0;
        candidates.push_back({static_cast<double>(s) * 0.05, score});
    }
    // Being stable, the sort keeps equal matches in order of time, earliest first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Alignment& l, const Alignment& r) { return l.match > r.match; });
    std::vector<Alignment> kept;
    for (const Alignment& c : candidates) {
        if (static_cast<int>(kept.size()) >= count) break;
        bool near = false;
        // Places next to a good one score nearly as well. With matches 0.9 at 2.00 s, 0.88 at 2.05
        // s and 0.6 at 5.00 s, the first and third are kept.
        for (const Alignment& k : kept) near = near || std::fabs(k.time - c.time) < 1.0;
        if (!near) kept.push_back(c);
    }
    return kept;
}

// Finds the lag on a mono sum in two passes, coarse then frame by frame, then works out gains per
// channel at that lag. out.time is negative when ours starts before the reference does.
Fit fit(const Signal& ours, const Signal& reference, double around_s, double search_s, double low_hz, double high_hz) {
    Fit out;
    const Signal ref = analysis::band_pass(reference, low_hz, high_hz);
    // Brought to the reference's rate so that a lag in frames means the same time in both.
    const Signal mine = analysis::band_pass(resample(ours, reference.rate), low_hz, high_hz);
    // The lag search uses at most the first 8 s of ours; the gains further down use all of it.
    const std::size_t t = std::min(mine.frames(), index_of(8.0 * reference.rate));
    const auto frames = static_cast<long long>(ref.frames());
    std::vector<double> x(t), y(ref.frames());
    for (std::size_t j = 0; j < t; ++j) x[j] = double{mine.left[j]} + mine.right[j];
    for (std::size_t j = 0; j < ref.frames(); ++j) y[j] = double{ref.left[j]} + ref.right[j];
    const auto score = [&](long long lag, std::size_t every) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t j = 0; j < t; j += every) {
            const long long at = lag + static_cast<long long>(j);
            // Frames outside the reference count as 0 while ours still adds to xx, so a lag that
            // leaves part of the template hanging over is marked down.
            const double v = at >= 0 && at < frames ? y[static_cast<std::size_t>(at)] : 0.0;
            xy += x[j] * v, xx += x[j] * x[j], yy += v * v;
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    const long long centre = frames_of(std::round(reference.rate * around_s));
    // Past the reference and the template no lag overlaps anything: the span stops there.
    const long long span = std::min(frames_of(reference.rate * search_s), frames + static_cast<long long>(t));
    long long coarse = centre - span;
    double best = -std::numeric_limits<double>::infinity();
    // Every fourth lag on every eighth template frame, a 32nd of the full work. The next loop
    // tries the lags around the winner on every frame, 6 to each side, which covers the gaps of 4.
    for (long long lag = centre - span; lag <= centre + span; lag += 4) {
        const double s = score(lag, 8);
        if (s > best) best = s, coarse = lag;
    }
    long long lag = coarse;
    best = -std::numeric_limits<double>::infinity();
    for (long long l = coarse - 6; l <= coarse + 6; ++l) {
        const double s = score(l, 1);
        if (s > best) best = s, lag = l;
    }
    out.time = reference.rate > 0 ? static_cast<double>(lag) / reference.rate : 0.0;
    out.correlation = best;
    double xl = 0, xr = 0, yl = 0, yr = 0, xyl = 0, xyr = 0;
    for (std::size_t j = 0; j < mine.frames(); ++j) {
        const long long at = lag + static_cast<long long>(j);
        // Only frames present in both are summed, so the gains and `explained` describe the
        // overlap and not the whole reference.
        if (at < 0 || at >= frames) continue;
        const auto k = static_cast<std::size_t>(at);
        xl += double{mine.left[j]} * mine.left[j], xr += double{mine.right[j]} * mine.right[j];
        yl += double{ref.left[k]} * ref.left[k], yr += double{ref.right[k]} * ref.right[k];
        xyl += double{mine.left[j]} * ref.left[k], xyr += double{mine.right[j]} * ref.right[k];
    }
    // The least-squares gain, the g that makes the sum of (ref - g x ours)^2 smallest. A reference
    // at half ours' amplitude gives 0.5, and an inverted one a negative gain.
    out.gain_left = xl > 0 ? xyl / xl : 0.0;
    out.gain_right = xr > 0 ? xyr / xr : 0.0;
    const double whole = yl + yr;
    if (whole > 0) {
        // At the best gain the remaining power is yy - g x xy. With yl = 1, xyl = 2 and xl = 4 the
        // gain is 0.5 and nothing is left over, so the left channel is fully explained.
        const double left_over = (yl - out.gain_left * xyl) + (yr - out.gain_right * xyr);
        out.explained = std::clamp(1 - left_over / whole, 0.0, 1.0);
    }
    return out;
}

} // namespace kelv::audio

#pragma once

// Measures and compares recordings: WAV reading, cuts and resampling, loudness, log-frequency
// spectra and their pitch offset, a pitch track, band level tracks, onsets, where one recording
// sits inside another, and the gain that fits it there. Standard library only; every function
// is pure. Decibels of a power p are 10 log10 p, and -120 when p is 1e-12 or less.
//
// read_wav throws std::runtime_error with one of "not a WAV file", "unsupported WAV format"
// (no channels, a rate of 0, a format other than integer or float, or the data before the
// format), "unsupported WAV sample size" (other than 16, 24 and 32 bits), "WAV file without
// data". Chunk sizes past the end use what is there, so nothing allocates beyond the input's
// size. resample throws "signal too long to resample" when the result would pass 2^28 frames.
// Every other function takes any signal and any numbers (NaN and infinite ones included).
//
// Threads: any; nothing is shared.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::audio {

struct Signal {
    int rate = 48000;
    std::vector<float> left;  // -1 to 1
    std::vector<float> right; // as long as left; a mono source's copy of it
    std::size_t frames() const { return left.size(); }
    // frames / rate; 0 below a rate of 1.
    double seconds() const;
};

struct LogSpectrum {
    double low = 0;  // the lower edge of band 0, Hz
    double high = 0; // limited to rate / 2
    int bands_per_octave = 0;
    std::vector<float> bands; // dB, -120 for silence
    // Band i's centre: low x 2^((i + 0.5) / bands_per_octave).
    double frequency(double band) const;
    // The power-weighted mean of the band centres on a log scale; 0 for an empty or silent
    // spectrum.
    double centroid() const;
};

struct Loudness {
    double rms = -120, left = -120, right = -120, peak = -120;
    double balance = 0;     // right - left
    double correlation = 0; // of the two channels
};

struct Onset {
    double time = 0; // seconds
    double rise = 0; // dB
};

struct Alignment {
    double time = 0;  // seconds
    double match = 0; // correlation
};

struct Fit {
    double time = 0; // seconds
    double gain_left = 0, gain_right = 0;
    double explained = 0; // 0 to 1
    double correlation = 0;
};

double decibels(double power);

Signal read_wav(std::span<const std::uint8_t> bytes);
// Frames [from_s, to_s) (to_s of 0 or less, or past the end: to the end); empty when the
// start is not before the end.
Signal slice(const Signal& signal, double from_s, double to_s);
// Linear interpolation to `rate`; a signal at that rate, an empty one or a rate below 1 is
// copied.
Signal resample(const Signal& signal, int rate);
Loudness loudness(const Signal& signal);

LogSpectrum log_spectrum(const Signal& signal, int bands_per_octave, double low, double high, int fft_size);
// The Pearson correlation of the two band lists over their common length (0 when either is
// constant or the length is 0).
double spectrum_match(const LogSpectrum& a, const LogSpectrum& b);
// The frequency ratio of ours to the reference: the band shift within max_semitones that
// correlates best, refined between bands; `match` (when given) gets its correlation.
double pitch_ratio(const LogSpectrum& ours, const LogSpectrum& reference, double max_semitones, double* match);
// The fundamental (Hz) every hop_s seconds: the candidate in 1/96 octave steps from low_hz to
// high_hz whose harmonics hold the most log power; 0 for a silent window.
std::vector<double> pitch_track(const Signal& signal, double low_hz, double high_hz, double hop_s, int harmonics,
                                int fft_size);
// The band's level (dB) every step_s seconds from 2,048-point spectra.
std::vector<double> band_track(const Signal& signal, double low_hz, double high_hz, double step_s);
// Rises of the band's level of at least rise_db over the 100 ms before, at least min_gap_s
// apart, timed to 5 ms.
std::vector<Onset> onsets(const Signal& signal, double low_hz, double high_hz, double rise_db, double min_gap_s);
// Up to `count` places (50 ms steps, at least 1 s apart, best first) where ours' sixth-octave
// spectra follow the reference's; none when ours is the longer, and none for an empty ours
// (whose every place would score 0).
std::vector<Alignment> align(const Signal& ours, const Signal& reference, int count);
// The waveform fit of band-passed ours within +-search_s of around_s in the reference, with
// each channel's gain and the share of the reference's power it explains.
Fit fit(const Signal& ours, const Signal& reference, double around_s, double search_s, double low_hz, double high_hz);

// The parts the functions above are made of.
namespace analysis {

// Windowed power spectra of `size` frames (a power of two, at least 2): a periodic Hann
// window, both channels through one complex radix-2 transform. Reuses its buffers.
class Analyzer {
public:
    explicit Analyzer(std::size_t size);
    // Bins 0 to size / 2 of the window starting at `start` (frames outside the signal are 0):
    // 2 / (sum of the window)^2 x (|L_k|^2 + |R_k|^2).
    const std::vector<double>& operator()(const Signal& signal, long long start);
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    double scale_ = 0;
    // The transform's real and imaginary parts (floats: four butterflies at a time); for each
    // butterfly half-width h, the h factors e^(-2 pi i j / 2h) from index h on.
    std::vector<float> window_, re_, im_, wr_, wi_;
    std::vector<double> power_;
    std::vector<std::size_t> reversed_;
};

// Adds each band's power to `sums` (one per band): bands of bands_per_octave from `low` Hz over
// the bins of a size-point spectrum at `rate`.
void to_log_bands(const std::vector<double>& power, int rate, std::size_t size, int bands_per_octave, double low,
                  std::vector<double>& sums);
// One-pole low pass per channel.
Signal low_pass(const Signal& signal, double hz);
// low_pass(high) less low_pass(low) when low is above 0.
Signal band_pass(const Signal& signal, double low_hz, double high_hz);

} // namespace analysis

} // namespace kelv::audio

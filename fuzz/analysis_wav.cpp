// The analysis library's WAV reader on outside bytes, then the loudness and the log spectrum
// of whatever reads.

#include "tool/audio_analysis.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::audio::Signal s;
    try {
        s = kelv::audio::read_wav(std::span<const std::uint8_t>(data, size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (s.left.size() != s.right.size() || s.left.size() > size) std::abort();
    (void)kelv::audio::loudness(s);
    const kelv::audio::LogSpectrum spectrum = kelv::audio::log_spectrum(s, 12, 40, 12000, 256);
    if (spectrum.bands.empty()) std::abort();
    (void)spectrum.centroid();
    return 0;
}

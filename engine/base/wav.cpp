/*
 * Builds the whole file in one buffer, sized up front for header and samples, and stores numbers
 * byte by byte so that they come out low byte first on any host.
 */
#include "engine/base/wav.h"

#include <cstring>

namespace torv {
namespace {

void set_u16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void set_u32(std::uint8_t* p, std::uint32_t v) {
    set_u16(p, v);
    set_u16(p + 2, v >> 16);
}

} // namespace

std::vector<std::uint8_t> encode_wav(std::uint32_t sample_rate, std::uint32_t channels, const std::vector<std::int16_t>& samples) {
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out(44 + samples.size() * 2);
    std::uint8_t* h = out.data();
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the header adds 44 - 8 = 36.
    set_u32(h + 4, data_bytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    set_u32(h + 16, 16);
    set_u16(h + 20, 1); // PCM
    set_u16(h + 22, channels);
    set_u32(h + 24, sample_rate);
    // Bytes per second: 44,100 Hz in stereo gives 176,400.
    set_u32(h + 28, sample_rate * channels * 2);
    set_u16(h + 32, channels * 2);
    set_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    set_u32(h + 40, data_bytes);
    for (std::size_t i = 0; i < samples.size(); ++i) set_u16(h + 44 + 2 * i, static_cast<std::uint16_t>(samples[i]));
    return out;
}

} // namespace torv

#pragma once

// A 16-bit PCM WAV file of whole sample buffers. Pure; may run concurrently.

#include <cstdint>
#include <vector>

namespace torv {

// The 44-byte header and the samples, interleaved as given.
std::vector<std::uint8_t> encode_wav(std::uint32_t sample_rate, std::uint32_t channels, const std::vector<std::int16_t>& samples);

} // namespace torv

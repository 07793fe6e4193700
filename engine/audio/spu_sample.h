#pragma once

// Offline decoding of one sample of console ADPCM sound-chip data (an instrument bank's sample
// block) into 16-bit PCM, following the frames' flags (bit 0 loop end, bit 1 repeat, bit 2 loop
// start). Neither routine throws for short or unterminated data: they return what fits.

#include <cstdint>
#include <span>
#include <vector>

namespace torv::sound {

struct DecodedSample {
    std::vector<std::int16_t> samples;
    std::uint64_t loop_start = 0; // first sample of the last loop-start frame; 0 without one
    bool looped = false;          // the end frame asks for repetition
    std::uint64_t frames = 0;     // 16-byte frames decoded
};

// The frames from `offset` up to and including the first end frame, or every whole frame
// when none ends the sample.
DecodedSample decode_spu_sample(std::span<const std::uint8_t> data, std::uint64_t offset);

// The sample with its loop played `loops` more times after the first pass; the decoder's
// history runs on through the repeats. A repeating end frame without an earlier loop-start
// frame repeats from `offset`.
std::vector<std::int16_t> render_spu_loops(std::span<const std::uint8_t> data, std::uint64_t offset, int loops);

} // namespace torv::sound

#pragma once

// Console ADPCM sample bytes for sound-chip tests, built by hand: 16-byte frames of a header
// (filter << 4 | shift), a flags byte (1 end, 2 repeat, 4 loop start) and 28 nibbles.

#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::test {

// One frame whose 28 nibbles are all `nibble`.
std::vector<std::uint8_t> adpcm_frame(std::uint8_t header, std::uint8_t flags, std::uint8_t nibble);

// One frame of filter 0 and shift 0 whose samples are nibbles[i] << 12 (as signed).
std::vector<std::uint8_t> adpcm_frame_of(std::uint8_t flags, const std::uint8_t (&nibbles)[28]);

// The samples encoded by the engine's encoder (tests/support/spu_encoded.cpp, which needs the
// audio library), frame i carrying flags[i] (0 past the list).
std::vector<std::uint8_t> encoded_sample(const std::vector<std::int16_t>& pcm, const std::vector<std::uint8_t>& flags);

// A sample of `frames` constant frames (filter 0, shift 0, every sample nibble << 12) that
// loops over all of them forever: the first frame starts the loop, the last ends and repeats.
std::shared_ptr<const std::vector<std::uint8_t>> looping_constant(int frames, std::uint8_t nibble);

} // namespace kelv::test

#pragma once

// The 8x8 inverse DCT of the decoder: the integer transform of the IJG "islow" method
// (13-bit constants, 2 extra bits between the passes), rows first. The result is what an
// MPEG-2 decoder using that transform produces bit for bit.

#include <cstdint>

namespace torv::video {

// In place; coefficients in natural row-major order. Results are truncated to 16 bits,
// not clamped.
void idct_8x8(std::int16_t block[64]);
// The first (row) pass alone, as idct_8x8 runs it.
void idct_row_pass(const std::int16_t block[64], std::int32_t work[64]);

} // namespace torv::video

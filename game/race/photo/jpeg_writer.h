#pragma once

// The photo encoder: 8-bit RGB pixels to a baseline JPEG file (ITU-T T.81, sequential DCT,
// the typical Huffman tables of its Annex K, 4:2:0 sampling, a JFIF APP0 segment), optionally
// carrying the photo's focus record in an APP8 segment; and the 64 × 64 icon of a saved photo.
//
// File: SOI, APP0 (JFIF 1.02, density 16 × 16), [APP8: kJpegFocusTag, a zero byte, the
// little-endian words 1 and 3 and the six focus words], DQT 0 and DQT 1 (zig-zag order),
// DHT DC 0, DC 1, AC 0, AC 1, SOF0 (component 0 at 2 × 2 with table 0, components 1 and 2 at
// 1 × 1 with table 1), SOS, the entropy data (no restarts, the last byte padded with ones), EOI.
//
// Threads: plain functions, no shared state.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelv::photo {

// The tag that opens the focus segment's payload.
inline constexpr std::string_view kJpegFocusTag = "V4PI ZTV";

// Six 32-bit values as the photo code stores them, written and read little-endian.
struct JpegFocus {
    std::array<std::uint32_t, 6> values{};
    bool operator==(const JpegFocus&) const = default;
};

// Sides beyond what the frame header holds.
inline constexpr int kJpegWriterMaxSide = 65535;

// rgb holds rows from the top, each pixel R, G, B; quality acts within 1..100. Empty when a
// side is below 1 or above kJpegWriterMaxSide, or rgb holds fewer than width × height × 3
// bytes.
std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                                      const std::optional<JpegFocus>& focus);

// 64 rows of 64 pixels, each the average of its box of the picture: red >> 3 in bits 0-4,
// green in 5-9, blue in 10-14. Empty for the sizes and short pixel vectors encode_jpeg refuses.
std::vector<std::uint16_t> icon_pixels(const std::vector<std::uint8_t>& rgb, int width, int height);

namespace detail {

// The 8-bit quantisation entries of a quality, natural order: luminance then chrominance.
std::array<std::array<std::uint8_t, 64>, 2> quantisation(int quality);
// Y − 128, Cb, Cr of a pixel: fma(B, 0.114, fma(R, 0.299, G × 0.587)) − 128 and the like, in
// single precision.
std::array<float, 3> ycbcr(std::uint8_t r, std::uint8_t g, std::uint8_t b);

} // namespace detail

} // namespace kelv::photo

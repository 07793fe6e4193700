#pragma once

// A small PNG reader and writer over byte buffers. Pixels are 32-bit RGBA with red in bits
// 0-7, green 8-15, blue 16-23 and alpha 24-31 (memory order R, G, B, A). Pure functions;
// they may run concurrently.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace torv {

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels; // width × height, rows from the top
};

// No side may exceed this many pixels in total, whatever `max_side` allows.
inline constexpr std::uint64_t kPngMaxPixels = std::uint64_t{1} << 26;

// 8-bit grey, grey+alpha, RGB, RGBA and palette images (palettes also at 1, 2 and 4 bits),
// not interlaced. Throws FormatError("PNG: ...") or the inflater's own error.
PngImage decode_png(std::span<const std::uint8_t> data, std::uint32_t max_side);

// (width, height) from the IHDR chunk when it comes first; never throws.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::span<const std::uint8_t> data);

// An 8-bit RGBA PNG with no filtering; `pixels` holds at least width × height values.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& pixels);

} // namespace torv

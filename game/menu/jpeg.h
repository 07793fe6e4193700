#pragma once

// A small baseline JPEG decoder (ITU-T T.81) for the menu slides and saved photos. It
// decodes the first scan of an 8-bit sequential Huffman picture with one or three
// components whose scan carries every component, into RGBA pixels.
//
// Limits: width and height 1 to kMaxSide; sampling factors 1 to 4; the sample planes of
// all components together at most kMaxPlaneBytes (frame headers may repeat and each adds
// its components). The samples are placed without filtering: a component sampled less
// often than the greatest factor repeats its samples.
//
// Photos of the system's own encoder carry a focus record in an APP8 segment: a payload
// of at least 41 bytes starting with the tag kFocusTag, a zero byte at 8 and the byte 3 at
// 13; its bytes 17 to 40 are the record.
//
// decode_jpeg may run on several threads at once: its only shared state is the transform
// table, built once on first use and read-only afterwards.
//
// Errors: torv::FormatError "JPEG: " followed by one of: no picture, no scan, cut short,
// quantization table cut short, Huffman table cut short, not 8 bits, unknown components,
// unknown size, unknown sampling, not a baseline picture, unknown scan, no Huffman table,
// bad code. Damaged or cut entropy data still gives a picture.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelv::menu {

inline constexpr std::int32_t kJpegMaxSide = 8192;
inline constexpr std::uint64_t kJpegMaxPlaneBytes = 256ull * 1024 * 1024;
inline constexpr std::string_view kJpegFocusTag = "V4PI ZTV";

struct JpegPicture {
    // Six 32-bit little-endian values as the photo code stored them.
    struct Focus {
        std::array<std::uint32_t, 6> values{};
        bool operator==(const Focus&) const = default;
    };

    std::int32_t width = 0;
    std::int32_t height = 0;
    // Row after row from the top: 0xFF000000 | blue << 16 | green << 8 | red.
    std::vector<std::uint32_t> pixels;
    std::optional<Focus> focus;
};

JpegPicture decode_jpeg(std::span<const std::uint8_t> file);

} // namespace kelv::menu

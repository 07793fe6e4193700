#pragma once

// A small baseline JPEG decoder (ITU-T T.81) for the menu slides and saved photos. It
// decodes the first scan of an 8-bit sequential Huffman picture with one or three
// components whose scan carries every component, into RGBA pixels.
//
// Three components are Y, Cb and Cr, except that they are red, green and blue when an Adobe
// (APP14) segment says colour transform 0, or when there is no Adobe segment and their
// identifiers are 'R', 'G' and 'B'.
//
// Limits: width and height 1 to kMaxSide; sampling factors 1 to 4; the sample planes of
// all components together at most kMaxPlaneBytes (frame headers may repeat and each adds
// its components). The samples are placed without filtering: a component sampled less
// often than the greatest factor repeats its samples. Only one row of MCUs of samples is
// held at a time.
//
// The inverse transform is the scaled float one of Arai, Agui and Nakajima and the colour
// conversion is in single precision; djpeg's float transform gives the same pictures but
// for a few units in under 2 % of the channels (its colour conversion is fixed point).
//
// Photos of the system's own encoder carry a focus record in an APP8 segment: a payload
// of at least 41 bytes starting with the tag kFocusTag, a zero byte at 8 and the byte 3 at
// 13; its bytes 17 to 40 are the record.
//
// decode_jpeg may run on several threads at once: it shares no state.
//
// Errors: torv::FormatError "JPEG: " followed by one of: no picture, no scan, cut short,
// quantization table cut short, Huffman table cut short, not 8 bits, unknown components,
// unknown size, unknown sampling, not a baseline picture, unknown scan, no Huffman table,
// bad code. Damaged or cut entropy data still gives a picture.

#include "game/race/photo/jpeg_writer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelv::menu {

inline constexpr std::int32_t kJpegMaxSide = 8192;
inline constexpr std::uint64_t kJpegMaxPlaneBytes = 256ull * 1024 * 1024;
using photo::kJpegFocusTag;

struct JpegPicture {
    using Focus = photo::JpegFocus;

    std::int32_t width = 0;
    std::int32_t height = 0;
    // Row after row from the top: 0xFF000000 | blue << 16 | green << 8 | red.
    std::vector<std::uint32_t> pixels;
    std::optional<Focus> focus;
};

JpegPicture decode_jpeg(std::span<const std::uint8_t> file);
// The same into `picture`, whose pixel buffer is reused when it already has the room. On
// failure `picture` is left empty (width and height 0, no pixels, no focus).
void decode_jpeg(std::span<const std::uint8_t> file, JpegPicture& picture);

} // namespace kelv::menu

#pragma once

// The console's save description "icon.sys" of a save folder, made from the disc's template
// and its title read back; and the picture of a console icon file (".ico"), little-endian:
//
//   0   u32 id 0x00010000          4   u32 shape count 1..64     8   u32 texture type (bit 3: compressed)
//   16  u32 vertex count <= 65,536 20  vertex count x (shapes x 8 + 16) vertex bytes
//   then a 20-byte animation header (u32 frame count at +16), frames of a u32 shape, a u32
//   key count k and k keys of 8 bytes, then the 128 x 128 texture of 16-bit pixels (red bits
//   0..4, green 5..9, blue 10..14): raw, or a u32 byte count of run-length code (a code with
//   the top bit set is followed by 0x10000 - code literal pixels, any other by one pixel
//   repeated code times).
//
// Threads: independent calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

// The template with its title (the two lines joined, cut to 66 bytes, zero-padded to 68 at
// offset 192), the line break at offset 6 (the first line's length; 0 without a second line)
// and "icon0.ico" in the three 64-byte icon names at 260, 324 and 388; cut or zero-padded to
// `size` bytes when `size` is not 0. A template of fewer than 452 bytes gives nothing.
std::optional<std::vector<std::uint8_t>> icon_sys_from_template(std::span<const std::uint8_t> templ,
                                                                std::span<const std::uint8_t> first_line,
                                                                std::span<const std::uint8_t> second_line,
                                                                std::size_t size);

// The title of an icon.sys as ASCII: the full-width digits, letters, space, ".", ":", "'" and
// "-" from offset 192 up to the first other character (34 at most); "Game Data" when that is
// empty or the record is shorter than 260 bytes.
std::string read_icon_title(std::span<const std::uint8_t> icon_sys);

// The texture of an icon: the offset of its section (the bytes before it are the icon's
// header, shapes and frames) and its 128 x 128 pixels; none for bytes that are no readable
// icon (a coded texture that ends before 16,384 pixels included). Never throws.
struct IconTexture {
    std::size_t at = 0;
    std::vector<std::uint16_t> pixels;
};
std::optional<IconTexture> icon_texture(std::span<const std::uint8_t> icon);

// The top-left 64 x 64 pixels of an icon's texture as RGBA words (red in the low byte, alpha
// 255); none for bytes that are no readable icon. Never throws.
std::optional<std::vector<std::uint32_t>> icon_picture(std::span<const std::uint8_t> icon);

} // namespace kelv::save

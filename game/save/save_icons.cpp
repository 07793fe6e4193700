/*
 * Fills in icon.sys templates, reads their titles back and extracts the texture of an icon file.
 * For a picture, icon_picture calls icon_texture, which steps over the vertices and animation
 * frames by their stated sizes and hands the offset it reaches to the texture reader. Ranges are
 * checked before the bytes are read, and data that ends early gives an empty optional. The title
 * writer and reader share one field offset, so they must change together.
 */
#include "game/save/save_icons.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstring>

namespace kelv::save {
namespace {

constexpr std::size_t kLineBreak = 6;
constexpr std::size_t kTitle = 192;
constexpr std::size_t kTitleField = 68;
// Two bytes less than the field, so the longest title, 33 full-width characters, is still followed
// by a zero pair.
constexpr std::size_t kTitleMost = 66;
constexpr std::size_t kIconNames[] = {260, 324, 388};
constexpr std::size_t kIconNameField = 64;
// The end of the last icon name field, 388 + 64; the writes into the template rely on this size.
constexpr std::size_t kLeast = 452;
constexpr std::size_t kTitleRead = 260;

constexpr std::uint32_t kIconId = 0x00010000;
constexpr std::uint32_t kMostShapes = 64;
constexpr std::uint32_t kMostVertices = 65536;
constexpr std::uint32_t kCompressed = 1u << 3;
constexpr std::size_t kTexturePixels = 128 * 128;
constexpr std::size_t kPictureSide = 64;

// The texture's pixels from `at` (raw or run-length coded); none when the data ends first.
std::optional<std::vector<std::uint16_t>> texture(const torv::ByteView& v, std::uint64_t at, bool compressed) {
    std::vector<std::uint16_t> pixels;
    if (!compressed) {
        if (!v.has(at, 2 * kTexturePixels)) return std::nullopt;
        pixels.resize(kTexturePixels);
        for (std::size_t i = 0; i < kTexturePixels; ++i) pixels[i] = v.u16(at + 2 * i);
        return pixels;
    }
    if (!v.has(at, 4)) return std::nullopt;
    const std::uint64_t count = v.u32(at);
    at += 4;
    pixels.reserve(kTexturePixels);
    // `read` counts coded bytes, not pixels. The loop stops at the stated byte count or at a full
    // texture, whichever comes first.
    for (std::uint64_t read = 0; read < count && pixels.size() < kTexturePixels;) {
        if (!v.has(at, 2)) return std::nullopt;
        const std::uint16_t code = v.u16(at);
        at += 2;
        const std::size_t room = kTexturePixels - pixels.size();
        if (code & 0x8000) {
            // Code 0xFFFD gives 0x10000 - 0xFFFD = 3 literal pixels, and `read` grows by 2 + 6 =
            // 8.
            const std::uint64_t n = 0x10000u - code;
            // The whole run has to be present, even when the room left takes just part of it.
            if (!v.has(at, 2 * n)) return std::nullopt;
            for (std::uint64_t i = 0; i < std::min<std::uint64_t>(n, room); ++i) pixels.push_back(v.u16(at + 2 * i));
            at += 2 * n;
            read += 2 + 2 * n;
        } else {
            if (!v.has(at, 2)) return std::nullopt;
            // Code 5 appends the next pixel five times. Code 0 appends nothing but still uses up
            // four bytes, so the loop moves on.
            pixels.insert(pixels.end(), std::min<std::size_t>(code, room), v.u16(at));
            at += 2;
            read += 4;
        }
    }
    if (pixels.size() < kTexturePixels) return std::nullopt;
    return pixels;
}

std::uint32_t channel(std::uint16_t pixel, int shift) {
    const std::uint32_t c = (pixel >> shift) & 31u;
    // Repeats the top three bits at the bottom so that five bits span the full byte: 31 gives 255,
    // 16 gives 132 and 0 stays 0.
    return (c << 3) | (c >> 2);
}

} // namespace

std::optional<std::vector<std::uint8_t>> icon_sys_from_template(std::span<const std::uint8_t> templ,
                                                                std::span<const std::uint8_t> first_line,
                                                                std::span<const std::uint8_t> second_line,
                                                                std::size_t size) {
    if (templ.size() < kLeast) return std::nullopt;
    std::vector<std::uint8_t> out(templ.begin(), templ.end());
    std::vector<std::uint8_t> title(first_line.begin(), first_line.end());
    title.insert(title.end(), second_line.begin(), second_line.end());
    // Cut after joining, so the second line loses its end first: two lines of 40 bytes leave 40
    // and 26, with the break at 40.
    if (title.size() > kTitleMost) title.resize(kTitleMost);
    const std::size_t line_break = second_line.empty() ? 0 : std::min(first_line.size(), kTitleMost);
    out[kLineBreak] = static_cast<std::uint8_t>(line_break);
    out[kLineBreak + 1] = 0;
    // Cleared first so that no template text remains behind a shorter title.
    std::fill_n(out.begin() + kTitle, kTitleField, std::uint8_t{0});
    std::copy(title.begin(), title.end(), out.begin() + kTitle);
    static constexpr char kIcon[] = "icon0.ico";
    for (const std::size_t at : kIconNames) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), kIconNameField, std::uint8_t{0});
        // Copies the nine letters without their terminator; the zeros after them come from the
        // fill above.
        std::memcpy(out.data() + at, kIcon, sizeof kIcon - 1);
    }
    // Resized last, since the writes above need the template's full length.
    if (size != 0) out.resize(size, 0);
    return out;
}

std::string read_icon_title(std::span<const std::uint8_t> icon_sys) {
    std::string title;
    if (icon_sys.size() >= kTitleRead) {
        for (std::size_t at = kTitle; at + 1 < kTitleRead; at += 2) {
            // The high byte comes first here, unlike the little-endian numbers of the icon file.
            // Zero padding matches no case below and so ends the title.
            const unsigned code = unsigned{icon_sys[at]} << 8 | icon_sys[at + 1];
            const unsigned low = code & 0xFF;
            char c = 0;
            if ((code >= 0x824F && code <= 0x8258) || (code >= 0x8260 && code <= 0x8279)) c = static_cast<char>(low - 0x1F);
            else if (code >= 0x8281 && code <= 0x829A) c = static_cast<char>(low - 0x20);
            else if (code == 0x8140) c = ' ';
            else if (code == 0x8144) c = '.';
            else if (code == 0x8146) c = ':';
            else if (code == 0x8166) c = '\'';
            else if (code == 0x817C) c = '-';
            else break;
            title += c;
        }
    }
    return title.empty() ? "Game Data" : title;
}

std::optional<IconTexture> icon_texture(std::span<const std::uint8_t> icon) {
    const torv::ByteView v(icon);
    if (!v.has(0, 20)) return std::nullopt;
    const std::uint32_t shapes = v.u32(4);
    if (v.u32(0) != kIconId || shapes < 1 || shapes > kMostShapes || v.u32(16) > kMostVertices) return std::nullopt;
    // The limits checked above keep this small: 100 vertices with one shape end at 20 + 100 * 24 =
    // 2420.
    std::uint64_t at = 20 + std::uint64_t{v.u32(16)} * (std::uint64_t{shapes} * 8 + 16);
    if (!v.has(at, 20)) return std::nullopt;
    const std::uint32_t frames = v.u32(at + 16);
    at += 20;
    // The frame count has no limit of its own, but a frame takes at least 8 bytes, so the range
    // checks end the loop with the data.
    for (std::uint32_t f = 0; f < frames; ++f) {
        if (!v.has(at, 8)) return std::nullopt;
        const std::uint64_t keys = 8 * std::uint64_t{v.u32(at + 4)};
        if (!v.has(at + 8, keys)) return std::nullopt;
        at += 8 + keys;
    }
    auto pixels = texture(v, at, (v.u32(8) & kCompressed) != 0);
    if (!pixels) return std::nullopt;
    // `at` still marks the start of the texture section, because the reader advanced its own copy.
    return IconTexture{static_cast<std::size_t>(at), std::move(*pixels)};
}

std::optional<std::vector<std::uint32_t>> icon_picture(std::span<const std::uint8_t> icon) {
    const auto texture = icon_texture(icon);
    if (!texture) return std::nullopt;
    const std::vector<std::uint16_t>& pixels = texture->pixels;
    std::vector<std::uint32_t> picture(kPictureSide * kPictureSide);
    for (std::size_t y = 0; y < kPictureSide; ++y)
        for (std::size_t x = 0; x < kPictureSide; ++x) {
            // Rows are 128 pixels apart in the texture although 64 of each are taken.
            const std::uint16_t p = pixels[y * 128 + x];
            picture[y * kPictureSide + x] = channel(p, 0) | channel(p, 5) << 8 | channel(p, 10) << 16 | 0xFF000000u;
        }
    return picture;
}

} // namespace kelv::save

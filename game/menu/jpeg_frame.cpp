/*
 * Steps over marker segments by their length until a frame header yields the size; a scan, the end
 * marker or malformed data met first yields nothing.
 */
#include "game/menu/jpeg_frame.h"

namespace kelv::menu {

std::optional<std::pair<std::int32_t, std::int32_t>> jpeg_frame_size(std::span<const std::uint8_t> file) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return std::nullopt;
    std::uint64_t at = 2;
    while (at + 4 <= file.size()) {
        if (file[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        const std::uint64_t length = std::uint64_t{file[at + 2]} << 8 | file[at + 3];
        if (length < 2) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The width ends at offset at + 8, so nine bytes from the marker on must be present.
            if (length < 7 || at + 2 + 7 > file.size()) return std::nullopt;
            const std::int32_t height = file[at + 5] << 8 | file[at + 6];
            const std::int32_t width = file[at + 7] << 8 | file[at + 8];
            return std::pair{width, height};
        }
        // The length counts its own two bytes but not the marker: from 2, a length of 16 leads to
        // 20.
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace kelv::menu

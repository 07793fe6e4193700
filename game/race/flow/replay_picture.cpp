/*
 * Shrinks a rendered picture to a small square thumbnail by averaging. The renderer overload reads
 * the target back, converts it and passes the bytes with their pitch to the span overload, which
 * does the arithmetic. A failed read, conversion or lock gives an empty vector, while unusable
 * dimensions give a full-size black picture.
 */
#include "game/race/flow/replay_picture.h"

#include <SDL3/SDL.h>

namespace kelv::race {

std::vector<std::uint32_t> replay_picture(std::span<const std::uint8_t> rgba, int width, int height, int pitch) {
    constexpr int n = kReplayPictureSide;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(n) * n, 0xFF000000u);
    // The last row needs only its pixels, not a whole pitch: 3 by 2 pixels at pitch 16 need 16 +
    // 12 = 28 bytes.
    if (width <= 0 || height <= 0 || pitch < width * 4 ||
        rgba.size() < static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height - 1) + std::size_t{4} * width)
        return out;
    const std::int64_t w = width;
    const std::int64_t h = height;
    // For 1920 by 1080 the crop is 1440 wide and starts at 240. A picture narrower than 4:3 keeps
    // its whole width, and the height is never cut.
    const std::int64_t crop = w * 3 < h * 4 ? w : h * 4 / 3;
    const std::int64_t left = (w - crop) / 2;
    for (int i = 0; i < n; ++i) {
        const std::int64_t row0 = h * i / n;
        const std::int64_t row1 = h * (i + 1) / n;
        for (int j = 0; j < n; ++j) {
            // Multiplying before dividing makes neighbouring cells share an edge, with no gap or
            // overlap: at crop 1440 and left 240, cell 0 covers 240 to 262 and cell 1 262 to 285.
            const std::int64_t col0 = left + crop * j / n;
            const std::int64_t col1 = left + crop * (j + 1) / n;
            std::uint64_t r = 0, g = 0, b = 0, count = 0;
            for (std::int64_t y = row0; y < row1; y += 2)
                for (std::int64_t x = col0; x < col1; x += 2) {
                    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch) +
                                           static_cast<std::size_t>(x) * 4;
                    r += rgba[at];
                    g += rgba[at + 1];
                    b += rgba[at + 2];
                    ++count;
                }
            // Happens when a side has fewer than 64 pixels, so both edges of a cell can coincide;
            // the black fill stays.
            if (count == 0) continue;
            out[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)] =
                static_cast<std::uint32_t>(r / count) | static_cast<std::uint32_t>(g / count) << 8 |
                static_cast<std::uint32_t>(b / count) << 16 | 0xFF000000u;
        }
    }
    return out;
}

std::vector<std::uint32_t> replay_picture(SDL_Renderer* renderer) {
    if (!renderer) return {};
    SDL_Surface* read = SDL_RenderReadPixels(renderer, nullptr);
    if (!read) return {};
    // The format names the packed word from its high bits down, so on a little-endian machine the
    // bytes lie R, G, B, A as the span overload reads them.
    SDL_Surface* rgba = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(read);
    if (!rgba) return {};
    std::vector<std::uint32_t> out;
    if (SDL_LockSurface(rgba)) {
        const auto* pixels = static_cast<const std::uint8_t*>(rgba->pixels);
        const std::size_t size = static_cast<std::size_t>(rgba->pitch) * static_cast<std::size_t>(rgba->h);
        out = replay_picture(std::span(pixels, size), rgba->w, rgba->h, rgba->pitch);
        SDL_UnlockSurface(rgba);
    }
    SDL_DestroySurface(rgba);
    return out;
}

} // namespace kelv::race

#pragma once

// The thumbnail of a saved replay taken from the renderer's target: 64 rows of 64 pixels,
// R | G << 8 | B << 16 | 0xFF000000, each the average over every second row and column of
// its cell of the centred 4:3 crop; a cell with no source pixels is opaque black.
//
// Threads: the renderer's thread.

#include <cstdint>
#include <span>
#include <vector>

struct SDL_Renderer;

namespace kelv::race {

inline constexpr int kReplayPictureSide = 64;

// Empty when the target cannot be read or converted.
std::vector<std::uint32_t> replay_picture(SDL_Renderer* renderer);
// The same from read-back pixels: bytes R, G, B, A per pixel, `pitch` bytes a row.
std::vector<std::uint32_t> replay_picture(std::span<const std::uint8_t> rgba, int width, int height, int pitch);

} // namespace kelv::race

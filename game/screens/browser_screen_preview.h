#pragma once

// What the asset browser finds in the bytes of a file: its four-letter magic, the textures
// of its texture sets made on a renderer, its model-set headers and whether it is a course.
// The caps bound what a hostile file can make: at most kMaxTextures textures, each 1 to
// kMaxSide texels a side, and kPixelBudget texels in all; a texture beyond a cap is counted
// but not made.
//
// Logs at WARN "Texture decode failed for %s: %s" (path, message) when a texture set fails;
// that ends the texture step and keeps what was made. Nothing else throws out.
//
// Threads: the thread that owns the renderer.

#include "game/mdls/model_set.h"

#include <SDL3/SDL_render.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv {

struct BrowserTextureDeleter {
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using BrowserTexture = std::unique_ptr<SDL_Texture, BrowserTextureDeleter>;

struct BrowserModelSet {
    std::uint64_t offset = 0;
    mdls::Header header;
};

struct BrowserPreview {
    static constexpr std::size_t kMaxTextures = 400;
    static constexpr std::uint32_t kMaxSide = 2048;
    // 256 MiB of RGBA.
    static constexpr std::uint64_t kPixelBudget = 64ull << 20;

    std::string magic; // the first four bytes when all are printable, else empty
    std::vector<BrowserTexture> textures;
    std::vector<std::string> labels; // one a texture
    std::size_t counted = 0; // textures of every set, made or not
    std::vector<BrowserModelSet> model_sets;
    bool is_course = false;
};

// "%.1f MB" from 10,485,760 bytes on, "%llu bytes" below 10,240, else "%.1f KB".
std::string size_text(std::uint64_t n);

// A texture the renderer cannot create (or a null renderer) is counted and not made.
BrowserPreview preview_bytes(std::span<const std::uint8_t> bytes, SDL_Renderer* renderer, const std::string& path);

// The part of the info line that follows where the file comes from: ", " and the magic, the
// course or the number of model sets, and the number of textures.
std::string preview_text(const BrowserPreview& preview);

} // namespace kelv

/*
 * Makes SDL textures from RGBA pixels, scales console alpha to SDL's range, and reads text tables
 * and texture sets. Each loader checks its bytes before parsing, and unsuitable input gives null
 * or an empty optional.
 */
#include "game/race/hud/race_hud_impl.h"

#include "engine/base/saturate.h"
#include "engine/gs/gs_memory.h"
#include "engine/vfs/vfs.h"

#include <algorithm>

namespace kelv {

namespace hud_detail {

SDL_Texture* make_texture(SDL_Renderer* renderer, std::uint32_t width, std::uint32_t height,
                          const std::vector<std::uint32_t>& pixels) {
    // The product is 64 bits wide, so a large width and height cannot wrap to a small count and
    // pass this check.
    if (!renderer || width == 0 || height == 0 || pixels.size() < std::uint64_t{width} * height) return nullptr;
    if (width > 16384 || height > 16384) return nullptr;
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                             static_cast<int>(width), static_cast<int>(height));
    if (!texture) return nullptr;
    // The pitch is four bytes per pixel, at most 65,536 with the size limit above.
    SDL_UpdateTexture(texture, nullptr, pixels.data(), static_cast<int>(width * 4));
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    return texture;
}

std::uint8_t text_alpha(std::uint32_t colour, float alpha) {
    // 0x80 becomes 255 and 0x40 becomes 127; anything above 0x80 is cut to 255.
    const std::uint32_t a = std::min<std::uint32_t>((colour >> 24) * 255 / 128, 255);
    // A negative or NaN `alpha` fails the comparison and counts as 0.
    return torv::saturate_cast<std::uint8_t>(
        std::clamp(static_cast<float>(a) * (alpha > 0 ? alpha : 0.0f), 0.0f, 255.0f));
}

std::optional<TextTable> read_text_table(const torv::Vfs& vfs, const std::string& path) {
    const auto bytes = vfs.read(path);
    if (!bytes || bytes->size() < 8 || !TextTable::is_table(*bytes)) return std::nullopt;
    return TextTable::parse(*bytes);
}

// Texture 0 of a Tex1 set; nothing for bytes that are no set or a set without textures.
std::optional<torv::Tex1::Image> first_texture(std::span<const std::uint8_t> bytes) {
    if (!torv::Tex1::is_tex1(bytes)) return std::nullopt;
    const torv::Tex1 set = torv::Tex1::parse(bytes);
    if (set.textures.empty()) return std::nullopt;
    const auto memory = std::make_unique<torv::GsMemory>();
    // The decoder works from GS memory, so the upload has to come first.
    set.upload(bytes, *memory);
    return set.decode(*memory, 0);
}

} // namespace hud_detail

} // namespace kelv

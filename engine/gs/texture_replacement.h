#pragma once

// Replacement pictures of the current texture pack for decoded textures and for textures
// (or regions of them) of a Tex1 set held as bytes. A texture's key is computed from its
// decoded texels (width, height and words through 64-bit FNV-1a, then the splitmix64
// finaliser), so the same picture names it wherever it is loaded.
//
// The current pack is swapped and copied under one mutex; lookups run on their own copy
// and may come from any thread. The key cache of a Tex1 set is per thread.

#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torv::texture_pack {

// Replacement pictures larger than this a side are refused.
inline constexpr std::uint32_t kMaxPictureSide = 4096;

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> texels;
};

std::uint64_t key_of(std::uint32_t width, std::uint32_t height, const std::uint32_t* texels);

// A pack without files counts as none.
void set_pack(std::shared_ptr<const Pack> pack);
std::shared_ptr<const Pack> current_pack();

// The current pack's picture for a decoded texture, or null.
std::shared_ptr<const Image> replacement(std::uint32_t width, std::uint32_t height, const std::uint32_t* texels);

// The keys of a Tex1 set's textures in texture order, each texture decoded over its region.
// Throws what the Tex1 reader throws.
std::vector<std::uint64_t> keys_of_set(std::span<const std::uint8_t> bytes, int variant);

// The part of the current pack's picture of texture `index` of a Tex1 set that matches a
// region of the console texture, scaled into the picture; none without a pack, a picture,
// or a set that decodes.
std::optional<Image> replacement(std::span<const std::uint8_t> bytes, std::size_t index, const Tex1::Region& region);

} // namespace torv::texture_pack

// Texture-pack lookups by Tex1 set, texture and region.

#include "engine/scene/scene.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cmath>

namespace torv::texture_pack {
namespace {

// The last set whose keys this thread computed for a region lookup.
struct SetKeys {
    // Length and hash together stand for the set's bytes, which are not kept.
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    std::vector<std::uint64_t> keys;
};

// One entry per thread needs no lock, but a thread that alternates between two sets recomputes the
// keys at every switch.
thread_local SetKeys t_set_keys;
thread_local std::uint64_t t_computations = 0;

// 64-bit FNV-1a: each byte is xored in before the multiplication, so the order of the bytes
// counts.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Maps a position on a side of length from to one of length to, rounded and held within 0 to to.
// Position 16 of 128 becomes 64 of 512.
std::uint32_t scaled(std::uint64_t v, std::uint32_t to, std::uint32_t from) {
    const double r = std::round(static_cast<double>(v) * to / from);
    return r <= 0 ? 0u : r >= to ? to : static_cast<std::uint32_t>(r);
}

} // namespace

// Counts for the calling thread only, and includes computations that failed.
std::uint64_t detail::set_key_computations() { return t_computations; }

std::vector<std::uint64_t> keys_of_set(std::span<const std::uint8_t> bytes, int variant) {
    std::vector<scene::Texture> textures;
    // Without packs or paint the keys describe the set's own texels, first animation state
    // included.
    vxm1::decode_texture_set(bytes, textures, std::string(), variant, nullptr, nullptr, nullptr, nullptr, false);
    std::vector<std::uint64_t> keys;
    keys.reserve(textures.size());
    for (const scene::Texture& t : textures) keys.push_back(key_of(t.width, t.height, t.texels.data()));
    return keys;
}

std::optional<Image> replacement(const Pack* pack, std::span<const std::uint8_t> bytes, std::size_t index,
                                 const Tex1::Region& region) {
    if (!pack || pack->empty() || !Tex1::is_tex1(bytes)) return std::nullopt;
    const std::uint64_t declared = ByteView(bytes).u32(12);
    // Bytes after the declared length are cut off, so they change neither hash nor keys; a
    // declared length beyond the buffer is limited to the buffer.
    const std::span<const std::uint8_t> set = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(declared, bytes.size())));

    const std::uint64_t hash = fnv1a(set);
    SetKeys& cached = t_set_keys;
    // Empty keys never count as a hit, so a set that failed to decode is tried again on each
    // lookup.
    if (cached.length != set.size() || cached.hash != hash || cached.keys.empty()) {
        ++t_computations;
        std::vector<std::uint64_t> keys;
        try {
            keys = keys_of_set(set, 0);
        } catch (const std::exception&) {
            // A set that cannot be decoded counts as having no replacement; the error does not
            // reach the caller.
            keys.clear();
        }
        cached = SetKeys{set.size(), hash, std::move(keys)};
    }
    if (index >= cached.keys.size()) return std::nullopt;
    std::shared_ptr<const Image> picture = pack->find(cached.keys[index]);
    if (!picture) return std::nullopt;

    Tex1 parsed;
    try {
        parsed = Tex1::parse(set);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (index >= parsed.textures.size()) return std::nullopt;
    const std::uint32_t tw = texture_side(parsed.textures[index].tex0.tw);
    const std::uint32_t th = texture_side(parsed.textures[index].tex0.th);
    if (region.x == 0 && region.y == 0 && region.width == tw && region.height == th) return *picture;

    const std::uint32_t W = picture->width, H = picture->height;
    // Both edges are scaled separately, so adjoining regions meet without gap or overlap. In a 128
    // wide texture with a 512 wide picture, x 32 and width 16 give columns 128 to 191. The 64-bit
    // sum cannot wrap.
    const std::uint32_t x0 = scaled(region.x, W, tw), x1 = scaled(std::uint64_t{region.x} + region.width, W, tw);
    const std::uint32_t y0 = scaled(region.y, H, th), y1 = scaled(std::uint64_t{region.y} + region.height, H, th);
    // A region can shrink to nothing in a smaller picture: columns 0 to 1 of 128 both round to 0
    // of 32.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    Image block{x1 - x0, y1 - y0, {}};
    block.texels.reserve(std::size_t{block.width} * block.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
        const auto row = picture->texels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * W);
        block.texels.insert(block.texels.end(), row + x0, row + x1);
    }
    return block;
}

std::optional<Image> replacement(const Pack* pack, std::span<const std::uint8_t> bytes, std::size_t index) {
    if (!pack || pack->empty() || !Tex1::is_tex1(bytes)) return std::nullopt;
    Tex1::Region region;
    try {
        const Tex1 set = Tex1::parse(bytes);
        if (index >= set.textures.size()) return std::nullopt;
        // The set itself tells which region belongs to the texture; the overload above then crops
        // the picture to it.
        region = set.region(index);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return replacement(pack, bytes, index, region);
}

// The image is left as it was when there is no picture.
bool replace_decoded(const Pack* pack, std::span<const std::uint8_t> bytes, std::size_t index, Tex1::Image& image) {
    std::optional<Image> picture = replacement(pack, bytes, index);
    if (!picture) return false;
    image.width = picture->width;
    image.height = picture->height;
    image.pixels = std::move(picture->texels);
    return true;
}

} // namespace torv::texture_pack

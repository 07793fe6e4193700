/*
 * Looks up replacement pictures in one process-wide pack, for whole decoded textures or for a
 * region of a texture in a Tex1 set. set_pack swaps the pack under a mutex, and each lookup takes
 * its own shared_ptr through current_pack, so a swap cannot free a pack in use. A region lookup
 * hashes the set, gets its texture keys, loads the picture and cuts out the matching part. Only
 * the keys of the last set are remembered, per thread; pictures are read and decoded on each
 * lookup.
 */
#include "engine/gs/texture_replacement.h"

#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/png.h"

#include <cmath>
#include <exception>
#include <mutex>

namespace torv::texture_pack {
namespace {

std::mutex g_pack_mutex;
std::shared_ptr<const Pack> g_pack;

// The last set this thread looked up, known by length and content hash rather than by address, so
// a buffer reused for other data does not match by accident of location.
struct SetKeys {
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    std::vector<std::uint64_t> keys;
};
thread_local SetKeys t_set_keys;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint64_t fnv1a_bytes(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = kFnvOffset;
    for (std::uint8_t b : bytes) h = (h ^ b) * kFnvPrime;
    return h;
}

std::shared_ptr<const Image> load_picture(const Pack& pack, std::uint64_t key) {
    const Pack::File* file = pack.file(key);
    if (!file) return nullptr;
    std::string reason;
    try {
        auto bytes = read_host_file(file->path);
        if (!bytes) {
            reason = "cannot read the file";
        } else {
            PngImage png = decode_png(*bytes, kMaxPictureSide);
            return std::make_shared<const Image>(Image{png.width, png.height, std::move(png.pixels)});
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    log_message(LogLevel::Warn, "Texture pack: %s: %s", file->path.c_str(), reason.c_str());
    return nullptr;
}

// Scales a coordinate, rounds to nearest and clamps to 0..limit. For example, 3 of 64 on a
// 100-wide picture is 4.69, giving 5. "from" must not be zero.
std::uint32_t scaled(std::uint64_t value, std::uint64_t to, std::uint64_t from, std::uint32_t limit) {
    const double v = std::round(static_cast<double>(value) * static_cast<double>(to) / static_cast<double>(from));
    return v <= 0 ? 0 : v >= limit ? limit : static_cast<std::uint32_t>(v);
}

} // namespace

std::uint64_t key_of(std::uint32_t width, std::uint32_t height, const std::uint32_t* texels) {
    std::uint64_t h = kFnvOffset;
    h = (h ^ width) * kFnvPrime;
    h = (h ^ height) * kFnvPrime;
    const std::uint64_t count = std::uint64_t{width} * height;
    for (std::uint64_t i = 0; i < count; ++i) h = (h ^ texels[i]) * kFnvPrime;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

void set_pack(std::shared_ptr<const Pack> pack) {
    if (pack && pack->empty()) pack.reset();
    // Declared outside the locked block so that the old pack, if this was its last owner, is
    // destroyed after the mutex is released.
    std::shared_ptr<const Pack> previous;
    {
        std::lock_guard lock(g_pack_mutex);
        previous = std::exchange(g_pack, std::move(pack));
    }
}

std::shared_ptr<const Pack> current_pack() {
    std::lock_guard lock(g_pack_mutex);
    return g_pack;
}

std::shared_ptr<const Image> replacement(std::uint32_t width, std::uint32_t height, const std::uint32_t* texels) {
    auto pack = current_pack();
    if (!pack || width == 0 || height == 0) return nullptr;
    return load_picture(*pack, key_of(width, height, texels));
}

std::vector<std::uint64_t> keys_of_set(std::span<const std::uint8_t> bytes, int) {
    const Tex1 set = Tex1::parse(bytes);
    auto memory = std::make_unique<GsMemory>();
    // The upload must come before the loop, because every texture is decoded from this one memory
    // image.
    set.upload(bytes, *memory);
    std::vector<std::uint64_t> keys;
    keys.reserve(set.textures.size());
    for (std::size_t i = 0; i < set.textures.size(); ++i) {
        const Tex1::Image image = set.decode(*memory, i);
        keys.push_back(key_of(image.width, image.height, image.pixels.data()));
    }
    return keys;
}

std::optional<Image> replacement(std::span<const std::uint8_t> bytes, std::size_t index, const Tex1::Region& region) {
    auto pack = current_pack();
    if (!pack || !Tex1::is_tex1(bytes)) return std::nullopt;
    const ByteView view(bytes);
    // The word at offset 12 limits the set, capped at the bytes present. If it says 600 in a
    // 1,000-byte span, just 600 bytes are hashed, so data after the set does not affect the match.
    const std::uint64_t length = view.has(12, 4) ? std::min<std::uint64_t>(bytes.size(), view.u32(12)) : bytes.size();
    const auto set = bytes.first(static_cast<std::size_t>(length));
    const std::uint64_t hash = fnv1a_bytes(set);
    SetKeys& cache = t_set_keys;
    // An empty key list never counts as a hit. That covers a thread's first call, and a set that
    // failed to parse is tried again next time.
    if (cache.length != length || cache.hash != hash || cache.keys.empty()) {
        std::vector<std::uint64_t> keys;
        try {
            keys = keys_of_set(set, 0);
        } catch (const std::exception&) {
            keys.clear();
        }
        cache = SetKeys{length, hash, std::move(keys)};
    }
    // Also the way out for a set that failed to parse, since its key list is empty.
    if (index >= cache.keys.size()) return std::nullopt;
    auto picture = load_picture(*pack, cache.keys[index]);
    if (!picture) return std::nullopt;
    Tex1 parsed;
    try {
        parsed = Tex1::parse(set);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::uint32_t tw = texture_side(parsed.textures.at(index).tex0.tw);
    const std::uint32_t th = texture_side(parsed.textures.at(index).tex0.th);
    // A region covering the whole texture needs no scaling, so the picture is returned at its full
    // size.
    if (region.x == 0 && region.y == 0 && region.width == tw && region.height == th) return *picture;
    const std::uint32_t x0 = scaled(region.x, picture->width, tw, picture->width);
    // Scales the right edge rather than the width, so neighbouring regions share an edge without
    // gap or overlap. On a 64-wide texture with a 100-wide picture, 0..3 becomes 0..5 and 3..6
    // becomes 5..9.
    const std::uint32_t x1 = scaled(std::uint64_t{region.x} + region.width, picture->width, tw, picture->width);
    const std::uint32_t y0 = scaled(region.y, picture->height, th, picture->height);
    const std::uint32_t y1 = scaled(std::uint64_t{region.y} + region.height, picture->height, th, picture->height);
    // A picture smaller than the texture can leave a narrow region without pixels: 0..1 of 64 on a
    // 16-wide picture rounds to 0..0.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    Image out{x1 - x0, y1 - y0, {}};
    out.texels.reserve(std::uint64_t{out.width} * out.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
        const auto row = picture->texels.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{y} * picture->width);
        // The clamp in scaled() keeps x1 within the picture's width, so the copy stays inside this
        // row.
        out.texels.insert(out.texels.end(), row + x0, row + x1);
    }
    return out;
}

} // namespace torv::texture_pack

#pragma once

// Texture packs: PNG pictures that replace the game's textures, each named by the 64-bit
// key of the texture it replaces ("<16 hex digits>.png", optionally after a description
// and one of " -._"). A pack maps keys to pictures; the disc session of the shell holds the
// pack in use and hands it to each user (vxm1::Options::texture_pack, the set decoder, the
// font files, the menus through a PackSource and the lookups below, which take the pack as
// their first argument); there is no process-wide pack. Mods' "textures" folders are listed
// for the file system by pictures_in (Vfs::set_picture_lister) and packed by pack_of_mods.
//
// A Pack is filled by one owner and then shared read-only (shared_ptr<const Pack>); the
// free functions may run on any thread.

#include "engine/gs/tex1.h"
#include "engine/vfs/mods.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace torv::scene {
struct Texture;
}

namespace torv::texture_pack {

inline constexpr int kMaxFolderDepth = 16;

// The key of a decoded texture: FNV-1a over its size and texel words, then the splitmix64
// finaliser. `texels` holds width * height words.
std::uint64_t key_of(std::uint32_t width, std::uint32_t height, const std::uint32_t* texels);
// The key as 16 lower-case hexadecimal digits.
std::string key_name(std::uint64_t key);

// A decoded picture: RGBA words, red lowest, rows from the top. Shared read-only.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> texels;
};

// The key a file name (without folders) carries, or nothing.
std::optional<std::uint64_t> key_in_file_name(std::string_view name);

// The keyed pictures in a host folder and its subfolders (at most 16 levels down), each
// folder's entries in byte order, a subfolder's pictures at its place in that order.
// Only regular files count. Linked folders are not entered (no loops) and linked files whose target lies outside the
// folder are skipped. A folder that cannot be listed gives nothing; never throws.
std::vector<std::pair<std::uint64_t, std::string>> pictures_in(const std::string& folder);

class Pack {
public:
    struct File {
        std::string path;   // host path of the PNG
        std::string source; // what gave it (a mod's id)
    };

    static constexpr std::uint64_t kDefaultCacheLimit = std::uint64_t{128} << 20;
    static constexpr std::uint32_t kMaxSide = 4096;
    // More than a stored 4,096 x 4,096 RGBA picture needs.
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{96} << 20;

    Pack() = default;
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;

    // Inserts unless the key is present: the first picture of a key wins.
    bool add_file(std::uint64_t key, std::string path, std::string source);
    // Adds pictures_in(folder) in order with one source; how many were added.
    std::size_t add_folder(const std::string& folder, const std::string& source);
    // Bytes of decoded texels the cache keeps before it drops the least recently used.
    void set_cache_limit(std::uint64_t bytes) { cache_limit_ = bytes; }

    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    // The picture of a key, or null.
    const File* file(std::uint64_t key) const;
    // The source recorded for a key, or empty.
    std::string source_of(std::uint64_t key) const;

    // The decoded picture of a key, or null. Any thread; a picture that cannot be read or
    // decoded logs one warning and is never read again.
    std::shared_ptr<const Image> find(std::uint64_t key) const;
    std::uint64_t cached_bytes() const;

private:
    struct Cached {
        std::shared_ptr<const Image> image;
        std::list<std::uint64_t>::iterator place;
    };

    std::unordered_map<std::uint64_t, File> files_;
    std::uint64_t cache_limit_ = kDefaultCacheLimit;
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::uint64_t, Cached> cache_;
    mutable std::list<std::uint64_t> recent_; // most recently used first
    mutable std::uint64_t cached_bytes_ = 0;
    mutable std::unordered_set<std::uint64_t> failed_;
};

// The pack of the active mods' pictures (ModInfo::textures), `mods` in load order: the first
// picture of a key from the last mod in load order wins. Null without pictures.
std::shared_ptr<const Pack> pack_of_mods(const std::vector<ModInfo>& mods);

// The pack in use as its owner holds it now, asked on each use (the owner may replace it
// between uses); null for none.
using PackSource = std::function<std::shared_ptr<const Pack>()>;

// The pack's picture for a decoded texture, or null; null without a pack.
std::shared_ptr<const Image> replacement(const Pack* pack, std::uint32_t width, std::uint32_t height,
                                         const std::uint32_t* texels);

// The keys of a Tex1 set's textures decoded with a paint variant. Throws FormatError for a
// bad set.
std::vector<std::uint64_t> keys_of_set(std::span<const std::uint8_t> bytes, int variant);
// The part of the pack's picture of texture `index` of a Tex1 set that matches a region of
// the console texture, or nothing (always without a pack). Keys are computed once per thread
// and set.
std::optional<Image> replacement(const Pack* pack, std::span<const std::uint8_t> bytes, std::size_t index,
                                 const Tex1::Region& region);
// The same for the texture's own region.
std::optional<Image> replacement(const Pack* pack, std::span<const std::uint8_t> bytes, std::size_t index);
// Replaces a decoded texture by its pack picture when there is one.
bool replace_decoded(const Pack* pack, std::span<const std::uint8_t> bytes, std::size_t index, Tex1::Image& image);

namespace detail {
// How many times this thread computed a set's keys for a region lookup.
std::uint64_t set_key_computations();
} // namespace detail

// One texture found in a disc file, with its texture-pack key.
struct FileTexture {
    std::string name; // "set<k>-<index>" or "img<i>-<index>", then "-paint<g>" for paint g
    std::span<const std::uint8_t> set;
    std::uint32_t index = 0;
    int paint = 0;
    const scene::Texture* texture = nullptr; // valid during the callback only
    std::uint64_t key = 0;
    bool animated = false; // its colours follow a colour-table animation
};

// Calls fn once per texture a pack may replace in the disc file `name` with content `bytes`.
// Problems in the file are caught and logged; returns normally for any input.
void for_each_texture(std::string_view name, std::span<const std::uint8_t> bytes,
                      const std::function<void(const FileTexture&)>& fn);

// Whether a disc file may hold textures worth dumping (not music, sound or movies).
bool dump_reads(std::string_view path);

// A texture dump in progress: its folder, the keys written and where each was used.
// One thread at a time.
class Dump {
public:
    explicit Dump(std::string folder = {}) : folder_(std::move(folder)) {}
    // Writes every new texture of the file as a PNG picture in the folder's copy of `name`;
    // the number written. A picture that cannot be written or renamed, or a name that would
    // leave the dump folder, clears *ok (when given).
    unsigned add_file(std::string_view name, std::span<const std::uint8_t> bytes, bool* ok);
    // Writes "textures.txt"; whether it was written.
    bool finish();
    const std::string& folder() const { return folder_; }
    std::uint64_t written() const { return written_; }

private:
    std::string folder_;
    std::uint64_t written_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::string>> uses_;
    std::vector<std::uint64_t> order_;
    std::unordered_map<std::uint64_t, std::string> plain_files_;
};

} // namespace torv::texture_pack

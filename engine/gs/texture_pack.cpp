/*
 * Finds PNG pictures named by texture key, collects them in a Pack and decodes them on demand.
 * Paths flow from pictures_in through add_folder, or from the mods through pack_of_mods, into
 * add_file, where the first picture of a key stays. At draw data level, replacement hashes the
 * decoded texels with key_of and asks Pack::find for that key. The pack's mutex guards the cache,
 * its recency list, the byte count and the failed keys, but not the file table, so filling must be
 * finished before threads share the pack.
 */
#include "engine/gs/texture_pack.h"

#include "engine/base/log.h"
#include "engine/base/png.h"
#include "engine/base/text.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torv::texture_pack {
namespace {

namespace fs = std::filesystem;

// Both paths must already be canonical, and the root has no trailing slash. The slash test keeps
// "/m/tex2/a" from counting as inside "/m/tex".
bool inside(const std::string& root, const std::string& path) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

void walk(const std::string& root_real, const std::string& folder, int depth,
          std::vector<std::pair<std::uint64_t, std::string>>& out) {
    // The scanned folder is depth 0, so folders down to depth 16 are still listed.
    if (depth > kMaxFolderDepth) return;
    struct Item {
        std::string name;
        bool link = false;
        bool directory = false;
        bool regular = false;
    };
    std::vector<Item> items;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        Item item;
        item.name = it->path().filename().string();
        item.link = it->is_symlink(ec);
        // is_directory follows links, so the link test comes first; otherwise a linked folder
        // would be entered and could loop.
        item.directory = !item.link && it->is_directory(ec);
        item.regular = !item.link && !item.directory && it->is_regular_file(ec);
        items.push_back(std::move(item));
    }
    // The system lists entries in no fixed order. Sorting makes the result repeatable, which
    // matters because the first picture of a key wins.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    for (const Item& item : items) {
        std::string path = folder + '/' + item.name;
        if (item.directory) {
            walk(root_real, path, depth + 1, out);
            continue;
        }
        // The name is tested before the link, so links without a key in their name are passed over
        // without a warning.
        std::optional<std::uint64_t> key = key_in_file_name(item.name);
        if (!key) continue;
        if (!item.link && !item.regular) continue;
        if (item.link) {
            const fs::path target = fs::canonical(path, ec);
            // The target is compared with the root of the whole scan, so a link may point into a
            // sibling folder. The path kept below is the link's own, not the target's.
            if (ec || !inside(root_real, target.string()) || !fs::is_regular_file(target, ec)) {
                log_message(LogLevel::Warn, "Texture pack: %s leads outside its folder, skipped", path.c_str());
                continue;
            }
        }
        out.emplace_back(*key, std::move(path));
    }
}

// Opens without blocking (a FIFO named like a picture) and checks what was opened, so a
// file swapped after the scan is judged by what is read.
std::optional<std::vector<std::uint8_t>> read_picture(const std::string& path, std::string& reason) {
    reason = "cannot read the file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on every return below, and also if allocating the buffer throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return std::nullopt;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > Pack::kMaxFileBytes) {
        reason = "file too large";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size fstat gave; a shortened file counts as
        // unreadable. Bytes added after fstat are not read.
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace

std::uint64_t key_of(std::uint32_t width, std::uint32_t height, const std::uint32_t* texels) {
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::uint64_t h = 0xcbf29ce484222325ull;
    h = (h ^ width) * prime;
    h = (h ^ height) * prime;
    const std::uint64_t count = std::uint64_t{width} * height;
    // Mixes in whole 32-bit words, not single bytes. Since the size goes in first, a 64 x 32 and a
    // 32 x 64 texture with the same words start from different states. Changing any step or
    // constant changes the keys and orphans pictures already named by them.
    for (std::uint64_t i = 0; i < count; ++i) h = (h ^ texels[i]) * prime;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

std::string key_name(std::uint64_t key) {
    // Sixteen digits and the terminating zero. Zero padding keeps the length fixed, as
    // key_in_file_name requires.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, key);
    return text;
}

std::optional<std::uint64_t> key_in_file_name(std::string_view name) {
    // Twenty characters are 16 digits plus ".png", the shortest name that can carry a key.
    if (name.size() < 20) return std::nullopt;
    const std::string_view ext = name.substr(name.size() - 4);
    if (ext[0] != '.' || (ext[1] | 0x20) != 'p' || (ext[2] | 0x20) != 'n' || (ext[3] | 0x20) != 'g') return std::nullopt;
    const std::size_t start = name.size() - 20;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int v = hex_digit(name[start + i]);
        if (v < 0) return std::nullopt;
        key = (key << 4) | static_cast<std::uint64_t>(v);
    }
    if (start > 0) {
        const char before = name[start - 1];
        // In "wall-0123456789abcdef.png" the digits start at 5 and a dash precedes them, so the
        // key is taken. "a0123456789abcdef.png" gives nothing, which stops the tail of a longer
        // run of digits from passing as a key.
        if (before != ' ' && before != '-' && before != '.' && before != '_') return std::nullopt;
    }
    return key;
}

std::vector<std::pair<std::uint64_t, std::string>> pictures_in(const std::string& folder) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    try {
        std::error_code ec;
        const fs::path real = fs::canonical(folder, ec);
        if (ec) return out;
        // The canonical root serves the link checks only; the returned paths begin with the folder
        // as the caller wrote it.
        walk(real.string(), folder, 0, out);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Texture pack: %s: %s", folder.c_str(), e.what());
    }
    return out;
}

bool Pack::add_file(std::uint64_t key, std::string path, std::string source) {
    return files_.try_emplace(key, File{std::move(path), std::move(source)}).second;
}

const Pack::File* Pack::file(std::uint64_t key) const {
    auto it = files_.find(key);
    return it == files_.end() ? nullptr : &it->second;
}

std::string Pack::source_of(std::uint64_t key) const {
    const File* f = file(key);
    return f ? f->source : std::string();
}

std::size_t Pack::add_folder(const std::string& folder, const std::string& source) {
    std::size_t added = 0;
    for (auto& [key, path] : pictures_in(folder))
        if (add_file(key, std::move(path), source)) ++added;
    return added;
}

std::uint64_t Pack::cached_bytes() const {
    std::lock_guard lock(mutex_);
    return cached_bytes_;
}

std::shared_ptr<const Image> Pack::find(std::uint64_t key) const {
    const File* f = file(key);
    if (!f) return nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = cache_.find(key);
        if (it != cache_.end()) {
            // splice moves the list node without copying it, so the stored "place" iterators stay
            // valid.
            recent_.splice(recent_.begin(), recent_, it->second.place);
            return it->second.image;
        }
        if (failed_.count(key)) return nullptr;
    }

    // Read and decode outside the lock; two threads may do so at once and the first wins.
    std::string reason;
    std::shared_ptr<Image> image;
    if (std::optional<std::vector<std::uint8_t>> bytes = read_picture(f->path, reason)) {
        try {
            PngImage png = decode_png(*bytes, kMaxSide);
            image = std::make_shared<Image>(Image{png.width, png.height, std::move(png.pixels)});
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }

    bool first_failure = false;
    {
        std::lock_guard lock(mutex_);
        if (image) {
            // Another thread may have stored this picture during the decode. Its copy is returned
            // and ours dropped, so the bytes are not counted twice.
            auto it = cache_.find(key);
            if (it != cache_.end()) {
                recent_.splice(recent_.begin(), recent_, it->second.place);
                return it->second.image;
            }
            recent_.push_front(key);
            cache_.emplace(key, Cached{image, recent_.begin()});
            cached_bytes_ += 4 * std::uint64_t{image->width} * image->height;
            // A 4,096 x 4,096 picture takes 64 MiB, so two exactly fill the default 128 MiB and a
            // third drops the oldest. The newest always stays, even when it alone exceeds the
            // limit. Callers holding a dropped image keep it alive through their shared_ptr.
            while (cached_bytes_ > cache_limit_ && cache_.size() > 1) {
                auto old = cache_.find(recent_.back());
                cached_bytes_ -= 4 * std::uint64_t{old->second.image->width} * old->second.image->height;
                cache_.erase(old);
                recent_.pop_back();
            }
            return image;
        }
        // True only for the first thread to record the failure, so the warning below appears once
        // and is logged outside the lock.
        first_failure = failed_.insert(key).second;
    }
    if (first_failure) log_message(LogLevel::Warn, "Texture pack: %s: %s", f->path.c_str(), reason.c_str());
    return nullptr;
}

std::shared_ptr<const Pack> pack_of_mods(const std::vector<ModInfo>& mods) {
    // The first picture of a key wins, so walk from the last mod in load order.
    auto pack = std::make_shared<Pack>();
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
        if (!it->active()) continue;
        // If mods A and B, in load order, both have a key, B is added first and A's picture is
        // then refused.
        for (const auto& [key, path] : it->textures) pack->add_file(key, path, it->id);
    }
    // Null in place of an empty pack lets replacement return before it hashes any texels.
    if (pack->empty()) return nullptr;
    return pack;
}

std::shared_ptr<const Image> replacement(const Pack* pack, std::uint32_t width, std::uint32_t height,
                                         const std::uint32_t* texels) {
    if (!pack || width == 0 || height == 0) return nullptr;
    return pack->find(key_of(width, height, texels));
}


} // namespace torv::texture_pack

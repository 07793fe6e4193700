// Texture dumps: every replaceable texture of the disc's files as a PNG named by its key,
// and "textures.txt", the list of where each key is used.

#include "engine/scene/scene.h"
#include "engine/gs/pmb.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/png.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace torv::texture_pack {
namespace {

namespace fs = std::filesystem;

struct Item {
    std::string name;
    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> bytes;
    bool image = false;
};

// Splits a disc file into the pieces whose textures get keys. A PMB file gives one item per
// embedded picture, with the data copied into "owned"; other files give one item per Tex1 set
// found, viewed in place. The result borrows from "bytes", so the caller must keep that buffer
// alive while it uses the items.
std::vector<Item> items_of(std::span<const std::uint8_t> bytes) {
    std::vector<Item> items;
    if (menu::PmbFile::is_pmb(bytes)) {
        try {
            const menu::PmbFile pmb = menu::PmbFile::parse(bytes);
            for (std::size_t i = 0; i < pmb.images.size(); ++i) {
                Item item;
                try {
                    item.owned = pmb.image_data(bytes, i);
                } catch (const std::exception&) {
                    // A picture that cannot be extracted is dropped, but the counter still moves
                    // on. If picture 1 of 3 fails, the names are img0 and img2, so a name keeps
                    // pointing at the same picture in the file.
                    continue;
                }
                item.name = "img" + std::to_string(i);
                item.image = true;
                items.push_back(std::move(item));
            }
            // The views are set once the list is complete. Each one points into its own item's
            // "owned" buffer, which returning the vector does not move.
            for (Item& item : items) item.bytes = item.owned;
            return items;
        } catch (const std::exception&) {
            // A file that looks like PMB but does not parse falls through to the Tex1 scan, so
            // items gathered before the failure must go first.
            items.clear();
        }
    }
    std::size_t k = 0;
    for (std::size_t offset : find_tex1_sets(bytes)) {
        Item item;
        item.name = "set" + std::to_string(k++);
        // The view runs from the set's start to the end of the file, not to the end of the set.
        item.bytes = bytes.subspan(offset);
        items.push_back(std::move(item));
    }
    return items;
}

// A disc path that, joined to the dump folder, stays inside it.
bool safe_relative(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    if (path.size() >= 2 && path[1] == ':') return false;
    std::size_t start = 0;
    // Checks each part between slashes. In "a/../b" the parts are "a", then ".." at offset 2,
    // which rejects the path. A name such as "..x" passes because the whole part must equal "..".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Whether a file path lies under the folder once links of existing parts are followed.
bool under(const std::string& folder, const std::string& file) {
    std::error_code ec;
    // weakly_canonical resolves the parts that exist and tidies the rest by text, so a file not
    // yet written can be tested too.
    const fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(file, ec);
    if (ec) return false;
    const std::string r = root.string(), t = target.string();
    if (r.empty()) return false;
    // The character after the root must be a slash, or the root must end in one. With root
    // "/d/out", "/d/out/a" passes while "/d/out2/a" shares the prefix but fails. The root itself
    // does not count as under itself.
    return t.size() > r.size() + 1 && t.compare(0, r.size(), r) == 0 && (r.back() == '/' || t[r.size()] == '/');
}

} // namespace

void for_each_texture(std::string_view path, std::span<const std::uint8_t> bytes,
                      const std::function<void(const FileTexture&)>& fn) {
    const std::string file(path);
    for (const Item& item : items_of(bytes)) {
        if (!Tex1::is_tex1(item.bytes)) continue;
        std::size_t variants = 1;
        try {
            // At least one pass is made, so a set without paint variants, or whose variants cannot
            // be read, is still decoded as paint 0.
            variants = std::max<std::size_t>(1, vxm1::paint_variants(item.bytes).size());
        } catch (const std::exception&) {
            variants = 1;
        }
        std::vector<std::uint64_t> keys;
        for (std::size_t g = 0; g < variants; ++g) {
            std::vector<scene::Texture> textures;
            ClutTextures animations;
            try {
                vxm1::decode_texture_set(item.bytes, textures, std::string(), static_cast<int>(g), &animations, nullptr,
                                         nullptr, nullptr, false);
            } catch (const std::exception& e) {
                log_message(LogLevel::Warn, "Textures: %s %s: %s", file.c_str(), item.name.c_str(), e.what());
                // A failed paint ends this item only. Textures of earlier paints have already been
                // handed to fn, and the next item is still tried.
                break;
            }
            std::vector<std::uint32_t> animated = animations.records();
            std::sort(animated.begin(), animated.end());
            // A PMB picture counts as one texture, so further textures decoded from its data are
            // ignored.
            const std::size_t count = item.image ? std::min<std::size_t>(1, textures.size()) : textures.size();
            // Paint 0 sets the reference keys that later paints are compared with. Slots of empty
            // textures stay 0.
            if (g == 0) keys.assign(count, 0);
            for (std::size_t j = 0; j < count; ++j) {
                const scene::Texture& t = textures[j];
                if (t.width == 0 || t.height == 0) continue;
                const std::uint64_t key = key_of(t.width, t.height, t.texels.data());
                if (g == 0) keys[j] = key;
                else if (j < keys.size() && keys[j] == key) continue;
                FileTexture found;
                found.name = item.name + "-" + std::to_string(j);
                if (g > 0) found.name += "-paint" + std::to_string(g);
                found.set = item.bytes;
                found.index = static_cast<std::uint32_t>(j);
                found.paint = static_cast<int>(g);
                // Points into "textures", which is rebuilt for each paint, so fn must copy
                // whatever it wants to keep.
                found.texture = &t;
                found.key = key;
                // The binary search relies on the sort above.
                found.animated = std::binary_search(animated.begin(), animated.end(), static_cast<std::uint32_t>(j));
                fn(found);
            }
        }
    }
}

bool dump_reads(std::string_view path) {
    // The slash is part of each prefix, so "music/a.bin" is refused while "musicbox/a.bin" is
    // read. Case matters here and in the extensions below.
    for (std::string_view folder : {"bgm/", "music/", "sound/", "stream/"})
        if (path.substr(0, folder.size()) == folder) return false;
    if (path.size() >= 5)
        for (std::string_view ext : {".pss", ".ads", ".ins", ".seq", ".vag"})
            if (path.substr(path.size() - 4) == ext) return false;
    return true;
}

// Dumps one disc file. A key gets one picture across all files added to this object, because uses_
// outlives the call, while each use is recorded for finish(). *ok is only ever cleared here, so
// the caller sets it to true beforehand and can pass the same flag for many files.
unsigned Dump::add_file(std::string_view name, std::span<const std::uint8_t> bytes, bool* ok) {
    const std::string path(name);
    if (!safe_relative(path)) {
        log_message(LogLevel::Warn, "Textures: %s: the path leaves the dump folder, not dumped", path.c_str());
        if (ok) *ok = false;
        return 0;
    }
    const std::string dir = folder_ + "/" + path;
    // Checked before any folder is made, so a link inside the dump folder is not followed out.
    const bool dir_inside = under(folder_, dir);
    bool dir_made = false;
    unsigned count = 0;
    for_each_texture(path, bytes, [&](const FileTexture& t) {
        const std::string tname = t.name + (t.animated ? "-anim" : "");
        std::vector<std::string>& uses = uses_[t.key];
        const bool is_new = uses.empty();
        // Recorded before the write is tried, so the list also names textures whose picture could
        // not be written.
        uses.push_back(path + "\t" + tname);
        if (is_new) {
            order_.push_back(t.key);
            // The folder is made at the first new picture, so a file that brings no new texture
            // leaves no empty folder behind.
            if (!dir_made && dir_inside) dir_made = host_make_dir(dir);
            const std::string file = dir + "/" + tname + "-" + key_name(t.key) + ".png";
            // The order matters: the folder must exist and the final path must resolve inside the
            // dump folder before anything is written.
            const bool written = dir_made && under(folder_, file) &&
                                 write_host_file(file, encode_png(t.texture->width, t.texture->height, t.texture->texels));
            if (!written) {
                if (ok) *ok = false;
                return;
            }
            ++count;
            // Remembers pictures named without "-anim", in case a later use of the same key turns
            // out to be animated.
            if (!t.animated) plain_files_[t.key] = file;
            return;
        }
        auto plain = plain_files_.find(t.key);
        if (plain == plain_files_.end() || !t.animated) return;
        const std::string& from = plain->second;
        // The last 21 characters are the dash, 16 key digits and ".png", so the mark goes in front
        // of them: "set0-3-<key>.png" becomes "set0-3-anim-<key>.png".
        const std::string to = from.substr(0, from.size() - 21) + "-anim" + from.substr(from.size() - 21);
        if (!under(folder_, to) || !host_rename(from, to))
            if (ok) *ok = false;
        // Taken out after the attempt, so a key is renamed at most once. A rename does not add to
        // the count of pictures written.
        plain_files_.erase(plain);
    });
    written_ += count;
    return count;
}

bool Dump::finish() {
    std::string text = "# Texture keys and where the game uses them (docs/MODDING.md \"Texture packs\").\n"
                       "# key\tgame file\ttexture (picture or set - texture [- paint] [- anim: its colours animate,\n"
                       "# and a replacement shows as it is])\n";
    // Follows the order in which keys were first seen, since the hash map has no useful order. A
    // key used in three places gives three lines.
    for (std::uint64_t key : order_)
        for (const std::string& use : uses_[key]) text += key_name(key) + "\t" + use + "\n";
    if (!host_make_dir(folder_)) return false;
    return write_host_file(folder_ + "/textures.txt",
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace torv::texture_pack

#include "engine/gs/texture_pack.h"

#include "engine/base/log.h"
#include "engine/base/text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace torv::texture_pack {
namespace {

namespace fs = std::filesystem;

bool inside(const std::string& root, const std::string& path) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

void walk(const std::string& root_real, const std::string& folder, int depth,
          std::vector<std::pair<std::uint64_t, std::string>>& out) {
    if (depth > kMaxFolderDepth) return;
    struct Item {
        std::string name;
        bool link = false;
        bool directory = false;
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
        item.directory = !item.link && it->is_directory(ec);
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    for (const Item& item : items) {
        std::string path = folder + '/' + item.name;
        if (item.directory) {
            walk(root_real, path, depth + 1, out);
            continue;
        }
        std::optional<std::uint64_t> key = key_in_file_name(item.name);
        if (!key) continue;
        if (item.link) {
            const fs::path target = fs::canonical(path, ec);
            if (ec || !inside(root_real, target.string()) || !fs::is_regular_file(target, ec)) {
                log_message(LogLevel::Warn, "Texture pack: %s leads outside its folder, skipped", path.c_str());
                continue;
            }
        }
        out.emplace_back(*key, std::move(path));
    }
}

} // namespace

std::optional<std::uint64_t> key_in_file_name(std::string_view name) {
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

void for_each_texture(std::string_view, std::span<const std::uint8_t>, const std::function<void(const FileTexture&)>&) {}

unsigned Dump::add_file(std::string_view, std::span<const std::uint8_t>, bool*) { return 0; }

} // namespace torv::texture_pack

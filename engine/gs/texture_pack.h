#pragma once

// Texture packs: PNG pictures that replace the game's textures, each named by the 64-bit
// key of the texture it replaces ("<16 hex digits>.png", optionally after a description
// and one of " -._"). A pack maps keys to pictures; the disc session of the shell holds the
// pack in use and hands it to texture decoding.
//
// A Pack is filled by one owner and then shared read-only (shared_ptr<const Pack>); the
// free functions may run on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torv::texture_pack {

inline constexpr int kMaxFolderDepth = 16;

// The key a file name (without folders) carries, or nothing.
std::optional<std::uint64_t> key_in_file_name(std::string_view name);

// The keyed pictures in a host folder and its subfolders (at most 16 levels down), each
// folder's entries in byte order, a subfolder's pictures at its place in that order.
// Linked folders are not entered (no loops) and linked files whose target lies outside the
// folder are skipped. A folder that cannot be listed gives nothing; never throws.
std::vector<std::pair<std::uint64_t, std::string>> pictures_in(const std::string& folder);

class Pack {
public:
    struct File {
        std::string path;   // host path of the PNG
        std::string source; // what gave it (a mod's id)
    };

    // Inserts unless the key is present: the first picture of a key wins.
    bool add_file(std::uint64_t key, std::string path, std::string source);

    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    // The picture of a key, or null.
    const File* file(std::uint64_t key) const;
    // The source recorded for a key, or empty.
    std::string source_of(std::uint64_t key) const;

private:
    std::unordered_map<std::uint64_t, File> files_;
};

// One texture found in a disc file, with its texture-pack key.
struct FileTexture {
    std::uint64_t key = 0;
};

// Calls fn once per texture a pack may replace in the disc file `name` with content `bytes`.
// Problems in the file are caught and logged; returns normally for any input.
void for_each_texture(std::string_view name, std::span<const std::uint8_t> bytes,
                      const std::function<void(const FileTexture&)>& fn);

// A texture dump in progress: its folder, the keys written and where each was found.
class Dump {
public:
    explicit Dump(std::string folder = {}) : folder_(std::move(folder)) {}
    // Writes every texture of the file as a PNG picture filed under `name`; the number
    // written. A picture that cannot be written clears *ok (when given).
    unsigned add_file(std::string_view name, std::span<const std::uint8_t> bytes, bool* ok);
    const std::string& folder() const { return folder_; }
    std::uint64_t total() const { return total_; }

private:
    std::string folder_;
    std::uint64_t total_ = 0;
};

} // namespace torv::texture_pack

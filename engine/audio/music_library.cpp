#include "engine/audio/music_library.h"

#include "engine/base/text.h"

#include <filesystem>
#include <system_error>

namespace torv::race {

MusicLibrary::~MusicLibrary() { cancel(); }

void MusicLibrary::set_folder(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    if (folder == folder_ && scanned_) return;
    folder_ = std::move(folder);
    scanned_ = true;
}

void MusicLibrary::rescan() { scanned_ = true; }

void MusicLibrary::cancel() {}

void MusicLibrary::set_disc_songs(std::string id, std::vector<Opener> openers) {
    if (id == disc_id_ && !id.empty() && !disc_openers_.empty()) return;
    disc_id_ = std::move(id);
    disc_openers_ = std::move(openers);
}

bool same_folder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ea, eb;
    auto sa = std::filesystem::status(a, ea), sb = std::filesystem::status(b, eb);
    if (ea || eb || !std::filesystem::exists(sa) || !std::filesystem::exists(sb)) return false;
    std::error_code ec;
    bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

std::uint64_t custom_song_id(std::string_view text, std::uint64_t number) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (char c : text) mix(static_cast<unsigned char>(to_lower(c)));
    mix(0);
    for (char c : std::to_string(number)) mix(static_cast<unsigned char>(c));
    return h;
}

} // namespace torv::race

/*
 * Finds the text saves in one folder and loads them for display. list() filters the folder's
 * entries, parses each save through read_save and sorts the results, while current() follows the
 * marker file to a path without opening the save. Failures come back as values: an empty path, or
 * an empty state with its error text.
 */
#include "engine/saves/save_library.h"

#include "engine/base/file.h"
#include "engine/base/text.h"

#include <algorithm>
#include <exception>

namespace torv::game {
namespace {

bool ends_in_sav(const std::string& name) {
    // The size test comes first because size() - 4 would wrap for a shorter name.
    return name.size() >= 4 && to_lower(std::string_view(name).substr(name.size() - 4)) == ".sav";
}

} // namespace

bool is_save_file(const HostDirEntry& entry) { return !entry.is_directory && ends_in_sav(entry.name); }

std::string stem_of(const std::string& path) {
    std::string part = base_name(path);
    // At least 5 bytes, so a file named just ".sav" keeps its name instead of getting an empty
    // one.
    if (part.size() >= 5 && ends_in_sav(part)) part.resize(part.size() - 4);
    return part;
}

SaveLibrary::SaveLibrary(std::string folder, bool use_current) : folder_(std::move(folder)), use_current_(use_current) {
    // An empty folder stays empty, since a lone "/" would turn relative paths into paths from the
    // root.
    if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\') folder_ += '/';
}

std::string SaveLibrary::current() const {
    if (!use_current_) return {};
    const auto bytes = read_host_file(folder_ + "current.txt");
    if (!bytes) return {};
    std::string name(bytes->begin(), bytes->end());
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
    // An empty name has to stop here, or the path below would be the folder itself.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos) return {};
    const std::string path = folder_ + name;
    return host_path_exists(path) ? path : std::string();
}

std::vector<SaveInfo> SaveLibrary::list() const {
    std::vector<SaveInfo> saves;
    for (const auto& entry : host_dir_entries(folder_)) {
        if (!is_save_file(entry)) continue;
        SaveInfo info;
        info.path = folder_ + entry.name;
        info.time = entry.mtime;
        info.state = read_save(info.path, &info.error);
        // The file name also stands in when the save could not be read, so a damaged save still
        // has a label.
        info.name = info.state && !info.state->comment.empty() ? info.state->comment : stem_of(info.path);
        saves.push_back(std::move(info));
    }
    std::sort(saves.begin(), saves.end(), [](const SaveInfo& a, const SaveInfo& b) {
        if (a.time != b.time) return a.time > b.time;
        // std::sort does not keep the order of equal elements, so the path decides between equal
        // times.
        return a.path < b.path;
    });
    return saves;
}

std::optional<GameState> read_save(const std::string& path, std::string* error) {
    const auto bytes = read_host_file(path);
    if (!bytes) {
        if (error) *error = "no save at " + path;
        return std::nullopt;
    }
    // Catches std::exception rather than FormatError alone, because the standard number
    // conversions used in parsing throw types of their own.
    try {
        return load_from_text(std::string(bytes->begin(), bytes->end()));
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

bool same_save_file(const std::string& a, const std::string& b) {
    // Two empty paths do not match either: current() returns an empty path for "none", which is no
    // file.
    if (a.empty() || b.empty()) return false;
    std::string x = a;
    std::string y = b;
    std::replace(x.begin(), x.end(), '\\', '/');
    std::replace(y.begin(), y.end(), '\\', '/');
    return x == y;
}

std::string base_name(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace torv::game

#include "engine/third_game_saves/save_folder.h"

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/platform/services.h"
#include "engine/third_game_saves/host_saves.h"
#include "engine/third_game_saves/ps2_save_files.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace torv::game {
namespace {

std::string g_folder;
std::mutex g_mutex;

struct CopyKind {
    const char* folder;
    std::string_view extension;
    int SaveFolderCopy::*counter;
};
constexpr CopyKind kCopyKinds[] = {
    {"saves", ".sav", &SaveFolderCopy::saves},
    {"replays", ".vx3replay", &SaveFolderCopy::replays},
};

// The text-save reader's first word; see vxmode_save.h.
constexpr std::string_view kTextSaveWord = "TORV-VXMODE";
constexpr int kLastNumber = 999;

bool ends_in_separator(const std::string& text) { return !text.empty() && (text.back() == '/' || text.back() == '\\'); }

std::string with_separator(std::string text) {
    if (!text.empty() && !ends_in_separator(text)) text += '/';
    return text;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_in(const std::string& name, std::string_view extension) {
    if (name.size() < extension.size()) return false;
    const std::size_t start = name.size() - extension.size();
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (ascii_lower(name[start + i]) != ascii_lower(extension[i])) return false;
    return true;
}

// Makes the folder with its missing parents and records each folder it made, outermost
// first, so that removing the list backwards takes them all away again.
bool make_recorded_dir(const std::string& folder, std::vector<std::string>& created) {
    std::vector<std::string> missing;
    std::string path = folder;
    while (!path.empty() && ends_in_separator(path)) path.pop_back();
    while (!path.empty() && !host_path_exists(path)) {
        missing.push_back(path);
        const std::size_t cut = path.find_last_of("/\\");
        if (cut == std::string::npos) break;
        path.resize(cut);
        while (!path.empty() && ends_in_separator(path)) path.pop_back();
    }
    if (!host_make_dir(folder)) return false;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) created.push_back(*it);
    return true;
}

void copy_files(const std::string& from, const std::string& to, std::string_view extension, int depth, int& counter,
                bool& ok, std::vector<std::string>& created, const CopyFileFn& copy_file) {
    if (!ok) return;
    if (!make_recorded_dir(to, created)) {
        ok = false;
        return;
    }
    for (const auto& entry : host_dir_entries(from)) {
        if (!ok) return;
        if (entry.is_directory) {
            if (depth > 0)
                copy_files(from + entry.name + "/", to + entry.name + "/", extension, 0, counter, ok, created,
                           copy_file);
            continue;
        }
        const std::string target = to + entry.name;
        if (!copy_file(from + entry.name, target)) {
            ok = false;
            host_remove(target);
            return;
        }
        created.push_back(target);
        if (ends_in(entry.name, extension)) ++counter;
    }
}

std::string twin_of(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return path + "_2";
    return path.substr(0, dot) + "_2" + path.substr(dot);
}

// Cuts to at most `limit` bytes; a cut text loses trailing continuation bytes and then one
// lead byte, so it never ends inside a multi-byte character.
std::string cut_to(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    text.resize(limit);
    while (!text.empty() && static_cast<unsigned char>(text.back()) >= 0x80 &&
           static_cast<unsigned char>(text.back()) <= 0xBF)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

void report(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

} // namespace

std::string save_folder() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_folder.empty()) return g_folder;
    }
    return user_data_dir();
}

bool save_folder_chosen() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_folder.empty();
}

void set_save_folder(std::string folder) {
    folder = with_separator(std::move(folder));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = std::move(folder);
}

SaveFolderCopy copy_save_folder(const std::string& from, const std::string& to) {
    // Not host_copy_file: it flushes every file to the disk, which makes a folder of small
    // files many times slower than cp -r; the source stays, so an unflushed copy loses nothing.
    return copy_save_folder(from, to, [](const std::string& source, const std::string& target) {
        const auto bytes = read_host_file(source);
        return bytes && create_host_file(target, *bytes) == CreateResult::created;
    });
}

SaveFolderCopy copy_save_folder(const std::string& from_folder, const std::string& to_folder,
                                const CopyFileFn& copy_file) {
    const std::string from = with_separator(from_folder);
    const std::string to = with_separator(to_folder);
    SaveFolderCopy result;
    if (from.empty() || to.empty()) return result;
    std::vector<std::string> created;
    for (const auto& kind : kCopyKinds) {
        const std::string source = from + kind.folder + "/";
        if (!host_is_directory(source) || host_path_exists(to + kind.folder)) continue;
        copy_files(source, to + kind.folder + "/", kind.extension, 1, result.*kind.counter, result.ok, created,
                   copy_file);
    }
    if (result.ok && !make_recorded_dir(to + "saves/", created)) result.ok = false;
    if (!result.ok) {
        for (auto it = created.rbegin(); it != created.rend(); ++it) host_remove(*it);
        result.saves = 0;
        result.replays = 0;
    }
    return result;
}

bool same_save_folder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (platform::is_document_tree_path(a) || platform::is_document_tree_path(b))
        return with_separator(a) == with_separator(b);
    std::error_code error;
    if (std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error) && !error) return true;
    std::string x = with_separator(a);
    std::string y = with_separator(b);
    std::replace(x.begin(), x.end(), '\\', '/');
    std::replace(y.begin(), y.end(), '\\', '/');
    return x == y;
}

std::string SaveLibrary::user_dir(const std::string& key) {
    const std::string base = save_folder() + "saves/";
    return key == region_key(Region::America) ? base : base + key + "/";
}

std::string SaveLibrary::user_dir(Region region) { return user_dir(std::string(region_key(region))); }

std::string SaveLibrary::legacy_path() { return user_data_dir() + "vxmode.sav"; }

std::string SaveLibrary::display_name(const GameState& state, const std::string& path) {
    return state.comment.empty() ? stem_of(path) : state.comment;
}

std::string SaveLibrary::file_stem(const std::string& name) {
    static constexpr std::string_view kReserved = "/\\:*?\"<>|";
    std::string stem = name;
    for (char& c : stem)
        if (static_cast<unsigned char>(c) < 0x20 || kReserved.find(c) != std::string_view::npos) c = '_';
    const std::size_t last = stem.find_last_not_of(" .");
    if (last == std::string::npos) return "save";
    stem.resize(last + 1);
    return stem.substr(stem.find_first_not_of(" ."));
}

int SaveLibrary::migrate(const std::string& legacy) {
    if (host_is_directory(folder_) || !host_make_dir(folder_)) return 0;
    const auto copy_in = [&](const std::string& path) -> std::string {
        if (!host_path_exists(path) || host_is_directory(path)) return {};
        const std::string target = folder_ + base_name(path);
        return host_copy_file(path, target) ? target : std::string();
    };
    int count = 0;
    const std::string first = copy_in(legacy);
    if (!first.empty()) {
        if (use_current_) set_current(first);
        count = 1;
    }
    const std::string second = copy_in(twin_of(legacy));
    if (!second.empty()) {
        if (first.empty() && use_current_) set_current(second);
        ++count;
    }
    return count;
}

bool SaveLibrary::set_current(const std::string& path) {
    if (!use_current_) return true;
    host_make_dir(folder_);
    const std::string text = base_name(path) + "\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return write_host_file(folder_ + "current.txt", std::span<const std::uint8_t>(bytes, text.size()));
}

unsigned SaveLibrary::copy_library(const std::string& other_folder) {
    if (host_is_directory(folder_) || !host_make_dir(folder_)) return 0;
    const SaveLibrary other(other_folder, true);
    const std::string other_current = other.current();
    unsigned count = 0;
    std::string new_current;
    for (const auto& entry : host_dir_entries(other.folder())) {
        if (!is_save_file(entry)) continue;
        const std::string target = folder_ + entry.name;
        if (!host_copy_file(other.folder() + entry.name, target)) continue;
        ++count;
        if (same_save_file(other.folder() + entry.name, other_current)) new_current = target;
    }
    if (!new_current.empty() && use_current_) set_current(new_current);
    return count;
}

std::string SaveLibrary::unique_name(const std::string& name, std::size_t max_bytes, const std::string& leave_out) const {
    std::set<std::string> taken;
    for (auto& save : list())
        if (!same_save_file(save.path, leave_out)) taken.insert(std::move(save.name));
    const std::string base = cut_to(name.empty() ? std::string("GAME") : name, max_bytes);
    if (!taken.count(base)) return base;
    for (int n = 2; n <= kLastNumber; ++n) {
        const std::string suffix = " " + std::to_string(n);
        // A suffix that cannot fit would break the limit.
        if (suffix.size() > max_bytes) break;
        std::string candidate = cut_to(base, max_bytes - suffix.size()) + suffix;
        if (!taken.count(candidate)) return candidate;
    }
    return base;
}

std::string SaveLibrary::path_for(const std::string& name, const std::string& keep) const {
    const std::string stem = file_stem(name);
    const auto free = [&](const std::string& path) { return same_save_file(path, keep) || !host_path_exists(path); };
    std::string candidate = folder_ + stem + ".sav";
    if (free(candidate)) return candidate;
    for (int n = 2; n <= kLastNumber; ++n) {
        candidate = folder_ + stem + " " + std::to_string(n) + ".sav";
        if (free(candidate)) return candidate;
    }
    return {};
}

bool SaveLibrary::create(GameState state, const std::string& name, std::string* path, std::string* error) {
    host_make_dir(folder_);
    state.comment = name;
    const std::string target = path_for(name, "");
    if (target.empty()) {
        report(error, "no free name for " + file_stem(name));
        return false;
    }
    if (!write_save(target, state, error)) return false;
    if (path) *path = target;
    return true;
}

bool SaveLibrary::rename(const std::string& old_path, const std::string& name, std::string* new_path,
                         const GameState* given, std::string* error) {
    std::optional<GameState> state;
    if (given)
        state = *given;
    else
        state = read_save(old_path, error);
    if (!state) return false;
    state->comment = name;
    const bool was_current = same_save_file(old_path, current());
    const std::string target = path_for(name, old_path);
    if (target.empty()) {
        report(error, "no free name for " + file_stem(name));
        return false;
    }
    if (!write_save(target, *state, error)) return false;
    if (!same_save_file(target, old_path)) {
        host_remove(old_path);
        if (was_current) set_current(target);
    }
    if (new_path) *new_path = target;
    return true;
}

bool SaveLibrary::remove(const std::string& path) { return host_remove(path); }

bool SaveLibrary::copy(const std::string& path, std::string* new_path, std::string* error) {
    auto state = read_save(path, error);
    if (!state) return false;
    const std::string name = unique_name(display_name(*state, path), 16, "");
    return create(std::move(*state), name, new_path, error);
}

GameState read_any_save(const std::string& path, const VxData& data) {
    if (!host_is_directory(path)) {
        const auto bytes = read_host_file(path);
        if (!bytes) throw FormatError("cannot read " + path);
        const std::string_view head(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (head.size() > 10 && head.substr(0, kTextSaveWord.size()) == kTextSaveWord)
            return load_from_text(std::string(head));
        return import_ps2_save_bytes(*bytes, path, data);
    }
    return import_ps2_save_path(path, data);
}

} // namespace torv::game

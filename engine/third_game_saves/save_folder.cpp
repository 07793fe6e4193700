/*
 * Holds the process-wide choice of save folder, copies save trees with an undo, compares folder
 * texts and routes a save to its reader. The choice is stored with its final separator, so names
 * can be appended directly. A copy walks each kind's folder through copy_files, which shares one
 * success flag and one list of created paths across its recursion. That list, walked backwards, is
 * the undo.
 */
#include "engine/third_game_saves/save_folder.h"

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/platform/services.h"
#include "engine/third_game_saves/host_saves.h"
#include "engine/third_game_saves/ps2_save_files.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace torv::game {
namespace {

// Empty means nothing was chosen. Read and written only under g_mutex.
std::string g_folder;
std::mutex g_mutex;

// The extension decides only what is counted: files with other endings in the folder are copied
// too, without raising the counter.
struct CopyKind {
    const char* folder;
    std::string_view extension;
    int SaveFolderCopy::*counter;
};
constexpr CopyKind kCopyKinds[] = {
    {"saves", ".sav", &SaveFolderCopy::saves},
    {"replays", ".vx3replay", &SaveFolderCopy::replays},
};

bool ends_in_separator(const std::string& text) { return !text.empty() && (text.back() == '/' || text.back() == '\\'); }

std::string with_separator(std::string text) {
    if (!text.empty() && !ends_in_separator(text)) text += '/';
    return text;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares ASCII letters without case, so "A.SAV" ends in ".sav". The size test comes first
// because the subtraction below is unsigned and would wrap for a shorter name.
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
    // Has to run before host_make_dir, since afterwards nothing would be missing. With only "/a"
    // present, "/a/b/c/" records "/a/b/c", then "/a/b", and stops at "/a"; a relative path stops
    // at its first component.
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

// Both folder texts must end in a separator, as entry names are appended directly. The first call
// passes depth 1 and the recursion passes 0, so folders below the first level of sub-folders are
// skipped without failing the copy.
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
            // The target is not in `created` yet, so the caller's undo would miss a partly written
            // file.
            host_remove(target);
            return;
        }
        created.push_back(target);
        if (ends_in(entry.name, extension)) ++counter;
    }
}

} // namespace

std::string save_folder() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_folder.empty()) return g_folder;
    }
    // Reached after the inner scope has released the lock, so user_data_dir runs without it.
    return user_data_dir();
}

bool save_folder_chosen() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_folder.empty();
}

void set_save_folder(std::string folder) {
    // An empty text stays empty here, which is what lets it clear the choice.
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
        // A destination that already has the name is never merged into, so the undo list holds
        // only paths that this copy made.
        if (!host_is_directory(source) || host_path_exists(to + kind.folder)) continue;
        copy_files(source, to + kind.folder + "/", kind.extension, 1, result.*kind.counter, result.ok, created,
                   copy_file);
    }
    // Runs even when no saves were copied. If the folder exists already, nothing is recorded and a
    // later undo leaves it alone.
    if (result.ok && !make_recorded_dir(to + "saves/", created)) result.ok = false;
    if (!result.ok) {
        // Backwards order removes files before the folder holding them, and sub-folders before
        // their parents.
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
    // The error_code overload reports a missing path instead of throwing, and the comparison then
    // falls back to text. There "C:\saves" and "C:/saves/" both become "C:/saves/"; letter case
    // still counts.
    if (std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error) && !error) return true;
    std::string x = with_separator(a);
    std::string y = with_separator(b);
    std::replace(x.begin(), x.end(), '\\', '/');
    std::replace(y.begin(), y.end(), '\\', '/');
    return x == y;
}

GameState read_any_save(const std::string& path, const VxData& data) {
    if (!host_is_directory(path)) {
        const auto bytes = read_host_file(path);
        if (!bytes) throw FormatError("cannot read " + path);
        // A view into `bytes`, valid only while that lives. The content picks the reader here, not
        // the file's ending, and a file shorter than the marker word goes to the console import.
        const std::string_view head(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (head.starts_with(kTextSaveWord))
            return load_from_text(std::string(head));
        return import_ps2_save_bytes(*bytes, path, data);
    }
    return import_ps2_save_path(path, data);
}

} // namespace torv::game

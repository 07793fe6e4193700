/*
 * Manages a folder of save files on top of SaveLibrary: it picks file names, writes, copies and
 * renames saves, and keeps the marker current.txt pointing at the current one. Two kinds of names
 * run side by side, the display name held in the state's comment and the file name derived from
 * it, and each has its own search for a free variant. create and rename go through path_for and
 * write_save, and copy goes through unique_name and then create. migrate and copy_library fill a
 * folder that does not exist yet by copying whole files.
 */
#include "engine/third_game_saves/writable_save_library.h"

#include "engine/base/file.h"
#include "engine/third_game_saves/host_saves.h"
#include "engine/third_game_saves/save_folder.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>

namespace torv::game {
namespace {

constexpr int kLastNumber = 999;

// Puts "_2" before the extension: "a/vxmode.sav" gives "a/vxmode_2.sav". A dot followed by a slash
// belongs to a folder, so "a.b/save" gives "a.b/save_2".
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
    // Works from the last byte alone, so a multi-byte character that just fits is dropped too: C3
    // A9 61 cut to 2 bytes becomes empty.
    while (!text.empty() && static_cast<unsigned char>(text.back()) >= 0x80 &&
           static_cast<unsigned char>(text.back()) <= 0xBF)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

// Lets callers pass a null error when they do not want the reason.
void report(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

} // namespace

// America's saves lie directly in the base folder, so the other regions' folders sit beside its
// save files.
std::string WritableSaveLibrary::user_dir(const std::string& key) {
    const std::string base = save_folder() + "saves/";
    return key == region_key(Region::America) ? base : base + key + "/";
}

std::string WritableSaveLibrary::user_dir(Region region) { return user_dir(std::string(region_key(region))); }

std::string WritableSaveLibrary::legacy_path() { return user_data_dir() + "vxmode.sav"; }

std::string WritableSaveLibrary::display_name(const GameState& state, const std::string& path) {
    return state.comment.empty() ? stem_of(path) : state.comment;
}

// Works byte by byte and leaves bytes from 0x80 up alone, so multi-byte characters survive. " a:b.
// " becomes "a_b".
std::string WritableSaveLibrary::file_stem(const std::string& name) {
    static constexpr std::string_view kReserved = "/\\:*?\"<>|";
    std::string stem = name;
    for (char& c : stem)
        if (static_cast<unsigned char>(c) < 0x20 || kReserved.find(c) != std::string_view::npos) c = '_';
    const std::size_t last = stem.find_last_not_of(" .");
    // Nothing but dots and spaces, or an empty name. Past this return at least one other character
    // exists, so the search for the first one below cannot fail.
    if (last == std::string::npos) return "save";
    stem.resize(last + 1);
    return stem.substr(stem.find_first_not_of(" ."));
}

int WritableSaveLibrary::migrate(const std::string& legacy) {
    // The folder itself records that this was done: once it exists, even empty, nothing is copied
    // again, so a save deleted later does not come back from the legacy file.
    if (host_is_directory(folder()) || !host_make_dir(folder())) return 0;
    const auto copy_in = [&](const std::string& path) -> std::string {
        if (!host_path_exists(path) || host_is_directory(path)) return {};
        const std::string target = folder() + base_name(path);
        return host_copy_file(path, target) ? target : std::string();
    };
    int count = 0;
    const std::string first = copy_in(legacy);
    if (!first.empty()) {
        if (use_current()) set_current(first);
        count = 1;
    }
    const std::string second = copy_in(twin_of(legacy));
    if (!second.empty()) {
        // The twin becomes current only when the main legacy save was not copied.
        if (first.empty() && use_current()) set_current(second);
        ++count;
    }
    return count;
}

bool WritableSaveLibrary::set_current(const std::string& path) {
    if (!use_current()) return true;
    host_make_dir(folder());
    // Stores the bare file name, not the path, so the marker stays right when the whole folder
    // moves.
    const std::string text = base_name(path) + "\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return write_host_file(folder() + "current.txt", std::span<const std::uint8_t>(bytes, text.size()));
}

unsigned WritableSaveLibrary::copy_library(const std::string& other_folder) {
    if (host_is_directory(folder()) || !host_make_dir(folder())) return 0;
    const SaveLibrary other(other_folder, true);
    const std::string other_current = other.current();
    unsigned count = 0;
    std::string new_current;
    for (const auto& entry : host_dir_entries(other.folder())) {
        if (!is_save_file(entry)) continue;
        const std::string target = folder() + entry.name;
        // A file that fails to copy is skipped: it is not counted and cannot become current, while
        // the rest still go over.
        if (!host_copy_file(other.folder() + entry.name, target)) continue;
        ++count;
        if (same_save_file(other.folder() + entry.name, other_current)) new_current = target;
    }
    // Written after the loop, so the marker only ever names a file that was copied. If the other
    // folder's current save was not among them, no marker is written here.
    if (!new_current.empty() && use_current()) set_current(new_current);
    return count;
}

// leave_out is a path, not a name: the save stored there does not block its own name, so it can
// keep it.
std::string WritableSaveLibrary::unique_name(const std::string& name, std::size_t max_bytes,
                                             const std::string& leave_out) const {
    std::set<std::string> taken;
    for (auto& save : list())
        if (!same_save_file(save.path, leave_out)) taken.insert(std::move(save.name));
    const std::string base = cut_to(name.empty() ? std::string("GAME") : name, max_bytes);
    if (!taken.count(base)) return base;
    for (int n = 2; n <= kLastNumber; ++n) {
        const std::string suffix = " " + std::to_string(n);
        // A suffix that cannot fit would break the limit.
        if (suffix.size() > max_bytes) break;
        // Shortens the base by the suffix, not the finished name, so the number is never cut off.
        // With a limit of 16, a taken "ABCDEFGHIJKLMNOP" becomes "ABCDEFGHIJKLMN 2".
        std::string candidate = cut_to(base, max_bytes - suffix.size()) + suffix;
        if (!taken.count(candidate)) return candidate;
    }
    return base;
}

// Counting keep as free lets a save stay on its own file. Renaming "A 2.sav" to "A" while another
// save holds "A.sav" tries that first, then settles on "A 2.sav" again.
std::string WritableSaveLibrary::path_for(const std::string& name, const std::string& keep) const {
    const std::string stem = file_stem(name);
    const auto free = [&](const std::string& path) { return same_save_file(path, keep) || !host_path_exists(path); };
    std::string candidate = folder() + stem + ".sav";
    if (free(candidate)) return candidate;
    for (int n = 2; n <= kLastNumber; ++n) {
        candidate = folder() + stem + " " + std::to_string(n) + ".sav";
        if (free(candidate)) return candidate;
    }
    return {};
}

// Takes the state by value because the new name is stored in its comment; the caller's state stays
// unchanged.
bool WritableSaveLibrary::create(GameState state, const std::string& name, std::string* path,
                                 std::string* error) {
    host_make_dir(folder());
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

bool WritableSaveLibrary::rename(const std::string& old_path, const std::string& name, std::string* new_path,
                                 const GameState* given, std::string* error) {
    std::optional<GameState> state;
    if (given)
        state = *given;
    else
        state = read_save(old_path, error);
    if (!state) return false;
    state->comment = name;
    // Must be asked before the old file is removed and the marker rewritten, as the answer depends
    // on both.
    const bool was_current = same_save_file(old_path, current());
    const std::string target = path_for(name, old_path);
    if (target.empty()) {
        report(error, "no free name for " + file_stem(name));
        return false;
    }
    // The new file is written before the old one is touched, so a failed write loses nothing.
    if (!write_save(target, *state, error)) return false;
    // When the target is the old file itself, the write has already replaced it; removing it here
    // would delete the renamed save.
    if (!same_save_file(target, old_path)) {
        host_remove(old_path);
        if (was_current) set_current(target);
    }
    if (new_path) *new_path = target;
    return true;
}

bool WritableSaveLibrary::remove(const std::string& path) { return host_remove(path); }

bool WritableSaveLibrary::copy(const std::string& path, std::string* new_path, std::string* error) {
    auto state = read_save(path, error);
    if (!state) return false;
    // The name is worked out before the state is moved into create, since display_name still reads
    // it.
    const std::string name = unique_name(display_name(*state, path), 16, "");
    return create(std::move(*state), name, new_path, error);
}

} // namespace torv::game

/*
 * Writes a text save beside the old one and renames it over it, and moves an unreadable save to a
 * name nothing else holds. Both report a failure through the optional error string and their
 * return value.
 */
#include "engine/third_game_saves/host_saves.h"

#include "engine/base/file.h"
#include "engine/third_game_saves/text_save.h"

#include <SDL3/SDL_error.h>

#include <cstdint>
#include <span>

namespace torv::game {
namespace {

void report(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::string local_stamp(std::time_t now) {
    std::tm local{};
    // A time that cannot be converted gives an empty stamp, so the name then ends in plain
    // ".unreadable".
    if (!localtime_r(&now, &local)) return {};
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "-%Y%m%d-%H%M%S", &local);
    return std::string(buf, n);
}

} // namespace

std::string user_data_dir() { return user_data_dir(sdl_folder_sources()); }

std::string user_data_dir(const FolderSources& sources) {
    return data_folder("TORV_DATA_DIR", "Torvane", "Torvane", sources);
}

bool write_save(const std::string& path, const GameState& state, std::string* error) {
    if (path.empty()) {
        report(error, "no save file");
        return false;
    }
    const std::string text = save_to_text(state);
    // Until the rename the old save at `path` is untouched, so a failed write costs only the
    // temporary file.
    const std::string temporary = path + ".tmp";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!write_host_file(temporary, std::span<const std::uint8_t>(bytes, text.size()))) {
        report(error, "cannot write " + temporary);
        return false;
    }
    if (!host_rename(temporary, path)) {
        report(error, "cannot rename to " + path + ": " + SDL_GetError());
        return false;
    }
    return true;
}

std::string set_aside_save(const std::string& path, std::string* error) {
    return set_aside_save(path, std::time(nullptr), error);
}

std::string set_aside_save(const std::string& path, std::time_t now, std::string* error) {
    const std::string base = path + ".unreadable" + local_stamp(now);
    std::string candidate = base;
    // Tries the plain name, then "-2" up to "-999", which makes 999 names before giving up.
    for (int number = 2; host_path_exists(candidate); ++number) {
        if (number > 999) {
            report(error, "no free name for " + base);
            return {};
        }
        candidate = base + "-" + std::to_string(number);
    }
    // The copy runs only when the rename fails, and it leaves the original at `path`.
    if (host_rename(path, candidate) || host_copy_file(path, candidate)) return candidate;
    report(error, "cannot move " + path + " to " + candidate + ": " + SDL_GetError());
    return {};
}

} // namespace torv::game

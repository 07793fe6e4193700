#pragma once

// The sibling product's text saves on the host: its user data folder, writing a save without
// ever leaving a half-written file under the save's own name, and setting an unreadable save
// aside under a free name. Failures come back as the result with a short English reason in
// `error` when given; nothing throws for a missing or unwritable file and nothing is logged
// here. Messages: "no save file", "cannot write <path>.tmp", "cannot rename to <path>: <SDL
// error>", "no free name for <base>", "cannot move <path> to <candidate>: <SDL error>".
// Main thread only (SDL's environment and error text).

#include "engine/saves/data_folder.h"
#include "engine/saves/vxmode_save.h"

#include <ctime>
#include <string>

namespace torv::game {

// "TORV_DATA_DIR", a "portable.ini" beside the application bundle or in the program's folder,
// else the preference folder of "Torvane"; ends in a separator, empty when none is found.
std::string user_data_dir();
std::string user_data_dir(const FolderSources& sources);

// Writes `path` + ".tmp", then renames it over `path`; a failed rename leaves both files.
bool write_save(const std::string& path, const GameState& state, std::string* error = nullptr);

// Moves (or, when that fails, copies) the file to `path` + ".unreadable-YYYYMMDD-HHMMSS" in
// local time, or that name with "-2" to "-999" when taken; the new path, or empty.
std::string set_aside_save(const std::string& path, std::string* error = nullptr);
std::string set_aside_save(const std::string& path, std::time_t now, std::string* error = nullptr);

} // namespace torv::game

#pragma once

// The sibling product's saves folder: its text saves (files ending ".sav", letters in any
// case) and the marker "current.txt" naming the save in use. Reads the disc on every call
// and caches nothing; no call throws for a missing or damaged save (an unreadable one is
// listed with its error). Main thread only. WritableSaveLibrary
// (engine/third_game_saves/writable_save_library.h) adds the writes.

#include "engine/base/file.h"
#include "engine/saves/vxmode_save.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torv::game {

struct SaveInfo {
    std::string path; // the library folder followed by the file name
    std::string name; // the save's comment, or the file name without folder and ".sav"
    std::int64_t time = 0; // modification time in seconds
    std::optional<GameState> state; // absent when the file could not be read
    std::string error; // why it could not be read
};

class SaveLibrary {
public:
    // A folder without a final "/" or "\\" gets a "/".
    SaveLibrary(std::string folder, bool use_current);

    const std::string& folder() const { return folder_; }
    bool use_current() const { return use_current_; }

    // The path of the save the marker names when that path exists; empty otherwise, and
    // for a marker holding a slash or backslash.
    std::string current() const;
    // Every save file, newest first; equal times in path byte order.
    std::vector<SaveInfo> list() const;

private:
    std::string folder_;
    bool use_current_;
};

// The save at the path; empty with the reason in `error` ("no save at <path>" or the
// reader's words) when it cannot be read. `error` is left untouched on success.
std::optional<GameState> read_save(const std::string& path, std::string* error);
// Equal after every backslash became a slash; letter case and dot parts count as written.
bool same_save_file(const std::string& a, const std::string& b);
// The part after the last slash or backslash; the whole path when it holds neither.
std::string base_name(const std::string& path);
// A file (not a folder) whose name is at least 4 bytes and ends ".sav" in any letter case.
bool is_save_file(const HostDirEntry& entry);
// The base name without a final ".sav" in any letter case when at least 5 bytes long.
std::string stem_of(const std::string& path);

} // namespace torv::game

#pragma once

// The sibling product's saves folder: its text saves (files ending ".sav", letters in any
// case) and the marker "current.txt" naming the save in use. Reads the disc on every call
// and caches nothing; no call throws for a missing or damaged save (an unreadable one is
// listed with its error). Main thread only.

#include "engine/base/file.h"
#include "engine/base/region.h"
#include "engine/saves/vxmode_save.h"

#include <cstddef>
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

    // The members below are defined in engine/third_game_saves/save_folder.cpp (library
    // torv_third_game_saves), which holds the save folder they build on.

    // The save folder + "saves/" for "us", + "saves/<key>/" for any other key.
    static std::string user_dir(const std::string& region_key);
    static std::string user_dir(Region region);
    // The user data folder + "vxmode.sav".
    static std::string legacy_path();
    // The state's comment when non-empty, else the file name without folder and ".sav".
    static std::string display_name(const GameState& state, const std::string& path);
    // The name with control bytes and \ / : * ? " < > | as "_", without leading or trailing
    // dots and spaces; "save" when nothing is left.
    static std::string file_stem(const std::string& name);

    // Copies the legacy save and its "_2" twin into the folder when it does not exist yet;
    // the number copied (0 to 2). The first copy becomes current.
    int migrate(const std::string& legacy_path);
    // Writes the marker with the path's file name; true without writing when the library
    // keeps no marker.
    bool set_current(const std::string& path);
    // Copies the saves of another folder, with its current save, when this folder does not
    // exist yet; the number copied.
    unsigned copy_library(const std::string& other_folder);
    // A display name of at most `max_bytes` bytes that no save but `leave_out` uses: the name
    // ("GAME" when empty), else the name cut to fit " 2" to " 999"; cuts never end inside a
    // two-byte character. When every candidate is taken, the name itself.
    std::string unique_name(const std::string& name, std::size_t max_bytes, const std::string& leave_out) const;
    // Folder + stem + ".sav", else with " 2" to " 999": the first that is `keep` or free;
    // empty when all are held by other files.
    std::string path_for(const std::string& name, const std::string& keep) const;
    // Writes a new save named `name`. Errors: "no free name for <stem>" and write_save's.
    bool create(GameState state, const std::string& name, std::string* path = nullptr, std::string* error = nullptr);
    // Stores the save (or `state` when given) under a new name, moving the file when its stem
    // changes and keeping the marker on it; a failure leaves the old file and the marker.
    bool rename(const std::string& path, const std::string& name, std::string* new_path = nullptr,
                const GameState* state = nullptr, std::string* error = nullptr);
    bool remove(const std::string& path);
    // A copy of the save under a unique name of at most 16 bytes.
    bool copy(const std::string& path, std::string* new_path = nullptr, std::string* error = nullptr);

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

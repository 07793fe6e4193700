#pragma once

// The sibling product's saves folder with its writes: region folders under the save folder,
// the legacy save's migration, copies, renames and removals of saves, and the names they take.
// Every save is written through write_save, so no half-written file is left under a save's
// name; failures come back as the result, with the reason in `error` when given. Main thread only.

#include "engine/base/region.h"
#include "engine/saves/save_library.h"
#include "engine/saves/vxmode_save.h"

#include <cstddef>
#include <string>

namespace torv::game {

class WritableSaveLibrary : public SaveLibrary {
public:
    using SaveLibrary::SaveLibrary;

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
};

} // namespace torv::game

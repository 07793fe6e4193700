#pragma once

// Where the third game's saves and replays live: a process-wide save folder (the user data
// folder until one is chosen), the copy of one save folder's "saves" and "replays" into
// another, and the test whether two folder texts name one folder.
//
// save_folder, save_folder_chosen and set_save_folder may run on any thread at once (one lock
// guards the choice); everything else runs on its caller's thread and shares nothing. The
// only message thrown is read_any_save's FormatError "cannot read <path>", beside the
// readers' own: FormatError from each, and from the text-save reader also std::invalid_argument
// and std::out_of_range (see vxmode_save.h), so callers take every standard exception as a
// refusal.

#include "engine/saves/vxmode_save.h"

#include <functional>
#include <string>

namespace torv::game {

struct VxData;

// The chosen folder, else user_data_dir(); ends in a separator.
std::string save_folder();
bool save_folder_chosen();
// A text not ending in "/" or "\\" gets "/"; an empty text clears the choice.
void set_save_folder(std::string folder);

struct SaveFolderCopy {
    int saves = 0; // copied files ending ".sav"
    int replays = 0; // copied files ending ".vx3replay"
    bool ok = true; // false when a folder or a file could not be made
};

using CopyFileFn = std::function<bool(const std::string& from, const std::string& to)>;

// Copies "saves" and "replays" (with one level of sub-folders) from one save folder into
// another, each only when the destination has none of that name, then makes the
// destination's "saves/". All or nothing: on failure every file and folder it made is removed
// and both counters are 0. An empty folder text copies nothing and succeeds.
SaveFolderCopy copy_save_folder(const std::string& from, const std::string& to);
// The same over another file copy (a seam for tests).
SaveFolderCopy copy_save_folder(const std::string& from, const std::string& to, const CopyFileFn& copy_file);

// Whether two folder texts name one folder: as texts with a final "/" for document-tree
// paths; else one existing object on the file system; else equal texts once both end in "/"
// and every "\\" is "/". Empty texts never match.
bool same_save_folder(const std::string& a, const std::string& b);

// A text save (a file beginning "TORV-VXMODE") through the text-save reader; anything else,
// folders included, through the console-save import. Throws FormatError; a text save may also
// be refused with std::invalid_argument or std::out_of_range.
GameState read_any_save(const std::string& path, const VxData& data);

} // namespace torv::game

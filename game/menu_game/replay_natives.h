#pragma once

// The replay natives of the card pages: one saved replay as a script object ("MMemoryCardFile"
// made from a `ReplayRow`), the play list object "MMemoryCardPlayList", the card's play-list
// file object with the choice of the next replay and the play-list playback, the replay list
// of the five replay modes and the disc's demonstration list.
//
// Nothing here raises a script error or throws: bad arguments answer nil or change nothing,
// unreadable or undecodable files give objects whose `isInfoValid` answers 0, and failures
// answer the result words ("OK", "DEVICE_ERROR", "INVALID_FILE", "FILE_NOT_FOUND" ...).
// Every member holds its own object weakly; state shared by one installation is shared.
//
// Files: a replay object reads its path (a replay file whole, at most 4 MiB of a console
// replay) and, for a console replay folder, "icon.sys", "icon0.ico" and "thumbnail" beside
// it; renaming rewrites the replay file or "thumbnail" through a replacing write. Only paths
// that the saved-replay listing gave are removed.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"
#include "game/save/replay_list.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {

class GameNatives;
class Runtime;

// The particulars of one replay as the card pages show them.
struct ReplayRow {
    std::string title;
    std::string course;
    std::string car;
    std::string date;
    std::uint32_t time_ms = 0;
    std::uint8_t spectator = 0;
    bool info_valid = false;
    bool licence = false;
    bool best_lap = false;
    std::string race_mode = "NOTHING";
    std::int32_t race_sub_mode = -1;
    std::int32_t size_kb = 0;
    std::string icon;
};

// The replay list's paths and the replay that the next save of the new replay replaces,
// shared by the members of one replay list.
struct ReplayListState {
    std::vector<std::string> paths;
    std::string replace_target;
};

// A file object of the replay and play-list natives ("MMemoryCardFile"): the id of the saved
// replay it shows, and whether a play list's entry was not found on disk when the list was
// loaded. Play lists hold these.
class ReplayEntry : public Object {
public:
    using Object::Object;

    std::uint64_t entry_id = 0;
    bool missing = false;
};

// A new "MMemoryCardFile" with the row's attributes and `isInfoValid`, `isIconValid` and
// `getIconTexture`.
std::shared_ptr<ReplayEntry> replay_object(GameNatives& natives, const ReplayRow& row);
// The object of a saved replay (a replay file, a loose console replay or a console replay
// folder's data file) with `writeInfo`, `isExist`, `readSize`, `load` and `remove`; `list` may
// be null (objects of a play list).
std::shared_ptr<ReplayEntry> replay_file_object(GameNatives& natives, const std::string& path,
                                               const std::shared_ptr<ReplayListState>& list);
// Play-list objects (no replay list) for the paths in order, each path read once however often
// it comes; null for an empty path.
std::vector<std::shared_ptr<ReplayEntry>> replay_file_objects(GameNatives& natives,
                                                             const std::vector<std::string>& paths);

// An edited list of at most 400 replay objects.
class PlayListObject : public Object {
public:
    static constexpr std::size_t kMostEntries = 400;

    PlayListObject() : Object("MMemoryCardPlayList") {}

    std::vector<std::shared_ptr<ReplayEntry>> entries;
    bool changed = false;
};

// An empty play list with its members.
std::shared_ptr<PlayListObject> make_play_list();
// The play list a value holds, or null.
std::shared_ptr<PlayListObject> play_list_of(const script::Value& value);
// Drops the entries whose replay was not found when the list was loaded.
void drop_missing(PlayListObject& list);

// The card's replay list folder: the saves folder's "memorycard" with the runtime's disc
// reader and the configuration's save-folder code.
save::ReplayList replay_list_of(const Runtime& runtime);
// Adds `autoloadPlayListResult` and the play-list file object `autoloadPlayList`.
void install_play_list_file(GameNatives& natives, Object& manager);

// Whether the Runtime's play list is playing, and how many of its replays were not found since
// the playback started (false and 0 without natives).
bool play_list_playing(Runtime& runtime);
std::int32_t play_list_misses(Runtime& runtime);

namespace storage {

// Starts (`start`), stops (`stop`) or goes on with the play list's playback; true when the
// next replay's path (the game state's `request_text`) and the "replay" sequence were set.
bool play_list_next(Runtime& runtime, bool start, bool stop);

} // namespace storage

} // namespace kelv::menu

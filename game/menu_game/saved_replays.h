#pragma once

// The store of the player's saved replays: the paths gathered from the saves folder's
// "replays" (replay files ending ".kelvrep", loose console replays and console replay
// folders) and "memorycard" (console replay folders, best laps among them), newest first; the
// best-lap pages' filter, the 42-bit replay id that play lists keep, finding and removing a
// replay, and what the replay natives share (the date text, the licence-mode test, keeping a
// 64 x 64 picture).
//
// Nothing is cached: every call looks at the folders again. File-system errors never reach
// the caller: an unreadable folder or file contributes nothing. A console replay candidate is
// size-checked before it is read, so a file of 4 MiB or more is never read.
//
// Threads: main thread.

#include "game/menu/runtime.h"
#include "game/session/game_state.h"

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelv::menu {

class GameNatives;

// The paths of every saved replay, later last-write times first, equal times in descending
// byte order of the path; none for an empty saves folder.
std::vector<std::string> saved_replays(const std::string& saves_folder);
// The saved replays a card page of that mode shows: the two best-lap modes keep best-lap
// folders only, "MODE_LOAD_BESTLAP_REPLAY" only those whose "thumbnail" names the chosen
// course and car (the game state's best-lap course and car, else the race request's).
std::vector<std::string> replays_for(GameNatives& natives, const std::string& mode);
// A regular file of 4,096 to 4,194,303 bytes, a multiple of 64, that unscrambles as a replay.
bool is_own_replay(const std::string& path);
// A console replay folder's folder key (with the configuration's save-folder code), else the
// FNV-1a of the file name in 42 bits.
std::uint64_t replay_entry(const Runtime& runtime, const std::string& path);
// The first saved replay with that id; empty when none has it.
std::string replay_of(const Runtime& runtime, std::uint64_t id);
// Every id of the saved replays with its first path in listing order, from one listing.
std::unordered_map<std::uint64_t, std::string> replay_paths(const Runtime& runtime);
// Removes the replay's file and, for a console replay folder, its other three files and the
// folder when it is then empty; true when the replay's own file was removed.
bool remove_replay(const std::string& path);
// The local date "yy/mm/dd"; empty when the moment cannot be converted.
std::string day_text(std::time_t moment);
// The mode text begins "VXMODE_LICENSE".
bool license_mode(const std::string& mode);
// Exactly 16,384 bytes of 64 x 64 RGBA pixels (red in the low byte of each little-endian word)
// go into the game state's kept pictures under the key, replacing one there; answers the key,
// or the empty text (storing nothing) for any other size.
std::string keep_picture(GameState& state, const std::string& key, std::span<const std::uint8_t> pixels);

} // namespace kelv::menu

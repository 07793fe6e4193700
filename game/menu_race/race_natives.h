#pragma once

// The race natives around the quick-menu record and a race's data, the data logger natives
// and the race start's preparation of the record.
//
// "MQuickWork" (install_race_natives): a live view of the game state's current record (made
// with its defaults when there is none), holding only the Runtime: the 38 integer values
// read and written by name, the medal times as texts, the command, the labels and the rows
// in the forms the pages show. "MRaceData" (install_race_classes): an object for one race
// code whose members read the race's RACE row, its ALLOW_ENTRY row and race file at each
// call, with the static "MRaceData::available". Arguments of a wrong kind or missing ones
// take the documented defaults and give the empty answer (nil, "", 0 or an empty array); no
// native raises a script error. Rows and race files are read only as far as they hold.
//
// Threads: the Runtime's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Runtime;
struct RaceRequest;
class Database;

// One entrant of a race: its car label (of the label list its entry names) and paint (-1 for
// none).
struct RaceEntry {
    std::string car;
    std::int32_t paint = -1;
};

// Defines the class "MQuickWork" in the module.
void install_race_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);
void install_logger_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);
// Replaces the game state's quick-menu record with a fresh one and prepares it for the
// request's race mode: ghosts, the logger, the quick tune, A-Vex and B-Vex, the best time and
// the game state's pending course day. Without the Runtime's services only the steps that
// read no database run.
void start_quick_work(Runtime& runtime, RaceRequest& request);
// The entrants of the race file of a RACE label (no region prefixes), in file order: the
// entries that the file holds whole, at most as many as its count; empty when the label or
// its race file is missing or the file holds fewer than 8 bytes. The Forelap edition's file
// is read by its own name through the Runtime's reader and its list numbers are mapped to
// the full edition's.
std::vector<RaceEntry> race_entries(Database& database, const std::string& race);
// Defines the class "MRaceData" in the module, over the Runtime's services.
void install_race_classes(Runtime& runtime, const std::shared_ptr<script::Module>& module);

} // namespace kelv::menu

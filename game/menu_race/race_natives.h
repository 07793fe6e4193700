#pragma once

// The race natives, the data logger natives and the race's quick menu work.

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

// One entrant of a race: its car label and paint (-1 for none).
struct RaceEntry {
    std::string car;
    std::int32_t paint = -1;
};

void install_race_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);
void install_logger_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);
// Prepares the race's quick menu for a request and picks its project.
void start_quick_work(Runtime& runtime, RaceRequest& request);
// The race's entrants in order; empty when the race or its race file is missing.
std::vector<RaceEntry> race_entries(Database& database, const std::string& race);
// The race data classes.
void install_race_classes(Runtime& runtime, const std::shared_ptr<script::Module>& module);

} // namespace kelv::menu

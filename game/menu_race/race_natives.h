#pragma once

// The race natives, the data logger natives and the race's quick menu work.

#include <memory>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Runtime;
struct RaceRequest;

void install_race_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);
void install_logger_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);
// Prepares the race's quick menu for a request and picks its project.
void start_quick_work(Runtime& runtime, RaceRequest& request);

} // namespace kelv::menu

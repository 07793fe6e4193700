#include "game/menu_race/race_natives.h"

namespace kelv::menu {

// No race natives exist yet.
void install_race_natives(Runtime&, const std::shared_ptr<script::Module>&) {}
void install_logger_natives(Runtime&, const std::shared_ptr<script::Module>&) {}
void start_quick_work(Runtime&, RaceRequest&) {}

} // namespace kelv::menu

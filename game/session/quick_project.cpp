#include "game/session/quick_project.h"

namespace kelv::menu {

std::string quick_project(const std::string&) { return {}; }

} // namespace kelv::menu

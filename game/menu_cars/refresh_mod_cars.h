#pragma once

#include <string>
#include <vector>

namespace kelv::menu {

class Runtime;

// Re-syncs the menus' mod cars after the mod set changed; the names of the cars added. This
// form adds none.
std::vector<std::string> refresh_mod_cars(Runtime& runtime);

} // namespace kelv::menu

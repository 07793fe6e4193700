#pragma once

#include <string>

namespace kelv::menu {

// The in-race quick-menu project of a race mode; empty for modes without one (in this form,
// every mode).
std::string quick_project(const std::string& sequence);

} // namespace kelv::menu

#pragma once

// The quick-menu project that the race screen runs over a race of a mode (the race
// request's sequence).
//
// Threads: any; the table is built once behind a thread-safe first-use guard.

#include <string>

namespace kelv::menu {

// The project of the mode ("single_race" "quick-arcade", "license_race" "quick", eleven
// modes in all); empty for a mode without one.
std::string quick_project(const std::string& sequence);

} // namespace kelv::menu

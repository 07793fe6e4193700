#pragma once

// The labels under which the RACE table may hold a race that the menus name: the label
// itself, the region code (default "us") followed by it, and "jp" followed by it.
//
// Threads: pure.

#include <array>
#include <string>
#include <string_view>

namespace kelv::db {

std::array<std::string, 3> race_labels(std::string_view label, std::string_view region);

} // namespace kelv::db

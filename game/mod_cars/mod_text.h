#pragma once

// What the mod car and mod maker files share: a value's inline comment and the ASCII case.

#include <string>
#include <string_view>

namespace kelv::db {

// The value cut at the first ';' or '#' that follows a blank or a tab (a value that starts
// with '#' keeps it), then trimmed.
std::string_view mod_value(std::string_view value);

// ASCII capitals raised; every other byte unchanged.
std::string to_upper_ascii(std::string_view text);

} // namespace kelv::db

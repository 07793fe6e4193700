#pragma once

// What the mod car and mod maker files share: a value's inline comment and the ASCII case.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelv::db {

// The value cut at the first ';' or '#' that follows a blank or a tab (a value that starts
// with '#' keeps it), then trimmed.
std::string_view mod_value(std::string_view value);

// 1 to `most` characters, each a-z, 0-9 or _ (a car's label, a maker's key).
bool mod_name_ok(std::string_view text, std::size_t most);

// ASCII capitals raised; every other byte unchanged.
std::string to_upper_ascii(std::string_view text);

} // namespace kelv::db

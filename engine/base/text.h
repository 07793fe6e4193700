#pragma once

// ASCII-only text helpers: white space is the six bytes 0x20 and 0x09-0x0D, case is A to Z.
// No locale is consulted. All functions are pure and may run on any thread.

#include <string>
#include <string_view>
#include <vector>

namespace torv {

inline constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The view of text without its leading and trailing white space.
std::string_view trim(std::string_view text);

// The pieces between the separators: n separators give n + 1 pieces, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

// A copy with the ASCII capitals lowered; every other byte is copied unchanged.
std::string to_lower(std::string_view text);

} // namespace torv

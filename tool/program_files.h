#pragma once

// Line readers shared by the program table commands: host text files split into tokens,
// and numbers that read as 0 when they are not numbers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::tool {

// The lines of a host text file, each split at blanks and tabs; an unreadable file is empty.
std::vector<std::vector<std::string>> read_token_lines(const std::string& path);
// Unsigned, with or without a leading 0x; 0 for text that is not a number or does not fit.
std::uint32_t parse_hex(std::string_view text);
std::uint32_t parse_decimal(std::string_view text);

} // namespace kelv::tool

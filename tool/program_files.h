#pragma once

// Line readers shared by the program table commands: text files split into tokens line by
// line, and numbers that read as 0 when they are not numbers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvtool {

using TokenLine = std::vector<std::string_view>;

// Calls `line` for each line of the text with its tokens (split at blanks and tabs); the
// views point into the text.
void each_token_line(std::string_view text, const std::function<void(const TokenLine&)>& line);
// A host text file whole. Throws std::runtime_error "cannot read <path>" when it cannot be read.
std::string read_text_file(const std::string& path);
// Unsigned, with or without a leading 0x; 0 for text that is not a number or does not fit.
std::uint32_t parse_hex(std::string_view text);
std::uint32_t parse_decimal(std::string_view text);

} // namespace kelvtool

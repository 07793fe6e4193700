#pragma once

// Numbers in a place of a command's words. A word there that is not a number is a wrong form
// of the command: WordError, which the tool turns into the command's usage and status 2
// ("kelvtool state-hash: seconds must be a number, got "seconds=20"").

#include "tool/commands.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kelvtool {

class WordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole word as a finite decimal number (sign, fraction and exponent as strtod reads
// them); nothing for any other word, blanks around it included.
std::optional<double> read_number(std::string_view word);
// The whole word as an integer in `base` (0: decimal, 0x hexadecimal or leading-0 octal, as
// strtoll reads them), saturated to 64 bits; nothing for any other word.
std::optional<std::int64_t> read_whole(std::string_view word, int base = 10);

// The word read by read_number. Throws WordError "<name> must be a number, got "<word>"".
double number_of(std::string_view word, std::string_view name);
// args[at] read by number_of, or `fallback` when there is no such word.
double number_word(const Args& args, std::size_t at, std::string_view name, double fallback);
// args[at] read by read_whole, or `fallback` when there is no such word. Throws WordError
// "<name> must be a whole number, got "<word>"".
std::int64_t whole_word(const Args& args, std::size_t at, std::string_view name, std::int64_t fallback, int base = 10);
// whole_word saturated to int.
int int_word(const Args& args, std::size_t at, std::string_view name, int fallback, int base = 10);

} // namespace kelvtool

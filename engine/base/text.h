#pragma once

// ASCII-only text helpers: white space is the six bytes 0x20 and 0x09-0x0D, case is A to Z.
// No locale is consulted. All functions are pure and may run on any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

inline constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
inline constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The capital lowered; every other byte unchanged.
inline constexpr char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The view of text without its leading and trailing white space.
std::string_view trim(std::string_view text);

// The text on one line, as a person reads it: every run of spaces and other control bytes
// (0x00 to 0x1F, 0x7F) becomes one space, and none is left at either end.
std::string one_line(std::string_view text);

// The leading decimal integer: blanks skipped, an optional sign, the digits up to the first
// other byte; 0 without digits; saturated to the 32-bit range.
std::int32_t leading_int(std::string_view text);

// Appends the UTF-8 bytes of a code point (up to 0x10FFFF; higher bits are dropped).
void append_utf8(std::string& out, std::uint32_t code_point);

// The pieces between the separators: n separators give n + 1 pieces, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

// A copy with the ASCII capitals lowered; every other byte is copied unchanged.
std::string to_lower(std::string_view text);

// A device's name for messages: "unnamed device" when the name is empty, only white space,
// "?" or "unknown" (any case).
std::string device_label(std::string_view name);

// Two lower-case hexadecimal digits a byte, high nibble first.
std::string to_hex(std::span<const std::uint8_t> bytes);

// The decimal digits with "," between groups of three, the sign in front: "-1,234,567", "0".
std::string grouped_digits(std::int64_t value);

} // namespace torv

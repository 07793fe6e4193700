#pragma once

// Small text helpers shared by the binding, chord and device-tag code of this library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torv::binding_text {

// An optional minus sign and decimal digits filling the whole text, within 32 bits.
std::optional<std::int32_t> parse_int32(std::string_view text);

// The decimal floating-point number the text begins with; 0 when it begins with none or
// the number is not finite.
float leading_number(std::string_view text);

// The decimal floating-point number the text begins with, after leading blanks; nothing
// when none converts or when it is not finite ("nan", "inf").
std::optional<float> settings_number(std::string_view text);
// The settings number of a value kept within [low, high]; `fallback` when there is no value
// or it holds no number.
float settings_number_or(const std::optional<std::string>& value, float fallback, float low, float high);

// Two decimals, as printf's "%.2f" writes them, independent of the C locale.
std::string format_2f(float value);

// The float as printf's "%g" writes it, independent of the C locale.
std::string format_g(float value);

// Decodes "%XX" (two hex digits) into its byte when that byte is 0x20 or above; every
// other per cent sign stays as written.
std::string percent_decode(std::string_view text);

// Writes each byte found in `special` as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text, std::string_view special);

bool equals_lowered(std::string_view text, std::string_view lower);
bool starts_with_lowered(std::string_view text, std::string_view lower);

} // namespace torv::binding_text

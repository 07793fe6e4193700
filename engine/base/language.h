#pragma once

// The text languages that the discs carry. Each has a fixed number (saved and used by
// number elsewhere) and a two-letter code. All functions are pure.

#include <cstdint>
#include <optional>
#include <string_view>

namespace torv::text {

enum class Language : std::uint8_t {
    Japanese = 0,
    EnglishUs = 1,
    EnglishUk = 2,
    French = 3,
    German = 4,
    Italian = 5,
    Spanish = 6,
    Portuguese = 7,
    Korean = 8,
    ChineseSimplified = 9,
    ChineseTraditional = 10,
};

inline constexpr int kLanguageCount = 11;

// The two-letter codes and English names, in value order.
extern const char* const kCodes[kLanguageCount];
extern const char* const kNames[kLanguageCount];

// "JP", "US", "BR", "FR", "GR", "IT", "SP", "PT", "KR", "CN", "TW"; the value is taken
// modulo 11, so every value names one of them.
const char* language_code(Language language);
// "Japanese", "English (US)", ... with the value taken modulo 11 as for the code.
const char* language_name(Language language);

// The language whose code is exactly the text (case matters), or nothing.
std::optional<Language> language_from_code(std::string_view code);

} // namespace torv::text

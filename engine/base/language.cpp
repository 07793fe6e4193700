/*
 * Looks up language codes and names in two constant tables indexed by the enum's value, so the
 * order of both tables must match the enum.
 */
#include "engine/base/language.h"

namespace torv::text {

const char* const kCodes[kLanguageCount] = {"JP", "US", "BR", "FR", "GR", "IT", "SP", "PT", "KR", "CN", "TW"};
const char* const kNames[kLanguageCount] = {"Japanese",   "English (US)", "English (UK)",
                                            "French",     "German",       "Italian",
                                            "Spanish",    "Portuguese",   "Korean",
                                            "Chinese (Simplified)", "Chinese (Traditional)"};

// The modulo keeps the index inside the table: value 11 gives 11 % 11 = 0, hence "JP".
const char* language_code(Language language) { return kCodes[static_cast<unsigned>(language) % kLanguageCount]; }

const char* language_name(Language language) { return kNames[static_cast<unsigned>(language) % kLanguageCount]; }

std::optional<Language> language_from_code(std::string_view code) {
    // Position in the table equals the enum value, which makes the cast valid.
    for (int i = 0; i < kLanguageCount; ++i)
        if (code == kCodes[i]) return static_cast<Language>(i);
    return std::nullopt;
}

} // namespace torv::text

#include "engine/base/language.h"

namespace torv::text {
namespace {

constexpr const char* kCodes[kLanguageCount] = {"JP", "US", "BR", "FR", "GR", "IT",
                                                "SP", "PT", "KR", "CN", "TW"};

} // namespace

const char* language_code(Language language) {
    auto index = static_cast<unsigned>(language);
    return index < kLanguageCount ? kCodes[index] : "";
}

std::optional<Language> language_from_code(std::string_view code) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (code == kCodes[i]) return static_cast<Language>(i);
    return std::nullopt;
}

} // namespace torv::text

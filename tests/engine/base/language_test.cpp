#include "engine/base/language.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torv::text::Language;

TEST(Language, CodesAndNumbersMatchBothWays) {
    const char* codes[] = {"JP", "US", "BR", "FR", "GR", "IT", "SP", "PT", "KR", "CN", "TW"};
    for (int i = 0; i < torv::text::kLanguageCount; ++i) {
        auto language = static_cast<Language>(i);
        EXPECT_STREQ(torv::text::language_code(language), codes[i]);
        EXPECT_EQ(torv::text::language_from_code(codes[i]), language);
    }
    EXPECT_EQ(static_cast<int>(Language::ChineseTraditional), 10);
    EXPECT_STREQ(torv::text::language_code(static_cast<Language>(11)), "");
}

TEST(Language, OnlyExactCodesAreRecognised) {
    for (const char* text : {"", "us", "Us", "USA", "U", " US", "UK", "EN"})
        EXPECT_FALSE(torv::text::language_from_code(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(torv::text::language_from_code(std::string("US\0", 3)).has_value());
}

} // namespace

/*
 * Checks that language values, their two-letter codes and their names agree in both directions.
 */
#include "engine/base/language.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torv::text::Language;

TEST(Language, CodesAndNumbersMatchBothWays) {
    // The order is that of the enum, since the index is cast to a Language. The loop runs to
    // kLanguageCount, so a new language needs an entry here or the read goes past the array.
    const char* codes[] = {"JP", "US", "BR", "FR", "GR", "IT", "SP", "PT", "KR", "CN", "TW"};
    for (int i = 0; i < torv::text::kLanguageCount; ++i) {
        auto language = static_cast<Language>(i);
        EXPECT_STREQ(torv::text::language_code(language), codes[i]);
        EXPECT_EQ(torv::text::language_from_code(codes[i]), language);
    }
    EXPECT_EQ(static_cast<int>(Language::ChineseTraditional), 10);
    // Values past the eleven wrap around.
    EXPECT_STREQ(torv::text::language_code(static_cast<Language>(11)), "JP");
    // 13 - 11 = 2, the value of EnglishUk.
    EXPECT_STREQ(torv::text::language_name(static_cast<Language>(13)), "English (UK)");
}

TEST(Language, NamesFollowTheValues) {
    EXPECT_STREQ(torv::text::language_name(Language::Japanese), "Japanese");
    EXPECT_STREQ(torv::text::language_name(Language::EnglishUk), "English (UK)");
    EXPECT_STREQ(torv::text::language_name(Language::Portuguese), "Portuguese");
    EXPECT_STREQ(torv::text::language_name(Language::ChineseTraditional), "Chinese (Traditional)");
    EXPECT_EQ(torv::text::language_from_code("BR"), Language::EnglishUk);
}

TEST(Language, OnlyExactCodesAreRecognised) {
    for (const char* text : {"", "us", "Us", "USA", "U", " US", "UK", "EN"})
        EXPECT_FALSE(torv::text::language_from_code(text).has_value()) << '"' << text << '"';
    // The length 3 keeps the zero byte in the string; the code is compared in full, not up to that
    // byte.
    EXPECT_FALSE(torv::text::language_from_code(std::string("US\0", 3)).has_value());
}

} // namespace

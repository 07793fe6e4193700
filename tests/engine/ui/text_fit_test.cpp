// Text fitting with the embedded fonts, and the byte- and character-count helpers.

#include "engine/ui/ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::Ui;
using Lines = std::vector<std::string>;

TEST(ElideMiddle, KeepsTheHeadAndTheLongerTail) {
    struct Case {
        int n;
        const char* result;
    };
    // The count includes the three dots. For 7, four characters remain: one at the head, three at
    // the tail; for 9 it is two and four. Up to 3 only dots fit, zero and below give nothing, and
    // 10 or more leave the text whole.
    const Case cases[] = {{7, "a...hij"}, {3, "..."},       {2, ".."},        {0, ""},          {-4, ""},
                          {10, "abcdefghij"}, {11, "abcdefghij"}, {4, "...j"}, {9, "ab...ghij"}};
    for (const Case& c : cases) EXPECT_EQ(torv::elide_middle("abcdefghij", c.n), c.result) << c.n;
    // Characters, not bytes: five two-byte characters.
    EXPECT_EQ(torv::elide_middle("\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA0", 4), "...\xC3\xA0");
    EXPECT_EQ(torv::elide_middle("\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA0", 5), "\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA0");
}

// Words longer than the limit are cut, and a limit of 0 works as 1. Runs of spaces shrink to one,
// so "aa bb" fits exactly into 5. Text without words gives no lines at all.
TEST(WrapText, CutsBytesAtTheLimit) {
    EXPECT_EQ(torv::wrap_text("abcdefgh ij", 3), (Lines{"abc", "def", "gh", "ij"}));
    EXPECT_EQ(torv::wrap_text("ab cd", 0), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(torv::wrap_text("aa   bb cc", 5), (Lines{"aa bb", "cc"}));
    EXPECT_EQ(torv::wrap_text("abcdef", 3), (Lines{"abc", "def"}));
    EXPECT_EQ(torv::wrap_text("", 3), Lines{});
    EXPECT_EQ(torv::wrap_text("   ", -2), Lines{});
}

TEST(FitWithFonts, LinesAndElisionsStayWithinTheWidth) {
    const std::string text = "The quick brown fox jumps over the lazy dog; Pack my box with five dozen liquor jugs.";
    for (float width : {0.0f, 5.0f, 30.0f, 61.5f, 100.0f, 250.0f}) {
        const Lines lines = Ui::wrap(text, width);
        ASSERT_FALSE(lines.empty());
        std::string joined;
        for (const auto& line : lines) {
            // Every line fits, unless it is one character wider by itself.
            if (line.size() > 1) {
                EXPECT_LE(Ui::text_width(line, 1), width) << line;
            }
            joined += line;
        }
        // Wrapping drops the spaces at line breaks, so only the other characters are compared:
        // none may be lost, doubled or moved.
        std::string letters;
        for (char c : text)
            if (c != ' ') letters += c;
        std::string joined_letters;
        for (char c : joined)
            if (c != ' ') joined_letters += c;
        EXPECT_EQ(joined_letters, letters) << width;
        EXPECT_LE(Ui::text_width(Ui::elide(text, width), 1), width);
        // The dots are there even at width 0, so clip, unlike elide, is not held to the width
        // here.
        const std::string clipped = Ui::clip(text, width);
        EXPECT_EQ(clipped.substr(clipped.size() - 3), "...");
    }
    EXPECT_EQ(Ui::wrap("one two three", 1000), (Lines{"one two three"}));
    // The limit is measured with the font itself, which checks that a line exactly as wide as the
    // limit still fits.
    const float two = Ui::text_width("one two", 1);
    EXPECT_EQ(Ui::wrap("one  two   three", two), (Lines{"one two", "three"}));
}

} // namespace

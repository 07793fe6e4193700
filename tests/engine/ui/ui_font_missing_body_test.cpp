// A truncated body font: the kit falls back to SDL's debug font (8 units a byte), which
// also makes the widths of the text-fitting cases exact.

#include "engine/ui/font_data.h"
#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::Ui;

class MissingBody : public kelv::test::UiCanvas {
protected:
    static void SetUpTestSuite() {
        // Cut inside the table directory's records.
        torv::ui_font::replace_font_data(torv::FontFace::body,
                                         std::span<const std::uint8_t>(torv::font_data::kBody, 100));
        kelv::test::font_load_log();
    }
};

using Lines = std::vector<std::string>;

TEST_F(MissingBody, LoadingLogsTheFaceAndTheKitDrawsDebugText) {
    EXPECT_FALSE(torv::ui_font::available());
    EXPECT_TRUE(kelv::test::font_load_logged("UI font body could not be loaded; using the debug font"));
    EXPECT_FALSE(kelv::test::font_load_logged("UI font title could not be loaded; using the debug font"));
    EXPECT_TRUE(torv::ui_font::prompts_available());
    EXPECT_EQ(torv::ui_font::width(torv::FontFace::body, 11, "abc"), 0.0f);

    Ui ui(renderer);
    EXPECT_EQ(ui.fonts, nullptr);
    ui.text(10, 100, "H", torv::rgba(255, 255, 255));
    // The debug font's 8 by 8 cell.
    EXPECT_GT(lit(10, 100, 18, 108), 8);
    EXPECT_EQ(lit(18, 90, 640, 120) + lit(0, 90, 10, 120), 0);
    wipe();
    ui.text_big(10, 100, "H", 2, torv::rgba(255, 255, 255));
    EXPECT_GT(lit(10, 100, 26, 116), 30);
    EXPECT_EQ(lit(26, 90, 640, 130), 0);
}

TEST_F(MissingBody, WidthsCountBytes) {
    EXPECT_EQ(Ui::text_width("abc", 1), 24.0f);
    EXPECT_EQ(Ui::text_width("\xC3\xA9", 2), 32.0f);
    EXPECT_EQ(Ui::text_width("abc", -5), 24.0f);
    // Prompts are not installed without the body face: tokens expand to their names.
    Ui::set_prompts({});
    EXPECT_EQ(Ui::expand_prompts("{Cross}"), "Cross");
    EXPECT_EQ(Ui::text_width("{Cross}", 1), 40.0f);
}

TEST_F(MissingBody, WrapCollapsesSpacesAndBreaksBetweenWords) {
    // 8 units a byte: "aa bb" is 40 wide, "aa bb cc" 64.
    EXPECT_EQ(Ui::wrap("aa   bb  cc", 40), (Lines{"aa bb", "cc"}));
    EXPECT_EQ(Ui::wrap("", 40), Lines{});
    EXPECT_EQ(Ui::wrap("     ", 40), Lines{});
    EXPECT_EQ(Ui::wrap("a\tb\nc d", 100), (Lines{"a\tb\nc d"}));
}

TEST_F(MissingBody, WrapCutsAnOverlongWordAtCharacterBoundaries) {
    // A word of twelve two-byte characters (16 units each) in lines of 80 units.
    std::string word;
    for (int i = 0; i < 12; ++i) word += "\xC3\xA9";
    const Lines lines = Ui::wrap(word + " x", 80);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], word.substr(0, 10));
    EXPECT_EQ(lines[1], word.substr(10, 10));
    EXPECT_EQ(lines[2], word.substr(20) + " x"); // the last piece goes on with the next word
    // In lines of 64 units the rest fits alone but not with the next word.
    EXPECT_EQ(Ui::wrap(word + " x", 64), (Lines{word.substr(0, 8), word.substr(8, 8), word.substr(16), "x"}));
    // A width below one character gives one character a line.
    EXPECT_EQ(Ui::wrap("abc", 0), (Lines{"a", "b", "c"}));
    EXPECT_EQ(Ui::wrap("ab", -3), (Lines{"a", "b"}));
}

TEST_F(MissingBody, ElideAndClip) {
    EXPECT_EQ(Ui::elide("abcdefghij", 80), "abcdefghij");
    EXPECT_EQ(Ui::elide("abcdefghij", 56), "a...hij");
    EXPECT_EQ(Ui::elide("abcdefghij", 20), "..");
    EXPECT_EQ(Ui::elide("abcdefghij", 0), "");
    EXPECT_EQ(Ui::elide("abcdefghij", -1), "");
    for (float w = 0; w < 100; w += 3) EXPECT_LE(Ui::text_width(Ui::elide("abcdefghijkl", w), 1), w) << w;
    // Two letters, three spaces and four letters: five characters and the dots fit.
    EXPECT_EQ(Ui::clip("ab   cdef", 64), "ab...");
    EXPECT_EQ(Ui::clip("abcdef", 48), "abcdef");
    EXPECT_EQ(Ui::clip("abcdef", 40), "ab...");
    EXPECT_EQ(Ui::clip("abcdef", 0), "...");
    EXPECT_EQ(Ui::clip("abcdef", -10), "...");
}

TEST_F(MissingBody, FittingLongAndMalformedTexts) {
    const std::string big(1 << 20, 'x');
    EXPECT_EQ(Ui::elide(big, 80), "xx...xxxxx");
    EXPECT_EQ(Ui::clip(big, 80), "xxxxxxx...");
    const std::string spaced = std::string(1 << 19, 'y') + " " + std::string(1 << 19, 'z');
    const Lines lines = Ui::wrap(spaced, 4096);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_LE(line.size() * 8, 4096u);
    // Stray continuation bytes and cut sequences are kept, never split from their lead.
    const std::string bad = "\x80\x80" "ab\xC3" "cd\xE2\x82";
    std::string joined;
    for (const auto& line : Ui::wrap(bad, 8)) joined += line;
    EXPECT_EQ(joined, bad);
    // Stray bytes before the first character belong to the head, even a head of none.
    EXPECT_EQ(torv::elide_middle(bad, 4), "\x80\x80...\xE2\x82");
    EXPECT_EQ(Ui::elide(bad, 40), "...");
    EXPECT_EQ(Ui::elide(bad, 56), torv::elide_middle(bad, 4));
}

} // namespace

// Paint files and colour texts.
#include "engine/third_game_saves/custom_paints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::race::parse_custom_paint;
using torv::race::parse_rgb;
using torv::race::rgb_text;

// The error text starts out as "untouched" so that the last check can show that a successful parse
// leaves the caller's string alone.
TEST(CustomPaintFile, ReadsAColourUnderAModel) {
    std::string error = "untouched";
    const auto paint = parse_custom_paint("[livery]\nmodel = MyCar\ncolor = 1e3a8a\n", &error);
    ASSERT_TRUE(paint) << error;
    EXPECT_EQ(paint->model, "mycar");
    // The text gives red first, but the number keeps red in its lowest byte: 1E 3A 8A becomes
    // 0x8A3A1E.
    EXPECT_EQ(paint->rgb, 0x8A3A1Eu);
    // Without a name key the paint is named after its colour, written with '#' and in upper case
    // whatever the file used.
    EXPECT_EQ(paint->name, "#1E3A8A");
    // -1 stands for a file that gave no paint number; the registry picks one when the paint is
    // added.
    EXPECT_EQ(paint->paint, -1);
    EXPECT_TRUE(paint->has_colour);
    EXPECT_EQ(error, "untouched");
}

// The fields no key has set keep their defaults: an empty author, paint -1, no colour and rgb 0.
// Section names are matched by exact case, while key names are not.
TEST(CustomPaintFile, ReadsEachKey) {
    struct Case {
        const char* name;
        const char* text;
        std::string model, paint_name, author;
        int paint;
        bool coloured;
        std::uint32_t rgb;
    };
    // The columns after the text are model, name, author, paint, coloured and rgb. A semicolon
    // opens a comment only after a blank or tab, which is why "Red;Blue" survives whole. #102030
    // is expected as 0x302010 because red is the low byte. The colour "zz" would be refused if it
    // were read, so the rows holding it prove that keys outside [livery] are skipped.
    const std::vector<Case> cases = {
        {"a blank then a semicolon comment is dropped", "[livery]\nmodel=a\ncolour = #102030 ; dark\n", "a", "#102030", "", -1, true, 0x302010},
        {"a semicolon between letters stays", "[livery]\nmodel=a\ncolor=#102030\nname = Red;Blue\n", "a", "Red;Blue", "", -1, true, 0x302010},
        {"finish then paint: the later wins", "[livery]\nmodel=a\nfinish = 3\npaint = 5\n", "a", "", "", 5, false, 0},
        {"a paint number with a comment", "[livery]\nmodel=a\npaint = +7\t; over paint 7\n", "a", "", "", 7, false, 0},
        {"keys in any case", "[livery]\nMODEL=a\nColor=FFFFFF\nAuthor = me\n", "a", "#FFFFFF", "me", -1, true, 0xFFFFFF},
        {"two livery sections act as one", "[livery]\nmodel=a\n[other]\ncolor=zz\n[livery]\nname=N\n", "a", "N", "", -1, false, 0},
        {"keys before the header and under [Livery] are ignored", "color=zz\n[Livery]\npaint=999\n[livery]\nmodel=b\n", "b", "", "", -1, false, 0},
        {"mod: models keep their prefix, lowered", "[livery]\nmodel = MOD:My_Car\n", "mod:my_car", "", "", -1, false, 0},
        {"an unterminated last line", "[livery]\nmodel=abc", "abc", "", "", -1, false, 0},
    };
    for (const Case& c : cases) {
        // A fresh string for each case keeps an earlier message out of this case's failure output.
        std::string error;
        const auto paint = parse_custom_paint(c.text, &error);
        ASSERT_TRUE(paint) << c.name << ": " << error;
        EXPECT_EQ(paint->model, c.model) << c.name;
        EXPECT_EQ(paint->name, c.paint_name) << c.name;
        EXPECT_EQ(paint->author, c.author) << c.name;
        EXPECT_EQ(paint->paint, c.paint) << c.name;
        EXPECT_EQ(paint->has_colour, c.coloured) << c.name;
        EXPECT_EQ(paint->rgb, c.rgb) << c.name;
    }
}

// Messages are compared whole, since the mod loader shows them to the user after the file's path.
// One file yields one message even when several keys are bad: a bad colour is told before a bad
// paint number, and before a missing model.
TEST(CustomPaintFile, RefusesWithTheFirstProblem) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The message names the key "color" or "finish" even when the file wrote "colour" or "paint".
    // A semicolon directly after the digits belongs to the value and spoils it. A bare "mod:"
    // counts as a missing model, not as a bad name. The last row passes lengths 21 and 28 because
    // a string built from the literal alone would end at the zero byte and lose the "b".
    const std::vector<Case> cases = {
        {"[livery]\nmodel=a\ncolor = #1E3A8A; dark\n", "color: not #RRGGBB: #1E3A8A; dark"},
        {"[livery]\nmodel=a\ncolour = 12345\n", "color: not #RRGGBB: 12345"},
        {"[livery]\nmodel=a\ncolor = ##123456\n", "color: not #RRGGBB: ##123456"},
        {"[livery]\nmodel=a\ncolor =\n", "color: not #RRGGBB: "},
        {"[livery]\nmodel=a\npaint = 256\n", "finish: not a paint number: 256"},
        {"[livery]\nmodel=a\npaint = -1\n", "finish: not a paint number: -1"},
        {"[livery]\nmodel=a\nfinish = 0x10\n", "finish: not a paint number: 0x10"},
        {"[livery]\nmodel=a\npaint =\n", "finish: not a paint number: "},
        {"[livery]\nmodel=a\npaint = 99999999999999999999\n", "finish: not a paint number: 99999999999999999999"},
        {"[livery]\ncolor = red\n", "color: not #RRGGBB: red"}, // the colour before the missing model
        {"[livery]\ncolor = red\npaint = 300\n", "color: not #RRGGBB: red"},
        {"[livery]\nmodel = mod:\n", "[livery] model: missing"},
        {"[livery]\nmodel =\n", "[livery] model: missing"},
        {"model = a\ncolor = #000000\n", "[livery] model: missing"},
        {"", "[livery] model: missing"},
        {"[livery]\nmodel = my-car\n", "model: not a model name: my-car"},
        {"[livery]\nmodel = " + std::string(17, 'a') + "\n", "model: not a model name: " + std::string(17, 'a')},
        {"[livery]\nmodel = mod:" + std::string(41, 'a') + "\n", "model: not a model name: mod:" + std::string(41, 'a')},
        {"[livery]\nmodel = mod:a-b\n", "model: not a model name: mod:a-b"},
        {std::string("[livery]\nmodel = a\0b\n", 21), std::string("model: not a model name: a\0b", 28)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_custom_paint(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // A null error pointer is allowed, and the refusal is then told by the empty result alone.
    EXPECT_FALSE(parse_custom_paint("[livery]\n", nullptr)); // no error text wanted
}

// These are the upper limits, 16 characters for a plain model and 40 after "mod:", with the prefix
// not counted. The refusals above try 17 and 41, so both sides of each limit are held.
TEST(CustomPaintFile, AcceptsTheLongestModelNames) {
    EXPECT_TRUE(parse_custom_paint("[livery]\nmodel = " + std::string(16, 'z') + "\n", nullptr));
    EXPECT_TRUE(parse_custom_paint("[livery]\nmodel = mod:" + std::string(40, '_') + "\n", nullptr));
}

// Texts that are too long are shortened and not refused: 70 bytes go in and the first 64 remain.
TEST(CustomPaintFile, CutsNamesAndAuthorsTo64Bytes) {
    const std::string long_text(70, 'n');
    const auto paint = parse_custom_paint("[livery]\nmodel=a\nname=" + long_text + "\nauthor=" + long_text + "\n", nullptr);
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->name, std::string(64, 'n'));
    EXPECT_EQ(paint->author, std::string(64, 'n'));
}

TEST(CustomPaintFile, ReadsMegabytesWithoutASection) {
    std::string text(4 * 1024 * 1024, 'x');
    // A line break at every hundredth byte makes tens of thousands of short lines, none of them a
    // section header.
    for (std::size_t i = 100; i < text.size(); i += 100) text[i] = '\n';
    std::string error;
    EXPECT_FALSE(parse_custom_paint(text, &error));
    EXPECT_EQ(error, "[livery] model: missing");
    // The leading line break is needed: the text so far ends in an 'x', and without the break
    // "[livery]" would be the tail of that line and not a header.
    text += "\n[livery]\nmodel = big\n";
    EXPECT_TRUE(parse_custom_paint(text, &error));
}

TEST(ColourText, ParsesAndFormats) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> rgb;
    };
    // Blanks around the colour are dropped, but one after the '#' is refused. The '#' may be left
    // out, yet not doubled, and exactly six hex digits must remain.
    const std::vector<Case> cases = {
        {"#1E3A8A", 0x8A3A1Eu}, {"1e3a8a", 0x8A3A1Eu}, {"  #ffFF00\t", 0x00FFFFu}, {"", std::nullopt},
        {"#", std::nullopt},    {"#12345", std::nullopt}, {"#1234567", std::nullopt}, {"##123456", std::nullopt},
        {"#12345G", std::nullopt}, {"# 123456", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_rgb(c.text), c.rgb) << c.text;
    // The top byte, 0xAB here, is not part of the colour and leaves no trace in the text.
    EXPECT_EQ(rgb_text(0xAB8A3A1Eu), "#1E3A8A");
    // Formatting and parsing undo each other except for that top byte, hence the mask: 0x01020304
    // comes back as 0x020304.
    for (const std::uint32_t colour : {0u, 0xFFFFFFFFu, 0x01020304u, 0x00ABCDEFu})
        EXPECT_EQ(parse_rgb(rgb_text(colour)), colour & 0xFFFFFFu) << colour;
}

} // namespace

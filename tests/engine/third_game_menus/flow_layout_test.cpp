/*
 * Table-driven tests of three layout pieces that work on plain values, with no renderer: the
 * marquee and typewriter state of a text at a given frame, the offsets and scroll shift of a row
 * or column, and one easing step. Each table row holds inputs and expected results, and a loop
 * feeds them to the function. Results come back as the return value or through references that the
 * test fills beforehand. The failure messages print the inputs, so a broken row can be told apart.
 */
#include "engine/third_game_menus/flow_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace torv::menu::flow;
using torv::menu::Element;
using torv::menu::ElementDraw;

// The format bits choose the effect: in the tables 0x10 runs the marquee and 0x20 the typewriter.
// The font name may carry a percentage scale, as in sw_16*50.
Element text_element(float w, std::uint16_t format, const std::string& text, const std::string& font = "sw_16") {
    Element e;
    e.width = w;
    e.text_block = Element::TextBlock{};
    e.text_block->value1 = format;
    e.text_block->text = text;
    e.text_block->name = font;
    return e;
}

TEST(TextEffects, MarqueeAndTypewriter) {
    struct Case {
        float w;
        std::uint16_t format;
        std::string text, font;
        std::uint32_t frames;
        float dx;
        bool clip;
        int visible;
    };
    const std::string ten(10, 'x');
    const Case cases[] = {
        // 100 wide, 10 bytes at size 16: period 180, 100 / 240 units a frame.
        {100, 0x10, ten, "sw_16", 0, 100, true, -1},
        {100, 0x10, ten, "sw_16", 240, 0, true, -1},
        {100, 0x10, ten, "sw_16", 432, 100, true, -1},
        {100, 0x10, ten, "sw_16", 120, 50, true, -1},
        // Half the scale halves the text's part of the period (140): 480 frames is 200, 60 past it.
        {100, 0x10, ten, "sw_16*50", 480, 40, true, -1},
        // No period: the text stays at the right edge.
        {0, 0x10, "", "sw_16", 99, 0, true, -1},
        {-50, 0x10, "ab", "sw_16", 7, -50, true, -1},
        // Typewriter over A, a two-byte character, B.
        {100, 0x20, "\x41\x82\xA0\x42", "sw_16", 0, 0, false, 0},
        {100, 0x20, "\x41\x82\xA0\x42", "sw_16", 1, 0, false, 1},
        {100, 0x20, "\x41\x82\xA0\x42", "sw_16", 2, 0, false, 3},
        {100, 0x20, "\x41\x82\xA0\x42", "sw_16", 3, 0, false, 4},
        {100, 0x20, "\x41\x82\xA0\x42", "sw_16", 90, 0, false, 4},
        // A lead byte at the end counts as one byte.
        {100, 0x20, "A\x82", "sw_16", 5, 0, false, 2},
        {100, 0x20, "", "sw_16", 5, 0, false, 0},
        // Never past 255 characters.
        {100, 0x20, std::string(300, 'a'), "sw_16", 1000, 0, false, 255},
        // Both effects together.
        {100, 0x30, ten, "sw_16", 240, 0, true, 10},
        // Neither bit: nothing changes.
        {100, 0x0F, ten, "sw_16", 240, 0, false, -1},
    };
    for (const Case& c : cases) {
        ElementDraw d;
        text_effects(d, text_element(c.w, c.format, c.text, c.font), c.frames);
        EXPECT_NEAR(d.text_dx, c.dx, 1e-3) << c.format << " " << c.frames << " " << c.font;
        EXPECT_EQ(d.clip_text, c.clip) << c.format << " " << c.frames;
        EXPECT_EQ(d.visible_bytes, c.visible) << c.format << " " << c.frames;
    }
    // Without a text block the draw state must keep its defaults: offset 0, and -1 for no limit on
    // the visible bytes.
    ElementDraw untouched;
    Element bare;
    bare.width = 100;
    text_effects(untouched, bare, 100);
    EXPECT_EQ(untouched.text_dx, 0);
    EXPECT_EQ(untouched.visible_bytes, -1);
}

TEST(ListLayout, ShiftsKeepTheFocusInView) {
    struct Case {
        bool row;
        std::vector<float> sizes;
        float focus, extent;
        std::vector<float> offsets;
        float total, shift;
    };
    // Items lie 4 apart, so three of 100 start at 0, 104 and 208 and end at 308. In an extent of
    // 250, -58 brings that end to the edge, while item 1 (104 to 204) already fits unshifted. Item
    // 2 of five has its centre at 258, and -133 moves it to 125, the middle. A short row is
    // centred, (200 - 104) / 2 = 48, but a short column stays at 0.
    const std::vector<float> three{100, 100, 100};
    const std::vector<float> five{100, 100, 100, 100, 100};
    const std::vector<float> five_offsets{0, 104, 208, 312, 416};
    const Case cases[] = {
        {true, three, 0, 250, {0, 104, 208}, 308, 0},
        {true, three, 1, 250, {0, 104, 208}, 308, 0},
        {true, three, 2, 250, {0, 104, 208}, 308, -58},
        {true, three, 1.5f, 250, {0, 104, 208}, 308, -58},
        {false, three, 2, 250, {0, 104, 208}, 308, -58},
        {true, five, 2, 250, five_offsets, 516, -133},
        {true, {50, 50}, 0, 200, {0, 54}, 104, 48},
        {false, {50, 50}, 1, 200, {0, 54}, 104, 0},
        // Focus outside the list clamps to its ends.
        {true, five, -3, 250, five_offsets, 516, 0},
        {true, five, 40, 250, five_offsets, 516, -266},
        {true, five, std::numeric_limits<float>::quiet_NaN(), 250, five_offsets, 516, 0},
        {true, {}, 3, 100, {}, 0, 0},
        {true, {0}, 0, -10, {0}, 0, -5},
    };
    for (const Case& c : cases) {
        // Stale entries and a total of -1 show that the call replaces old contents, even for an
        // empty list.
        std::vector<float> offsets{9, 9, 9, 9, 9, 9};
        float total = -1;
        const float shift = c.row ? row_layout(c.sizes, c.focus, c.extent, offsets, total)
                                  : column_layout(c.sizes, c.focus, c.extent, offsets, total);
        EXPECT_EQ(offsets, c.offsets) << c.sizes.size() << " " << c.focus;
        EXPECT_FLOAT_EQ(total, c.total) << c.sizes.size() << " " << c.focus;
        EXPECT_FLOAT_EQ(shift, c.shift) << c.sizes.size() << " " << c.focus << " " << c.row;
    }
}

TEST(EaseScroll, ClosesThirtyPercent) {
    EXPECT_FLOAT_EQ(ease_scroll(0, 10), 3);
    EXPECT_FLOAT_EQ(ease_scroll(10, 10), 10);
    EXPECT_FLOAT_EQ(ease_scroll(10, 0), 7);
    // Compared to the last bit, where EXPECT_FLOAT_EQ would let 4 ULPs pass: the distance 1 times
    // 0.3f, added to the start 1.
    EXPECT_EQ(ease_scroll(1.0f, 2.0f), std::fma(1.0f, 0.3f, 1.0f));
}

} // namespace

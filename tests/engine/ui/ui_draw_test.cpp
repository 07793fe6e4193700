// The drawing kit on SDL's software renderer over a surface, one pixel per unit.

#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <string>
#include <vector>

namespace {

using kelv::test::Pixel;
using kelv::test::pixel;
using torv::Color;
using torv::Ui;
using torv::UiRect;
namespace colors = torv::colors;

constexpr Color kWhite = torv::rgba(255, 255, 255);

class UiDraw : public kelv::test::UiCanvas {
protected:
    // Pixels row by row, with x1 and y1 left out, so two grabs of the same area can be compared as
    // a whole.
    std::vector<Pixel> grab(int x0, int y0, int x1, int y1) {
        std::vector<Pixel> out;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) out.push_back(at(x, y));
        return out;
    }
};

TEST(UiColor, RedIsTheLowestByte) {
    // Each argument fills one byte from the bottom up: 1 is red in the lowest byte and 4 is alpha
    // in the highest. Code that takes a colour apart by shifting depends on this order.
    EXPECT_EQ(torv::rgba(1, 2, 3, 4), 0x04030201u);
    EXPECT_EQ(colors::kAccent, 0xFF28C4FFu);
}

TEST(UiRectTest, PointTestsAreHalfOpen) {
    const UiRect r{10, 20, 30, 40};
    // The rectangle spans x 10 to 40 and y 20 to 60. The left and top edges belong to it, the
    // right and bottom ones do not, so a point on the border of two adjoining rectangles hits just
    // one.
    EXPECT_TRUE(r.contains(10, 20));
    EXPECT_TRUE(r.contains(39.99f, 59.99f));
    EXPECT_FALSE(r.contains(40, 30));
    EXPECT_FALSE(r.contains(20, 60));
}

TEST_F(UiDraw, ClearFillsTheBackground) {
    Ui ui(renderer);
    ui.clear();
    EXPECT_EQ(at(0, 0), (Pixel{14, 15, 20, 255}));
    EXPECT_EQ(at(639, 359), (Pixel{14, 15, 20, 255}));
}

TEST_F(UiDraw, RoundRectanglesClampTheirRadiusAndTinyRadiiAreSquare) {
    Ui ui(renderer);
    // The radius is limited to half the shorter side: 50 becomes 10 / 2 = 5.
    ui.fill_round(100, 100, 20, 10, 50, kWhite); // a capsule of radius 5
    EXPECT_EQ(at(110, 105), pixel(kWhite));
    EXPECT_EQ(at(100, 105), pixel(kWhite)); // the round end reaches the left edge at mid height
    for (auto [x, y] : {std::pair{100, 100}, {119, 100}, {100, 109}, {119, 109}})
        EXPECT_EQ(at(x, y).r, 0) << x << ", " << y; // corners are cut
    // Between a capsule's area (178.5) and the rectangle's (200).
    EXPECT_GT(lit(95, 95, 125, 115), 160);
    // Four corners of radius 5 remove (4 - pi) * 25, about 21.5, from 200. The bounds are loose
    // because partly covered edge pixels make the count inexact.
    EXPECT_LT(lit(95, 95, 125, 115), 196);

    // A radius this small is treated as none: all 20 * 10 = 200 pixels are lit, corners included.
    ui.fill_round(200, 100, 20, 10, 0.005f, kWhite);
    EXPECT_EQ(at(200, 100), pixel(kWhite));
    EXPECT_EQ(at(219, 109), pixel(kWhite));
    EXPECT_EQ(lit(195, 95, 225, 115), 200);

    // Zero width and negative height must draw nothing at all.
    ui.fill_round(300, 100, 0, 10, 2, kWhite);
    ui.fill_round(300, 100, 10, -1, 2, kWhite);
    EXPECT_EQ(lit(290, 90, 320, 120), 0);
}

TEST_F(UiDraw, FrameRoundDrawsAnInwardRingAndNothingWhenTooThick) {
    Ui ui(renderer);
    // Two sides of thickness 5 use up the whole height of 10, which leaves no inside, so no ring
    // is drawn.
    ui.frame_round(100, 100, 40, 10, 2, 5, kWhite);
    EXPECT_EQ(lit(90, 90, 150, 120), 0);
    // Radius 0 and thickness 3: the left side covers x 100 to 103 and the right side 137 to 140,
    // all within the given rectangle.
    ui.frame_round(100, 100, 40, 30, 0, 3, kWhite);
    EXPECT_EQ(at(101, 115), pixel(kWhite));
    EXPECT_EQ(at(120, 101), pixel(kWhite));
    EXPECT_EQ(at(120, 115).r, 0); // the inside stays empty
    EXPECT_EQ(at(99, 115).r, 0);  // nothing outside
    EXPECT_EQ(at(140, 115).r, 0);
}

TEST_F(UiDraw, FillCircleIsARoundSquare) {
    Ui ui(renderer);
    ui.fill_circle(50, 50, 10, kWhite);
    EXPECT_EQ(at(50, 50), pixel(kWhite));
    EXPECT_EQ(at(41, 50), pixel(kWhite));
    // Nearly 9 units from the centre on both axes is about 12 along the diagonal, outside the
    // radius of 10, although the same x at mid height is inside.
    EXPECT_EQ(at(41, 41).r, 0);
}

TEST_F(UiDraw, Scrollbars) {
    Ui ui(renderer);
    // Content that fits (within half a unit) draws nothing.
    ui.scrollbar({100, 50, 10, 100}, 100.5f, 0);
    EXPECT_EQ(lit(90, 40, 120, 160), 0);
    // Very long content: the thumb is still 12 units, at the top for offset 0 ...
    ui.scrollbar({100, 50, 10, 100}, 100000, 0);
    // In proportion the thumb would be 100 * 100 / 100000 = 0.1 units. The minimum of 12 makes it
    // cover y 50 to 62, so 55 is thumb and 66 is track.
    EXPECT_EQ(at(108, 55), pixel(colors::kOutline));
    EXPECT_EQ(at(108, 66), pixel(colors::kPanel));
    EXPECT_EQ(at(106, 100).r, 0); // 3 units wide at the right edge
    // ... and at the bottom when scrolled past the end.
    wipe();
    ui.scrollbar({100, 50, 10, 100}, 100000, 1e9f);
    // The huge offset is clamped, so the thumb stops at y 138 to 150 and does not leave the track.
    EXPECT_EQ(at(108, 145), pixel(colors::kOutline));
    EXPECT_EQ(at(108, 130), pixel(colors::kPanel));
    // Half way through content twice the view: a thumb of 50 from y 75.
    wipe();
    ui.scrollbar({100, 50, 10, 100}, 200, 50);
    // The thumb is 100 * 100 / 200 = 50 long. Offset 50 is half of the largest offset, 100, so it
    // moves half of the free 50: from y 50 to 75, ending at 125.
    EXPECT_EQ(at(108, 73), pixel(colors::kPanel));
    EXPECT_EQ(at(108, 77), pixel(colors::kOutline));
    EXPECT_EQ(at(108, 123), pixel(colors::kOutline));
    EXPECT_EQ(at(108, 127), pixel(colors::kPanel));
}

TEST(UiList, ListWindowKeepsTheSelectionInView) {
    struct Case {
        int count, selected, visible, first;
    };
    // The results fit a selection kept near the middle and then clamped to the list: for 10 rows,
    // 5 selected and 5 visible, 5 - 5 / 2 = 3. With row 9 selected and 4 visible, 7 is cut to 10 -
    // 4 = 6, and a list shorter than the view starts at 0.
    const Case cases[] = {{10, 0, 4, 0}, {10, 9, 4, 6}, {3, 2, 4, 0}, {10, 5, 5, 3}, {10, 1, 5, 0}, {4, 3, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Ui::list_window(c.count, c.selected, c.visible), c.first)
            << c.count << " " << c.selected << " " << c.visible;
}

TEST_F(UiDraw, TextWidthsUseTheBodyAndTitleFaces) {
    EXPECT_FLOAT_EQ(Ui::text_width("abc", 1), torv::ui_font::width(torv::FontFace::body, 11, "abc"));
    EXPECT_FLOAT_EQ(Ui::text_width("abc", 0), Ui::text_width("abc", 1));
    // The cap height at size 1 turns a wanted capital height into a font size: at scale 2,
    // capitals are 2 * 7 = 14 units tall, so the size is 14 / c. Scale 0 is measured as scale 1.
    const float c = torv::ui_font::cap_height(torv::FontFace::title, 1);
    EXPECT_FLOAT_EQ(Ui::text_width("abc", 2), torv::ui_font::width(torv::FontFace::title, 14 / c, "abc"));
}

TEST_F(UiDraw, TextSitsInItsLineBox) {
    Ui ui(renderer);
    // Fatal, because without fonts the pixel counts below would say nothing about the layout.
    ASSERT_NE(ui.fonts, nullptr);
    ui.text(10, 100, "HH", kWhite);
    // Capitals are centred in the 8-unit box, about 7.7 units tall.
    EXPECT_GT(lit(10, 100, 30, 108), 30);
    EXPECT_EQ(lit(0, 0, 640, 98), 0);
    EXPECT_EQ(lit(0, 110, 640, 360), 0);
    // Right-aligned text ends at x.
    wipe();
    ui.text_right(200, 100, "HH", kWhite);
    EXPECT_GT(lit(180, 100, 200, 108), 30);
    EXPECT_EQ(lit(201, 90, 640, 120), 0);
}

TEST_F(UiDraw, TextBigAtScaleOneIsText) {
    Ui ui(renderer);
    ui.text(10, 100, "Big Ag", kWhite);
    // The area reaches below the line box so that the descender of the g is compared as well.
    const auto plain = grab(0, 90, 80, 115);
    wipe();
    ui.text_big(10, 100, "Big Ag", 1, kWhite);
    EXPECT_EQ(grab(0, 90, 80, 115), plain);
    wipe();
    ui.text_big(10, 100, "H", 3, kWhite); // capitals 21 units tall, centred in 24
    EXPECT_GT(lit(10, 101, 30, 123), 100);
    EXPECT_EQ(lit(0, 0, 640, 100), 0);
}

TEST_F(UiDraw, MonospacedTextUsesCellsOfSeven) {
    Ui ui(renderer);
    // Each character takes 7 units whatever its own width: the cells are 10 to 17, 17 to 24 and 24
    // to 31. Columns of changing digits therefore stay in line.
    ui.text_mono(10, 100, "1 1", kWhite);
    EXPECT_GT(lit(10, 100, 17, 108), 3);
    EXPECT_EQ(lit(17, 95, 24, 110), 0); // the space cell
    EXPECT_GT(lit(24, 100, 31, 108), 3);
}

TEST_F(UiDraw, PrimaryActiveButtonHasTheDarkLabelAndNoOutlineUnlessFocused) {
    Ui ui(renderer);
    const UiRect r{100, 100, 80, 20};
    ui.button(r, "OK", false, true, true);
    const Pixel fill{200, 150, 20, 255};
    EXPECT_EQ(at(105, 110), fill);
    EXPECT_EQ(at(100, 110), fill);    // no outline on the edge
    EXPECT_EQ(at(98, 110).r, 0);      // nor around it
    // The fill's red is 200, so a red below 120 near the button's centre can only come from the
    // label.
    int dark = 0;
    for (int y = 104; y < 116; ++y)
        for (int x = 130; x < 150; ++x)
            if (at(x, y).r < 120) ++dark;
    EXPECT_GT(dark, 5) << "the label is dark";
    wipe();
    ui.button(r, "OK", true, true, true);
    EXPECT_EQ(at(98, 110), pixel(colors::kText)); // the focus ring, 2 units out
    wipe();
    ui.button(r, "OK", false, false, false);
    EXPECT_EQ(at(100, 110), pixel(colors::kOutline));
    EXPECT_EQ(at(105, 110), pixel(colors::kPanel));
    wipe();
    ui.button(r, "OK", true, false, false);
    EXPECT_EQ(at(100, 110), pixel(colors::kAccent));
    EXPECT_EQ(at(105, 110), pixel(colors::kHighlight));
    // The pointer highlights only once the kit knows it.
    wipe();
    // The position (120, 110) is inside the button, and the button is not focused, so the
    // highlight can only come from the pointer.
    ui.pointer_known = true;
    ui.pointer_x = 120;
    ui.pointer_y = 110;
    ui.button(r, "OK", false, false, false);
    EXPECT_EQ(at(105, 110), pixel(colors::kHighlight));
}

TEST_F(UiDraw, HeaderDropsTheNoteWhenTheTitleLeavesNoRoom) {
    Ui ui(renderer);
    ui.header("Title", "Note");
    EXPECT_GT(lit(560, 4, 632, 16), 0);
    // A title that leaves 16 units or less for the note: the note's place stays empty.
    std::string title;
    while (Ui::text_width(title, 1) < 593) title += 'i';
    // The loop stops at the first width of 593 or more; this confirms that the last letter did not
    // carry the title past 600, so the case tested stays a title that nearly fills the line.
    ASSERT_LT(Ui::text_width(title, 1), 600);
    wipe();
    ui.header(title, "Note");
    for (int x = 612; x < 640; ++x) EXPECT_EQ(at(x, 10), pixel(colors::kPanel)) << x;
}

TEST_F(UiDraw, HugeAndMalformedTextsDraw) {
    Ui ui(renderer);
    std::string big;
    const char* pieces[] = {"ab", "\xC3", "\x80\x80", "\xE2\x82", "\xF0\x9F\x98\x80", "\xC0\xAF", "{", "}", "{Cross"};
    // Joined end to end, the pieces also form new sequences with their neighbours, and the text
    // ends up at 1 MiB or a few bytes over. The 4096-byte cuts below may fall inside a character
    // too.
    for (std::size_t i = 0; big.size() < (1u << 20); ++i) big += pieces[i % std::size(pieces)];
    ui.text(10, 100, big, kWhite);
    ui.text_mono(10, 120, big.substr(0, 4096), kWhite);
    ui.text_big(10, 140, big.substr(0, 4096), 2, kWhite);
    EXPECT_GT(lit(10, 100, 640, 108), 100);
    EXPECT_GT(Ui::text_width(big, 1), 10000.0f);
}

TEST_F(UiDraw, BarsTagsTabsTogglesAndSliders) {
    Ui ui(renderer);
    ui.bar(10, 10, 100, 10, 0.5f, colors::kGood);
    // Half of 100 fills x 10 to 60, so 30 shows the fill and 80 the empty part.
    EXPECT_EQ(at(30, 15), pixel(colors::kGood));
    EXPECT_EQ(at(80, 15), pixel(colors::kPanel));
    EXPECT_EQ(at(10, 10), pixel(colors::kHighlight));
    const float gw = ui.tag(10, 50, "tag", colors::kBad);
    // The returned width is rounded up to a whole unit before the padding is added, so a row of
    // tags or tabs can be placed by adding up these results.
    EXPECT_FLOAT_EQ(gw, std::ceil(Ui::text_width("tag", 1)) + 6);
    EXPECT_EQ(at(10, 50), pixel(colors::kBad)); // the outline starts 2 above y
    const float tw = ui.tab(10, 80, 20, "Tab", true, false);
    EXPECT_FLOAT_EQ(tw, std::ceil(Ui::text_width("Tab", 1)) + 16);
    EXPECT_EQ(at(static_cast<int>(10 + tw / 2), 98), pixel(colors::kAccent)); // the underline
    ui.toggle_pill(10, 130, true, true);
    EXPECT_EQ(at(13, 130), pixel(torv::rgba(46, 140, 78)));
    ui.slider(10, 170, 100, 0.25f, false, true);
    EXPECT_EQ(at(15, 170), pixel(torv::rgba(170, 150, 90)));
    EXPECT_EQ(at(80, 170), pixel(torv::rgba(40, 43, 54)));
    // The knob's centre is at 10 + 0.25 * 100 = 35. The track has the active colour before it, at
    // 15, and the plain one after it, at 80.
    EXPECT_EQ(at(35, 170), pixel(colors::kText)); // the knob
}

} // namespace

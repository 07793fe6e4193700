// The race HUD's resources and primitives over a synthetic volume (FT01 fonts, gpb packs of
// flat-colour pictures, RT03 race texts) and a program image with places, drawn on SDL's
// software renderer and read back.

#include "game/race/hud/race_hud.h"

#include "engine/base/volume.h"
#include "engine/gs/tex1.h"
#include "engine/vfs/vfs.h"
#include "game/display/game_area.h"
#include "game/formats/read_fonts.h"
#include "tests/game/race/hud/race_hud_fixture.h"
#include "tests/support/format_error.h"
#include "tests/support/game_volume.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/memory_reader.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/text_table_builder.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelv::RaceHud;
using kelv::race::DisplayRect;
using kelv::test::FakeProgram;
using kelv::test::GameFile;
using kelv::test::hud_disc;
using kelv::test::usual_hud_files;
namespace hud = kelv::hud;

// Each test builds a synthetic disc, hands it to a RaceHud through sources(), draws on the
// software surface and reads pixels back. The shrink, push, lift and game area width are set
// through free functions and a global rather than on the HUD, so they outlive the RaceHud that
// drew with them and have to be put back around each test.
class RaceHudCanvas : public kelv::test::UiCanvas {
protected:
    void SetUp() override {
        UiCanvas::SetUp();
        // Without these resets the 400-wide window or the half-size shrink that one test sets
        // would move the expected pixels of the next.
        hud::reset_canvas_state();
        kelv::race::reset_display_adjustments();
        kelv::game_area::g_width = 640;
    }
    void TearDown() override {
        hud::reset_canvas_state();
        kelv::game_area::g_width = 640;
        UiCanvas::TearDown();
    }

    // Also forgets what building the disc logged.
    RaceHud::Sources sources(const kelv::test::HudDisc& d, const std::string& country = "GB") {
        // Tests compare the exact number of logged lines, so the count has to start at the HUD's
        // own construction.
        logged.clear();
        RaceHud::Sources s;
        s.renderer = renderer;
        // This is a plain pointer into the disc, so the HudDisc has to outlive the HUD's use of
        // it; the tests declare the disc before the HUD, which makes it the later one to be
        // destroyed.
        s.vfs = d.vfs.get();
        s.program = kelv::test::program_with_places();
        s.country = country;
        return s;
    }

    // The box of pixels brighter than 64 in any channel.
    struct Box {
        // The box starts inside out, so the first lit pixel sets all four edges through min and
        // max. If nothing is lit it stays that way and w() is -1 - 1048576 + 1, a large negative
        // number that no size check here accepts.
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        // Both corners are inside the box, hence the 1: columns 80 to 559 make 480.
        int w() const { return x1 - x0 + 1; }
        int h() const { return y1 - y0 + 1; }
    };
    Box lit_box() {
        Box b;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const auto p = at(x, y);
                // The comparison is strict, so a channel of exactly 64 counts as dark. A picture
                // has to be drawn brighter than a quarter for its box to be measured.
                if (p.r > 64 || p.g > 64 || p.b > 64) {
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                }
            }
        return b;
    }
};

// The usual files have a pack for "US" alone, so "GB" ends up there. Asking for "US" afterwards
// names the folder already in use, and the unchanged texture pointer shows that the pictures were
// not built again.
TEST_F(RaceHudCanvas, ALanguageFolderWithoutAPackFallsBackToUs) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d, "GB"), {});
    EXPECT_TRUE(h.ready());
    EXPECT_TRUE(h.split_ready());
    EXPECT_EQ(h.pack_folder(), "US");
    SDL_Texture* red = h.picture("red").texture;
    ASSERT_NE(red, nullptr);
    h.set_language(d.vfs.get(), "US");
    EXPECT_EQ(h.picture("red").texture, red);
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(RaceHudCanvas, ALanguageWithoutAPackKeepsPicturesAndTexts) {
    std::vector<GameFile> files = usual_hud_files();
    files.push_back(
        {"rtext/raceJP.rt2", kelv::test::text_of(kelv::test::text_table({{"RaceDisplay", {{"Tool Tip1", "jp"}}}}))});
    // The JP folder exists but holds no display.gpb, so the folder by itself does not count as a
    // pack. The JP texts are on the disc as well, yet "race tip" stays: pictures and texts change
    // language together or not at all.
    files.push_back({"race_display/vx4/JP/other.gpb", "gpb2"});
    const kelv::test::HudDisc d = hud_disc(files);
    RaceHud h(sources(d, "US"), {});
    SDL_Texture* red = h.picture("red").texture;
    h.set_language(d.vfs.get(), "JP");
    EXPECT_EQ(h.pack_folder(), "US");
    EXPECT_EQ(h.word("Tool Tip1"), "race tip");
    EXPECT_EQ(h.picture("red").texture, red);
}

TEST_F(RaceHudCanvas, ALanguageWithAPackReplacesPicturesAndTexts) {
    std::vector<GameFile> files = usual_hud_files();
    files.push_back(
        {"race_display/vx4/JP/display.gpb",
         kelv::test::text_of(kelv::test::gpb_pack({{"image/red.png", kelv::test::flat_picture(0x80FF0000)}}, 1))});
    files.push_back(
        {"rtext/raceJP.rt2", kelv::test::text_of(kelv::test::text_table({{"RaceDisplay", {{"Tool Tip1", "jp"}}}}))});
    const kelv::test::HudDisc d = hud_disc(files);
    RaceHud h(sources(d, "US"), {});
    // Looking "red" up before the switch puts the US picture in the HUD's cache. The blue pixel
    // below then proves that the switch drops cached pictures too.
    h.picture("red");
    h.set_language(d.vfs.get(), "JP");
    EXPECT_EQ(h.pack_folder(), "JP");
    EXPECT_EQ(h.word("Tool Tip1"), "jp");
    // The JP pack's "red" is blue; "green" it lacks.
    h.draw_picture(h.picture("red"), {0, 0, 640, 480}, 0x80808080, 1, 1, false);
    EXPECT_EQ(at(320, 180), (kelv::test::Pixel{0, 0, 255, 255}));
    // There is no fallback per picture: once the JP pack is loaded, a name it lacks is not taken
    // from the US pack.
    EXPECT_EQ(h.picture("green").texture, nullptr);
}

// "Tool Tip1" stands in both sections, and "Aaa" comes first in the table, so the result shows
// that RaceDisplay wins by name and not by position. Other sections are searched next, and a key
// found nowhere comes back as the word itself.
TEST_F(RaceHudCanvas, WordsComeFromTheRaceDisplaySectionFirst) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    EXPECT_EQ(h.word("Tool Tip1"), "race tip");
    EXPECT_EQ(h.word("Only"), "only in Aaa");
    EXPECT_EQ(h.word("Missing key"), "Missing key");
}

TEST_F(RaceHudCanvas, WithoutTextsAWordIsItsKey) {
    std::vector<GameFile> files = usual_hud_files();
    // This relies on the texts being the last of the usual files. Their replacement is a bare
    // four-byte tag with no table behind it.
    files.pop_back();
    files.push_back({"rtext/raceUS.rt2", "RT03"});
    const kelv::test::HudDisc d = hud_disc(files);
    RaceHud h(sources(d), {});
    EXPECT_EQ(h.word("Tool Tip1"), "Tool Tip1");
}

TEST_F(RaceHudCanvas, APictureThePackLacksIsLookedUpOnceLogsNothingAndDrawsNothing) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    const RaceHud::Picture& first = h.picture("nowhere");
    EXPECT_EQ(first.texture, nullptr);
    // The same address twice means that the failed lookup was stored as an entry, so a missing
    // picture is not searched for again on a later frame.
    EXPECT_EQ(&h.picture("nowhere"), &first);
    h.draw_picture(first, {0, 0, 640, 480}, 0x80808080, 1, 1, false);
    EXPECT_EQ(lit(0, 0, 640, 360), 0);
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(RaceHudCanvas, APictureThatDoesNotDecodeWarnsOnce) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    // These are the same 40 bytes that the fixture packs as "broken". Parsing them here gives the
    // decoder's own message, so the test does not depend on its wording.
    const std::string cut = kelv::test::flat_picture(0x80FFFFFF).substr(0, 40);
    const std::string reason = kelv::test::error_of(
        [&] { torv::Tex1::parse(std::span(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size())); });
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(h.picture("broken").texture, nullptr);
    EXPECT_EQ(h.picture("broken").texture, nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Race display: picture broken: " + reason);
}

TEST_F(RaceHudCanvas, At640TheCanvasSpansX80To560AndTheWholeHeight) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    // The window is 640 x 360 and the canvas 640 x 480 units, so the scale is 360 / 480 = 0.75.
    // The width becomes 480 pixels, and half of the 160 left over puts the left edge at 80.
    const DisplayRect c = RaceHud::canvas(0);
    EXPECT_NEAR(c.x, 80, 1e-3);
    EXPECT_NEAR(c.y, 0, 1e-3);
    EXPECT_NEAR(c.w, 480, 1e-3);
    EXPECT_NEAR(c.h, 360, 1e-3);
    h.draw_picture(h.picture("red"), {0, 0, 640, 480}, 0x80808080, 1, 1, false);
    EXPECT_EQ(at(79, 180), (kelv::test::Pixel{0, 0, 0, 255}));
    // The picture covers columns 80 to 559 and rows 0 to 359; the pixels just outside on either
    // side stay black.
    EXPECT_EQ(at(80, 0), (kelv::test::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(559, 359), (kelv::test::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(560, 180), (kelv::test::Pixel{0, 0, 0, 255}));
}

TEST_F(RaceHudCanvas, ANarrowWindowStacksTheCanvasByAnchor) {
    kelv::game_area::g_width = 400;
    // At width 400 the width sets the scale: 400 / 640 = 0.625. The canvas is then 300 pixels
    // high, which leaves 60 of the 360 rows free, or 96 canvas units, and vfree is half of that,
    // 48.
    const hud::CanvasScale s = hud::canvas_scale(400);
    EXPECT_FLOAT_EQ(s.k, 0.625f);
    EXPECT_EQ(s.hfree, 0.0f);
    EXPECT_FLOAT_EQ(s.vfree, 48.0f);
    const DisplayRect top = RaceHud::canvas(-1), middle = RaceHud::canvas(0), bottom = RaceHud::canvas(1);
    EXPECT_NEAR(top.y, 0, 1e-4);
    // The anchor shares out the free 60 rows: -1 puts them all below the canvas, 0 puts half above
    // it (48 * 0.625 = 30) and 1 puts them all above.
    EXPECT_NEAR(middle.y, 30, 1e-4);
    EXPECT_NEAR(bottom.y - top.y, 60, 1e-4);
    EXPECT_NEAR(bottom.w, 400, 1e-3);
    EXPECT_NEAR(bottom.h, 300, 1e-3);
}

TEST_F(RaceHudCanvas, ShrinkPushAndLiftMoveWhatIsDrawn) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    // Half size about the canvas centre, pushed 40 right; the lift moves pictures, not canvas().
    hud::set_shrink({0.5f, 320, 240, 0});
    hud::set_canvas_push({40, 0});
    hud::set_canvas_lift(20);
    const DisplayRect c = RaceHud::canvas(0);
    // In canvas units, 106.67 is the free width beside the canvas, 160 is what halving about x 320
    // adds on the left, and 40 is the push, which the shrink does not halve. The sum times 0.75 is
    // 230.
    EXPECT_NEAR(c.x, 0.75 * (106.66667 + 160 + 40), 1e-3);
    EXPECT_NEAR(c.y, 0.75 * 120, 1e-3);
    EXPECT_NEAR(c.w, 240, 1e-3);
    h.draw_picture(h.picture("green"), {0, 0, 640, 480}, 0x80808080, 1, 1, false);
    const Box b = lit_box();
    EXPECT_EQ(b.x0, 230);
    EXPECT_EQ(b.w(), 240);
    // The canvas top is at 0.75 * 120 = 90, and the lift adds 20 * 0.75 = 15 rows. A positive lift
    // therefore moves pictures down, and the shrink does not scale it.
    EXPECT_EQ(b.y0, 105);
    EXPECT_EQ(b.h(), 180);
}

TEST_F(RaceHudCanvas, PicturesTakeTheirColourAlphaAndWidthShare) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    // A white picture would show the modulation; "green" is pure green, so take the red channel
    // of "red" and the green of "green".
    struct Case {
        const char* picture;
        std::uint32_t colour;
        float alpha;
        bool raw;
        int channel;
        int expected;
    };
    // A colour byte of 0x80 leaves the picture unchanged, so 0x40 gives 255 / 2 = 127. With raw
    // set, the colour bytes count from 0 to 255 and 0x40 gives 64. The alpha byte keeps 0x80 as
    // opaque in both modes, otherwise the raw cases would come out at half of 64.
    const Case cases[] = {
        {"red", 0x80808080, 1, false, 0, 255},    {"red", 0x80404040, 1, false, 0, 127},
        {"red", 0x80808080, 0.5f, false, 0, 127}, {"red", 0x80000040, 1, true, 0, 64},
        {"red", 0x40808080, 1, false, 0, 127},    {"green", 0x80004000, 1, true, 1, 64},
    };
    for (const Case& c : cases) {
        wipe();
        h.draw_picture(h.picture(c.picture), {0, 0, 640, 480}, c.colour, c.alpha, 1, c.raw);
        const auto p = at(320, 180);
        const int v = c.channel == 0 ? p.r : p.g;
        EXPECT_NEAR(v, c.expected, 2) << c.picture << " " << std::hex << c.colour << " " << c.alpha;
    }
    wipe();
    // The share cuts the width and leaves the height and the left edge alone: 400 * 0.5 * 0.75 =
    // 150 pixels wide, 100 * 0.75 = 75 high, still starting at 80.
    h.draw_picture(h.picture("red"), {0, 0, 400, 100}, 0x80808080, 1, 0.5f, false);
    const Box b = lit_box();
    EXPECT_EQ(b.x0, 80);
    EXPECT_EQ(b.w(), 150);
    EXPECT_EQ(b.h(), 75);
    // NaN needs its own case because every ordered comparison with it is false, so a test for
    // "zero or less" would let it through. Each value is tried first as the alpha, then as the
    // width share.
    for (float nothing : {0.0f, -1.0f, std::nanf("")}) {
        wipe();
        h.draw_picture(h.picture("red"), {0, 0, 640, 480}, 0x80808080, nothing, 1, false);
        h.draw_picture(h.picture("red"), {0, 0, 640, 480}, 0x80808080, 1, nothing, false);
        EXPECT_EQ(lit(0, 0, 640, 360), 0) << nothing;
    }
}

TEST_F(RaceHudCanvas, FillsBlendTheirColourAtTheirAlpha) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    h.fill({0, 0, 640, 480}, 0, 0, 255, 1);
    // The second fill ends at 80 + 320 * 0.75 = 320, so column 319 is mixed and column 321 is
    // still pure blue. Half red over blue gives about 128 red and 127 blue.
    h.fill({0, 0, 320, 480}, 255, 0, 0, 0.5f);
    const auto left = at(100, 100), right = at(500, 100);
    EXPECT_NEAR(left.r, 128, 2);
    EXPECT_NEAR(left.b, 127, 2);
    EXPECT_EQ(right, (kelv::test::Pixel{0, 0, 255, 255}));
    EXPECT_NEAR(at(319, 100).r, 128, 2);
    EXPECT_EQ(at(321, 100).r, 0);
    wipe();
    // An alpha above 1 acts as 1.
    h.fill({0, 0, 640, 480}, 255, 255, 255, 7);
    EXPECT_EQ(at(320, 180), (kelv::test::Pixel{255, 255, 255, 255}));
}

TEST_F(RaceHudCanvas, TextsGoThroughTheConsoleFrame) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    const RaceHud::FontSpec spec = h.font("hm_16", 100, 0);
    ASSERT_NE(spec.font, nullptr);
    // Top-aligned ("at y") at display (100, 100) on the plain wide frame: the pen lands on
    // the frame's pixel (int 100 * 640 / 853.33 - ..., int 100 * 448 / 480) and comes back
    // through the frame to canvas units, then to the window by 0.75 after the free width.
    const float returned = h.draw_text(spec, 100, 100, 4, 0x80FFFFFF, 1, "AB");
    // The frame has 448 lines for 480 canvas units, and the pen sits on whole lines: 93.33 becomes
    // 93, which is 99.64 units and 74.7 window pixels. Without the floor the expected top would be
    // 75.
    const double frame_y = std::floor(100.0 * 448 / 480);
    const double top = 0.75 * (frame_y * 480 / 448);
    const double height = 0.75 * 16 * 480.0 / 448;
    const Box b = lit_box();
    EXPECT_NEAR(b.y0, top, 1.0);
    EXPECT_NEAR(b.h(), height, 1.0);
    EXPECT_NEAR(b.w(), 12, 1.0);
    EXPECT_NEAR(b.x0, 0.75 * (106.66667 + returned), 1.0);
    // Canvas-centred at x 320: centred on the window's middle.
    wipe();
    const float left = h.draw_text(spec, 320, 100, RaceHud::kCanvasAlign | 4 | 3, 0x80FFFFFF, 1, "AB");
    // "AB" is two advances of 8, so its left edge is 320 - 16 / 2 = 312.
    EXPECT_FLOAT_EQ(left, 312);
    const Box c = lit_box();
    EXPECT_NEAR((c.x0 + c.x1 + 1) / 2.0, 320, 1.0);
    EXPECT_NEAR(c.w(), 12, 1.0);
    // Nothing without a font, an alpha or a text; x comes back unchanged.
    wipe();
    EXPECT_EQ(h.draw_text(h.font("no such font", 100, 0), 33, 100, 4, 0x80FFFFFF, 1, "AB"), 33);
    EXPECT_EQ(h.draw_text(spec, 34, 100, 4, 0x80FFFFFF, 0, "AB"), 34);
    EXPECT_EQ(h.draw_text(spec, 35, 100, 4, 0x80FFFFFF, 1, ""), 35);
    EXPECT_EQ(lit(0, 0, 640, 360), 0);
}

TEST_F(RaceHudCanvas, TextAlphaBytesAreConsoleAlphas) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    const RaceHud::FontSpec spec = h.font("hm_16", 100, 0);
    struct Case {
        std::uint32_t colour;
        float alpha;
        int grey;
    };
    // An alpha byte of 0x80 is already opaque, so 0xFF looks the same, and a factor of 3 does not
    // go past 255. The last case has its full byte in blue, the third from the bottom, so the red
    // channel read here stays 0.
    for (const Case c : {Case{0x80FFFFFF, 1, 255}, Case{0xFFFFFFFF, 1, 255}, Case{0x40FFFFFF, 1, 127},
                         Case{0x80FFFFFF, 0.5f, 127}, Case{0xFFFFFFFF, 3, 255}, Case{0x80FF0000, 1, 0}}) {
        wipe();
        h.draw_text(spec, 320, 240, RaceHud::kCanvasAlign | 4 | 3, c.colour, c.alpha, "A");
        // The text starts at row 240 * 0.75 = 180 and "A" is 6 pixels wide around column 320, so
        // this pixel lies inside the glyph.
        EXPECT_NEAR(at(320, 185).r, c.grey, 2) << std::hex << c.colour << " " << c.alpha;
    }
}

TEST_F(RaceHudCanvas, ACanvasTextTwiceItsMaximumWidthDrawsAtHalfWidth) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    h.draw_menu_text("hm_16", 0, 320, 200, torv::text::HAlign::left, 0x80FFFFFF, 1, "AB", 0, 1, 1);
    const Box full = lit_box();
    wipe();
    // The 8 is the maximum width, where the call above passed 0 for no limit. "AB" is 16 units
    // wide, so it is squeezed by half, from 12 pixels to 6, with its height and left edge
    // unchanged.
    h.draw_menu_text("hm_16", 0, 320, 200, torv::text::HAlign::left, 0x80FFFFFF, 1, "AB", 8, 1, 1);
    const Box narrow = lit_box();
    EXPECT_NEAR(full.w(), 12, 1);
    EXPECT_NEAR(narrow.w(), 6, 1);
    EXPECT_EQ(narrow.h(), full.h());
    EXPECT_NEAR(full.h(), 12, 1);
    EXPECT_EQ(narrow.x0, full.x0);
    // A missing font, a zero alpha or an empty text draw nothing.
    wipe();
    h.draw_menu_text("nothing", 0, 320, 200, torv::text::HAlign::left, 0x80FFFFFF, 1, "AB", 0, 1, 1);
    h.draw_menu_text("hm_16", 0, 320, 200, torv::text::HAlign::left, 0x80FFFFFF, 0, "AB", 0, 1, 1);
    h.draw_menu_text("hm_16", 0, 320, 200, torv::text::HAlign::left, 0x80FFFFFF, 1, "", 0, 1, 1);
    EXPECT_EQ(lit(0, 0, 640, 360), 0);
}

TEST_F(RaceHudCanvas, ADamagedFontLogsAndLeavesTheHudNotReady) {
    std::vector<GameFile> files = usual_hud_files();
    // This relies on the system font being the first of the usual files. The reason is then read
    // from the same 30 bytes by the same reader.
    files[0].bytes = files[0].bytes.substr(0, 30);
    const std::vector<std::uint8_t> cut(files[0].bytes.begin(), files[0].bytes.end());
    const std::string reason = kelv::test::error_of([&] { kelv::menu::read_fonts(cut, nullptr); });
    ASSERT_FALSE(reason.empty());
    const kelv::test::HudDisc d = hud_disc(files);
    RaceHud h(sources(d), {});
    EXPECT_FALSE(h.ready());
    // The order matters: the font's own error comes first, then the general warning that the HUD
    // is not ready.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Race display: " + reason);
    EXPECT_EQ(logged[1], "Race display: the disc's program or files are not the ones its places were read from; a "
                         "plain read-out is shown");
}

TEST_F(RaceHudCanvas, OnlyAFullEditionDiscWithoutPlacesWarnsOfAPlainReadOut) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud::Sources s = sources(d);
    // This image has one word in it and none of the place tables, so the files are good and the
    // program alone keeps the HUD from being ready.
    s.program = FakeProgram().put32(0x100000, 1).image();
    {
        RaceHud h(s, {});
        EXPECT_FALSE(h.ready());
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Race display: the disc's program or files are not the ones its places were read from; a "
                         "plain read-out is shown");
    logged.clear();
    // With forelap set the HUD is still not ready, but it says nothing about it.
    s.forelap = true;
    RaceHud forelap(s, {});
    EXPECT_FALSE(forelap.ready());
    EXPECT_TRUE(logged.empty());
}

TEST_F(RaceHudCanvas, TheLogoIsTextureZeroOfItsSet) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud h(sources(d), {});
    const std::string logo = kelv::test::flat_picture(0x8000FF00);
    h.set_course_logo(std::span(reinterpret_cast<const std::uint8_t*>(logo.data()), logo.size()));
    EXPECT_NE(h.course_logo().texture, nullptr);
    EXPECT_EQ(h.course_logo().width, 4);
    const std::string cut = logo.substr(0, 40);
    const auto cut_bytes = std::span(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size());
    const std::string reason = kelv::test::error_of([&] { torv::Tex1::parse(cut_bytes); });
    // A logo that does not decode also removes the one set before it, so the old course's logo
    // cannot remain on screen.
    h.set_course_logo(cut_bytes);
    EXPECT_EQ(h.course_logo().texture, nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Race display: the course's logo: " + reason);
    // An empty span means that there is no logo: it clears the texture without logging.
    h.set_course_logo({});
    EXPECT_EQ(h.course_logo().texture, nullptr);
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(RaceHudCanvas, TheUnitFollowsTheRegion) {
    const kelv::test::HudDisc d = hud_disc(usual_hud_files());
    RaceHud::Sources s = sources(d);
    // The region gives the starting unit, miles for "us" and "uk" and kilometres for "eu" and
    // "jp", and set_mph() overrides it in either direction.
    for (const auto& [region, mph] : {std::pair{"us", true}, {"uk", true}, {"eu", false}, {"jp", false}}) {
        s.region = region;
        RaceHud h(s, {});
        EXPECT_EQ(h.mph(), mph) << region;
        h.set_mph(!mph);
        EXPECT_EQ(h.mph(), !mph);
    }
}

} // namespace

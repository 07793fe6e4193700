/*
 * Checks how PageDrawer picks fonts and measures, shortens, wraps and draws text, along with the
 * caret, tooltips and the kanji atlas. The fonts are built in code with a fixed advance of 10, so
 * widths follow from character counts, and their two variants differ in colour, so one pixel tells
 * which font and variant was used. Extra font files and `with_fonts` must be set before start()
 * builds the disc, and `language` before page() creates the project. Tests that need no pixels ask
 * the drawer directly with a parsed layout or a hand-made style.
 */
#include "tests/game/menu_pages/page_fixture.h"

#include "engine/base/error.h"
#include "game/formats/read_fonts.h"
#include "tests/support/text_table_builder.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::Rect;
using torv::text::FontVariant;

const std::vector<std::string> kWhite{"255", "255", "255", "255"};

class PageText : public PageCanvas {
protected:
    // The font property is left out when no name is given, so the face then uses the drawer's
    // default choice, variant 1 of sw_16.
    LayoutWidget text_face(const std::string& text, const std::string& font = {}) {
        LayoutWidget face = boxed("TextFace", "Label", 0, 0, 300, 40);
        face.set("text", text).set("text_color", "color", kWhite);
        if (!font.empty()) face.set("font", font);
        return face;
    }
    // Scans exactly the rectangle text_face() gives its face; a black result means that nothing
    // was drawn there.
    Pixel draw_text(const LayoutWidget& face) {
        LayoutWidget p = named("RootWindow", "Top");
        p.child(face);
        draw(*page(p));
        return first_lit(0, 0, 300, 40);
    }
    menu::Widget layout(const LayoutWidget& w) { return menu::parse_layout(w.text()); }
};

// Both files define sw_16, but this one's variant 1 is green and the one start() adds has it
// white, so the colour of the pixel names the winner.
TEST_F(PageText, TheFirstFontFileWinsAName) {
    files.push_back({"font/system.fnt", text_bytes(ft01_file({page_font("sw_16", 0x8000FF00u)}).bytes)});
    start();
    EXPECT_EQ(draw_text(text_face("A")), (Pixel{0, 255, 0, 255}));
}

TEST_F(PageText, DamagedFontFilesAreLoggedOnceAndSkipped) {
    const std::string junk = "FT01 and then nothing";
    std::string error;
    // The reader itself supplies the message, so the expected log line follows its wording. The
    // assertion below makes sure that it did throw, since an empty message would prove nothing.
    try {
        menu::read_fonts(std::vector<std::uint8_t>(junk.begin(), junk.end()), nullptr);
    } catch (const torv::FormatError& e) {
        error = e.what();
    }
    ASSERT_FALSE(error.empty());
    files.push_back({"font/race.fnt", junk});
    start();
    EXPECT_TRUE(logged_line("font/race.fnt: " + error));
    EXPECT_EQ(draw_text(text_face("A")), (Pixel{255, 255, 255, 255}));
}

// The page holds no text at all: drawing it is enough to load the kanji font of a "JP" project,
// and the second draw must not repeat the log line.
TEST_F(PageText, ADamagedKanjiFontIsLoggedOnce) {
    language = "JP";
    start({{"font/jp_menu.kf", "KNJX not a kanji font at all, just thirty-two bytes"}});
    const auto root = page(named("RootWindow", "Top"));
    draw(*root);
    draw(*root);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "font/jp_menu.kf: KNJI: wrong magic"), 1);
}

// Neither an absent program nor one that fails to load may stop the menu: both give white, and
// just the failure is logged.
TEST_F(PageText, ButtonColoursAreWhiteWithoutAProgram) {
    const ButtonColors none = button_colors_of({});
    for (const auto& c : none) EXPECT_EQ(c, (menu::TextColor{255, 255, 255, 255}));
    const ButtonColors failed = button_colors_of([]() -> std::shared_ptr<const torv::CoreImage> {
        throw torv::FormatError("no program here");
    });
    EXPECT_EQ(failed[0], (menu::TextColor{255, 255, 255, 255}));
    EXPECT_TRUE(logged_line("The program's button colours: no program here"));
}

TEST_F(PageText, FontNamesChooseTheVariant) {
    files.push_back({"font/system.fnt", text_bytes(ft01_file({page_font("hm_16")}).bytes)});
    start();
    struct Case {
        std::string font;
        FontVariant variant;
        std::string found;
    };
    // A digit after # picks the variant, and a bare # means 1. "nothing" matches no font name, so
    // it falls back to hm_16 and leaves `variant` untouched; 7 is a value no case would write,
    // which makes that visible.
    for (const Case& c : {Case{"sw_16#0", 0, "sw_16"}, Case{"sw_16#1", 1, "sw_16"}, Case{"sw_16#", 1, "sw_16"},
                          Case{"FC_menu", 0, "hm_16"}, Case{"nothing", 7, "hm_16"}}) {
        FontVariant variant = 7;
        std::string name;
        ASSERT_NE(drawer->font_of(layout(text_face("A", c.font)), &variant, &name), nullptr) << c.font;
        EXPECT_EQ(variant, c.variant) << c.font;
        EXPECT_EQ(name, c.found) << c.font;
    }
    EXPECT_EQ(draw_text(text_face("A", "sw_16#0")), (Pixel{255, 0, 0, 255}));
}

// Here the disc has no hm_16 to fall back to, so sw_16 is used. The variant pointer may be null
// when the caller does not need it.
TEST_F(PageText, UnknownFontsFallBackToSw16) {
    start();
    std::string name;
    EXPECT_NE(drawer->font_of(layout(text_face("A", "hm_99")), nullptr, &name), nullptr);
    EXPECT_EQ(name, "sw_16");
}

TEST_F(PageText, TextWithoutAFontIsNotDrawn) {
    with_fonts = false;
    start();
    EXPECT_EQ(draw_text(text_face("A")), (Pixel{0, 0, 0, 255}));
}

TEST_F(PageText, AbbreviatedTextEndsInDotsThatFit) {
    start();
    LayoutWidget p = named("RootWindow", "Top");
    // "AB..." is five characters, 50 units, and fits into 55; with C it would be 60.
    p.child(boxed("TextFace", "Short", 0, 0, 55, 20).set("text", std::string("ABCDEFGHIJ")).set("abbreviate", 1.0));
    // The text contains a line break, and such a text is not shortened: its first line keeps ten
    // characters, about 100 units, although the box is 55 wide.
    p.child(boxed("TextFace", "Broken", 0, 200, 55, 40)
                .set("text", std::string("ABCDEFGHIJ\nK"))
                .set("abbreviate", 1.0)
                .set("multiline", 1.0)
                .set("packing", 1.0));
    auto root = page(p);
    float w = 0, h = 0;
    drawer->use(*project);
    drawer->measure(*root->child("Short"), w, h);
    EXPECT_LE(w, 55);
    EXPECT_GE(w, 45); // "AB..."
    drawer->measure(*root->child("Broken"), w, h);
    EXPECT_GE(w, 95);
    // Drawn, nothing reaches past the rectangle.
    draw(*root);
    EXPECT_EQ(lit(56, 0, 640, 20), 0);
    EXPECT_GT(lit(0, 0, 55, 20), 0);
}

// é takes two bytes in UTF-8, so a cut between them would decode to U+FFFD. Width 1000 has room
// for the whole text and still ends in dots: abbreviated() does not itself ask whether shortening
// is needed. At the other end, the first character stays even when nothing fits.
TEST_F(PageText, AbbreviationDropsWholeCharacters) {
    start();
    const menu::TextStyle style = drawer->style_of(layout(text_face("")), nullptr);
    for (const float width : {0.0f, 25.0f, 45.0f, 61.0f, 1000.0f}) {
        const std::string shortened = drawer->abbreviated("A\u00e9B\u00e9C\u00e9D\u00e9E\u00e9F\u00e9", style, width);
        ASSERT_TRUE(shortened.ends_with("...")) << width;
        EXPECT_EQ(menu::decode_utf8(shortened).find(U'\uFFFD'), std::u32string::npos) << shortened;
    }
    EXPECT_EQ(drawer->abbreviated("ABCDEFGHIJ", style, 55), "AB...");
    EXPECT_EQ(drawer->abbreviated("ABCDEFGHIJ", style, 1), "A...");
}

TEST_F(PageText, HugeTextsAreDrawnAndAbbreviatedWithoutHarm) {
    start();
    // A space at every seventh byte makes words of six letters, 60 units each, so the 100 KB text
    // has plenty of places to break in a box 300 wide.
    std::string text(100 * 1024, 'A');
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = ' ';
    LayoutWidget p = named("RootWindow", "Top");
    p.child(boxed("TextBoxFace", "Box", 0, 0, 300, 200).set("text", text));
    p.child(boxed("TextFace", "Face", 0, 0, 3000, 20).set("text", text.substr(0, 4000)).set("abbreviate", 1.0));
    draw(*page(p));
    const Pixel box = first_lit(0, 0, 300, 200);
    EXPECT_TRUE(box.r || box.g || box.b); // the text box's words were drawn
}

TEST_F(PageText, TheCaretBlinksHalfTransparent) {
    start();
    LayoutWidget p = named("RootWindow", "Top");
    p.child(boxed("InputTextFace", "Input", 100, 100, 200, 20).set("text_color", "color", kWhite).set("align", 0.0));
    auto root = page(p);
    // Calls the drawer itself because the fixture's draw() passes no focus state, and the caret is
    // shown only with it. White at half alpha over black reads as 127.
    const auto lit_at = [&](std::uint64_t frame) {
        wipe();
        drawer->frame = frame;
        drawer->draw(*project, *root, 0, 0, 1, menu::kStateFocus, menu::Affine{}, 1);
        return first_lit(90, 90, 320, 130);
    };
    const Pixel on = lit_at(0);
    EXPECT_NEAR(on.r, 127, 2);
    EXPECT_EQ(lit(100, 90, 104, 130), lit(90, 90, 320, 130)); // 4 units wide at the anchor
    EXPECT_GT(lit(100, 90, 104, 130), 0);
    // The caret is on for 15 frames and off for 15: frames 0 to 14 show it, 15 to 29 do not, and
    // 30 starts the next cycle.
    EXPECT_EQ(lit_at(14).r, on.r);
    EXPECT_EQ(lit_at(15).r, 0);
    EXPECT_EQ(lit_at(29).r, 0);
    EXPECT_EQ(lit_at(30).r, on.r);
    // After a text, the caret stands after its last glyph, or `input_after` characters before.
    root->child("Input")->set_property("value", script::Value::string("AB"));
    // "AB" advances 2 × 10 from the anchor at 100, which puts the caret at 120. With `input_after`
    // 1 it moves back one character to 110, and the pixels from 118 on are dark since B's glyph
    // ends at 117.
    lit_at(0);
    EXPECT_GT(lit(118, 90, 124, 130), 0);
    root->child("Input")->set_property("input_after", script::Value::of_int(1));
    lit_at(0);
    EXPECT_EQ(lit(118, 90, 122, 130), 0);
    EXPECT_GT(lit(108, 90, 112, 130), 0);
    // The text is emptied first because its glyphs would light the rectangle that has to be dark
    // without a caret.
    root->child("Input")->set_property("value", script::Value::string(""));
    // Without the focus, no caret.
    wipe();
    drawer->frame = 0;
    draw(*root);
    EXPECT_EQ(lit(90, 90, 320, 130), 0);
}

TEST_F(PageText, JapaneseLinesNeverStartWithAClosingMark) {
    start();
    menu::TextStyle style = drawer->style_of(layout(text_face("")), nullptr);
    // A face made by hand: each code from 0x3000 to 0x30FF maps to cell 0, so all these characters
    // are 16 wide and no font file is needed. The style holds a pointer to it, so it has to
    // outlive the calls below.
    menu::KanjiFace face;
    face.first_code = 0x3000;
    face.last_code = 0x30FF;
    face.width = 16;
    face.height = 16;
    face.cell_count = 1;
    face.index.assign(0x100, 0);
    style.kanji_face = &face;
    style.kanji_pitch = 16;
    // Two characters take 32 units and three take 48, over the limit of 45, so a plain text breaks
    // after two. A full stop or a small っ may not begin a line and stays on the first one, even
    // past the limit.
    EXPECT_EQ(drawer->broken_characters("ああ。あ", style, 45), "ああ。\nあ");
    EXPECT_EQ(drawer->broken_characters("ああっあ", style, 45), "ああっ\nあ");
    EXPECT_EQ(drawer->broken_characters("あああ", style, 45), "ああ\nあ");
}

TEST_F(PageText, TextBoxesWrapAtWordsWithSoftBreaks) {
    start({}, true);
    const menu::Widget box = layout(boxed("TextBoxFace", "Box", 0, 0, 60, 40));
    const menu::TextStyle style = drawer->style_of(box, nullptr);
    // "AB CD" is 50 units wide and " EF" would make it 80, over 60. The space at the break becomes
    // \v, which keeps breaks added by wrapping apart from the \n written in the text.
    EXPECT_EQ(drawer->wrapped("AB CD EF\nGH", style, 60, box, false), "AB CD\vEF\nGH");
}

TEST_F(PageText, AKanjiAtlasStartsOverWhenFull) {
    // The range is inclusive, so it has 6085 codes, one more than the atlas holds at this size.
    KanjiBlock block;
    block.first = 0x1000;
    block.last = 0x1000 + 6084;
    block.width = 24;
    block.height = 24;
    const auto font_file = knji_file({block}, {{0x80FFFFFFu, 0x80FFFFFFu}});
    language = "JP";
    start({{"font/jp_menu.kf", text_bytes(font_file.bytes)}});
    page(named("RootWindow", "Top"));
    drawer->use(*project);
    const menu::KanjiFont font = menu::KanjiFont::parse(font_file.bytes);
    const menu::KanjiFace& face = font.faces.at(0);
    SDL_FRect cell{};
    // Each cell takes 24 pixels and a one-pixel border on each side, 26 in all, with 78 × 78 =
    // 6084 cells to an atlas. The last one therefore starts at 77 × 26 + 1 on both axes.
    for (unsigned code = 0x1000; code < 0x1000 + 6084; ++code) ASSERT_NE(drawer->kanji_cell(face, 0, code, cell), nullptr);
    EXPECT_EQ(drawer->kanji_slots(face), 6084u);
    EXPECT_EQ(cell.x, 77 * 26 + 1);
    EXPECT_EQ(cell.y, 77 * 26 + 1);
    // The atlas is full, so the next code empties it and gets the first slot again. Cells handed
    // out earlier no longer hold their characters after that.
    ASSERT_NE(drawer->kanji_cell(face, 0, 0x1000 + 6084, cell), nullptr);
    EXPECT_EQ(drawer->kanji_slots(face), 1u);
    EXPECT_EQ(cell.x, 1);
    EXPECT_EQ(cell.y, 1);
    EXPECT_EQ(cell.w, 24);
    // A code without a cell gives nothing.
    EXPECT_EQ(drawer->kanji_cell(face, 0, 0x20, cell), nullptr);
}

// With its border the cell would be 2047 + 2 = 2049 wide. Such a face is refused with null instead
// of being given a cell that does not fit.
TEST_F(PageText, KanjiFacesTooLargeForTheAtlasGetNone) {
    KanjiBlock block;
    block.first = 0x1000;
    block.last = 0x1000;
    block.width = 2047;
    block.height = 2;
    const auto font_file = knji_file({block}, {{0x80FFFFFFu}});
    language = "JP";
    start({{"font/jp_menu.kf", text_bytes(font_file.bytes)}});
    page(named("RootWindow", "Top"));
    drawer->use(*project);
    const menu::KanjiFont font = menu::KanjiFont::parse(font_file.bytes);
    SDL_FRect cell{};
    EXPECT_EQ(drawer->kanji_cell(font.faces.at(0), 0, 0x1000, cell), nullptr);
}

TEST_F(PageText, AnUnalignedTextFaceMeasuresThePageWidth) {
    start();
    LayoutWidget p = named("RootWindow", "Top");
    // Without alignment there is no box to measure against, so the page's 640 is reported as the
    // width. The default measures the two characters, about 20 units.
    p.child(named("TextFace", "Free").set("text", std::string("AB")).set("aligned", 0.0));
    p.child(named("TextFace", "Plain").set("text", std::string("AB")));
    auto root = page(p);
    float w = 0, h = 0;
    drawer->measure(*root->child("Free"), w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 0); // one line: no pitch
    drawer->measure(*root->child("Plain"), w, h);
    EXPECT_GT(w, 15);
    EXPECT_LT(w, 25);
}

TEST_F(PageText, TooltipsShowTheFocusedWidgetsTipAndSlideIn) {
    start();
    // The drawer looks the tip up under the page's path, with "TOOLTIP|" put before the widget's
    // `tooltip_key`.
    kit.files.add("projects/p/US/rtext.rt2", text_table({{"Root::Top", {{"TOOLTIP|HELLO", "HI"}}}}));
    LayoutWidget p = named("RootWindow", "Top");
    p.child(boxed("Button", "Ok", 0, 0, 10, 10).set("tooltip", 1.0).set("tooltip_key", std::string("HELLO")));
    p.child(boxed("Button", "Plain", 0, 20, 10, 10));
    p.child(boxed("ToolTipFace", "Tip", 0, 100, 600, 40).set("text_color", "color", kWhite));
    auto root = page(p);
    draw(*root);
    EXPECT_EQ(lit(0, 0, 640, 480), 0); // nothing focused
    root->focus_widget = root->child("Ok");
    drawer->frame = 1;
    draw(*root);
    EXPECT_EQ(lit(0, 0, 640, 480), 0); // below its box, clipped away
    // The tip slides up with the frames, so by frame 40 it rests inside its box. "HI" is 20 wide
    // in a box of 600 and starts near (600 - 20) / 2 = 290, which leaves the pixels up to 280
    // dark.
    drawer->frame = 40;
    wipe();
    draw(*root);
    EXPECT_GT(lit(0, 100, 640, 140), 0);
    EXPECT_EQ(lit(0, 0, 640, 100) + lit(0, 140, 640, 480), 0);
    EXPECT_EQ(lit(0, 100, 280, 140), 0); // "HI" fits: centred
    // The focus moves to a button without a tip, and the old text has to vanish at once.
    root->focus_widget = root->child("Plain");
    wipe();
    draw(*root);
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
}

} // namespace
} // namespace kelv::test

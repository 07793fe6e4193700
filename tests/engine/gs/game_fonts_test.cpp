/*
 * Loads GameFonts from discs held in memory and checks what it found, what it logged and what it
 * draws. Small builders make the contents of the font, kanji and table files, and Disc puts them
 * behind a Vfs for GameFonts::load. From there the tests follow a font name through resolve() to a
 * GameFont, a kanji code to its cell on a cached page, and a string through layout and render to
 * pixels on the canvas. The builders agree on code 0x3021, so text, table and kanji font meet
 * there.
 */
#include "engine/gs/game_fonts.h"

#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace torv::text;
using kelv::test::LogCapture;
using kelv::test::MemoryVolume;
using kelv::test::VolumeFile;

std::string str(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// "A" is a 4 x 4 opaque square at (0, 0) of the picture (y offset -4, advance 5); " " only
// advances. The picture's other texels are transparent; the second texture's square is at
// (4, 0), so a draw in variant 1 shows whether the second picture was used.
std::string latin_file(const std::string& name, int textures = 2) {
    kelv::test::Ft01Font f;
    f.name = name;
    f.first = 0x20;
    f.last = 0x41;
    f.line_height = 6;
    f.ascent = 4;
    f.kanji_advance = 24;
    f.kanji_height = 22;
    f.kanji_y_offset = -4;
    // 0x22 glyphs cover 0x20 to 0x41 with both ends included. Index 0 is the space and 0x41 - 0x20
    // = 0x21 is A; the glyphs between keep their defaults.
    f.glyphs.resize(0x22);
    f.glyphs[0] = {0, 0, 0, 0, 5, 0, 0};
    f.glyphs[0x21] = {0, -4, 4, 4, 5, 0, 0};
    f.texture = kelv::test::font_texture(4, 4, textures, [](int k, std::uint32_t x, std::uint32_t y) {
        // The square of texture k spans x from 4k to 4k + 3. Alpha 0x80 is full on the console's
        // scale, so the square draws opaque.
        return (x >= 4u * k && x < 4u * k + 4 && y < 4) ? 0x80FFFFFFu : 0u;
    });
    return str(kelv::test::ft01_file({f}).bytes);
}

// A KFT0 font of 22 x 22 cells with `glyphs` solid glyphs on consecutive codes from 0x3021.
std::string kft0(int glyphs) {
    // The index has 94 * 94 = 8836 codes. Each starts out with the glyph count, one past the last
    // glyph, which stands for no glyph. Then the codes from row 0x30 on, at (0x30 - 0x21) * 94 =
    // 1410, get glyphs 0, 1, 2 and so on.
    std::vector<std::uint16_t> index(8836, static_cast<std::uint16_t>(glyphs)); // past the count
    for (int g = 0; g < glyphs; ++g) index[static_cast<std::size_t>((0x30 - 0x21) * 94 + g)] = static_cast<std::uint16_t>(g);
    // 22 * 22 texels at 4 bits each take 242 bytes per glyph.
    return str(kelv::test::kft0_file(242, index, std::vector<std::uint8_t>(std::size_t(242) * glyphs, 0xFF)));
}

// Runs through the cells 0x21 to 0x7E and then steps to the next row: glyph 93 is 0x307E and glyph
// 94 is 0x3121. The order has to match the index that kft0() fills.
std::uint16_t kft0_code(int g) { return static_cast<std::uint16_t>(0x3021 + (g / 94) * 0x100 + g % 94); }

std::string jis_table() {
    // 0x3021, the code of kft0()'s first glyph, stands for U+4E9C here, so that character in a
    // string can reach the kanji font.
    return str(kelv::test::utbl_file({{0x21, 0x30, 0}}, {0x4E9C, 0x5516}, 2));
}

// The volume must be declared before vfs, which is built from a pointer into it. Members are
// constructed in this order and destroyed in reverse, so the volume outlives the vfs.
struct Disc {
    MemoryVolume volume;
    torv::Vfs vfs;
    Disc(const std::vector<VolumeFile>& files, bool korean = false) : volume(files), vfs(volume.volume.get()) {
        if (korean) {
            torv::RegionData region;
            region.game = torv::GameKind::Ombrel;
            region.gcf = "game_kr.gcf";
            // The region is set after vfs was constructed, so vfs.language() has to follow it from
            // then on. The Korean test asserts this before it loads anything.
            volume.volume->set_region(region);
        }
    }
};

class GameFontsTest : public kelv::test::UiCanvas {};

TEST_F(GameFontsTest, WithoutFontFilesNothingLoads) {
    LogCapture log;
    Disc disc({{"other", "x"}, {"font/other.fnt", "y"}});
    GameFonts fonts;
    EXPECT_FALSE(fonts.load(disc.vfs, renderer));
    const auto lines = log.starting("fonts:");
    // Each .fnt file gets its own warning, and the summary comes last even when nothing was found.
    // A missing table or kanji font is not logged, and a file of another name under font/ is
    // ignored.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(lines[0].text, "fonts: font/system.fnt missing");
    EXPECT_EQ(lines[1].priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(lines[1].text, "fonts: font/menu.fnt missing");
    EXPECT_EQ(lines[2].priority, SDL_LOG_PRIORITY_INFO);
    EXPECT_EQ(lines[2].text, "fonts: 0 fonts, 0 kanji, 0 JIS codes");
    TextStyle style;
    // There is no font to fall back on, so a caller of resolve() must be ready for nullptr.
    EXPECT_EQ(fonts.resolve("sw_16", style), nullptr);
    EXPECT_EQ(fonts.get("sw_16"), nullptr);
}

TEST_F(GameFontsTest, LoadsBothFilesKanjiAndTable) {
    LogCapture log;
    Disc disc({{"font/system.fnt", latin_file("sw_16")},
               {"font/menu.fnt", latin_file("menu", 1)},
               {"font/jis2uni.dat", jis_table()},
               {"font/system.kf", kft0(3)}});
    GameFonts fonts;
    ASSERT_TRUE(fonts.load(disc.vfs, renderer));
    // Names keep the load order, system.fnt before menu.fnt. This order also decides which font
    // counts as the first.
    EXPECT_EQ(fonts.names(), (std::vector<std::string>{"sw_16", "menu"}));
    EXPECT_TRUE(log.has("fonts: 2 fonts, 3 kanji, 2 JIS codes"));
    ASSERT_NE(fonts.get("menu"), nullptr);
    // One texture serves both variants: two textures of the same picture.
    EXPECT_NE(fonts.get("menu")->texture(0), nullptr);
    EXPECT_NE(fonts.get("menu")->texture(1), nullptr);
    fonts.unload();
    EXPECT_TRUE(fonts.names().empty());
    EXPECT_EQ(fonts.kanji(), nullptr);
}

TEST_F(GameFontsTest, BadFilesAreLoggedAndSkipped) {
    LogCapture log;
    Disc disc({{"font/system.fnt", latin_file("sw_16")}, {"font/menu.fnt", "FT02"}, {"font/jis2uni.dat", jis_table()},
               {"font/system.kf", "KNJX"}});
    GameFonts fonts;
    // One good font file is enough for load() to return true.
    EXPECT_TRUE(fonts.load(disc.vfs, renderer));
    EXPECT_TRUE(log.has("fonts: font/menu.fnt: not an FT01 font file"));
    EXPECT_TRUE(log.has("fonts: kanji support unavailable: not a kanji font"));
    EXPECT_TRUE(log.has("fonts: 1 fonts, 0 kanji, 2 JIS codes")); // the table stays
    EXPECT_EQ(fonts.jis().size(), 2u);
    // A bad table leaves neither table nor kanji font.
    Disc bad_table({{"font/system.fnt", latin_file("sw_16")}, {"font/jis2uni.dat", "UTBX"}, {"font/system.kf", kft0(2)}});
    log.clear();
    // The same object is loaded again, so the two codes from the first disc must be gone from the
    // count.
    EXPECT_TRUE(fonts.load(bad_table.vfs, renderer));
    EXPECT_TRUE(log.has("fonts: kanji support unavailable: not a UTBL table"));
    EXPECT_TRUE(log.has("fonts: 1 fonts, 0 kanji, 0 JIS codes"));
}

TEST_F(GameFontsTest, KoreanDiscReadsItsOwnKanjiFontThenFallsBack) {
    // The glyph counts 2 and 5 show which file was read. Neither disc has a jis2uni.dat: a missing
    // table does not keep the kanji font out, while a bad one does.
    Disc both({{"font/system.fnt", latin_file("sw_16")}, {"font/system.hf", kft0(2)}, {"font/system.kf", kft0(5)}}, true);
    ASSERT_EQ(both.vfs.language(), Language::Korean);
    GameFonts fonts;
    fonts.load(both.vfs, renderer);
    ASSERT_NE(fonts.kanji(), nullptr);
    EXPECT_EQ(fonts.kanji()->glyph_count, 2u);
    Disc fallback({{"font/system.fnt", latin_file("sw_16")}, {"font/system.kf", kft0(5)}}, true);
    fonts.load(fallback.vfs, renderer);
    ASSERT_NE(fonts.kanji(), nullptr);
    EXPECT_EQ(fonts.kanji()->glyph_count, 5u);
}

TEST_F(GameFontsTest, SpecificationsSetScalesAndVariants) {
    Disc disc({{"font/system.fnt", latin_file("first")}, {"font/menu.fnt", latin_file("sw_16")}});
    GameFonts fonts;
    ASSERT_TRUE(fonts.load(disc.vfs, renderer));
    struct Case {
        const char* spec;
        const char* font;
        float sx, sy;
        int variant;
    };
    // 7 and 9 are markers that survive where a specification leaves a value alone: without an
    // asterisk the scales stay 7, without a hash the variant stays 9. Variant 7 is out of range
    // and becomes 0, and a bare asterisk sets both scales to 0. The unknown name gives sw_16
    // although another font was loaded before it.
    for (const Case& c : {Case{"sw_16*150", "sw_16", 1.5f, 1.5f, 9}, Case{"sw_16*150,75", "sw_16", 1.5f, 0.75f, 9},
                          Case{"sw_16#1", "sw_16", 7, 7, 1}, Case{"sw_16#7", "sw_16", 7, 7, 0},
                          Case{"sw_16*", "sw_16", 0, 0, 9}, Case{"first#1*50", "first", 0.5f, 0.5f, 1},
                          Case{"nothing", "sw_16", 7, 7, 9}}) {
        TextStyle style;
        style.scale_x = style.scale_y = 7;
        style.variant = 9;
        GameFont* font = fonts.resolve(c.spec, style);
        ASSERT_NE(font, nullptr) << c.spec;
        EXPECT_EQ(font->font().name, c.font) << c.spec;
        EXPECT_FLOAT_EQ(style.scale_x, c.sx) << c.spec;
        EXPECT_FLOAT_EQ(style.scale_y, c.sy) << c.spec;
        EXPECT_EQ(style.variant, c.variant) << c.spec;
    }
    // Without "sw_16" an unknown name gives the first font.
    Disc other({{"font/system.fnt", latin_file("first")}, {"font/menu.fnt", latin_file("second")}});
    ASSERT_TRUE(fonts.load(other.vfs, renderer));
    TextStyle style;
    EXPECT_EQ(fonts.resolve("sw_16", style)->font().name, "first");
}

TEST_F(GameFontsTest, KanjiCellsFillPagesAndVariantBitsShare) {
    // A 22 x 22 glyph takes a 24 x 24 cell with a border of one texel, so the first one starts at
    // (1, 1). A page holds 21 * 21 = 441 cells, and the 442nd glyph opens a second page.
    Disc disc({{"font/system.fnt", latin_file("sw_16")}, {"font/system.kf", kft0(442)}});
    GameFonts fonts;
    ASSERT_TRUE(fonts.load(disc.vfs, renderer));
    SDL_FRect src{};
    SDL_Texture* first = fonts.kanji_texture(kft0_code(0), 1, src);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(src.x, 1);
    EXPECT_EQ(src.y, 1);
    EXPECT_EQ(src.w, 22);
    for (int g = 1; g < 441; ++g) ASSERT_EQ(fonts.kanji_texture(kft0_code(g), 1, src), first) << g;
    // Glyph 440 has the last cell of the page, column 20 of row 20: 20 * 24 + 1 = 481.
    EXPECT_EQ(src.x, 20 * 24 + 1);
    EXPECT_EQ(src.y, 20 * 24 + 1);
    EXPECT_EQ(fonts.kanji_pages(1).size(), 1u);
    SDL_Texture* second = fonts.kanji_texture(kft0_code(441), 1, src);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(fonts.kanji_pages(1).size(), 2u);
    // Variant 3 shares variant 1's cells; variant 0 has pages of its own.
    EXPECT_EQ(fonts.kanji_texture(kft0_code(5), 3, src), first);
    // Glyph 5 was already cached for variant 1, so the second page still holds only glyph 441.
    EXPECT_EQ(fonts.kanji_pages(1)[1].used, 1);
    EXPECT_NE(fonts.kanji_texture(kft0_code(5), 0, src), nullptr);
    EXPECT_EQ(fonts.kanji_pages(0).size(), 1u);
    EXPECT_EQ(fonts.kanji_pages(0)[0].used, 1);
    // A code without a glyph is not cached.
    EXPECT_EQ(fonts.kanji_texture(0x7E7E, 0, src), nullptr);
    EXPECT_EQ(fonts.kanji_pages(0)[0].used, 1);
}

TEST_F(GameFontsTest, CellsTooLargeForAPageAreRefused) {
    kelv::test::KanjiBlock b;
    // With a border on both sides a cell would be 513 wide. The font itself still loads; the
    // refusal shows only when the cell is asked for, as nullptr.
    b.width = 511;
    b.height = 2;
    b.index = {0};
    Disc disc({{"font/system.fnt", latin_file("sw_16")}, {"font/system.kf", str(kelv::test::knji_file({b}).bytes)}});
    GameFonts fonts;
    ASSERT_TRUE(fonts.load(disc.vfs, renderer));
    ASSERT_NE(fonts.kanji(), nullptr);
    SDL_FRect src{};
    EXPECT_EQ(fonts.kanji_texture(0x3021, 0, src), nullptr);
}

TEST_F(GameFontsTest, DrawsGlyphsInTheStyleColourInsideTheirQuads) {
    Disc disc({{"font/system.fnt", latin_file("sw_16")}, {"font/jis2uni.dat", jis_table()}, {"font/system.kf", kft0(1)}});
    GameFonts fonts;
    ASSERT_TRUE(fonts.load(disc.vfs, renderer));
    GameFont* font = fonts.get("sw_16");
    ASSERT_NE(font, nullptr);
    TextStyle style;
    style.size = 2;
    style.colour = SDL_Color{255, 0, 0, 255};
    // The last character is U+4E9C in UTF-8. The space advances without a quad, so four characters
    // give three quads.
    const TextLayout layout = font->layout(20, 30, "A A\xE4\xBA\x9C", style);
    ASSERT_EQ(layout.quads.size(), 3u);
    const SDL_FRect block = font->render(layout, style);
    EXPECT_EQ(block.x, layout.x);
    EXPECT_EQ(block.w, layout.width);
    // Latin squares of 8 x 8 at x 20 and 40, y 22; the kanji cell 48 x 44 after them.
    EXPECT_EQ(layout.quads[0].x, 20);
    EXPECT_EQ(layout.quads[0].y, 22);
    EXPECT_EQ(layout.quads[1].x, 40);
    EXPECT_EQ(layout.quads[2].kind, kGlyphKanji);
    const auto inside = [&](int x, int y) {
        for (const GlyphQuad& q : layout.quads)
            if (x >= q.x && x < q.x + q.width && y >= q.y && y < q.y + q.height) return true;
        return false;
    };
    int red = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 140; ++x) {
            const kelv::test::Pixel p = at(x, y);
            if (inside(x, y)) {
                EXPECT_EQ(p, (kelv::test::Pixel{255, 0, 0, 255})) << x << "," << y;
                ++red;
            } else {
                ASSERT_EQ(p, (kelv::test::Pixel{0, 0, 0, 255})) << x << "," << y;
            }
        }
    // 128 + 2,112 = 2,240. A pixel counts once however many quads hold it, so overlapping quads or
    // quads outside the scanned area would give a smaller number.
    EXPECT_EQ(red, 8 * 8 * 2 + 48 * 44);
    // Variant 1 draws from the second picture, whose square lies elsewhere: nothing lit.
    wipe();
    style.variant = 1;
    font->draw(20, 30, "A", style);
    EXPECT_EQ(lit(0, 0, 140, 120), 0);
    // Three advances of 5 and a line height of 6, both doubled.
    const auto [w, h] = font->measure("A A", style);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 12);
    // 0xB0 0xA1 is JIS 0x3021 with the high bits set. Its advance of 24 doubles to 48.
    const std::vector<std::uint8_t> game = {'A', 0xB0, 0xA1};
    EXPECT_EQ(font->measure_game(game, style).first, 10 + 48);
}

} // namespace

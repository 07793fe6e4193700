// The embedded UI fonts: loading, measuring against fontTools, UTF-8 decoding, the atlases
// on a software renderer at one pixel per unit, and the loader's checks against damaged
// copies of the fonts.

#include "engine/ui/font_check.h"
#include "engine/ui/font_data.h"
#include "engine/ui/ui_font.h"
#include "tests/engine/ui/ui_canvas.h"
#include "tests/support/temp_dir.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::FontFace;
using torv::UiFontRenderer;
namespace ui_font = torv::ui_font;

// Returns a copy, so a test can damage the bytes without touching the embedded font that the other
// tests measure.
std::vector<std::uint8_t> bytes_of(const std::uint8_t* data, std::uint64_t size) { return {data, data + size}; }

std::vector<std::uint8_t> body_bytes() { return bytes_of(torv::font_data::kBody, torv::font_data::kBody_size); }

const SDL_FColor kWhite{1, 1, 1, 1};

// Every code point the button prompts use.
const std::uint32_t kPromptCodes[] = {
    0x2196, 0x2197, 0x2198, 0x2199, 0x219A, 0x219B, 0x219C, 0x219D, 0x219E, 0x219F, 0x21A0, 0x21A1, 0x21A2, 0x21A3,
    0x21A4, 0x21A5, 0x21A6, 0x21A7, 0x21B0, 0x21B1, 0x21B2, 0x21B3, 0x21BA, 0x21BB, 0x21BC, 0x21BD, 0x21BE, 0x21BF,
    0x21C0, 0x21C1, 0x21C2, 0x21C3, 0x21C4, 0x21C5, 0x21C6, 0x21CE, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x21E0, 0x21E1,
    0x21E2, 0x21E3, 0x21F5, 0x21F7, 0x21F8, 0x21F9, 0x21FA, 0x21FB, 0x21FD, 0x21FE, 0x227A, 0x227B, 0x227C, 0x227D,
    0x227E, 0x227F, 0x2284, 0x23F4, 0x23F5, 0x23F6, 0x23F7, 0x2424, 0x242E, 0x242F,
};

TEST(UiFont, TheThreeFacesLoadAndButtonCharactersAreFourBytes) {
    EXPECT_TRUE(ui_font::available());
    EXPECT_TRUE(ui_font::prompts_available());
    // The code is added to 0xF0000 and the sum written as UTF-8: 0x0041 gives U+F0041, which is F3
    // B0 81 81, and 0xFFFF gives U+FFFFF. Codes up to 0xFFFF thus take four bytes.
    EXPECT_EQ(ui_font::prompt_glyph(0x0041), "\xF3\xB0\x81\x81");
    EXPECT_EQ(ui_font::prompt_glyph(0xFFFF), "\xF3\xBF\xBF\xBF");
    EXPECT_EQ(ui_font::prompt_glyph(0x21E3), "\xF3\xB2\x87\xA3");
    // Capitals of the body face are about 0.7 em high.
    EXPECT_NEAR(ui_font::cap_height(FontFace::body, 1.0f), 0.7f, 0.03f);
    EXPECT_FLOAT_EQ(ui_font::cap_height(static_cast<FontFace>(7), 2.0f), ui_font::cap_height(FontFace::body, 2.0f));
}

TEST(UiFont, AsciiAdvancesEqualWhatFontToolsReads) {
    kelv::test::TempDir dir;
    const struct {
        FontFace face;
        const char* file;
    } faces[] = {{FontFace::body, "BarlowSemiCondensed-Medium.ttf"}, {FontFace::title, "BarlowCondensed-SemiBold.ttf"}};
    for (const auto& f : faces) {
        // Both faces write to the same path; the shell's > empties the file first, so the second
        // round cannot read the first face's numbers.
        const auto out = dir / "advances.txt";
        const std::string command = std::string(KELV_FONT_PYTHON) + " " + KELV_UI_TEST_DIR + "/advances.py " +
                                    KELV_UI_FONT_DIR + "/" + f.file + " > " + out.string();
        ASSERT_EQ(kelv::test::run_command(command), 0) << command;
        std::istringstream in(kelv::test::read_file(out));
        for (int c = 32; c < 127; ++c) {
            int advance = -1;
            ASSERT_TRUE(in >> advance) << f.file;
            // At a size of one em (1000 units) a single character measures its advance.
            EXPECT_EQ(ui_font::width(f.face, 1000.0f, std::string(1, static_cast<char>(c))), static_cast<float>(advance))
                << f.file << " character " << c;
        }
    }
}

TEST(UiFont, TheEmbeddedButtonFontIsWhatItsScriptMakes) {
    kelv::test::TempDir dir;
    const auto out = dir / "buttons.ttf";
    const std::string command = std::string(KELV_FONT_PYTHON) + " " + KELV_UI_FONT_DIR + "/make_button_font.py " +
                                out.string() + " > /dev/null";
    ASSERT_EQ(kelv::test::run_command(command), 0) << command;
    const std::string made = kelv::test::read_file(out);
    // The sizes must match before the comparison below, because std::equal takes its length from
    // made and would otherwise read past the end of kPrompt. Its lambda converts each char, since
    // a signed char holding 0x80 or more is negative and would not equal the unsigned byte.
    ASSERT_EQ(made.size(), torv::font_data::kPrompt_size);
    EXPECT_TRUE(std::equal(made.begin(), made.end(), torv::font_data::kPrompt,
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

TEST(UiFont, EveryPromptCodeHasAGlyphInTheButtonFace) {
    const float question = ui_font::width(FontFace::body, 1000.0f, "?");
    for (std::uint32_t code : kPromptCodes)
        EXPECT_GT(ui_font::width(FontFace::body, 1000.0f, ui_font::prompt_glyph(code)), 1000.0f) << std::hex << code;
    // Printable ASCII is also reached through the fullwidth forms: '!' is 0x21, and 0xFEE0 + 0x21
    // is 0xFF01, the fullwidth exclamation mark; '~' ends the range at 0xFF5E. prompt_glyph then
    // moves these up by 0xF0000.
    for (std::uint32_t c = '!'; c <= '~'; ++c)
        EXPECT_GT(ui_font::width(FontFace::body, 1000.0f, ui_font::prompt_glyph(0xFEE0 + c)), 1000.0f) << c;
    // A code the button face lacks is measured as the question mark of the text's face.
    EXPECT_EQ(ui_font::width(FontFace::body, 1000.0f, ui_font::prompt_glyph(0x0041)), question);
}

TEST(UiFont, MalformedUtf8BecomesQuestionMarks) {
    struct Case {
        std::string text;
        std::string same_as;
    };
    // A fault yields one question mark for the bytes read so far, and the byte that broke the
    // sequence is read again as a character of its own: in E2 82 41 42 the first two bytes become
    // one mark, then A and B follow. The overlong C0 AF carries the bits 0x2F, which is the slash.
    const Case cases[] = {
        {"\xC3" "A", "?A"},                // cut by a byte that is no continuation
        {"\x80" "A", "?A"},                // stray continuation byte
        {"A\xE2\x82", "A?"},               // cut by the end of the text
        {"\xF0\x9F\x98", "?"},             // four-byte sequence cut short
        {"\xE2\x82" "AB", "?AB"},          // two bytes read before the fault
        {"\xC3\xA9", "\xC3\xA9"},          // a well-formed e acute
        {"\xC0\xAF", "/"},                 // overlong forms are taken as they are
        {"\xFF\x80\x80\x80", "?"},         // no glyph for what 0xFF starts
        {"\xBF\xBF", "??"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui_font::width(FontFace::body, 11.0f, c.text), ui_font::width(FontFace::body, 11.0f, c.same_as))
            << "case " << c.same_as;
    }
    // Checks how far next_char moves the index: it steps over the bytes it consumed and no more,
    // so after the faulty lead byte the index is 1 and the A is still there to be read.
    std::size_t at = 0;
    const std::string text = "\xC3" "A";
    EXPECT_EQ(ui_font::next_char(text, at), static_cast<std::uint32_t>('?'));
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(ui_font::next_char(text, at), static_cast<std::uint32_t>('A'));
    at = 0;
    EXPECT_EQ(ui_font::next_char("\xF3\xB0\x81\x81", at), 0xF0041u);
    EXPECT_EQ(at, 4u);
}

TEST(UiFont, ButtonSymbolsMeasureTheirScaledAdvanceWithoutKerning) {
    const std::string cross = ui_font::prompt_glyph(0x21E3);
    const float alone = ui_font::width(FontFace::body, 11.0f, cross);
    // 1.1 to 1.7 times the size.
    EXPECT_GE(alone, 11.0f * 1.1f - 0.01f);
    EXPECT_LE(alone, 11.0f * 1.7f + 0.01f);
    // V and the symbol come from different faces, so the total is a plain sum: the kerned pair AV
    // keeps its own width and nothing is taken off at the join.
    EXPECT_FLOAT_EQ(ui_font::width(FontFace::body, 11.0f, "AV" + cross),
                    ui_font::width(FontFace::body, 11.0f, "AV") + alone);
    // Kerning applies between neighbours of one face (A and V kern in Barlow).
    EXPECT_LT(ui_font::width(FontFace::body, 1000.0f, "AV"),
              ui_font::width(FontFace::body, 1000.0f, "A") + ui_font::width(FontFace::body, 1000.0f, "V"));
}

class FontAtlas : public kelv::test::UiCanvas {};

TEST_F(FontAtlas, SizeElevenAtOnePixelPerUnitIsA256By64Atlas) {
    UiFontRenderer fonts(renderer);
    EXPECT_TRUE(fonts.draw(FontFace::body, 11, 10, 20, "", kWhite));
    EXPECT_TRUE(fonts.atlases().empty());
    ASSERT_TRUE(fonts.draw(FontFace::body, 11, 10, 20, "Hello", kWhite));
    const auto atlases = fonts.atlases();
    ASSERT_EQ(atlases.size(), 1u);
    EXPECT_EQ(atlases[0].face, 0);
    EXPECT_EQ(atlases[0].pixel_size, 11);
    EXPECT_EQ(atlases[0].width, 256);
    EXPECT_EQ(atlases[0].height, 64);
    EXPECT_EQ(atlases[0].glyphs, 4u); // H, e, l, o
    EXPECT_GT(lit(10, 10, 50, 22), 20);
    EXPECT_EQ(lit(0, 22, 640, 360), 0) << "nothing below the baseline's descender-free text";
}

TEST_F(FontAtlas, OneButtonCharacterUsesTwoAtlases) {
    UiFontRenderer fonts(renderer);
    ASSERT_TRUE(fonts.draw(FontFace::body, 11, 10, 20, ui_font::prompt_glyph(0x21E3), kWhite));
    const auto atlases = fonts.atlases();
    ASSERT_EQ(atlases.size(), 2u);
    EXPECT_EQ(atlases[0].face, 0);
    EXPECT_EQ(atlases[0].pixel_size, 11);
    // The atlas of the text's own face is there even though no glyph was put in it, since the one
    // character belongs to face 2.
    EXPECT_EQ(atlases[0].glyphs, 0u);
    EXPECT_EQ(atlases[1].face, 2);
    EXPECT_GE(atlases[1].pixel_size, 12); // 1.1 to 1.7 times the text
    EXPECT_LE(atlases[1].pixel_size, 19);
    EXPECT_EQ(atlases[1].glyphs, 1u);
    EXPECT_GT(lit(0, 0, 40, 40), 30);
}

TEST_F(FontAtlas, PixelSizesClampToFourAnd512) {
    UiFontRenderer fonts(renderer);
    ASSERT_TRUE(fonts.draw(FontFace::title, 1, 10, 20, "A", kWhite));
    ASSERT_TRUE(fonts.draw(FontFace::title, 5000, 10, 20, "A", kWhite));
    const auto atlases = fonts.atlases();
    ASSERT_EQ(atlases.size(), 2u);
    EXPECT_EQ(atlases[0].pixel_size, 4);
    EXPECT_EQ(atlases[1].pixel_size, 512);
    EXPECT_EQ(atlases[1].width, 2048);
    EXPECT_EQ(atlases[1].height, 2048);
}

TEST_F(FontAtlas, AThirteenthPairEvictsTheLeastRecentlyUsed) {
    UiFontRenderer fonts(renderer);
    // Sizes 10 to 21 fill all twelve places, with 10 the least recently used. The next draw
    // refreshes 10, so when 30 needs a place it is 11 that goes.
    for (int size = 10; size < 22; ++size) ASSERT_TRUE(fonts.draw(FontFace::body, static_cast<float>(size), 0, 20, "a", kWhite));
    ASSERT_EQ(fonts.atlases().size(), 12u);
    ASSERT_TRUE(fonts.draw(FontFace::body, 10, 0, 20, "a", kWhite)); // 11 is now the oldest
    ASSERT_TRUE(fonts.draw(FontFace::body, 30, 0, 40, "a", kWhite));
    const auto atlases = fonts.atlases();
    ASSERT_EQ(atlases.size(), 12u);
    std::vector<int> sizes;
    for (const auto& a : atlases) sizes.push_back(a.pixel_size);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 11), 0);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 10), 1);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 30), 1);
}

TEST_F(FontAtlas, ACutSequenceDrawsAQuestionMarkThenTheLetter) {
    UiFontRenderer fonts(renderer);
    ASSERT_TRUE(fonts.draw(FontFace::body, 11, 10, 20, "\xC3" "A", kWhite));
    // Pixels are kept row by row in the order of the second scan below, where i runs along with x
    // and y; changing one loop means changing the other.
    std::vector<kelv::test::Pixel> first;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) first.push_back(at(x, y));
    wipe();
    ASSERT_TRUE(fonts.draw(FontFace::body, 11, 10, 20, "?A", kWhite));
    std::size_t i = 0, differ = 0, on = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x, ++i) {
            const auto p = at(x, y);
            differ += !(p == first[i]);
            on += p.r > 0;
        }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(on, 20u);
}

TEST_F(FontAtlas, TextKeepsItsPixelSizeUnderALogicalPresentation) {
    // A 1280 by 720 output showing a 640 by 360 canvas: two pixels a unit.
    make_canvas(1280, 720);
    SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    UiFontRenderer fonts(renderer);
    ASSERT_TRUE(fonts.draw(FontFace::body, 11, 10, 20, "H", kWhite));
    ASSERT_EQ(fonts.atlases().size(), 1u);
    // One unit is two pixels here, so size 11 is rasterised at 22 pixels and the text position 10,
    // 20 lands on pixel 20, 40.
    EXPECT_EQ(fonts.atlases()[0].pixel_size, 22);
    EXPECT_EQ(fonts.atlases()[0].width, 512);
    // The capital H stands on the baseline at y 40 and is about 15 pixels tall.
    EXPECT_GT(lit(20, 24, 60, 40), 40);
    EXPECT_EQ(lit(0, 41, 1280, 720), 0);
}

TEST_F(FontAtlas, InsideAnotherRenderTargetTextDrawsAtScaleOne) {
    make_canvas(1280, 720);
    SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 256, 256);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    // SDL3 keeps the logical presentation separately for each render target, so the doubling set
    // for the output does not apply inside this texture: one unit is one pixel and size 11 stays
    // 11.
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    UiFontRenderer fonts(renderer);
    ASSERT_TRUE(fonts.draw(FontFace::body, 11, 10, 20, "H", kWhite));
    SDL_SetRenderTarget(renderer, nullptr);
    ASSERT_EQ(fonts.atlases().size(), 1u);
    EXPECT_EQ(fonts.atlases()[0].pixel_size, 11);
    SDL_DestroyTexture(target);
}

// Offsets of a font's tables by tag, for aiming damage at them.
std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t o) {
    // Font files store numbers high byte first. The upper bytes are widened before the shift
    // because a plain uint8_t promotes to int, where 0xFF shifted by 24 does not fit. Offsets are
    // not checked: o + 3 must lie inside the vector.
    return static_cast<std::uint32_t>(d[o]) << 24 | static_cast<std::uint32_t>(d[o + 1]) << 16 |
           static_cast<std::uint32_t>(d[o + 2]) << 8 | d[o + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t>& d, std::size_t o) {
    return static_cast<std::uint16_t>(d[o] << 8 | d[o + 1]);
}
void put16(std::vector<std::uint8_t>& d, std::size_t o, std::uint16_t v) {
    d[o] = static_cast<std::uint8_t>(v >> 8);
    d[o + 1] = static_cast<std::uint8_t>(v);
}
// Walks the table directory: the count is at byte 4, and 16-byte records start at byte 12 with the
// tag first, the offset at 8 and the length at 12. Works for fonts that begin at byte 0, so not
// for a collection.
std::size_t table(const std::vector<std::uint8_t>& d, const char* tag, std::size_t* length = nullptr) {
    for (std::size_t i = 0; i < be16(d, 4); ++i) {
        const std::size_t r = 12 + i * 16;
        if (std::equal(tag, tag + 4, d.begin() + static_cast<std::ptrdiff_t>(r))) {
            if (length) *length = be32(d, r + 12);
            return be32(d, r + 8);
        }
    }
    // Zero marks a missing tag; no table can start there because the directory header does. length
    // is left as it was.
    return 0;
}

// What the kit does with a font it accepted: measure, kern and rasterise glyphs.
void exercise(const std::vector<std::uint8_t>& data) {
    stbtt_fontinfo info;
    // info keeps a pointer into data rather than a copy, so data has to live through all the calls
    // below.
    ASSERT_NE(stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)), 0);
    std::vector<std::uint8_t> bitmap(64 * 64);
    int previous = 0;
    for (int c : {32, 33, 48, 63, 65, 72, 86, 97, 119, 0xE9, 0x2013, 0x20AC}) {
        int g = stbtt_FindGlyphIndex(&info, c);
        // A damaged character map can name a glyph the font does not have; such an index becomes
        // glyph 0, the missing-glyph shape, before it is used on any table.
        if (g >= info.numGlyphs) g = 0;
        int advance = 0, lsb = 0, x0, y0, x1, y1;
        stbtt_GetGlyphHMetrics(&info, g, &advance, &lsb);
        stbtt_GetGlyphBox(&info, g, &x0, &y0, &x1, &y1);
        stbtt_GetGlyphKernAdvance(&info, previous, g);
        stbtt_MakeGlyphBitmap(&info, bitmap.data(), 64, 64, 64, 0.04f, 0.04f, g);
        previous = g;
    }
}

TEST(FontCheck, EveryTruncatedCopyIsRefused) {
    const auto full = body_bytes();
    ASSERT_TRUE(torv::check_font(full));
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < full.size(); n += 397) lengths.push_back(n);
    // Besides the regular steps of 397 bytes, cuts one byte short of each table's end, from offset
    // plus length: a table at 1000 with 200 bytes gives a cut at 1199. That is where a check off
    // by one would slip.
    for (std::size_t i = 0; i < be16(full, 4); ++i) {
        const std::size_t end = be32(full, 12 + i * 16 + 8) + be32(full, 12 + i * 16 + 12);
        lengths.push_back(end - 1);
    }
    for (std::size_t n : lengths)
        EXPECT_FALSE(torv::check_font(std::span<const std::uint8_t>(full.data(), n))) << n;
}

TEST(FontCheck, CollectionsAreReadToTheirFirstFont) {
    const auto body = body_bytes();
    // A collection header of 16 bytes before the font, whose table offsets then move by 16.
    std::vector<std::uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    ttc.insert(ttc.end(), body.begin(), body.end());
    // Table offsets in a collection count from the start of the file, so each grows by the 16
    // header bytes. The table count is read from body, as byte 4 of ttc now lies in the collection
    // header.
    for (std::size_t i = 0; i < be16(body, 4); ++i) {
        const std::size_t at = 16 + 12 + i * 16 + 8;
        const std::uint32_t offset = be32(ttc, at) + 16;
        for (int k = 0; k < 4; ++k) ttc[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(offset >> (24 - 8 * k));
    }
    EXPECT_TRUE(torv::check_font(ttc));
    // The cuts fall just before the first font's offset field, inside it twice, right after the
    // header with no font behind it, and one byte short of the font's own 12-byte header, at 16 +
    // 11.
    for (std::size_t n : {12u, 13u, 15u, 16u, 27u})
        EXPECT_FALSE(torv::check_font(std::span<const std::uint8_t>(ttc.data(), n))) << n;
    ttc[15] = 0xF0; // the first font's offset past the end
    EXPECT_FALSE(torv::check_font(ttc));
}

TEST(FontCheck, AimedDamageIsRefused) {
    const auto full = body_bytes();
    std::size_t glyf_length = 0;
    const std::size_t glyf = table(full, "glyf", &glyf_length), loca = table(full, "loca");
    const std::size_t head = table(full, "head"), cmap = table(full, "cmap"), maxp = table(full, "maxp");
    // A location format of 0 stores 16-bit offsets divided by two, the other format 32-bit offsets
    // as they are: a short entry of 300 means 600 bytes into glyf.
    const bool short_loca = be16(full, head + 50) == 0;
    const std::size_t glyphs = be16(full, maxp + 4);
    auto glyph_offset = [&](const std::vector<std::uint8_t>& d, std::size_t g) -> std::size_t {
        return glyf + (short_loca ? std::size_t{be16(d, loca + g * 2)} * 2 : be32(d, loca + g * 4));
    };
    // The first composite glyph, made to contain itself.
    std::size_t composite = 0;
    // A negative contour count marks a composite glyph. Glyphs whose start equals the next one's
    // are empty and are passed over, since the bytes there belong to another glyph. Reading entry
    // g + 1 is fine for the last glyph because the location table has one entry more than there
    // are glyphs.
    for (std::size_t g = 0; g < glyphs && !composite; ++g) {
        const std::size_t o = glyph_offset(full, g);
        if (glyph_offset(full, g + 1) > o && static_cast<std::int16_t>(be16(full, o)) < 0) composite = g;
    }
    ASSERT_NE(composite, 0u);

    struct Damage {
        const char* what;
        void (*apply)(std::vector<std::uint8_t>&, std::size_t, std::size_t);
        std::size_t a, b;
    };
    // A composite's first component index lies at byte 12: ten bytes of contour count and box,
    // then two of flags. The other positions are the glyph count at maxp + 4, the location format
    // at head + 50, the subtable count at cmap + 2 and the number of horizontal metrics at hhea +
    // 34.
    const Damage damages[] = {
        {"table offset past the end", [](auto& d, std::size_t, std::size_t) { d[12 + 8] = 0xFF; }, 0, 0},
        {"glyph count beyond the locations",
         [](auto& d, std::size_t maxp_at, std::size_t) { put16(d, maxp_at + 4, 0xFFF0); }, maxp, 0},
        {"unknown location format", [](auto& d, std::size_t head_at, std::size_t) { put16(d, head_at + 50, 7); }, head, 0},
        {"composite containing itself",
         [](auto& d, std::size_t at, std::size_t g) { put16(d, at + 12, static_cast<std::uint16_t>(g)); },
         glyph_offset(full, composite), composite},
        {"component index out of range",
         [](auto& d, std::size_t at, std::size_t) { put16(d, at + 12, 0xFFFF); }, glyph_offset(full, composite), 0},
        {"contour count past the glyph",
         [](auto& d, std::size_t at, std::size_t) { put16(d, at, 0x7FFF); }, glyph_offset(full, 36), 0},
        {"no character map subtable",
         [](auto& d, std::size_t cmap_at, std::size_t) { put16(d, cmap_at + 2, 0); }, cmap, 0},
        {"too few horizontal metrics",
         [](auto& d, std::size_t hhea_at, std::size_t) { put16(d, hhea_at + 34, 0); }, table(full, "hhea"), 0},
    };
    for (const Damage& damage : damages) {
        // A fresh copy for each entry, so a refusal is owed to that one change alone.
        auto copy = full;
        damage.apply(copy, damage.a, damage.b);
        EXPECT_FALSE(torv::check_font(copy)) << damage.what;
    }
    (void)glyf_length;
}

// Fonts made whole by fontTools and the same fonts with one shape stb_truetype cannot take:
// a last contour of one off-curve point (read one point past the glyph), boxes that do not
// hold their points (the rasteriser's assertions), a composite transform beyond 16 bits.
TEST(FontCheck, RefusesShapesTheRasteriserCannotTake) {
    kelv::test::TempDir dir;
    const std::string command = std::string(KELV_FONT_PYTHON) + " " + KELV_UI_TEST_DIR +
                                "/../../../fuzz/support/make_font_seeds.py " + (dir / "good").string() + " " +
                                (dir / "bad").string();
    ASSERT_EQ(kelv::test::run_command(command), 0) << command;
    auto bytes = [&](const std::string& name) {
        const std::string text = kelv::test::read_file(dir / name);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    // The undamaged pair must pass, which shows that the refusals below come from the one odd
    // shape and not from the way the script builds fonts.
    EXPECT_TRUE(torv::check_font(bytes("good/plain.ttf")));
    EXPECT_TRUE(torv::check_font(bytes("good/composite.ttf")));
    for (const char* bad : {"lone_off_curve_contour", "inverted_box", "points_outside_box", "composite_overflow"})
        EXPECT_FALSE(torv::check_font(bytes(std::string("bad/") + bad + ".ttf"))) << bad;
}

TEST(FontCheck, RandomDamageIsRefusedOrHarmless) {
    std::mt19937 random(1234);
    const std::vector<std::uint8_t> fonts[] = {
        body_bytes(), bytes_of(torv::font_data::kPrompt, torv::font_data::kPrompt_size)};
    int accepted = 0, refused = 0;
    for (const auto& full : fonts) {
        for (int round = 0; round < 150; ++round) {
            auto copy = full;
            // Half the rounds aim at the first kilobytes, where the directory and table headers lie.
            const std::size_t span = round % 2 ? copy.size() : std::min<std::size_t>(copy.size(), 4096);
            for (int k = 0; k < 12; ++k) copy[random() % span] = static_cast<std::uint8_t>(random());
            if (torv::check_font(copy)) {
                ++accepted;
                // Acceptance is a promise that the font can be used, so every accepted copy is
                // measured and rasterised; a crash or a failed assertion of the rasteriser ends
                // the test.
                exercise(copy);
            } else {
                ++refused;
            }
        }
    }
    // Both outcomes have to occur, or one half of the test would have checked nothing.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

} // namespace

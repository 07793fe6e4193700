/*
 * Turns text into positioned glyph quads in two stages. map_unicode or map_game_text first makes
 * GlyphRefs, each naming the Latin or kanji font and a code in it; layout_text then moves a pen
 * along them and emits quads around a zero origin. Once the total size is known, a last pass
 * shifts the quads to the requested alignment. map_unicode picks codes by what the given fonts
 * contain, so layout should use the same fonts.
 */
#include "engine/gs/text_layout.h"

#include <algorithm>

namespace torv::text {

std::vector<GlyphRef> map_unicode(std::u32string_view text, const LatinFont& font, const KanjiFont* kanji,
                                  const JisTable* jis) {
    std::vector<GlyphRef> out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Line breaks skip the font lookup and keep their own codes, which layout_text acts on
        // before it looks up a glyph.
        if (c == 13 || c == 10) {
            out.push_back({kGlyphLatin, static_cast<std::uint16_t>(c)});
            continue;
        }
        const std::uint16_t f = unicode_to_font_code(c);
        if (f != kNoFontCode && !font.glyphs.empty()) {
            // A glyph with no width, advance or offset counts as missing. A space with an advance
            // but no width still passes.
            if (const FontGlyph* g = font.glyph(f); g && (g->width || g->advance || g->x_offset)) {
                out.push_back({kGlyphLatin, f});
                continue;
            }
        }
        if (kanji && jis) {
            const std::uint16_t j = jis->from_unicode(c);
            const std::int64_t g = j ? kanji->index_of(j) : -1;
            // The font's placeholder glyph counts as missing too, so the character ends up as a
            // question mark.
            if (g >= 0 && static_cast<std::uint64_t>(g) != kanji->placeholder) {
                out.push_back({kGlyphKanji, j});
                continue;
            }
        }
        out.push_back({kGlyphLatin, '?'});
    }
    return out;
}

std::vector<GlyphRef> map_game_text(std::span<const std::uint8_t> text) {
    std::vector<GlyphRef> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size() && text[i] != 0) {
        const std::uint8_t lead = text[i];
        if (lead < 0x80) {
            out.push_back({kGlyphLatin, lead});
            ++i;
            continue;
        }
        // A lead byte without its second byte ends the text; no partial glyph is made.
        if (i + 1 >= text.size() || text[i + 1] == 0) break;
        const std::uint8_t second = text[i + 1];
        // Leads 0x80 to 0x8F pick a character set by lead - 0x80. Above 0xA0 the top bit of both
        // bytes is cleared, so B0 A1 becomes 0x3021. Pairs with leads 0x90 to 0xA0 are skipped
        // without a glyph.
        if (lead <= 0x8F) out.push_back({kGlyphLatin, iso8859_to_font_code(lead - 0x80u, second)});
        else if (lead > 0xA0) out.push_back({kGlyphKanji, static_cast<std::uint16_t>(((lead << 8) | second) & 0x7F7F)});
        i += 2;
    }
    return out;
}

TextLayout layout_text(std::span<const GlyphRef> refs, const LatinFont& font, const KanjiFont* kanji, float x, float y,
                       const LayoutOptions& options) {
    const float sx = options.scale_x, sy = options.scale_y;
    const float line_advance = static_cast<float>(font.line_height) * sy + options.line_spacing;
    TextLayout layout;
    layout.quads.reserve(refs.size());
    float pen = 0, line_y = 0, widest = 0;
    const FontGlyph* previous = nullptr;
    for (const GlyphRef& ref : refs) {
        if (ref.kind == kGlyphKanji) {
            previous = nullptr;
            if (!kanji) continue;
            const float gx = pen + static_cast<float>(font.kanji_x_offset) * sx;
            const float gw = static_cast<float>(font.kanji_advance) * sx;
            pen = gx + gw + options.spacing;
            // A kanji the font lacks draws nothing but has already moved the pen, so the text
            // after it keeps its place.
            if (kanji->index_of(ref.code) >= 0)
                layout.quads.push_back({kGlyphKanji, ref.code, gx, line_y + static_cast<float>(font.kanji_y_offset) * sy, gw,
                                        static_cast<float>(font.kanji_height) * sy, 0, 0,
                                        static_cast<std::uint16_t>(kanji->cell_width),
                                        static_cast<std::uint16_t>(kanji->cell_height)});
            continue;
        }
        if (ref.code == 13 || ref.code == 10) {
            // The line's width must be taken before the pen is reset. Code 13 only returns the pen
            // and code 10 also moves down, so the pair 13, 10 makes one new line.
            widest = std::max(widest, pen);
            pen = 0;
            previous = nullptr;
            if (ref.code == 10) {
                line_y += line_advance;
                ++layout.lines;
            }
            continue;
        }
        const FontGlyph* g = font.glyph(ref.code);
        if (!g) {
            previous = nullptr;
            continue;
        }
        // Kerning applies between neighbouring Latin glyphs only; kanji, line breaks and missing
        // glyphs clear previous.
        const int k = previous ? font.kerning(*previous, *g) : 0;
        const float gx = pen + static_cast<float>(g->x_offset - k) * sx;
        // The pen continues from gx, so the kerning and x offset of one glyph also shift the rest
        // of the line.
        pen = gx + static_cast<float>(g->advance) * sx + options.spacing;
        if (g->width && g->height)
            layout.quads.push_back({kGlyphLatin, ref.code, gx, line_y + static_cast<float>(g->y_offset) * sy,
                                    static_cast<float>(g->width) * sx, static_cast<float>(g->height) * sy, g->picture_x,
                                    g->picture_y, g->width, g->height});
        previous = g;
    }
    layout.width = std::max(widest, pen);
    layout.height = static_cast<float>(font.line_height) * sy + line_advance * static_cast<float>(layout.lines - 1);
    // Alignment moves the block as a whole: shorter lines keep the common left edge and are not
    // centred one by one.
    float ox = x;
    if (options.halign == HAlign::centre) ox = x - layout.width / 2;
    else if (options.halign == HAlign::right) ox = x - layout.width;
    const float a = static_cast<float>(font.ascent) * sy;
    float oy = y;
    // The quads' origin lies one ascent below the top of the block. With ascent 12, height 20 and
    // y 50, top gives oy 62 and a block top of 50, middle gives 52 and 40. Without one of these
    // three alignments, y is itself that origin.
    if (options.valign == VAlign::top) oy = y + a;
    else if (options.valign == VAlign::middle) oy = y + a - layout.height / 2;
    else if (options.valign == VAlign::bottom) oy = y + a - layout.height;
    for (GlyphQuad& q : layout.quads) {
        q.x += ox;
        q.y += oy;
    }
    layout.x = ox;
    layout.y = oy - a;
    return layout;
}

} // namespace torv::text

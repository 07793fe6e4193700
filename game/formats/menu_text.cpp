/*
 * Lays text out in two passes. `Layout::run` walks the bytes once, routing each code to `space`,
 * `latin`, `wide`, `button` or `new_line`, and appends glyphs whose x counts from their line's
 * start and whose y counts from its baseline. `finish` then knows every line's width and shifts
 * the glyphs to their final places. The walk shares a `Pen`, whose `previous` decides kerning and
 * spacing, while `glyphs_` and `spaces_` grow in step so that justification can tell how many
 * spaces precede a glyph. The two readers at the end work on raw file bytes and supply values for
 * a style.
 */
#include "game/formats/menu_text.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelv::menu {

namespace {

using torv::text::FontGlyph;
using torv::text::LatinFont;

// An entry with no width, advance or x offset counts as a hole in the font's code range. A blank
// glyph that has an advance still passes and moves the pen.
bool present(const FontGlyph& g) { return g.width != 0 || g.advance != 0 || g.x_offset != 0; }

const FontGlyph* present_glyph(const LatinFont& font, std::uint32_t code) {
    // Font codes are 16 bits, so without this test the cast below would turn code 0x10041 into
    // 0x41 and draw an A.
    if (code > 0xFFFF) return nullptr;
    const FontGlyph* g = font.glyph(static_cast<std::uint16_t>(code));
    return g && present(*g) ? g : nullptr;
}

// Row sums of the two profiles, clamped to a byte, even rows masked to seven bits; the
// smallest from 255, kept to seven bits (a profile length of 0 gives 127).
[[gnu::always_inline]] inline int kerning(const LatinFont& font, const FontGlyph& previous, const FontGlyph& glyph) {
    // A negative index marks a glyph without a profile, and such a pair is not kerned.
    if (previous.right_profile < 0 || glyph.left_profile < 0) return 0;
    const std::uint64_t n = font.profile_length;
    const auto left = static_cast<std::uint64_t>(glyph.left_profile);
    const auto right = static_cast<std::uint64_t>(previous.right_profile);
    // Both runs must lie wholly inside the shared profile array, because the loops below read n
    // bytes from each start without further checks.
    if (left + n > font.profiles.size() || right + n > font.profiles.size()) return 0;
    int best = 255;
    std::uint64_t i = 0;
#if defined(__SSE2__)
    // Saturating byte sums masked to 7 bits on even rows and 8 on odd ones, the smallest
    // unsigned, 16 rows at a time.
    if (n >= 16) {
        // In little-endian order the low byte of each 16-bit lane is 0x7F and falls on the even
        // row, while the high byte 0xFF falls on the odd row. This gives the same masks as the
        // scalar loop.
        const __m128i mask = _mm_set1_epi16(static_cast<short>(0xFF7F));
        __m128i low = _mm_set1_epi8(static_cast<char>(0xFF));
        const auto* a = reinterpret_cast<const __m128i*>(font.profiles.data() + left);
        const auto* b = reinterpret_cast<const __m128i*>(font.profiles.data() + right);
        for (; i + 16 <= n; i += 16, ++a, ++b) {
            const __m128i sum = _mm_adds_epi8(_mm_loadu_si128(a), _mm_loadu_si128(b));
            low = _mm_min_epu8(low, _mm_and_si128(sum, mask));
        }
        // Each shift folds the upper half of the remaining bytes onto the lower half, so after
        // shifts of 8, 4, 2 and 1 the lowest byte holds the minimum of all 16.
        low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
        best = _mm_cvtsi128_si32(low) & 0xFF;
    }
#endif
    // Takes the rows left over from the blocks of 16, or all of them without SSE2. The blocks end
    // on a multiple of 16, so the parity of `i` still matches the row. A sum of -1 counts as 127
    // on an even row and 255 on an odd one.
    for (; i < n; ++i) {
        const int sum = std::clamp(font.profiles[left + i] + font.profiles[right + i], -128, 127);
        const int value = static_cast<std::uint8_t>(sum) & ((i & 1) ? 0xFF : 0x7F);
        best = std::min(best, value);
    }
    return best & 0x7F;
}

// One code from UTF-8 at `i`, advancing `i`; a lead byte short of its bytes takes the longest
// shorter form that fits, any other byte is its own code.
std::uint32_t decode(std::string_view text, std::size_t& i) {
    // The caller must pass `i` inside the text. Continuation bytes are not checked, just cut to
    // their low six bits. E3 81 82 gives 3, then 0xC1, then 0x3042; if the text ends after E3 81,
    // the two-byte form applies and gives 0xC1.
    const auto b = static_cast<std::uint8_t>(text[i++]);
    const std::size_t need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    const std::size_t n = std::min(need, text.size() - i);
    std::uint32_t code = n == 3 ? (b & 0x07u) : n == 2 ? (b & 0x0Fu) : n == 1 ? (b & 0x1Fu) : b;
    for (std::size_t k = 0; k < n; ++k) code = code << 6 | (static_cast<std::uint8_t>(text[i++]) & 0x3Fu);
    return code;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 15;
}

// What `finish` needs of a completed line. `pen` is the unaligned width before trimming, and
// `soft` tells that the line ended in code 11 and so may be justified.
struct Line {
    float pen = 0;
    std::int32_t spaces = 0;
    bool soft = false;
    std::size_t first = 0; // index of the line's first glyph
};

// The per-glyph state lives in locals of `run` rather than in the object, so that the
// compiler keeps it in registers across the stores of the glyphs.
struct Pen {
    float x = 0;            // the current line's pen
    std::int32_t spaces = 0; // spaces on the current line so far
    // Points into a font's glyph storage. It is null at a line's start and after a space, a kanji
    // cell or a button, which turns off kerning and letter spacing for the next glyph.
    const FontGlyph* previous = nullptr;
    TextColor color;
};

// Good for one `run`, since `finish` moves the glyphs out. It holds references to the style and
// its font, so both must outlive it and `style.font` must not be null.
class Layout {
public:
    Layout(const TextStyle& style) : style_(style), font_(*style.font) {
        space_glyph_ = font_.glyph(32);
        // A font whose range does not cover code 32 gets a space of half a cell.
        space_advance_ = space_glyph_ ? space_glyph_->advance : font_.cell_width / 2;
    }

    LaidText run(std::string_view text, float x, float y) {
        glyphs_.reserve(text.size());
        spaces_.reserve(text.size());
        // The first line must exist before the loop, because `new_line` closes `lines_.back()`.
        lines_.emplace_back();
        Pen pen;
        pen.color = style_.color;
        std::size_t i = 0;
        while (i < text.size()) {
            const auto lead = static_cast<std::uint8_t>(text[i]);
            // Printable ASCII other than the escape and the space takes the short way.
            if (lead > 32 && lead < 128 && lead != 37) {
                ++i;
                latin(pen, lead);
                continue;
            }
            const std::uint32_t code = decode(text, i);
            if (code == 10) {
                if (!style_.single_line) new_line(pen, false);
            } else if (code == 11) {
                // Unlike code 10, this break is not subject to `single_line`.
                new_line(pen, true);
            } else if (code == 13 || code == 32) {
                // A percent sign that is the last byte has no kind to read, so it falls through to
                // `latin` and is drawn.
                space(pen);
            } else if (code == 37 && i < text.size()) {
                // A cut-off escape ends the walk, but the line is still closed below and what was
                // laid out so far is kept.
                if (!escape(pen, text, i)) break;
            } else if (code > 0x2FF) {
                wide(pen, code);
            } else {
                latin(pen, code);
            }
        }
        // No break follows the last line, so its width and space count are stored here. Its `soft`
        // stays false, which keeps it from being stretched.
        lines_.back().pen = pen.x;
        lines_.back().spaces = pen.spaces;
        return finish(x, y);
    }

private:
    [[gnu::always_inline]] void space(Pen& pen) {
        pen.x += static_cast<float>(space_advance_) * style_.scale_x;
        ++pen.spaces;
        pen.previous = nullptr;
    }

    [[gnu::always_inline]] void new_line(Pen& pen, bool soft) {
        Line& done = lines_.back();
        done.pen = pen.x;
        done.spaces = pen.spaces;
        done.soft = soft;
        // The new line's first glyph index is also the end of the line before it, so an empty line
        // gets an empty range.
        lines_.push_back({0, 0, false, glyphs_.size()});
        pen.x = 0;
        pen.spaces = 0;
        pen.previous = nullptr;
    }

    // False when the text ends inside the escape.
    [[gnu::always_inline]] bool escape(Pen& pen, std::string_view text, std::size_t& i) {
        const char kind = text[i];
        if (kind == '%') {
            ++i;
            latin(pen, 37);
        } else if (kind == 'B') {
            // The code is taken as one raw byte, not as UTF-8.
            if (i + 1 >= text.size()) return false;
            const auto code = static_cast<std::uint8_t>(text[i + 1]);
            i += 2;
            button(pen, code);
        } else if (kind == 'C') {
            ++i;
            int digits[3] = {15, 15, 15};
            // Each character present is used up even if it is not a hex digit. "%Cf80" sets 255,
            // 136, 0, and the alpha of the current colour stays.
            for (int& d : digits)
                if (i < text.size()) d = hex_digit(text[i++]);
            pen.color.r = static_cast<std::uint8_t>(digits[0] * 17);
            pen.color.g = static_cast<std::uint8_t>(digits[1] * 17);
            pen.color.b = static_cast<std::uint8_t>(digits[2] * 17);
        } else if (kind == 'F') {
            const std::size_t space_at = text.find(' ', i + 1);
            // Without a later space the rest of the text is skipped.
            i = space_at == std::string_view::npos ? text.size() : space_at + 1;
        } else {
            // For an unknown kind just the percent sign is drawn. `i` still points at the kind, so
            // the main loop lays that character out as ordinary text.
            latin(pen, 37);
        }
        return true;
    }

    [[gnu::always_inline]] void button(Pen& pen, std::uint8_t code) {
        const LatinFont* font = style_.button_font;
        const FontGlyph* g = font ? font->glyph(code) : nullptr;
        if (!g) return;
        // Symbols other than c to f are a fixed grey. Every button takes the alpha of the current
        // text colour.
        TextColor color{100, 100, 100, pen.color.a};
        if (code >= 'c' && code <= 'f') {
            color = style_.button_colors[code - 'c'];
            color.a = pen.color.a;
        }
        // Profile indexes belong to one font's array, so a pair from two fonts must not be kerned.
        // Clearing `previous` on both sides of the button prevents that. The scale of 1 leaves
        // buttons at their own size in scaled text.
        pen.previous = nullptr;
        place(pen, *font, code, *g, 1, 1, 0, color);
        pen.previous = nullptr;
    }

    [[gnu::always_inline]] void wide(Pen& pen, std::uint32_t code) {
        const KanjiFace* face = style_.kanji_face;
        if (face && face->cell(code) >= 0) {
            const float sx = style_.scale_x;
            const float sy = style_.scale_y;
            // In spaced mode a cell directly after a glyph sits one font pixel further right. The
            // pen's advance does not include this pixel.
            const int nudge = !style_.bearing_mode && pen.previous ? 1 : 0;
            LaidGlyph g;
            g.code = code;
            g.x = pen.x + sx * static_cast<float>(font_.kanji_x_offset + nudge);
            g.y = sy * static_cast<float>(font_.kanji_y_offset);
            g.width = sx * static_cast<float>(font_.kanji_advance);
            g.height = sy * static_cast<float>(font_.kanji_height);
            g.picture_width = static_cast<std::uint16_t>(std::clamp(face->width, 0, 0xFFFF));
            g.picture_height = static_cast<std::uint16_t>(std::clamp(face->height, 0, 0xFFFF));
            g.color = pen.color;
            emit(pen, g);
            pen.x += static_cast<float>(style_.kanji_pitch) * sx;
            pen.previous = nullptr;
            return;
        }
        // Full-width forms without a cell fall back to their ASCII twins: 0xFF21 less 0xFEE0 is
        // 0x41, the letter A.
        if (code >= 0xFF01 && code <= 0xFF5E) {
            latin(pen, code - 0xFEE0);
            return;
        }
        // Other codes without a cell become a space and are counted as one when the line is
        // justified.
        space(pen);
    }

    [[gnu::always_inline]] void latin(Pen& pen, std::uint32_t code) {
        const FontGlyph* g = present_glyph(font_, code);
        if (!g) {
            space(pen);
            return;
        }
        place(pen, font_, code, *g, style_.scale_x, style_.scale_y, style_.letter_spacing, pen.color);
    }

    [[gnu::always_inline]] void place(Pen& pen, const LatinFont& font, std::uint32_t code, const FontGlyph& g,
                                      float sx, float sy, std::int64_t spacing, TextColor color) {
        // In spaced mode a glyph with no predecessor starts exactly at the pen, its x offset
        // ignored. Otherwise, with x offset 1, spacing 2 and kerning 3, the offset is 1 + 2 - 3 =
        // 0. Digits and code 127 take the x offset alone, so their step does not depend on the
        // glyph before them.
        std::int64_t offset = 0;
        if (style_.bearing_mode) {
            offset = g.x_offset - (pen.previous ? kerning(font, *pen.previous, g) : 0);
        } else if (pen.previous) {
            offset = g.x_offset;
            if (!((code >= '0' && code <= '9') || code == 127)) offset += spacing - kerning(font, *pen.previous, g);
        }
        // A glyph without a picture yields no output but still advances the pen and becomes
        // `previous`.
        if (g.width != 0 && g.height != 0) {
            LaidGlyph out;
            out.font = &font;
            out.code = code;
            out.x = pen.x + static_cast<float>(offset) * sx;
            out.y = static_cast<float>(g.y_offset) * sy;
            out.width = static_cast<float>(g.width) * sx;
            out.height = static_cast<float>(g.height) * sy;
            out.picture_x = g.picture_x;
            out.picture_y = g.picture_y;
            out.picture_width = g.width;
            out.picture_height = g.height;
            out.color = color;
            emit(pen, out);
        }
        pen.x += static_cast<float>(offset + g.advance) * sx;
        pen.previous = &g;
    }

    [[gnu::always_inline]] void emit(const Pen& pen, const LaidGlyph& g) {
        // The two vectors must stay the same length, since `finish` indexes both with one number.
        glyphs_.push_back(g);
        spaces_.push_back(pen.spaces);
    }

    LaidText finish(float x, float y) {
        const float sx = style_.scale_x;
        const float sy = style_.scale_y;
        float trim = 0;
        if (!style_.single_line) {
            // The trim takes a little off every line's measured width. Both divisions are
            // whole-number, so a space advance of 9 trims 4 font pixels before scaling.
            const int fraction = style_.bearing_mode || !space_glyph_ ? font_.cell_width / 4 : space_glyph_->advance / 2;
            trim = sx * static_cast<float>(fraction);
        }
        LaidText out;
        out.lines = static_cast<std::int32_t>(std::min<std::size_t>(lines_.size(), INT32_MAX));
        const float pitch = sy * static_cast<float>(font_.line_height);
        out.height = pitch * static_cast<float>(lines_.size());
        // The width starts at 0, so a line shorter than the trim cannot make it negative. It is
        // measured before justification and does not include the stretch.
        for (const Line& l : lines_) out.width = std::max(out.width, l.pen - trim);
        const float base = sy * static_cast<float>(font_.ascent);
        // `first` is the first line's baseline. With ascent 20, height 60 and y 100, middle
        // alignment gives 100 + 20 - 30 = 90, and the block's top is 70.
        float first = y;
        if (style_.v_align == 1) first = y + base;
        if (style_.v_align == 2) first = y + base - out.height / 2;
        if (style_.v_align == 3) first = y + base - out.height;
        out.y = first - base;
        out.x = style_.h_align == 1 ? x - out.width / 2 : style_.h_align == 2 ? x - out.width : x;

        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const Line& l = lines_[i];
            float w = l.pen - trim;
            float widen = 0;
            if (style_.justify_width > 0 && l.soft && l.spaces > 0) {
                const float k = sx * static_cast<float>(space_advance_);
                // The line aims for one space less than the justify width. For width 200, k 8, w
                // 152 and 4 spaces, each space grows by (200 - 8 - 152) / 4 = 10, under the cap of
                // 12. A line that is too long gives a negative value and its spaces shrink.
                const float extra = (style_.justify_width - k - w) / static_cast<float>(l.spaces);
                widen = std::min(1.5f * k, extra);
                w += widen * static_cast<float>(l.spaces);
            }
            // Each line is aligned by its own width, after any stretch.
            const float start = style_.h_align == 1 ? x - w / 2 : style_.h_align == 2 ? x - w : x;
            const float line_y = first + static_cast<float>(i) * pitch;
            const std::size_t end = i + 1 < lines_.size() ? lines_[i + 1].first : glyphs_.size();
            for (std::size_t g = l.first; g < end; ++g) {
                // A glyph moves by the stretch of all spaces before it on its line, so glyphs
                // ahead of the first space keep their place.
                glyphs_[g].x += start + static_cast<float>(spaces_[g]) * widen;
                glyphs_[g].y += line_y;
            }
        }
        out.glyphs = std::move(glyphs_);
        return out;
    }

    const TextStyle& style_;
    const LatinFont& font_;
    const FontGlyph* space_glyph_ = nullptr;
    int space_advance_ = 0;
    std::vector<Line> lines_;
    std::vector<LaidGlyph> glyphs_;
    std::vector<std::int32_t> spaces_; // per glyph: spaces before it on its line
};

} // namespace

// The returned glyphs point to the style's fonts, which must outlive the result.
LaidText layout_menu_text(std::string_view text, const TextStyle& style, float x, float y) {
    if (!style.font) return LaidText{};
    return Layout(style).run(text, x, y);
}

// Moves the anchor to the chosen box point and aligns to it. Align 5 gives column 2 and row 1, so
// the anchor is x + width, y + height / 2. The box does not wrap or clip the text.
LaidText layout_menu_text_in(std::string_view text, TextStyle style, float x, float y, float width, float height,
                             int align) {
    align = std::clamp(align, 0, 8);
    const int column = align % 3;
    const int row = align / 3;
    style.h_align = static_cast<std::uint8_t>(column);
    x += column == 1 ? width / 2 : column == 2 ? width : 0;
    style.v_align = static_cast<std::uint8_t>(row + 1);
    y += row == 1 ? height / 2 : row == 2 ? height : 0;
    return layout_menu_text(text, style, x, y);
}

std::map<std::string, FontSpacing> read_font_spacing(std::span<const std::uint8_t> ft01) {
    std::map<std::string, FontSpacing> out;
    if (ft01.size() < 32 || std::memcmp(ft01.data(), "FT01", 4) != 0) return out;
    const torv::ByteView view(ft01);
    const std::uint64_t size = ft01.size();
    const std::uint32_t count = view.u16(16);
    const std::uint32_t version = view.u16(18);
    const std::uint64_t table = view.u32(20);
    // Records may share one long name; names copy no more than this many bytes per file byte.
    std::uint64_t budget = size * 16;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = table + 4 * i;
        // Table entries lie in ascending order, so once one runs past the end the later ones do
        // too. A bad record, by contrast, skips just that font.
        if (entry + 4 > size) break;
        const std::uint64_t record = view.u32(entry);
        if (record + 24 > size) continue;
        const std::uint64_t name_at = view.u32(record);
        std::string name;
        if (name_at < size) {
            const auto* start = ft01.data() + name_at;
            const std::uint64_t rest = size - name_at;
            const std::uint64_t window = std::min(rest, budget);
            const void* zero = std::memchr(start, 0, static_cast<std::size_t>(window));
            const std::uint64_t length = zero ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - start) : window;
            // No zero byte within a window shorter than the rest means the budget has run out, and
            // reading stops. If the window reaches the file's end, the name simply ends there.
            if (!zero && window < rest) break;
            budget -= length;
            name.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(length));
        }
        FontSpacing spacing;
        spacing.kanji_pitch = view.u8(record + 20);
        spacing.letter_spacing = version == 1 ? view.u8(record + 21) : 0;
        spacing.bearing_mode = version != 1;
        // When two records share a name, the later one wins.
        out[std::move(name)] = spacing;
    }
    return out;
}

std::optional<std::array<TextColor, 4>> find_button_colors(std::span<const std::uint8_t> program) {
    static constexpr std::uint8_t kName[6] = {'G', 'a', 'i', 'j', 'i', 0};
    const std::uint64_t size = program.size();
    // Each try covers 16 bytes of colours and the 6 bytes of the name with its closing zero. The
    // step of 8 finds the block at offsets that are multiples of 8.
    for (std::uint64_t at = 0; at + 22 <= size; at += 8) {
        const std::uint8_t* p = program.data() + at;
        if (p[16] != 'G' || std::memcmp(p + 16, kName, sizeof kName) != 0) continue;
        std::array<TextColor, 4> colors;
        bool ok = true;
        for (std::size_t k = 0; k < 4 && ok; ++k) {
            const std::uint8_t* c = p + 4 * k;
            // A colour needs a zero fourth byte and must not be black. If one of the four fails,
            // the match is dropped and the search goes on.
            ok = c[3] == 0 && (c[0] | c[1] | c[2]) != 0;
            colors[k] = TextColor{c[0], c[1], c[2], 255};
        }
        if (ok) return colors;
    }
    return std::nullopt;
}

} // namespace kelv::menu

// The page drawer's text faces: font and style choice, the text of a face, fitting,
// wrapping, alignment, tooltip scrolling, glyph painting, the caret and measuring.

#include "engine/base/saturate.h"
#include "game/menu/project.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_pages/rgba_texture.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <cmath>

namespace kelv {

using menu::LaidText;
using menu::Rect;
using menu::TextStyle;
using menu::Widget;
using torv::text::FontVariant;

namespace {

constexpr int kAtlasSide = 2048;
// Limits how many missed frames a tooltip catches up on in one draw, so one left undrawn for a
// long time costs a bounded number of steps.
constexpr int kMaxTipSteps = 600;

// The fallback also replaces NaN and infinite values, which would otherwise spread through the
// sizes and positions computed from them.
float num(const Widget& layout, std::string_view name, float fallback) {
    const auto v = static_cast<float>(layout.number(name, fallback));
    return std::isfinite(v) ? v : fallback;
}

// True for the bytes 10xxxxxx, which in UTF-8 continue a character and never begin one; text must
// not be cut before such a byte.
bool continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }


// Words between spaces and line breaks, with the breaks kept as "\n" pieces.
std::vector<std::string> pieces(const std::string& text) {
    // Each space ends a word, so doubled spaces leave empty words that restore them on joining: "a
    // b\nc" gives "a", "", "b", "\n", "c". Empty text gives one empty word.
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\n') {
            out.push_back(word);
            word.clear();
            if (c == '\n') out.emplace_back("\n");
        } else {
            word += c;
        }
    }
    out.push_back(word);
    return out;
}

// The advance of character 32, or half the cell width when the font has no such glyph. Without a
// font it is 8.
int space_width(const TextStyle& style) {
    const auto* f = style.font;
    if (!f) return 8;
    if (f->first > 32 || f->last < 32 || f->glyphs.empty()) return f->cell_width / 2;
    const auto* g = f->glyph(32);
    return g ? g->advance : f->cell_width / 2;
}

} // namespace

std::string PageDrawer::abbreviated(const std::string& text, const TextStyle& style, float width) const {
    // Whole UTF-8 characters are dropped from the end until the text and the dots fit; the
    // width grows with the prefix, so the longest fitting prefix is searched for.
    std::vector<std::size_t> ends;
    // Collects the byte offset just past each character: "aéb" takes four bytes and gives 1, 3 and
    // 4, so no cut can split the é.
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || !continuation(text[i])) ends.push_back(i);
    if (ends.empty()) return text + "...";
    std::size_t low = 0, high = ends.size() - 1; // ends[low] is kept even when nothing fits
    while (low < high) {
        // Rounding up is what ends the search: with low 0 and high 1, rounding down would choose 0
        // again and low would not move.
        const std::size_t mid = (low + high + 1) / 2;
        if (width_of(text.substr(0, ends[mid]) + "...", style) > width)
            high = mid - 1;
        else
            low = mid;
    }
    return text.substr(0, ends[low]) + "...";
}

// Resolves the layout's font name, falling back to hm_16 and then sw_16, and returns null if none
// is loaded. `name` receives the font actually found, so that style_of() applies that font's
// spacing rather than the requested one's. `variant` is left as the caller set it unless the name
// has a '#' suffix or starts with "FC_".
const torv::text::LatinFont* PageDrawer::font_of(const Widget& layout, FontVariant* variant, std::string* name) const {
    std::string requested = layout.text("font", fonts_.count("hn_14") ? "hn_14" : "sw_16");
    if (const auto hash = requested.find('#'); hash != std::string::npos) {
        // "name#0" selects variant 0 and any other suffix variant 1; the suffix is then cut off,
        // since fonts are stored without it.
        if (variant) *variant = requested.compare(hash, 2, "#0") == 0 ? 0 : 1;
        requested.resize(hash);
    } else if (requested.starts_with("FC_") && variant) {
        *variant = 0;
    }
    for (const std::string& n : {requested, std::string("hm_16"), std::string("sw_16")})
        if (const auto it = fonts_.find(n); it != fonts_.end()) {
            if (name) *name = n;
            return it->second;
        }
    return nullptr;
}

// Collects font, spacing, button glyphs, scales and kanji face into one style, used by both text()
// and measure() so that they start from the same metrics. The font may be null, and callers must
// check it.
TextStyle PageDrawer::style_of(const Widget& layout, FontVariant* variant) const {
    TextStyle style;
    std::string name;
    style.font = font_of(layout, variant, &name);
    if (const auto it = spacing_.find(name); style.font && it != spacing_.end()) apply_spacing(style, &it->second);
    if (const auto it = fonts_.find("Gaiji"); it != fonts_.end()) style.button_font = it->second;
    style.button_colors = services_.buttons;
    style.scale_x = num(layout, "scale_x", 1);
    style.scale_y = num(layout, "scale_y", 1);
    if (kanji_ && style.font) style.kanji_face = kanji_->face_for_height(style.font->kanji_height);
    return style;
}

// Lays the text out at the origin with fixed alignment, on a copy so the caller's style is
// unchanged. The fitting and wrapping code compares against this width.
float PageDrawer::width_of(const std::string& text, const TextStyle& style) const {
    TextStyle s = style;
    s.h_align = 0;
    s.v_align = 1;
    return menu::layout_menu_text(text, s, 0, 0).width;
}

// Decides whether equalized text may be broken between words. It needs hn_14 and a language other
// than the four listed, compared by its first two letters; without a project the language counts
// as US.
bool PageDrawer::word_wrapper() const {
    if (!fonts_.count("hn_14")) return false;
    const std::string language = project_ ? project_->language.substr(0, 2) : std::string("US");
    return language != "JP" && language != "KR" && language != "TW" && language != "CN";
}

// Picks the breaking rule, and the first match wins: equalized words, text box words, single
// characters for "aligned" 0, or no change. measure() passes drawing as false, which skips the
// first rule. The two word rules mark their own breaks with "\v" and keep "\n" for breaks in the
// source text.
std::string PageDrawer::wrapped(const std::string& text, const TextStyle& style, float width, const Widget& layout,
                                bool drawing) const {
    if (drawing && num(layout, "equalized", 0) != 0 && word_wrapper()) return wrapped_words(text, style, width);
    if (layout.class_name == "TextBoxFace") {
        if (!fonts_.count("hn_14")) return text;
        std::string out, line;
        for (const std::string& word : pieces(text)) {
            if (word == "\n") {
                out += line + "\n";
                line.clear();
                continue;
            }
            const std::string longer = line.empty() ? word : line + " " + word;
            // The half unit of tolerance keeps a line that is too wide only by rounding. A word
            // that is too wide by itself still gets its own line, because an empty line is not
            // broken.
            if (!line.empty() && width_of(longer, style) > width + 0.5f) {
                out += line + "\v";
                line = word;
            } else {
                line = longer;
            }
        }
        return out + line;
    }
    // Presence is checked first: a layout without "aligned" must not be treated as one that sets
    // it to 0.
    if (layout.find("aligned") && layout.number("aligned") == 0) return broken_characters(text, style, width);
    return text;
}

// Breaks by a running sum instead of measuring the whole line each time. A word counts as its
// width plus half a space, and a full space is added once it is placed. With a space of 8, scale 1
// and words 40 wide, the sum after the first word is 8 + 44 = 52; the second needs 96, so a limit
// of 96 already breaks before it.
std::string PageDrawer::wrapped_words(const std::string& text, const TextStyle& style, float width) const {
    const int s = space_width(style);
    const float limit = width - static_cast<float>(style.kanji_pitch) * style.scale_x;
    std::string out, line;
    float sum = 0;
    for (const std::string& word : pieces(text)) {
        if (word == "\n") {
            out += line + "\n";
            line.clear();
            sum = 0;
            continue;
        }
        // An empty word, left by a doubled space, adds only the full space below. s / 2 is a whole
        // number division, so a space of 7 counts as 3 here.
        const float v = word.empty() ? 0 : style.scale_x * static_cast<float>(s / 2) + width_of(word, style);
        if (!line.empty() && limit <= sum + v) {
            out += line + "\v";
            line.clear();
            sum = 0;
        }
        line += line.empty() ? word : " " + word;
        sum += style.scale_x * static_cast<float>(s) + v;
    }
    return out + line;
}

// Fills lines character by character, for text that need not contain spaces. The check comes after
// a character is added, so a line ends with the one that reached the limit.
std::string PageDrawer::broken_characters(const std::string& text, const TextStyle& style, float width) const {
    const int s = space_width(style);
    const float limit = width - static_cast<float>(style.kanji_pitch) * style.scale_x;
    // Byte count of the unit at a position: a UTF-8 character by its lead byte, or a '%' code of 5
    // bytes for "%C", 3 for "%B" and 2 otherwise. Taking codes whole keeps a break from landing
    // inside one. The result is cut to the remaining text, so a truncated code cannot run past the
    // end.
    const auto length = [&](std::size_t at) -> std::size_t {
        const auto b = static_cast<std::uint8_t>(text[at]);
        std::size_t n = b >= 240 ? 4 : b >= 224 ? 3 : b >= 192 ? 2 : 1;
        if (b == '%' && at + 1 < text.size()) n = text[at + 1] == 'C' ? 5 : text[at + 1] == 'B' ? 3 : 2;
        return std::min(n, text.size() - at);
    };
    static const char* const kNoStart[] = {"、", "。", "「", "ゃ", "ゅ", "ょ", "っ", "－"};
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t n = length(at);
        if (text[at] == '\n') {
            out += line + "\n";
            line.clear();
            at += 1;
            continue;
        }
        line.append(text, at, n);
        const std::size_t next = at + n;
        at = next;
        // No break is added at the end of the text or before an existing one, where it would make
        // an extra empty line.
        if (next >= text.size() || text[next] == '\n') continue;
        if (width_of(line, style) + style.scale_x * static_cast<float>(s / 2) < limit) continue;
        bool held = text[next] == ',' || text[next] == '.' || text[next] == '\'';
        // Every listed character takes three bytes in UTF-8, which is why three bytes are compared
        // and must remain. A held character joins the current line, and the width is tested again
        // after it, so such a line can run past the limit.
        if (!held && n >= 3 && next + 3 <= text.size())
            for (const char* c : kNoStart)
                held = held || text.compare(next, 3, c) == 0;
        if (held) continue;
        out += line + "\n";
        line.clear();
    }
    return out + line;
}

// Takes "text", then "value", then the translation of "key", looked up on "key_page" if given and
// on the current page otherwise.
std::string PageDrawer::face_text(const Widget& layout) const {
    std::string t = layout.text("text");
    if (t.empty()) t = layout.text("value");
    if (t.empty() && layout.find("key") && project_) {
        const std::string key = layout.text("key");
        const std::string page = layout.find("key_page") ? layout.text("key_page") : page_;
        if (layout.class_name == "ToolTipFace") {
            const std::string tip = project_->translate(page, "TOOLTIP|" + key);
            // An unchanged string means that no translation was found. A tooltip then tries the
            // bare key and stays empty if that fails too, so its raw key is not shown. Other faces
            // take whatever translate() returns.
            if (tip != "TOOLTIP|" + key) {
                t = tip;
            } else {
                const std::string plain = project_->translate(page, key);
                if (plain != key) t = plain;
            }
        } else {
            t = project_->translate(page, key);
        }
    }
    return t;
}

// Fits, wraps, aligns and paints one text face, in that order: wrapping has to measure with the
// scale that fitting has chosen, and alignment needs the final lines. `clip` is the region in
// force on entry, which is set again after a tooltip has narrowed it.
void PageDrawer::text(const Widget& layout, const Rect& rect, float opacity, const Rect& clip,
                      const menu::LiveWidget* identity, bool with_caret) {
    std::string t = face_text(layout);
    // An empty field gets a space so that the caret has a line to stand on.
    const bool space_only = t.empty() && with_caret;
    if (space_only) t = " ";
    if (t.empty()) return;
    FontVariant variant = 1;
    TextStyle style = style_of(layout, &variant);
    if (!style.font) return;
    const std::string& c = layout.class_name;
    style.single_line = c == "TextFace" && num(layout, "multiline", 0) == 0;
    const int adjust = torv::saturate_cast<int>(layout.number("adjust_scale", 0));
    const bool abbreviate = num(layout, "abbreviate", 0) != 0;
    // The width is needed only to fit the text.
    if (rect.width > 0 && (adjust != 0 || abbreviate)) {
        const float v = width_of(t, style);
        if (adjust != 0) {
            // Bit 0 shrinks the width and bit 1 the height, and neither enlarges. Text 125 wide in
            // a box of 100 has its scale multiplied by 0.8. The height is measured afterwards,
            // with the narrowed scale already in the style.
            if ((adjust & 1) && rect.width < v && v > 0) style.scale_x *= rect.width / v;
            if (adjust & 2) {
                TextStyle s = style;
                s.h_align = 0;
                s.v_align = 1;
                const float height = menu::layout_menu_text(t, s, 0, 0).height;
                if (height > rect.height && rect.height > 0) style.scale_y *= rect.height / height;
            }
        } else if (rect.width < v && abbreviate && t.find('\n') == std::string::npos) {
            t = abbreviated(t, style, rect.width);
        }
    }
    if ((num(layout, "multiline", 0) != 0 || c == "TextBoxFace") && num(layout, "packing", 0) == 0 && rect.width > 0)
        t = wrapped(t, style, rect.width, layout, true);
    bool equalized = false;
    if (num(layout, "equalized", 0) != 0 && rect.width > 0 && word_wrapper()) {
        style.justify_width = rect.width;
        equalized = true;
    }
    // Alignments number a grid of three columns and three rows, so the default 4 is the middle of
    // both. "aligned" 0 on a TextFace takes precedence over "align", and equalized text overrides
    // both with 0.
    int n = 4;
    if (c == "TextFace" && layout.find("aligned") && layout.number("aligned") == 0)
        n = 0;
    else if (layout.find("align"))
        n = torv::saturate_cast<int>(layout.number("align"));
    if (equalized) n = 0;
    // Adding 3 keeps the column within 0 to 2 for negative numbers too: -1 gives column 2, and the
    // next line puts it in row 0. For 7 the result is column 1, row 2.
    const int column = ((n % 3) + 3) % 3;
    const int row = (n >= -2 && n <= 2) ? 0 : (n >= 3 && n <= 5) ? 1 : 2;
    Rect box = rect;
    bool tip_clip = false;
    if (c == "ToolTipFace") {
        // Scroll state is stored per live widget, or per layout when there is none. An address
        // alone does not prove it is the same widget, so the weak pointer below detects a new one
        // created where an old one was freed.
        const void* key = identity ? static_cast<const void*>(identity) : static_cast<const void*>(&layout);
        Tip& tip = tips_[key];
        std::weak_ptr<const void> alive;
        if (identity) alive = identity->weak_from_this();
        const bool replaced = identity && (tip.widget.expired() || tip.widget.lock() != alive.lock());
        const float w = width_of(t, style);
        // A new widget, text or width restarts the scroll, because its start depends on the
        // measured text and the box. State 0 is treated as not started.
        if (replaced || tip.text != t || tip.width != rect.width || tip.scroll.state == 0) {
            tip.widget = alive;
            tip.text = t;
            tip.width = rect.width;
            tip.scroll.start(w, rect.width, rect.height);
            tip.stepped = frame;
        } else {
            // Advances one step for each frame since the last draw, so drawing the same tooltip
            // twice in a frame does not speed it up. Setting stepped to frame afterwards drops
            // whatever lies beyond the step limit.
            for (int k = 0; tip.stepped < frame && k < kMaxTipSteps; ++k, ++tip.stepped) tip.scroll.step();
            tip.stepped = frame;
        }
        tip.used = frame;
        // Only the text box moves; the clip is taken from the unmoved rectangle, so the text
        // slides behind a fixed window.
        box.x += tip.scroll.x;
        box.y += tip.scroll.y;
        set_clip(menu::cut(clip, bounds(rect)));
        tip_clip = true;
    }
    menu::TextColor colour{212, 212, 212, 255};
    if (const auto col = layout.color("text_color"))
        colour = menu::TextColor{static_cast<std::uint8_t>(*col), static_cast<std::uint8_t>(*col >> 8),
                                 static_cast<std::uint8_t>(*col >> 16), static_cast<std::uint8_t>(*col >> 24)};
    style.color = colour;
    const LaidText laid = menu::layout_menu_text_in(t, style, box.x, box.y, box.width, box.height, column + 3 * row);
    // The shadow reuses the same layout, shifted equally right and down, and is painted first so
    // that the text covers it.
    if (const float shadow = num(layout, "shadow", 0); shadow > 0) {
        menu::TextColor dark{0, 0, 0, 255};
        if (const auto col = layout.color("shadow_color"))
            dark = menu::TextColor{static_cast<std::uint8_t>(*col), static_cast<std::uint8_t>(*col >> 8),
                                   static_cast<std::uint8_t>(*col >> 16), static_cast<std::uint8_t>(*col >> 24)};
        glyphs(laid, style, variant, opacity, &dark, shadow, shadow);
    }
    glyphs(laid, style, variant, opacity, nullptr, 0, 0);
    // The placeholder space supplied a line position and height, but it is not part of the input,
    // so the caret is given empty text and stands at the start.
    if (with_caret) caret(layout, space_only ? std::string() : t, laid.x, laid.y, laid.height, style, colour, opacity);
    if (tip_clip) set_clip(clip);
}

// Paints laid out glyphs from the font atlases or the kanji atlas. `override` replaces the colour
// and alpha of every glyph, as the shadow needs, while dx and dy shift them in page units.
void PageDrawer::glyphs(const LaidText& laid, const TextStyle& style, FontVariant variant, float opacity,
                        const menu::TextColor* override, float dx, float dy) {
    for (const menu::LaidGlyph& g : laid.glyphs) {
        if (g.picture_width == 0 || g.picture_height == 0) continue;
        SDL_Texture* t = nullptr;
        SDL_FRect src{static_cast<float>(g.picture_x), static_cast<float>(g.picture_y), static_cast<float>(g.picture_width),
                      static_cast<float>(g.picture_height)};
        if (g.font) {
            // The variant belongs to the style's own font; a glyph from another font, such as the
            // button font, uses variant 1.
            t = atlas_of(*g.font, g.font == style.font ? variant : FontVariant{1});
        } else {
            if (!style.kanji_face || !kanji_) continue;
            // The pointer difference gives the face's index, so kanji_face must point into
            // kanji_->faces. Each face has two palettes in a row: face 2 with variant 1 uses
            // palette 5.
            const auto index = static_cast<unsigned long>(style.kanji_face - kanji_->faces.data());
            SDL_FRect cell{};
            t = kanji_cell(*style.kanji_face, 2 * index + variant, g.code, cell);
            src = cell;
        }
        if (!t) continue;
        const menu::TextColor col = override ? *override : g.color;
        const float alpha = std::clamp(opacity * col.a, 0.0f, 255.0f);
        if (affine_.identity()) {
            SDL_SetTextureColorMod(t, col.r, col.g, col.b);
            SDL_SetTextureAlphaMod(t, torv::saturate_cast<std::uint8_t>(alpha));
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            const SDL_FRect dst{offset_x_ + scale_ * (g.x + dx), offset_y_ + scale_ * (g.y + dy), scale_ * g.width,
                                scale_ * g.height};
            SDL_RenderTexture(services_.renderer, t, &src, &dst);
            continue;
        }
        // The tint moves into the vertex colours on this path, so the modulation left on the
        // shared atlas by an earlier glyph must be cleared first.
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
        float tw = 1, th = 1;
        SDL_GetTextureSize(t, &tw, &th);
        const SDL_FColor vc{col.r / 255.0f, col.g / 255.0f, col.b / 255.0f, alpha / 255.0f};
        const SDL_FColor colours[4] = {vc, vc, vc, vc};
        // Glyph rectangles are in texels, whereas geometry takes coordinates from 0 to 1, hence
        // the division by the texture size.
        const SDL_FPoint corners[4] = {{src.x / tw, src.y / th},
                                       {(src.x + src.w) / tw, src.y / th},
                                       {(src.x + src.w) / tw, (src.y + src.h) / th},
                                       {src.x / tw, (src.y + src.h) / th}};
        quad(t, Rect{g.x + dx, g.y + dy, g.width, g.height}, corners, colours, 1);
    }
}

void PageDrawer::caret(const Widget& layout, const std::string& before, float x, float y, float height,
                       const TextStyle& style, menu::TextColor colour, float opacity) {
    // Blinks by frame count: shown for frames 0 to 14 of every 30 and hidden for 15 to 29.
    if (frame % 30 > 14) return;
    const auto after = std::max<std::int64_t>(0, torv::saturate_cast<std::int64_t>(layout.number("input_after", 0)));
    std::size_t end = before.size();
    // "input_after" counts characters behind the caret, so the end moves back one whole UTF-8
    // character at a time, stopping at the start if the count is too large.
    for (std::int64_t i = 0; i < after && end > 0; ++i) {
        --end;
        while (end > 0 && continuation(before[end])) --end;
    }
    TextStyle s = style;
    s.h_align = 0;
    s.v_align = 1;
    float offset = 0;
    // An "M" is laid out after the prefix, and its position marks where the next character would
    // begin. That works for an empty prefix and for one ending in a space. Subtracting the x of a
    // lone "M" removes the glyph's own side offset.
    const LaidText prefix = menu::layout_menu_text(before.substr(0, end) + "M", s, 0, 0);
    const LaidText m = menu::layout_menu_text("M", s, 0, 0);
    if (!prefix.glyphs.empty() && !m.glyphs.empty()) offset = prefix.glyphs.back().x - m.glyphs.front().x;
    // Packed with red lowest, as fill() expects, at half the text's alpha: 255 becomes 127.
    const std::uint32_t rgba = colour.r | std::uint32_t{colour.g} << 8 | std::uint32_t{colour.b} << 16 |
                               std::uint32_t{static_cast<std::uint8_t>(colour.a / 2)} << 24;
    fill(Rect{x + offset, y, 4, height}, {rgba}, opacity, false, 0);
}

// Creates one texture per font and variant on first use, keyed by the font's address, so fonts
// must stay where they are while the atlases exist. Variants above 1 share picture 1. Failures are
// not stored and are tried again.
SDL_Texture* PageDrawer::atlas_of(const torv::text::LatinFont& font, FontVariant variant) {
    const auto key = std::make_pair(&font, variant);
    if (const auto it = atlases_.find(key); it != atlases_.end() && it->second) return it->second;
    const torv::text::FontPicture& p = font.pictures[variant > 1 ? 1 : variant];
    if (p.width == 0 || p.height == 0 || p.texels.size() < std::uint64_t{p.width} * p.height) return nullptr;
    SDL_Texture* t = rgba_texture(services_.renderer, static_cast<int>(p.width), static_cast<int>(p.height), p.texels.data());
    if (!t) return nullptr;
    atlases_[key] = t;
    return t;
}

// Returns the face's atlas and sets `cell` to the glyph's texels, drawing the glyph into a free
// slot on first use. One atlas serves all palettes of a face, so a slot is keyed by palette and
// code together. On null, `cell` is untouched.
SDL_Texture* PageDrawer::kanji_cell(const menu::KanjiFace& face, unsigned long palette, unsigned code, SDL_FRect& cell) {
    if (!kanji_) return nullptr;
    const int number = face.cell(code);
    if (number < 0) return nullptr;
    // Each slot has a border of one texel on every side. It stays transparent, so linear filtering
    // at a glyph's edge does not pick up the neighbouring glyph.
    const int cw = face.width + 2, ch = face.height + 2;
    if (face.width <= 0 || face.height <= 0 || cw > kAtlasSide || ch > kAtlasSide) return nullptr;
    KanjiAtlas& atlas = kanji_atlases_[&face];
    if (!atlas.texture) {
        atlas.texture = SDL_CreateTexture(services_.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                          kAtlasSide, kAtlasSide);
        if (!atlas.texture) return nullptr;
        SDL_SetTextureBlendMode(atlas.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(atlas.texture, SDL_SCALEMODE_LINEAR);
    }
    // For a 22 × 22 face the slots are 24 × 24 and 2048 / 24 gives 85 per row. Slot 86 is then
    // column 1, row 1: it is written at (24, 24), and its glyph starts at (25, 25).
    const std::size_t per_row = static_cast<std::size_t>(kAtlasSide / cw);
    const std::size_t rows = static_cast<std::size_t>(kAtlasSide / ch);
    const auto key = std::make_pair(palette, code);
    std::size_t slot = 0;
    if (const auto it = atlas.slots.find(key); it != atlas.slots.end()) {
        slot = it->second;
    } else {
        slot = atlas.slots.size();
        // A full atlas forgets all its slots at once and refills from 0; glyphs still in use are
        // simply drawn again when next requested. Slots are not freed singly, which is why the
        // map's size can serve as the next free slot.
        if (slot >= per_row * rows) {
            atlas.slots.clear();
            slot = 0;
        }
        atlas.slots.emplace(key, slot);
        const std::vector<std::uint32_t> pixels = menu::cell_rgba(*kanji_, face, number, palette);
        std::vector<std::uint32_t> buffer(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch), 0);
        for (int y = 0; y < face.height; ++y)
            for (int x = 0; x < face.width; ++x) {
                const auto from = static_cast<std::size_t>(y) * static_cast<std::size_t>(face.width) + static_cast<std::size_t>(x);
                // If fewer pixels than the face's size come back, the rest of the slot stays
                // transparent.
                if (from < pixels.size())
                    buffer[static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(x + 1)] = pixels[from];
            }
        const SDL_Rect at{static_cast<int>(slot % per_row) * cw, static_cast<int>(slot / per_row) * ch, cw, ch};
        SDL_UpdateTexture(atlas.texture, &at, buffer.data(), cw * 4);
    }
    cell = SDL_FRect{static_cast<float>(static_cast<int>(slot % per_row) * cw + 1),
                     static_cast<float>(static_cast<int>(slot / per_row) * ch + 1), static_cast<float>(face.width),
                     static_cast<float>(face.height)};
    return atlas.texture;
}

// The number of slots in use for a face, or 0 if it has no atlas yet. The count drops when a full
// atlas starts over.
std::size_t PageDrawer::kanji_slots(const menu::KanjiFace& face) const {
    const auto it = kanji_atlases_.find(&face);
    return it == kanji_atlases_.end() ? 0 : it->second.slots.size();
}

// Computes the size of a widget's text with the same wrapping and abbreviation helpers as text(),
// but without scaling it to fit. Both sizes stay 0 without a font or text. Only "text" and "value"
// are read; a "key" is not translated here.
void PageDrawer::measure(const menu::LiveWidget& w, float& width, float& height) {
    width = 0;
    height = 0;
    const Widget& layout = w.widget;
    std::string t = layout.text("text");
    if (t.empty()) t = layout.text("value");
    TextStyle style = style_of(layout, nullptr);
    const std::string& c = layout.class_name;
    style.single_line = c == "TextFace" && num(layout, "multiline", 0) == 0;
    if (!style.font || t.empty()) return;
    const auto own = w.geometry();
    std::optional<Rect> g = own;
    const bool multiline = num(layout, "multiline", 0) != 0, packing = num(layout, "packing", 0) != 0;
    // Multiline text without a geometry of its own wraps to its parent's width. Abbreviation below
    // uses only the widget's own width, which is why `own` is kept apart from `g`.
    if (!g && multiline && !packing)
        if (const menu::LiveWidget* parent = w.parent_widget()) g = parent->geometry();
    if (g && g->width > 0 && (multiline || c == "TextBoxFace") && !packing) t = wrapped(t, style, g->width, layout, false);
    if (own && own->width > 0 && num(layout, "abbreviate", 0) != 0 && num(layout, "adjust_scale", 0) == 0 &&
        t.find('\n') == std::string::npos && width_of(t, style) > own->width) {
        t = abbreviated(t, style, own->width);
    }
    TextStyle s = style;
    s.h_align = 0;
    s.v_align = 1;
    const LaidText laid = menu::layout_menu_text(t, s, 0, 0);
    width = laid.width;
    height = laid.height;
    // This kind of face reports the box it was wrapped to, or the page width of 640, instead of
    // the text's extent. The height spans the steps between lines: three lines with a line height
    // of 20 at scale 1 give 40.
    if (c == "TextFace" && layout.find("aligned") && layout.number("aligned") == 0) {
        width = multiline && g ? g->width : 640;
        height = style.scale_y * static_cast<float>(style.font->line_height) * static_cast<float>(laid.lines - 1);
    }
}

} // namespace kelv

#pragma once

// Text as glyphs: characters become references to a Latin font code or a kanji JIS code,
// then lie on lines with the Latin font's metrics and kerning (and the kanji metrics the
// Latin font carries), aligned to a point. Lines break only at code 10; nothing wraps or
// clips. Pure functions.

#include "engine/gs/font_file.h"
#include "engine/gs/game_text.h"
#include "engine/gs/kanji_font.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace torv::text {

inline constexpr std::uint8_t kGlyphLatin = 0;
inline constexpr std::uint8_t kGlyphKanji = 1;

struct GlyphRef {
    std::uint8_t kind = kGlyphLatin;
    std::uint16_t code = 0;
};

// Left edge, centre, right edge.
enum class HAlign : std::uint8_t { left = 0, centre = 1, right = 2 };
// First line's position, top, middle, bottom of the block.
enum class VAlign : std::uint8_t { line = 0, top = 1, middle = 2, bottom = 3 };

struct LayoutOptions {
    float scale_x = 1;
    float scale_y = 1;
    float spacing = 0;
    float line_spacing = 0;
    HAlign halign = HAlign::left;
    VAlign valign = VAlign::line;
};

struct GlyphQuad {
    std::uint8_t kind = kGlyphLatin;
    std::uint16_t code = 0;
    float x = 0, y = 0, width = 0, height = 0;
    std::uint16_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
};

struct TextLayout {
    std::vector<GlyphQuad> quads;
    float x = 0, y = 0, width = 0, height = 0;
    std::int32_t lines = 1;
};

// One reference per code point; characters neither font has become a Latin "?".
std::vector<GlyphRef> map_unicode(std::u32string_view text, const LatinFont& font, const KanjiFont* kanji,
                                  const JisTable* jis);
std::vector<GlyphRef> map_game_text(std::span<const std::uint8_t> text);
TextLayout layout_text(std::span<const GlyphRef> refs, const LatinFont& font, const KanjiFont* kanji, float x, float y,
                       const LayoutOptions& options);

} // namespace torv::text

#pragma once

// Menu texts laid out in the game's fonts: a Latin FT01 font, an optional kanji face and a
// "Gaiji" font of button symbols. Layout turns UTF-8 text and a style into positioned glyphs
// (escapes, spacing, kerning, breaks, alignment, justification); nothing here draws.
//
// Escapes: "%%" a percent sign; "%B" and a code byte a button symbol (c, d, e and f take the
// style's button colours); "%C" and three hex digits a colour (digit x 17, a missing or
// foreign digit counts as F); "%F" skips through the next space. Code 10 breaks a line
// (dropped in single-line mode), code 11 breaks it softly (justified lines) always.
//
// Layout never fails and runs in time linear in the text.

#include "engine/gs/font_file.h"
#include "game/formats/kanji_font.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

struct TextColor {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;
    bool operator==(const TextColor&) const = default;
};

struct TextStyle {
    const torv::text::LatinFont* font = nullptr; // without one nothing is laid out
    std::int32_t kanji_pitch = 0;                // advance after a kanji cell, font pixels
    std::int32_t letter_spacing = 0;             // spaced mode only
    bool bearing_mode = false;                   // true: bearing and kerning only
    const torv::text::LatinFont* button_font = nullptr;
    const KanjiFace* kanji_face = nullptr;
    float scale_x = 1;
    float scale_y = 1;
    std::uint8_t h_align = 0; // 0 left, 1 centre, 2 right
    std::uint8_t v_align = 1; // 0 first baseline, 1 top, 2 middle, 3 bottom
    TextColor color;
    float justify_width = 0; // soft-broken lines stretch to this; 0 for none
    bool single_line = false;
    std::array<TextColor, 4> button_colors{};
};

struct LaidGlyph {
    const torv::text::LatinFont* font = nullptr; // null for a kanji cell
    std::uint32_t code = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::uint16_t picture_x = 0;
    std::uint16_t picture_y = 0;
    std::uint16_t picture_width = 0;
    std::uint16_t picture_height = 0;
    TextColor color;
};

struct LaidText {
    std::vector<LaidGlyph> glyphs; // in text order
    float x = 0;                   // top-left corner of the block
    float y = 0;
    float width = 0;
    float height = 0;
    std::int32_t lines = 1;
};

struct FontSpacing {
    std::int32_t kanji_pitch = 0;
    std::int32_t letter_spacing = 0;
    bool bearing_mode = false;
};

// Copies a font's spacing into a style; without one the style keeps its own.
inline void apply_spacing(TextStyle& style, const FontSpacing* spacing) {
    if (!spacing) return;
    style.kanji_pitch = spacing->kanji_pitch;
    style.letter_spacing = spacing->letter_spacing;
    style.bearing_mode = spacing->bearing_mode;
}

LaidText layout_menu_text(std::string_view text, const TextStyle& style, float x, float y);
// `align` 0 to 8 (clamped) is the box point: its remainder by 3 the column (left, centre,
// right), its quotient the row (top, middle, bottom).
LaidText layout_menu_text_in(std::string_view text, TextStyle style, float x, float y, float width, float height,
                             int align);

// The spacing of each font of an FT01 file by name; empty for a file that is not FT01.
// Throws torv::FormatError "read past end of buffer" for a field it cannot read.
std::map<std::string, FontSpacing> read_font_spacing(std::span<const std::uint8_t> ft01);

// The four button colours the game program keeps before its "Gaiji" font name, alpha 255.
std::optional<std::array<TextColor, 4>> find_button_colors(std::span<const std::uint8_t> program);

} // namespace kelv::menu

// Menu text layout over arbitrary text (with fonts whose ranges, tables and kerning come from
// the input), the FT01 spacing reader and the button colour finder over the same bytes.

#include "engine/base/error.h"
#include "game/formats/menu_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        (void)kelv::menu::read_font_spacing(bytes);
    } catch (const torv::FormatError&) {
    }
    (void)kelv::menu::find_button_colors(bytes);

    // The first eight bytes set up the font and style and the text starts at data[8], so a size of
    // exactly 8 lays out an empty text. Shorter inputs have already been through the two readers
    // above.
    if (size < 8) return 0;
    torv::text::LatinFont font;
    font.first = data[0];
    // Never below first, and at most 255 + 765 = 1020, which fits 16 bits. Bytes 32 and 10 give
    // the range 32 to 62.
    font.last = static_cast<std::uint16_t>(data[0] + data[1] * 3);
    font.cell_width = data[2];
    font.line_height = data[3];
    font.profile_length = data[4] & 7;
    font.ascent = static_cast<std::int8_t>(data[5]);
    // The glyph count is taken from its own byte, not from the range, so the range can cover more
    // characters than there are glyphs.
    font.glyphs.resize(data[6] * 2u);
    font.profiles.assign(16, static_cast<std::int8_t>(data[7]));
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
        auto& g = font.glyphs[i];
        // The sum wraps into a signed byte: glyph 20 with data[7] at 0 gives 140, stored as -116.
        g.x_offset = static_cast<std::int8_t>(i * 7 + data[7]);
        g.width = static_cast<std::uint8_t>(i % 5);
        g.height = static_cast<std::uint8_t>(i % 3);
        g.advance = static_cast<std::uint8_t>(i * 13);
        g.left_profile = static_cast<std::int32_t>(i % 12) - 1;
        g.right_profile = static_cast<std::int32_t>(i % 10) - 1;
    }
    kelv::menu::KanjiFace face;
    face.first_code = 0x3000;
    face.last_code = 0x30FF;
    face.cell_count = 4;
    face.index.assign(0x80, 1);
    kelv::menu::TextStyle style;
    style.font = &font;
    style.button_font = &font;
    style.kanji_face = &face;
    // Byte 4 is shared with profile_length, which takes its low three bits: 0x19 means length 1
    // with both switches on.
    style.bearing_mode = data[4] & 8;
    style.single_line = data[4] & 16;
    style.letter_spacing = static_cast<std::int8_t>(data[2]);
    style.justify_width = data[1];
    style.h_align = data[5] % 4;
    style.v_align = data[6] % 5;
    const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
    const auto laid = kelv::menu::layout_menu_text_in(text, style, 0, 0, 100, 50, static_cast<std::int8_t>(data[3]));
    // Even an empty text must give one line, and no text may give more glyphs than it has bytes.
    if (laid.lines < 1 || laid.glyphs.size() > text.size()) __builtin_trap();
    return 0;
}

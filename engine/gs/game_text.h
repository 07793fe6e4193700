#pragma once

// The character handling of the disc's texts: the game's own text bytes, the font codes of
// the Latin game fonts, the disc's JIS-to-Unicode table (a UTBL file), UTF-8 for the host
// side and the 94 x 94 row/cell code of the Traditional Chinese discs as Big5.
//
// Game text: a byte below 0x80 is that ASCII character; 0x80 and a byte is a font code
// 0x00-0xFF; 0x81-0x8F and a byte is a character of ISO/IEC 8859 part (lead - 0x80);
// 0x90-0xA0 and a byte is reserved; 0xA1-0xFF and a byte is a JIS row/cell code (both bytes
// & 0x7F). Texts end at the end of their bytes, at a 0 byte, or at a lead byte whose second
// byte is missing or 0.
//
// UTBL file (little-endian): "UTBL", u16 row count R, u16 value total, u32 row table offset,
// u32 value array offset; per row 4 bytes: first cell, row, u16 index of its first value;
// values are u16 code points (0 = none). A row runs to the next row's start index (the
// total for the last) and at most up to cell 0x7E.
//
// Everything here is pure; a const JisTable may be read from any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace torv::text {

inline constexpr std::uint16_t kNoFontCode = 0xFFFF;
inline constexpr char32_t kReplacement = 0xFFFD;

// The characters of Windows-1252 bytes 0x80-0x9F; 0 where the code page has none.
extern const std::array<std::uint32_t, 32> kCp1252;
// Bytes 0xA0-0xFF of ISO/IEC 8859 parts 2-9, 14, 15 (tables 0-9), 0xFFFF for no character.
// Deliberate differences from today's mappings, as the game's fonts have them: part 7 0xA1
// is U+02BD, 0xA2 U+02BC, 0xA4/0xA5/0xAA none; part 8 0xAF is U+203E, 0xFD/0xFE none; part
// 15 0xA4 is font code 0x80 (the euro sign).
extern const std::array<std::array<std::uint16_t, 96>, 10> kIsoUpper;

class JisTable {
public:
    // Throws FormatError "not a UTBL table" or "read past end of buffer".
    static JisTable parse(std::span<const std::uint8_t> bytes);

    // 0 when the code or the character has no entry.
    char32_t to_unicode(std::uint16_t jis) const;
    std::uint16_t from_unicode(char32_t code_point) const;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    // Indexed by the code: every stored code lies below 0x7F7F.
    std::vector<char32_t> to_unicode_;
    std::size_t count_ = 0;
    std::unordered_map<char32_t, std::uint16_t> from_unicode_;
};

char32_t font_code_to_unicode(std::uint16_t font_code);
std::uint16_t unicode_to_font_code(char32_t code_point);
std::uint16_t iso8859_to_font_code(unsigned part, std::uint8_t byte);

// The optional table may be null: JIS codes then decode to U+FFFD and nothing encodes as JIS.
std::u32string decode_game_text(std::span<const std::uint8_t> text, const JisTable* jis = nullptr);
std::string game_text_to_utf8(std::span<const std::uint8_t> text, const JisTable* jis = nullptr);
// Folded for a Latin-only interface font: full-width ASCII to ASCII, dashes to "-", the
// ideographic space to " ", the rest outside Latin and U+2013-U+2026 to "?".
std::string game_text_for_ui(std::span<const std::uint8_t> text, const JisTable* jis = nullptr);
std::string encode_game_text(std::u32string_view text, const JisTable* jis = nullptr);

// Whole characters before the end of the text, and the bytes of the first n of them.
std::size_t game_text_length(std::span<const std::uint8_t> text);
std::string game_text_prefix(std::span<const std::uint8_t> text, std::size_t count);

std::u32string utf8_decode(std::string_view bytes);
void utf8_append(std::string& out, char32_t code_point);
std::string utf8_encode(std::u32string_view text);

// 0 for codes outside the grid or Big5 codes outside its two-byte range.
std::uint16_t tw_code_to_big5(std::uint16_t code);
std::uint16_t big5_to_tw_code(std::uint16_t big5);

inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace torv::text

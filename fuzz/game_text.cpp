// The game's text: a UTBL JIS table, then the same bytes as game text and as UTF-8 through
// every conversion (decoding with and without the table, folding, re-encoding, stepping,
// mapping to glyph references).

#include "engine/gs/game_text.h"
#include "engine/gs/text_layout.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    torv::text::JisTable table;
    kelv::fuzz::guarded([&] { table = torv::text::JisTable::parse(bytes); });
    const torv::text::JisTable* jis = table.empty() ? nullptr : &table;
    const std::u32string decoded = torv::text::decode_game_text(bytes, jis);
    (void)torv::text::game_text_for_ui(bytes, jis);
    (void)torv::text::encode_game_text(decoded, jis);
    const std::size_t length = torv::text::game_text_length(bytes);
    (void)torv::text::game_text_prefix(bytes, length / 2);
    (void)torv::text::map_game_text(bytes);
    const std::u32string utf32 = torv::text::utf8_decode(kelv::fuzz::text(data, size));
    (void)torv::text::encode_game_text(utf32, jis);
    (void)torv::text::utf8_encode(utf32);
    if (size >= 2) {
        const auto code = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        (void)torv::text::big5_to_tw_code(torv::text::tw_code_to_big5(code));
    }
    return 0;
}

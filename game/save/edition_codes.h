#pragma once

// The editions' product codes that pick a save's layout and tell the shorter edition's saves
// apart: one row for the Japanese full edition and one for each of the three Forelap releases
// (Japanese, European, Korean). The program carries none of them: every row starts empty, each
// disc that opens (Disc::open) fills its own edition's row and a data file may fill the others.
// An empty row matches nothing.
//
// A product code is four capital letters, a hyphen and five digits ("ABCD-12345"); a card
// prefix ("B" and a region letter) may stand before it. Product texts are compared without
// that prefix.
//
// Threads: the table is guarded by a lock; any thread may call.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelv::save {

// The payload layout of an edition: 0 every edition but the Japanese full edition, 1 that one.
using Layout = std::uint32_t;

enum class EditionRow : std::uint32_t { japan_full = 0, forelap_japan, forelap_europe, forelap_korea };

// "ABCD-12345" or "B", a capital region letter and that.
bool valid_product_code(std::string_view code);
// Stores the code without its prefix; false, and the row unchanged, for a code that is not
// valid.
bool set_edition_code(EditionRow row, std::string_view code);
// The row's code without prefix; empty while unknown.
std::string edition_code(EditionRow row);
// Empties every row.
void clear_edition_codes();
// The row of an opened disc (its save-folder code, with the card prefix, and whether it is
// the Forelap edition): a full edition with the Japanese region letter "I" fills the
// Japanese full row; a Forelap disc fills the Japanese row for "I", the European one for "E"
// and the Korean one otherwise. Other full editions, and codes that are not valid, fill
// nothing. True when a row was filled.
bool note_disc_edition(bool forelap, std::string_view save_code);

// 1 for the Japanese full edition's product (with or without its card prefix), else 0.
Layout layout_of_product(std::string_view product);
// One of the three Forelap releases' products, or the shorter edition's default code
// (default_save_code, game/disc/region_rule.h) exactly; a card prefix is taken off only when
// its third character is "S".
bool is_forelap_product(std::string_view product);
// A Japanese full-edition save folder that holds the shorter edition's payload.
bool is_earlier_japan_save(std::string_view product, std::span<const std::uint8_t> bytes);

// The game-data folder names of the earlier editions whose saves hand credits and licences
// over: two region letters, the product code and "GAMEDATA" (20 characters). Empty until
// filled; clear_edition_codes empties them too. The third game's product numbers are the five
// digits of its three names.
enum class EarlierFolder : std::uint32_t { vx3_us = 0, vx3_europe, vx3_japan, forelap_japan, forelap_europe, forelap_korea };
// False, and the name unchanged, unless it is two capital letters, a product code and
// "GAMEDATA".
bool set_earlier_folder(EarlierFolder which, std::string_view name);
std::string earlier_folder(EarlierFolder which);

} // namespace kelv::save

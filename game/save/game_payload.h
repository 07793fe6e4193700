#pragma once

// The full edition's saved game: one 237,696-byte block (layout 0), or 237,728 bytes in the
// Japanese full edition's layout (layout 1), little-endian, holding the career, the garage
// table, records, options, controller ports, play lists and menu place where the console
// game keeps them.
//
//   0        u32 magic 0xFF60BAD3
//   4        i32 minus the checked length: -237,680 (layout 1: -237,712)
//   8        u32 CRC-32 of bytes 16 to the end
//   12       zero
//   16       texts: name (32), password (8), last entry name (16)
//   72       career scalars, 164 the B-Vex record (192 u16)
//   560      u32 calendar count (at most 2,922), 564 the events (16 bytes each)
//   47,316   u32 current day
//   47,328   garage table: 1,000 records of 32 bytes
//   79,328   car in use, garage key, four kept words, garage generation, 79,356 its car record
//   80,576   768 race-result words, then the course units, ranking units and record block
//   221,632  1,024 available car codes, 229,824 128 course codes, 230,848 all-available
//   230,864  favourite cars and courses: u32 30, u32 count, 32 codes
//   231,408  29 career words, 231,536 the suspended championship, 231,680 nine series words
//   231,720  the options block (its size at +8: 4,544; 4,568 in layout 1), play lists at
//            231,864 and 233,928
//   236,272  game zone, 236,288 and 236,384 controller ports, 236,480 network settings
//   237,340  a kept word and byte, 237,360 menu project and page, 237,424 the menu stack
//
// A text field of n bytes holds at most n - 1 characters, zero-filled; it is read up to its
// first zero byte or its full width. Cars and courses are stored as database codes
// (save_codes.h); all ones means none.
//
// The writer never builds a payload from nothing: it overwrites the fields it knows on the
// state's stored payload (when exactly 237,696 bytes) or on the new-game payload, so bytes it
// does not interpret survive a load and a save. It never fails: labels without a code become
// all-ones codes (garage) or are left out (sets and lists), values of the wrong kind and
// texts outside a word list leave the base's bytes.
//
// The reader checks size, magic, length word and CRC before it touches the state and leaves
// it untouched when they fail. Past the check it takes every field as it comes: counts above
// their room are limited, word indices past their list and unknown game zones leave the
// option, texts without a zero byte are read to their full width, garage cars this database
// does not know (codes of another table among them) are kept with their codes (one WARN line each, "Saved game: the garage's car
// %zu (code %016llX) is not a car of this game (a mod's that is not loaded?): kept in the
// save, not shown"), and set or list members without a label of their table are skipped.
// Nothing throws.
//
// Threads: every call is independent; the codes' converters are the caller's.

#include "game/save/edition_codes.h"
#include "game/save/save_codes.h"
#include "game/session/game_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::save {

inline constexpr std::size_t kGamePayloadSize = 237696;
inline constexpr std::size_t kJapanPayloadSize = 237728;
inline constexpr std::uint32_t kGameMagic = 0xFF60BAD3u;
inline constexpr std::size_t kPlayListBlockSize = 2064;
inline constexpr std::size_t kGarageRecords = 1000;
// Where the car record of the car in use lies.
inline constexpr std::size_t kCarInUseRecordAt = 79356;
inline constexpr std::size_t kOptionsAt = 231720;

// The layout-0 payload of the state, header and CRC set.
std::vector<std::uint8_t> write_game(const menu::GameState& state, const Codes& codes);
// The base of a state without a stored payload: zero bytes with the new game's options,
// play lists, controller ports and network settings; the header left zero.
std::vector<std::uint8_t> new_game_payload();
// The 2,064-byte block of a music play list.
std::vector<std::uint8_t> playlist_block(const menu::GameState::PlayList& list);

// At least 237,696 bytes with the magic, the length word and the CRC of bytes 16 to 237,695.
bool valid_game(std::span<const std::uint8_t> bytes);
// Replaces the state by the payload's game (a new game first; option keys the payload does
// not carry keep their values) and keeps the first 237,696 bytes as its stored payload.
// `record_slots` (may be null) takes, in ascending order and without being cleared, the
// garage entries whose car records lie in the garage file and are not the car in use.
// False, the state untouched, for bytes `valid_game` refuses.
bool read_game(std::span<const std::uint8_t> bytes, menu::GameState& state, const Codes& codes,
               std::vector<int>* record_slots);

// 237,728 for layout 1, 237,696 for any other.
std::size_t payload_size(Layout layout);
// A layout-0 payload (at least 237,696 bytes) in layout 1; a copy of the bytes otherwise.
std::vector<std::uint8_t> to_layout(std::span<const std::uint8_t> payload, Layout layout);
// A checked payload of the layout as layout 0; nothing for a short buffer, another magic or
// length word, or a wrong CRC. Layout 1 gives its unit bytes back from the language for
// units, and zero where layout 1 carries nothing (236,236 to 236,271).
std::optional<std::vector<std::uint8_t>> from_layout(std::span<const std::uint8_t> payload, Layout layout);

} // namespace kelv::save

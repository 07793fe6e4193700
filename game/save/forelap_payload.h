#pragma once

// The Forelap edition's saved game: one unscrambled 124,832-byte block, little-endian.
//
//   0       u32 magic 0xFF60BAD0
//   4       i32 minus the checked region's length: -124,816
//   8       u32 CRC-32 of bytes 16 to 124,831
//   12      zero
//   16      u32, written as zero
//   20      12 bytes kept
//   32      the player's name: at most 15 characters written, zero-filled; read up to the
//           first zero byte or all 16 bytes
//   48      35,328 bytes: the licence-test tables (`forelap_licences` of the game state)
//   35,376  89,456 bytes kept (the second ranking tables and the edition's settings)
//
// Only the name and the licence tables are interpreted; everything else is carried from the
// payload last read, or from the new-game payload. A payload of another size, magic, length
// word or CRC is refused without touching the state, and is never written back.
//
// Threads: every call is independent.

#include "game/session/game_state.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::save {

inline constexpr std::size_t kForelapPayloadSize = 124832;
inline constexpr std::size_t kForelapLicencesSize = 35328;
inline constexpr std::uint32_t kForelapMagic = 0xFF60BAD0u;

// The new game's payload: blank ranking tables, the default settings, keys and network texts.
std::vector<std::uint8_t> new_forelap_payload();
// The state's name and licence tables over its stored payload when that is a valid Forelap
// payload, otherwise over the new one; a licence block of another size leaves the base's.
std::vector<std::uint8_t> write_forelap(const menu::GameState& state);
// At least 124,832 bytes with the magic, the length word and the CRC in place.
bool valid_forelap(std::span<const std::uint8_t> bytes);
// Takes the stored payload (the first 124,832 bytes), the name and the licence tables; false
// and the state untouched for a payload `valid_forelap` refuses.
bool read_forelap(std::span<const std::uint8_t> bytes, menu::GameState& state);

} // namespace kelv::save

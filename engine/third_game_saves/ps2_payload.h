#pragma once

// The third game's console save payload and the fields its bodies share. A payload is a
// 64-byte header and a body stored inverted (every bit flipped), zero-padded to a multiple
// of 64 bytes:
//
//   0   u32 body offset (written 64; read as stored)   4   u32 body length
//   8   u16 kind (region or setting-file kind; not checked)   10  u16 version
//   12  u32 CRC-32 of the stored (inverted) body bytes          16  "Base" (not checked)
//
// Ranking block (768 bytes, twelve places, best first): u32 records at 0 (milliseconds, or
// 0.00001 m/s in a speed ranking; 359999999 marks an empty time place), 16-byte names at 48,
// u64 car ids at 240, u32 date stamps at 336, 32-byte code fields at 384. A code field holds
// at most 31 bytes and a zero; an empty code is 30 '-' bytes.
//
// Music list of the options block: u32 entries at 552, u16 position at 556, shuffle and
// nothing-to-play bytes at 558/559, u16 seed at 560, 64 records of 16 bytes from 568 (u64
// song id, played byte, 1, u16 order).
//
// open_payload throws FormatError "<name>: too short", "<name>: unsupported version <n>",
// "<name>: truncated", "<name>: CRC mismatch"; the field readers throw "read past end of
// buffer", the number writers (wrf and torv's put_le*_at) "write past end of buffer"; the text
// writers do not check offsets: the caller sizes the vector first.
//
// Threads: pure functions; any thread.

#include "engine/saves/vxmode_save.h"
#include "engine/third_game_data/car_database.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::game {
struct VxData;
}

namespace torv::game::ps2save {

inline constexpr std::size_t kHeaderBytes = 64;
inline constexpr std::uint32_t kNoTime = 359999999u;
inline constexpr std::size_t kRankingBytes = 768;
inline constexpr std::size_t kRankingPlaces = 12;
inline constexpr std::size_t kCodeBytes = 32;
inline constexpr std::size_t kMusicSongs = 64;
inline constexpr std::size_t kMusicListEnd = 568 + 16 * kMusicSongs;

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Integers are written with torv::put_le16_at, put_le32_at and put_le64_at.
void wrf(std::vector<std::uint8_t>& out, std::size_t offset, float value);
float rdf(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The bytes up to the first zero, at most n, never past the span's end.
std::string fixed_str(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::size_t n);
// Empty for a text of only '-' bytes; throws when the 32 bytes do not fit.
std::string read_code(std::span<const std::uint8_t> bytes, std::uint64_t offset);
void put_code(std::vector<std::uint8_t>& out, std::size_t offset, const std::string& code);
void put_dashes(std::vector<std::uint8_t>& out, std::size_t offset);
// Copies the first min(size, limit) bytes of the text.
void put_text(std::vector<std::uint8_t>& out, std::size_t offset, const std::string& text, std::size_t limit);

// The label of a stored id; empty for 0. Rows of the table shorter than 8 bytes before the
// id's row throw "read past end of buffer".
std::string label_of(const data::CarDatabase& db, data::TableId table, std::uint64_t id);

std::vector<RankEntry> read_ranking(std::span<const std::uint8_t> bytes, std::uint64_t offset, bool speed,
                                    const data::CarDatabase& db);
void write_ranking(std::vector<std::uint8_t>& out, std::size_t offset, const std::vector<RankEntry>* entries,
                   bool speed);

std::vector<std::uint8_t> open_payload(std::span<const std::uint8_t> bytes, std::uint16_t version,
                                       const std::string& name);
std::vector<std::uint8_t> close_payload(std::vector<std::uint8_t> body, std::uint16_t version, std::uint16_t kind);

// Writes the race music list into a block of at least kMusicListEnd bytes.
void put_new_music_list(std::vector<std::uint8_t>& options, const VxData& data, std::uint16_t seed);

} // namespace torv::game::ps2save

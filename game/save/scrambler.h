#pragma once

// The console game's memory-card file coding: the standard CRC-32, the file scrambler, the
// bit shuffle and the coding of the garage file's header and slots.
//
// Scrambled file (n = the data's length + 8, rounded up to a multiple of 64): a salt word, a
// check word (the CRC-32 of bytes 8 to n - 1, XOR the key), then the data and its zero padding
// mixed word by word with an MT19937 generator and a running key; two 4-byte position swaps
// place the check word and the salt word at fractions of the length that depend on the file
// kind. Kinds 3 and 4 also shuffle the bytes after the salt word with a generator seeded by the
// salt XOR the key.
//
// The running key's multiplier and addend and the fractions are one record of values. The
// coding knows a list of such sets: sets a disc supplies stand in front, the project's own set
// is always last. Writers use the first set; readers try every set in order, each in both
// products, so files written under an earlier list stay readable. Readers never throw: a file
// of a wrong length, or whose check word matches under no set, gives nothing.
//
// Garage file: a 64-byte header (sixteen u32 words; word 14 is the key that coded it, word 15
// a salt word) and 1,000 slots of 1,280 bytes, each a salt word, a check word (the CRC-32 of
// the 1,216 bytes that follow) and 1,272 mixed bytes, the slot's bits then shuffled.
//
// Threads: every coding call is independent (its generators are local objects); the list of
// sets is an immutable snapshot that `set_disc_scrambler_values` replaces under a lock.

#include "engine/base/ee_float.h"
#include "game/save/mt19937.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelv::save {

// zlib's CRC-32 (reflected 0xEDB88320, initial all ones, final inversion); 0 for no bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// 0 game save payloads, 1 replays and recordings, 2 photo pictures, 3 photo films, 4 small
// info records.
using FileKind = std::uint32_t;
inline constexpr FileKind kReplayFile = 1;

inline constexpr std::size_t kGarageHeaderSize = 64;
inline constexpr std::size_t kGarageSlotSize = 1280;
// The checked and returned bytes of a decoded slot.
inline constexpr std::size_t kGarageRecordSize = 1216;

struct ScramblerValues {
    std::uint32_t multiplier = 0;
    std::uint32_t addend = 0;
    // F1 (the check word's swap) and F2 (the salt word's swap), console floats below 1:
    // [0] for kind 0 and every kind above 4, [1] to [4] for kinds 1 to 4.
    std::array<std::array<torv::ee::F, 2>, 5> fractions{};
};

// The project's own fixed set. Its fractions keep both swap places 0 or at least 4 bytes
// away for every padded length from 64 bytes to 4 MiB, so each swap undoes itself.
const ScramblerValues& own_scrambler_values();
// The sets in use, the writers' first and the own set last.
std::vector<ScramblerValues> scrambler_sets();
// The set writers use: the first of `scrambler_sets`.
ScramblerValues console_scrambler_values();
// Puts a disc's sets in front of the own set; an empty list leaves the own set alone.
void set_disc_scrambler_values(std::vector<ScramblerValues> sets);

// n × f in the console's arithmetic, truncated to an integer.
std::uint32_t times(std::uint32_t n, torv::ee::F f, Product p);

// The file of n bytes, under the writers' set.
std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> data, std::uint32_t key, std::uint32_t salt,
                                   FileKind kind);
// The data with its zero padding (the file's length - 8 bytes), or nothing for a file shorter
// than 64 bytes, of a length that is not a multiple of 64, or whose check word matches under
// no set in neither product.
std::optional<std::vector<std::uint8_t>> unscramble(std::span<const std::uint8_t> file, std::uint32_t key,
                                                    FileKind kind);

// The same under one given set. Writers place the words in the console float; the mantissa
// product makes the files that the readers' second pass is for (tests).
std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> data, std::uint32_t key, std::uint32_t salt,
                                   FileKind kind, const ScramblerValues& values,
                                   Product p = Product::console_float);
std::optional<std::vector<std::uint8_t>> unscramble(std::span<const std::uint8_t> file, std::uint32_t key,
                                                    FileKind kind, const ScramblerValues& values);

// Permute the bits of a buffer in place (bit b is bit b mod 8 of byte b / 8) by the swap list
// of the seed, and back.
void shuffle_bits(std::span<std::uint8_t> buf, std::uint32_t seed, Product p);
void unshuffle_bits(std::span<std::uint8_t> buf, std::uint32_t seed, Product p);

// Code the garage header in place with the writers' set. Decoding tries each set in both
// products and stops at the first whose word 14 equals the key; when none does, the header
// holds the last attempt and the caller, checking word 14, refuses it.
void encode_header(std::span<std::uint8_t, kGarageHeaderSize> header, std::uint32_t key);
void decode_header(std::span<std::uint8_t, kGarageHeaderSize> header, std::uint32_t key);

// A slot of 1,280 bytes holding the first 1,272 bytes of the record (the game's records are
// 1,208 bytes); the slot's index takes part in its bit shuffle.
std::vector<std::uint8_t> encode_slot(std::span<const std::uint8_t> record, std::uint32_t key, std::uint32_t index,
                                      std::uint32_t salt);
// The 1,216 checked bytes of the first 1,280 of `slot`; nothing for fewer bytes or a check
// word that matches under no set.
std::optional<std::vector<std::uint8_t>> decode_slot(std::span<const std::uint8_t> slot, std::uint32_t key,
                                                     std::uint32_t index);
// Fills a new garage's slot area so that empty slots look coded.
void fill_new_garage(std::span<std::uint8_t> buf, std::uint32_t key);

// The sort rank of a file of a game save folder: "garage" 0, the payload file 1, "icon0.ico" 2,
// "icon.sys" 3, anything else 4.
int file_order(std::string_view name, std::string_view payload_name);

} // namespace kelv::save

#pragma once

// The console game's memory-card file coding: the standard CRC-32 and the file scrambler.
//
// Scrambled file (n = the data's length + 8, rounded up to a multiple of 64): a salt word, a
// check word (the CRC-32 of bytes 8 to n - 1, XOR the key), then the data and its zero padding
// mixed word by word with an MT19937 generator and a running key; two 4-byte position swaps
// place the check word and the salt word at fractions of the length that depend on the file
// kind. The multiplier, addend and fractions are one record of fixed console values, passed
// in. Kinds 3 and 4 also shuffle the bytes after the salt word with a generator seeded by the
// salt XOR the key.
//
// Threads: every call is independent (its generator is a local object).

#include "engine/base/ee_float.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::save {

// zlib's CRC-32 (reflected 0xEDB88320, initial all ones, final inversion); 0 for no bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// 0 game save payloads, 1 replays and recordings, 2 photo pictures, 3 photo films, 4 small
// info records.
using FileKind = std::uint32_t;
inline constexpr FileKind kReplayFile = 1;

// How a draw is scaled to its bound: 0 in the console float, 1 on the fraction's mantissa as
// an integer. Writers use 0; readers try 0, then 1.
enum class Product : std::uint8_t { console_float = 0, mantissa = 1 };

struct ScramblerValues {
    std::uint32_t multiplier = 0;
    std::uint32_t addend = 0;
    // F1 (the check word's swap) and F2 (the salt word's swap), console floats below 1:
    // [0] for kind 0 and every kind above 4, [1] to [4] for kinds 1 to 4.
    std::array<std::array<torv::ee::F, 2>, 5> fractions{};
};

// The console game's values; none until they are known (then nothing is scrambled for it).
std::optional<ScramblerValues> console_scrambler_values();

// n × f in the console's arithmetic, truncated to an integer.
std::uint32_t times(std::uint32_t n, torv::ee::F f, Product p);

// The file of n bytes.
std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> data, std::uint32_t key, std::uint32_t salt,
                                   FileKind kind, const ScramblerValues& values);
// The data with its zero padding (the file's length - 8 bytes), or nothing for a file shorter
// than 64 bytes, of a length that is not a multiple of 64, or whose check word matches in
// neither product.
std::optional<std::vector<std::uint8_t>> unscramble(std::span<const std::uint8_t> file, std::uint32_t key,
                                                    FileKind kind, const ScramblerValues& values);

} // namespace kelv::save

#pragma once

// The block cipher SAFER SK-128: 8-byte blocks under the strengthened key schedule of two
// 8-byte user keys, 1 to 13 rounds. The exponent and logarithm tables (45^i mod 257, 256
// stored as 0, and the inverse) are built once on first use under a one-time guard; any
// thread may use the functions. A schedule is a plain value the caller owns.

#include <array>
#include <cstdint>
#include <span>

namespace kelv::menu::safer {

inline constexpr unsigned kMaxRounds = 13;
inline constexpr std::size_t kBlockBytes = 8;
// The round count and 2 × 13 + 1 round keys of 8 bytes.
inline constexpr std::size_t kScheduleBytes = 1 + kBlockBytes * (2 * kMaxRounds + 1);

using Block = std::span<std::uint8_t, kBlockBytes>;
using UserKey = std::span<const std::uint8_t, kBlockBytes>;
using Schedule = std::array<std::uint8_t, kScheduleBytes>;

// The exponent table: exp[i] = 45^i mod 257 with 256 stored as 0.
const std::array<std::uint8_t, 256>& exponents();

// The strengthened schedule; more than 13 rounds count as 13. Round keys past the count are 0.
Schedule expand(UserKey first, UserKey second, unsigned rounds);
// Enciphers or deciphers one block in place.
void encrypt(const Schedule& schedule, Block block);
void decrypt(const Schedule& schedule, Block block);

} // namespace kelv::menu::safer

#pragma once

// The 64-bit FNV-1a hash, for digests that other programs or machines compare (the parameter
// block of online play, release identification, texture keys).

#include <cstdint>
#include <span>

namespace torv {

inline constexpr std::uint64_t kFnv1aBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ull;

// One more byte into a running hash.
constexpr std::uint64_t fnv1a64_step(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * kFnv1aPrime; }

// The bytes hashed on from `hash` (the basis for a new hash).
constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t hash = kFnv1aBasis) {
    for (std::uint8_t b : bytes) hash = fnv1a64_step(hash, b);
    return hash;
}

} // namespace torv

#pragma once

// Bytes for fixtures whose contents must differ from place to place without being stored:
// from a xorshift generator, or from std::mt19937. Header-only, so benchmarks and the
// builders they compile in can use them too.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kelv::test {

// `count` bytes from the generator started at `state`; the same state gives the same bytes.
inline std::string xorshift_bytes(std::size_t count, std::uint32_t state) {
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = static_cast<char>(state >> 24);
    }
    return out;
}

// `count` bytes, each the low byte of the next number from std::mt19937 seeded with `seed`.
inline std::vector<std::uint8_t> random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(count);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

} // namespace kelv::test

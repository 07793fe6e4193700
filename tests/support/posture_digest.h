#pragma once

// A digest of the posture arithmetic over a seeded table of operands (ee_random's mix, field-0
// and field-255 patterns among them): every vector, angle and rotation operation once a row,
// each result's bits hashed with FNV-1a. The same seed gives the same digest in every build.

#include <cstddef>
#include <cstdint>

namespace kelv::test {

struct PostureDigest {
    std::uint64_t digest = 0;
    std::size_t results = 0;  // console values hashed
    std::size_t distinct = 0; // distinct patterns among them (a table that did nothing has few)
};
PostureDigest posture_digest(std::size_t rows, std::uint32_t seed);
// The digest of posture_digest(2000, 197), pinned by the posture tests and checked by the
// benchmarks' Release build.
inline constexpr std::uint64_t kPostureDigest2000Seed197 = 0xcb503748f585b085ull;

} // namespace kelv::test

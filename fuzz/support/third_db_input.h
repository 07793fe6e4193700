#pragma once

// Reading a fuzz input for the third game's car database harnesses: bytes taken in order
// (zeros once the input is spent) and the small record ids the harnesses build records under.

#include "engine/base/vxdt_table.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

namespace kelv::fuzz {

struct Take {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool done() const { return at >= bytes.size(); }
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::span<const std::uint8_t> span(std::size_t n) {
        n = std::min(n, bytes.size() - std::min(at, bytes.size()));
        auto s = bytes.subspan(std::min(at, bytes.size()), n);
        at += n;
        return s;
    }
};

// The id of small record n under the label "r<n>"; 0 for n = 0.
inline std::uint64_t third_id(std::size_t n) { return n == 0 ? 0 : torv::db::id_hash("r" + std::to_string(n)); }

} // namespace kelv::fuzz

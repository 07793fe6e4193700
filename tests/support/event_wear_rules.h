#pragma once

// A race's rule bytes with the event's tyre-wear rules in bytes 44 to 52: wear marks at
// 400000, 1000000 and 2000000 (levels 32, 64 and 127), a new tyre 50000 below 0 (cold).
// Header only.

#include <array>
#include <cstdint>

namespace kelv::test {

inline std::array<std::uint8_t, 128> event_wear_rules() {
    std::array<std::uint8_t, 128> rules{};
    rules[44] = 200, rules[45] = 90, rules[46] = 10, rules[47] = 5, rules[48] = 10;
    rules[49] = 40, rules[50] = 20, rules[51] = 100, rules[52] = 50;
    return rules;
}

} // namespace kelv::test

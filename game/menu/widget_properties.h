#pragma once

// Helpers of the property store that the widget tree's hot paths share: text comparison
// and number texts written into a caller's buffer.
//
// Threads: plain functions; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelv::menu {

// Equal texts. Property names and number texts are short: two overlapping words compare
// them whole, reading no byte outside either text.
inline bool same_text(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
        if (n > 16) return std::memcmp(p, q, n) == 0;
        std::uint64_t a0, b0, a1, b1;
        std::memcpy(&a0, p, 8);
        std::memcpy(&b0, q, 8);
        std::memcpy(&a1, p + n - 8, 8);
        std::memcpy(&b1, q + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4) {
        std::uint32_t a0, b0, a1, b1;
        std::memcpy(&a0, p, 4);
        std::memcpy(&b0, q, 4);
        std::memcpy(&a1, p + n - 4, 4);
        std::memcpy(&b1, q + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

// Room for any text of `number_text`.
inline constexpr std::size_t kNumberTextRoom = 32;

// The text of `number_text(value)` written to `out`, which holds kNumberTextRoom bytes
// (those past the text may be overwritten); answers its length.
std::size_t number_chars(float value, char* out);

} // namespace kelv::menu

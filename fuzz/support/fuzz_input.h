#pragma once

// Shared by the harnesses: the outcome a reader may give bad input, the trap of a promise
// broken, the input as text, and a reader of the input's fields that answers zeros past its
// end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelv::fuzz {

// Runs the body. A reader refuses bad input with FormatError or another runtime error; that
// is the expected outcome. Anything else (out_of_range, bad_alloc, a crash, a sanitizer
// report) escapes and is a finding.
template <class Body>
int guarded(Body&& body) {
    try {
        body();
    } catch (const std::runtime_error&) {
    }
    return 0;
}

// A promise of the harness that does not hold is a finding.
inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Little-endian fields taken from the front of the input; zeros once it is used up.
struct FieldInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool more() const { return at < size; }
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint32_t un(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint32_t{u8()} << (8 * i);
        return v;
    }
    // A plain record filled byte for byte from the input (zeros past its end).
    template <class T>
    void fill(T& out) {
        static_assert(std::is_trivially_copyable_v<T>);
        std::uint8_t raw[sizeof(T)] = {};
        for (auto& x : raw) x = u8();
        std::memcpy(&out, raw, sizeof(T));
    }
    // At most n bytes: what the input still holds.
    std::vector<std::uint8_t> bytes(std::size_t n) {
        n = std::min(n, size - at);
        std::vector<std::uint8_t> out(data + at, data + at + n);
        at += n;
        return out;
    }
};

} // namespace kelv::fuzz

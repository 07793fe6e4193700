#pragma once

// Shared by the harnesses: the outcome a reader may give bad input, and the input as text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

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

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace kelv::fuzz

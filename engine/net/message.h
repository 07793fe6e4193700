#pragma once

// The writer and reader of every online message: fixed-width little-endian numbers, floats
// as their bit patterns and short strings, with no framing or tags. The reader never throws:
// a read that runs past the span clears `ok` for good, and every later read returns zero, an
// empty string or an empty span, so a parser reads a whole message and tests `ok` once.
// Received floats that are infinite or NaN read as +0.0. Both are plain values.

#include "engine/base/bytes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::net {

struct Writer {
    std::vector<std::uint8_t> data;

    void u8_(std::uint8_t v) { put_u8(data, v); }
    void u16_(std::uint16_t v) { put_u16(data, v); }
    void u32_(std::uint32_t v) { put_u32(data, v); }
    void f32_(float x);
    void f64_(double x);
    // A length byte (at most 255) and that many bytes of the string: longer strings are cut.
    void str(std::string_view s);
};

void put_u64(Writer& writer, std::uint64_t v);

struct Reader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool ok = true;

    Reader() = default;
    explicit Reader(std::span<const std::uint8_t> bytes) : data(bytes.data()), size(bytes.size()) {}

    std::uint8_t u8_();
    std::uint16_t u16_();
    std::uint32_t u32_();
    float f32_();
    double f64_();
    std::string str();
    // A view of the next n bytes inside the reader's span (no copy).
    std::span<const std::uint8_t> bytes(std::size_t n);

private:
    // The next n bytes, or an empty span with ok cleared when they are not all there.
    std::span<const std::uint8_t> take(std::size_t n);
};

std::uint64_t get_u64(Reader& reader);

} // namespace torv::net

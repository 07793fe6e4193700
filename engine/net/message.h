#pragma once

// The writer and reader of every online message: fixed-width little-endian numbers, floats
// as their bit patterns and short strings, with no framing or tags. The reader never throws:
// a read that runs past the span clears `ok` for good, and every later read returns zero, an
// empty string or an empty span, so a parser reads a whole message and tests `ok` once.
// Received floats that are infinite or NaN read as +0.0. Both are plain values.

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::net {

struct Writer {
    std::vector<std::uint8_t> data;

    void u8_(std::uint8_t v) { room(1), put_u8(data, v); }
    void u16_(std::uint16_t v) { room(2), put_u16(data, v); }
    void u32_(std::uint32_t v) { room(4), put_u32(data, v); }
    void f32_(float x);
    void f64_(double x);
    // A length byte (at most 255) and that many bytes of the string: longer strings are cut.
    void str(std::string_view s);

    // Doubling growth whose first block is 128 bytes: most messages then take one allocation.
    void room(std::size_t n) {
        if (data.capacity() - data.size() < n) data.reserve(std::max({data.capacity() * 2, data.size() + n, std::size_t{128}}));
    }
};

void put_u64(Writer& writer, std::uint64_t v);

struct Reader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool ok = true;

    Reader() = default;
    explicit Reader(std::span<const std::uint8_t> bytes) : data(bytes.data()), size(bytes.size()) {}

    std::uint8_t u8_() {
        auto b = take(1);
        return b.empty() ? 0 : b[0];
    }
    std::uint16_t u16_() {
        auto b = take(2);
        return b.empty() ? 0 : static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t u32_() {
        const std::uint32_t low = u16_();
        const std::uint32_t high = u16_();
        return ok ? low | high << 16 : 0;
    }
    float f32_();
    double f64_();
    std::string str();
    // A view of the next n bytes inside the reader's span (no copy).
    std::span<const std::uint8_t> bytes(std::size_t n);

private:
    // The next n bytes, or an empty span with ok cleared when they are not all there.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (!ok) return {};
        if (!ByteView(data, size).has(pos, n)) {
            ok = false;
            return {};
        }
        std::span<const std::uint8_t> out(data + pos, n);
        pos += n;
        return out;
    }
};

std::uint64_t get_u64(Reader& reader);

} // namespace torv::net

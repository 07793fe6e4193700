#pragma once

// The writer and reader of every online message: fixed-width little-endian numbers, floats
// as their bit patterns and short strings, with no framing or tags. The reader never throws:
// a read that runs past the span clears `ok` for good, and every later read returns zero, an
// empty string or an empty span, so a parser reads a whole message and tests `ok` once.
// Received floats that are infinite or NaN read as +0.0. Both are plain values.

#include "engine/base/bytes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::net {

struct Writer {
    std::vector<std::uint8_t> data;

    void u8_(std::uint8_t v) { room(1), data.push_back(v); }
    void u16_(std::uint16_t v) { append(v); }
    void u32_(std::uint32_t v) { append(v); }
    void f32_(float x) { append(std::bit_cast<std::uint32_t>(x)); }
    void f64_(double x) { append(std::bit_cast<std::uint64_t>(x)); }
    // A length byte (at most 255) and that many bytes of the string: longer strings are cut.
    void str(std::string_view s);

    // Doubling growth whose first block is 128 bytes: most messages then take one allocation.
    void room(std::size_t n) {
        if (data.capacity() - data.size() < n) data.reserve(std::max({data.capacity() * 2, data.size() + n, std::size_t{128}}));
    }

    // The little-endian bytes of v written in one step (byte-wise appends would reload the
    // vector's end after every byte).
    template <typename U>
    void append(U v) {
        room(sizeof(U));
        const std::size_t at = data.size();
        data.resize(at + sizeof(U));
        if constexpr (sizeof(U) == 2) put_le16_at(data, at, v);
        else if constexpr (sizeof(U) == 4) put_le32_at(data, at, v);
        else put_le64_at(data, at, v);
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
        return b.empty() ? 0 : ByteView(b).u16(0);
    }
    std::uint32_t u32_() {
        if (!whole(4)) {
            // Two halves, so a read cut part-way ends where the halves would.
            const std::uint32_t low = u16_();
            const std::uint32_t high = u16_();
            return ok ? low | high << 16 : 0;
        }
        return load32();
    }
    float f32_() { return finite_or_zero(std::bit_cast<float>(u32_())); }
    double f64_();
    std::string str();
    // A view of the next n bytes inside the reader's span (no copy).
    std::span<const std::uint8_t> bytes(std::size_t n);

private:
    // True when the next n bytes are all there and nothing failed before.
    bool whole(std::size_t n) const { return ok && ByteView(data, size).has(pos, n); }
    // The little-endian word at pos, advancing past it; only after `whole`.
    std::uint32_t load32() {
        const std::uint32_t v = ByteView(data + pos, 4).u32(0);
        pos += 4;
        return v;
    }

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

    template <typename F>
    static F finite_or_zero(F value) {
        return value - value == 0 ? value : F(0);
    }
};

inline std::uint64_t get_u64(Reader& reader) {
    const std::uint64_t low = reader.u32_();
    const std::uint64_t high = reader.u32_();
    return reader.ok ? low | high << 32 : 0;
}

inline double Reader::f64_() { return finite_or_zero(std::bit_cast<double>(get_u64(*this))); }

} // namespace torv::net

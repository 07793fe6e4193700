#pragma once

// Bounded little-endian reads and writes over a byte span. Every access checks its range in
// 64-bit arithmetic and throws FormatError when it does not fit.

#include "engine/base/error.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace torv {

// std::byteswap is C++23.
template <typename T>
constexpr T byte_swap(T value) {
    static_assert(std::is_unsigned_v<T>);
    if constexpr (sizeof(T) == 1) return value;
    else if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
    else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
    else return static_cast<T>(__builtin_bswap64(value));
}

inline constexpr const char* kReadPastEnd = "read past end of buffer";

class ByteView {
public:
    ByteView() = default;
    ByteView(std::span<const std::uint8_t> data) : data_(data) {}
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data, size) {}

    std::size_t size() const { return data_.size(); }
    const std::uint8_t* data() const { return data_.data(); }
    std::span<const std::uint8_t> span() const { return data_; }

    // True when [offset, offset + count) lies inside the data.
    bool has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    void need(std::uint64_t offset, std::uint64_t count) const {
        if (!has(offset, count)) throw FormatError(kReadPastEnd);
    }

    std::uint8_t u8(std::uint64_t offset) const {
        need(offset, 1);
        return data_[offset];
    }
    std::uint16_t u16(std::uint64_t offset) const { return load<std::uint16_t>(offset); }
    std::uint32_t u32(std::uint64_t offset) const { return load<std::uint32_t>(offset); }
    std::uint64_t u64(std::uint64_t offset) const { return load<std::uint64_t>(offset); }
    std::int8_t i8(std::uint64_t offset) const { return static_cast<std::int8_t>(u8(offset)); }
    std::int16_t i16(std::uint64_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::int32_t i32(std::uint64_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    std::int64_t i64(std::uint64_t offset) const { return static_cast<std::int64_t>(u64(offset)); }
    float f32(std::uint64_t offset) const { return std::bit_cast<float>(u32(offset)); }
    std::uint16_t u16be(std::uint64_t offset) const { return byte_swap(u16(offset)); }
    std::uint32_t u32be(std::uint64_t offset) const { return byte_swap(u32(offset)); }

    // The bytes [offset, offset + count).
    std::span<const std::uint8_t> sub(std::uint64_t offset, std::uint64_t count) const {
        need(offset, count);
        return data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }
    // Everything from offset to the end.
    std::span<const std::uint8_t> from(std::uint64_t offset) const {
        need(offset, 0);
        return data_.subspan(static_cast<std::size_t>(offset));
    }
    // A text of at most max_length bytes, ending at the first NUL byte or at max_length.
    std::string text(std::uint64_t offset, std::uint64_t max_length) const {
        auto bytes = sub(offset, max_length);
        std::size_t n = 0;
        while (n < bytes.size() && bytes[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(bytes.data()), n);
    }
    // A NUL-terminated text that must end inside the data.
    std::string c_string(std::uint64_t offset) const {
        need(offset, 0);
        for (std::uint64_t i = offset; i < data_.size(); ++i)
            if (data_[i] == 0) return std::string(reinterpret_cast<const char*>(data_.data() + offset), i - offset);
        throw FormatError(kReadPastEnd);
    }

private:
    template <typename T>
    T load(std::uint64_t offset) const {
        need(offset, sizeof(T));
        T value;
        std::memcpy(&value, data_.data() + offset, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) value = byte_swap(value);
        return value;
    }

    std::span<const std::uint8_t> data_;
};

// A ByteView with a position that moves forward as values are read.
class ByteCursor {
public:
    ByteCursor(ByteView view, std::uint64_t position = 0) : view_(view), pos_(position) {}

    std::uint64_t position() const { return pos_; }
    void seek(std::uint64_t position) {
        view_.need(position, 0);
        pos_ = position;
    }
    std::uint64_t remaining() const { return pos_ <= view_.size() ? view_.size() - pos_ : 0; }
    void skip(std::uint64_t count) {
        view_.need(pos_, count);
        pos_ += count;
    }

    std::uint8_t u8() { return take(view_.u8(pos_), 1); }
    std::uint16_t u16() { return take(view_.u16(pos_), 2); }
    std::uint32_t u32() { return take(view_.u32(pos_), 4); }
    std::uint64_t u64() { return take(view_.u64(pos_), 8); }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32() { return std::bit_cast<float>(u32()); }
    std::span<const std::uint8_t> bytes(std::uint64_t count) {
        auto s = view_.sub(pos_, count);
        pos_ += count;
        return s;
    }

    const ByteView& view() const { return view_; }

private:
    template <typename T>
    T take(T value, std::uint64_t n) {
        pos_ += n;
        return value;
    }

    ByteView view_;
    std::uint64_t pos_ = 0;
};

// What one file may still yield of texts, so that texts sharing offsets cannot multiply the
// file's bytes. Spending past it throws FormatError(too_much).
class TextBudget {
public:
    TextBudget(std::uint64_t bytes, const char* too_much) : left_(bytes), too_much_(too_much) {}

    std::uint64_t left() const { return left_; }
    void spend(std::uint64_t count) {
        if (count > left_) throw FormatError(too_much_);
        left_ -= count;
    }
    // ByteView::text spent from the budget; no more than one byte past what is left is read.
    std::string text(const ByteView& view, std::uint64_t offset, std::uint64_t max_length) {
        std::string t = view.text(offset, max_length <= left_ ? max_length : left_ + 1);
        spend(t.size());
        return t;
    }

private:
    std::uint64_t left_;
    const char* too_much_;
};

// True when the bytes begin with the text's characters.
inline bool has_magic(std::span<const std::uint8_t> bytes, std::string_view magic) {
    if (bytes.size() < magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
        if (bytes[i] != static_cast<std::uint8_t>(magic[i])) return false;
    return true;
}
// Single little-endian values of a span; FormatError("read past end of buffer") when out of range.
inline std::uint32_t rd32(std::span<const std::uint8_t> bytes, std::uint64_t offset) { return ByteView(bytes).u32(offset); }
inline std::uint16_t rd16(std::span<const std::uint8_t> bytes, std::uint64_t offset) { return ByteView(bytes).u16(offset); }

// Little-endian writes onto the end of a byte vector (for the writers and test builders).
template <typename Vec>
void put_u8(Vec& out, std::uint8_t v) { out.push_back(v); }
template <typename Vec>
void put_u16(Vec& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
template <typename Vec>
void put_u32(Vec& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
template <typename Vec>
void put_u64(Vec& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline constexpr const char* kWritePastEnd = "write past end of buffer";

// Little-endian writes into a byte span at an offset; FormatError("write past end of buffer")
// when [offset, offset + width) does not fit, checked in 64-bit arithmetic.
namespace detail {
template <typename T>
void put_le_at(std::span<std::uint8_t> bytes, std::uint64_t offset, T v) {
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) throw FormatError(kWritePastEnd);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
} // namespace detail
inline void put_le16_at(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint16_t v) { detail::put_le_at(bytes, offset, v); }
inline void put_le32_at(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint32_t v) { detail::put_le_at(bytes, offset, v); }
inline void put_le64_at(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint64_t v) { detail::put_le_at(bytes, offset, v); }

} // namespace torv

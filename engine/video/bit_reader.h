#pragma once

// Most-significant-first bit reads over a unit payload. Bits past the payload read as
// zeros; the callers compare position() with size_bits() where an end matters. Peeks never
// touch memory past the bytes given, whatever the position.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torv::video {

class BitReader {
public:
    // `bytes` readable bytes, of which the first `size_bits` bits are the payload; the rest
    // (the zero margin after a unit) only serves fast peeks.
    BitReader(const std::uint8_t* data, std::size_t bytes, std::uint64_t size_bits)
        : data_(data), bytes_(bytes), size_bits_(size_bits) {}

    // The next n bits (1 <= n <= 57) without consuming them.
    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(peek64() >> (64 - n)); }
    std::uint64_t peek64() const {
        const std::uint64_t byte = pos_ >> 3;
        std::uint64_t word = 0;
        if (byte + 8 <= bytes_) {
            std::memcpy(&word, data_ + byte, 8);
            word = __builtin_bswap64(word);
        } else {
            for (std::uint64_t i = 0; i < 8; ++i)
                word = (word << 8) | (byte + i < bytes_ ? data_[byte + i] : 0u);
        }
        return word << (pos_ & 7);
    }
    std::uint32_t read(int n) {
        const std::uint32_t v = peek(n);
        pos_ += static_cast<std::uint64_t>(n);
        return v;
    }
    std::uint32_t bit() { return read(1); }
    void skip(int n) { pos_ += static_cast<std::uint64_t>(n); }

    std::uint64_t position() const { return pos_; }
    void seek(std::uint64_t pos) { pos_ = pos; }
    std::uint64_t size_bits() const { return size_bits_; }

private:
    const std::uint8_t* data_;
    std::size_t bytes_;
    std::uint64_t size_bits_;
    std::uint64_t pos_ = 0;
};

// A BitReader's next bits held in a register for tight loops: the bits from the reader's
// position as it was at the last load, left-aligned, of which at least 57 are loaded. Reads
// of up to `kReach` bits after each top_up() see the same bits the reader would; commit()
// moves the reader past what was consumed.
class BitWindow {
public:
    static constexpr int kReach = 25;

    explicit BitWindow(BitReader& reader) : reader_(reader), base_(reader.position()), bits_(reader.peek64()) {}

    void top_up() {
        if (used_ > 57 - kReach) {
            base_ += static_cast<std::uint64_t>(used_);
            reader_.seek(base_);
            bits_ = reader_.peek64();
            used_ = 0;
        }
    }
    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(bits_ >> (64 - n)); }
    void skip(int n) {
        bits_ <<= n;
        used_ += n;
    }
    std::uint32_t read(int n) {
        const std::uint32_t v = peek(n);
        skip(n);
        return v;
    }
    void commit() { reader_.seek(base_ + static_cast<std::uint64_t>(used_)); }

private:
    BitReader& reader_;
    std::uint64_t base_;
    std::uint64_t bits_;
    int used_ = 0;
};

} // namespace torv::video

#pragma once

// The standard 32-bit Mersenne Twister (MT19937) with its reference seeding and tempering, as
// the console game draws its saved and photo randoms, and its bounded draw in the console's
// float arithmetic.
//
// Threads: one generator per thread.

#include <array>
#include <cstdint>

namespace kelv::save {

// How a draw is scaled to its bound: 0 in the console float, 1 on the fraction's mantissa as
// an integer. Writers use 0; readers try 0, then 1.
enum class Product : std::uint8_t { console_float = 0, mantissa = 1 };

// The state is 624 words and an index; a new generator's index is 624, so its first draw
// regenerates the state.
class Mt19937 {
public:
    explicit Mt19937(std::uint32_t seed) {
        state_[0] = seed;
        for (std::uint32_t i = 1; i < kWords; ++i)
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    }
    std::uint32_t next() {
        if (index_ == kWords) regenerate();
        std::uint32_t y = state_[index_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        return y ^ (y >> 18);
    }
    // A draw scaled to 0 .. n - 1: the float of the draw times 2^-32 (a console float below 1),
    // times n in the product p. 0 for n 0 or 1.
    std::uint32_t below(std::uint32_t n, Product p);

private:
    static constexpr std::uint32_t kWords = 624;
    static constexpr std::uint32_t kShift = 397;

    // Word i from words i, i + 1 and i + 397, all taken round the state.
    void twist(std::uint32_t i, std::uint32_t next, std::uint32_t far) {
        const std::uint32_t y = (state_[i] & 0x80000000u) | (state_[next] & 0x7FFFFFFFu);
        state_[i] = state_[far] ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908B0DFu);
    }
    void regenerate() {
        std::uint32_t i = 0;
        for (; i < kWords - kShift; ++i) twist(i, i + 1, i + kShift);
        for (; i < kWords - 1; ++i) twist(i, i + 1, i + kShift - kWords);
        twist(kWords - 1, 0, kShift - 1);
        index_ = 0;
    }

    std::array<std::uint32_t, kWords> state_;
    std::uint32_t index_ = kWords;
};

} // namespace kelv::save

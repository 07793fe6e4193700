#pragma once

// The standard 32-bit Mersenne Twister (MT19937) with its reference seeding and tempering, as
// the console game draws its saved and photo randoms, and its bounded draw in the console's
// float arithmetic.
//
// Threads: one generator per thread.

#include <cstdint>
#include <random>

namespace kelv::save {

// How a draw is scaled to its bound: 0 in the console float, 1 on the fraction's mantissa as
// an integer. Writers use 0; readers try 0, then 1.
enum class Product : std::uint8_t { console_float = 0, mantissa = 1 };

class Mt19937 {
public:
    explicit Mt19937(std::uint32_t seed) : twister_(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(twister_()); }
    // A draw scaled to 0 .. n - 1: the float of the draw times 2^-32 (a console float below 1),
    // times n in the product p. 0 for n 0 or 1.
    std::uint32_t below(std::uint32_t n, Product p);

private:
    std::mt19937 twister_;
};

} // namespace kelv::save

#pragma once

// The standard 32-bit Mersenne Twister (MT19937) with its reference seeding and tempering, as
// the console game draws its saved and photo randoms.
//
// Threads: one generator per thread.

#include <cstdint>
#include <random>

namespace kelv::save {

class Mt19937 {
public:
    explicit Mt19937(std::uint32_t seed) : twister_(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(twister_()); }

private:
    std::mt19937 twister_;
};

} // namespace kelv::save

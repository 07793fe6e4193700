#pragma once

// Seeded random console floats for the tests that hold a step against a plain transcription
// of its rules: one value in twelve is zero, one in twelve minus zero, one any bit pattern,
// one of zero exponent but not zero, one the largest of either sign, one a small whole number
// (-3 to 3); the rest are ordinary values spread over the range asked for. A given seed draws
// the same values on every host.

#include "engine/base/ee_float.h"

#include <cstdint>
#include <random>

namespace kelv::test {

class EeRandom {
public:
    explicit EeRandom(std::uint32_t seed) : rng_(seed) {}

    // A whole number below n.
    std::uint32_t u(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

    torv::ee::F f(float lo, float hi) {
        using torv::ee::F;
        switch (u(12)) {
        case 0: return F{};
        case 1: return F{0x80000000u};
        case 2: return F{static_cast<std::uint32_t>(rng_())};
        case 3: return F{0x00000001u + u(0x7FFFFF)};
        case 4: return F{0x7FFFFFFFu | (u(2) << 31)};
        case 5: return torv::ee::from_int(static_cast<std::int32_t>(u(7)) - 3);
        default: {
            const float t = static_cast<float>(rng_() % 1000001) / 1000000.0f;
            return torv::ee::from_host(lo + (hi - lo) * t);
        }
        }
    }

protected:
    std::mt19937 rng_;
};

}  // namespace kelv::test

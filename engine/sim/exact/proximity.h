#pragma once

// The field's proximity record of the core car model: per pair of the first 32 cars the
// slipstream factor of the row car behind the column car, and the position code of the column
// car around the row car (lateral zone high nibble, longitudinal low; 0 when farther than 50
// or not evaluated). Owned by the session, zeroed once; the diagonal stays 0.

#include "engine/base/ee_float.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

inline constexpr int kProximityCars = 32;

struct Proximity {
    std::array<std::array<ee::F, kProximityCars>, kProximityCars> slipstream{};
    std::array<std::array<std::uint8_t, kProximityCars>, kProximityCars> position{};
};

static_assert(sizeof(Proximity) == 4096 + 1024);

} // namespace torv::sim::exact

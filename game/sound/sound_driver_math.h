#pragma once

// 32-bit integer steps that wrap as the console's do, for the sound driver's level, pitch and
// fade terms whose members may hold any value.

#include "engine/base/saturate.h"
#include "engine/base/wrapping.h"

#include <cstdint>

namespace kelv::audio::driver_math {

inline std::int32_t wadd(std::int32_t a, std::int32_t b) { return torv::wrapping_add(a, b); }
inline std::int32_t wsub(std::int32_t a, std::int32_t b) { return torv::wrapping_sub(a, b); }
inline std::int32_t wmul(std::int32_t a, std::int32_t b) { return torv::wrapping_mul(a, b); }

// A caller's pitch factor as Q12: the float product truncated, saturated.
inline std::int32_t q12(float pitch) { return torv::saturate_cast<std::int32_t>(pitch * 4096.0f); }

} // namespace kelv::audio::driver_math

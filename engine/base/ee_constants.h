#pragma once

// Console floats that the game's code uses in many places, by their bits.

#include "engine/base/ee_float.h"

namespace torv::ee::constants {

inline constexpr F kOne{0x3F800000u};
inline constexpr F kMinusOne{0xBF800000u};
inline constexpr F kHalf{0x3F000000u};
inline constexpr F kQuarter{0x3E800000u};
inline constexpr F kTwo{0x40000000u};
inline constexpr F kThree{0x40400000u};
inline constexpr F kTen{0x41200000u};
inline constexpr F kSixty{0x42700000u};
inline constexpr F kHundred{0x42C80000u};
inline constexpr F kThousand{0x447A0000u};
inline constexpr F kTenth{0x3DCCCCCCu};      // 0.099999994: 0.1 cut toward zero
inline constexpr F kHundredth{0x3C23D70Au};  // 0.01
inline constexpr F kThousandth{0x3A83126Eu}; // 0.001
inline constexpr F kTwoPi{0x40C90FDAu};
inline constexpr F kDegree{0x3C8EFA34u};     // pi / 180

} // namespace torv::ee::constants

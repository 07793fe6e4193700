#pragma once

// Console floats that the game's code uses in many places, by their bits.

#include "engine/base/ee_float.h"

namespace torv::ee::constants {

inline constexpr F kZero{0u};
inline constexpr F kOne{0x3F800000u};
inline constexpr F kMinusOne{0xBF800000u};
inline constexpr F kHalf{0x3F000000u};
inline constexpr F kQuarter{0x3E800000u};
inline constexpr F kThreeQuarters{0x3F400000u};
inline constexpr F kTwo{0x40000000u};
inline constexpr F kThree{0x40400000u};
inline constexpr F kFour{0x40800000u};
inline constexpr F kFive{0x40A00000u};
inline constexpr F kSix{0x40C00000u};
inline constexpr F kEight{0x41000000u};
inline constexpr F kTen{0x41200000u};
inline constexpr F kTwenty{0x41A00000u};
inline constexpr F kFifty{0x42480000u};
inline constexpr F kSixty{0x42700000u};
inline constexpr F kHundred{0x42C80000u};
inline constexpr F kThousand{0x447A0000u};
inline constexpr F kTenth{0x3DCCCCCCu};      // 0.099999994: 0.1 cut toward zero
inline constexpr F kHundredth{0x3C23D70Au};  // 0.01
inline constexpr F kThousandth{0x3A83126Eu}; // 0.001
inline constexpr F kTwoPi{0x40C90FDAu};
inline constexpr F kPi{0x40490FDAu};
inline constexpr F kDegree{0x3C8EFA34u};     // pi / 180
inline constexpr F kTenthDegree{0x3AE4C385u};
inline constexpr F kRpmToRad{0x3DD6774Eu};   // 2 pi / 60
inline constexpr F kStep{0x3C888888u};       // 1/60 s, a frame
inline constexpr F kGravity{0x411CCCCCu};    // 9.8 m/s2
inline constexpr F kKmh{0x3E8E38E3u};        // 1/3.6: a km/h in m/s
inline constexpr F kTenKmh{0x4031C71Bu};     // 10 km/h in m/s
inline constexpr F kTwentyKmh{0x40B1C71Bu};
inline constexpr F kThirtyKmh{0x41055554u};
inline constexpr F kPadUnit{0x39800000u};    // 1/4096, a pad axis step

} // namespace torv::ee::constants

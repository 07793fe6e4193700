#pragma once

// What the skeleton solve's stages share: their constants by bits, the sign flips, the least
// bend of a two-bone limb, and the discriminant of the spine chain's equal-angle fit. Internal to
// the solver's sources.

#include "engine/base/ee_constants.h"
#include "game/driver/posture_rotations.h"

namespace kelv::race::posture::solver {

inline constexpr F kMinusZero = 0x80000000u;
inline constexpr F kMinusTwo = 0xC0000000u;
inline constexpr F kSixteen = 0x41800000u;
inline constexpr F kDegree = 0x3C8EFA35u;          // 0.017453292
inline constexpr F kTenthTurn = 0x3EA0D97Au;       // 0.3141592
inline constexpr F kMinusTenthTurn = 0xBEA0D97Au;
inline constexpr F kSeventyTwo = 0x3FA0D97Au;      // 1.2566369
inline constexpr F kMinusSeventyTwo = 0xBFA0D97Au;

inline V3 negated(V3 v) { return {-v.x, -v.y, -v.z}; }
inline Quat inverse(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
// 5 degrees, as one console product.
inline F least_bend() { return torv::ee::constants::kFive * kDegree; }

// The chain of lengths m, n, o bent by equal angles at its inner joints so that its end lies d
// from its start: the fit's discriminant g, with a = m + o, v = a x -2 and s = (-n) x v.
struct SpineFit {
    F a;
    F v;
    F g;
    F s;
};
inline SpineFit spine_fit(F m, F n, F o, F d) {
    const F e = n * n;
    const F a = m + o;
    const F v = a * kMinusTwo;
    const F q1 = (e * v) * v;
    const F j = (m * kSixteen) * o;
    const F f = (((m * m) + e) + (o * o)) - (d * d);
    const F w = f - (twice(m) * o);
    return {a, v, q1 - (j * w), (-n) * v};
}

} // namespace kelv::race::posture::solver

#pragma once

// The comparisons and sign operations the plain transcriptions of the car rules are written
// with: console order (`torv::ee::compare`), zero by exponent (`torv::ee::is_zero`),
// sign flip, sign and magnitude by bits.

#include "engine/base/ee_float.h"

namespace kelv::test::plain {

using torv::ee::F;

inline bool lt(F a, F b) { return torv::ee::compare(a, b) < 0; }
inline bool le(F a, F b) { return torv::ee::compare(a, b) <= 0; }
inline bool gt(F a, F b) { return torv::ee::compare(a, b) > 0; }
inline bool ge(F a, F b) { return torv::ee::compare(a, b) >= 0; }
inline bool eq(F a, F b) { return torv::ee::compare(a, b) == 0; }
inline bool zero(F a) { return torv::ee::is_zero(a); }
inline F neg(F a) { return F{a.bits ^ 0x80000000u}; }
inline F absval(F a) { return F{a.bits & 0x7FFFFFFFu}; }
// Not zero and below or above it.
inline bool negative(F a) { return !zero(a) && (a.bits >> 31) != 0; }
inline bool positive(F a) { return !zero(a) && (a.bits >> 31) == 0; }

} // namespace kelv::test::plain

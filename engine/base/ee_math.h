#pragma once

// The console game's own sine, cosine, tangent and arc tangents, evaluated operation by
// operation in the console float, so every angle has the console's bits. No host float
// function takes part.
//
// Threads: all calls may run on any thread at once. sin and cos keep result caches of their
// own in each thread; a hit always equals the uncached result.

#include "engine/base/ee_float.h"

namespace torv::ee {

// Cached by argument; the same bits as the uncached forms.
F sin(F x);
F cos(F x);
F sin_uncached(F x);
F cos_uncached(F x);
// sin(x) and cos(x) in one call, the same bits and caches as the two, the work of both
// evaluated side by side.
void sin_and_cos(F x, F& sine, F& cosine);

// Sine and cosine from one shared reduction; for many arguments a result differs in the last
// bit from sin(x) or cos(x), and callers that use sincos rely on exactly these values.
// Returns the sine too.
F sincos(F x, F& sine, F& cosine);

F tan(F x);
F atan(F x);
// y is the ordinate. Any pair whose sum is zero (y = -x) gives +0, as on the console.
F atan2(F y, F x);

// e^x from a reduction by ln 2 and the order-7 Pade form; exp_later sums a Taylor series
// instead and, with `flag`, reduces by the ln 2 one unit below. Nothing in the game calls them.
// A negative x gives the inverse of e^|x|. Past e^|x| = 2^128 (|x| above about 89.4, and every
// pattern of exponent field 255, which the console reads as a number) the answer is the
// largest magnitude 0x7FFFFFFF, or its inverse for a negative x.
F exp(F x);
F exp_later(F x, bool flag);

// sin_uncached, cos_uncached and sincos evaluated operation by operation, with no shortcut:
// the definition their faster evaluation is checked against.
namespace model {

F sin_uncached(F x);
F cos_uncached(F x);
F sincos(F x, F& sine, F& cosine);

} // namespace model

} // namespace torv::ee

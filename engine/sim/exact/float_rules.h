#pragma once

// The console float operations whose results differ between program releases, each picking
// the variant of the release that a Behaviour's rule follows. Callers never test releases for
// these themselves. Pure functions; any thread.
//
// atan2 follows rule 24 (atan2f); widen rule 25 (the float-to-double conversion); the
// double-width operations rules 25 and 55 (the soft doubles).

#include "engine/base/ee_double.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/program.h"

#include <cstdint>

namespace torv::sim::exact {

namespace detail {

constexpr int effective(const Behaviour& b, Rule rule) { return static_cast<int>(b.follows(rule)); }

} // namespace detail

// ieee before release 3 of rule 25; then finite_chop when rule 55 follows a release above 5,
// else finite_nearest.
constexpr torv::ee::Fp fp_rules(const Behaviour& b) {
    // Without branches: every double-width step of the car model pays for this selection.
    const int r25 = detail::effective(b, Rule::float_to_double);
    const int r55 = detail::effective(b, Rule::soft_doubles);
    return static_cast<torv::ee::Fp>((r25 >= 3) * (1 + (r55 > 5)));
}

// From release 3 of rule 25 on, exponent field 255 widens to the finite value it has on the
// console (double exponent 1151); otherwise as torv::ee::widen.
inline torv::ee::D widen(const Behaviour& b, torv::ee::F a) {
    if (torv::ee::exponent_field(a) == 255 && detail::effective(b, Rule::float_to_double) >= 3)
        return torv::ee::D(std::uint64_t{a.bits >> 31} << 63 | std::uint64_t{1151} << 52 |
                           std::uint64_t{a.bits & 0x7FFFFFu} << 29);
    return torv::ee::widen(a);
}

inline torv::ee::D add(const Behaviour& b, torv::ee::D x, torv::ee::D y) { return torv::ee::add(x, y, fp_rules(b)); }
inline torv::ee::D sub(const Behaviour& b, torv::ee::D x, torv::ee::D y) { return torv::ee::sub(x, y, fp_rules(b)); }
inline torv::ee::D mul(const Behaviour& b, torv::ee::D x, torv::ee::D y) { return torv::ee::mul(x, y, fp_rules(b)); }
inline torv::ee::F narrow(const Behaviour& b, torv::ee::D x) { return torv::ee::narrow(x, fp_rules(b)); }

// Up to release 2 of rule 24, torv::ee::atan2. Later releases use the console's own quadrant
// form, with pi/2 and pi one unit lower above release 5. Every pattern gives a result; no
// division by a zero takes place.
torv::ee::F atan2(const Behaviour& b, torv::ee::F y, torv::ee::F x);

} // namespace torv::sim::exact

/*
 * Wraps angles in the emulated console arithmetic, with constants and method chosen by release.
 * angle_wrap and angle_diff both take their table from angle_turns and hand it to wrap, which
 * steps by whole turns for ntsc_j and otherwise adds one turn, or a computed number of turns
 * beyond ±3π. The constants are written as bit patterns because the edges of the range are decided
 * to the last unit.
 */
#include "engine/sim/exact/angle.h"

#include "engine/base/ee_constants.h"

namespace torv::sim::exact {

namespace {

using ee::F;

constexpr AngleTurns kStandard{F{0x40490FDBu}, F{0xC0490FDBu}, F{0x40C90FDBu},
                               F{0xC0C90FDBu}, F{0x4116CBE4u}, F{0xC116CBE4u}};
constexpr AngleTurns kShort{F{0x40490FDAu}, F{0xC0490FDAu}, F{0x40C90FDAu},
                            F{0xC0C90FDAu}, F{0x4116CBE3u}, F{0xC116CBE3u}};

using torv::ee::constants::kZero;
// One unit above π, so a negative x steps only when its magnitude exceeds π, and −π itself stays.
constexpr F kStepLimit{0x40490FDCu};
constexpr F kStep{0x40C90FDBu};
constexpr F kPi{0x40490FDBu};

F magnitude(F x) { return ee::is_zero(x) ? kZero : F{x.bits & 0x7FFFFFFFu}; }

// !(x < −π) and x < π, by the patterns: magnitudes of one sign order as integers, and a
// zero-exponent value lies inside.
bool within_half_turn(F x, const AngleTurns& t) {
    const std::uint32_t mag = x.bits & 0x7FFFFFFFu;
    return x.bits >> 31 ? mag <= (t[1].bits & 0x7FFFFFFFu) : mag < t[0].bits;
}

// Release 2's stepping; a step that leaves x as it was ends the loop.
F step_wrap(F x) {
    while (x < kZero && !(magnitude(x) < kStepLimit)) {
        const F next = ee::add(x, kStep);
        if (next.bits == x.bits) return x;
        x = next;
    }
    while (!(x < kPi)) {
        const F next = ee::sub(x, kStep);
        if (next.bits == x.bits) return x;
        x = next;
    }
    return x;
}

F wrap(F x, Program release, const AngleTurns& t) {
    if (release == Program::ntsc_j) return step_wrap(x);
    if (within_half_turn(x, t)) return x;
    if (x < t[1]) return x < t[5] ? angle_wrap_turns(x, t) : ee::add(x, t[2]);
    if (!(x < t[0])) return x > t[4] ? angle_wrap_turns(x, t) : ee::add(x, t[3]);
    return x;
}

} // namespace

const AngleTurns& angle_turns(Program release) {
    return static_cast<std::uint8_t>(release) < 6 ? kStandard : kShort;
}

F angle_wrap_turns(F x, const AngleTurns& t) {
    const F m = magnitude(x);
    // For x = 10: (10 + 3.14) ÷ 6.28 = 2.09, so n = 2 and the result is 10 − 12.57 = −2.57.
    const F q = ee::div(ee::add(m, t[0]), t[2]);
    const F n = ee::from_int(ee::to_int(q));
    return x < kZero ? ee::add(x, ee::mul(n, t[2])) : ee::add(x, ee::mul(n, t[3]));
}

F angle_wrap(F x, Program release) { return wrap(x, release, angle_turns(release)); }

F angle_diff(F a, F b, Program release) {
    const AngleTurns& t = angle_turns(release);
    // Operands in [−π, π) differ by less than 2π, so one turn is enough: 3 − (−3) = 6 becomes 6 −
    // 6.28 = −0.28.
    const F r = ee::sub(wrap(a, release, t), wrap(b, release, t));
    if (within_half_turn(r, t)) return r;
    if (!(r < t[0])) return ee::add(r, t[3]);
    if (r < t[1]) return ee::add(r, t[2]);
    return r;
}

} // namespace torv::sim::exact

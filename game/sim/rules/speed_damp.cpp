/*
 * Unpacks the speed damping entries from the program and works out the extra suspension term for
 * one wheel. `speed_damp` asks `speed_damp_term` for an offset, shifts the wheel's travel by it,
 * and combines a load share, a spring correction and a knee term.
 */
#include "game/sim/rules/speed_damp.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kZero;
using torv::ee::constants::kHalf;
using torv::ee::constants::kHundred;
using torv::ee::constants::kThousandth;
constexpr F kMillimetre = kThousandth; // 0.0009999999
using torv::ee::constants::kKmh; // 0.27777776

// Leaves out negative zero, which has the sign bit set but must not start a term.
bool negative_nonzero(F v) { return !is_zero(v) && (v.bits & torv::ee::kSignBit) != 0; }
bool valid(std::uint8_t index, int wheel) { return index < kSpeedDampEntries && wheel >= 0 && wheel < 4; }

} // namespace

SpeedDampTables speed_damp_tables(const Program& program) {
    SpeedDampTables t;
    // Entries left at zero have kind 0, for which both functions below return zero.
    if (!program.full_game) return t;
    for (int i = 0; i < kSpeedDampEntries; ++i) {
        auto b = [&](std::uint32_t k) { return from_int(program.b(kSpeedDampAt + 8 * i + k)); };
        SpeedDampEntry& e = t.entries[i];
        e.damp_kind = program.b(kSpeedDampAt + 8 * i);
        e.reach = mul(b(1), kMillimetre);
        e.load_factor = div(b(2), kHundred);
        e.front_divisor = div(b(3), kHundred);
        e.rear_divisor = div(b(4), kHundred);
        e.ride_offset = mul(b(5), kMillimetre);
        e.low_speed = mul(b(6), kKmh);
        e.high_speed = mul(b(7), kKmh);
    }
    for (std::uint32_t s = 0; s < t.exempt_surfaces.size(); ++s) t.exempt_surfaces[s] = program.b(kExemptSurfacesAt + s);
    return t;
}

F speed_damp_term(const torv::sim::exact::Car& car, const SpeedDampTables& tables, std::uint8_t index, int wheel) {
    if (!valid(index, wheel)) return kZero;
    const SpeedDampEntry& e = tables.entries[index];
    if (e.damp_kind == 3) {
        const std::uint8_t s = car.w[wheel].surface;
        // The range test comes first so that a surface above 23 never indexes the 24-byte table;
        // such a surface gets the offset.
        return s > 23 || tables.exempt_surfaces[s] == 0 ? e.ride_offset : kZero;
    }
    if (e.damp_kind == 2) {
        const F v = car.speed;
        // Testing the upper speed first means the division runs only when low < v < high, so its
        // divisor is positive. With an offset of 0.05 and speeds 10 and 30, v = 20 gives 0.025.
        if (v >= e.high_speed) return e.ride_offset;
        if (e.low_speed < v) return div(mul(e.ride_offset, sub(v, e.low_speed)), sub(e.high_speed, e.low_speed));
        return kZero;
    }
    return kZero;
}

F speed_damp(const torv::sim::exact::Car& car, const SpeedDampTables& tables, std::uint8_t index, F load, int wheel,
             F travel) {
    if (!valid(index, wheel) || tables.entries[index].damp_kind == 0) return kZero;
    const SpeedDampEntry& e = tables.entries[index];
    const auto& susp = car.p.susp[wheel / 2];
    const F b = sub(travel, susp.knee);
    // Below the knee this grows with the square of the distance; at or above it there is none.
    const F c = negative_nonzero(b) ? -mul(mul(b, b), susp.k2) : kZero;
    const F d = speed_damp_term(car, tables, index, wheel);
    const F m = add(sub(travel, susp.x_static), d);
    F n = kZero;
    if (negative_nonzero(m)) {
        F p = div(e.load_factor, wheel / 2 == 0 ? e.front_divisor : e.rear_divisor);
        // Within `reach` the share grows in proportion: m = -0.01 with a reach of 0.02 halves it.
        // A zero reach never gets here, because a negative m is not above zero.
        if (m > -e.reach) p = div(mul(p, m), -e.reach);
        n = mul(mul(p, load), kHalf);
    }
    return add(sub(n, mul(susp.k, d)), c);
}

} // namespace kelv::sim::rules

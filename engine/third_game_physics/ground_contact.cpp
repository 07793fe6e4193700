/*
 * Places four contact points under the hubs, has the course answer them all in one query, then
 * copies each answer into its wheel and derives a bump from it. The final counts feed bit 0x10 of
 * x535, which wear_grip reads to leave tyre wear out.
 */
#include "engine/third_game_physics/ground_contact.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/surface.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::mul;

} // namespace

bool soft_material(const Ground& g, const SurfaceBumps& bumps) { return bumps.soft[g.material & 15u] != 0; }

// Kind 1 squares the wave but keeps its sign, so -1.5 becomes -2.25 and dips stay dips.
F bump_wave(int kind, F x, F z, F n) {
    const F r = add(ee::sin(mul(n, x)), ee::cos(mul(n, z)));
    if (kind != 1) return r;
    const F s = mul(r, r);
    return (r.bits & ee::kSignBit) != 0 ? F{s.bits ^ ee::kSignBit} : s;
}

GroundCounts ground_counts(const Car& car, const SurfaceBumps& bumps) {
    GroundCounts c;
    for (const Ground& g : car.g) {
        if (g.miss != 0) continue;
        c.flagged += g.flags & 1u;
        c.soft += soft_material(g, bumps) ? 1u : 0u;
    }
    return c;
}

GroundCounts ground_contact(Car& car, const CourseGround& ground, const SurfaceBumps& bumps, bool flag) {
    for (int i = 0; i < 4; ++i) {
        const Vec3& hub = car.w[i].hub;
        Ground& g = car.g[i];
        g.x = add(hub.x, car.pos.x);
        g.h = add(hub.z, car.pos.z);
        // The query's axes differ from the car's: its h is the car's z and its z the car's negated
        // y.
        g.z = F{add(hub.y, car.pos.y).bits ^ ee::kSignBit};
    }
    ground.query(car.g, car.emulation);
    for (int i = 0; i < 4; ++i) {
        const Ground& g = car.g[i];
        Wheel& w = car.w[i];
        if (g.miss != 0) {
            w.bump = F{};
            continue;
        }
        const std::uint8_t m = surface_index(g);
        w.ground0 = g.height;
        w.ground = g.height;
        w.surface = m;
        w.x25 = g.x32;
        w.surface_flags = g.flags;
        const unsigned s = m & 15u;
        const F amplitude = bumps.scales[s];
        if (ee::is_zero(amplitude)) {
            w.bump = F{};
            continue;
        }
        F v = bump_wave(static_cast<std::int8_t>(bumps.bytes_b[s]), g.x, g.z, bumps.rates[s]);
        // Here the bump grows with hub speed: a speed_ramp of 0.2 leaves a fifth of it.
        if (bumps.bytes_a[s] != 0) v = mul(v, w.speed_ramp);
        w.bump = mul(v, amplitude);
    }
    const GroundCounts c = ground_counts(car, bumps);
    // Cleared every call, so the bit lasts only while flagged ground is under a wheel.
    car.x535 = static_cast<std::uint8_t>(car.x535 & ~0x10u);
    if (c.flagged != 0 && flag) car.x535 = static_cast<std::uint8_t>(car.x535 | 0x10u);
    car.road_seg = car.g[0].seg;
    return c;
}

} // namespace torv::sim::exact

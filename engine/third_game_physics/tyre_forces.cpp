/*
 * Turns the curve readings into forces per wheel. tyre_long_force scales the longitudinal fraction
 * and files it under drive or brake; tyre_slip_force reads two curves at the folded slip angle and
 * limits the pair. They need this step's long_frac and circle respectively, and neither reads what
 * the other writes.
 */
#include "engine/third_game_physics/tyre_forces.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/slip.h"

namespace torv::sim::exact {

namespace {

using ee::mul;

template <int N>
F curve(const Table<N>& t, F x) {
    return lookup(static_cast<std::int16_t>(held_count(t.n, t.x.size())), t.x.data(), t.y.data(), x);
}

} // namespace

void tyre_long_force(Car& car, const Statics& statics) {
    const bool drive_gain = statics.copied[3] == 2;
    const bool brake_gain = statics.copied[2] == 2;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        TireForce& t = car.t[i];
        const F e = mul(t.long_frac, w.peak_force);
        const F g = t.slip_sign < 0 ? -e : e;
        const F r = mul(w.slip_gain, g);
        // A slip state of 0 counts as braking. The unused side is zeroed so that no force from an
        // earlier step remains.
        if (t.slip_state > 0) {
            t.react_drive = r;
            t.react_brake = F{};
            w.fx_brake = F{};
            w.fx_drive = drive_gain ? r : g;
        } else {
            t.react_drive = F{};
            t.react_brake = r;
            w.fx_drive = F{};
            w.fx_brake = brake_gain ? r : g;
        }
    }
}

void tyre_slip_force(Car& car) {
    const Behaviour& b = car.emulation;
    const F pi = late_constants(b) ? F{0x40490FDAu} : F{0x40490FDBu};
    const Program wrap = b.follows(Rule::angle_wrap);
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        TireForce& t = car.t[i];
        t.slip_angle = F{};
        if (ee::is_zero(w.slip_fade)) {
            w.force_a = F{};
            w.force_b = F{};
            continue;
        }
        // Turning the heading by pi for a wheel rolling backwards measures the angle from its
        // direction of travel; otherwise straight reversing would read as a slip angle near pi.
        const F h = is_negative(w.hub_vx) ? ee::add(w.steer, pi) : w.steer;
        const F alpha = angle_diff(h, w.slip_dir, wrap);
        t.slip_angle = alpha;
        F sign;
        const F phi = slip_angle_fold(b, alpha, sign);
        const TireRecord& tyre = tire_record(car.p, i, w.surface);
        F a = mul(mul(sign, curve(tyre.curve_a, phi)), w.slip_fade);
        F c = mul(curve(tyre.curve_b, phi), w.slip_fade);
        const F r = ee::sqrt(ee::add(mul(a, a), mul(c, c)));
        // One quotient for both keeps the force's direction: with circle 1, the pair 1.2 and 1.6
        // has length 2 and becomes 0.6 and 0.8. The circle is a fraction of peak force, so this
        // comes before the scaling by peak_force.
        if (ee::compare(w.circle, r) < 0) {
            const F q = ee::div(w.circle, r);
            c = mul(c, q);
            a = mul(a, q);
        }
        w.force_b = mul(c, w.peak_force);
        w.force_a = mul(a, w.peak_force);
    }
}

} // namespace torv::sim::exact

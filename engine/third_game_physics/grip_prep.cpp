/*
 * Prepares each wheel's grip for the tick: wear becomes a grip factor and a level, and peak_force
 * multiplies that factor with load, surface and camber terms into the wheel's force limit. prep
 * runs this after the countdowns, step length, aerodynamics and engine torques, and finishes with
 * the slip directions. Whether wear counts at all depends on bit 0x10 of x535, which
 * ground_contact sets or clears.
 */
#include "engine/third_game_physics/grip_prep.h"

#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/aero.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/engine_condition.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/stop_hold.h"

namespace torv::sim::exact {

namespace {

using ee::compare;
using ee::div;
using ee::mul;
using ee::sub;

// Just under 32, so that truncating a fraction below 1 gives at most 31 and the level stays inside
// its band.
constexpr F kLevelStep = 0x41FF3333u; // 31.9
constexpr F kWideStepEarly = 0x427F999Au; // 63.9
constexpr F kWideStepLate = 0x427F9999u;
constexpr ee::D kDoubleOne{0x3FF0000000000000ull};

// The low 8 bits of base + n, or of -n (negate), as a signed level.
std::int8_t level(std::uint32_t base, std::int32_t n) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(base + static_cast<std::uint32_t>(n)));
}
std::int8_t negated_level(std::int32_t n) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(0u - static_cast<std::uint32_t>(n))); }

// (1.0 - G) - d in the car's soft doubles.
F soft_grip(const Behaviour& b, F g, F d) {
    // Working in doubles and narrowing once at the end rounds the result a single time; regrouping
    // the terms could change its last bits.
    const ee::D kept = exact::sub(b, kDoubleOne, exact::widen(b, g));
    return exact::narrow(b, exact::sub(b, kept, exact::widen(b, d)));
}

F table_lookup(const Table<4>& t, F x) {
    return lookup(static_cast<std::int16_t>(held_count(t.n, t.x.size())), t.x.data(), t.y.data(), x);
}

} // namespace

bool wear_grip(Car& car, const WearParams& p) {
    if (ee::is_zero(p.wear_limit) || (car.x535 & 0x10u) != 0) return false;
    const Behaviour& b = car.emulation;
    const F wide = late_constants(b) ? kWideStepLate : kWideStepEarly;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const F x = w.wear;
        if (compare(x, p.wear_limit) >= 0) {
            w.wear = p.wear_limit;
            w.wear_level = 127;
            w.wear_grip = sub(kOne, p.grip_limit);
        } else if (compare(x, p.wear_b) >= 0) {
            // Reaching this branch means wear_b <= x < wear_limit, so the divisor is above zero;
            // equal limits simply leave the band empty. The bands below rely on the same order of
            // tests.
            const F r = div(sub(x, p.wear_b), sub(p.wear_limit, p.wear_b));
            const F d = mul(r, sub(p.grip_limit, p.grip_b));
            w.wear_grip = soft_grip(b, p.grip_b, d);
            w.wear_level = compare(r, kOne) >= 0 ? 127 : level(64, ee::to_int(mul(r, wide)));
        } else if (compare(x, p.wear_a) >= 0) {
            // With limits 10 and 20, losses 0.05 and 0.15 and wear 15, r is 0.5 and d 0.05, giving
            // grip 0.9 and level 32 + 15 = 47.
            const F r = div(sub(x, p.wear_a), sub(p.wear_b, p.wear_a));
            const F d = mul(r, sub(p.grip_b, p.grip_a));
            w.wear_grip = soft_grip(b, p.grip_a, d);
            w.wear_level = compare(r, kOne) >= 0 ? 64 : level(32, ee::to_int(mul(r, kLevelStep)));
        } else if (compare(x, F{}) >= 0) {
            const F r = div(x, p.wear_a);
            w.wear_grip = sub(kOne, mul(p.grip_a, r));
            w.wear_level = compare(r, kOne) >= 0 ? 32 : level(0, ee::to_int(mul(r, kLevelStep)));
        } else if (compare(x, p.start_wear) >= 0) {
            // Both signs are flipped to give a positive share: wear -1 of a start at -4 is 0.25,
            // so a loss of 0.1 leaves grip 0.975 and level -15.
            const F r = div(-x, -p.start_wear);
            w.wear_grip = sub(kOne, mul(p.start_grip_loss, r));
            w.wear_level = compare(r, kOne) >= 0 ? -63 : negated_level(ee::to_int(mul(r, wide)));
        } else {
            w.wear_level = -128;
            w.wear_grip = kOne;
        }
        // The surface's entry 11 is the lowest grip wear can lead to, in whichever band the wheel
        // lies.
        const F floor = tire_record(car.p, i, w.surface).mu[11];
        if (compare(w.wear_grip, floor) < 0) w.wear_grip = floor;
    }
    return true;
}

F load_per_width(const Params& p, int wheel, F load) { return div(load, p.width[held_index(wheel / 2, 2)]); }

void peak_force(Car& car, const WearParams& wear) {
    const bool applied = wear_grip(car, wear);
    const F delta = sub(car.roll, car.ground_roll);
    const Params& p = car.p;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const int a = i / 2;
        const TireRecord& t = tire_record(p, i, w.surface);
        F f = mul(w.load, table_lookup(t.load_curve, load_per_width(p, i, w.load)));
        // Without wear the stored factor may be left from an earlier tick, so it must stay out.
        if (applied) f = mul(f, w.wear_grip);
        f = mul(f, p.axle_grip[a]);
        f = mul(f, t.mu[held_index(w.surface, 16)]);
        // Roll against the ground tilts the two sides in opposite directions: delta 0.02 with
        // camber 0.01 gives -0.01 on even wheels and 0.03 on odd ones.
        const F camber = ee::add(i % 2 == 0 ? -delta : delta, p.camber[a]);
        w.peak_force = mul(f, table_lookup(p.camber_grip[a], camber));
    }
}

void prep(Car& car, const PrepInput& input) {
    car.race_hold = input.hold_input > 0 ? 1 : 0;
    if (car.hold != 0) --car.hold;
    step_x51d(car);
    step_length(car);
    aero(car, input.slipstream);
    car.torque_wot = full_throttle_torque(car, input.condition, car.omega);
    car.torque_friction = friction_torque(car, car.omega);
    peak_force(car, input.wear);
    slip_angles(car);
}

} // namespace torv::sim::exact

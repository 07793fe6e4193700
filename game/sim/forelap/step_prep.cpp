/*
 * Readies a car's derived values for the step: timers, air drag and downforce, engine torque, tyre
 * wear grip, each wheel's peak force and slip angles. prep sets the order and the other functions
 * write their results into Car. wear_grip must come before peak_force, which multiplies by the
 * grip it stores, and its return value tells peak_force whether that grip may be used.
 * condition_factor touches no car state and just turns engine wear and oil into a torque factor.
 */
#include "engine/base/ee_constants.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/forelap/step_curves.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/tire.h"

#include <cstdint>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_int;
using torv::ee::constants::kOne;
using torv::ee::constants::kZero;

// Both sit just under a whole band, so a share below 1 with its fraction dropped adds at most 63
// or 31. The top band then ends at 64 + 63 = 127, which still fits a signed byte.
constexpr F kLevelHigh{0x427F9999u}; // 63.9
constexpr F kLevelLow{0x41FF3333u};  // 31.9

bool negative(F v) { return v < kZero; }

// The signed level byte of a level integer (the console keeps its low byte).
std::int8_t level_byte(std::int64_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }

// 1.0 - loss - s in double width.
F wide_loss(const Car& car, F loss, F s) {
    namespace x = torv::sim::exact;
    const auto& b = car.emulation;
    // Both subtractions stay wide and the result is narrowed once, so rounding to single width
    // happens only at the end.
    return x::narrow(b, x::sub(b, x::sub(b, x::widen(b, kOne), x::widen(b, loss)), x::widen(b, s)));
}

} // namespace

void prep(Car& car, const CarPart& part, const FeelPart& feel, const StepTables& step, int start_hold,
          const torv::sim::exact::WearParams& wear) {
    car.race_hold = start_hold > 0 ? 1 : 0;
    if (car.hold != 0) --car.hold;
    // Both 0 and 255 are left as they are; other values count down by one per call.
    if (car.x51d != 0 && car.x51d != 255) --car.x51d;
    rules::step_length(car);
    aero(car, part, feel, step);
    const F t = torque_curve(car.p.e.torque, car.omega);
    const F f = condition_factor(step.condition, car.engine_wear, car.oil);
    // Engine condition scales the driving torque only; the friction torque below is left unscaled.
    car.torque_wot = mul(t, f);
    car.torque_friction = mul(car.p.e.friction, car.omega);
    const bool ok = wear_grip(car, part, wear);
    peak_force(car, part, ok);
    rules::slip_angles(car, part.layout);
}

void aero(Car& car, const CarPart& part, const FeelPart& feel, const StepTables& step) {
    const auto& s = step.slipstream.values;
    const F drag_floor = s[0], down_floor = s[1], rise = s[2], fall = s[3];
    const F sq = mul(car.speed, car.speed);
    F h;
    if (!is_zero(car.slip_target)) {
        // The filter climbs toward 1 at a rate set by the target and sinks toward 0 at a fixed
        // rate. With a fall of 0.25, going from 1 to 0 takes 4 units of dt.
        const F a = add(car.slip_filter, mul(mul(car.slip_target, rise), car.dt));
        h = a > kOne ? kOne : a;
    } else {
        const F a = sub(car.slip_filter, mul(fall, car.dt));
        h = negative(a) ? kZero : a;
    }
    car.slip_filter = h;
    const F d = sub(kOne, h);
    // The factor runs from 1 at h = 0 down to the floor at h = 1. A floor of 0.6 with h = 0.5
    // gives 0.6 + 0.4 * 0.5 = 0.8.
    const F r = mul(car.p.drag_coef, mul(add(drag_floor, mul(sub(kOne, drag_floor), d)), sq));
    // Squaring the speed lost its sign, so it is put back here to make drag oppose the motion.
    car.drag = negative(car.speed) ? r : -r;
    const F w = mul(add(down_floor, mul(d, sub(kOne, down_floor))), sq);
    car.downforce[0] = mul(car.p.downforce_coef[0], w);
    car.downforce[1] = mul(car.p.downforce_coef[1], w);
    part_downforce(car, part, feel, step.slipstream);
}

F condition_factor(const torv::sim::exact::Condition& condition, F a, F b) {
    const auto& c = condition.values;
    const F break_in = c[0], break_in_loss = c[1], wear_start = c[2], wear_end = c[3], wear_loss = c[4];
    const F fresh_oil = c[5], fresh_oil_gain = c[6];
    F e;
    // Negative wear means an engine not yet run in. With break_in -10000, a loss of 0.05 and a =
    // -5000, the factor is 1 - 0.025 = 0.975. If break_in is zero, this first test takes every
    // negative value, so the division by it is never reached.
    if (a < break_in)
        e = sub(kOne, break_in_loss);
    else if (a < kZero)
        e = sub(kOne, div(mul(a, break_in_loss), break_in));
    else if (a <= wear_start)
        e = sub(kOne, kZero);
    else if (a < wear_end)
        e = sub(kOne, div(mul(sub(a, wear_start), wear_loss), sub(wear_end, wear_start)));
    else
        e = sub(kOne, wear_loss);
    F g = kOne;
    // The oil gain is full below fresh_oil and fades to nothing at zero: with -20000, a gain of
    // 0.04 and b = -5000, g is 1.01.
    if (b < fresh_oil)
        g = add(kOne, fresh_oil_gain);
    else if (negative(b))
        g = add(kOne, div(mul(b, fresh_oil_gain), fresh_oil));
    return mul(e, g);
}

bool wear_grip(Car& car, const CarPart& part, const torv::sim::exact::WearParams& p) {
    // A zero wear limit switches wear off. The wheels' stored grip and level are then left
    // untouched, and false tells the caller not to use them.
    if (is_zero(p.wear_limit) || (car.x535 & 0x10) != 0) return false;
    const F early = p.start_wear, early_loss = p.start_grip_loss, first = p.wear_a, first_loss = p.grip_a;
    const F second = p.wear_b, second_loss = p.grip_b, end = p.wear_limit, end_loss = p.grip_limit;
    const int n = part.layout.wheel_count();
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        const F x = w.wear;
        if (x >= end) {
            // Wear is written back at the limit, so it cannot build up beyond it.
            w.wear = end;
            w.wear_level = 127;
            w.wear_grip = sub(kOne, end_loss);
        } else if (x >= second) {
            // With second at 60000, end at 100000 and losses of 0.1 and 0.3, wear of 80000 gives r
            // = 0.5, grip 1 - 0.1 - 0.1 = 0.8 and level 64 + 31 = 95.
            const F r = div(sub(x, second), sub(end, second));
            w.wear_grip = wide_loss(car, second_loss, mul(r, sub(end_loss, second_loss)));
            w.wear_level = r >= kOne ? 127 : level_byte(64 + std::int64_t{to_int(mul(r, kLevelHigh))});
        } else if (x >= first) {
            const F r = div(sub(x, first), sub(second, first));
            w.wear_grip = wide_loss(car, first_loss, mul(r, sub(second_loss, first_loss)));
            w.wear_level = r >= kOne ? 64 : level_byte(32 + std::int64_t{to_int(mul(r, kLevelLow))});
        } else if (x >= kZero) {
            const F r = div(x, first);
            w.wear_grip = sub(kOne, mul(first_loss, r));
            w.wear_level = r >= kOne ? 32 : level_byte(to_int(mul(r, kLevelLow)));
        } else if (x >= early) {
            // Both values are negative here, so r is positive and the level runs from 0 down to
            // -63. A zero start wear never gets this far, since no negative x passes the test
            // above.
            const F r = div(x, early);
            w.wear_grip = sub(kOne, mul(early_loss, r));
            w.wear_level = r >= kOne ? -63 : level_byte(-std::int64_t{to_int(mul(r, kLevelHigh))});
        } else {
            w.wear_level = -128;
            w.wear_grip = kOne;
        }
        // The floor comes from the tyre record for the surface under the wheel and is applied
        // after the bands, so it holds for all of them.
        const F floor = rules::tire_record(part.tire, part.layout, i, w.surface).mu[11];
        if (w.wear_grip < floor) w.wear_grip = floor;
    }
    return true;
}

void peak_force(Car& car, const CarPart& part, bool use_wear) {
    const rules::WheelLayout& layout = part.layout;
    const F o = sub(car.roll, car.ground_roll);
    const int n = layout.wheel_count();
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        const rules::Tire& rec = rules::tire_record(part.tire, layout, i, w.surface);
        const std::size_t k = layout.wheel_axle(i) & 1u;
        const F a = w.load;
        const F q = rules::load_per_width(part.tire, layout, i, a);
        F m = mul(a, curve(rec.load_curve, q));
        if (use_wear) m = mul(m, w.wear_grip);
        const F f = mul(m, car.p.axle_grip[k]);
        F gamma = kZero;
        if (layout.kind() != 1) {
            const std::uint8_t side = layout.wheel_side(i);
            // Body roll leans the two sides in opposite ways. With o = 0.03 and camber -0.03, side
            // 1 gets 0 and side 0 gets -0.06.
            const F s = side == 1 ? o : side == 0 ? -o : kZero;
            gamma = add(s, car.p.camber[k]);
        }
        const F g = curve(car.p.camber_grip[k], gamma);
        w.peak_force = mul(mul(f, rec.mu[w.surface % 24]), g);
    }
}

} // namespace kelv::sim::forelap

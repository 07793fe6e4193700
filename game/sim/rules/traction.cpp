/*
 * Applies the driving aids: it cuts throttle when driven wheels spin, and shapes each wheel's
 * brake by slip, steering and yaw. Positive slip ratios mean locking and negative ones spinning,
 * as slip_ratio in the tyre rules defines them. The braking path first collects factors in a share
 * record, then multiplies them into brakes and slip targets, and last limits each brake against
 * its target. Throttle control keeps a filtered throttle and its rate in the aid record between
 * steps, so each early exit decides whether that state is reset or kept.
 */
#include "game/sim/rules/traction.h"

#include "engine/base/ee_constants.h"
#include "game/sim/rules/tire.h"

#include <algorithm>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kOne;
// The filter aims a tenth above the wanted throttle, so that once the cut ends it crosses the real
// throttle and lets go instead of creeping up to it.
constexpr F kThrottleLead{0x3F8CCCCCu}; // 1.0999999
// With damping 50, which is above 2 x √500 = 44.7, the filter is overdamped in continuous terms
// and settles without swinging.
constexpr F kSpring{0x43FA0000u};       // 500
using torv::ee::constants::kFifty;
constexpr F kFilterDamp = kFifty; // 50
using torv::ee::constants::kStep;
constexpr F kLowSpeed{0x41DE38E1u};     // 27.777773: 100 km/h
using torv::ee::constants::kTenKmh;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kHundred;
using torv::ee::constants::kDegree;
using torv::ee::constants::kTenth;
using torv::ee::constants::kThousandth;
constexpr F kLeastBrake = kThousandth; // 0.0009999999

F absval(F a) { return F{a.bits & 0x7FFFFFFFu}; }

F clamp01(F x) {
    if (x < F{}) return F{};
    if (x > kOne) return kOne;
    return x;
}

// Picks the wheels whose spin counts, by the sign of their end mark. Kinds not listed count all
// wheels.
bool driven(std::uint8_t kind, std::int8_t mark) {
    switch (kind) {
    case 0:
    case 5:
    case 6:
    case 7: return mark < 0;
    case 1: return mark > 0;
    default: return true;
    }
}

std::int16_t curve_points(const TireCopy& t) { return static_cast<std::int16_t>(std::min<int>(t.curve_c.n, 12)); }

// (v_hi x t) + (v_lo x (1 - t)) with t the place of x between the keys.
F segment(F k_lo, F v_lo, F k_hi, F v_hi, F x) {
    const F t = div(sub(x, k_lo), sub(k_hi, k_lo));
    return add(mul(v_hi, t), mul(v_lo, sub(kOne, t)));
}

} // namespace

// Full strength up to the threshold, then a linear fall to 0. With a threshold of 0.8 and a gain
// of 0.5, a lateral value of 1.2 gives 1 - 0.4 x 0.5 = 0.8.
F tcs_lateral(F x, F gain, F threshold) {
    const F d = sub(absval(x), threshold);
    if (d < F{}) return kOne;
    const F c = mul(d, gain);
    return c <= kOne ? sub(kOne, c) : F{};
}

void tcs(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
         const AidTables& tables, const Aids& s) {
    aid.tcs_state = is_zero(s.tcs_gain) ? 0 : 1;
    if (aid.tcs_state == 0) {
        // While the aid is off the filter follows the throttle with no rate, so switching it on
        // starts without a jump.
        aid.tcs_throttle = car.throttle;
        aid.tcs_term = F{};
        return;
    }
    const F lateral = tables.tcs_mode != 0 ? kOne : tcs_lateral(car.lat_g, s.tcs_lat_a, s.tcs_lat_b);
    // This exit, like the one for a closed throttle, leaves the filter state as it stands, whereas
    // an open clutch resets it.
    if (car.torque_wot <= F{}) return;
    if (car.clutch == 0) {
        aid.tcs_throttle = car.throttle;
        aid.tcs_term = F{};
        return;
    }
    if (car.throttle <= F{}) return;

    F w = kOne, g = kOne, e = kOne;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        const auto& wheel = car.w[i];
        if (!driven(drive.d.layout, layout.wheel_end_mark(i))) continue;
        // Spin is negative, so the lowest ratio marks the worst spinning wheel, and its own gain
        // and target are the ones used. Wheels without load are passed over. If none qualifies,
        // all three values stay 1.
        if (!(wheel.load > F{}) || !(wheel.slip_ratio < w)) continue;
        g = wheel.slip_gain;
        const TireCopy& t = indexed_tire(tire, layout, i, wheel.surface);
        e = t.slip_drive;
        if (tables.tcs_mode == 1) {
            // Finds the driving slip at which the grip limit has dropped to the lateral value in
            // use. Taking the higher of the two negative slips tightens the target while
            // cornering.
            const F r = rising_slip(curve_points(t), t.curve_c.x.data(), t.curve_d.data(), tire.slip_curve_value[i]);
            if (r > e) e = r;
        }
        w = wheel.slip_ratio;
    }

    if (tables.tcs_mode == 0) e = mul(lateral, e);
    F target = mul(e, s.tcs_scale);
    if (car.control == 1 && car.driver_kind == 0)
        target = mul(target, aid.bvex_level < 5 ? tables.tcs_class_factor[aid.bvex_level] : kOne);
    if (tables.tcs_speed_ramp != 0) {
        const F lo = mul(from_int(tables.tcs_ramp_low), kTenKmh);
        if (car.speed > lo) {
            const F hi = mul(from_int(tables.tcs_ramp_high), kTenKmh);
            // With low 10, high 20 and boost 50, the target is untouched up to 100 km/h, gets 1.5
            // x 0.5 = 0.75 at 150 and 1.5 from 200 on.
            F m = add(kOne, mul(from_int(tables.tcs_ramp_boost), kHundredth));
            if (car.speed < hi) m = mul(m, div(sub(car.speed, lo), sub(hi, lo)));
            target = mul(target, m);
        }
    }
    // The throttle share left falls with the spin beyond the target. A ratio of -0.25 against
    // -0.15 with a combined gain of 4 gives 1 - 0.1 x 4 = 0.6. A wheel within its target gives 1
    // or more, which is clamped.
    const F cut = clamp01(add(kOne, mul(sub(w, target), mul(s.tcs_gain, g))));

    // Up to 100 km/h the cut acts at once. Unless the filter is to be kept, it is set to the new
    // throttle, so that crossing the limit starts from there.
    if (car.speed <= kLowSpeed) {
        if (cut < kOne) aid.tcs_state = 2;
        car.throttle = mul(car.throttle, cut);
        if (!tables.tcs_filter_kept) {
            aid.tcs_throttle = car.throttle;
            aid.tcs_term = F{};
        }
        return;
    }
    const F a = mul(mul(car.throttle, cut), kThrottleLead);
    // tcs_term is the rate of the filtered throttle, pulled by the spring and slowed by the
    // damping. The rate is updated first and the throttle then moves by the new rate, so swapping
    // the two lines changes the results.
    aid.tcs_term = add(aid.tcs_term, mul(sub(mul(sub(a, aid.tcs_throttle), kSpring), mul(aid.tcs_term, kFilterDamp)), kStep));
    aid.tcs_throttle = add(aid.tcs_throttle, mul(aid.tcs_term, kStep));
    // The filter may lower the throttle but not raise it. Once it passes the driver's value it is
    // reset to it and the aid counts as idle.
    if (car.throttle < aid.tcs_throttle) {
        aid.tcs_throttle = car.throttle;
        aid.tcs_term = F{};
    } else if (aid.tcs_throttle < F{}) {
        aid.tcs_throttle = F{};
        aid.tcs_term = F{};
        car.throttle = F{};
        aid.tcs_state = 2;
    } else if (aid.tcs_throttle < car.throttle) {
        car.throttle = aid.tcs_throttle;
        aid.tcs_state = 2;
    }
}

// Order matters here: the targets come first, then the shares, which scale both targets and
// brakes, and the slip limit works on the scaled values.
void brakes(Car& car, AidExtra& aid, const TireExtra& tire, const WheelLayout& layout, const AidTables& tables,
            const AidRace& race, const Aids& s, bool stability) {
    BrakeShares shares = brake_shares();
    std::array<F, 4> targets{};
    const int wheels = layout.wheel_count();
    if (wheels > 0) {
        for (int i = 0; i < wheels; ++i) targets[i] = tire_record(tire, layout, i, car.w[i].surface).slip_brake;
        for (int i = 0; i < wheels; ++i) {
            const std::uint8_t p = layout.end_of(i) == 0 ? tables.brake_curve_front : tables.brake_curve_rear;
            if (p == 0) continue;
            const TireCopy& t = indexed_tire(tire, layout, i, car.w[i].surface);
            if (t.x1d8 != 1) continue;
            const F c = falling_slip(curve_points(t), t.curve_c.x.data(), t.curve_d.data(), tire.slip_curve_value[i]);
            if (c < targets[i]) {
                const F d = div(from_int(p), kHundred);
                // Moves the target towards the slip that the lateral load still allows, by the
                // axle's percentage. With 40 percent, a target of 0.12 and an allowed slip of
                // 0.07, it becomes 0.028 + 0.072 = 0.10.
                targets[i] = add(mul(d, c), mul(sub(kOne, d), targets[i]));
            }
        }
    }
    if (race.steer_relief != 0 && tables.steer_relief_angle != 0) {
        const F angle = mul(from_int(tables.steer_relief_angle), kDegree);
        const F steer = absval(car.steer_cmd);
        const F r = steer < angle ? div(steer, angle) : kOne;
        const std::uint8_t pct[2] = {tables.steer_relief_front, tables.steer_relief_rear};
        for (int axle = 0; axle < 2; ++axle) {
            // Relief grows with steering up to the set angle. At half the angle, 30 percent gives
            // 0.15, so the axle keeps 0.85 of its brake.
            const F m = pct[axle] != 0 ? mul(mul(from_int(pct[axle]), kHundredth), r) : F{};
            shares.brake[axle] = mul(shares.brake[axle], sub(kOne, m));
        }
    }
    ascc(car, aid, s, shares, stability, tables);
    if (aid.car_category == 2)
        for (int j = 0; j < 4; ++j)
            aid.wheel_brake_flags[j] = absval(shares.wheel_slip[j]) == kOne && absval(shares.wheel_brake[j]) == kOne &&
                                               is_zero(shares.wheel_add[j])
                                           ? 0
                                           : 1;
    apply_shares(car, layout, shares, targets);
    for (int i = 0; i < wheels; ++i) {
        auto& w = car.w[i];
        if (is_zero(w.brake)) continue;
        const int k = layout.end_of(i);
        // Slip above the target lowers the brake, and slip below it makes this negative, which the
        // clamp then limits. A ratio of 0.2 against 0.1 with a combined gain of 5 gives 0.5, so a
        // scaled peak of 1.2 leaves 0.6 of the brake.
        const F slip = mul(sub(w.slip_ratio, targets[i]), mul(aid.abs_gain[k], w.slip_gain));
        const F q = clamp01(mul(mul(w.peak_force, aid.abs_peak_scale[k]), sub(kOne, slip)));
        const F b = mul(q, w.brake);
        // A brake that was in use keeps a tiny value, so a zero test still tells it from a
        // released one.
        w.brake = is_zero(b) ? kLeastBrake : b;
    }
}

// Steers the car through brake differences between its sides. With the pedal down it takes brake
// away, otherwise it adds some. Relieving one side turns the car the same way as braking the
// other, which is why each indicator uses opposite sides in the two cases.
void ascc(Car& car, AidExtra& aid, const Aids& s, BrakeShares& shares, bool stability, const AidTables& tables) {
    // Stands before the stability exit because the axle slip scales apply without the aid too.
    shares.slip[0] = mul(shares.slip[0], aid.brake_slip_scale[0]);
    shares.slip[1] = mul(shares.slip[1], aid.brake_slip_scale[1]);
    if (!stability) return;
    const F u = aid.indicator_a;
    const F o = aid.indicator_b;
    const int side = car.yaw_rate > F{} ? 1 : 0;
    const int other = 1 - side;
    unsigned acted = 0;
    const auto relieve = [&](int k, F l) {
        shares.wheel_slip[k] = mul(shares.wheel_slip[k], l);
        shares.wheel_brake[k] = mul(shares.wheel_brake[k], l);
    };
    const auto add_to = [&](int k, F e) { shares.wheel_add[k] = add(shares.wheel_add[k], e); };
    const auto relief = [](F indicator, F gain) {
        // An indicator of 0.3 with a gain of 2 leaves 1 - 0.2 x 2 = 0.6. Below 0.1 a positive gain
        // yields more than 1, and the callers ignore that.
        const F l = sub(kOne, mul(sub(indicator, kTenth), gain));
        return l < F{} ? F{} : l;
    };

    if (!is_zero(car.brake_pedal)) {
        if (s.on[1] != 0) {
            const F l = relief(o, s.d_gain);
            if (l < kOne) {
                if (s.d_wheels[0] != 0) relieve(other, l);
                if (s.d_wheels[1] != 0) relieve(other + 2, l);
                acted |= 1;
            }
        }
        if (s.on[3] != 0) {
            const F l = relief(u, s.e_gain);
            if (l < kOne) {
                // Bit 2 drives the throttle cut and the active state below. Without it the wheels
                // are still relieved, but this branch reports nothing.
                if (tables.ascc_understeer_counts != 0 && tables.ascc_e_quiet == 0) acted |= 2;
                if (s.e_wheels[0] != 0) relieve(side, l);
                if (s.e_wheels[1] != 0) relieve(side + 2, l);
            }
        }
    } else {
        if (s.on[0] != 0) {
            const F e = mul(sub(o, s.a_thr), s.a_gain);
            if (e > F{}) {
                if (s.a_wheels[0] != 0) add_to(side, e);
                if (s.a_wheels[1] != 0) add_to(side + 2, e);
                acted |= 1;
            }
        }
        if (s.on[2] != 0 && (tables.ascc_understeer_on_throttle != 0 || is_zero(car.throttle_pedal))) {
            const F e = mul(sub(u, s.c_thr), s.c_gain);
            if (e > F{}) {
                if (s.c_wheels[0] != 0) add_to(other, e);
                if (s.c_wheels[1] != 0) add_to(other + 2, e);
                if (tables.ascc_understeer_counts != 0) acted |= 2;
            }
        }
    }

    if ((acted & 2) != 0) {
        if (tables.ascc_throttle_cut != 0 && (car.control == 0 || car.control >= 3) && car.driver_kind == 0) {
            F f = sub(kOne, mul(u, tables.ascc_throttle_gain));
            if (f < F{}) f = F{};
            car.throttle = mul(car.throttle, f);
        }
        aid.ascc_active = 2;
    } else if (acted != 0) {
        aid.ascc_active = 2;
    } else if (block_ascc_on(s, tables)) {
        aid.ascc_active = 1;
    }
}

// Wheels on an axle index of 2 or more are left alone, and a wheel with no left or right side gets
// the axle factors alone.
void apply_shares(Car& car, const WheelLayout& layout, const BrakeShares& shares, std::array<F, 4>& targets) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        const std::uint8_t a = layout.wheel_axle(i);
        if (a >= 2) continue;
        w.brake = mul(w.brake, shares.brake[a]);
        targets[i] = mul(targets[i], shares.slip[a]);
        const std::uint8_t side = layout.wheel_side(i);
        if (side >= 2) continue;
        const int k = side + 2 * a;
        targets[i] = mul(targets[i], shares.wheel_slip[k]);
        // The addition follows the multiplications, so it can brake a wheel whose pedal share is
        // 0. The cap then keeps the sum at 1: 0.5 x 0.8 + 0.7 ends as 1, not 1.1.
        w.brake = add(mul(w.brake, shares.wheel_brake[k]), shares.wheel_add[k]);
        if (w.brake > kOne) w.brake = kOne;
    }
}

// Reads a curve backwards, from grip limit to slip ratio, walking up from the most negative ratio.
// It assumes keys that rise on that side. With ratios -1, -0.2, 0 and limits 0.3, 0.8, 1.0, an x
// of 0.9 gives -0.1. Reaching a ratio that is not negative ends the search with 0.
F rising_slip(std::int16_t n, const F* values, const F* keys, F x) {
    if (n < 2 || x <= keys[0]) return values[0];
    for (int i = 0; i <= n - 2; ++i) {
        if (!(values[i] < F{})) return F{};
        if (x <= keys[i + 1]) return segment(keys[i], values[i], keys[i + 1], values[i + 1], x);
    }
    return values[n - 1];
}

// Mirror of rising_slip for braking: it walks down from the last point through the positive
// ratios. With ratios 0, 0.2, 1 and limits 1.0, 0.8, 0.3, an x of 0.9 gives 0.1.
F falling_slip(std::int16_t n, const F* values, const F* keys, F x) {
    // Without a point there is no last value to give: +0, as the tyre curves give.
    if (n < 1) return F{};
    if (n < 2 || x <= keys[n - 1]) return values[n - 1];
    for (int k = n - 1; k >= 1; --k) {
        if (values[k] <= F{}) return F{};
        if (keys[k - 1] >= x) return segment(keys[k], values[k], keys[k - 1], values[k - 1], x);
    }
    return values[0];
}

} // namespace kelv::sim::rules

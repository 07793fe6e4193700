/*
 * Runs one car's driving aids for a step, working directly on the car record. aids() first
 * measures understeer and oversteer, then lets tcs scale the throttle and brakes limit each
 * wheel's brake, and last caps the throttle for a speed limit. The stability aid, ascc, works
 * inside brakes: it edits the brake shares before they are applied, using the indicators stored on
 * the car. The order therefore matters, as stale indicators would steer the wrong wheels' brakes.
 * Sums and products go through console-float helpers, so regrouping them can change the result
 * bits.
 */
#include "game/sim/forelap/aids.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/traction.h"

#include <algorithm>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Aids;
using torv::sim::exact::Car;

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kDegree;
using torv::ee::constants::kKmh;
using torv::ee::constants::kTenth;

constexpr F neg(F a) { return F{a.bits ^ 0x80000000u}; }
constexpr F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }

F clamp01(F x) {
    if (x < kZero) return kZero;
    if (x > kOne) return kOne;
    return x;
}

// The record depends on the surface under the wheel as well as on the wheel, so it is looked up
// afresh and can differ from step to step.
const rules::Tire& record(const Car& car, const CarPart& part, int i) {
    return rules::tire_record(part.tire, part.layout, i, car.w[static_cast<std::size_t>(i)].surface);
}

// The cap at 12 bounds how far the curve searches walk, whatever count the record gives.
std::int16_t points(const rules::Tire& t) { return static_cast<std::int16_t>(std::min<int>(t.curve_c.n, 12)); }

F degrees(std::uint8_t b) { return b == 0 ? kZero : mul(from_int(b), kDegree); }

// Layouts 0, 5, 6 and 7 drive the wheels with a negative end mark, layout 1 those with a positive
// one, and other values drive every wheel.
bool driven(std::uint8_t drive_layout, std::int8_t lengthwise) {
    switch (drive_layout) {
    case 0:
    case 5:
    case 6:
    case 7: return lengthwise < 0;
    case 1: return lengthwise > 0;
    default: return true;
    }
}

} // namespace

F curve_a_byte(F x) {
    if (is_zero(x)) return kZero;
    const F y = mul(x, F{0x43000000u});
    // Steps finer than 1/128 are lost and the byte wraps, so results lie between 0 and 255/128;
    // 0.5 becomes 64 and comes back as 0.5.
    const std::uint32_t b = static_cast<std::uint32_t>(torv::ee::to_int(y)) & 0xFFu;
    return b == 0 ? kZero : mul(from_int(static_cast<std::int32_t>(b)), F{0x3C000000u});
}

// Entries 0 and 1 of `on` count by themselves, while 2 and 3 count only when the tables enable the
// understeer aid. These are the same switches that let ascc report that it is acting.
bool ascc_on(const AidTables& tables, const Aids& s) {
    if (s.on[0] != 0 || s.on[1] != 0) return true;
    if (tables.under_aid == 0) return false;
    return s.on[2] != 0 || (tables.under_brake_quiet == 0 && s.on[3] != 0);
}

void hold_speed(Car& car, F limit) {
    // The held speed is about 0.139 m/s (0.5 km/h) above the limit.
    const F t = add(limit, F{0x3E0E38E3u});
    const F n = add(car.torque_wot, car.torque_friction);
    // Without positive total torque no throttle can be solved for, and n is a divisor below.
    if (!(n > kZero)) return;
    const F s = car.gear != 0 ? car.speed : neg(car.speed);
    // The correction is proportional: about 1.389 m/s (5 km/h) away from the target shifts the
    // throttle by a full 1.0.
    const F k = div(sub(s, t), F{0x3FB1C71Bu});
    const F g = car.p.d.gear_speed[car.gear & 7u];
    const F h = mul(mul(car.ground_fwd.z, car.p.mass), F{0x411CCCCCu});
    const F r = sub(add(car.rolling, car.drag), h);
    const F a = sub(mul(car.torque_friction, g), r);
    // The quotient is the throttle at which engine force balances friction, rolling, drag and
    // slope. If that is 0.3, the cap is 0.3 at the target speed, 0.8 when 0.69 m/s below it and 0
    // when 0.69 m/s above.
    const F x = clamp01(sub(div(a, mul(n, g)), k));
    // The cap only lowers the throttle; the driver's smaller value stands.
    if (car.throttle > x) car.throttle = x;
}

void steer_indicators(Car& car, const CarPart& part, const AidTables& tables) {
    // Both are cleared first so that every early return below leaves a defined 0.
    car.understeer = kZero;
    car.oversteer = kZero;
    if (!(car.speed > kZero)) return;
    const int wheels = part.layout.wheel_count();
    F grip = kZero;
    for (int i = 0; i < wheels; ++i) grip = add(grip, record(car, part, i).grip);

    F c = car.steer_cmd, r = car.yaw_rate, a = car.yaw_accel;
    // Understeer is judged only when the car is not yawing against the steering.
    if (!(mul(c, r) < kZero)) {
        // A turn to the negative side is mirrored, so the comparison below needs one direction
        // only.
        if (c < kZero) {
            c = neg(c);
            r = neg(r);
            a = neg(a);
        }
        // q is the yaw rate the steering asks for: 20 m/s at sin 0.1 with a 2.5 wheelbase gives
        // 0.8. Below a fifth of the total grip in sideways acceleration the shortfall is ignored.
        const F q = div(mul(car.speed, torv::ee::sin(c)), car.p.wheelbase);
        if (q > kZero && div(magnitude(car.a_y), grip) > F{0x3E4CCCCCu}) {
            // Yaw that is still building counts half its acceleration in advance, which softens
            // the reading at turn-in. A wanted 0.8 against 0.6 gives 1 - 0.75 = 0.25.
            const F r1 = mul(a, r) > kZero ? add(r, mul(a, F{0x3F000000u})) : r;
            if (r1 < q) car.understeer = sub(kOne, div(r1, q));
        }
    }

    const F v = torv::ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed)));
    // These cars get oversteer from accelerations rather than slip angles, and only from about
    // 6.94 m/s (25 km/h) up.
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        if (is_zero(v) || v < F{0x40DE38E2u}) return;
        const F m = mul(v, car.yaw_rate);
        if (!(mul(m, car.a_y) < kZero)) return;
        F e = sub(magnitude(m), magnitude(car.a_y));
        if (e < kZero) e = kZero;
        // Twice the excess over the total grip: an excess of 1.5 with grip 4 gives 0.75. Unlike
        // the slip-angle path below, this one is not capped at 1.
        car.oversteer = div(mul(e, F{0x40000000u}), grip);
        return;
    }
    F largest = kZero;
    for (int i = 0; i < wheels; ++i)
        if (part.layout.wheel_end_mark(i) < 0) {
            const F s = magnitude(car.t[static_cast<std::size_t>(i)].slip_angle);
            if (s > largest) largest = s;
        }
    // The blend factor reaches 1 at about 55.6 m/s (200 km/h); threshold and gain both slide from
    // their first table entry to their second with it.
    F f = mul(v, F{0x3C9374BDu});
    if (f > kOne) f = kOne;
    const F s0 = degrees(tables.slide_angle[0]), s1 = degrees(tables.slide_angle[1]);
    const F th = add(mul(sub(s1, s0), f), s0);
    if (largest < th) return;
    const F k0 = mul(from_int(tables.slide_gain[0]), F{0x3DCCCCCCu});
    const F k1 = mul(from_int(tables.slide_gain[1]), F{0x3DCCCCCCu});
    const F k = add(mul(sub(k1, k0), f), k0);
    // The excess slip is measured against what remains up to a quarter turn. With gain 2.0,
    // threshold 0.2 and slip 0.5 this is 2 × 0.3 / 1.371, about 0.44.
    const F o = div(mul(k, sub(largest, th)), sub(F{0x3FC90FD9u}, th));
    car.oversteer = o > kOne ? kOne : o;
}

void tcs(Car& car, const CarPart& part, const AidTables& tables, const Aids& s) {
    if (is_zero(s.tcs_gain)) {
        car.tcs_status = 0;
        return;
    }
    // Set before the torque and throttle test, so the aid shows as on even while the throttle is
    // closed.
    car.tcs_status = 1;
    const F lat = tables.tcs_mode == 0 ? rules::tcs_lateral(car.lat_g, s.tcs_lat_a, s.tcs_lat_b) : kOne;
    if (!(car.torque_wot > kZero) || !(car.throttle > kZero)) return;
    // b starts at 1, so only loaded driven wheels with a slip ratio under 1 compete, and the
    // lowest ratio wins. Its gain and target are taken along with it.
    F b = kOne, g = kOne, c = kOne;
    for (int i = 0; i < part.layout.wheel_count(); ++i) {
        const auto& w = car.w[static_cast<std::size_t>(i)];
        if (!driven(car.p.d.layout, part.layout.wheel_end_mark(i))) continue;
        if (!(w.load > kZero) || !(w.slip_ratio < b)) continue;
        const rules::Tire& t = record(car, part, i);
        b = w.slip_ratio;
        g = w.slip_gain;
        c = t.slip_drive;
        if (tables.tcs_mode == 1) {
            const F y = rules::rising_slip(points(t), t.curve_c.x.data(), t.curve_d.data(),
                                           curve_a_byte(part.tire.slip_curve_value[static_cast<std::size_t>(i)]));
            // In mode 1 the curve can only raise the target above the record's own slip.
            if (y > c) c = y;
        }
    }
    if (tables.tcs_mode == 0) c = mul(c, lat);
    const F w = mul(c, s.tcs_scale);
    const F x = mul(sub(b, w), mul(s.tcs_gain, g));
    // Below the target the factor falls under 1: ratio 0.8, target 0.9 and a combined gain of 4
    // give 1 - 0.4 = 0.6, so 60 percent of the throttle remains.
    const F f = add(kOne, x);
    F factor = kOne;
    if (!(f >= kOne)) {
        car.tcs_status = 2;
        factor = f < kZero ? kZero : f;
    }
    car.throttle = mul(car.throttle, factor);
}

void ascc(Car& car, const AidTables& tables, const Aids& s, rules::BrakeShares& shares, bool active) {
    // The slip scales apply even when the stability aid is inactive, so they must stay above the
    // early return.
    shares.slip[0] = mul(car.p.brake_slip_scale[0], shares.slip[0]);
    shares.slip[1] = mul(car.p.brake_slip_scale[1], shares.slip[1]);
    if (!active) return;
    const F under = car.understeer, over = car.oversteer;
    const int side = car.yaw_rate > kZero ? 1 : 0;
    const int other = 1 - side;
    // Turns a side and a row into a wheel index: side 1 gives wheel 1 for j = 0 and wheel 3 for j
    // = 1.
    const auto at = [](int on_side, int j) { return static_cast<std::size_t>(j == 0 ? on_side : 2 + on_side); };
    const auto cut = [&shares](std::size_t k, F f) {
        shares.wheel_slip[k] = mul(shares.wheel_slip[k], f);
        shares.wheel_brake[k] = mul(shares.wheel_brake[k], f);
    };
    bool acting = false;
    // With the brake pedal up the aid adds brake to single wheels; with it pressed the aid eases
    // brakes instead. Easing works on the opposite side from adding, so both turn the car the same
    // way.
    if (is_zero(car.brake_pedal)) {
        if (s.on[0] != 0) {
            // Oversteer 0.5 with threshold 0.2 and gain 2 adds 0.6 to each selected wheel.
            const F x = mul(sub(over, s.a_thr), s.a_gain);
            if (x > kZero) {
                for (int j = 0; j < 2; ++j)
                    if (s.a_wheels[static_cast<std::size_t>(j)] != 0)
                        shares.wheel_add[at(side, j)] = add(shares.wheel_add[at(side, j)], x);
                acting = true;
            }
        }
        if (s.on[2] != 0 && (tables.under_on_throttle != 0 || is_zero(car.throttle_pedal))) {
            const F x = mul(sub(under, s.c_thr), s.c_gain);
            if (x > kZero) {
                // The added brake does not depend on under_aid; only the acting status does.
                if (tables.under_aid != 0) acting = true;
                for (int j = 0; j < 2; ++j)
                    if (s.c_wheels[static_cast<std::size_t>(j)] != 0)
                        shares.wheel_add[at(other, j)] = add(shares.wheel_add[at(other, j)], x);
            }
        }
    } else {
        if (s.on[1] != 0) {
            // Oversteer 0.3 with gain 2 keeps 1 - 0.2 × 2 = 0.6 of the brake. A factor of 1 or
            // more changes nothing and is not reported as acting.
            F k = sub(kOne, mul(sub(over, kTenth), s.d_gain));
            if (k < kZero) k = kZero;
            if (!(k >= kOne)) {
                for (int j = 0; j < 2; ++j)
                    if (s.d_wheels[static_cast<std::size_t>(j)] != 0) cut(at(other, j), k);
                acting = true;
            }
        }
        if (s.on[3] != 0) {
            F k = sub(kOne, mul(sub(under, kTenth), s.e_gain));
            if (k < kZero) k = kZero;
            if (!(k >= kOne)) {
                if (tables.under_brake_quiet == 0 && tables.under_aid != 0) acting = true;
                for (int j = 0; j < 2; ++j)
                    if (s.e_wheels[static_cast<std::size_t>(j)] != 0) cut(at(side, j), k);
            }
        }
    }
    // With neither case true the status keeps the 0 that aids() stored beforehand.
    if (acting) car.ascc_status = 2;
    else if (ascc_on(tables, s)) car.ascc_status = 1;
}

void brakes(Car& car, const CarPart& part, const AidTables& tables, const AidRace& race, const Aids& s,
            bool active) {
    rules::BrakeShares shares = rules::brake_shares();
    const rules::WheelLayout& layout = part.layout;
    const int wheels = layout.wheel_count();
    std::array<F, 4> slip{};
    for (int i = 0; i < wheels; ++i) slip[static_cast<std::size_t>(i)] = record(car, part, i).slip_brake;
    for (int i = 0; i < wheels; ++i) {
        const auto u = static_cast<std::size_t>(i);
        const std::uint8_t q = tables.falling_blend[layout.wheel_axle(i) & 1u];
        const rules::Tire& t = record(car, part, i);
        if (q == 0 || t.x1d8 != 1) continue;
        const F j = rules::falling_slip(points(t), t.curve_c.x.data(), t.curve_d.data(),
                                        curve_a_byte(part.tire.slip_curve_value[u]));
        // The curve's falling point can only lower the brake slip target. The table byte is a
        // percentage: 25 moves a target of 0.9 toward 0.7 by a quarter, to 0.85.
        if (j < slip[u]) {
            const F k = div(from_int(q), F{0x42C80000u});
            slip[u] = add(mul(slip[u], sub(kOne, k)), mul(k, j));
        }
    }
    if ((race.loose & 1) != 0 && tables.loose_angle != 0) {
        const F a = mul(from_int(tables.loose_angle), kDegree);
        const F steer = magnitude(car.steer_cmd);
        // The brake cut grows with steering up to the table angle. A cut of 40 percent at half
        // that angle leaves 1 - 0.4 × 0.5 = 0.8 of the axle's brake.
        const F k = steer < a ? div(steer, a) : kOne;
        for (std::size_t axle = 0; axle < 2; ++axle) {
            const std::uint8_t cut = tables.loose_cut[axle];
            const F p = cut == 0 ? kZero : mul(from_int(cut), F{0x3C23D70Au});
            shares.brake[axle] = mul(shares.brake[axle], sub(kOne, mul(p, k)));
        }
    }
    // ascc has to edit the shares before apply_shares puts them on the wheels.
    ascc(car, tables, s, shares, active);
    rules::apply_shares(car, layout, shares, slip);
    for (int i = 0; i < wheels; ++i) {
        const auto u = static_cast<std::size_t>(i);
        auto& w = car.w[u];
        const std::size_t a = layout.wheel_axle(i) & 1u;
        const F m = mul(w.peak_force, car.p.abs_peak_scale[a]);
        if (is_zero(w.brake)) continue;
        // A slip ratio above the wheel's target reduces its brake in proportion to the gain; one
        // below it raises the factor, which the clamp stops at 1.
        const F d = sub(w.slip_ratio, slip[u]);
        const F x = mul(d, mul(car.p.abs_gain[a], w.slip_gain));
        const F y = sub(kOne, x);
        const F v = clamp01(mul(m, y));
        const F b = mul(v, w.brake);
        // A braked wheel released completely keeps about 0.001 rather than 0, since a zero brake
        // is what marks a wheel as unbraked above.
        w.brake = is_zero(b) ? F{0x3A83126Eu} : b;
    }
}

void aids(Car& car, const CarPart& part, const AidTables& tables, const AidRace& race) {
    steer_indicators(car, part, tables);
    car.ascc_status = 0;
    car.tcs_status = 0;
    const auto control = static_cast<std::uint8_t>(car.control);
    std::uint8_t u = race.limit[0];
    if (control == 0 && (car.driver_kind == 0 || car.hold != 0)) {
        tcs(car, part, tables, car.aids);
        // On the car's own settings, a handbrake pulled to a tenth or more switches the stability
        // aid off but leaves the slip limiting on.
        brakes(car, part, tables, race, car.aids, car.handbrake < kTenth);
    } else if (control <= 2) {
        tcs(car, part, tables, car.ai.aids);
        brakes(car, part, tables, race, car.ai.aids, true);
        // For control 0 and 2 the lamps are rewritten from the car's own settings, so they show
        // off or on but not acting, whatever the computer's settings just did.
        if (control != 1) {
            car.tcs_status = is_zero(car.aids.tcs_gain) ? 0 : 1;
            car.ascc_status = ascc_on(tables, car.aids) ? 1 : 0;
        }
        if (control == 2) u = race.limit[1];
    }
    // For driver kind 5 the limit is at most 80 km/h, and "no limit" becomes 80 too. Other drivers
    // get the race cap only while it is on and stricter than their limit.
    if (car.driver_kind == 5) {
        if (u == 0 || u > 80) u = 80;
    } else if (race.cap_on == 1 && (u == 0 || u > race.cap)) {
        u = race.cap;
    }
    // Comes last so that it caps the throttle left by tcs.
    if (u != 0) hold_speed(car, mul(from_int(u), kKmh));
}

} // namespace kelv::sim::forelap

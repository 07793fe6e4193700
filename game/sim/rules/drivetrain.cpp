/*
 * Advances the clutch, the wheel torques and the rim speeds, and unpacks the byte tables they use.
 * The steps build on each other through the car record: brakes_and_clutch sets the brake torques,
 * wheel_torques combines them with the tyre reactions, vectoring moves torque across an axle, and
 * wheel_speeds turns the result into rim speeds around the axle's speed. Running them in another
 * order would use torques left from an earlier step. Wheel pairs come from the layout, and the
 * differential kind of the axle's end selects the rule.
 */
#include "game/sim/rules/drivetrain.h"

#include "engine/sim/exact/lock_transfer.h"
#include "game/program/program.h"
#include "game/sim/rules/hybrid.h"

#include <array>

namespace kelv::sim::rules {

namespace {

using namespace drive_constants;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

// Assembled byte by byte, lowest first, because the words start at offsets 2 and 10 and need not
// be aligned.
F word(const unsigned char* b) {
    return F{std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24};
}

// A byte of 25 becomes 0.25.
F hundredths(unsigned char b) { return b != 0 ? mul(torv::ee::from_int(b), kHundredth) : F{}; }

F magnitude(F a) { return F{a.bits & torv::ee::kMaxMagnitude}; }

// 2 × a by its exponent: zero stays, the largest exponent saturates to the largest value.
F doubled(F a) {
    const std::uint32_t e = torv::ee::exponent_field(a);
    if (e == 0) return a;
    if (e == 255) return F{(a.bits & torv::ee::kSignBit) | torv::ee::kMaxMagnitude};
    // Adding one to the exponent doubles the value: 127 to 128 takes 1.0 to 2.0. The two returns
    // above keep zero from becoming nonzero and the largest exponent from running into the sign
    // bit.
    return F{a.bits + (1u << 23)};
}

bool positive(F a) { return compare(a, F{}) > 0; }
bool negative(F a) { return compare(a, F{}) < 0; }

} // namespace

// The highest bytes read are a[13], b[13] and c[11], so the blocks must hold at least 14, 14 and
// 12 bytes.
DriveTables drive_tables(const unsigned char* a, const unsigned char* b, const unsigned char* c) {
    DriveTables t{};
    t.lat_g_knee = word(a + 2);
    t.lat_g_share = word(a + 10);
    t.free_on_overrun = a[0];
    t.cvt_rate_full = hundredths(b[0]);
    t.cvt_rate_idle = hundredths(b[1]);
    t.cvt_rate_lower = hundredths(b[12]);
    t.cvt_rate_raise = hundredths(b[13]);
    t.shift_override = c[8];
    t.down_rpm_pedal = c[9];
    t.down_rpm_lift = c[10];
    t.down_rpm_brake = c[11];
    return t;
}

DriveTables drive_tables_bytes(const Program& program) {
    std::array<unsigned char, kCouplingSize> a{};
    std::array<unsigned char, kRateSize> b{};
    std::array<unsigned char, kShiftSize> c{};
    for (int k = 0; k < kCouplingSize; ++k) a[k] = program.b(kCouplingBytes + static_cast<std::uint32_t>(k));
    for (int k = 0; k < kRateSize; ++k) b[k] = program.b(kRateBytes + static_cast<std::uint32_t>(k));
    for (int k = 0; k < kShiftSize; ++k) c[k] = program.b(kShiftBytes + static_cast<std::uint32_t>(k));
    return drive_tables(a.data(), b.data(), c.data());
}

DriveTables drive_tables(const Program& program) {
    DriveTables t = drive_tables_bytes(program);
    t.hybrid = hybrid_tables(program);
    t.motor = motor_tables(program);
    return t;
}

F driven_axle_speed(const Car& car, const DriveCopy& d) {
    const F a0 = car.axle_speed[0], a1 = car.axle_speed[1];
    switch (d.layout) {
    case 0: case 4: case 5: case 6: case 7: return a1;
    case 1: case 2: case 9: return a0;
    case 3: case 10: return mul(add(a0, a1), kHalf);
    // awd_k weighs the two axles: with speeds 10 and 5 and a weight of 0.4 the result is 5 + 0.4 ×
    // 5 = 7.
    case 8: return add(a1, mul(d.awd_k, sub(a0, a1)));
    default: return F{};
    }
}

F wheel_side_speed(const Car& car, const DriveCopy& d) {
    // Kind 2 uses ratio 1 for all gears above 1; otherwise gears past 9 share the last ratio.
    const int index = car.gear > 1 && d.kind == 2 ? 1 : (car.gear < 9 ? car.gear : 9);
    const F s = mul(driven_axle_speed(car, d), d.ratio[index]);
    // Wheels turning against the gear count as standing, so the clutch never sees a negative
    // speed.
    return positive(s) ? s : F{};
}

void brakes_and_clutch(Car& car, DriveExtra& extra, const WheelLayout& layout) {
    const DriveCopy& d = extra.d;
    // Cleared on entry, so a step that neither engages nor takes the branch for kinds 1 and 2
    // leaves both clutch speeds at zero.
    car.clutch_engine = F{};
    car.clutch_wheel = F{};
    if (d.kind == 3) {
        car.clutch = is_zero(car.clutch_req) ? 0 : 1;
    } else {
        bool engaging = false;
        if (car.clutch == 1) {
            if (is_zero(car.clutch_req)) {
                car.clutch = 0;
            } else if (d.kind == 1 || d.kind == 2) {
                car.clutch_wheel = wheel_side_speed(car, d);
            }
        } else if (car.clutch == 0) {
            if (!is_zero(car.clutch_req)) {
                const bool below = compare(car.speed, kStandSpeed) < 0;
                // True near a standstill within 10 km/h either way, when rolling backward in a
                // gear other than 0, and at 10 km/h or more forward in gear 0. In these cases the
                // wheels cannot carry the engine, so its own speed has to suffice.
                const bool slow_or_against =
                    (below && (compare(car.speed, kStandBack) > 0 || car.gear != 0)) || (!below && car.gear == 0);
                if (slow_or_against) {
                    // With launch_rpm 2000 the clutch starts to engage at 2001 rpm; at 2000 the
                    // request is cancelled and the clutch stays open.
                    if (int{d.launch_rpm} < int{car.rpm}) {
                        car.clutch = 2;
                        engaging = true;
                    } else {
                        car.clutch_req = F{};
                    }
                } else if (compare(car.throttle, kQuarter) > 0) {
                    car.clutch = 2;
                    engaging = true;
                }
            }
        } else if (car.clutch == 2 || car.clutch == 3) {
            // A zero request does not open the clutch in these states; only the speeds are
            // refreshed.
            engaging = true;
        }
        if (engaging) {
            car.clutch_engine = car.omega;
            car.clutch_wheel = wheel_side_speed(car, d);
            const bool computer = car.control == 1 || car.driver_kind != 0;
            if ((computer || (car.pedal_style != 3 && car.pedal_style != 6)) && car.clutch == 3)
                car.throttle = compare(car.clutch_wheel, car.clutch_engine) < 0 ? F{} : kOne;
        }
        // Kind 4 ends engaged whatever state the steps above chose.
        if (d.kind == 4) car.clutch = 1;
    }
    const int n = layout.wheel_count();
    for (int i = 0; i < n; ++i)
        car.t[i].brake_torque = mul(car.w[i].brake, car.p.brake_torque[layout.wheel_axle(i) & 1]);
    const F h = mul(car.handbrake, car.p.handbrake_torque);
    // Added after the foot brake has been assigned, and only on wheels whose end mark is negative.
    for (int i = 0; i < n; ++i)
        if (layout.wheel_end_mark(i) < 0) car.t[i].brake_torque = add(car.t[i].brake_torque, h);
    for (int i = 0; i < n; ++i)
        car.w[i].flags = static_cast<std::uint8_t>((is_zero(car.t[i].brake_torque) ? 0 : 2) + (is_zero(car.w[i].load) ? 1 : 0));
}

void wheel_torques(Car& car, const DriveExtra& extra, const WheelLayout& layout) {
    const int n = layout.wheel_count();
    for (int i = 0; i < n; ++i) {
        auto& t = car.t[i];
        const F r = add(t.react_drive, t.react_brake);
        F q = mul(-extra.tire_radius[layout.wheel_axle(i) & 1], r);
        // The brake opposes the rotation: radius 0.3, reactions of 1000 and a brake torque of 200
        // give -300 - 200 = -500 on a rim turning forward. On a standing rim the brake has no
        // direction and is left out.
        if (positive(car.w[i].rim_speed)) {
            q = sub(q, t.brake_torque);
        } else if (negative(car.w[i].rim_speed)) {
            q = add(q, t.brake_torque);
        }
        t.torque = q;
    }
}

void vectoring(Car& car, const DriveExtra& extra, const WheelLayout& layout) {
    const int pairs = layout.axles() < 4 ? layout.axles() : 4;
    for (int i = 0; i < pairs; ++i) {
        const int a = layout.axle_first(i) & 3;
        const int b = layout.wheel_partner(a);
        // No partner on this axle, so there is nothing to move torque to.
        if (b > 3) continue;
        const int x = layout.axle_end(i) & 1;
        const std::uint8_t kind = extra.d.diff_type[x];
        if (kind != 6 && kind != 7) continue;
        if (compare(car.speed, kVectorLow) < 0 || compare(car.speed, kVectorHigh) >= 0) continue;
        // The effect grows with the steering and is full from a command of about 0.262, where the
        // product reaches 1.
        F g = mul(magnitude(car.steer_cmd), kSteerGain);
        if (compare(g, kOne) > 0) g = kOne;
        const F h = mul(g, extra.d.diff_initial[x]);
        if (is_zero(h)) continue;
        const F m = mul(add(car.w[a].rim_speed, car.w[b].rim_speed), kHalf);
        const F e = mul(m, kEighth);
        // Wheel b aims at an eighth above or below the pair's mean: at a mean of 20 the target is
        // 22.5 for positive steering and 17.5 otherwise.
        const F target = positive(car.steer_cmd) ? add(m, e) : sub(m, e);
        const F u = mul(h, kVectorGain);
        const F v = mul(h, kVectorLoss);
        const int s = compare(car.w[b].rim_speed, target);
        // The side that should speed up gains less than the other loses: with h 160 it is +70 and
        // -90. A wheel exactly on target changes nothing.
        if (s < 0) {
            car.t[b].torque = add(car.t[b].torque, u);
            car.t[a].torque = sub(car.t[a].torque, v);
        } else if (s > 0) {
            car.t[b].torque = sub(car.t[b].torque, v);
            car.t[a].torque = add(car.t[a].torque, u);
        }
    }
}

namespace {

// The open differential's step of pair p; true when the half difference turned over.
bool open_step(Car& car, const DriveExtra& extra, int p, int x, int a, int b, F d, F r) {
    const F g = mul(d, kHalf);
    const F q = sub(car.t[a].torque, car.t[b].torque);
    const F f = mul(mul(mul(q, extra.d.wheel_gain[x]), kHalf), car.dt);
    F n = add(g, f);
    bool turned = false;
    // A half difference that changes sign has passed through equal speeds, so it stops at zero
    // instead of overshooting. With d 2 and f -1.5, n would be 1 - 1.5 = -0.5 and becomes 0. A d
    // of zero never reports a turnover.
    if (negative(mul(d, n))) {
        n = F{};
        turned = true;
    }
    // Both rims are placed around the axle's speed, so their mean follows the axle whatever the
    // difference does.
    const F c = mul(r, car.axle_speed[p]);
    car.w[a].rim_speed = add(c, n);
    car.w[b].rim_speed = sub(c, n);
    return turned;
}

void free_wheel(Car& car, const DriveExtra& extra, int x, int i) {
    const F o = car.w[i].rim_speed;
    F n = add(o, mul(mul(car.t[i].torque, extra.d.wheel_gain[x]), car.dt));
    if (!is_zero(car.t[i].brake_torque)) {
        // A brake can stop a wheel but not turn it the other way, and a braked wheel at rest stays
        // at rest.
        if (is_zero(o) || (negative(o) && positive(n)) || (positive(o) && negative(n))) n = F{};
    }
    car.w[i].rim_speed = n;
}

} // namespace

void wheel_speeds(Car& car, const DriveExtra& extra, const WheelLayout& layout) {
    const DriveCopy& dc = extra.d;
    const int pairs = layout.axles() >= 2 ? 2 : 1;
    for (int p = 0; p < pairs; ++p) {
        const int a = layout.axle_first(p) & 3;
        const int partner = layout.wheel_partner(a);
        // A lone wheel is paired with itself: the difference is zero and both writes give it the
        // axle's speed.
        const int b = partner > 3 ? a : partner;
        const int x = layout.axle_end(p) & 1;
        // With `unequal` set, both axles use the driven axle's radius.
        const F r = dc.unequal != 0 ? extra.tire_radius[dc.driven_axle & 1] : extra.tire_radius[x];
        const F d = sub(car.w[a].rim_speed, car.w[b].rim_speed);
        const torv::sim::exact::LockTransfer transfer{d, car.t[a], car.t[b]};
        switch (dc.diff_type[x]) {
        case 3:
        case 4: {
            const F t = car.drive_torque[p];
            const F l = negative(t) ? mul(magnitude(t), dc.diff_decel[x]) : mul(t, dc.diff_accel[x]);
            // The locking torque is the drive torque's share, but at least the preload: -200 with
            // diff_decel 0.3 gives 60, so a preload of 80 wins.
            const F f = torv::ee::max(l, dc.diff_initial[x]);
            if (car.diff_lock[p] != 0) {
                const F q = sub(car.t[a].torque, car.t[b].torque);
                const F v = doubled(f);
                // A locked pair holds while the wheels' torques differ by at most twice the
                // locking torque, for example 160 for 80. Beyond that it unlocks and slips within
                // this same step.
                if (compare(-v, q) <= 0 && compare(q, v) <= 0) {
                    const F c = mul(r, car.axle_speed[p]);
                    car.w[a].rim_speed = c;
                    car.w[b].rim_speed = c;
                    break;
                }
                car.diff_lock[p] = 0;
            }
            transfer(f);
            // transfer runs first because open_step reads the pair's torques. The pair locks again
            // when the speed difference turns over.
            if (open_step(car, extra, p, x, a, b, d, r)) car.diff_lock[p] = 1;
            break;
        }
        case 5: {
            const F s = mul(d, d);
            // The coupling grows with the square of the speed difference up to diff_initial: a
            // difference of 3 gives 9, which a limit of 4 cuts to 4.
            const F o = torv::ee::min(dc.diff_initial[x], s);
            transfer(mul(dc.diff_accel[x], o));
            open_step(car, extra, p, x, a, b, d, r);
            break;
        }
        case 1: {
            const F c = mul(r, car.axle_speed[p]);
            car.w[a].rim_speed = c;
            car.w[b].rim_speed = c;
            break;
        }
        // Kinds 6 and 7 need nothing extra here, as vectoring has already moved their torque.
        case 2:
        case 6:
        case 7: open_step(car, extra, p, x, a, b, d, r); break;
        case 0: {
            const std::uint8_t count = layout.axle_wheels(p);
            if (count != 0) {
                free_wheel(car, extra, x, a);
                // The count keeps a lone wheel, where b equals a, from being advanced twice.
                if (count > 1) free_wheel(car, extra, x, b);
            }
            break;
        }
        default: break;
        }
    }
}

} // namespace kelv::sim::rules

/*
 * Finds each wheel's spring, damper and road load from its travel, then the force each wheel
 * position passes to the body. The first loop in suspension must finish before the anti-roll step,
 * which compares the settled travel of both wheels on an axle. The last loop adds anti-roll,
 * downforce and weight transfer to the spring force. Travel is signed, with compression toward
 * negative values, and w.susp is kept between steps because damper speed is measured from it.
 */
#include "game/sim/forelap/chassis.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/sim/rules/suspension.h"

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::constants::kHalf;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kOne;
using torv::ee::constants::kTwo;
using torv::ee::constants::kZero;

// Partner value of a wheel that stands alone on its axle.
constexpr std::uint8_t kNoPartner = 127;

// Below zero and not a zero.
bool negative(F v) { return !is_zero(v) && (v.bits >> 31) != 0; }
F magnitude(F v) { return F{v.bits & 0x7FFFFFFFu}; }

// The special cars' support (p.special 7 or 8): a damper term from the travel past the
// static position, stiffened with speed. Uses axle i / 2 whatever the layout says.
F special_support(const Car& car, const Tables& tables, int i, F travel) {
    const int j = i / 2;
    const auto& s = car.p.susp[j];
    const auto& t = tables.susp;
    F c = sub(travel, s.x_static);
    F r = kZero;
    // Testing the upper speed first means the ramp is reached only when t[5] is below t[6], so its
    // divisor is positive. With t[4] = 0.02 and speeds of 10 and 30, a speed of 20 gives r = 0.01.
    if (!(car.speed < t[6])) r = t[4];
    else if (car.speed > t[5]) r = div(mul(t[4], sub(car.speed, t[5])), sub(t[6], t[5]));
    c = add(c, r);
    F d = kZero;
    if (negative(c)) {
        F e = div(t[1], t[2 + j]);
        // Within t[0] the damper term grows in proportion to c, so it starts from zero without a
        // jump; at half of t[0] it is half as strong.
        if (magnitude(c) < t[0]) e = div(mul(e, c), -t[0]);
        d = mul(mul(e, j == 0 ? car.p.xe54 : car.p.xe58), kHalf);
    }
    return add(d, mul(s.k, r));
}

// Spring, damper and load of one wheel that is not past its droop.
void loaded_wheel(Car& car, const CarPart& part, const Tables& tables, int i) {
    const auto& s = car.p.susp[part.layout.end_of(i)];
    auto& w = car.w[i];
    const F k = rules::spring_rate(car, part.layout, i, car.p.special == 1 ? 1 : 0, 0);
    const F x = car.susp_x[i];
    const F r = x < s.bump_limit ? s.bump_limit : x;
    // Past the knee f is negative and a squared term stiffens the spring: a knee of -0.05 with r =
    // -0.07 adds 0.0004 * k2.
    const F f = sub(r, s.knee);
    F spring = mul(-r, k);
    if (negative(f)) spring = add(spring, mul(mul(f, f), s.k2));
    // This needs last step's w.susp, so it must run before r is stored there. It uses the travel
    // before the bump limit is applied.
    const F v = mul(car.inv_dt, sub(x, w.susp));
    w.damper_v = v;
    F d;
    if (negative(v)) {
        // Damper speed is capped at 1 in both directions, which also caps the force.
        const F u = v < kMinusOne ? kOne : -v;
        d = add(s.bump_o, mul(s.bump_g, torv::ee::sqrt(sub(u, s.bump_t))));
        if (negative(f)) d = sub(d, mul(s.bump_damping, v < kMinusOne ? kMinusOne : v));
    } else {
        const F u = v > kOne ? kOne : v;
        d = sub(-s.reb_o, mul(s.reb_g, torv::ee::sqrt(sub(u, s.reb_t))));
    }
    if ((car.p.special == 7 || car.p.special == 8) && tables.susp_on == 1)
        d = add(d, special_support(car, tables, i, r));
    w.susp = r;
    w.spring_f = spring;
    w.damper_f = d;
    const F load = add(add(spring, d), s.preload);
    // A wheel cannot pull on the road, so load stops at zero, while the spring and damper parts
    // keep their unlimited values.
    w.load = negative(load) ? kZero : load;
}

} // namespace

void suspension(Car& car, CarPart& part, const Tables& tables) {
    const rules::WheelLayout& layout = part.layout;
    const int n = layout.wheel_count();
    for (int i = 0; i < n; ++i) {
        const auto& s = car.p.susp[layout.end_of(i)];
        auto& w = car.w[i];
        if (s.droop < car.susp_x[i]) {
            w.load = kZero;
            w.susp = s.droop;
            w.damper_v = kZero;
            w.damper_f = kZero;
            // Cancelling the preload makes spring plus preload zero, which agrees with the zero
            // load of a hanging wheel.
            w.spring_f = -s.preload;
        } else {
            loaded_wheel(car, part, tables, i);
        }
        const F t = sub(w.susp, s.x_static);
        w.half_track = rules::wheel_half_track(car, layout, i, t);
        if (layout.kind() == 1)
            w.camber = mul(car.steer_cmd, mul(car.p.steer_camber, torv::ee::cos(sub(car.roll, car.ground_roll))));
        else
            w.camber = rules::wheel_camber(car, layout, i, car.steer_cmd, t);
    }

    std::array<F, 4> anti{};
    for (int j = 0; j < layout.axles() && j < 4; ++j) {
        anti[j] = kZero;
        const std::uint8_t first = layout.axle_first(j);
        const std::uint8_t other = layout.partner_entry(first);
        if (other == kNoPartner) continue;
        const F e = sub(car.w[first & 3].susp, car.w[other & 3].susp);
        const F g = car.p.susp[layout.axle_end(j) & 1].anti_roll;
        // The force follows the square of the travel difference but keeps its sign: e = -0.02 with
        // g = 50000 gives -20.
        anti[j] = negative(e) ? mul(mul(-g, e), e) : mul(mul(g, e), e);
    }

    const F lateral = mul(car.p.lat_transfer, -car.a_y);
    part.side_force = kZero;
    if (layout.kind() == 1) part.side_force = mul(mul(car.a_y, car.p.mass), car.up.z);
    const F lengthwise = mul(car.p.long_transfer, car.drive_sum);

    for (int i = 0; i < n; ++i) {
        // Only the spring part starts the body force; the damper part is counted in w.load.
        F e = car.w[i].spring_f;
        const bool paired = layout.wheel_partner(i) != kNoPartner;
        const std::uint8_t side = layout.wheel_side(i);
        if (paired) {
            const F h = anti[layout.wheel_lever(i) & 3];
            if (side == 1) e = add(e, h);
            else if (side == 0) e = sub(e, h);
        }
        const std::int8_t mark = layout.wheel_end_mark(i);
        if (mark != 0) {
            const bool front = mark > 0;
            const std::uint8_t count = layout.axle_share(front ? 0 : 1);
            const F m = from_int(count);
            e = sub(e, div(car.downforce[front ? 0 : 1], m));
            // The transfer at each end totals twice lengthwise however many wheels share it: one
            // wheel takes 2 times, two take 1 each and four take a half each.
            const F t = count == 2 ? lengthwise : mul(lengthwise, div(kTwo, m));
            e = front ? add(e, t) : sub(e, t);
        }
        if (paired) {
            if (side == 1) e = sub(e, lateral);
            else if (side == 0) e = add(e, lateral);
        }
        car.body_force[i] = e;
    }
}

} // namespace kelv::sim::forelap

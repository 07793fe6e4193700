/*
 * Steps a car body's pitch, roll and vertical motion from its wheel forces. The wheels' drive and
 * brake reactions are reduced to a pitch moment and a lift, then pitch and roll are integrated in
 * turn, each from forces summed by axle. The body axes are rebuilt from the new angles before the
 * velocity step, which pushes along `car.up`. That last step has two forms, one driven by spring
 * and damper forces, the other by wheel loads against the ground normal.
 */
#include "game/sim/rules/attitude.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/ground_frame.h"

#include <array>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

using torv::ee::constants::kZero;
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kTen;
using torv::ee::constants::kTenth;
using torv::ee::constants::kGravity;
// The limits are about π/2 for the pitch rate, 4π for the roll rate and π/4 for either angle. They
// are kept as bits so that a sign can be merged in directly.
constexpr std::uint32_t kPitchRateLimit = 0x3FC90FDAu;
constexpr std::uint32_t kRollRateLimit = 0x41490FDAu;
constexpr std::uint32_t kAngleLimit = 0x3F490FD9u;
constexpr std::uint32_t kSign = 0x80000000u;

const torv::sim::Behaviour& rules_behaviour() {
    static const torv::sim::Behaviour b = behaviour();
    return b;
}

constexpr F abs_of(F v) { return F{v.bits & 0x7FFFFFFFu}; }

// A rate past its limit is held at the limit; an exact zero is +0.
F limit_rate(F r, std::uint32_t limit) {
    if (is_zero(r)) return kZero;
    if (abs_of(r) > F{limit}) return F{(r.bits & kSign) | limit};
    return r;
}

// Moves an angle by rate × dt; past the limit it is held there and the rate stops.
void integrate(F& angle, F& rate, F r, F dt) {
    // At the stop the rate is cleared as well, so the next step can move away at once instead of
    // first working off stored speed. An angle of 0.78 with rate 1 and dt 1/60 would reach 0.797,
    // so it is held at 0.785.
    const F x = add(angle, mul(r, dt));
    if (is_zero(x)) {
        angle = kZero;
        rate = r;
    } else if (abs_of(x) > F{kAngleLimit}) {
        angle = F{(x.bits & kSign) | kAngleLimit};
        rate = kZero;
    } else {
        angle = x;
        rate = r;
    }
}

// Sums the extra roll input of a two-wheeled layout: lean state, weight, a body term and wheel
// spin. It reads `car.roll` before this step's roll integration, so the call must stay ahead of
// it.
F two_wheeler_term(const Car& car, const BodyExtra& body, const ChassisExtra& chassis, const TireExtra& tire,
                   const WheelLayout& layout, const BodyGlobals& globals) {
    const auto& g = globals.attitude_gains;
    F t = mul(-body.lean_state, g[0]);
    if (g[1] > kZero) {
        const F w = mul(tire.width[0], kHalf);
        // The sideways arm of the weight, reduced by half the tyre width as the contact moves
        // across the tread. A gain of zero or less in `g[1]` skips the weight term.
        const F q = sub(mul(g[1], torv::ee::sin(car.roll)), mul(w, torv::ee::tan(car.roll)));
        const F e = mul(g[1], torv::ee::cos(car.roll));
        const F phi = torv::sim::exact::atan2(rules_behaviour(), q, e);
        // e / cos(phi) is the distance to the mass, and times sin(phi) it gives the arm again, so
        // this adds weight × arm.
        t = add(t, mul(mul(mul(chassis.mass_with_fuel, kGravity), torv::ee::sin(phi)), div(e, torv::ee::cos(phi))));
    }
    t = sub(t, mul(body.attitude_term_a, g[2]));
    const int n = layout.wheel_count();
    auto omega = [&](int i) {
        const auto& w = car.w[i];
        return mul(div(w.rim_speed, car.p.tire_radius[layout.wheel_axle(i) & 1]), torv::ee::cos(w.steer));
    };
    // A missing wheel counts as not spinning, so its terms vanish.
    const F w0 = n >= 1 ? omega(0) : kZero;
    const F w1 = n >= 2 ? omega(1) : kZero;
    t = add(t, mul(mul(g[3], w0), body.lean_term));
    t = add(t, mul(mul(w0, g[4]), car.yaw_rate));
    t = add(t, mul(mul(g[5], w1), car.yaw_rate));
    return t;
}

} // namespace

void pitch_terms(const Car& car, const WheelLayout& layout, F& pitch_moment, F& lift_force) {
    F m = kZero, l = kZero;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        const auto& w = car.w[i];
        const std::uint8_t lever = layout.wheel_lever(i);
        const F T = mul(mul(torv::ee::cos(w.steer), add(w.fx_drive, w.fx_brake)),
                        car.p.tire_radius[layout.wheel_axle(i) & 1]);
        m = add(m, mul(T, car.p.pitch_tire[lever & 1]));
        const F d = lever != 0 ? car.p.dist_rear : car.p.dist_front;
        const std::int8_t mark = layout.wheel_end_mark(i);
        // The wheel torque over its distance is a vertical force: 600 at 1.5 gives 400, upward for
        // a positive mark and downward for a negative one. A zero mark adds moment but no lift.
        if (mark > 0) l = add(l, div(T, d));
        else if (mark < 0) l = add(l, -div(T, d));
    }
    pitch_moment = m;
    lift_force = l;
}

void attitude(Car& car, BodyExtra& body, const ChassisExtra& chassis, const TireExtra& tire, const WheelLayout& layout,
              const BodyGlobals& globals) {
    F pm, lift;
    pitch_terms(car, layout, pm, lift);
    const int n = layout.wheel_count();
    auto slot = [&](int i) { return layout.wheel_axle(i) & 3; };

    // Four slots cover the two axle bits used as index, though only the first two feed the sums
    // below.
    std::array<F, 4> S{};
    for (int i = 0; i < n; ++i) S[slot(i)] = add(S[slot(i)], car.body_force[i]);
    // A wheel without load adds its body force but no damper force. The separate loop also fixes
    // the order of additions, on which the float rounding depends.
    for (int i = 0; i < n; ++i)
        if (!is_zero(car.w[i].load)) S[slot(i)] = add(S[slot(i)], car.w[i].damper_f);
    // The result goes straight into the rate as an acceleration, so the lever figures must already
    // account for inertia.
    F a = add(sub(mul(S[0], car.p.pitch_lever[0]), mul(S[1], car.p.pitch_lever[1])), pm);
    F r = limit_rate(add(car.pitch_rate, mul(a, car.dt)), kPitchRateLimit);
    integrate(car.pitch, car.pitch_rate, r, car.dt);

    S = {};
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < n; ++i) {
            if (pass == 1 && is_zero(car.w[i].load)) continue;
            const F f = pass == 0 ? car.body_force[i] : car.w[i].damper_f;
            const std::uint8_t side = layout.wheel_side(i);
            // The two sides pull roll in opposite directions; a wheel with any other side value
            // adds nothing to it.
            if (side == 1) S[slot(i)] = sub(S[slot(i)], f);
            else if (side == 0) S[slot(i)] = add(S[slot(i)], f);
        }
    }
    if (layout.kind() == 1) {
        const F t = two_wheeler_term(car, body, chassis, tire, layout, globals);
        // Added to both axle sums, so the term is scaled by both roll levers.
        S[1] = add(S[1], t);
        S[0] = add(S[0], t);
    }
    a = add(mul(S[0], car.p.roll_lever[0]), mul(S[1], car.p.roll_lever[1]));
    r = limit_rate(add(car.roll_rate, mul(a, car.dt)), kRollRateLimit);
    integrate(car.roll, car.roll_rate, r, car.dt);

    body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);

    std::uint8_t mode = globals.attitude_mode;
    // A non-zero global mode wins; zero lets the layout choose, with ground contact for kind 1 and
    // springs for the rest.
    if (mode == 0) mode = layout.kind() == 1 ? 1 : 0;
    const F mass = body.body_mass_with_fuel;
    if (mode == 0) {
        F f = kZero;
        for (int i = 0; i < n; ++i) f = add(f, car.body_force[i]);
        for (int i = 0; i < n; ++i)
            if (!is_zero(car.w[i].load)) f = add(f, car.w[i].damper_f);
        const F acc = div(add(f, lift), mass);
        // Gravity acts along world z, not the body axis, so only its share along `up` is removed
        // here. On a level car whose forces equal its weight, both this and the change of velocity
        // are zero.
        car.heave_acc = sub(acc, mul(car.up.z, kGravity));
        const F d = mul(acc, car.dt);
        car.vel.x = add(car.vel.x, mul(car.up.x, d));
        car.vel.y = add(car.vel.y, mul(car.up.y, d));
        car.vel.z = sub(add(car.vel.z, mul(car.up.z, d)), mul(car.dt, kGravity));
        return;
    }
    F fx = kZero, fy = kZero, fz = kZero;
    for (int j = 0; j < n; ++j) {
        torv::sim::exact::Vec3 N = car.ground_up;
        if (mode == 2) {
            const auto& g = car.g[j].normal;
            // Turns the wheel's ground normal from y-up to z-up axes.
            N = {g.x, -g.z, g.y};
        }
        const F c = add(add(mul(N.x, car.up.x), mul(N.y, car.up.y)), mul(N.z, car.up.z));
        F L = sub(car.w[j].load, car.p.susp[layout.wheel_axle(j) & 1].preload);
        // Load counts only beyond the spring preload, and the floor at zero keeps a light wheel
        // from pulling the body down.
        if (L < kZero) L = kZero;
        const F u = mul(c, L);
        fx = add(fx, mul(u, N.x));
        fy = add(fy, mul(u, N.y));
        fz = add(fz, mul(u, N.z));
    }
    F v = sub(lift, add(car.downforce[0], car.downforce[1]));
    if (body.x1077 == 7 && (globals.program_flag & 1) == 0) {
        // An extra downward pull near the ground: whole at or below the reference height plus 0.1,
        // fading to nothing 0.1 above that. At h = 0.04, 60 percent remains.
        const F h = sub(sub(car.pos.z, car.ground_pos.z), add(car.p.cog_height, kTenth));
        if (h <= kZero) v = sub(v, body.x1084);
        else if (h <= kTenth) v = sub(v, mul(body.x1084, sub(kOne, mul(h, kTen))));
    }
    fx = add(fx, mul(v, car.up.x));
    fy = add(fy, mul(v, car.up.y));
    fz = add(fz, mul(v, car.up.z));
    const F ax = div(fx, mass);
    const F ay = div(fy, mass);
    const F az = sub(div(fz, mass), kGravity);
    // Collects the net acceleration along the body's up axis, gravity included, for `heave_acc`.
    F s = kZero;
    car.vel.x = add(car.vel.x, mul(ax, car.dt));
    s = add(s, mul(ax, car.up.x));
    car.vel.y = add(car.vel.y, mul(ay, car.dt));
    s = add(s, mul(ay, car.up.y));
    car.vel.z = add(car.vel.z, mul(az, car.dt));
    s = add(s, mul(az, car.up.z));
    car.heave_acc = s;
}

} // namespace kelv::sim::rules

/*
 * Sums the wheels' body, damper and tyre forces into pitch and roll moments and a push along the
 * body's up axis, then integrates angles and velocity. While the hold counter runs, the body is
 * placed over the ground instead and the integration is skipped. The car's ground_pos must be
 * filled beforehand, since the hold reads it.
 */
#include "engine/third_game_physics/attitude.h"

#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/body_axes.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::from_int;
using ee::mul;
using ee::sub;

// Rate and angle of one axis stepped by the moment, with their clamps.
void step_axis(F& angle, F& angle_rate, F moment, F dt, const BodyConstants& c) {
    // The rate is clamped before it moves the angle, so one step turns the body by at most
    // rate_limit x dt.
    F rate = add(angle_rate, mul(moment, dt));
    if (rate > c.rate_limit) rate = c.rate_limit;
    if (rate < -c.rate_limit) rate = -c.rate_limit;
    F a = add(angle, mul(rate, dt));
    if (!ee::is_zero(a)) {
        if (a > c.angle_limit) {
            a = c.angle_limit;
            // A body at its angle limit loses its rate; otherwise the stored rate would keep
            // pressing against the stop after the moment reversed.
            rate = F{};
        } else if (a < -c.angle_limit) {
            a = -c.angle_limit;
            rate = F{};
        }
    }
    angle = a;
    angle_rate = rate;
}

} // namespace

const BodyConstants& body_constants(const Behaviour& b) { return late_constants(b) ? kBodyLate : kBodyEarly; }

void pitch_terms(const Car& car, F& t1, F& t2) {
    t1 = F{};
    t2 = F{};
    for (int i = 0; i < 4; ++i) {
        const int axle = i / 2;
        const F s = add(car.w[i].fx_drive, car.w[i].fx_brake);
        const F b = mul(car.t[i].steer_cos, s);
        const F d = mul(b, car.p.width[axle]);
        const F f = mul(d, car.p.pitch_tire[axle]);
        t1 = add(t1, f);
        // Front tyre forces add to the vertical term and rear ones subtract, while both add to the
        // pitch moment.
        t2 = axle == 0 ? add(t2, div(d, car.p.dist_front)) : sub(t2, div(d, car.p.dist_rear));
    }
}

F spawn_offset(int hold, int& phase, bool fifty) {
    const int rise = fifty ? 25 : 30;
    const int fall = fifty ? 225 : 270;
    const int end = fifty ? 250 : 300;
    const F steps = from_int(rise);
    if (hold < rise) {
        phase = 0;
        return F{};
    }
    if (hold < fall) {
        phase = 2;
        return kHoldLift;
    }
    phase = 1;
    if (hold == end) return div(F{}, steps);
    // At 60 steps a second, hold 285 gives (300 - 285) / 30, half of kHoldLift; the full lift is
    // reached at 270.
    return div(mul(from_int(end - hold), kHoldLift), steps);
}

bool spawn_settle(Car& car, F lift) {
    const F o = add(car.ground_pos.z, lift);
    // A body above the lifted ground is left untouched, so attitude carries on with the free step
    // and it can fall until the hold catches it.
    if (o < car.pos.z) return false;
    car.pos.z = o;
    car.vel.z = F{};
    car.pitch = F{};
    car.roll = F{};
    car.pitch_rate = F{};
    car.roll_rate = F{};
    return true;
}

bool spawn_hold(Car& car, F target_heading) {
    if (car.hold == 0) return false;
    int phase = 0;
    const F lift = spawn_offset(car.hold, phase, car.emulation.steps_per_second == 50);
    if (!spawn_settle(car, lift)) return false;
    if (phase == 2) {
        const F d = angle_diff(target_heading, car.heading, car.emulation.follows(Rule::angle_wrap));
        if (!ee::is_zero(d)) {
            const F step = mul(car.dt, body_constants(car.emulation).turn_rate);
            // A difference within one step lands exactly on the target, so the heading cannot
            // swing to and fro around it.
            if (step < d) car.heading = add(car.heading, step);
            else if (d < -step) car.heading = sub(car.heading, step);
            else car.heading = target_heading;
        }
    }
    body_axes(car);
    return true;
}

void attitude(Car& car, F target_heading) {
    const BodyConstants& c = body_constants(car.emulation);
    F t1, t2;
    pitch_terms(car, t1, t2);
    if (spawn_hold(car, target_heading)) return;

    const auto& bf = car.body_force;
    const auto damper = [&car](int i) { return car.w[i].damper_f; };

    const F ff = add(add(add(bf[0], bf[1]), damper(0)), damper(1));
    const F fr = add(add(add(bf[2], bf[3]), damper(2)), damper(3));
    const F pitch_moment = add(sub(mul(ff, car.p.pitch_lever[0]), mul(fr, car.p.pitch_lever[1])), t1);
    step_axis(car.pitch, car.pitch_rate, pitch_moment, car.dt, c);

    const F rf = sub(add(sub(bf[0], bf[1]), damper(0)), damper(1));
    const F rr = sub(add(sub(bf[2], bf[3]), damper(2)), damper(3));
    const F roll_moment = add(mul(rf, car.p.roll_lever[0]), mul(rr, car.p.roll_lever[1]));
    step_axis(car.roll, car.roll_rate, roll_moment, car.dt, c);

    // The axes are rebuilt before the vertical force is applied, because that force acts along the
    // new up axis.
    body_axes(car);

    F s = add(bf[0], bf[1]);
    s = add(s, bf[2]);
    s = add(s, bf[3]);
    for (int i = 0; i < 4; ++i) s = add(s, damper(i));
    const F x = mul(add(s, t2), car.p.inv_sprung_mass);
    car.heave_acc = sub(x, mul(car.up.z, c.gravity));
    const F v = mul(x, car.dt);
    car.vel.x = add(car.vel.x, mul(car.up.x, v));
    car.vel.y = add(car.vel.y, mul(car.up.y, v));
    car.vel.z = add(car.vel.z, mul(car.up.z, v));
    // Gravity pulls the velocity straight down in full, whereas heave_acc above loses only its
    // share along the up axis.
    car.vel.z = sub(car.vel.z, mul(car.dt, c.gravity));
}

} // namespace torv::sim::exact

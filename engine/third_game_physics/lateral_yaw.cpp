/*
 * Sums the four tyres' forces in the car's frame into a sideways force and a yaw moment, then
 * turns them into accelerations and a new yaw rate. Each wheel's slip forces are combined with its
 * drive and brake force and with the small force from low_speed_hold, which depends on the wheel
 * alone. The yaw rate is the one value integrated here; a_y and lat_g are worked out afresh on
 * each call.
 */
#include "engine/third_game_physics/lateral_yaw.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::mul;
using ee::sub;

struct HoldLimits {
    F rim, slip, side;
};
constexpr HoldLimits kHoldEarly{0x3FB1C71Du, 0x3F0E38E4u, 0x3F8E38E4u};
constexpr HoldLimits kHoldLate{0x3FB1C71Bu, 0x3F0E38E3u, 0x3F8E38E3u};
constexpr F kSidePhase = 0x4034F4ABu;
constexpr F kRimPhase = 0x3F90C3BCu;
constexpr F kYawLimitEarly = 0x40C90FDBu;
constexpr F kYawLimitLate = ee::constants::kTwoPi;

bool within(F x, F limit) { return compare(unsigned_value(x), limit) <= 0; }

} // namespace

F low_speed_hold(const Wheel& w, bool later) {
    if (ee::is_zero(w.peak_force)) return F{};
    const HoldLimits& k = later ? kHoldLate : kHoldEarly;
    const F s = sub(w.hub_vx, w.rim_speed);
    if (!within(w.rim_speed, k.rim) || !within(s, k.slip)) return F{};
    F sn, cs;
    ee::sin_and_cos(w.steer, sn, cs);
    const F q = add(mul(cs, w.hub_vy), mul(sn, w.hub_vx));
    if (!within(q, k.side)) return F{};
    // The sine is 0 at no sideways speed, peaks at half the side limit and returns to about 0 at
    // the limit, and the cosine fades out at the rim limit, so the force has no jump where the
    // tests above cut it off. A still wheel sliding at 2 km/h gets the full peak_force.
    return mul(mul(ee::sin(mul(q, kSidePhase)), ee::cos(mul(w.rim_speed, kRimPhase))), w.peak_force);
}

void lateral_yaw(Car& car, bool airborne) {
    if (airborne) {
        car.lat_g = F{};
        car.a_y = F{};
        // yaw_accel also keeps its last value on this path.
        return;
    }
    const Params& p = car.p;
    const bool later = late_constants(car.emulation);
    const F xs[4] = {p.dist_front, p.dist_front, -p.dist_rear, -p.dist_rear};
    const F ys[4] = {-p.half_track[0], p.half_track[0], -p.half_track[1], p.half_track[1]};
    F lateral{}, moment{};
    for (int i = 0; i < 4; ++i) {
        const Wheel& w = car.w[i];
        const TireForce& t = car.t[i];
        F s, c;
        ee::sin_and_cos(w.slip_dir, s, c);
        const F h = low_speed_hold(w, later);
        const F o = add(w.fx_drive, w.fx_brake);
        const F u = add(mul(-c, w.force_b), mul(-s, w.force_a));
        const F v = add(mul(-c, w.force_a), mul(s, w.force_b));
        const F fy = sub(sub(v, mul(t.steer_cos, h)), mul(t.steer_sin, o));
        const F fx = add(mul(t.steer_cos, o), sub(u, mul(t.steer_sin, h)));
        lateral = add(lateral, fy);
        moment = add(moment, sub(mul(ys[i], fx), mul(xs[i], fy)));
    }
    car.yaw_accel = mul(moment, p.inv_yaw_inertia);
    const F limit = later ? kYawLimitLate : kYawLimitEarly;
    const F r = add(car.yaw_rate, mul(car.yaw_accel, car.dt));
    car.yaw_rate = compare(r, limit) > 0 ? limit : compare(r, -limit) < 0 ? -limit : r;
    // x4d4 is taken from the sideways force alone; the moment above does not include it.
    car.a_y = mul(sub(lateral, car.x4d4), p.inv_mass);
    F grip{};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t surface = car.w[i].surface;
        const TireRecord& t = tire_record(p, i, surface);
        grip = add(grip, mul(t.mu[held_index(surface, 16)], t.grip));
    }
    // The factor of four turns the sum over the wheels into a mean: an a_y of 6 with a sum of 4.8
    // gives 24 / 4.8 = 5.
    car.lat_g = ee::div(mul(car.a_y, ee::constants::kFour), grip);
}

} // namespace torv::sim::exact

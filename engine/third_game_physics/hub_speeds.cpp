/*
 * Splits the car's velocity into forward and sideways parts, adds the yaw at each hub, and keeps
 * the running totals that depend on them. speed_bookkeeping calls hub_velocities first because
 * everything after it reads the fresh speeds. speed_ramp also reads the hub velocities but is a
 * separate call, so it needs them up to date.
 */
#include "engine/third_game_physics/hub_speeds.h"

#include "engine/base/ee_math.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::mul;
using ee::sub;

constexpr F kDistanceWrap = 0x4AF42400u;

} // namespace

// Yaw adds opposite forward speeds on the two sides and opposite sideways speeds at the two axles.
// At speed 20, half track 0.75 and yaw rate 0.4, wheel 0 gets 19.7 and wheel 1 gets 20.3.
void hub_velocities(Car& car) {
    car.speed = along(car.ground_fwd, car.vel);
    car.lat_speed = along(car.ground_lat, car.vel);
    const F omega = car.yaw_rate;
    const F f = mul(-car.p.half_track[0], omega);
    const F h = mul(-car.p.half_track[1], omega);
    const F l = mul(-car.p.dist_front, omega);
    const F r = mul(car.p.dist_rear, omega);
    car.w[0].hub_vx = add(car.speed, f);
    car.w[0].hub_vy = add(car.lat_speed, l);
    car.w[1].hub_vx = add(car.speed, -f);
    car.w[1].hub_vy = add(car.lat_speed, l);
    car.w[2].hub_vx = add(car.speed, h);
    car.w[2].hub_vy = add(car.lat_speed, r);
    car.w[3].hub_vx = add(car.speed, -h);
    car.w[3].hub_vy = add(car.lat_speed, r);
}

void speed_ramp(Car& car) {
    const F k = late_constants(car.emulation) ? F{0x3CA3D70Bu} : F{0x3CA3D709u};
    for (auto& w : car.w) {
        const F s = add(mul(w.hub_vx, w.hub_vx), mul(w.hub_vy, w.hub_vy));
        const F m = mul(ee::sqrt(s), k);
        w.speed_ramp = compare(m, kOne) > 0 ? kOne : m;
    }
}

F odometer_add(unsigned& odometer, F distance) {
    if (!is_positive(distance)) return F{};
    // Distance 5.7 truncates to 5 and counts 2 pairs, so 1.7 is handed back.
    const std::int32_t g = ee::to_int(distance) / 2;
    // Unsigned arithmetic as the console's: an odometer near the top of the range wraps.
    odometer += static_cast<unsigned>(g);
    if (odometer > kOdometerLimit - 1) {
        odometer = kOdometerLimit;
        return F{};
    }
    return add(distance, -ee::from_int(2 * g));
}

void speed_bookkeeping(Car& car, const Condition& condition) {
    hub_velocities(car);
    car.speed_abs = car.speed;
    if (!is_negative(car.speed)) {
        const F d = mul(car.speed, car.dt);
        // The carry keeps what a step leaves over; at speed 30 a sixtieth of a second covers only
        // 0.5, which alone would never count. Reversing adds nothing.
        car.odo_carry = odometer_add(car.odometer.bits, add(car.odo_carry, d));
        car.dist_total = add(car.dist_total, d);
        if (compare(car.dist_total, kDistanceWrap) >= 0) car.dist_total = sub(car.dist_total, kDistanceWrap);
    }
    if (is_negative(car.speed_abs)) car.speed_abs = -car.speed_abs;
    const bool wears = static_cast<int>(car.emulation.follows(Rule::engine_condition)) <= 2;
    const F e = wears ? mul(car.speed_abs, car.dt) : F{};
    const F wear_cap = condition.values[3], oil_cap = condition.values[7];
    car.engine_wear = add(car.engine_wear, e);
    if (compare(car.engine_wear, wear_cap) > 0) car.engine_wear = wear_cap;
    const bool oil_was_negative = is_negative(car.oil);
    car.oil = add(car.oil, e);
    // Negative oil counts up towards zero and jumps to its cap on crossing it: -0.3 plus 0.5 ends
    // at oil_cap, not 0.2.
    if (oil_was_negative && !is_negative(car.oil)) car.oil = oil_cap;
    if (compare(car.oil, oil_cap) > 0) car.oil = oil_cap;
    if (car.finished == 0 && compare(car.max_speed, car.speed_abs) < 0) car.max_speed = car.speed_abs;

    // The shown speed follows the real one by at most about 111 per second, or 1.85 in a sixtieth,
    // and stops exactly on it.
    const F step = mul(car.dt, late_constants(car.emulation) ? F{0x42DE38E2u} : F{0x42DE38E4u});
    if (compare(car.speedo, car.speed_abs) < 0) {
        car.speedo = add(car.speedo, step);
        if (compare(car.speedo, car.speed_abs) > 0) car.speedo = car.speed_abs;
    } else {
        car.speedo = sub(car.speedo, step);
        if (compare(car.speedo, car.speed_abs) < 0) car.speedo = car.speed_abs;
    }

    bool marked[2] = {false, false};
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        if (w.flags != 0) continue;
        const F c = ee::cos(w.steer);
        const F s = ee::sin(w.steer);
        // The part of the hub's velocity along the steered wheel; wheels with flags set keep the
        // rim speed they already have.
        w.rim_speed = sub(mul(c, w.hub_vx), mul(s, w.hub_vy));
        marked[i / 2] = true;
    }
    // An axle with no free-rolling wheel keeps its stored speed unless its diff_type is 0. Rim
    // speeds 20 and 22 on a 0.3 radius give 21 / 0.3 = 70.
    for (int a = 0; a < 2; ++a)
        if (marked[a] || car.p.d.diff_type[a] == 0)
            car.axle_speed[a] = mul(mul(add(car.w[2 * a].rim_speed, car.w[2 * a + 1].rim_speed), kHalf), car.p.inv_tire_radius[a]);
}

} // namespace torv::sim::exact

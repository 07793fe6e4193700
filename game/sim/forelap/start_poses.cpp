/*
 * Sets a car up for the start of a run, at rest or already rolling, and keeps the mileage figure
 * of kind 3 cars. pose_wheels gives the wheels their static load and angles, and standing_start
 * clears the motion, engine and control state. moving_start writes just what follows from a speed:
 * gear, engine speed, boost and axle speeds, so the remaining state must be in place before it.
 * The mileage is worked out from marks that hybrid_start zeroes and mileage_tick moves on.
 */
#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/drive_start.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/suspension.h"

#include <algorithm>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_int;

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kRpmToRad;
using torv::ee::constants::kSixty;
using torv::ee::constants::kTwoPi;
using torv::ee::constants::kHundredth;
constexpr F kMinDistance{0x3A83126Fu};
constexpr F kFuelPerUnit{0x44390000u}; // 740
constexpr F kMinFuel{0x358637BDu};
constexpr F kTopFigure{0x4479C000u}; // 999
constexpr std::uint8_t kMileageSteps = 30;

bool negative(F a) { return a < kZero; }

// Cuts a larger layout to its first four wheels, which bounds the per-wheel loops below.
int counted(const rules::WheelLayout& layout) { return std::min<int>(layout.wheels(), 4); }

} // namespace

void hybrid_start(const Car& car, CarPart& part) {
    if (car.p.d.kind != 3) return;
    rules::hybrid_start(part.hybrid);
    part.fuel_total = kZero;
    part.fuel_mark = kZero;
    part.dist_mark = kZero;
    part.mileage = 0;
    part.mileage_countdown = kMileageSteps;
}

// Distance is tested before fuel, so a car that has not moved reads 0 even with no fuel used,
// while one that moved on almost none reads 999. For distance 500 and fuel 37, r is 0.05 and the
// result is 5 / 0.05 = 100.
std::uint16_t mileage(F fuel, F distance) {
    if (distance < kMinDistance || is_zero(distance)) return 0;
    const F r = div(fuel, kFuelPerUnit);
    if (r < kMinFuel || is_zero(r)) return 999;
    const F q = div(mul(distance, kHundredth), r);
    if (q > kTopFigure) return 999;
    return static_cast<std::uint16_t>(std::clamp(to_int(q), 0, 999));
}

void mileage_tick(const Car& car, CarPart& part) {
    // The countdown is compared before it drops, so from 30 the 30th call does the work. The
    // figure covers just the stretch since the last marks; if dist_total wrapped in it, the
    // distance is negative and the figure 0.
    if (part.mileage_countdown-- != 1) return;
    const F fuel = sub(part.fuel_total, part.fuel_mark);
    const F distance = sub(car.dist_total, part.dist_mark);
    part.mileage = mileage(fuel, distance);
    part.dist_mark = car.dist_total;
    part.fuel_mark = part.fuel_total;
    part.mileage_countdown = kMileageSteps;
}

F hybrid_engine_speed(const Car& car, F x) {
    torv::sim::exact::Table<24> curve{};
    curve.n = car.p.e.torque.n;
    // The whole source arrays are copied, not just n points, so they must fit the 24 entries here.
    std::copy(car.p.e.torque.x.begin(), car.p.e.torque.x.end(), curve.x.begin());
    std::copy(car.p.e.torque.y.begin(), car.p.e.torque.y.end(), curve.y.begin());
    const auto speeds = rules::hybrid_engine_speeds(curve);
    if (speeds.n < 1) return kZero;
    return torv::sim::exact::lookup_bisect(speeds.n, speeds.x.data(), speeds.y.data(), x);
}

std::uint8_t gear_for_speed(const Car& car, F v) {
    const auto& d = car.p.d;
    if (negative(v)) return 0;
    if (d.kind == 1 || d.kind == 3) return 1;
    if (d.gears < 2) return std::min<std::uint8_t>(1, d.gears);
    // gear_speed is engine rad/s per unit of car speed, so each threshold is the speed at which a
    // gear reaches its shift rpm. With up_rpm 7000 and gear_speed 40 in first and 25 in second,
    // first ends near 13.1 and second near 27.2, so a speed of 20 gives gear 2. The top gear has
    // no threshold.
    const F t1 = div(mul(from_int(std::int32_t{d.up_rpm} - 2000), kRpmToRad), d.gear_speed[1]);
    if (v < t1) return 1;
    if (d.gears == 2) return 2;
    for (int g = 2; g < d.gears; ++g) {
        const F tg = div(mul(from_int(std::int32_t{d.up_rpm} - 500), kRpmToRad), d.gear_speed[g & 7]);
        if (v < tg) return static_cast<std::uint8_t>(g);
    }
    return d.gears;
}

F wheel_angle_by(const Car& car, const CarPart& part, int wheel, F a) {
    const rules::WheelLayout& l = part.layout;
    const bool counted_wheel = wheel >= 0 && wheel < l.wheels();
    const std::uint8_t side = l.wheel_side(wheel);
    if (!counted_wheel || l.wheel_end_mark(wheel) <= 0) {
        a = kZero;
    } else if (side == 0 || side == 1) {
        // The two ratios swap sides with the direction of steering: side 0 takes ratio 0 for a
        // positive angle and ratio 1 for a negative one, side 1 the reverse.
        const int k = negative(a) ? 1 - side : side;
        a = mul(a, car.p.steer_ratio[static_cast<std::size_t>(k)]);
    }
    const F toe = counted_wheel ? car.p.toe[l.wheel_axle(wheel) & 1] : car.p.toe[0];
    // Toe mirrors across the car: 0.01 at zero steer gives +0.01 on side 1 and -0.01 on side 0.
    // Other sides get none.
    if (side == 1) return add(a, toe);
    if (side == 0) return sub(a, toe);
    return a;
}

void pose_wheels(Car& car, CarPart& part, const Tables& tables) {
    const int n = counted(part.layout);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const std::size_t a = part.layout.wheel_axle(i) & 1;
        auto& w = car.w[k];
        w.smoke_count = 0;
        const F load = add(mul(part.xe_pair[a], kHalf), car.p.susp[a].preload);
        w.load = load;
        w.peak_force = load;
        w.susp = car.p.susp[a].x_static;
        w.steer = wheel_angle_by(car, part, i, kZero);
        part.tire.steer_offset[k] = kZero;
        part.steer_offset_rate[k] = kZero;
        // Must follow the assignment of w.steer; with zero steering input the offset is the
        // wheel's toe alone.
        if (tables.surface_steer.mode == 2) part.tire.steer_offset[k] = w.steer;
        w.camber = rules::wheel_camber(car, part.layout, i, kZero, kZero);
        w.half_track = rules::wheel_half_track(car, part.layout, i, kZero);
    }
}

// Leaves the position, the heading and the totals that speeds() keeps, such as odometer and oil,
// as they are.
void standing_start(Car& car, CarPart& part) {
    const int n = counted(part.layout);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        auto& w = car.w[k];
        w.hub_vx = w.hub_vy = w.rim_speed = kZero;
        w.flags = 0;
        w.slip_dir = w.slip_fade = w.force_a = w.force_b = w.fx_drive = w.fx_brake = w.brake = kZero;
        w.slip_gain = kOne;
        part.tire.slip_force_term[k] = kZero;
        w.smoke_emit = w.slip_intensity = w.spin = w.damper_v = w.flap = w.flap_v = kZero;
        w.bump = w.circle = w.slip_ratio = w.speed_ramp = w.spring_f = w.damper_f = kZero;
        w.skid_pitch = kOne;
        w.x29 = 255;
    }
    for (std::size_t k = 0; k < 2; ++k)
        car.diff_lock[k] = car.p.d.diff_type[k] == 3 || car.p.d.diff_type[k] == 4 ? 1 : 0;
    const std::uint8_t layout = car.p.d.layout;
    car.centre_locked = layout == 4 || layout == 5 || layout == 6 || layout == 9 ? 1 : 0;
    car.lock_lo = -car.p.max_lock;
    car.lock_hi = car.p.max_lock;
    // The proximity survey multiplies velocities by this, so zero would hide the car's motion from
    // it.
    car.time_scale = kOne;
    car.gear = 1;
    car.x4e4 = car.x4e5 = 127;

    car.vel = {kZero, kZero, kZero};
    car.axle_speed = {kZero, kZero};
    car.yaw_rate = car.pitch_rate = car.roll_rate = car.speed = car.lat_speed = kZero;
    car.speed_abs = car.max_speed = car.lat_g = car.yaw_accel = kZero;

    car.steer_cmd = car.x420 = car.steer_rate = car.throttle_pedal = car.brake_pedal = car.throttle = kZero;
    car.steer_pct = 0;
    car.full_throttle = 0;
    car.clutch = 0;
    car.clutch_req = kZero;

    car.omega = kZero;
    car.rpm = 0;
    car.clutch_torque = car.inv_mass_eff = car.torque_wot = car.torque_friction = kZero;
    car.rev_limiter = 0;
    car.turbo_load_prev = car.turbo_load = kZero;
    car.turbo_lag = {0, 0};
    car.turbo_pitch = 0;
    car.turbo_spool = car.blowoff_state = 0;
    car.blowoff = car.intake = kZero;

    car.slip_target = car.slip_filter = kZero;
    car.off_count = car.course_out = car.blip = car.ascc_status = car.tcs_status = 0;
    car.hit_rumble = kZero;
    car.wheel_pos = car.wheel_pos_prev = 0;
    car.bump_mask = 0;
    car.antihunt = 0;
    car.kickdown = car.kickdown_timer = car.kickdown_count = 0;

    car.downforce = {kZero, kZero};
    car.a_x = car.a_y = car.heave_acc = car.x4d0 = car.x4d4 = car.drive_sum = kZero;

    car.shift_lockout = 0;
    if (car.control == 1 || car.driver_kind != 0 || car.pedal_style == 0 || car.pedal_style == 2)
        car.shift_lockout = 12;
}

void moving_start(Car& car, const CarPart& part, F v) {
    const auto& p = car.p;
    car.yaw_rate = kZero;
    car.vel.x = mul(car.fwd.x, v);
    car.vel.y = mul(car.fwd.y, v);
    car.vel.z = mul(car.fwd.z, v);
    car.speed_abs = v;
    if (car.max_speed < v) car.max_speed = v;

    const std::uint8_t g = gear_for_speed(car, v);
    car.gear = g;
    car.later.ratio = kOne;
    const F w0 = mul(v, p.d.gear_speed[g & 7]);
    F w = w0;
    if (p.d.kind == 1) {
        const F t = mul(from_int(p.d.down_rpm[0]), kRpmToRad);
        if (w0 >= t) {
            // Lowers the ratio to hold the engine at t until the floor is met. With t 300 and
            // floor 0.4, w0 of 400 gives r 0.75 and w 300; w0 of 1000 would need 0.3, so r stays
            // at 0.4 and w is 400.
            F r = div(t, w0);
            const F floor = p.d.ratio[p.d.gears & 7];
            if (r < floor) r = floor;
            car.later.ratio = r;
            w = mul(r, w0);
        }
    }
    const F idle = mul(from_int(p.e.idle), kRpmToRad);
    if (w < idle) {
        w = idle;
    } else {
        const F limit = mul(from_int(p.e.rev_limit), kRpmToRad);
        if (w > limit) w = limit;
    }
    car.omega = w;
    const auto rpm = static_cast<std::int16_t>(static_cast<std::uint16_t>(to_int(div(mul(w, kSixty), kTwoPi))));
    car.rpm = rpm;

    // Needs the final rpm: the lag values start at it, so boost begins already matched to the
    // engine speed instead of building up from zero.
    if (!is_zero(p.e.boost_max)) {
        car.turbo_lag[0] = rpm;
        if (p.e.turbo_peak[1] > kZero) car.turbo_lag[1] = rpm;
        car.intake = rules::boost_capped(part.drive.e, rpm, rpm);
        car.turbo_pitch = static_cast<std::uint16_t>(rpm);
        car.blowoff = kZero;
        car.turbo_load_prev = car.turbo_load = kOne;
        car.blowoff_state = 0;
    }

    if (car.ai.mode == 0) {
        car.throttle = kOne;
        car.throttle_pedal = kOne;
    }
    car.clutch = 1;
    car.clutch_req = kOne;
    car.speed = v;
    car.lat_speed = kZero;
    const int n = counted(part.layout);
    for (int i = 0; i < n; ++i) {
        // Rim and hub speeds are equal, so the wheels start rolling without slip along the car.
        car.w[static_cast<std::size_t>(i)].rim_speed = v;
        car.w[static_cast<std::size_t>(i)].hub_vx = v;
    }
    if (p.d.unequal == 0) {
        car.axle_speed[0] = mul(p.inv_tire_radius[0], v);
        car.axle_speed[1] = mul(p.inv_tire_radius[1], v);
    } else {
        // Both axles take the driven axle's speed here. With inverse radii 3.0 and 3.2 at speed
        // 30, the branch above gives 90 and 96, while this one gives 96 twice if axle 1 is driven.
        const F s = mul(p.inv_tire_radius[p.d.driven_axle & 1], v);
        car.axle_speed = {s, s};
    }
}

} // namespace kelv::sim::forelap

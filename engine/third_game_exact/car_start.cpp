/*
 * Puts a car into its starting state and moves its wing while the race runs. standing_start clears
 * the motion, drivetrain and controls, while moving_start sets only what follows from a given
 * speed and leaves other state, such as steering, as it finds it. Wear is kept apart in
 * tyres_start, so neither start renews the tyres. The car's emulation rules choose between
 * branches and between constants that differ only in their last bits, so those bit patterns must
 * stay exact. The wing keeps its position and request in the car's later bytes from one step to
 * the next.
 */
#include "engine/third_game_exact/car_start.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/gear_choice.h"
#include "engine/third_game_physics/gear_step.h"
#include "engine/third_game_physics/turbo.h"

#include <algorithm>
#include <cstring>

namespace torv::sim::exact {

namespace {

namespace c = ee::constants;

bool late(const Car& car, Rule rule) { return static_cast<int>(car.emulation.follows(rule)) > 5; }

// Multiplying rpm by this gives the engine speed in the unit of omega. The two values are two
// units apart in the last place.
F rpm_unit(bool late_rules) { return late_rules ? F{0x3DD6774Eu} : F{0x3DD67750u}; }
F two_pi(bool late_rules) { return late_rules ? F{0x40C90FDAu} : F{0x40C90FDBu}; }

// The speed thresholds of the moving wings, for release 5 and for the others.
constexpr std::array<std::uint32_t, 9> kWing5{0x41855556u, 0x41B1C71Du, 0x41E87457u, 0x41FA55E8u, 0x41B1C71Du,
                                              0x42055556u, 0x417A55E8u, 0x41B2CFA6u, 0x40D692C8u};
// Entries 0 and 1 are the lowering and raising speeds of special car 2, 2 and 3 those of car 8, 4
// and 5 those of car 10. Entries 6 and 7 bound the band of car 9, and entry 8 is exactly entry 7
// less entry 6, so these three must change together.
constexpr std::array<std::uint32_t, 9> kWingOther{0x41855554u, 0x41B1C71Bu, 0x41E87455u, 0x41FA55E5u, 0x41B1C71Bu,
                                                  0x42055554u, 0x417A55E5u, 0x41B2CFA4u, 0x40D692C6u};

} // namespace

// The position is held as the raw bits of an F in the first four bytes, so it is copied bit for
// bit and never converted to a number.
F wing(const Car& car) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, car.later.special.data(), 4);
    return F{bits};
}

void set_wing(Car& car, F position) { std::memcpy(car.later.special.data(), &position.bits, 4); }

std::uint8_t wing_up(const Car& car) { return car.later.special[4]; }

void set_wing_up(Car& car, std::uint8_t request) { car.later.special[4] = request; }

// The wing bytes, the stepless ratio, wear and brake heat are not assigned here; a caller that
// wants them fresh must reset them itself.
void standing_start(Car& car) {
    for (Wheel& w : car.w) {
        w.rim_speed = F{};
        w.hub_vx = F{};
        w.hub_vy = F{};
        w.damper_v = F{};
        w.smoke_emit = F{};
        w.slip_intensity = F{};
        w.spin = F{};
        w.bump = F{};
        w.circle = F{};
        w.slip_ratio = F{};
        w.speed_ramp = F{};
        w.spring_f = F{};
        w.damper_f = F{};
        w.slip_dir = F{};
        w.slip_fade = F{};
        w.force_a = F{};
        w.force_b = F{};
        w.fx_drive = F{};
        w.fx_brake = F{};
        w.brake = F{};
        w.flap = F{};
        w.flap_v = F{};
        w.x94 = 0;
        w.slip_gain = c::kOne;
        w.skid_pitch = c::kOne;
        w.x28 = 255;
    }
    set_gear(car, 1);
    car.clutch = 0;
    car.clutch_req = F{};
    car.clutch_torque = F{};
    car.omega = F{};
    car.rpm = 0;
    car.axle_speed = {};
    car.rev_limiter = 0;
    car.turbo_load_prev = F{};
    car.turbo_load = F{};
    car.turbo_lag = {};
    car.turbo_pitch = 0;
    car.turbo_spool = 0;
    car.blowoff_state = 0;
    car.blowoff = F{};
    car.intake = F{};
    car.torque_wot = F{};
    car.torque_friction = F{};
    car.antihunt = 0;
    car.kickdown = 0;
    car.kickdown_timer = 0;
    car.kickdown_count = 0;
    car.drive_sum = F{};
    // Each axle's differential starts locked for types 3 and 4 and open for the rest.
    for (int k = 0; k < 2; ++k) car.diff_lock[k] = car.p.d.diff_type[k] == 3 || car.p.d.diff_type[k] == 4 ? 1 : 0;
    car.centre_locked = car.p.d.layout >= 4 && car.p.d.layout <= 6 ? 1 : 0;

    car.vel = Vec3{};
    car.speed = F{};
    car.lat_speed = F{};
    car.speed_abs = F{};
    car.max_speed = F{};
    car.speedo = F{};
    car.lat_g = F{};
    car.yaw_accel = F{};
    car.yaw_rate = F{};
    car.pitch_rate = F{};
    car.roll_rate = F{};
    car.downforce = {};
    car.a_x = F{};
    car.a_y = F{};
    car.heave_acc = F{};
    car.x4d0 = F{};
    car.x4d4 = F{};

    car.steer_cmd = F{};
    car.steer_rate = F{};
    car.throttle = F{};
    car.throttle_pedal = F{};
    car.brake_pedal = F{};
    car.countersteer = F{};
    car.wheel_pos = 0;
    car.wheel_pos_prev = 0;
    car.full_throttle = 0;
    car.steer_pct = 0;
    car.x420 = c::kOne;
    car.lock_lo = -car.p.max_lock;
    car.lock_hi = car.p.max_lock;
    car.steer_force = 128;

    car.hit_rumble = F{};
    car.ffb = F{};
    car.ffb_count = 0;
    car.bump_mask = 0;
    car.off_count = 0;
    car.course_out = 0;
    car.blip = 0;
    car.ascc_status = 0;
    car.tcs_status = 0;
    car.slip_target = F{};
    car.slip_filter = F{};
    car.x16d4 = 0;
    car.rumble = 0;
    car.time_scale = c::kOne;
    car.x4e4 = 127;
    car.x4e5 = 127;

    // The lockout is zero only when control is not 1, driver_kind is 0 and pedal_style is neither
    // 0 nor 2. Ten steps at 50 a second last 0.2 s, the same as twelve at 60.
    const bool locks = car.control == 1 || car.driver_kind != 0 || car.pedal_style == 0 || car.pedal_style == 2;
    car.shift_lockout = locks ? (car.emulation.steps_per_second == 50 ? 10 : 12) : 0;
}

// Below the target speed the ratio is one and omega stays as it is. Above it, a target of 400 and
// an omega of 500 give a ratio of 0.8 and an omega of 400.
bool stepless_ratio(const Driveline& d, F& omega, F& ratio, bool later_rules) {
    if (d.kind != 1) return false;
    const F target = ee::mul(ee::from_int(d.down_rpm[0]), rpm_unit(later_rules));
    if (omega >= target) {
        ratio = ee::div(target, omega);
        // The last gear's ratio is the lower bound. With a bound of 0.9 in the same example omega
        // becomes 450, so the engine does run past its target once the bound is reached.
        const F floor = d.ratio[d.gears & 7u];
        if (ratio < floor) ratio = floor;
        omega = ee::mul(ratio, omega);
    } else {
        ratio = c::kOne;
    }
    return true;
}

// The heading must be a unit vector for the velocity to have the length v. The top speed so far is
// only ever raised.
void moving_start(Car& car, F v) {
    const bool later_constants = late(car, Rule::soft_doubles);
    const bool moving_rule = release(car, Rule::moving_start) >= 3;
    car.yaw_rate = F{};
    car.vel.x = ee::mul(car.fwd.x, v);
    car.vel.y = ee::mul(car.fwd.y, v);
    car.vel.z = ee::mul(car.fwd.z, v);
    car.speed_abs = v;
    car.speedo = v;
    if (car.max_speed < v) car.max_speed = v;

    // The gear must be set before omega is worked out, because the next steps read gear_speed
    // through car.gear.
    set_gear(car, gear_for_speed(car, v));
    const F idle = ee::mul(ee::from_int(car.p.e.idle), rpm_unit(later_constants));
    F omega = ee::mul(v, car.p.d.gear_speed[car.gear & 7u]);
    if (moving_rule) {
        // One is stored first because stepless_ratio leaves the ratio untouched for any other
        // gearbox.
        car.later.ratio = c::kOne;
        stepless_ratio(car.p.d, omega, car.later.ratio, later_constants);
    }
    car.omega = omega;
    // A speed below idle is raised to idle and is then not compared with the rev limit.
    if (omega < idle) {
        car.omega = idle;
    } else {
        const F cap = car.p.e.rev_limit == 0 ? F{} : ee::mul(ee::from_int(car.p.e.rev_limit), rpm_unit(later_constants));
        if (cap < omega) car.omega = cap;
    }
    // Turns a second times sixty: an omega of 314.16 gives about 3000 rpm. The turbo state below
    // uses this rpm, so it must come first.
    const F turns = ee::div(ee::mul(car.omega, c::kSixty), two_pi(later_constants));
    car.rpm = static_cast<std::int16_t>(ee::to_int(turns));

    // The lag speeds are set to the present rpm and boost gets that rpm for both arguments, so the
    // turbo starts settled at this engine speed instead of building up from rest. The second stage
    // is set only when it has a positive peak.
    if (!ee::is_zero(car.p.e.boost_max)) {
        if (car.p.e.turbo_peak[1] > F{}) car.turbo_lag[1] = car.rpm;
        car.turbo_lag[0] = car.rpm;
        car.intake = boost(car.p.e, car.rpm, car.rpm);
        car.turbo_pitch = static_cast<std::uint16_t>(car.rpm);
        car.blowoff = F{};
        car.turbo_load_prev = c::kOne;
        car.turbo_load = c::kOne;
        car.blowoff_state = 0;
    }
    if (moving_rule && car.ai.mode == 0) {
        car.throttle = c::kOne;
        car.throttle_pedal = c::kOne;
    }
    car.clutch = 1;
    car.clutch_req = c::kOne;
    car.speed = v;
    car.lat_speed = F{};
    // Rim and hub get the same speed, so the wheels start without slip.
    for (Wheel& w : car.w) {
        w.rim_speed = v;
        w.hub_vx = v;
    }
    // With unequal set, from release 3 both axle speeds use the driven axle's tyre radius;
    // otherwise each axle uses its own.
    if (car.p.d.unequal != 0 && moving_rule) {
        const F inv = car.p.inv_tire_radius[car.p.d.driven_axle & 1u];
        car.axle_speed[0] = ee::mul(v, inv);
        car.axle_speed[1] = ee::mul(v, inv);
    } else {
        car.axle_speed[0] = ee::mul(v, car.p.inv_tire_radius[0]);
        car.axle_speed[1] = ee::mul(v, car.p.inv_tire_radius[1]);
    }
}

void tyres_start(Car& car, const WearParams& wear) {
    for (Wheel& w : car.w) {
        w.wear_byte = 0;
        w.wear_level = 0;
        w.wear = F{};
        w.wear_grip = c::kOne;
        w.brake_heat = F{};
        // A zero wear scale means wear is off, and the fresh values above stand.
        if (!ee::is_zero(wear.wear_scale)) {
            // Only a negative start wear counts as worn. Zero is ruled out separately because a
            // negative zero also has its sign bit set.
            const bool worn = !ee::is_zero(wear.start_wear) && (wear.start_wear.bits >> 31) != 0;
            // As a signed byte 193 is stored as -63.
            w.wear_level = static_cast<std::int8_t>(worn ? 193 : 0);
            w.wear = wear.start_wear;
            w.wear_grip = ee::sub(c::kOne, wear.start_grip_loss);
        }
    }
}

// The yaw gain, brake factor, speed scale and speed offset are changed from their current values,
// so a second call would compound them. Only the throttle scale is replaced outright.
void event_overrides(Car& car, const RaceConfig& config, int drive_mode, int drive_class) {
    const auto k = static_cast<std::size_t>(drive_class & 3);
    const auto or_hundred = [](std::uint8_t b) { return b == 0 ? 100 : static_cast<int>(b); };
    int t = or_hundred(config[12 + k]);
    int b = or_hundred(config[16 + k]);
    int s = or_hundred(config[20 + k]);
    const int spread_rule = release(car, Rule::drivers_spread);
    // The offset is a signed byte, and above release 5 the configured value is ignored.
    int o = spread_rule > 5 ? 0 : static_cast<std::int8_t>(config[24 + k]);
    // The spread depends on the index alone, so it repeats exactly from race to race. Car 0 is
    // unchanged; car 1 gets a yaw gain of 1.03, 4 off the offset, 4 off the speed and 7 off the
    // brake figure.
    if ((drive_mode == 2 || spread_rule >= 3) && car.control == 2) {
        const int i = car.index;
        static constexpr std::array<int, 3> kYaw{97, 100, 103};
        const int f = kYaw[static_cast<std::size_t>((i + 1) % 3)];
        car.ai.yaw_gain = ee::mul(car.ai.yaw_gain, ee::mul(ee::from_int(f), c::kHundredth));
        o = o - 2 * ((7 * i) % 5);
        s = s - 4 * (i & 1);
        b = b - 7 * (i % 3);
    }
    if (t < 100) car.ai.throttle_scale = ee::mul(ee::from_int(t), c::kHundredth);
    // The brake figure divides: 93 multiplies the factor by 100/93, about 1.075.
    if (b != 100) car.ai.brake_factor = ee::mul(car.ai.brake_factor, ee::div(c::kHundred, ee::from_int(b)));
    if (s != 100) car.ai.speed_scale = ee::mul(car.ai.speed_scale, ee::mul(ee::from_int(s), c::kHundredth));
    if (o != 0)
        car.ai.speed_offset =
            ee::add(car.ai.speed_offset, ee::mul(ee::from_int(o), release_constants(car.emulation).per_3_6));
}

// The raising speed lies above the lowering speed, and between them the request keeps its last
// value, so the wing does not flutter at a steady speed.
void wing_step(Car& car) {
    const int r = release(car, Rule::special2_wing);
    const F v = car.speed;
    const F dt = car.dt;
    const std::uint8_t special = car.p.special;
    if (r == 3 || r == 4) {
        if (special != 2) return;
        if (wing_up(car) != 0) {
            if (v <= F{0x41855555u}) set_wing_up(car, 0);
        } else if (v > F{0x41B1C71Cu}) {
            set_wing_up(car, 1);
        }
        // At half a unit a second the full travel from 0 to 1 takes two seconds.
        const F step = ee::mul(dt, c::kHalf);
        if (wing_up(car) == 1) {
            set_wing(car, ee::min(ee::add(wing(car), step), c::kOne));
        } else {
            F w = ee::sub(wing(car), step);
            if (w < F{}) w = F{};
            set_wing(car, w);
        }
        return;
    }
    const auto& table = r == 5 ? kWing5 : kWingOther;
    const auto at = [&table](int i) { return F{table[static_cast<std::size_t>(i)]}; };
    F target{};
    F rate = c::kHalf;
    if (special == 2 || special == 8 || special == 10) {
        const int pair = special == 2 ? 0 : special == 8 ? 2 : 4;
        if (wing_up(car) != 0) {
            if (v < at(pair)) {
                set_wing_up(car, 0);
                target = F{};
            } else {
                // Only a request of exactly 1 raises the wing; another nonzero value lowers it,
                // yet is still cleared only below the lower speed.
                target = wing_up(car) == 1 ? c::kOne : F{};
            }
        } else if (v >= at(pair + 1)) {
            set_wing_up(car, 1);
            target = c::kOne;
        }
    } else if (special == 9) {
        // Car 9 uses no request: its wing follows speed, standing at 0.5 halfway through the band,
        // and moves four times as fast as the others.
        rate = c::kTwo;
        if (v <= at(6))
            target = F{};
        else if (v >= at(7))
            target = c::kOne;
        else
            target = ee::div(ee::sub(v, at(6)), at(8));
    } else {
        return;
    }
    const F step = ee::mul(rate, dt);
    const F w = wing(car);
    // Limiting each step to the target stops the wing from overshooting and then swinging about
    // it.
    if (w < target)
        set_wing(car, ee::min(ee::add(w, step), target));
    else if (w > target)
        set_wing(car, ee::max(ee::sub(w, step), target));
}

// Cars beyond the 32nd keep their old rank and get no place in the order.
void rank_reset(std::span<Car> cars, std::array<std::int32_t, 32>& order) {
    order.fill(-1);
    const std::size_t n = std::min<std::size_t>(cars.size(), order.size());
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = static_cast<std::int32_t>(i);
        cars[i].rank = static_cast<std::int8_t>(i + 1);
    }
}

} // namespace torv::sim::exact

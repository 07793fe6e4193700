/*
 * Runs one car's driving aids for one step. The entry point first turns yaw, grip and slip angles
 * into two smoothed indicators, then runs the traction and brake pass with settings chosen by who
 * controls the car. After that it gathers the speed limits in force into one figure and caps the
 * throttle with a hold value, and may raise the throttle again in a corner. The order matters: the
 * later steps overwrite `car.throttle`, and the statuses are copied to the car only once the
 * branches have settled them.
 */
#include "game/sim/rules/aids.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/sim/rules/tire.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
constexpr F kOneHalf{0x3FC00000u};
constexpr F kSpring{0x43FA0000u};       // 500
using torv::ee::constants::kTwenty;
constexpr F kDamp = kTwenty; // 20
using torv::ee::constants::kTenth;
using torv::ee::constants::kKmh;
constexpr F kHalfKmh{0x3E0E38E3u};      // 0.13888888
constexpr F kFiveKmh{0x3FB1C71Bu};      // 1.3888887
constexpr F kUndersteerFloor{0x3E4CCCCCu}; // 0.19999999
constexpr F kComputerSpeed{0x40DE38E1u};   // 6.9444432: 25 km/h
constexpr F kSpeedFactor{0x3C9374BDu};     // 0.018000001
using torv::ee::constants::kDegree;
constexpr F kQuarterTurn{0x3FC90FD9u};     // 1.5707961
constexpr F kFloorOffset{0x3E199999u};     // 0.14999999

const Aids kNone{};

F absval(F a) { return F{a.bits & 0x7FFFFFFFu}; }
F degrees(std::uint8_t b) { return b != 0 ? mul(from_int(b), kDegree) : F{}; }

// The indicator's spring filter, or the target itself.
void follow(bool filtered, F target, F& value, F& rate, F dt) {
    if (!filtered) {
        value = target;
        return;
    }
    // The rate is updated first and the value then moves with the new rate. From rest with target
    // 1 and dt 1/60, the rate becomes 500 / 60 = 8.33 and the value 0.139. The unfiltered path
    // above leaves the rate as it was.
    rate = add(rate, mul(sub(mul(sub(target, value), kSpring), mul(rate, kDamp)), dt));
    value = add(value, mul(rate, dt));
}

void pass(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
          const AidTables& tables, const AidRace& race, const Aids& settings, bool stability) {
    tcs(car, aid, tire, drive, layout, tables, settings);
    brakes(car, aid, tire, layout, tables, race, settings, stability);
}

} // namespace

void own_aids(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
              const AidTables& tables, const AidRace& race) {
    // Copied because `pass` takes `aid` as a mutable reference: a reference to `aid.aids` would
    // follow any write made to the record midway.
    const Aids own = aid.aids;
    // The stability argument is true only while the handbrake is within 0.1 of zero on either
    // side.
    pass(car, aid, tire, drive, layout, tables, race, own, absval(car.handbrake) < kTenth);
}

void driver_aids(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
                 const AidTables& tables, const AidRace& race, const Aids& settings) {
    pass(car, aid, tire, drive, layout, tables, race, settings, car.clutch != 2);
}

// Both targets start at zero, so a car that stands or rolls backwards lets the filters settle back
// to zero instead of freezing the last reading.
void indicators(Car& car, AidExtra& aid, const TireExtra& tire, const WheelLayout& layout, const AidTables& tables) {
    F u, o;
    if (car.speed > F{}) {
        const int wheels = layout.wheel_count();
        F grip;
        for (int i = 0; i < wheels; ++i) {
            const F g = tire_record(tire, layout, i, car.w[i].surface).grip;
            grip = i == 0 ? g : add(grip, g);
        }

        // Steering against the present rotation is not understeer, so opposite signs leave `u` at
        // zero.
        if (!(mul(car.steer_cmd, car.yaw_rate) < F{})) {
            // The yaw rate the steering angle would give without slip. At speed 20, sine 0.1 and
            // wheelbase 2.5 it is 0.8; an actual rate of 0.4 then gives u = 1 - 0.4 / 0.8 = 0.5.
            const F q = div(mul(car.speed, torv::ee::sin(absval(car.steer_cmd))), car.p.wheelbase);
            if (q > F{} && div(absval(car.a_y), grip) > kUndersteerFloor) {
                F r = car.yaw_rate;
                F j = car.yaw_accel;
                // Mirrors a negative-steer turn onto the positive side, so one comparison serves
                // both directions.
                if (car.steer_cmd < F{}) {
                    r = -r;
                    j = -j;
                }
                // Yaw that is still building counts half its acceleration in advance, which lowers
                // the reading while the car is turning in.
                if (mul(j, r) > F{}) r = add(r, mul(j, kHalf));
                if (r < q) u = sub(kOne, div(r, q));
            }
        }

        const F g = torv::ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed)));
        if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
            if (g > kComputerSpeed) {
                const F y = mul(g, car.yaw_rate);
                if (mul(y, car.a_y) < F{}) {
                    // Here oversteer is the part of speed × yaw rate that the lateral acceleration
                    // does not account for, doubled and divided by the grip sum. With 12 against 9
                    // and a grip sum of 12 it is 6 / 12 = 0.5. This branch applies no cap or table
                    // scale.
                    const F d = sub(absval(y), absval(car.a_y));
                    if (!(d < F{})) o = div(add(d, d), grip);
                }
            }
        } else {
            if (aid.indicators_on != 0 && tables.understeer_scaled != 0) u = mul(u, tables.understeer_scale);
            if (u > kOne) u = kOne;
            F a;
            for (int i = 0; i < wheels; ++i) {
                // Only wheels with a negative end mark count. `a` starts at zero, so slip angles
                // of the other sign never register.
                if (layout.wheel_end_mark(i) >= 0) continue;
                const F v = -car.t[i].slip_angle;
                if (v > a) a = v;
            }
            // Speed slides both the threshold and the gain between their low and high figures,
            // reaching the high ones at about 55.6 m/s.
            F f = mul(g, kSpeedFactor);
            if (f > kOne) f = kOne;
            const F t0 = degrees(tables.oversteer_angle_low);
            const F t1 = degrees(tables.oversteer_angle_high);
            const F theta = add(mul(f, sub(t1, t0)), t0);
            if (!(a < theta)) {
                const F k0 = mul(from_int(tables.oversteer_gain_low), kTenth);
                const F k1 = mul(from_int(tables.oversteer_gain_high), kTenth);
                const F k = add(mul(f, sub(k1, k0)), k0);
                // Zero at the threshold and equal to the gain at a quarter turn. Halfway between
                // angles 10 and 20 and gains 1 and 3, theta is 15 degrees and k is 2, so a slip of
                // 30 degrees gives 2 × 15 / 75 = 0.4.
                o = div(mul(k, sub(a, theta)), sub(kQuarterTurn, theta));
                if (aid.indicators_on != 0 && tables.oversteer_scaled != 0) o = mul(o, tables.oversteer_scale);
                if (o > kOne) o = kOne;
            }
        }
    }
    follow(tables.understeer_filtered != 0, u, aid.indicator_a, aid.indicator_a_rate, car.dt);
    follow(tables.oversteer_filtered != 0, o, aid.indicator_b, aid.indicator_b_rate, car.dt);
}

F hold_throttle(const Car& car, const AidExtra& aid, const DriveExtra& drive, F target_speed) {
    const F t = add(target_speed, kHalfKmh);
    const F whole = add(car.torque_wot, car.torque_friction);
    // Without positive net torque no balance exists; full throttle is returned, which as a cap
    // limits nothing.
    if (whole <= F{}) return kOne;
    const F s = car.gear == 0 ? -car.speed : car.speed;
    const F p = div(sub(s, t), kFiveKmh);
    const F r = car.gear < 10 ? drive.d.gear_speed[car.gear] : F{};
    // The first part is the throttle that balances the load and friction; `p` corrects it by one
    // whole unit per 5 km/h of error. Running 2.5 km/h above `t` takes 0.5 off the throttle.
    const F h = sub(div(add(aid.hold_term, mul(car.torque_friction, r)), mul(whole, r)), p);
    if (h > kOne) return kOne;
    if (h < F{}) return F{};
    return h;
}

int start_pace(const Car& car, const AidRace& race, std::uint32_t& speed) {
    // `speed` is left untouched on this path, so the caller must initialise it.
    if (car.laps > 0 || car.driver_kind != 1 || race.pace_speed == 0) return 0;
    speed = race.pace_speed;
    const F g = mul(from_int(3 * race.pace_speed), kKmh);
    // The pace holds while the remainder exceeds three times the pace speed in m/s: for 60 km/h,
    // while more than 50 is left.
    if (g < sub(race.pace_until, car.f3e4)) return 1;
    speed = 0;
    return 2;
}

void aids(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
          const AidTables& tables, const AidRace& race, const Aids* driver) {
    indicators(car, aid, tire, layout, tables);
    aid.ascc_active = 0;
    aid.tcs_state = 0;
    const Aids& d = driver ? *driver : kNone;
    // Other `control` values, such as 3, match none of these branches and keep both statuses at
    // zero.
    if (car.control == 1 || car.control == 2) {
        driver_aids(car, aid, tire, drive, layout, tables, race, d);
        aid.ascc_active = 0;
        aid.tcs_state = 0;
    } else if (car.control == 0 && car.driver_kind != 0 && car.hold == 0) {
        driver_aids(car, aid, tire, drive, layout, tables, race, d);
        // The pass ran with the driver's settings, but both statuses are then rewritten from the
        // car's own `aid.aids`.
        aid.tcs_state = block_tcs_on(aid.aids) ? 1 : 0;
        aid.ascc_active = block_ascc_on(aid.aids, tables) ? 1 : 0;
    } else if (car.control == 0) {
        own_aids(car, aid, tire, drive, layout, tables, race);
    }

    std::uint32_t limit = race.speed_limit[car.control == 2 ? 1 : 0];
    // The count is read before it is lowered, so a count of 1 still limits this step.
    const std::uint16_t ticks = aid.penalty_steps;
    if (aid.penalty_steps != 0) --aid.penalty_steps;
    // A limit of 0 means none, so it has to be tested apart from the comparison; otherwise the
    // lower figure wins.
    if (ticks != 0 && (limit == 0 || limit > race.penalty_limit)) limit = race.penalty_limit;
    if (aid.capacity_copy > F{} && aid.amount_copy <= F{} && (limit == 0 || limit > race.empty_limit))
        limit = race.empty_limit;
    // Replaces whatever was chosen above, even a lower limit. An active start pace in turn
    // replaces this.
    if (aid.aid_mode != 0) limit = 10;
    std::uint32_t pace = 0;
    if (start_pace(car, race, pace) == 1) limit = pace;
    if (limit != 0) {
        const F h = hold_throttle(car, aid, drive, mul(from_int(static_cast<std::int32_t>(limit)), kKmh));
        // A limit can only lower the throttle, never add to it.
        if (h < car.throttle) car.throttle = h;
    }

    if ((aid.aid_flags & 2) != 0 && (car.control == 0 || car.control == 3) && car.driver_kind == 0) {
        // The floor fades in with lateral g: zero up to about 0.32, 0.39 at 0.6 and full from
        // about 0.88.
        F c = sub(mul(mul(car.lat_g, car.lat_g), kOneHalf), kFloorOffset);
        if (c < F{}) c = F{};
        if (c > kOne) c = kOne;
        const F h = mul(hold_throttle(car, aid, drive, car.speed), c);
        // The test reads the pedal, not the throttle, so this may replace the value the limit hold
        // has just set.
        if (car.throttle_pedal < h) car.throttle = h;
    }

    car.understeer = aid.indicator_a;
    car.oversteer = aid.indicator_b;
    car.ascc_status = aid.ascc_active;
    car.tcs_status = aid.tcs_state;
}

} // namespace kelv::sim::rules

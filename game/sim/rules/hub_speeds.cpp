/*
 * Works out how the hubs move and keeps the car's per-step speed records. The two hub offset
 * functions place the hubs from the body axes. speeds projects the velocity onto the ground axes,
 * which must be ready by then, updates distances, wear and filtered values, and finishes with
 * free_wheels, which needs the new hub speeds. speed_ramp reads those hub speeds as well, while
 * wheel_spin integrates the rim speeds and prepares the drawn pose. Results stay in the Car
 * record, apart from the race distance, shown speed and filter state in SpeedExtra and the
 * caller's view array.
 */
#include "game/sim/rules/hub_speeds.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/sim/rules/condition_table.h"
#include "game/program/program.h"
#include "game/sim/rules/wear.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

using torv::ee::constants::kZero;
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kTwoPi;
constexpr F kTwoPiBelow{0x40C90FD9u};
constexpr F kRestSpeed{0x3E8E38E2u};
constexpr F kRampScale{0x3CA3D70Bu};
using torv::ee::constants::kThousand;
constexpr F kShortWrap{0x4AF42400u};
constexpr F kLongWrap{0x4C989680u};
using torv::ee::constants::kThree;
constexpr F kShownRate{0x42DE38E2u};
constexpr F kTwoHundred{0x43480000u};
using torv::ee::constants::kTwenty;
using torv::ee::constants::kStep;
constexpr std::uint32_t kOdometerTop = 1600000000u;
constexpr std::uint8_t kNoPartner = 127;

constexpr F abs_of(F v) { return F{v.bits & 0x7FFFFFFFu}; }

int side_of(const WheelLayout& layout, int i) {
    const std::uint8_t s = layout.wheel_side(i);
    // Side 1 lies along +lat and side 0 along −lat; another value means no sideways arm, as for a
    // centre wheel.
    return s == 1 ? 1 : s == 0 ? -1 : 0;
}

int mark_of(const WheelLayout& layout, int i) {
    const std::int8_t m = layout.wheel_end_mark(i);
    return m > 0 ? 1 : m < 0 ? -1 : 0;
}

F end_distance(const Car& car, int e) { return e == 0 ? car.p.dist_front : car.p.dist_rear; }

} // namespace

SpeedTables speed_tables(const Program& program, std::uint8_t course_kind) {
    const std::uint32_t k = course_kind < 3 ? course_kind : 0;
    SpeedTables t;
    const ConditionTable c = condition_table(program);
    t.condition = {c.engine_break_in, c.engine_break_in_loss, c.engine_wear_start,
                   c.engine_wear_end, c.engine_wear_loss,     c.oil_fresh,
                   c.oil_effect,      c.oil_wear_start,       c.oil_wear_end};
    // The cap is a signed 16-bit count of thousands, low byte first: bytes 0x2C, 0x01 make 300, so
    // 300000.
    const auto v = static_cast<std::int16_t>(program.b(0x620AF6) | (program.b(0x620AF7) << 8));
    t.wear_distance_cap = v == 0 ? kZero : mul(from_int(v), kThousand);
    t.lean_on = program.u32(0x620788);
    t.roll_on = program.u32(0x620784);
    t.lean_angle = F{program.u32(0x6205F8 + 120 * k)};
    t.lean_offset = F{program.u32(0x6205FC + 120 * k)};
    t.pose_lift = F{program.u32(0x6205D8 + 120 * k)};
    t.throttle_follow = F{program.u32(0x62075C)};
    t.brake_follow = F{program.u32(0x620760)};
    // Set for the full Japanese game alone; it also stops the race distance in speeds.
    t.short_wrap = program.release == Release::japan && program.full_game ? 1 : 0;
    return t;
}

void hub_offsets_xy(Car& car, const WheelLayout& layout) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& hub = car.w[i].hub;
        // The lever byte picks the end for both half track and axle distance, while tyre radii go
        // by the axle byte, so the two can differ for a wheel.
        const int e = layout.wheel_lever(i) & 1;
        const int s = side_of(layout, i);
        const F x = mul(car.p.half_track[e], car.lat.x);
        const F y = mul(car.p.half_track[e], car.lat.y);
        hub.x = s > 0 ? x : s < 0 ? -x : kZero;
        hub.y = s > 0 ? y : s < 0 ? -y : kZero;
        const F d = end_distance(car, e);
        const F a = mul(d, car.fwd.x);
        const F c = mul(d, car.fwd.y);
        const int m = mark_of(layout, i);
        if (m > 0) {
            hub.x = add(hub.x, a);
            hub.y = add(hub.y, c);
        } else if (m < 0) {
            hub.x = sub(hub.x, a);
            hub.y = sub(hub.y, c);
        }
    }
}

void hub_offsets_z(Car& car, const WheelLayout& layout) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& hub = car.w[i].hub;
        const int e = layout.wheel_lever(i) & 1;
        const int s = side_of(layout, i);
        const F z = mul(car.lat.z, car.p.half_track[e]);
        // Same arms as in the horizontal pass, so both passes must use the same axes for the three
        // parts to describe one hub.
        hub.z = s > 0 ? z : s < 0 ? -z : kZero;
        const F c = mul(car.fwd.z, end_distance(car, e));
        const int m = mark_of(layout, i);
        if (m > 0) hub.z = add(hub.z, c);
        else if (m < 0) hub.z = sub(hub.z, c);
    }
}

void hub_velocities(Car& car, const WheelLayout& layout, const SpeedTables& tables, F lean_gain) {
    // The ground axes are used rather than the body's, so body pitch and roll over the road don't
    // leak into the speeds.
    F f = add(kZero, mul(car.ground_fwd.x, car.vel.x));
    F l = add(kZero, mul(car.ground_lat.x, car.vel.x));
    f = add(f, mul(car.ground_fwd.y, car.vel.y));
    l = add(l, mul(car.ground_lat.y, car.vel.y));
    f = add(f, mul(car.ground_fwd.z, car.vel.z));
    l = add(l, mul(car.ground_lat.z, car.vel.z));
    car.speed = f;
    car.lat_speed = l;
    const F r = car.yaw_rate;
    const bool lean = layout.kind() == 1 && tables.lean_on != 0;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        const int e = layout.wheel_lever(i) & 1;
        const F d = end_distance(car, e);
        const int m = mark_of(layout, i);
        // Positive yaw swings the nose toward −lat and the tail toward +lat: an arm of 1.5 at yaw
        // rate 0.2 gives −0.3 ahead and +0.3 behind.
        F h = m > 0 ? mul(-d, r) : m < 0 ? mul(d, r) : kZero;
        if (lean) {
            const F t = mul(car.p.tire_radius[layout.wheel_axle(i) & 1], torv::ee::tan(tables.lean_angle));
            const F u = div(tables.lean_offset, torv::ee::cos(tables.lean_angle));
            const F q = mul(lean_gain, sub(t, u));
            h = add(h, mul(q, torv::ee::cos(car.roll)));
        }
        if (tables.roll_on != 0) h = sub(h, mul(mul(car.roll_rate, car.p.ride_height[e]), car.up.z));
        w.hub_vy = add(car.lat_speed, h);
        const int s = side_of(layout, i);
        // The same yaw speeds up hubs on the +lat side and slows those on the −lat side.
        const F b = s > 0 ? mul(car.p.half_track[e], r) : s < 0 ? mul(-car.p.half_track[e], r) : kZero;
        w.hub_vx = add(car.speed, b);
    }
}

void free_wheels(Car& car, const WheelLayout& layout) {
    // Near rest on the handbrake this layout keeps its previous rim and axle speeds.
    if (car.p.d.layout == 3 && !is_zero(car.handbrake) && abs_of(car.speed) <= kRestSpeed) return;
    std::array<bool, 4> marked{};
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        // A wheel with flags set keeps the rim speed it already has; overwriting it would lose its
        // slip.
        if (w.flags != 0) continue;
        // The hub velocity along the steered wheel's own rolling direction; at zero steer this is
        // hub_vx.
        w.rim_speed = sub(mul(torv::ee::cos(w.steer), w.hub_vx), mul(torv::ee::sin(w.steer), w.hub_vy));
        marked[layout.wheel_lever(i) & 3] = true;
    }
    for (int a = 0; a < 2 && a < layout.axles(); ++a) {
        // No differential: the drive does not reach that end.
        if (!marked[a] && car.p.d.diff_type[layout.axle_end(a) & 1] != 0) continue;
        const int c = layout.axle_first(a) & 3;
        const std::uint8_t partner = layout.wheel_partner(c);
        // A wheel without a partner is paired with itself, and the mean below then returns its own
        // speed.
        const int o = (partner == kNoPartner ? c : partner) & 3;
        F v = add(car.w[c].rim_speed, car.w[o].rim_speed);
        if (!is_zero(v)) v = mul(v, kHalf);
        // With unequal set, both axles divide by the driven axle's tyre radius instead of their
        // own.
        const int n = car.p.d.unequal != 0 ? car.p.d.driven_axle & 1 : layout.axle_end(a) & 1;
        car.axle_speed[a] = mul(car.p.inv_tire_radius[n], v);
    }
}

void speeds(Car& car, SpeedExtra& extra, const WheelLayout& layout, const SpeedTables& tables, F lean_gain) {
    // Has to run first, as everything below reads the new car.speed.
    hub_velocities(car, layout, tables, lean_gain);
    car.speed_abs = car.speed;
    // Reversing adds nothing to the odometer or the distances, though the wear counters further
    // down use the absolute speed.
    if (!(car.speed < kZero)) {
        const F d = mul(car.speed, car.dt);
        // The odometer counts whole units and the carry keeps the fraction, so short steps aren't
        // lost: carry 0.7 plus 0.5 adds 1 and leaves 0.2.
        const F t = add(car.odo_carry, d);
        if (t <= kZero) {
            car.odo_carry = kZero;
        } else {
            const std::int32_t n = torv::ee::to_int(t);
            const std::uint64_t sum = std::uint64_t{car.odometer.bits} + static_cast<std::uint32_t>(n);
            // The 64-bit sum can't overflow, and at the top the odometer sticks instead of
            // wrapping.
            if (sum > kOdometerTop - 1) {
                car.odometer = F{kOdometerTop};
                car.odo_carry = kZero;
            } else {
                car.odometer = F{static_cast<std::uint32_t>(sum)};
                car.odo_carry = sub(t, from_int(n));
            }
        }
        car.dist_total = add(car.dist_total, d);
        const F wrap = tables.short_wrap != 0 ? kShortWrap : kLongWrap;
        if (car.dist_total >= wrap) car.dist_total = sub(car.dist_total, wrap);
        if (car.control == 1 && (tables.short_wrap & 1) == 0) {
            F& run = extra.race_distance();
            run = add(run, d);
            if (run > kZero && run >= kLongWrap) run = sub(run, kLongWrap);
        }
    }
    car.speed_abs = abs_of(car.speed_abs);
    if (wear_off(car) == 0) {
        const F d2 = mul(car.speed_abs, car.dt);
        car.engine_wear = torv::ee::min(add(car.engine_wear, d2), tables.condition[3]);
        const F o = car.oil;
        car.oil = add(o, d2);
        // An oil counter that climbs from below zero to zero or more restarts at minus three times
        // entry 5, and is then capped by entry 7.
        if (o < kZero && !(car.oil < kZero)) car.oil = -mul(tables.condition[5], kThree);
        car.oil = torv::ee::min(car.oil, tables.condition[7]);
        car.x408[0] = torv::ee::min(add(car.x408[0], d2), tables.wear_distance_cap);
    }
    // The top speed freezes once the car has finished.
    if (car.finished == 0 && car.speed_abs > car.max_speed) car.max_speed = car.speed_abs;
    // The shown speed moves toward the real one by at most about 111.1 a second and stops on it,
    // so it can't overshoot.
    const F k = mul(car.dt, kShownRate);
    F& shown = extra.shown();
    if (shown < car.speed_abs) {
        shown = add(shown, k);
        if (shown > car.speed_abs) shown = car.speed_abs;
    } else {
        shown = sub(shown, k);
        if (shown < car.speed_abs) shown = car.speed_abs;
    }
    F& rate = extra.accel_rate();
    F& accel = extra.accel();
    // A damped spring (stiffness 200, damping 20) pulls accel toward a_x. It steps by kStep, not
    // car.dt, and accel must use the freshly updated rate; the old rate would weaken the damping.
    rate = add(rate, mul(sub(mul(sub(car.a_x, accel), kTwoHundred), mul(rate, kTwenty)), kStep));
    accel = add(accel, mul(rate, kStep));
    // Comes last because it turns the hub speeds found above into rim and axle speeds.
    free_wheels(car, layout);
}

void speed_ramp(Car& car, const WheelLayout& layout) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        const F v = torv::ee::sqrt(add(mul(w.hub_vx, w.hub_vx), mul(w.hub_vy, w.hub_vy)));
        // The ramp rises with hub speed in any direction and is full at about 50; a hub speed of
        // 25 gives 0.5.
        const F r = mul(v, kRampScale);
        w.speed_ramp = r > kOne ? kOne : r;
    }
}

void wheel_spin(Car& car, std::array<F, 4>& view, const WheelLayout& layout, F pose_lift, std::uint8_t kind,
                F lean_input, F throttle_follow, F brake_follow) {
    // The previous heading shifts by the same turn, so the difference between the two stays a
    // small step. One call takes off one turn at most.
    if (car.heading > kTwoPiBelow) {
        car.heading = sub(car.heading, kTwoPi);
        car.prev.heading = sub(car.prev.heading, kTwoPi);
    } else if (car.heading <= -kTwoPi) {
        car.heading = add(car.heading, kTwoPi);
        car.prev.heading = add(car.prev.heading, kTwoPi);
    }
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& wh = car.w[i];
        F& prev = car.prev.spin[i];
        // During a race hold the wheels keep their angle, though the wrap below still runs.
        const F a = car.race_hold != 0
                        ? kZero
                        : mul(mul(wh.rim_speed, car.p.inv_tire_radius[layout.wheel_axle(i) & 1]), car.dt);
        F w = add(wh.spin, a);
        // Stops where a step leaves w as it is (from 2^27 on), where the plain loop never ends.
        while (w >= kTwoPi) {
            const F next = sub(w, kTwoPi);
            if (next.bits == w.bits) break;
            w = next;
            prev = sub(prev, kTwoPi);
        }
        while (w <= -kTwoPi) {
            const F next = add(w, kTwoPi);
            if (next.bits == w.bits) break;
            w = next;
            prev = add(prev, kTwoPi);
        }
        wh.spin = w;
    }
    // The old drawn values must be saved before the new ones overwrite them.
    car.draw_pos_prev = car.draw_pos;
    car.draw_ground_prev = car.draw_ground;
    car.prev.steer_view = car.steer_view;
    const F l = car.p.x54;
    car.draw_pos.x = sub(car.pos.x, mul(l, car.fwd.x));
    car.draw_pos.h = sub(car.pos.z, mul(l, car.fwd.z));
    car.draw_pos.z = -sub(car.pos.y, mul(l, car.fwd.y));
    if (kind == 6 || layout.kind() == 1) {
        const F t = sub(sub(car.p.tire_radius[1], pose_lift), car.p.cog_height);
        car.draw_pos.x = add(car.draw_pos.x, mul(t, car.up.x));
        car.draw_pos.h = add(car.draw_pos.h, mul(t, car.up.z));
        car.draw_pos.z = add(car.draw_pos.z, mul(t, car.up.y));
    }
    car.draw_ground.x = sub(car.ground_pos.x, mul(l, car.ground_fwd.x));
    car.draw_ground.h = sub(car.ground_pos.z, mul(l, car.ground_fwd.z));
    car.draw_ground.z = -sub(car.ground_pos.y, mul(l, car.ground_fwd.y));
    const F v = layout.kind() == 1 ? lean_input : div(car.steer_cmd, car.p.max_lock);
    // Maps −1..1 to 1..0 with 0.5 as centre: an input of 0.5 gives 0.25.
    F s = sub(kHalf, mul(v, kHalf));
    if (s < kZero) s = kZero;
    else if (s > kOne) s = kOne;
    car.steer_view = s;
    // Moves a fixed share of the gap per call, whatever dt is: a follow of 0.25 takes 0 toward 1
    // as 0.25, then 0.4375.
    view[2] = add(mul(car.throttle, throttle_follow), mul(view[2], sub(kOne, throttle_follow)));
    view[3] = add(mul(car.brake_pedal, brake_follow), mul(view[3], sub(kOne, brake_follow)));
}

} // namespace kelv::sim::rules

/*
 * Turns either the pad or the computer driver's decision into pedal, steering, clutch and gear
 * requests for one step. The computer path first gathers its wishes in car.ai: it resets them,
 * aims at a point on the planned line, chooses between driving forward, braking and reversing,
 * then adjusts the throttle for corners, traffic and tyre saturation. A later stage copies those
 * wishes to the car's controls, so nothing written to car.ai reaches the pedals before that. State
 * such as ai.state, ai.stop, the blend and the counters carries over between steps. Constants and
 * several branches depend on the emulated release.
 */
#include "engine/third_game_exact/driver_input.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/pad.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_exact/corner_speed.h"
#include "engine/third_game_exact/pad_controls.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_physics/gear_choice.h"

namespace torv::sim::exact {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;

using ee::constants::kFive;
using ee::constants::kHalf;
using ee::constants::kHundred;
using ee::constants::kMinusOne;
using ee::constants::kOne;
using ee::constants::kTen;
using ee::constants::kTwenty;
using ee::constants::kTwo;

namespace {

constexpr F kZero{};
constexpr F kMinusTwo{0xC0000000u};
constexpr F kForty{0x42200000u};
constexpr F kTwoHundred{0x43480000u};
constexpr F kTwoThousand{0x44FA0000u};
constexpr F kFiveThousand{0x459C4000u};
constexpr F kPointSixTwoFive{0x3F200000u};
constexpr F kMinusHalf{0xBF000000u};

// Works on the sign bit, so negating zero gives negative zero; is_zero and compare are used for
// tests rather than raw bits.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
bool lt(F a, F b) { return compare(a, b) < 0; }
bool le(F a, F b) { return compare(a, b) <= 0; }
bool gt(F a, F b) { return compare(a, b) > 0; }
bool ge(F a, F b) { return compare(a, b) >= 0; }

// The constants whose patterns follow rule 55.
struct Soft {
    // Speeds are in metres per second and angles in radians: kmh50 is about 13.89 and deg45 about
    // 0.785.
    F kmh1, kmh2, kmh3, kmh5, kmh10, kmh20, kmh30, kmh50;
    F deg10, deg20, deg30, deg40, deg45, deg50, deg60, deg80;
    // one_half is one and a half, not 0.5. It is the steering gain used when reversing.
    F one_half, thousandth2, fifth, two_fifths, kmh_quarter, deg3_per_s;
};

Soft soft(const Car& car) {
    // The two sets differ just in the last bits of each value. They matter because results must
    // match the chosen release bit for bit.
    const bool l = static_cast<int>(car.emulation.follows(Rule::soft_doubles)) > 5;
    auto p = [l](std::uint32_t early, std::uint32_t late) { return F{l ? late : early}; };
    return Soft{p(0x3E8E38E4u, 0x3E8E38E3u), p(0x3F0E38E4u, 0x3F0E38E3u), p(0x3F555556u, 0x3F555554u),
                p(0x3FB1C71Du, 0x3FB1C71Bu), p(0x4031C71Du, 0x4031C71Bu), p(0x40B1C71Du, 0x40B1C71Bu),
                p(0x41055556u, 0x41055554u), p(0x415E38E4u, 0x415E38E2u), p(0x3E32B8C2u, 0x3E32B8C1u),
                p(0x3EB2B8C2u, 0x3EB2B8C1u), p(0x3F060A92u, 0x3F060A90u), p(0x3F32B8C2u, 0x3F32B8C1u),
                p(0x3F490FDBu, 0x3F490FD9u), p(0x3F5F66F3u, 0x3F5F66F1u), p(0x3F860A92u, 0x3F860A90u),
                p(0x3FB2B8C2u, 0x3FB2B8C1u), p(0x3FC00001u, 0x3FBFFFFEu), p(0x3B03126Fu, 0x3B03126Eu),
                p(0x3E4CCCCDu, 0x3E4CCCCCu), p(0x3ECCCCCDu, 0x3ECCCCCCu), p(0x3D8E38E4u, 0x3D8E38E3u),
                p(0x3D567750u, 0x3D56774Eu)};
}

bool fifty(const Car& car) { return car.emulation.steps_per_second == 50; }

F clamp01(F x) {
    if (lt(x, kZero)) return kZero;
    if (gt(x, kOne)) return kOne;
    return x;
}

// The speed the stop zone sets while ai.stop is not 0; ai.stop may change.
F stop_approach(Car& car, const Soft& k, F x, AiPlan& plan) {
    const StopZone* zone = plan.stop_zone();
    // Waiting at the mark. The wait ends when there is no zone, or when an active zone lists the
    // car's current lap; the speed returned is still zero on that step.
    if (car.ai.stop == 2) {
        if (zone == nullptr || (zone->active == 1 && car.laps == zone->stops[car.index & 31u])) car.ai.stop = 0;
        return kZero;
    }
    if (car.ai.stop != 1) return kZero;
    // The car's own mark is used if the zone has one for it. Both index checks come before the
    // array read.
    const bool own = zone != nullptr && zone->active == 1 && car.index < zone->cars && car.index < kFlowCars;
    const F p = own ? zone->distance[car.index] : x;
    const F lap = plan.lap_length();
    const F half = mul(lap, kHalf);
    F e = sub(p, car.f3e4);
    if (gt(e, half))
        e = sub(e, lap);
    else if (lt(p, neg(half)))
        e = add(e, lap);
    const F g = torv::ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed)));
    // Short of the mark: brake while at 10 km/h or more, then creep at 10 km/h. If the car is
    // already that slow with 20 or more still to go, the stop is dropped.
    if (ge(e, kHalf)) {
        if (ge(g, k.kmh10)) return kZero;
        if (ge(e, kTwenty)) {
            car.ai.stop = 0;
            return kZero;
        }
        return k.kmh10;
    }
    // At the mark the car counts as stopped below 1 km/h, and state 2 begins.
    if (!ge(g, k.kmh1)) car.ai.stop = 2;
    return kZero;
}

// Step 13 of the decision: the speed of a forward-driving car.
void forward_speed(Car& car, const AiInputs& inputs, AiPlan& plan, const Soft& k, F x, F b) {
    Driver& ai = car.ai;
    ai.pit_limit = 0;
    // u is the speed for the present stretch, n the one to slow down to, and j the one used while
    // ai.state is 2.
    F u = ai.v_cur, n = ai.v_next, j;
    int m = ai.mode;
    if (ai.line == 3) {
        F t = car.f3e4;
        const F lap = plan.lap_length();
        // Positions in the first half of the lap are moved on by one lap, so they keep growing
        // over the start line: on a lap of 1000, 990 is followed by 1020 and not 20.
        if (lt(t, mul(lap, kHalf))) t = add(t, lap);
        if (lt(t, plan.stop_distance(1))) {
            j = u;
        } else if (lt(t, plan.stop_distance(2))) {
            // Only the speed to slow down to changes here, so a car in mode 0, 1 or 2 keeps its
            // pace until the next stretch, where the limit applies in full.
            n = add(ai.pit_speed, k.kmh2);
            j = u;
        } else if (lt(t, plan.stop_distance(plan.stop_count() - 3))) {
            u = n = j = add(ai.pit_speed, k.kmh2);
            ai.pit_limit = 1;
            m = 1;
        } else {
            j = u;
        }
    } else if (ai.line == 4) {
        ai.pit_limit = 1;
        m = 3;
        u = n = j = k.kmh20;
    } else {
        F z;
        if (release(car, Rule::ai_decision) >= 3 && ai.stop != 0) z = stop_approach(car, k, x, plan);
        // ai.stop is tested again because stop_approach may just have cleared it; the planned
        // speeds then stand.
        if (ai.stop != 0) u = n = z;
        j = k.kmh50;
    }
    if (ai.state == 2) {
        plan.speed_control(car, j, kMinusHalf);
        ai.arc_ticks = 0;
    } else {
        switch (m) {
        case 0:
            ai.throttle = kOne;
            ai.arc_ticks = 0;
            break;
        case 1:
        case 2:
            // The corner bonus is held back until the car has spent bonus_ticks steps in the arc,
            // and bit 0x10 of x535 blocks it.
            if ((car.x535 & 0x10u) == 0 && static_cast<std::int16_t>(ai.arc_ticks) >= ai.bonus_ticks)
                u = add(u, ai.corner_bonus);
            plan.speed_control(car, u, kMinusHalf);
            // Exactly full throttle is recorded as 4 or 3 by mode, anything else as 5. ai_traffic
            // reads these to refuse a move to one side.
            if (ai.status == 0) ai.status = static_cast<std::int8_t>(ai.throttle.bits == kOne.bits ? (m == 1 ? 4 : 3) : 5);
            ai.arc_ticks = static_cast<std::uint16_t>(ai.arc_ticks + 1);
            break;
        case 3:
            plan.speed_control(car, n, kMinusTwo);
            ai.arc_ticks = 0;
            break;
        case 4:
            plan.speed_control(car, n, kMinusOne);
            ai.arc_ticks = static_cast<std::uint16_t>(ai.arc_ticks + 1);
            break;
        default: break;
        }
        // At 50 steps a second this is 100 seconds. The cap also keeps the counter from reaching
        // the range where its signed 16-bit reading turns negative.
        const int cap = fifty(car) ? 5000 : 6000;
        if (static_cast<std::int16_t>(ai.arc_ticks) > cap) ai.arc_ticks = static_cast<std::uint16_t>(cap);
    }
    ai.throttle = mul(ai.throttle, b);
    // Traffic handling starts later for higher ranks: rank 3 waits until a third of the clock
    // passes 5300. It comes after the braking factor because it scales the throttle further.
    if (static_cast<int>(car.rank) * 100 + 5000 < static_cast<std::int32_t>(inputs.clock / 3u)) ai_traffic(car, plan);
}

} // namespace

std::uint8_t course_category(std::uint8_t code) { return code == 255 ? 0 : code; }

void ai_gear_hint_clear(Driver& driver) {
    driver.gear_hint = -1;
    driver.gear_braking = 0;
}

// Suggests the gear for the speed ahead, using the lower of the present and next speeds in mode 4.
// A car already below that speed gets no hint, which is -1.
void ai_gear_hint(Car& car) {
    ai_gear_hint_clear(car.ai);
    F hint = car.ai.v_next;
    if (car.ai.mode == 4 && lt(car.ai.v_cur, hint)) hint = car.ai.v_cur;
    if (lt(car.speed, hint)) return;
    if (car.ai.mode == 3 || car.ai.mode == 4) car.ai.gear_braking = 1;
    car.ai.gear_hint = static_cast<std::int8_t>(gear_for_speed(car, hint));
}

void ai_update(Car& car, AiPlan& plan) {
    plan.braking(car);
    ai_gear_hint(car);
}

void ai_begin(Car& car) {
    Driver& ai = car.ai;
    ai.steer = car.steer_cmd;
    ai.throttle = kZero;
    ai.brake = kZero;
    ai.reverse = 0;
    ai.xa9 = 0;
    ai.shift_lock = 0;
    if (gt(ai.blend, kZero)) {
        ai.blend = sub(ai.blend, car.dt);
        if (lt(ai.blend, kZero)) ai.blend = kZero;
    }
}

void ai_steer(Car& car, F steer) { slew(car.ai.steer, steer, mul(car.ai.steer_rate, car.dt)); }

void ai_park(Car& car) {
    ai_begin(car);
    ai_steer(car, kZero);
    car.ai.throttle = kZero;
    car.ai.brake = kZero;
}

// Brakes until the car moves slower than 0.25 km/h and turns slower than 3 degrees a second, then
// switches to driver_kind 8, which ai_step treats as parked. Kind 5 rolls out instead, its brake
// left at the zero from ai_begin.
void ai_stop(Car& car, F steer) {
    const Soft k = soft(car);
    ai_begin(car);
    ai_steer(car, steer);
    car.ai.throttle = kZero;
    const F v = torv::ee::sqrt(add(add(mul(car.vel.x, car.vel.x), mul(car.vel.y, car.vel.y)), mul(car.vel.z, car.vel.z)));
    const F w = torv::ee::sqrt(
        add(add(mul(car.yaw_rate, car.yaw_rate), mul(car.roll_rate, car.roll_rate)), mul(car.pitch_rate, car.pitch_rate)));
    if ((is_zero(v) || lt(v, k.kmh_quarter)) && (is_zero(w) || lt(w, k.deg3_per_s))) {
        car.ai.brake = kZero;
        car.driver_kind = 8;
    } else if (car.driver_kind != 5) {
        car.ai.brake = kOne;
    }
}

void ai_hold(Car& car, std::uint32_t ticks) {
    const Soft k = soft(car);
    Driver& ai = car.ai;
    const F r = torv::ee::from_int(car.rank);
    car.clutch_req = kZero;
    const int up = car.p.d.up_rpm;
    // Opening value for the first steps. At rank 5, with rpm 6400, up_rpm 6000 and a limit of
    // 8000, it is 0.625 - 0.01 - 2 * 0.05 = 0.515.
    if (ticks < (fifty(car) ? 11u : 13u)) {
        const F q = div(torv::ee::from_int(car.rpm - up), torv::ee::from_int(car.p.e.rev_limit));
        ai.throttle = clamp01(sub(sub(kPointSixTwoFive, mul(r, k.thousandth2)), add(q, q)));
        return;
    }
    bool rising;
    // Revs swing between two limits, with blip remembering the direction. For up_rpm 6400 they
    // rise to 6000, then fall until below 4800.
    if (car.blip != 0) {
        rising = car.rpm < (15 * up) >> 4;
        if (!rising) car.blip = 0;
    } else {
        rising = car.rpm < (3 * up) >> 2;
        if (rising) car.blip = 1;
    }
    if (rising) {
        // Throttle builds on the previous step's value, which survives because a held car never
        // reaches ai_begin. Rank 5 opens at 4 per second and closes at 8.
        ai.throttle = add(ai.throttle, mul(car.dt, sub(kFive, mul(r, k.fifth))));
        if (gt(ai.throttle, kOne)) ai.throttle = kOne;
    } else {
        ai.throttle = sub(ai.throttle, mul(car.dt, sub(kTen, mul(r, k.two_fifths))));
        if (lt(ai.throttle, kZero)) ai.throttle = kZero;
    }
}

void ai_step(Car& car, const AiInputs& inputs, AiPlan& plan) {
    car.handbrake = kZero;
    car.reverse_req = 0;
    car.shift_req = 0;
    // race_hold takes precedence over the car's own hold and supplies a different tick count.
    // Either one skips the whole driving decision.
    if (car.race_hold != 0 || car.hold != 0) {
        ai_hold(car, car.race_hold != 0 ? inputs.start_ticks : car.hold);
        set_brake_pedal(car, kZero);
        car.steer_cmd = kZero;
        return;
    }
    if (car.driver_kind == 8) {
        car.clutch_req = kZero;
        ai_park(car);
        return;
    }
    // Two thresholds stop the clutch from flickering: once on, it stays on down to idle; once off,
    // it needs more than three quarters of up_rpm, 4800 for 6400.
    if (car.clutch != 0)
        car.clutch_req = car.rpm < car.p.e.idle ? kZero : kOne;
    else
        car.clutch_req = car.rpm > (3 * car.p.d.up_rpm) >> 2 ? kOne : kZero;
    ai_decide(car, inputs, plan);
}

// Chooses an aim point, compares its direction with the car's heading, updates ai.state, then sets
// steering and pedals. State 1 backs up, state 2 turns back towards the line at limited speed, and
// 0 is normal driving. forward is fixed before the state changes, so a new state affects the
// direction of drive one step later but the speed at once.
void ai_decide(Car& car, const AiInputs& inputs, AiPlan& plan) {
    const Soft k = soft(car);
    const int r43 = release(car, Rule::ai_decision);
    Driver& ai = car.ai;
    ai_begin(car);
    if (car.driver_kind == 7) {
        ai_stop(car, kZero);
        return;
    }
    const F b = plan.braking(car);
    const F s0 = torv::ee::sin(car.heading), c0 = torv::ee::cos(car.heading);

    F look;
    if (car.driver_kind == 3) {
        look = kFive;
    } else if (car.driver_kind == 4 && ai.pit_limit != 0) {
        look = kTwenty;
    } else if (ai.state == 1) {
        look = kTen;
    } else if (ai.state == 2) {
        look = kForty;
    } else {
        look = ai_lookahead(ai, car.speed);
        bool early = r43 < 6 || car.control != 2 || inputs.category == 2;
        if (!early) {
            const StopZone* zone = plan.stop_zone();
            early = (zone != nullptr && zone->active == 1) || inputs.race_kind >= 60;
        }
        if (early) {
            // The aim point starts further out and comes in as the clock runs: clock 3000 adds
            // 1000 * 40 / 2000 = 20. The other branch starts at 200 and fades until 15000, so 7500
            // adds 100.
            if (inputs.clock < 6000) {
                const auto c = static_cast<std::uint16_t>(inputs.clock);
                look = add(look, div(mul(torv::ee::from_int(2000 - c / 3), kForty), kTwoThousand));
            }
        } else if (inputs.clock < 15000) {
            look = add(look, div(mul(torv::ee::from_int(5000 - static_cast<int>(inputs.clock / 3)), kTwoHundred),
                                 kFiveThousand));
        }
    }

    F x, y;
    const F used = plan.target(car, ai.line, ai.next, look, x, y);
    if (gt(ai.blend, kZero)) {
        F x2, y2;
        // The old line is sampled at the distance the new one returned, so both points match. A
        // blend of 0.25 lies a quarter of the way towards the old line.
        plan.target(car, ai.prev_line, ai.next, used, x2, y2);
        x = add(x, mul(sub(x2, x), ai.blend));
        y = add(y, mul(sub(y2, y), ai.blend));
    }

    const F h = atan2(car.emulation, neg(x), y);
    const F d = angle_diff(h, car.heading, car.emulation.follows(Rule::angle_wrap));
    const F ad = magnitude(d);
    const F v = car.speed;

    F limit = k.deg60;
    // While backing up, the angle that counts as facing the target widens with reverse speed: 10
    // degrees when not rolling back, 35 at 15 km/h, 60 from 30 km/h.
    if (ai.state == 1) {
        if (ge(v, kZero))
            limit = k.deg10;
        else if (gt(v, neg(k.kmh30)))
            limit = sub(k.deg10, div(mul(v, k.deg50), k.kmh30));
    }

    bool forward, reverse_throttle, release_brake;
    // Rolling the wrong way faster than 2 km/h calls for the brake first; drive in the wanted
    // direction waits until that speed is gone.
    if (ai.state == 2 || lt(ad, limit)) {
        reverse_throttle = false;
        forward = release_brake = is_zero(v) || gt(v, neg(k.kmh2));
    } else {
        forward = false;
        reverse_throttle = release_brake = is_zero(v) || le(v, k.kmh2);
    }

    if (ai.state == 1) {
        if (lt(ad, limit))
            ai.state = (is_zero(v) || le(v, k.kmh3)) ? 2 : 0;
        else if (inputs.may_rejoin != 0)
            ai.state = 2;
    } else if (ai.state == 2) {
        // Leaving state 2 needs less than 40 degrees of error and over 30 km/h, while entering it
        // from state 0 needs more than 45 or 80. The gap prevents switching back and forth.
        if (lt(ad, k.deg40) && !is_zero(v) && gt(v, k.kmh30)) {
            ai.state = 0;
        } else if (inputs.may_reverse != 0) {
            if (r43 < 6) {
                if (inputs.reverse_now != 0 || lt(k.deg60, ad)) ai.state = 1;
            } else {
                const F e = sub(plan.line_heading(car, ai.line, ai.next, car.f3e4), car.heading);
                if (lt(k.deg60, magnitude(e)) || inputs.reverse_now != 0 || lt(k.deg60, ad)) ai.state = 1;
            }
        }
    } else if (ai.state == 0) {
        if (lt(k.deg80, ad))
            ai.state = 2;
        else if (inputs.reverse_now != 0)
            ai.state = 1;
        else if (inputs.may_rejoin != 0 && lt(k.deg45, ad))
            ai.state = 2;
    }

    F steer, sat;
    if (gt(v, k.kmh2) || lt(v, neg(k.kmh2))) {
        if (forward) {
            // The mean peak slip of the first two wheels, used as the largest useful steering
            // correction.
            const F m = mul(add(tire_record(car.p, 0, car.w[0].surface).peak_slip,
                                tire_record(car.p, 1, car.w[1].surface).peak_slip),
                            kHalf);
            F f;
            if (ai.state == 1 || ai.state == 2) {
                if (gt(d, k.deg80))
                    f = m;
                else if (lt(d, neg(k.deg80)))
                    f = neg(m);
            }
            if (is_zero(f)) {
                f = kZero;
                const F d2 = add(mul(x, x), mul(y, y));
                const F p = torv::ee::sqrt(add(mul(car.vel.x, car.vel.x), mul(car.vel.y, car.vel.y)));
                F s = s0, c = c0;
                // From 5 km/h the direction of travel replaces the heading, so a sliding car
                // steers by where it is going. Below that the velocity is too small to give a
                // direction.
                if (!is_zero(p) && ge(p, k.kmh5)) {
                    const F phi = atan2(car.emulation, neg(car.vel.x), car.vel.y);
                    s = torv::ee::sin(phi);
                    c = torv::ee::cos(phi);
                }
                // The yaw rate for a circular arc through the aim point: -2 * speed * sideways
                // offset / distance squared. At speed 20, with the point 40 ahead and 4 to the
                // left, it is 160 / 1616, about 0.1 radians a second.
                const F kk = mul(mul(p, kMinusTwo), add(mul(x, c), mul(y, s)));
                F r = div(kk, d2);
                if (lt(v, kZero)) r = neg(r);
                const F w = car.yaw_rate;
                const bool dirt = inputs.category == 2;
                // A correction is made just when the car turns too little in the wanted direction.
                // Past m the excess is kept in sat: 0.15 against 0.10 gives 1.5. Category 2 keeps
                // the larger angle as well.
                if (lt(r, kZero) && lt(r, w)) {
                    f = sub(f, mul(sub(w, r), ai.yaw_gain));
                    if (lt(f, neg(m))) {
                        sat = div(neg(f), m);
                        if (!dirt) f = neg(m);
                    }
                } else if (gt(r, kZero) && gt(r, w)) {
                    f = add(f, mul(sub(r, w), ai.yaw_gain));
                    if (gt(f, m)) {
                        sat = div(f, m);
                        if (!dirt) f = m;
                    }
                }
            }
            // The correction is added to the direction the front wheels already slip in, so the
            // result is an angle relative to their motion.
            steer = add(f, mul(add(car.w[0].slip_dir, car.w[1].slip_dir), kHalf));
            if (lt(steer, neg(k.deg45))) steer = neg(k.deg45);
            if (gt(steer, k.deg45)) steer = k.deg45;
        } else if (lt(d, neg(k.deg20))) {
            steer = neg(k.deg30);
        } else if (lt(k.deg20, d)) {
            steer = k.deg30;
        } else {
            steer = mul(d, k.one_half);
        }
        // Inside this block a speed not above 2 km/h means rolling backwards, where the steering
        // acts in reverse.
        if (!gt(v, k.kmh2)) steer = neg(steer);
    }

    // These kinds come to rest while still following the line, so they leave after the steering is
    // known.
    if (car.driver_kind == 5 || car.driver_kind == 6) {
        ai_stop(car, steer);
        return;
    }
    if (car.driver_kind != 0 || car.control == 1 || car.control == 2) ai_steer(car, steer);

    if (forward) {
        forward_speed(car, inputs, plan, k, x, b);
    } else {
        if (reverse_throttle) {
            ai.throttle = kOne;
            ai.reverse = 1;
            ai.xa9 = 0;
        } else {
            ai.throttle = kZero;
        }
        ai.brake = release_brake ? kZero : kOne;
        ai.arc_ticks = 0;
    }

    // Steering beyond the tyres' limit costs speed: sat 1.5 with sat_throttle 0.8 cuts the
    // throttle to 0.6 of its value, and sat_brake 0.2 adds 0.1 of brake. First gear and below are
    // exempt.
    if (gt(sat, kZero) && car.gear > 1) {
        const F g = sub(sat, kOne);
        F cut = sub(kOne, mul(g, ai.sat_throttle));
        if (lt(cut, kZero)) cut = kZero;
        ai.throttle = mul(ai.throttle, cut);
        ai.brake = add(ai.brake, mul(g, ai.sat_brake));
        if (gt(ai.brake, kOne)) ai.brake = kOne;
    }
}

// Eases off behind other cars and asks the plan for another line. Zones 1 and 2 close the left and
// right lanes, zones 3 and 4 mean a car alongside on that side. The cooldown runs down on each
// call, even where nothing else happens.
void ai_traffic(Car& car, AiPlan& plan) {
    Driver& ai = car.ai;
    const bool early = release(car, Rule::ai_traffic) < 3;
    if (ai.cooldown > 0) ai.cooldown = static_cast<std::int16_t>(ai.cooldown - 1);
    if (ai.line == 4) return;
    const bool allowed = ai.line != 3;
    if (!allowed && ((ai.zone[3] != 0 && ai.zone[1] != 0) || (ai.zone[4] != 0 && ai.zone[2] != 0)))
        ai.throttle = mul(ai.throttle, kHalf);
    if (early && ai.cooldown > 0) return;
    F contact = ai.cooldown < 1 ? ai.contact : kZero;
    const int status = ai.status;
    const bool open = allowed && (status < 1 || status == 3 || status == 4);
    // No line change is possible here, so contact can only be answered by lifting: 0.3 leaves 70
    // percent of the throttle.
    if (!open || (!early && gt(ai.blend, kZero))) {
        ai.throttle = mul(ai.throttle, sub(kOne, contact));
        return;
    }
    if (gt(contact, kZero)) {
        const int left = ai.zone[1] != 0 ? -1 : plan.lane_left(ai.line, ai.next, car.f3e4);
        const int right = ai.zone[2] != 0 ? -1 : plan.lane_right(ai.line, ai.next, car.f3e4);
        const int fallback = (right < 0 || status == 4) ? -1 : right;
        int lane;
        // next_kind 1 prefers left and 2 prefers right; otherwise left is tried first. Status 3
        // and 4 rule out left and right in the default choices, but the side next_kind asks for is
        // taken regardless.
        if (ai.next_kind == 1)
            lane = left < 0 ? fallback : left;
        else if (ai.next_kind == 2 && right >= 0)
            lane = right;
        else
            lane = (left < 0 || status == 3) ? fallback : left;
        if (lane >= 0) {
            plan.request_line(car, lane, false);
            if (early) {
                ai.cooldown = static_cast<std::int16_t>(fifty(car) ? 25 : 30);
                return;
            }
            // Three seconds at either step rate, against half a second in the early releases.
            // Contact is then dropped, so the car keeps its throttle while it moves over.
            ai.cooldown = static_cast<std::int16_t>(fifty(car) ? 150 : 180);
            contact = kZero;
        }
    }
    ai.throttle = mul(ai.throttle, sub(kOne, contact));
    const bool beside_left = ai.zone[3] != 0, beside_right = ai.zone[4] != 0;
    if (ai.zone[0] == 0 && ai.zone[1] == 0 && ai.zone[2] == 0 && !beside_left && !beside_right) {
        plan.request_line(car, 6, false);
        return;
    }
    // With cars on both sides or on neither there is no better side to move to.
    if (beside_left == beside_right) return;
    int lane;
    if (beside_left) {
        if (ai.status == 4) return;
        lane = plan.lane_right(ai.line, ai.next, car.f3e4);
    } else {
        if (ai.status == 3) return;
        lane = plan.lane_left(ai.line, ai.next, car.f3e4);
    }
    if (lane == -1) return;
    plan.request_line(car, lane, false);
}

void ai_outputs(Car& car) {
    const Driver& ai = car.ai;
    F t = ai.throttle;
    // In corner modes the pedal moves by at most dt per step, so full travel takes one second: at
    // dt = 0.02 it goes from 0.50 to 0.52. Other modes apply the wish at once.
    if (ai.mode == 1 || ai.mode == 2) {
        const F now = car.throttle_pedal;
        if (lt(now, ai.throttle)) {
            t = add(now, car.dt);
            if (gt(t, ai.throttle)) t = ai.throttle;
        } else {
            t = sub(now, car.dt);
            if (lt(t, ai.throttle)) t = ai.throttle;
        }
    }
    car.throttle_pedal = t;
    car.throttle = t;
    car.steer_cmd = ai.steer;
    set_brake_pedal(car, ai.brake);
    car.reverse_req = static_cast<std::int8_t>(ai.reverse);
    if (ai.shift_lock != 0) car.shift_lockout = static_cast<std::uint8_t>(ai.shift_lock);
    if (release(car, Rule::ai_outputs) >= 3) {
        if (ai.stop == 2) car.handbrake = kOne;
        return;
    }
    car.steer_pct = static_cast<std::int8_t>(torv::ee::to_int(div(mul(ai.steer, kHundred), car.p.max_lock)));
}

void ai_controls(Car& car) {
    ai_outputs(car);
    // Set after ai_outputs and on each step, because ai_step clears the handbrake first.
    if (car.driver_kind == 8) car.handbrake = kOne;
}

void ai_steer_pct(Car& car) {
    const int r41 = release(car, Rule::driver_input_phase);
    if (r41 < 3) return;
    const int h = hud_steer(car.steer_cmd, r41 >= 6);
    // Smooths the displayed steering by weighting the new value two to one: 10 with a new 40 gives
    // (10 + 80) / 3 = 30.
    car.steer_pct = static_cast<std::int8_t>((static_cast<int>(car.steer_pct) + 2 * h) / 3);
}

void driver_input(Car& car, const PadConstants& pad_constants, const ThirdPadFrame& pad, std::uint8_t category,
                  const AiInputs& inputs, AiPlan& plan) {
    car.full_throttle = 1;
    switch (car.control) {
    case 2: ai_step(car, inputs, plan); break;
    case 1:
        pad_hud(car, pad);
        ai_step(car, inputs, plan);
        break;
    case 0:
        pad_hud(car, pad);
        // The pad path returns early, so ai_controls cannot overwrite the player's pedals. The
        // plan and gear hint are still refreshed for this car.
        if (car.driver_kind == 0 || car.hold != 0) {
            pad_input(car, pad_constants, pad, category);
            ai_update(car, plan);
            return;
        }
        ai_step(car, inputs, plan);
        ai_gear_hint(car);
        break;
    default: return;
    }
    ai_controls(car);
    ai_steer_pct(car);
}

} // namespace torv::sim::exact

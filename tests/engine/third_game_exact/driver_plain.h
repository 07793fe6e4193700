/*
 * Works out one step of a car's driving: driver picks pad or computer, step handles a held or
 * parked car, decide chooses steering and speed, and outputs copies the choice to the car's
 * controls. The choice travels in c.ai: begin resets it, decide and its helpers fill it in,
 * outputs reads it, so these calls must keep their order. Fields such as ai.state, ai.stop,
 * ai.arc_ticks, ai.cooldown and ai.pit_limit carry over, so a step depends on the ones before it.
 * Sums and products run one at a time through ee calls, because regrouping them can change the
 * last bits of a result.
 */
#pragma once

// The computer driver's decisions written out plainly from their rules, one console operation
// a line, for the tests that hold driver_input against them. The course plan is called in the
// same order the rules name; pad steps, corner speed and braking are the landed functions.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/pad.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_exact/driver_input.h"
#include "engine/third_game_exact/pad_controls.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_physics/gear_choice.h"
#include "tests/support/ee_plain.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelv::test::driver_plain {

using namespace torv::sim::exact;
using namespace kelv::test::plain;
using torv::ee::F;
using torv::sim::Rule;
namespace ee = torv::ee;

// One constant as raw float bits in two roundings; late is 1 to 3 units in the last place below
// early. Speeds are held in metres per second and angles in radians: "10 km/h" is 0x4031C71D,
// about 2.7778.
struct Pattern {
    std::string_view name;
    std::uint32_t early, late;
};

// The release-bound constants as the rules' table gives them.
inline constexpr Pattern kPatterns[] = {
    {"1 km/h", 0x3E8E38E4, 0x3E8E38E3},   {"2 km/h", 0x3F0E38E4, 0x3F0E38E3},   {"3 km/h", 0x3F555556, 0x3F555554},
    {"5 km/h", 0x3FB1C71D, 0x3FB1C71B},   {"10 km/h", 0x4031C71D, 0x4031C71B},  {"20 km/h", 0x40B1C71D, 0x40B1C71B},
    {"30 km/h", 0x41055556, 0x41055554},  {"50 km/h", 0x415E38E4, 0x415E38E2},  {"10 deg", 0x3E32B8C2, 0x3E32B8C1},
    {"20 deg", 0x3EB2B8C2, 0x3EB2B8C1},   {"30 deg", 0x3F060A92, 0x3F060A90},   {"40 deg", 0x3F32B8C2, 0x3F32B8C1},
    {"45 deg", 0x3F490FDB, 0x3F490FD9},   {"50 deg", 0x3F5F66F3, 0x3F5F66F1},   {"60 deg", 0x3F860A92, 0x3F860A90},
    {"80 deg", 0x3FB2B8C2, 0x3FB2B8C1},   {"1.5", 0x3FC00001, 0x3FBFFFFE},      {"0.002", 0x3B03126F, 0x3B03126E},
    {"0.2", 0x3E4CCCCD, 0x3E4CCCCC},      {"0.4", 0x3ECCCCCD, 0x3ECCCCCC},      {"0.25 km/h", 0x3D8E38E4, 0x3D8E38E3},
    {"3 deg/s", 0x3D567750, 0x3D56774E},
};

// The release number the car follows for rule r, as an int for the threshold tests below; two
// rules of one car may give different numbers.
inline int under(const Car& c, Rule r) { return static_cast<int>(c.emulation.follows(r)); }

// Finds a constant by its exact table name, taking the late bits from release 6 of soft_doubles
// on. A name that is not in the table gives the bits 0xFFFFFFFF instead of an error, so a
// misspelling shows only as a wrong result.
inline F K(const Car& c, std::string_view name) {
    const bool late = under(c, Rule::soft_doubles) >= 6;
    for (const Pattern& p : kPatterns)
        if (p.name == name) return F{late ? p.late : p.early};
    return F{0xFFFFFFFFu};
}

inline F num(float v) { return ee::from_host(v); }
inline const F one{0x3F800000u};

// Clears the step's commands but starts ai.steer from the steering command last given, so that
// toward moves on from where the wheel is. The blend between two lines runs down by dt and stops
// at exactly zero, which the gt(blend, 0) tests elsewhere rely on.
inline void begin(Car& c) {
    c.ai.steer = c.steer_cmd;
    c.ai.throttle = F{};
    c.ai.brake = F{};
    c.ai.reverse = 0;
    c.ai.xa9 = 0;
    c.ai.shift_lock = 0;
    if (gt(c.ai.blend, F{})) {
        c.ai.blend = ee::sub(c.ai.blend, c.dt);
        if (lt(c.ai.blend, F{})) c.ai.blend = F{};
    }
}

// Limits the steering change of one step to steer_rate x dt. Needs begin first, which loads the
// steer it moves from.
inline void toward(Car& c, F s) {
    F step = ee::mul(c.ai.steer_rate, c.dt);
    slew(c.ai.steer, s, step);
}

// The car at rest: pedals released while the steering returns to the centre at its usual rate. The
// handbrake is not set here but by driver, after outputs.
inline void park(Car& c) {
    begin(c);
    toward(c, F{});
    c.ai.throttle = F{};
    c.ai.brake = F{};
}

// Brings the car to rest while still steering toward s. When decide is the caller, begin has
// already run in this step and runs again here, so the blend drops by dt twice.
inline void stop(Car& c, F s) {
    begin(c);
    toward(c, s);
    c.ai.throttle = F{};
    F a = ee::mul(c.vel.x, c.vel.x);
    F b = ee::mul(c.vel.y, c.vel.y);
    F d = ee::mul(c.vel.z, c.vel.z);
    F v = ee::add(a, b);
    v = ee::add(v, d);
    v = ee::sqrt(v);
    F e = ee::mul(c.yaw_rate, c.yaw_rate);
    F f = ee::mul(c.roll_rate, c.roll_rate);
    F g = ee::mul(c.pitch_rate, c.pitch_rate);
    F w = ee::add(e, f);
    w = ee::add(w, g);
    w = ee::sqrt(w);
    // Both the speed over three axes and the rotation over three axes must have died down; a car
    // that is slow but still spinning or rocking goes on braking.
    bool still = zero(v) || lt(v, K(c, "0.25 km/h"));
    bool calm = zero(w) || lt(w, K(c, "3 deg/s"));
    if (still && calm) {
        c.ai.brake = F{};
        // Kind 8 is the parked state: from the next step on, step goes to park and decide is no
        // longer reached.
        c.driver_kind = 8;
        return;
    }
    // Kind 5 rolls out without the brake, which begin left at zero.
    if (c.driver_kind != 5) c.ai.brake = one;
}

// Works the throttle of a car held in place; rank makes each car's revs move a little differently.
// Only ai.throttle and ai-independent clutch and blip values change here.
inline void hold(Car& c, std::uint32_t ticks) {
    F r = ee::from_int(c.rank);
    c.clutch_req = F{};
    std::uint32_t near = c.emulation.steps_per_second == 50 ? 11 : 13;
    // In the last ticks the throttle follows from the revs directly: 0.625 - 0.002 x rank - 2 x
    // (rpm - up_rpm) / rev_limit, kept within 0 to 1. With rank 5, 500 rpm above up_rpm and a
    // limit of 8000 that is 0.625 - 0.01 - 0.125 = 0.49.
    if (ticks < near) {
        F top = ee::from_int(c.rpm - c.p.d.up_rpm);
        F lim = ee::from_int(c.p.e.rev_limit);
        F q = ee::div(top, lim);
        F a = ee::mul(r, K(c, "0.002"));
        F t = ee::sub(num(0.625f), a);
        F q2 = ee::mul(q, num(2));
        t = ee::sub(t, q2);
        if (lt(t, F{})) t = F{};
        if (gt(t, one)) t = one;
        c.ai.throttle = t;
        return;
    }
    // Before that the revs swing between two bounds, and blip remembers the direction. With up_rpm
    // 6000 the throttle opens below 4500, keeps opening until 5625, then closes until the revs are
    // under 4500 again. The gap between the bounds keeps it from flickering around one value.
    const int up = c.p.d.up_rpm;
    bool climb = false;
    if (c.blip != 0 && c.rpm < (15 * up) >> 4) climb = true;
    if (c.blip == 0 && c.rpm < (3 * up) >> 2) {
        climb = true;
        c.blip = 1;
    } else if (!climb) {
        c.blip = 0;
    }
    // The throttle closes twice as fast as it opens: for rank 5 it gains 4 x dt a step and loses 8
    // x dt.
    if (climb) {
        F a = ee::mul(r, K(c, "0.2"));
        F b = ee::sub(num(5), a);
        F s = ee::mul(c.dt, b);
        F t = ee::add(c.ai.throttle, s);
        if (gt(t, one)) t = one;
        c.ai.throttle = t;
    } else {
        F a = ee::mul(r, K(c, "0.4"));
        F b = ee::sub(num(10), a);
        F s = ee::mul(c.dt, b);
        F t = ee::sub(c.ai.throttle, s);
        if (lt(t, F{})) t = F{};
        c.ai.throttle = t;
    }
}

// Offers a gear for the speed the car has to come down to; -1 means no hint, as when the car is
// already slower than that. Mode 4 takes the lower of v_cur and v_next. The braking flag is set
// only in modes 3 and 4, and only when there is a hint.
inline void gear_hint(Car& c) {
    c.ai.gear_hint = -1;
    c.ai.gear_braking = 0;
    F want = c.ai.v_next;
    if (c.ai.mode == 4 && gt(c.ai.v_next, c.ai.v_cur)) want = c.ai.v_cur;
    if (lt(c.speed, want)) return;
    if (c.ai.mode == 3 || c.ai.mode == 4) c.ai.gear_braking = 1;
    c.ai.gear_hint = static_cast<std::int8_t>(gear_for_speed(c, want));
}

// Adjusts the throttle that decide has just set and may ask the plan for another line. It must run
// after the speed control, since it scales ai.throttle and reads ai.status. Before release 3 a
// running cooldown skips nearly all of it; later releases only ignore the contact value meanwhile.
inline void traffic(Car& c, AiPlan& plan) {
    bool early = under(c, Rule::ai_traffic) < 3;
    bool fifty = c.emulation.steps_per_second == 50;
    auto& z = c.ai.zone;
    if (c.ai.cooldown > 0) c.ai.cooldown = static_cast<std::int16_t>(c.ai.cooldown - 1);
    if (c.ai.line == 4) return;
    bool may_change = true;
    if (c.ai.line == 3) {
        may_change = false;
        if ((z[3] && z[1]) || (z[4] && z[2])) c.ai.throttle = ee::mul(c.ai.throttle, num(0.5f));
    }
    if (early && c.ai.cooldown > 0) return;
    F k = F{};
    if (c.ai.cooldown < 1) k = c.ai.contact;
    std::int8_t st = c.ai.status;
    // A line change is open only with status below 1, 3, 4 or above 5. Later releases also wait
    // until the last change has blended out, so two changes never overlap. Otherwise the car keeps
    // its line and just lifts by the contact value: 0.25 leaves three quarters of the throttle.
    bool open = may_change && (st < 1 || (st > 2 && st != 5));
    bool stay = early ? !open : (!open || gt(c.ai.blend, F{}));
    if (stay) {
        F keep = ee::sub(one, k);
        c.ai.throttle = ee::mul(c.ai.throttle, keep);
        return;
    }
    if (gt(k, F{})) {
        // Picks a side to get past: -1 means no lane there. z[1] rules out the left and z[2] the
        // right, status 4 refuses the right except when next_kind is 2, and next_kind 1 prefers
        // the left. Status 3 turns the default choice from left to right.
        int l = -1, r = -1;
        if (!z[1]) l = plan.lane_left(c.ai.line, c.ai.next, c.f3e4);
        if (!z[2]) r = plan.lane_right(c.ai.line, c.ai.next, c.f3e4);
        int f = r;
        if (r < 0 || st == 4) f = -1;
        int lane;
        if (c.ai.next_kind == 1) {
            lane = l;
            if (l < 0) lane = f;
        } else if (c.ai.next_kind == 2 && r >= 0) {
            lane = r;
        } else {
            lane = l;
            if (l < 0 || st == 3) lane = f;
        }
        if (lane >= 0) {
            plan.request_line(c, lane, false);
            // Early releases stop here with the throttle untouched and wait half a second (25
            // steps at 50 a second). Later ones wait three seconds, drop the contact cut by
            // zeroing k, and go on to the zone checks below.
            if (early) {
                c.ai.cooldown = fifty ? 25 : 30;
                return;
            }
            c.ai.cooldown = fifty ? 150 : 180;
            k = F{};
        }
    }
    F keep = ee::sub(one, k);
    c.ai.throttle = ee::mul(c.ai.throttle, keep);
    if (!z[0] && !z[1] && !z[2] && !z[3] && !z[4]) {
        plan.request_line(c, 6, false);
        return;
    }
    // Beyond this point exactly one of z[3] and z[4] is set, so only one of the two blocks below
    // can choose a lane: z[3] sends the car right, z[4] left.
    if ((z[3] && z[4]) || (!z[3] && !z[4])) return;
    int lane = -1;
    if (z[3]) {
        if (st == 4) return;
        lane = plan.lane_right(c.ai.line, c.ai.next, c.f3e4);
    }
    if (z[4]) {
        if (st == 3) return;
        lane = plan.lane_left(c.ai.line, c.ai.next, c.f3e4);
    }
    if (lane == -1) return;
    plan.request_line(c, lane, false);
}

// The stop-zone approach: the speed z, ai.stop moved on.
inline F approach(Car& c, F x, AiPlan& plan) {
    const StopZone* Z = plan.stop_zone();
    // Standing at the stop: the target speed is zero until the zone is gone or the car's lap count
    // matches its entry in stops. On release the zero returned is not used, because decide tests
    // ai.stop again after the call.
    if (c.ai.stop == 2) {
        bool go = Z == nullptr;
        if (Z != nullptr && Z->active == 1 && c.laps == Z->stops[c.index & 31]) go = true;
        if (go) c.ai.stop = 0;
        return F{};
    }
    if (c.ai.stop != 1) return F{};
    F p = x;
    if (Z != nullptr && Z->active == 1 && c.index < Z->cars && c.index < 32) p = Z->distance[c.index];
    F L = plan.lap_length();
    F e = ee::sub(p, c.f3e4);
    F half = ee::mul(L, num(0.5f));
    // A remainder of more than half a lap means the point is already behind: with a lap of 5000, p
    // at 4900 and f3e4 at 100, e goes from 4800 to -200.
    if (gt(e, half)) {
        e = ee::sub(e, L);
    } else if (lt(p, neg(half))) {
        e = ee::add(e, L);
    }
    F a = ee::mul(c.speed, c.speed);
    F b = ee::mul(c.lat_speed, c.lat_speed);
    F g = ee::add(a, b);
    g = ee::sqrt(g);
    // Still at least 0.5 short of the point: a car faster than 10 km/h is told zero so that it
    // brakes, a slower one creeps on at 10 km/h. If it has become that slow 20 or more away, the
    // stop is dropped instead.
    if (ge(e, num(0.5f))) {
        if (ge(g, K(c, "10 km/h"))) return F{};
        if (ge(e, num(20))) {
            c.ai.stop = 0;
            return F{};
        }
        return K(c, "10 km/h");
    }
    // At the point, the stop counts as made only once the speed is under 1 km/h.
    if (ge(g, K(c, "1 km/h"))) return F{};
    c.ai.stop = 2;
    return F{};
}

// Picks a target point ahead, turns it into a heading error, updates the recovery state, then sets
// steering and speed. The plan calls may act on the car, so their order is part of the result.
// Kinds 5, 6 and 7 leave through stop and never reach the speed control.
inline void decide(Car& c, const AiInputs& in, AiPlan& plan) {
    int r43 = under(c, Rule::ai_decision);
    begin(c);
    if (c.driver_kind == 7) {
        stop(c, F{});
        return;
    }
    // The factor is kept until the end of the speed control, where it scales the throttle.
    F b = plan.braking(c);
    F s0 = ee::sin(c.heading);
    F c0 = ee::cos(c.heading);
    F L;
    // How far ahead to aim. The pit_limit read here is the one the previous step left, as it is
    // only set further down.
    if (c.driver_kind == 3) {
        L = num(5);
    } else if (c.driver_kind == 4 && c.ai.pit_limit) {
        L = num(20);
    } else if (c.ai.state == 1) {
        L = num(10);
    } else if (c.ai.state == 2) {
        L = num(40);
    } else {
        L = ai_lookahead(c.ai, c.speed);
        bool first_form = r43 < 6 || c.control != 2 || in.category == 2;
        if (!first_form) {
            const StopZone* Z = plan.stop_zone();
            if (Z != nullptr && Z->active == 1) first_form = true;
        }
        if (in.race_kind >= 60) first_form = true;
        if (first_form) {
            // Early in the race the car looks further ahead, by an amount that fades out with the
            // clock. This form adds 40 at the start and 20 at clock 3000; the other adds 200 at
            // the start and 100 at clock 7500, ending at 15000.
            if (in.clock < 6000) {
                std::uint16_t c16 = static_cast<std::uint16_t>(in.clock);
                int n = 2000 - c16 / 3;
                F a = ee::from_int(n);
                a = ee::mul(a, num(40));
                a = ee::div(a, num(2000));
                L = ee::add(L, a);
            }
        } else if (in.clock < 15000) {
            int n = 5000 - static_cast<int>(in.clock / 3);
            F a = ee::from_int(n);
            a = ee::mul(a, num(200));
            a = ee::div(a, num(5000));
            L = ee::add(L, a);
        }
    }
    F x = F{}, y = F{};
    F L2 = plan.target(c, c.ai.line, c.ai.next, L, x, y);
    // During a line change the target slides from the old line to the new one. The old line is
    // asked with the L2 the first call returned. With blend 0.25, x = 8 and x2 = 12 give 9.
    if (gt(c.ai.blend, F{})) {
        F x2 = F{}, y2 = F{};
        plan.target(c, c.ai.prev_line, c.ai.next, L2, x2, y2);
        F dx = ee::sub(x2, x);
        dx = ee::mul(dx, c.ai.blend);
        x = ee::add(x, dx);
        F dy = ee::sub(y2, y);
        dy = ee::mul(dy, c.ai.blend);
        y = ee::add(y, dy);
    }
    // Heading zero points along +y and grows toward -x, hence the negated x; the velocity
    // direction below uses the same convention.
    F h = atan2(c.emulation, neg(x), y);
    F d = angle_diff(h, c.heading, c.emulation.follows(Rule::angle_wrap));
    F ad = absval(d);
    F v = c.speed;
    // The heading error up to which the car drives forward. In state 1 it is 10 degrees going
    // forward and widens with backward speed: 35 degrees at -15 km/h, reaching the normal 60 at
    // -30.
    F A = K(c, "60 deg");
    if (c.ai.state == 1) {
        if (ge(v, F{})) {
            A = K(c, "10 deg");
        } else if (gt(v, neg(K(c, "30 km/h")))) {
            F t = ee::mul(v, K(c, "50 deg"));
            t = ee::div(t, K(c, "30 km/h"));
            A = ee::sub(K(c, "10 deg"), t);
        }
    }
    // Fw means drive forward, P means reverse under power, and Q false means brake. A car rolling
    // the wrong way faster than 2 km/h gets neither drive, so it brakes first and changes
    // direction near standstill.
    bool Fw, P, Q;
    if (c.ai.state == 2 || lt(ad, A)) {
        P = false;
        Fw = zero(v) || gt(v, neg(K(c, "2 km/h")));
        Q = Fw;
    } else {
        Fw = false;
        P = zero(v) || le(v, K(c, "2 km/h"));
        Q = P;
    }
    // State 0 is normal driving, 2 a forward recovery and 1 a reversing one. Fw, P, Q and A above
    // came from the old state, while the steering and speed control below already see the new one.
    std::uint8_t s = c.ai.state;
    if (s == 1) {
        if (lt(ad, A)) {
            c.ai.state = (zero(v) || le(v, K(c, "3 km/h"))) ? 2 : 0;
        } else if (in.may_rejoin) {
            c.ai.state = 2;
        }
    } else if (s == 2) {
        // Recovery ends only when the car points within 40 degrees and does more than 30 km/h.
        // State 0 is left at 80 degrees, or at 45 with may_rejoin, so the states do not flip back
        // and forth.
        if (lt(ad, K(c, "40 deg")) && !zero(v) && gt(v, K(c, "30 km/h"))) {
            c.ai.state = 0;
        } else if (in.may_reverse) {
            if (r43 < 6) {
                if (in.reverse_now || lt(K(c, "60 deg"), ad)) c.ai.state = 1;
            } else {
                F lh = plan.line_heading(c, c.ai.line, c.ai.next, c.f3e4);
                F e = ee::sub(lh, c.heading);
                if (lt(K(c, "60 deg"), absval(e)) || in.reverse_now || lt(K(c, "60 deg"), ad)) c.ai.state = 1;
            }
        }
    } else if (s == 0) {
        if (lt(K(c, "80 deg"), ad)) {
            c.ai.state = 2;
        } else if (in.reverse_now) {
            c.ai.state = 1;
        } else if (in.may_rejoin && lt(K(c, "45 deg"), ad)) {
            c.ai.state = 2;
        }
    }
    F S = F{}, G = F{};
    // Within 2 km/h of standstill S stays zero and the wheels return to centre.
    bool moving = gt(v, K(c, "2 km/h")) || lt(v, neg(K(c, "2 km/h")));
    if (moving && Fw) {
        F pl = tire_record(c.p, 0, c.w[0].surface).peak_slip;
        F pr = tire_record(c.p, 1, c.w[1].surface).peak_slip;
        // The mean peak slip of the two steered tires on their present surfaces is the most slip
        // worth asking for.
        F m = ee::add(pl, pr);
        m = ee::mul(m, num(0.5f));
        F f = F{};
        if (c.ai.state == 1 || c.ai.state == 2) {
            if (gt(d, K(c, "80 deg"))) f = m;
            else if (lt(d, neg(K(c, "80 deg")))) f = neg(m);
        }
        if (zero(f)) {
            f = F{};
            // The yaw rate of an arc through the target: -2 x speed x sideways offset / distance
            // squared. At 20 m/s along +y with the target at x = 1, y = 20 that is -40 / 401,
            // about -0.1. From 5 km/h on the offset is taken from the direction of travel, not the
            // heading, so a sliding car is judged by where it goes.
            F xx = ee::mul(x, x);
            F yy = ee::mul(y, y);
            F D2 = ee::add(xx, yy);
            F vx = ee::mul(c.vel.x, c.vel.x);
            F vy = ee::mul(c.vel.y, c.vel.y);
            F p = ee::add(vx, vy);
            p = ee::sqrt(p);
            F sn = s0, cs = c0;
            if (!zero(p) && ge(p, K(c, "5 km/h"))) {
                F phi = atan2(c.emulation, neg(c.vel.x), c.vel.y);
                sn = ee::sin(phi);
                cs = ee::cos(phi);
            }
            F k = ee::mul(p, num(-2));
            F xc = ee::mul(x, cs);
            F ys = ee::mul(y, sn);
            F dot = ee::add(xc, ys);
            k = ee::mul(k, dot);
            F r = ee::div(k, D2);
            if (lt(v, F{})) r = neg(r);
            F w = c.yaw_rate;
            // Slip is asked for only when the car turns less than wanted; one that already turns
            // harder gets none. G records how many times the peak the demand was, before the
            // clamp, and category 2 keeps the unclamped demand.
            if (lt(r, F{}) && lt(r, w)) {
                F miss = ee::sub(w, r);
                miss = ee::mul(miss, c.ai.yaw_gain);
                f = ee::sub(f, miss);
                if (lt(f, neg(m))) {
                    G = ee::div(neg(f), m);
                    if (in.category != 2) f = neg(m);
                }
            } else if (gt(r, F{}) && gt(r, w)) {
                F miss = ee::sub(r, w);
                miss = ee::mul(miss, c.ai.yaw_gain);
                f = ee::add(f, miss);
                if (gt(f, m)) {
                    G = ee::div(f, m);
                    if (in.category != 2) f = m;
                }
            } else {
                G = F{};
            }
        }
        // Adding the front wheels' mean slip direction turns the wanted slip into a wheel angle,
        // held within 45 degrees.
        F sd = ee::add(c.w[0].slip_dir, c.w[1].slip_dir);
        sd = ee::mul(sd, num(0.5f));
        S = ee::add(f, sd);
        if (lt(S, neg(K(c, "45 deg")))) S = neg(K(c, "45 deg"));
        if (gt(S, K(c, "45 deg"))) S = K(c, "45 deg");
    } else if (moving) {
        // While braking to change direction or reversing, the steering is 1.5 times the error. The
        // cap of 30 degrees meets it at 20 degrees, so there is no jump; 12 degrees give 18.
        if (lt(d, neg(K(c, "20 deg")))) S = neg(K(c, "30 deg"));
        else if (lt(K(c, "20 deg"), d)) S = K(c, "30 deg");
        else S = ee::mul(d, K(c, "1.5"));
        G = F{};
    }
    // Rolling backward, the same wheel angle turns the car the other way, so the sign is flipped.
    if (moving && !gt(v, K(c, "2 km/h"))) S = neg(S);
    if (c.driver_kind == 5 || c.driver_kind == 6) {
        stop(c, S);
        return;
    }
    if (c.driver_kind != 0 || c.control == 1 || c.control == 2) toward(c, S);
    if (Fw) {
        c.ai.pit_limit = 0;
        // u is the speed to hold now, n the one to slow down for, J the one used in state 2, and M
        // the mode for this step; changing them leaves the plan's values in ai alone.
        F u = c.ai.v_cur, n = c.ai.v_next, J;
        int M = c.ai.mode;
        if (c.ai.line == 3) {
            F t = c.f3e4;
            F LL = plan.lap_length();
            if (lt(t, ee::mul(LL, num(0.5f)))) t = ee::add(t, LL);
            if (lt(t, plan.stop_distance(1))) {
                J = u;
            } else if (lt(t, plan.stop_distance(2))) {
                n = ee::add(c.ai.pit_speed, K(c, "2 km/h"));
                J = u;
            } else if (lt(t, plan.stop_distance(plan.stop_count() - 3))) {
                J = ee::add(c.ai.pit_speed, K(c, "2 km/h"));
                u = J;
                n = J;
                c.ai.pit_limit = 1;
                M = 1;
            } else {
                J = u;
            }
        } else if (c.ai.line == 4) {
            c.ai.pit_limit = 1;
            M = 3;
            J = K(c, "20 km/h");
            u = J;
            n = J;
        } else {
            F z = F{};
            // approach may clear ai.stop, so it is tested again before z replaces the speeds.
            if (r43 >= 3 && c.ai.stop != 0) z = approach(c, x, plan);
            if (c.ai.stop != 0) {
                u = z;
                n = z;
            }
            J = K(c, "50 km/h");
        }
        if (c.ai.state == 2) {
            plan.speed_control(c, J, num(-0.5f));
            c.ai.arc_ticks = 0;
        } else {
            // arc_ticks counts the steps spent in modes 1, 2 and 4 and restarts in the others.
            // After bonus_ticks of them the car may take the corner a little faster. The cap keeps
            // the count within 16 bits.
            std::int16_t arc = static_cast<std::int16_t>(c.ai.arc_ticks);
            if (M == 0) {
                c.ai.throttle = one;
                arc = 0;
            } else if (M == 1 || M == 2) {
                if (!(c.x535 & 0x10) && arc >= c.ai.bonus_ticks) u = ee::add(u, c.ai.corner_bonus);
                plan.speed_control(c, u, num(-0.5f));
                // Records how the corner is first met, for traffic to read: full throttle gives 4
                // in mode 1 and 3 in mode 2, and anything less gives 5, which keeps the car on its
                // line.
                if (c.ai.status == 0) {
                    bool full = c.ai.throttle.bits == 0x3F800000u;
                    c.ai.status = full ? (M == 1 ? 4 : 3) : 5;
                }
                arc = static_cast<std::int16_t>(arc + 1);
            } else if (M == 3) {
                plan.speed_control(c, n, num(-2));
                arc = 0;
            } else if (M == 4) {
                plan.speed_control(c, n, num(-1));
                arc = static_cast<std::int16_t>(arc + 1);
            }
            std::int16_t top = c.emulation.steps_per_second == 50 ? 5000 : 6000;
            if (arc >= top + 1) arc = top;
            c.ai.arc_ticks = static_cast<std::uint16_t>(arc);
        }
        c.ai.throttle = ee::mul(c.ai.throttle, b);
        // Cars react to traffic only after the start, the lower ranks first: rank 5 has to wait
        // until clock / 3 exceeds 5500.
        std::int32_t from = c.rank * 100 + 5000;
        std::uint32_t now = in.clock / 3;
        if (from < static_cast<std::int32_t>(now)) traffic(c, plan);
    } else {
        if (P) {
            c.ai.throttle = one;
            c.ai.reverse = 1;
            c.ai.xa9 = 0;
        } else {
            c.ai.throttle = F{};
        }
        c.ai.brake = Q ? F{} : one;
        c.ai.arc_ticks = 0;
    }
    // When steering asks for more slip than the tires have, the car slows instead. With G = 1.5,
    // sat_throttle 0.6 and sat_brake 0.2, the throttle is scaled by 0.7 and the brake rises by
    // 0.1. First gear and below are left out.
    if (gt(G, F{}) && c.gear > 1) {
        F g = ee::sub(G, one);
        F cut = ee::mul(g, c.ai.sat_throttle);
        cut = ee::sub(one, cut);
        if (lt(cut, F{})) cut = F{};
        c.ai.throttle = ee::mul(c.ai.throttle, cut);
        F more = ee::mul(g, c.ai.sat_brake);
        F br = ee::add(c.ai.brake, more);
        if (gt(br, one)) br = one;
        c.ai.brake = br;
    }
}

// Clears the one-step requests first, so one not made again lapses. A held or parked car returns
// before decide, and then the course plan is not called at all.
inline void step(Car& c, const AiInputs& in, AiPlan& plan) {
    c.handbrake = F{};
    c.reverse_req = 0;
    c.shift_req = 0;
    if (c.race_hold || c.hold) {
        hold(c, c.race_hold ? in.start_ticks : c.hold);
        c.brake_pedal = F{};
        for (auto& w : c.w) w.brake = F{};
        c.steer_cmd = F{};
        return;
    }
    if (c.driver_kind == 8) {
        c.clutch_req = F{};
        park(c);
        return;
    }
    // The clutch has two bounds as well: once in, it lets go only below idle; once out, it comes
    // in above three quarters of up_rpm, 4500 for 6000.
    if (c.clutch) {
        c.clutch_req = c.rpm < c.p.e.idle ? F{} : one;
    } else {
        int q = (3 * c.p.d.up_rpm) >> 2;
        c.clutch_req = c.rpm > q ? one : F{};
    }
    decide(c, in, plan);
}

// Hands the decision to the car. In modes 1 and 2 the pedal moves by at most dt a step and never
// passes the wanted value: from 0.50 toward 1 with dt 0.02 it goes to 0.52. The other modes take
// the throttle at once.
inline void outputs(Car& c) {
    F t = c.ai.throttle;
    if (c.ai.mode == 1 || c.ai.mode == 2) {
        F now = c.throttle_pedal;
        if (lt(now, c.ai.throttle)) {
            F up = ee::add(now, c.dt);
            t = lt(up, c.ai.throttle) || eq(up, c.ai.throttle) ? up : c.ai.throttle;
        } else {
            F down = ee::sub(now, c.dt);
            t = gt(down, c.ai.throttle) || eq(down, c.ai.throttle) ? down : c.ai.throttle;
        }
    }
    c.throttle_pedal = t;
    c.throttle = t;
    c.steer_cmd = c.ai.steer;
    c.brake_pedal = c.ai.brake;
    for (auto& w : c.w) w.brake = c.ai.brake;
    c.reverse_req = static_cast<std::int8_t>(c.ai.reverse);
    // A zero lock leaves a lockout that is already running as it is.
    if (c.ai.shift_lock != 0) c.shift_lockout = static_cast<std::uint8_t>(c.ai.shift_lock & 0xFF);
    if (under(c, Rule::ai_outputs) >= 3) {
        if (c.ai.stop == 2) c.handbrake = one;
        return;
    }
    // Only releases before 3 show the steering as a percentage of full lock here: 0.3 of a
    // max_lock of 0.6 gives 50.
    F pct = ee::mul(c.ai.steer, num(100));
    pct = ee::div(pct, c.p.max_lock);
    std::int32_t whole = ee::to_int(pct);
    c.steer_pct = static_cast<std::int8_t>(static_cast<std::uint8_t>(whole & 0xFF));
}

// Control 0 is the pad, 1 the computer with the pad still shown, 2 the computer alone; any other
// value changes nothing but full_throttle. A pad car is handed to step only when its driver_kind
// is not 0 and it is not held.
inline void driver(Car& c, const PadConstants& k, const ThirdPadFrame& pad, std::uint8_t category, const AiInputs& in,
                   AiPlan& plan) {
    c.full_throttle = 1;
    if (c.control < 0 || c.control > 2) return;
    if (c.control == 0) {
        pad_hud(c, pad);
        if (c.driver_kind == 0 || c.hold != 0) {
            pad_input(c, k, pad, category);
            // The pad drives, so the factor is dropped; the call stays ahead of gear_hint, which
            // reads the speeds and mode in ai.
            plan.braking(c);
            gear_hint(c);
            return;
        }
        step(c, in, plan);
        gear_hint(c);
    } else {
        if (c.control == 1) pad_hud(c, pad);
        step(c, in, plan);
    }
    outputs(c);
    // Must follow both calls: step clears the handbrake, and stop may have parked the car in this
    // very step.
    if (c.driver_kind == 8) c.handbrake = one;
    int r41 = under(c, Rule::driver_input_phase);
    if (r41 >= 3) {
        int h = hud_steer(c.steer_cmd, r41 >= 6);
        // One part of the old percentage to two parts of the new steering smooths the display: 10
        // and 40 give 30. outputs has to run first, since it sets steer_cmd.
        int mixed = (c.steer_pct + 2 * h) / 3;
        c.steer_pct = static_cast<std::int8_t>(mixed);
    }
}

} // namespace kelv::test::driver_plain

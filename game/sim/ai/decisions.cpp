/*
 * Works out, once per step, where a computer driver aims, how far it steers and how hard it
 * presses the pedals. `decide` leads the chain: speed ceiling, look-ahead, aim point, side shift,
 * drive direction, recovery mode, steering angle, then pedals or a stop. Nearly everything carried
 * between steps lives in the Driver, so the order matters: the recovery mode is updated before the
 * steering and pedals read it. `incidents_after` finds the blocked front and rear that the
 * following `decide` uses to choose between turning and reversing. The remaining operations give a
 * speed hint, fill the B-Vex record and play the throttle on their own.
 */
#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/steering.h"
#include "game/sim/core_model.h"
#include "game/sim/record/record.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/rules/tire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

// The decision of one computer driver for one step up to its steering, with the driver
// operations around it: its pedals and speed suggestion, the incidents counted after the
// step, the B-Vex experience record and the throttle blip.

namespace kelv::sim::ai {

using torv::ee::F;
using torv::ee::div;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::sqrt;
using torv::ee::to_host;

namespace {

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kTwo;
using torv::ee::constants::kFive;
using torv::ee::constants::kTen;
constexpr F kForty{0x42200000u};
constexpr F k200{0x43480000u};
constexpr F k2000{0x44FA0000u};
constexpr F k5000{0x459C4000u};
using torv::ee::constants::kThirtyKmh;
constexpr F kThirtyKmhLess{0x41055553u};
constexpr F kThird{0x3EAAAAAAu};
// The largest float below 2, so testing for at most this value means a gap under 2, where 2 minus
// the gap is still above 0.
constexpr F kGapNear{0x3FFFFFFFu};
constexpr F kTenDeg{0x3E32B8C1u};
constexpr F kSixtyDeg{0x3F860A90u};
constexpr F kReverseSpan{0x3F5F66F1u};
constexpr F kTwoKmh{0x3F0E38E3u};
// Already negative: a speed below it means the car rolls backwards.
constexpr F kTwoKmhLess{0xBF0E38E2u};
constexpr F kOneKmh{0x3E8E38E2u};
constexpr F kFortyFiveDeg{0x3F490FD9u};
constexpr F kThreeKmh{0x3F555555u};
constexpr F kFortyDeg{0x3F32B8C0u};
constexpr F kEightyDeg{0x3FB2B8C1u};
constexpr F kFiveKmh{0x3FB1C71Au};
constexpr F kMaxSteer{0x3F490FD9u};
// Already negative, the mirror of the limit below. Between the two the reversing lock grows by
// kReverseGain, and 20 degrees times about 1.5 meets the fixed 30 without a jump.
constexpr F kTwentyDegLow{0xBEB2B8C1u};
constexpr F kTwentyDeg{0x3EB2B8C2u};
constexpr F kThirtyDeg{0x3F060A90u};
constexpr F kReverseGain{0x3FBFFFFEu};
constexpr F kTopFirst{0x427471C6u};
constexpr F kTopOther{0x429071C6u};
constexpr F kFloor{0x41855554u};
constexpr F kSixtyFour{0x42800000u};
constexpr F kBrakeBack{0x3DB851EBu};
constexpr F kPitBox{0x40DE38E2u};
using torv::ee::constants::kTwentyKmh;
using torv::ee::constants::kTenKmh;
constexpr F kTenKmhStep = kTenKmh;
constexpr F kFiveKmhStep{0x3FB1C71Bu};
constexpr F kFiftyKmh{0x415E38E2u};
constexpr F kNineTenths{0x3F666666u};
constexpr F kEightyKmh{0x41B1C71Bu};
using torv::ee::constants::kKmh;
constexpr F kOneKmhBelow = kKmh;
constexpr F kThirtieth{0x3D088888u};
constexpr F kLaunchBase{0x3F200000u};
constexpr F kLaunchRank{0x3B03126Eu};
constexpr F kPressRank{0x3E4CCCCCu};
constexpr F kReleaseRank{0x3ECCCCCCu};

F magnitude(F a) { return F{a.bits & torv::ee::kMaxMagnitude}; }

F clamp(F v, F lo, F hi) {
    if (v < lo) return lo;
    if (hi < v) return hi;
    return v;
}

std::uint16_t counter(const std::array<std::uint8_t, 64>& r, std::size_t at) {
    return torv::ByteView(r).u16(at);
}
void set_counter(std::array<std::uint8_t, 64>& r, std::size_t at, std::uint32_t v) {
    torv::put_le16_at(r, at, static_cast<std::uint16_t>(v));
}
// The sum is made in 32 bits and held at 0xFFFF, so a full counter stays full instead of starting
// again: 65500 + 64 gives 65535.
void add_counter(std::array<std::uint8_t, 64>& r, std::size_t at, std::uint32_t v) {
    set_counter(r, at, std::min<std::uint32_t>(counter(r, at) + v, 0xFFFFu));
}

} // namespace

// Kind 6 restarts the countdown on every call, even when already set. Kind 5 entered from kind 4
// keeps the running count unless the Japan tables are in use.
void Field::set_kind(Driver& d, int k) {
    const int previous = d.kind;
    d.kind = k;
    if (k == 6 || (k == 5 && (previous != 4 || tables.japan))) d.countdown = 120;
}

// Makes the same fresh start as `decide` but aims at nothing: pedals off and the wheel led back to
// straight.
void Field::idle(Driver& d) {
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    d.steer = car.steer_cmd;
    d.shift_lock = 0;
    d.throttle = kZero;
    d.brake = kZero;
    d.reverse = 0;
    // With blend_hold 0 a line change fades with time, here and in `decide`. With 1 it fades by
    // distance in `aim_point`, so doing both would shorten it.
    if (tables.tuning.blend_hold == 0 && d.line_change > kZero) {
        d.line_change = d.line_change - car.dt;
        if (d.line_change < kZero) d.line_change = kZero;
    }
    steer_to(d, kZero);
}

// Each early return leaves the driver with what has been set so far, so the resets at the top
// decide what such a driver does: pedals released and the car's present steering kept.
void Field::decide(Driver& d) {
    const std::size_t ci = static_cast<std::size_t>(d.car);
    const torv::sim::exact::Car& car = view_->record(ci);
    const Tuning& u = tables.tuning;
    const bool held = car.race_hold != 0 && (d.control == 1 || d.control == 2);
    const F v = car.speed;
    const F h = car.heading;

    // Saved before the reset so that a car held at the start keeps the throttle it was given
    // earlier, while the brake is still cleared.
    const F kept_throttle = d.throttle;
    d.steer = car.steer_cmd;
    d.shift_lock = 0;
    d.throttle = kZero;
    d.brake = kZero;
    d.reverse = 0;
    if (held) d.throttle = kept_throttle;

    if (u.blend_hold == 0 && d.line_change > kZero) {
        d.line_change = d.line_change - car.dt;
        if (d.line_change < kZero) d.line_change = kZero;
    }

    if (d.kind == 8) {
        steer_to(d, kZero);
        d.throttle = kZero;
        return;
    }
    if (d.kind == 7) {
        stop(d, kZero);
        return;
    }
    // With no line to follow there is nothing to aim at; the car coasts with its present steering.
    if (d.line < 0) return;

    // The result is passed down to `pedals`, where it multiplies the throttle after the speed
    // control has set it.
    const F ceiling = braking(d);
    const F sh = torv::ee::sin(h);
    const F ch = torv::ee::cos(h);

    const F L = look_ahead_of(d, v);
    d.look_ahead = to_host(L);

    F x, y;
    aim_point(d, L, x, y);
    // The side shift neither acts nor changes during recovery, so it continues from its old value
    // afterwards.
    if (u.aim_flags != 0 && d.recovery == 0) shift_aim(d, sh, ch, x, y);

    // Turns the offset from the car into a course position. This comes before the hold tests, so a
    // waiting car also has a current target.
    d.target_x = car.pos.x + x;
    d.target_y = car.pos.y + y;

    if (d.control == 0) {
        if (car.hold != 0 || d.kind == 0) return;
    } else if (held) {
        return;
    }

    // The forward direction for heading h is (-sin h, cos h), so the aim's own heading is
    // atan2(-x, y). Its difference from h is 0 when the aim lies straight ahead.
    const F B = angle_between(ai::atan2(-x, y), h);
    d.target_bearing = B;

    F A;
    bool N, R, K;
    direction(d, v, B, A, N, R, K);
    // N, R and K were fixed from the old recovery mode; a change made here reaches them one step
    // later, while the steering and pedals below see the new mode at once.
    recovery_mode(d, v, h, B, A);

    // Stays 0 unless `steer_angle` asks for more than the tyres' peak slip, and then tells
    // `pedals` by how much.
    F X = kZero;
    const F S = steer_angle(d, N, v, h, B, x, y, X);

    // The Japan tables stop with the steering angle as worked out; otherwise it is first held
    // within the car's lock.
    if (d.kind == 6 && tables.japan) {
        stop(d, S);
        return;
    }
    const F lock = car.p.max_lock;
    const F S2 = clamp(S, -lock, lock);
    if (d.kind == 6) {
        stop(d, S2);
        return;
    }
    // With a steering law above 1 and no recovery, `steer_to` is skipped; `steer_angle` hands the
    // yaw figures to `pd_steer` instead.
    const bool damped = u.steer_law > 1 && d.recovery == 0;
    if (!damped && (d.control == 1 || d.control == 2 || d.kind != 0)) steer_to(d, S2);

    pedals(d, N, R, K, X, ceiling);
}

// The distance ahead the driver aims at.
F Field::look_ahead_of(Driver& d, F v) {
    // Picks a fixed distance for special situations and otherwise grows it with speed, then
    // lengthens it for a while after the start so that cars do not cut across to the line at once.
    const Params& pp = d.params;
    F L;
    if (d.kind == 3) {
        L = kFive;
    } else if (d.kind == 4 && d.pit_limited != 0) {
        L = v >= kThirtyKmh ? kTen : kFive;
    } else if (d.recovery == 1) {
        L = kTen;
    } else if (d.recovery != 0) {
        L = kForty;
    } else {
        const bool S = d.start_phase != 0;
        if (v <= kZero) {
            L = pp.look_min;
        } else {
            // q is the share of the range covered. With look_min 10, look_max 30, look_speed 0.02
            // and a speed of 25, q is 0.5 and the distance 20.
            const F q = v * pp.look_speed;
            if (q < kOne)
                L = pp.look_min + (q * (pp.look_max - pp.look_min));
            else
                L = pp.look_max;
            // The start phase drops to 1 once the car is moving well, and nothing here brings it
            // back to 0.
            if (d.start_phase != 0 && v > kThirtyKmhLess) d.start_phase = 1;
        }
        const std::int32_t delay =
            d.entry >= 0 && d.entry <= 31 ? pace.start_delays[static_cast<std::size_t>(d.entry)] : 0;
        // Counts down as the clock runs: delay 1 in the start phase at clock 3000 gives 1000 +
        // 2000 - 1000 = 2000, which adds 40. The unsigned arithmetic may wrap; read as signed it
        // is negative once the time has passed, and the addition stops.
        const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(1000 * delay) + (S ? 2000u : 5000u) -
                                                 clock / 3u);
        if (n > 0) {
            if (S)
                L = L + div(from_int(n) * kForty, k2000);
            else
                L = L + div(from_int(n) * k200, k5000);
        }
        // A full countdown of 120 adds about 40 and fades with it.
        if (d.countdown != 0 && !tables.japan) L = L + (from_int(d.countdown) * kThird);
    }
    return L;
}

// The aim point on the line, as an offset from the car, moved toward the line left while a
// line change lasts.
void Field::aim_point(Driver& d, F lookahead, F& x, F& y) {
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    const Tuning& u = tables.tuning;
    // The distance that `target` returns is used again for the line being left, so both points are
    // taken at a matching reach.
    const F r = target(d, d.line, lookahead, x, y);

    if (d.line_change > kZero) {
        F x2, y2;
        target(d, d.prev_line, r, x2, y2);
        if (u.blend_hold == 1) {
            const F D = sqrt(((x - x2) * (x - x2)) + ((y - y2) * (y - y2)));
            // Moves the blended aim by about k each step however far apart the lines are. With k =
            // 0.05 and points 5 apart the weight falls by 0.01.
            const F k = u.blend_rate * car.dt;
            // Ends the change when the points nearly meet, which also keeps a zero distance out of
            // the division below.
            if (D < k) {
                d.line_change = kZero;
            } else {
                d.line_change = d.line_change - div(k, D);
                if (d.line_change < kZero) d.line_change = kZero;
            }
        }
        // Weight 1 is wholly the old line and 0 wholly the new one.
        const F w = d.line_change;
        x = x + ((x2 - x) * w);
        y = y + ((y2 - y) * w);
    }
}

// The side shift toward the aim: the own line's offset, room beside the car, surfaces to
// avoid under the wheels, held within the lateral grip.
void Field::shift_aim(Driver& d, F sh, F ch, F& x, F& y) {
    // Adds up the wishes of the enabled flags in a, limits the sum by the lateral load, then lets
    // side_shift follow it slowly. The aim moves along the car's sideways axis by that shift.
    const std::size_t ci = static_cast<std::size_t>(d.car);
    const torv::sim::exact::Car& car = view_->record(ci);
    const Tuning& u = tables.tuning;
    F a = kZero;
    if (u.aim_flags & 1) {
        F x0, y0;
        target(d, d.line, kZero, x0, y0);
        if (d.line_change > kZero) {
            F x1, y1;
            target(d, d.prev_line, kZero, x1, y1);
            const F w = d.line_change;
            x0 = x0 + ((x1 - x0) * w);
            y0 = y0 + ((y1 - y0) * w);
        }
        a = ((ch * x0) + (sh * y0)) * u.aim_gain[d.line == 3 || d.line == 4 ? 1 : 0];
        if (is_zero(a)) a = kZero;
    }
    if ((u.aim_flags & 2) && d.line != 4 && ci < near.size()) {
        const Near& nr = near[ci];
        // The nearer the neighbour, the stronger the push: a left gap of 0.5 adds 1.5, the same on
        // the right takes 1.5 off, and equal gaps cancel out.
        const F pl = nr.left_gap <= kGapNear ? kTwo - nr.left_gap : kZero;
        const F pr = nr.right_gap <= kGapNear ? kTwo - nr.right_gap : kZero;
        a = a + (pl - pr);
    }
    if ((u.aim_flags & 4) && view_->loose() == 0 && (d.last_kind == 0 || d.braking_state == 0)) {
        const rules::WheelLayout& layout = d.wheel_layout.wheels;
        int left = 0, right = 0;
        for (int i = 0; i < layout.wheel_count(); ++i) {
            if (surface_avoid[car.g[static_cast<std::size_t>(i)].material & 31] == 0) continue;
            if (layout.wheel_side(i) == 0) left = 1;
            if (layout.wheel_side(i) == 1) right = 1;
        }
        // Acts only when exactly one side touches a surface to avoid. With both sides or neither
        // on it there is no better direction, so nothing is added.
        if (left + right == 1) a = a + (from_int(left - right) * kHalf);
    }
    if (u.lat_limit_on != 0) {
        // Takes away room as the car corners harder. With lat_low 0.5 and lat_high 1.0, a load of
        // 0.75 allows a shift of 0.5 either way, and from 1.0 on none.
        const F s = magnitude(car.lat_g);
        F M;
        if (s <= u.lat_low)
            M = u.lat_limit;
        else if (s < u.lat_high)
            M = div(u.lat_high - s, u.lat_high - u.lat_low);
        else
            M = kZero;
        a = clamp(a, -M, M);
    }
    // Limits the change per step so that a wish that appears suddenly does not jerk the aim. min
    // and max stop the shift at the wish, without overshoot.
    const F k = u.shift_rate * car.dt;
    if (d.side_shift < a)
        d.side_shift = torv::ee::min(d.side_shift + k, a);
    else if (a < d.side_shift)
        d.side_shift = torv::ee::max(d.side_shift - k, a);
    x = x + (d.side_shift * car.lat.x);
    y = y + (d.side_shift * car.lat.y);
}

// Whether the driver drives on (normal), wants reverse or wants the brake, and the bearing
// limit of the recovery mode.
void Field::direction(const Driver& d, F v, F B, F& A, bool& N, bool& R, bool& K) const {
    // N means normal driving, R reverse and K brake, and A is the bearing beyond which
    // `recovery_mode` treats the aim as out of reach.
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    const F absB = magnitude(B);
    if (d.recovery == 1) {
        N = false;
        R = true;
        K = false;
        // While reversing, the limit widens with speed from 10 to 60 degrees, so a car backing
        // quickly counts as turned round sooner. At half of 30 km/h backwards it is about 35
        // degrees.
        if (!(v < kZero))
            A = kTenDeg;
        else if (v < -kThirtyKmhLess)
            A = kSixtyDeg;
        else
            A = kTenDeg - div(v * kReverseSpan, kThirtyKmh);
    } else {
        A = kSixtyDeg;
        // The aim is too far to the side to drive at. The car brakes until it is down to 2 km/h
        // and only then selects reverse, so the two are not asked for together.
        if (d.recovery != 2 && !is_zero(B) && absB >= kSixtyDeg) {
            N = false;
            K = !is_zero(v) && v > kTwoKmh;
            R = !K;
        } else if (v < kTwoKmhLess) {
            N = false;
            R = false;
            // Rolling backwards outside the reversing mode: the brake comes first, and driving on
            // is allowed once the car has almost stopped.
            K = true;
        } else {
            N = true;
            R = false;
            K = v < kZero && car.clutch == 0;
        }
    }
}

// The recovery mode: driving, reversing out or turning; held for 180 steps once changed.
void Field::recovery_mode(Driver& d, F v, F h, F B, F A) {
    // Modes are 0 driving, 1 reversing and 2 turning forwards. The blocked flags it reads were set
    // by `incidents_after`, so they describe the state after an earlier step.
    const std::size_t ci = static_cast<std::size_t>(d.car);
    const F absB = magnitude(B);
    // While the hold runs, the mode stays as it is, which keeps a wedged car from switching to and
    // fro every step.
    if (d.recovery_hold != 0) {
        d.recovery_hold = d.recovery_hold - 1;
    } else {
        const F absv = magnitude(v);
        std::int32_t mode;
        // Leaves reverse once the aim is within A, or as soon as something is behind. A car still
        // rolling back goes through mode 2, because only a forward speed above 3 km/h leads
        // straight to 0.
        if (d.recovery == 1) {
            if (absB < A)
                mode = v > kThreeKmh ? 0 : 2;
            else
                mode = d.rear_blocked ? 2 : 1;
        } else if (d.recovery == 2) {
            // Normal driving ends at a bearing of 60 degrees but returns only within 40 and above
            // 30 km/h; the gap keeps the mode from flickering around one limit.
            if (absB <= kFortyDeg && v > kThirtyKmh) {
                mode = 0;
            } else if (!d.front_blocked) {
                mode = 2;
            } else {
                // With the front blocked, the line's own direction decides: if the car stands more
                // than 60 degrees across it, it reverses whatever the aim's bearing.
                const F G = angle_between(line_heading(d, d.line, from_host(view_->state(ci).distance)), h);
                if (magnitude(G) > kSixtyDeg)
                    mode = 1;
                else if (absv > kOneKmh)
                    mode = absB > kSixtyDeg ? 1 : 2;
                else
                    mode = 1;
            }
        } else {
            if (absB >= A)
                mode = 2;
            else if (d.front_blocked && absv <= kOneKmh)
                mode = 1;
            else if (absB > kFortyFiveDeg && d.rear_blocked)
                mode = 2;
            else
                mode = 0;
        }
        // The hold starts only on a real change; choosing the same mode again does not extend it.
        if (mode != d.recovery) {
            d.recovery = mode;
            d.recovery_hold = 180;
        }
    }
}

// The steering angle: in normal driving the yaw rate the aim asks for against the tyres' peak
// slip (X the ratio by which it asks for more), else a fixed reversing lock.
F Field::steer_angle(Driver& d, bool N, F v, F h, F B, F x, F y, F& X) {
    // Works in slip angles: U is the slip to ask of the steered wheels and sigma the direction in
    // which they already move, so their sum is the wheel angle.
    const std::size_t ci = static_cast<std::size_t>(d.car);
    const torv::sim::exact::Car& car = view_->record(ci);
    const Tuning& u = tables.tuning;
    const Params& pp = d.params;
    F S = kZero;
    if (magnitude(v) <= kTwoKmh) {
        S = kZero;
    } else if (N) {
        const rules::WheelLayout& layout = d.wheel_layout.wheels;
        F sum_p = kZero, sum_s = kZero;
        int count = 0;
        for (int i = 0; i < layout.wheel_count(); ++i) {
            // Only wheels with a positive end mark take part in the averages of peak slip P and
            // slip direction sigma.
            if (layout.wheel_end_mark(i) <= 0) continue;
            const auto& wheel = car.w[static_cast<std::size_t>(i)];
            F p;
            if (tables.loaded) {
                p = rules::tire_record(view_->extra(ci).tire, layout, i, static_cast<std::uint8_t>(wheel.surface % 24))
                        .peak_slip;
            } else {
                // Without loaded tables the peak comes from the car's own tyre list. Wheels from
                // index 2 on use the second set of 16 surface entries, and the index is held to at
                // most 5.
                const int m = car.p.tire_index[static_cast<std::size_t>((core_surface(wheel.surface) & 15) + (i >= 2 ? 16 : 0))];
                p = car.p.tire[static_cast<std::size_t>(std::min(m, 5))].peak_slip;
            }
            sum_p = sum_p + p;
            sum_s = sum_s + wheel.slip_dir;
            ++count;
        }
        F P = kZero, sigma = kZero;
        if (count != 0) {
            P = div(sum_p, from_int(count));
            sigma = div(sum_s, from_int(count));
            if (is_zero(sigma)) sigma = kZero;
        }

        F U = kZero;
        bool skip = false;
        // With the aim more than 80 degrees aside, a recovering car steers at full peak slip
        // towards it, and the yaw calculation is skipped.
        if (d.recovery != 0) {
            if (B > kEightyDeg)
                U = P;
            else if (B < -kEightyDeg)
                U = -P;
            skip = !is_zero(U);
        }
        if (!skip) {
            const F V = sqrt((car.vel.x * car.vel.x) + (car.vel.y * car.vel.y));
            // At 5 km/h or less the velocity is too small to give a steady direction, so the
            // heading stands in for it.
            const F theta = V > kFiveKmh ? ai::atan2(-car.vel.x, car.vel.y) : h;
            const F l = (torv::ee::cos(theta) * x) + (torv::ee::sin(theta) * y);
            const F q = (x * x) + (y * y);
            // The yaw rate of the circle that leaves the car along its travel direction and passes
            // through the aim, -2 V l / q. At speed 20 with the aim 20 ahead and 1 aside, l is 1
            // and q is 401, so it is about -0.1.
            const F Psi = div((V * F{0xC0000000u}) * l, q);
            const F psi = v < kZero ? -Psi : Psi;

            F G = pp.steer_gain;
            if (u.steer_law != 0) {
                // The share of peak slip still unused scales the gain. With P 0.2 and a mean slip
                // of 0.05, rho is 0.75; past the peak it turns negative and eases the steering
                // back.
                const F rho = clamp(div(P - view_->extra(ci).tire.mean_slip, P), -kOne, kOne);
                G = pp.steer_gain * rho;
            }
            if (u.steer_law > 1 && d.recovery == 0) pd_steer(d, sigma, psi, car.yaw_rate, P, G);

            const F yr = car.yaw_rate;
            // Corrects only when the car turns less than asked; if it turns enough already, U
            // stays 0 and the wheels follow their own motion. With psi -0.3, a yaw rate of -0.1
            // and G 0.5, U is -0.1. With P 0.08, X becomes 1.25 and U is held at -0.08, unless the
            // view is loose.
            if (psi < kZero && psi < yr) {
                U = U - (G * (yr - psi));
                if (U < -P) {
                    X = div(-U, P);
                    if (view_->loose() == 0) U = -P;
                }
            } else if (psi > kZero && yr < psi) {
                U = U + (G * (psi - yr));
                if (U > P) {
                    X = div(U, P);
                    if (view_->loose() == 0) U = P;
                }
            }
        }
        S = clamp(U + sigma, -kMaxSteer, kMaxSteer);
    } else {
        // Reversing steers by bearing alone: 10 degrees gives about 15, and from 20 on the lock
        // stays at 30.
        if (B < kTwentyDegLow)
            S = -kThirtyDeg;
        else if (B < kTwentyDeg)
            S = B * kReverseGain;
        else
            S = kThirtyDeg;
        // Below this speed the car is rolling back or about to, where the same lock would swing
        // the nose the other way.
        if (v <= kTwoKmh) S = -S;
    }
    return S;
}

// Chooses a speed and a kind k for this step, lets `speed_control` turn them into pedals, then
// applies the later limits one after another. Each limit works on the pedals left by the one
// before, so their order shapes the result.
void Field::pedals(Driver& d, bool N, bool R, bool K, F X, F c) {
    const std::size_t ci = static_cast<std::size_t>(d.car);
    const torv::sim::exact::Car& car = view_->record(ci);
    const Params& pp = d.params;
    const F v = car.speed;

    if (!N) {
        if (R) {
            d.reverse = 1;
            d.throttle = kOne;
        } else {
            d.throttle = kZero;
        }
        d.brake = K ? kOne : kZero;
        // Each leg that is not cornering clears the count, so the corner bonus below has to be
        // earned afresh.
        d.corner_steps = 0;
    } else {
        if (K) d.brake = kBrakeBack;
        d.pit_limited = 0;
        F T = d.last_speed;
        F T2 = d.next_speed;
        std::int32_t k = d.last_kind;
        if (d.line == 3) {
            const F L = from_host(view_->lap_length());
            F s = from_host(view_->state(ci).distance);
            // Distances on the pit line run on past the lap, so a position in the first half is
            // moved up by one lap before the comparison.
            if (s < L * kHalf) s = s + L;
            const std::vector<LinePoint>& pts = lines.lines[4];
            const std::size_t n = pts.size();
            // The point count is tested first because the indices 1, 2 and n - 3 exist only on a
            // long enough line.
            if (n >= 4 && s >= pts[1].distance && s >= pts[2].distance && s < pts[n - 3].distance) {
                const F P = pp.pit_speed + kTwoKmh;
                d.pit_limited = 1;
                // The pit speed replaces the current target only when that is not already lower,
                // but the coming speed is capped either way.
                if (d.last_speed < P) {
                    d.pit_limited = 0;
                } else {
                    T = P;
                    k = 1;
                }
                T2 = torv::ee::min(d.next_speed, P);
            }
        } else if (d.line == 4) {
            d.pit_limited = 1;
            T = kPitBox;
            T2 = kPitBox;
            k = 3;
        } else {
            const std::int32_t f = ci < near.size() ? near[ci].follow : -1;
            if (f >= 0 && static_cast<std::size_t>(f) < view_->size() && d.cooldown <= 119) {
                const F speed_ahead = view_->record(static_cast<std::size_t>(f)).speed;
                F Fs;
                // The gap in speed to the car ahead depends on how far braking has gone. Behind a
                // car at 100 km/h the target is 80, 85 or 95 km/h, never less than 30, and never
                // above the driver's own coming speed.
                if (d.braking_state == 1 || d.braking_state == 2)
                    Fs = speed_ahead - kTwentyKmh;
                else if (d.braking_state >= 3 && d.braking_state <= 5)
                    Fs = (speed_ahead - kTenKmhStep) - kFiveKmhStep;
                else
                    Fs = speed_ahead - kFiveKmhStep;
                if (Fs < kThirtyKmh) Fs = kThirtyKmh;
                T2 = torv::ee::min(d.next_speed, Fs);
                k = 4;
            }
        }

        if (d.recovery == 2) {
            // A turning car is held to 50 km/h, except on the two pit lines, which keep their own
            // target.
            speed_control(d, d.line == 3 || d.line == 4 ? T : kFiftyKmh, -kHalf);
            d.corner_steps = 0;
        } else if (k == 4) {
            speed_control(d, T2, -kOne);
            d.corner_steps = static_cast<std::uint16_t>(d.corner_steps + 1);
        } else if (k == 3) {
            speed_control(d, T2, -kTwo);
            d.corner_steps = 0;
        } else if (k == 0) {
            d.throttle = kOne;
            d.corner_steps = 0;
        } else if (k == 1 || k == 2) {
            F Tc = T;
            // The bonus waits until the car has cornered for bonus_ticks steps in a row, and the
            // state bit 0x10 blocks it.
            if ((car.x535 & 0x10) == 0 && static_cast<std::int32_t>(d.corner_steps) >= pp.bonus_ticks) {
                Tc = Tc + pp.corner_bonus;
                const F absB = is_zero(d.target_bearing) ? kZero : magnitude(d.target_bearing);
                // The better the car points at its aim, the more it may add: with aim_speed 4,
                // aim_angle 0.2 and a bearing of 0.05 the target rises by 3. The test also keeps a
                // zero angle out of the division.
                if (pp.line_aim && absB < pp.aim_angle)
                    Tc = Tc + div(pp.aim_speed * (pp.aim_angle - absB), pp.aim_angle);
            }
            speed_control(d, Tc, -kHalf);
            // Fills in a cornering state only if none is set. The lateral load is compared with
            // the wheels' base grip: above 0.9 gives state 5, above 0.5 gives 4 for kind 1 and 3
            // for kind 2.
            if (d.braking_state == 0) {
                const rules::WheelLayout& layout = d.wheel_layout.wheels;
                const int n = layout.wheel_count();
                F sum = kZero;
                for (int i = 0; i < std::min(n, 4); ++i)
                    sum = sum + tire_view(*view_, tables.loaded, ci, layout, i,
                                          car.w[static_cast<std::size_t>(i)].surface)
                                    .base_grip;
                const F g = div(sum, from_int(n));
                const F lat = ci < lat_pos.size() ? lat_pos[ci] : kZero;
                const F Q = magnitude(div(lat, g));
                if (Q > kNineTenths)
                    d.braking_state = 5;
                else if (Q > kHalf)
                    d.braking_state = k == 1 ? 4 : 3;
            }
            d.corner_steps = static_cast<std::uint16_t>(d.corner_steps + 1);
        }
        // Stops the 16-bit count long before it could wrap to 0 and take the corner bonus away.
        if (d.corner_steps > 6000) d.corner_steps = 6000;

        d.throttle = d.throttle * c;

        int r = ci < places.size() ? places[ci] : 0;
        view_->rank(ci, r);
        // The console's 32-bit sum wraps for places far outside 1 to n.
        const auto start = static_cast<std::int32_t>(static_cast<std::uint32_t>(r) * 100u + 5000u);
        // Traffic is looked at only some time after the start, later for cars further back: place
        // 3 waits until clock / 3 passes 5300.
        if (start < static_cast<std::int32_t>(clock / 3u) &&
            (pace.no_passing & 1) == 0)
            traffic(d);
    }

    // Too much steering demand costs throttle and adds brake. With X 1.25 and raw_excess 0 the
    // excess is 0.25, so sat_throttle 2 halves the throttle. The lowest gear is exempt, so the car
    // can still pull away.
    if (X > kZero && car.gear > 1) {
        const F Xc = tables.raw_excess != 0 ? X : X - kOne;
        F m = kOne - (pp.sat_throttle * Xc);
        if (m < kZero) m = kZero;
        d.throttle = d.throttle * m;
        d.brake = d.brake + (pp.sat_brake * Xc);
        if (d.brake > kOne) d.brake = kOne;
    }

    // Kind 5 slows gently: while the countdown runs, the target stays just under the present
    // speed, and over the last 29 steps the throttle share fades, 15 left giving about half.
    // Afterwards 80 km/h is held.
    if (d.kind == 5) {
        F V, h;
        if (d.countdown == 0) {
            V = kEightyKmh;
            h = kOne;
        } else {
            V = v - kOneKmhBelow;
            h = d.countdown > 29 ? kOne : from_int(d.countdown) * kThirtieth;
            d.countdown = d.countdown - 1;
        }
        const F t = hold_speed(d, V) * h;
        // Only ever lowers the throttle, so the cuts made above remain in force.
        if (t < d.throttle) d.throttle = t;
    }
    // Outside car data (torques, peak slips, saturations of any sign) can carry the ceiling
    // and the cut beyond 0 to 1; the pedals leave here within their range.
    d.throttle = clamp(d.throttle, kZero, kOne);
    d.brake = clamp(d.brake, kZero, kOne);
}

// Cleared first, so a car outside the view or still below the target leaves no suggestion. Kind 4
// takes the lower of the coming and current targets, and only kinds 3 and 4 ask for the brake.
void Field::suggest(Driver& d) {
    d.suggestion = {};
    if (d.car >= view_->size()) return;
    const F t = d.last_kind == 4 ? torv::ee::min(d.next_speed, d.last_speed) : d.next_speed;
    if (view_->record(static_cast<std::size_t>(d.car)).speed >= t) {
        d.suggestion.present = true;
        d.suggestion.speed = t;
        d.suggestion.braking = d.last_kind == 3 || d.last_kind == 4;
    }
}

// Compares the car's box with the nearest wall and with each other car, then counts an incident
// only when a condition begins. The touching and off-road flags are stored for comparison with the
// next call.
void Field::incidents_after(Driver& d) {
    const std::size_t ci = static_cast<std::size_t>(d.car);
    if (ci >= view_->size()) return;
    const torv::sim::exact::Car& car = view_->record(ci);
    const race::CarState& st = view_->state(ci);
    d.front_blocked = d.rear_blocked = false;
    const float f = to_host(car.p.body_front);
    const float b = to_host(car.p.body_rear);
    const float w = to_host(car.p.body_width) * 0.5f;
    const float fx = st.forward[0], fz = st.forward[2];
    // The ground uses the course axes, with height second and the car's y negated as the third.
    const course::Vec3 q{to_host(car.pos.x), to_host(car.pos.z), -to_host(car.pos.y)};

    bool wall = false;
    if (const RoadGround* ground = view_->ground()) {
        RoadGround::WallHit hit;
        if (ground->nearest_wall(q, std::max(f, b) + 0.3f, hit)) {
            const float dx = hit.point.x - q.x, dz = hit.point.z - q.z;
            // Splits the offset to the wall along the forward direction. With a front reach of
            // 2.2, a point more than 1.8 ahead blocks the front; points between the ends count
            // only as a touch, when close enough to the side.
            const float a = (dx * fx) + (dz * fz);
            if (a > f - 0.4f) {
                d.front_blocked = true;
                wall = true;
            } else if (a < -(b - 0.4f)) {
                d.rear_blocked = true;
                wall = true;
            } else {
                wall = std::fabs((dx * fz) - (dz * fx)) < w + 0.2f;
            }
        }
    }
    bool touching = false;
    for (std::size_t j = 0; j < view_->size(); ++j) {
        if (j == ci) continue;
        const race::CarState& o = view_->state(j);
        const float dx = o.position[0] - st.position[0], dz = o.position[2] - st.position[2];
        const float a = (dx * fx) + (dz * fz);
        const torv::sim::exact::Car& other = view_->record(j);
        // The boxes are compared in this car's axes, allowing 0.1 of overlap in width. The other
        // car's rear reach is used for the length, whichever end faces this car.
        if (std::fabs((dx * fz) - (dz * fx)) < ((to_host(other.p.body_width) * 0.5f) + w) - 0.1f &&
            std::fabs(a) < f + to_host(other.p.body_rear)) {
            touching = true;
            if (a > 0)
                d.front_blocked = true;
            else
                d.rear_blocked = true;
        }
    }
    bool front = false, rear = false;
    // Hits reported by the view replace both blocked flags found by geometry, but the wall and car
    // touches used for counting stay as measured.
    if (view_->hits(ci, front, rear)) {
        d.front_blocked = front;
        d.rear_blocked = rear;
    }
    // A long scrape along a wall is one incident: only the step from not touching to touching adds
    // to the count.
    if (wall && !d.touching_wall) d.incidents.walls += 1;
    if (touching && !d.touching_car) d.incidents.car_hits += 1;
    d.touching_wall = wall;
    d.touching_car = touching;

    // A single wheel in the air or on an accepted surface is enough to keep the car on the road.
    bool off = true;
    for (const race::CarState::Wheel& wh : st.wheels)
        if (wh.contact == 0 || surface_avoid[wh.surface & 31] == 0) off = false;
    if (off && !d.all_wheels_off) d.incidents.off_road += 1;
    d.all_wheels_off = off;

    // Counts entries into the turning mode, not the steps spent in it.
    if (d.recovery == 2 && d.last_recovery != 2) d.incidents.spins += 1;
    d.last_recovery = d.recovery;

    // The first 600 steps are left out, so a car waiting at the start does not gather stuck time.
    if (steps >= 601 && std::fabs(st.speed) < std::bit_cast<float>(0x3FB1C71Du))
        d.incidents.stuck_s += std::bit_cast<float>(0x3C888889u);
}

// Adds one speed sample to a histogram and one step to the traffic counters. The speed is first
// scaled to 0 to 1 between the floor and the category's top.
void Field::bvex_experience(Driver& d, int category, F speed) {
    const std::size_t ci = static_cast<std::size_t>(d.car);
    if (ci >= near.size()) throw std::out_of_range("ai: car beyond the proximity records");
    const F T = category == 0 ? kTopFirst : kTopOther;
    const F D = T - kFloor;
    F x = (speed - kFloor) * div(kOne, D);
    if (x < kZero) x = kZero;
    if (x > kOne) x = kOne;
    const std::int32_t G = torv::ee::to_int(x * kSixtyFour);
    // Each sample carries weight 64, shared between neighbouring bins. G = 22 gives H = 18, bin 2
    // and J = 2, so bin 2 gets 48 and bin 3 gets 16. At G = 64 the upper half would go to bin 8
    // and is dropped.
    const std::int32_t H = G - 4;
    const std::int32_t bin = H / 8;
    const std::int32_t J = H - 8 * bin;
    auto& rec = d.bvex_record;
    if (category >= 0 && category <= 2) {
        const std::size_t base = 16 * static_cast<std::size_t>(category);
        if (bin >= 0 && bin <= 7)
            add_counter(rec, base + 2 * static_cast<std::size_t>(bin), J > 0 ? static_cast<std::uint32_t>(64 - 8 * J) : 64u);
        if (J > 0 && bin + 1 >= 0 && bin + 1 <= 7)
            add_counter(rec, base + 2 * static_cast<std::size_t>(bin + 1), static_cast<std::uint32_t>(8 * J));
    }
    if (d.bvex_level < 0 || d.bvex_level > 7) return;
    // Two levels share one pair of counters: level 5 gives k = 2, which is bytes 52 and 60.
    const std::size_t k = static_cast<std::size_t>(d.bvex_level / 2);
    const std::size_t at = 48 + 2 * k;
    const std::size_t at4 = 48 + 2 * (k + 4);
    const auto& zone = near[ci].zone;
    const bool around = std::any_of(zone.begin(), zone.end(), [](std::uint8_t z) { return z != 0; });
    if ((pace.solo & 1) != 0 || view_->size() < 2 || !around) {
        // Limited before the addition, so the largest result is exactly 0xFFFF and the counter
        // cannot wrap.
        set_counter(rec, at, std::min<std::uint32_t>(counter(rec, at), 0xEFFFu) + 0x1000u);
    } else {
        // With cars around, the step is divided: one part goes to the first counter and two parts
        // to the one four places on.
        set_counter(rec, at, std::min<std::uint32_t>(counter(rec, at), 0xFAAAu) + 0x555u);
        set_counter(rec, at4, std::min<std::uint32_t>(counter(rec, at4), 0xF555u) + 0xAAAu);
    }
}

// Two ways of working: in the first 13 phases the throttle follows the engine speed directly,
// afterwards it swings between pressing and releasing. The rank weakens both, so cars do not all
// rev alike.
void Field::blip(Driver& d, unsigned phase) {
    const std::size_t ci = static_cast<std::size_t>(d.car);
    if (ci >= view_->size()) return;
    const torv::sim::exact::Car& car = view_->record(ci);
    const rules::DriveExtra& drive = view_->extra(ci).drive;
    const F R = from_int(car.rank);
    const std::int32_t E = car.rpm;
    const std::int32_t N = drive.d.launch_rpm;
    const std::int32_t M = std::int32_t{drive.e.rev_limit} - std::int32_t{drive.e.idle};
    if (phase < 13) {
        // The distance from the launch speed is taken as a share of the rev range, which suits any
        // engine. At 500 above it in a range of 5000, D is 0.1 and takes 0.2 off the throttle.
        const F D = div(from_int(E - N), from_int(M));
        d.throttle = (kLaunchBase - (R * kLaunchRank)) - (kTwo * D);
        if (d.throttle < kZero) d.throttle = kZero;
        if (d.throttle > kOne) d.throttle = kOne;
        return;
    }
    bool press;
    // Two thresholds make the engine swing instead of settling: with a launch speed of 4000,
    // pressing begins below 3000 and lasts until 3750 is reached.
    if (d.revving) {
        press = E < (15 * N) >> 4;
        if (!press) d.revving = false;
    } else {
        press = E < (3 * N) >> 2;
        if (press) d.revving = true;
    }
    // A rank above 25 turns both rates round; the far clamp keeps the throttle in 0 to 1 then.
    if (press) {
        d.throttle = d.throttle + ((kFive - (R * kPressRank)) * car.dt);
        if (d.throttle > kOne) d.throttle = kOne;
        if (d.throttle < kZero) d.throttle = kZero;
    } else {
        // The release runs at twice the rate of the press: at rank 10 the rates are about 6 and 3,
        // each scaled by dt so that the swing does not depend on the step length.
        d.throttle = d.throttle - ((kTen - (R * kReleaseRank)) * car.dt);
        if (d.throttle < kZero) d.throttle = kZero;
        if (d.throttle > kOne) d.throttle = kOne;
    }
}


} // namespace kelv::sim::ai

/*
 * Runs a driver for one step and keeps its plan. step picks between hybrid, hold, driving and
 * resting; decide does the driving, in the order braking plan, aim point, recovery state,
 * steering, then pedals, with traffic near the end to cut throttle or ask for another line. A line
 * change goes through request_line or set_line, and both call replan, which rebuilds the current
 * and next segment by way of next_segment. All of it works on car.ai, so a stage sees what the
 * ones before it wrote.
 */
#include "game/sim/ai/forelap_step.h"

#include "engine/base/ee_constants.h"
#include "game/sim/ai/forelap_course.h"
#include "game/sim/ai/forelap_driver.h"
#include "game/sim/ai/forelap_laws.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/pedal_curve.h"

namespace kelv::sim::ai::forelap {

namespace {

using torv::ee::F;
using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kHundred;
using torv::ee::constants::kHalf;
using torv::ee::constants::kFive;
using torv::ee::constants::kTen;
using torv::ee::constants::kTwenty;
constexpr F kForty = 0x42200000u;
constexpr F kTwoHundred = 0x43480000u;
constexpr F kTwoThousand = 0x44FA0000u;
constexpr F kFiveThousand = 0x459C4000u;
constexpr F kMinusTwo = 0xC0000000u;
using torv::ee::constants::kMinusOne;
constexpr F kMinusHalf = 0xBF000000u;
using torv::ee::constants::kKmh;
using torv::ee::constants::kDegree;
constexpr F kTwoKmh = 0x3F0E38E3u;
// One bit above kTwoKmh, so v < kTwoKmhUp means v <= kTwoKmh; kSixtyDegreesUp stands to
// kSixtyDegrees in the same way.
constexpr F kTwoKmhUp = 0x3F0E38E4u;
constexpr F kThreeKmh = 0x3F555554u;
constexpr F kFiveKmh = 0x3FB1C71Bu;
using torv::ee::constants::kTwentyKmh;
using torv::ee::constants::kThirtyKmh;
constexpr F kFiftyKmh = 0x415E38E2u;
constexpr F kTenDegrees = 0x3E32B8C1u;
constexpr F kTwentyDegrees = 0x3EB2B8C1u;
constexpr F kThirtyDegrees = 0x3F060A90u;
constexpr F kFortyDegrees = 0x3F32B8C0u;
constexpr F kFortyFiveDegrees = 0x3F490FD9u;
constexpr F kSixtyDegrees = 0x3F860A90u;
constexpr F kSixtyDegreesUp = 0x3F860A91u;
constexpr F kEightyDegrees = 0x3FB2B8C1u;
constexpr F kReverseTurn = 0x3F5F66F1u; // 50 degrees per 30 km/h
constexpr F kTurnGain = 0x3FBFFFFEu;

F magnitude(F a) { return F{a.bits & torv::ee::kMaxMagnitude}; }

F clamp(F v, F lo, F hi) {
    if (v < lo) return lo;
    if (hi < v) return hi;
    return v;
}

const std::vector<torv::sim::exact::AiPoint>* line_points(const Step& s, int line) {
    if (!s.course) return nullptr;
    const auto& pts = s.course->lines[static_cast<std::size_t>(line & 7)];
    return pts.empty() ? nullptr : &pts;
}

} // namespace

void next_segment(torv::sim::exact::Car& car, const Step& s) {
    auto& ai = car.ai;
    const auto* pts = line_points(s, ai.line);
    if (!pts) return;
    const int n = static_cast<int>(pts->size());
    ai.mode = ai.next_kind;
    ai.v_cur = ai.v_next;
    const int k = ai.next < n ? ai.next : n - 1;
    const std::uint8_t mode = (*pts)[static_cast<std::size_t>(k)].flags[0];
    ai.next_kind = mode;
    if (mode == 0)
        ai.v_next = car.p.top_speed;
    else if (mode == 1 || mode == 2)
        ai.v_next = corner_speed(car, s, k);
}

void replan(torv::sim::exact::Car& car, const Step& s) {
    auto& ai = car.ai;
    const auto* pts = line_points(s, ai.line);
    if (!pts) return;
    const int n = static_cast<int>(pts->size());
    int i = 0;
    while (i < n && !(car.f3e4 < (*pts)[static_cast<std::size_t>(i)].distance)) ++i;
    ai.next = static_cast<std::uint8_t>(i);
    // The point behind the car is loaded as next so that next_segment can shift it to current.
    // With 10 points and the car between 3 and 4, i is 4, current comes from 3 and next from 4;
    // before the first point, current wraps to 9.
    const int p = i == 0 || i == n ? n - 1 : i - 1;
    const std::uint8_t mode = (*pts)[static_cast<std::size_t>(p)].flags[0];
    ai.next_kind = mode;
    ai.v_next = mode != 0 ? corner_speed(car, s, p) : car.p.top_speed;
    next_segment(car, s);
}

void traffic(torv::sim::exact::Car& car, const Step& s) {
    auto& ai = car.ai;
    const auto zone = [&](int k) { return static_cast<std::int8_t>(ai.zone[static_cast<std::size_t>(k)]); };
    if (ai.cooldown > 0) ai.cooldown = static_cast<std::int16_t>(ai.cooldown - 1);
    if (ai.line == 4) return;
    if (ai.line == 3 && ((zone(3) != 0 && zone(1) != 0) || (zone(4) != 0 && zone(2) != 0))) {
        if (car.speed >= kThirtyKmh)
            ai.throttle = ai.throttle * kHalf;
        else
            ai.cooldown = static_cast<std::int16_t>(ai.cooldown + 1);
    }
    F f = ai.cooldown <= 0 ? ai.contact : kZero;
    // Statuses 1 and 2 come from braking and 5 from part throttle in a corner; a line change waits
    // until they pass.
    const bool settled = ai.status <= 0 || (ai.status > 2 && ai.status != 5);
    if (ai.line == 3 || !settled || ai.blend > kZero || !s.course) {
        ai.throttle = ai.throttle * (kOne - f);
        return;
    }
    const auto& course = *s.course;
    if (f > kZero) {
        const int a = zone(1) > 1 ? -1 : lane_left(course, ai.line, ai.next, car.f3e4);
        const int b = zone(2) > 1 ? -1 : lane_right(course, ai.line, ai.next, car.f3e4);
        const int w = b < 0 || ai.status == 4 ? -1 : b;
        // Mode 1 ahead prefers left and mode 2 right; otherwise left is tried first. Status 4 bars
        // right and 3 bars left, except where the mode ahead picks the side.
        int choice;
        if (ai.next_kind == 1)
            choice = a < 0 ? w : a;
        else if (ai.next_kind == 2 && b >= 0)
            choice = b;
        else
            choice = a < 0 || ai.status == 3 ? w : a;
        if (choice >= 0) {
            (void)request_line(car, s, choice, false);
            ai.cooldown = 180;
            f = kZero;
        }
    }
    ai.throttle = ai.throttle * (kOne - f);
    if (zone(0) + zone(1) + zone(2) + zone(3) + zone(4) == 0) {
        (void)request_line(car, s, 6, false);
        return;
    }
    const bool left = zone(3) != 0, right = zone(4) != 0;
    if (left == right) return;
    int r = -1;
    if (left && ai.status != 4)
        r = lane_right(course, ai.line, ai.next, car.f3e4);
    else if (right && ai.status != 3)
        r = lane_left(course, ai.line, ai.next, car.f3e4);
    else
        return;
    if (r != -1) (void)request_line(car, s, r, false);
}

void decide(torv::sim::exact::Car& car, const Step& s) {
    auto& ai = car.ai;
    begin(car);
    if (car.driver_kind == 7) {
        stop(car, kZero);
        return;
    }
    // Runs before any mode or speed is read, since it can move to the next segment. Its ceiling cb
    // is kept for after the speed law.
    const F cb = braking(car, s);
    const F sh = torv::ee::sin(car.heading);
    const F ch = torv::ee::cos(car.heading);
    const F v = car.speed;
    // The clock runs at three ticks per millisecond, so the 6000 below is the same 2000 ms.
    const std::uint32_t ms = s.clock / 3;

    F L;
    if (car.driver_kind == 3) {
        L = kFive;
    } else if (car.driver_kind == 4 && ai.pit_limit != 0) {
        L = v >= kThirtyKmh ? kTwenty : kFive;
    } else if (ai.state == 1) {
        L = kTen;
    } else if (ai.state == 2) {
        L = kForty;
    } else {
        L = lookahead(ai, v);
        if (car.control != 2 || s.kind2_course) {
            // Looks further ahead just after the start, fading linearly: 500 ms in, 30 of the 40
            // is left.
            if (s.clock < 6000) L = L + torv::ee::div(int_f(2000 - static_cast<std::int32_t>(ms)) * kForty, kTwoThousand);
        } else {
            const bool early = s.start_window < 30;
            const std::uint32_t a = early ? 5000 : 2000;
            if (ms < a) {
                const F left = int_f(static_cast<std::int32_t>(a - ms));
                L = early ? L + torv::ee::div(left * kTwoHundred, kFiveThousand)
                          : L + torv::ee::div(left * kForty, kTwoThousand);
            }
        }
    }

    F tx = kZero, tz = kZero;
    F px = kZero, pz = kZero;
    if (s.course) {
        const F r = target(car, *s.course, ai.line, ai.next, L, tx, tz);
        // r is the distance target settled on, so the search on the old line starts level with it.
        // A blend of 0.25 pulls the aim a quarter of the way back to the old line.
        if (ai.blend > kZero) {
            (void)target(car, *s.course, ai.prev_line, ai.next, r, px, pz);
            tx = tx + ((px - tx) * ai.blend);
            tz = tz + ((pz - tz) * ai.blend);
        }
    }
    const auto& b = car.emulation;
    const F err = torv::sim::exact::angle_diff(torv::sim::exact::atan2(b, -tx, tz), car.heading,
                                               b.follows(torv::sim::Rule::angle_wrap));
    const F mag = magnitude(err);

    F Q = kSixtyDegrees;
    // Q is how far off the target may lie before the car stops following it. Backing up in state 1
    // widens it with speed, from 10 degrees at rest to 60 at 30 km/h; at 15 km/h it is 35.
    if (ai.state == 1) {
        if (v >= kZero)
            Q = kTenDegrees;
        else if (v <= -kThirtyKmh)
            Q = kSixtyDegrees;
        else
            Q = kTenDegrees - torv::ee::div(v * kReverseTurn, kThirtyKmh);
    }
    // If neither control nor reverse holds, as when the car rolls back while it should follow, the
    // pedals go to full brake below.
    const bool follow = ai.state == 2 || mag < Q;
    const bool control = follow && !(v <= -kTwoKmh);
    const bool reverse = !follow && v < kTwoKmhUp;

    // follow, control and reverse above come from the old state; steering and speed below use the
    // new one.
    const std::uint8_t was = ai.state;
    if (was == 0) {
        if (mag > kEightyDegrees || (mag > kFortyFiveDegrees && s.rear_blocked != 0)) ai.state = 2;
    } else if (was == 1) {
        if (mag < Q)
            ai.state = v > kThreeKmh ? 0 : 2;
        else if (s.rear_blocked == 1)
            ai.state = 2;
    } else if (was == 2) {
        // Leaving needs 40 degrees or less and over 30 km/h, inside the angles that enter state 2,
        // so the state doesn't flicker.
        if (mag <= kFortyDegrees && v > kThirtyKmh) {
            ai.state = 0;
        } else if (s.front_blocked == 1 && s.course) {
            F x = car.pos.x, z = car.pos.y, y = car.pos.z;
            const F e = line_heading(*s.course, ai.line, ai.next, car.f3e4, x, z, y) - car.heading;
            if (mag > kSixtyDegrees || magnitude(e) >= kSixtyDegreesUp) ai.state = 1;
        }
    }

    F S = kZero;
    F X = kZero;
    if (magnitude(v) <= kTwoKmh) {
        S = kZero;
    } else if (!follow) {
        if (err < -kTwentyDegrees)
            S = -kThirtyDegrees;
        else if (err > kTwentyDegrees)
            S = kThirtyDegrees;
        else
            S = err * kTurnGain;
    } else {
        const rules::WheelLayout& layout = step_layout(s);
        F P = kZero, D = kZero;
        int n = 0;
        for (int j = 0; j < 4; ++j) {
            if (j >= layout.wheel_count() || layout.wheel_end_mark(j) < 1) continue;
            const auto& w = car.w[static_cast<std::size_t>(j)];
            P = P + tire(car.p, layout, j, static_cast<signed char>(w.surface)).peak_slip;
            D = D + w.slip_dir;
            ++n;
        }
        if (n != 0) {
            P = torv::ee::div(P, int_f(n));
            D = torv::ee::div(D, int_f(n));
        }
        F h = kZero;
        bool pursue = true;
        if (ai.state == 1 || ai.state == 2) {
            if (err > kEightyDegrees)
                h = P;
            else if (err < -kEightyDegrees)
                h = -P;
            pursue = torv::ee::is_zero(h);
        }
        if (pursue) {
            const F V = torv::ee::sqrt((car.vel.x * car.vel.x) + (car.vel.y * car.vel.y));
            F sn = sh, cs = ch;
            if (V >= kFiveKmh) {
                const F a = torv::sim::exact::atan2(b, -car.vel.x, car.vel.y);
                sn = torv::ee::sin(a);
                cs = torv::ee::cos(a);
            }
            // Pursuit yaw rate, twice the speed times the sideways offset over the distance
            // squared: at 20 m/s, 1 m aside and 20 m away it is 0.1 rad/s in size.
            F q = torv::ee::div((V * kMinusTwo) * ((cs * tx) + (sn * tz)), (tx * tx) + (tz * tz));
            if (v < kZero) q = -q;
            F G = ai.yaw_gain;
            if (s.tables && s.tables->slip_gain_on != 0) {
                const F M = s.part ? s.part->tire.mean_slip : kZero;
                // Fades the gain as mean slip nears P and turns it negative beyond: no slip gives
                // full gain, M equal to P none, twice P or more the negative of it.
                G = ai.yaw_gain * clamp(torv::ee::div(P - M, P), kMinusOne, kOne);
            }
            const F y = car.yaw_rate;
            h = kZero;
            // h is set while the car turns less than q asks; a car already turning fast enough
            // gets h zero and just D.
            if (q < kZero && q < y) {
                h = -((y - q) * G);
                if (h < -P) {
                    // X records how far the demand overshoots the tyre's peak, 1.5 for half as
                    // much again, and cuts the pedals at the end.
                    X = torv::ee::div(-h, P);
                    if (!s.kind2_course) h = -P;
                }
            } else if (q > kZero && y < q) {
                h = (q - y) * G;
                if (h > P) {
                    X = torv::ee::div(h, P);
                    if (!s.kind2_course) h = P;
                }
            }
        }
        S = h + D;
        if (magnitude(S) > kFortyFiveDegrees) S = S < kZero ? -kFortyFiveDegrees : kFortyFiveDegrees;
    }
    // Angles within 2 km/h of standstill were zeroed, so this flips the steering just when rolling
    // backwards.
    if (v < kTwoKmhUp) S = -S;

    if (car.driver_kind == 6) {
        stop(car, S);
        return;
    }
    // Kind 0 with control other than 1 or 2 keeps the steer_cmd that begin loaded.
    if (car.driver_kind != 0 || car.control == 1 || car.control == 2) steer(car, S);

    if (control) {
        ai.pit_limit = 0;
        F v1 = ai.v_cur, v2 = ai.v_next;
        std::uint8_t m = ai.mode;
        // Offsets the 2 km/h that speed_control takes off, so a pit_speed of 80 is aimed at as 80.
        const F pit = ai.pit_speed + kTwoKmh;
        if (ai.line == 3 && s.course) {
            const F lap = s.course->course_length;
            F at = car.f3e4;
            // Carries the first half of the lap past the finish, so box distances that run over it
            // compare in order: on a 4000 lap, 50 becomes 4050.
            if (at < lap * kHalf) at = at + lap;
            const auto& box = s.course->lines[4];
            const std::size_t nb = box.size();
            if (nb >= 3) {
                const F d1 = box[1].distance, d2 = box[2].distance, d3 = box[nb - 3].distance;
                // Between box points 1 and 2 pit speed is set as the next speed; from 2 to the
                // third from last it is also the current one.
                if (d1 <= at && at < d2) {
                    v2 = pit;
                } else if (d2 <= at && at < d3) {
                    v1 = pit;
                    v2 = pit;
                    m = 1;
                    ai.pit_limit = 1;
                }
            }
        } else if (ai.line == 4) {
            v1 = kTwentyKmh;
            v2 = kTwentyKmh;
            m = 3;
            ai.pit_limit = 1;
        }
        if (ai.state == 2) {
            (void)speed_control(car, ai.line == 3 || ai.line == 4 ? v1 : kFiftyKmh, kMinusHalf);
            ai.arc_ticks = 0;
        } else if (m == 0) {
            ai.throttle = kOne;
            ai.arc_ticks = 0;
        } else if (m == 3) {
            (void)speed_control(car, v2, kMinusTwo);
            ai.arc_ticks = 0;
        } else if (m == 4) {
            (void)speed_control(car, v2, kMinusOne);
            ai.arc_ticks = static_cast<std::uint16_t>(ai.arc_ticks + 1);
        } else if (m == 1 || m == 2) {
            F T = v1;
            if ((car.x535 & 0x10) == 0 && static_cast<std::int32_t>(ai.arc_ticks) >= ai.bonus_ticks) {
                T = T + ai.corner_bonus;
                if (s.tables && s.tables->bonus_angle != 0 && s.tables->bonus_speed != 0) {
                    const F A = int_f(s.tables->bonus_angle) * kDegree;
                    // The extra shrinks with aim error: 5 km/h, a 10-degree limit and 4 degrees
                    // off give 3 km/h.
                    if (mag < A)
                        T = T + torv::ee::div((int_f(s.tables->bonus_speed) * kKmh) * (A - mag), A);
                }
            }
            (void)speed_control(car, T, kMinusHalf);
            // traffic reads this: 4 or 3 for full throttle in modes 1 and 2, 5 for less. A status
            // set by braking is kept.
            if (ai.status == 0) ai.status = static_cast<std::int8_t>(ai.throttle == kOne ? (m == 1 ? 4 : 3) : 5);
            ai.arc_ticks = static_cast<std::uint16_t>(ai.arc_ticks + 1);
        }
        // Capped well under 65535, where the 16-bit count would wrap to 0 and start the bonus wait
        // again.
        if (ai.arc_ticks > 6000) ai.arc_ticks = 6000;
        ai.throttle = ai.throttle * cb;
        // Drivers join traffic handling one after another: rank 3 starts after 5300 ms.
        if (static_cast<std::int64_t>(car.rank) * 100 + 5000 < static_cast<std::int64_t>(ms)) traffic(car, s);
    } else {
        if (reverse) {
            ai.reverse = 1;
            ai.xa9 = 0;
            ai.throttle = kOne;
            ai.brake = kZero;
        } else {
            ai.throttle = kZero;
            ai.brake = kOne;
        }
        ai.arc_ticks = 0;
    }

    // X is above 1 whenever it is set, so the cut starts from zero: X 1.5 with sat_throttle 0.6
    // leaves 70% throttle.
    if (X > kZero && car.gear >= 2) {
        ai.throttle = ai.throttle * torv::ee::max(kOne - ((X - kOne) * ai.sat_throttle), kZero);
        ai.brake = torv::ee::min(ai.brake + ((X - kOne) * ai.sat_brake), kOne);
    }
}

void set_line(torv::sim::exact::Car& car, const Step& s, int line) {
    car.ai.prev_line = static_cast<std::uint8_t>(line);
    car.ai.blend = kZero;
    car.ai.line = static_cast<std::uint8_t>(line);
    replan(car, s);
}

bool request_line(torv::sim::exact::Car& car, const Step& s, int line, bool at_once) {
    if (!s.course) return false;
    const int r = resolve(*s.course, line);
    if (r == -1) return false;
    if (at_once) {
        car.ai.prev_line = static_cast<std::uint8_t>(r);
        car.ai.blend = kZero;
        car.ai.line = static_cast<std::uint8_t>(r);
    } else {
        // The old line is saved first; begin then runs blend down from 1 by dt, which moves the
        // aim across.
        car.ai.prev_line = car.ai.line;
        car.ai.line = static_cast<std::uint8_t>(r);
        car.ai.blend = kOne;
    }
    replan(car, s);
    return true;
}

void driver_start(torv::sim::exact::Car& car, const Step& s, const DriverTables& tables, int line) {
    car.ai.state = 0;
    car.ai.v_cur = car.p.top_speed;
    car.ai.v_next = car.p.top_speed;
    if (!s.course) return;
    const auto& course = *s.course;
    if (line == -1) {
        F best = kHundred;
        int choice = 6;
        for (std::uint32_t word : tables.start_lines) {
            const int c = static_cast<int>(word);
            if (word > 7 || resolve(course, c) != c) continue;
            F x = kZero, z = kZero, y = kZero;
            (void)evaluate(course, c, 0, car.f3e4, x, z, y);
            const F dx = x - car.pos.x;
            const F dz = z - car.pos.y;
            const F d = torv::ee::sqrt((dx * dx) + (dz * dz));
            if (d < best) {
                best = d;
                choice = c;
            }
        }
        line = choice;
    }
    const int r = resolve(course, resolve(course, line));
    if (r >= 0) {
        // Zeroed settings switch wear off for this first plan, so its corner speeds come from
        // unworn grip.
        Step quiet = s;
        quiet.settings = {};
        set_line(car, quiet, r);
    }
    car.ai.pit_limit = 0;
    car.ai.arc_ticks = 0;
    car.ai.zone = {};
    car.ai.contact = kZero;
    car.ai.gear_hint = static_cast<std::int8_t>(-1);
    car.ai.gear_braking = 0;
    car.ai.cooldown = 0;
    car.ai.stop = 0;
}

void step(torv::sim::exact::Car& car, const Step& s) {
    car.handbrake = kZero;
    car.reverse_req = 0;
    car.shift_req = 0;
    // Tested before the holds, so a car with p.d.kind 3 never gets to hold; a resting one with no
    // clutch request falls through to the end.
    if (car.p.d.kind == 3) {
        rules::hybrid_clutch_request(car);
        if (!torv::ee::is_zero(car.clutch_req) || car.driver_kind != 8) {
            decide(car, s);
            return;
        }
    } else if (car.race_hold != 0 || car.hold != 0) {
        hold(car, car.race_hold != 0 ? static_cast<int>(s.hold_phase) : car.hold);
        const rules::WheelLayout layout = s.part ? s.part->layout : rules::default_wheel_layout();
        rules::brake_pedal(car, layout, kZero);
        car.steer_cmd = kZero;
        return;
    } else if (car.driver_kind != 8) {
        // Two thresholds keep the clutch from chattering: with up_rpm 8000 it is asked for above
        // 6000 and, once clutch is nonzero, dropped below idle.
        if (car.clutch != 0)
            car.clutch_req = car.rpm < car.p.e.idle ? kZero : kOne;
        else
            car.clutch_req = car.rpm > (3 * car.p.d.up_rpm) / 4 ? kOne : kZero;
        decide(car, s);
        return;
    } else {
        car.clutch_req = kZero;
    }
    begin(car);
    steer(car, kZero);
    car.ai.throttle = kZero;
    car.ai.brake = kZero;
}

} // namespace kelv::sim::ai::forelap

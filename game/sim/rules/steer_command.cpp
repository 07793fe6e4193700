/*
 * Turns the player's steering input into car.steer_cmd, the angle given to the steered wheels.
 * steer_prefilter rewrites frame.steer from its recent history, so it has to run before
 * steer_command reads it. steer_command then derives speed and slip dependent locks, maps wheel
 * input straight onto them, and sends other input through steer_follow, which limits how fast the
 * command moves. lean_steer is a separate route that reaches the same command through a lean
 * target and a force balance. Rates and previous values persist in the input part between steps,
 * so skipping a step or running it twice changes the result.
 */
#include "game/sim/rules/steer_command.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/pad.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/speed_part.h"
#include "game/sim/rules/steering.h"
#include "game/sim/record/wheel_layout.h"

#include <algorithm>
#include <cstdint>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::mul;
using torv::ee::sub;

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
// A value that is_zero accepts is neither negative nor positive, so sign branches skip it.
bool negative(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) != 0; }
bool positive(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) == 0; }
bool below(F a, F b) { return compare(a, b) < 0; }
bool above(F a, F b) { return compare(a, b) > 0; }

// Built once on first use and shared from then on by the arctangent calls.
const torv::sim::Behaviour& rules_behaviour() {
    static const torv::sim::Behaviour b = behaviour();
    return b;
}

using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kPadUnit;
using torv::ee::constants::kTenKmh;
using torv::ee::constants::kThirtyKmh;
constexpr F kWheelLevel{0x3F8E38E3u}; // 1.1111111
using torv::ee::constants::kFive;
constexpr F kHalfPi{0x3FC90FDAu};
using torv::ee::constants::kGravity;
using torv::ee::constants::kThree;

// The upper bound first, then the lower on the result: a negative bound (hostile tables)
// leaves lo, as in the follower.
F clamp(F v, F lo, F hi) {
    if (above(v, hi)) v = hi;
    if (below(v, lo)) v = lo;
    return v;
}

F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }

// A lock curve at the speed (below zero counts as zero), never past its six points.
F lock_at(const Table<6>& curve, F speed) {
    const F x = negative(speed) ? F{} : speed;
    const auto n = static_cast<std::int16_t>(std::min<int>(curve.n, 6));
    return torv::sim::exact::lookup(n, curve.x.data(), curve.y.data(), x);
}

// The front axle's slip angle with the yaw rate led by `steer_ref` × gain, less the wheel slip.
F led_slip(const Car& car, F steer_ref, F gain, F l) {
    // This is the same angle that slip_aim computes, with the mean wheel slip l taken off.
    const F o = add(car.yaw_rate, mul(steer_ref, gain));
    const F q = add(car.lat_speed, neg(mul(o, car.p.dist_front)));
    const F t = torv::sim::exact::atan2(rules_behaviour(), neg(q), car.speed);
    return add(t, neg(l));
}

// The slip correction's amount: j × scale, scaled in over the aid speeds.
F slip_correction(const Car& car, F steer_ref, const PadTables& t, F l) {
    const F j = add(slip_aim(car, steer_ref, t.gains[2]), neg(l));
    F scale = kOne;
    if (below(car.speed, t.aid_speeds[1])) scale = torv::ee::div(car.speed, add(t.aid_speeds[1], neg(t.aid_speeds[0])));
    return mul(j, scale);
}

} // namespace

F steer_unit(F steer) {
    // 12/π: one unit is 15 degrees.
    const F y = torv::ee::mul(steer, F{0x40747648u});
    // Beyond 15 degrees the unit saturates: 0.1309 rad (7.5 degrees) gives 0.5, while 30 degrees
    // gives 2 and is cut to 1.
    if (torv::ee::compare(y, F{0x3F800000u}) > 0) return F{0x3F800000u};
    if (torv::ee::compare(y, F{0xBF800000u}) < 0) return F{0xBF800000u};
    return y;
}

void slew(F& value, F target, F step) { torv::sim::exact::slew(value, target, step); }

void steer_prefilter(Car&, InputExtra& ix, const PadTables& tables, const InputRace&, PadFrame& frame) {
    // Picks one of three mode and gain pairs in settings[3] to settings[8]: the first for sources
    // other than 6, the second or third for source 6 according to wheel_row.
    const int r = frame.steer_source != 6 ? 0 : ix.wheel_row == 0 ? 1 : 2;
    const std::uint8_t mode = tables.settings[3 + 2 * r];
    const std::uint32_t gain = tables.settings[4 + 2 * r];
    const std::int16_t c = frame.steer;
    const std::int16_t h = ix.steer_prev2;
    const std::int16_t v = ix.steer_prev;
    // The history moves on before the mode test and stores raw values, so it stays current while
    // the filter is off and filtered output is not fed back in.
    ix.steer_prev2 = v;
    ix.steer_prev = c;
    if (mode == 0) return;
    // Unsigned, so a hostile frame wraps at 32 bits as the console's integer unit does.
    const auto uc = static_cast<std::uint32_t>(static_cast<std::int32_t>(c));
    const auto uh = static_cast<std::uint32_t>(static_cast<std::int32_t>(h));
    const auto uv = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    const std::uint32_t d = uc - uv;
    // Extrapolates the movement by gain steps. With samples 100, 200, 350 and gain 2, mode 1 gives
    // 350 + 2 × 150 = 650; other modes add 4 × (350 + 100 - 400) for 850.
    std::uint32_t s = uc + gain * d;
    if (mode != 1) s += gain * gain * (uc + uh - 2u * uv);
    const auto signed_s = static_cast<std::int32_t>(s);
    frame.steer = static_cast<std::int16_t>(std::clamp<std::int32_t>(signed_s, -4096, 4096));
}

// A damped tracker: the distance to the target accelerates follow_rate, the rate itself brakes,
// and the rate moves the command. row selects the gains and half the rate limits, both masked to
// one bit so that the table indices stay in range.
F steer_follow(Car& car, InputExtra& ix, const PadTables& t, int row, int half, F target, F slip) {
    const auto i = static_cast<std::size_t>(row & 1);
    const auto j = static_cast<std::size_t>((half & 1) + 2 * (row & 1));
    const F cmd = car.steer_cmd;
    const F n = add(target, neg(cmd));
    F q = add(mul(n, t.follower_gains[i]), neg(mul(ix.follow_rate, t.follower_gains[6 + i])));
    F slow = t.follower_rates[j];
    F fast = t.follower_fast_rates[j];
    // True when target and slip angle lie on the same side of the command, so both pull the same
    // way. The slip then adds its own pull and a separate set of rate limits applies; a zero gain
    // turns this off.
    const bool beyond = (below(cmd, target) && below(cmd, slip)) || (above(cmd, target) && above(cmd, slip));
    if (!torv::ee::is_zero(t.follower_gains[4 + i]) && beyond) {
        q = add(q, mul(add(slip, neg(cmd)), t.follower_gains[4 + i]));
        slow = t.follower_rates[8 + j];
        fast = t.follower_fast_rates[8 + j];
    } else if ((negative(cmd) && below(cmd, target)) || (positive(cmd) && above(cmd, target))) {
        q = add(q, neg(mul(cmd, t.follower_gains[2 + i])));
        slow = t.follower_rates[4 + j];
        fast = t.follower_fast_rates[4 + j];
    }
    F g = add(ix.follow_rate, mul(q, car.dt));
    F lim = slow;
    // The rate limit blends from slow to fast between two speeds: 1 and 3 over 10 to 30 give 1 + 2
    // × 5 / 20 = 1.5 at a speed of 15.
    if (t.follower_fast[i] != 0 && above(car.speed, t.follower_speeds[i])) {
        if (below(car.speed, t.follower_speeds[2 + i])) {
            const F span = add(fast, neg(slow));
            const F into = add(car.speed, neg(t.follower_speeds[i]));
            const F width = add(t.follower_speeds[2 + i], neg(t.follower_speeds[i]));
            lim = add(slow, torv::ee::div(mul(span, into), width));
        } else {
            lim = fast;
        }
    }
    // The upper bound first: a negative limit (hostile tables) leaves -lim.
    if (above(g, lim)) g = lim;
    if (below(g, neg(lim))) g = neg(lim);
    const F s = add(cmd, mul(g, car.dt));
    // Reaching or crossing the target snaps the command onto it and clears the rate. Otherwise the
    // stored rate would carry the command past it on the next step.
    const bool reached = below(cmd, target) ? !below(s, target) : above(cmd, target) ? !above(s, target) : true;
    if (reached) {
        car.steer_cmd = target;
        ix.follow_rate = F{};
    } else {
        car.steer_cmd = s;
        ix.follow_rate = g;
    }
    return car.steer_cmd;
}

// Gives the direction in which the front axle travels, with the yaw rate advanced by a × b. With
// no yaw and a at zero, a lateral speed of 1 at a forward speed of 20 gives atan2(-1, 20), about
// -0.05 rad.
F slip_aim(const Car& car, F a, F b) {
    const F f = mul(a, b);
    const F r = add(car.yaw_rate, f);
    const F p = mul(r, car.p.dist_front);
    const F m = add(car.lat_speed, neg(p));
    return torv::sim::exact::atan2(rules_behaviour(), neg(m), car.speed);
}

// Limits are worked out first, then the input is mapped within them, then corrections are added.
// car.lock_lo, car.lock_hi and ix.steer_class are left for later steps as well as the command.
void steer_command(Car& car, Extra& extra, const WheelLayout& layout, const PadTables& t, const SteerTables& steer,
                   const InputRace& race, const PadFrame& frame) {
    InputExtra& ix = extra.input;
    const F steer_ref = ix.steer_ref;

    // Wheel slip and the surface class over the steered wheels.
    F sum;
    int count = 0;
    // The lowest class among the steered wheels wins, and a surface outside the table counts as 0.
    // Classes 1 and 2 together give 1, but 0 and 1 give 0.
    std::uint8_t cls = 2;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        if (layout.wheel_end_mark(i) <= 0) continue;
        const auto& w = car.w[static_cast<std::size_t>(i)];
        sum = count == 0 ? w.slip_dir : add(sum, w.slip_dir);
        ++count;
        const std::uint8_t c = w.surface < 24 ? steer.offset_surface[w.surface] : 0;
        cls = std::min(cls, c);
    }
    const F l = torv::ee::div(sum, torv::ee::from_int(count));
    // Only class 1 selects the second row; classes 0 and 2 both use the first.
    const int y = cls >= 2 ? 0 : cls;
    const bool ad = race.course_kind == 2 || race.course_kind == 3;
    const std::uint8_t source = frame.steer_source;

    // Locks by source; the 900-degree wheel and 200-degree kinds 3 and 4 skip the aids.
    F e, a;
    bool aids = true;
    if (source == 6) {
        e = car.p.max_lock;
        aids = false;
    } else if (source == 4) {
        e = lock_at(ad ? ix.steer_a : ix.steer_c, car.speed);
        if (ix.steer_kind >= 1 && ix.steer_kind <= 3) {
            // Raises the speed-dependent lock to a minimum from the table when that is larger, so
            // the wheel keeps some range at high speed.
            const F least = t.least_lock[ix.steer_kind == 2 ? 1 : 0][ad ? 1 : 0];
            if (above(magnitude(least), magnitude(e))) e = least;
        }
        aids = ix.steer_kind != 3 && ix.steer_kind != 4;
    } else {
        e = lock_at(y == 1 ? ix.steer_a : ix.steer_b, car.speed);
    }
    a = neg(e);

    if (aids) {
        // Counter-steer limits.
        F b = a, c = e;
        // Applies above 10 km/h while the steering reference and the yaw rate have the same sign.
        // The lock on the yaw side shrinks by the led slip: 0.5 less 0.7 gives -0.2, which setting
        // 1 stops at 0 and a higher setting keeps, forcing the steering to the other side.
        if (t.settings[1] != 0 && above(car.speed, kTenKmh) && positive(mul(steer_ref, car.yaw_rate))) {
            const F slip = led_slip(car, steer_ref, t.gains[0], l);
            if (positive(car.yaw_rate)) {
                c = add(e, neg(slip));
                if (t.settings[1] <= 1 && negative(c)) c = F{};
            } else if (negative(car.yaw_rate)) {
                b = add(a, neg(slip));
                if (t.settings[1] <= 1 && positive(b)) b = F{};
            }
        }
        // Slide target.
        F w = l;
        if (t.settings[2] != 0) w = add(l, neg(led_slip(car, steer_ref, t.gains[1], l)));
        // Limits opened toward the slip.
        const bool slide = t.settings[2] != 0;
        // With the slip angle inside the locks, the counter-steer limits computed above are taken
        // as they are.
        if (!below(l, a) && !above(l, e)) {
            if (t.settings[1] != 0) {
                a = b;
                e = c;
            }
        } else if (above(l, e)) {
            const F old = e;
            // The wheels already slip past the upper lock, so the lock opens to the slip angle and
            // the driver can steer that far. In a slide against the yaw, setting 2 uses the slide
            // target, not below zero; other settings use it only when it exceeds the old lock.
            e = l;
            if (slide && positive(steer_ref) && negative(car.yaw_rate)) {
                if (t.settings[2] == 2) e = negative(w) ? F{} : w;
                else e = below(old, w) ? w : l;
            }
            if (t.settings[1] != 0) a = b;
        } else if (below(l, a)) {
            // Mirror case for the lower lock, with comparisons and signs reversed; the opposite
            // limit still takes its counter-steer value.
            if (t.settings[1] != 0) e = c;
            const F old = a;
            a = l;
            if (slide && negative(steer_ref) && positive(car.yaw_rate)) {
                if (t.settings[2] == 2) a = positive(w) ? F{} : w;
                else a = below(w, old) ? w : l;
            }
        }
    }

    // Whatever the aids opened, the limits end within the car's mechanical lock.
    const F upper = torv::ee::min(e, car.p.max_lock);
    const F lower = torv::ee::max(a, neg(car.p.max_lock));

    const bool analog = (frame.analog & 1) != 0;
    // The line aid needs all of these: digital input or source 2 or 3, bit 0 of x535 clear, at
    // least 30 km/h and no pit phase. Mode 1 also wants the steering released, and active_on 1
    // wants line_flag clear, which active_on 2 ignores.
    const bool active = (!analog || source == 2 || source == 3) && (car.x535 & 1) == 0 &&
                        !below(car.speed, kThirtyKmh) && extra.phase.pit_phase == 0 &&
                        !(t.active_mode == 1 && frame.steer != 0) &&
                        (t.active_on == 2 || (t.active_on == 1 && ix.line_flag == 0));

    const F x = mul(torv::ee::from_int(frame.steer), kPadUnit);
    bool wheel = true;
    if (source == 4) {
        ix.steer_class = 0;
        ix.steer_level = mul(x, kWheelLevel);
        if (ix.steer_kind <= 3) {
            // Here the input acts on the locks without a follower, so the locks themselves are
            // slewed. A sudden change in slip would otherwise jerk the command while the wheel is
            // held still.
            const F step = mul(t.wheel_slew, car.dt);
            slew(car.lock_hi, upper, step);
            slew(car.lock_lo, lower, step);
            // lock_lo is normally negative, so its sign is flipped before scaling: -0.5 with x =
            // -0.4 gives 0.5 × -0.4 = -0.2.
            car.steer_cmd = negative(x) ? mul(neg(car.lock_lo), x) : mul(car.lock_hi, x);
        } else if (ix.steer_kind == 4) {
            car.steer_cmd = mul(car.p.max_lock, x);
        } else {
            car.steer_cmd = F{};
        }
    } else if (source == 6) {
        ix.steer_class = 3;
        const F s = torv::ee::from_int(frame.steer);
        ix.steer_level = mul(mul(s, kFive), kPadUnit);
        F u = clamp(mul(s, t.kind6_ratio[ad ? 2 : ix.wheel_row ? 1 : 0]), kMinusOne, kOne);
        if (!ad && ix.wheel_row != 0) u = pedal_curve(t.pedal_curves[0], u, nullptr);
        car.lock_hi = upper;
        car.lock_lo = lower;
        car.steer_cmd = mul(car.p.max_lock, u);
    } else {
        wheel = false;
        car.lock_hi = upper;
        car.lock_lo = lower;
        F g;
        if (analog) g = negative(x) ? mul(neg(lower), x) : mul(upper, x);
        else g = frame.steer > 0 ? upper : frame.steer < 0 ? lower : F{};
        // The class changes only while there is steering input, so after letting go the follower
        // returns at the rates of the last device used.
        if (frame.steer != 0) ix.steer_class = source == 2 ? 2 : 1;
        if ((extra.aid.aid_flags & 0x10) != 0 && below(t.aid_speeds[0], car.speed))
            g = add(g, neg(slip_correction(car, steer_ref, t, l)));
        if (active) {
            const F err = angle_diff(car.heading, race.line_heading);
            const bool inside = !below(err, neg(t.active_window)) && !above(err, t.active_window);
            const bool same_side = (frame.steer > 0 && positive(err)) || (frame.steer < 0 && negative(err));
            // Mode 2 stays out when the player steers with the same sign as the heading error,
            // because the correction has the opposite sign and would work against that input.
            if (inside && !(t.active_mode == 2 && same_side)) {
                const F k = add(err, neg(ix.active_prev));
                ix.active_prev = err;
                const F p = mul(neg(err), t.active_gain);
                const F d = mul(mul(k, car.inv_dt), t.active_damping);
                // A proportional and damping correction, capped both ways: an unchanged error of
                // 0.1 with a gain of 0.5 gives -0.05, and a growing error strengthens it.
                const F corr = clamp(add(p, neg(d)), neg(t.active_max), t.active_max);
                g = add(g, corr);
            }
        }
        steer_follow(car, ix, t, y == 1 ? 1 : 0, ix.steer_class != 1 ? 1 : 0, g, l);
    }

    // Wheel slip correction of the wheels.
    if (wheel && (extra.aid.aid_flags & 0x08) != 0 && below(t.aid_speeds[0], car.speed)) {
        const F cmd = add(car.steer_cmd, neg(slip_correction(car, steer_ref, t, l)));
        // The slip correction can push the command beyond the lock, so it is limited again here.
        car.steer_cmd = clamp(cmd, neg(car.p.max_lock), car.p.max_lock);
    }

    // Forgets the last error whenever the aid is off, so a stale value does not enter the damping
    // term when it returns.
    if (!active) ix.active_prev = F{};
    // Classes 1 and 2 report the level from the final command; the wheel sources have set theirs
    // from the raw input above.
    if (ix.steer_class == 1 || ix.steer_class == 2) ix.steer_level = steer_unit(car.steer_cmd);
}

// Runs two linked trackers: the stick sets a wanted lean that body.lean_state follows, and then
// forces, lean and slip drive the steering angle. Both keep their rates in the input part.
void lean_steer(Car& car, Extra& extra, const PadTables& t, const SteerTables& steer, const PadFrame& frame) {
    InputExtra& ix = extra.input;
    BodyExtra& body = extra.body;
    const auto& L = t.lean;
    const F s = neg(mul(torv::ee::from_int(frame.steer), kPadUnit));
    const F lean = add(car.roll, neg(car.ground_roll));

    // Lean target.
    const F at = torv::sim::exact::atan2(rules_behaviour(), s, kOne);
    // The target vanishes once the lean equals minus the stick's arctangent. With s at -1 that
    // angle is 0.785 rad, so an upright car gets L[8] × 0.785, limited to ±1.
    const F v = clamp(mul(L[8], add(neg(at), neg(lean))), kMinusOne, kOne);

    // Lean command tracker.
    const F x = body.lean_state;
    const F r = ix.lean_rate;
    F m = add(mul(add(v, neg(x)), L[4]), neg(mul(r, L[5])));
    // When the state is further out than its target, L[6] adds a pull back to the centre.
    if ((negative(x) && below(x, v)) || (positive(x) && above(x, v))) m = add(m, neg(mul(x, L[6])));
    const F r2 = clamp(add(r, mul(m, car.dt)), neg(L[7]), L[7]);
    ix.lean_rate = r2;
    const F x2 = add(x, mul(r2, car.dt));
    body.lean_state = x2;
    // The step has crossed the target, so the state settles on it and the rate is cleared to
    // prevent overshoot.
    if ((below(x, v) && below(v, x2)) || (below(x2, v) && below(v, x))) {
        body.lean_state = v;
        ix.lean_rate = F{};
    }
    body.lean_state = clamp(body.lean_state, kMinusOne, kOne);

    // Forces on the front end.
    const F c = torv::ee::cos(lean);
    const F b = mul(mul(mul(torv::ee::sin(car.roll), torv::ee::cos(car.steer_cmd)), L[0]), kHalfPi);
    const F f1 = mul(mul(car.w[0].force_a, L[1]), c);
    const F f2 = mul(mul(body.lean_term, L[2]), c);
    const F g = add(add(neg(b), neg(f1)), neg(f2));

    // Target angle.
    const F q = add(s, neg(torv::ee::div(mul(car.speed, car.yaw_rate), kGravity)));
    const F caster = steer.lean[extra.steer.lean_class > 2 ? 0 : extra.steer.lean_class];
    // The divisor grows with lean: with the caster at 0 it is 3 - 2 = 1 upright and 3 - 1 = 2 at
    // 60 degrees, which halves the slip angle's share of the target.
    const F k = mul(torv::ee::cos(caster), add(kThree, neg(twice(c))));
    const F h = add(mul(neg(L[14]), q), torv::ee::div(car.t[0].slip_angle, k));
    const F target = clamp(h, neg(car.p.max_lock), car.p.max_lock);

    // Steering tracker.
    const F y = car.steer_cmd;
    const F o = ix.lean_steer_rate;
    const F err = add(target, neg(y));
    // Separate gains apply while the steering already moves towards the target. A zero rate counts
    // as not moving towards it.
    const bool toward = (positive(err) && positive(o)) || (negative(err) && negative(o));
    const F first = toward ? L[10] : L[9];
    const F second = toward ? L[12] : L[11];
    F w = add(add(g, mul(err, first)), neg(mul(o, second)));
    const F spin = torv::ee::div(car.w[0].rim_speed, car.p.tire_radius[0]);
    // Couples the roll rate with the spin of wheel 0, so the effect on the steering grows with
    // road speed.
    w = add(w, neg(mul(mul(car.roll_rate, spin), L[3])));
    const F o2 = clamp(add(o, mul(w, car.dt)), neg(L[13]), L[13]);
    ix.lean_steer_rate = o2;
    car.steer_cmd = add(y, mul(o2, car.dt));
    if (above(car.steer_cmd, car.p.max_lock)) {
        car.steer_cmd = car.p.max_lock;
        // Clearing the rate at the stop lets the steering leave the lock as soon as the forces
        // turn, without first working off stored speed.
        ix.lean_steer_rate = F{};
    }
    if (below(car.steer_cmd, neg(car.p.max_lock))) {
        car.steer_cmd = neg(car.p.max_lock);
        ix.lean_steer_rate = F{};
    }
}

} // namespace kelv::sim::rules

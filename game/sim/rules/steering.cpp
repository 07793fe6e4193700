/*
 * Sets each wheel's steer angle for the step from the car's steering command. wheel_steer drives
 * the rest: it rebuilds the angles, advances a smoothed follower of the command, then moves the
 * tyre offsets and the compliance angles where the tables switch them on. Offsets stay in the tire
 * record, while compliance is added onto the wheel's steer. The follower, offsets and compliance
 * are damped springs whose angle and rate persist between steps in the SteerExtra and TireExtra,
 * and steer_tables supplies the figures for the last two.
 */
#include "game/sim/rules/steering.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "game/program/program.h"
#include "game/sim/rules/angle.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/speed_part.h"
#include "game/sim/record/wheel_layout.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kTenthDegree;
using torv::ee::constants::kTen;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kDegree;
using torv::ee::constants::kHundred;
using torv::ee::constants::kThousand;
using torv::ee::constants::kTwo;
using torv::ee::constants::kSix;
using torv::ee::constants::kThree;
using torv::ee::constants::kHalf;
using torv::ee::constants::kPi;
constexpr F kFollowScale{0x41340000u}; // 11.25
constexpr F kFollowStiff{0x43480000u}; // 200
using torv::ee::constants::kTwenty;
constexpr F kFollowDamp = kTwenty; // 20
using torv::ee::constants::kStep;

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
// A zero with its sign bit set does not count as negative, so a command of -0 picks the same ratio
// as +0 in wheel_angle.
bool negative(F a) { return !is_zero(a) && (a.bits & 0x80000000u) != 0; }
bool positive(F a) { return !is_zero(a) && (a.bits & 0x80000000u) == 0; }
F clamp(F v, F lo, F hi) { return compare(v, hi) > 0 ? hi : compare(v, lo) < 0 ? lo : v; }
int group(const WheelLayout& layout, int wheel) { return layout.wheel_lever(wheel) & 1; }
// The count is held to 2, the size of the arrays, whatever the table says.
F lookup2(const torv::sim::exact::Table<2>& t, F x) {
    return torv::sim::exact::lookup_bisect(t.n < 2 ? t.n : std::int16_t{2}, t.x.data(), t.y.data(), x);
}

} // namespace

SteerTables steer_tables(const Program& program) {
    SteerTables t{};
    if (!program.full_game) return t;
    const auto b = [&program](std::uint32_t a) { return std::int32_t{program.b(a)}; };
    // Joins two bytes, low byte first, and sign-extends them: 0xFF, 0xFF reads as -1.
    const auto s16 = [&program](std::uint32_t a) {
        return std::int32_t{static_cast<std::int16_t>(program.b(a) | program.b(a + 1) << 8)};
    };
    // These two bytes are the offset limits of the two groups. If either is 0 the offsets are off
    // altogether, so code that runs with a nonzero mode can count on nonzero limits.
    t.offset_mode = b(0x620DC7) == 0 || b(0x620DC8) == 0 ? 0 : b(0x620DC5);
    t.offset_scale = b(0x620DC6);
    for (std::uint32_t g = 0; g < 2; ++g) {
        t.offset_limit[g] = mul(from_int(b(0x620DC7 + g)), kTenthDegree);
        t.offset_gain[g] = mul(from_int(b(0x620DC9 + g)), kTen);
        t.offset_damping[g] = from_int(b(0x620DCB + g));
    }
    for (std::uint32_t k = 0; k < 24; ++k) t.offset_surface[k] = program.b(0x620288 + k);
    t.compliance_on = program.b(0x620AF0);
    t.compliance_limit = mul(mul(from_int(b(0x620AF1)), kHundredth), kDegree);
    t.compliance_gain = mul(from_int(b(0x620AF2)), kHundred);
    t.compliance_damping = from_int(b(0x620AF3));
    t.compliance_input = {2, {mul(from_int(s16(0x620AF4)), kThousand), mul(from_int(s16(0x620AF6)), kThousand)},
                          {F{}, kTwo}};
    t.compliance_dead = {2, {F{}, kSix}, {div(from_int(b(0x620AF8)), kHundred), div(from_int(b(0x620AF9)), kHundred)}};
    t.compliance_slope = {2,
                          {F{}, kSix},
                          {div(mul(from_int(b(0x620AFA)), kDegree), kHundred),
                           div(mul(from_int(b(0x620AFB)), kDegree), kHundred)}};
    t.lean = {F{program.u32(0x6205F8)}, F{program.u32(0x620670)}, F{program.u32(0x6206E8)}};
    return t;
}

// Angle of one wheel on a layout that does not lean. Wheels with end mark 0, or outside the
// layout's count, get no share of the command, only toe.
F wheel_angle(const Car& car, const SteerExtra& steer, const WheelLayout& layout, int wheel, F command) {
    const std::uint8_t side = layout.wheel_side(wheel);
    const bool sided = side <= 1;
    const bool counted = wheel >= 0 && wheel < layout.wheel_count();
    F angle{};
    if (counted) {
        // Swaps the two ratios when the command changes sign, so left and right turns mirror each
        // other. With ratios 0.9 and 1.1, a command of 0.2 gives sides 0 and 1 the angles 0.18 and
        // 0.22; -0.2 gives them -0.22 and -0.18.
        const int k = negative(command) ? 1 - side : side;
        const std::int8_t mark = layout.wheel_end_mark(wheel);
        if (mark > 0) {
            angle = sided ? mul(command, car.p.steer_ratio[k]) : command;
        } else if (mark < 0 && steer.rear_steer == 1) {
            // The rear turns against the command, scaled by its own ratio first and by the side's
            // ratio after.
            const F q = mul(neg(command), steer.rear_ratio);
            angle = sided ? mul(q, car.p.steer_ratio[k]) : q;
        }
    }
    const F toe = steer.toe[counted ? layout.wheel_axle(wheel) & 1 : 0];
    // Toe has opposite signs on the two sides, and a wheel on neither side takes none.
    if (side == 1) return add(angle, toe);
    if (side == 0) return sub(angle, toe);
    return angle;
}

F lean_angle(const Car& car, const SteerExtra& steer, const WheelLayout& layout, const SteerTables& tables, int wheel) {
    if (wheel < 0 || wheel >= layout.wheel_count() || layout.wheel_end_mark(wheel) < 1) return F{};
    const F c = torv::ee::cos(tables.lean[steer.lean_class > 2 ? 0 : steer.lean_class]);
    const F d = torv::ee::cos(sub(car.roll, car.ground_roll));
    // The lean is measured against the ground's roll. Upright, the factor 3 - 2 cos is 1; at 60
    // degrees it is 3 - 1 = 2, so the same command turns the wheel further.
    return mul(car.steer_cmd, mul(c, sub(kThree, twice(d))));
}

// Spring and damper toward 11.25 times the command, returning the distance moved this step.
// Damping 20 against stiffness 200 is about 0.71 of critical, so a sudden command overshoots
// slightly. The rate is updated before the position uses it; swapping the two would make the
// integration less stable.
F follow_steer(const Car& car, SteerExtra& steer) {
    const F acc = sub(mul(sub(mul(car.steer_cmd, kFollowScale), steer.follow), kFollowStiff),
                      mul(steer.follow_rate, kFollowDamp));
    steer.follow_accel = acc;
    steer.follow_rate = add(steer.follow_rate, mul(acc, kStep));
    const F s = mul(steer.follow_rate, kStep);
    steer.follow = add(steer.follow, s);
    return s;
}

// Target for steer_offset. Mode 2 works in whole angles and the other modes in angles relative to
// the wheel's steer, so "no offset" is w.steer in the first and 0 in the second.
F offset_aim(const Car& car, const TireExtra& tire, const WheelLayout& layout, const SteerTables& tables, int wheel) {
    const auto& w = car.w[wheel];
    const int g = group(layout, wheel);
    const F a = tire.steer_offset[wheel];
    const bool back = negative(w.hub_vx);
    const F d = w.slip_dir;
    // A wheel rolling backward has its slip direction turned by half a circle, so that it compares
    // with the steer angle.
    const F dd = back ? sub(d, kPi) : d;
    const bool marked = w.surface <= 23 && tables.offset_surface[w.surface] == 1;
    if (tables.offset_mode == 2) {
        if (marked) return w.steer;
        // Aiming at the present offset leaves the spring no error, so only damping acts.
        if (is_zero(w.slip_fade)) return a;
        if (back) return angle_blend(kHalf, dd, kHalf, w.steer);
        // Halfway between slip direction and steer: 0.1 and 0.3 give 0.2, which the relative modes
        // below express as -0.1.
        return mul(add(d, w.steer), kHalf);
    }
    if (marked) return F{};
    if (!is_zero(w.slip_fade)) {
        if (back) return mul(angle_diff(dd, w.steer), kHalf);
        return mul(sub(d, w.steer), kHalf);
    }
    const F n = tables.offset_limit[g];
    // Without slip the target gives back half of this step's steering change: from offset 0, a
    // steer going from 0.10 to 0.14 aims at -0.02.
    return clamp(sub(a, mul(sub(w.steer, car.prev.steer[wheel]), kHalf)), neg(n), n);
}

void steer_offset(const Car& car, SteerExtra& steer, TireExtra& tire, const WheelLayout& layout,
                  const SteerTables& tables, int wheel) {
    const auto& w = car.w[wheel];
    const int g = group(layout, wheel);
    const F u = tire.steer_offset[wheel];
    const F rate = steer.offset_rate[wheel];
    const F e = sub(offset_aim(car, tire, layout, tables, wheel), u);
    F h = sub(mul(tables.offset_gain[g], e), mul(tables.offset_damping[g], rate));
    F n = tables.offset_limit[g];
    if (tables.offset_scale != 0) {
        const std::uint8_t wheels = layout.axle_wheels(g);
        // The wheel's peak force against an even share of the axle weight: 3000 on a two-wheel
        // axle of 6000 gives 1. An axle without wheels gives 0, avoiding a needless division.
        const F v = wheels == 0 ? F{} : div(mul(w.peak_force, from_int(wheels)), steer.axle_weight[g]);
        // Scale 1 changes the limit, 2 the acceleration and 3 both. With v = 0 the limit closes,
        // which pins the offset to its centre.
        if (tables.offset_scale == 2 || tables.offset_scale == 3) h = mul(h, v);
        if (tables.offset_scale == 1 || tables.offset_scale == 3) n = mul(n, v);
    }
    steer.offset_rate[wheel] = add(rate, mul(h, car.dt));
    F o = add(u, mul(steer.offset_rate[wheel], car.dt));
    bool limited = false;
    // The stops sit around the wheel's steer in mode 2 and around 0 otherwise, matching the
    // target's frame.
    if (tables.offset_mode == 2) {
        const F from_steer = sub(o, w.steer);
        if (compare(from_steer, n) > 0) {
            o = add(w.steer, n);
            limited = true;
        } else if (compare(from_steer, neg(n)) < 0) {
            o = sub(w.steer, n);
            limited = true;
        }
    } else if (compare(o, n) > 0) {
        o = n;
        limited = true;
    } else if (compare(o, neg(n)) < 0) {
        o = neg(n);
        limited = true;
    }
    tire.steer_offset[wheel] = o;
    // Drops the rate at a stop; kept, it would go on pressing outward and delay the return.
    if (limited) steer.offset_rate[wheel] = F{};
}

// Bends the wheel's steer by a damped spring whose target grows with side force per axle load. It
// adds to w.steer, so it must run once per step on a freshly built angle, or the bend would pile
// up.
void compliance_steer(Car& car, SteerExtra& steer, const WheelLayout& layout, const SteerTables& tables, int wheel) {
    auto& w = car.w[wheel];
    const int g = group(layout, wheel);
    const F e = mul(steer.inv_axle_load[g], w.force_a);
    const F h = add(steer.compliance_bias[g], lookup2(tables.compliance_input, car.x408[0]));
    const F l = lookup2(tables.compliance_dead, h);
    F pull;
    // Takes a dead band off the force without letting it change sign. With a band of 0.2, a load
    // of 0.5 leaves 0.3, -0.5 leaves -0.3 and 0.1 leaves 0.
    if (negative(e)) {
        pull = add(e, l);
        if (positive(pull)) pull = F{};
    } else {
        pull = sub(e, l);
        if (negative(pull)) pull = F{};
    }
    if (!is_zero(pull)) {
        // The limit holds the target, not the angle, which may briefly swing past it.
        pull = clamp(mul(pull, lookup2(tables.compliance_slope, h)), neg(tables.compliance_limit),
                     tables.compliance_limit);
        if (g == 1) pull = neg(pull);
    }
    const F a = steer.compliance_angle[wheel];
    const F v = steer.compliance_rate[wheel];
    // Runs for a zero target too, so that a bent wheel springs back once the force is gone.
    const F acc = sub(mul(tables.compliance_gain, sub(pull, a)), mul(v, tables.compliance_damping));
    steer.compliance_rate[wheel] = add(v, mul(acc, car.dt));
    steer.compliance_angle[wheel] = add(a, mul(steer.compliance_rate[wheel], car.dt));
    w.steer = add(w.steer, steer.compliance_angle[wheel]);
}

// The order matters: offsets read the steer angles just built, before compliance is added to them.
void wheel_steer(Car& car, SteerExtra& steer, TireExtra& tire, const WheelLayout& layout, const SteerTables& tables) {
    const int n = layout.wheel_count();
    for (int i = 0; i < n; ++i)
        car.w[i].steer = layout.kind() == 1 ? lean_angle(car, steer, layout, tables, i)
                                            : wheel_angle(car, steer, layout, i, car.steer_cmd);
    follow_steer(car, steer);
    if (tables.offset_mode != 0)
        for (int i = 0; i < n; ++i) steer_offset(car, steer, tire, layout, tables, i);
    if (tables.compliance_on != 0)
        for (int i = 0; i < n; ++i) compliance_steer(car, steer, layout, tables, i);
}

} // namespace kelv::sim::rules

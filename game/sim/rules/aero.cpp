/*
 * Turns a car's speed into drag and downforce, and the forces at its wheels into sideways and yaw
 * acceleration. aero_globals scales program bytes into the rates and shares that aero takes.
 * lateral_yaw reads wheel forces that must already be set for the step, turns them into the car's
 * frame, adds low_speed_hold's force and sums them. The slip filter, yaw rate and yaw lag live in
 * the caller's records and advance on each call, so a second call in one step would move them
 * twice.
 */
#include "game/sim/rules/aero.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/program/program.h"
#include "game/sim/rules/behaviour.h"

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
using torv::ee::constants::kOne;
using torv::ee::constants::kTenth;
using torv::ee::constants::kTen;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kTwenty;
constexpr F kFixedDrag = kTwenty; // 20.0
constexpr F kFullFlow{0x3DB2B8C1u};   // 5 degrees
constexpr F kNoFlow{0x3E32B8C1u};     // 10 degrees
constexpr F kHoldTurning{0x3FB1C71Cu}; // 5 km/h
constexpr F kHoldSlipping{0x3F0E38E4u};
constexpr F kHoldSliding{0x3F8E38E4u};  // 4 km/h
// Times the 4 km/h limit this is about pi, so the sine in low_speed_hold peaks at 2 km/h and is
// back near zero at the limit. Change the two together, or the force jumps there.
constexpr F kHoldSideScale{0x4034F4ABu};
// Times the 5 km/h limit this is about pi/2, so the cosine fades to zero just as the wheel leaves
// the window.
constexpr F kHoldTurnScale{0x3F90C3BCu};
constexpr F kFilterGain{0x43FA0000u};  // 500.0
constexpr F kFilterDamping = kTwenty; // 20.0
using torv::ee::constants::kStep;
using torv::ee::constants::kTwoPi;

F magnitude(F x) { return F{x.bits & 0x7FFFFFFFu}; }
bool negative(F x) { return x < kZero; }

// Built on the first call and kept; a later change in what behaviour() returns is not seen.
const torv::sim::Behaviour& rules_behaviour() {
    static const torv::sim::Behaviour b = behaviour();
    return b;
}

// A running sum that starts from its first term.
struct Sum {
    F value = kZero;
    bool started = false;
    void add_term(F term) {
        value = started ? add(value, term) : term;
        started = true;
    }
};

} // namespace

AeroGlobals aero_globals(const Program& program) {
    AeroGlobals g{};
    const std::uint8_t ref = program.b(0x620CD8);
    if (ref != 0) {
        // With bytes 20 and 10 for the reference and drag, reference is 2.0 and drag_keep 0.5. A
        // zero reference byte skips all three, which also avoids the divisions by it.
        g.reference = mul(from_int(ref), kTenth);
        g.drag_keep = div(from_int(program.b(0x620CD9)), from_int(ref));
        g.downforce_keep = div(from_int(program.b(0x620CDA)), from_int(ref));
    }
    const std::uint8_t rise = program.b(0x620CDD);
    const std::uint8_t fall = program.b(0x620CDE);
    // A byte of 20 gives 0.5 per unit of time, so the filter needs 2 units for its full range at a
    // target of 1. For zero bytes the rise takes 1 unit and the fall 4.
    g.rise_rate = rise != 0 ? div(kTen, from_int(rise)) : kOne;
    g.fall_rate = fall != 0 ? div(kTen, from_int(fall)) : kQuarter;
    return g;
}

void aero(Car& car, const ChassisExtra& chassis, std::uint8_t speed_part_kind, F part_figure,
          const AeroGlobals& globals) {
    const F s2 = mul(car.speed, car.speed);
    F f;
    // The rise is proportional to the target, but the target is not a ceiling: any steady positive
    // target ends at 1. The fall has a fixed rate and starts only when the target is exactly zero.
    if (!is_zero(car.slip_target)) {
        f = add(car.slip_filter, mul(mul(car.slip_target, globals.rise_rate), car.dt));
        if (f > kOne) f = kOne;
    } else {
        f = sub(car.slip_filter, mul(globals.fall_rate, car.dt));
        if (f < kZero) f = kZero;
    }
    car.slip_filter = f;

    // The velocity along the car's own up axis; against the forward speed it gives the angle at
    // which the car meets the air.
    const F vz = add(add(mul(car.up.x, car.vel.x), mul(car.up.y, car.vel.y)), mul(car.vel.z, car.up.z));
    const F angle = torv::sim::exact::atan2(rules_behaviour(), vz, car.speed);
    const F keep = sub(kOne, car.slip_filter);

    // Blends from 1 with the filter at 0 down to drag_keep with the filter at 1: a drag_keep of
    // 0.6 and a filter of 0.5 give 0.8.
    F k = add(globals.drag_keep, mul(sub(kOne, globals.drag_keep), keep));
    if (chassis.aero_mode == 2) k = kFixedDrag;
    const F d = mul(car.p.drag_coef, mul(k, s2));
    // Squaring lost the direction of travel, so the sign is put back here to keep drag against the
    // motion.
    car.drag = negative(car.speed) ? d : -d;

    const F kd = add(globals.downforce_keep, mul(sub(kOne, globals.downforce_keep), keep));
    const F a = magnitude(angle);
    F c = kZero;
    // Full downforce up to 5 degrees, then a straight fall to none at 10; 7.5 degrees gives half.
    // Dividing by kFullFlow works because the falling range is also 5 degrees wide.
    if (!(a > kFullFlow)) c = mul(s2, kd);
    else if (!(a > kNoFlow)) c = mul(s2, mul(kd, div(sub(kNoFlow, a), kFullFlow)));
    car.downforce[0] = mul(car.p.downforce_coef[0], c);
    car.downforce[1] = mul(car.p.downforce_coef[1], c);
    if (speed_part_kind == 1 || speed_part_kind == 2 || speed_part_kind == 5 || speed_part_kind == 6)
        car.downforce[1] = add(car.downforce[1], mul(mul(part_figure, c), chassis.aero_term));
}

F low_speed_hold(const torv::sim::exact::Wheel& w) {
    if (is_zero(w.peak_force)) return kZero;
    if (!(magnitude(w.rim_speed) < kHoldTurning)) return kZero;
    const F d = sub(w.hub_vx, w.rim_speed);
    if (!(magnitude(d) < kHoldSlipping)) return kZero;
    // The hub's speed across the steered wheel. It reads w.steer, so lateral_yaw must call this
    // while its temporary steer angle is still in place.
    const F v = add(mul(w.hub_vy, torv::ee::cos(w.steer)), mul(w.hub_vx, torv::ee::sin(w.steer)));
    if (!(magnitude(v) < kHoldSliding)) return kZero;
    return mul(mul(torv::ee::sin(mul(v, kHoldSideScale)), torv::ee::cos(mul(w.rim_speed, kHoldTurnScale))), w.peak_force);
}

void lateral_yaw(Car& car, ChassisExtra& chassis, const TireExtra& tire, const WheelLayout& layout, bool airborne,
                 const SlipForceGlobals& globals, const std::array<F, 3>* driver_grips) {
    const int n = layout.wheel_count();
    // Only the side results are cleared; yaw rate, yaw acceleration and the lag filter keep their
    // last values through the air.
    if (airborne) {
        car.lat_g = kZero;
        car.a_y = kZero;
        for (int i = 0; i < n; ++i) chassis.lateral_force[i] = kZero;
        return;
    }
    Sum yaw, side;
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[i];
        const F saved = w.steer;
        // Mode 2 replaces the steer angle and mode 1 adds to it. The change lasts for this wheel's
        // turn only and is undone at the end of the loop body.
        if (globals.steer_mode == 2) w.steer = tire.steer_offset[i];
        else if (globals.steer_mode == 1) w.steer = add(w.steer, tire.steer_offset[i]);
        const F s = w.steer;
        const F cs = torv::ee::cos(s);
        const F sn = torv::ee::sin(s);
        const F h = add(w.fx_drive, w.fx_brake);
        F ty, tx;
        if (tire.combine_mode[i] == 1) {
            ty = mul(-cs, w.force_a);
            tx = mul(-sn, w.force_a);
        } else {
            // Here the tyre force is turned by slip_dir instead of steer, and force_b acts at
            // right angles to force_a. The camber and hold terms below still follow the steer
            // angle.
            const F cd = torv::ee::cos(w.slip_dir);
            const F sd = torv::ee::sin(w.slip_dir);
            ty = add(mul(sd, w.force_b), mul(-cd, w.force_a));
            tx = add(mul(-sd, w.force_a), mul(-cd, w.force_b));
        }
        ty = add(ty, mul(-cs, tire.slip_force_term[i]));
        tx = add(tx, mul(-sn, tire.slip_force_term[i]));
        const F hold = low_speed_hold(w);
        // The hold has the sign of the sideways speed, so subtracting it along the wheel's axis
        // resists the slide.
        ty = sub(ty, mul(cs, hold));
        tx = sub(tx, mul(sn, hold));
        const F fy = sub(ty, mul(sn, h));
        const F fx = add(tx, mul(cs, h));
        chassis.lateral_force[i] = fy;
        side.add_term(fy);

        const int a = layout.wheel_lever(i) & 1;
        const std::uint8_t lr = layout.wheel_side(i);
        const F across = lr == 1 ? car.p.half_track[a] : lr == 0 ? -car.p.half_track[a] : kZero;
        const F dist = a == 0 ? car.p.dist_front : car.p.dist_rear;
        const std::int8_t mark = layout.wheel_end_mark(i);
        const F along = mark > 0 ? dist : mark < 0 ? -dist : kZero;
        // Moment about the centre: levers of 0.75 across and 1.25 along with fx 1000 and fy 2000
        // give 750 - 2500 = -1750. A side byte above 1 or a mark of 0 drops that lever.
        yaw.add_term(sub(mul(across, fx), mul(along, fy)));
        w.steer = saved;
    }

    car.yaw_accel = mul(yaw.value, car.p.inv_yaw_inertia);
    // A damped spring pulls yaw_lag toward yaw_accel, with a damping ratio of about 0.45, so it
    // overshoots a little before it settles. The new rate moves the lag in the same step; using
    // the old one would change the response. It runs on kStep, while the yaw rate uses car.dt.
    const F r = add(chassis.yaw_lag_step,
                    mul(sub(mul(sub(car.yaw_accel, chassis.yaw_lag), kFilterGain), mul(chassis.yaw_lag_step, kFilterDamping)),
                        kStep));
    chassis.yaw_lag_step = r;
    chassis.yaw_lag = add(chassis.yaw_lag, mul(r, kStep));
    F y = add(car.yaw_rate, mul(car.yaw_accel, car.dt));
    if (magnitude(y) > kTwoPi) y = negative(y) ? -kTwoPi : kTwoPi;
    car.yaw_rate = y;
    car.a_y = div(side.value, chassis.mass_with_fuel);

    Sum grip;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t surface = car.w[i].surface;
        const Tire& t = tire_record(tire, layout, i, surface);
        grip.add_term(mul(mul(t.mu[surface % kSurfaces], driver_grip(tire, driver_grips, surface)), t.grip));
    }
    // Multiplying by the wheel count before dividing by the summed grip gives a_y over the mean
    // grip per wheel.
    car.lat_g = div(mul(car.a_y, from_int(n)), grip.value);
}

} // namespace kelv::sim::rules

/*
 * Lifts a car's body back out of suspension travel beyond the bump limits, then limits how fast it
 * may sink. bump_nudge works only while bump_mask is set: it refreshes the hub offsets and
 * suspension coordinates, turns each wheel's excess travel into a penetration, and adds the height
 * that lift_out returns. lift_out also changes roll and pitch in place, so the body axes are
 * rebuilt after it.
 */
#include "game/sim/forelap/chassis.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/hub_speeds.h"

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::constants::kHalf;
using torv::ee::constants::kZero;

const torv::sim::Behaviour& model_rules() {
    static const torv::sim::Behaviour b = rules::behaviour();
    return b;
}

bool negative(F v) { return !is_zero(v) && (v.bits >> 31) != 0; }

// Turns `angle` by the arc tangent of the difference of two penetrations over `base` when they
// differ; the lift is half the smaller one.
F level_out(F& angle, F a, F b, F base) {
    // With a = 0.04 and b = 0.02 the angle turns by atan2(0.02, base) and the lift is 0.01.
    if (b < a || a < b) angle = add(angle, torv::sim::exact::atan2(model_rules(), sub(a, b), base));
    return mul(b < a ? b : a, kHalf);
}

// The lift out of the stops, turning roll and pitch, for the penetrations of each wheel.
F lift_out(Car& car, const CarPart& part, const std::array<F, 4>& pen) {
    rules::StopShape shape;
    if (!rules::stop_shape(part.layout.kind(), pen, car.p.rear_weight, part.front_share, shape)) return kZero;
    F z = kZero;
    if (shape.sides && !(is_zero(shape.left) && is_zero(shape.right)))
        z = level_out(car.roll, shape.left, shape.right, car.p.track);
    if (!(is_zero(shape.front) && is_zero(shape.rear)))
        z = add(z, level_out(car.pitch, shape.front, shape.rear, car.p.wheelbase));
    return z;
}

} // namespace

void bump_nudge(Car& car, CarPart& part) {
    if (car.bump_mask == 0) return;
    const rules::WheelLayout& layout = part.layout;
    const int n = layout.wheel_count();
    rules::hub_offsets_z(car, layout);
    susp_coords(car, part);
    // The mask so far goes in shifted up by four bits, and only the low four bits of the result
    // decide whether a lift follows.
    car.bump_mask = static_cast<std::uint8_t>(rules::bump_mask(car, layout, car.bump_mask * 16u));
    if ((car.bump_mask & 0x0F) != 0) {
        std::array<F, 4> pen{};
        for (int i = 0; i < n; ++i) {
            const F p = sub(car.p.susp[layout.end_of(i)].bump_limit, car.susp_x[i]);
            pen[i] = negative(p) ? kZero : p;
        }
        car.pos.z = add(car.pos.z, lift_out(car, part, pen));
    }
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    const auto& gf = car.ground_fwd;
    const auto& gl = car.ground_lat;
    const auto& v = car.vel;
    const F vf = add(add(mul(gf.x, v.x), mul(gf.y, v.y)), mul(gf.z, v.z));
    const F vl = add(add(mul(gl.x, v.x), mul(gl.y, v.y)), mul(gl.z, v.z));
    F m = add(mul(vf, gf.z), mul(vl, gl.z));
    // The limit is held at or below zero, so this step can slow a fall but never starts an upward
    // motion.
    if (m > kZero) m = kZero;
    if (car.vel.z < m) car.vel.z = m;
}

} // namespace kelv::sim::forelap

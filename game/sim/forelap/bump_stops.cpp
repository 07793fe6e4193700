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
    if (b < a || a < b) angle = add(angle, torv::sim::exact::atan2(model_rules(), sub(a, b), base));
    return mul(b < a ? b : a, kHalf);
}

// The lift out of the stops, turning roll and pitch, for the penetrations of each wheel.
F lift_out(Car& car, const CarPart& part, const std::array<F, 4>& pen) {
    const F rw = car.p.rear_weight;
    F l = kZero, r = kZero, f, b;
    bool sides = true;
    switch (part.layout.kind()) {
    case 0:
        l = add(pen[0], mul(sub(pen[2], pen[0]), rw));
        r = add(pen[1], mul(sub(pen[3], pen[1]), rw));
        f = mul(add(pen[0], pen[1]), kHalf);
        b = mul(add(pen[2], pen[3]), kHalf);
        break;
    case 1:
        sides = false;
        f = pen[0];
        b = pen[1];
        break;
    case 2:
        l = add(pen[0], mul(sub(pen[1], pen[0]), rw));
        r = add(pen[0], mul(sub(pen[2], pen[0]), rw));
        f = pen[0];
        b = mul(add(pen[1], pen[2]), kHalf);
        break;
    case 3:
        l = add(pen[2], mul(sub(pen[0], pen[2]), part.front_share));
        r = add(pen[2], mul(sub(pen[1], pen[2]), part.front_share));
        f = mul(add(pen[0], pen[1]), kHalf);
        b = pen[2];
        break;
    default: return kZero;
    }
    F z = kZero;
    if (sides && !(is_zero(l) && is_zero(r))) z = level_out(car.roll, l, r, car.p.track);
    if (!(is_zero(f) && is_zero(b))) z = add(z, level_out(car.pitch, f, b, car.p.wheelbase));
    return z;
}

} // namespace

void bump_nudge(Car& car, CarPart& part) {
    if (car.bump_mask == 0) return;
    const rules::WheelLayout& layout = part.layout;
    const int n = layout.wheel_count();
    rules::hub_offsets_z(car, layout);
    susp_coords(car, part);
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
    if (m > kZero) m = kZero;
    if (car.vel.z < m) car.vel.z = m;
}

} // namespace kelv::sim::forelap

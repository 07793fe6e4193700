/*
 * Turns the velocity change of a collision into a kick along and across the car, its size mapped
 * from the range that `jolt_limits` derives. A kick raises `jolt_hold`, and the next `view_jolt`
 * call does nothing but clear it.
 */
#include "game/sim/rules/view_jolt.h"

#include "engine/base/ee_constants.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kKmh;
using torv::ee::constants::kOne;

F of(int v) { return torv::ee::from_int(v); }

} // namespace

JoltLimits jolt_limits(const FeelTables& feel, std::uint8_t course_kind) {
    const auto& j = feel.jolt_bytes;
    JoltLimits out;
    out.enabled = j[0] != 0 ? 1 : 0;
    const int a = j[1];
    // Equal bounds are set 1 km/h apart, or the slope would divide by 0: bytes 20 and 20 give 20
    // and 21.
    int c = j[2] == a ? a + 1 : j[2];
    const int f = course_kind == 3 ? j[5] : course_kind == 2 ? j[6] : 0;
    const int e = a + f;
    c = c + f;
    out.lo = mul(of(e), kKmh);
    out.hi = mul(of(c), kKmh);
    out.out_lo = mul(of(j[3]), kKmh);
    const F oh = mul(of(j[4]), kKmh);
    out.slope = div(sub(oh, out.out_lo), sub(out.hi, out.lo));
    return out;
}

void view_jolt(const torv::sim::exact::Car& car, const torv::sim::exact::Vec3& v, ViewState& s, const JoltLimits& l) {
    if (l.enabled != 1) return;
    if (s.jolt_hold != 0) {
        s.jolt_hold = 0;
        return;
    }
    const F dx = sub(v.x, car.vel.x);
    const F dy = sub(v.y, car.vel.y);
    const F dz = sub(v.z, car.vel.z);
    const F e = add(add(add(F{}, mul(car.fwd.x, dx)), mul(car.fwd.y, dy)), mul(car.fwd.z, dz));
    const F d = add(add(add(F{}, mul(car.lat.x, dx)), mul(car.lat.y, dy)), mul(car.lat.z, dz));
    F m = torv::ee::sqrt(add(mul(e, e), mul(d, d)));
    if (!(l.lo < m)) return;
    F o = kOne;
    if (l.hi < m) {
        o = div(l.hi, m);
        m = l.hi;
    }
    const F g = div(add(l.out_lo, mul(l.slope, sub(m, l.lo))), m);
    // With hi 20 and a top output of 3, a change of 40 gives o 0.5 and g 0.15, so the kick's
    // length is 40 * 0.075 = 3.
    const F a = mul(o, g);
    s.jolt_hold = 1;
    s.jolt_long = mul(e, a);
    s.jolt_lat = mul(d, a);
}

} // namespace kelv::sim::rules

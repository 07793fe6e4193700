/*
 * Builds axes from angles, places the road query point under each wheel and fits a ground frame to
 * the heights found there. query_points works from the car's position, up axis and hub offsets, so
 * these must be current. The road query between the two calls has to supply each wheel's ground
 * height and, for the leaning layout, the ground normals. ground_frame then derives pitch, roll
 * and height from them and passes the angles to body_axes for the ground axes.
 */
#include "game/sim/rules/ground_frame.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;
using torv::sim::exact::Vec3;

using torv::ee::constants::kZero;
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kTwo;

const torv::sim::Behaviour& rules_behaviour() {
    // Built on the first call and reused, so the angle function works with one fixed behaviour
    // record.
    static const torv::sim::Behaviour b = behaviour();
    return b;
}

F angle_of(F y, F x) { return torv::sim::exact::atan2(rules_behaviour(), y, x); }

// A leaning two-wheeler's roll at ground record k: the lateral part of the ground normal once
// its forward part along a is removed.
F lean_angle(const torv::sim::exact::Ground& g, const Vec3& a, const Vec3& b) {
    // Turns the course-space normal (x, height, −y) back into the car's z-up axes before it meets
    // a and b.
    const Vec3 n{g.normal.x, -g.normal.z, g.normal.y};
    const F q = add(add(mul(n.x, a.x), mul(n.y, a.y)), mul(n.z, a.z));
    const Vec3 m{sub(n.x, mul(q, a.x)), sub(n.y, mul(q, a.y)), sub(n.z, mul(q, a.z))};
    const F c = add(add(mul(b.x, m.x), mul(m.y, b.y)), mul(b.z, m.z));
    return angle_of(c, kOne);
}

} // namespace

// At zero angles fwd is +y, lat is +x and up is +z. Positive pitch raises fwd, positive roll
// lowers lat, and positive heading turns fwd toward −x.
void body_axes(F pitch, F roll, F heading, Vec3& fwd, Vec3& lat, Vec3& up) {
    const F sp = torv::ee::sin(pitch), cp = torv::ee::cos(pitch);
    const F sr = torv::ee::sin(roll), cr = torv::ee::cos(roll);
    const F sh = torv::ee::sin(heading), ch = torv::ee::cos(heading);
    const F shsp = mul(sh, sp);
    const F chsp = mul(ch, sp);
    fwd.x = mul(-sh, cp);
    fwd.y = mul(ch, cp);
    fwd.z = sp;
    lat.x = sub(mul(ch, cr), mul(shsp, sr));
    lat.y = add(mul(sh, cr), mul(chsp, sr));
    lat.z = mul(-cp, sr);
    up.x = add(mul(ch, sr), mul(shsp, cr));
    up.y = sub(mul(sh, sr), mul(chsp, cr));
    up.z = mul(cp, cr);
}

F rest_drop(const Car& car, const BodyExtra& body, const WheelLayout& layout, int wheel) {
    const int a = layout.end_of(wheel);
    const auto& s = car.p.susp[a];
    // The result is signed along up, so a wheel below its hub gives a negative drop: x_static 0.1,
    // radius 0.3, sidewall 0.02 and offset 0 give −0.38.
    return add(sub(-s.x_static, sub(car.p.tire_radius[a], body.sidewall[a])), s.offset);
}

void query_points(Car& car, const BodyExtra& body, const WheelLayout& layout) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        const F d = rest_drop(car, body, layout, i);
        const auto& hub = car.w[i].hub;
        auto& g = car.g[i];
        g.x = add(add(car.pos.x, hub.x), mul(car.up.x, d));
        g.h = add(add(car.pos.z, hub.z), mul(car.up.z, d));
        g.z = -add(add(car.pos.y, hub.y), mul(car.up.y, d));
    }
}

void ground_frame(Car& car, const WheelLayout& layout) {
    const int n = layout.wheel_count();
    F g[4];
    // Uncounted wheels read as height 0, so the formulas below can use fixed indices without
    // picking up stale heights.
    for (int i = 0; i < 4; ++i) g[i] = i < n ? car.w[i].ground : kZero;
    car.ground_pos.x = car.pos.x;
    car.ground_pos.y = car.pos.y;
    const F rw = car.p.rear_weight;
    switch (layout.kind()) {
    case 0: {
        const F front = add(g[0], g[1]);
        const F rear = add(g[2], g[3]);
        // Interpolates from front to rear by the rear weight share: heights 1 and 2 with a share
        // of 0.6 give 1.6.
        const F left = add(g[0], mul(sub(g[2], g[0]), rw));
        const F right = add(g[1], mul(sub(g[3], g[1]), rw));
        car.ground_pitch = angle_of(mul(sub(front, rear), kHalf), mul(car.p.wheelbase, torv::ee::cos(car.pitch)));
        // A higher left side gives positive roll, the same sense in which body_axes lowers lat.
        car.ground_roll = angle_of(sub(left, right), mul(car.p.track, torv::ee::cos(car.roll)));
        const F sum = add(left, right);
        car.ground_pos.z = is_zero(sum) ? kZero : mul(sum, kHalf);
        break;
    }
    case 1: {
        car.ground_pitch = angle_of(sub(g[0], g[1]), car.p.wheelbase);
        Vec3 a, b, up;
        // The lean is measured against axes with the new ground pitch but no roll, so ground_pitch
        // must be set first.
        body_axes(car.ground_pitch, kZero, car.heading, a, b, up);
        const F a0 = lean_angle(car.g[0], a, b);
        const F a1 = lean_angle(car.g[1], a, b);
        car.ground_roll = add(a0, mul(sub(a1, a0), rw));
        car.ground_pos.z = add(g[0], mul(sub(g[1], g[0]), rw));
        break;
    }
    case 2: {
        const F m = mul(add(g[1], g[2]), kHalf);
        car.ground_pitch = angle_of(sub(g[0], m), car.p.wheelbase);
        car.ground_pos.z = add(g[0], mul(sub(m, g[0]), rw));
        // The lone front wheel says nothing about side slope, so roll comes from the rear pair
        // across its full track.
        car.ground_roll = angle_of(sub(g[1], g[2]), mul(kTwo, car.p.half_track[1]));
        break;
    }
    case 3: {
        const F m = mul(add(g[0], g[1]), kHalf);
        car.ground_pitch = angle_of(sub(m, g[2]), car.p.wheelbase);
        car.ground_pos.z = add(m, mul(sub(g[2], m), rw));
        car.ground_roll = angle_of(sub(g[0], g[1]), mul(kTwo, car.p.half_track[0]));
        break;
    }
    default:
        break;
    }
    // Runs for an unknown layout kind too, which combines the kept pitch and roll with the current
    // heading.
    body_axes(car.ground_pitch, car.ground_roll, car.heading, car.ground_fwd, car.ground_lat, car.ground_up);
}

} // namespace kelv::sim::rules

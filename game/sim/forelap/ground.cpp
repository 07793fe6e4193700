/*
 * Finds the road under each wheel and turns it into contact heights, suspension coordinates and a
 * frame aligned with the ground. ground_contact places the query points, copies back what the
 * course query finds and adds the surface bumps. terrain then measures how far the car's up axis
 * agrees with the ground's and passes control to susp_coords, which divides by that value.
 * ground_frame builds the ground's axes from the contact heights.
 */
#include "game/sim/forelap/chassis.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/ground_frame.h"

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::constants::kHalf;
using torv::ee::constants::kZero;

constexpr std::uint8_t kFlaggedGround = 0x10;

// The rim's drop below the hub at rest: ((-x_static) - (tyre radius - sidewall)) + offset.
F rest_drop(const Car& car, const CarPart& part, int wheel) {
    const int a = part.layout.end_of(wheel);
    const auto& s = car.p.susp[a];
    const F rim = sub(car.p.tire_radius[a], part.sidewall[a]);
    // Negative means below the hub: x_static -0.1, rim 0.3 and offset 0 give 0.1 - 0.3 = -0.2.
    return add(sub(-s.x_static, rim), s.offset);
}

} // namespace

void query_points(Car& car, const CarPart& part) {
    for (int i = 0; i < part.layout.wheel_count(); ++i) {
        const F d = rest_drop(car, part, i);
        const auto& hub = car.w[i].hub;
        auto& g = car.g[i];
        g.x = add(add(car.pos.x, hub.x), mul(car.up.x, d));
        g.h = add(add(car.pos.z, hub.z), mul(car.up.z, d));
        // The query's height is h, and its z runs against the car's y, hence the sign.
        g.z = -add(add(car.pos.y, hub.y), mul(car.up.y, d));
    }
}

void road_bumps(Car& car, const CarPart& part, const torv::sim::exact::SurfaceBumps& bumps) {
    for (int i = 0; i < part.layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        const auto& g = car.g[i];
        const int s = w.surface & 15;
        const F amplitude = bumps.scales[s];
        if (g.miss != 0 || is_zero(amplitude)) {
            // Cleared rather than kept, since susp_coords adds the bump even for a wheel that
            // missed.
            w.bump = kZero;
            continue;
        }
        // scales: amplitude, rates: wave number, bytes_a: speed-scaled, bytes_b: signed wave kind.
        const int kind = static_cast<std::int8_t>(bumps.bytes_b[s]);
        F b = rules::bump_wave(kind, g.x, g.z, bumps.rates[s]);
        if (bumps.bytes_a[s] != 0) b = mul(b, w.speed_ramp);
        w.bump = mul(b, amplitude);
    }
}

void ground_contact(Car& car, CarPart& part, const torv::sim::exact::CourseGround& ground,
                    const torv::sim::exact::SurfaceBumps& bumps, bool flag) {
    query_points(car, part);
    ground.query(car.g, car.emulation);
    bool flagged = false;
    for (int i = 0; i < part.layout.wheel_count(); ++i) {
        const auto& g = car.g[i];
        // A miss keeps the wheel's last height, surface and flags.
        if (g.miss != 0) continue;
        auto& w = car.w[i];
        w.ground0 = g.height;
        w.ground = g.height;
        w.surface = surface_index(g.material, g.flags);
        w.x25 = g.x32;
        w.surface_flags = g.flags;
        if (g.flags & 1) flagged = true;
    }
    road_bumps(car, part, bumps);
    // Cleared on each call before it may be set, so the bit doesn't outlast the contact; the other
    // bits stay.
    car.x535 = static_cast<std::uint8_t>(car.x535 & ~kFlaggedGround);
    car.road_seg = car.g[0].seg;
    if (flagged && flag) car.x535 = static_cast<std::uint8_t>(car.x535 | kFlaggedGround);
}

void susp_coords(Car& car, const CarPart& part) {
    for (int i = 0; i < part.layout.wheel_count(); ++i) {
        const int a = part.layout.end_of(i);
        const auto& w = car.w[i];
        const F d = rest_drop(car, part, i);
        const F h = add(add(car.pos.z, w.hub.z), mul(car.up.z, d));
        F q = sub(h, add(w.ground0, w.bump));
        // Turns the vertical gap into distance along the car's up axis: on level ground with up.z
        // 0.8, a gap of 0.4 becomes 0.4 * 1 / 0.8 = 0.5.
        q = mul(q, car.ground_up.z);
        q = div(q, car.terrain);
        // Written out, radius and offset cancel and leave q - sidewall + x_static, so a rim one
        // sidewall above the road sits at x_static.
        car.susp_x[i] = sub(add(sub(q, car.p.tire_radius[a]), car.p.susp[a].offset), d);
    }
}

void terrain(Car& car, CarPart& part) {
    F t = add(kZero, mul(car.ground_up.x, car.up.x));
    t = add(t, mul(car.ground_up.y, car.up.y));
    car.terrain = add(t, mul(car.ground_up.z, car.up.z));
    susp_coords(car, part);
    car.bump_mask = static_cast<std::uint8_t>(rules::bump_mask(car, part.layout, 0));
}

void ground_frame(Car& car) {
    const F g0 = car.w[0].ground, g1 = car.w[1].ground, g2 = car.w[2].ground, g3 = car.w[3].ground;
    const F rw = car.p.rear_weight;
    car.ground_pos.x = car.pos.x;
    car.ground_pos.y = car.pos.y;
    const F pitch_rise = mul(sub(add(g0, g1), add(g2, g3)), kHalf);
    // Each side's height is interpolated from front to rear by the weight share: heights 1.0 and
    // 2.0 with rear_weight 0.6 give 1.6.
    const F left = add(g0, mul(sub(g2, g0), rw));
    const F right = add(g1, mul(sub(g3, g1), rw));
    car.ground_pitch = torv::sim::exact::atan2(car.emulation, pitch_rise, car.p.wheelbase);
    car.ground_roll = torv::sim::exact::atan2(car.emulation, sub(left, right), car.p.track);
    car.ground_pos.z = mul(add(left, right), kHalf);
    rules::body_axes(car.ground_pitch, car.ground_roll, car.heading, car.ground_fwd, car.ground_lat, car.ground_up);
}

} // namespace kelv::sim::forelap

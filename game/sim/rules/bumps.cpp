/*
 * Gives each wheel a road bump height, measures how the body sits to the ground, and pushes a body
 * that has sunk past its suspension limits back out. bump_tables turns program bytes into the
 * values that road_bumps reads for each wheel. terrain renews the suspension coordinates and then
 * the mask, and bump_nudge returns at once when that mask is zero, so it depends on an earlier
 * terrain call. In the mask the low four bits are the current test and the high four the one
 * before.
 */
#include "game/sim/rules/bumps.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/program/program.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/suspension.h"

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
using torv::ee::constants::kHalf;
using torv::ee::constants::kThousandth;
using torv::ee::constants::kTenth;
using torv::ee::constants::kTwoPi;

// Built on the first call and shared by later ones; the language runs that construction once even
// with several threads.
const torv::sim::Behaviour& rules_behaviour() {
    static const torv::sim::Behaviour b = behaviour();
    return b;
}

F half_of(F v) { return is_zero(v) ? v : mul(v, kHalf); }

} // namespace

BumpTables bump_tables(const Program& program, std::uint8_t kind) {
    BumpTables t;
    for (std::uint32_t e = 0; e < 24; ++e) {
        // The swap changes the source index, so all four byte tables take entry 5 from the same
        // place while a wheel's surface index stays 5.
        const std::uint32_t x = e == 5 && kind == 2 ? 15 : e;
        const std::uint8_t a = program.b(0x620CF4 + x);
        // Bytes are thousandths: 25 gives an amplitude of about 0.025.
        t.amplitude[e] = a == 0 ? kZero : mul(from_int(a), kThousandth);
        const std::uint8_t wb = program.b(0x620D3C + x);
        const F w = wb == 0 ? kZero : mul(from_int(wb), kTenth);
        // The byte is a wavelength in tenths: 50 means 5.0 units, so the wave number is 2π / 5,
        // about 1.257.
        t.wave_number[e] = div(kTwoPi, w);
        t.ramp[e] = program.b(0x620D54 + x);
        t.shape[e] = static_cast<std::int8_t>(program.b(0x620D6C + x));
    }
    for (std::uint32_t m = 0; m < 32; ++m) {
        t.surface_flag[m] = program.u32(0x622430 + 4 * m);
    }
    return t;
}

F bump_wave(int shape, F x, F z, F k) {
    const F s = add(torv::ee::sin(mul(k, x)), torv::ee::cos(mul(k, z)));
    if (shape != 1) return s;
    if (is_zero(s)) return kZero;
    const F q = mul(s, s);
    return s < kZero ? -q : q;
}

void road_bumps(Car& car, const WheelLayout& layout, const BumpTables& bumps, const std::array<std::uint8_t, 4>& surface,
                const std::array<std::uint8_t, 4>& material) {
    const int n = layout.wheel_count();
    if (n == 0) return;
    // This count has to be complete before the first wheel is worked out, since every flagged
    // wheel's height depends on it.
    int flagged = 0;
    for (int i = 0; i < n; ++i)
        if (car.g[i].miss == 0 && bumps.surface_flag[material[i] & 31] != 0) ++flagged;
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[i];
        const auto& g = car.g[i];
        if (g.miss != 0) {
            w.bump = kZero;
            continue;
        }
        const int e = surface[i] < 24 ? surface[i] : 0;
        const F amp = bumps.amplitude[e];
        // Zero is written out here, as for a wheel with no ground under it, so that the last
        // step's height does not linger.
        if (is_zero(amp)) {
            w.bump = kZero;
            continue;
        }
        F f = bump_wave(bumps.shape[e], g.x, g.z, bumps.wave_number[e]);
        // A flagged material halves the bump unless all counted wheels are on one. A wheel in the
        // air counts against that: with three of four flagged and the fourth off the ground, the
        // three are halved.
        if (bumps.surface_flag[material[i] & 31] != 0 && flagged != n) f = mul(f, kHalf);
        if (bumps.ramp[e] != 0) f = mul(f, w.speed_ramp);
        w.bump = mul(f, amp);
    }
}

void terrain(Car& car, BodyExtra& body, const WheelLayout& layout) {
    F t = add(kZero, mul(car.ground_up.x, car.up.x));
    t = add(t, mul(car.ground_up.y, car.up.y));
    car.terrain = add(t, mul(car.ground_up.z, car.up.z));
    for (int i = 0; i < layout.wheel_count(); ++i) {
        // The ground normal has y upwards and the car's axes z, so it is read as (x, -z, y). Flat
        // ground (0, 1, 0) under an upright car (0, 0, 1) gives 1.
        const auto& n = car.g[i].normal;
        body.terrain[i] = add(sub(mul(n.x, car.up.x), mul(n.z, car.up.y)), mul(n.y, car.up.z));
    }
    // The mask compares susp_x with the limits, so the coordinates must be renewed first.
    susp_coords(car, body, layout);
    car.bump_mask = static_cast<std::uint8_t>(bump_mask(car, layout, 0));
}

std::uint32_t bump_mask(const Car& car, const WheelLayout& layout, std::uint32_t acc) {
    // A wheel exactly at its limit is not marked, and bits already in acc are never cleared.
    for (int i = 0; i < layout.wheel_count(); ++i)
        if (car.susp_x[i] < car.p.susp[layout.end_of(i)].bump_limit) acc |= 1u << i;
    return acc;
}

bool stop_shape(int kind, const std::array<F, 4>& pen, F rear_weight, F front_share, StopShape& out) {
    const F rw = rear_weight;
    out = StopShape{};
    switch (kind) {
    case 0:
        // Each side is blended from its front to its rear wheel by the rear weight: 0.02 and 0.06
        // at a weight of 0.5 give 0.04.
        out.left = add(pen[0], mul(sub(pen[2], pen[0]), rw));
        out.right = add(pen[1], mul(sub(pen[3], pen[1]), rw));
        out.front = mul(add(pen[0], pen[1]), kHalf);
        out.rear = mul(add(pen[2], pen[3]), kHalf);
        return true;
    case 1:
        out.sides = false;
        out.front = pen[0];
        out.rear = pen[1];
        return true;
    case 2:
        out.left = add(pen[0], mul(sub(pen[1], pen[0]), rw));
        out.right = add(pen[0], mul(sub(pen[2], pen[0]), rw));
        out.front = pen[0];
        out.rear = mul(add(pen[1], pen[2]), kHalf);
        return true;
    case 3:
        out.left = add(pen[2], mul(sub(pen[0], pen[2]), front_share));
        out.right = add(pen[2], mul(sub(pen[1], pen[2]), front_share));
        out.front = mul(add(pen[0], pen[1]), kHalf);
        out.rear = pen[2];
        return true;
    default: return false;
    }
}

void bump_nudge(Car& car, const BodyExtra& body, const WheelLayout& layout) {
    if (car.bump_mask == 0) return;
    const int n = layout.wheel_count();
    for (int i = 0; i < n; ++i) {
        auto& hub = car.w[i].hub;
        const std::uint8_t lever = layout.wheel_lever(i);
        const std::uint8_t s = layout.wheel_side(i);
        const std::int8_t g = layout.wheel_end_mark(i);
        const F u = mul(car.p.half_track[lever & 1], car.lat.z);
        // Hub heights follow the body's present lateral and forward axes; a side other than 0 or 1
        // adds no lateral part.
        hub.z = s == 1 ? u : s == 0 ? -u : kZero;
        const F v = mul(lever != 0 ? car.p.dist_rear : car.p.dist_front, car.fwd.z);
        if (g > 0) hub.z = add(hub.z, v);
        else if (g < 0) hub.z = sub(hub.z, v);
    }
    susp_coords(car, body, layout);
    bool move = false;
    if (layout.wheels() == 0) {
        car.bump_mask = static_cast<std::uint8_t>(car.bump_mask * 16);
    } else {
        // The old low bits move up and the new test fills the low four; the cast drops anything
        // older. Mask 0x05 with only wheel 0 still low becomes 0x51.
        car.bump_mask = static_cast<std::uint8_t>(bump_mask(car, layout, static_cast<std::uint8_t>(car.bump_mask << 4)));
        move = (car.bump_mask & 0x0F) != 0;
    }
    if (move) {
        std::array<F, 4> P{};
        for (int i = 0; i < n; ++i) {
            const F o = sub(car.p.susp[layout.end_of(i)].bump_limit, car.susp_x[i]);
            P[i] = o < kZero ? kZero : o;
        }
        StopShape shape;
        const bool shaped = stop_shape(layout.kind(), P, car.p.rear_weight, body.front_weight, shape);
        const F L = shape.left, R = shape.right, Fr = shape.front, B = shape.rear;
        const bool sides = shape.sides;
        if (shaped) {
            const auto& beh = rules_behaviour();
            F H = kZero;
            // Rolling takes up the difference between the sides, and half the smaller side becomes
            // lift. The ends do the same through pitch, so four wheels each 0.02 too deep lift the
            // body 0.01 + 0.01 = 0.02 without turning it.
            if (sides && !(is_zero(L) && is_zero(R))) {
                if (R < L) {
                    car.roll = add(car.roll, torv::sim::exact::atan2(beh, sub(L, R), car.p.track));
                    H = half_of(R);
                } else if (L < R) {
                    car.roll = add(car.roll, torv::sim::exact::atan2(beh, sub(L, R), car.p.track));
                    H = half_of(L);
                } else {
                    H = half_of(L);
                }
            }
            if (!(is_zero(Fr) && is_zero(B))) {
                F h;
                if (B < Fr) {
                    car.pitch = add(car.pitch, torv::sim::exact::atan2(beh, sub(Fr, B), car.p.wheelbase));
                    h = half_of(B);
                } else if (Fr < B) {
                    car.pitch = add(car.pitch, torv::sim::exact::atan2(beh, sub(Fr, B), car.p.wheelbase));
                    h = half_of(Fr);
                } else {
                    h = half_of(Fr);
                }
                H = add(H, h);
            }
            car.pos.z = add(car.pos.z, H);
        }
    }
    // The axes must follow the changed pitch and roll. This and the velocity limit below also run
    // when no wheel was moved.
    body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    const auto& gf = car.ground_fwd;
    const auto& gl = car.ground_lat;
    F f = add(kZero, mul(gf.x, car.vel.x));
    f = add(f, mul(car.vel.y, gf.y));
    f = add(f, mul(car.vel.z, gf.z));
    F l = add(kZero, mul(gl.x, car.vel.x));
    l = add(l, mul(car.vel.y, gl.y));
    l = add(l, mul(car.vel.z, gl.z));
    // The vertical part of the velocity along the ground, capped at zero, is the lowest vertical
    // speed left to the car. On level ground -3 becomes 0; where the slope gives -1 it becomes -1.
    // Upward speed is never added or reduced.
    F z = add(mul(gf.z, f), mul(l, gl.z));
    if (z > kZero) z = kZero;
    if (car.vel.z < z) car.vel.z = z;
}

} // namespace kelv::sim::rules

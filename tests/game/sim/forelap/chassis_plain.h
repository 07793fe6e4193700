/*
 * Computes one chassis step in stages that pass their results through the car. Contact points give
 * ground heights, the heights give a ground plane, and the plane with the body axes gives the
 * suspension travel. Travel gives spring, damper and body forces, which attitude integrates into
 * pitch, roll and velocity, and bump_nudge then lifts a body that has gone past its bump limits.
 * Each stage reads fields left by earlier ones, so ground_frame has to precede terrain for the
 * ground axes to be current, and terrain has to precede suspension. Sums keep a fixed operand
 * order, because regrouping float additions can change the last bits.
 */
#pragma once

// Plain transcriptions of the Forelap car's ground contact, terrain, bumps, suspension, body
// attitude and bump stops: one console operation a line, operands in the written order, the
// layout read as its raw bytes, comparisons through the plain helpers. The landed neighbours
// (course query, bump wave, surface index, spring rate, half track, camber, body axes, angle
// difference, arc tangent) are called as they stand.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/suspension.h"
#include "tests/support/ee_plain.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelv::sim::forelap::chassis_plain {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
namespace P = kelv::test::plain;

// These constants are built from bit patterns, which leaves no decimal rounding to the compiler.
inline const F kZero{0u};
using torv::ee::constants::kOne;
inline const F kMinusOne{0xBF800000u};
inline const F kTwo{0x40000000u};
inline const F kHalf{0x3F000000u};
// About 9.8, one bit below the nearest float, so writing 9.8f here would change results.
inline const F kG{0x411CCCCCu};
inline const F kMinusG{0xC11CCCCCu};

// The raw count, which may exceed 4. Loops over wheels use the clamped n_of instead.
inline int count(const rules::WheelLayout& l) { return l.bytes[1]; }
inline int n_of(const rules::WheelLayout& l) { return std::min(count(l), 4); }
// Returned unmasked: callers apply & 1 to index the two axles and & 3 to index four-slot sums.
inline int axle(const rules::WheelLayout& l, int i) { return l.bytes[19 + i]; }
inline int side(const rules::WheelLayout& l, int i) { return l.bytes[27 + i]; }
inline int body_axle(const rules::WheelLayout& l, int i) { return l.bytes[35 + i]; }
// The cast makes 0xFF read as -1. Callers test only the sign: above zero is front, below is rear,
// zero is neither.
inline int lengthwise(const rules::WheelLayout& l, int i) { return static_cast<std::int8_t>(l.bytes[43 + i]); }
inline int partner(const rules::WheelLayout& l, int i) { return l.bytes[59 + i]; }
// Built on the first call and shared afterwards. The arc tangents in attitude and bump_nudge use
// these rules, while ground_frame uses the car's own emulation setting.
inline const torv::sim::Behaviour& game_rules() {
    static const torv::sim::Behaviour b = rules::behaviour();
    return b;
}

// Signed distance along the body's up axis from the hub to the contact point at static travel,
// normally negative. With radius 0.3, sidewall 0.05, static travel 0.02 and offset 0.01 it is
// -0.02 - 0.25 + 0.01 = -0.26.
inline F rest_drop(const Car& car, const CarPart& part, int i) {
    const int a = i < count(part.layout) ? axle(part.layout, i) & 1 : 0;
    const F r = sub(car.p.tire_radius[a], part.sidewall[a]);
    const F s = sub(P::neg(car.p.susp[a].x_static), r);
    return add(s, car.p.susp[a].offset);
}

// Each point is body position plus hub offset plus the rest drop along the up axis. Car z becomes
// course height, and car y is negated into course z.
inline void query_points(Car& car, const CarPart& part) {
    for (int i = 0; i < n_of(part.layout); ++i) {
        const F d = rest_drop(car, part, i);
        const auto& w = car.w[i];
        auto& g = car.g[i];
        const F x0 = add(car.pos.x, w.hub.x);
        const F x1 = mul(car.up.x, d);
        g.x = add(x0, x1);
        const F h0 = add(car.pos.z, w.hub.z);
        const F h1 = mul(car.up.z, d);
        g.h = add(h0, h1);
        const F z0 = add(car.pos.y, w.hub.y);
        const F z1 = mul(car.up.y, d);
        const F z2 = add(z0, z1);
        g.z = P::neg(z2);
    }
}

inline void road_bumps(Car& car, const CarPart& part, const torv::sim::exact::SurfaceBumps& bumps) {
    for (int i = 0; i < n_of(part.layout); ++i) {
        auto& w = car.w[i];
        const auto& g = car.g[i];
        if (g.miss != 0) {
            w.bump = kZero;
            continue;
        }
        // Surfaces wrap onto the sixteen table entries, so 20 reads entry 4.
        const int s = w.surface % 16;
        const F amp = bumps.scales[s];
        if (P::zero(amp)) {
            w.bump = kZero;
            continue;
        }
        F b = rules::bump_wave(static_cast<std::int8_t>(bumps.bytes_b[s]), g.x, g.z, bumps.rates[s]);
        // For surfaces with this byte set, the bump grows with the wheel's speed ramp.
        if (bumps.bytes_a[s] != 0) b = mul(b, w.speed_ramp);
        w.bump = mul(b, amp);
    }
}

inline void ground_contact(Car& car, CarPart& part, const torv::sim::exact::CourseGround& ground,
                           const torv::sim::exact::SurfaceBumps& bumps, bool flag) {
    // The qualified name switches off argument-dependent lookup, so functions from the namespaces
    // of the argument types are not considered. The later qualified calls work the same way.
    chassis_plain::query_points(car, part);
    ground.query(car.g, car.emulation);
    bool flagged = false;
    for (int i = 0; i < n_of(part.layout); ++i) {
        const auto& g = car.g[i];
        auto& w = car.w[i];
        // A wheel that misses the road keeps its previous height, surface and flags; only its bump
        // is cleared, in road_bumps.
        if (g.miss != 0) continue;
        // Both fields get the height without the bump. susp_coords reads ground0 and adds the bump
        // itself, while ground_frame reads ground, so bumps do not tilt the ground plane.
        w.ground0 = g.height;
        w.ground = g.height;
        w.surface = surface_index(g.material, g.flags);
        w.x25 = g.x32;
        w.surface_flags = g.flags;
        if ((g.flags & 1) != 0) flagged = true;
    }
    // Must follow the loop, because the bump is looked up by the surface just stored there.
    chassis_plain::road_bumps(car, part, bumps);
    // Bit 0x10 is cleared first and set again below only if a wheel that hit has flag bit 0 and
    // the caller allows it, so it never carries over from an earlier call.
    car.x535 = static_cast<std::uint8_t>(car.x535 & 0xEF);
    // Taken from contact 0 even if that contact missed.
    car.road_seg = car.g[0].seg;
    if (flagged && flag) car.x535 = static_cast<std::uint8_t>(car.x535 | 0x10);
}

// Turns height above the ground into suspension travel. Multiplying by ground_up.z gives the
// distance square to the ground, and dividing by terrain, the cosine between the two up axes,
// measures it along the body's up axis. On level ground with an upright body the rest drop
// cancels: a hub 0.32 above the ground with radius 0.3 and offset 0.01 gives 0.03. Negative travel
// is compression.
inline void susp_coords(Car& car, const CarPart& part) {
    for (int i = 0; i < n_of(part.layout); ++i) {
        const int a = axle(part.layout, i) & 1;
        const auto& w = car.w[i];
        const F d = rest_drop(car, part, i);
        const F h0 = add(car.pos.z, w.hub.z);
        const F h1 = mul(car.up.z, d);
        const F h = add(h0, h1);
        const F b = add(w.ground0, w.bump);
        F q = sub(h, b);
        q = mul(q, car.ground_up.z);
        q = div(q, car.terrain);
        const F q1 = sub(q, car.p.tire_radius[a]);
        const F q2 = add(q1, car.p.susp[a].offset);
        car.susp_x[i] = sub(q2, d);
    }
}

// Sets bit i when wheel i is strictly below its bump limit, on top of the bits in start. The cast
// drops whatever lies above bit 7.
inline std::uint8_t mask(const Car& car, const rules::WheelLayout& l, unsigned start) {
    unsigned m = start;
    for (int i = 0; i < n_of(l); ++i)
        if (P::lt(car.susp_x[i], car.p.susp[axle(l, i) & 1].bump_limit)) m |= 1u << i;
    return static_cast<std::uint8_t>(m);
}

inline void terrain(Car& car, CarPart& part) {
    F p0 = mul(car.ground_up.x, car.up.x);
    // A product that tests as zero is replaced by the constant, so its sign bit cannot reach the
    // sum.
    if (P::zero(p0)) p0 = kZero;
    const F p1 = mul(car.ground_up.y, car.up.y);
    const F t = add(p0, p1);
    const F p2 = mul(car.ground_up.z, car.up.z);
    car.terrain = add(t, p2);
    // Needs the terrain value stored just above, and the mask in turn needs the new travel.
    chassis_plain::susp_coords(car, part);
    car.bump_mask = chassis_plain::mask(car, part.layout, 0);
}

// Fits a plane to the four wheel heights, with 0 and 1 in front and 2 and 3 behind. It reads all
// four whatever the layout's wheel count.
inline void ground_frame(Car& car) {
    const F g0 = car.w[0].ground, g1 = car.w[1].ground, g2 = car.w[2].ground, g3 = car.w[3].ground;
    const F rw = car.p.rear_weight;
    car.ground_pos.x = car.pos.x;
    car.ground_pos.y = car.pos.y;
    const F front = add(g0, g1);
    const F rear = add(g2, g3);
    const F diff = sub(front, rear);
    const F p = mul(diff, kHalf);
    const F l0 = sub(g2, g0);
    // Each side's height is interpolated from front to rear by rear_weight. Heights 1.0 in front
    // and 0.8 behind with weight 0.5 give 0.9 on both sides, hence no roll and a ground height of
    // 0.9.
    const F l1 = mul(l0, rw);
    const F l = add(g0, l1);
    const F r0 = sub(g3, g1);
    const F r1 = mul(r0, rw);
    const F r = add(g1, r1);
    car.ground_pitch = torv::sim::exact::atan2(car.emulation, p, car.p.wheelbase);
    const F lr = sub(l, r);
    car.ground_roll = torv::sim::exact::atan2(car.emulation, lr, car.p.track);
    const F sum = add(l, r);
    car.ground_pos.z = mul(sum, kHalf);
    rules::body_axes(car.ground_pitch, car.ground_roll, car.heading, car.ground_fwd, car.ground_lat, car.ground_up);
}

// Works in three passes: spring, damper and load for each wheel, then the anti-roll pairs, then
// the body forces. The pair pass compares two wheels, so the travel of all of them must be final
// before it starts.
inline void suspension(Car& car, CarPart& part, const Tables& tables) {
    const auto& L = part.layout;
    const int n = n_of(L);
    for (int i = 0; i < n; ++i) {
        const int a = axle(L, i) & 1;
        const auto& S = car.p.susp[a];
        auto& w = car.w[i];
        const F k = rules::spring_rate(car, L, i, car.p.special == 1 ? 1 : 0, 0);
        const F x = car.susp_x[i];
        // Beyond full droop the wheel hangs free. The spring force is set to minus the preload, so
        // spring, damper and preload add up to the zero load.
        if (P::lt(S.droop, x)) {
            w.load = kZero;
            w.susp = S.droop;
            w.damper_v = kZero;
            w.damper_f = kZero;
            w.spring_f = P::neg(S.preload);
        } else {
            // The spring sees travel held at the bump limit, but the damper speed below is taken
            // from the unclamped x.
            const F R = P::lt(x, S.bump_limit) ? S.bump_limit : x;
            const F f = sub(R, S.knee);
            F s = mul(P::neg(R), k);
            // Compression past the knee adds a squared term. With R = -0.15, knee -0.1 and k2 =
            // 400000, f is -0.05 and the extra force is 1000.
            if (P::negative(f)) {
                const F ff = mul(f, f);
                const F fk = mul(ff, S.k2);
                s = add(s, fk);
            }
            // w.susp still holds the previous travel here; storing R before this line would lose
            // the speed.
            const F dx = sub(x, w.susp);
            const F v = mul(car.inv_dt, dx);
            w.damper_v = v;
            F d;
            if (P::negative(v)) {
                // Compression speed is capped at 1. With v = -0.5, bump_t 0.25, bump_o 100 and
                // bump_g 1000 the force is 100 + 1000 * 0.5 = 600. Speeds below bump_t pass a
                // negative operand to the console root.
                const F u = P::lt(v, kMinusOne) ? kOne : P::neg(v);
                const F u1 = sub(u, S.bump_t);
                const F r = torv::ee::sqrt(u1);
                const F g = mul(S.bump_g, r);
                d = add(S.bump_o, g);
                if (P::negative(f)) {
                    // The capped speed is negative here, so subtracting the product adds to the
                    // force: damping 2000 at -0.5 gives 1000 more.
                    const F vc = P::lt(v, kMinusOne) ? kMinusOne : v;
                    const F bd = mul(S.bump_damping, vc);
                    d = sub(d, bd);
                }
            } else {
                // Extension mirrors this with its own constants and gives a negative force,
                // without the extra term past the knee.
                const F u = P::gt(v, kOne) ? kOne : v;
                const F u1 = sub(u, S.reb_t);
                const F r = torv::ee::sqrt(u1);
                const F g = mul(S.reb_g, r);
                d = sub(P::neg(S.reb_o), g);
            }
            if ((car.p.special == 7 || car.p.special == 8) && tables.susp_on == 1) {
                // The axle comes from the wheel index, 0 and 1 front and 2 and 3 rear, and not
                // from the layout bytes.
                const int j = i / 2;
                const auto& Sj = car.p.susp[j];
                const auto& t = tables.susp;
                F c = sub(R, Sj.x_static);
                F r = kZero;
                // Speed ramp: zero up to t[5], rising to t[4] at t[6]. With t[4] = 0.1 and a ramp
                // from 10 to 30, speed 20 gives 0.05. Testing the upper end first means the
                // division is reached only when t[5] is below t[6], so its divisor stays positive.
                if (!P::lt(car.speed, t[6])) {
                    r = t[4];
                } else if (P::gt(car.speed, t[5]) && P::lt(car.speed, t[6])) {
                    const F v0 = sub(car.speed, t[5]);
                    const F v1 = mul(t[4], v0);
                    const F v2 = sub(t[6], t[5]);
                    r = div(v1, v2);
                }
                c = add(c, r);
                F D = kZero;
                if (P::negative(c)) {
                    F E = div(t[1], t[2 + j]);
                    // Within t[0] of zero the factor fades in linearly: c = -0.05 with t[0] = 0.1
                    // gives half. The negated divisor keeps its sign unchanged.
                    if (P::lt(P::absval(c), t[0])) {
                        const F e0 = mul(E, c);
                        E = div(e0, P::neg(t[0]));
                    }
                    const F e1 = mul(E, i < 2 ? car.p.xe54 : car.p.xe58);
                    D = mul(e1, kHalf);
                }
                const F kr = mul(Sj.k, r);
                const F dk = add(D, kr);
                d = add(d, dk);
            }
            w.susp = R;
            w.spring_f = s;
            w.damper_f = d;
            const F sd = add(s, d);
            const F load = add(sd, S.preload);
            // Only the load is held at zero or above; spring_f and damper_f keep their unclamped
            // values for the body forces and attitude.
            w.load = P::negative(load) ? kZero : load;
        }
        const F t = sub(w.susp, S.x_static);
        w.half_track = rules::wheel_half_track(car, L, i, t);
        // Kind 1 gets its camber from the steering command, reduced by the cosine of the roll
        // relative to the ground, so ground_roll must be current.
        if (L.bytes[0] == 1) {
            const F dr = sub(car.roll, car.ground_roll);
            const F c = torv::ee::cos(dr);
            const F sc = mul(car.p.steer_camber, c);
            w.camber = mul(car.steer_cmd, sc);
        } else {
            w.camber = rules::wheel_camber(car, L, i, car.steer_cmd, t);
        }
    }

    std::array<F, 4> A{};
    const int pairs = std::min<int>(L.bytes[2], 4);
    for (int j = 0; j < pairs; ++j) {
        A[j] = kZero;
        const int w = L.bytes[11 + j];
        const int o = L.bytes[59 + w % 8];
        // Without a partner the pair's force stays zero.
        if (o == 127) continue;
        const F e = sub(car.w[w % 4].susp, car.w[o % 4].susp);
        const F G = car.p.susp[L.bytes[15 + j] & 1].anti_roll;
        // The force grows with the square of the travel difference and keeps its sign: G = 10000
        // gives 4 for e = 0.02 and -4 for e = -0.02.
        if (P::negative(e)) {
            const F g0 = mul(P::neg(G), e);
            A[j] = mul(g0, e);
        } else {
            const F g0 = mul(G, e);
            A[j] = mul(g0, e);
        }
    }

    const F Q = mul(car.p.lat_transfer, P::neg(car.a_y));
    // Cleared for the other kinds, so a value from an earlier step cannot linger. attitude takes
    // it as an argument.
    part.side_force = kZero;
    if (L.bytes[0] == 1) {
        const F am = mul(car.a_y, car.p.mass);
        part.side_force = mul(am, car.up.z);
    }
    const F Lt = mul(car.p.long_transfer, car.drive_sum);

    for (int i = 0; i < n; ++i) {
        F e = car.w[i].spring_f;
        if (partner(L, i) != 127) {
            // The pair forces were stored by pair number but are picked by the wheel's body axle,
            // so the layout must list the pairs in that order.
            const F h = A[body_axle(L, i) & 3];
            if (side(L, i) == 1) e = add(e, h);
            else if (side(L, i) == 0) e = sub(e, h);
        }
        if (lengthwise(L, i) != 0) {
            const bool front = lengthwise(L, i) > 0;
            const int c = front ? L.bytes[3] : L.bytes[4];
            const F m = from_int(c);
            // Downforce is split over the wheels at that end and taken off the body force.
            const F df = div(front ? car.downforce[0] : car.downforce[1], m);
            e = sub(e, df);
            F t;
            // With two wheels the factor 2 / m would be 1, so the transfer is used directly. One
            // wheel takes twice the transfer, four take half each.
            if (c == 2) {
                t = Lt;
            } else {
                const F q = div(kTwo, m);
                t = mul(Lt, q);
            }
            e = front ? add(e, t) : sub(e, t);
        }
        if (partner(L, i) != 127) {
            if (side(L, i) == 1) e = sub(e, Q);
            else if (side(L, i) == 0) e = add(e, Q);
        }
        // Damper force is not included; attitude adds it separately.
        car.body_force[i] = e;
    }
}

// Sums the wheels' lengthwise forces into a pitch moment Pm and a lift Lf. A force of 1000 at
// radius 0.3 gives a moment of 300, and with an axle distance of 1.5 it changes Lf by 200, up for
// front wheels and down for rear ones. The car is only read.
inline void pitch_terms(const Car& car, const rules::WheelLayout& L, const Tables& tables, F& Pm, F& Lf) {
    Pm = kZero;
    Lf = kZero;
    for (int i = 0; i < n_of(L); ++i) {
        const int a = axle(L, i) & 1;
        const int b = body_axle(L, i) & 1;
        const auto& w = car.w[i];
        const F c = torv::ee::cos(w.steer);
        const F fx = add(w.fx_drive, w.fx_brake);
        const F Fo = mul(c, fx);
        const F m = mul(Fo, tables.pitch_byte != 0 ? car.p.tire_radius[a] : car.p.width[a]);
        const F mp = mul(m, car.p.pitch_tire[b]);
        Pm = add(Pm, mp);
        const F d = b == 0 ? car.p.dist_front : car.p.dist_rear;
        if (lengthwise(L, i) > 0) {
            const F q = div(m, d);
            Lf = add(Lf, q);
        } else if (lengthwise(L, i) < 0) {
            const F q = div(m, d);
            Lf = sub(Lf, q);
        }
    }
}

// Holds the car level at a set height while the hold counter runs, and returns true when it has
// replaced the normal attitude step. The counter is only read here.
inline bool start_hold(Car& car, F target) {
    const int h = car.hold;
    if (h == 0) return false;
    F c;
    bool turning;
    if (h < 270) {
        // Clearance is zero below 30, then about 0.3 up to 269, and only in that middle phase may
        // the car turn.
        c = h >= 30 ? F{0x3E999999u} : kZero;
        turning = h >= 30;
    } else {
        if (h == 300) {
            c = kZero;
        } else {
            // The clearance falls in thirty steps: 270 gives about 0.3, 285 gives 0.15. Counts
            // above 300 go negative, so 301 gives about -0.01.
            const F k = from_int(300 - h);
            const F k1 = mul(k, F{0x3E999999u});
            c = div(k1, F{0x41F00000u});
        }
        turning = false;
    }
    const F A = add(car.ground_pos.z, c);
    // A car already above the hold height is left untouched and goes through normal integration.
    if (P::lt(A, car.pos.z)) return false;
    car.pos.z = A;
    car.vel.z = kZero;
    car.pitch = kZero;
    car.roll = kZero;
    car.pitch_rate = kZero;
    car.roll_rate = kZero;
    if (turning) {
        const F d = rules::angle_diff(target, car.heading);
        if (!P::zero(d)) {
            // The turn per step is capped at about 0.524 rad times dt, or 0.0087 for a dt of 1/60.
            // A smaller remainder snaps to the target, so the heading cannot overshoot.
            const F J = mul(car.dt, F{0x3F060A90u});
            if (P::lt(J, d)) car.heading = add(car.heading, J);
            else if (P::lt(d, P::neg(J))) car.heading = sub(car.heading, J);
            else car.heading = target;
        }
    }
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    return true;
}

inline void attitude(Car& car, const rules::WheelLayout& L, const Tables& tables, F side_force) {
    F Pm, Lf;
    chassis_plain::pitch_terms(car, L, tables, Pm, Lf);
    // A held car skips everything below, so its horizontal velocity and heave_acc stay as they
    // were.
    if (chassis_plain::start_hold(car, car.heading)) return;
    const int n = n_of(L);
    std::array<F, 4> S{};
    // All body forces are added before any damper force, as in the roll and lift sums below.
    // Merging the two loops would change the rounding.
    for (int i = 0; i < n; ++i) S[axle(L, i) & 3] = add(S[axle(L, i) & 3], car.body_force[i]);
    for (int i = 0; i < n; ++i) S[axle(L, i) & 3] = add(S[axle(L, i) & 3], car.w[i].damper_f);

    const F m0 = mul(S[0], car.p.pitch_lever[0]);
    const F m1 = mul(S[1], car.p.pitch_lever[1]);
    const F m2 = sub(m0, m1);
    const F M = add(m2, Pm);
    const F Md = mul(M, car.dt);
    F V = add(car.pitch_rate, Md);
    // The pitch rate is limited to about 1.571, with the sign taken from the top bit.
    if (P::gt(P::absval(V), F{0x3FC90FDAu})) V = (V.bits >> 31) ? F{0xBFC90FDAu} : F{0x3FC90FDAu};
    const F Vd = mul(V, car.dt);
    F e = add(car.pitch, Vd);
    if (P::gt(P::absval(e), F{0x3F490FD9u})) {
        e = (e.bits >> 31) ? F{0xBF490FD9u} : F{0x3F490FD9u};
        // At the angle limit of about 0.785 the rate is dropped, so it does not build up against
        // the stop.
        V = kZero;
    }
    car.pitch = e;
    car.pitch_rate = V;

    std::array<F, 4> T{};
    for (int i = 0; i < n; ++i) {
        // Side 0 adds to the roll moment and side 1 takes away, so equal forces on both sides
        // cancel.
        if (side(L, i) == 0) T[axle(L, i) & 3] = add(T[axle(L, i) & 3], car.body_force[i]);
        else if (side(L, i) == 1) T[axle(L, i) & 3] = sub(T[axle(L, i) & 3], car.body_force[i]);
    }
    for (int i = 0; i < n; ++i) {
        if (side(L, i) == 0) T[axle(L, i) & 3] = add(T[axle(L, i) & 3], car.w[i].damper_f);
        else if (side(L, i) == 1) T[axle(L, i) & 3] = sub(T[axle(L, i) & 3], car.w[i].damper_f);
    }
    F T0 = T[0];
    if (L.bytes[0] == 1) {
        std::array<F, 6> aw;
        for (int k = 0; k < 6; ++k) aw[k] = F{tables.attitude_words[k]};
        F o = mul(P::neg(car.x4d0), aw[0]);
        // Gravity moment of a leaning body. q is the distance to the mass point and t its angle,
        // so sin(t) * q comes to y, the sideways offset left after hw * tan(r) is taken off. With
        // aw[1] = 0.5, width 0.2 and roll 0.1, y is about 0.050 - 0.010 = 0.040.
        if (P::gt(aw[1], kZero)) {
            const F r = car.roll;
            const F hw = mul(car.p.width[0], kHalf);
            const F y0 = mul(aw[1], torv::ee::sin(r));
            const F y1 = mul(hw, torv::ee::tan(r));
            const F y = sub(y0, y1);
            const F x = mul(aw[1], torv::ee::cos(r));
            const F t = torv::sim::exact::atan2(game_rules(), y, x);
            const F q0 = mul(aw[1], torv::ee::cos(r));
            const F q = div(q0, torv::ee::cos(t));
            const F o0 = mul(car.p.mass, kG);
            const F o1 = mul(o0, torv::ee::sin(t));
            const F o2 = mul(o1, q);
            o = add(o, o2);
        }
        const F sa = mul(side_force, aw[2]);
        const F f = sub(o, sa);
        F s0 = kZero, s1 = kZero;
        // Wheel spin is rim speed over radius, turned by the steer angle. It stays zero for a
        // wheel the layout does not have.
        if (count(L) > 0) {
            const F r0 = div(car.w[0].rim_speed, car.p.tire_radius[axle(L, 0) & 1]);
            s0 = mul(r0, torv::ee::cos(car.w[0].steer));
        }
        if (count(L) >= 2) {
            const F r1 = div(car.w[1].rim_speed, car.p.tire_radius[axle(L, 1) & 1]);
            s1 = mul(r1, torv::ee::cos(car.w[1].steer));
        }
        const F y0 = mul(aw[3], s0);
        const F y1 = mul(y0, car.inv_mass_eff);
        const F y2 = add(f, y1);
        const F y3 = mul(aw[4], s0);
        const F y4 = mul(y3, car.yaw_rate);
        const F y5 = add(y2, y4);
        const F y6 = mul(aw[5], s1);
        const F y7 = mul(y6, car.yaw_rate);
        const F Y = add(y5, y7);
        // The whole extra moment goes to both axle sums, each of which is then scaled by its own
        // roll lever.
        T[1] = add(T[1], Y);
        T0 = add(T[0], Y);
    }
    const F r0 = mul(T0, car.p.roll_lever[0]);
    const F r1 = mul(T[1], car.p.roll_lever[1]);
    const F R = add(r0, r1);
    const F Rd = mul(R, car.dt);
    F W = add(car.roll_rate, Rd);
    // The roll rate limit is about 12.57, eight times the pitch one, while the angle limit is the
    // same.
    if (P::gt(P::absval(W), F{0x41490FDAu})) W = (W.bits >> 31) ? F{0xC1490FDAu} : F{0x41490FDAu};
    const F Wd = mul(W, car.dt);
    F er = add(car.roll, Wd);
    if (P::gt(P::absval(er), F{0x3F490FD9u})) {
        er = (er.bits >> 31) ? F{0xBF490FD9u} : F{0x3F490FD9u};
        W = kZero;
    }
    car.roll = er;
    car.roll_rate = W;
    // Rebuilt before the velocity update, which pushes along the new up axis.
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);

    // A nonzero table byte wins. Otherwise kind 1 uses mode 1 and the rest mode 0, the single sum
    // along the up axis.
    const int mode = tables.pitch_byte2 != 0 ? tables.pitch_byte2 : L.bytes[0] == 1 ? 1 : 0;
    if (mode != 0) {
        const auto G = car.ground_up;
        F Ax = kZero, Ay = kZero, Az = kZero;
        for (int i = 0; i < n; ++i) {
            torv::sim::exact::Vec3 N = car.up;
            // Turns a course normal into car axes, undoing the swap in query_points: (0, 1, 0)
            // becomes (0, 0, 1).
            if (mode == 2) N = {car.g[i].normal.x, P::neg(car.g[i].normal.z), car.g[i].normal.y};
            const F d0 = mul(G.x, N.x);
            const F d1 = add(kZero, d0);
            const F d2 = mul(G.y, N.y);
            const F d3 = add(d1, d2);
            const F d4 = mul(G.z, N.z);
            const F d = add(d3, d4);
            // Each load is scaled by the cosine between the ground's up axis and N, and pushes
            // along the ground's up axis.
            const F s = mul(d, car.w[i].load);
            Ax = add(Ax, mul(s, G.x));
            Ay = add(Ay, mul(s, G.y));
            Az = add(Az, mul(s, G.z));
        }
        const F dn = add(car.downforce[0], car.downforce[1]);
        // The wheel loads do not contain downforce, so it is taken off here. Mode 0 sums
        // body_force, where it is already subtracted.
        const F q = sub(Lf, dn);
        Ax = add(Ax, mul(q, car.up.x));
        Ay = add(Ay, mul(q, car.up.y));
        Az = add(Az, mul(q, car.up.z));
        Ax = mul(Ax, car.p.inv_sprung_mass);
        Ay = mul(Ay, car.p.inv_sprung_mass);
        Az = mul(Az, car.p.inv_sprung_mass);
        // Gravity is an acceleration, so it joins after the division by mass.
        Az = add(Az, kMinusG);
        car.vel.x = add(car.vel.x, mul(Ax, car.dt));
        car.vel.y = add(car.vel.y, mul(Ay, car.dt));
        car.vel.z = add(car.vel.z, mul(Az, car.dt));
        const F h0 = mul(Ax, car.up.x);
        const F h1 = add(kZero, h0);
        const F h2 = mul(Ay, car.up.y);
        const F h3 = add(h1, h2);
        const F h4 = mul(Az, car.up.z);
        car.heave_acc = add(h3, h4);
    } else {
        F Fs = kZero;
        for (int i = 0; i < n; ++i) Fs = add(Fs, car.body_force[i]);
        for (int i = 0; i < n; ++i) Fs = add(Fs, car.w[i].damper_f);
        const F FL = add(Fs, Lf);
        const F M2 = mul(FL, car.p.inv_sprung_mass);
        const F g = mul(car.up.z, kG);
        // heave_acc takes only gravity's part along the up axis, while the velocity below loses
        // the full amount straight down.
        car.heave_acc = sub(M2, g);
        const F u = mul(M2, car.dt);
        car.vel.x = add(car.vel.x, mul(car.up.x, u));
        car.vel.y = add(car.vel.y, mul(car.up.y, u));
        car.vel.z = add(car.vel.z, mul(car.up.z, u));
        const F gd = mul(car.dt, kG);
        car.vel.z = sub(car.vel.z, gd);
    }
}

// Corrects a body that was past a bump limit on entry; with an empty mask nothing changes, not
// even the velocity. Hub heights are rebuilt from the current axes first, because the travel is
// measured again from them.
inline void bump_nudge(Car& car, CarPart& part) {
    if (car.bump_mask == 0) return;
    const auto& L = part.layout;
    const int n = n_of(L);
    const unsigned entry = car.bump_mask;
    for (int i = 0; i < n; ++i) {
        const int b = body_axle(L, i) & 1;
        auto& w = car.w[i];
        const F t = mul(car.lat.z, car.p.half_track[b]);
        w.hub.z = side(L, i) == 1 ? t : side(L, i) == 0 ? P::neg(t) : kZero;
        const F l = mul(car.fwd.z, b == 0 ? car.p.dist_front : car.p.dist_rear);
        if (lengthwise(L, i) > 0) w.hub.z = add(w.hub.z, l);
        else if (lengthwise(L, i) < 0) w.hub.z = sub(w.hub.z, l);
    }
    chassis_plain::susp_coords(car, part);
    // Moves the entry bits into the high half and puts the fresh test in the low half. An entry of
    // 0x03 with only wheel 1 still too low gives 0x32; older high bits fall off in the cast.
    car.bump_mask = chassis_plain::mask(car, L, entry * 16);
    if ((car.bump_mask & 0x0F) != 0) {
        std::array<F, 4> pen{};
        for (int i = 0; i < n; ++i) {
            const F p = sub(car.p.susp[axle(L, i) & 1].bump_limit, car.susp_x[i]);
            pen[i] = P::negative(p) ? kZero : p;
        }
        const F rw = car.p.rear_weight;
        const int kind = L.bytes[0];
        F Z = kZero;
        // Slot roles depend on the kind: 0 has two front and two rear wheels, 1 one behind the
        // other, 2 one in front of two, 3 two in front of one. Higher kinds get no lift or
        // rotation.
        if (kind <= 3) {
            F Lv = kZero, Rv = kZero, Fv, Bv;
            if (kind == 0) {
                Lv = add(pen[0], mul(sub(pen[2], pen[0]), rw));
                Rv = add(pen[1], mul(sub(pen[3], pen[1]), rw));
                Fv = mul(add(pen[0], pen[1]), kHalf);
                Bv = mul(add(pen[2], pen[3]), kHalf);
            } else if (kind == 1) {
                Fv = pen[0];
                Bv = pen[1];
            } else if (kind == 2) {
                Lv = add(pen[0], mul(sub(pen[1], pen[0]), rw));
                Rv = add(pen[0], mul(sub(pen[2], pen[0]), rw));
                Fv = pen[0];
                Bv = mul(add(pen[1], pen[2]), kHalf);
            } else {
                // The weight runs from the rear wheel towards the front pair here, so it uses
                // front_share in place of rear_weight.
                Lv = add(pen[2], mul(sub(pen[0], pen[2]), part.front_share));
                Rv = add(pen[2], mul(sub(pen[1], pen[2]), part.front_share));
                Fv = mul(add(pen[0], pen[1]), kHalf);
                Bv = pen[2];
            }
            // Kind 1 has no left and right depth, so only its pitch is corrected.
            if (kind != 1 && !(P::zero(Lv) && P::zero(Rv))) {
                if (P::lt(Rv, Lv)) {
                    car.roll = add(car.roll, torv::sim::exact::atan2(game_rules(), sub(Lv, Rv), car.p.track));
                    // Rotation takes out the difference between the sides, and half of the
                    // shallower depth goes into the lift. Depths 0.04 and 0.02 over a track of 1.5
                    // roll by about 0.0133 and lift by 0.01.
                    Z = mul(Rv, kHalf);
                } else if (P::lt(Lv, Rv)) {
                    car.roll = add(car.roll, torv::sim::exact::atan2(game_rules(), sub(Lv, Rv), car.p.track));
                    Z = mul(Lv, kHalf);
                } else {
                    Z = mul(Lv, kHalf);
                }
            }
            if (!(P::zero(Fv) && P::zero(Bv))) {
                F v;
                if (P::lt(Bv, Fv)) {
                    car.pitch = add(car.pitch, torv::sim::exact::atan2(game_rules(), sub(Fv, Bv), car.p.wheelbase));
                    v = mul(Bv, kHalf);
                } else if (P::lt(Fv, Bv)) {
                    car.pitch = add(car.pitch, torv::sim::exact::atan2(game_rules(), sub(Fv, Bv), car.p.wheelbase));
                    v = mul(Fv, kHalf);
                } else {
                    v = mul(Fv, kHalf);
                }
                // Roll and pitch each give half: a depth of 0.02 at all four wheels lifts the body
                // by 0.01 + 0.01 = 0.02.
                Z = add(Z, v);
            }
        }
        car.pos.z = add(car.pos.z, Z);
    }
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    const auto& gf = car.ground_fwd;
    const auto& gl = car.ground_lat;
    const F f0 = mul(gf.x, car.vel.x);
    const F f1 = mul(gf.y, car.vel.y);
    const F f2 = add(f0, f1);
    const F f3 = mul(gf.z, car.vel.z);
    const F vf = add(f2, f3);
    const F l0 = mul(gl.x, car.vel.x);
    const F l1 = mul(gl.y, car.vel.y);
    const F l2 = add(l0, l1);
    const F l3 = mul(gl.z, car.vel.z);
    const F vl = add(l2, l3);
    // m is the vertical speed of motion along the ground plane. Driving at 20 down a slope with
    // gf.z = -0.1 gives -2, so a vel.z of -3 is raised to -2.
    const F m0 = mul(vf, gf.z);
    const F m1 = mul(vl, gl.z);
    F m = add(m0, m1);
    // Capped at zero, so an uphill slope stops a fall but never pushes the car upwards.
    if (P::gt(m, kZero)) m = kZero;
    if (P::lt(car.vel.z, m)) car.vel.z = m;
}

} // namespace kelv::sim::forelap::chassis_plain

/*
 * Turns a cockpit and a driver record into a PostureInput, then places one hand on the rim, a
 * fixed grip or the lever. Both posture builders start from p_input and fill it through
 * p_set_places, which also settles which hand works the lever. The hand functions read the
 * resulting Places and write a HandSolve; p_single_hand is the main path, combining
 * p_between_grips, p_lever_at, p_clear_rim and p_grip. Hand places stay in the flipped cockpit
 * frame, while most axes and normals are also turned by the rotation in Places. Reordering or
 * merging arithmetic can change the last bit and so break the comparison.
 */
#pragma once

// The driving and still postures and the hand solves written out from their rules, one console
// operation a line, operands in the rules' order, into the library's records (started from zero
// bits, the defaults set here), for holding the library against bit for bit. Names carry a p_
// so that no call finds the library's own.

#include "engine/base/ee_math.h"
#include "game/driver/driving_posture.h"
#include "game/driver/hand_solve.h"
#include "tests/game/driver/posture_plain.h"
#include "tests/support/ee_plain.h"

#include <array>
#include <bit>
#include <cstdint>

namespace kelv::test::posture_input_plain {

using race::posture::Cockpit;
using race::posture::Controls;
using race::posture::DriverRecord;
using race::posture::HandSolve;
using race::posture::Mat3;
using race::posture::Places;
using race::posture::PostureInput;
using race::posture::Quat;
using race::posture::V3;
using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::mul;
using torv::ee::sub;
using namespace kelv::test::plain;
using namespace kelv::test::posture_plain;

inline constexpr F kZero = 0u, kNegZero = 0x80000000u, kQuarterF = 0x3E800000u, kThreeQ = 0x3F400000u;
inline constexpr F kThree = 0x40400000u, kFour = 0x40800000u, kFive = 0x40A00000u;

// Builds the value from zero words, so padding is zero too and a later word-by-word comparison
// doesn't read leftover bytes. T must be trivially copyable with a size that is a multiple of
// four.
template <class T> T zeroed() {
    return std::bit_cast<T>(std::array<std::uint32_t, sizeof(T) / 4>{});
}

// The low bound is tested first, and a value equal to a bound passes through with its own bits.
inline F lim(F v, F lo, F hi) {
    if (lt(v, lo)) v = lo;
    if (gt(v, hi)) v = hi;
    return v;
}

// Half a turn about y: cockpit coordinates have x and z negated before they enter Places. The
// builders put the matching half turn into the rotation, so the two must be changed together.
inline V3 p_flip(V3 v) { return {neg(v.x), v.y, neg(v.z)}; }

inline Mat3 p_mat3(Quat q) {
    F m[3][3];
    p_matrix(q, m);
    return {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
}

inline V3 p_xform(const Mat3& m, V3 v) {
    const F a[3][3] = {{m.x.x, m.x.y, m.x.z}, {m.y.x, m.y.y, m.y.z}, {m.z.x, m.z.y, m.z.z}};
    return p_transform(a, v);
}

inline Controls p_controls() {
    Controls c = zeroed<Controls>();
    const F half = torv::ee::from_host(0.5f), one = torv::ee::from_host(1.0f), zero = torv::ee::from_host(0.0f);
    c.elbow_lift = {half, half};
    c.knee_spread = {half, half};
    c.wrist_bend = {half, half};
    c.foot_roll = {half, half};
    c.head_nod = half;
    c.roll_gain = one;
    c.yaw_reach = one;
    c.look_twist = one;
    c.head_up = {zero, one, zero};
    c.shrug = 1;
    c.crossed = {1, 1};
    c.do_spine = 1;
    c.do_arms = 1;
    c.do_legs = 1;
    c.do_head = 1;
    // The back angle limits are about ±0.785 by default; posture kind 3 later raises the upper
    // one.
    c.back_max = 0x3F490FDAu;
    c.back_min = 0xBF490FDAu;
    return c;
}

inline Places p_places() {
    Places p = zeroed<Places>();
    p.column = {kZero, kZero, kOne};
    p.grip_dirs[0] = {kZero, kZero, kOne};
    p.grip_dirs[1] = {kZero, kZero, kOne};
    return p;
}

inline PostureInput p_input() {
    PostureInput in;
    in.controls = p_controls();
    in.places = p_places();
    in.gaze.kind = 0;
    in.gaze.point = {kZero, kZero, kZero};
    in.has_gaze = true;
    return in;
}

// Column and wheel_frame must change together, since rim points use the frame and rim clearance
// uses the column. The frame is derived from local -z and the column, which is why p_rim_point
// enters depth as a negative z.
inline void p_set_column(Places& places, V3 column) {
    places.column = column;
    const V3 down{kNegZero, kNegZero, kMinusOne};
    const Quat q = p_between(down, column);
    places.wheel_frame = p_mat3(q);
}

// Besides cutting yaw_reach to about 0.35, the flag makes the back angle bypass its limits later
// on.
inline void p_set_reclined(Controls& c) {
    c.reclined = 1;
    c.yaw_reach = lim(F{0x3EB33333u}, kZero, kOne);
}

// Returns true only when hand 1 works the lever, and callers use that as the side index. False
// therefore means either that hand 0 works it or that fixed grips leave no lever hand; lever_hand
// tells these apart as 1 and 0.
inline bool p_set_places(Places& places, const Cockpit& cockpit, V3 shift) {
    places.left_foot = p_flip(cockpit.left_foot);
    places.right_foot = p_flip(cockpit.right_foot);
    // The shift is added before the flip, so it is in cockpit axes: a positive z shift lowers the
    // stored seat z.
    const V3 moved = plus(cockpit.seat, shift);
    places.seat = p_flip(moved);
    places.wheel_centre = p_flip(cockpit.wheel_centre);
    const V3 column = p_flip(cockpit.column);
    p_set_column(places, column);
    places.lever = p_flip(cockpit.lever);
    places.wheel_radius = cockpit.wheel_radius;
    bool result;
    if (cockpit.fixed_grips) {
        places.fixed_grips = 1;
        places.grips[0] = p_flip(cockpit.left_grip);
        places.grip_dirs[0] = p_flip(cockpit.left_grip_dir);
        places.grips[1] = p_flip(cockpit.right_grip);
        places.grip_dirs[1] = p_flip(cockpit.right_grip_dir);
        places.lever_hand = 0;
        result = false;
    } else if (lt(cockpit.wheel_centre.x, cockpit.lever.x)) {
        // The test uses unflipped x. A lever beyond the wheel centre goes to hand 1, and a tie
        // falls to hand 0 through the strict comparison.
        places.lever_hand = 2;
        result = true;
    } else {
        places.lever_hand = 1;
        result = false;
    }
    places.back_angle = cockpit.lever_angle;
    return result;
}

inline PostureInput p_still_posture(const Cockpit& cockpit) {
    PostureInput in = p_input();
    Controls& c = in.controls;
    Places& p = in.places;
    // An identity turn times the half turn about y. The product is still computed, because the
    // driving posture does the same with a real orientation in the first place.
    p.rotation = qmul(Quat{kZero, kZero, kZero, kOne}, Quat{kZero, kOne, kZero, kZero});
    const bool right = p_set_places(p, cockpit, V3{kZero, kZero, kZero});
    p.origin = {kZero, kZero, kZero};
    c.steer = kZero;
    const F back = add(p.back_angle, kZero);
    if (c.reclined) c.back_angle = back;
    else c.back_angle = lim(back, c.back_min, c.back_max);
    c.lever_weights[0] = kZero;
    const int side = right ? 1 : 0;
    c.elbow_lift[1 - side] = lim(F{0x3E4CCCCCu}, kZero, kOne);
    c.elbow_lift[side] = lim(F{0x3E4CCCCCu}, kZero, kOne);
    in.gaze.kind = 1;
    // The gaze point sits five units from the seat along cockpit -z and is not flipped, unlike the
    // positions in Places.
    const F z = sub(cockpit.seat.z, kFive);
    in.gaze.point = {cockpit.seat.x, cockpit.seat.y, z};
    return in;
}

// The driving posture, stage by stage; `upto` stops after that stage (1 to 14).
inline PostureInput p_driving_posture(const Cockpit& cockpit, const DriverRecord& r, V3 origin, V3 angles,
                                      bool passenger, bool by_class, int upto = 14) {
    // 1: defaults.
    PostureInput in = p_input();
    // c and p alias the result, so an early return for a low `upto` hands back the stages done so
    // far with the remaining fields at their defaults.
    Controls& c = in.controls;
    Places& p = in.places;
    const int kind = cockpit.posture_kind;
    if (upto < 2) return in;
    // 2: figure classes.
    bool reduced = false, no_legs = false;
    // Kinds 32 and 33 lose arms and legs, 16 and 17 only the legs. `reduced` later bypasses the
    // lever elbow rules, and `no_legs` skips the foot offsets; neither applies when by_class is
    // false.
    if (by_class && cockpit.kind != 0) {
        if (cockpit.kind == 32 || cockpit.kind == 33) {
            c.no_spine_twist = 1;
            c.do_arms = 0;
            c.do_legs = 0;
            reduced = true;
            no_legs = true;
        } else if (cockpit.kind == 16 || cockpit.kind == 17) {
            c.do_legs = 0;
            c.no_spine_twist = 1;
            c.simple_wrists = 1;
            no_legs = true;
        }
    }
    if (upto < 3) return in;
    // 3: passenger.
    if (passenger) c.passenger = 1;
    if (upto < 4) return in;
    // 4: posture kind.
    if (kind == 1) p_set_reclined(c);
    if (kind == 3) {
        c.grip_kind = 1;
        c.back_max = 0x3FC90FDAu;
    }
    if (kind == 4) c.grip_kind = 2;
    if (upto < 5) return in;
    // 5: chest lift and seat.
    const F b = r.bounce;
    // Bounce up to 0.01 goes wholly into the chest, and the excess moves the seat. For example,
    // 0.03 gives a chest lift of 0.01 and d of 0.02. Negative bounce stays in the chest.
    const bool small = ge(F{0x3C23D70Au}, b);
    F d = kZero;
    if (small) {
        const F y = add(b, kZero);
        c.chest_lift = {kZero, y, kZero};
    } else {
        c.chest_lift = {kZero, F{0x3C23D70Au}, kZero};
        d = sub(b, F{0x3C23D70Au});
    }
    V3 shift{kZero, kZero, kZero};
    if (kind == 1) {
        const F t1 = mul(r.throttle, F{0x3C4CCCCCu});
        const F y0 = add(t1, kZero);
        if (small) shift.y = y0;
        else shift.y = add(y0, d);
        // Maps body pitch linearly from about -0.314..0.314 to 0.1..-0.1, with c4 as the offset,
        // which cancels to zero because the ranges are symmetric. A pitch of 0.157 gives s of
        // about -0.05; larger pitches are held at ±0.1.
        const F tenth_turn2 = dbl(F{0x3EA0D97Au});
        const F k = div(kOne, tenth_turn2);
        const F slope = mul(F{0xBE4CCCCCu}, k);
        const F s1 = mul(r.body_pitch, slope);
        const F c1 = mul(F{0x3DCCCCCCu}, F{0x3EA0D97Au});
        const F c2 = mul(F{0xBDCCCCCCu}, F{0xBEA0D97Au});
        const F c3 = sub(c1, c2);
        const F c4 = mul(c3, k);
        F s = add(s1, c4);
        s = lim(s, F{0xBDCCCCCCu}, F{0x3DCCCCCCu});
        const F z1 = mul(r.throttle, F{0xBD4CCCCCu});
        const F z2 = add(z1, kZero);
        shift.z = add(z2, s);
    } else {
        if (small) shift.y = kZero;
        else shift.y = add(kZero, d);
    }
    // Must follow the shift calculation, as the seat is stored here. `side` is the lever hand's
    // index for the stages below, and 0 with fixed grips.
    const int side = p_set_places(p, cockpit, shift) ? 1 : 0;
    if (upto < 6) return in;
    // 6: lever corners and presets.
    p.lever_grip = p_flip(cockpit.lever_grip);
    // Only kind 3 has a separate end point. For the others the end equals the grip, so the travel
    // from 1 to 2 in p_lever_at holds the hand in place.
    if (kind == 3) p.lever_end = p_flip(V3{F{0x3F0353F7u}, F{0x3F82D0E5u}, F{0xBDD70A3Du}});
    else p.lever_end = p_flip(cockpit.lever_grip);
    if (!cockpit.fixed_grips) {
        c.lever_a[side] = r.lever_a;
        c.lever_b[side] = r.lever_b;
        c.lever_c[side] = r.lever_c;
    }
    if (upto < 7) return in;
    // 7: seat frame.
    const Quat e = p_from_euler(angles.x, angles.y, angles.z);
    p.origin = origin;
    // e is kept apart from the half turn because the head stage turns its up vector by e alone.
    p.rotation = qmul(e, Quat{kZero, kOne, kZero, kZero});
    if (upto < 8) return in;
    // 8: copies.
    p.lever_travel = r.lever_travel;
    c.lever_travel = r.lever_travel;
    c.steer = r.wheel_turn;
    for (int i = 0; i < 2; ++i) {
        c.rim_angle_a[i] = r.rim_angle_a[i];
        c.rim_angle_b[i] = r.rim_angle_b[i];
        // Blend and knee spread are limited to 0..1 here, whereas the angles, offsets and twists
        // around them are copied unchanged.
        c.rim_blend[i] = lim(r.rim_blend[i], kZero, kOne);
        c.rim_offset[i] = r.rim_offset[i];
        c.rim_depth[i] = r.rim_depth[i];
        // Kind 5 fades the rim offset and depth with lever_weight_2, taken raw from the record and
        // not from the limited copy stored later. At weight 0 both vanish.
        if (kind == 5) {
            c.rim_offset[i] = mul(r.rim_offset[i], r.lever_weight_2);
            c.rim_depth[i] = mul(r.rim_depth[i], r.lever_weight_2);
        }
        c.lever_hold[i] = r.lever_hold[i];
        c.knee_spread[i] = lim(r.knee_spread[i], kZero, kOne);
        c.clavicle_base[i] = r.clavicle_base[i];
        c.lever_twists[i] = r.lever_twist[i];
    }
    if (kind == 5) c.crossing_mode[1] = 1;
    if (upto < 9) return in;
    // 9: back angle.
    F cb = kZero;
    // Kinds 3 and 4 add extra_pitch to the full body pitch. Kind 1 instead takes a tenth of the
    // body pitch, so a pitch of 0.5 moves the back by 0.05.
    if (kind == 3 || kind == 4) cb = add(r.extra_pitch, kZero);
    F x;
    if (kind == 1) {
        const F bp = mul(r.body_pitch, F{0x3DCCCCCCu});
        x = add(p.back_angle, bp);
    } else {
        const F cp = add(cb, r.body_pitch);
        x = add(p.back_angle, cp);
    }
    // Kind 1 set `reclined` in stage 4 and is stored without limits; the others are held between
    // back_min and back_max.
    if (c.reclined) c.back_angle = x;
    else c.back_angle = lim(x, c.back_min, c.back_max);
    if (upto < 10) return in;
    // 10: trunk.
    c.driving = 1;
    c.body_lean = lim(r.body_lean, F{0xBF490FDAu}, F{0x3F490FDAu});
    const F wl = mul(r.body_lean, F{0x3E4CCCCCu});
    // A fifth of the unlimited lean feeds the twist. For kind 1 the tenth scales the sum, before
    // the limit of about ±0.942 is applied.
    F w = add(wl, r.twist);
    if (kind == 1) w = mul(F{0x3DCCCCCCu}, w);
    c.chest_twist = lim(w, F{0xBF714637u}, F{0x3F714637u});
    c.pelvis_roll = lim(r.pelvis_roll, F{0xBEA0D97Au}, F{0x3EA0D97Au});
    c.torso_extra = r.torso_extra;
    c.look_twist = r.look_twist;
    if (upto < 11) return in;
    // 11: arms and lever.
    {
        const F ev = r.lever_travel;
        const F w0 = r.lever_weight_0, w1 = r.lever_weight_1, w2 = r.lever_weight_2;
        F q;
        // Picks the weight for the current lever travel, blending w0 to w1, w1 to w2, then w2 back
        // to w0 over three unit spans. With travel 1.25, w1 = 0.8 and w2 = 0.4, q is 0.6 + 0.1 =
        // 0.7. Negative travel lands in the first span and extrapolates, while travel above 3
        // gives zero.
        if (le(ev, kOne)) {
            const F u1 = sub(kOne, ev);
            const F a = mul(w0, u1);
            const F bb = mul(ev, w1);
            q = add(a, bb);
        } else if (le(ev, F{0x40000000u})) {
            const F u = sub(ev, kOne);
            const F u1 = sub(kOne, u);
            const F a = mul(w1, u1);
            const F bb = mul(w2, u);
            q = add(a, bb);
        } else if (le(ev, kThree)) {
            const F u = sub(ev, F{0x40000000u});
            const F u1 = sub(kOne, u);
            const F a = mul(w2, u1);
            const F bb = mul(w0, u);
            q = add(a, bb);
        } else {
            q = kZero;
        }
        const F h = r.elbow[side];
        const F o = r.elbow[1 - side];
        F ls, lo;
        // Passengers and fixed grips get the same low lift on both elbows. This branch and the
        // next leave lever_swing and lever_points at zero.
        if (c.passenger || cockpit.fixed_grips) {
            ls = F{0x3E4CCCCCu};
            lo = F{0x3E4CCCCCu};
        } else if (reduced) {
            ls = h;
            lo = o;
        } else {
            const V3 v = p_flip(cockpit.lever_axis);
            const F big_r = cockpit.lever_grip_radius;
            V3 rr;
            if (kind == 5) {
                const V3 col = p_flip(cockpit.column);
                // Kind 5 swings the lever vector about the flipped column itself, where the other
                // kinds turn it about the coordinate axes.
                const Quat t = p_axis_angle(col, r.swing_b);
                rr = p_rotate(t, v);
            } else {
                F a1, a2;
                if (kind == 3) {
                    a1 = r.swing_b;
                    a2 = kZero;
                } else if (kind == 4) {
                    a1 = kZero;
                    a2 = r.swing_b;
                } else {
                    // The record's swings are scaled by about 3.14 and then by 1/16, so a swing of
                    // 1 is a turn of about 0.196 radians. Kinds 3 and 4 use swing_b unscaled, each
                    // about one axis.
                    const F sa = mul(r.swing_a, F{0x4048F5C2u});
                    a1 = mul(F{0x3D800000u}, sa);
                    const F sb = mul(r.swing_b, F{0x4048F5C2u});
                    a2 = mul(F{0x3D800000u}, sb);
                }
                F s1, c1, s2, c2;
                torv::ee::sincos(a1, s1, c1);
                torv::ee::sincos(a2, s2, c2);
                // Turns v by a1 about z and then by a2 about x. The order matters: t is the y
                // after the first turn and feeds both the y and z of the second.
                const F x1 = mul(c1, v.x);
                const F x2 = mul(s1, v.y);
                rr.x = sub(x1, x2);
                const F t1 = mul(s1, v.x);
                const F t2 = mul(c1, v.y);
                const F t = add(t1, t2);
                const F y1 = mul(c2, t);
                const F y2 = mul(s2, v.z);
                rr.y = sub(y1, y2);
                const F z1 = mul(s2, t);
                const F z2 = mul(c2, v.z);
                rr.z = add(z1, z2);
            }
            const V3 a = cockpit.lever_axis;
            // Subtracts the rest position. Since v is the flipped axis (-x, y, -z), adding a.x and
            // a.z and subtracting a.y equals rr - v, so zero swing yields no displacement.
            const F lx = add(rr.x, a.x);
            const F ly = sub(rr.y, a.y);
            const F lz = add(rr.z, a.z);
            c.lever_swing = {mul(big_r, lx), mul(big_r, ly), mul(big_r, lz)};
            if (kind == 3) {
                // Same displacement from rest for the shifter, but turned about x only, so its x
                // component cancels to zero.
                const V3 wv = p_flip(cockpit.shifter);
                const F r2 = cockpit.shifter_radius;
                F s, cs;
                torv::ee::sincos(r.shifter_swing, s, cs);
                const F ya = mul(cs, wv.y);
                const F yb = mul(s, wv.z);
                const F yv = sub(ya, yb);
                const F za = mul(s, wv.y);
                const F zb = mul(cs, wv.z);
                const F zv = add(za, zb);
                const V3 sh = cockpit.shifter;
                const F px = add(wv.x, sh.x);
                const F py = sub(yv, sh.y);
                const F pz = add(zv, sh.z);
                c.lever_points[0] = {mul(r2, px), mul(r2, py), mul(r2, pz)};
                F s2, c2;
                torv::ee::sincos(r.second_swing, s2, c2);
                // The second point turns a built-in (y, z) of about (-0.972, -0.197) about x,
                // subtracts the rest position and scales by about 0.827. Zero swing cancels both
                // components.
                const F q1 = mul(c2, F{0xBF78E757u});
                const F q2 = mul(s2, F{0xBE49D8C6u});
                const F q3 = sub(q1, q2);
                const F q4 = add(q3, F{0x3F78E757u});
                const F qy = mul(q4, F{0x3F53B139u});
                const F e1 = mul(s2, F{0xBF78E757u});
                const F e2 = mul(c2, F{0xBE49D8C6u});
                const F e3 = add(e1, e2);
                const F e4 = add(e3, F{0x3E49D8C6u});
                const F qz = mul(e4, F{0x3F53B139u});
                c.lever_points[1] = {kZero, qy, qz};
            }
            F m, g;
            // m rises from 0 at q = 0 to 1 at q = 0.5 and falls back to 0 at q = 1; g rises from
            // 0.3 to 0.75 and back over the same range. The two branches meet at q = 0.5, so the
            // elbow doesn't jump there.
            if (ge(q, kHalf)) {
                const F u = sub(kOne, q);
                m = dbl(u);
                const F g1 = mul(F{0xBF666667u}, q);
                const F g2 = add(g1, F{0x3F999999u});
                g = lim(g2, F{0x3E999999u}, kThreeQ);
            } else {
                m = dbl(q);
                const F g1 = mul(F{0x3F666667u}, q);
                const F g2 = add(g1, F{0x3E999999u});
                g = lim(g2, F{0x3E999999u}, kThreeQ);
            }
            // Blends the record's elbow towards g by m. With q = 0.25 and h = 0.2, m is 0.5 and g
            // is 0.525, giving 0.2625 + 0.1 = 0.3625. At q = 0.5 the record's elbow has no effect.
            const F l1 = mul(g, m);
            const F m1 = sub(kOne, m);
            const F l2 = mul(m1, h);
            ls = add(l1, l2);
            lo = o;
        }
        // Limited only for storage: q above and the kind 5 rim scaling work from the raw weights.
        c.lever_weights[0] = lim(r.lever_weight_0, kZero, kOne);
        c.lever_weights[1] = lim(r.lever_weight_1, kZero, kOne);
        c.lever_weights[2] = lim(r.lever_weight_2, kZero, kOne);
        c.elbow_lift[side] = lim(ls, kZero, kOne);
        c.elbow_lift[1 - side] = lim(lo, kZero, kOne);
    }
    if (upto < 12) return in;
    // 12: look point.
    in.gaze.kind = 1;
    in.gaze.point = r.look_point;
    if (upto < 13) return in;
    // 13: feet and pelvis lift.
    F gain = kOne;
    if (!no_legs) {
        if (kind == 1) {
            // Both feet follow the throttle, and steering holds one back by up to half: foot 1 for
            // positive turns, foot 0 for negative. A wheel turn of 0.785 gives a = 0.5 and ah =
            // 0.25, so foot 1 moves by three quarters of the throttle.
            const F t = r.throttle, s = r.wheel_turn;
            F p0, p1;
            if (ge(s, kZero)) {
                p0 = t;
                const F a = div(s, F{0x3FC90FDAu});
                const F al = lim(a, kZero, kOne);
                const F ah = mul(al, kHalf);
                const F a1 = sub(kOne, ah);
                p1 = mul(t, a1);
            } else {
                const F ns = neg(s);
                const F a = div(ns, F{0x3FC90FDAu});
                const F al = lim(a, kZero, kOne);
                const F ah = mul(al, kHalf);
                const F a1 = sub(kOne, ah);
                p0 = mul(t, a1);
                p1 = t;
            }
            c.foot_offsets[0] = {kZero, mul(p0, F{0x3D79DB22u}), mul(p0, F{0xBEEF1A9Fu})};
            c.foot_offsets[1] = {kZero, mul(p1, F{0x3D79DB22u}), mul(p1, F{0xBEEF1A9Fu})};
            // Keys (x, y, c1, c2).
            const F k0[4] = {kZero, kZero, F{0x3E4CCCCDu}, F{0x3F4CCCCDu}};
            const F k1[4] = {kQuarterF, kOne, F{0x3F4CCCCDu}, F{0x3ECCCCCDu}};
            const F k2[4] = {kOne, F{0x3E4CCCCDu}, kZero, kZero};
            const F* ka = k0;
            const F* kb = k1;
            // The middle key belongs to the second span, where u starts at 0 and gives y = 1
            // exactly as the first span ends.
            if (ge(t, kQuarterF)) {
                ka = k1;
                kb = k2;
            }
            const F un = sub(t, ka[0]);
            const F ud = sub(kb[0], ka[0]);
            const F u = div(un, ud);
            // Evaluates a cubic Bezier between the two keys, with c1 and c2 of the left key as its
            // inner control values. Throttle 0.125 gives u = 0.5 and y = (0 + 0.6 + 2.4 + 1) / 8 =
            // 0.5, hence a lift of 0.05. Throttle outside 0..1 extrapolates.
            const F d1 = sub(ka[2], ka[3]);
            const F dd = mul(kThree, d1);
            const F e1 = sub(ka[1], ka[2]);
            const F ee = mul(kThree, e1);
            const F a1 = sub(kb[1], ka[1]);
            const F a = add(a1, dd);
            const F bb = sub(ee, dd);
            const F y1 = mul(a, u);
            const F y2 = add(y1, bb);
            const F y3 = mul(y2, u);
            const F y4 = sub(y3, ee);
            const F y5 = mul(y4, u);
            const F y = add(y5, ka[1]);
            c.pelvis_lift = {kZero, mul(F{0x3DCCCCCCu}, y), kZero};
            // Kind 1 keeps a quarter of the roll gain, but only when it has legs; otherwise the
            // gain stays at one.
            gain = kQuarterF;
        } else if (kind == 3 || kind == 4) {
        } else if (cockpit.fixed_lever) {
        } else {
            // Pedal feet move in y alone, by about -0.08 at full travel. Foot 0 follows the
            // clutch, and foot 1 whichever of throttle and brake is larger. Kinds 3 and 4 and
            // fixed levers skip this and keep zero offsets.
            c.foot_offsets[0].y = mul(r.clutch, F{0xBDA3D70Au});
            F m = r.throttle;
            if (lt(r.throttle, r.brake)) m = r.brake;
            c.foot_offsets[1].y = mul(m, F{0xBDA3D70Au});
        }
    }
    if (upto < 14) return in;
    // 14: head.
    const F rg = mul(r.roll_gain, gain);
    c.roll_gain = lim(rg, kZero, kOne);
    // Nod is taken off the head pitch, then a tenth of the body roll and a constant of about 0.087
    // are added.
    const F h1 = sub(r.head_pitch, r.nod);
    const F h2 = mul(r.body_roll, F{0x3DCCCCCCu});
    const F h3 = add(h1, h2);
    c.head_tilt = add(h3, F{0x3DB2B8C1u});
    const F o1 = mul(r.body_roll, kQuarterF);
    c.roll_offset = add(r.head_roll, o1);
    F s, cs;
    torv::ee::sincos(neg(r.body_roll), s, cs);
    // The up vector is tilted in the y-z plane by the negated body roll before the seat
    // orientation e is applied.
    c.head_up = p_rotate(e, V3{kZero, cs, s});
    // Kind 1 drops the gaze, though the kind and look point from stage 12 remain stored in the
    // result.
    if (kind == 1) in.has_gaze = false;
    return in;
}

// Hand solving.

inline bool p_shifts(const Places& p, int side) {
    // lever_hand counts from one while side counts from zero, so a lever_hand of 0 matches neither
    // hand.
    if (side == 0) return p.lever_hand == 1;
    return p.lever_hand == 2;
}

// Puts the hand on the wheel's side at centre height, +x for side 0 and -x for the other. It
// ignores column tilt and leaves the axis, normal and weights as they came in.
inline void p_easy_hand(HandSolve& hs, const Places& p) {
    hs.place = p.wheel_centre;
    if (hs.side == 0) hs.place.x = add(p.wheel_centre.x, p.wheel_radius);
    else hs.place.x = sub(p.wheel_centre.x, p.wheel_radius);
    hs.crossed = 1;
}

// The place is copied as it stands, while the direction and normal are turned by the rotation. The
// normal's x is mirrored between hands, and its two parts of about 0.707 make it unit length.
inline void p_fixed_hand(HandSolve& hs, const Places& p) {
    const int i = hs.side == 0 ? 0 : 1;
    hs.place = p.grips[i];
    hs.axis = p_rotate(p.rotation, p.grip_dirs[i]);
    F x = 0x3F3504F3u;
    if (hs.side != 0) x = neg(x);
    hs.normal = p_rotate(p.rotation, V3{x, kZero, F{0x3F3504F3u}});
    hs.rim_weight = kOne;
    hs.twist = kHalf;
    hs.crossed = 0;
}

// Rests the hand near the seat, 0.05 to its own side, 0.2 up and 0.3 along z. The normal (0.866,
// 0, 0.5) is unit length and mirrored in x for the other hand.
inline void p_free_hand(HandSolve& hs, const Places& p) {
    F x = 0x3D4CCCCCu;
    if (hs.side != 0) x = neg(x);
    hs.place = plus(p.seat, V3{x, F{0x3E4CCCCCu}, F{0x3E999999u}});
    hs.axis = p_rotate(p.rotation, V3{kNegZero, kMinusOne, kNegZero});
    F n = 0x3F5DB3D7u;
    if (hs.side != 0) n = neg(n);
    hs.normal = p_rotate(p.rotation, V3{n, kZero, kHalf});
    hs.rim_weight = kOne;
    hs.twist = kHalf;
    hs.crossed = 0;
}

// Angle zero is the top of the rim and positive angles run towards local -x: a quarter turn gives
// (-r, 0, -d). The wheel frame then tilts the point and the centre is added, without applying the
// seat rotation.
inline V3 p_rim_point(const Places& p, F s, F c, F r, F d) {
    const F nr = neg(r);
    const F x = mul(nr, s);
    const F y = mul(r, c);
    const V3 v{x, y, neg(d)};
    const V3 t = p_xform(p.wheel_frame, v);
    return plus(t, p.wheel_centre);
}

// (-s, c) points from the wheel centre towards p_rim_point's position at the same angle. The wheel
// frame and then the seat rotation are applied, so the result is not in the frame of the hand
// places.
inline V3 p_rim_tangent(const Places& p, F tilt, F s, F c) {
    V3 v{neg(s), c, kZero};
    // Zero tilt skips the rotation, so the vector's bits aren't disturbed by a turn that does
    // nothing.
    if (!zero(tilt)) {
        const Quat q = p_axis_angle(V3{neg(c), s, kZero}, tilt);
        v = p_rotate(q, v);
    }
    const V3 t = p_xform(p.wheel_frame, v);
    return p_rotate(p.rotation, t);
}

// Blends along the straight chord between two rim points, not around the rim. Halfway between
// grips at opposite angles the hand passes through the wheel's axis.
inline V3 p_between_grips(const HandSolve& hs, F a1, F a2, const Places& p, F t) {
    F s1, c1;
    torv::ee::sincos(a1, s1, c1);
    const F r = add(p.wheel_radius, hs.rim_offset);
    const V3 p1 = p_rim_point(p, s1, c1, r, hs.rim_depth);
    F s2, c2;
    torv::ee::sincos(a2, s2, c2);
    const F r2 = add(p.wheel_radius, hs.rim_offset);
    const V3 p2 = p_rim_point(p, s2, c2, r2, hs.rim_depth);
    const F u = sub(kOne, t);
    const V3 a = scaled(p1, u);
    const V3 b = scaled(p2, t);
    return plus(a, b);
}

// Sets the hand's axis and normal and leaves the place to the caller. Grip kinds 1 and 2 ignore
// the angle and use fixed side directions; the angle adjustments below change a local copy, so the
// caller's own value is unaffected.
inline void p_grip(HandSolve& hs, F angle, const Places& p) {
    if (hs.grip_kind == 2) {
        hs.axis = {kNegZero, kMinusOne, kNegZero};
        F s = kMinusOne;
        if (hs.side != 0) s = kOne;
        hs.normal = p_rim_tangent(p, kZero, s, kZero);
        return;
    }
    if (hs.grip_kind == 1) {
        F s = kMinusOne;
        if (hs.side != 0) s = kOne;
        hs.axis = p_rim_tangent(p, kZero, s, kZero);
        hs.normal = {kZero, kOne, kZero};
        return;
    }
    // Adds a small extra turn that grows from 0 at -0.785 to about 0.087 at angle 0 and stays
    // there. The other hand mirrors it: 0 at 0.785 and about -0.087 from zero downwards. Starting
    // at zero at the threshold keeps the grip continuous.
    if (hs.side == 0 && lt(F{0xBF490FDAu}, angle)) {
        const F k1 = mul(angle, F{0x3DE38E36u});
        F k = add(k1, F{0x3DB2B8BFu});
        if (lt(k, kZero)) k = kZero;
        if (gt(k, F{0x3DB2B8C1u})) k = F{0x3DB2B8C1u};
        angle = add(angle, k);
    } else if (hs.side != 0 && lt(angle, F{0x3F490FDAu})) {
        const F k1 = mul(angle, F{0x3DE38E36u});
        F k = sub(k1, F{0x3DB2B8BFu});
        if (lt(k, F{0xBDB2B8C1u})) k = F{0xBDB2B8C1u};
        if (gt(k, kZero)) k = kZero;
        angle = add(angle, k);
    }
    F s, c;
    torv::ee::sincos(angle, s, c);
    V3 v{c, s, kZero};
    // Negating the in-plane axis gives the second hand the opposite direction along the rim, while
    // the normal uses the same formula for both.
    if (hs.side != 0) v = {neg(c), neg(s), kZero};
    const V3 t = p_xform(p.wheel_frame, v);
    hs.axis = p_rotate(p.rotation, t);
    hs.normal = p_rim_tangent(p, kZero, s, c);
}

// Follows a closed path: lever to lever_grip over travel 0..1, on to lever_end by 2, and back to
// lever by 3. Travel 1.25 gives 0.75 of the grip and 0.25 of the end.
inline V3 p_lever_at(const Places& p) {
    const F t = p.lever_travel;
    if (ge(t, kZero) && le(t, kOne)) {
        const F u1 = sub(kOne, t);
        const V3 a = scaled(p.lever, u1);
        const V3 b = scaled(p.lever_grip, t);
        return plus(a, b);
    }
    if (gt(t, F{0x40000000u})) {
        const F u = sub(t, F{0x40000000u});
        const F u1 = sub(kOne, u);
        const V3 a = scaled(p.lever_end, u1);
        const V3 b = scaled(p.lever, u);
        return plus(a, b);
    }
    // Besides travel 1 to 2, this also receives negative travel, which extrapolates the line from
    // grip to end; travel above 3 extrapolates in the branch before.
    const F u = sub(t, kOne);
    const F u1 = sub(kOne, u);
    const V3 a = scaled(p.lever_grip, u1);
    const V3 b = scaled(p.lever_end, u);
    return plus(a, b);
}

// Finds how far to raise the hand along the column so that its straight path to the lever clears
// the rim. On false, `out` is not written, so callers must test the result first. True can still
// come with a zero offset.
inline bool p_clear_rim(V3& out, const Places& p, F angle, F w) {
    const V3 at = p_lever_at(p);
    const V3 d = minus(at, p.wheel_centre);
    const F n = p_dot(d, d);
    // A lever within 0.01 of the wheel centre has no usable direction, and stopping here also
    // keeps 1 / len from dividing by zero.
    if (lt(n, F{0x38D1B717u})) return false;
    const F len = torv::ee::sqrt(n);
    const F inv = div(kOne, len);
    const V3 u = scaled(d, inv);
    const F a = p_signed_angle_about(u, V3{kZero, kOne, kZero}, p.column);
    const F sa = torv::ee::sin(a);
    const F g = mul(len, sa);
    const F ca = torv::ee::cos(a);
    const F j = mul(len, ca);
    const F gg = mul(g, g);
    const F jj = mul(j, j);
    const F n2 = add(gg, jj);
    const F rr = mul(p.wheel_radius, p.wheel_radius);
    // No tangent exists from a point on or inside the rim's radius. Passing this test also keeps
    // the ratio given to p_asin below one.
    if (le(n2, rr)) return false;
    const F gg2 = mul(g, g);
    const F jj2 = mul(j, j);
    const F n3 = add(gg2, jj2);
    const F q = torv::ee::sqrt(n3);
    const F b1 = div(p.wheel_radius, q);
    const F b2 = p_asin(b1);
    // b is the arc cosine of radius over distance: the angle between the lever's direction and the
    // point where a line from the lever touches the rim. Radius 0.2 at distance 0.4 gives about
    // 1.047.
    const F b = sub(F{0x3FC90FDAu}, b2);
    const F e1 = div(j, q);
    const F e2 = p_asin(e1);
    const F e = sub(F{0x3FC90FDAu}, e2);
    // The arc cosine loses the sign, so g restores which side the lever lies on.
    F s = e;
    if (lt(g, kZero)) s = neg(e);
    const F m1 = sub(angle, s);
    const F m = p_wrap(m1, F{0xC0490FDAu});
    const F lo = mul(b, F{0x3F4CCCCCu});
    const F hi = mul(b, F{0x3F999999u});
    const F span = sub(hi, lo);
    const F k = div(kOne, span);
    const F am = absval(m);
    const F f1 = mul(k, am);
    // f ramps from 0 at 0.8 b to 1 at 1.2 b. With b = 1.047, a hand 1.047 away from the lever's
    // direction gets 0.5. Hands facing the lever need no lift, and those on the far side get all
    // of it.
    const F h0 = mul(hi, kZero);
    const F h1 = sub(h0, lo);
    const F f2 = mul(k, h1);
    F f = add(f1, f2);
    if (lt(f, kZero)) f = kZero;
    if (gt(f, kOne)) f = kOne;
    F lift = kZero;
    // The lift is a sine hump over w, zero at both ends and 0.1 at 0.5, so it adds no jump when
    // the hand leaves or reaches the rim. At w = 0.25 it is about 0.071.
    if (gt(w, kZero) && lt(w, kOne)) {
        F x, h;
        if (ge(w, kHalf)) {
            x = sub(kOne, w);
            h = sub(kOne, kHalf);
        } else {
            x = w;
            h = kHalf;
        }
        const F l1 = div(x, h);
        const F l2 = mul(l1, F{0x3FC90FDAu});
        const F l3 = torv::ee::sin(l2);
        lift = mul(F{0x3DCCCCCCu}, l3);
    }
    const F fl = mul(f, lift);
    out = scaled(p.column, fl);
    return true;
}

// Tests for more than a quarter turn outwards from the top: positive for side 1, negative for side
// 0. Exactly a quarter turn does not count.
inline bool p_past(int side, F l) {
    if (side != 0) return lt(F{0x3FC90FDAu}, l);
    return lt(l, F{0xBFC90FDAu});
}

// Solves one hand moving between rim angles `from` and `to`, and off to the lever as |phase| runs
// from 0 to 1. Place and orientation follow separate timetables: the place leaves the rim over
// 0..0.25 and returns over 0.75..1, while the grip changes at 0.2 and 0.8. Returns whether the
// angle in use is past p_past's limit.
inline bool p_single_hand(HandSolve& hs, F from, F to, const Places& p, F blend, F phase) {
    const F x = absval(phase);
    // h is a triangle, 0 at both ends of the shift and 1 halfway, so the lever twist fades in and
    // out.
    F h;
    if (le(x, kHalf)) {
        h = dbl(x);
    } else {
        const F a = sub(kOne, x);
        const F b = sub(kOne, x);
        h = add(a, b);
    }
    if (lt(h, kZero)) h = kZero;
    if (gt(h, kOne)) h = kOne;
    const F tw = mul(hs.lever_twist, h);
    const F b1 = sub(kOne, blend);
    const F g1 = mul(from, b1);
    const F g2 = mul(to, blend);
    const F g = add(g1, g2);
    // Phase 0, phase beyond 1 and the hand that doesn't work the lever go to the plain rim case at
    // the end.
    if (gt(x, kZero) && le(x, kOne) && p_shifts(p, hs.side)) {
        const V3 at = p_lever_at(p);
        const V3 lever = plus(at, hs.lever_offset);
        V3 o;
        if (ge(x, kZero) && le(x, kQuarterF)) {
            const F x0 = sub(x, kZero);
            const F big = mul(x0, kFour);
            const F sm = sub(kOne, big);
            const V3 rimp = p_between_grips(hs, from, to, p, blend);
            const V3 a = scaled(rimp, sm);
            const V3 b = scaled(lever, big);
            hs.place = plus(a, b);
            // sm is the rim's share of the blend. The return leg passes its own rim share, big, so
            // the hump rises and falls alike both ways.
            if (p_clear_rim(o, p, to, sm)) hs.place = plus(hs.place, o);
        } else if (gt(x, kQuarterF) && le(x, kThreeQ)) {
            hs.place = lever;
        } else if (gt(x, kThreeQ) && le(x, kOne)) {
            const F x0 = sub(x, kThreeQ);
            const F big = mul(x0, kFour);
            const F sm = sub(kOne, big);
            const V3 a = scaled(lever, sm);
            const V3 rimp = p_between_grips(hs, from, to, p, blend);
            const V3 b = scaled(rimp, big);
            hs.place = plus(a, b);
            if (p_clear_rim(o, p, to, big)) hs.place = plus(hs.place, o);
        }
        F l;
        // The hand unwinds to angle 0 before letting go. At x = 0.1, l is half of g, while the
        // place is already 0.4 of the way to the lever.
        if (le(x, F{0x3E4CCCCCu})) {
            const F x0 = sub(x, kZero);
            const F f = div(x0, F{0x3E4CCCCCu});
            const F f1 = sub(kOne, f);
            l = mul(g, f1);
            p_grip(hs, l, p);
            hs.rim_weight = kOne;
            hs.lever_weight = kZero;
        } else if (le(x, F{0x3F4CCCCCu})) {
            l = kZero;
            const F x0 = sub(x, F{0x3E4CCCCCu});
            // Rescales x from 0.2..0.8 to 0..1. The normal turns from rim to up over the first
            // fifth, holds, and turns back over the last. At x = 0.26, u is 0.1 and m is 0.5, so
            // rim weight is 0.5 and lever weight half of lever_hold.
            const F u = div(x0, F{0x3F199999u});
            const V3 up{kZero, kOne, kZero};
            const V3 t = p_rim_tangent(p, kZero, kZero, kOne);
            if (le(u, F{0x3E4CCCCCu})) {
                const F m = mul(u, kFive);
                hs.normal = p_turned_towards(t, up, nullptr, m);
                hs.rim_weight = sub(kOne, m);
                hs.lever_weight = mul(m, hs.lever_hold);
            } else if (le(u, F{0x3F4CCCCCu})) {
                hs.lever_weight = hs.lever_hold;
                hs.normal = up;
                hs.rim_weight = kZero;
            } else {
                const F u0 = sub(u, F{0x3F4CCCCCu});
                const F m = mul(u0, kFive);
                hs.normal = p_turned_towards(up, t, nullptr, m);
                hs.rim_weight = m;
                const F m1 = sub(kOne, m);
                hs.lever_weight = mul(m1, hs.lever_hold);
            }
            V3 v{kOne, kZero, kZero};
            if (hs.side != 0) v = {kMinusOne, kNegZero, kZero};
            const V3 tv = p_xform(p.wheel_frame, v);
            hs.axis = p_rotate(p.rotation, tv);
        } else {
            const F x0 = sub(x, F{0x3F4CCCCCu});
            // The divisor is slightly larger than the 0.2 used elsewhere because it equals 1 minus
            // the 0.8 threshold as stored; x = 1 therefore gives f = 1 and the full angle g.
            const F f = div(x0, F{0x3E4CCCD0u});
            l = mul(g, f);
            p_grip(hs, l, p);
            hs.rim_weight = kOne;
            hs.lever_weight = kZero;
        }
        const F tq = div(tw, F{0x40490FDAu});
        // Half is neutral, and the twist is taken off as a fraction of half a turn: a lever_twist
        // of 0.785 at mid-shift leaves 0.25.
        hs.twist = sub(kHalf, tq);
        return p_past(hs.side, l);
    }
    // Plain rim case: the angle g sets the orientation while the place follows the chord.
    // lever_weight is not written here, so it keeps the value the caller passed in.
    hs.place = p_between_grips(hs, from, to, p, blend);
    p_grip(hs, g, p);
    hs.twist = kHalf;
    hs.rim_weight = kOne;
    return p_past(hs.side, g);
}

inline DriverRecord p_blend_records(const DriverRecord& a, const DriverRecord& b, F t) {
    // The end points return the record itself, since adding a zero product could turn -0 into +0
    // and break bit equality.
    if (eq(t, kZero)) return a;
    if (eq(t, kOne)) return b;
    using Floats = std::array<F, sizeof(DriverRecord) / 4>;
    // Treats every word of the record as a float, so a non-float field would be blended as if it
    // were one. t is not limited, and values outside 0..1 extrapolate.
    const Floats fa = std::bit_cast<Floats>(a);
    const Floats fb = std::bit_cast<Floats>(b);
    Floats out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const F u = sub(kOne, t);
        const F x = mul(fa[i], u);
        const F y = mul(t, fb[i]);
        out[i] = add(x, y);
    }
    return std::bit_cast<DriverRecord>(out);
}

} // namespace kelv::test::posture_input_plain

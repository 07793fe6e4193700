/*
 * Computes a posed skeleton from controls, places and an optional look point, as a reference for
 * bit comparison. p_build_skeleton makes the rest pose; p_solve moves the look point into world
 * space, has p_make_target derive the targets, then runs spine, arms, legs and head in that order.
 * Controls are both input and output: p_make_target stores shoulder, wrist and roll values in them
 * that p_solve_arms reads later. Bone rotations and positions are in world space, so turning a
 * parent does not carry its children along. The operand order and the split into single operations
 * are part of the result and must not be simplified.
 */
#pragma once

// The skeleton solve written out from its rules, one console operation a line, operands in the
// rules' order, for holding the library against bit for bit: the rest skeleton, the frame's
// targets, the two-bone reach, the spine, arms, legs and head. Names carry a p_ so that no call
// finds the library's own.

#include "game/driver/skeleton_solve.h"
#include "tests/game/driver/posture_input_plain.h"

namespace kelv::test::skeleton_plain {

using race::posture::Bone;
using race::posture::Skeleton;
using race::posture::SkeletonSizes;
using race::posture::Target;
using namespace kelv::test::posture_input_plain;
namespace bone = race::posture::bone;

inline constexpr F kEighth = 0x3F490FDAu, kSeventyTwo = 0x3FA0D97Au, kMinusSeventyTwo = 0xBFA0D97Au;
inline constexpr F kTenthTurn = 0x3EA0D97Au, kTwentieth = 0x3D4CCCCCu, kHeadLim = 0x3FB4F4AAu;

// A bone's end is its start plus its rest vector turned by its world rotation. The chain is kept
// joined by assigning this point to the next bone's pos.
inline V3 p_end(const Bone& b) {
    const V3 r = p_rotate(b.rot, b.rest);
    return plus(r, b.pos);
}

// Scaling by the stored inverse length avoids a new square root. A bone of zero length has an
// inverse of zero, so its direction is the zero vector.
inline V3 p_dir(const Bone& b) {
    const V3 r = p_rotate(b.rot, b.rest);
    return scaled(r, b.inv_length);
}

inline V3 p_neg(V3 v) { return {neg(v.x), neg(v.y), neg(v.z)}; }
// Negating the vector part gives the inverse only for a unit quaternion; nothing here divides by
// the squared length.
inline Quat p_inv(Quat q) { return {neg(q.x), neg(q.y), neg(q.z), q.w}; }
inline Mat3 p_transposed(const Mat3& m) { return {{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}, {m.x.z, m.y.z, m.z.z}}; }
inline F p_len(V3 v) {
    const F d = p_dot(v, v);
    return torv::ee::sqrt(d);
}
inline F p_max(F a, F b) { return gt(b, a) ? b : a; }
// The smallest inner angle allowed at elbow and knee, passed as min_bend by the arm and leg
// solves. It is kept as a product so that its rounding matches the rules.
inline F mb() { return mul(kFive, F{0x3C8EFA35u}); }

// Stores the offset, length and inverse length but not pos, which the solve fills in later.
inline void p_set_vec(Bone& b, V3 from, V3 to) {
    b.rest = minus(to, from);
    const F d = p_dot(b.rest, b.rest);
    b.length = torv::ee::sqrt(d);
    // A zero-length bone gets an inverse of zero here, which keeps the division away from a zero
    // divisor.
    if (eq(b.length, kZero)) b.inv_length = kZero;
    else b.inv_length = div(kOne, b.length);
}

// Lays out the rest pose from the pelvis origin: left is +x, up is +y and forward is +z, with the
// arms straight out sideways. The joint points are temporary; what remains in a bone is its rest
// vector, its lengths and, for pelvis and scapula, the two side joints.
inline Skeleton p_build_skeleton(const SkeletonSizes& s) {
    Skeleton sk;
    for (Bone& b : sk.values) {
        b = zeroed<Bone>();
        // With the rest zeroed, w = 1 makes the identity rotation, so an unsolved bone points
        // along its rest vector.
        b.rot.w = kOne;
    }
    auto& k = sk.values;
    const V3 o{kZero, kZero, kZero};
    // The hips sit half the hip width to either side: a width of 0.3 puts them at x = 0.15 and x =
    // -0.15.
    const F h0 = mul(s[0], kHalf);
    const V3 hl = plus(o, {h0, kZero, kZero});
    const F h1 = mul(neg(s[0]), kHalf);
    const V3 hr = plus(o, {h1, kZero, kZero});
    const V3 kl = plus(hl, {kZero, neg(s[1]), kZero});
    const V3 al = plus(kl, {kZero, neg(s[2]), kZero});
    p_set_vec(k[bone::left_thigh], hl, kl);
    p_set_vec(k[bone::left_shank], kl, al);
    const V3 tl = plus(al, {kZero, kZero, s[3]});
    p_set_vec(k[bone::left_foot], al, tl);
    const V3 kr = plus(hr, {kZero, neg(s[1]), kZero});
    const V3 ar = plus(kr, {kZero, neg(s[2]), kZero});
    p_set_vec(k[bone::right_thigh], hr, kr);
    p_set_vec(k[bone::right_shank], kr, ar);
    const V3 tr = plus(ar, {kZero, kZero, s[3]});
    p_set_vec(k[bone::right_foot], ar, tr);
    const V3 p1 = plus(o, {kZero, s[4], kZero});
    const V3 p2 = plus(p1, {kZero, s[5], kZero});
    const V3 p3 = plus(p2, {kZero, s[6], kZero});
    const V3 p4 = plus(p3, {kZero, s[7], kZero});
    p_set_vec(k[bone::pelvis], o, p1);
    k[bone::pelvis].left_joint = minus(hl, o);
    k[bone::pelvis].right_joint = minus(hr, o);
    p_set_vec(k[bone::lower_spine], p1, p2);
    p_set_vec(k[bone::middle_spine], p2, p3);
    const V3 p5 = plus(p4, {kZero, s[8], kZero});
    const V3 p6 = plus(p5, {kZero, s[9], kZero});
    const F c0 = mul(s[11], F{0x3CA3D70Au});
    const V3 cl = plus(p4, {c0, kZero, kZero});
    const F c1 = mul(neg(s[11]), F{0x3CA3D70Au});
    const V3 cr = plus(p4, {c1, kZero, kZero});
    // The scapula spans two sizes, s[7] and s[8], from p3 to p5: 0.12 and 0.06 give a bone of
    // 0.18. The collarbones start from p4 inside that span, so their joints are stored relative to
    // p3, the bone's start.
    p_set_vec(k[bone::scapula], p3, p5);
    k[bone::scapula].left_joint = minus(cl, p3);
    k[bone::scapula].right_joint = minus(cr, p3);
    p_set_vec(k[bone::neck], p5, p6);
    // The head bone runs forward, not up, so the cranium's direction is where the face points.
    const V3 p7 = plus(p6, {kZero, kZero, s[10]});
    p_set_vec(k[bone::cranium], p6, p7);
    const F w0 = mul(s[11], F{0x3EF5C28Fu});
    const V3 sl = plus(cl, {w0, kZero, kZero});
    const V3 el = plus(sl, {s[12], kZero, kZero});
    const V3 wl = plus(el, {s[13], kZero, kZero});
    p_set_vec(k[bone::left_clavicle], cl, sl);
    p_set_vec(k[bone::left_upper_arm], sl, el);
    p_set_vec(k[bone::left_forearm], el, wl);
    const V3 nl = plus(wl, {s[14], kZero, kZero});
    p_set_vec(k[bone::left_hand], wl, nl);
    const F w1 = mul(neg(s[11]), F{0x3EF5C28Fu});
    const V3 sr = plus(cr, {w1, kZero, kZero});
    const V3 er = plus(sr, {neg(s[12]), kZero, kZero});
    const V3 wr = plus(er, {neg(s[13]), kZero, kZero});
    p_set_vec(k[bone::right_clavicle], cr, sr);
    p_set_vec(k[bone::right_upper_arm], sr, er);
    p_set_vec(k[bone::right_forearm], er, wr);
    const V3 nr = plus(wr, {neg(s[14]), kZero, kZero});
    p_set_vec(k[bone::right_hand], wr, nr);
    return sk;
}

// Poses two joined bones so that their far end reaches target, bending towards pole. The distance
// gives both inner angles by the law of cosines. The upper bone is swung off the root-to-target
// line by the first angle, and the lower one is turned back by the second. Both rotations and both
// positions are written; the returned rotation is the lower bone's.
inline Quat p_two_bones(Bone& upper, Bone& lower, V3 pole, V3 root, V3 target, V3 rest_dir, V3 rest_side, F l1,
                        F l2, F soft, F min_bend) {
    V3 d = minus(target, root);
    const F dd = p_dot(d, d);
    F big_d = torv::ee::sqrt(dd);
    // The floor keeps the later divisions by the distance away from zero when target and root
    // coincide.
    if (lt(big_d, F{0x3727C5ACu})) big_d = F{0x3727C5ACu};
    const F s = add(l1, l2);
    const F m = sub(l1, l2);
    const F sp = add(s, soft);
    F w;
    // Beyond reach the true distance is kept and the clamped cosines straighten the limb. With
    // lengths 1 and 1 and distance 3, c1 = 9 / 6 is clamped to 1 and c2 = -7 / 2 to -1, giving a
    // first angle of 0 and an inner angle of half a turn.
    if (le(sp, big_d)) {
        w = big_d;
    } else if (lt(big_d, absval(m))) {
        // A target nearer than the difference of the lengths cannot be reached either, so the
        // distance is raised to that difference and d is stretched to match.
        w = absval(m);
        const V3 dw = scaled(d, w);
        const F r = div(kOne, big_d);
        d = scaled(dw, r);
    } else if (le(big_d, sub(s, soft))) {
        w = big_d;
    } else {
        // Inside the soft zone only half of the excess over s - soft is used, so the limb
        // straightens gradually. With s = 1, soft = 0.1 and distance 1, w = 0.9 + 0.05 = 0.95; at
        // distance 1.1 it reaches 1, where the straight case takes over. A soft of zero leaves
        // this zone empty.
        const F a = sub(s, soft);
        const F b = sub(big_d, s);
        const F c = add(b, soft);
        const F e = mul(c, kHalf);
        w = add(a, e);
        const V3 dw = scaled(d, w);
        const F r = div(kOne, big_d);
        d = scaled(dw, r);
    }
    const F w2 = mul(w, w);
    const F a2 = mul(l1, l1);
    const F b2 = mul(l2, l2);
    const F n1a = add(w2, a2);
    const F n1 = sub(n1a, b2);
    const F d1a = dbl(w);
    const F d1 = mul(d1a, l1);
    F c1 = div(n1, d1);
    c1 = clamp1(c1);
    const F s1 = p_asin(c1);
    // The arc cosine is formed as a quarter turn minus the arc sine, here and in the later steps;
    // calling an arc cosine directly could round differently.
    const F a1 = sub(kQuarterTurn, s1);
    const F n2a = add(a2, b2);
    const F n2 = sub(n2a, w2);
    const F d2a = dbl(l1);
    const F d2 = mul(d2a, l2);
    F c2 = div(n2, d2);
    c2 = clamp1(c2);
    const F s2 = p_asin(c2);
    const F a2n = sub(kQuarterTurn, s2);
    const F rw = div(kOne, w);
    const V3 u = scaled(d, rw);
    // A quarter turn of u about this axis points to the part of pole that is perpendicular to u.
    // Turning the upper bone about the same axis therefore moves the middle joint towards pole.
    const V3 up = p_cross(u, pole);
    const V3 axis = p_normalized(up);
    const Quat qa = p_axis_angle(axis, kQuarterTurn);
    const V3 side = p_rotate(qa, u);
    const Quat base = p_align(rest_dir, rest_side, u, side);
    const Quat q1 = p_axis_angle(axis, a1);
    upper.rot = qmul(q1, base);
    upper.pos = root;
    const V3 kr = p_rotate(upper.rot, upper.rest);
    const V3 knee = plus(kr, upper.pos);
    const V3 kd = minus(knee, root);
    // Crossing the upper bone's direction with u gives the axis that turns the lower bone back
    // towards the target line.
    const V3 kc = p_cross(kd, u);
    const V3 axis2 = p_normalized(kc);
    lower.pos = knee;
    F b = a2n;
    // The lower limit stops the limb from folding flat. The upper bone keeps the angle found
    // before the limit, so a very near target may be missed.
    if (lt(a2n, min_bend)) b = min_bend;
    // The inner angle becomes a turn away from straight: half a turn inside means no bend, and a
    // quarter turn inside means a bend of a quarter turn.
    const F bend = sub(kHalfTurn, b);
    const Quat q2 = p_axis_angle(axis2, bend);
    lower.rot = qmul(q2, upper.rot);
    return lower.rot;
}

// Falls linearly from 1 at a = 0 to 0 at a = b, as 1 - a / b limited to 0 and 1: a = 0.05 and b =
// 0.2 give 0.75. The reciprocal is multiplied in twice to follow the rule's rounding.
inline F p_ramp(F a, F b) {
    const F v = sub(kZero, b);
    const F q = div(kOne, v);
    const F qa = mul(q, a);
    const F qv = mul(q, v);
    const F r = add(qa, qv);
    return lim(r, kZero, kOne);
}

// The spine chain's discriminant for a reach of big_d over the lower, middle and outer lengths,
// with the sum of the outer two and its -2 multiple, which the roots take too.
struct Chain {
    F a, vv, disc;
};
// Three bones with equal inner angles at both joints span big_d when the cosine c of that angle
// satisfies 4moc² - 2n(m + o)c + (m² + n² + o² - 2mo - big_d²) = 0; disc is this quadratic's
// discriminant. For lengths 1, 1, 1 and distance 2, q1 = 16, w = -3 and disc = 64. The roots are
// (4 ± 8) / 8, and the usable one, -0.5, means inner angles of 120 degrees.
inline Chain p_chain(F big_d, F m, F n, F o) {
    const F e = mul(n, n);
    const F a = add(m, o);
    const F vv = mul(a, F{0xC0000000u});
    const F q1a = mul(e, vv);
    const F q1 = mul(q1a, vv);
    const F ja = mul(m, F{0x41800000u});
    const F j = mul(ja, o);
    const F mm = mul(m, m);
    const F f1 = add(mm, e);
    const F oo = mul(o, o);
    const F f2 = add(f1, oo);
    const F dd = mul(big_d, big_d);
    const F f = sub(f2, dd);
    const F m2 = dbl(m);
    const F mo = mul(m2, o);
    const F w = sub(f, mo);
    const F jw = mul(j, w);
    return {a, vv, sub(q1, jw)};
}

// Places both hands, derives the chest from seat, back angle and hand positions, and converts the
// targets to world space. It also writes results into the controls, among them the crossed flags,
// shoulder raises, clavicle turns and wrist values, so it has to run before p_solve_arms.
inline void p_make_target(Controls& c, const Skeleton& sk, const Places& p, Target& t) {
    const auto& k = sk.values;
    t.rot = p.rotation;
    const F tr = c.lever_travel;
    // The segment: (i, j, R), none above 3.
    int si = -1, sj = -1;
    F big_r = kZero;
    // Travel runs round a closed path of three lever points: 0 to 1 blends point 0 into 1, 1 to 2
    // blends 1 into 2, and 2 to 3 leads from 2 back to 0. A travel of 1.25 gives R = 0.25, so
    // point 1 has weight 0.75 and point 2 has 0.25. A whole number belongs to the segment that
    // ends there, apart from 0.
    if (ge(tr, kZero) && le(tr, kOne)) {
        si = 0, sj = 1, big_r = tr;
    } else if ((gt(tr, kOne) && le(tr, kTwo)) || lt(tr, kZero)) {
        si = 1, sj = 2, big_r = sub(tr, kOne);
    } else if (gt(tr, kTwo) && le(tr, kThree)) {
        si = 2, sj = 0, big_r = sub(tr, kTwo);
    }
    const F big_u = add(kOne, neg(big_r));
    F v = kZero;
    if (si >= 0) {
        const F v1 = mul(c.lever_weights[si], big_u);
        const F v2 = mul(c.lever_weights[sj], big_r);
        v = add(v1, v2);
    }
    // Zeroing matters because the branches below fill different members; a hand that does not
    // shift keeps zero lever and rim offsets.
    HandSolve hl = zeroed<HandSolve>(), hr = zeroed<HandSolve>();
    hl.side = 0;
    hr.side = 1;
    if (c.do_arms != 0) {
        if (p.fixed_grips == 1) {
            // This flag makes p_solve_arms skip its second wrist pass for hands held by fixed
            // grips.
            c.hands_fixed = 1;
            p_fixed_hand(hl, p);
            p_fixed_hand(hr, p);
        } else if (c.passenger != 0) {
            p_free_hand(hl, p);
            p_free_hand(hr, p);
        } else {
            V3 offset{kZero, kZero, kZero};
            F twist0 = kZero, extra0 = kZero, hold_l = kZero, hold_r = kZero;
            if (si >= 0) {
                // The swing serves as point 0 and the two stored points as 1 and 2, so si and sj
                // can index one array. lever_twists holds a pair for each point, twist at 2i and
                // extra at 2i + 1.
                const V3 pts[3] = {c.lever_swing, c.lever_points[0], c.lever_points[1]};
                const std::array<F, 2> hs[3] = {c.lever_a, c.lever_b, c.lever_c};
                const V3 o1 = scaled(pts[si], big_u);
                const V3 o2 = scaled(pts[sj], big_r);
                offset = plus(o1, o2);
                const F t1 = mul(c.lever_twists[2 * si], big_u);
                const F t2 = mul(c.lever_twists[2 * sj], big_r);
                twist0 = add(t1, t2);
                const F e1 = mul(c.lever_twists[2 * si + 1], big_u);
                const F e2 = mul(c.lever_twists[2 * sj + 1], big_r);
                extra0 = add(e1, e2);
                const F l1 = mul(hs[si][0], big_u);
                const F l2 = mul(hs[sj][0], big_r);
                const F l3 = add(l1, l2);
                // The hold is taken off here and added again when hand_roll is formed further
                // down.
                hold_l = sub(l3, c.lever_hold[0]);
                const F r1 = mul(hs[si][1], big_u);
                const F r2 = mul(hs[sj][1], big_r);
                const F r3 = add(r1, r2);
                hold_r = sub(r3, c.lever_hold[1]);
            }
            c.hands_fixed = 0;
            // The lever and rim offsets go just to a hand that p_shifts accepts, while hold and
            // grip kind are given to both.
            if (p_shifts(p, 0)) {
                hl.lever_offset = offset;
                hl.lever_twist = twist0;
                hl.lever_extra = extra0;
                hl.rim_offset = c.rim_offset[0];
                hl.rim_depth = c.rim_depth[0];
            }
            if (p_shifts(p, 1)) {
                hr.lever_offset = offset;
                hr.lever_twist = twist0;
                hr.lever_extra = extra0;
                hr.rim_offset = c.rim_offset[1];
                hr.rim_depth = c.rim_depth[1];
            }
            hl.lever_hold = hold_l;
            hl.grip_kind = c.grip_kind;
            hr.lever_hold = hold_r;
            hr.grip_kind = c.grip_kind;
            hl.crossed = p_single_hand(hl, c.rim_angle_a[0], c.rim_angle_b[0], p, c.rim_blend[0], v) ? 1 : 0;
            hr.crossed = p_single_hand(hr, c.rim_angle_a[1], c.rim_angle_b[1], p, c.rim_blend[1], v) ? 1 : 0;
        }
    } else {
        c.hands_fixed = 0;
        p_easy_hand(hl, p);
        p_easy_hand(hr, p);
    }
    for (int s = 0; s < 2; ++s) {
        const HandSolve& h = s == 0 ? hl : hr;
        // Mode 1 forces the arm to count as crossed and mode 2 forces it not to; other modes take
        // what the hand solve found.
        if (c.crossing_mode[s] == 1) c.crossed[s] = 1;
        else if (c.crossing_mode[s] == 2) c.crossed[s] = 0;
        else c.crossed[s] = h.crossed;
    }
    F df = c.body_lean;
    // When not driving, the lean is rescaled about its middle: a lean of 0 gives q = 0.5 and r =
    // 0, and a lean of kEighth gives q = 1 and r = 0.5.
    if (c.driving == 0) {
        const F a = add(c.body_lean, kEighth);
        const F b = add(kEighth, kEighth);
        const F q = div(a, b);
        const F r = sub(q, kHalf);
        const F s = mul(r, F{0x3E199999u});
        df = mul(s, kHalfTurn);
    }
    const F g1 = add(k[bone::pelvis].length, k[bone::lower_spine].length);
    const F g2 = add(g1, k[bone::middle_spine].length);
    const F g3 = add(g2, k[bone::scapula].length);
    const F g4 = add(g3, c.torso_extra);
    // The spine is taken slightly shorter than the sum of its bones, by the fraction kTwentieth at
    // back angle zero and less as the cosine drops.
    const F cb = torv::ee::cos(c.back_angle);
    const F cb2 = mul(cb, kTwentieth);
    const F cb3 = sub(kOne, cb2);
    const F g = mul(g4, cb3);
    const V3 fl = plus(p.left_foot, c.foot_offsets[0]);
    const V3 fr = plus(p.right_foot, c.foot_offsets[1]);
    F h = c.back_angle;
    // For an upright back, the three bones above the pelvis are treated as a chain with two equal
    // bends. The first bone then leaves the straight line to the chest at an angle, and h is the
    // back angle less that angle.
    if (c.reclined == 0) {
        const F big_d = sub(g, k[bone::pelvis].length);
        const F m = k[bone::lower_spine].length;
        const F n = k[bone::middle_spine].length;
        const F o = k[bone::scapula].length;
        const Chain ch = p_chain(big_d, m, n, o);
        const F vv = ch.vv;
        const F r = torv::ee::sqrt(ch.disc);
        const F ka = mul(m, F{0x41000000u});
        const F kb = mul(ka, o);
        // The roots are multiplied by a reciprocal here, while p_solve_spine divides by the
        // denominator. The two can round differently, so they must not share one helper.
        const F kk = div(kOne, kb);
        const F s = mul(neg(n), vv);
        const F s1 = sub(s, r);
        const F c1 = mul(s1, kk);
        const F s2 = add(s, r);
        const F c2 = mul(s2, kk);
        const bool ok1 = ge(c1, kMinusOne) && le(c1, kOne);
        const bool ok2 = ge(c2, kMinusOne) && le(c2, kOne);
        bool have = true;
        F cc = kZero;
        // Of two usable roots the smaller cosine is taken, which is the larger inner angle and so
        // the straighter back.
        if (ok1 && ok2) cc = lt(c2, c1) ? c2 : c1;
        else if (ok1) cc = c1;
        else if (ok2) cc = c2;
        else have = false;
        if (have) {
            const F as = p_asin(cc);
            const F b = sub(kQuarterTurn, as);
            // Past a quarter turn the outer bones, extended, meet at a point and form a triangle
            // with the chord. For lengths 1, 1, 1 and distance 2, b is 120 degrees, ang 60 and ee
            // = 0.5 / 0.5 = 1; the triangle has sides 2, 2, 2, so x is 60 degrees. At exactly a
            // quarter turn the cosine would be zero, which the strict test excludes.
            if (gt(absval(b), kQuarterTurn)) {
                const F nh = mul(n, kHalf);
                const F ang = sub(kHalfTurn, absval(b));
                const F co = torv::ee::cos(ang);
                const F ee = div(nh, co);
                const F ta = add(ee, o);
                const F tc = add(ee, m);
                const F x = p_triangle_angle(ta, big_d, tc);
                if (lt(kZero, x)) h = sub(c.back_angle, x);
            }
        }
    }
    F sh, ch;
    torv::ee::sincos(h, sh, ch);
    // The lean axis {0, -sin h, cos h} is perpendicular to the back vector {0, g cos h, g sin h},
    // so leaning tips the back sideways without changing its length.
    const Quat lq = p_axis_angle({kZero, neg(sh), ch}, df);
    const F gch = mul(g, ch);
    const F gsh = mul(g, sh);
    V3 cp = p_rotate(lq, {kZero, gch, gsh});
    cp = plus(cp, p.seat);
    cp = plus(cp, c.chest_offset);
    const V3 pl = hl.place, pr = hr.place;
    if (c.do_arms != 0) {
        // The sideways offset is measured with opposite signs for the two hands, so in both cases
        // a hand closer to the body's middle gives a higher ramp.
        const F x1 = sub(pl.x, cp.x);
        const F r1 = p_ramp(x1, k[bone::left_clavicle].length);
        const F al = mul(r1, F{0x3E714637u});
        const F z1 = sub(pl.z, cp.z);
        const F la1 = add(k[bone::left_upper_arm].length, k[bone::left_forearm].length);
        const F la = add(la1, k[bone::left_hand].length);
        const F r2 = p_ramp(z1, la);
        const F bl = mul(r2, F{0xBEF14637u});
        const F x2 = sub(cp.x, pr.x);
        const F r3 = p_ramp(x2, k[bone::right_clavicle].length);
        const F ar = mul(r3, F{0x3E714637u});
        const F z2 = sub(pr.z, cp.z);
        const F ra1 = add(k[bone::right_upper_arm].length, k[bone::right_forearm].length);
        const F ra = add(ra1, k[bone::right_hand].length);
        const F r4 = p_ramp(z2, ra);
        const F br = mul(r4, F{0xBEF14637u});
        const F pa = mul(al, kTwentieth);
        const F pb = add(pa, kZero);
        const F pc = mul(ar, kTwentieth);
        const F pitch = add(pb, pc);
        // A shoulder takes its own hand's terms in full and loses a quarter of the other hand's.
        // With all four terms zero, both raises are kThreeQ * kTenthTurn plus the extra. The
        // additions run in a different order for left and right, so the two sides must not be
        // merged into a loop.
        const F u1 = mul(al, kQuarterF);
        const F u2 = sub(kTenthTurn, u1);
        const F u3 = mul(bl, kQuarterF);
        const F u4 = sub(u2, u3);
        const F u5 = add(u4, ar);
        const F u6 = add(u5, br);
        const F u7 = mul(u6, kThreeQ);
        c.shoulder_raise[1] = add(u7, c.shoulder_extra[1]);
        const F w1 = add(al, kTenthTurn);
        const F w2 = add(w1, bl);
        const F w3 = mul(ar, kQuarterF);
        const F w4 = sub(w2, w3);
        const F w5 = mul(br, kQuarterF);
        const F w6 = sub(w4, w5);
        const F w7 = mul(w6, kThreeQ);
        c.shoulder_raise[0] = add(w7, c.shoulder_extra[0]);
        // The chest is pitched about the seat, so the seat is subtracted before the turn and added
        // afterwards.
        const V3 cs = minus(cp, p.seat);
        const Quat px = p_about_x(pitch);
        const V3 cr = p_rotate(px, cs);
        cp = plus(cr, p.seat);
    }
    const F sw = c.reclined != 0 ? kTenthTurn : kZero;
    c.clavicle_turn[0] = add(c.clavicle_base[0], sw);
    c.clavicle_turn[1] = add(c.clavicle_base[1], sw);
    c.shrug = 0;
    if (c.do_arms != 0) {
        const V3 wc = p.wheel_centre;
        const F dc = p_len(minus(cp, wc));
        // Looks at the triangle of chest, hand and wheel centre; how far its angle is from a
        // quarter turn decides how much the hand's up vector is turned about the grip. The limit
        // caps that turn, and the two sides use opposite signs.
        const F tl = p_triangle_angle(p_len(minus(pl, cp)), p_len(minus(wc, pl)), dc);
        const F tr2 = p_triangle_angle(p_len(minus(pr, cp)), p_len(minus(wc, pr)), dc);
        const F l0 = sub(kQuarterTurn, tl);
        const F l = lim(l0, kMinusSeventyTwo, kSeventyTwo);
        const F r0 = sub(kQuarterTurn, tr2);
        const F r = lim(r0, kMinusSeventyTwo, kSeventyTwo);
        t.left_grip = hl.axis;
        t.right_grip = hr.axis;
        const Quat ql = p_axis_angle(hl.axis, neg(l));
        t.left_up = p_rotate(ql, hl.normal);
        const Quat qr = p_axis_angle(hr.axis, r);
        t.right_up = p_rotate(qr, hr.normal);
        // Wrist bend and alignment are limited to 0 to 1 because they are used later as blend
        // weights. The roll is an angle and is not limited.
        c.wrist_bend[0] = lim(hl.twist, kZero, kOne);
        c.hand_align[0] = lim(hl.rim_weight, kZero, kOne);
        c.hand_roll[0] = add(hl.lever_weight, c.lever_hold[0]);
        c.wrist_bend[1] = lim(hr.twist, kZero, kOne);
        c.hand_align[1] = lim(hr.rim_weight, kZero, kOne);
        c.hand_roll[1] = add(hr.lever_weight, c.lever_hold[1]);
    }
    // Up to here places are in the cockpit's frame; the rotation and origin now take them to world
    // space.
    const Mat3 tm = p_mat3(p.rotation);
    const V3 p0 = p.origin;
    const V3 sl = plus(p.seat, c.pelvis_lift);
    t.pelvis = plus(p_xform(tm, sl), p0);
    t.left_hand = plus(p_xform(tm, pl), p0);
    t.right_hand = plus(p_xform(tm, pr), p0);
    const V3 ct = plus(p_xform(tm, cp), p0);
    // chest_lift is added after the transform and so acts along world axes, whereas chest_offset
    // was added earlier in the cockpit's frame.
    t.chest = plus(ct, c.chest_lift);
    if (c.do_legs != 0) {
        t.left_foot = plus(p_xform(tm, fl), p0);
        t.right_foot = plus(p_xform(tm, fr), p0);
    }
    // The reference direction towards which the spine bends, turned into world space. For h = 0 it
    // is {0, 0, -1} before the turn, straight backwards.
    t.bend = p_rotate(t.rot, {kZero, sh, neg(ch)});
}

// Sets the pelvis at its target and bends the three bones above it with two equal angles so that
// they span the way to the chest. After that it spreads the hip and chest twist along the chain
// and lets the chest follow part of the gaze. The other solves start from the pelvis and scapula
// left here.
inline void p_solve_spine(const Controls& c, Skeleton& sk, const Target& t, const V3* look) {
    auto& k = sk.values;
    Bone& pe = k[bone::pelvis];
    Bone& lo = k[bone::lower_spine];
    Bone& mi = k[bone::middle_spine];
    Bone& sc = k[bone::scapula];
    pe.pos = t.pelvis;
    const V3 tz = axis_of(t.rot, 2);
    const Quat pr = p_axis_angle(tz, neg(c.pelvis_roll));
    pe.rot = qmul(pr, t.rot);
    const V3 br = p_rotate(pe.rot, pe.rest);
    const V3 b = plus(br, pe.pos);
    const F m = lo.length, n = mi.length, o = sc.length;
    const V3 d = minus(t.chest, b);
    const F dd = p_dot(d, d);
    const F big_d = torv::ee::sqrt(dd);
    const F inv = div(kOne, big_d);
    const Chain ch = p_chain(big_d, m, n, o);
    const F a = ch.a, vv = ch.vv, g = ch.disc;
    F inner, lean;
    // No real root means that no pose with equal bends fits the distance. The substitute angle has
    // the cosine n / a: with n = 1 and a = 2, inner is 60 degrees and lean 30. If the middle bone
    // is not shorter than the outer two together, the chain folds flat.
    if (lt(g, kZero)) {
        if (lt(n, a)) {
            const F na = div(n, a);
            const F s = p_asin(na);
            inner = sub(kQuarterTurn, s);
            lean = sub(kQuarterTurn, inner);
        } else {
            inner = kZero;
            lean = kHalfTurn;
        }
    } else {
        const F r = torv::ee::sqrt(g);
        const F s = mul(neg(n), vv);
        const F dena = mul(m, F{0x41000000u});
        const F den = mul(dena, o);
        const F s1 = add(s, r);
        const F c1 = div(s1, den);
        const F s2 = sub(s, r);
        const F c2 = div(s2, den);
        const bool ok1 = ge(c1, kMinusOne) && le(c1, kOne);
        const bool ok2 = ge(c2, kMinusOne) && le(c2, kOne);
        // With no usable root the cosine stays at -1, which makes the inner angle half a turn and
        // the spine straight.
        F cc = kMinusOne;
        if (ok1 && ok2) cc = lt(c2, c1) ? c2 : c1;
        else if (ok1) cc = c1;
        else if (ok2) cc = c2;
        const F as = p_asin(cc);
        inner = absval(sub(kQuarterTurn, as));
        const F si = torv::ee::sin(inner);
        // l and kk are the chord's components along and across the middle bone, and nn scales them
        // to unit length. h is then the cosine between the lower bone and the chord. For lengths
        // 1, 1, 1 and cc = -0.5, l = 2, kk = 0 and h = 0.5, a lean of 60 degrees.
        const F ac = mul(a, cc);
        const F l = sub(n, ac);
        const F gg = sub(m, o);
        const F kk = mul(gg, si);
        const F ll = mul(l, l);
        const F k2 = mul(kk, kk);
        const F lk = add(ll, k2);
        const F nn = torv::ee::rsqrt(kOne, lk);
        const F pp = mul(l, nn);
        const F kn = mul(kk, nn);
        const F h1 = mul(pp, neg(cc));
        const F h2 = mul(kn, si);
        const F h3 = add(h1, h2);
        const F h = lim(h3, kMinusOne, kOne);
        const F ah = p_asin(h);
        lean = absval(sub(kQuarterTurn, ah));
    }
    const V3 u = scaled(d, inv);
    const V3 ub = p_cross(u, t.bend);
    const V3 ax = p_normalized(ub);
    const Quat qa = p_axis_angle(ax, kQuarterTurn);
    const V3 side = p_rotate(qa, u);
    const Quat r0 = p_align({kZero, kOne, kZero}, {kNegZero, kNegZero, kMinusOne}, u, side);
    const Quat ql = p_axis_angle(ax, lean);
    lo.rot = qmul(ql, r0);
    lo.pos = b;
    const V3 mr = p_rotate(lo.rot, lo.rest);
    const V3 mp = plus(mr, lo.pos);
    const V3 mb_ = minus(mp, b);
    const V3 mn = p_normalized(mb_);
    const V3 mc = p_cross(mn, u);
    const V3 ax2 = p_normalized(mc);
    // One bend about one axis is applied twice, first from lower to middle and then from middle to
    // scapula, which is the equal-angle pose that the quadratic assumes.
    const F bend = sub(kHalfTurn, inner);
    const Quat q2 = p_axis_angle(ax2, bend);
    mi.rot = qmul(q2, lo.rot);
    mi.pos = mp;
    const V3 sr = p_rotate(mi.rot, mi.rest);
    sc.pos = plus(sr, mi.pos);
    const Quat q3 = p_axis_angle(ax2, bend);
    sc.rot = qmul(q3, mi.rot);
    // The twists below turn a bone about its own direction, so the bone ends do not move and the
    // positions set above stay valid.
    if (c.no_spine_twist == 0) {
        const F ta = sub(c.chest_twist, c.hip_twist);
        const F tb = add(pe.length, lo.length);
        // The twist grows along the spine from hip to chest. With hip 0, chest 0.22 and lengths
        // 0.1 and 0.12, tt is 1 and both lower and middle get 0.1. One counts up from the hip and
        // the other down from the chest, so their rounding can differ.
        const F tt = div(ta, tb);
        const Quat t1 = p_axis_angle(p_dir(pe), c.hip_twist);
        pe.rot = qmul(t1, pe.rot);
        const F a2 = mul(tt, pe.length);
        const F a3 = add(c.hip_twist, a2);
        const Quat t2 = p_axis_angle(p_dir(lo), a3);
        lo.rot = qmul(t2, lo.rot);
        const F a4 = mul(tt, lo.length);
        const F a5 = sub(c.chest_twist, a4);
        const Quat t3 = p_axis_angle(p_dir(mi), a5);
        mi.rot = qmul(t3, mi.rot);
        const Quat t4 = p_axis_angle(p_dir(sc), c.chest_twist);
        sc.rot = qmul(t4, sc.rot);
        if (look) {
            const V3 lv = minus(*look, sc.pos);
            const F xx = mul(lv.x, lv.x);
            const F x0 = add(xx, kZero);
            const F zz = mul(lv.z, lv.z);
            const F ol = add(x0, zz);
            // A look point almost straight above or below the chest has no usable heading, so the
            // gaze twist is skipped before the reciprocal root is taken.
            if (lt(F{0x38D1B717u}, ol)) {
                const V3 fz = p_rotate(sc.rot, {kZero, kZero, kOne});
                const F rs = torv::ee::rsqrt(kOne, ol);
                const V3 hz = scaled({lv.x, kZero, lv.z}, rs);
                const V3 kd = p_dir(sc);
                const F sa = p_signed_angle_about(fz, hz, kd);
                F tq = mul(sa, kQuarterF);
                // As the chest direction tips towards horizontal, the twist fades out: a kd.y of
                // 0.1 leaves half of it, and zero or less leaves none.
                if (lt(kd.y, F{0x3E4CCCCCu})) {
                    const F k5 = mul(kd.y, kFive);
                    const F kl = lim(k5, kZero, kOne);
                    tq = mul(tq, kl);
                }
                const F tl = lim(tq, F{0xBEB2B8C1u}, F{0x3EB2B8C1u});
                const F tw = mul(tl, c.look_twist);
                const Quat t5 = p_axis_angle(p_dir(sc), tw);
                sc.rot = qmul(t5, sc.rot);
                // The middle spine follows with half of the chest's gaze twist, so the turn does
                // not fall on a single joint.
                const F th = mul(tw, kHalf);
                const Quat t6 = p_axis_angle(p_dir(mi), th);
                mi.rot = qmul(t6, mi.rot);
            }
        }
    }
    // The scapula has gone through several quaternion products, and the neck and arms are built on
    // it, so its length is brought back to 1.
    const Quat q = sc.rot;
    const F x2 = mul(q.x, q.x);
    const F y2 = mul(q.y, q.y);
    const F n1 = add(x2, y2);
    const F z2 = mul(q.z, q.z);
    const F n2 = add(n1, z2);
    const F w2 = mul(q.w, q.w);
    const F n3 = add(n2, w2);
    const F nq = torv::ee::rsqrt(kOne, n3);
    sc.rot = {mul(q.x, nq), mul(q.y, nq), mul(q.z, nq), mul(q.w, nq)};
}

// A zero vector is returned unchanged, which avoids a reciprocal root of zero.
inline V3 p_unit_if(V3 v) {
    const F vv = p_dot(v, v);
    if (lt(kZero, vv)) {
        const F r = torv::ee::rsqrt(kOne, vv);
        return scaled(v, r);
    }
    return v;
}

// Hangs the collarbones on the scapula, chooses an elbow direction for either arm and solves the
// arm with the hand as part of the forearm. It then shapes the wrists while holding the hand tips,
// solving the arm again after each change. Last, it spreads the remaining hand twist over forearm
// and upper arm. It relies on the finished scapula and on the values p_make_target stored in the
// controls.
inline void p_solve_arms(Controls& c, Skeleton& sk, const Target& t) {
    auto& k = sk.values;
    const Bone& sc = k[bone::scapula];
    const Mat3 sm = p_mat3(sc.rot);
    Bone& cl = k[bone::left_clavicle];
    Bone& cr = k[bone::right_clavicle];
    cl.pos = plus(p_xform(sm, sc.left_joint), sc.pos);
    cr.pos = plus(p_xform(sm, sc.right_joint), sc.pos);
    const Quat yl = p_about_y_z(neg(c.shoulder_raise[0]), c.clavicle_turn[0]);
    cl.rot = qmul(sc.rot, yl);
    // For an arm that is not crossed, the collarbone also turns with the grip axis as seen from
    // the chest. A negative x component is limited to zero and adds no turn.
    if (c.crossed[0] == 0) {
        const V3 g = p_rotate(p_inv(sc.rot), t.left_grip);
        const F gx = lim(g.x, kZero, kOne);
        const F a = mul(gx, kTenthTurn);
        cl.rot = p_post_z(cl.rot, a);
    }
    const V3 shl = p_end(cl);
    const Quat yr = p_about_y_z(c.shoulder_raise[1], neg(c.clavicle_turn[1]));
    cr.rot = qmul(sc.rot, yr);
    if (c.crossed[1] == 0) {
        const V3 g = p_rotate(p_inv(sc.rot), t.right_grip);
        const F gx = lim(g.x, kZero, kOne);
        const F a = mul(gx, F{0xBEA0D97Au});
        cr.rot = p_post_z(cr.rot, a);
    }
    const V3 shr = p_end(cr);
    const std::size_t clav[2] = {bone::left_clavicle, bone::right_clavicle};
    const std::size_t upp[2] = {bone::left_upper_arm, bone::right_upper_arm};
    const std::size_t fore[2] = {bone::left_forearm, bone::right_forearm};
    const std::size_t hand[2] = {bone::left_hand, bone::right_hand};
    const V3 sx[2] = {{kOne, kZero, kZero}, {kMinusOne, kNegZero, kNegZero}};
    const V3 sh[2] = {shl, shr};
    const V3 ht[2] = {t.left_hand, t.right_hand};
    const V3 gr[2] = {t.left_grip, t.right_grip};
    const V3 ut[2] = {t.left_up, t.right_up};
    V3 pole[2];
    const V3 up = p_rotate(t.rot, {kZero, kOne, kZero});
    const V3 down{kNegZero, kMinusOne, kNegZero};
    for (int s = 0; s < 2; ++s) {
        const F ab = p_angle_between(up, gr[s]);
        const F ga = sub(kQuarterTurn, ab);
        // The elbow direction is worked out in the collarbone's frame, where sideways is the x
        // axis, and is taken back to world space by the transposed matrix at the end of the loop.
        const Mat3 mc = p_mat3(p_inv(k[clav[s]].rot));
        const V3 hv = minus(ht[s], sh[s]);
        const V3 hm = p_xform(mc, hv);
        const V3 dn = p_normalized(hm);
        V3 v;
        if (lt(kZero, dn.z)) v = {kZero, neg(dn.z), dn.y};
        else v = {neg(dn.z), kZero, dn.y};
        v = p_unit_if(v);
        // The elbow lift counts in full when the hand direction has z of 0.5 or more, by half at
        // 0, and not at all at -0.5 or less.
        const F z5 = add(dn.z, kHalf);
        const F zl = lim(z5, kZero, kOne);
        F e = mul(c.elbow_lift[s], zl);
        // A grip axis tilted towards up sets a lower bound for the lift, kThreeQ times the tilt as
        // a share of a quarter turn. The larger of the two values is used.
        if (lt(kZero, ga)) {
            const F g3 = mul(ga, kThreeQ);
            const F gq = div(g3, kQuarterTurn);
            const F mx = p_max(e, gq);
            e = lim(mx, kZero, kOne);
        }
        v = p_turned_towards(v, sx[s], nullptr, e);
        const F dx = p_dot(dn, sx[s]);
        v = p_turned_towards(v, down, &sx[s], dx);
        const F vd = p_dot(v, dn);
        if (lt(F{0x3F7D70A3u}, absval(vd))) v = dn;
        v = p_unit_if(v);
        pole[s] = p_xform(p_transposed(mc), v);
    }
    const F minb = mb();
    for (int s = 0; s < 2; ++s) {
        // The hand first counts as a straight extension of the forearm: 0.25 and 0.08 make a lower
        // bone of 0.33 whose end should reach the target.
        const F l2 = add(k[fore[s]].length, k[hand[s]].length);
        p_two_bones(k[upp[s]], k[fore[s]], pole[s], sh[s], ht[s], sx[s], down, k[upp[s]].length, l2, kZero, minb);
    }
    for (int s = 0; s < 2; ++s) {
        k[hand[s]].pos = p_end(k[fore[s]]);
        k[hand[s]].rot = k[fore[s]].rot;
    }
    // Simple wrists just turn hand and forearm about their own directions. Both angles are
    // measured before either arm changes, and the function returns, so alignment, wrist bend and
    // hand roll are left out.
    if (c.simple_wrists != 0) {
        F hh[2];
        for (int s = 0; s < 2; ++s) {
            const V3 z = p_neg(axis_of(k[hand[s]].rot, 2));
            hh[s] = p_signed_angle_about(z, gr[s], p_dir(k[hand[s]]));
        }
        for (int s = 0; s < 2; ++s) {
            const F a = mul(hh[s], F{0x3F4CCCCCu});
            const Quat q = p_axis_angle(p_dir(k[hand[s]]), a);
            k[hand[s]].rot = qmul(q, k[hand[s]].rot);
        }
        for (int s = 0; s < 2; ++s) {
            const F a = mul(hh[s], F{0x3E4CCCCCu});
            const Quat q = p_axis_angle(p_dir(k[fore[s]]), a);
            k[fore[s]].rot = qmul(q, k[fore[s]].rot);
        }
        return;
    }
    // A wrist value of 0.5 is neutral; 0 and 1 give an eighth of a turn either way. The right side
    // subtracts the other way round, which mirrors the bend.
    const F wl1 = sub(c.wrist_bend[0], kHalf);
    const F wl = mul(wl1, kQuarterTurn);
    const F wr1 = sub(kHalf, c.wrist_bend[1]);
    const F wr = mul(wr1, kQuarterTurn);
    const F wv[2] = {wl, wr};
    // Solves the arm again with the wrist as its target and the forearm alone as the lower bone,
    // then puts the hand back on the forearm's end. The hand keeps its rotation, so if the wrist
    // place was out of reach the tip shifts with it.
    auto again = [&](int s) {
        p_two_bones(k[upp[s]], k[fore[s]], pole[s], sh[s], k[hand[s]].pos, sx[s], down, k[upp[s]].length,
                    k[fore[s]].length, F{0x3CA3D70Au}, minb);
        k[hand[s]].pos = p_end(k[fore[s]]);
    };
    for (int s = 0; s < 2; ++s) {
        const F bl = c.hand_align[s];
        if (!gt(bl, kZero)) continue;
        // The tip is noted before the hand turns. Moving the hand's start by the difference
        // afterwards returns the tip to the same point, and the arm then follows the new wrist
        // position.
        const V3 tip = p_end(k[hand[s]]);
        const Quat f = k[fore[s]].rot;
        const V3 zf = p_neg(axis_of(f, 2));
        Quat a;
        // A zero up vector gives no second direction to align with, so the turn is built from the
        // grip axis alone.
        if (eq(ut[s].x, kZero) && eq(ut[s].y, kZero) && eq(ut[s].z, kZero)) a = p_between(zf, gr[s]);
        else a = p_align(zf, axis_of(f, 1), gr[s], ut[s]);
        const Quat af = qmul(a, f);
        const Quat sq = p_slerp(f, af, bl);
        const V3 sz = p_neg(axis_of(sq, 2));
        const Quat q = p_axis_angle(sz, neg(wv[s]));
        k[hand[s]].rot = qmul(q, sq);
        const V3 te = minus(tip, p_end(k[hand[s]]));
        k[hand[s]].pos = plus(k[hand[s]].pos, te);
        again(s);
    }
    // Unless the grips are fixed, the hand is first laid along the forearm and then bent by the
    // wrist angle. This replaces the hand's direction but not its tip, and has to follow the
    // alignment pass because it starts from that pass's forearm.
    if (c.hands_fixed != 1) {
        for (int s = 0; s < 2; ++s) {
            const V3 tip = p_end(k[hand[s]]);
            const Quat q1 = p_between(p_dir(k[hand[s]]), p_dir(k[fore[s]]));
            k[hand[s]].rot = qmul(q1, k[hand[s]].rot);
            const Quat q2 = p_axis_angle(axis_of(k[hand[s]].rot, 2), wv[s]);
            k[hand[s]].rot = qmul(q2, k[hand[s]].rot);
            const V3 te = minus(tip, p_end(k[hand[s]]));
            k[hand[s]].pos = plus(te, k[hand[s]].pos);
            again(s);
        }
    }
    // A roll of zero is skipped rather than multiplied through, so the hand's pattern stays
    // untouched.
    if (!eq(c.hand_roll[0], kZero)) {
        const Quat q = p_axis_angle(p_dir(k[bone::left_hand]), c.hand_roll[0]);
        k[bone::left_hand].rot = qmul(q, k[bone::left_hand].rot);
    }
    if (!eq(c.hand_roll[1], kZero)) {
        const Quat q = p_axis_angle(p_dir(k[bone::right_hand]), neg(c.hand_roll[1]));
        k[bone::right_hand].rot = qmul(q, k[bone::right_hand].rot);
    }
    const F kf[2] = {F{0x3F333333u}, F{0x3F2A7EF9u}};
    const F ku[2] = {F{0x3E800000u}, F{0x3EAA7EF9u}};
    for (int s = 0; s < 2; ++s) {
        const V3 a = p_dir(k[fore[s]]);
        const V3 b = p_dir(k[upp[s]]);
        // Measures how far the hand is turned against the forearm about the forearm's direction;
        // fixed shares of it go to forearm and upper arm. The bone directions do not change, so
        // elbow and wrist stay in place.
        F tt = p_signed_angle_about(axis_of(k[fore[s]].rot, 1), axis_of(k[hand[s]].rot, 1), a);
        // A crossed arm takes a large twist the other way round, by shifting it with kFull. The
        // sign tested is opposite for the two arms because they mirror each other.
        if (s == 0 && c.crossed[0] != 0 && gt(tt, kQuarterTurn)) tt = sub(tt, kFull);
        if (s == 1 && c.crossed[1] != 0 && lt(tt, neg(kQuarterTurn))) tt = add(tt, kFull);
        const F af = mul(tt, kf[s]);
        const Quat q1 = p_axis_angle(a, af);
        k[fore[s]].rot = qmul(q1, k[fore[s]].rot);
        const F au = mul(tt, ku[s]);
        const Quat q2 = p_axis_angle(b, au);
        k[upp[s]].rot = qmul(q2, k[upp[s]].rot);
    }
}

// Computes one world coordinate of a hip joint as a running multiply-add, ending with the pelvis
// position times one. This can round differently from a transform followed by an addition.
inline F p_leg_point(const Mat3& m, V3 o, F pi, int i) {
    const V3 cx = m.x, cy = m.y, cz = m.z;
    const F ax = i == 0 ? cx.x : i == 1 ? cx.y : cx.z;
    const F ay = i == 0 ? cy.x : i == 1 ? cy.y : cy.z;
    const F az = i == 0 ? cz.x : i == 1 ? cz.y : cz.z;
    const F a = mul(ax, o.x);
    const F b = madd(a, ay, o.y);
    const F c = madd(b, az, o.z);
    return madd(c, pi, kOne);
}

inline void p_solve_legs(const Controls& c, Skeleton& sk, const Target& t) {
    auto& k = sk.values;
    const Bone& pe = k[bone::pelvis];
    const Mat3 m = p_mat3(pe.rot);
    const Mat3 mt = p_transposed(m);
    // These hips are the roots for the leg solve, while hl and hr below, computed by transform and
    // addition, serve to find the leg directions. The two may differ in their last bits, so
    // neither can stand in for the other.
    const V3 hipl{p_leg_point(m, pe.left_joint, pe.pos.x, 0), p_leg_point(m, pe.left_joint, pe.pos.y, 1),
                  p_leg_point(m, pe.left_joint, pe.pos.z, 2)};
    const V3 hipr{p_leg_point(m, pe.right_joint, pe.pos.x, 0), p_leg_point(m, pe.right_joint, pe.pos.y, 1),
                  p_leg_point(m, pe.right_joint, pe.pos.z, 2)};
    const V3 hl = plus(p_xform(m, pe.left_joint), pe.pos);
    const V3 dl = p_normalized(p_xform(mt, minus(t.left_foot, hl)));
    const V3 hr = plus(p_xform(m, pe.right_joint), pe.pos);
    const V3 dr = p_normalized(p_xform(mt, minus(t.right_foot, hr)));
    const V3 down{kNegZero, kMinusOne, kNegZero};
    const V3 fwd{kZero, kZero, kOne};
    // A knee spread of 1 turns the knee direction by a quarter turn about the leg and 0 leaves it
    // alone. The right side uses the negative factor, so the knees move apart symmetrically.
    const F al1 = mul(c.knee_spread[0], kHalf);
    const F al = mul(al1, kHalfTurn);
    const Quat bl = qmul(p_between(down, dl), p_about_y(al));
    const V3 pl = p_xform(m, axis_of(bl, 2));
    const F ar1 = mul(c.knee_spread[1], F{0xBF000000u});
    const F ar = mul(ar1, kHalfTurn);
    const Quat br = qmul(p_between(down, dr), p_about_y(ar));
    const V3 pr = p_xform(m, axis_of(br, 2));
    const F minb = mb();
    p_two_bones(k[bone::left_thigh], k[bone::left_shank], pl, hipl, t.left_foot, down, fwd, k[bone::left_thigh].length,
                k[bone::left_shank].length, kZero, minb);
    p_two_bones(k[bone::right_thigh], k[bone::right_shank], pr, hipr, t.right_foot, down, fwd,
                k[bone::right_thigh].length, k[bone::right_shank].length, kZero, minb);
    const V3 x = m.x;
    F tw[2];
    for (int s = 0; s < 2; ++s) {
        const V3 z = axis_of(k[s == 0 ? bone::left_shank : bone::right_shank].rot, 2);
        // Compares the shank's forward axis with the pelvis's x axis, negated for the right leg,
        // so in both cases a positive value means turned outwards.
        F kk = p_dot(z, s == 0 ? x : p_neg(x));
        kk = clamp1(kk);
        const F as = p_asin(kk);
        // Subtracting twice from a quarter turn gives the arc sine back in exact arithmetic, but
        // each step rounds, so both are kept.
        const F a1 = sub(kQuarterTurn, as);
        const F a = sub(kQuarterTurn, a1);
        tw[s] = lim(a, kZero, kSeventyTwo);
    }
    for (int s = 0; s < 2; ++s) {
        Bone& sh = k[s == 0 ? bone::left_shank : bone::right_shank];
        Bone& ft = k[s == 0 ? bone::left_foot : bone::right_foot];
        // With a shank_twist of 1, half of the measured angle goes to the shank.
        const F h = mul(c.shank_twist[s], kHalf);
        const F w = mul(tw[s], h);
        const Quat q = p_axis_angle(p_dir(sh), s == 0 ? w : neg(w));
        sh.rot = qmul(q, sh.rot);
        const V3 fr = p_rotate(sh.rot, sh.rest);
        ft.pos = plus(fr, sh.pos);
        // sh.rot already contains q, so the foot is turned by it twice: with shank_twist 1 the
        // shank gets half the angle and the foot all of it.
        ft.rot = qmul(q, sh.rot);
    }
    for (int s = 0; s < 2; ++s) {
        Bone& ft = k[s == 0 ? bone::left_foot : bone::right_foot];
        // A foot roll of 0.5 is neutral, and the limits are mirrored between the feet.
        const F r1 = sub(c.foot_roll[s], kHalf);
        const F r = mul(r1, s == 0 ? kSeventyTwo : kMinusSeventyTwo);
        const Quat q = p_axis_angle(p_dir(ft), r);
        ft.rot = qmul(q, ft.rot);
        if (s == 0) {
            const Quat q2 = p_axis_angle(axis_of(ft.rot, 0), c.foot_pitch[0]);
            ft.rot = qmul(q2, ft.rot);
        } else {
            // Negating both axis and angle describes the same turn as on the left, but the signs
            // in the arithmetic differ, so the two branches are kept apart.
            const Quat q2 = p_axis_angle(p_neg(axis_of(ft.rot, 0)), neg(c.foot_pitch[1]));
            ft.rot = qmul(q2, ft.rot);
        }
    }
}

inline void p_set_head_pitch(Controls& c, F a) {
    const F p = p_wrap(a, F{0xC0490FDAu});
    c.head_pitch = lim(p, F{0xBFB4F4AAu}, kHeadLim);
}

// Stores a wrapped yaw that lies inside the limit l * kHeadLim. Outside it, the yaw is set to the
// nearer limit if has is true, and otherwise keeps its earlier value.
inline void p_set_head_yaw(Controls& c, F a, bool has, F l) {
    const F r = p_wrap(a, F{0xC0490FDAu});
    const F lm = mul(l, kHeadLim);
    if (lt(r, lm) && lt(neg(lm), r)) c.head_yaw = r;
    else if (lt(r, lm) && le(r, neg(lm))) {
        if (has) c.head_yaw = neg(lm);
    } else if (ge(r, lm)) {
        if (has) c.head_yaw = lm;
    }
}

// Rolls the head so that its up axis leans towards u as seen along d. It reads the yaw and pitch
// from the controls, so these must be set before the call.
inline void p_roll_head(Controls& c, V3 u, V3 d, F gain, F offset) {
    const F ud = p_dot(u, d);
    // The factor fades the roll when d points against u: at ud = 0 the sum exceeds 1 and e is 1,
    // while at ud = -1 the sum is negative and e is 0.
    const F e1 = mul(ud, F{0x411FFFFDu});
    const F e2 = add(e1, F{0x4117FFFDu});
    const F e = lim(e2, kZero, kOne);
    const Quat ay = p_about_y(c.head_yaw);
    const Quat tx = p_turned_x(ay, neg(c.head_pitch));
    const V3 h = axis_of(tx, 1);
    const V3 w = p_without(u, d);
    const F dd = p_dot(w, w);
    F g = kZero;
    // If u lies along d there is no up direction left to follow, g stays zero and the roll is just
    // the offset.
    if (!eq(dd, kZero)) {
        const F rs = torv::ee::rsqrt(kOne, dd);
        const V3 wn = scaled(w, rs);
        const F a = p_signed_angle(h, wn, d);
        // Near half a turn the limited roll is ramped down to zero on either side. Without that it
        // would jump from one limit to the other where the signed angle changes sign.
        if (lt(a, F{0xC016CBE3u})) {
            const F g1 = mul(a, F{0x4007CFEEu});
            const F g2 = add(g1, F{0x40BFFFFFu});
            const F g3 = lim(g2, kZero, kOne);
            g = mul(g3, F{0xBEF14637u});
        } else if (gt(a, F{0x4016CBE3u})) {
            const F g1 = mul(a, F{0xC007CFEEu});
            const F g2 = add(g1, F{0x40BFFFFFu});
            const F g3 = lim(g2, kZero, kOne);
            g = mul(g3, F{0x3EF14637u});
        } else {
            g = lim(a, F{0xBEF14637u}, F{0x3EF14637u});
        }
    }
    const F eg = mul(e, gain);
    const F ge_ = mul(g, eg);
    c.head_roll = add(ge_, offset);
}

// Bends the neck, turns the head towards the look point within its limits, and composes roll, yaw
// and pitch into the cranium's rotation. The first placement with an unbent neck is needed to
// measure the nod, and the cranium is placed again once the neck has bent.
inline void p_solve_head(Controls& c, Skeleton& sk, const V3* look) {
    auto& k = sk.values;
    const Bone& sc = k[bone::scapula];
    Bone& ne = k[bone::neck];
    Bone& cr = k[bone::cranium];
    ne.pos = plus(p_rotate(sc.rot, sc.rest), sc.pos);
    ne.rot = sc.rot;
    cr.pos = plus(p_rotate(ne.rot, ne.rest), ne.pos);
    if (look) {
        const V3 m = minus(*look, cr.pos);
        const F n = p_dot(m, m);
        if (!eq(n, kZero)) {
            const F rs = torv::ee::rsqrt(kOne, n);
            const V3 o = scaled(m, rs);
            const F d = p_dot(p_dir(ne), o);
            const F d1 = mul(d, kHalf);
            const F d2 = add(d1, kHalf);
            // A look direction at right angles to the neck gives a nod of 0.5, one along the neck
            // gives 1. A look point exactly at the cranium keeps the nod already in the controls.
            c.head_nod = lim(d2, kZero, kOne);
        }
    }
    const F n1 = sub(c.head_nod, kHalf);
    const F n2 = mul(n1, kQuarterF);
    // The middle value 0.5 leaves the neck straight, and the ends 0 and 1 bend it by 22.5 degrees:
    // 0.5 * 0.25 * 180.
    const F n3 = mul(n2, kHalfTurn);
    const Quat qn = p_axis_angle(p_neg(axis_of(sc.rot, 0)), n3);
    ne.rot = qmul(qn, ne.rot);
    cr.pos = plus(p_rotate(ne.rot, ne.rest), ne.pos);
    const Quat cj = p_inv(ne.rot);
    if (look) {
        // Measured again from the moved cranium, then turned into the neck's frame, where +z is
        // straight ahead.
        const V3 b = minus(*look, cr.pos);
        const F cc = p_dot(b, b);
        if (!eq(cc, kZero)) {
            const V3 rb = p_rotate(cj, b);
            const F rs = torv::ee::rsqrt(kOne, cc);
            V3 e = scaled(rb, rs);
            const F l = c.yaw_reach;
            const F cl = torv::ee::cos(kHeadLim);
            // A direction further from straight ahead than kHeadLim is turned back by the excess,
            // about the axis perpendicular to it and +z, so it ends on the edge of the allowed
            // cone.
            if (lt(e.z, cl)) {
                const V3 kk = p_cross(e, {kZero, kZero, kOne});
                const F k2 = p_dot(kk, kk);
                // Directly behind there is no such axis. The replacement has x and z of zero, so
                // the branch below sets the yaw to zero.
                if (eq(k2, kZero)) {
                    e = {kZero, torv::ee::sin(kHeadLim), kZero};
                } else {
                    const F r2 = torv::ee::rsqrt(kOne, k2);
                    const V3 ax = scaled(kk, r2);
                    const F ez = clamp1(e.z);
                    const F as = p_asin(ez);
                    const F x1 = sub(kQuarterTurn, as);
                    const F x = sub(x1, kHeadLim);
                    e = p_rotate(p_axis_angle(ax, x), e);
                }
            }
            const F xx = mul(e.x, e.x);
            const F zz = mul(e.z, e.z);
            const F s = add(xx, zz);
            if (eq(s, kZero)) p_set_head_yaw(c, kZero, false, kOne);
            else p_set_head_yaw(c, p_atan2(e.x, e.z), true, l);
            const F ey = clamp1(e.y);
            p_set_head_pitch(c, p_asin(ey));
            p_roll_head(c, p_rotate(cj, c.head_up), e, c.roll_gain, c.roll_offset);
        }
    } else {
        // Without a look point the yaw and pitch in the controls stand, and just the roll is
        // found, from a forward axis that includes the tilt.
        const Quat px = p_post_x(ne.rot, neg(c.head_tilt));
        const V3 z = axis_of(px, 2);
        p_roll_head(c, p_xform(p_mat3(cj), c.head_up), z, c.roll_gain, c.roll_offset);
    }
    // The tilt is taken off after the roll was found, and the result passes through the same wrap
    // and limit again.
    p_set_head_pitch(c, sub(c.head_pitch, c.head_tilt));
    const Quat az = p_about_z(c.head_roll);
    const Quat ty = p_turned_y(az, c.head_yaw);
    const Quat txq = p_turned_x(ty, neg(c.head_pitch));
    cr.rot = qmul(ne.rot, txq);
    // The neck takes on yaw after the cranium's rotation is final. It turns about its own
    // direction, so neither the cranium's place nor its rotation changes.
    if (c.no_neck_yaw == 0) {
        const F wy = p_wrap(c.head_yaw, F{0xBFC90FDAu});
        const Quat q = p_axis_angle(p_dir(ne), wy);
        ne.rot = qmul(q, ne.rot);
    }
}

// The solve's entry point. The spine must come first because arms and head read the scapula and
// the legs read the pelvis. A part that is switched off keeps the bones it had in sk, and later
// parts build on those.
inline void p_solve(Controls& c, Skeleton& sk, const Places& p, const race::posture::Gaze* gaze) {
    V3 g{kZero, kZero, kZero};
    if (gaze) {
        g = gaze->point;
        // Kind 1 turns the point half round the vertical axis, so {1, 2, 3} becomes {-1, 2, -3}.
        // Kinds 0 and 1 are then taken from the cockpit's frame to world space; other kinds are
        // used as world points unchanged.
        if (gaze->kind == 1) {
            g.x = neg(g.x);
            g.z = neg(g.z);
        }
        if (gaze->kind == 0 || gaze->kind == 1) {
            const V3 r = p_xform(p_mat3(p.rotation), g);
            g = plus(r, p.origin);
        }
    }
    Target t;
    p_make_target(c, sk, p, t);
    if (c.do_spine != 0) p_solve_spine(c, sk, t, gaze ? &g : nullptr);
    if (c.do_arms != 0) p_solve_arms(c, sk, t);
    if (c.do_legs != 0) p_solve_legs(c, sk, t);
    if (c.do_head != 0) p_solve_head(c, sk, gaze ? &g : nullptr);
}

} // namespace kelv::test::skeleton_plain

/*
 * Poses a skeleton in place from control values, foot targets and an optional gaze point.
 * build_skeleton lays out a rest figure from sizes, and solve then works through spine, arms, legs
 * and head as the flags allow. The order matters, because the legs hang from the pelvis and the
 * head sits on the scapula, so those bones must already be placed. Rest vectors and lengths come
 * from set_vec and stay fixed while positions and rotations are rewritten. The head step also
 * writes its angles back into the controls.
 */
#include "game/driver/skeleton_solve.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/driver/driver_limits.h"
#include "game/driver/solve_parts.h"

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

using ee::constants::kZero;
using namespace solver;
// The constants are given as float bit patterns, which fixes the exact value where a decimal might
// round to a neighbour.
constexpr F kNearRoot = 0x3727C5ACu;       // 0.00001
constexpr F kHeadLimit = 0x3FB4F4AAu;      // 1.4137166, 81 degrees
constexpr F kMinusHeadLimit = 0xBFB4F4AAu;
constexpr F kMinusHalfTurn = 0xC0490FDAu;
constexpr F kMinusQuarterTurn = 0xBFC90FDAu;
constexpr F kShoulderPart = 0x3CA3D70Au;   // 0.02
constexpr F kClaviclePart = 0x3EF5C28Fu;   // 0.48
constexpr F kRollSlope = 0x411FFFFDu;      // 9.999997
constexpr F kRollBase = 0x4117FFFDu;       // 9.499997
constexpr F kRollTurn = 0x4016CBE3u;       // 2.3561943
constexpr F kMinusRollTurn = 0xC016CBE3u;
constexpr F kRollFade = 0x4007CFEEu;       // 2.122066
constexpr F kMinusRollFade = 0xC007CFEEu;
constexpr F kRollFadeBase = 0x40BFFFFFu;   // 5.9999995
constexpr F kRollMax = 0x3EF14637u;        // 0.47123882
constexpr F kMinusRollMax = 0xBEF14637u;

V3 along_x(F v) { return {v, kZero, kZero}; }
V3 along_y(F v) { return {kZero, v, kZero}; }
V3 along_z(F v) { return {kZero, kZero, v}; }

// Component i of o carried by m and moved by p, with the console's multiply-adds.
F part(V3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

F leg_point(const Mat3& m, V3 o, F p, int i) {
    return mul_add(mul_add(mul_add(part(m.x, i) * o.x, part(m.y, i), o.y), part(m.z, i), o.z), p, kOne);
}

V3 leg_point(const Mat3& m, V3 o, V3 p) {
    return {leg_point(m, o, p.x, 0), leg_point(m, o, p.y, 1), leg_point(m, o, p.z, 2)};
}

// The shank's twist angle against the pelvis's side axis x, in [0, 72 degrees].
F shank_angle(const Bone& shank, V3 x) {
    // Apart from rounding, the nested subtractions leave asin(k). A k of 0.5 gives 30 degrees, and
    // a negative k gives 0.
    const F k = clamp_unit(dot(z_axis(shank.rot), x));
    return limited(kQuarterTurn - (kQuarterTurn - asin(k)), kZero, kSeventyTwo);
}

} // namespace

namespace solver {

// Sets the rest vector and lengths but neither position nor rotation. A bone of zero length gets
// an inverse of zero, which avoids the division.
void set_vec(Bone& b, V3 from, V3 to) {
    b.rest = to - from;
    b.length = ee::sqrt(dot(b.rest, b.rest));
    b.inv_length = b.length == kZero ? kZero : ee::div(kOne, b.length);
}

// Places a two-bone chain so that its end reaches for the target, bending toward pole. Lengths are
// passed in, but the knee is placed with upper.rest, so l1 has to agree with that vector.
Quat two_bones(Bone& upper, Bone& lower, V3 pole, V3 root, V3 target, V3 rest_dir, V3 rest_side, F l1, F l2,
               F soft, F min_bend) {
    V3 d = target - root;
    F dist = ee::sqrt(dot(d, d));
    // dist and w become divisors below, so a target on top of the root is treated as slightly away
    // from it.
    if (dist < kNearRoot) dist = kNearRoot;
    const F s = l1 + l2;
    const F m = l1 - l2;
    F w;
    // w is the reach that the triangle is solved for. Too far leaves the chain straight, and too
    // near folds it to the difference of the lengths. Within soft of full length the reach grows
    // at half speed: for s = 1 and soft = 0.1, a distance of 1 gives 0.95, and 1.1 gives exactly
    // 1. The legs pass soft as zero.
    if ((s + soft) <= dist) {
        w = dist;
    } else if (dist < magnitude(m)) {
        w = magnitude(m);
        d = (d * w) * ee::div(kOne, dist);
    } else if (dist <= (s - soft)) {
        w = dist;
    } else {
        w = (s - soft) + (((dist - s) + soft) * kHalf);
        d = (d * w) * ee::div(kOne, dist);
    }
    const F w2 = w * w, a2 = l1 * l1, b2 = l2 * l2;
    // Law of cosines, with a quarter turn minus asin serving as acos. Lengths 3 and 4 with reach 5
    // give a root cosine of 0.6 and a right angle at the knee. The clamp keeps unreachable
    // distances inside asin's range.
    const F c1 = clamp_unit(ee::div((w2 + a2) - b2, twice(w) * l1));
    const F root_angle = kQuarterTurn - asin(c1);
    const F c2 = clamp_unit(ee::div((a2 + b2) - w2, twice(l1) * l2));
    const F inner = kQuarterTurn - asin(c2);
    const V3 u = d * ee::div(kOne, w);
    // The axis is normal to the plane of target and pole, so the pole must not lie along the
    // target line. A quarter turn of u about it points to the pole's side, which is where the knee
    // goes.
    const V3 axis = normalized(cross(u, pole));
    const V3 side = rotate(axis_angle(axis, kQuarterTurn), u);
    const Quat base = align(rest_dir, rest_side, u, side);
    upper.rot = mul(axis_angle(axis, root_angle), base);
    upper.pos = root;
    const V3 knee = rotate(upper.rot, upper.rest) + upper.pos;
    const V3 axis2 = normalized(cross(knee - root, u));
    lower.pos = knee;
    // inner is 180 degrees for a straight chain, so the lower bone turns by what is missing from
    // that. Raising it to min_bend stops a tighter fold, even if the end then misses the target.
    const F b = inner < min_bend ? min_bend : inner;
    lower.rot = mul(axis_angle(axis2, kHalfTurn - b), upper.rot);
    return lower.rot;
}

void solve_legs(const Controls& controls, Skeleton& skeleton, const Target& target) {
    auto& bones = skeleton.values;
    const Bone& pelvis = bones[bone::pelvis];
    const Mat3 m = matrix(pelvis.rot);
    const Mat3 mt = transposed(m);
    const V3 hip_l = leg_point(m, pelvis.left_joint, pelvis.pos);
    const V3 hip_r = leg_point(m, pelvis.right_joint, pelvis.pos);
    // The transpose undoes the pelvis rotation, so these directions are in the pelvis's own frame,
    // where down and forward are fixed axes.
    const V3 dir_l = normalized(transform(mt, target.left_foot - (transform(m, pelvis.left_joint) + pelvis.pos)));
    const V3 dir_r = normalized(transform(mt, target.right_foot - (transform(m, pelvis.right_joint) + pelvis.pos)));
    const V3 down{kMinusZero, kMinusOne, kMinusZero};
    const V3 forward{kZero, kZero, kOne};
    // A spread of 1 swings the knee direction by 90 degrees. The right side uses -0.5 as its
    // factor, so equal controls give mirrored knees.
    const F a_l = (controls.knee_spread[0] * kHalf) * kHalfTurn;
    // The spread turns about the vertical first, then the leg is swung from down to the foot
    // direction. The resulting z axis is where the knee should point.
    const V3 pole_l = transform(m, z_axis(mul(between(down, dir_l), about_y(a_l))));
    const F a_r = (controls.knee_spread[1] * F{0xBF000000u}) * kHalfTurn;
    const V3 pole_r = transform(m, z_axis(mul(between(down, dir_r), about_y(a_r))));
    const F min_bend = least_bend();
    two_bones(bones[bone::left_thigh], bones[bone::left_shank], pole_l, hip_l, target.left_foot, down, forward,
              bones[bone::left_thigh].length, bones[bone::left_shank].length, kZero, min_bend);
    two_bones(bones[bone::right_thigh], bones[bone::right_shank], pole_r, hip_r, target.right_foot, down, forward,
              bones[bone::right_thigh].length, bones[bone::right_shank].length, kZero, min_bend);

    const V3 side_x = m.x;
    // Both angles are taken before the loop turns the shanks, so they measure the untwisted pose.
    const F twist_l = shank_angle(bones[bone::left_shank], side_x);
    const F twist_r = shank_angle(bones[bone::right_shank], negated(side_x));
    for (int s = 0; s < 2; ++s) {
        Bone& shank = bones[s == 0 ? bone::left_shank : bone::right_shank];
        Bone& foot = bones[s == 0 ? bone::left_foot : bone::right_foot];
        const F w = (s == 0 ? twist_l : twist_r) * (controls.shank_twist[s] * kHalf);
        const Quat q = axis_angle(bone_direction(shank), s == 0 ? w : -w);
        shank.rot = mul(q, shank.rot);
        foot.pos = rotate(shank.rot, shank.rest) + shank.pos;
        // shank.rot already includes q, so the foot gets the turn twice. With shank_twist at 1 and
        // an angle of 40 degrees, the shank turns 20 and the foot 40.
        foot.rot = mul(q, shank.rot);
    }
    for (int s = 0; s < 2; ++s) {
        Bone& foot = bones[s == 0 ? bone::left_foot : bone::right_foot];
        // A roll of 0.5 is neutral, and 0 and 1 give 36 degrees either way, mirrored between the
        // feet. Pitch follows about the already rolled x axis. On the right, axis and angle are
        // both negated, which cancels, so both feet pitch the same way.
        const F r = (controls.foot_roll[s] - kHalf) * (s == 0 ? kSeventyTwo : kMinusSeventyTwo);
        foot.rot = mul(axis_angle(bone_direction(foot), r), foot.rot);
        if (s == 0)
            foot.rot = mul(axis_angle(x_axis(foot.rot), controls.foot_pitch[0]), foot.rot);
        else
            foot.rot = mul(axis_angle(negated(x_axis(foot.rot)), -controls.foot_pitch[1]), foot.rot);
    }
}

void set_head_pitch(Controls& controls, F a) {
    controls.head_pitch = limited(wrap(a, kMinusHalfTurn), kMinusHeadLimit, kHeadLimit);
}

// Inside the limit the yaw is taken as it is. Beyond it, has_yaw decides between stopping at the
// limit and keeping the previous yaw. With a reach of 0.5 the limit is 40.5 degrees, so 60 becomes
// 40.5.
void set_head_yaw(Controls& controls, F a, bool has_yaw, F reach) {
    const F r = wrap(a, kMinusHalfTurn);
    const F lim = reach * kHeadLimit;
    if (r < lim && -lim < r)
        controls.head_yaw = r;
    else if (r < lim && r <= -lim) {
        if (has_yaw) controls.head_yaw = -lim;
    } else if (r >= lim) {
        if (has_yaw) controls.head_yaw = lim;
    }
}

void roll_head(Controls& controls, V3 up, V3 dir, F gain, F offset) {
    // Fades the roll out as dir nears the opposite of up: the weight is about 1 at a dot of -0.85
    // and 0 at -0.95.
    const F e = limited((dot(up, dir) * kRollSlope) + kRollBase, kZero, kOne);
    // This is the head's own up axis after yaw and pitch, so both must be set before the roll is
    // worked out.
    const V3 h = y_axis(turned_x(about_y(controls.head_yaw), -controls.head_pitch));
    const V3 w = without(up, dir);
    const F dd = dot(w, w);
    F g = kZero;
    // With up along dir there is no sideways part to roll toward, so g stays zero and just the
    // offset remains.
    if (!(dd == kZero)) {
        const V3 wn = w * ee::rsqrt(kOne, dd);
        const F a = signed_angle(h, wn, dir);
        // Up to 135 degrees the roll follows the angle, capped at 27 degrees. Past that it fades,
        // reaching zero at about 162 degrees, so it doesn't jump from one side to the other near a
        // half turn.
        if (a < kMinusRollTurn)
            g = limited((a * kRollFade) + kRollFadeBase, kZero, kOne) * kMinusRollMax;
        else if (a > kRollTurn)
            g = limited((a * kMinusRollFade) + kRollFadeBase, kZero, kOne) * kRollMax;
        else
            g = limited(a, kMinusRollMax, kRollMax);
    }
    controls.head_roll = (g * (e * gain)) + offset;
}

void solve_head(Controls& controls, Skeleton& skeleton, const V3* look) {
    auto& bones = skeleton.values;
    const Bone& scapula = bones[bone::scapula];
    Bone& neck = bones[bone::neck];
    Bone& cranium = bones[bone::cranium];
    neck.pos = rotate(scapula.rot, scapula.rest) + scapula.pos;
    neck.rot = scapula.rot;
    // A first position with the neck unbent, needed to see how high the look point lies before the
    // nod is chosen.
    cranium.pos = rotate(neck.rot, neck.rest) + neck.pos;
    if (look) {
        const V3 m = *look - cranium.pos;
        const F n = dot(m, m);
        if (!(n == kZero)) {
            const V3 o = m * ee::rsqrt(kOne, n);
            // Looking along the neck gives 1, at right angles to it 0.5, and against it 0. Without
            // a look point the caller's nod stands.
            controls.head_nod = limited((dot(bone_direction(neck), o) * kHalf) + kHalf, kZero, kOne);
        }
    }
    // The range 0 to 1 becomes -22.5 to 22.5 degrees, with 0.5 as no nod.
    const F nod = ((controls.head_nod - kHalf) * ee::constants::kQuarter) * kHalfTurn;
    neck.rot = mul(axis_angle(negated(x_axis(scapula.rot)), nod), neck.rot);
    // The nod has moved the cranium, so its position is taken again before the look direction is
    // measured from it.
    cranium.pos = rotate(neck.rot, neck.rest) + neck.pos;
    const Quat cj = inverse(neck.rot);
    if (look) {
        const V3 b = *look - cranium.pos;
        const F c = dot(b, b);
        if (!(c == kZero)) {
            V3 e = rotate(cj, b) * ee::rsqrt(kOne, c);
            const F reach = controls.yaw_reach;
            // A direction over 81 degrees from straight ahead is turned back onto that cone: one
            // at 100 degrees turns by 19.
            if (e.z < ee::cos(kHeadLimit)) {
                const V3 k = cross(e, along_z(kOne));
                const F kk = dot(k, k);
                // Straight behind, no turning axis exists, so the head looks up at the limit
                // instead, with zero yaw from the branch below.
                if (kk == kZero) {
                    e = along_y(ee::sin(kHeadLimit));
                } else {
                    const V3 ax = k * ee::rsqrt(kOne, kk);
                    const F x = (kQuarterTurn - asin(clamp_unit(e.z))) - kHeadLimit;
                    e = rotate(axis_angle(ax, x), e);
                }
            }
            if (((e.x * e.x) + (e.z * e.z)) == kZero)
                set_head_yaw(controls, kZero, false, kOne);
            else
                set_head_yaw(controls, posture::atan2(e.x, e.z), true, reach);
            set_head_pitch(controls, asin(clamp_unit(e.y)));
            roll_head(controls, rotate(cj, controls.head_up), e, controls.roll_gain, controls.roll_offset);
        }
    } else {
        const V3 z = z_axis(post_x(neck.rot, -controls.head_tilt));
        roll_head(controls, transform(matrix(cj), controls.head_up), z, controls.roll_gain, controls.roll_offset);
    }
    set_head_pitch(controls, controls.head_pitch - controls.head_tilt);
    // The cranium is built from the neck before the neck takes its own yaw, so that yaw isn't
    // added to the head a second time.
    cranium.rot = mul(neck.rot, turned_x(turned_y(about_z(controls.head_roll), controls.head_yaw), -controls.head_pitch));
    if (controls.no_neck_yaw == 0)
        neck.rot = mul(axis_angle(bone_direction(neck), wrap(controls.head_yaw, kMinusQuarterTurn)), neck.rot);
}

} // namespace solver

// Lays the figure out with the pelvis at the origin, legs down, arms straight out along x, and
// feet and head along z. The points serve to derive rest vectors and joints; bone positions are
// left for the solve steps.
Skeleton build_skeleton(const SkeletonSizes& s) {
    using solver::set_vec;
    Skeleton sk;
    for (Bone& b : sk.values) {
        b = Bone{};
        // A w of one makes the starting rotation the identity.
        b.rot.w = kOne;
    }
    auto& bones = sk.values;
    const V3 o{};
    const V3 hl = o + along_x(s[0] * kHalf);
    const V3 hr = o + along_x((-s[0]) * kHalf);
    const V3 kl = hl + along_y(-s[1]);
    const V3 al = kl + along_y(-s[2]);
    set_vec(bones[bone::left_thigh], hl, kl);
    set_vec(bones[bone::left_shank], kl, al);
    set_vec(bones[bone::left_foot], al, al + along_z(s[3]));
    const V3 kr = hr + along_y(-s[1]);
    const V3 ar = kr + along_y(-s[2]);
    set_vec(bones[bone::right_thigh], hr, kr);
    set_vec(bones[bone::right_shank], kr, ar);
    set_vec(bones[bone::right_foot], ar, ar + along_z(s[3]));
    const V3 p1 = o + along_y(s[4]);
    const V3 p2 = p1 + along_y(s[5]);
    const V3 p3 = p2 + along_y(s[6]);
    const V3 p4 = p3 + along_y(s[7]);
    set_vec(bones[bone::pelvis], o, p1);
    bones[bone::pelvis].left_joint = hl - o;
    bones[bone::pelvis].right_joint = hr - o;
    set_vec(bones[bone::lower_spine], p1, p2);
    set_vec(bones[bone::middle_spine], p2, p3);
    const V3 p5 = p4 + along_y(s[8]);
    const V3 p6 = p5 + along_y(s[9]);
    // The clavicle covers the part from 2 to 50 percent of s[11] on each side. For a value of 40
    // it starts at 0.8 and ends at 20.
    const V3 cl = p4 + along_x(s[11] * kShoulderPart);
    const V3 cr = p4 + along_x((-s[11]) * kShoulderPart);
    set_vec(bones[bone::scapula], p3, p5);
    // Joints are offsets from the start of their bone, here p3, although the arms branch off
    // higher up at p4.
    bones[bone::scapula].left_joint = cl - p3;
    bones[bone::scapula].right_joint = cr - p3;
    set_vec(bones[bone::neck], p5, p6);
    set_vec(bones[bone::cranium], p6, p6 + along_z(s[10]));
    const V3 sl = cl + along_x(s[11] * kClaviclePart);
    const V3 el = sl + along_x(s[12]);
    const V3 wl = el + along_x(s[13]);
    set_vec(bones[bone::left_clavicle], cl, sl);
    set_vec(bones[bone::left_upper_arm], sl, el);
    set_vec(bones[bone::left_forearm], el, wl);
    set_vec(bones[bone::left_hand], wl, wl + along_x(s[14]));
    const V3 sr = cr + along_x((-s[11]) * kClaviclePart);
    const V3 er = sr + along_x(-s[12]);
    const V3 wr = er + along_x(-s[13]);
    set_vec(bones[bone::right_clavicle], cr, sr);
    set_vec(bones[bone::right_upper_arm], sr, er);
    set_vec(bones[bone::right_forearm], er, wr);
    set_vec(bones[bone::right_hand], wr, wr + along_x(-s[14]));
    return sk;
}

void solve(Controls& controls, Skeleton& skeleton, const Places& places, const Gaze* gaze) {
    V3 look;
    if (gaze) {
        look = gaze->point;
        // Kinds 0 and 1 are points in the frame of places and are carried out of it below. Kind 1
        // is first given a half turn about y. Other kinds are used as they stand.
        if (gaze->kind == 1) {
            look.x = -look.x;
            look.z = -look.z;
        }
        if (gaze->kind == 0 || gaze->kind == 1) look = transform(matrix(places.rotation), look) + places.origin;
    }
    const V3* point = gaze ? &look : nullptr;
    Target target;
    // The targets are made whatever the flags say, and before the steps that read them.
    solver::make_target(controls, skeleton, places, target);
    if (controls.do_spine != 0) solver::solve_spine(controls, skeleton, target, point);
    if (controls.do_arms != 0) solver::solve_arms(controls, skeleton, target);
    if (controls.do_legs != 0) solver::solve_legs(controls, skeleton, target);
    if (controls.do_head != 0) solver::solve_head(controls, skeleton, point);
}

} // namespace kelv::race::posture

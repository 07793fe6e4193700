/*
 * Builds, combines and applies quaternion rotations on console floats. The angle builders start
 * from half_sincos, while rotate and the axis getters read one half matrix and double the result
 * last. between, align and slerp take an arc cosine as kQuarterTurn - asin of a clamped dot
 * product. Unit length is not restored anywhere, so an error in an input quaternion carries
 * through, and the brackets fix an order of operations that affects rounding.
 */
#include "game/driver/posture_rotations.h"

#include "engine/base/ee_math.h"
#include "game/driver/skeleton.h"

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

// Sine and cosine of half the angle.
void half_sincos(F angle, F& sn, F& cs) { ee::sincos(angle * kHalf, sn, cs); }

// The half matrix of q: rows of (1/2 - yy - zz, xy - zw, yw + xz) and so on.
struct HalfMatrix {
    F e00, e01, e02, e10, e11, e12, e20, e21, e22;
};

// Holds a rotation only for a unit q, since the diagonal assumes that the four squares sum to 1.
HalfMatrix half_matrix(Quat q) {
    const F xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const F xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const F xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
    return {(kHalf - yy) - zz, xy - zw,  yw + xz, xy + zw, (kHalf - zz) - xx,
            yz - xw,              xz - yw, xw + yz, (kHalf - xx) - yy};
}

// -q is the same rotation as q, which lets slerp choose the shorter way round.
Quat negated(Quat q) { return {-q.x, -q.y, -q.z, -q.w}; }

F norm_squared(Quat q) { return (((q.x * q.x) + (q.y * q.y)) + (q.z * q.z)) + (q.w * q.w); }

} // namespace

Quat mul(Quat p, Quat q) {
    const V3 c = cross({p.x, p.y, p.z}, {q.x, q.y, q.z});
    // s subtracts p.w * q.w, and the return line adds that product twice, so one positive copy
    // remains. The shorter usual form can round differently.
    const F s = ((((-p.x) * q.x) - (p.y * q.y)) - (p.z * q.z)) - (p.w * q.w);
    return {mul_add(p.x * q.w, q.x, p.w) + c.x, mul_add(p.y * q.w, q.y, p.w) + c.y, mul_add(p.z * q.w, q.z, p.w) + c.z,
            mul_add(p.w * q.w, q.w, p.w) + s};
}

Quat axis_angle(V3 axis, F angle) {
    F sn, cs;
    half_sincos(angle, sn, cs);
    return {axis.x * sn, axis.y * sn, axis.z * sn, cs};
}

Quat about_x(F angle) {
    F sn, cs;
    half_sincos(angle, sn, cs);
    return {sn, 0u, 0u, cs};
}

Quat about_y(F angle) {
    F sn, cs;
    half_sincos(angle, sn, cs);
    return {0u, sn, 0u, cs};
}

Quat about_z(F angle) {
    F sn, cs;
    half_sincos(angle, sn, cs);
    return {0u, 0u, sn, cs};
}

Quat about_y_z(F a, F b) {
    F s1, c1, s2, c2;
    half_sincos(a, s1, c1);
    half_sincos(b, s2, c2);
    // The product written out; s1 * s2 in x is the cross term of the two axes.
    return {s1 * s2, s1 * c2, c1 * s2, c1 * c2};
}

Quat turned_x(Quat q, F angle) {
    F sn, cs;
    half_sincos(angle, sn, cs);
    return {(sn * q.w) + (cs * q.x), (cs * q.y) - (sn * q.z), (sn * q.y) + (cs * q.z), (cs * q.w) - (sn * q.x)};
}

Quat turned_y(Quat q, F angle) {
    F sn, cs;
    half_sincos(angle, sn, cs);
    return {(cs * q.x) + (sn * q.z), (sn * q.w) + (cs * q.y), (cs * q.z) - (sn * q.x), (cs * q.w) - (sn * q.y)};
}

Quat post_x(Quat q, F angle) {
    if (angle == F{}) return q;
    // k is 1 for a unit q. A squared norm of 0.99 gives 0.98, which shrinks the two cross terms
    // and leaves the others as they are.
    const F k = twice(norm_squared(q)) - kOne;
    F sn, cs;
    half_sincos(angle, sn, cs);
    return {(q.w * sn) + (q.x * cs), ((q.z * k) * sn) + (q.y * cs), (q.z * cs) - ((q.y * k) * sn),
            (q.w * cs) - (q.x * sn)};
}

Quat post_z(Quat q, F angle) {
    if (angle == F{}) return q;
    const F k = twice(norm_squared(q)) - kOne;
    F sn, cs;
    half_sincos(angle, sn, cs);
    return {((q.y * k) * sn) + (q.x * cs), (q.y * cs) - ((q.x * k) * sn), (q.w * sn) + (q.z * cs),
            (q.w * cs) - (q.z * sn)};
}

Quat from_euler(F a, F b, F c) {
    F s1, c1, s2, c2, s3, c3;
    half_sincos(a, s1, c1);
    half_sincos(b, s2, c2);
    half_sincos(c, s3, c3);
    // u0, u3, -u2 and u1 are x, y, z and w of about_y(b) about_x(a); the return line multiplies
    // that by about_z(c) on the right.
    const F u0 = s1 * c2, u1 = c1 * c2, u2 = s1 * s2, u3 = c1 * s2;
    return {(u0 * c3) + (u3 * s3), (u3 * c3) - (u0 * s3), (u1 * s3) - (u2 * c3), (u1 * c3) + (u2 * s3)};
}

V3 rotate(Quat q, V3 v) {
    const HalfMatrix e = half_matrix(q);
    return {twice(((e.e00 * v.x) + (e.e01 * v.y)) + (e.e02 * v.z)),
            twice(((e.e10 * v.x) + (e.e11 * v.y)) + (e.e12 * v.z)),
            twice(((e.e20 * v.x) + (e.e21 * v.y)) + (e.e22 * v.z))};
}

V3 x_axis(Quat q) {
    const HalfMatrix e = half_matrix(q);
    return {twice(e.e00), twice(e.e10), twice(e.e20)};
}

V3 y_axis(Quat q) {
    const HalfMatrix e = half_matrix(q);
    return {twice(e.e01), twice(e.e11), twice(e.e21)};
}

V3 z_axis(Quat q) {
    const HalfMatrix e = half_matrix(q);
    return {twice(e.e02), twice(e.e12), twice(e.e22)};
}

Quat between(V3 a, V3 b) {
    const F e = dot(a, b);
    // Opposite vectors have no usable cross product, so they skip this line and get an axis chosen
    // from b alone.
    if ((e + kOne) > F{}) return axis_angle(normalized(cross(a, b)), kQuarterTurn - asin(clamp_unit(e)));
    V3 axis;
    // Each candidate is perpendicular to b, and the tests pick one that cannot be the zero vector.
    // For b = (0, 0, 1) the last branch gives the x axis.
    if (!(b.x == F{})) axis = {-b.y, b.x, 0u};
    else if (!(b.y == F{})) axis = {0u, -b.z, b.y};
    else if (b.z == F{}) axis = {kOne, 0u, 0u};
    else axis = {b.z, 0u, -b.x};
    return axis_angle(axis, kHalfTurn);
}

Quat align(V3 a, V3 b, V3 c, V3 d) {
    const V3 o = normalized(cross(a, b));
    const V3 n = normalized(cross(c, d));
    Quat q1;
    // Normals more than 120 degrees apart first take a quarter turn about a. That leaves the
    // turned normal between 30 and 150 degrees from n, so between stays clear of its opposite
    // case.
    if (F{0xBF000000u} < dot(o, n)) {
        q1 = between(o, n);
    } else {
        const Quat f = axis_angle(a, kQuarterTurn);
        q1 = mul(between(rotate(f, o), n), f);
    }
    const V3 a1 = rotate(q1, a);
    // With the planes matched, a1 and c differ only by a turn about n. The arc cosine gives its
    // size without a sign; the cross product supplies the sign, so 30 degrees the other way
    // becomes 330.
    F r = kQuarterTurn - asin(clamp_unit(dot(a1, c)));
    if (dot(n, cross(a1, c)) < F{}) r = kFullTurn - r;
    return mul(axis_angle(n, r), q1);
}

Quat slerp(Quat p, Quat q, F t) {
    if (t == F{}) return p;
    if (t == kOne) return q;
    const F d = (((p.x * q.x) + (p.y * q.y)) + (p.z * q.z)) + (p.w * q.w);
    // Recurses once at most, because negating q makes the dot product positive.
    if (d < F{}) return slerp(p, negated(q), t);
    const F theta = kQuarterTurn - asin(clamp_unit(d));
    const F s_theta = ee::sin(theta);
    // p and q coincide here, and the division below would have a zero divisor.
    if (s_theta == F{}) return p;
    const F r = ee::div(kOne, s_theta);
    // For theta = 90 degrees and t = 1/3 the weights are sin 60 = 0.866 and sin 30 = 0.5.
    const F k0 = ee::sin(theta * (kOne - t)) * r;
    const F k1 = ee::sin(theta * t) * r;
    return {(p.x * k0) + (q.x * k1), (p.y * k0) + (q.y * k1), (p.z * k0) + (q.z * k1), (p.w * k0) + (q.w * k1)};
}

Mat3 matrix(Quat q) {
    const F x2 = twice(q.x), y2 = twice(q.y), z2 = twice(q.z);
    const F zz = z2 * q.z, yy = y2 * q.y, xx = x2 * q.x;
    const F wx = x2 * q.w, wz = z2 * q.w, xy = x2 * q.y, wy = y2 * q.w, xz = x2 * q.z, yz = y2 * q.z;
    return {{(kOne - yy) - zz, xy + wz, xz - wy}, {xy - wz, (kOne - zz) - xx, yz + wx}, {wy + xz, yz - wx, (kOne - xx) - yy}};
}

V3 transform(const Mat3& m, V3 v) {
    return {((m.x.x * v.x) + (m.y.x * v.y)) + (m.z.x * v.z), ((m.x.y * v.x) + (m.y.y * v.y)) + (m.z.y * v.z),
            ((m.x.z * v.x) + (m.y.z * v.y)) + (m.z.z * v.z)};
}

// For a rotation matrix this is also the inverse.
Mat3 transposed(const Mat3& m) { return {{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}, {m.x.z, m.y.z, m.z.z}}; }

V3 turned_towards(V3 a, V3 b, const V3* fallback, F fraction) {
    const V3 f = cross(a, b);
    const F g = ee::sqrt(dot(f, f));
    V3 axis;
    F angle;
    // g is the sine of the angle for unit vectors. At 30 degrees g is 0.5, and a fraction of 0.5
    // turns a by 15 degrees. Below about 0.001 the cross product is too short to give a reliable
    // axis.
    if (g > F{0x3A83126Eu}) {
        axis = f * ee::div(kOne, g);
        angle = asin(clamp_unit(g));
    } else {
        if (dot(a, b) > F{}) return a;
        axis = fallback ? *fallback : V3{-a.y, a.x, 0u};
        angle = kHalfTurn;
    }
    return rotate(axis_angle(axis, angle * fraction), a);
}

V3 bone_end(const Bone& bone) { return rotate(bone.rot, bone.rest) + bone.pos; }

V3 bone_direction(const Bone& bone) { return rotate(bone.rot, bone.rest) * bone.inv_length; }

} // namespace kelv::race::posture

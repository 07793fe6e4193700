#pragma once

// The posture's rotations on console floats: quaternions (vector part first, scalar last) and
// 3x3 matrices of three columns, in the operation order of posture_vectors.h. mul(p, q) is the
// Hamilton product (q's turn first); rotate uses the half matrix of q; positive angles turn by
// the right-hand rule. No operation normalises a quaternion.
//
// Pure; any thread. Nothing allocates or fails.

#include "game/driver/posture_vectors.h"

namespace kelv::race::posture {

struct Quat {
    F x{};
    F y{};
    F z{};
    F w{};
};

// Columns: x is the image of the unit x axis.
struct Mat3 {
    V3 x;
    V3 y;
    V3 z;
};

struct Bone;

Quat mul(Quat p, Quat q);
// The turn by angle about axis (not normalised): (axis sin h, cos h), h half the angle.
Quat axis_angle(V3 axis, F angle);
Quat about_x(F angle);
Quat about_y(F angle);
Quat about_z(F angle);
// about_y(a) about_z(b).
Quat about_y_z(F a, F b);
// about_x(angle) q and about_y(angle) q.
Quat turned_x(Quat q, F angle);
Quat turned_y(Quat q, F angle);
// q about_x(angle) and q about_z(angle) for a unit q, the cross terms scaled by 2|q|^2 - 1;
// a zero angle returns q unchanged.
Quat post_x(Quat q, F angle);
Quat post_z(Quat q, F angle);
// about_y(b) about_x(a) about_z(c).
Quat from_euler(F a, F b, F c);
V3 rotate(Quat q, V3 v);
V3 x_axis(Quat q);
V3 y_axis(Quat q);
V3 z_axis(Quat q);
// The turn of the unit vector a onto the unit vector b; opposite vectors turn a half turn
// about an axis across b.
Quat between(V3 a, V3 b);
// The turn of a onto c that also carries the plane of (a, b) onto that of (c, d).
Quat align(V3 a, V3 b, V3 c, V3 d);
// From p (t = 0) to q (t = 1), through the nearer hemisphere.
Quat slerp(Quat p, Quat q, F t);
Mat3 matrix(Quat q);
V3 transform(const Mat3& m, V3 v);
Mat3 transposed(const Mat3& m);
// a turned towards b by the fraction of the angle whose sine is |a x b| (the supplement for unit
// vectors more than a quarter turn apart); nearly parallel vectors return a, nearly opposite
// ones turn a half turn about the fallback axis or, without one, (-a.y, a.x, +0).
V3 turned_towards(V3 a, V3 b, const V3* fallback, F fraction);
// rotate(rot, rest) + pos, and rotate(rot, rest) x inv_length.
V3 bone_end(const Bone& bone);
V3 bone_direction(const Bone& bone);

} // namespace kelv::race::posture

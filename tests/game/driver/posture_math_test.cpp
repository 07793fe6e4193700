// The posture arithmetic's edge cases as tables of bit patterns: vectors, the posture's own
// arc sine, arc tangent and wrap, the angle measures, and the rotations.

#include "game/driver/posture_rotations.h"
#include "game/driver/skeleton.h"

#include "engine/base/ee_math.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kelv::race::posture {
namespace {

namespace ee = torv::ee;
constexpr F kOneHalf = ee::constants::kHalf;

F fl(float v) { return ee::from_host(v); }
V3 v3(float x, float y, float z) { return {fl(x), fl(y), fl(z)}; }
Quat quat(float x, float y, float z, float w) { return {fl(x), fl(y), fl(z), fl(w)}; }

void expect_bits(V3 v, std::uint32_t x, std::uint32_t y, std::uint32_t z, const char* what) {
    EXPECT_EQ(v.x.bits, x) << what;
    EXPECT_EQ(v.y.bits, y) << what;
    EXPECT_EQ(v.z.bits, z) << what;
}

void expect_same(Quat a, Quat b, const char* what) {
    EXPECT_EQ(a.x.bits, b.x.bits) << what;
    EXPECT_EQ(a.y.bits, b.y.bits) << what;
    EXPECT_EQ(a.z.bits, b.z.bits) << what;
    EXPECT_EQ(a.w.bits, b.w.bits) << what;
}

TEST(PostureVectors, NormalizedZerosKeepTheirSignsAndCrossOverflowTakesTheProduct) {
    const std::uint32_t z = 0, n = 0x80000000u;
    for (const auto& signs : {std::array{z, z, z}, std::array{n, z, n}, std::array{n, n, n}, std::array{z, n, z}}) {
        const V3 v{signs[0], signs[1], signs[2]};
        expect_bits(normalized(v), signs[0], signs[1], signs[2], "zero vector");
    }
    const V3 big = v3(0, 1e30f, 1e30f);
    expect_bits(cross(big, big), 0xFFFFFFFFu, 0u, 0u, "overflowing cross");
    // An ordinary cross product and a unit result of normalized.
    expect_bits(cross(v3(1, 0, 0), v3(0, 1, 0)), 0u, 0u, 0x3F800000u, "x cross y");
    expect_bits(normalized(v3(0, 3, 0)), 0u, 0x3F800000u, 0u, "along y");
    expect_bits(without(v3(2, 5, 0), v3(0, 1, 0)), 0x40000000u, 0u, 0u, "without y");
}

TEST(PostureVectors, ArcSineTakesItsBranches) {
    struct Case {
        std::uint32_t x, want;
    };
    // |x| = 1 gives (x pio2_hi) + (x pio2_lo): the console multiplier with 1.0 as its first
    // operand drops the last bit of pio2_hi, so one unit below the quarter turn; with exact
    // products it would be the quarter turn itself.
    EXPECT_EQ(((kQuarterTurn * kOne) + (F{0x33A22168u} * kOne)).bits, 0x3FC90FDAu);
    const Case fixed[] = {
        {0x3F800000u, 0x3FC90FD9u}, {0xBF800000u, 0xBFC90FD9u}, {0x3FC00000u, 0x7FFFFFFFu},
        {0xBFC00000u, 0x7FFFFFFFu}, {0x7FFFFFFFu, 0x7FFFFFFFu}, {0x3089705Fu, 0x3089705Fu}, // 1e-9 as it is
        {0x80000001u, 0x80000001u}, // a field-0 pattern comes back unchanged
    };
    for (const Case& c : fixed) EXPECT_EQ(asin(c.x).bits, c.want) << std::hex << c.x;
    // Near the branch edges the results climb with the argument and sit close to the true
    // arc sine; the branches differ in form, so the steps across an edge are not all one size.
    const std::uint32_t edges[] = {0x3EFFFFFFu, 0x3F000000u, 0x3F799999u, 0x3F79999Au, 0x31FFFFFFu, 0x32000000u};
    const double truth[] = {0.5235987, 0.5235988, 1.3467208, 1.3467208, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        const double got = ee::to_double(asin(edges[i]));
        if (i < 4) EXPECT_NEAR(got, truth[i], 2e-4) << i;
        else EXPECT_NEAR(got, ee::to_double(edges[i]), 1e-12) << i;
    }
    EXPECT_LT(asin(0x3EFFFFFFu).bits, asin(0x3F000000u).bits);
    EXPECT_LE(asin(0x3F799999u).bits, asin(0x3F79999Au).bits);
    // Below 2^-27 the argument itself; at 2^-27 the polynomial (which gives the same value).
    EXPECT_EQ(asin(0x31FFFFFFu).bits, 0x31FFFFFFu);
}

TEST(PostureVectors, ArcTangentOfTwoArguments) {
    struct Case {
        const char* name;
        std::uint32_t y, x, want;
    };
    const F one = kOne;
    const Case cases[] = {
        {"origin", 0, 0, 0},
        {"origin of negative zeros", 0x80000000u, 0x80000000u, 0},
        {"field-0 patterns are zero", 0x00000005u, 0x80000007u, 0},
        {"+0 behind", 0, 0xBF800000u, 0x40490FDAu},
        {"-0 behind", 0x80000000u, 0xBF800000u, 0x40490FDAu},
        {"straight up", 0x3F800000u, 0, 0x3FC90FDAu},
        {"straight down", 0xBF800000u, 0, 0xBFC90FDAu},
        {"tie", 0x3F800000u, 0x3F800000u, (kQuarterTurn - ee::atan(one)).bits},
        {"tie behind below", 0xBF800000u, 0xBF800000u, (-(kHalfTurn - (kQuarterTurn - ee::atan(one)))).bits},
        {"shallow", 0x3F000000u, 0x40000000u, ee::atan(fl(0.25f)).bits},
    };
    for (const Case& c : cases) EXPECT_EQ(atan2(c.y, c.x).bits, c.want) << c.name;
    // The tie branch is not the other one.
    EXPECT_NE(atan2(0x3F800000u, 0x3F800000u).bits, ee::atan(ee::div(one, one)).bits);
}

TEST(PostureVectors, WrapIntoTheTurnThatStartsAtB) {
    const F w = wrap(fl(-10), 0u);
    EXPECT_GE(ee::compare(w, 0u), 0);
    EXPECT_LT(ee::compare(w, kFullTurn), 0);
    EXPECT_NEAR(ee::to_host(w), -10 + 2 * 6.2831850052, 1e-5);
    // One whole turn: d - (1.0 x full turn), and the console's 1.0 first loses full turn's last
    // bit, which is what is left.
    EXPECT_EQ(wrap(kFullTurn, 0u).bits, 0x35000000u);
    EXPECT_EQ(wrap(kFullTurn, 0u).bits, (kFullTurn - (kOne * kFullTurn)).bits);
    EXPECT_EQ(wrap(fl(3), fl(3)).bits, fl(3).bits);
    EXPECT_NEAR(ee::to_host(wrap(fl(20), fl(1))), 20 - 3 * 6.2831850052, 1e-5);
    // Beyond the integers' range the floor saturates; below it the step past the end wraps to
    // the top, as the console's integer unit does; the result is a console value either way.
    (void)wrap(0xFF7FFFFFu, 0u);
    (void)wrap(0x7F7FFFFFu, 0u);
}

TEST(PostureVectors, AngleMeasures) {
    // A dot above one is held to one: quarter turn - asin(1), the unit that asin(1) falls short.
    EXPECT_EQ(angle_between(v3(2, 0, 0), v3(1, 0, 0)).bits, 0x34000000u);
    EXPECT_EQ(angle_between(v3(2, 0, 0), v3(1, 0, 0)).bits, angle_between(v3(1, 0, 0), v3(1, 0, 0)).bits);
    EXPECT_EQ(angle_between(v3(-2, 0, 0), v3(1, 0, 0)).bits, (kQuarterTurn - asin(kMinusOne)).bits);
    EXPECT_EQ(signed_angle_about(v3(0, 0, 2), v3(1, 0, 0), v3(0, 0, 1)).bits, 0u);
    EXPECT_EQ(signed_angle_about(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)).bits, kQuarterTurn.bits);
    EXPECT_EQ(signed_angle_about(v3(0, 1, 0), v3(1, 0, 0), v3(0, 0, 1)).bits, (-kQuarterTurn).bits);
    EXPECT_EQ(signed_angle(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)).bits, kQuarterTurn.bits);
    EXPECT_EQ(signed_angle(v3(1, 0, 0), v3(0, -1, 0), v3(0, 0, 1)).bits, (-kQuarterTurn).bits);
    struct Case {
        float a, b, c;
        std::uint32_t want;
    };
    const Case cases[] = {{1, 1, 3, 0u}, {0, 2, 1, 0u}, {3, 4, 5, 0x3FC90FDAu}, {1, 5, 2, 0xFFFFFFFFu}};
    for (const Case& c : cases) EXPECT_EQ(triangle_angle(fl(c.a), fl(c.b), fl(c.c)).bits, c.want) << c.a << c.b << c.c;
}

TEST(PostureRotations, IdentityAndZeroTurnsKeepTheBits) {
    // The identity on either side gives q back where 1.0 times q.w is exact on the console
    // (a w of few mantissa bits); otherwise the vector part comes back and w loses a unit or two
    // to the console's 1.0 products.
    const Quat id{0u, 0u, 0u, kOne};
    const Quat q = quat(0.3f, -0.2f, 0.5f, 0.75f);
    expect_same(mul(id, q), q, "identity first");
    expect_same(mul(q, id), q, "identity second");
    const Quat r = quat(0.3f, -0.2f, 0.5f, 0.7f);
    for (const Quat& m : {mul(id, r), mul(r, id)}) {
        EXPECT_EQ(m.x.bits, r.x.bits);
        EXPECT_EQ(m.y.bits, r.y.bits);
        EXPECT_EQ(m.z.bits, r.z.bits);
        EXPECT_GE(r.w.bits - m.w.bits, 1u);
        EXPECT_LE(r.w.bits - m.w.bits, 2u);
    }
    expect_same(post_x(q, 0u), q, "post_x +0");
    expect_same(post_x(q, 0x80000000u), q, "post_x -0");
    expect_same(post_z(q, 0x80000000u), q, "post_z -0");
    // turned_x recomputes: a component held as a field-0 pattern comes back as a clean zero,
    // where post_x hands the pattern back.
    const Quat odd{0x00000005u, fl(0.5f), fl(-0.5f), fl(0.75f)};
    EXPECT_EQ(post_x(odd, 0x80000000u).x.bits, 0x00000005u);
    const Quat t = turned_x(odd, 0x80000000u);
    EXPECT_EQ(t.x.bits, 0u);
    EXPECT_EQ(t.y.bits, odd.y.bits);
    EXPECT_EQ(t.w.bits, odd.w.bits);
    for (const Quat& r : {q, quat(0.9f, 0.1f, -0.3f, 0.2f), quat(-0.5f, 0.5f, 0.5f, -0.5f)}) {
        const V3 a = rotate(r, {kOne, 0u, 0u}), b = x_axis(r);
        EXPECT_EQ(a.x.bits, b.x.bits);
        EXPECT_EQ(a.y.bits, b.y.bits);
        EXPECT_EQ(a.z.bits, b.z.bits);
    }
}

TEST(PostureRotations, BetweenOppositeAndZeroVectors) {
    struct Case {
        const char* name;
        V3 a, b;
        V3 axis;
    };
    const Case cases[] = {
        {"(1,2,3)", v3(1, 2, 3), v3(-1, -2, -3), v3(2, -1, 0)},
        {"y", v3(0, 1, 0), {0u, 0xBF800000u, 0u}, {0u, 0x80000000u, 0xBF800000u}},
        {"z", v3(0, 0, 1), {0u, 0u, 0xBF800000u}, {0xBF800000u, 0u, 0x80000000u}},
    };
    for (const Case& c : cases) expect_same(between(c.a, c.b), axis_angle(c.axis, kHalfTurn), c.name);
    const Quat zero = between({}, {});
    F s, cs;
    ee::sincos(kQuarterTurn * kOneHalf, s, cs);
    expect_same(zero, {0u, 0u, 0u, cs}, "zero vectors");
    EXPECT_NEAR(ee::to_host(cs), 0.70710678, 1e-6);
}

TEST(PostureRotations, SlerpEndsHemisphereAndEqualQuaternions) {
    const Quat p = quat(0, 0, 0.6f, 0.8f);
    const Quat q = quat(0, 0, -0.8f, -0.6f); // dot -0.96
    expect_same(slerp(p, q, kOne), q, "t = 1");
    expect_same(slerp(p, q, 0u), p, "t = 0");
    const Quat m = slerp(p, q, kOneHalf);
    // Towards -q = (0, 0, 0.8, 0.6): the half-way point lies between p and -q.
    EXPECT_GT(ee::to_host(m.z), 0.6f);
    EXPECT_GT(ee::to_host(m.w), 0.6f);
    EXPECT_NEAR(ee::to_host(m.z), 0.7071068f, 1e-5f);
    // Equal quaternions: d = 1, but asin(1) falls a unit short of the quarter turn, so theta is
    // 2^-23 rather than 0 and the result lands within a few units of p.
    const Quat id{0u, 0u, 0u, kOne};
    for (float t : {0.25f, 0.5f, 0.9f}) {
        const Quat s = slerp(id, id, fl(t));
        EXPECT_EQ(s.x.bits, 0u);
        EXPECT_LE(kOne.bits - s.w.bits, 4u);
    }
}

TEST(PostureRotations, TurnedTowardsAndAlign) {
    const V3 a = v3(0.6f, 0.8f, 0);
    expect_bits(turned_towards(a, a, nullptr, kOneHalf), a.x.bits, a.y.bits, a.z.bits, "itself");
    const V3 x = v3(1, 0, 0), back = v3(-1, 0, 0);
    const F t = fl(0.25f);
    const V3 turned = turned_towards(x, back, nullptr, t);
    const V3 want = rotate(axis_angle({0x80000000u, kOne, 0u}, kHalfTurn * t), x);
    expect_bits(turned, want.x.bits, want.y.bits, want.z.bits, "no fallback");
    EXPECT_NEAR(ee::to_host(turned.z), -0.7071068f, 1e-5f); // a quarter of the half turn about +y
    const V3 up = v3(0, 0, 1);
    const V3 with = turned_towards(x, back, &up, t);
    const V3 want_up = rotate(axis_angle(up, kHalfTurn * t), x);
    expect_bits(with, want_up.x.bits, want_up.y.bits, want_up.z.bits, "fallback");
    EXPECT_NEAR(ee::to_host(with.y), 0.7071068f, 1e-5f);

    // Plane normals 180 degrees apart: the route through the quarter turn about a.
    const V3 c = v3(1, 0, 0), b1 = v3(0, 1, 0), d1 = v3(0, -1, 0);
    const V3 o = normalized(cross(c, b1)), n = normalized(cross(c, d1));
    const Quat f = axis_angle(c, kQuarterTurn);
    const Quat q1 = mul(between(rotate(f, o), n), f);
    const V3 a1 = rotate(q1, c);
    F r = kQuarterTurn - asin(clamp_unit(dot(a1, c)));
    if (dot(n, cross(a1, c)) < F{}) r = kFullTurn - r;
    expect_same(align(c, b1, c, d1), mul(axis_angle(n, r), q1), "opposite planes");
    EXPECT_FALSE(align(c, b1, c, d1).x.bits == between(o, n).x.bits && align(c, b1, c, d1).w.bits == between(o, n).w.bits);
    // The turned result carries b's plane onto d's: b lands on d.
    const V3 moved = rotate(align(c, b1, c, d1), b1);
    EXPECT_NEAR(ee::to_host(moved.y), -1.0f, 1e-5f);
}

TEST(PostureRotations, MatricesAndBones) {
    const Quat q = quat(0.1f, 0.7f, -0.1f, 0.7f);
    const Mat3 m = matrix(q);
    const Mat3 t = transposed(m);
    EXPECT_EQ(t.x.y.bits, m.y.x.bits);
    EXPECT_EQ(t.z.x.bits, m.x.z.bits);
    EXPECT_EQ(t.y.y.bits, m.y.y.bits);
    const V3 v = v3(0.5f, -1, 2);
    const V3 a = transform(m, v), b = rotate(q, v);
    EXPECT_NEAR(ee::to_host(a.x), ee::to_host(b.x), 1e-5f);
    EXPECT_NEAR(ee::to_host(a.y), ee::to_host(b.y), 1e-5f);
    EXPECT_NEAR(ee::to_host(a.z), ee::to_host(b.z), 1e-5f);

    Bone bone;
    bone.pos = v3(1, 2, 3);
    bone.rot = about_z(kQuarterTurn);
    bone.rest = v3(0.5f, 0, 0);
    bone.inv_length = fl(2);
    const V3 end = bone_end(bone), dir = bone_direction(bone);
    const V3 turned = rotate(bone.rot, bone.rest);
    expect_bits(end, (turned.x + bone.pos.x).bits, (turned.y + bone.pos.y).bits, (turned.z + bone.pos.z).bits, "end");
    EXPECT_NEAR(ee::to_host(end.y), 2.5f, 1e-6f);
    expect_bits(dir, (turned.x * fl(2)).bits, (turned.y * fl(2)).bits, (turned.z * fl(2)).bits, "direction");
    EXPECT_NEAR(ee::to_host(dir.y), 1.0f, 1e-6f);
}

TEST(PostureBone, ValuesInTheBonesFieldOrder) {
    Bone b;
    for (std::size_t j = 0; j < Bone::size(); ++j) b[j] = static_cast<std::uint32_t>(0x3F800000u + j);
    EXPECT_EQ(b.pos.x.bits, 0x3F800000u);
    EXPECT_EQ(b.pos.z.bits, 0x3F800002u);
    EXPECT_EQ(b.rot.x.bits, 0x3F800003u);
    EXPECT_EQ(b.rot.w.bits, 0x3F800006u);
    EXPECT_EQ(b.rest.x.bits, 0x3F800007u);
    EXPECT_EQ(b.length.bits, 0x3F80000Au);
    EXPECT_EQ(b.inv_length.bits, 0x3F80000Bu);
    EXPECT_EQ(b.left_joint.x.bits, 0x3F80000Cu);
    EXPECT_EQ(b.right_joint.x.bits, 0x3F80000Fu);
    EXPECT_EQ(b.right_joint.z.bits, 0x3F800011u);
    const Bone& c = b;
    EXPECT_EQ(c[16].bits, 0x3F800010u);
    EXPECT_EQ(sizeof(Bone), 18 * sizeof(F));
}

} // namespace
} // namespace kelv::race::posture

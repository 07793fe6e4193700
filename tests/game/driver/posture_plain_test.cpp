// The posture arithmetic held bit for bit against its rules written one console operation a
// line (posture_plain.h), over 200,000 seeded operands an operation with ee_random's mix of
// zeros, field-0 and field-255 patterns; and a digest of a seeded table pinned for every build.

#include "game/driver/posture_rotations.h"
#include "tests/game/driver/posture_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/posture_digest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace kelv::race::posture {
namespace {

namespace plain = kelv::test::posture_plain;
constexpr int kRows = 200000;

// Adds composite draws on top of the seeded generator. The order in which components are drawn is
// part of the test data: adding, dropping or swapping a draw changes the operands of the rows
// after it for the same seed.
struct Draw : kelv::test::EeRandom {
    using EeRandom::EeRandom;
    F any() { return f(-4, 4); }
    // The bounds reach past 1 on both sides, so the arc sine is also compared where its argument
    // has no true arc sine.
    F unit() { return f(-1.2f, 1.2f); }
    V3 v() {
        const F x = any(), y = any();
        return {x, y, any()};
    }
    // The four components are drawn separately and not normalized, so the quaternion routines are
    // compared on operands that are not unit rotations.
    Quat q() {
        const F x = f(-1, 1), y = f(-1, 1), z = f(-1, 1);
        return {x, y, z, f(-1, 1)};
    }
};

// Compares patterns, not values: plus zero and minus zero count as different, and a pattern that a
// host float comparison would treat as unordered still equals itself.
bool same(F a, F b) { return a.bits == b.bits; }
bool same(V3 a, V3 b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z); }
bool same(Quat a, Quat b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z) && same(a.w, b.w); }

// Runs `row` kRows times on its own seeded draw; stops at the first few mismatches.
template <class Row>
void rows(std::uint32_t seed, Row row) {
    // A fresh draw for the given seed makes a row's operands independent of which other tests ran
    // before it.
    Draw d(seed);
    int failures = 0;
    // Five failing rows end the loop, so a rule broken everywhere gives five messages and not
    // 200,000. The row index is useful only together with the seed passed in.
    for (int i = 0; i < kRows && failures < 5; ++i)
        if (!row(d)) {
            ADD_FAILURE() << "row " << i;
            ++failures;
        }
}

TEST(PosturePlain, VectorOperations) {
    rows(1, [](Draw& d) {
        const V3 a = d.v(), b = d.v();
        const F s = d.any();
        // The chain stops at the first operation that differs, and the report names just the row.
        // To find the operation, replay that row and test the terms from left to right.
        return same(a + b, plain::plus(a, b)) && same(a - b, plain::minus(a, b)) && same(a * s, plain::scaled(a, s)) &&
               same(dot(a, b), plain::p_dot(a, b)) && same(cross(a, b), plain::p_cross(a, b)) &&
               same(normalized(a), plain::p_normalized(a)) && same(without(a, b), plain::p_without(a, b)) &&
               same(twice(s), plain::dbl(s)) && same(mul_add(s, a.x, a.y), plain::madd(s, a.x, a.y)) &&
               same(mul_sub(s, a.x, a.y), plain::msub(s, a.x, a.y)) && same(clamp_unit(s), plain::clamp1(s));
    });
}

TEST(PosturePlain, ArcSine) {
    rows(2, [](Draw& d) {
        const F x = d.unit();
        return same(asin(x), plain::p_asin(x));
    });
    // Every pattern of a band around each branch edge.
    for (std::uint32_t edge : {0x32000000u, 0x3F000000u, 0x3F79999Au, 0x3F800000u})
        for (std::uint32_t sign : {0u, 0x80000000u})
            for (std::uint32_t k = edge - 300; k <= edge + 300; ++k) EXPECT_EQ(asin(k | sign).bits, plain::p_asin(k | sign).bits) << k;
}

TEST(PosturePlain, ArcTangentAndWrap) {
    rows(3, [](Draw& d) {
        const F y = d.f(-10, 10), x = d.f(-10, 10);
        const F a = d.f(-100, 100), b = d.any();
        return same(posture::atan2(y, x), plain::p_atan2(y, x)) && same(wrap(a, b), plain::p_wrap(a, b));
    });
    // These patterns lie far outside the drawn range of -100 to 100 and pin how wrap treats huge
    // arguments, with a zero pattern as its second operand.
    for (std::uint32_t a : {0x7F7FFFFFu, 0xFF7FFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x4F000000u, 0xCF000000u, 0xD0000000u})
        EXPECT_EQ(wrap(a, 0u).bits, plain::p_wrap(a, 0u).bits) << std::hex << a;
}

TEST(PosturePlain, AngleMeasures) {
    rows(4, [](Draw& d) {
        const V3 a = d.v(), b = d.v(), n = d.v();
        // The three lengths are independent and may be negative or break the triangle inequality,
        // such as 1, 1 and 4, so both sides must also agree where no triangle exists.
        const F x = d.any(), y = d.any(), z = d.any();
        return same(angle_between(a, b), plain::p_angle_between(a, b)) &&
               same(signed_angle(a, b, n), plain::p_signed_angle(a, b, n)) &&
               same(signed_angle_about(a, b, n), plain::p_signed_angle_about(a, b, n)) &&
               same(triangle_angle(x, y, z), plain::p_triangle_angle(x, y, z));
    });
}

TEST(PosturePlain, CompositionAndElementaryTurns) {
    rows(5, [](Draw& d) {
        const Quat p = d.q(), q = d.q();
        const V3 v = d.v();
        // A bound of 7 is more than a full turn of about 6.283, so angles past one revolution are
        // compared too.
        const F a = d.f(-7, 7), b = d.f(-7, 7), c = d.f(-7, 7);
        return same(mul(p, q), plain::qmul(p, q)) && same(axis_angle(v, a), plain::p_axis_angle(v, a)) &&
               same(about_x(a), plain::p_about_x(a)) && same(about_y(a), plain::p_about_y(a)) &&
               same(about_z(a), plain::p_about_z(a)) && same(about_y_z(a, b), plain::p_about_y_z(a, b)) &&
               same(turned_x(p, a), plain::p_turned_x(p, a)) && same(turned_y(p, a), plain::p_turned_y(p, a)) &&
               same(post_x(p, a), plain::p_post_x(p, a)) && same(post_z(p, a), plain::p_post_z(p, a)) &&
               same(from_euler(a, b, c), plain::p_from_euler(a, b, c));
    });
}

TEST(PosturePlain, RotatingVectorsAndMatrices) {
    rows(6, [](Draw& d) {
        const Quat q = d.q();
        const V3 v = d.v();
        F m[3][3];
        plain::p_matrix(q, m);
        const Mat3 mine = matrix(q);
        // The first index of m is the column, so m[c] has to equal the library's column vector c.
        const V3 cols[3] = {mine.x, mine.y, mine.z};
        for (int c = 0; c < 3; ++c)
            if (!same(cols[c], V3{m[c][0], m[c][1], m[c][2]})) return false;
        // A transposed column gathers one component from three source columns: t.x is m[0][0],
        // m[1][0], m[2][0].
        const Mat3 t = transposed(mine);
        if (!same(t.x, V3{m[0][0], m[1][0], m[2][0]}) || !same(t.z, V3{m[0][2], m[1][2], m[2][2]})) return false;
        return same(rotate(q, v), plain::p_rotate(q, v)) && same(x_axis(q), plain::axis_of(q, 0)) &&
               same(y_axis(q), plain::axis_of(q, 1)) && same(z_axis(q), plain::axis_of(q, 2)) &&
               same(transform(mine, v), plain::p_transform(m, v));
    });
}

TEST(PosturePlain, BetweenAlignSlerpAndTurningTowards) {
    rows(7, [](Draw& d) {
        const V3 a = d.v(), b = d.v(), c = d.v(), e = d.v();
        const Quat p = d.q(), q = d.q();
        // The parameter runs from -0.5 to 1.5, so blending outside the usual 0 to 1 is compared as
        // well.
        const F t = d.f(-0.5f, 1.5f);
        const V3* fallback = d.u(2) ? &c : nullptr;
        return same(between(a, b), plain::p_between(a, b)) && same(align(a, b, c, e), plain::p_align(a, b, c, e)) &&
               same(slerp(p, q, t), plain::p_slerp(p, q, t)) &&
               same(turned_towards(a, b, fallback, t), plain::p_turned_towards(a, b, fallback, t));
    });
    // Unit and opposite vectors, where between and turned_towards take their other branches.
    rows(8, [](Draw& d) {
        // The operand is normalized by the plain routine, which keeps the test data independent of
        // the library being compared.
        const V3 a = plain::p_normalized(d.v());
        const V3 b = {-a.x, -a.y, -a.z};
        const F t = d.f(0, 1);
        return same(between(a, b), plain::p_between(a, b)) && same(turned_towards(a, b, nullptr, t), plain::p_turned_towards(a, b, nullptr, t)) &&
               same(turned_towards(a, a, nullptr, t), plain::p_turned_towards(a, a, nullptr, t));
    });
}

TEST(PostureDigest, ATableOfRandomOperandsGivesOnePinnedDigest) {
    // The pinned digest belongs to exactly these two arguments; another row count or seed needs
    // another constant. With 103 results a row the table holds 206,000, of which more than 51,500
    // must be distinct.
    const kelv::test::PostureDigest d = kelv::test::posture_digest(2000, 197);
    // The table did work: most results differ from each other.
    EXPECT_EQ(d.results, 2000u * 103u);
    EXPECT_GT(d.distinct, d.results / 4);
    EXPECT_EQ(d.digest, kelv::test::kPostureDigest2000Seed197) << std::hex << d.digest;
}

} // namespace
} // namespace kelv::race::posture

/*
 * Compares the vector unit's multiply-add, its sine and cosine in degrees and its matrix
 * operations, bit for bit, with the plain rules in particles_plain. Random operands go through
 * both versions, and fixed cases pin down overflowing products, negative zeros and denormals. The
 * angle tests also look inside the plain version: reduce gives k, the sign decisions and the angle
 * q, and series turns q into the value that vu0_sin_cos must return. The last test has a Python
 * script evaluate the same q values, so the two C++ versions are not judged by each other alone.
 */
#include "engine/third_game_physics/vu0_math.h"

#include "tests/engine/third_game_physics/particles_plain.h"
#include "tests/engine/third_game_physics/script_values.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

namespace ee = torv::ee;
namespace plain = kelv::test::particles_plain;
using torv::ee::F;
using torv::ee::from_host;
using namespace torv::sim::exact;

// Comparing words instead of floats tells -0 from +0. The overload for plain::Matrix must list the
// fields in the same order, or equal matrices would seem to differ.
std::vector<std::uint32_t> words(const Vu0Matrix& m) {
    return {m.x_axis.x.bits, m.x_axis.y.bits, m.x_axis.z.bits, m.y_axis.x.bits, m.y_axis.y.bits, m.y_axis.z.bits,
            m.z_axis.x.bits, m.z_axis.y.bits, m.z_axis.z.bits, m.origin.x.bits, m.origin.y.bits, m.origin.z.bits};
}
std::vector<std::uint32_t> words(const plain::Matrix& m) {
    return {m.x_axis.x.bits, m.x_axis.y.bits, m.x_axis.z.bits, m.y_axis.x.bits, m.y_axis.y.bits, m.y_axis.z.bits,
            m.z_axis.x.bits, m.z_axis.y.bits, m.z_axis.z.bits, m.origin.x.bits, m.origin.y.bits, m.origin.z.bits};
}

Vu0Matrix random_matrix(kelv::test::EeRandom& r) {
    Vu0Matrix m;
    // The braces of Vec3 fix the order of the draws as x, y, z, so a seed gives the same matrix
    // with any compiler.
    for (Vec3* v : {&m.x_axis, &m.y_axis, &m.z_axis, &m.origin}) *v = Vec3{r.f(-2, 2), r.f(-2, 2), r.f(-2, 2)};
    return m;
}
plain::Matrix as_plain(const Vu0Matrix& m) { return {m.x_axis, m.y_axis, m.z_axis, m.origin}; }

TEST(Vu0Math, MultiplyAddEqualsThePlainRuleOnRandomAndEdgeOperands) {
    kelv::test::EeRandom r(284);
    for (int i = 0; i < 20000; ++i) {
        // Two factors near 1e20 give 1e40, beyond the format's largest value, so these ranges
        // reach the overflow branch as well as the ordinary sum.
        const F acc = r.f(-1e6f, 1e6f), x = r.f(-1e20f, 1e20f), y = r.f(-1e20f, 1e20f);
        ASSERT_EQ(vu0_madd(acc, x, y).bits, plain::madd(acc, x, y).bits) << std::hex << acc.bits << " " << x.bits << " " << y.bits;
    }
}

TEST(Vu0Math, AnOverflowingProductReplacesTheSumAndAnExactLargestOneIsAdded) {
    const F acc = from_host(-3.0e38f);
    // 1.7e38 x 4 overflows: the clamped product alone, acc dropped.
    ee::Flags flags;
    // 2^127 x 4 is 2^129, and the largest value, 0x7FFFFFFF, lies one step below that, since the
    // top exponent holds ordinary numbers in this format. The product is clamped and the flag
    // raised.
    const F big = ee::mul(F{0x7F000000u}, from_host(4.0f), &flags);
    ASSERT_EQ(big.bits, 0x7FFFFFFFu);
    ASSERT_TRUE(flags.overflow);
    EXPECT_EQ(vu0_madd(acc, F{0x7F000000u}, from_host(4.0f)).bits, 0x7FFFFFFFu);
    EXPECT_EQ(vu0_madd(acc, F{0xFF000000u}, from_host(4.0f)).bits, 0xFFFFFFFFu);
    // The largest value times 1.0 is exact: it joins the sum.
    ee::Flags none;
    ASSERT_EQ(ee::mul(F{0x7FFFFFFFu}, from_host(1.0f), &none).bits, 0x7FFFFFFFu);
    // The bits are the same as those of the clamped product above, so the overflow flag alone
    // tells the two apart. Testing for 0x7FFFFFFF instead would wrongly drop acc here.
    ASSERT_FALSE(none.overflow);
    const F sum = vu0_madd(acc, F{0x7FFFFFFFu}, from_host(1.0f));
    EXPECT_EQ(sum.bits, ee::add(acc, F{0x7FFFFFFFu}).bits);
    EXPECT_NE(sum.bits, 0x7FFFFFFFu);
}

TEST(Vu0Math, SineAndCosineEqualThePlainRuleOnRandomAndEdgeAngles) {
    kelv::test::EeRandom r(46111);
    std::vector<F> angles{F{}, F{0x80000000u}, from_host(90.0f), from_host(-90.0f), from_host(180.0f), from_host(-180.0f),
                          from_host(270.0f), from_host(360.0f), from_host(-720.0f), F{0x7FFFFFFFu}, F{0xFFFFFFFFu}, F{1u}};
    for (int i = 0; i < 20000; ++i) angles.push_back(i % 2 ? r.f(-400, 400) : r.f(-1e5f, 1e5f));
    for (const F a : angles) {
        F s, c, ps, pc;
        vu0_sin_cos(a, s, c);
        plain::sin_cos(a, ps, pc);
        ASSERT_EQ(s.bits, ps.bits) << std::hex << a.bits;
        ASSERT_EQ(c.bits, pc.bits) << std::hex << a.bits;
    }
}

TEST(Vu0Math, PlusZeroTakesNeitherTheHalfTurnNorTheFlipAndMinusZeroTakesBoth) {
    const auto plus = plain::reduce(F{});
    EXPECT_EQ(plus.k, 0);
    EXPECT_FALSE(plus.minus_pi);
    EXPECT_FALSE(plus.flipped);
    // 90 x pi/180, with nothing more added.
    EXPECT_EQ(plus.q.bits, ee::add(ee::mul(from_host(90.0f), F{0x3C8EFA35u}), F{}).bits);
    const auto minus = plain::reduce(F{0x80000000u});
    EXPECT_EQ(minus.k, 0);
    // -0 compares equal to 0, so these two can hold only if the reduction looks at the sign bit
    // instead of asking whether the angle is below zero.
    EXPECT_TRUE(minus.minus_pi);
    EXPECT_TRUE(minus.flipped);
    F s, c;
    vu0_sin_cos(F{}, s, c);
    // At 0 degrees q is pi/2 and the series, a sine, gives 1 there: the cosine is found as the
    // sine of the angle turned by 90 degrees.
    EXPECT_EQ(c.bits, plain::series(plus.q).bits);
    F ms, mc;
    vu0_sin_cos(F{0x80000000u}, ms, mc);
    EXPECT_EQ(mc.bits, plain::series(minus.q).bits);
    // The two zeros reduce differently: the minus one's cosine is the series of
    // -((90 x pi/180) - pi).
    const F q = ee::mul(ee::add(ee::add(ee::mul(from_host(90.0f), F{0x3C8EFA35u}), F{0xC0490FDBu}), F{}), F{0xBF800000u});
    // Both zeros end near pi/2, since -(pi/2 - pi) is pi/2, but they get there by different
    // operations and may differ in the last bits.
    EXPECT_EQ(minus.q.bits, q.bits);
    EXPECT_GT(ee::to_double(mc), 0.99);
}

TEST(Vu0Math, TheSineIsReducedFromTheAngleLessNinety) {
    // a = 30: u = -60 has k = 0 and its sign bit, so -pi and a flip.
    const auto red = plain::reduce(ee::sub(from_host(30.0f), from_host(90.0f)));
    // sin 30 is cos(-60), so the cosine's reduction serves the sine too. k is not rounded down:
    // -60 would then give -1 and not 0.
    EXPECT_EQ(red.k, 0);
    EXPECT_TRUE(red.minus_pi);
    EXPECT_TRUE(red.flipped);
    F s, c;
    vu0_sin_cos(from_host(30.0f), s, c);
    EXPECT_EQ(s.bits, plain::series(red.q).bits);
    EXPECT_NEAR(ee::to_double(s), 0.5, 1e-6);
    EXPECT_NEAR(ee::to_double(c), 0.8660254, 1e-6);
    // a = -200 on the cosine path: k = -1 (odd) with the sign bit: a factor of +1.
    const auto far = plain::reduce(from_host(-200.0f));
    // An odd k and a set sign bit each reverse the sign of the result. For -60 the sign bit acts
    // alone and the result is flipped; for -200 both act and cancel.
    EXPECT_EQ(far.k, -1);
    EXPECT_TRUE(far.minus_pi);
    EXPECT_FALSE(far.flipped);
    vu0_sin_cos(from_host(-200.0f), s, c);
    EXPECT_EQ(c.bits, plain::series(far.q).bits);
    EXPECT_NEAR(ee::to_double(c), -0.9396926, 1e-6);
    EXPECT_NEAR(ee::to_double(s), 0.3420201, 1e-6);
}

TEST(Vu0Math, TheSineGoesToTheFirstOutputAndTheCosineToTheSecond) {
    F both;
    // With one variable for both outputs, what remains is whatever is stored last. That must be
    // the cosine, 0.866, so the sine is written first.
    vu0_sin_cos(from_host(30.0f), both, both);
    F s, c;
    vu0_sin_cos(from_host(30.0f), s, c);
    EXPECT_EQ(both.bits, c.bits);
    EXPECT_NE(s.bits, c.bits);
}

TEST(Vu0Math, MatrixOperationsEqualThePlainRuleOnRandomMatrices) {
    kelv::test::EeRandom r(4611);
    for (int i = 0; i < 3000; ++i) {
        const Vu0Matrix m = random_matrix(r);
        const F x = r.f(-100, 100), y = r.f(-100, 100), z = r.f(-100, 100), a = r.f(-400, 400);
        const Vec3 p = m.point(x, y, z);
        const Vec3 pp = plain::point(as_plain(m), x, y, z);
        ASSERT_EQ(p.x.bits, pp.x.bits);
        ASSERT_EQ(p.y.bits, pp.y.bits);
        ASSERT_EQ(p.z.bits, pp.z.bits);

        Vu0Matrix t = m;
        plain::Matrix pt = as_plain(m);
        t.translate(x, y, z);
        plain::translate(pt, x, y, z);
        ASSERT_EQ(words(t), words(pt));

        // The rotations change a matrix in place, so each starts from its own copy of m and a
        // mismatch points to one axis.
        Vu0Matrix rx = m, ry = m, rz = m;
        plain::Matrix px = as_plain(m), py = as_plain(m), pz = as_plain(m);
        rx.rotate_x(a);
        plain::rotate_x(px, a);
        ry.rotate_y(a);
        plain::rotate_y(py, a);
        rz.rotate_z(a);
        plain::rotate_z(pz, a);
        ASSERT_EQ(words(rx), words(px)) << i;
        ASSERT_EQ(words(ry), words(py)) << i;
        ASSERT_EQ(words(rz), words(pz)) << i;
        // The rotations leave the origin.
        for (const Vu0Matrix* q : {&rx, &ry, &rz}) {
            ASSERT_EQ(q->origin.x.bits, m.origin.x.bits);
            ASSERT_EQ(q->origin.y.bits, m.origin.y.bits);
            ASSERT_EQ(q->origin.z.bits, m.origin.z.bits);
        }
    }
}

TEST(Vu0Math, IdentityPointsAndNinetyDegreeTurns) {
    const Vu0Matrix id = Vu0Matrix::identity();
    EXPECT_EQ(words(id), (std::vector<std::uint32_t>{0x3F800000u, 0, 0, 0, 0x3F800000u, 0, 0, 0, 0x3F800000u, 0, 0, 0}));
    Vu0Matrix m = id;
    m.rotate_y(from_host(90.0f));
    // rotate_y: x' = x c - z s, z' = x s + z c: at 90 degrees x turns to -z and z to x.
    EXPECT_NEAR(ee::to_double(m.x_axis.z), -1.0, 1e-6);
    EXPECT_NEAR(ee::to_double(m.z_axis.x), 1.0, 1e-6);
    EXPECT_EQ(m.y_axis.y.bits, 0x3F800000u);
}

TEST(Vu0Math, TranslateOnTheIdentityGoesThroughThreeMultiplyAdds) {
    Vu0Matrix m = Vu0Matrix::identity();
    m.translate(from_host(1.5f), from_host(-2.25f), from_host(7.0f));
    EXPECT_EQ(m.origin.x.bits, from_host(1.5f).bits);
    EXPECT_EQ(m.origin.y.bits, from_host(-2.25f).bits);
    EXPECT_EQ(m.origin.z.bits, from_host(7.0f).bits);
    // A copy would keep these; the multiply-adds give 1 x (-0) + 0 x y = +0 and flush the denormal.
    Vu0Matrix z = Vu0Matrix::identity();
    z.translate(F{0x80000000u}, F{0x00000001u}, F{0x80000003u});
    EXPECT_EQ(z.origin.x.bits, 0u);
    EXPECT_EQ(z.origin.y.bits, 0u);
    EXPECT_EQ(z.origin.z.bits, 0u);
    // This side starts from plain::identity() and not from as_plain, so the two identity matrices
    // are compared as well.
    plain::Matrix pz = plain::identity();
    plain::translate(pz, F{0x80000000u}, F{0x00000001u}, F{0x80000003u});
    EXPECT_EQ(words(z), words(pz));
}

// An angle whose vector-unit sine is the zero of the given sign bit.
std::optional<F> angle_with_zero_sine(std::uint32_t sign) {
    // Tries the multiples of 90 from -1080 to 1080 with the sign bit both ways. The flip adds just
    // one new angle, -0; the others repeat a value from the opposite end. Matching the bits of the
    // sine keeps +0 and -0 apart.
    for (int d = -1080; d <= 1080; d += 90)
        for (const F a : {ee::from_int(d), F{ee::from_int(d).bits ^ 0x80000000u}}) {
            F s, c;
            vu0_sin_cos(a, s, c);
            if (s.bits == sign) return a;
        }
    return std::nullopt;
}

// A sine of -0 would give ns = +0 either way (0 - (-0) and the sign flip agree); +0 is the
// sine where the two differ.
TEST(Vu0Math, APlusZeroSineTurnsWithAPlusZeroNegation) {
    for (const std::uint32_t sign : {0u}) {
        const auto a = angle_with_zero_sine(sign);
        ASSERT_TRUE(a.has_value()) << std::hex << sign;
        F s, c;
        vu0_sin_cos(*a, s, c);
        ASSERT_EQ(s.bits, sign);
        // rotate_x: z' = z c + y ns. z is the zero that makes z c = -0 and y is positive, so
        // z' is +0 with ns = +0 and would be -0 with ns = -s = -0.
        const F z{(c.bits & 0x80000000u) ^ 0x80000000u};
        // With a positive cosine, z is -0 and so is z c. Adding y x (+0) = +0 gives +0, while y x
        // (-0) = -0 would leave -0, which the checks for a word of 0 reject.
        Vu0Matrix m = Vu0Matrix::identity();
        m.y_axis = Vec3{from_host(2.0f), from_host(3.0f), from_host(4.0f)};
        m.z_axis = Vec3{z, z, z};
        plain::Matrix p = as_plain(m);
        m.rotate_x(*a);
        plain::rotate_x(p, *a);
        EXPECT_EQ(m.z_axis.x.bits, 0u) << std::hex << a->bits;
        EXPECT_EQ(m.z_axis.y.bits, 0u);
        EXPECT_EQ(m.z_axis.z.bits, 0u);
        EXPECT_EQ(words(m), words(p));
    }
}

TEST(Vu0Math, TurnedRowsHoldNoDenormalPatterns) {
    Vu0Matrix m;
    m.x_axis = Vec3{F{0x00000005u}, F{0x80000007u}, F{0x00400000u}};
    m.y_axis = Vec3{F{0x00000001u}, F{0x807FFFFFu}, F{0x00000002u}};
    m.z_axis = Vec3{F{0x00000003u}, F{0x00000004u}, F{0x80000009u}};
    // The turn by 0 is included because a shortcut for it would leave the denormals in place.
    for (const F a : {F{}, from_host(33.0f), from_host(-147.0f)}) {
        Vu0Matrix t = m;
        t.rotate_x(a);
        t.rotate_y(a);
        t.rotate_z(a);
        // A zero exponent field with any lower bit set is a denormal. Zeros of both signs pass.
        for (const std::uint32_t w : words(t)) EXPECT_TRUE(ee::exponent_field(F{w}) != 0 || (w & 0x7FFFFFFFu) == 0) << std::hex << w;
    }
}

// ---- outside check ----

TEST(Vu0Math, SingleFloatSeriesOutsideMatchesTheSine) {
    // Without Python the test ends here and compares nothing.
    if (!kelv::test::require_program("python3")) return;
    std::string args;
    std::vector<F> reduced;
    // Less 90, these angles give -80 to -5, the sine's path through reduce. The list is written
    // out again below in the same order, because s0 to s5 are matched to it by index.
    for (const float deg : {10.0f, 25.0f, 40.0f, 55.0f, 70.0f, 85.0f}) {
        const auto red = plain::reduce(ee::sub(from_host(deg), from_host(90.0f)));
        reduced.push_back(red.q);
        char word[16];
        std::snprintf(word, sizeof word, " %08X", red.q.bits);
        args += word;
    }
    const auto values = kelv::test::script_values("vu0_series.py", args);
    ASSERT_EQ(values.size(), reduced.size());
    for (std::size_t i = 0; i < reduced.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%zu", i);
        F s, c;
        vu0_sin_cos(from_host(std::array{10.0f, 25.0f, 40.0f, 55.0f, 70.0f, 85.0f}[i]), s, c);
        EXPECT_EQ(values.at(name), s.bits) << name;
    }
}

} // namespace

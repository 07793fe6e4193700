/*
 * Checks the matrix helpers and power_level against values worked out by hand. Matrices are stored
 * column by column, so the element at row r and column c is m[4 * c + r], and a default Mat4 is
 * the identity; several tests index the raw array on that basis. The view looks along -z, and
 * perspective sends near to depth 1 and far to depth 0.
 */
#include "engine/render/render_math.h"

#include "engine/render/gpu_context.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

using namespace torv::render;

// Hand-worked sums of four products, each at every element: the product adds them in order
// k = 0..3, each through one fused multiply-add, so no product is rounded on its own.
TEST(RenderMath, ProductFusesEachTermInOrder) {
    const float e12 = 1.0f + std::ldexp(1.0f, -12);
    struct Case {
        float x[4], y[4]; // row of the left factor, column of the right one
        float expected;
        const char* note;
    } cases[] = {
        {{1, 2, 3, 4}, {5, 6, 7, 8}, 70, "small integers are exact in any order"},
        // -1 + (1 + 2^-11 + 2^-24): exact when fused; a rounded product would lose the 2^-24.
        {{1, e12, 0, 0}, {-1, e12, 0, 0}, std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24), "the product is not rounded alone"},
        // 2^25 + 1 rounds back to 2^25 (steps of 4 there), which then cancels: only the last 1 stays.
        {{0x1p25f, 1, -0x1p25f, 1}, {1, 1, 1, 1}, 1, "terms are added first to last"},
        {{1, -0x1p25f, 1, 0x1p25f}, {1, 1, 1, 1}, 0, "a term lost to rounding stays lost"},
    };
    for (const Case& t : cases)
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) {
                Mat4 a, b;
                // A default Mat4 is the identity, so both are cleared first. With one filled row
                // in a and one filled column in b, the product has a single element that can
                // differ from zero, at (row, c).
                for (int i = 0; i < 16; ++i) a.m[i] = b.m[i] = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    a.m[4 * k + row] = t.x[k];
                    b.m[4 * c + k] = t.y[k];
                }
                for (const Mat4& r : {a * b, detail::portable_product(a, b)})
                    for (int i = 0; i < 16; ++i) {
                        const float want = i == 4 * c + row ? t.expected : 0.0f;
                        // Comparing bits is stricter than ==, which takes -0 and +0 as equal; a
                        // zero here must be +0.
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(r.m[i]), std::bit_cast<std::uint32_t>(want))
                            << t.note << ", element " << row << "," << c << ", index " << i;
                    }
            }
}

TEST(RenderMath, ProductAppliesTheRightFactorFirst) {
    // (1, 1, 1) is scaled to (2, 2, 2), then moved to (3, 4, 5). The other order would give (4, 6,
    // 8).
    Mat4 m = translate({1, 2, 3}) * scale({2, 2, 2});
    Vec3 p = m.transform_point({1, 1, 1});
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 4);
    EXPECT_FLOAT_EQ(p.z, 5);
}

TEST(RenderMath, LookAtFromTheTargetItselfHasAZeroForwardRowAndNoNan) {
    Mat4 m = look_at({1, 2, 3}, {1, 2, 3}, {0, 1, 0});
    for (float x : m.m) EXPECT_FALSE(std::isnan(x));
    EXPECT_EQ(m.at(2, 0), 0.0f);
    EXPECT_EQ(m.at(2, 1), 0.0f);
    EXPECT_EQ(m.at(2, 2), 0.0f);
}

TEST(RenderMath, LookAtPutsTheTargetOnTheNegativeZAxis) {
    Mat4 m = look_at({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    Vec3 p = m.transform_point({0, 0, 0});
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);
    EXPECT_NEAR(p.z, -5, 1e-6);
    Vec3 up = m.transform_point({0, 1, 0});
    EXPECT_NEAR(up.y, 1, 1e-6);
}

TEST(RenderMath, InverseOfASingularMatrixIsTheIdentity) {
    Mat4 m = translate({4, 5, 6});
    m[4] = m[5] = m[6] = m[7] = 0.0f;  // column 1 zero
    EXPECT_EQ(inverse(m).m, Mat4{}.m);
    // Comparisons with NaN are false, so a pivot test of the form "smaller than a limit" would not
    // stop this input.
    Mat4 nan_matrix;
    nan_matrix.m.fill(std::nanf(""));
    EXPECT_EQ(inverse(nan_matrix).m, Mat4{}.m);
}

TEST(RenderMath, InverseOfATranslationTranslatesBack) {
    Mat4 inv = inverse(translate({3, -4, 5}));
    Mat4 expected = translate({-3, 4, -5});
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(inv.m[i], expected.m[i]) << i;
}

TEST(RenderMath, InverseNeedsPivoting) {
    // Zero on the first diagonal element: only a row swap finds a pivot.
    Mat4 m = rotate_z(1.5707964f) * translate({1, 2, 3});
    // The cosine of the float quarter turn is about -4e-8, not 0, and a tiny value could still
    // pass as a pivot.
    m[0] = 0.0f;
    Mat4 product = m * inverse(m);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Mat4{}.m[i], 1e-5) << i;
}

TEST(RenderMath, PerspectiveMapsNearToOneAndFarToZero) {
    const float near = 0.5f, far = 200.0f;
    Mat4 p = perspective(1.0f, 16.0f / 9.0f, near, far);
    // A point on the view axis has x = y = 0, so columns 2 and 3 alone decide clip z and w. z is
    // negative in front of the eye.
    auto depth = [&](float z) {
        float clip_z = p.m[10] * z + p.m[14];
        float clip_w = p.m[11] * z + p.m[15];
        return clip_z / clip_w;
    };
    EXPECT_NEAR(depth(-near), 1.0f, 1e-6);
    EXPECT_NEAR(depth(-far), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(p.m[11], -1.0f);
    EXPECT_FLOAT_EQ(p.m[0] * 16.0f / 9.0f, p.m[5]);
}

TEST(RenderMath, FrustumEdgesAreTangentsAtDistanceOne) {
    // The width is 3 - (-1) = 4, so m[0] is 2 / 4 and the off-centre term m[8] is (3 + -1) / 4.
    // The height is symmetric, which makes m[9] zero.
    Mat4 f = frustum(-1, 3, -2, 2, 1, 10);
    EXPECT_FLOAT_EQ(f.m[0], 0.5f);
    EXPECT_FLOAT_EQ(f.m[8], 0.5f);
    EXPECT_FLOAT_EQ(f.m[5], 0.5f);
    EXPECT_FLOAT_EQ(f.m[9], 0.0f);
    EXPECT_FLOAT_EQ(f.m[11], -1.0f);
}

TEST(RenderMath, TransformPointOfAProjectionDoesNotDivideByW) {
    Mat4 p = perspective(1.0f, 1.0f, 1.0f, 100.0f);
    Vec3 q = p.transform_point({1, 1, -10});
    // w would be 10 here, so a divide would show up as a tenth of m[0].
    EXPECT_FLOAT_EQ(q.x, p.m[0]);
    EXPECT_FLOAT_EQ(q.z, p.m[10] * -10 + p.m[14]);
}

TEST(RenderMath, RotationsAreRightHanded) {
    // Right-handed turns take y to z, z to x and x to y. rotate_quat takes w first, then x, y, z.
    const float quarter = 1.5707964f;
    struct Case {
        Mat4 m;
        Vec3 in, out;
    } cases[] = {
        {rotate_x(quarter), {0, 1, 0}, {0, 0, 1}},
        {rotate_y(quarter), {0, 0, 1}, {1, 0, 0}},
        {rotate_z(quarter), {1, 0, 0}, {0, 1, 0}},
        {rotate_quat(std::cos(quarter / 2), 0, 0, std::sin(quarter / 2)), {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Vec3 r = c.m.transform_point(c.in);
        EXPECT_NEAR(r.x, c.out.x, 1e-6);
        EXPECT_NEAR(r.y, c.out.y, 1e-6);
        EXPECT_NEAR(r.z, c.out.z, 1e-6);
    }
}

TEST(RenderMath, TransposeSwapsRowsAndColumns) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
    Mat4 t = transpose(m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.at(r, c), m.at(c, r));
}

} // namespace

// power_level gives the largest power of two not above the value, held between 1 and top: 7 gives
// 4, 99 within 8 gives 8, and -5 gives 1.
TEST(RenderLevels, CountsRoundDownToAPowerOfTwoWithinTheTop) {
    struct Case {
        long value;
        int top;
        int level;
    };
    const Case cases[] = {{-5, 8, 1}, {0, 8, 1}, {1, 8, 1}, {2, 8, 2},  {3, 8, 2},   {7, 8, 4},
                          {8, 8, 8},  {9, 8, 8}, {99, 8, 8}, {15, 16, 8}, {16, 16, 16}, {1000, 16, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(torv::render::power_level(c.value, c.top), c.level) << c.value << " within " << c.top;
}

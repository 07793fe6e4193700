#include "engine/render/render_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

using namespace torv::render;

Mat4 random_matrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    Mat4 m;
    for (float& x : m.m) x = value(rng);
    return m;
}

TEST(RenderMath, ProductMatchesTheFusedReferenceBitForBit) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        Mat4 a = random_matrix(rng), b = random_matrix(rng);
        Mat4 r = a * b;
        for (int row = 0; row < 4; ++row) {
            for (int c = 0; c < 4; ++c) {
                float expected = std::fma(a.m[12 + row], b.m[4 * c + 3],
                                          std::fma(a.m[8 + row], b.m[4 * c + 2],
                                                   std::fma(a.m[4 + row], b.m[4 * c + 1],
                                                            std::fma(a.m[row], b.m[4 * c], 0.0f))));
                ASSERT_EQ(std::bit_cast<std::uint32_t>(r.m[4 * c + row]), std::bit_cast<std::uint32_t>(expected))
                    << "element " << row << "," << c;
            }
        }
    }
}

TEST(RenderMath, ProductAppliesTheRightFactorFirst) {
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
    m[0] = 0.0f;
    Mat4 product = m * inverse(m);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Mat4{}.m[i], 1e-5) << i;
}

TEST(RenderMath, PerspectiveMapsNearToOneAndFarToZero) {
    const float near = 0.5f, far = 200.0f;
    Mat4 p = perspective(1.0f, 16.0f / 9.0f, near, far);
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
    EXPECT_FLOAT_EQ(q.x, p.m[0]);
    EXPECT_FLOAT_EQ(q.z, p.m[10] * -10 + p.m[14]);
}

TEST(RenderMath, RotationsAreRightHanded) {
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

/*
 * Checks the picture helpers against the same rules worked out a second way: samples against two
 * seeded generators, the lens shift and focus against formulas in double, and the colour
 * correction, vignette and weights against levels computed by hand. The sampling tests rest on
 * exact equality, so expected_samples has to use up its draws in the same order as samples does.
 * The later tests share no state and compare either exactly or within a small tolerance, depending
 * on whether rounding may differ.
 */
#include "game/race/photo/picture_helpers.h"

#include "game/save/mt19937.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using namespace kelv::photo;

// ---- Exposure samples. ----

// The rule written out: pairs of draws scaled by 2^-32 in one rounding, rejected outside the
// disc, then two more draws for the place inside the pixel.
template <class Draw>
std::vector<Sample> expected_samples(int n, Draw draw, int& draws) {
    std::vector<Sample> out;
    draws = 0;
    const auto scaled = [&] {
        ++draws;
        // A 32-bit draw divided by 2^32 is exact in long double, so the cast to float is the one
        // place where rounding happens. A draw of 0xFFFFFFFF rounds up to 1.0f there, which is why
        // u and v are checked against 1 inclusive.
        const long double exact = static_cast<long double>(draw()) / 4294967296.0L;
        return static_cast<float>(exact);
    };
    while (static_cast<int>(out.size()) < n) {
        const float x = std::fma(scaled(), 2.0f, -1.0f);
        const float y = std::fma(scaled(), 2.0f, -1.0f);
        // The pair is rejected before u and v are drawn, so a miss costs two draws and not four.
        // For x = y = 0.8 the sum is 1.28, outside the disc.
        if (std::fma(x, x, y * y) > 1.0f) continue;
        const float u = scaled();
        const float v = scaled();
        out.push_back({x, y, u, v});
    }
    return out;
}

void expect_same(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x) << i;
        EXPECT_EQ(a[i].y, b[i].y) << i;
        EXPECT_EQ(a[i].u, b[i].u) << i;
        EXPECT_EQ(a[i].v, b[i].v) << i;
    }
}

TEST(Samples, AreTheSameOnEveryCallAndFollowTheSeededGenerator) {
    const std::vector<Sample> first = samples(32);
    expect_same(samples(32), first);
    std::mt19937 standard(0x12345678u);
    int draws = 0;
    expect_same(first, expected_samples(32, [&] { return static_cast<std::uint32_t>(standard()); }, draws));
    // Some pairs fell outside the disc and were drawn again.
    EXPECT_GT(draws, 4 * 32);
    // 32 accepted samples use 128 draws, and each rejected pair adds two, so the surplus has to be
    // even.
    EXPECT_EQ((draws - 4 * 32) % 2, 0);
    kelv::save::Mt19937 ours(0x12345678u);
    expect_same(first, expected_samples(32, [&] { return ours.next(); }, draws));
    for (const Sample& s : first) {
        EXPECT_LE(std::fma(s.x, s.x, s.y * s.y), 1.0f);
        EXPECT_GE(s.u, 0.0f);
        EXPECT_LE(s.u, 1.0f);
        EXPECT_GE(s.v, 0.0f);
        EXPECT_LE(s.v, 1.0f);
    }
    // A shorter run is the start of the longer one.
    const std::vector<Sample> five = samples(5);
    // This holds only if every call starts the generator again from its seed.
    expect_same(five, std::vector<Sample>(first.begin(), first.begin() + 5));
}

TEST(Samples, NoneForZeroOrLess) {
    EXPECT_TRUE(samples(0).empty());
    EXPECT_TRUE(samples(-7).empty());
}

TEST(Mt19937, GivesThePublishedReferenceSequence) {
    // The reference generator's 10000th output for the seed 5489.
    kelv::save::Mt19937 g(5489u);
    std::uint32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = g.next();
    EXPECT_EQ(v, 4123659995u);
    // The first outputs of the reference program's seed 5489.
    kelv::save::Mt19937 h(5489u);
    EXPECT_EQ(h.next(), 3499211612u);
    EXPECT_EQ(h.next(), 581869302u);
    EXPECT_EQ(h.next(), 3890346734u);
}

// ---- Lens shift and focus. ----

TEST(LensShift, ACentreSampleInThePixelCentreShiftsNothing) {
    const Sample centre{0.0f, 0.0f, 0.5f, 0.5f};
    const auto r = lens_shift(centre, 3.0f, 2.8f, 32.0f, 1.3333334f, 1.7f, 2.2f, 640, 480);
    for (float v : r) EXPECT_EQ(v, 0.0f);
}

TEST(LensShift, AFocusBelowATenthFocusesFarAway) {
    const Sample s{0.6f, -0.3f, 0.2f, 0.9f};
    const auto near = lens_shift(s, 0.05f, 4.0f, 32.0f, 1.5f, 1.2f, 1.6f, 640, 480);
    const auto far = lens_shift(s, 10000.0f, 4.0f, 32.0f, 1.5f, 1.2f, 1.6f, 640, 480);
    EXPECT_EQ(near, far);
    // 0.1 itself is used as given: the replacement applies strictly below it.
    EXPECT_NE(lens_shift(s, 0.1f, 4.0f, 32.0f, 1.5f, 1.2f, 1.6f, 640, 480), far);
}

TEST(LensShift, MatchesTheThinLensWorkedInDouble) {
    struct Case {
        Sample s;
        float a, n, c, e, fx, fy;
        int w, h;
    };
    for (const Case& k : {Case{{1.0f, 0.0f, 0.25f, 0.75f}, 10.0f, 2.0f, 32.0f, 1.5f, 2.0f, 2.0f, 640, 480},
                          Case{{-0.4f, 0.8f, 0.9f, 0.1f}, 2.5f, 5.6f, 32.0f, 1.0f, 1.0f, 1.3f, 512, 512},
                          Case{{0.3f, -0.5f, 0.5f, 0.5f}, 7.0f, 1.4f, 32.0f, 1.7777778f, 1.1f, 1.9f, 640, 480}}) {
        // For the first case, 0.032 / sqrt(3.25) is 0.01775; times 0.5 and fy = 2 it stays
        // 0.01775, and dividing by 2 · 2.0 gives a radius of 0.00444.
        const double focal = k.c * 0.001 / std::sqrt(static_cast<double>(k.e) * k.e + 1) * 0.5 * k.fy;
        const double radius = focal / (2.0 * k.n);
        double dx = radius * k.s.x, dy = radius * k.s.y;
        // The ratio of the picture's shape to e is 0.889, 1 and 0.75 for the three cases, and it
        // scales dy in them. With 640 by 480 and e = 1.7777778, dy shrinks to three quarters.
        const double o = (static_cast<double>(k.w) / k.h) / k.e;
        if (o > 1) dx /= o;
        else dy *= o;
        const auto r = lens_shift(k.s, k.a, k.n, k.c, k.e, k.fx, k.fy, k.w, k.h);
        EXPECT_NEAR(r[0], dx, 1e-7);
        EXPECT_NEAR(r[1], dy, 1e-7);
        EXPECT_NEAR(r[2], dx / k.a * k.fx + (k.s.u - 0.5) * 2 / k.w, 1e-6);
        // The sign turns for v: 0.75 on a height of 480 adds 0.25 · -2 / 480 = -0.00104, while a
        // larger u moves r[2] up.
        EXPECT_NEAR(r[3], dy / k.a * k.fy + (k.s.v - 0.5) * -2 / k.h, 1e-6);
    }
}

TEST(AutoFocus, NeverLessThanTheDistanceAndTheDistanceWhenTheDenominatorIsZero) {
    for (float d : {0.0f, 0.5f, 2.0f, 10.0f, 80.0f, 900.0f})
        for (float n : {0.0f, 1.4f, 2.8f, 8.0f, 22.0f})
            for (float s : {0.0f, 0.5f, 1.0f, 2.4142137f, 6.0f}) EXPECT_GE(auto_focus(d, n, s), d) << d << " " << n << " " << s;
    // f-number 0 and scale 0: a zero denominator.
    EXPECT_EQ(auto_focus(5.0f, 0.0f, 0.0f), 5.0f);
    EXPECT_EQ(auto_focus(0.0f, 3.0f, 0.0f), 0.0f);
    // Beyond the hyperfocal-like point the focus moves past the subject: hand-worked value.
    const double k = 4.3750002e-5, c = 1.0 * 0.0105;
    const double den = 1.0 * k * 8.0 - c * c;
    const double r = (8.0 * k * c - c * c) * 1.0 / den;
    EXPECT_NEAR(auto_focus(1.0f, 8.0f, 1.0f), std::max(r, 1.0), 1e-5);
    const double den2 = 200.0 * k * 8.0 - c * c;
    const double r2 = (8.0 * k * c - c * c) * 200.0 / den2;
    EXPECT_NEAR(auto_focus(200.0f, 8.0f, 1.0f), std::max(r2, 200.0), 1e-3);
}

// ---- Correction, vignette, weights, quality. ----

TEST(Correction, APlainCorrectionKeepsEveryLevel) {
    const Correction c;
    EXPECT_TRUE(c.plain());
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        // Going to a fraction and back in float can land just under the whole number, and
        // truncation then loses one level. The second check below limits that loss to one.
        const int expected = v == 0 ? 0 : static_cast<int>(std::trunc(static_cast<float>(v) / 255.0f * 255.0f));
        EXPECT_EQ(c.apply(b, b, b), static_cast<std::uint32_t>(expected * 0x010101)) << v;
        EXPECT_GE(expected, v - 1);
    }
    EXPECT_EQ(c.apply(10, 20, 30), 10u | 20u << 8 | 30u << 16);
}

TEST(Correction, PlainIsFalseWhenAnyValueMoves) {
    for (int field = 0; field < 6; ++field) {
        Correction c;
        float* f[6] = {&c.gamma_r, &c.gamma_g, &c.gamma_b, &c.black, &c.white, &c.saturation};
        *f[field] = 0.5f;
        EXPECT_FALSE(c.plain()) << field;
    }
}

TEST(Correction, SaturationZeroTurnsColoursGrey) {
    Correction c;
    c.saturation = 0.0f;
    for (const auto& [r, g, b] : {std::array<int, 3>{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}, {17, 240, 99}}) {
        const int grey = static_cast<int>(std::trunc(0.3 * r + 0.59 * g + 0.11 * b + 1e-4));
        const std::uint32_t out = c.apply(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
        EXPECT_NEAR(static_cast<int>(out & 0xFF), grey, 1) << r << " " << g << " " << b;
        EXPECT_EQ(out & 0xFF, (out >> 8) & 0xFF);
        EXPECT_EQ(out & 0xFF, (out >> 16) & 0xFF);
    }
}

TEST(Correction, GammaLevelsAndTheLimitsOfApply) {
    Correction c;
    c.gamma_g = 2.0f;
    c.black = 0.25f;
    c.white = 0.75f;
    // Red: (128/255 - 0.25) / 0.5 = 0.5039; green the square root of that; blue clipped at white.
    const std::uint32_t out = c.apply(128, 128, 230);
    // (128/255 - 0.25) / 0.5 · 255 is 128.5, well clear of a whole number, so red is compared
    // exactly. Green comes to about 181.02, close enough to 181 to need a tolerance of 1.
    EXPECT_EQ(out & 0xFF, static_cast<std::uint32_t>(std::trunc((128.0 / 255 - 0.25) / 0.5 * 255)));
    EXPECT_NEAR(static_cast<double>((out >> 8) & 0xFF), std::trunc(std::sqrt((128.0 / 255 - 0.25) / 0.5) * 255), 1.0);
    EXPECT_EQ((out >> 16) & 0xFF, 255u);
    EXPECT_EQ(c.apply(60, 60, 60), 0u);  // below black
    c.white = c.black;
    // With white equal to black the range is empty, and the result is black even for full input
    // instead of a division by zero.
    EXPECT_EQ(c.apply(255, 255, 255), 0u);
    // A gamma of 0 or below acts as 0.001: everything under white goes to 0.
    Correction z;
    z.gamma_r = -3.0f;
    z.gamma_b = std::nanf("");
    // 250/255 raised to 1/0.001 = 1000 is about 2.5e-9 and truncates to 0; 255 is exactly 1 and
    // stays 1 under that power.
    EXPECT_EQ(z.apply(250, 100, 100) & 0xFF, 0u);
    EXPECT_EQ(z.apply(255, 100, 255) & 0xFF, 255u);
    // Saturation far beyond 1 stays within the byte.
    Correction s;
    s.saturation = 40.0f;
    const std::uint32_t vivid = s.apply(250, 10, 128);
    // The grey of this colour is about 95. Red lies above it and green below, so they are driven
    // apart and stop at 255 and 0.
    EXPECT_EQ(vivid & 0xFF, 255u);
    EXPECT_EQ((vivid >> 8) & 0xFF, 0u);
}

TEST(Correction, FromTheMenusSettings) {
    EXPECT_TRUE(correction(Filters{}).plain());
    // Brightness 8 is one stop: the gammas near 2.
    const Correction bright = correction(Filters{8, 0, 0, 0, 0.0f});
    EXPECT_NEAR(bright.gamma_r, 2.0f, 1e-5f);
    EXPECT_NEAR(bright.gamma_b, 2.0f, 1e-5f);
    // One white step is 400 K: t = 400 · 0.2 / 2000.
    const Correction warm = correction(Filters{0, 0, 1, 0, 0.0f});
    EXPECT_NEAR(warm.gamma_r, 0.96f, 1e-6f);
    EXPECT_NEAR(warm.gamma_b, 1.04f, 1e-6f);
    // Contrast is passed straight: 3 lowers white to 0.7.
    EXPECT_NEAR(correction(Filters{0, 3, 0, 0, 0.0f}).white, 0.7f, 1e-6f);
    const Correction grey = correction(Filters{0, 0, 0, 2, 0.0f});
    EXPECT_EQ(grey.saturation, 0.0f);
    EXPECT_EQ(grey.gamma_g, 1.0f);
    EXPECT_EQ(grey.black, 0.0f);
    EXPECT_NEAR(correction(Filters{0, 0, 0, 1, 0.0f}).saturation, 0.6f, 1e-6f);
}

TEST(Vignette, IsNothingAtTheCentreAndMostOfItsStrengthInTheCorners) {
    const Vignette v = vignette(Filters{0, 0, 0, 0, 100.0f});
    EXPECT_NEAR(v.strength, 0.7f, 1e-6f);
    EXPECT_EQ(v.inner, 200.0f);
    EXPECT_EQ(v.outer, 420.0f);
    EXPECT_EQ(v.alpha(0.0f, 0.0f), 0.0f);
    // x = 1 is 320 units from the centre and y = 1 is 224, so a corner is 390.6 away: 190.6 / 220
    // = 0.866 of the strength.
    EXPECT_NEAR(v.alpha(1.0f, 1.0f), (std::sqrt(320.0 * 320 + 224.0 * 224) - 200) / 220 * 0.7, 1e-5);
    EXPECT_NEAR(v.alpha(1.0f, 1.0f) / v.strength, 0.8664, 1e-3);
    // Inside the inner radius nothing; beyond the outer the whole strength.
    EXPECT_EQ(v.alpha(0.6f, 0.0f), 0.0f);
    EXPECT_EQ(v.alpha(-3.0f, 2.0f), v.strength);
    // Radii that meet divide by 1.
    Vignette hard{1.0f, 100.0f, 100.0f};
    EXPECT_NEAR(hard.alpha(100.5f / 320.0f, 0.0f), 0.5f, 1e-3f);
}

TEST(Vignette, AmountsTwoHundredAndFiftyGiveStrengthsOneAndAThirdAndABit) {
    EXPECT_EQ(vignette(Filters{0, 0, 0, 0, 200.0f}).strength, 1.0f);
    EXPECT_NEAR(vignette(Filters{0, 0, 0, 0, 50.0f}).strength, 0.35f, 1e-6f);
    EXPECT_EQ(vignette(Filters{}).strength, 0.0f);
}

TEST(ExposureWeight, GrowsTowardsAllOfIt) {
    // The weight follows 128 · n / (n + 1): 2 gives 85.33 and so 85. The largest int comes so
    // close that the full 128 is expected, although n + 1 no longer fits an int.
    const std::pair<int, int> cases[] = {{1, 64}, {2, 85}, {3, 96}, {63, 126}, {0, 0}, {-1, 0}, {-2147483647 - 1, 0}, {2147483647, 128}};
    for (const auto& [n, w] : cases) EXPECT_EQ(exposure_weight(n), w) << n;
}

TEST(JpegQuality, FromTheOption) {
    // Names match exactly, case and trailing space included; the other names tried here share the
    // 80 of "FINE".
    const std::pair<const char*, int> cases[] = {{"SUPER_FINE", 95}, {"STANDARD", 50}, {"FINE", 80}, {"", 80}, {"super_fine", 80}, {"STANDARD ", 80}};
    for (const auto& [name, q] : cases) EXPECT_EQ(jpeg_quality(name), q) << name;
}

} // namespace

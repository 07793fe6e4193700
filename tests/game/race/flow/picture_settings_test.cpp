/*
 * Checks picture settings, photo filters, level tables and their cache, mostly by comparing
 * results bit for bit with console arithmetic written out a second time in the plain helpers. Menu
 * numbers pass through plain_correction into plain_screen, which yields the five values of a
 * Correction; gammas and levels pass through plain_levels, which calls plain_ln and plain_exp for
 * the bytes of the table. Hand-worked numbers and a formula in double give a second, looser
 * measure. The cache outlives a single test, so the cache tests first look up where the newest
 * entry lies.
 */
#include "game/race/flow/picture_settings.h"

#include "engine/base/ee_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace {

using kelv::race::correction_grade;
using kelv::race::correction_levels;
using kelv::race::LevelTable;
using kelv::race::photo_filter;
using kelv::race::PictureSettings;
using kelv::race::screen_correction;
using Correction = PictureSettings::Correction;
using torv::ee::F;
namespace ee = torv::ee;

// Results are compared through their bit patterns, so -0 and 0 count as different and a NaN
// matches a NaN with the same bits. Neither would hold with == on floats.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float pattern(std::uint32_t b) { return std::bit_cast<float>(b); }

// ---- The steps written out, one console operation a line, for checking the library. ----

F c(std::uint32_t b) { return F{b}; }
F i2f(std::int32_t v) { return ee::from_int(v); }

// Splits x into 2^e · m and returns e · ln 2 plus a quotient of two fifth-degree polynomials in m.
// For 0.5 the exponent field is 126, so e = -1, m = 1 and the result is -ln 2. Zero has field 0
// and is treated as 2^-127, so its logarithm is the finite value of about -88, which plain_levels
// then works with like any other.
F plain_ln(F x) {
    const std::int32_t field = static_cast<std::int32_t>((x.bits >> 23) & 0xFF);
    const F e = i2f(field - 127);
    // The mask keeps the mantissa and the sign and sets the exponent field to 127. A positive x
    // gives m from 1 to just under 2; a negative x gives a negative m and still a definite result.
    const F m = (x.bits & 0x807FFFFFu) | (127u << 23);
    const F m2 = ee::mul(m, m);
    const F m3 = ee::mul(m, m2);
    const F m4 = ee::mul(m2, m2);
    const F m5 = ee::mul(m2, m3);
    F d = i2f(30);
    // Each product and each sum is rounded on its own, from the lowest power up. Adding in another
    // order could change the last bit, and the callers compare whole bit patterns.
    d = ee::add(d, ee::mul(i2f(750), m));
    d = ee::add(d, ee::mul(i2f(3000), m2));
    d = ee::add(d, ee::mul(i2f(3000), m3));
    d = ee::add(d, ee::mul(i2f(750), m4));
    d = ee::add(d, ee::mul(i2f(30), m5));
    // The coefficients mirror those of equal distance from the middle with the sign turned, so at
    // m = 1 they cancel to 0 while d is 7560. A power of two therefore gets its logarithm from the
    // exponent alone.
    F n = i2f(-137);
    n = ee::sub(n, ee::mul(i2f(1625), m));
    n = ee::sub(n, ee::mul(i2f(2000), m2));
    n = ee::add(n, ee::mul(i2f(2000), m3));
    n = ee::add(n, ee::mul(i2f(1625), m4));
    n = ee::add(n, ee::mul(i2f(137), m5));
    // The reciprocal is rounded first and then multiplied, which can differ in the last bit from
    // dividing n by d directly.
    const F inv_d = ee::div(i2f(1), d);
    const F frac = ee::mul(n, inv_d);
    const F whole = ee::mul(e, c(0x3F317217));
    return ee::add(whole, frac);
}

// Works e^y as 2^k · e^r: k is the whole number of ln 2 steps in y, r what is left over, and e^r a
// power series up to r^8. For y = 0, k and r are 0, the series gives 1, and the scale factor has
// exponent field 127, which is 1.0.
F plain_exp(F y, bool levels) {
    const F q = ee::mul(y, c(0x3FB8AA3B));
    const std::int32_t k = ee::to_int(q);
    const F kf = ee::from_int(k);
    const F kl = ee::mul(kf, c(0x3F317217));
    const F r = ee::sub(y, kl);
    const F r2 = ee::mul(r, r);
    const F r3 = ee::mul(r, r2);
    const F r4 = ee::mul(r2, r2);
    const F r5 = ee::mul(r2, r3);
    const F r6 = ee::mul(r3, r3);
    const F r7 = ee::mul(r3, r4);
    const F r8 = ee::mul(r4, r4);
    const F t2 = ee::mul(r2, c(0x3F000000));
    const F t3 = ee::mul(r3, c(0x3E2AAAAA));
    const F t4 = ee::mul(r4, c(0x3D2AAAAA));
    const F t5 = ee::mul(r5, c(0x3C088888));
    const F t6 = ee::mul(r6, c(0x3AB60B60));
    const F t7 = ee::mul(r7, c(0x39500D00));
    const F t8 = ee::mul(r8, c(0x37D00D00));
    F s;
    // Both branches sum the same series in a different order: the level tables add the 1 last, the
    // exposure path starts from 1 + r. The rounding differs between them, so the flag must match
    // the caller's path.
    if (levels) {
        s = ee::mul(r, i2f(1));
        s = ee::add(s, t2);
        s = ee::add(s, t3);
        s = ee::add(s, t4);
        s = ee::add(s, t5);
        s = ee::add(s, t6);
        s = ee::add(s, t7);
        s = ee::add(s, t8);
        s = ee::add(s, ee::mul(i2f(1), i2f(1)));
    } else {
        s = ee::add(i2f(1), r);
        s = ee::add(s, t2);
        s = ee::add(s, t3);
        s = ee::add(s, t4);
        s = ee::add(s, t5);
        s = ee::add(s, t6);
        s = ee::add(s, t7);
        s = ee::add(s, t8);
    }
    // The scale factor is built from the exponent field k + 127, which would be negative here. The
    // result is then plain zero; at k = -127 the field is 0, and a zero with the sign of the
    // series is returned.
    if (k < -127) return 0u;
    if (k == -127) return s.bits & 0x80000000u;
    // The sum is taken in 64 bits because k near the top of its range would overflow 32. The field
    // is held at 255, so k = 200 scales by the same factor as k = 128.
    const std::int64_t field = std::min<std::int64_t>(std::int64_t{k} + 127, 255);
    return ee::mul(s, F{static_cast<std::uint32_t>(field) << 23});
}

// Builds the table of 256 levels by three channels, stored as 3 · i + j. Each byte is 255 ·
// x^(1/gamma), with x the level's place between black and white; the power is worked as exp(ln(x)
// / gamma). The table starts zeroed, and levels that are skipped keep that 0.
LevelTable plain_levels(std::array<float, 3> gammas, float black, float white, float out_max) {
    LevelTable t{};
    const F b = ee::from_host(black);
    const F w = ee::from_host(white);
    F inv_range = 0u;
    // Equal black and white leave the factor at 0 instead of dividing by zero. Then x is 0 for
    // each level above black, its logarithm is about -88, and with gamma 2 the result is 255 ·
    // e^-44, which becomes byte 0.
    if (ee::compare(b, w) != 0) inv_range = ee::div(i2f(1), ee::sub(w, b));
    F inv_gamma[3];
    for (int j = 0; j < 3; ++j) {
        F g = ee::from_host(gammas[static_cast<std::size_t>(j)]);
        // A gamma below zero is treated as 0. Its reciprocal then becomes the largest value, so x
        // below 1 drives the exponential to 0, while x = 1 has logarithm 0 and still gives 255.
        if (ee::compare(g, F{0u}) < 0) g = 0u;
        // A zero divisor gives the largest console value.
        inv_gamma[j] = ee::is_zero(g) ? F{0x7FFFFFFFu} : ee::div(i2f(1), g);
    }
    F limit = ee::from_host(out_max);
    // The cap ends up between 0 and 255: -5 becomes 0 and 3000 becomes 255. Because of this the
    // byte cast further down cannot wrap around.
    if (ee::compare(limit, F{0u}) <= 0) limit = 0u;
    if (ee::compare(limit, i2f(255)) > 0) limit = i2f(255);
    for (int i = 0; i < 256; ++i) {
        F v = ee::mul(i2f(i), c(0x3B808080));
        if (i == 0) v = 0u;
        // A level equal to black is skipped as well, so with black at 0 level 0 stays 0 for any
        // gamma. A negative black lets level 0 through.
        if (ee::compare(b, v) >= 0) continue;
        const F diff = ee::sub(v, b);
        F x = ee::mul(diff, inv_range);
        // The size is tested with the sign bit cleared, so -1.5 would become 1 just like 1.5.
        // Negative x comes from white below black: with black 0.6 and white 0.2, a level at 0.8
        // gives 0.2 · -2.5 = -0.5, which is kept and handed to plain_ln.
        if (ee::compare(F{x.bits & 0x7FFFFFFFu}, i2f(1)) > 0) x = i2f(1);
        const F l = plain_ln(x);
        for (int j = 0; j < 3; ++j) {
            const F arg = ee::mul(l, inv_gamma[j]);
            const F p = plain_exp(arg, true);
            F o = ee::mul(p, i2f(255));
            // The result is raised to 0 first and then held to the cap, and the conversion to an
            // integer follows last, so o is in the byte's range by then.
            if (ee::compare(o, F{0u}) < 0) o = 0u;
            if (ee::compare(limit, o) < 0) o = limit;
            t[static_cast<std::size_t>(3 * i + j)] = static_cast<std::uint8_t>(ee::to_int(o));
        }
    }
    return t;
}

// Turns exposure into a common gamma factor z = 2^exposure and colour temperature into a tilt t,
// then sets red to z · (1 - t), green to z and blue to z · (1 + t). At 5500 kelvin t is 0 and the
// three are equal. Contrast lowers white by a tenth per unit, and saturation passes through
// untouched.
Correction plain_screen(float exposure, float contrast, float saturation, float kelvin) {
    const F x = ee::from_host(exposure);
    F z = i2f(1);
    if (!ee::is_zero(x)) {
        // ln(2) by the logarithm's steps with e = 1 and m = 1, the numerator divided directly.
        const F m = i2f(1);
        // With m = 1 the denominator comes to 30 + 750 + 3000 + 3000 + 750 + 30 = 7560 and the
        // numerator is 0, so the quotient adds nothing to the ln 2 constant.
        F d = i2f(30);
        d = ee::add(d, ee::mul(i2f(750), m));
        d = ee::add(d, ee::mul(i2f(3000), ee::mul(m, m)));
        d = ee::add(d, ee::mul(i2f(3000), ee::mul(m, ee::mul(m, m))));
        d = ee::add(d, ee::mul(i2f(750), ee::mul(ee::mul(m, m), ee::mul(m, m))));
        d = ee::add(d, ee::mul(i2f(30), ee::mul(ee::mul(m, m), ee::mul(m, ee::mul(m, m)))));
        const F n = 0u;
        const F ln2 = ee::add(ee::mul(i2f(1), c(0x3F317217)), ee::div(n, d));
        z = plain_exp(ee::mul(x, ln2), false);
    }
    const F k = ee::from_host(kelvin);
    // At 6500 kelvin the difference is 1000; scaled and divided by 2000 it makes t about 0.1. The
    // multiplication comes before the division, and each rounds separately.
    const F k0 = ee::sub(k, i2f(5500));
    const F k1 = ee::mul(k0, c(0x3E4CCCCC));
    const F t = ee::div(k1, i2f(2000));
    Correction out;
    out.gamma_r = pattern(ee::mul(z, ee::sub(i2f(1), t)).bits);
    out.gamma_g = pattern(z.bits);
    out.gamma_b = pattern(ee::mul(z, ee::add(i2f(1), t)).bits);
    const F ct = ee::mul(ee::from_host(contrast), c(0x3DCCCCCC));
    out.white = pattern(ee::sub(i2f(1), ct).bits);
    out.saturation = saturation;
    return out;
}

// Maps the four menu steps to the arguments of plain_screen. Contrast and white balance are held
// to -5 to 5, while brightness and saturation are not limited. Brightness 10 becomes exposure 1,
// contrast 5 becomes 3, saturation 0 becomes 1.0 and white step 5 becomes 5 · 2000 / 10 + 5500 =
// 6500.
Correction plain_correction(std::int32_t brightness, std::int32_t contrast, std::int32_t saturation, std::int32_t white_step) {
    const F a = ee::div(i2f(brightness), i2f(10));
    const F b0 = ee::mul(i2f(std::clamp(contrast, -5, 5)), i2f(3));
    const F b = ee::div(b0, i2f(5));
    const F s0 = ee::add(i2f(saturation), i2f(10));
    const F s = ee::div(s0, i2f(10));
    const F k0 = ee::mul(i2f(std::clamp(white_step, -5, 5)), i2f(2000));
    const F k1 = ee::div(k0, i2f(10));
    const F k = ee::add(k1, i2f(5500));
    return plain_screen(pattern(a.bits), pattern(b.bits), pattern(s.bits), pattern(k.bits));
}

// The order is red, green, blue, white, saturation. The photo filter test relies on it when it
// overwrites index 4.
std::array<std::uint32_t, 5> bits_of(const Correction& c) {
    return {bits(c.gamma_r), bits(c.gamma_g), bits(c.gamma_b), bits(c.white), bits(c.saturation)};
}

// ---- Settings and their corrections. ----

TEST(PictureSettings, NeutralSettingsGiveTheNeutralCorrectionAndAnOffGradeWithATable) {
    // Four zeros mean exposure 0, white 1, saturation 10 / 10 = 1 and 5500 kelvin, so the gammas
    // must be exactly 1.0 and not merely close to it.
    const PictureSettings neutral = PictureSettings::of({0, 0, 0, 0});
    const Correction c = neutral.correction();
    EXPECT_EQ(bits_of(c), (std::array<std::uint32_t, 5>{bits(1.0f), bits(1.0f), bits(1.0f), bits(1.0f), bits(1.0f)}));
    const auto grade = neutral.grade();
    EXPECT_EQ(grade.enabled, 0);
    EXPECT_EQ(grade.table_enabled, 1);
    EXPECT_EQ(grade.black, 0.0f);
    EXPECT_EQ(grade.white, 1.0f);
    EXPECT_EQ(grade.curve, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    // A straight line from 0 to nearly 255: the console's 1/255 lies a little below it.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 3; ++j) {
            // The two checks together allow a byte of i or i - 1. Level 255, for instance, may
            // come out as 254 after truncation.
            EXPECT_LE(grade.table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], i) << i;
            EXPECT_GE(grade.table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] + 1, i) << i;
        }
}

TEST(PictureSettings, TheMenusNumbersKeepTheirOrder) {
    const PictureSettings p = PictureSettings::of({1, -2, 3, -4});
    EXPECT_EQ(p.brightness, 1);
    EXPECT_EQ(p.contrast, -2);
    EXPECT_EQ(p.saturation, 3);
    EXPECT_EQ(p.white_step, -4);
}

// Two settings that must give bit-identical corrections: a step past the limit and the limit
// itself.
struct SameCase {
    const char* name;
    PictureSettings a, b;
};

class StepsBeyondFive : public testing::TestWithParam<SameCase> {};

TEST_P(StepsBeyondFive, ActAsFive) {
    EXPECT_EQ(bits_of(GetParam().a.correction()), bits_of(GetParam().b.correction()));
}

// The last case uses the smallest int, written as a subtraction because 2147483648 does not fit an
// int literal. The limit must be applied before the step is multiplied by 2000.
INSTANTIATE_TEST_SUITE_P(Clamps, StepsBeyondFive,
                         testing::Values(SameCase{"contrast_up", {0, 9, 0, 0}, {0, 5, 0, 0}},
                                         SameCase{"contrast_down", {0, -6, 0, 0}, {0, -5, 0, 0}},
                                         SameCase{"white_up", {0, 0, 0, 40}, {0, 0, 0, 5}},
                                         SameCase{"white_down", {0, 0, 0, -2147483647 - 1}, {0, 0, 0, -5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureSettings, ContrastStepsMoveWhiteAndFiveIsNotTheSameAsFour) {
    // b = 5 · 3 / 5 = 3, white = 1 - 3 · 0.1
    EXPECT_NEAR(PictureSettings::of({0, 5, 0, 0}).correction().white, 0.7f, 1e-6f);
    EXPECT_NEAR(PictureSettings::of({0, -5, 0, 0}).correction().white, 1.3f, 1e-6f);
    EXPECT_NE(PictureSettings::of({0, 4, 0, 0}).correction().white, PictureSettings::of({0, 5, 0, 0}).correction().white);
}

// Brightness 10, 30 and -10 are exposures 1, 3 and -1, so green becomes 2, 8 and 0.5. With the
// white step at 0 there is no tilt, and red and blue must match green to the bit.
TEST(PictureSettings, BrightnessTenDoublesEveryGammaAndBrightnessIsNotClamped) {
    const Correction c = PictureSettings::of({10, 0, 0, 0}).correction();
    EXPECT_NEAR(c.gamma_g, 2.0f, 2e-6f);
    EXPECT_EQ(bits(c.gamma_r), bits(c.gamma_g));
    EXPECT_EQ(bits(c.gamma_b), bits(c.gamma_g));
    EXPECT_NEAR(PictureSettings::of({30, 0, 0, 0}).correction().gamma_g, 8.0f, 2e-5f);
    EXPECT_NEAR(PictureSettings::of({-10, 0, 0, 0}).correction().gamma_g, 0.5f, 1e-6f);
}

TEST(PictureSettings, WhiteStepFiveIsSixThousandFiveHundredKelvin) {
    const Correction direct = screen_correction(0.0f, 0.0f, 1.0f, 6500.0f);
    EXPECT_EQ(bits_of(PictureSettings::of({0, 0, 0, 5}).correction()), bits_of(direct));
    // t about 0.1: red 0.9, blue 1.1 of the unchanged green.
    EXPECT_NEAR(direct.gamma_r, 0.9f, 1e-6f);
    EXPECT_EQ(direct.gamma_g, 1.0f);
    EXPECT_NEAR(direct.gamma_b, 1.1f, 1e-6f);
    // Exposure multiplies the three gammas alike, so the ratios of red and blue to green stay at
    // 0.9 and 1.1 when brightness changes.
    const Correction bright = PictureSettings::of({10, 0, 0, 5}).correction();
    EXPECT_NEAR(bright.gamma_r / bright.gamma_g, 0.9f, 1e-6f);
    EXPECT_NEAR(bright.gamma_b / bright.gamma_g, 1.1f, 1e-6f);
}

// Saturation 7 gives (7 + 10) / 10 = 1.7 in the correction, and the grade holds it to 1.0. The
// grade is nevertheless on, because the switch looks at the value before it is limited. Saturation
// -30 gives -2 and ends at -1.
TEST(PictureSettings, SaturationIsNotClampedInTheCorrectionButIsInTheGrade) {
    const PictureSettings p = PictureSettings::of({0, 0, 7, 0});
    EXPECT_NEAR(p.correction().saturation, 1.7f, 1e-6f);
    const auto g = p.grade();
    EXPECT_EQ(g.saturation, 1.0f);
    EXPECT_EQ(g.enabled, 1);
    EXPECT_EQ(PictureSettings::of({0, 0, -30, 0}).grade().saturation, -1.0f);
}

TEST(ScreenCorrection, ZeroAndDenormalExposuresLeaveTheGammasAtOne) {
    // The two patterns are the smallest positive denormal and the largest negative one. Console
    // arithmetic counts both as zero, so they must take the same route as exposure 0.
    for (const float e : {0.0f, -0.0f, pattern(0x00000001u), pattern(0x807FFFFFu)}) {
        const Correction c = screen_correction(e, 0.0f, 1.0f, 5500.0f);
        EXPECT_EQ(bits(c.gamma_g), bits(1.0f)) << bits(e);
    }
}

// ---- Photo filters. ----

struct FilterCase {
    const char* name;
    int filter;
    // Console factors of red, green, blue and saturation; 0 for "not multiplied". Filter 2
    // sets the saturation to 0 and nothing else.
    std::array<std::uint32_t, 4> factors;
};

class PhotoFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(PhotoFilter, ScalesAsItsRowSays) {
    // The five inputs differ from one another, so a factor applied to the wrong channel shows up
    // in the comparison.
    Correction in;
    in.gamma_r = 2.0f;
    in.gamma_g = 1.25f;
    in.gamma_b = 0.75f;
    in.white = 0.8f;
    in.saturation = 0.5f;
    const auto& f = GetParam().factors;
    // A factor of 0 in the row returns the input bits unchanged. It is kept apart from 1.0,
    // because a console multiplication by 1.0 can still alter a value: it turns a denormal into
    // zero.
    const auto scaled = [](float v, std::uint32_t factor) {
        return factor == 0 ? bits(v) : ee::mul(ee::from_host(v), F{factor}).bits;
    };
    std::array<std::uint32_t, 5> expected{scaled(in.gamma_r, f[0]), scaled(in.gamma_g, f[1]), scaled(in.gamma_b, f[2]),
                                          bits(in.white), scaled(in.saturation, f[3])};
    if (GetParam().filter == 2) expected[4] = 0;
    EXPECT_EQ(bits_of(photo_filter(in, GetParam().filter)), expected);
}

// The first filter carries 0x3F800000, which is 1.0, for the three gammas, so for these inputs its
// visible effect is on the saturation. Filter numbers without a row of factors, including -1 and
// 100, must hand the correction back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Filters, PhotoFilter,
    testing::Values(FilterCase{"mature", 1, {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F199999u}},
                    FilterCase{"monochrome", 2, {0, 0, 0, 0}},
                    FilterCase{"four", 4, {0x3FC00000u, 0x3F733333u, 0x3F199999u, 0x3E999999u}},
                    FilterCase{"none", 0, {0, 0, 0, 0}}, FilterCase{"three", 3, {0, 0, 0, 0}},
                    FilterCase{"five", 5, {0, 0, 0, 0}}, FilterCase{"hundred", 100, {0, 0, 0, 0}},
                    FilterCase{"negative", -1, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Filter 4 passes white through console arithmetic too, although its row has no factor for it: a
// negative denormal comes out as -0, keeping its sign.
TEST(PhotoFilter, ZeroAndDenormalValuesBecomeZeroUnderTheScalingFilters) {
    Correction in;
    in.gamma_r = pattern(0x00000010u);
    in.white = pattern(0x80000001u);
    in.saturation = pattern(0x00400000u);
    const Correction out = photo_filter(in, 4);
    EXPECT_EQ(bits(out.gamma_r), 0u);
    EXPECT_EQ(bits(out.white), 0x80000000u);
    EXPECT_EQ(bits(out.saturation), 0u);
    // Filter 2 leaves the rest as they were.
    EXPECT_EQ(bits(photo_filter(in, 2).gamma_r), 0x00000010u);
}

// ---- Level tables. ----

int entry(const LevelTable& t, int i, int j) { return t[static_cast<std::size_t>(3 * i + j)]; }

TEST(CorrectionLevels, BlackZeroKeepsLevelZeroBlackWhateverTheGammas) {
    for (const auto& g : {std::array<float, 3>{1, 1, 1}, {0.2f, 3, 9}, {-1, 0, 100}}) {
        const LevelTable t = correction_levels(g, 0.0f, 0.6f, 255.0f);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(entry(t, 0, j), 0);
    }
}

// With white at 0.5, level 128 is 128 / 255 = 0.502 and already past it, while 127 is 0.498 and
// below. An out_max of 200 caps the full output there, and 1000 acts as 255.
TEST(CorrectionLevels, LevelsAtOrAboveWhiteGiveFullOutputCappedByOutMax) {
    for (const float out_max : {255.0f, 200.0f, 1000.0f}) {
        const LevelTable t = correction_levels({0.7f, 1.0f, 2.5f}, 0.0f, 0.5f, out_max);
        const int full = static_cast<int>(std::min(out_max, 255.0f));
        for (int i = 128; i < 256; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(entry(t, i, j), full) << i << " " << j;
        // Below white it is less.
        EXPECT_LT(entry(t, 100, 0), full);
    }
}

// For these gammas the tiny result left by the zero range factor truncates to 0 in each of the 768
// bytes.
TEST(CorrectionLevels, WhiteEqualToBlackGivesZeroEverywhere) {
    const LevelTable t = correction_levels({1, 2, 0.5f}, 0.3f, 0.3f, 255.0f);
    EXPECT_EQ(t, LevelTable{});
}

TEST(CorrectionLevels, GammasOfZeroOrBelowGiveZeroBelowWhiteAndFullFromIt) {
    const LevelTable t = correction_levels({0.0f, -2.0f, -0.0f}, 0.0f, 0.5f, 255.0f);
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(entry(t, i, j), i >= 128 ? 255 : 0) << i << " " << j;
}

// Level 0 lies at (0 + 1) / (1 + 1) = 0.5 between black and white, so it gives about 127.5, cut to
// 127.
TEST(CorrectionLevels, NegativeBlackLiftsLevelZero) {
    const LevelTable t = correction_levels({1, 1, 1}, -1.0f, 1.0f, 255.0f);
    EXPECT_NEAR(entry(t, 0, 0), 127, 1);
}

TEST(CorrectionGrade, OutMaxOfHalfCapsEveryByteAndSwitchesTheGradeOn) {
    const auto g = correction_grade({1, 1, 1}, 0.0f, 1.0f, 1.0f, 128.0f);
    EXPECT_EQ(g.enabled, 1);
    int top = 0;
    for (const auto& e : g.table)
        for (std::uint8_t b : e) top = std::max<int>(top, b);
    EXPECT_EQ(top, 128);
}

struct GradeSwitch {
    const char* name;
    std::array<float, 3> gammas;
    float black, white, saturation, out_max;
    bool enabled;
};

class CorrectionGradeSwitch : public testing::TestWithParam<GradeSwitch> {};

// The grade counts as neutral with gammas 1, black 0, white 1, saturation 1 and out_max of at
// least 255. One value off that switches it on, while the table stays enabled either way.
// Saturation 3 switches it on although it is stored as 1.
TEST_P(CorrectionGradeSwitch, IsOnWhenAnyValueIsNotNeutral) {
    const GradeSwitch& p = GetParam();
    const auto g = correction_grade(p.gammas, p.black, p.white, p.saturation, p.out_max);
    EXPECT_EQ(g.enabled, p.enabled ? 1 : 0);
    EXPECT_EQ(g.black, p.black);
    EXPECT_EQ(g.white, p.white);
    EXPECT_EQ(g.saturation, std::clamp(p.saturation, -1.0f, 1.0f));
    EXPECT_EQ(g.table_enabled, 1);
}

INSTANTIATE_TEST_SUITE_P(Values, CorrectionGradeSwitch,
                         testing::Values(GradeSwitch{"neutral", {1, 1, 1}, 0, 1, 1, 255, false},
                                         GradeSwitch{"out_max_above", {1, 1, 1}, 0, 1, 1, 300, false},
                                         GradeSwitch{"out_max_below", {1, 1, 1}, 0, 1, 1, 254.9f, true},
                                         GradeSwitch{"saturation", {1, 1, 1}, 0, 1, 0.5f, 255, true},
                                         GradeSwitch{"saturation_above", {1, 1, 1}, 0, 1, 3.0f, 255, true},
                                         GradeSwitch{"white", {1, 1, 1}, 0, 0.9f, 1, 255, true},
                                         GradeSwitch{"black", {1, 1, 1}, 0.1f, 1, 1, 255, true},
                                         GradeSwitch{"blue_gamma", {1, 1, 1.2f}, 0, 1, 1, 255, true},
                                         GradeSwitch{"red_gamma", {0.8f, 1, 1}, 0, 1, 1, 255, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings supply no black and no output cap: the grade must equal one built with black 0 and
// out_max 255.
TEST(CorrectionGrade, GradeIsCorrectionGradeOfTheCorrection) {
    for (const auto& s : {PictureSettings{3, 0, 0, 0}, PictureSettings{-4, 2, -3, 5}, PictureSettings{7, -5, 4, -2}}) {
        const Correction c = s.correction();
        const auto a = s.grade();
        const auto b = correction_grade(c.gammas(), 0.0f, c.white, c.saturation, 255.0f);
        EXPECT_EQ(a.enabled, b.enabled);
        EXPECT_EQ(bits(a.white), bits(b.white));
        EXPECT_EQ(bits(a.saturation), bits(b.saturation));
        EXPECT_EQ(a.table, b.table);
    }
}

// ---- The console's bits against the written-out steps. ----

struct LevelCase {
    const char* name;
    std::array<float, 3> gammas;
    float black, white, out_max;
};

// Besides ordinary settings the list holds NaN, infinite, denormal and reversed inputs. Console
// arithmetic gives a definite result for them, so they too are compared byte for byte.
const LevelCase kLevelCases[] = {
    {"neutral", {1, 1, 1}, 0, 1, 255},
    {"race_default", {1.3660254f, 1.3660254f, 1.3660254f}, 0, 1, 255},
    {"warm", {0.9f, 1.0f, 1.1f}, 0, 0.7f, 255},
    {"dark", {0.25f, 0.4f, 0.6f}, 0.05f, 0.95f, 235},
    {"bright", {4.0f, 6.5f, 12.0f}, 0.2f, 0.8f, 128},
    {"negative_black", {1.5f, 0.75f, 2.0f}, -0.3f, 1.2f, 255},
    {"white_below_black", {1, 2, 3}, 0.6f, 0.2f, 255},
    {"equal_levels", {1, 2, 3}, 0.4f, 0.4f, 255},
    {"zero_gammas", {0.0f, -1.0f, -0.0f}, 0.1f, 0.9f, 255},
    {"tiny_gammas", {1e-30f, 1e-20f, 1e-3f}, 0, 1, 255},
    {"huge_gammas", {1e30f, 1e20f, 1e3f}, 0, 1, 255},
    {"nan", {std::numeric_limits<float>::quiet_NaN(), 1, 1}, std::numeric_limits<float>::quiet_NaN(), 1,
     std::numeric_limits<float>::quiet_NaN()},
    {"infinite", {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1},
     -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
    {"denormal", {1e-40f, 1, 1}, 1e-40f, 1e-39f, 1e-41f},
    {"out_max_low", {1, 1, 1}, 0, 1, -5},
    {"out_max_high", {0.5f, 0.5f, 0.5f}, 0, 1, 3000},
};

class ConsoleLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(ConsoleLevels, EqualTheWrittenOutSteps) {
    const LevelCase& p = GetParam();
    const LevelTable ours = correction_levels(p.gammas, p.black, p.white, p.out_max);
    EXPECT_EQ(ours, plain_levels(p.gammas, p.black, p.white, p.out_max));
    // A second call (from the cache) gives the same.
    EXPECT_EQ(correction_levels(p.gammas, p.black, p.white, p.out_max), ours);
}

INSTANTIATE_TEST_SUITE_P(Settings, ConsoleLevels, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the formula is defined (positive gammas, black below white), every byte lies within one
// of trunc(min(255 · ((v − black) / (white − black))^(1/γ), out_max)) worked in double.
TEST(ConsoleLevels, LieWithinOneOfTheFormulaInDouble) {
    int checked = 0;
    for (const LevelCase& p : kLevelCases) {
        // Comparing with a negated less-than also skips NaN levels, for which any direct
        // comparison is false.
        if (!(p.black < p.white) || !std::isfinite(p.black) || !std::isfinite(p.white) || !std::isfinite(p.out_max)) continue;
        const LevelTable t = correction_levels(p.gammas, p.black, p.white, p.out_max);
        for (int j = 0; j < 3; ++j) {
            const double g = p.gammas[static_cast<std::size_t>(j)];
            if (!(g >= 1e-3 && g <= 1e3)) continue;
            for (int i = 0; i < 256; ++i) {
                const double v = i / 255.0;
                if (v <= p.black) continue;
                const double x = std::min((v - p.black) / (static_cast<double>(p.white) - p.black), 1.0);
                const double cap = std::clamp(static_cast<double>(p.out_max), 0.0, 255.0);
                const double expected = std::trunc(std::min(255.0 * std::pow(x, 1.0 / g), cap));
                // One step of tolerance covers truncation: a console result just under a whole
                // number loses a full unit, as when level 255 gives 254 against 255 in double.
                EXPECT_NEAR(entry(t, i, j), expected, 1.0) << p.name << " level " << i << " channel " << j;
                ++checked;
            }
        }
    }
    // Guards against the filters above skipping everything. The neutral case alone contributes 3 ·
    // 255 = 765 comparisons.
    EXPECT_GT(checked, 2000);
}

TEST(ConsoleLevels, LogarithmAndExponentialMatchTheStepsAcrossTheirRange) {
    // The stride is a little less than one exponent step of 0x00800000, so each exponent field
    // from 0 to 0xFD is visited at least once and the mantissa shifts each time. The exponential
    // is run with both signs, the logarithm with positive arguments.
    for (std::uint32_t b = 0x00400000u; b < 0x7F000000u; b += 0x00731F3Bu) {
        EXPECT_EQ(kelv::race::detail::console_ln(b), plain_ln(b).bits) << std::hex << b;
        EXPECT_EQ(kelv::race::detail::console_exp_levels(b), plain_exp(b, true).bits) << std::hex << b;
        EXPECT_EQ(kelv::race::detail::console_exp_levels(b | 0x80000000u), plain_exp(b | 0x80000000u, true).bits) << std::hex << b;
    }
    // Near their true values where the arguments are ordinary.
    EXPECT_NEAR(ee::to_double(F{kelv::race::detail::console_ln(bits(0.5f))}), std::log(0.5), 1e-6);
    EXPECT_NEAR(ee::to_double(F{kelv::race::detail::console_exp_levels(bits(-2.0f))}), std::exp(-2.0), 1e-6);
}

struct ScreenCase {
    const char* name;
    float exposure, contrast, saturation, kelvin;
};

class ConsoleScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(ConsoleScreen, EqualsTheWrittenOutSteps) {
    const ScreenCase& p = GetParam();
    EXPECT_EQ(bits_of(screen_correction(p.exposure, p.contrast, p.saturation, p.kelvin)),
              bits_of(plain_screen(p.exposure, p.contrast, p.saturation, p.kelvin)));
}

// Exposure -140 falls below the exponential's range and makes the gammas 0; 200 goes past the top
// and meets the exponent limit. The NaN case works because both sides are compared as bits.
INSTANTIATE_TEST_SUITE_P(
    Settings, ConsoleScreen,
    testing::Values(ScreenCase{"neutral", 0, 0, 1, 5500}, ScreenCase{"one_stop", 1, 0, 1, 5500},
                    ScreenCase{"under", -0.375f, 2, 1, 4300}, ScreenCase{"over", 2.75f, -3, 1.4f, 7100},
                    ScreenCase{"photo_steps", 0.625f, 5, 1, 7500}, ScreenCase{"far_under", -140, 0, 1, 5500},
                    ScreenCase{"far_over", 200, 0, 1, 5500}, ScreenCase{"huge_kelvin", 0.5f, 0, 1, 3e38f},
                    ScreenCase{"nan", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()},
                    ScreenCase{"infinite", std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1,
                               std::numeric_limits<float>::infinity()}),
    [](const auto& info) { return std::string(info.param.name); });

// The loops run 9 · 5 · 5 · 7 = 1575 combinations. Contrast and white balance reach 6 in both
// directions, one step past their limit, so the limits are exercised together with the other
// settings.
TEST(ConsoleScreen, EverySettingOfTheMenusEqualsTheWrittenOutSteps) {
    for (int brightness = -12; brightness <= 12; brightness += 3)
        for (int contrast = -6; contrast <= 6; contrast += 3)
            for (int saturation = -10; saturation <= 10; saturation += 5)
                for (int white = -6; white <= 6; white += 2)
                    EXPECT_EQ(bits_of(PictureSettings{brightness, contrast, saturation, white}.correction()),
                              bits_of(plain_correction(brightness, contrast, saturation, white)))
                        << brightness << " " << contrast << " " << saturation << " " << white;
}

TEST(ConsoleLevels, NoSettingGivesANaNInTheGrade) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Saturation is the one finite argument here, and it must come through as given.
    const auto g = correction_grade({nan, nan, nan}, nan, nan, 0.5f, nan);
    EXPECT_EQ(g.table_enabled, 1);
    EXPECT_EQ(g.enabled, 1);
    EXPECT_EQ(g.saturation, 0.5f);
}

// ---- The cache. ----

std::array<std::uint32_t, 6> key(const std::array<float, 3>& g, float black, float white, float out_max) {
    // The order must match the entries returned by level_cache_inputs: three gammas, black, white,
    // out_max, as bits.
    return {bits(g[0]), bits(g[1]), bits(g[2]), bits(black), bits(white), bits(out_max)};
}

// Earlier tests of the program leave the cache filled and its next slot anywhere, so the
// slots are read from where the newest entry lies (in a fresh program the first set lands in
// slot 0 and the fifth overwrites it).
TEST(LevelCache, AFifthTableOverwritesTheOldestSlotAndTheFirstIsWorkedAgain) {
    using kelv::race::detail::level_cache_inputs;
    std::vector<std::array<std::uint32_t, 6>> keys;
    for (int n = 0; n < 5; ++n) {
        const std::array<float, 3> g{1.0f + 0.25f * static_cast<float>(n), 1.0f, 0.875f};
        (void)correction_levels(g, 0.0f, 1.0f, 255.0f);
        keys.push_back(key(g, 0.0f, 1.0f, 255.0f));
    }
    // Newest first, going back one slot at a time.
    const auto from_newest = [&](const std::array<std::uint32_t, 6>& newest) {
        // Finds the newest entry and walks backward round the ring of four: from slot 1 the order
        // is 1, 0, 3, 2. If the entry is absent or the size is not four it returns an empty list,
        // so the comparison fails without reading out of range.
        const auto slots = level_cache_inputs();
        std::vector<std::array<std::uint32_t, 6>> out;
        const auto at = std::find(slots.begin(), slots.end(), newest);
        if (slots.size() != 4 || at == slots.end()) return out;
        const std::size_t i = static_cast<std::size_t>(at - slots.begin());
        for (std::size_t back = 0; back < 4; ++back) out.push_back(slots[(i + 4 - back) % 4]);
        return out;
    };
    EXPECT_EQ(from_newest(keys[4]), (std::vector{keys[4], keys[3], keys[2], keys[1]}));
    // A hit stores nothing.
    (void)correction_levels({1.5f, 1.0f, 0.875f}, 0.0f, 1.0f, 255.0f);
    EXPECT_EQ(from_newest(keys[4]), (std::vector{keys[4], keys[3], keys[2], keys[1]}));
    // The first set misses and takes the oldest slot, the second's.
    const LevelTable again = correction_levels({1.0f, 1.0f, 0.875f}, 0.0f, 1.0f, 255.0f);
    // Slots are replaced in the order they were filled, not by last use. The third set was hit
    // just before, yet the next miss after this one overwrites it.
    EXPECT_EQ(from_newest(keys[0]), (std::vector{keys[0], keys[4], keys[3], keys[2]}));
    EXPECT_EQ(again, plain_levels({1.0f, 1.0f, 0.875f}, 0, 1, 255));
    // Inputs are told apart by their bits: a black of -0 is not the black 0.
    const auto negative_zero = key({1.0f, 1.0f, 0.875f}, -0.0f, 1.0f, 255.0f);
    (void)correction_levels({1.0f, 1.0f, 0.875f}, -0.0f, 1.0f, 255.0f);
    EXPECT_EQ(from_newest(negative_zero), (std::vector{negative_zero, keys[0], keys[4], keys[3]}));
}

// Both threads can store the same inputs only if each looks in the cache before the other has
// stored. Were lookup and working one locked step, the second thread would find the entry and the
// count would stay at 1.
TEST(LevelCache, TwoThreadsMissingAtOnceBothWorkTheTableAndBothStoreIt) {
    using kelv::race::detail::level_cache_inputs;
    // Fill every slot first, so the count holds however the tests are split into processes.
    for (int i = 0; i < 4; ++i) (void)correction_levels({3.0f + static_cast<float>(i), 1.0f, 1.0f}, 0.0f, 1.0f, 240.0f);
    bool both_stored = false;
    // Whether the threads overlap depends on scheduling, so up to 200 attempts are made and one
    // overlap is enough. The first gamma changes with each attempt, so the table is not already
    // cached.
    for (int attempt = 0; attempt < 200 && !both_stored; ++attempt) {
        const std::array<float, 3> g{0.5f + 0.001f * static_cast<float>(attempt), 1.25f, 2.0f};
        const LevelTable expected = plain_levels(g, 0.0f, 1.0f, 240.0f);
        LevelTable got[2];
        std::barrier start(2);
        std::thread threads[2];
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread([&, t] {
                // The barrier releases both threads together, which makes a double miss likely. It
                // is local to the attempt and outlives the threads because they are joined before
                // the attempt ends.
                start.arrive_and_wait();
                got[t] = correction_levels(g, 0.0f, 1.0f, 240.0f);
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(got[0], expected);
        EXPECT_EQ(got[1], expected);
        const auto slots = level_cache_inputs();
        EXPECT_EQ(slots.size(), 4u);
        const auto k = key(g, 0.0f, 1.0f, 240.0f);
        const auto stored = std::count(slots.begin(), slots.end(), k);
        // At least one copy must be present after each attempt; two copies mean both threads
        // missed.
        EXPECT_GE(stored, 1);
        both_stored = stored == 2;
    }
    EXPECT_TRUE(both_stored) << "no two threads ever missed together";
}

} // namespace

/*
 * Checks the Forelap core_spec writer against plain(), a second statement of its byte rules that
 * starts from the output of the full writer, kelv::sim::core_spec. The first test compares the two
 * over 600 seeded trials. The later tests pin chosen bytes to written-out numbers, with Made
 * holding one known car and running either writer on it, so a mistake shared by core_spec and
 * plain() can still show.
 */
#include "game/sim/forelap/core_spec.h"

#include "game/sim/gears.h"
#include "tests/support/convert_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kelv::sim::forelap {
namespace {

// Ten labels with a rule of their own, then two that must match none. sl500_02x is sl500_02 plus
// one letter, so it tells a whole-string comparison from a prefix one.
const char* const kLabels[] = {"sl500_02",       "sl55_amg_02",      "pod_tmv_01",  "r35_gtr_tmv_01",
                               "mtr_gmv_04",     "crossfire_04",     "crossfire_dmv_02", "cien_dmv_02",
                               "w12_tmv_01",     "hsr2_concept_89",  "plain_car",   "sl500_02x"};

Spec random_spec(std::mt19937& rng) {
    Spec s;
    for (auto& v : s.bytes) {
        // Four draws in ten force a zero, because many rules fire on a zero byte and uniform bytes
        // would reach them about once in 256.
        const std::uint32_t r = rng() % 10;
        v = r < 4 ? 0 : static_cast<std::uint8_t>(rng());
    }
    return s;
}

ConvertData random_data(std::mt19937& rng) {
    ConvertData d;
    for (auto& v : d.globals) v = static_cast<std::uint8_t>(rng());
    for (auto* a : {&d.default_curve_x, &d.default_curve_y, &d.tire_curve_x, &d.tire_curve_y})
        for (auto& v : *a) v = static_cast<std::uint8_t>(rng());
    for (auto& v : d.core_bytes) v = static_cast<std::uint8_t>(rng());
    return d;
}

// The rules written out once more, step by step, over the full writer's core spec.
CoreSpec plain(const Spec& spec, const std::string& label, int mode, const ConvertData& d) {
    CoreSpec c{};
    kelv::sim::core_spec(spec, c);
    c[15] = 0;
    c[47] = spec.bytes[37];
    c[48] = spec.bytes[38];
    c[225] = spec.bytes[410]; // STEER row byte 35: the row's bytes 25..36 lie at 400..411
    c[274] = 0;
    c[275] = 0;
    for (int t = 0; t < 6; ++t) {
        const int b = 322 + 112 * t;
        c[b + 85] = 0;
        c[b + 86] = 0;
        c[b + 90] = 0;
        c[b + 108] = spec.bytes[Spec::tire(t, 3)];
        c[b + 109] = spec.bytes[Spec::tire(t, 4)];
        c[b + 110] = spec.bytes[Spec::tire(t, 5)];
    }
    c[16] = 2;
    c[45] = 0;
    if (label == "sl500_02" || label == "sl55_amg_02") c[17] = 7;
    if (label == "pod_tmv_01") c[17] = 1;
    if (label == "r35_gtr_tmv_01") c[17] = 2;
    if (label == "mtr_gmv_04") {
        c[17] = 8;
        c[53] = 38;
        if (mode == 2) {
            c[92] = static_cast<std::uint8_t>((c[92] + 100) % 256);
            c[93] = static_cast<std::uint8_t>((c[93] + 100) % 256);
            c[58] = 60;
            c[74] = 50;
            c[102] = 100;
            c[103] = 100;
        }
    }
    // Cleared first, so a label without a rule ends with c[10] at 0 while c[11] to c[14] keep what
    // the full writer put there.
    c[10] = 0;
    const auto set = [&](int a, int b, int e, int f) {
        c[10] = static_cast<std::uint8_t>(a), c[11] = static_cast<std::uint8_t>(b);
        c[12] = static_cast<std::uint8_t>(e), c[13] = static_cast<std::uint8_t>(f), c[14] = 0;
    };
    if (label == "r35_gtr_tmv_01") set(1, 60, 80, 20);
    if (label == "crossfire_04" || label == "crossfire_dmv_02") set(1, 104, 112, 20);
    if (label == "cien_dmv_02") set(2, 56, 80, 5);
    if (label == "w12_tmv_01") set(1, 80, 120, 20);
    if (label == "hsr2_concept_89") set(4, 1, 80, 10);
    // The pair is little-endian and signed. A stored -7 halves to -3, not -4, because integer
    // division truncates, and goes back as the bytes 0xFD and 0xFF.
    const int wheelbase = static_cast<std::int16_t>(c[26] | c[27] << 8);
    for (int at : {28, 30})
        if ((c[at] | c[at + 1]) == 0) {
            const int half = wheelbase / 2;
            c[at] = static_cast<std::uint8_t>(half & 0xFF);
            c[at + 1] = static_cast<std::uint8_t>((half >> 8) & 0xFF);
        }
    // The global is a signed percentage change: -50 turns 200 into 50 * 200 / 100 = 100. At -100
    // or lower the factor falls back to 100, and a result above 255 keeps its low eight bits, so
    // 255 with 127 gives 578 and stores 66.
    const int g = d.globals[9] < 128 ? d.globals[9] : d.globals[9] - 256;
    if (g != 0) {
        const int factor = g > -100 ? 100 + g : 100;
        c[47] = static_cast<std::uint8_t>((factor * c[47] / 100) & 0xFF);
    }
    if (c[252] == 0) {
        c[252] = 6;
        for (int i = 0; i < 6; ++i) c[253 + i] = d.default_curve_x[i], c[259 + i] = d.default_curve_y[i];
    }
    // The test is on the sixth x byte, not on the count in c[239], so a curve with a count but a
    // zero last x is replaced whole.
    if (c[245] == 0) {
        c[239] = 6;
        for (int i = 0; i < 6; ++i) c[240 + i] = d.default_curve_x[i], c[246 + i] = d.default_curve_y[i];
    }
    c[274] = 100;
    c[275] = 50;
    if (c[279] == 100) c[272] = 0;
    c[18] = 1;
    for (int i = 0; i < 16; ++i) c[306 + i] = d.core_bytes[i];
    const int b0 = 322;
    // Block 0 fills its own gaps before the loop because blocks 1 to 5 borrow from it; in the
    // other order they would copy its zeros.
    if (c[b0 + 87] == 0) c[b0 + 87] = c[b0 + 75];
    if (c[b0 + 88] == 0) c[b0 + 88] = c[b0 + 76];
    if (c[b0 + 89] == 0) c[b0 + 89] = c[b0 + 84];
    for (int t = 0; t < 6; ++t) {
        const int b = 322 + 112 * t;
        if (c[b + 1] == 0) c[b + 1] = 45;
        if (c[b + 94] == 0) {
            c[b + 94] = 6;
            for (int i = 0; i < 6; ++i) c[b + 95 + i] = d.tire_curve_x[i], c[b + 101 + i] = d.tire_curve_y[i];
        }
        // For block 0 this copies each byte onto itself. Bytes 85, 86 and 90 were cleared in all
        // six blocks above, so they stay 0.
        for (int j = 75; j <= 90; ++j)
            if (c[b + j] == 0) c[b + j] = c[b0 + j];
    }
    return c;
}

TEST(ForelapCoreSpec, EqualsItsPlainFormOnRandomSpecsLabelsAndData) {
    std::mt19937 rng(22702);
    for (int trial = 0; trial < 600; ++trial) {
        const Spec spec = random_spec(rng);
        ConvertData data = random_data(rng);
        // Every fifth trial puts the global between -100 and -128, where the factor falls back to
        // 100. The remainder stops at 28, which keeps the value inside a signed byte.
        if (trial % 5 == 0) data.globals[9] = static_cast<std::uint8_t>(static_cast<std::int8_t>(-100 - trial % 29));
        const std::string label = kLabels[trial % std::size(kLabels)];
        // Labels repeat every 12 trials and modes every 3, so each label keeps one mode
        // throughout. mtr_gmv_04, at index 4, gets mode 2 here; its mode 0 is covered by the test
        // on byte 92.
        const int mode = trial % 3 == 0 ? 0 : 2;
        CoreSpec core;
        // The nonzero fill exposes a byte that core_spec leaves unwritten, since plain() starts
        // from zeros.
        core.fill(0xA5);
        core_spec(spec, label, mode, data, core);
        ASSERT_EQ(core, plain(spec, label, mode, data)) << trial << " " << label;
    }
}

struct Made {
    Spec spec = test::turbo_car();
    ConvertData data;
    CoreSpec run(const std::string& label = "plain_car", int mode = 0) {
        CoreSpec c{};
        core_spec(spec, label, mode, data, c);
        return c;
    }
    CoreSpec full() {
        CoreSpec c{};
        kelv::sim::core_spec(spec, c);
        return c;
    }
};

TEST(ForelapCoreSpec, FixedBytesEndAsTheRulesSay) {
    Made m;
    m.spec.set8(426, 7); // the full writer's c[274], c[275]
    m.spec.set8(427, 9);
    const CoreSpec c = m.run();
    EXPECT_EQ(c[274], 100);
    EXPECT_EQ(c[275], 50);
    EXPECT_EQ(c[15], 0);
    EXPECT_EQ(c[16], 2);
    EXPECT_EQ(c[18], 1);
    EXPECT_EQ(c[45], 0);
    // A label of no rule keeps the full writer's layout code and clears c[10].
    m.spec.set8(spec_at::wheel_layout, 5);
    const CoreSpec full = m.full();
    const CoreSpec plain_car = m.run("plain_car"), near = m.run("r35_gtr_tmv_02");
    EXPECT_EQ(plain_car[17], full[17]);
    EXPECT_EQ(near[17], full[17]);
    EXPECT_EQ(plain_car[10], 0);
    const CoreSpec gtr = m.run("r35_gtr_tmv_01");
    EXPECT_EQ(gtr[17], 2);
    EXPECT_EQ((std::array<std::uint8_t, 5>{gtr[10], gtr[11], gtr[12], gtr[13], gtr[14]}),
              (std::array<std::uint8_t, 5>{1, 60, 80, 20, 0}));
}

TEST(ForelapCoreSpec, TheSecondModeTurnsByteNinetyTwoOverAndTheFirstKeepsIt) {
    Made m;
    // These words reach c[92] and c[93]. Adding 100 takes 200 to 300, which wraps to 44, while 10
    // becomes 110 without wrapping.
    m.spec.set16(154, 200);
    m.spec.set16(156, 10);
    ASSERT_EQ(m.full()[92], 200);
    const CoreSpec two = m.run("mtr_gmv_04", 2), zero = m.run("mtr_gmv_04", 0);
    EXPECT_EQ(two[92], 44);
    EXPECT_EQ(two[93], 110);
    EXPECT_EQ(two[58], 60);
    EXPECT_EQ(two[102], 100);
    EXPECT_EQ(zero[92], 200);
    EXPECT_EQ(zero[17], 8);
    EXPECT_EQ(zero[53], 38);
}

TEST(ForelapCoreSpec, CurvesAndTracksTakeTheirDefaults) {
    Made m;
    for (int i = 0; i < 6; ++i) {
        m.data.default_curve_x[i] = static_cast<std::uint8_t>(10 + i);
        m.data.default_curve_y[i] = static_cast<std::uint8_t>(90 - i);
    }
    // Steering curve 1's sixth x byte (c[245]) is 0 while its count (c[239]) is not.
    for (std::uint32_t k = 0; k < 12; ++k) m.spec.set8(400 + k, 0);
    m.spec.set8(385, 6);
    m.spec.set8(386, 6);
    for (std::uint32_t k = 0; k < 12; ++k) m.spec.set8(412 + k, 1 + k);
    const CoreSpec c = m.run();
    EXPECT_EQ(c[239], 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c[240 + i], 10 + i);
        EXPECT_EQ(c[246 + i], 90 - i);
        EXPECT_EQ(c[253 + i], 1 + i); // the third curve has its points: kept
    }
    // A zero 16-bit value at 28 becomes half the one at 26, truncated toward zero.
    m.spec.set16(spec_at::body_length, static_cast<std::uint32_t>(-7));
    m.spec.set16(spec_at::body_front, 0);
    const CoreSpec t = m.run();
    EXPECT_EQ(static_cast<std::int16_t>(t[28] | t[29] << 8), -3);
}

TEST(ForelapCoreSpec, TheGlobalsFactorScalesByteFortySeven) {
    Made m;
    m.spec.set8(37, 200);
    // At -99 the factor is 1, so 200 becomes 2, one step before the fallback at -100. At 27 it is
    // 127 and gives 254, just inside a byte.
    const std::pair<int, int> cases[] = {{0, 200}, {-100, 200}, {-128, 200}, {-99, 2}, {-50, 100}, {27, 254}};
    for (const auto& [g, want] : cases) {
        m.data.globals[9] = static_cast<std::uint8_t>(static_cast<std::int8_t>(g));
        EXPECT_EQ(m.run()[47], want) << g;
    }
}

} // namespace
} // namespace kelv::sim::forelap

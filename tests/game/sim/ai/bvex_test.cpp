/*
 * Checks how a car's value becomes one of eight classes, and how that class, a 16-byte table and a
 * 64-byte record of counters become three skill figures. The reference functions repeat the
 * arithmetic one console operation at a time, and the results are compared bit for bit, so the
 * order of operations matters as much as the formula. Seeded random draws feed both the C++
 * reference and a Python script, which checks only the integer progress values. The remaining
 * tests pin the ends of the ranges, the reading of the table from a program image and the byte
 * order of the counters.
 */
#include "game/sim/ai/bvex_tables.h"

#include "game/program/program.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// The B-Vex class and skill figures against plain transcriptions, their integer part against
// a python3 one, and the table read from the player's program.

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;

F h(float f) { return ee::from_host(f); }

int ref_class(F value) {
    const F d = ee::sub(value, F{0x3EB33333u});
    F t = ee::div(d, F{0x3F0CCCCCu});
    if (ee::compare(t, F{}) < 0) return 0;
    if (ee::compare(t, F{0x3F800000u}) > 0) t = F{0x3F800000u};
    // A result with a zero exponent counts as zero and ends in class 0.
    if ((t.bits & 0x7F800000u) == 0) return 0;
    const F e = ee::mul(t, F{0x41000000u});
    const int c = ee::to_int(e);
    // A share of exactly 1.0 gives 8, one past the last class, so it is brought back to 7.
    return c > 7 ? 7 : c;
}

// Computes base/100 + slope/100 × progress/1000. With base 50, slope 40 and progress 300 that is
// 0.5 + 0.4 × 0.3 = 0.62. Each operation rounds, so regrouping the terms could change the last
// bits and break the comparisons.
F ref_blend(std::uint8_t base, std::int8_t slope, std::uint32_t progress) {
    const F b = ee::div(ee::from_int(base), F{0x42C80000u});
    const F s = ee::div(ee::from_int(slope), F{0x42C80000u});
    const F p = ee::div(ee::from_int(static_cast<int>(progress)), F{0x447A0000u});
    const F sp = ee::mul(s, p);
    return ee::add(b, sp);
}

struct Draw {
    BVexTables t;
    BVexRecord r;
    F value;
    bool course;
};

Draw draw(test::EeRandom& g) {
    Draw d;
    // Byte 0 says whether the table is there. Most draws set it to 1, and the rest take a random
    // byte so that the refusal is exercised too.
    d.t.bytes[0] = static_cast<std::uint8_t>(g.u(8) == 0 ? g.u(256) : 1);
    // Frequent zero bytes make windows likely in which few or no classes carry weight.
    for (std::size_t k = 1; k < 16; ++k) d.t.bytes[k] = static_cast<std::uint8_t>(g.u(4) == 0 ? 0 : g.u(256));
    for (auto& b : d.r.bytes) b = static_cast<std::uint8_t>(g.u(256));
    for (std::size_t k = 0; k < 32; ++k)
        if (g.u(4) == 0) d.r.bytes[k] = 0xFF; // counters at 0xFFFF
    // The range runs past both ends of the class scale, so the clamps to class 0 and class 7 are
    // both reached.
    d.value = g.f(0.0f, 1.2f);
    d.course = g.u(2) == 0;
    return d;
}

TEST(BVexSkill, ClassAndFiguresMatchTheirStepsOnRandomRecords) {
    test::EeRandom g(2718);
    for (int i = 0; i < 20000; ++i) {
        const Draw d = draw(g);
        const int c = ref_class(d.value);
        ASSERT_EQ(bvex_class(d.value), c) << i << " " << std::hex << d.value.bits;
        const auto got = bvex_skill(d.t, d.r, d.value, d.course);
        ASSERT_EQ(got.has_value(), d.t.bytes[0] == 1) << i;
        if (!got) continue;
        std::uint32_t s[3] = {}, w = 0;
        // The window covers the class and up to four neighbours on each side, cut to 0..7. Class 2
        // sees classes 0 to 6, and class 7 sees 3 to 7.
        for (int k = c - 4 < 0 ? 0 : c - 4; k <= (c + 4 > 7 ? 7 : c + 4); ++k) {
            const std::uint32_t wt = d.t.bytes[static_cast<std::size_t>(k + 1)];
            for (std::size_t hh = 0; hh < 3; ++hh) {
                // Counters are capped before weighting, at 1024 in the first two groups of eight
                // and at 256 in the third.
                const std::uint32_t top = hh == 2 ? 256 : 1024;
                const std::uint32_t n = d.r.counter(8 * hh + static_cast<std::size_t>(k));
                s[hh] += (n < top ? n : top) * wt;
            }
            w += wt;
        }
        std::uint32_t m[3];
        for (std::size_t hh = 0; hh < 3; ++hh) {
            const std::uint32_t top = hh == 2 ? 256 : 1024;
            // The weighted mean is scaled to 0..700, and a window without weight gives 0 instead
            // of a division by zero. The product fits 32 bits: at most 700 × 1024 × 255 × 8 =
            // 1,462,272,000.
            m[hh] = w == 0 ? 0 : (700 * s[hh]) / (top * w);
            if (m[hh] > 700) m[hh] = 700;
        }
        // Two neighbouring classes share one offset byte, scaled from 0..255 to 0..300, so classes
        // 6 and 7 both read byte 55. Off the course the offset is the full 300. Offset and mean
        // together reach at most 1000, the end of the ramp.
        const std::uint32_t o1 = d.course ? d.r.bytes[static_cast<std::size_t>(49 + 2 * (c / 2))] * 300u / 255u : 300u;
        const std::uint32_t o2 = d.course ? d.r.bytes[static_cast<std::size_t>(57 + 2 * (c / 2))] * 300u / 255u : 300u;
        const std::uint32_t p[3] = {o1 + m[0], o1 + m[1], o2 + m[2]};
        for (std::size_t k = 0; k < 3; ++k) {
            // The three base and slope pairs start at byte 9. The base is unsigned but the slope
            // is signed, so a ramp may fall, and the bounds below therefore order its two ends
            // with min and max.
            const std::uint8_t base = d.t.bytes[9 + 2 * k];
            const auto slope = static_cast<std::int8_t>(d.t.bytes[10 + 2 * k]);
            ASSERT_EQ((*got)[k].bits, ref_blend(base, slope, p[k]).bits) << i << " figure " << k;
            // Every figure lies between its ramp's ends.
            const float lo = std::min(ee::to_host(ref_blend(base, slope, 0)), ee::to_host(ref_blend(base, slope, 1000)));
            const float hi = std::max(ee::to_host(ref_blend(base, slope, 0)), ee::to_host(ref_blend(base, slope, 1000)));
            ASSERT_GE(ee::to_host((*got)[k]), lo - 1e-6f) << i;
            ASSERT_LE(ee::to_host((*got)[k]), hi + 1e-6f) << i;
        }
    }
}

TEST(BVexSkill, IntegerSumsMeansAndOffsetsMatchAPythonTranscription) {
    if (!test::require_program("python3")) return;
    test::EeRandom g(161803);
    std::vector<Draw> draws;
    std::ostringstream cases;
    for (int i = 0; i < 400; ++i) {
        Draw d = draw(g);
        // The flag is forced on so that each case yields figures to compare with the script's
        // output.
        d.t.bytes[0] = 1;
        draws.push_back(d);
        // A case line holds 42 numbers: the class, 8 weights, 24 counters, 8 offset bytes and the
        // course flag. The script reads them by position, so the order here must agree with it.
        cases << bvex_class(d.value);
        for (std::size_t k = 1; k <= 8; ++k) cases << ' ' << int{d.t.bytes[k]};
        for (std::size_t k = 0; k < 24; ++k) cases << ' ' << d.r.counter(k);
        for (std::size_t k = 49; k < 64; k += 2) cases << ' ' << int{d.r.bytes[k]};
        cases << ' ' << (d.course ? 1 : 0) << '\n';
    }
    test::TempDir dir;
    const std::string in = (dir / "cases.txt").string(), out = (dir / "progress.txt").string();
    // The temporary stream closes at the end of this statement, which puts the whole file on disk
    // before the script reads it.
    std::ofstream(in) << cases.str();
    ASSERT_EQ(test::run_command(std::string("python3 '") + KELV_SIM_AI_TEST_DIR + "/bvex_skill.py' < '" + in + "' > '" +
                                out + "'"),
              0);
    std::ifstream res(out);
    for (std::size_t i = 0; i < draws.size(); ++i) {
        std::uint32_t p[3];
        ASSERT_TRUE(res >> p[0] >> p[1] >> p[2]) << i;
        const auto got = bvex_skill(draws[i].t, draws[i].r, draws[i].value, draws[i].course);
        ASSERT_TRUE(got);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ((*got)[k].bits,
                      blend(draws[i].t.bytes[9 + 2 * k], static_cast<std::int8_t>(draws[i].t.bytes[10 + 2 * k]), p[k]).bits)
                << i << " figure " << k;
    }
}

TEST(BVexSkill, ClassEnds) {
    struct Case {
        float value;
        int want;
    };
    for (const Case c : {Case{0.0f, 0}, Case{0.35f, 0}, Case{0.2f, 0}, Case{0.9f, 7}, Case{5.0f, 7}, Case{0.625f, 4}})
        EXPECT_EQ(bvex_class(h(c.value)), c.want) << c.value;
    // As an IEEE float this pattern would be a NaN. Here it is an ordinary huge number, so it
    // clamps to the top class, and its negative clamps to class 0.
    EXPECT_EQ(bvex_class(F{0x7FFFFFFFu}), 7);
    EXPECT_EQ(bvex_class(F{0xFFFFFFFFu}), 0);
    EXPECT_EQ(bvex_class(F{0x3EB33334u}), 0); // t a denormal-sized step above zero
}

TEST(BVexSkill, WeighedClassesAndZeroWeights) {
    BVexTables t;
    t.bytes[0] = 1;
    t.bytes[9] = 50;
    t.bytes[10] = 40;
    t.bytes[11] = 60;
    t.bytes[12] = static_cast<std::uint8_t>(-20);
    t.bytes[13] = 70;
    t.bytes[14] = 10;
    BVexRecord r;
    // Only the first group of eight counters is filled, so the mean can move figure 0 alone.
    for (std::size_t k = 0; k < 8; ++k) r.bytes[2 * k + 1] = 0x04; // counters of 1024
    auto first = [&](float value) { return (*bvex_skill(t, r, h(value), false))[0].bits; };
    const std::uint32_t none = blend(50, 40, 300).bits;
    const std::uint32_t full = blend(50, 40, 1000).bits;
    // Zero weights: base/100 + slope/100 × 0.3.
    EXPECT_EQ(first(0.0f), none);
    EXPECT_EQ(none, ee::add(ee::div(h(50.0f), h(100.0f)), ee::mul(ee::div(h(40.0f), h(100.0f)), ee::div(h(300.0f), h(1000.0f)))).bits);
    // Class 0 weighs 0 to 4: a weight on class 5 is not seen, one on class 4 is.
    t.bytes[1 + 5] = 9;
    EXPECT_EQ(first(0.0f), none);
    // With a single weighted class the weight cancels out: 700 × 1024 × 9 / (1024 × 9) = 700, plus
    // the offset of 300 gives a progress of 1000.
    t.bytes[1 + 4] = 9;
    EXPECT_EQ(first(0.0f), full);
    // Class 7 weighs 3 to 7.
    t.bytes = {1, 9, 9, 9, 0, 0, 0, 0, 0, 50, 40, 60, 0, 70, 10, 0};
    EXPECT_EQ(first(1.0f), none);
    t.bytes[1 + 3] = 9;
    EXPECT_EQ(first(1.0f), full);
    // The course offsets come from the traffic counters' high bytes of the class pair.
    r.bytes[49 + 2 * 3] = 255;
    r.bytes[57 + 2 * 3] = 0;
    const auto c = *bvex_skill(t, r, h(1.0f), true);
    EXPECT_EQ(c[0].bits, blend(50, 40, 300 + 700).bits);
    EXPECT_EQ(c[2].bits, blend(70, 10, 0 + 0).bits);
    // No table, no figures.
    for (std::uint8_t flag : {0, 2, 255}) {
        t.bytes[0] = flag;
        EXPECT_FALSE(bvex_skill(t, r, h(0.5f), false)) << int{flag};
    }
}

TEST(BVexTables, ReadFromTheFullEditionsProgramOnly) {
    test::FakeProgram fake;
    // The program keeps the eight weights first, then the flag, a byte that is not used (99 here)
    // and the three ramps. load() moves the flag to byte 0, drops the 99 and leaves the last byte
    // 0.
    const std::uint8_t table[16] = {3, 4, 5, 6, 7, 8, 9, 10, 1, 99, 50, 0xF6, 60, 20, 70, 0x80};
    fake.put(0x623E40u, table);
    fake.put8(0x623DC0u, 0); // the whole table that holds it
    fake.put8(0x623DC0u + 671u, 0);
    const Program full = test::test_program(fake.image(), {});
    const BVexTables t = BVexTables::load(full);
    const std::array<std::uint8_t, 16> want{1, 3, 4, 5, 6, 7, 8, 9, 10, 50, 0xF6, 60, 20, 70, 0x80, 0};
    EXPECT_EQ(t.bytes, want);
    // This is the flag, eight bytes into the table.
    fake.put8(0x623E48u, 0);
    EXPECT_EQ(BVexTables::load(test::test_program(fake.image(), {})).bytes[0], 0);
    test::ProgramFlags forelap;
    forelap.full_game = false;
    forelap.forelap = true;
    EXPECT_EQ(BVexTables::load(test::test_program(fake.image(), forelap)).bytes, (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(BVexTables::load(Program{}).bytes, (std::array<std::uint8_t, 16>{}));
}

TEST(BVexRecord, FromBytesCopiesAllSixtyFour) {
    std::array<std::uint8_t, 64> raw;
    // Each byte gets a different value, so a skipped or swapped byte shows. The first two bytes
    // are 0xFF and 0xFE, and a counter takes its low byte first, hence 0xFEFF.
    for (std::size_t k = 0; k < 64; ++k) raw[k] = static_cast<std::uint8_t>(0xFF - k);
    const BVexRecord r = BVexRecord::from_bytes(raw.data());
    EXPECT_EQ(r.bytes, raw);
    EXPECT_EQ(r.counter(0), 0xFEFFu);
}

} // namespace
} // namespace kelv::sim::ai

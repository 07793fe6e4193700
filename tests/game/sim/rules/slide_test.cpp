// The slide tables, slide effects, draw mode, effects reset and tyre emits: the block's mending
// as a table of cases, the unpacking and the per-step effects against a plain transcription of
// their rules (one console operation a line) over seeded random blocks and cars, and the
// cases of an airborne wheel, special surfaces, the ramp, the smoke cap, the first slide of an
// odd wheel, the dirt, the modes and the emit records.

#include "game/sim/rules/slide.h"

#include "engine/base/ee_float.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/rules/feel.h"
#include "game/sim/rules/wear.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;
using Block = std::array<std::uint8_t, 528>;

// Brings a host float literal into the console's number type, so that the cases can be written in
// ordinary decimals.
F fl(float f) { return ee::from_host(f); }
// Reads the same 32 bits as a host float, with no arithmetic and so no rounding on the way out.
float host(F f) { return std::bit_cast<float>(f.bits); }
// Flips the sign bit alone, so zero becomes 0x80000000, not 0; the comparisons by bits below see
// that difference.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F absf(F a) { return F{a.bits & 0x7FFFFFFFu}; }

// --- The block's mending ---------------------------------------------------------------

struct MendCase {
    // Becomes the test's name in gtest, so it must be unique in the list and hold only letters,
    // digits and underscores.
    std::string name;
    // Pairs of byte offset and value, written over the test's background block before it is
    // mended.
    std::vector<std::pair<int, std::uint8_t>> in;
    // Offsets and the values they must hold after mending; a byte that has to stay as it was is
    // listed here too.
    std::vector<std::pair<int, std::uint8_t>> want;
};

std::vector<MendCase> mend_cases() {
    std::vector<MendCase> c;
    // Offset 40 * r + 1 to 3 holds the counts of record r: 1 to 3 are the first record's, 441 to
    // 443 those of the twelfth (40 * 11 + 1). The count is forced to 4 from below and above alike,
    // not clamped.
    c.push_back({"counts_of_every_record_become_4", {{1, 0}, {2, 9}, {3, 255}, {441, 1}, {442, 0}, {443, 200}},
                 {{1, 4}, {2, 4}, {3, 4}, {441, 4}, {442, 4}, {443, 4}}});
    // Byte 33 of records 0, 1, 2 and 11. The limit is an upper one only: 50 and 49 pass unchanged.
    c.push_back({"ramp_start_lowered_to_50", {{33, 51}, {73, 50}, {113, 49}, {473, 255}},
                 {{33, 50}, {73, 50}, {113, 49}, {473, 50}}});
    // Bytes 8, 16 and 24 of records 0 and 3, the ends of effect 0's range. 168 is byte 8 of record
    // 4, the first of effect 1, and must keep its 5.
    c.push_back({"effect_0_first_y_bytes_cleared", {{8, 7}, {16, 7}, {24, 7}, {128, 9}, {136, 9}, {144, 9}, {168, 5}},
                 {{8, 0}, {16, 0}, {24, 0}, {128, 0}, {136, 0}, {144, 0}, {168, 5}}});
    // Byte 32 of records 4 to 7 is clamped at both ends. The same byte in record 0 (offset 32) and
    // record 8 (offset 352) lies outside effect 1 and keeps even 0 and 255.
    c.push_back({"effect_1_base_held_to_50_200", {{192, 0}, {232, 201}, {272, 120}, {312, 49}, {32, 0}, {352, 255}},
                 {{192, 50}, {232, 200}, {272, 120}, {312, 50}, {32, 0}, {352, 255}}});
    // The first of a pair must end up strictly below the second, so equality is mended as well.
    c.push_back({"equal_pair_raises_the_second", {{489, 10}, {490, 10}}, {{489, 10}, {490, 11}}});
    c.push_back({"reversed_pair_raises_the_second", {{496, 20}, {497, 10}}, {{496, 20}, {497, 21}}});
    // With the first at 255 the second has no room to go one above it, so the first gives way
    // instead: 255 - 1 = 254.
    c.push_back({"top_pair_lowers_the_first", {{503, 255}, {504, 255}}, {{503, 254}, {504, 255}}});
    // The last pair is 513 and 515, not neighbours; 514 between them is no part of it and keeps
    // its 200.
    c.push_back({"ordered_pair_kept", {{513, 5}, {515, 6}, {514, 200}}, {{513, 5}, {515, 6}, {514, 200}}});
    // The first lowered to the second less one as a byte: 0 - 1 is 255.
    c.push_back({"top_first_over_zero_wraps", {{513, 255}, {515, 0}}, {{513, 255}, {515, 0}}});
    c.push_back({"zero_482_becomes_1", {{482, 0}}, {{482, 1}}});
    c.push_back({"other_482_kept", {{482, 7}}, {{482, 7}}});
    return c;
}

class EffectBytes : public ::testing::TestWithParam<MendCase> {};

TEST_P(EffectBytes, MendsAsTheRulesSay) {
    Block in{};
    // The background runs through 1 to 50, so no byte is zero and no byte 33 is above its limit
    // before the case's own values go in.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7 % 50 + 1);
    // Puts the four pairs in order first, so a case disturbs only the pair it names and the others
    // stay put.
    in[489] = 1, in[490] = 2, in[496] = 1, in[497] = 2, in[503] = 1, in[504] = 2, in[513] = 1, in[515] = 2;
    for (const auto& [at, v] : GetParam().in) in[static_cast<std::size_t>(at)] = v;
    const Block out = rules::effect_bytes(in.data());
    for (const auto& [at, v] : GetParam().want) EXPECT_EQ(out[static_cast<std::size_t>(at)], v) << "byte " << at;
    // Nothing else moves.
    Block want = in;
    // Builds the expected block from the input, taking from the output just the bytes that the
    // mending may change. Any other byte that moved then shows in the whole block comparison; the
    // permitted ones are judged by the case's own list above.
    for (std::size_t r = 0; r < 12; ++r) {
        for (std::size_t b : {1, 2, 3, 33}) want[40 * r + b] = out[40 * r + b];
        // Clearing belongs to records 0 to 3 and the base's limits to records 4 to 7, so a change
        // to the same byte of another record still fails.
        if (r < 4)
            for (std::size_t b : {8, 16, 24}) want[40 * r + b] = out[40 * r + b];
        if (r >= 4 && r < 8) want[40 * r + 32] = out[40 * r + 32];
    }
    for (std::size_t b : {482, 489, 490, 496, 497, 503, 504, 513, 515}) want[b] = out[b];
    EXPECT_EQ(out, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, EffectBytes, ::testing::ValuesIn(mend_cases()),
                         [](const auto& info) { return info.param.name; });

// --- The unpacking, plainly --------------------------------------------------------------

F b(std::uint8_t v) { return ee::from_int(v); }

// Mends a copy of the block first, then unpacks it, since the counts and limits below are read
// from the mended bytes. Each console operation stands by itself because the results are compared
// bit for bit, and regrouping could round differently.
rules::SlideTables plain_tables(const Block& raw) {
    Block p = raw;
    // Twelve records of 40 bytes, three effects by four kinds, fill bytes 0 to 479; the single
    // values and pairs follow them.
    for (int r = 0; r < 12; ++r) {
        // Each curve side stores its x and y bytes in groups of four, so a count of 4 keeps the
        // loops below inside their own group.
        p[40 * r + 1] = 4;
        p[40 * r + 2] = 4;
        p[40 * r + 3] = 4;
        // A start of 50 is about 13.9 m/s, which keeps the divisor of the ramp's gain (27.78 less
        // the start) well above zero.
        if (p[40 * r + 33] > 50) p[40 * r + 33] = 50;
    }
    // These are the innermost y of the lateral curve and of both longitudinal sides, so effect 0's
    // curves are zero at the points nearest to no slip.
    for (int k = 0; k < 4; ++k) p[40 * k + 8] = p[40 * k + 16] = p[40 * k + 24] = 0;
    for (int k = 4; k < 8; ++k) {
        // At a hundredth a unit this holds effect 1's base between about 0.5 and 2.0.
        if (p[40 * k + 32] < 50) p[40 * k + 32] = 50;
        if (p[40 * k + 32] > 200) p[40 * k + 32] = 200;
    }
    // Mends the pairs to a strict order. For 513 and 515 that keeps the two speeds of the rough
    // ground's pitch apart, which are later subtracted to make a divisor.
    for (auto [x, y] : {std::pair{489, 490}, {496, 497}, {503, 504}, {513, 515}}) {
        if (p[x] >= p[y]) {
            if (p[x] == 255) p[x] = static_cast<std::uint8_t>(p[y] - 1);
            else p[y] = static_cast<std::uint8_t>(p[x] + 1);
        }
    }
    if (p[482] == 0) p[482] = 1;

    // Starts from zeros because the comparison covers all eight points of each curve, and the
    // lateral curves fill just four.
    rules::SlideTables t{};
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 4; ++k) {
            // Effect a starts at 160 * a and kind k lies 40 * k further on; smoke (2) of kind 1 is
            // at 360.
            const std::uint8_t* v = &p[160 * a + 40 * k];
            rules::SlideRecord& r = t.records[a][k];
            t.lateral_uses_speed[a][k] = v[0];
            t.longitudinal_uses_speed[a][k] = v[31];
            r.lateral.count = v[1];
            // Byte 0 chooses both the curve's input and the unit of its x, so the two must stay
            // together: a ninth of a m/s a unit on sliding speed (255 is about 28.3), about
            // 0.00349 a unit on slip angle.
            const F sx = v[0] != 0 ? F{0x3DE38E37u} : F{0x3B64C385u};
            // Byte 28 scales the whole curve's y. The divisor is 2550, so a scale byte of 255
            // makes each y unit 0.1 and a y byte of 10 comes out as 1.0.
            const F sy = ee::div(b(v[28]), F{0x451F6000u});
            for (int j = 0; j < v[1] && j < 8; ++j) {
                r.lateral.x[j] = ee::mul(b(v[4 + j]), sx);
                r.lateral.y[j] = ee::mul(b(v[8 + j]), sy);
            }
            // The same choice for the longitudinal curve: an eighteenth of a m/s a unit on speed,
            // or 1/255 a unit on slip ratio.
            const F s = v[31] != 0 ? F{0x3D638E37u} : F{0x3B808080u};
            // The two sides have their own y scales, byte 29 for the negative and byte 30 for the
            // positive.
            const F yn = ee::div(b(v[29]), F{0x451F6000u});
            const F yp = ee::div(b(v[30]), F{0x451F6000u});
            const int m = v[2];
            // The negative side is stored from the middle outwards and is read backwards, so that
            // x rises once negated. With m = 4, j = 0 takes bytes 15 and 19 and j = 3 takes bytes
            // 12 and 16.
            for (int j = 0; j < m; ++j) {
                const F xs = ee::mul(b(v[11 + m - j]), s);
                r.longitudinal.x[j] = neg(xs);
                r.longitudinal.y[j] = ee::mul(b(v[15 + m - j]), yn);
            }
            // The positive side goes on after the negative one in the same arrays, making one
            // curve of 4 + 4 = 8 points.
            for (int j = 0; j < v[3] && m + j < 8; ++j) {
                r.longitudinal.x[m + j] = ee::mul(b(v[20 + j]), s);
                r.longitudinal.y[m + j] = ee::mul(b(v[24 + j]), yp);
            }
            r.longitudinal.count = static_cast<std::int16_t>(m + v[3]);
            r.base = ee::mul(b(v[32]), F{0x3C23D70Au});
            // Byte 33 is in km/h: 36 gives 10 m/s, and dividing by 50 puts it at 0.2 on the scale
            // of the wheel's speed ramp.
            const F rs = ee::mul(b(v[33]), F{0x3E8E38E3u});
            r.ramp_start = ee::div(rs, F{0x4247FFFFu});
            // Byte 34 is what the ramp has added by 100 km/h, in hundredths. With start 36 and
            // byte 10 the gain is 0.1 * 50 / (27.78 - 10), about 0.281; at 100 km/h the ramp is
            // 0.556 - 0.2 = 0.356 past its start, and 0.356 * 0.281 is 0.1 again.
            const F g1 = ee::mul(b(v[34]), F{0x3C23D70Au});
            const F g2 = ee::mul(g1, F{0x4247FFFFu});
            const F g3 = ee::sub(F{0x41DE38E2u}, rs);
            r.ramp_gain = ee::div(g2, g3);
        }
    t.rough_gain = ee::mul(b(p[512]), F{0x3DCCCCCCu});
    // A speed unit is 10 km/h, about 2.78 m/s; the gain and the two pitches are in tenths.
    t.rough_pitch_lo_speed = ee::mul(b(p[513]), F{0x4031C71Bu});
    t.rough_pitch_lo = ee::mul(b(p[514]), F{0x3DCCCCCCu});
    t.rough_pitch_hi_speed = ee::mul(b(p[515]), F{0x4031C71Bu});
    t.rough_pitch_hi = ee::mul(b(p[516]), F{0x3DCCCCCCu});
    return t;
}

// Compares bits, not values, so a zero of the wrong sign fails. All eight slots are checked
// whatever the count, so the points past the end must match too.
void expect_same_curve(const rules::SlideCurve& a, const rules::SlideCurve& w, const std::string& what) {
    EXPECT_EQ(a.count, w.count) << what;
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(a.x[j].bits, w.x[j].bits) << what << " x" << j;
        EXPECT_EQ(a.y[j].bits, w.y[j].bits) << what << " y" << j;
    }
}

void expect_same_tables(const rules::SlideTables& a, const rules::SlideTables& w) {
    for (int e = 0; e < 3; ++e)
        for (int k = 0; k < 4; ++k) {
            const std::string what = "record " + std::to_string(e) + "/" + std::to_string(k);
            const rules::SlideRecord& x = a.records[e][k];
            const rules::SlideRecord& y = w.records[e][k];
            expect_same_curve(x.lateral, y.lateral, what + " lateral");
            expect_same_curve(x.longitudinal, y.longitudinal, what + " longitudinal");
            EXPECT_EQ(x.base.bits, y.base.bits) << what;
            EXPECT_EQ(x.ramp_start.bits, y.ramp_start.bits) << what;
            EXPECT_EQ(x.ramp_gain.bits, y.ramp_gain.bits) << what;
            EXPECT_EQ(a.lateral_uses_speed[e][k], w.lateral_uses_speed[e][k]) << what;
            EXPECT_EQ(a.longitudinal_uses_speed[e][k], w.longitudinal_uses_speed[e][k]) << what;
        }
    EXPECT_EQ(a.rough_gain.bits, w.rough_gain.bits);
    EXPECT_EQ(a.rough_pitch_lo_speed.bits, w.rough_pitch_lo_speed.bits);
    EXPECT_EQ(a.rough_pitch_lo.bits, w.rough_pitch_lo.bits);
    EXPECT_EQ(a.rough_pitch_hi_speed.bits, w.rough_pitch_hi_speed.bits);
    EXPECT_EQ(a.rough_pitch_hi.bits, w.rough_pitch_hi.bits);
}

// Draws a zero for an extra quarter of the bytes, so that flags which are off, zero counts, empty
// scales and the low limits turn up often. The generator's sequence is fixed by the standard, so a
// seed gives the same blocks everywhere.
Block random_block(std::mt19937& rng) {
    Block p;
    for (std::uint8_t& v : p) v = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
    return p;
}

TEST(SlideTables, AgreeWithThePlainUnpackingOnRandomBlocks) {
    std::mt19937 rng(1106);
    // The comparison carries on after a mismatch, so the first bad round reports everything that
    // differs in it, and the check at the end stops the later rounds from flooding the log.
    for (int round = 0; round < 300; ++round) {
        const Block p = random_block(rng);
        SCOPED_TRACE(round);
        expect_same_tables(rules::slide_tables(p.data()), plain_tables(p));
        if (HasFailure()) return;
    }
}

TEST(SlideTables, OneRecordWorkedByHand) {
    Block p{};
    // The counts in bytes 1 to 3 are left at zero and rely on the mending to become 4.
    std::uint8_t* v = &p[160 * 2 + 40 * 1]; // smoke, kind 1
    v[0] = 1;                               // the lateral curve on sliding speed
    // The x bytes 9, 18, 27, 36 are 1 to 4 m/s at a ninth a unit; the y bytes 0, 10, 20, 30 become
    // 0 to 3 through the scale of 255 set next.
    for (int j = 0; j < 4; ++j) v[4 + j] = static_cast<std::uint8_t>(9 * (j + 1)), v[8 + j] = static_cast<std::uint8_t>(10 * j);
    v[28] = 255;
    // Byte 31 stays zero, so the longitudinal x are slip ratios at 1/255 a unit.
    for (int j = 0; j < 4; ++j) v[12 + j] = static_cast<std::uint8_t>(j + 1), v[16 + j] = static_cast<std::uint8_t>(50 + j);
    for (int j = 0; j < 4; ++j) v[20 + j] = static_cast<std::uint8_t>(100 + j), v[24 + j] = static_cast<std::uint8_t>(20 + j);
    // 51 / 2550 makes a negative side's y unit 0.02 and 102 / 2550 a positive side's 0.04.
    v[29] = 51, v[30] = 102, v[32] = 25, v[33] = 36, v[34] = 10;
    const rules::SlideTables t = rules::slide_tables(p.data());
    const rules::SlideRecord& r = t.records[2][1];
    EXPECT_EQ(t.lateral_uses_speed[2][1], 1);
    ASSERT_EQ(r.lateral.count, 4);
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(host(r.lateral.x[j]), 9.0 * (j + 1) / 9.0, 1e-5) << j; // m/s, a ninth a unit
        EXPECT_NEAR(host(r.lateral.y[j]), 10.0 * j / 10.0, 1e-5) << j;
    }
    ASSERT_EQ(r.longitudinal.count, 8);
    // The negative side from its outermost byte (15) in: -4, -3, -2, -1 units of 1/255.
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(host(r.longitudinal.x[j]), -(4 - j) / 255.0, 1e-7) << j;
        // The outermost point pairs x byte 15 with y byte 19: 53 * 0.02 = 1.06. Reading only x
        // backwards would pair it with 50.
        EXPECT_NEAR(host(r.longitudinal.y[j]), (53 - j) * 0.02, 1e-5) << j;
        EXPECT_NEAR(host(r.longitudinal.x[4 + j]), (100 + j) / 255.0, 1e-6) << j;
        EXPECT_NEAR(host(r.longitudinal.y[4 + j]), (20 + j) * 0.04, 1e-5) << j;
    }
    EXPECT_NEAR(host(r.base), 0.25, 1e-7);
    EXPECT_NEAR(host(r.ramp_start), 10.0 / 50.0, 1e-6);                    // 36 km/h over 50 m/s
    EXPECT_NEAR(host(r.ramp_gain), 0.1 * 50.0 / (100.0 / 3.6 - 10.0), 1e-6); // per ramp unit
}

// The form that takes a program must find the block at kSlideBlockAddress and give the same tables
// as the bytes unpacked directly.
TEST(SlideTables, ReadFromTheProgramsBlock) {
    std::mt19937 rng(22);
    const Block p = random_block(rng);
    kelv::test::FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    fake.put(rules::kSlideBlockAddress, p);
    const kelv::sim::Program program = kelv::test::test_program(fake.image());
    expect_same_tables(rules::slide_tables(program), plain_tables(p));
}

TEST(SlideKind, SurfacesByKind) {
    // Goes through every value of the byte, so an unlisted surface must fall to kind 0. Surface 12
    // is kind 0 here although its smoke uses the record of kind 1.
    for (int s = 0; s < 256; ++s) {
        int want = 0;
        if (s == 2 || s == 3 || s == 4 || s == 5 || s == 13 || s == 14) want = 1;
        if (s == 6 || s == 20 || s == 21 || s == 22) want = 2;
        EXPECT_EQ(rules::slide_kind(static_cast<std::uint8_t>(s)), want) << s;
    }
}

// --- The effects, plainly -----------------------------------------------------------------

F plain_curve(const rules::SlideTables& t, int a, int k, const torv::sim::exact::Wheel& w, F sa, F sl, F sp, F& ramp) {
    // Looks up one effect's two curves and joins them as the root of the sum of their squares, so
    // 0.3 and 0.4 give 0.5. The base and the ramp are left to the caller, since each effect adds
    // them by its own rule.
    const rules::SlideRecord& r = t.records[a][k];
    // The flags pick the input that the curve's x was scaled for: sliding speed or slip angle
    // here, the speed difference or the slip ratio on the next line.
    const F in1 = t.lateral_uses_speed[a][k] != 0 ? sl : sa;
    const F in2 = t.longitudinal_uses_speed[a][k] != 0 ? sp : w.slip_ratio;
    const F va = torv::sim::exact::lookup(r.lateral.count, r.lateral.x.data(), r.lateral.y.data(), in1);
    const F vb = torv::sim::exact::lookup(r.longitudinal.count, r.longitudinal.x.data(), r.longitudinal.y.data(), in2);
    // How far the wheel is past the ramp's start. It is not held at zero, so the caller must test
    // for a positive value before using it.
    ramp = ee::sub(w.speed_ramp, r.ramp_start);
    const F bb = ee::mul(vb, vb);
    const F aa = ee::mul(va, va);
    const F sum = ee::add(bb, aa);
    return ee::sqrt(sum);
}

// Takes each wheel through the airborne countdown, its slip figures, the skid's intensity and
// pitch, then its smoke, and gathers dirt once at the end from the sum over the wheels.
void plain_effects(Car& car, const rules::WheelLayout& layout, const rules::SlideTables& t, std::uint8_t course) {
    F d = F{};
    int n = layout.bytes[1];
    // The layout's count is a raw byte and may reach 255, while the car has four wheels.
    if (n > 4) n = 4;
    for (int i = 0; i < n; ++i) {
        torv::sim::exact::Wheel& w = car.w[i];
        // Any load that is not zero sets the countdown to 6 again, so a short hop never runs it
        // out.
        if (ee::compare(w.load, F{}) != 0) {
            w.smoke_count = 6;
        } else {
            // Resets when the count is already zero or reaches zero in this step. From 6, five
            // airborne steps leave 5 to 1 and go on to compute the effects as usual; the sixth
            // resets.
            bool reset = w.smoke_count == 0;
            if (!reset) {
                w.smoke_count = static_cast<std::uint8_t>(w.smoke_count - 1);
                reset = w.smoke_count == 0;
            }
            if (reset) {
                w.slip_intensity = F{};
                // The resting pitch is 1.0, not 0. The skip that follows also keeps a reset wheel
                // out of the dirt sum.
                w.skid_pitch = F{0x3F800000u};
                w.smoke_emit = F{};
                continue;
            }
        }
        const std::uint8_t s = w.surface;
        // The kinds are written out again here, not taken from slide_kind, so that a mistake there
        // cannot hide in both sides of the comparison.
        int k = 0;
        if (s == 2 || s == 3 || s == 4 || s == 5 || s == 13 || s == 14) k = 1;
        if (s == 6 || s == 20 || s == 21 || s == 22) k = 2;
        // The lateral curve has no negative x, so it takes sizes: the slip angle here and the
        // sideways speed below both lose their sign.
        const F sa = absf(car.t[i].slip_angle);
        const F c = ee::cos(w.steer);
        const F sn = ee::sin(w.steer);
        const F vyc = ee::mul(w.hub_vy, c);
        const F vxn = ee::mul(w.hub_vx, sn);
        // Turns the hub's velocity by the steer angle into a part across the wheel and, below, a
        // part along it. At zero steer these are simply hub_vy and hub_vx.
        const F side = ee::add(vyc, vxn);
        const F sl = absf(side);
        const F vxc = ee::mul(w.hub_vx, c);
        const F vyn = ee::mul(w.hub_vy, sn);
        const F l = ee::sub(vxc, vyn);
        F sp = ee::sub(l, w.rim_speed);
        // The sign is turned when the wheel moves backwards, so that positive means the hub
        // outruns the rim in either direction: 10 against 6 and -10 against -6 both give 4.
        if (ee::compare(l, F{}) < 0) sp = neg(sp);
        // The rough surfaces take their sound from load and rim speed instead of the curves. They
        // still pass through the smoke below, where 21 counts as kind 2.
        if (s == 1 || s == 10 || s == 11 || s == 21) {
            const F g1 = ee::div(w.load, F{0x45191FFFu});
            // Load over 2450 less a quarter, held to 0 to 1: nothing up to about 612, full from
            // about 3062.
            F g = ee::sub(g1, F{0x3E800000u});
            if (ee::compare(g, F{}) < 0) g = F{};
            if (ee::compare(g, F{0x3F800000u}) > 0) g = F{0x3F800000u};
            const F r1 = absf(w.rim_speed);
            const F h1 = ee::sub(r1, F{0x3FB1C71Bu});
            // The rim speed's share starts at about 1.39 m/s and is full from about 8.33, as 1 /
            // 0.144 is 6.94 m/s further on.
            F h = ee::mul(h1, F{0x3E1374BDu});
            if (ee::compare(h, F{}) < 0) h = F{};
            if (ee::compare(h, F{0x3F800000u}) > 0) h = F{0x3F800000u};
            const F hg = ee::mul(h, g);
            w.slip_intensity = ee::mul(hg, t.rough_gain);
            const F r = absf(w.rim_speed);
            // At or outside the two speeds the pitch is that of the nearer end, and the division
            // is reached only strictly between them. If a wrapped pair leaves the low speed above
            // the high one, these two tests already cover every speed.
            if (ee::compare(r, t.rough_pitch_lo_speed) <= 0) {
                w.skid_pitch = t.rough_pitch_lo;
            } else if (ee::compare(r, t.rough_pitch_hi_speed) >= 0) {
                w.skid_pitch = t.rough_pitch_hi;
            } else {
                const F dr = ee::sub(r, t.rough_pitch_lo_speed);
                const F dp = ee::sub(t.rough_pitch_hi, t.rough_pitch_lo);
                const F num = ee::mul(dr, dp);
                const F den = ee::sub(t.rough_pitch_hi_speed, t.rough_pitch_lo_speed);
                // With speeds 10 and 30 and pitches 0.5 and 1.5, a rim speed of 20 gives 10 * 1 /
                // 20 = 0.5, so the pitch is 1.0.
                const F q = ee::div(num, den);
                w.skid_pitch = ee::add(t.rough_pitch_lo, q);
            }
        } else {
            const rules::SlideRecord& r0 = t.records[0][k];
            F ramp;
            F q0 = plain_curve(t, 0, k, w, sa, sl, sp, ramp);
            if (ee::compare(ramp, F{}) > 0) {
                const F add = ee::mul(r0.ramp_gain, ramp);
                q0 = ee::add(q0, add);
            }
            // The base joins only a value that is not zero, and after the ramp, so a wheel that
            // does not slide stays at exactly zero and does not hum at the base.
            if (ee::compare(q0, F{}) != 0) q0 = ee::add(q0, r0.base);
            // The first slide test below needs the last step's intensity, so it is kept before the
            // new one replaces it.
            const F old = w.slip_intensity;
            w.slip_intensity = q0;
            const rules::SlideRecord& r1 = t.records[1][k];
            const F q1 = plain_curve(t, 1, k, w, sa, sl, sp, ramp);
            // Unlike the intensity, the pitch takes its base even when the curves give zero.
            F p = ee::add(r1.base, q1);
            if (ee::compare(ramp, F{}) > 0) {
                const F add = ee::mul(r1.ramp_gain, ramp);
                p = ee::add(p, add);
            }
            // A slide starts on an odd wheel when the old intensity was exactly effect 0's base
            // and the new one differs. The pitch is then taken at 0.75 for that step alone, since
            // the next step finds a different old value.
            if (i % 2 == 1 && ee::compare(old, r0.base) == 0 && ee::compare(q0, old) != 0)
                w.skid_pitch = ee::mul(p, F{0x3F400000u});
            else
                w.skid_pitch = p;
        }
        // Surface 12 sounds like kind 0 but smokes by the record of kind 1. That index, not the
        // kind, also decides below whether the smoke counts as dirt.
        const int si = s == 12 ? 1 : k;
        const rules::SlideRecord& r2 = t.records[2][si];
        F ramp;
        F q2 = plain_curve(t, 2, si, w, sa, sl, sp, ramp);
        if (ee::compare(ramp, F{}) > 0) {
            const F add = ee::mul(r2.ramp_gain, ramp);
            q2 = ee::add(add, q2);
        }
        // Must come before the base is added: a zero here takes the branch that leaves the smoke
        // at zero.
        if (s == 8) q2 = F{};
        F e;
        if (ee::compare(q2, F{}) != 0) {
            e = ee::add(q2, r2.base);
            // Only the upper end is held, so a negative base can carry the smoke below zero, and
            // with it the dirt sum.
            if (ee::compare(e, F{0x3F800000u}) > 0) e = F{0x3F800000u};
        } else {
            e = q2;
        }
        w.smoke_emit = e;
        // Smoke from the record of index 0 leaves no dirt.
        if (si != 0) d = ee::add(d, e);
    }
    F e = d;
    // Courses 0 and 255 gather four times as fast: a smoke of 1 over a dt of 1 adds 0.002 instead
    // of 0.0005.
    if (course == 0 || course == 255) e = ee::mul(d, F{0x40800000u});
    const F g1 = ee::mul(e, F{0x3A03126Eu});
    const F g = ee::mul(g1, car.dt);
    // Only the low byte is tested, and any value but zero there leaves the dirt as it is, without
    // even applying the cap.
    if ((car.x408[1].bits & 0xFFu) == 0) {
        car.dirt = ee::add(car.dirt, g);
        // The cap is the number just under 0.8. There is no lower limit, so negative smoke may
        // lower the dirt.
        if (ee::compare(car.dirt, F{0x3F4CCCCCu}) > 0) car.dirt = F{0x3F4CCCCCu};
    }
}

void randomize(Car& car, kelv::test::EeRandom& rnd) {
    // Favours the surfaces with rules of their own (rough, smokeless, 12 and the listed kinds),
    // which plain random bytes would seldom hit; one draw in ten still takes any byte.
    const std::uint8_t surfaces[] = {0, 1, 2, 5, 6, 8, 10, 11, 12, 13, 20, 21, 22, 23, 255};
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        w.load = rnd.u(3) == 0 ? F{} : rnd.f(0.0f, 8000.0f);
        // Mostly small counts, so that the countdown's last steps and the reset come up often.
        w.smoke_count = static_cast<std::uint8_t>(rnd.u(4) == 0 ? rnd.u(256) : rnd.u(8));
        w.surface = rnd.u(10) == 0 ? static_cast<std::uint8_t>(rnd.u(256)) : surfaces[rnd.u(std::size(surfaces))];
        w.steer = rnd.f(-0.6f, 0.6f);
        w.hub_vx = rnd.f(-80.0f, 80.0f);
        w.hub_vy = rnd.f(-20.0f, 20.0f);
        w.rim_speed = rnd.f(-80.0f, 80.0f);
        w.slip_ratio = rnd.f(-1.5f, 1.5f);
        // Reaches from below zero to past the ramp's start, so both sides of the ramp test are
        // met.
        w.speed_ramp = rnd.f(-1.0f, 1.5f);
        // Mostly an exact zero, which matches an effect 0 base of zero and so brings up an odd
        // wheel's first slide; random values would hardly ever equal the base.
        w.slip_intensity = rnd.u(3) == 0 ? rnd.f(0.0f, 1.0f) : F{};
        w.skid_pitch = rnd.f(0.5f, 2.0f);
        w.smoke_emit = rnd.f(0.0f, 1.0f);
        car.t[i].slip_angle = rnd.f(-0.8f, 0.8f);
    }
    car.dirt = rnd.f(0.0f, 0.8f);
    // Usually a sixtieth of a second, now and then any step up to 1.
    car.dt = rnd.u(6) == 0 ? rnd.f(0.0f, 1.0f) : F{0x3C888888u};
    car.x408[1] = F{rnd.u(4) == 0 ? static_cast<std::uint32_t>(rnd.u(256)) : 0u};
}

TEST(SlideEffects, AgreeWithThePlainRulesOnRandomCars) {
    kelv::test::EeRandom rnd(2106);
    std::mt19937 rng(2106);
    auto car = std::make_unique<Car>();
    auto want = std::make_unique<Car>();
    std::vector<rules::SlideTables> tables;
    // Sixteen tables are unpacked once and shared by all the rounds, as the effects only read
    // them.
    for (int k = 0; k < 16; ++k) tables.push_back(rules::slide_tables(random_block(rng).data()));
    for (int round = 0; round < 10000; ++round) {
        *car = Car{};
        randomize(*car, rnd);
        rules::WheelLayout layout;
        // Usually 0 to 4 wheels, sometimes any byte, to show that larger counts are held to four.
        layout.bytes[1] = static_cast<std::uint8_t>(rnd.u(8) == 0 ? rnd.u(256) : rnd.u(5));
        const rules::SlideTables& t = tables[rnd.u(16)];
        const std::uint8_t course = static_cast<std::uint8_t>(rnd.u(6) == 0 ? rnd.u(256) : rnd.u(4));
        *want = *car;
        rules::slide_effects(*car, layout, t, course);
        plain_effects(*want, layout, t, course);
        // Checks all four wheels even when the layout has fewer, so writing to a wheel past the
        // count fails.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(car->w[i].slip_intensity.bits, want->w[i].slip_intensity.bits) << round << " wheel " << i;
            ASSERT_EQ(car->w[i].skid_pitch.bits, want->w[i].skid_pitch.bits) << round << " wheel " << i;
            ASSERT_EQ(car->w[i].smoke_emit.bits, want->w[i].smoke_emit.bits) << round << " wheel " << i;
            ASSERT_EQ(car->w[i].smoke_count, want->w[i].smoke_count) << round << " wheel " << i;
        }
        ASSERT_EQ(car->dirt.bits, want->dirt.bits) << round;
    }
}

// --- Cases ----------------------------------------------------------------------------

rules::WheelLayout wheels(int n) {
    rules::WheelLayout l;
    l.bytes[1] = static_cast<std::uint8_t>(n);
    return l;
}

// A curve flat at y.
rules::SlideCurve flat(F y) {
    rules::SlideCurve c;
    c.count = 1;
    c.y[0] = y;
    return c;
}

// Every record's lateral curve flat at `value`, its longitudinal curve at 0, base `base`.
rules::SlideTables flat_tables(F value, F base) {
    rules::SlideTables t{};
    for (auto& e : t.records)
        for (rules::SlideRecord& r : e) {
            r.lateral = flat(value);
            r.longitudinal = flat(F{});
            r.base = base;
            // The cars in these cases have a speed ramp of zero unless one is set, so the ramp
            // adds nothing until a test raises it past 1.
            r.ramp_start = fl(1.0f);
        }
    return t;
}

// The flat curves give 0.5 and the base 0.25, so both intensity and smoke stand at 0.75 until the
// reset.
TEST(SlideEffects, AnAirborneWheelKeepsItsEffectsFiveStepsThenIsReset) {
    auto car = std::make_unique<Car>();
    const rules::SlideTables t = flat_tables(fl(0.5f), fl(0.25f));
    car->w[0].load = fl(3000.0f);
    car->w[0].surface = 2; // kind 1: its smoke counts
    rules::slide_effects(*car, wheels(1), t, 1);
    EXPECT_EQ(car->w[0].smoke_count, 6);
    car->w[0].load = F{};
    for (int step = 1; step <= 5; ++step) {
        rules::slide_effects(*car, wheels(1), t, 1);
        EXPECT_EQ(car->w[0].smoke_count, 6 - step);
        EXPECT_EQ(host(car->w[0].slip_intensity), 0.75f) << step;
        EXPECT_EQ(host(car->w[0].smoke_emit), 0.75f) << step;
    }
    for (int step = 6; step <= 8; ++step) {
        // Puts a stray value back before each step, to show that a wheel whose count is already
        // zero is cleared every step and not just once.
        car->w[0].smoke_emit = fl(0.3f);
        rules::slide_effects(*car, wheels(1), t, 1);
        EXPECT_EQ(car->w[0].smoke_count, 0) << step;
        EXPECT_EQ(car->w[0].slip_intensity.bits, 0u) << step;
        EXPECT_EQ(car->w[0].skid_pitch.bits, 0x3F800000u) << step;
        EXPECT_EQ(car->w[0].smoke_emit.bits, 0u) << step;
    }
}

TEST(SlideEffects, SurfaceEightHasNoSmokeAndTwelveTakesTheKindOneRecord) {
    auto car = std::make_unique<Car>();
    rules::SlideTables t = flat_tables(fl(0.5f), F{});
    // Gives the kind 1 smoke record a value of its own, so surface 12's smoke tells which record
    // it came from.
    t.records[2][1].lateral = flat(fl(0.125f));
    car->w[0].load = car->w[1].load = fl(3000.0f);
    car->w[0].surface = 8;
    car->w[1].surface = 12;
    rules::slide_effects(*car, wheels(2), t, 1);
    EXPECT_EQ(car->w[0].smoke_emit.bits, 0u);
    EXPECT_EQ(host(car->w[0].slip_intensity), 0.5f); // the curves still sound
    EXPECT_EQ(host(car->w[1].smoke_emit), 0.125f);
}

TEST(SlideEffects, AZeroValueBelowTheRampStartStaysZero) {
    auto car = std::make_unique<Car>();
    rules::SlideTables t = flat_tables(F{}, fl(0.25f));
    for (auto& e : t.records)
        for (auto& r : e) r.ramp_gain = fl(2.0f);
    car->w[0].load = fl(3000.0f);
    // At the start the ramp is exactly zero, which is not above it, so nothing is added and the
    // base stays out too.
    car->w[0].speed_ramp = fl(1.0f); // exactly the ramp start
    rules::slide_effects(*car, wheels(1), t, 1);
    EXPECT_EQ(car->w[0].slip_intensity.bits, 0u);
    EXPECT_EQ(car->w[0].smoke_emit.bits, 0u);
    car->w[0].speed_ramp = fl(1.5f); // above it: the ramp's gain and then the base add
    rules::slide_effects(*car, wheels(1), t, 1);
    // (1.5 - 1.0) * 2 = 1.0 from the ramp, then 0.25 from the base. The pitch below reaches the
    // same sum by adding its base first.
    EXPECT_EQ(host(car->w[0].slip_intensity), 1.25f);
    EXPECT_EQ(host(car->w[0].skid_pitch), 1.25f);
}

TEST(SlideEffects, SmokeIsCappedAtOneButMayBeNegativeAndDirtTakesIt) {
    auto car = std::make_unique<Car>();
    car->dt = fl(1.0f);
    car->dirt = fl(0.5f);
    rules::SlideTables t = flat_tables(fl(0.5f), fl(0.75f));
    t.records[2][2].base = fl(-2.0f);
    car->w[0].load = car->w[1].load = fl(3000.0f);
    car->w[0].surface = 2; // kind 1: 0.5 + 0.75, capped
    car->w[1].surface = 6; // kind 2: 0.5 - 2
    rules::slide_effects(*car, wheels(2), t, 1);
    EXPECT_EQ(host(car->w[0].smoke_emit), 1.0f);
    EXPECT_EQ(host(car->w[1].smoke_emit), -1.5f);
    // The dirt sum is 1 - 1.5.
    EXPECT_FLOAT_EQ(host(car->dirt), 0.5f - 0.5f * 0.0005f);
}

// Intensity and pitch both come to 0.5 + 0.25 = 0.75, so an odd wheel's first step gives 0.5625.
// On the second step the old intensity is 0.75, no longer the base.
TEST(SlideEffects, AnOddWheelsFirstSlideSoundsAtThreeQuartersOfItsPitch) {
    auto car = std::make_unique<Car>();
    const rules::SlideTables t = flat_tables(fl(0.5f), fl(0.25f));
    for (int i = 0; i < 4; ++i) {
        car->w[i].load = fl(3000.0f);
        car->w[i].slip_intensity = fl(0.25f); // at the base: not sliding
    }
    rules::slide_effects(*car, wheels(4), t, 1);
    EXPECT_EQ(host(car->w[0].skid_pitch), 0.75f);
    EXPECT_EQ(host(car->w[1].skid_pitch), 0.75f * 0.75f);
    EXPECT_EQ(host(car->w[2].skid_pitch), 0.75f);
    EXPECT_EQ(host(car->w[3].skid_pitch), 0.75f * 0.75f);
    // The next step slides on: full pitch.
    rules::slide_effects(*car, wheels(4), t, 1);
    EXPECT_EQ(host(car->w[1].skid_pitch), 0.75f);
    EXPECT_EQ(host(car->w[3].skid_pitch), 0.75f);
}

struct DirtCase {
    std::string name;
    std::uint8_t course;
    float dirt_before;
    // Goes into the low byte of x408[1]; any value but zero stops the gathering.
    std::uint8_t wear_off;
    float want;
};

class SlideDirt : public ::testing::TestWithParam<DirtCase> {};

TEST_P(SlideDirt, GathersByCourseKindUpToItsCap) {
    const DirtCase& c = GetParam();
    auto car = std::make_unique<Car>();
    car->dt = fl(1.0f);
    car->dirt = fl(c.dirt_before);
    car->x408[1] = F{c.wear_off};
    const rules::SlideTables t = flat_tables(fl(0.5f), fl(0.5f));
    car->w[0].load = fl(3000.0f);
    car->w[0].surface = 2; // smoke 1.0 of kind 1
    rules::slide_effects(*car, wheels(1), t, c.course);
    EXPECT_FLOAT_EQ(host(car->dirt), c.want);
    // The comparison above allows a few units in the last place, so the cap is checked once more
    // as a strict limit.
    EXPECT_LE(host(car->dirt), std::bit_cast<float>(0x3F4CCCCCu));
}

// One step with smoke 1 and dt 1 adds 0.0005, or 0.002 on courses 0 and 255. In the capped case
// 0.7995 + 0.002 would be 0.8015. Course 254 shows that only 255 is special at the top.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlideDirt,
    ::testing::Values(DirtCase{"course_1", 1, 0.25f, 0, 0.25f + 0.0005f}, DirtCase{"course_3", 3, 0.25f, 0, 0.25f + 0.0005f},
                      DirtCase{"course_254", 254, 0.25f, 0, 0.25f + 0.0005f},
                      DirtCase{"course_0_four_times", 0, 0.25f, 0, 0.25f + 0.002f},
                      DirtCase{"course_255_four_times", 255, 0.25f, 0, 0.25f + 0.002f},
                      DirtCase{"capped", 0, 0.7995f, 0, std::bit_cast<float>(0x3F4CCCCCu)},
                      DirtCase{"wear_off_keeps_it", 0, 0.25f, 1, 0.25f}),
    [](const auto& info) { return info.param.name; });

TEST(SlideEffects, RoughGroundByLoadAndRimSpeed) {
    auto car = std::make_unique<Car>();
    rules::SlideTables t{};
    t.rough_gain = fl(2.0f);
    t.rough_pitch_lo_speed = fl(10.0f);
    t.rough_pitch_lo = fl(0.5f);
    t.rough_pitch_hi_speed = fl(30.0f);
    t.rough_pitch_hi = fl(1.5f);
    for (int i = 0; i < 4; ++i) car->w[i].surface = std::array<std::uint8_t, 4>{1, 10, 11, 21}[i];
    // 1837.5 / 2450 is 0.75, less a quarter is 0.5; with the rim's share full and a gain of 2 the
    // intensity is 1.0. The rim speed is negative to show that its size is what counts.
    car->w[0].load = fl(2450.0f * 0.75f); // G = 0.5
    car->w[0].rim_speed = fl(-20.0f);     // H = 1, pitch halfway
    car->w[1].load = fl(10000.0f);        // G = 1
    car->w[1].rim_speed = fl(5.0f);       // pitch at the low end
    // 100 / 2450 less a quarter is below zero and held there. The pitch is still set from the rim
    // speed although the intensity is zero.
    car->w[2].load = fl(100.0f);          // G = 0
    car->w[2].rim_speed = fl(40.0f);
    car->w[3].load = fl(10000.0f);
    car->w[3].rim_speed = fl(1.0f); // below the rim floor: H = 0
    rules::slide_effects(*car, wheels(4), t, 1);
    EXPECT_NEAR(host(car->w[0].slip_intensity), 1.0f, 1e-5);
    EXPECT_NEAR(host(car->w[0].skid_pitch), 1.0f, 1e-6);
    EXPECT_NEAR(host(car->w[1].slip_intensity), (5.0f - 1.3888888f) * 0.144f * 2.0f, 1e-5);
    EXPECT_EQ(host(car->w[1].skid_pitch), 0.5f);
    EXPECT_EQ(car->w[2].slip_intensity.bits, 0u);
    EXPECT_EQ(host(car->w[2].skid_pitch), 1.5f);
    EXPECT_EQ(car->w[3].slip_intensity.bits, 0u);
}

// --- Modes and reset ------------------------------------------------------------------

struct ModeCase {
    std::string name;
    std::uint8_t ghost;
    std::int8_t control;
    std::uint8_t driver_kind;
    std::uint8_t a;
    std::uint32_t b, c;
    int want;
};

class DrawMode : public ::testing::TestWithParam<ModeCase> {};

// Sets only the three car fields and the three arguments that decide the mode; the rest of the car
// keeps its defaults.
TEST_P(DrawMode, FollowsTheList) {
    const ModeCase& m = GetParam();
    auto car = std::make_unique<Car>();
    car->ghost = m.ghost;
    car->control = m.control;
    car->driver_kind = m.driver_kind;
    EXPECT_EQ(rules::draw_mode(*car, m.a, m.b, m.c), m.want);
}

// The rows also fix the order of the rules. A ghost of 0 gives 3 before all else. Control 4 then
// goes by a alone, even with b and c zero. Both b and c zero gives 1 ahead of control 2 and driver
// 1. After that control 2 and drivers 1, 6 and 8 give 0, and the others 2. One of b and c being
// set is enough to pass the third rule.
INSTANTIATE_TEST_SUITE_P(Cases, DrawMode,
                         ::testing::Values(ModeCase{"live", 0, 4, 1, 1, 0, 0, 3},
                                           ModeCase{"control_4_a_0", 1, 4, 0, 0, 0, 0, 2},
                                           ModeCase{"control_4_a_set", 1, 4, 0, 1, 0, 0, 0},
                                           ModeCase{"b_c_zero", 1, 2, 1, 0, 0, 0, 1},
                                           ModeCase{"control_2", 1, 2, 0, 0, 1, 0, 0},
                                           ModeCase{"driver_1", 1, 0, 1, 0, 0, 5, 0},
                                           ModeCase{"driver_6", 1, 0, 6, 0, 1, 1, 0},
                                           ModeCase{"driver_8", 1, 3, 8, 0, 1, 1, 0},
                                           ModeCase{"driver_7", 1, 3, 7, 0, 1, 1, 2},
                                           ModeCase{"driver_0", 255, 0, 0, 9, 1, 0, 2}),
                         [](const auto& info) { return info.param.name; });

TEST(EffectsReset, AGhostCarsEffectsAreWipedInTheSameStep) {
    auto car = std::make_unique<Car>();
    const rules::SlideTables t = flat_tables(fl(0.5f), fl(0.25f));
    for (int i = 0; i < 4; ++i) car->w[i].load = fl(3000.0f), car->w[i].surface = 2;
    car->x4e4 = 90, car->x4e5 = 80, car->turbo_spool = 70;
    car->ghost = 1;
    // The effects are computed first and the reset follows, so the ghost's fresh values are what
    // gets wiped; in the other order they would survive the step.
    rules::slide_effects(*car, wheels(3), t, 1);
    // Makes sure there is something to wipe, or the zeros below would prove nothing.
    ASSERT_EQ(host(car->w[0].smoke_emit), 0.75f);
    rules::effects_reset(*car, wheels(3), rules::draw_mode(*car, 0, 0, 0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(car->w[i].smoke_emit.bits, 0u);
        EXPECT_EQ(car->w[i].slip_intensity.bits, 0u);
        EXPECT_EQ(car->w[i].skid_pitch.bits, 0x3F800000u);
    }
    EXPECT_EQ(host(car->w[3].smoke_emit), 0.0f); // past the layout's wheels: never written
    EXPECT_EQ(car->x4e4, 0);
    EXPECT_EQ(car->x4e5, 0);
    EXPECT_EQ(car->turbo_spool, 0);

    // The same car as a live one: the mode is now 3, and the reset must leave both the wheels and
    // the car's own fields alone.
    car->ghost = 0;
    rules::slide_effects(*car, wheels(3), t, 1);
    car->x4e4 = 90;
    rules::effects_reset(*car, wheels(3), rules::draw_mode(*car, 0, 0, 0));
    EXPECT_EQ(host(car->w[0].smoke_emit), 0.75f);
    EXPECT_EQ(car->x4e4, 90);
}

// --- Tyre emits ------------------------------------------------------------------------

void place(Car& car) {
    // Gives each wheel different figures, so a record filled from the wrong wheel or axis shows.
    car.pos = {fl(100.0f), fl(-50.0f), fl(3.0f)};
    car.vel = {fl(10.0f), fl(-2.0f), fl(0.5f)};
    car.heading = fl(1.0f);
    car.index = 7;
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        auto& g = car.g[i];
        w.hub = {fl(1.0f + i), fl(-0.5f - i), fl(0.3f)};
        w.ground = fl(2.0f + 0.25f * i);
        w.steer = fl(0.125f * i);
        w.surface = static_cast<std::uint8_t>(10 + i);
        w.smoke_emit = fl(0.1f * i);
        w.slip_ratio = fl(-0.2f * i);
        w.hub_vx = fl(5.0f + i);
        w.rim_speed = fl(6.0f + i);
        // Falls from 4 to 1 over the wheels, so wheel 0 leads wheel 1 and wheel 2 leads wheel 3
        // until a test changes it.
        g.attr_a = fl(static_cast<float>(4 - i));
        g.normal = {fl(0.0f), fl(0.5f), fl(0.25f * i)};
        g.plane_d = fl(10.0f);
        // Odd wheels have bit 5 alone and even wheels every bit but that one, so a test of the
        // wrong bit or of the whole byte fails.
        g.flags = static_cast<std::uint8_t>(i % 2 ? 0x20 : 0xDF);
    }
}

TEST(TireEmits, OneRecordPerWheelOfTheLayout) {
    auto car = std::make_unique<Car>();
    place(*car);
    std::array<rules::TireEmit, 4> out{};
    // A count of 0 emits nothing and 9 is held to 4; the records of that last run are the ones
    // checked below.
    for (int n : {0, 2, 4, 9}) {
        out = {};
        ASSERT_EQ(rules::tire_emits(*car, wheels(n), 0, out), std::min(n, 4));
    }
    for (int i = 0; i < 4; ++i) {
        const rules::TireEmit& e = out[i];
        EXPECT_EQ(e.wheel, i);
        EXPECT_EQ(e.surface, 10 + i);
        EXPECT_EQ(host(e.position[0]), 101.0f + i);
        EXPECT_EQ(host(e.position[1]), 2.0f + 0.25f * i);
        // The record's axes are the car's x, the ground height and minus the car's y: -(-50 - 0.5
        // - i) = 50.5 + i. The velocity is turned the same way.
        EXPECT_EQ(host(e.position[2]), 50.5f + i);
        EXPECT_EQ(host(e.heading), 1.0f + 0.125f * i);
        EXPECT_EQ(host(e.attr_a), 4.0f - i);
        EXPECT_EQ(host(e.normal[2]), 0.25f * i);
        // The plane is lowered by 0.05 of the normal's y: 10 - 0.5 * 0.05.
        EXPECT_FLOAT_EQ(host(e.plane), 10.0f - 0.025f);
        EXPECT_EQ(e.smoke.bits, car->w[i].smoke_emit.bits);
        EXPECT_EQ(e.slip_ratio.bits, car->w[i].slip_ratio.bits);
        EXPECT_EQ(host(e.hub_vx), 5.0f + i);
        EXPECT_EQ(host(e.rim_speed), 6.0f + i);
        EXPECT_EQ(host(e.velocity[0]), 10.0f);
        EXPECT_EQ(host(e.velocity[1]), 0.5f);
        EXPECT_EQ(host(e.velocity[2]), 2.0f);
        EXPECT_EQ(e.car, 7);
        EXPECT_EQ(e.ground_flag, i % 2);
    }
}

TEST(TireEmits, SpecialKindSixEmitsPerAxleFromItsWheelOfLargerAttr) {
    auto car = std::make_unique<Car>();
    place(*car);
    rules::WheelLayout l = wheels(4);
    // Bytes 11 and 12 name the first wheel of each axle, and byte 59 plus that number names its
    // partner, so firsts 0 and 2 look at bytes 59 and 61.
    l.bytes[11] = 0, l.bytes[12] = 2;   // axle firsts
    l.bytes[59] = 1, l.bytes[61] = 3;   // their partners
    car->g[3].attr_a = fl(9.0f);        // wheel 3 above wheel 2; wheel 0 above wheel 1
    std::array<rules::TireEmit, 4> out{};
    ASSERT_EQ(rules::tire_emits(*car, l, 6, out), 2);
    EXPECT_EQ(out[0].wheel, 0);
    EXPECT_EQ(out[1].wheel, 3);
    // The position is the middle of the two wheels: hubs 1 and 2 give 1.5, grounds 2 and 2.25 give
    // 2.125, and hub y of -0.5 and -1.5 give 50 + 1 = 51.
    EXPECT_EQ(host(out[0].position[0]), 100.0f + 1.5f);
    EXPECT_EQ(host(out[0].position[1]), 2.125f);
    EXPECT_EQ(host(out[0].position[2]), 51.0f);
    EXPECT_EQ(host(out[1].position[0]), 100.0f + 3.5f);
    EXPECT_EQ(host(out[1].position[2]), 53.0f);
    EXPECT_EQ(out[1].surface, 13); // the emitting wheel's own figures
    EXPECT_EQ(host(out[1].heading), 1.375f);
    // Equal attributes keep the axle's first wheel.
    car->g[0].attr_a = car->g[1].attr_a;
    ASSERT_EQ(rules::tire_emits(*car, l, 6, out), 2);
    EXPECT_EQ(out[0].wheel, 0);
}

TEST(TireEmits, AnAxleFirstOfFourToSevenReadsTheReservedBytesAfterThePartners) {
    auto car = std::make_unique<Car>();
    place(*car);
    // The layout counts no wheels, yet two records come out: the per axle way does not look at the
    // count.
    rules::WheelLayout l = wheels(0);
    // The low two bits name the wheel but the low three find the partner: 5 is wheel 1 with its
    // partner at 59 + 5 = 64, and 0xFE is wheel 2 at 59 + 6 = 65.
    l.bytes[11] = 5;  // wheel 1, its partner read at byte 64
    l.bytes[12] = 0xFE; // wheel 2, partner byte 65
    // Where wheel 1's partner would be if the index used two bits; it names wheel 0, so such a
    // reading would not give wheel 2.
    l.bytes[59 + 1] = 0;
    l.bytes[64] = 0x82; // wheel 2
    l.bytes[65] = 0x07; // wheel 3
    car->g[2].attr_a = fl(20.0f);
    car->g[3].attr_a = fl(30.0f);
    std::array<rules::TireEmit, 4> out{};
    ASSERT_EQ(rules::tire_emits(*car, l, 6, out), 2);
    EXPECT_EQ(out[0].wheel, 2);
    EXPECT_EQ(host(out[0].position[0]), 100.0f + 2.5f); // wheels 1 and 2
    EXPECT_EQ(out[1].wheel, 3);
    EXPECT_EQ(host(out[1].position[0]), 100.0f + 3.5f); // wheels 2 and 3, one partner byte
}

// Position and velocity come from the caller, because an axle's position is a mean of two wheels;
// every other wheel figure is that of the emitting wheel w.
rules::TireEmit plain_emit(const Car& car, int w, std::array<F, 3> position, std::array<F, 3> velocity) {
    rules::TireEmit e;
    e.wheel = w;
    e.surface = car.w[w].surface;
    e.position = position;
    e.heading = ee::add(car.heading, car.w[w].steer);
    e.attr_a = car.g[w].attr_a;
    e.normal = {car.g[w].normal.x, car.g[w].normal.y, car.g[w].normal.z};
    const F lift = ee::mul(car.g[w].normal.y, F{0x3D4CCCCCu});
    e.plane = ee::sub(car.g[w].plane_d, lift);
    e.smoke = car.w[w].smoke_emit;
    e.slip_ratio = car.w[w].slip_ratio;
    e.hub_vx = car.w[w].hub_vx;
    e.rim_speed = car.w[w].rim_speed;
    e.velocity = velocity;
    e.car = car.index;
    e.ground_flag = static_cast<std::uint8_t>((car.g[w].flags >> 5) & 1);
    return e;
}

int plain_emits(const Car& car, const rules::WheelLayout& l, std::uint8_t special, std::array<rules::TireEmit, 4>& out) {
    const std::array<F, 3> v{car.vel.x, car.vel.z, neg(car.vel.y)};
    if (special == 6) {
        for (int j = 0; j < 2; ++j) {
            const std::uint8_t first = l.bytes[11 + j];
            const int u = first & 3;
            // The partner byte is itself masked to a wheel, so any layout byte leads to one of the
            // four.
            const int up = l.bytes[59 + (first & 7)] & 3;
            int e = u, o = up;
            // Strictly smaller, so equal attributes leave the first wheel emitting. The other
            // wheel still counts in the means below.
            if (ee::compare(car.g[u].attr_a, car.g[up].attr_a) < 0) e = up, o = u;
            const F hx = ee::mul(ee::add(car.w[e].hub.x, car.w[o].hub.x), F{0x3F000000u});
            const F gr = ee::mul(ee::add(car.w[e].ground, car.w[o].ground), F{0x3F000000u});
            const F hy = ee::mul(ee::add(car.w[e].hub.y, car.w[o].hub.y), F{0x3F000000u});
            const F x = ee::add(car.pos.x, hx);
            const F z = neg(ee::add(car.pos.y, hy));
            out[j] = plain_emit(car, e, {x, gr, z}, v);
        }
        return 2;
    }
    int n = 0;
    // The byte count and the fixed four both bound the loop, which keeps the writes inside the
    // four records.
    for (int w = 0; w < l.bytes[1] && w < 4; ++w) {
        const F x = ee::add(car.pos.x, car.w[w].hub.x);
        const F z = neg(ee::add(car.pos.y, car.w[w].hub.y));
        out[w] = plain_emit(car, w, {x, car.w[w].ground, z}, v);
        n = n + 1;
    }
    return n;
}

TEST(TireEmits, AgreeWithThePlainRulesOnRandomCarsAndLayouts) {
    kelv::test::EeRandom rnd(4106);
    auto car = std::make_unique<Car>();
    for (int round = 0; round < 10000; ++round) {
        *car = Car{};
        car->pos = {rnd.f(-3000.0f, 3000.0f), rnd.f(-3000.0f, 3000.0f), rnd.f(-50.0f, 50.0f)};
        car->vel = {rnd.f(-80.0f, 80.0f), rnd.f(-80.0f, 80.0f), rnd.f(-10.0f, 10.0f)};
        car->heading = rnd.f(-3.2f, 3.2f);
        car->index = static_cast<std::uint8_t>(rnd.u(256));
        for (int i = 0; i < 4; ++i) {
            auto& w = car->w[i];
            w.hub = {rnd.f(-2.0f, 2.0f), rnd.f(-2.0f, 2.0f), rnd.f(-1.0f, 1.0f)};
            w.ground = rnd.f(-50.0f, 50.0f);
            w.steer = rnd.f(-0.6f, 0.6f);
            w.surface = static_cast<std::uint8_t>(rnd.u(256));
            w.smoke_emit = rnd.f(-1.0f, 1.0f);
            w.slip_ratio = rnd.f(-1.0f, 1.0f);
            w.hub_vx = rnd.f(-80.0f, 80.0f);
            w.rim_speed = rnd.f(-80.0f, 80.0f);
            auto& g = car->g[i];
            // Zero in a quarter of the draws, so that two wheels of an axle often tie.
            g.attr_a = rnd.u(4) == 0 ? F{} : rnd.f(0.0f, 4.0f);
            g.normal = {rnd.f(-1.0f, 1.0f), rnd.f(-1.0f, 1.0f), rnd.f(-1.0f, 1.0f)};
            g.plane_d = rnd.f(-100.0f, 100.0f);
            g.flags = static_cast<std::uint8_t>(rnd.u(256));
        }
        rules::WheelLayout l;
        // Random bytes throughout, so axle firsts and partners above 3 are common and the masks
        // are put to use.
        for (auto& b : l.bytes) b = static_cast<std::uint8_t>(rnd.u(256));
        if (rnd.u(2)) l.bytes[1] = static_cast<std::uint8_t>(rnd.u(5));
        // Takes the per axle way at least a third of the time, which a plain random byte would
        // almost never choose.
        const std::uint8_t special = static_cast<std::uint8_t>(rnd.u(3) == 0 ? 6 : rnd.u(256));
        std::array<rules::TireEmit, 4> got{}, want{};
        const int n = rules::tire_emits(*car, l, special, got);
        ASSERT_EQ(n, plain_emits(*car, l, special, want)) << round;
        // Only the records that the count covers are compared.
        for (int k = 0; k < n; ++k) {
            const rules::TireEmit& a = got[k];
            const rules::TireEmit& b = want[k];
            ASSERT_EQ(a.wheel, b.wheel) << round;
            ASSERT_EQ(a.surface, b.surface) << round;
            ASSERT_EQ(a.car, b.car) << round;
            ASSERT_EQ(a.ground_flag, b.ground_flag) << round;
            // Both arrays list the fields in the same order, so the number in a failure names the
            // field: 3 is the heading, 8 the plane.
            const std::array<F, 17> fa{a.position[0], a.position[1], a.position[2], a.heading, a.attr_a, a.normal[0],
                                       a.normal[1], a.normal[2], a.plane, a.smoke, a.slip_ratio, a.hub_vx,
                                       a.rim_speed, a.velocity[0], a.velocity[1], a.velocity[2], F{}};
            const std::array<F, 17> fb{b.position[0], b.position[1], b.position[2], b.heading, b.attr_a, b.normal[0],
                                       b.normal[1], b.normal[2], b.plane, b.smoke, b.slip_ratio, b.hub_vx,
                                       b.rim_speed, b.velocity[0], b.velocity[1], b.velocity[2], F{}};
            for (std::size_t f = 0; f < fa.size(); ++f) ASSERT_EQ(fa[f].bits, fb[f].bits) << round << " field " << f;
        }
    }
}

} // namespace

/*
 * Checks, bit for bit, the records that the table readers build from a ProgramData's raw byte
 * tables. Most tests poke a few bytes into synthetic data, call one reader and rebuild the
 * expected value with the same soft-float operations in the same order, because a different order
 * can round differently. SoftDoubles tests run for each row of kSoftCases, so one expectation
 * covers both the early and the late constants. Later tests fill whole tables through full_data
 * and read them with read_all, to compare early with late records, try extreme bytes and run the
 * readers on several threads. Tables that are too short or absent must surface as exceptions with
 * exact messages.
 */
#include "engine/base/ee_constants.h"
#include "engine/sim/exact/table_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::sim::Program;
using torv::sim::Rule;
using torv::ee::add;
using torv::ee::div;
using torv::ee::mul;
using torv::ee::sub;
using Table = ProgramData::Table;

// Converts a host integer into the engine's soft float, so that expected values start from the
// same representation as the readers' results.
F I(std::int32_t n) { return torv::ee::from_int(n); }
using torv::ee::constants::kOne;
constexpr F kTen{0x41200000u}, kHundred{0x42C80000u}, kHundredth{0x3C23D70Au};

// Compares raw memory, so a positive and a negative zero count as different. Padding would be
// compared too, so R has to be a plain record whose every byte is set.
template <class R>
bool same_bytes(const R& a, const R& b) {
    return std::memcmp(&a, &b, sizeof(R)) == 0;
}

// Gives the same verdict as same_bytes, but on failure walks both records word by word and reports
// the first differing offset with both bit patterns in hex. That offset can be matched against the
// record's field layout.
template <class R>
::testing::AssertionResult bitwise_equal(const R& a, const R& b) {
    if (same_bytes(a, b)) return ::testing::AssertionSuccess();
    for (std::size_t i = 0; i + 4 <= sizeof(R); i += 4) {
        std::uint32_t x, y;
        // Copying through memcpy reads the word without breaking aliasing rules, whatever field
        // type lies at that offset.
        std::memcpy(&x, reinterpret_cast<const char*>(&a) + i, 4);
        std::memcpy(&y, reinterpret_cast<const char*>(&b) + i, 4);
        if (x != y) return ::testing::AssertionFailure() << "first difference at byte " << i << ": " << std::hex << x << " vs " << y;
    }
    // Reached when the difference lies in the last one to three bytes of a record whose size is
    // not a multiple of four, which the word loop does not visit.
    return ::testing::AssertionFailure() << "records differ";
}

// The soft-doubles rule following an early or a late release, once through the behaviour's
// own release and once through an override.
struct Soft {
    const char* name;
    Program release;
    // 255 leaves rule 55 with the behaviour's own release; another value names the release to
    // follow instead.
    std::uint8_t override55;
    bool late;
};

// The override rows pair a program of one side with a release of the other: ombrel_third_asia is
// late by itself but early under 5, and ntsc_j is run as late under 6. A reader that looked at the
// program and ignored the override would fail these rows.
const Soft kSoftCases[] = {
    {"early_own", Program::ntsc_u, 255, false},
    {"early_override", Program::ombrel_third_asia, 5, false},
    {"late_own", Program::ombrel_third_asia, 255, true},
    {"late_override", Program::ntsc_j, 6, true},
};

// Builds the minimal data for one case. Byte 11 is the point count, and statics throws when it is
// 0, so it is set to 1 here; a test that needs more points pokes it again.
ProgramData data_for(const Soft& s) {
    ProgramData pd = ProgramData::synthetic(s.release);
    pd.behaviour.overrides[55] = s.override55;
    pd.poke(Table::static_block, 11, 1);
    return pd;
}

// Picks the constants that the expected values use. It goes by the case's own late flag and not by
// the behaviour, so the reader's choice of release is checked independently.
const ReleaseConstants& consts(const Soft& s) { return s.late ? kLate : kEarly; }

void poke(ProgramData& pd, Table t, std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> bytes) {
    for (const auto& [at, value] : bytes) pd.poke(t, at, value);
}

// Replaces the whole content of a table, so pokes into it have to come afterwards. Tables such as
// the AWD, stepless and layout 7 settings need this before their bytes can be set.
void add_table(ProgramData& pd, Table t, std::uint32_t size, std::uint8_t fill = 0) {
    pd.tables[static_cast<int>(t)].bytes.assign(size, fill);
}

// Carries no state of its own; it exists so that each TEST_P below runs once per Soft row.
class SoftDoubles : public testing::TestWithParam<Soft> {};

INSTANTIATE_TEST_SUITE_P(Releases, SoftDoubles, testing::ValuesIn(kSoftCases),
                         [](const testing::TestParamInfo<Soft>& info) { return std::string(info.param.name); });

TEST_P(SoftDoubles, StaticsFillOnlyTheCountedPoints) {
    ProgramData pd = data_for(GetParam());
    const ReleaseConstants& c = consts(GetParam());
    // The count is 3, yet a fourth speed byte (99 at 15) and a fourth resistance byte (7 at 23)
    // are set as well. Both must be ignored, which the loop over points 3 to 15 confirms.
    poke(pd, Table::static_block, {{11, 3}, {12, 10}, {13, 55}, {14, 255}, {15, 99}, {20, 1}, {21, 20}, {22, 200}, {23, 7}});
    // Surface factors are signed 16-bit little-endian pairs starting at byte 44. D4 FE reads as
    // 0xFED4, which is -300, and the sixteenth pair, at 44 + 2 * 15 = 74, holds FF 7F, which is
    // 32767.
    poke(pd, Table::static_block, {{44, 0xD4}, {45, 0xFE}, {74, 0xFF}, {75, 0x7F}, {132, 1}, {139, 8}});
    const Statics s = statics(pd);
    EXPECT_EQ(s.point_count, 3);
    // A speed byte counts in steps of two: 10 gives 20, 55 gives 110 and 255 gives 510. The
    // doubled value no longer fits a byte, so the doubling must happen in a wider type.
    EXPECT_EQ(s.speed_points[0].bits, mul(I(20), c.per_3_6).bits);
    EXPECT_EQ(s.speed_points[1].bits, mul(I(110), c.per_3_6).bits);
    EXPECT_EQ(s.speed_points[2].bits, mul(I(510), c.per_3_6).bits);
    EXPECT_EQ(s.resistance_points[0].bits, mul(I(1), c.thousandth).bits);
    EXPECT_EQ(s.resistance_points[2].bits, mul(I(200), c.thousandth).bits);
    for (int i = 3; i < 16; ++i) {
        EXPECT_EQ(s.speed_points[i].bits, 0u) << i;
        EXPECT_EQ(s.resistance_points[i].bits, 0u) << i;
    }
    EXPECT_EQ(s.surface_factors[0].bits, mul(I(-300), kHundredth).bits);
    EXPECT_EQ(s.surface_factors[15].bits, mul(I(32767), kHundredth).bits);
    EXPECT_EQ(s.surface_factors[1].bits, 0u);
    EXPECT_EQ(s.copied[0], 1);
    EXPECT_EQ(s.copied[7], 8);
    // data_for adds neither the AWD nor the layout 7 table, so both records must stay as default
    // construction leaves them.
    EXPECT_TRUE(bitwise_equal(s.awd3, Awd3{}));
    EXPECT_TRUE(bitwise_equal(s.hybrid, Hybrid{}));
}

// Covers both sides of the permitted range and the largest byte. The message must quote the
// rejected count. Only runtime_error is caught, so an out_of_range from a short table, which is a
// logic_error, would escape and fail the test.
TEST(Statics, RefusePointCountsOutside1To8) {
    for (const auto& [count, message] : {std::pair<int, std::string>{0, "static physics block: 0 rolling-resistance points (1..8)"},
                                         {9, "static physics block: 9 rolling-resistance points (1..8)"},
                                         {255, "static physics block: 255 rolling-resistance points (1..8)"}}) {
        ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
        pd.poke(Table::static_block, 11, static_cast<std::uint8_t>(count));
        try {
            statics(pd);
            ADD_FAILURE() << count << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// The count is set to 8, the highest allowed, so that statics gets past its own check and on to
// the optional tables.
TEST(Statics, OptionalTablesFillTheirRecords) {
    ProgramData pd = ProgramData::synthetic(Program::ombrel_second_v200);
    pd.poke(Table::static_block, 11, 8);
    add_table(pd, Table::awd3_settings, 20);
    add_table(pd, Table::stepless_settings, 16);
    poke(pd, Table::awd3_settings, {{2, 77}, {8, 45}, {16, 150}});
    poke(pd, Table::stepless_settings, {{0, 1}, {1, 2}, {12, 3}, {13, 250}});
    const Statics s = statics(pd);
    // The AWD values are divided by a hundred while the stepless ones are multiplied by a rounded
    // hundredth. The two can differ in the last bit, so the operations cannot be swapped for each
    // other here or in the reader.
    EXPECT_EQ(s.awd3.a.bits, div(I(45), kHundred).bits);
    EXPECT_EQ(s.awd3.b.bits, div(I(150), kHundred).bits);
    EXPECT_EQ(s.awd3.c, 77);
    EXPECT_EQ(s.stepless.values[0].bits, mul(I(1), kHundredth).bits);
    EXPECT_EQ(s.stepless.values[3].bits, mul(I(250), kHundredth).bits);
}

TEST_P(SoftDoubles, SurfaceBumpsOfZeroBytes) {
    ProgramData pd = data_for(GetParam());
    const ReleaseConstants& c = consts(GetParam());
    poke(pd, Table::static_block, {{28, 40}, {77, 7}, {92, 5}, {123, 6}});
    // Soft materials are read as little-endian 32-bit words: byte 4 is the lowest byte of word 1,
    // and byte 63 the highest byte of word 15, so 0x80 there gives 0x80000000.
    poke(pd, Table::soft_materials, {{4, 1}, {63, 0x80}});
    const SurfaceBumps s = surface_bumps(pd);
    // Byte 76 is left at zero, so this rate is a division by zero, for which the soft divide
    // returns 0x7FFFFFFF, not an infinity.
    EXPECT_EQ(s.rates[0].bits, 0x7FFFFFFFu);
    // Uses a literal factor and not c.tenth, because the rates are the same for early and late
    // releases; EarlyAndLate lets only the scales differ.
    EXPECT_EQ(s.rates[1].bits, div(F{0x40C90FDBu}, mul(I(7), F{0x3DCCCCCDu})).bits);
    EXPECT_EQ(s.scales[0].bits, mul(I(40), c.thousandth).bits);
    EXPECT_EQ(s.scales[1].bits, 0u);
    EXPECT_EQ(s.bytes_a[0], 5);
    EXPECT_EQ(s.bytes_b[15], 6);
    EXPECT_EQ(s.soft[1], 1u);
    EXPECT_EQ(s.soft[15], 0x80000000u);
}

TEST(Slipstream, ZeroBytesGiveTheirDefaults) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    // Bytes 1 and 2 are non-zero while their shared divisor, byte 0, is still zero. The reader
    // must then give 0 for both and not the divide-by-zero value.
    poke(pd, Table::static_block, {{1, 30}, {2, 40}});
    Slipstream s = slipstream(pd);
    EXPECT_EQ(s.values[0].bits, 0u);
    EXPECT_EQ(s.values[1].bits, 0u);
    EXPECT_EQ(s.values[2].bits, 0x3F800000u);
    EXPECT_EQ(s.values[3].bits, 0x3E800000u);
    // With divisors present the defaults no longer apply: bytes 1 and 2 are divided by byte 0,
    // giving 30/3 and 40/3, while bytes 5 and 6 each divide ten, giving 10/4 and 10/7.
    poke(pd, Table::static_block, {{0, 3}, {5, 4}, {6, 7}});
    s = slipstream(pd);
    EXPECT_EQ(s.values[0].bits, div(I(30), I(3)).bits);
    EXPECT_EQ(s.values[1].bits, div(I(40), I(3)).bits);
    EXPECT_EQ(s.values[2].bits, div(kTen, I(4)).bits);
    EXPECT_EQ(s.values[3].bits, div(kTen, I(7)).bits);
}

TEST_P(SoftDoubles, ConditionFields) {
    ProgramData pd = data_for(GetParam());
    const ReleaseConstants& c = consts(GetParam());
    Condition r = condition(pd);
    // Fields 0 and 5 are negated after conversion, so zero bytes give a negative zero. Comparing
    // bits keeps that sign visible, where a numeric comparison would not.
    EXPECT_EQ(r.values[0].bits, 0x80000000u);
    EXPECT_EQ(r.values[5].bits, 0x80000000u);
    EXPECT_EQ(r.values[7].bits, 0u);
    // Gives bytes 160 to 168 the falling values 250 to 242. All differ, so a reader that picked a
    // neighbouring offset would show up.
    for (std::uint32_t i = 0; i < 9; ++i) pd.poke(Table::static_block, 160 + i, static_cast<std::uint8_t>(250 - i));
    r = condition(pd);
    // Whole fields scale a byte by 10000. Field index 3 adds bytes 162 and 163 (248 and 247), and
    // index 7 combines bytes 165 and 167: 10000 * (245 + 243) = 4880000. Index 5 uses byte 167
    // again, negated.
    const F expected[9] = {-I(2500000),
                           mul(I(249), c.thousandth),
                           I(2480000),
                           add(I(2480000), I(2470000)),
                           mul(I(246), c.thousandth),
                           -I(2430000),
                           mul(I(244), c.thousandth),
                           I(10000 * (245 + 243)),
                           I(2420000)};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.values[i].bits, expected[i].bits) << "field " << i + 1;
    // condition_params takes the nine bytes and the late flag directly, so it must agree with the
    // reader that fetches them from the table.
    EXPECT_TRUE(bitwise_equal(r, condition_params({250, 249, 248, 247, 246, 245, 244, 243, 242}, GetParam().late)));
}

// Bytes 124 and 125 end up as divisors, so a 0 is treated as 1. The first two reads, with 0 and
// then 1, must therefore give identical records, and a 2 in byte 124 must change the first value.
TEST_P(SoftDoubles, BrakeHeatBytes0And1GiveOneConstant) {
    ProgramData pd = data_for(GetParam());
    const ReleaseConstants& c = consts(GetParam());
    poke(pd, Table::static_block, {{126, 90}, {127, 33}});
    const BrakeHeatConsts zero = brake_heat_consts(pd);
    poke(pd, Table::static_block, {{124, 1}, {125, 1}});
    const BrakeHeatConsts one = brake_heat_consts(pd);
    EXPECT_TRUE(bitwise_equal(zero, one));
    EXPECT_EQ(one.values[0].bits, div(kOne, mul(I(1), c.g9800)).bits);
    EXPECT_EQ(one.values[1].bits, div(kOne, mul(mul(I(1), c.tenth), kHundred)).bits);
    EXPECT_EQ(one.values[2].bits, mul(I(90), c.per_3_6).bits);
    EXPECT_EQ(one.values[3].bits, mul(I(33), kHundredth).bits);
    poke(pd, Table::static_block, {{124, 2}});
    EXPECT_EQ(brake_heat_consts(pd).values[0].bits, div(kOne, mul(I(2), c.g9800)).bits);
}

// A ramp rate is 100 / (byte * steps per second), held to at most one. Byte value 1 gives 100/60
// or 100/50, both cut to one, while 3 gives 100/180 or 100/150 and passes unchanged.
TEST(PadConstants, RampRatesStopAtOne) {
    for (const int steps : {60, 50}) {
        ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
        pd.behaviour.steps_per_second = steps;
        poke(pd, Table::controller_settings, {{1, 1}, {2, 3}, {3, 2}, {4, 200}, {5, 255}});
        const PadConstants p = pad_constants(pd);
        const F s = I(steps);
        EXPECT_EQ(p.throttle_on.bits, 0x3F800000u) << steps;
        EXPECT_EQ(p.throttle_off.bits, 0x3F800000u) << steps;
        EXPECT_EQ(p.brake_on.bits, div(kHundred, mul(I(3), s)).bits) << steps;
        // Byte value 2 sits on the boundary: 100 / (2 * 50) is exactly one, but 100 / (2 * 60) is
        // about 0.83 and stays as computed.
        EXPECT_EQ(p.brake_off.bits, steps == 50 ? 0x3F800000u : div(kHundred, mul(I(2), s)).bits) << steps;
        EXPECT_EQ(p.handbrake_on.bits, div(kHundred, mul(I(200), s)).bits) << steps;
        EXPECT_EQ(p.handbrake_off.bits, div(kHundred, mul(I(255), s)).bits) << steps;
    }
}

TEST_P(SoftDoubles, PadConstantsFields) {
    ProgramData pd = data_for(GetParam());
    const ReleaseConstants& c = consts(GetParam());
    poke(pd, Table::controller_settings, {{6, 70}, {12, 12}, {13, 13}, {14, 14}, {15, 1}, {16, 2}, {17, 3}, {18, 4}});
    poke(pd, Table::controller_settings, {{35, 9}, {36, 36}, {37, 37}, {44, 1}, {45, 30}, {48, 2}, {49, 40}});
    poke(pd, Table::surface_classes, {{0, 2}, {15, 1}});
    const PadConstants p = pad_constants(pd);
    EXPECT_EQ(p.steer_gain.bits, I(12).bits);
    EXPECT_EQ(p.steer_damping.bits, mul(I(13), c.tenth).bits);
    EXPECT_EQ(p.steer_centring.bits, I(14).bits);
    // Byte 35 counts tens of degrees, so 9 becomes 90 degrees, whereas bytes 36 and 37 below count
    // single degrees. The last two minimum locks come from release constants and not from the
    // table.
    EXPECT_EQ(p.wheel_lock_rate.bits, mul(I(90), c.deg).bits);
    EXPECT_EQ(p.wheel_min_lock[0].bits, mul(I(36), c.deg).bits);
    EXPECT_EQ(p.wheel_min_lock[1].bits, mul(I(37), c.deg).bits);
    EXPECT_EQ(p.wheel_min_lock[2].bits, c.pi_15.bits);
    EXPECT_EQ(p.wheel_min_lock[3].bits, c.pi_9.bits);
    EXPECT_EQ(p.pedal_floor.bits, mul(I(70), kHundredth).bits);
    // Bytes 15 to 18 also count tens of degrees. They are 1 to 4 here, so the four angles are 10,
    // 20, 30 and 40 degrees and each can be told apart in the nine rates.
    const F g15 = mul(I(10), c.deg), g16 = mul(I(20), c.deg), g17 = mul(I(30), c.deg), g18 = mul(I(40), c.deg);
    // Four bytes feed nine rates. Byte 17 supplies the middle entry of both the outward and the
    // return rates, byte 15 the other outward ones, byte 16 the other return ones and byte 18 all
    // three stick rates.
    const F angles[9] = {g15, g17, g15, g16, g17, g16, g18, g18, g18};
    const F read[9] = {p.steer_out_rate[0],  p.steer_out_rate[1],  p.steer_out_rate[2], p.steer_back_rate[0], p.steer_back_rate[1],
                       p.steer_back_rate[2], p.stick_rate[0], p.stick_rate[1], p.stick_rate[2]};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(read[i].bits, angles[i].bits) << "field " << 16 + i;
    // A curve is stored as a kind byte followed by a percentage byte: 44 and 45 for the throttle,
    // 48 and 49 for the brake.
    EXPECT_TRUE(bitwise_equal(p.throttle_curve, pedal_curve_record(1, 30, GetParam().late)));
    EXPECT_TRUE(bitwise_equal(p.brake_curve, pedal_curve_record(2, 40, GetParam().late)));
    EXPECT_EQ(p.surface_class[0], 2);
    EXPECT_EQ(p.surface_class[15], 1);
}

// Kind 1 holds its percentage within 1 to 100 and kind 2 within 10 to 100. The lower limits matter
// because both formulas divide by a term built from the percentage, which would be zero at 0.
TEST_P(SoftDoubles, PedalCurveClampsItsPercentage) {
    const bool late = GetParam().late;
    EXPECT_TRUE(bitwise_equal(pedal_curve_record(1, 0, late), pedal_curve_record(1, 1, late)));
    EXPECT_TRUE(bitwise_equal(pedal_curve_record(2, 5, late), pedal_curve_record(2, 10, late)));
    EXPECT_TRUE(bitwise_equal(pedal_curve_record(1, 250, late), pedal_curve_record(1, 100, late)));
    EXPECT_TRUE(bitwise_equal(pedal_curve_record(2, 250, late), pedal_curve_record(2, 100, late)));
    for (std::uint8_t kind : {0, 3, 255}) {
        const PedalCurve r = pedal_curve_record(kind, 60, late);
        EXPECT_EQ(r.kind, kind);
        // Combining the bits shows that all three fields are exactly positive zero; a negative
        // zero in one of them would leave its sign bit set. An unknown kind keeps its number but
        // gets no coefficients.
        EXPECT_EQ(r.offset.bits | r.base.bits | r.gain.bits, 0u);
    }
}

TEST_P(SoftDoubles, PedalCurveFormulas) {
    const ReleaseConstants& c = consts(GetParam());
    const F x = mul(I(40), kHundredth);
    const F a = sub(kOne, x);
    // Adding one to the exponent field doubles x exactly. This needs a normal, non-zero x, which
    // the lower limit of 1 percent guarantees. For 40 percent, x is 0.4, a is 0.6 and the offset
    // is -0.6 / 0.8 = -0.75.
    const F p1 = div(-a, F{x.bits + (1u << 23)});
    const PedalCurve one = pedal_curve_record(1, 40, GetParam().late);
    EXPECT_EQ(one.kind, 1u);
    EXPECT_EQ(one.offset.bits, p1.bits);
    // Multiplies from left to right, because rounding depends on the grouping. With x at 0.4 and
    // the offset at -0.75 the base is -0.4 * 0.5625 = -0.225.
    EXPECT_EQ(one.base.bits, mul(mul(-x, p1), p1).bits);
    EXPECT_EQ(one.gain.bits, x.bits);

    // Kind 2 scales its percentage by a tenth, not a hundredth: 35 gives y = 3.5, y squared =
    // 12.25 and d = 11.25. At the lower limit of 10, y is 1 and d falls to zero.
    const F y = mul(I(35), c.tenth);
    const F y2 = mul(y, y);
    const F d = sub(y2, kOne);
    const F p2 = div(-mul(d, d), mul(y2, F{0x40800000u}));
    const PedalCurve two = pedal_curve_record(2, 35, GetParam().late);
    EXPECT_EQ(two.offset.bits, p2.bits);
    // The offset is a negated square over a positive number, so it is not above zero, and negating
    // it gives the square root a valid argument.
    EXPECT_EQ(two.base.bits, mul(-y, torv::ee::sqrt(-p2)).bits);
    EXPECT_EQ(two.gain.bits, y.bits);
}

TEST_P(SoftDoubles, SteerFeelFields) {
    ProgramData pd = data_for(GetParam());
    const ReleaseConstants& c = consts(GetParam());
    poke(pd, Table::controller_settings, {{52, 52}, {53, 2}, {54, 60}, {55, 55}, {56, 56}, {57, 57}, {58, 58}, {59, 59}, {60, 60}});
    SteerFeel s = steer_feel(pd);
    const F a = mul(I(60), c.tenth_deg);
    EXPECT_EQ(s.values[0].bits, mul(I(56), c.tenth).bits);
    EXPECT_EQ(s.values[1].bits, mul(I(52), kHundredth).bits);
    EXPECT_EQ(s.values[2].bits, mul(mul(I(58), kHundredth), F{0x39800000u}).bits);
    EXPECT_EQ(s.values[3].bits, div(mul(I(59), kHundredth), a).bits);
    EXPECT_EQ(s.values[4].bits, a.bits);
    // Byte 61 is zero at this point, and its angle is zero as well. The result must be 0, so a
    // zero numerator does not produce the divide-by-zero value.
    EXPECT_EQ(s.values[5].bits, 0u);
    EXPECT_EQ(s.values[6].bits, 0u);
    EXPECT_EQ(s.b55, 55);
    EXPECT_EQ(s.b57, 57);
    // Bytes 53 and 54 hold the curve's kind and percentage, here kind 2 at 60.
    EXPECT_TRUE(bitwise_equal(s.curve, pedal_curve_record(2, 60, GetParam().late)));
    // A byte over a zero angle divides by zero.
    poke(pd, Table::controller_settings, {{61, 5}});
    s = steer_feel(pd);
    EXPECT_EQ(s.values[5].bits, 0x7FFFFFFFu);
}

// The first byte must end up below the second. Normally the second is raised to first + 1, as 20,3
// becomes 20,21. A first of 255 has no room above it, so it is lowered to second - 1, as 255,7
// becomes 6,7. The pair 255,0 is left as it is.
TEST(EffectBlock, PairsFollowTheirRule) {
    struct Pair {
        std::uint8_t first, second, want_first, want_second;
    };
    const Pair cases[] = {{255, 0, 255, 0}, {10, 10, 10, 11}, {20, 3, 20, 21}, {3, 9, 3, 9}, {255, 255, 254, 255}, {255, 7, 6, 7}, {0, 0, 0, 1}};
    // The last pair is not adjacent: byte 514 lies between its two members and is not part of the
    // rule.
    const std::uint32_t places[4][2] = {{489, 490}, {496, 497}, {503, 504}, {513, 515}};
    for (const Pair& c : cases) {
        ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
        for (const auto& place : places) poke(pd, Table::effect_block, {{place[0], c.first}, {place[1], c.second}});
        clamp_effect_block(pd);
        for (const auto& place : places) {
            EXPECT_EQ(pd.b(Table::effect_block, place[0]), c.want_first) << int(c.first) << "," << int(c.second) << " at " << place[0];
            EXPECT_EQ(pd.b(Table::effect_block, place[1]), c.want_second) << int(c.first) << "," << int(c.second) << " at " << place[1];
        }
    }
}

TEST(EffectBlock, ClampsCountsSpeedsAndByte482) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    // Starting from 255 everywhere shows each upper limit, and bytes left alone stay at 255. Bytes
    // 482 and 192 are then lowered to show the two lower limits.
    for (std::uint32_t i = 0; i < 528; ++i) pd.poke(Table::effect_block, i, 255);
    pd.poke(Table::effect_block, 482, 0);
    pd.poke(Table::effect_block, 192, 10);
    clamp_effect_block(pd);
    // The block holds three groups of 160 bytes, each made of four 40-byte records; a steps
    // through the record starts.
    for (std::uint32_t a = 0; a < 160; a += 40) {
        for (std::uint32_t block = 0; block < 3; ++block)
            for (std::uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(pd.b(Table::effect_block, 160 * block + a + k), 4);
        // Bytes 8, 16 and 24 are forced to zero in the first group only. The check of a + 168,
        // which is byte 8 of a record in the second group, confirms that the others keep theirs.
        for (std::uint32_t k : {8u, 16u, 24u}) EXPECT_EQ(pd.b(Table::effect_block, a + k), 0);
        // This is byte 33 of a record in each group: 33, 33 + 160 and 33 + 320. It is limited to
        // 50.
        for (std::uint32_t k : {33u, 193u, 353u}) EXPECT_EQ(pd.b(Table::effect_block, a + k), 50);
        // Byte 32 of a second-group record is held within 50 to 200. Record 0 started at 10 and
        // rises to 50; the other three started at 255 and drop to 200.
        EXPECT_EQ(pd.b(Table::effect_block, a + 192), a == 0 ? 50 : 200);
        EXPECT_EQ(pd.b(Table::effect_block, a + 168), 255);
    }
    EXPECT_EQ(pd.b(Table::effect_block, 482), 1);
    EXPECT_EQ(pd.b(Table::effect_block, 489), 254);
}

// Yields values from 1 to 251, so no byte is zero, and any 251 consecutive indices give distinct
// values. Zero results in the records must then come from the reader's own rules.
std::uint8_t effect_byte(std::uint32_t i) { return static_cast<std::uint8_t>(1 + (i * 37) % 251); }

TEST_P(SoftDoubles, EffectTablesFromANormalisedCopy) {
    ProgramData pd = data_for(GetParam());
    const ReleaseConstants& c = consts(GetParam());
    for (std::uint32_t i = 0; i < 528; ++i) pd.poke(Table::effect_block, i, effect_byte(i));
    const ProgramData before = pd;
    const EffectTables t = effect_tables(pd);
    // The clamping has to happen on a private copy, because the caller's tables are shared and
    // must stay as they were.
    EXPECT_EQ(pd.tables, before.tables);
    // There are nine entries, three for each group, although each group has four records; the
    // fourth gets no entry.
    for (int e = 0; e < 9; ++e) {
        EXPECT_EQ(t.entries[e].first_count, 4) << e;
        EXPECT_EQ(t.entries[e].second_count, 8) << e;
        for (int k = 0; k < 4; ++k) EXPECT_NE(t.entries[e].first_x[k].bits, 0u) << e;
        for (int k = 4; k < 8; ++k) EXPECT_EQ(t.entries[e].first_x[k].bits | t.entries[e].first_y[k].bits, 0u) << e;
        for (int k = 0; k < 8; ++k) EXPECT_NE(t.entries[e].second_x[k].bits, 0u) << e;
    }
    for (int e = 0; e < 3; ++e) {
        // These three points come from bytes 8, 16 and 24, which the clamping sets to zero in the
        // first group, so they are zero even though the source bytes are not.
        EXPECT_EQ(t.entries[e].first_y[0].bits, 0u) << e;
        EXPECT_EQ(t.entries[e].second_y[3].bits, 0u) << e;
        EXPECT_EQ(t.entries[e].second_y[4].bits, 0u) << e;
    }
    // Block 1, record 2, worked out by hand.
    const std::uint32_t y = 160 + 80;
    auto b = [&](std::uint32_t k) { return I(effect_byte(k)); };
    const EffectEntry& e = t.entries[5];
    // The byte at offset 31 selects the unit for the second curve's x values, as the byte at
    // offset 0 does for the first curve. Both are non-zero in this pattern, so the first
    // alternative applies in each case.
    const F unit = effect_byte(y + 31) ? c.eighteenth : c.per_255;
    EXPECT_EQ(e.first_x[1].bits, mul(b(y + 5), effect_byte(y) ? c.ninth : c.pi_900).bits);
    EXPECT_EQ(e.first_y[2].bits, mul(b(y + 10), div(b(y + 28), F{0x451F6000u})).bits);
    // The first half of the second curve is stored back to front and negated: points 0 to 3 read
    // offsets 15 down to 12 for x and 19 down to 16 for y. Points 4 to 7 read offsets 20 to 23 and
    // 24 to 27 forwards without negation.
    EXPECT_EQ(e.second_x[0].bits, mul(-b(y + 15), unit).bits);
    EXPECT_EQ(e.second_x[3].bits, mul(-b(y + 12), unit).bits);
    EXPECT_EQ(e.second_y[1].bits, mul(b(y + 18), div(b(y + 29), F{0x451F6000u})).bits);
    EXPECT_EQ(e.second_x[6].bits, mul(b(y + 22), unit).bits);
    EXPECT_EQ(e.second_y[7].bits, mul(b(y + 27), div(b(y + 30), F{0x451F6000u})).bits);
    // Block 1's hundredths byte is held within 50..200.
    EXPECT_EQ(e.hundredths.bits, mul(I(std::clamp<int>(effect_byte(y + 32), 50, 200)), kHundredth).bits);
    // Byte 273 is 62 in this pattern, so the limit of 50 applies. The share and the ratio must
    // both be computed from the limited speed and not from the raw byte.
    const F speed = mul(I(std::min<int>(effect_byte(y + 33), 50)), c.per_3_6);
    EXPECT_EQ(e.speed_share.bits, div(speed, c.fifty).bits);
    EXPECT_EQ(e.ratio.bits, div(mul(mul(b(y + 34), kHundredth), c.fifty), sub(c.kmh100, speed)).bits);
    EXPECT_EQ(t.kinds[5], effect_byte(y));
    EXPECT_EQ(t.flags[5], effect_byte(y + 31));
    EXPECT_EQ(t.globals[0].bits, mul(b(512), c.tenth).bits);
    EXPECT_EQ(t.globals[4].bits, mul(b(516), c.tenth).bits);
}

// Negating a zero byte sets the sign bit, so the mirrored half starts with a negative zero while
// the forward half has a positive one.
TEST(EffectTables, ZeroSecondCurveBytesGiveNegativeZeros) {
    const EffectTables t = effect_tables(ProgramData::synthetic(Program::ntsc_u));
    EXPECT_EQ(t.entries[0].second_x[0].bits, 0x80000000u);
    EXPECT_EQ(t.entries[0].second_x[4].bits, 0u);
    EXPECT_EQ(t.entries[8].ratio.bits, 0u);
}

TEST(SoundScales, ReadBytes508To511) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    poke(pd, Table::effect_block, {{508, 80}, {509, 90}, {510, 250}, {511, 7}});
    const SoundScales s = sound_scales(pd);
    EXPECT_EQ(s.values[0].bits, div(I(80), kHundred).bits);
    EXPECT_EQ(s.values[1].bits, div(I(90), kHundred).bits);
    EXPECT_EQ(s.values[2].bits, div(I(250), kHundred).bits);
    // The fourth scale is divided by ten, unlike the three before it, which are divided by a
    // hundred.
    EXPECT_EQ(s.values[3].bits, div(I(7), kTen).bits);
}

// One release that rule 56 can follow, with the result expected of it. Rows that are not present
// carry a numerator of 0, which goes unused because the test returns before reaching it.
struct HybridCase {
    const char* name;
    std::uint8_t follows;   // rule 56's release
    bool present;
    std::uint32_t numerator;
};

class HybridRelease : public testing::TestWithParam<HybridCase> {};

INSTANTIATE_TEST_SUITE_P(Rule56, HybridRelease,
                         testing::Values(HybridCase{"release0", 0, false, 0}, HybridCase{"release1", 1, false, 0},
                                         HybridCase{"release2", 2, false, 0}, HybridCase{"release3", 3, true, 0x45BB8000u},
                                         HybridCase{"release5", 5, true, 0x45BB8000u},
                                         HybridCase{"release6", 6, true, 0x459C4000u},
                                         HybridCase{"release7", 7, true, 0x45BB8000u}),
                         [](const testing::TestParamInfo<HybridCase>& info) { return std::string(info.param.name); });

// The bytes run from 3 to 3 + 9 * 26 = 237, so they all fit a byte, all differ and none is zero.
std::vector<std::uint8_t> hybrid_bytes() {
    std::vector<std::uint8_t> h(27);
    for (std::uint32_t i = 0; i < 27; ++i) h[i] = static_cast<std::uint8_t>(3 + 9 * i);
    return h;
}

TEST_P(HybridRelease, FollowsTheLayout7Rule) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    pd.behaviour.overrides[56] = GetParam().follows;
    add_table(pd, Table::layout7_settings, 27);
    const auto h = hybrid_bytes();
    for (std::uint32_t i = 0; i < 27; ++i) pd.poke(Table::layout7_settings, i, h[i]);
    const Hybrid r = hybrid_settings(pd);
    // The overload that takes plain bytes and a behaviour must give the same record as the one
    // that finds the table in the ProgramData.
    EXPECT_TRUE(bitwise_equal(r, hybrid_settings(h, pd.behaviour)));
    if (!GetParam().present) {
        EXPECT_TRUE(bitwise_equal(r, Hybrid{}));
        return;
    }
    // Rule 56 decides only presence and the numerator. The unit constants follow rule 55, which is
    // still the early release of ntsc_u here, even when rule 56 is set to 5, 6 or 7.
    const ReleaseConstants& c = kEarly;
    // Doubles h[0] through its exponent, then adds h[1]: 2 * 3 + 12 = 18. The power below is h[7]
    // * t = 66 * 18 = 1188.
    const F t = add(F{I(h[0]).bits + (1u << 23)}, I(h[1]));
    const F p = mul(I(h[7]), t);
    EXPECT_EQ(r.present, 1);
    EXPECT_EQ(r.h0.bits, I(3).bits);
    EXPECT_EQ(r.tens[3].bits, I(10 * h[5]).bits);
    EXPECT_EQ(r.h6_tenth.bits, mul(I(h[6]), c.tenth).bits);
    EXPECT_EQ(r.power.bits, p.bits);
    EXPECT_EQ(r.fives[1].bits, I(5 * h[9]).bits);
    EXPECT_EQ(r.h10_hundred.bits, mul(I(h[10]), kHundred).bits);
    EXPECT_EQ(r.h11_per_100000.bits, div(I(h[11]), F{0x47C35000u}).bits);
    EXPECT_EQ(r.h13.bits, I(h[13]).bits);
    EXPECT_EQ(r.power_shares[1].bits, div(mul(p, I(h[15])), kHundred).bits);
    EXPECT_EQ(r.h16_per_h0.bits, div(I(h[16]), I(h[0])).bits);
    EXPECT_EQ(r.raw[0], h[17]);
    EXPECT_EQ(r.raw[2], h[19]);
    EXPECT_EQ(r.per_980_a[0].bits, div(I(h[21]), c.g980).bits);
    EXPECT_EQ(r.per_980_b[1].bits, div(I(h[25]), c.g980).bits);
    EXPECT_EQ(r.h26_percent.bits, div(I(h[26]), kHundred).bits);
    EXPECT_EQ(r.r_per_t.bits, div(F{GetParam().numerator}, t).bits);
}

// Uses a program whose own rules enable the record and select the late constants, with no
// overrides. A zero total gives zero power, but the two quotients that divide by zero take the
// divide-by-zero value.
TEST(Hybrid, ZeroH0AndH1DivideByZero) {
    auto h = hybrid_bytes();
    h[0] = h[1] = 0;
    torv::sim::Behaviour b = torv::sim::own_behaviour(Program::ombrel_third_asia);
    const Hybrid r = hybrid_settings(h, b);
    EXPECT_EQ(r.power.bits, 0u);
    EXPECT_EQ(r.r_per_t.bits, 0x7FFFFFFFu);
    EXPECT_EQ(r.h16_per_h0.bits, 0x7FFFFFFFu);
    EXPECT_EQ(r.per_980_a[0].bits, div(I(h[21]), kLate.g980).bits);
    // With 26 bytes the plain overload returns an empty record. Through statics, a table of the
    // same length throws instead, as ShortTables shows.
    h.pop_back();
    EXPECT_TRUE(bitwise_equal(hybrid_settings(h, b), Hybrid{}));
}

TEST(AidInputs, AsccSwitchesFollowRule46) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    // The seven bytes come from 173 to 176, 181, 182 and 183. Byte 177 holds 99 to show that it is
    // skipped, just as the 9 in byte 2 of the switch table must not appear among the switches.
    poke(pd, Table::static_block, {{173, 1}, {176, 4}, {177, 99}, {181, 5}, {183, 7}});
    add_table(pd, Table::stop_zone_switches, 6);
    poke(pd, Table::stop_zone_switches, {{2, 9}, {3, 30}, {4, 40}, {5, 50}});
    for (std::uint8_t release = 0; release < 8; ++release) {
        pd.behaviour.overrides[46] = release;
        const AidInputs a = aid_tunables(pd, 6);
        EXPECT_EQ(a.aid_class, 6);
        EXPECT_EQ(a.bytes, (std::array<std::uint8_t, 7>{1, 0, 0, 4, 5, 0, 7}));
        // The switches exist from release 3 on. Below that the record stays empty even though the
        // table is there, while the seven bytes do not depend on the release at all.
        if (release < 3) {
            EXPECT_TRUE(bitwise_equal(a.ascc, AsccSwitches{})) << int(release);
        } else {
            EXPECT_EQ(a.ascc.present, 1);
            EXPECT_EQ(a.ascc.bytes, (std::array<std::uint8_t, 3>{30, 40, 50}));
        }
    }
}

// Passes through the three states in order: no table, a table whose byte 0 is zero, and byte 0
// set. The first two must give the same empty record without an error.
TEST_P(SoftDoubles, Kind7RideNeedsItsTableAndByte0) {
    ProgramData pd = data_for(GetParam());
    const ReleaseConstants& c = consts(GetParam());
    EXPECT_TRUE(bitwise_equal(kind7_ride(pd), Kind7Ride{}));
    add_table(pd, Table::kind7_ride_settings, 8, 200);
    pd.poke(Table::kind7_ride_settings, 0, 0);
    EXPECT_TRUE(bitwise_equal(kind7_ride(pd), Kind7Ride{}));
    pd.poke(Table::kind7_ride_settings, 0, 1);
    const Kind7Ride r = kind7_ride(pd);
    EXPECT_EQ(r.present, 1);
    EXPECT_EQ(r.values[0].bits, mul(I(200), c.thousandth).bits);
    EXPECT_EQ(r.values[1].bits, div(I(200), kHundred).bits);
    EXPECT_EQ(r.values[6].bits, mul(I(200), c.per_3_6).bits);
}

// Tables that are absent or short reach the caller as the out-of-range error.
struct ShortTable {
    const char* name;
    Table table;
    std::uint32_t size;  // 0: absent
    std::function<void(const ProgramData&)> read;
    const char* message;
};

class ShortTables : public testing::TestWithParam<ShortTable> {};

TEST_P(ShortTables, ReachTheCaller) {
    ProgramData pd = ProgramData::synthetic(Program::ombrel_third_asia);
    // Gives statics a valid count for the rows that shorten some other table. When the static
    // block itself is under test, the next statement overwrites this value.
    pd.poke(Table::static_block, 11, 4);
    // The fill of 1 keeps the switch bytes on, such as byte 0 of the kind 7 table, so the reader
    // carries on as far as the end of the table. Size 0 makes the table count as not found.
    pd.tables[static_cast<int>(GetParam().table)].bytes.assign(GetParam().size, 1);
    try {
        GetParam().read(pd);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Each short size equals the index of the highest byte its reader needs, so it is one byte too
// small. For example, steer_feel reads byte 62 and gets 62 bytes, of which the last is 61. A
// reader that starts to use a further byte needs its row enlarged.
INSTANTIATE_TEST_SUITE_P(
    Readers, ShortTables,
    testing::Values(
        ShortTable{"static_absent", Table::static_block, 0, [](const ProgramData& pd) { statics(pd); },
                   "ProgramData: the static physics block: not found"},
        ShortTable{"static_short", Table::static_block, 183, [](const ProgramData& pd) { aid_tunables(pd, 0); },
                   "ProgramData: the static physics block: past its end"},
        ShortTable{"effect_short", Table::effect_block, 516, [](const ProgramData& pd) { effect_tables(pd); },
                   "ProgramData: the tyre effect block: past its end"},
        ShortTable{"controller_short", Table::controller_settings, 62, [](const ProgramData& pd) { steer_feel(pd); },
                   "ProgramData: the controller settings: past its end"},
        ShortTable{"surface_classes_absent", Table::surface_classes, 0, [](const ProgramData& pd) { pad_constants(pd); },
                   "ProgramData: the surface classes: not found"},
        ShortTable{"soft_short", Table::soft_materials, 63, [](const ProgramData& pd) { surface_bumps(pd); },
                   "ProgramData: the soft materials: past its end"},
        ShortTable{"awd3_short", Table::awd3_settings, 16, [](const ProgramData& pd) { statics(pd); },
                   "ProgramData: the AWD system 3 settings: past its end"},
        ShortTable{"stepless_short", Table::stepless_settings, 13, [](const ProgramData& pd) { statics(pd); },
                   "ProgramData: the stepless gearbox settings: past its end"},
        ShortTable{"layout7_short", Table::layout7_settings, 26, [](const ProgramData& pd) { statics(pd); },
                   "ProgramData: the layout 7 system's settings: past its end"},
        ShortTable{"switches_short", Table::stop_zone_switches, 5, [](const ProgramData& pd) { aid_tunables(pd, 0); },
                   "ProgramData: the stop zone and ASCC switches: past its end"},
        ShortTable{"kind7_short", Table::kind7_ride_settings, 7, [](const ProgramData& pd) { kind7_ride(pd); },
                   "ProgramData: special kind 7's ride settings: past its end"}),
    [](const testing::TestParamInfo<ShortTable>& info) { return std::string(info.param.name); });

// A ProgramData with every table present and every byte of a pattern, point count 5.
ProgramData full_data(std::uint8_t (*byte)(std::uint32_t)) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        const auto table = static_cast<Table>(t);
        pd.tables[t].bytes.resize(ProgramData::size_of(table));
        // The table number shifts the pattern, so the same offset in two tables usually holds
        // different values and a read from the wrong table shows up.
        for (std::uint32_t i = 0; i < pd.tables[t].bytes.size(); ++i) pd.tables[t].bytes[i] = byte(i * 29 + t);
    }
    // Overrides the pattern because the count must lie within 1 to 8; the 255 from max_byte, for
    // one, would make statics throw.
    pd.poke(Table::static_block, 11, 5);
    pd.poke(Table::kind7_ride_settings, 0, 1);
    return pd;
}

struct AllRecords {
    Statics statics;
    SurfaceBumps bumps;
    Slipstream slip;
    Condition condition;
    AidInputs aids;
    BrakeHeatConsts brake;
    SteerFeel steer;
    EffectTables effects;
    SoundScales sound;
    Kind7Ride ride;
    PadConstants pad;
};

// The initialisers are matched to the members of AllRecords by position, so the two lists have to
// keep the same order.
AllRecords read_all(const ProgramData& pd) {
    return {statics(pd),       surface_bumps(pd), slipstream(pd),   condition(pd), aid_tunables(pd, 3), brake_heat_consts(pd),
            steer_feel(pd),    effect_tables(pd), sound_scales(pd), kind7_ride(pd), pad_constants(pd)};
}

// Leaves out zero, so the readers' special cases for zero bytes are not taken and a changed
// constant can show in the products.
std::uint8_t mixed_byte(std::uint32_t i) { return static_cast<std::uint8_t>(1 + (i * 37) % 251); }
std::uint8_t max_byte(std::uint32_t) { return 255; }

// The byte offsets of the 4-byte words where two records differ.
template <class R>
std::set<std::size_t> differing_words(const R& a, const R& b) {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i + 4 <= sizeof(R); i += 4)
        if (std::memcmp(reinterpret_cast<const char*>(&a) + i, reinterpret_cast<const char*>(&b) + i, 4) != 0) out.insert(i);
    return out;
}

// Marks every word of a field as permitted to differ. Both numbers are in bytes, so an array of
// sixteen floats takes a size of 64.
void allow(std::set<std::size_t>& set, std::size_t offset, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 4) set.insert(offset + i);
}

// Checks in one direction: each differing word must be allowed, but an allowed word may still be
// equal, since two constants can round to the same product. It also demands at least one
// difference, so a comparison of two identical releases cannot pass unnoticed.
template <class R>
void expect_only(const R& early, const R& late, const std::set<std::size_t>& allowed, const char* what) {
    const auto diff = differing_words(early, late);
    EXPECT_FALSE(diff.empty()) << what;
    for (std::size_t offset : diff) EXPECT_TRUE(allowed.count(offset)) << what << ": word at byte " << offset;
}

TEST(EarlyAndLate, DifferOnlyWhereAReleaseConstantIsUsed) {
    ProgramData early = full_data(mixed_byte);
    // Enables the hybrid record and gives it the same numerator on both sides, because late is
    // copied from early afterwards. Rule 55 is then the only difference between the two.
    early.behaviour.overrides[56] = 3;
    ProgramData late = early;
    late.behaviour.overrides[55] = 7;
    const AllRecords e = read_all(early), l = read_all(late);

    std::set<std::size_t> s;
    const std::size_t hy = offsetof(Statics, hybrid);
    allow(s, hy + offsetof(Hybrid, h6_tenth), 4);
    allow(s, hy + offsetof(Hybrid, per_980_a), 8);
    allow(s, hy + offsetof(Hybrid, per_980_b), 8);
    allow(s, offsetof(Statics, speed_points), 64);
    allow(s, offsetof(Statics, resistance_points), 64);
    expect_only(e.statics, l.statics, s, "statics");

    std::set<std::size_t> bumps;
    allow(bumps, offsetof(SurfaceBumps, scales), 64);
    expect_only(e.bumps, l.bumps, bumps, "surface bumps");
    // These three readers use no constant that depends on the release, so they must match
    // completely.
    EXPECT_TRUE(bitwise_equal(e.slip, l.slip));
    EXPECT_TRUE(bitwise_equal(e.aids, l.aids));
    EXPECT_TRUE(bitwise_equal(e.sound, l.sound));
    // Byte offsets 4, 16 and 24 are the values at index 1, 4 and 6, the three that are scaled by a
    // thousandth. The others use whole numbers.
    expect_only(e.condition, l.condition, {4, 16, 24}, "condition");
    expect_only(e.brake, l.brake, {0, 4, 8}, "brake heat");

    std::set<std::size_t> steer;
    allow(steer, offsetof(SteerFeel, values), 4);
    // Covers the values at index 3 to 6, which depend on an angle. Index 1 and 2 use only shared
    // factors and are deliberately not allowed to differ.
    allow(steer, offsetof(SteerFeel, values) + 12, 16);
    // Skips the first word of the curve, its kind, which has to be the same for both releases.
    allow(steer, offsetof(SteerFeel, curve) + 4, 12);
    expect_only(e.steer, l.steer, steer, "steer feel");

    std::set<std::size_t> fx;
    // The y values and the hundredths field are not listed, because their factors are shared
    // between the releases.
    for (std::size_t i = 0; i < 9; ++i) {
        const std::size_t at = offsetof(EffectTables, entries) + i * sizeof(EffectEntry);
        allow(fx, at + offsetof(EffectEntry, first_x), 32);
        allow(fx, at + offsetof(EffectEntry, second_x), 32);
        allow(fx, at + offsetof(EffectEntry, speed_share), 8);
    }
    allow(fx, offsetof(EffectTables, globals), 20);
    expect_only(e.effects, l.effects, fx, "effect tables");

    std::set<std::size_t> ride;
    allow(ride, offsetof(Kind7Ride, values), 4);
    allow(ride, offsetof(Kind7Ride, values) + 16, 12);
    expect_only(e.ride, l.ride, ride, "kind 7 ride");

    std::set<std::size_t> pad;
    allow(pad, offsetof(PadConstants, steer_damping), 4);
    // Sixty bytes are fifteen consecutive words starting at the lock rate, which takes in the
    // minimum locks and the steering and stick rates.
    allow(pad, offsetof(PadConstants, wheel_lock_rate), 60);
    allow(pad, offsetof(PadConstants, throttle_curve) + 4, 12);
    allow(pad, offsetof(PadConstants, brake_curve) + 4, 12);
    expect_only(e.pad, l.pad, pad, "pad constants");
}

// Looks for overflow and wrap-around at the top of the byte range. The count is reduced to 8, and
// rule 56 is set to 6 so that the hybrid record is present with that release's numerator.
TEST(Readers, EveryByte255StaysInRange) {
    ProgramData pd = full_data(max_byte);
    pd.poke(Table::static_block, 11, 8);
    pd.behaviour.overrides[56] = 6;
    const AllRecords r = read_all(pd);
    const F ramps[6] = {r.pad.throttle_on, r.pad.throttle_off, r.pad.brake_on, r.pad.brake_off, r.pad.handbrake_on, r.pad.handbrake_off};
    // With a byte of 255 the quotient is far below one, so the limit does not apply and all six
    // ramps are equal.
    for (F v : ramps) EXPECT_EQ(v.bits, div(kHundred, mul(I(255), F{0x42700000u})).bits);
    const PadConstants& k = r.pad;
    const F all[24] = {k.throttle_on,        k.throttle_off,       k.brake_on,           k.brake_off,          k.handbrake_on,
                       k.handbrake_off,      k.steer_gain,         k.steer_damping,      k.steer_centring,     k.wheel_lock_rate,
                       k.wheel_min_lock[0],  k.wheel_min_lock[1],  k.wheel_min_lock[2],  k.wheel_min_lock[3],  k.pedal_floor,
                       k.steer_out_rate[0],  k.steer_out_rate[1],  k.steer_out_rate[2],  k.steer_back_rate[0], k.steer_back_rate[1],
                       k.steer_back_rate[2], k.stick_rate[0],      k.stick_rate[1],      k.stick_rate[2]};
    // The divide-by-zero pattern is a huge number, so this bound would catch a field that had
    // saturated.
    for (F v : all) EXPECT_LE(torv::ee::to_host(v), 1.0e6f);
    // The divisor is 2 * 255 + 255 = 765, which exceeds a byte, so the sum must not be formed in
    // one. The next check is similar: 10000 * (255 + 255) = 5100000.
    EXPECT_EQ(r.statics.hybrid.r_per_t.bits, div(F{0x459C4000u}, I(765)).bits);
    EXPECT_EQ(r.condition.values[7].bits, I(5100000).bits);
    for (const EffectEntry& e : r.effects.entries) EXPECT_EQ(e.first_count, 4);
}

TEST(Readers, LeaveTheSharedDataAndAgreeAcrossThreads) {
    const ProgramData pd = full_data(mixed_byte);
    const ProgramData before = pd;
    const AllRecords expected = read_all(pd);
    EXPECT_EQ(pd.tables, before.tables);
    // All slots are created before the first thread starts, so the vector does not reallocate
    // while threads hold references to its elements.
    std::vector<AllRecords> got(8);
    std::vector<std::thread> threads;
    for (auto& slot : got)
        threads.emplace_back([&pd, &slot] {
            // Each thread writes only its own slot and shares just the const data. Repeating the
            // reads makes the threads overlap, so a reader with hidden shared state would be
            // likely to disturb another's result.
            for (int i = 0; i < 20; ++i) slot = read_all(pd);
        });
    // All threads must finish before the slots are read below; the join also makes their writes
    // visible here.
    for (auto& t : threads) t.join();
    for (const AllRecords& r : got) {
        // Compares record by record, not AllRecords as a whole, so that a failure names the reader
        // and the offset counts from the start of its own record.
        EXPECT_TRUE(bitwise_equal(r.statics, expected.statics));
        EXPECT_TRUE(bitwise_equal(r.bumps, expected.bumps));
        EXPECT_TRUE(bitwise_equal(r.slip, expected.slip));
        EXPECT_TRUE(bitwise_equal(r.condition, expected.condition));
        EXPECT_TRUE(bitwise_equal(r.aids, expected.aids));
        EXPECT_TRUE(bitwise_equal(r.brake, expected.brake));
        EXPECT_TRUE(bitwise_equal(r.steer, expected.steer));
        EXPECT_TRUE(bitwise_equal(r.effects, expected.effects));
        EXPECT_TRUE(bitwise_equal(r.sound, expected.sound));
        EXPECT_TRUE(bitwise_equal(r.ride, expected.ride));
        EXPECT_TRUE(bitwise_equal(r.pad, expected.pad));
    }
    EXPECT_EQ(pd.tables, before.tables);
}

} // namespace

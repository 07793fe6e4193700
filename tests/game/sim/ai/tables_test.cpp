/*
 * Builds small program images from a map of address to byte, loads the AI tables from them and
 * compares the members with the same bytes converted here on their own. The path is Bytes, then
 * program_of, then Tables::load, while the expected side reads the same Bytes through whole,
 * tenth, percent, over_100 and minus_over_100. Results are compared as bit patterns, so the kind
 * of operation and its order count as well as the value. Random images check the general mapping,
 * and hand-set bytes check the switches, clamps, signs and zeros. The last tests cover Ramp, which
 * clamps at its ends and interpolates between them.
 */
#include "game/sim/ai/tables.h"

#include "game/program/program.h"
#include "tests/support/ee_plain.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;

// The image covers kFrom up to but not including kTo. The highest address the tests read is
// 0x624030 + 47 = 0x62405F, the last byte inside, so a table read further on needs a larger kTo.
constexpr std::uint32_t kFrom = 0x620000u;
constexpr std::uint32_t kTo = 0x624060u;

// Sparse memory: an address that was never set reads as 0. A test therefore sets just the bytes it
// is about, and the expected values can be read from the same object that made the image.
struct Bytes {
    std::map<std::uint32_t, std::uint8_t> at;
    std::uint8_t operator()(std::uint32_t a) const {
        const auto it = at.find(a);
        return it == at.end() ? 0 : it->second;
    }
};

// The two end bytes are written even when the map is empty, so the fake holds both ends of the
// range before its image is taken. If the map has those addresses too, the loop writes the same
// values again.
Program program_of(const Bytes& bytes, Release release = Release::us) {
    test::FakeProgram fake;
    fake.put8(kFrom, bytes(kFrom));
    fake.put8(kTo - 1, bytes(kTo - 1));
    for (const auto& [a, v] : bytes.at) fake.put8(a, v);
    test::ProgramFlags flags;
    flags.release = release;
    return test::test_program(fake.image(kFrom, kTo), flags);
}

// Fills the whole range from one seed. The sequence of mt19937 is set by the C++ standard, so a
// failing seed gives the same bytes on another machine.
Bytes random_bytes(std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    for (std::uint32_t a = kFrom; a < kTo; ++a) {
        // One byte in eight is zero, so the gated and zero-byte rules are seen too.
        const std::uint32_t r = rng();
        // The low three bits decide on zero and bits 8 to 15 give the value, so one draw serves
        // both without the choice of zero showing in the value.
        b.at[a] = r % 8 == 0 ? 0 : static_cast<std::uint8_t>(r >> 8);
    }
    return b;
}

// The table's conversions, one console operation a line.
F whole(std::uint8_t v) { return ee::from_int(v); }
// Multiplies by a factor just under 0.1 and does not divide by 10, which could round to other
// bits. A zero byte returns plain zero before any arithmetic.
F tenth(std::uint8_t v) {
    if (v == 0) return F{};
    const F x = ee::from_int(v);
    return ee::mul(x, F{0x3DCCCCCCu});
}
// Also a product, with about 0.01. It is not interchangeable with over_100, which divides: the two
// can differ in the last bit, and the checks compare bits.
F percent(std::uint8_t v) {
    if (v == 0) return F{};
    const F x = ee::from_int(v);
    return ee::mul(x, F{0x3C23D70Au});
}
F over_100(std::uint8_t v) {
    const F x = ee::from_int(v);
    return ee::div(x, ee::from_int(100));
}
// The sign is turned before the division, so byte 0 becomes minus zero (0x80000000) and not plain
// zero. Byte 50 gives -0.5.
F minus_over_100(std::uint8_t v) {
    const F x = ee::from_int(v);
    const F n = test::plain::neg(x);
    return ee::div(n, ee::from_int(100));
}

// Comparing the patterns tells minus zero from zero, which a float comparison would treat as
// equal.
void expect_f(F got, F want, const char* name) { EXPECT_EQ(got.bits, want.bits) << name; }
void expect_ramp(const Ramp& got, const Ramp& want, const char* name) {
    expect_f(got.x0, want.x0, name);
    expect_f(got.x1, want.x1, name);
    expect_f(got.y0, want.y0, name);
    expect_f(got.y1, want.y1, name);
}

TEST(AiTables, AProgramThatIsNotTheFullEditionKeepsTheDefaults) {
    // One program is empty and the other has an image with a byte in it but its first flag off, so
    // the defaults must hold with and without bytes to read. The patterns below are 2.0, 4.0 and
    // 1.0.
    for (const Program& program : {Program{}, test::test_program(test::FakeProgram{}.put8(kFrom, 9).image(), {false})}) {
        const Tables t = Tables::load(program);
        EXPECT_FALSE(t.loaded);
        EXPECT_FALSE(t.japan);
        EXPECT_EQ(t.tuning.steer_law, 1);
        EXPECT_EQ(t.tuning.blend_rate.bits, 0x40000000u);
        EXPECT_EQ(t.tuning.shift_rate.bits, 0x40800000u);
        EXPECT_EQ(t.tuning.brake_factor_scale.bits, 0x3F800000u);
        for (const PaceLevel& l : t.pace_levels) {
            EXPECT_EQ(l.shift_factor, 128);
            EXPECT_EQ(l.braking.bits, 0x3F800000u);
            EXPECT_EQ(l.corner.bits, 0x3F800000u);
            EXPECT_EQ(l.third.bits, 0x3F800000u);
        }
        EXPECT_EQ(t.default_pace, (std::array<std::uint8_t, 2>{2, 2}));
        EXPECT_EQ(t.prepare_order, (std::array<std::uint8_t, 8>{6, 0, 1, 2, 5, 3, 4, 7}));
        // Each list is compared up to and including its closing -1. What a row holds after that is
        // not checked.
        const std::vector<std::vector<int>> rows = {{-1}, {1, 6, 2, -1}, {2, 6, 1, -1}, {3, -1},
                                                    {4, -1}, {-1}, {6, 1, 2, -1}, {7, 6, -1}};
        for (std::size_t r = 0; r < 8; ++r)
            for (std::size_t k = 0; k < rows[r].size(); ++k) EXPECT_EQ(t.line_fallbacks[r][k], rows[r][k]) << r << " " << k;
        // Both heights are zero, so this ramp yields zero for every x, and x1 = 1 keeps the x1 -
        // x0 divisor away from zero.
        expect_ramp(t.tuning.corner_low, Ramp{F{}, F{0x3F800000u}, F{}, F{}}, "corner_low");
        for (const auto& block : t.default_blocks)
            for (std::uint8_t v : block) EXPECT_EQ(v, 0);
    }
}

// The parameter is the seed for random_bytes.
class AiTablesFull : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(AiTablesFull, EveryMemberIsItsProgramBytesConversion) {
    const Bytes b = random_bytes(GetParam());
    const Tables t = Tables::load(program_of(b));
    const Tuning& u = t.tuning;
    const std::uint32_t T = 0x623FB8u;
    EXPECT_TRUE(t.loaded);
    EXPECT_FALSE(t.japan);
    EXPECT_EQ(u.pedal_direct, b(T + 0x00));
    EXPECT_EQ(u.steer_law, b(0x623FBA));
    expect_f(u.wheel_gain, whole(b(0x623FC1)), "wheel_gain");
    expect_f(u.yaw_boost, whole(b(0x623FC2)), "yaw_boost");
    expect_f(u.track_gain, tenth(b(0x623FC3)), "track_gain");
    expect_f(u.offset_gain, tenth(b(0x623FC4)), "offset_gain");
    expect_f(u.heading_gain, tenth(b(0x623FC5)), "heading_gain");
    expect_f(u.rate_damping, tenth(b(0x623FC8)), "rate_damping");
    expect_f(u.wheel_damping, tenth(b(0x623FC9)), "wheel_damping");
    expect_f(u.yaw_damping, tenth(b(0x623FCA)), "yaw_damping");
    expect_f(u.track_damping, tenth(b(0x623FCB)), "track_damping");
    expect_f(u.offset_damping, tenth(b(0x623FCC)), "offset_damping");
    expect_f(u.heading_damping, tenth(b(0x623FCD)), "heading_damping");
    expect_f(u.offset_limit, percent(b(0x623FD4)), "offset_limit");
    EXPECT_EQ(u.blend_hold, b(0x623FDC));
    expect_f(u.blend_rate, tenth(b(0x623FDD)), "blend_rate");
    // Any nonzero byte counts as on, whatever its value: bytes 5, 0 and 9 give 1 + 4 = 5.
    const int flags = (b(0x623FE0) != 0 ? 1 : 0) + (b(0x623FE1) != 0 ? 2 : 0) + (b(0x623FE2) != 0 ? 4 : 0);
    EXPECT_EQ(u.aim_flags, flags);
    // The two aim gains hang on the first switch alone, while the shift rate and the lateral limit
    // below open with any of the three.
    expect_f(u.aim_gain[0], b(0x623FE0) != 0 ? tenth(b(0x623FE3)) : F{}, "aim_gain[0]");
    expect_f(u.aim_gain[1], b(0x623FE0) != 0 ? tenth(b(0x623FE4)) : F{}, "aim_gain[1]");
    expect_f(u.shift_rate, flags != 0 ? tenth(b(0x623FE5)) : F{}, "shift_rate");
    expect_f(u.lat_limit, flags != 0 ? tenth(b(0x623FE6)) : F{}, "lat_limit");
    EXPECT_EQ(u.lat_limit_on, b(0x623FE8));
    expect_f(u.lat_low, b(0x623FE8) != 0 ? percent(b(0x623FE9)) : F{}, "lat_low");
    expect_f(u.lat_high, b(0x623FE8) != 0 ? percent(b(0x623FEA)) : F{}, "lat_high");
    EXPECT_EQ(u.side_slowdown, b(0x623FEC));
    expect_f(u.side_slowdown_share, percent(b(0x623FED)), "side_slowdown_share");
    EXPECT_EQ(u.corner_draw, b(0x623FF0));
    EXPECT_EQ(u.braking_draw, b(0x623FF7));
    // The low and high ramps share their two x bytes and differ in their heights: the low one's
    // are negated, so they are at or below zero.
    expect_ramp(u.corner_low, {over_100(b(0x623FF1)), over_100(b(0x623FF2)), minus_over_100(b(0x623FF3)), minus_over_100(b(0x623FF4))}, "corner_low");
    expect_ramp(u.corner_high, {over_100(b(0x623FF1)), over_100(b(0x623FF2)), over_100(b(0x623FF5)), over_100(b(0x623FF6))}, "corner_high");
    expect_ramp(u.braking_low, {over_100(b(0x623FF8)), over_100(b(0x623FF9)), minus_over_100(b(0x623FFA)), minus_over_100(b(0x623FFB))}, "braking_low");
    expect_ramp(u.braking_high, {over_100(b(0x623FF8)), over_100(b(0x623FF9)), over_100(b(0x623FFC)), over_100(b(0x623FFD))}, "braking_high");
    expect_f(u.brake_factor_scale, over_100(b(0x623FFE)), "brake_factor_scale");
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(u.line_set_percent[k], b(0x623FD8 + k)) << k;
    for (std::uint32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(t.default_blocks[0][k], b(0x623DC0 + k)) << k;
        EXPECT_EQ(t.default_blocks[1][k], b(0x623E00 + k)) << k;
    }
    // The 48 bytes are eight rows of six, read as signed so that 0xFF is the closing -1. Byte 13,
    // for example, is row 2, column 1.
    for (std::uint32_t k = 0; k < 48; ++k)
        EXPECT_EQ(t.line_fallbacks[k / 6][k % 6], static_cast<std::int8_t>(b(0x624030 + k))) << k;
    // The clamp works on the unsigned byte, so 255 becomes 7 and not -1. Each entry stays within 0
    // to 7.
    for (std::uint32_t k = 0; k < 8; ++k) EXPECT_EQ(t.prepare_order[k], std::min<int>(b(0x624018 + k), 7)) << k;
    for (std::uint32_t l = 0; l < 5; ++l) {
        const int s = static_cast<std::int8_t>(b(0x622088 + l));
        // 128 stands for no change and s is a signed percentage: s = 50 gives 19200 / 100 = 192.
        // The cast keeps the low eight bits, so s = 127 gives 290, which is stored as 34.
        EXPECT_EQ(t.pace_levels[l].shift_factor, static_cast<std::uint8_t>((12800 + 128 * s) / 100)) << l;
        expect_f(t.pace_levels[l].braking, over_100(b(0x622090 + l)), "braking");
        expect_f(t.pace_levels[l].corner, over_100(b(0x622098 + l)), "corner");
        // Signed byte plus 100, so from -28 to 227. At exactly 0 the expected value is plain zero
        // with no division.
        const int third = static_cast<std::int8_t>(b(0x6220A0 + l)) + 100;
        const F f = ee::from_int(third);
        expect_f(t.pace_levels[l].third, third == 0 ? F{} : ee::div(f, ee::from_int(100)), "third");
    }
    // Clamped to 4, the index of the last of the five pace levels.
    EXPECT_EQ(t.default_pace[0], std::min<int>(b(0x622080), 4));
    EXPECT_EQ(t.default_pace[1], std::min<int>(b(0x622081), 4));
    EXPECT_EQ(t.variety, b(0x620DE9));
    EXPECT_EQ(t.raw_excess, b(0x620DE7));
}

INSTANTIATE_TEST_SUITE_P(Seeds, AiTablesFull, ::testing::Values(1u, 2u, 3u, 77u, 4242u),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

TEST(AiTables, TheTenthAndPercentAreTheConsoleConstantsAndZeroBytesGiveZero) {
    Bytes b;
    b.at[0x623FC3] = 1;  // track_gain
    b.at[0x623FD4] = 1;  // offset_limit
    b.at[0x623FDD] = 0;  // blend_rate
    b.at[0x623FE0] = 0;  // aim switch off: its gains are 0 whatever their bytes
    b.at[0x623FE1] = 0;
    b.at[0x623FE2] = 0;
    b.at[0x623FE3] = 50;
    b.at[0x623FE5] = 50;
    b.at[0x623FE6] = 50;
    b.at[0x623FE8] = 0;
    b.at[0x623FE9] = 50;
    b.at[0x623FEA] = 50;
    b.at[0x623FF3] = 0;  // minus zero over 100
    // 8 and 255 lie above the clamp and 7 sits on it, so all three must load as 7.
    b.at[0x624018] = 8;
    b.at[0x624019] = 255;
    b.at[0x62401A] = 7;
    b.at[0x622080] = 9;
    const Tables t = Tables::load(program_of(b));
    // The console's product of 1 and its 0.1 is one unit below the factor; a factor of the
    // nearest float to 0.1 (or 0.01) would give another pattern.
    const F one = ee::from_int(1);
    EXPECT_EQ(t.tuning.track_gain.bits, ee::mul(one, F{0x3DCCCCCCu}).bits);
    // The unequal check proves that the two factors really give different bits for this byte.
    // Without it the equal check could pass with either factor.
    EXPECT_NE(t.tuning.track_gain.bits, ee::mul(one, F{0x3DCCCCCDu}).bits);
    EXPECT_EQ(t.tuning.offset_limit.bits, ee::mul(one, F{0x3C23D70Au}).bits);
    EXPECT_NE(t.tuning.offset_limit.bits, ee::mul(one, F{0x3C23D70Bu}).bits);
    EXPECT_EQ(t.tuning.blend_rate.bits, 0u);
    for (const F f : {t.tuning.aim_gain[0], t.tuning.aim_gain[1], t.tuning.shift_rate, t.tuning.lat_limit,
                      t.tuning.lat_low, t.tuning.lat_high})
        EXPECT_EQ(f.bits, 0u);
    // Only the bit pattern shows that the zero was negated before it was divided.
    EXPECT_EQ(t.tuning.corner_low.y0.bits, 0x80000000u);
    EXPECT_EQ(t.prepare_order[0], 7);
    EXPECT_EQ(t.prepare_order[1], 7);
    EXPECT_EQ(t.prepare_order[2], 7);
    EXPECT_EQ(t.default_pace[0], 4);

    // One of the other two switches alone opens the shift rate and the lateral limit.
    b.at[0x623FE2] = 1;
    // The tables were loaded before the byte changed, so a second load is needed. The first switch
    // is still off: its gain stays 0 though its byte is 50, while the shift rate's 50 now counts
    // as about 5.
    const Tables u = Tables::load(program_of(b));
    EXPECT_EQ(u.tuning.aim_flags, 4);
    EXPECT_EQ(u.tuning.aim_gain[0].bits, 0u);
    EXPECT_EQ(u.tuning.shift_rate.bits, ee::mul(ee::from_int(50), F{0x3DCCCCCCu}).bits);
    EXPECT_NE(u.tuning.shift_rate.bits, 0u);
}

TEST(AiTables, PaceLevelShiftBytesKeepEightBits) {
    Bytes b;
    const std::int8_t shifts[5] = {0, 50, -50, -100, 100};
    for (std::uint32_t l = 0; l < 5; ++l) b.at[0x622088 + l] = static_cast<std::uint8_t>(shifts[l]);
    b.at[0x6220A0] = static_cast<std::uint8_t>(-100); // third of level 0: 0
    b.at[0x6220A1] = 50;                                 // 150 / 100
    const Tables t = Tables::load(program_of(b));
    // Worked through (12800 + 128 * s) / 100: 0 gives 128, 50 gives 192, -50 gives 64 and -100
    // gives 0. 100 gives 256, which does not fit in eight bits and wraps to 0.
    const std::uint8_t want[5] = {128, 192, 64, 0, 0};
    for (std::size_t l = 0; l < 5; ++l) EXPECT_EQ(t.pace_levels[l].shift_factor, want[l]) << l;
    EXPECT_EQ(t.pace_levels[0].third.bits, 0u);
    EXPECT_EQ(t.pace_levels[1].third.bits, 0x3FC00000u);
    // Level 2 has no byte set, so it reads 0 and comes to 100 / 100 = 1.
    EXPECT_EQ(t.pace_levels[2].third.bits, 0x3F800000u);
}

TEST(AiTables, TheJapaneseReleaseSetsJapan) {
    // An empty map is enough, since the flag follows the release and not the bytes.
    EXPECT_TRUE(Tables::load(program_of(Bytes{}, Release::japan)).japan);
    EXPECT_FALSE(Tables::load(program_of(Bytes{}, Release::europe)).japan);
}

struct RampCase {
    const char* name;
    float x;
    float want;
};

class AiRamp : public ::testing::TestWithParam<RampCase> {};

// The ramp climbs from 1 to 3 as x goes from 10 to 20, so 15 gives 1 + (2 * 5) / 10 = 2. These
// small whole numbers come out exact, which is why plain equality works.
TEST_P(AiRamp, ClampsAtItsEndsAndIsLinearBetween) {
    const Ramp r{ee::from_int(10), ee::from_int(20), ee::from_int(1), ee::from_int(3)};
    EXPECT_EQ(ee::to_host(r.at(ee::from_host(GetParam().x))), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, AiRamp,
                         ::testing::Values(RampCase{"below", 5, 1}, RampCase{"at_x0", 10, 1}, RampCase{"middle", 15, 2},
                                           RampCase{"at_x1", 20, 3}, RampCase{"beyond", 25, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AiRamp, ABetweenValueTakesTheOperationsInTheirOrder) {
    // y0 + ((y1 - y0) x (x - x0)) / (x1 - x0) with values whose rounding shows the grouping.
    const Ramp r{ee::from_host(0.3f), ee::from_host(1.7f), ee::from_host(0.1f), ee::from_host(0.9f)};
    // 1.1 lies between the ends 0.3 and 1.7, so no clamp is taken. The product comes before the
    // division, and dividing first could round differently.
    const F x = ee::from_host(1.1f);
    const F a = ee::sub(r.y1, r.y0);
    const F b = ee::sub(x, r.x0);
    const F c = ee::mul(a, b);
    const F d = ee::sub(r.x1, r.x0);
    const F e = ee::div(c, d);
    EXPECT_EQ(r.at(x).bits, ee::add(r.y0, e).bits);
}

} // namespace
} // namespace kelv::sim::ai

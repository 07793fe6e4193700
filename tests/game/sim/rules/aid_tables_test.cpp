// The driving-aid tables and blocks: every table field read from its own program address,
// the traction class factors (checked against exact fractions in python3), the packing of aid
// bytes and computer-driver records into aid settings, and the tyre record numbers.

#include "game/sim/rules/aid_tables.h"

#include "game/program/program.h"
#include "game/sim/rules/tables.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
using kelv::test::FakeProgram;
using torv::ee::F;
using torv::sim::exact::Aids;

// The two zero bytes sit at the ends of 0x620000 to 0x623FFF, a range that holds the addresses the
// tests below plant values at (0x6202A0 up to 0x6224A8).
FakeProgram blank() {
    FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    return fake;
}

// Reinterprets the bits as a host float without converting them, so it suits the near-value checks
// here. An operand with exponent 255 would read as infinity or NaN on the host.
float host(F f) { return std::bit_cast<float>(f.bits); }

// Pairs an address with a pointer to member, so one loop can plant the bytes and another can check
// them without naming the fields again.
struct ByteField {
    std::uint32_t address;
    std::uint8_t rules::AidTables::*field;
};

// The position in this list sets the planted value: entry k holds 11 + 9 * k, so the 22 entries
// run from 11 to 200. The values stay distinct and fit a byte up to k = 27 (254). Entry 28 would
// wrap to 7 while the check expects 263.
constexpr ByteField kByteFields[] = {
    {0x620DB5, &rules::AidTables::oversteer_angle_low},  {0x620DB6, &rules::AidTables::oversteer_angle_high},
    {0x620DB7, &rules::AidTables::oversteer_gain_low},   {0x620DB8, &rules::AidTables::oversteer_gain_high},
    {0x620DBD, &rules::AidTables::steer_relief_angle},   {0x620DBE, &rules::AidTables::steer_relief_front},
    {0x620DBF, &rules::AidTables::steer_relief_rear},    {0x620DED, &rules::AidTables::brake_curve_front},
    {0x620DEE, &rules::AidTables::brake_curve_rear},     {0x620DEF, &rules::AidTables::tcs_mode},
    {0x620E0C, &rules::AidTables::understeer_scaled},    {0x620E0D, &rules::AidTables::oversteer_scaled},
    {0x620E0E, &rules::AidTables::understeer_filtered},  {0x620E0F, &rules::AidTables::oversteer_filtered},
    {0x620E10, &rules::AidTables::ascc_throttle_cut},    {0x620E1E, &rules::AidTables::tcs_speed_ramp},
    {0x620E1F, &rules::AidTables::tcs_ramp_low},         {0x620E20, &rules::AidTables::tcs_ramp_high},
    {0x620E21, &rules::AidTables::tcs_ramp_boost},       {0x6224A6, &rules::AidTables::ascc_understeer_counts},
    {0x6224A7, &rules::AidTables::ascc_understeer_on_throttle}, {0x6224A8, &rules::AidTables::ascc_e_quiet},
};

FakeProgram filled() {
    FakeProgram fake = blank();
    for (std::size_t k = 0; k < std::size(kByteFields); ++k)
        fake.put8(kByteFields[k].address, static_cast<std::uint8_t>(11 + 9 * k));
    // Three different words, one with the sign bit set, so a swapped pair or a lost sign shows in
    // the bit comparison.
    fake.put32(0x6202A0, 0x3F123456u).put32(0x6202A4, 0x40ABCDEFu).put32(0x6202A8, 0xBE876543u);
    // The reader must take these bytes as signed. 0xE4 is -28 and gives (-28 + 100) / 100 = 0.72;
    // read unsigned it would be 228 and give 3.28.
    const std::uint8_t classes[5] = {0, 0x9C /* -100 */, 0xE4 /* -28 */, 0x80 /* -128 */, 50};
    for (std::uint32_t k = 0; k < 5; ++k) fake.put8(0x6220A0 + k, classes[k]);
    return fake;
}

TEST(AidTables, FillEachFieldFromItsOwnAddress) {
    const rules::AidTables t = rules::aid_tables(kelv::test::test_program(filled().image()));
    for (std::size_t k = 0; k < std::size(kByteFields); ++k)
        EXPECT_EQ(t.*kByteFields[k].field, 11 + 9 * k) << std::hex << kByteFields[k].address;
    // The three words are compared by bits, since they must be carried over unchanged and not
    // rounded through a host float.
    EXPECT_EQ(t.ascc_throttle_gain.bits, 0x3F123456u);
    EXPECT_EQ(t.understeer_scale.bits, 0x40ABCDEFu);
    EXPECT_EQ(t.oversteer_scale.bits, 0xBE876543u);
    EXPECT_EQ(t.tcs_class_factor[0].bits, 0x3F800000u);
    EXPECT_EQ(t.tcs_class_factor[1].bits, 0u);
    EXPECT_NEAR(host(t.tcs_class_factor[2]), 0.72f, 1e-6f);
    EXPECT_NEAR(host(t.tcs_class_factor[3]), -0.28f, 1e-6f);
    EXPECT_NEAR(host(t.tcs_class_factor[4]), 1.5f, 1e-6f);
    EXPECT_FALSE(t.tcs_filter_kept);
}

// The comparison covers the whole struct byte by byte. The boost field is entry 18 and so holds
// 173; checking that it is not zero rules out two empty tables agreeing with each other.
TEST(AidTables, TheRuleTablesCarryThem) {
    const kelv::sim::Program program = kelv::test::test_program(filled().image());
    const rules::Tables all = rules::tables(program, torv::sim::exact::Statics{});
    const rules::AidTables own = rules::aid_tables(program);
    EXPECT_EQ(std::memcmp(&all.aid, &own, sizeof own), 0);
    EXPECT_EQ(all.aid.tcs_ramp_boost, own.tcs_ramp_boost);
    EXPECT_NE(own.tcs_ramp_boost, 0);
}

TEST(AidTables, OnlyTheJapaneseProgramKeepsTheFilter) {
    // One image serves all three releases and only the flag changes, so the filter setting has to
    // come from the release and not from a table byte.
    const auto image = filled().image();
    for (const auto release : {kelv::sim::Release::us, kelv::sim::Release::europe, kelv::sim::Release::japan}) {
        kelv::test::ProgramFlags flags;
        flags.release = release;
        EXPECT_EQ(rules::aid_tables(kelv::test::test_program(image, flags)).tcs_filter_kept,
                  release == kelv::sim::Release::japan)
            << static_cast<int>(release);
    }
}

// The factor is (b + 100) / 100 with no clamp at either end: -128 gives a negative factor, -0.28,
// and 127 gives 2.27.
TEST(AidTables, ClassFactorsAtTheirEdges) {
    const std::int8_t bytes[5] = {0, -100, -28, -128, 127};
    const auto f = rules::tcs_classes(bytes);
    EXPECT_EQ(f[0].bits, 0x3F800000u);
    EXPECT_EQ(f[1].bits, 0u); // exactly +0
    EXPECT_NEAR(host(f[2]), 0.72f, 1e-6f);
    EXPECT_LT(host(f[3]), 0.0f);
    EXPECT_NEAR(host(f[3]), -0.28f, 1e-6f);
    EXPECT_NEAR(host(f[4]), 2.27f, 1e-6f);
}

// Each factor against (b + 100) / 100 in exact fractions: within one unit in the last place
// and of the same sign. The console's divider lands a unit above the exact quotient for some
// bytes (10 / 100 gives 0x3DCCCCCD), so a larger magnitude is not a fault.
constexpr const char* kCheckClasses = R"(import struct, sys
from fractions import Fraction
bad = 0
for line in open(sys.argv[1]):
    b, bits = line.split()
    b = int(b); bits = int(bits, 16)
    got = Fraction(struct.unpack('<f', struct.pack('<I', bits))[0])
    want = Fraction(b + 100, 100)
    if want == 0:
        ok = bits & 0x7f800000 == 0
    else:
        e = abs(want).numerator.bit_length() - abs(want).denominator.bit_length()
        if Fraction(2) ** e > abs(want): e -= 1
        ulp = Fraction(2) ** (e - 23)
        ok = abs(got - want) <= ulp and (got < 0) == (want < 0)
    if not ok:
        print('%d: %08x is not (b + 100) / 100' % (b, bits)); bad += 1
sys.exit(1 if bad else 0)
)";

// The script accepts either sign of zero, and even a denormal, for byte -100; the exact +0 is
// pinned by the edge test above. Without python3 the test returns before checking anything.
TEST(AidTablesOutside, ClassFactorsAgreeWithExactFractionsInPython) {
    if (!kelv::test::require_program("python3")) return;
    std::string lines;
    // The counter is an int because a signed byte could not reach 128 to end the loop. Each of the
    // 256 values goes through slot 0, with zeros in the other four.
    for (int b = -128; b < 128; ++b) {
        const std::int8_t five[5] = {static_cast<std::int8_t>(b), 0, 0, 0, 0};
        char line[32];
        std::snprintf(line, sizeof line, "%d %08X\n", b, rules::tcs_classes(five)[0].bits);
        lines += line;
    }
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "classes.txt", lines);
    // The script works out one unit in the last place from the exact quotient. For 10 / 100 = 1/10
    // the bit lengths give e = 1 - 4 = -3; 1/8 is larger than 1/10, so e drops to -4 and the unit
    // is 2 to the power -27.
    kelv::test::write_file(dir / "check.py", kCheckClasses);
    EXPECT_EQ(kelv::test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "classes.txt").string() + "'"), 0);
}

// Clears the traction scale in a copy before comparing, because a zero scale byte becomes 1 and
// not 0. The comparison is by bytes, so a negative zero in another field would count as set.
bool all_zero(const Aids& a) {
    const Aids z{};
    Aids b = a;
    b.tcs_scale = F{};
    return std::memcmp(&b, &z, sizeof z) == 0;
}

TEST(AidBlock, ZeroBytesGiveNoAidAndAWholeTractionScale) {
    const Aids a = rules::aid_block(rules::AidBytes{});
    EXPECT_TRUE(all_zero(a));
    EXPECT_EQ(a.tcs_scale.bits, 0x3F800000u);
    // Bytes 0 and 100 both give exactly 1.0, while 50 takes the plain product with 0x3C23D70A,
    // compared here by its bits.
    rules::AidBytes hundred;
    hundred.tcs_scale = 100;
    EXPECT_EQ(rules::aid_block(hundred).tcs_scale.bits, 0x3F800000u);
    rules::AidBytes half;
    half.tcs_scale = 50;
    EXPECT_EQ(rules::aid_block(half).tcs_scale.bits, torv::ee::mul(torv::ee::from_int(50), F{0x3C23D70Au}).bits);
}

// Each wheel bit, alone with every gain set: the flag it sets and the part it switches on.
TEST(AidBlock, EachWheelBitSetsItsFlagAndItsPart) {
    for (int bit = 0; bit < 8; ++bit) {
        rules::AidBytes b;
        // With all four gains set, the wheel bit alone decides which part comes on.
        b.a_gain = b.d_gain = b.c_gain = b.e_gain = 20;
        b.wheel_bits = static_cast<std::uint8_t>(1u << bit);
        const Aids a = rules::aid_block(b);
        // The order is a, d, c, e, following the bits and not the alphabet. Bit 5, for example,
        // sets c_wheels[1] and switches on on[2], since 5 / 2 = 2.
        const std::array<std::uint8_t, 8> flags = {a.a_wheels[0], a.a_wheels[1], a.d_wheels[0], a.d_wheels[1],
                                                   a.c_wheels[0], a.c_wheels[1], a.e_wheels[0], a.e_wheels[1]};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(flags[k], k == bit ? 1 : 0) << bit << " " << k;
        // Bits 0-1 part a (on[0]), 2-3 part d (on[1]), 4-5 part c (on[2]), 6-7 part e (on[3]).
        for (int p = 0; p < 4; ++p) EXPECT_EQ(a.on[p], p == bit / 2 ? 1 : 0) << bit << " " << p;
    }
}

// A part needs both its gain and at least one of its wheel bits; either one alone leaves its on
// flag at 0.
TEST(AidBlock, AGainWithoutItsWheelBitsLeavesItsPartOff) {
    rules::AidBytes b;
    b.a_gain = b.d_gain = b.c_gain = b.e_gain = 90;
    b.wheel_bits = 0;
    EXPECT_EQ(rules::aid_block(b).on, (std::array<std::uint8_t, 4>{}));
    // The bits without the gains switch nothing on either.
    rules::AidBytes bits;
    bits.wheel_bits = 0xFF;
    EXPECT_EQ(rules::aid_block(bits).on, (std::array<std::uint8_t, 4>{}));
}

TEST(AidBlock, ScalesEachByte) {
    rules::AidBytes b;
    // Different small bytes expose two fields read in each other's place. The scale of 250 gives
    // 2.5, so it is not capped at 1.
    b.a_gain = 1, b.a_thr = 2, b.d_gain = 3, b.c_gain = 4, b.c_thr = 5, b.e_gain = 6;
    b.tcs_lat_a = 7, b.tcs_lat_b = 8, b.tcs_gain = 9, b.tcs_scale = 250;
    const Aids a = rules::aid_block(b);
    EXPECT_NEAR(host(a.a_gain), 0.01f, 1e-7f);
    EXPECT_NEAR(host(a.a_thr), 0.02f, 1e-7f);
    EXPECT_NEAR(host(a.d_gain), 0.03f, 1e-7f);
    EXPECT_NEAR(host(a.c_gain), 0.04f, 1e-7f);
    EXPECT_NEAR(host(a.c_thr), 0.05f, 1e-7f);
    EXPECT_NEAR(host(a.e_gain), 0.06f, 1e-7f);
    EXPECT_NEAR(host(a.tcs_lat_a), 0.7f, 1e-6f); // tenths
    EXPECT_NEAR(host(a.tcs_lat_b), 0.08f, 1e-7f);
    EXPECT_NEAR(host(a.tcs_gain), 0.9f, 1e-6f); // tenths
    EXPECT_NEAR(host(a.tcs_scale), 2.5f, 1e-6f);
}

TEST(DriverBlock, TakesTheRecordBytesInAidByteOrder) {
    std::array<std::uint8_t, rules::kDriverRecordBytes> record{};
    // Each byte holds a value tied to its offset, so a read from the wrong place changes the
    // result. The wheel bits at 0x13 become 0xD3, which sets bits 0, 1, 4, 6 and 7: parts a, c and
    // e come on and d stays off.
    for (std::size_t k = 0; k < record.size(); ++k) record[k] = static_cast<std::uint8_t>(0xC0 + k);
    rules::AidBytes want;
    want.a_gain = record[0x09];
    want.a_thr = record[0x0A];
    want.d_gain = record[0x14];
    want.wheel_bits = record[0x13];
    want.c_gain = record[0x15];
    want.c_thr = record[0x16];
    want.e_gain = record[0x17];
    want.tcs_lat_a = record[0x0B];
    want.tcs_lat_b = record[0x0C];
    want.tcs_gain = record[0x0D];
    want.tcs_scale = record[0x18];
    const Aids got = rules::driver_block(record);
    const Aids expect = rules::aid_block(want);
    EXPECT_EQ(std::memcmp(&got, &expect, sizeof got), 0);
    // Bytes the block does not name change nothing.
    for (const int k : {0, 8, 0x0E, 0x12}) {
        auto other = record;
        // Flipping all eight bits guarantees a changed byte. Offsets 8, 0x0E and 0x12 border the
        // ranges 0x09 to 0x0D and 0x13 to 0x18 that the block does read.
        other[k] ^= 0xFF;
        const Aids same = rules::driver_block(other);
        EXPECT_EQ(std::memcmp(&same, &expect, sizeof same), 0) << k;
    }
}

TEST(TireIndex, UncountedWheelsReadTheFrontRowAndHighSurfacesEntryZero) {
    rules::TireExtra tire{};
    for (int s = 0; s < 24; ++s) {
        // Row 0 holds s and row 1 holds 100 + s, so a result names both the row and the entry it
        // came from.
        tire.tire_index[0][s] = static_cast<std::uint8_t>(s);
        tire.tire_index[1][s] = static_cast<std::uint8_t>(100 + s);
    }
    rules::WheelLayout layout = rules::default_wheel_layout();
    EXPECT_EQ(rules::tire_index(tire, layout, 0, 5), 5);
    EXPECT_EQ(rules::tire_index(tire, layout, 3, 5), 105);
    EXPECT_EQ(rules::tire_index(tire, layout, 3, 23), 123);
    EXPECT_EQ(rules::tire_index(tire, layout, 3, 24), 100);
    EXPECT_EQ(rules::tire_index(tire, layout, 2, 255), 100);
    // bytes[1] is the wheel count. With 2, wheels 2 and 3 are no longer counted and fall back to
    // row 0, whatever their axle bytes say.
    layout.bytes[1] = 2;
    EXPECT_EQ(rules::tire_index(tire, layout, 2, 7), 7);
    EXPECT_EQ(rules::tire_index(tire, layout, 3, 30), 0);
    // A bad number names a record of the six.
    EXPECT_EQ(&rules::indexed_tire(tire, rules::default_wheel_layout(), 3, 7), &tire.tire[107 % 6]);
}

} // namespace

// The parameter conversion's first stages, each alone on exact-friendly inputs; expected
// patterns are worked by hand or with an exact rational model in python3 (truncating products
// and quotients), never with the code's own chain. Where the console multiplier's product lies
// one unit below the truncated exact product (1.0 x 0.01 gives 0x3C23D709), the pattern is the
// multiplier's, which torv::ee's own tests pin against its hardware model.

#include "game/sim/convert.h"

#include "game/sim/convert_stages.h"
#include "game/program/program.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/tables.h"
#include "tests/support/case_name.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace kelv::sim {
namespace {

using conversion::Context;
using torv::ee::F;
namespace at = spec_at;
namespace k = conversion::k;

// The bit pattern of 1.0f. Results are compared as patterns rather than as floats, so that a
// result one unit low, such as 0x3F7FFFFF, or a zero of the wrong sign counts as a difference.
constexpr std::uint32_t kOne = 0x3F800000;

// Writes the bytes to consecutive Spec offsets. put(s, 88, {50, 0, 0, 0, 20}) sets 88 to 50, 92 to
// 20 and the three between to zero, so a gap in a list is an explicit zero and not a byte left
// alone.
void put(Spec& s, std::uint32_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t v : bytes) s.set8(offset++, v);
}

// Gives a default block whose address alone is set. The address matters to a result because curve
// descriptors store the address plus an offset, so a test that passes another one can see whether
// code follows the block or assumes the usual place.
ParamBlock fresh_block(std::uint32_t address = param::kAddress) {
    ParamBlock b;
    b.set_address(address);
    return b;
}

// A Spec, a program, tables and a block for running single stages.
struct Bench {
    // The input Spec, and after run() the Spec as the stages left it. Stages may change it, for
    // instance by replacing an out-of-range drive layout, and tests read those changes here.
    Spec spec;
    // Program bytes keyed by address, from which program() builds the image once. Entries added
    // after that first build have no effect until program_ is reset.
    std::map<std::uint32_t, std::uint8_t> bytes;
    // The built program, kept between runs. A test that edits bytes or flags after a first run
    // must call program_.reset() first, as BodyTermsTakeTheirOwnForms and ZerosAndLargeBytes do,
    // or the stages go on seeing the old bytes. Copying a Bench copies a built program too.
    std::optional<Program> program_;
    rules::Tables tables;
    ConvertIn in;
    ParamBlock block = fresh_block();
    ConvertGlobals globals;
    // Chooses whether context() hands the stages a pointer to globals or a null one. With the
    // default false, nothing a stage does can show up in globals, so a test that checks them must
    // set this first.
    bool pass_globals = false;

    // Release and edition settings for the program. Like bytes, they are read when program() first
    // builds, so set them before the first run.
    test::ProgramFlags flags;
    // Builds on first use, which lets a test fill bytes and flags freely after constructing the
    // Bench. The reference stays good until program_ is reset or the Bench goes away.
    const Program& program() {
        if (!program_) program_ = test::spec_program(bytes, flags);
        return *program_;
    }
    // Stores a word with its low byte first: put32(a, 0x3EA00000) leaves 00 00 A0 3E at a to a +
    // 3.
    void put32(std::uint32_t a, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[a + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Joins the bench's members into the argument the stages take. Stage writes to the block land
    // in this bench's block, which is why tests read b.f() straight after a run. The last three
    // members start empty, so a stage run alone gets zero hand-over values unless the test sets
    // them, as the Unequal test does with final_drive.
    Context context() { return Context{spec, program(), tables, in, block, pass_globals ? &globals : nullptr, {}, {}, {}}; }
    // Runs the named stages in order on one context; gives the context's hand-over values.
    Context run(std::initializer_list<conversion::Stage> stages) {
        Context c = context();
        for (conversion::Stage s : stages) s(c);
        // Brings the stages' Spec changes back to the bench, both for checks and for the next run.
        // The block needs no such step.
        spec = c.spec;
        return c;
    }
    // Gives the word as bits, not as a float: +0 and -0 compare equal as floats, and several tests
    // here turn on which of the two was written.
    std::uint32_t f(std::uint32_t offset) const { return block.f(offset).bits; }
    // Widened to 32 bits so that a byte is compared and printed by the test library as a number
    // rather than as a character.
    std::uint32_t u8(std::uint32_t offset) const { return block.get<std::uint8_t>(offset); }
    std::uint32_t u16(std::uint32_t offset) const { return block.get<std::uint16_t>(offset); }
};

// --- Entry ---

TEST(Convert, StagesRunInTheirFixedOrder) {
    // Pins the count and nine of the positions, the first by name and the others by function. The
    // order is part of the result: added_mass at 6 runs before drive_layout at 12, so on a fresh
    // block it still reads layout byte 564 as 0, which AddedMassSeesLayoutZeroOnAFreshBlock checks
    // through the mass.
    const auto list = conversion::stages();
    ASSERT_EQ(list.size(), 24u);
    EXPECT_EQ(list[0].name, "identity bytes");
    EXPECT_EQ(list[1].run, &conversion::mass);
    EXPECT_EQ(list[3].run, &conversion::ballast);
    EXPECT_EQ(list[6].run, &conversion::added_mass);
    EXPECT_EQ(list[7].run, &conversion::engine_curve);
    EXPECT_EQ(list[12].run, &conversion::drive_layout);
    EXPECT_EQ(list[14].run, &conversion::gearbox);
    EXPECT_EQ(list[15].run, &conversion::tire_dimensions);
    EXPECT_EQ(list[17].run, &conversion::tire_stage);
}

// Wheel layout 1 or car category 6 is enough alone. The checks build on one Spec, so the last one
// has layout 2, which was just shown not to qualify, and category 6 decides by itself.
TEST(Convert, SpecialCarByLayoutOrCategory) {
    Spec s;
    EXPECT_FALSE(special_car(s));
    s.set8(at::wheel_layout, 1);
    EXPECT_TRUE(special_car(s));
    s.set8(at::wheel_layout, 2);
    EXPECT_FALSE(special_car(s));
    s.set8(at::car_category, 6);
    EXPECT_TRUE(special_car(s));
}

// The identity stage copies Spec bytes to their block places and derives a flag at 4307 from the
// first tyre byte. The two benches stand either side of its threshold: 150 gives 1 and 149 gives
// 0.
TEST(Convert, IdentityBytesAndTheDriveLayoutClamp) {
    Bench b;
    b.spec.set8(Spec::tire(0, 0), 150);
    b.spec.set8(35, 2);
    b.spec.set8(at::car_category, 6);
    b.spec.set8(at::wheel_layout, 3);
    b.spec.set8(at::susp_110, 77);
    b.spec.set8(at::drive_layout, 4);
    b.run({conversion::identity});
    EXPECT_EQ(b.u8(4307), 1u);
    EXPECT_EQ(b.u8(51), 2u);
    EXPECT_EQ(b.u8(50), 6u);
    EXPECT_EQ(b.u8(48), 3u);
    EXPECT_EQ(b.u8(4306), 3u);
    EXPECT_EQ(b.u8(4214), 77u);

    Bench c;
    c.spec.set8(Spec::tire(0, 0), 149);
    c.spec.set8(at::drive_layout, 7);
    c.spec.set8(3, 9);
    c.run({conversion::identity});
    EXPECT_EQ(c.u8(4307), 0u);
    EXPECT_EQ(c.u8(4306), 9u);
    // This reads the Spec that run() copied back, so it shows that the replacement is made in the
    // Spec itself. Stages that run after identity therefore see layout 0 instead of 7, which is
    // what the Drive cases with layouts 5 and 255 depend on.
    EXPECT_EQ(c.spec.u8(at::drive_layout), 0u) << "a layout byte of 5 or more converts as 0";
}

// --- Mass ---

struct MassCase {
    const char* note;
    // Signed here and cast to unsigned when stored, since the Spec setter takes raw bits.
    std::int16_t weight;
    std::uint8_t percent;
    std::uint32_t mass;
    std::uint16_t kg;
};

class Mass : public testing::TestWithParam<MassCase> {};

// Checks the mass as a float at 72 and the whole kilograms at 4168. The two can disagree by design
// of the stage: with 1001 kg at 50 percent the float is 500.5 while the integer is cut to 500.
TEST_P(Mass, WeightAndPercent) {
    const MassCase& m = GetParam();
    Bench b;
    b.spec.set16(at::weight, static_cast<std::uint16_t>(m.weight));
    b.spec.set8(at::weight_percent, m.percent);
    b.run({conversion::mass});
    EXPECT_EQ(b.f(72), m.mass);
    EXPECT_EQ(b.u16(4168), m.kg);
}

// A percentage of 0 means unscaled, the same as 100. A weight of 0 makes the float mass 1200, and
// the percentage still applies to that default, so 50 percent gives 600. The integer kilograms do
// not take the default and stay 0 in both of those cases.
INSTANTIATE_TEST_SUITE_P(Cases, Mass,
                         testing::Values(MassCase{"no weight is 1200 kg", 0, 0, 0x44960000, 0},
                                         MassCase{"plain", 1000, 0, 0x447A0000, 1000},
                                         MassCase{"100 percent leaves it", 1000, 100, 0x447A0000, 1000},
                                         MassCase{"50 percent halves", 1000, 50, 0x43FA0000, 500},
                                         MassCase{"kilograms truncate", 1001, 50, 0x43FA4000, 500},
                                         MassCase{"no weight at 50 percent", 0, 50, 0x44160000, 0}),
                         test::NoteName{});

// Place 50 puts the 100 kg at a front share of 0, so the front keeps its 500 kg of a total that is
// now 1100: 500 / 1100 = 0.4545. The later stages must see the raised mass, and both the float at
// 72 and the kilograms at 4168 include the ballast.
TEST(Convert, BallastAtPlace50GoesToTheRearShareOnly) {
    Bench b;
    b.spec.set16(at::weight, 1000);
    b.spec.set8(at::front_weight, 50);
    b.spec.set16(at::wheelbase, 2500);
    b.spec.set8(at::ballast, 100);
    b.spec.set8(at::ballast_place, 50);
    const Context c = b.run({conversion::mass, conversion::body, conversion::ballast, conversion::axles});
    EXPECT_EQ(b.f(72), 0x44898000u); // 1100
    EXPECT_EQ(b.u16(4168), 1100u);
    // w' = 1000 w / 1100 with w = 50 x 0.01 (0x3EFFFFFF).
    EXPECT_EQ(b.f(36), 0x3EE8BA2Du);
    // The same share must reach the block at 36 and the context's hand-over value with equal bits,
    // so code that reads either of them works from one number.
    EXPECT_EQ(c.front_share.bits, 0x3EE8BA2Du);
    // J = m0 d2^2 + b d1^2 = 142.045...; sums truncate, so within two units of the model.
    EXPECT_LE(std::abs(static_cast<std::int64_t>(c.ballast_moment.bits) - 0x430E0B9F), 2);
}

struct BallastCase {
    const char* note;
    std::uint8_t place;
    // Worked for place 100: p = -0.5, so the share is (500 - 50) / 1100 = 9/22. For place 0, p =
    // 0.5 equals the car's own share, so the ballast moves nothing.
    double share;   // w' = (1000 × 0.5 + 100 × p) / 1100 with p = (50 − place) / 100
    // Worked for place 100 from the share 9/22: d1 = 2.5 x 0.909 = 2.273 and d2 = 2.5 x 0.0909 =
    // 0.227, giving 516.5 from the ballast and 51.7 from the car, together 568.2 = 6250/11.
    double moment;  // J = 1000 d2² + 100 d1², d1 = 2.5 (w' − p), d2 = 2.5 (0.5 − w')
};

class BallastPlace : public testing::TestWithParam<BallastCase> {};

// 100 kg on a 1000 kg car with half its weight in front and a 2.5 m wheelbase. The console's
// truncating sums and 0.01 stay within a few units of the exact values worked here.
TEST_P(BallastPlace, MovesTheFrontShareAndAddsItsMoment) {
    const BallastCase& bc = GetParam();
    Bench b;
    b.spec.set16(at::weight, 1000);
    b.spec.set8(at::front_weight, 50);
    b.spec.set16(at::wheelbase, 2500);
    b.spec.set8(at::ballast, 100);
    b.spec.set8(at::ballast_place, bc.place);
    const Context c = b.run({conversion::mass, conversion::body, conversion::ballast, conversion::axles});
    EXPECT_EQ(b.f(72), 0x44898000u); // 1100
    EXPECT_NEAR(std::bit_cast<float>(c.front_share.bits), bc.share, 1e-6);
    EXPECT_NEAR(std::bit_cast<float>(b.f(36)), bc.share, 1e-6);
    // The tolerance is relative with a small absolute part. At place 0 the expected moment is 0,
    // so the relative part vanishes and the 1e-6 is what allows for truncation left over in the
    // two distances.
    EXPECT_NEAR(std::bit_cast<float>(c.ballast_moment.bits), bc.moment, 1e-5 * bc.moment + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, BallastPlace,
                         testing::Values(BallastCase{"place 0", 0, 0.5, 0.0},
                                         BallastCase{"place 25", 25, 21.0 / 44, 3125.0 / 88},
                                         BallastCase{"place 50", 50, 5.0 / 11, 3125.0 / 22},
                                         BallastCase{"place 75", 75, 19.0 / 44, 28125.0 / 88},
                                         BallastCase{"place 100", 100, 9.0 / 22, 6250.0 / 11}),
                         test::NoteName{});

// A ballast place without any ballast must have no effect. The moment is checked as the exact
// pattern of +0, and the share as 50 x 0.01 in console arithmetic, 0x3EFFFFFF, one unit below 0.5.
// An exact 0.5 would mean that the product was formed another way.
TEST(Convert, WithoutBallastTheMomentIsPlusZeroAndTheShareStays) {
    Bench b;
    b.spec.set16(at::weight, 1000);
    b.spec.set8(at::front_weight, 50);
    b.spec.set8(at::ballast_place, 10);
    const Context c = b.run({conversion::mass, conversion::body, conversion::ballast});
    EXPECT_EQ(c.ballast_moment.bits, 0u);
    EXPECT_EQ(c.front_share.bits, 0x3EFFFFFFu);
    EXPECT_EQ(b.f(72), 0x447A0000u);
}

// --- Body ---

TEST(Convert, EqualAxleDistancesGiveMinusZero) {
    // The word at 80 must carry the sign bit although its value is zero. A comparison as floats
    // would accept +0, so the pattern is needed. The word at 0 is then two units below 1.0, the
    // trace of the truncated product.
    Bench b;
    b.spec.set8(at::front_weight, 50);
    b.spec.set16(at::body_front, 1000);
    b.run({conversion::mass, conversion::body, conversion::ballast, conversion::axles});
    EXPECT_EQ(b.f(80), 0x80000000u);
    EXPECT_EQ(b.f(0), 0x3F7FFFFEu); // 1000 x 0.001 less -0
}

struct SpecialCase {
    const char* note;
    std::uint8_t index;
    std::uint32_t row;
};

class SpecialCar : public testing::TestWithParam<SpecialCase> {};

// The special car reads its wheelbase and axle offsets from program rows 120 bytes apart, chosen
// by Spec byte 35. Any index past the three rows falls back to row 0, which the cases check with
// 3, the first value outside, and with 255.
TEST_P(SpecialCar, TakesTheProgramsWheelbaseAndOffsets) {
    Bench b;
    for (std::uint32_t row = 0; row < 3; ++row) {
        // Adding row << 20 moves the float by a quarter each time, so each row has its own
        // wheelbase and the result shows which row was read.
        b.put32(0x62063C + 120 * row, 0x40000000 + (row << 20)); // wheelbase 2.0, 2.25, 2.5
        b.put32(0x6205DC + 120 * row, kOne);
        b.put32(0x620638 + 120 * row, 0x40000000);
    }
    b.spec.set8(at::wheel_layout, 1);
    b.spec.set8(35, GetParam().index);
    b.spec.set8(at::front_weight, 0); // w = +0, rear weight 1.0
    // A wheelbase the stage must ignore: the word at 24 is expected to hold the table's value, not
    // 1.234.
    b.spec.set16(at::wheelbase, 1234);
    b.run({conversion::mass, conversion::body, conversion::ballast, conversion::axles});
    EXPECT_EQ(b.f(24), 0x40000000u + (GetParam().row << 20));
    EXPECT_EQ(b.f(80), 0xBF800000u); // -(1.0 x 1.0 + 2.0 x +0)
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialCar,
                         testing::Values(SpecialCase{"row 0", 0, 0}, SpecialCase{"row 1", 1, 1},
                                         SpecialCase{"row 2", 2, 2}, SpecialCase{"index 3 reads row 0", 3, 0},
                                         SpecialCase{"index 255 reads row 0", 255, 0}),
                         test::NoteName{});

// The offset byte is signed and is taken away twice, once for each side. The front's -100 is
// stored as 156, so reading it unsigned would narrow the track, while the expected result widens
// it from 1500 to 1700 mm.
TEST(Convert, HalfTracksTakeTwiceTheSignedOffset) {
    Bench b;
    b.spec.set16(at::track_front, 1500);
    b.spec.set8(at::track_offset_front, static_cast<std::uint8_t>(-100));
    b.spec.set16(at::track_rear, 800);
    b.spec.set8(at::track_offset_rear, 100);
    b.run({conversion::widths});
    // (1500 + 200) x 0.001 x 0.5 and (800 - 200) x 0.001 x 0.5, products truncated.
    EXPECT_EQ(b.f(40), 0x3F599998u);
    EXPECT_EQ(b.f(44), 0x3E999998u);
}

// --- Added mass ---

TEST(Convert, AddedMassSeesLayoutZeroOnAFreshBlock) {
    // The full conversion adds both program bytes, 1000 + 20 + 30 = 1050, although the car ends
    // with layout 7. Layout 7 takes just the first byte, as the second bench shows, so the result
    // depends on added_mass running before byte 564 is written and on the block starting out
    // clear.
    Bench b;
    b.bytes[0x620CDB] = 20;
    b.bytes[0x620CDC] = 30;
    b.spec.set16(at::weight, 1000);
    b.spec.set8(at::drive_layout, 2);
    b.spec.set8(at::drive_layout + 1, 5); // layout 7 once the drive stage has run
    ParamBlock block = fresh_block();
    convert(b.spec, b.program(), b.tables, b.in, block, nullptr);
    EXPECT_EQ(block.get<std::uint8_t>(564), 7u);
    EXPECT_EQ(block.f(72).bits, 0x44834000u); // 1050

    Bench c;
    c.bytes = b.bytes;
    c.spec.set16(at::weight, 1000);
    // Setting the layout byte by hand before the stage gives the other branch: 1000 + 20 = 1020. A
    // block reused from an earlier conversion would take this path, which is why the whole-car
    // helpers start from a fresh block.
    c.block.set(564, std::uint8_t{7});
    c.run({conversion::mass, conversion::added_mass});
    EXPECT_EQ(c.f(72), 0x447F0000u); // 1020
}

// --- Engine ---

// The torque y of one point for a torque word, on a two-point curve with unit factors.
std::uint32_t torque_y(std::uint16_t word) {
    // The second point has a nonzero torque so that the rule for a zero last point, tested further
    // down, does not come into play and change the curve.
    Bench b;
    b.spec.set8(at::curve_points, 2);
    b.spec.set8(at::curve_rpm, 10);
    b.spec.set8(at::curve_rpm + 1, 20);
    b.spec.set16(at::curve_torque, word);
    b.spec.set16(at::curve_torque + 2, 100);
    b.run({conversion::engine_curve});
    EXPECT_EQ(b.f(320), 0x42D17082u); // 1000 rpm x pi/30
    return b.f(416);
}

// 0xFFFF is the one word read as negative, as -1. A plain signed read would fail at 0x8000,
// expected as +32768, and a plain unsigned read would fail at 0xFFFF. The 0x8000 case adds 15 to
// the exponent field because 32768 is 2^15 times the first word.
TEST(Convert, TorqueWordReadsAsSignedOnlyForMinusOne) {
    const std::uint32_t one = torque_y(1);
    EXPECT_EQ(one, 0x3DC8B435u); // 1 x 9.8 x (1.0 x 0.01)
    EXPECT_EQ(torque_y(0xFFFF), one | 0x80000000u);
    EXPECT_EQ(torque_y(0x8000), one + (15u << 23)); // 2^15: the same mantissa
    EXPECT_EQ(torque_y(0xFFFE), 0x45C8B2A4u);        // 65534, positive
}

// The y address does not depend on the count: with 3 points it is still 0x1A0 past the block, 96
// bytes after x, because each curve keeps room for 24 points. A packed layout would put y at
// 0x14C.
TEST(Convert, TorqueDescriptorHoldsCountAndAddresses) {
    Bench b;
    b.block = fresh_block(0x01000000);
    b.spec.set8(at::curve_points, 3);
    b.run({conversion::engine_curve});
    const Descriptor d = b.block.descriptor(308);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.zero, 0);
    EXPECT_EQ(d.x_address, 0x01000140u);
    EXPECT_EQ(d.y_address, 0x010001A0u);
}

// The limit is the larger of the last rpm point and the power speed plus 200. Here 70 x 100 = 7000
// beats 10 x 100 + 200 = 1200. In the second bench the point counts as 0 and 60 x 100 + 200 = 6200
// wins.
TEST(Convert, RevLimitZeroTakesTheLastRpmPointOrTheCount) {
    Bench b;
    b.spec.set8(at::curve_points, 3);
    b.spec.set8(at::curve_rpm + 2, 70);
    b.spec.set8(at::power_rev, 10); // 1200, below 7000
    b.spec.set8(at::idle, 80);
    b.run({conversion::engine_curve});
    EXPECT_EQ(b.u16(512), 7000u);
    EXPECT_EQ(b.u16(514), 800u);

    // No points: the count byte itself (0) is the rpm point, so the power speed wins.
    Bench c;
    c.spec.set8(at::power_rev, 60);
    c.run({conversion::engine_curve});
    EXPECT_EQ(c.u16(512), 6200u);
}

// The stage fills the zero in the Spec itself before converting it, so both places are checked:
// the Spec word becomes 100 and the last y equals the one before it. Code that reads the torque
// words after this stage sees the filled value.
TEST(Convert, AZeroLastTorquePointTakesThePointBefore) {
    Bench b;
    b.spec.set8(at::curve_points, 2);
    b.spec.set8(at::curve_rpm, 10);
    b.spec.set8(at::curve_rpm + 1, 20);
    b.spec.set16(at::curve_torque, 100);
    b.run({conversion::engine_curve});
    EXPECT_EQ(b.spec.u16(at::curve_torque + 2), 100u);
    EXPECT_EQ(b.f(420), b.f(416));
}

TEST(Convert, FrictionWithoutPointsDividesByTheYAddressWord) {
    // Kept as the console does it: the float at 316 is the descriptor's y address.
    Bench b;
    // With no points and the program byte at 0, the divisor is an address read as a float.
    // 0x010001A0 is about 2.4e-38, so the quotient passes the largest number this arithmetic holds
    // and comes out as 0x7FFFFFFF, not as an infinity.
    b.spec.set16(at::friction, 100);
    b.run({conversion::engine_curve, conversion::friction});
    EXPECT_EQ(b.f(316), 0x010001A0u);
    EXPECT_EQ(b.f(516), 0x7FFFFFFFu);

    Bench c;
    // A nonzero program byte here takes the path without that division. The curve is just as empty
    // as above, yet the friction is the ordinary product, 88.2.
    c.bytes[0x620E14] = 1;
    c.spec.set16(at::friction, 100);
    c.run({conversion::engine_curve, conversion::friction});
    // 100 x 0.1 x 9.8 x 0.9
    EXPECT_EQ(c.f(516), 0x42B06663u);
}

// Offsets 275 to 283 in order: the boost, then a stage one and stage two pair each for shape,
// knee, peak and rate. So {12, 1, 2, 30, 40, 8, 9, 10, 11} gives a boost of 1.2 and, for stage
// one, shape 1, a knee at 3000 rpm, peak 0.8 and rate 1.0.
void set_turbo(Spec& s, std::array<std::uint8_t, 9> bytes) {
    for (std::uint32_t i = 0; i < 9; ++i) s.set8(275 + i, bytes[i]);
}

// Four points at 1000, 3000, 5000 and 7000 rpm with torque words 150, 170, 190 and 210. All are
// nonzero, so no point is replaced and the curve can be compared point by point.
void engine_spec(Spec& s) {
    s.set8(at::curve_points, 4);
    const std::uint8_t rpm[] = {10, 30, 50, 70};
    for (std::uint32_t i = 0; i < 4; ++i) {
        s.set8(at::curve_rpm + i, rpm[i]);
        s.set16(at::curve_torque + 2 * i, 150 + 20 * i);
    }
}

struct NoTurboCase {
    const char* note;
    std::uint32_t zero_byte;
};

class NoTurbo : public testing::TestWithParam<NoTurboCase> {};

// Any one zero among four bytes turns the whole turbo off. The fields must then be written as
// zero, not just skipped, and the torque curve must equal the one made by engine_curve alone on a
// second bench.
TEST_P(NoTurbo, ClearsEveryTurboFieldAndKeepsTheCurve) {
    Bench plain;
    engine_spec(plain.spec);
    plain.run({conversion::engine_curve});

    Bench b;
    engine_spec(b.spec);
    set_turbo(b.spec, {12, 1, 2, 30, 40, 8, 9, 10, 11});
    b.spec.set8(GetParam().zero_byte, 0);
    // Fills the range with a nonzero pattern first. On a fresh block, fields that were never
    // written would read as zero and pass without being cleared.
    for (std::uint32_t o = 520; o < 564; ++o) b.block.set(o, std::uint8_t{0xA5});
    // Byte 527 is the power cap's switch, which power_cap writes and power_capped tests. That
    // stage is not run here, so the byte goes back to its off value.
    b.block.set(527, std::uint8_t{0}); // not a turbo field
    b.run({conversion::engine_curve, conversion::turbo, conversion::boost_cap});
    for (std::uint32_t o : {520u, 522u}) EXPECT_EQ(b.u16(o), 0u) << o;
    for (std::uint32_t o : {524u, 525u}) EXPECT_EQ(b.u8(o), 0u) << o;
    for (std::uint32_t o : {536u, 540u, 544u, 548u, 552u, 556u, 560u}) EXPECT_EQ(b.f(o), 0u) << o;
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(b.f(416 + 4 * i), plain.f(416 + 4 * i)) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoTurbo,
                         testing::Values(NoTurboCase{"no boost", 275}, NoTurboCase{"no stage one knee", 278},
                                         NoTurboCase{"no stage one peak", 280}, NoTurboCase{"no stage one rate", 282}),
                         test::NoteName{});

// Zeroing the knee, peak or rate of stage two clears all of stage two's fields, while stage one
// keeps its converted values. This differs from NoTurbo, where a zero in the matching stage one
// byte clears both stages.
TEST(Convert, StageTwoNeedsAllThreeBytesWhileStageOneStands) {
    for (std::uint32_t zero : {279u, 281u, 283u}) {
        Bench b;
        set_turbo(b.spec, {12, 1, 2, 30, 40, 8, 9, 10, 11});
        b.spec.set8(zero, 0);
        b.run({conversion::turbo});
        EXPECT_EQ(b.f(560), 0x3F999998u) << zero; // 12 x 0.1
        EXPECT_EQ(b.u16(520), 3000u) << zero;
        EXPECT_EQ(b.u8(524), 1u) << zero;
        EXPECT_EQ(b.f(536), 0x3F4CCCCBu) << zero; // 8 x 0.1
        EXPECT_EQ(b.f(544), 0x3F7FFFFEu) << zero; // 10 x 0.1
        EXPECT_EQ(b.u16(522), 0u) << zero;
        EXPECT_EQ(b.u8(525), 0u) << zero;
        for (std::uint32_t o : {540u, 548u, 556u}) EXPECT_EQ(b.f(o), 0u) << zero << " at " << o;
    }
}

TEST(Convert, BoostRawRisesToThePeakAtTheKneeAndFallsToNothingAtThreeKnees) {
    ParamBlock block = fresh_block();
    block.set(520, std::int16_t{2000});
    block.set_f(536, F{0x3F000000u}); // peak 0.5
    // coefficient 0.5 / 2000^2 = 2^-23, exact
    block.set_f(552, F{0x34000000u});
    // The three shapes agree at the knee and from three knees on. With this coefficient the
    // falling formula alone would give 1.5 - 2^-23 x 4000^2 / 4, about 1.02, at 6000, so the exact
    // 1.0 expected there comes from a cut-off at or before that speed.
    for (std::uint8_t shape : {0, 1, 2}) {
        block.set(524, shape);
        EXPECT_EQ(conversion::boost_raw(block, 2000).bits, 0x3FC00000u) << int(shape); // 1.5
        EXPECT_EQ(conversion::boost_raw(block, 6000).bits, kOne) << int(shape);
        EXPECT_EQ(conversion::boost_raw(block, 9000).bits, kOne) << int(shape);
    }
    // Below the knee the shape decides. Shape 2 is a straight line to the peak, 1.25 at half the
    // knee; shape 1 is a square, about 1.12 there; and shape 3 adds nothing. The last check keeps
    // shape 3 and goes above the knee, where the fall applies all the same.
    block.set(524, std::uint8_t{2});
    EXPECT_EQ(conversion::boost_raw(block, 1000).bits, 0x3FA00000u); // 1 + 0.5 x 1000 / 2000
    block.set(524, std::uint8_t{1});
    EXPECT_EQ(conversion::boost_raw(block, 1000).bits, 0x3F8F4240u); // 1 + 2^-23 x 10^6, exact
    block.set(524, std::uint8_t{3});
    EXPECT_EQ(conversion::boost_raw(block, 1000).bits, kOne);
    // Above the knee: 1 + 0.5 - 2^-23 x 2000^2 / 4 = 1 + 0x30BDC0 x 2^-23, exact
    EXPECT_EQ(conversion::boost_raw(block, 4000).bits, 0x3FB0BDC0u);
}

// The program byte alone does not turn the cap on: the switch, the cap and the bend at 527, 528
// and 532 all stay zero. The car's global byte does, and then a program byte of 0 gives a cap with
// no bend.
TEST(Convert, PowerCapOffLeavesItsThreeFieldsZero) {
    Bench b;
    b.bytes[0x620CE0] = 40;
    b.run({conversion::power_cap});
    EXPECT_EQ(b.u8(527), 0u);
    EXPECT_EQ(b.f(528), 0u);
    EXPECT_EQ(b.f(532), 0u);

    Bench c;
    c.bytes[0x620CE0] = 0;
    c.in.car_globals[3] = 20;
    c.run({conversion::power_cap});
    EXPECT_EQ(c.u8(527), 1u);
    EXPECT_EQ(c.f(532), 0u);
    EXPECT_NE(c.f(528), 0u);
}

// --- Drive ---

struct DriveCase {
    const char* note;
    // The first three are Spec inputs. The next two are the block's results: the converted layout
    // at 564 and the driven axle at 567, with 0 for the front and 1 for the rear.
    std::uint8_t layout, kind, split;
    std::uint8_t d_layout, driven;
    std::uint32_t awd_k, capacity;
};

class Drive : public testing::TestWithParam<DriveCase> {};

// identity must run first, because it turns layouts of 5 and more into 0 in the Spec and
// drive_layout then sees the replaced byte. That is why layout 5 with kind 2 gives a plain
// rear-drive row with no split and no capacity.
TEST_P(Drive, LayoutAndKindGiveTheirRow) {
    const DriveCase& d = GetParam();
    Bench b;
    b.spec.set8(at::drive_layout, d.layout);
    b.spec.set8(at::drive_layout + 1, d.kind);
    b.spec.set8(at::torque_split, d.split);
    b.run({conversion::identity, conversion::drive_layout});
    EXPECT_EQ(b.u8(564), d.d_layout);
    EXPECT_EQ(b.u8(567), d.driven);
    EXPECT_EQ(b.f(568), d.awd_k);
    EXPECT_EQ(b.f(572), d.capacity);
}

// 40 x 0.01 = 0x3ECCCCCC; capacities 80 x 9.8 = 0x4443FFFE and 150 x 9.8 = 0x44B7BFFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, Drive,
    testing::Values(DriveCase{"rear", 0, 0, 40, 0, 1, 0, 0}, DriveCase{"front", 1, 0, 40, 1, 0, 0, 0},
                    DriveCase{"layout 3 is rear", 3, 0, 40, 0, 1, 0, 0}, DriveCase{"layout 4 is rear", 4, 0, 40, 0, 1, 0, 0},
                    DriveCase{"layout 5 converts as 0", 5, 2, 40, 0, 1, 0, 0},
                    DriveCase{"layout 255 converts as 0", 255, 2, 40, 0, 1, 0, 0},
                    DriveCase{"awd kind 0", 2, 0, 40, 2, 0, 0x3ECCCCCC, 0},
                    DriveCase{"awd kind 1", 2, 1, 40, 3, 1, 0x3ECCCCCC, 0},
                    DriveCase{"awd kind 2", 2, 2, 40, 4, 1, 0x3ECCCCCC, 0x4443FFFE},
                    DriveCase{"awd kind 2 split 50 is one", 2, 2, 50, 4, 1, kOne, 0x4443FFFE},
                    DriveCase{"awd kind 4 zero split", 2, 4, 0, 6, 1, 0, 0x44B7BFFF},
                    DriveCase{"awd kind 5", 2, 5, 40, 7, 1, 0x3ECCCCCC, 0},
                    DriveCase{"awd kind 6", 2, 6, 40, 9, 0, 0x3ECCCCCC, 0},
                    DriveCase{"awd kind 7", 2, 7, 40, 8, 1, 0x3ECCCCCC, 0},
                    DriveCase{"awd kind 8", 2, 8, 40, 10, 1, 0x3ECCCCCC, 0},
                    DriveCase{"awd kind 9", 2, 9, 40, 3, 1, 0x3ECCCCCC, 0}),
    test::NoteName{});

// Kind 3 is the layout with results outside the block. The loop runs it with and without the
// globals pointer: the block must come out the same both times, and without the pointer the
// globals must be left alone.
TEST(Convert, AwdKindThreeWritesTheGlobalsOnlyWhenPassed) {
    for (bool pass : {false, true}) {
        Bench b;
        b.bytes[0x620308] = 50;
        b.bytes[0x620309] = 20;
        b.bytes[0x620310] = 25;
        b.bytes[0x620318] = 75;
        b.pass_globals = pass;
        // A pattern the stage does not produce, so an untouched term reads as 7. With the pointer
        // passed, the terms become 25 / 100 = 0.25 and 75 / 100 = 0.75.
        b.globals.awd_terms = {F{7u}, F{7u}};
        b.spec.set8(at::drive_layout, 2);
        b.spec.set8(at::drive_layout + 1, 3);
        b.spec.set8(at::torque_split, 50);
        b.spec.set8(299, 9); // not read by kind 3
        b.run({conversion::drive_layout});
        EXPECT_EQ(b.u8(564), 5u);
        EXPECT_EQ(b.f(572), 0x44F4FFFEu); // 200 x 9.8
        EXPECT_EQ(b.globals.awd_switch, pass ? 1u : 0u);
        EXPECT_EQ(b.globals.awd_terms[0].bits, pass ? 0x3E800000u : 7u);
        EXPECT_EQ(b.globals.awd_terms[1].bits, pass ? 0x3F400000u : 7u);
        EXPECT_NE(b.f(568), 0u);
    }
}

// --- Differentials ---

struct DiffCase {
    const char* note;
    std::uint8_t layout, kind, front, rear;
    std::uint8_t want_front, want_rear;
};

class Differential : public testing::TestWithParam<DiffCase> {};

// The Spec's type byte is looked up among the eight program codes: here 10 becomes type 2, 13
// becomes 3 and 15 becomes 5. A byte not in the list, such as 99, passes through as it is. The
// layout is applied after that and zeroes the type of an axle without drive, so drive_layout must
// have run.
TEST_P(Differential, CodesAndLayoutAdjustment) {
    const DiffCase& d = GetParam();
    Bench b;
    const std::uint8_t codes[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    for (std::uint32_t j = 0; j < 8; ++j) b.bytes[0x620300 + j] = codes[j];
    b.spec.set8(at::drive_layout, d.layout);
    b.spec.set8(at::drive_layout + 1, d.kind);
    b.spec.set8(at::diff_type_front, d.front);
    b.spec.set8(at::diff_type_rear, d.rear);
    b.run({conversion::identity, conversion::drive_layout, conversion::differentials});
    EXPECT_EQ(b.u8(580), d.want_front);
    EXPECT_EQ(b.u8(581), d.want_rear);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Differential,
    testing::Values(DiffCase{"rear drive zeroes the front", 0, 0, 13, 10, 0, 2},
                    DiffCase{"front drive zeroes the rear", 1, 0, 10, 15, 2, 0},
                    DiffCase{"awd keeps both", 2, 1, 13, 15, 3, 5},
                    DiffCase{"a code outside the program codes stays raw", 2, 1, 99, 9, 99, 9},
                    DiffCase{"awd kind 5 is layout 7", 2, 5, 13, 15, 0, 5}),
    test::NoteName{});

// The wheel layout row says how many wheels each axle has and which type byte belongs to it. The
// one-wheel axle is changed from type 6 to 1 and the two-wheel axle keeps its 6.
TEST(Convert, SingleWheelAxleGetsTypeOneUnlessZero) {
    Bench b;
    // Rows are 84 bytes long and this is row 2, matching the wheel layout set below. Byte 2 holds
    // the number of axles, bytes from 8 the wheels on each, and bytes from 16 the index added to
    // 580.
    const std::uint32_t row = 0x620478 + 84 * 2;
    b.bytes[row + 2] = 2;
    b.bytes[row + 8] = 1; // front axle: one wheel
    b.bytes[row + 9] = 2;
    b.bytes[row + 16] = 0;
    b.bytes[row + 17] = 1;
    b.spec.set8(at::wheel_layout, 2);
    b.spec.set8(at::drive_layout, 2);
    b.spec.set8(at::drive_layout + 1, 1);
    b.spec.set8(at::diff_type_front, 6);
    b.spec.set8(at::diff_type_rear, 6);
    b.run({conversion::identity, conversion::drive_layout, conversion::differentials});
    EXPECT_EQ(b.u8(580), 1u);
    EXPECT_EQ(b.u8(581), 6u);

    // The copy also carries the built program and the block written by the first run. The block is
    // replaced so that the zero expected at 580 comes from this run.
    Bench c = b;
    c.program_.reset();
    c.block = fresh_block();
    // Rear drive sets the front type to 0 first, and the one-wheel rule must then leave it at 0
    // instead of raising it to 1.
    c.spec.set8(at::drive_layout, 0); // front axle type set to 0
    c.run({conversion::identity, conversion::drive_layout, conversion::differentials});
    EXPECT_EQ(c.u8(580), 0u);
}

// The index byte comes from the program, so the largest value is tried: 580 + 255 = 835, still
// within the block. Type 9 is planted there and must become 1, which shows that the index was used
// in full and not cut down.
TEST(Convert, DifferentialIndexFromTheProgramStaysInsideTheBlock) {
    Bench b;
    const std::uint32_t row = 0x620478;
    b.bytes[row + 2] = 1;
    b.bytes[row + 8] = 1;
    b.bytes[row + 16] = 255;
    b.block.set(580 + 255, std::uint8_t{9});
    b.run({conversion::differentials});
    EXPECT_EQ(b.u8(835), 1u);
}

struct DiffSettingCase {
    const char* note;
    std::uint8_t type;
    std::uint32_t initial, accel, decel;
};

class DiffSettings : public testing::TestWithParam<DiffSettingCase> {};

// The front type chooses the form of three words at 584, 592 and 600. They are filled with a
// marker so that a type that writes zeros, such as 2, can be told from one that writes nothing,
// such as 8. All-wheel drive keeps the front type from being zeroed, and with no program codes set
// the raw type passes through.
TEST_P(DiffSettings, ByType) {
    Bench b;
    b.spec.set8(at::drive_layout, 2);
    b.spec.set8(at::drive_layout + 1, 1);
    b.spec.set8(at::diff_type_front, GetParam().type);
    b.spec.set8(at::diff_type_rear, 0);
    b.spec.set8(at::diff_settings, 10);
    b.spec.set8(at::diff_settings + 2, 20);
    b.spec.set8(at::diff_settings + 4, 0);
    for (std::uint32_t o : {584u, 592u, 600u}) b.block.set_f(o, F{0x12345678u});
    b.run({conversion::identity, conversion::drive_layout, conversion::differentials});
    EXPECT_EQ(b.f(584), GetParam().initial);
    EXPECT_EQ(b.f(592), GetParam().accel);
    EXPECT_EQ(b.f(600), GetParam().decel);
}

// 10 x 9.8 = 0x42C3FFFE, 20 x 0.01 = 0x3E4CCCCC, 20 x 0.1 x 9.8 = 0x419CCCCA, 10 x 0.01 = 0x3DCCCCCC.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffSettings,
    testing::Values(DiffSettingCase{"open", 2, 0, 0, 0}, DiffSettingCase{"type 3", 3, 0x42C3FFFE, 0x3E4CCCCC, 0},
                    DiffSettingCase{"type 5", 5, 0x42C80000, 0x419CCCCA, 0},
                    DiffSettingCase{"type 7", 7, 0x3DCCCCCC, 0x3E4CCCCC, 0},
                    DiffSettingCase{"type 8 leaves them", 8, 0x12345678, 0x12345678, 0x12345678}),
    test::NoteName{});

// --- Gearbox ---

struct GearCase {
    const char* note;
    std::uint8_t count, box;
    // The first four of the thirteen gear words; the test fills the others with 1000, which is
    // high enough not to end the list.
    std::array<std::int16_t, 4> words; // reverse, first, second, third
    std::uint8_t gears, kind;
};

class Gearbox : public testing::TestWithParam<GearCase> {};

// Checks the gear count at 566, the kind at 582 and the ten ratios from 628. Reverse sits in slot
// 0 and is negative in all cases, even with no gears. Slots 1 to 9 must be nonzero exactly up to
// the count, so an ended or shortened list also has to leave its later slots zero.
TEST_P(Gearbox, CountsAndKinds) {
    const GearCase& g = GetParam();
    Bench b;
    b.spec.set8(at::gear_count, g.count);
    b.spec.set8(at::gearbox_kind, g.box);
    for (std::uint32_t j = 0; j < 13; ++j) b.spec.set16(at::gear_settings + 2 * j, 1000);
    for (std::uint32_t j = 0; j < 4; ++j) b.spec.set16(at::gear_settings + 2 * j, static_cast<std::uint16_t>(g.words[j]));
    b.run({conversion::gearbox});
    EXPECT_EQ(b.u8(566), g.gears);
    EXPECT_EQ(b.u8(582), g.kind);
    EXPECT_EQ(b.f(628) & 0x80000000u, 0x80000000u) << "reverse is negative";
    for (std::uint32_t j = 1; j < 10; ++j)
        EXPECT_EQ(b.f(628 + 4 * j) != 0, j <= g.gears) << "gear " << j;
}

// A forward word below 100 ends the list before it: 99 in third leaves 2 gears and -5 in second
// leaves 1. First and reverse are treated differently and take defaults, so zeros there still give
// 3 gears. Counts stop at 9 because ten slots hold reverse and nine gears.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gearbox,
    testing::Values(GearCase{"five", 5, 0, {3500, 3000, 2000, 1500}, 5, 0},
                    GearCase{"a word below 100 ends the list", 5, 0, {3500, 3000, 2000, 99}, 2, 0},
                    GearCase{"a negative word ends it too", 5, 0, {3500, 3000, -5, 1500}, 1, 0},
                    GearCase{"low first and reverse take defaults", 3, 0, {0, 0, 2000, 1500}, 3, 0},
                    GearCase{"count 10 converts as 9", 10, 0, {3500, 3000, 2000, 1500}, 9, 0},
                    GearCase{"count 255 converts as 9", 255, 0, {3500, 3000, 2000, 1500}, 9, 0},
                    GearCase{"kind 3 forces one gear", 6, 3, {3500, 3000, 2000, 1500}, 1, 3},
                    GearCase{"kind 3 keeps a single gear", 1, 3, {3500, 3000, 2000, 1500}, 1, 3},
                    GearCase{"kind 5 becomes 2", 4, 5, {3500, 3000, 2000, 1500}, 4, 2},
                    GearCase{"kind 6 becomes 0", 4, 6, {3500, 3000, 2000, 1500}, 4, 0},
                    GearCase{"one gear of kind 1 is kind 0", 1, 1, {3500, 3000, 2000, 1500}, 1, 0},
                    GearCase{"no gears", 0, 0, {3500, 3000, 2000, 1500}, 0, 0}),
    test::NoteName{});

// The thirteenth word, at offset 24, is the final drive. 499 is too low and becomes 4000. The
// second bench writes out 3500 for reverse, 4000 for first and 4000 for the final drive, and equal
// ratios show that these are the defaults the first bench took.
TEST(Convert, FinalDriveAndReverseTakeTheirDefaults) {
    Bench b;
    b.spec.set8(at::gear_count, 1);
    b.spec.set16(at::gear_settings + 24, 499);
    const Context c = b.run({conversion::gearbox});
    EXPECT_EQ(c.final_drive.bits, 0x407FFFFEu); // 4000 x 0.001 (the console product)
    Bench d;
    d.spec.set8(at::gear_count, 1);
    d.spec.set16(at::gear_settings, 3500);
    d.spec.set16(at::gear_settings + 2, 4000);
    d.spec.set16(at::gear_settings + 24, 4000);
    d.run({conversion::gearbox});
    EXPECT_EQ(b.f(628), d.f(628));
    EXPECT_EQ(b.f(632), d.f(632));
}

struct SecondFinalCase {
    const char* note;
    std::uint8_t mode, count;
    std::int16_t second;
    // Bit 0 is reverse. For mode 3 with six gears the mask 0b11001 means reverse, third and
    // fourth; with two gears those forward ones do not exist, so just bit 0 is left.
    std::uint16_t changed; // bit j: ratio j differs from the run without a second final drive
};

class SecondFinal : public testing::TestWithParam<SecondFinalCase> {};

// Converts the same gears twice, with mode 0 and with the case's mode, and compares slot by slot.
// The first final drive is 3700 and the second 4300, so a gear that switches to the second one is
// sure to change. Reverse must stay negative even when it is rescaled.
TEST_P(SecondFinal, TouchesItsGears) {
    const SecondFinalCase& t = GetParam();
    auto run = [&](std::uint8_t mode) {
        Bench b;
        b.spec.set8(at::gear_count, t.count);
        for (std::uint32_t j = 0; j < 13; ++j) b.spec.set16(at::gear_settings + 2 * j, 1000 + 300 * j);
        b.spec.set16(at::gear_settings + 24, 3700);
        b.spec.set16(at::second_final, static_cast<std::uint16_t>(t.second));
        b.spec.set8(at::second_final_mode, mode);
        b.run({conversion::gearbox});
        return b;
    };
    const Bench plain = run(0), with = run(t.mode);
    for (std::uint32_t j = 0; j < 10; ++j)
        EXPECT_EQ(with.f(628 + 4 * j) != plain.f(628 + 4 * j), ((t.changed >> j) & 1) != 0) << "ratio " << j;
    EXPECT_EQ(with.f(628) & 0x80000000u, 0x80000000u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondFinal,
    testing::Values(SecondFinalCase{"mode 3 on two speeds touches reverse only", 3, 2, 4300, 0b1},
                    SecondFinalCase{"mode 3 touches reverse third and fourth", 3, 6, 4300, 0b11001},
                    SecondFinalCase{"mode 2 touches reverse and fifth on", 2, 7, 4300, 0b11100001},
                    SecondFinalCase{"mode 1 touches every gear", 1, 6, 4300, 0b1111111},
                    SecondFinalCase{"a word of 499 does nothing", 1, 6, 499, 0},
                    SecondFinalCase{"mode 4 does nothing", 4, 6, 4300, 0}),
    test::NoteName{});

// --- Lookups ---

// A curve in the torque curve's slots of a fresh block: descriptor 308, x at 320, y at 416.
ParamBlock curve_block(std::initializer_list<std::uint32_t> xs, std::initializer_list<std::uint32_t> ys,
                       std::uint32_t address = param::kAddress) {
    // Slots are filled from the two lists, and the count in the descriptor is the number of x
    // values. The address is set before set_curve, since the descriptor stores addresses made from
    // it.
    ParamBlock b = fresh_block(address);
    std::uint32_t i = 0;
    for (std::uint32_t x : xs) b.set_f(320 + 4 * i++, F{x});
    i = 0;
    for (std::uint32_t y : ys) b.set_f(416 + 4 * i++, F{y});
    b.set_curve(param::e_torque, static_cast<std::int16_t>(xs.size()));
    return b;
}

// The float pattern of a small whole number, which is exact, so the expected values of points on
// the line y = 2x can be written the same way as the points.
constexpr std::uint32_t v(int n) { return n == 0 ? 0u : std::bit_cast<std::uint32_t>(static_cast<float>(n)); }

// Twelve points x = 0, 10, ..., 110, y = 2x, with y[0] and y[5] off the line to show that
// they come back unchanged.
ParamBlock twelve(std::uint32_t y0, std::uint32_t y5) {
    // The last y is off the line too: the line would give 220 at x = 110, and the stored value is
    // just above 224. A lookup at or past the end must return that stored word, not a value
    // computed from the line.
    return curve_block({v(0), v(10), v(20), v(30), v(40), v(50), v(60), v(70), v(80), v(90), v(100), v(110)},
                       {y0, v(20), v(40), v(60), v(80), y5, v(120), v(140), v(160), v(180), v(200), 0x43600001});
}

struct LookupCase {
    const char* note;
    std::uint32_t x;
    std::uint32_t bisect, scan;
};

class Lookup : public testing::TestWithParam<LookupCase> {};

// The two lookups agree except where x meets a stored point exactly. At 50 the bisection hands
// back the stored -0, while the scan goes through the interpolation and gives +0. At 70 both
// interpolate. Results are compared as bits, since as floats the two zeros would look equal.
TEST_P(Lookup, BothLookups) {
    const ParamBlock b = twelve(0x3F800001, 0x80000000);
    EXPECT_EQ(conversion::lookup_bisect(b, 308, F{GetParam().x}).bits, GetParam().bisect);
    EXPECT_EQ(conversion::lookup_scan(b, 308, F{GetParam().x}).bits, GetParam().scan);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    testing::Values(LookupCase{"below the first", 0xC1200000, 0x3F800001, 0x3F800001},
                    LookupCase{"at the first", 0, 0x3F800001, 0x3F800001},
                    LookupCase{"minus zero is the first", 0x80000000, 0x3F800001, 0x3F800001},
                    LookupCase{"a denormal is the first", 0x00000001, 0x3F800001, 0x3F800001},
                    LookupCase{"a negative denormal is the first", 0x80000001, 0x3F800001, 0x3F800001},
                    LookupCase{"at the last", v(110), 0x43600001, 0x43600001},
                    LookupCase{"beyond the last", 0x7FFFFFFF, 0x43600001, 0x43600001},
                    LookupCase{"between points", v(75), v(150), v(150)},
                    LookupCase{"a hit while bisecting is returned unchanged", v(50), 0x80000000, 0},
                    LookupCase{"a hit after bisecting is interpolated", v(70), v(140), v(140)}),
    test::NoteName{});

TEST(Lookups, ADenormalComparesAsZeroInsideTheCurve) {
    // The curve runs from -10 to 10, so zero lies inside it and a denormal cannot be settled by
    // the end checks. All three patterns must count as zero and give the middle value, 10.
    const ParamBlock b = curve_block({0xC1200000, v(10)}, {0, v(20)});
    for (std::uint32_t x : {0x00000001u, 0x80000001u, 0x80000000u}) {
        EXPECT_EQ(conversion::lookup_bisect(b, 308, F{x}).bits, v(10)) << std::hex << x;
        EXPECT_EQ(conversion::lookup_scan(b, 308, F{x}).bits, v(10)) << std::hex << x;
    }
}

TEST(Lookups, TheyDifferOnlyInTheProductsOperandOrder) {
    // At x = 1 on (0, 0) to (2, 0.01): the bisection forms 0.01 x 1.0 (0x3C23D70A), the scan
    // 1.0 x 0.01 (0x3C23D709), each then halved.
    const ParamBlock b = curve_block({0, v(2)}, {0, 0x3C23D70A});
    // The console product depends on which operand comes first, so swapping the two factors in
    // either lookup moves its result by one unit. Tidying them into one shared formula would break
    // one of these two lines.
    EXPECT_EQ(conversion::lookup_bisect(b, 308, F{kOne}).bits, 0x3BA3D70Au);
    EXPECT_EQ(conversion::lookup_scan(b, 308, F{kOne}).bits, 0x3BA3D709u);
}

TEST(Lookups, UnreadableCurvesGivePlusZero) {
    // Each case below spoils the descriptor in one way: no points, a negative count, x values
    // running off the end, y values starting before the block, and a count too large for any
    // block. The result must be +0 each time, with nothing read outside the block.
    ParamBlock b = twelve(0x3F800001, v(100));
    b.set(308, std::int16_t{0});
    EXPECT_EQ(conversion::lookup_bisect(b, 308, F{v(5)}).bits, 0u);
    b.set(308, std::int16_t{-3});
    EXPECT_EQ(conversion::lookup_scan(b, 308, F{v(5)}).bits, 0u);
    b.set_descriptor(308, Descriptor{12, 0, param::kAddress + 4350, param::kAddress + 416});
    EXPECT_EQ(conversion::lookup_bisect(b, 308, F{v(5)}).bits, 0u);
    b.set_descriptor(308, Descriptor{12, 0, param::kAddress + 320, param::kAddress - 4});
    EXPECT_EQ(conversion::lookup_scan(b, 308, F{v(5)}).bits, 0u);
    b.set_descriptor(308, Descriptor{32767, 0, param::kAddress, param::kAddress});
    EXPECT_EQ(conversion::lookup_scan(b, 308, F{v(5)}).bits, 0u);
    // The block ends at 4352, as the last point at 4348 shows, so a 12-byte descriptor at 4344
    // does not fit. The next check uses an offset that wraps round to 4 when 12 is added in 32
    // bits; a bounds test that adds first would let it through.
    EXPECT_EQ(conversion::lookup_bisect(b, 4344, F{v(5)}).bits, 0u) << "descriptor past the block";
    EXPECT_EQ(conversion::lookup_bisect(b, 0xFFFFFFF8u, F{v(5)}).bits, 0u);
    // The last point of the block is readable.
    b.set_f(4348, F{v(7)});
    b.set_descriptor(308, Descriptor{1, 0, param::kAddress + 4348, param::kAddress + 4348});
    EXPECT_EQ(conversion::lookup_scan(b, 308, F{v(5)}).bits, v(7));
}

// The moved block's descriptor holds addresses above 0x02000000. The lookup has to subtract the
// block's own address from them; subtracting the default one would land outside the block and give
// 0 instead of 10.
TEST(Lookups, FollowTheBlocksAddress) {
    const ParamBlock b = twelve(0x3F800001, v(100));
    ParamBlock moved = curve_block({v(0), v(10)}, {v(0), v(20)}, 0x02000000);
    EXPECT_EQ(conversion::lookup_scan(moved, 308, F{v(5)}).bits, v(10));
    EXPECT_EQ(conversion::lookup_bisect(b, 308, F{v(15)}).bits, v(30));
}

// --- Tyre size ---

struct TireCase {
    const char* note;
    std::uint8_t width, rim, profile;
    std::int8_t offset;
    std::uint8_t percent;
    std::uint32_t want_width, want_side, want_radius;
};

class TireSize : public testing::TestWithParam<TireCase> {};

// Runs each case on both axles, whose bytes lie side by side in the Spec and whose results lie 4
// bytes apart in the block. The last check makes sure that converting one axle leaves the other's
// width untouched.
TEST_P(TireSize, Dimensions) {
    const TireCase& t = GetParam();
    for (int a = 0; a < 2; ++a) {
        Bench b;
        b.spec.set8(at::tire_size_3 + a, t.width);
        b.spec.set8(at::tire_size_2 + a, t.rim);
        b.spec.set8(at::tire_size_0 + a, t.profile);
        b.spec.set8(at::chassis_32 + a, static_cast<std::uint8_t>(t.offset));
        b.spec.set8(at::chassis_33 + a, t.percent);
        conversion::tire(b.spec, b.program(), b.block, a);
        EXPECT_EQ(b.f(724 + 4 * a), t.want_width) << "axle " << a;
        EXPECT_EQ(b.f(732 + 4 * a), t.want_side) << "axle " << a;
        EXPECT_EQ(b.f(708 + 4 * a), t.want_radius) << "axle " << a;
        EXPECT_EQ(b.f(724 + 4 * (1 - a)), 0u) << "the other axle";
    }
}

// Widths: 10 x 0.001 = 0x3C23D709, 225 x 0.001 = 0x3E666665. Rims: 17 x 0.0254 x 0.5 =
// 0x3E5D14E3, 165 x 0.0254 x 0.05 = 0x3E569443 (the python3 model's truncated products).
INSTANTIATE_TEST_SUITE_P(
    Cases, TireSize,
    testing::Values(
        TireCase{"width code 0 is 10 mm", 0, 0, 0, 0, 0, 0x3C23D709, 0, 0},
        TireCase{"width code 45 is 225 mm", 45, 0, 0, 0, 0, 0x3E666665, 0, 0},
        TireCase{"rim 17", 45, 17, 0, 0, 0, 0x3E666665, 0, 0x3E5D14E3},
        TireCase{"rim 170 is 17 by tenths", 45, 170, 0, 0, 0, 0x3E666665, 0, 0x3E5D14E3},
        TireCase{"rim 165 takes the twentieth form", 45, 165, 0, 0, 0, 0x3E666665, 0, 0x3E569443},
        TireCase{"percent 100 leaves the width", 45, 0, 0, 0, 100, 0x3E666665, 0, 0},
        TireCase{"a small rim offset thins the sidewall and keeps the radius", 45, 15, 40, 1, 0, 0x3E666665,
                 0x3EDFE5C6, 0x3F23F7CD},
        TireCase{"a large rim offset is cut to a one inch rim", 45, 15, 4, -100, 0, 0x3E666665, 0x3E572473,
                 0x3E7126E8},
        TireCase{"the sidewall keeps half an inch", 45, 1, 0, -5, 0, 0x3E666665, 0x3C5013A9, 0x3C5013A8}),
    test::NoteName{});

// The percentage must be applied to the width last. The sidewall is worked from the width, so
// scaling earlier would raise the sidewall and the radius too; both have to equal those of the
// unscaled run.
TEST(TireSize, WidthPercentScalesAfterTheSidewall) {
    auto run = [](std::uint8_t percent) {
        Bench b;
        b.spec.set8(at::tire_size_3, 45);
        b.spec.set8(at::tire_size_2, 17);
        b.spec.set8(at::tire_size_0, 10);
        b.spec.set8(at::chassis_33, percent);
        conversion::tire(b.spec, b.program(), b.block, 0);
        return b;
    };
    const Bench plain = run(0), wide = run(110);
    EXPECT_EQ(wide.f(724), 0x3E7D70A0u); // 0.225 x 1.1
    EXPECT_EQ(wide.f(732), plain.f(732));
    EXPECT_EQ(wide.f(708), plain.f(708));
}

TEST(TireSize, SpecialCarTakesTheTable) {
    Bench b;
    // Row 1 of the same 120-byte rows, chosen by Spec byte 35. The words are radius and width for
    // the front and then for the rear.
    const std::uint32_t base = 0x6205C8 + 120 * 1;
    b.put32(base + 0, 0x3EA00000);  // front radius 0.3125
    b.put32(base + 4, 0x3E800000);  // front width 0.25
    b.put32(base + 8, 0x3EC00000);  // rear radius 0.375
    b.put32(base + 12, 0x3F000000); // rear width 0.5
    b.spec.set8(at::car_category, 6);
    b.spec.set8(35, 1);
    for (int a = 0; a < 2; ++a) {
        // Ordinary tyre codes, a rim offset and a percentage that would all change the result on a
        // normal car. None of them may show here: radius and width are the table's exact patterns,
        // and the sidewall is half the table width, 0.125 in front and 0.25 at the rear.
        b.spec.set8(at::tire_size_3 + a, 45);
        b.spec.set8(at::tire_size_2 + a, 17);
        b.spec.set8(at::tire_size_0 + a, 40);
        b.spec.set8(at::chassis_32 + a, 3);
        b.spec.set8(at::chassis_33 + a, 120);
        conversion::tire(b.spec, b.program(), b.block, a);
    }
    EXPECT_EQ(b.f(708), 0x3EA00000u);
    EXPECT_EQ(b.f(724), 0x3E800000u);
    EXPECT_EQ(b.f(732), 0x3E000000u);
    EXPECT_EQ(b.f(712), 0x3EC00000u);
    EXPECT_EQ(b.f(728), 0x3F000000u);
    EXPECT_EQ(b.f(736), 0x3E800000u);
}

// The front has no tyre codes and so a zero radius. Its inverse at 716 must be skipped, not
// divided by zero, which would give the largest number. The rear has a radius of 0.2032 and gets
// its inverse at 720.
TEST(TireSize, StageSixteenWritesInverseRadiiOnlyForNonzeroRadii) {
    Bench b;
    b.spec.set8(at::tire_size_3 + 1, 45);
    b.spec.set8(at::tire_size_2 + 1, 16); // rear radius 16 x 0.0254 x 0.5
    b.block.set_f(716, F{0x12345678u});
    b.run({conversion::tire_dimensions});
    EXPECT_EQ(b.f(716), 0x12345678u) << "a zero radius leaves the inverse";
    EXPECT_NE(b.f(720), 0u);
}

// --- Tyre records ---

namespace tr = param::tire_record;

// A Spec with one tyre record (record 0) of chosen codes and every surface on kind 0.
Bench one_record() {
    Bench b;
    b.spec = test::turbo_car();
    b.bytes = test::convert_program_bytes();
    // With all 24 surface entries on kind 0, each axle needs one record: 0 for the front and 3 for
    // the rear, since the record number is three times the axle plus the kind.
    for (std::uint32_t i = 0; i < 24; ++i) b.spec.set8(at::surface_tires + i, 0);
    return b;
}

// Records are built when some surface names them. The six records are filled with 0xA5 first, so
// the four unused ones show any stray write, and records 0 and 3 show that they were built.
TEST(TireRecords, RecordsNoSurfaceUsesAreUntouched) {
    Bench b = one_record();
    b.spec.set8(at::surface_tires + 7, 5); // 3 or more counts as 0
    for (std::uint32_t o = param::tire(0); o < param::tire(6); ++o) b.block.set(o, std::uint8_t{0xA5});
    conversion::tire_records(b.spec, b.program(), b.block, 3);
    for (std::uint32_t j : {1u, 2u, 4u, 5u})
        for (std::uint32_t o = 0; o < param::kTireSize; ++o) ASSERT_EQ(b.u8(param::tire(j) + o), 0xA5u) << j << " " << o;
    EXPECT_NE(b.f(param::tire(0) + tr::grip.offset), 0xA5A5A5A5u);
    EXPECT_NE(b.f(param::tire(3) + tr::grip.offset), 0xA5A5A5A5u);
    for (std::uint32_t i = 0; i < 24; ++i) {
        EXPECT_EQ(b.u8(3992 + i), 0u);
        EXPECT_EQ(b.u8(4016 + i), 3u);
    }
    // Even in a record that is built, the bytes from 475 to its end are not written. Code that
    // compares or hashes whole records must expect whatever was there before.
    for (std::uint32_t o = 475; o < 492; ++o) EXPECT_EQ(b.u8(param::tire(0) + o), 0xA5u) << "byte " << o;
}

// The last argument selects axles as bits: 1 the front, 2 the rear, 3 both. With 1, records 3 to 5
// keep their fill, yet all 48 surface indices of both axles are written. A left-over 0xA5 would be
// 165 and fail the check against 6.
TEST(TireRecords, WhichOneBuildsTheFrontRecordsAndEveryIndex) {
    Bench b;
    b.spec = test::turbo_car();
    b.bytes = test::convert_program_bytes();
    for (std::uint32_t o = param::tire(0); o < 4040; ++o) b.block.set(o, std::uint8_t{0xA5});
    conversion::tire_records(b.spec, b.program(), b.block, 1);
    for (std::uint32_t j = 0; j < 3; ++j) EXPECT_NE(b.f(param::tire(j)), 0xA5A5A5A5u) << j;
    for (std::uint32_t j = 3; j < 6; ++j)
        for (std::uint32_t o = 0; o < param::kTireSize; ++o) ASSERT_EQ(b.u8(param::tire(j) + o), 0xA5u) << j << " " << o;
    for (std::uint32_t i = 0; i < 48; ++i) EXPECT_LT(b.u8(3992 + i), 6u) << i;

    Bench c;
    c.spec = test::turbo_car();
    c.bytes = b.bytes;
    conversion::tire_records(c.spec, c.program(), c.block, 2);
    EXPECT_EQ(c.f(param::tire(0)), 0u);
    EXPECT_NE(c.f(param::tire(5)), 0u);
}

// Building a record changes the Spec it was given: the centre points of its curves are set to 0,
// and the byte at 64 takes the one at 72, here 190. Called directly like this, the change reaches
// the bench's Spec; the whole conversion must not let it reach the caller, which the Car test
// checks.
TEST(TireRecords, CentrePointsAreWrittenIntoTheSpec) {
    Bench b = one_record();
    conversion::tire_records(b.spec, b.program(), b.block, 3);
    for (std::uint32_t o : {32u, 40u, 48u, 56u, 16u, 24u, 80u, 86u, 92u}) EXPECT_EQ(b.spec.u8(Spec::tire(0, o)), 0u) << o;
    EXPECT_EQ(b.spec.u8(Spec::tire(0, 64)), b.spec.u8(Spec::tire(0, 72)));
    EXPECT_EQ(b.spec.u8(Spec::tire(0, 64)), 190u);
}

// Byte 4 at 0 selects the search by whole degrees. With all eight y codes at 0 no degree rises
// above zero, so the search finds nothing and the result is the fixed 0.785398.
TEST(TireRecords, NoDegreeAboveZeroGivesAQuarterTurn) {
    Bench b = one_record();
    b.spec.set8(Spec::tire(0, 4), 0);
    for (std::uint32_t k = 0; k < 8; ++k) b.spec.set8(Spec::tire(0, 24 + k), 0);
    conversion::tire_records(b.spec, b.program(), b.block, 3);
    EXPECT_EQ(b.f(param::tire(0) + tr::peak_slip.offset), 0x3F490FD9u);
}

TEST(TireRecords, PeakSlipByDegreesOrByTheLargestY) {
    Bench b = one_record();
    b.spec.set8(Spec::tire(0, 4), 0);
    conversion::tire_records(b.spec, b.program(), b.block, 3);
    // curve_a peaks at code 100 of 90 degrees (35.29 degrees, y 1.0); 35 degrees gives 0.99894
    // and 36 degrees 0.99899, so 36 is the largest whole degree.
    EXPECT_EQ(b.f(param::tire(0) + tr::peak_slip.offset), 0x3F20D97Au); // 36 x pi/180

    Bench c = one_record();
    c.spec.set8(Spec::tire(0, 4), 1);
    conversion::tire_records(c.spec, c.program(), c.block, 3);
    // With byte 4 at 1 there is no search by degrees: the peak slip is the stored x of the point
    // with the largest y, here the fifth, 16 bytes into the x values, and must match it bit for
    // bit.
    EXPECT_EQ(c.f(param::tire(0) + tr::peak_slip.offset), c.f(param::tire(0) + tr::curve_a.x + 16));
}

// With the positive side's y codes all zero there is no braking peak to find. The slip stays at 0
// and the peak at 1.0, while the driving side, which uses the other half of the curve, is still
// worked out.
TEST(TireRecords, PositiveSideAtOrBelowZeroKeepsBrakeDefaults) {
    Bench b = one_record();
    for (std::uint32_t k = 0; k < 6; ++k) b.spec.set8(Spec::tire(0, 56 + k), 0);
    conversion::tire_records(b.spec, b.program(), b.block, 3);
    EXPECT_EQ(b.f(param::tire(0) + tr::slip_brake.offset), 0u);
    EXPECT_EQ(b.f(param::tire(0) + tr::brake_peak.offset), kOne);
    EXPECT_NE(b.f(param::tire(0) + tr::slip_drive.offset), 0u);
}

// Five negative points, the centre and five positive points make 11. curve_d has its own y values
// but shares curve_c's x values, so both descriptors point at offset 260 and a change to those x
// values moves both curves.
TEST(TireRecords, CurveCRunsFromTheNegativeSideThroughTheCentre) {
    Bench b = one_record();
    conversion::tire_records(b.spec, b.program(), b.block, 3);
    const std::uint32_t J = param::tire(0);
    const Descriptor c = b.block.descriptor(J + tr::curve_c.descriptor);
    EXPECT_EQ(c.count, 11);
    EXPECT_EQ(c.x_address, param::kAddress + J + 260);
    EXPECT_EQ(c.y_address, param::kAddress + J + 308);
    const Descriptor d = b.block.descriptor(J + tr::kCurveDDescriptor);
    EXPECT_EQ(d.count, 11);
    EXPECT_EQ(d.x_address, param::kAddress + J + 260);
    EXPECT_EQ(d.y_address, param::kAddress + J + 380);
    EXPECT_EQ(b.f(J + 260), 0xBF800000u);        // -255/255
    EXPECT_EQ(b.f(J + 260 + 4 * 5), 0u); // the centre: the positive side's +0 is written last
    EXPECT_EQ(b.f(J + 260 + 4 * 10), 0x3F7AFAFBu); // 250/255
    // The grip is curve_d at the centre (190/200) times gravity.
    EXPECT_EQ(b.f(J + 380 + 4 * 5), 0x3F733333u);
    EXPECT_EQ(b.f(J), 0x4114F5C1u);
}

// A grip code of 0 stands for 100 percent, so the first surface grip is 100 x 0.01, one unit below
// 1.0, while 50 gives a half. The program byte of 150 would go past 1.0 and is held there.
TEST(TireRecords, GripCodesAndSurfaceGrips) {
    Bench b = one_record();
    b.spec.set8(Spec::tire(0, 0), 0);
    b.spec.set8(Spec::tire(0, 100), 0);
    b.spec.set8(Spec::tire(0, 101), 50);
    b.bytes[0x620D97] = 150;
    conversion::tire_records(b.spec, b.program(), b.block, 3);
    const std::uint32_t J = param::tire(0);
    const std::uint32_t g = 0x3F7FFFFF; // 100 x 0.01
    EXPECT_EQ(b.f(J + tr::mu.offset), g);
    EXPECT_EQ(b.f(J + tr::mu.offset + 4), 0x3EFFFFFEu);
    EXPECT_EQ(b.f(J + tr::x68.offset), kOne) << "at most 1.0";
    EXPECT_EQ(b.f(J + tr::wear_rate.offset), 0x3E4CCCCCu);
}

// Sets all five count bytes of the record to values at and past the limits. The upper bounds are
// the room each curve has: 8, 6, 12 and 4 points.
TEST(TireRecords, CountsBeyondTheSlotsStayInside) {
    for (std::uint8_t n : {0, 1, 13, 255}) {
        Bench b = one_record();
        for (std::uint32_t o : {8u, 9u, 10u, 11u, 12u}) b.spec.set8(Spec::tire(0, o), n);
        // Marks the first byte after the record under test, so a curve that runs past the end of
        // its record is caught here.
        b.block.set(param::tire(1), std::uint8_t{0x5A});
        conversion::tire_records(b.spec, b.program(), b.block, 3);
        const std::uint32_t J = param::tire(0);
        const std::int16_t c = b.block.get<std::int16_t>(J + tr::curve_c.descriptor);
        EXPECT_GE(c, 1);
        EXPECT_LE(c, 12);
        EXPECT_LE(b.block.get<std::int16_t>(J + tr::curve_a.descriptor), 8);
        EXPECT_LE(b.block.get<std::int16_t>(J + tr::curve_b.descriptor), 6);
        EXPECT_LE(b.block.get<std::int16_t>(J + tr::load_curve.descriptor), 4);
        EXPECT_EQ(b.u8(param::tire(1)), 0x5Au) << int(n);
    }
}

// Points are stored in reverse: the Spec's first code, 128, goes to the fourth slot at 976 + 12
// and the last to 976. The grips are reversed the same way, with 200 for 1.0, so 50 in the last
// place gives 0.25 in the first slot. x and y must be reversed together or the pairs would no
// longer match.
TEST(TireStage, CamberGripPointsLastToFirst) {
    Bench b;
    b.spec.set8(at::tire_size_count, 4);
    put(b.spec, at::susp_23, {128, 120, 136, 0});
    put(b.spec, at::susp_23 + 8, {200, 100, 0, 50});
    b.spec.set8(at::tire_size_count + 1, 2);
    b.run({conversion::camber_grips});
    EXPECT_EQ(b.f(976 + 12), 0u);          // code 128
    // (128 - c) x 4 degrees / 32 (the console's products, one unit below the model's)
    EXPECT_EQ(b.f(976 + 8), 0x3C8EFA33u); // code 120: 1 degree
    EXPECT_EQ(b.f(976 + 4), 0xBC8EFA33u); // code 136: -1 degree
    EXPECT_EQ(b.f(976 + 0), 0x3E8EFA33u); // code 0: 16 degrees
    EXPECT_EQ(b.f(1008 + 12), kOne);
    EXPECT_EQ(b.f(1008 + 8), 0x3F000000u);
    EXPECT_EQ(b.f(1008 + 4), 0u);
    EXPECT_EQ(b.f(1008 + 0), 0x3E800000u);
    const Descriptor front = b.block.descriptor(952), rear = b.block.descriptor(964);
    EXPECT_EQ(front.count, 4);
    EXPECT_EQ(front.x_address, param::kAddress + 976);
    EXPECT_EQ(front.y_address, param::kAddress + 1008);
    EXPECT_EQ(rear.count, 2);
    EXPECT_EQ(rear.x_address, param::kAddress + 992);
    EXPECT_EQ(rear.y_address, param::kAddress + 1024);
}

TEST(TireStage, SlipSpeedsAndWearLoads) {
    Bench b;
    b.bytes[0x620DF0] = 0;  // 50 km/h
    b.bytes[0x620DF1] = 36; // 10 m/s
    b.bytes[0x620D94] = 0;
    b.bytes[0x620D95] = 10;
    b.block.set_f(724, F{0x3E800000u}); // 0.25 m
    b.run({conversion::slip_speeds, conversion::wear_loads});
    EXPECT_EQ(b.f(4040), 0x3DCCCCCEu); // 1 / (36 x 0.27777776)
    // The speed byte for this word is 0 and takes the 50 km/h default, so there is still a speed
    // to divide by and the inverse is not zero.
    EXPECT_NE(b.f(4044), 0u);
    EXPECT_EQ(b.f(4232), 0xC474FFFEu); // 0 - 10 x 97.99999
    EXPECT_EQ(b.f(4236), 0xC474FFFEu);
    EXPECT_EQ(b.f(4244), 0x7FFFFFFFu) << "a zero rear width divides by zero";
}

// --- Whole cars ---

TEST(Convert, DescriptorsHoldTheBlocksAddressPlusTheirOffsets) {
    // Runs a whole conversion at two block addresses and checks that each descriptor moved with
    // the block. An address taken from a constant in any stage would pass at the first and fail at
    // the second.
    for (std::uint32_t address : {param::kAddress, 0x02345678u}) {
        ParamBlock block = fresh_block(address);
        const Program program = test::spec_program(test::convert_program_bytes());
        convert(test::turbo_car(), program, rules::Tables{}, ConvertIn{}, block, nullptr);
        auto expect = [&](std::uint32_t at, std::uint32_t x, std::uint32_t y) {
            const Descriptor d = block.descriptor(at);
            EXPECT_EQ(d.zero, 0) << at;
            EXPECT_EQ(d.x_address, address + x) << at;
            EXPECT_EQ(d.y_address, address + y) << at;
        };
        expect(308, 320, 416);
        expect(952, 976, 1008);
        expect(964, 992, 1024);
        for (std::uint32_t j = 0; j < 6; ++j) {
            const std::uint32_t J = param::tire(j);
            expect(J + 108, J + 120, J + 152);
            expect(J + 188, J + 200, J + 224);
            expect(J + 248, J + 260, J + 308);
            expect(J + 368, J + 260, J + 380);
            expect(J + 428, J + 440, J + 456);
        }
    }
}

struct CarCase {
    const char* note;
    Spec (*spec)();
    Release release;
    bool worn; // with a condition block of a run-in engine and old oil
    // The digest of the converted block, recorded from a run and not worked out by hand. A change
    // in any stage that reaches a digested byte of one of these cars fails here, while the tests
    // above say which stage it was.
    std::uint64_t digest;
};

// The whole cars' inputs: the fixture program of the case's release, a power cap and the
// globals' class grips, the chassis tables' air factor and speed table.
struct WholeCar {
    Program program;
    ConvertIn in;
    rules::Tables tables;
    // The storage behind in.condition when the car is worn. It has to live as long as the
    // conversions that read it, so it belongs to the object.
    std::array<std::uint8_t, 32> condition{};

    explicit WholeCar(const CarCase& c)
        : program(test::spec_program(test::convert_program_bytes(), test::ProgramFlags{true, false, c.release})) {
        in.car_globals[3] = 30;
        in.mode = 2;
        in.car_globals[4 + 1] = 90;
        in.car_globals[8 + 3] = 110;
        tables.aero.reference = F{0x3F99999Au}; // 1.2
        tables.road.count = 3;
        tables.road.curve_speed = {F{}, F{0x41A00000u}, F{0x42C80000u}};  // 0, 20, 100 m/s
        tables.road.curve_factor = {F{0x3C23D70Au}, F{0x3C75C28Fu}, F{0x3D4CCCCDu}};
        tables.road.surface_coef[0] = F{0x3F800000u};
        if (c.worn) {
            const std::uint32_t engine = 0x49742400u, oil = 0x4A742400u; // 1e6, 4e6
            for (int i = 0; i < 4; ++i) {
                condition[4 + i] = static_cast<std::uint8_t>(engine >> (8 * i));
                condition[8 + i] = static_cast<std::uint8_t>(oil >> (8 * i));
            }
            // The pointer leads into this same object. A copied or moved WholeCar would still
            // point at the old one's array, so keep these objects in place, as the thread test
            // does by holding them through unique_ptr.
            in.condition = &condition;
        }
    }
    // Each call works on its own fresh block and leaves the object as it was, so several threads
    // can share one WholeCar. The free function is named with sim:: because this member hides it.
    ParamBlock convert(const Spec& spec, ConvertGlobals* globals = nullptr) const {
        ParamBlock block = fresh_block();
        sim::convert(spec, program, tables, in, block, globals);
        return block;
    }
};

const CarCase kCars[] = {
    {"rear drive turbo", &test::turbo_car, Release::us, false, 0x1a2bc93c21991158ull},
    {"awd kind 3 with second final and ballast", &test::awd_car, Release::us, true, 0x4f34311fd5082641ull},
    {"electric", &test::electric_car, Release::us, false, 0xc7379eb2773138c9ull},
    {"hybrid", &test::hybrid_car, Release::us, true, 0xcde607076de2933eull},
    {"kind 1 on the european program", &test::shifter_car, Release::europe, true, 0x855ab8a929218a97ull},
    {"electric on the japanese program", &test::electric_car, Release::japan, true, 0xb016bb876ff73a2full},
};

class Car : public testing::TestWithParam<CarCase> {};

// The first conversion receives globals and the second a null pointer, yet the bytes must be
// equal, so passing the globals may not influence the block. The Spec comparison covers the
// changes the tyre stage makes, which have to stay in a private copy. On a mismatch the digest is
// printed in hexadecimal.
TEST_P(Car, BlockIsPinnedByItsDigest) {
    const WholeCar car(GetParam());
    ConvertGlobals globals;
    const Spec spec = GetParam().spec();
    const ParamBlock block = car.convert(spec, &globals);
    EXPECT_EQ(console_digest(block), GetParam().digest) << std::hex << console_digest(block);
    EXPECT_EQ(block.address(), param::kAddress);
    // The caller's Spec is its own.
    EXPECT_EQ(spec.bytes, GetParam().spec().bytes);
    // Stable: a second conversion gives the same block.
    EXPECT_EQ(car.convert(spec).bytes, block.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Car, testing::ValuesIn(kCars), test::NoteName{});

// Eight threads converting every car at once: the same blocks as one thread alone.
TEST(Convert, ThreadsGiveTheSameDigests) {
    std::vector<std::unique_ptr<WholeCar>> cars;
    std::vector<std::uint64_t> alone;
    for (const CarCase& c : kCars) {
        cars.push_back(std::make_unique<WholeCar>(c));
        alone.push_back(console_digest(cars.back()->convert(c.spec())));
    }
    // One result list for each thread. The outer vector is sized before the threads start and each
    // thread appends to its own list, so no lock is needed, and the checks wait until all threads
    // have joined.
    std::vector<std::vector<std::uint64_t>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (std::size_t i = 0; i < cars.size(); ++i)
                    seen[t].push_back(console_digest(cars[(i + t) % cars.size()]->convert(kCars[(i + t) % cars.size()].spec())));
        });
    }
    for (std::thread& th : threads) th.join();
    for (std::size_t t = 0; t < seen.size(); ++t)
        for (std::size_t j = 0; j < seen[t].size(); ++j)
            EXPECT_EQ(seen[t][j], alone[(j % cars.size() + t) % cars.size()]) << "thread " << t << " conversion " << j;
}

TEST(Convert, TheAwdCarsGlobalsAndHandOvers) {
    Bench b;
    b.spec = test::awd_car();
    b.bytes = test::convert_program_bytes();
    b.pass_globals = true;
    // The stages are run by hand here because the ballast moment and the final drive live in the
    // context, which convert() does not give back. limit_counts comes first, as the stages rely on
    // counts that fit their slots.
    Context c = b.context();
    conversion::limit_counts(c.spec);
    for (const auto& stage : conversion::stages()) stage.run(c);
    EXPECT_EQ(b.globals.awd_switch, 1u);
    EXPECT_EQ(b.globals.awd_terms[0].bits, 0x3E999999u); // 30 / 100
    EXPECT_NE(c.ballast_moment.bits, 0u);
    EXPECT_EQ(c.final_drive.bits, 0x40833332u); // 4100 x 0.001
    EXPECT_EQ(b.u8(564), 5u);
    EXPECT_EQ(b.u8(580), 4u);
    EXPECT_EQ(b.u8(581), 6u);
}

// limit_counts may change only counts that do not fit. A Spec built from a full set of parts and
// the two fixture cars must pass through byte for byte, or the limits would alter ordinary cars.
TEST(Convert, LimitsLeaveABuiltSpecAlone) {
    test::PartDb db;
    const Equipment e = test::full_car(db);
    const Program program = test::spec_program(test::full_car_program_bytes());
    Spec built;
    build_spec(db.db(), program, e, 0, built);
    Spec limited = built;
    conversion::limit_counts(limited);
    EXPECT_EQ(limited.bytes, built.bytes);
    for (const Spec& s : {test::turbo_car(), test::awd_car()}) {
        Spec l = s;
        conversion::limit_counts(l);
        EXPECT_EQ(l.bytes, s.bytes);
    }
}

// Every count byte the conversion reads, through 0 to 255, on both cars: nothing reads or
// writes outside the block (ParamBlock throws), the Spec or a curve's slots (the sanitizers).
TEST(Convert, EveryCountByteStaysInside) {
    // The list holds 18 single bytes and, for each of the six tyre records, its 5 count bytes: 48
    // in all. With 256 values and two cars that makes 24576 conversions, so the program is built
    // once and shared.
    const Program program = test::spec_program(test::convert_program_bytes());
    std::vector<std::uint32_t> counts = {at::curve_points,      at::gear_count,          at::gearbox_kind,
                                         at::second_final_mode, 35,                      at::wheel_layout,
                                         at::drive_layout,      at::drive_layout + 1,    at::tire_size_count,
                                         at::tire_size_count + 1, at::steer_curve0_count, at::steer_curve1_count,
                                         at::steer_curve2_count, at::diff_type_front,    at::diff_type_rear,
                                         at::rev_limit,         at::tire_size_2,         at::turbo_9 + 1};
    for (std::uint32_t r = 0; r < 6; ++r)
        for (std::uint32_t o = 8; o <= 12; ++o) counts.push_back(Spec::tire(r, o));
    for (Spec (*car)() : {&test::turbo_car, &test::awd_car}) {
        const Spec base = car();
        for (std::uint32_t offset : counts) {
            for (int value = 0; value < 256; ++value) {
                Spec s = base;
                s.set8(offset, static_cast<std::uint32_t>(value));
                ParamBlock block = fresh_block();
                ASSERT_NO_THROW(convert(s, program, rules::Tables{}, ConvertIn{}, block, nullptr))
                    << "byte " << offset << " = " << value;
                // Two results are also bounded: the torque curve has 24 slots and the gear list
                // ends at 9. Descriptors with larger counts would send later lookups past their
                // curves.
                const Descriptor torque = block.descriptor(308);
                ASSERT_LE(torque.count, 24);
                ASSERT_LE(block.get<std::uint8_t>(566), 9u);
            }
        }
    }
}

// --- Steering tables ---

TEST(SteerTable, SpeedsAndAnglesFromTheSpec) {
    // Speeds are given in km/h and angles in fifths of a degree, so code 5 gives one degree and 36
    // gives 10 m/s. Six x values from 100 and six y values from 124 fill the space up to 148.
    Bench b;
    b.block = fresh_block(0x01000100);
    put(b.spec, at::steer_curve0, {0, 36, 72, 108, 144, 180});
    put(b.spec, at::steer_curve0 + 6, {5, 0, 10, 15, 20, 25});
    Context c = b.context();
    conversion::steer_table(c, 88, 100, 124, 6, at::steer_curve0, at::steer_curve0 + 6);
    EXPECT_EQ(b.f(100), 0u);
    EXPECT_EQ(b.f(104), 0x411FFFFFu); // 36 km/h: 36 x 0.27777776
    EXPECT_EQ(b.f(124), 0x3C8EFA32u); // 5 fifths: 1 degree (the console products)
    EXPECT_EQ(b.f(128), 0u);
    const Descriptor d = b.block.descriptor(88);
    EXPECT_EQ(d.count, 6);
    EXPECT_EQ(d.x_address, 0x01000100u + 100);
    EXPECT_EQ(d.y_address, 0x01000100u + 124);

    // A count of 255 must be cut to the six slots. Offset 148 is the first word after the y
    // values, where the next table's descriptor begins, and the marker there must survive.
    b.block.set_f(148, F{0x12345678u});
    conversion::steer_table(c, 88, 100, 124, 255, at::steer_curve0, at::steer_curve0 + 6);
    EXPECT_EQ(b.block.descriptor(88).count, 6) << "the table's six slots";
    EXPECT_EQ(b.f(148), 0x12345678u) << "the next table's descriptor";
}


// --- Wheels, driveline inertia and shift speeds ---

using torv::ee::add;
using torv::ee::div;
using torv::ee::mul;

// A pattern put into a field before a stage runs. Finding it afterwards shows that the stage left
// the field alone, which a zero in a fresh block could not show.
constexpr std::uint32_t kSentinel = 0x12345678;

// With a zero wheel term the front's gain would divide by zero, so both front words are skipped.
// The rear works out as w = 50 x 0.01 = 0.5: the gain is radius / w = 1 and the mass is w times
// the inverse radius squared, 0.5 x 2 x 2 = 2.
TEST(Driveline, AZeroWheelTermLeavesItsAxlesGainAndMass) {
    Bench b;
    for (std::uint32_t o : {744u, 748u, 768u, 772u}) b.block.set_f(o, F{kSentinel});
    b.block.set_f(712, F{0x3F000000u}); // rear radius 0.5
    b.block.set_f(720, F{0x40000000u});
    b.spec.set16(at::drive_6, 50);
    b.run({conversion::driveline});
    EXPECT_EQ(b.f(744), kSentinel);
    EXPECT_EQ(b.f(768), kSentinel);
    const F w = mul(torv::ee::from_int(50), k::hundredth);
    EXPECT_EQ(b.f(748), div(F{0x3F000000u}, w).bits);
    EXPECT_EQ(b.f(772), mul(mul(w, F{0x40000000u}), F{0x40000000u}).bits);
}

struct UnequalCase {
    const char* note;
    std::uint8_t layout;
    std::uint32_t rear_radius;
    std::uint8_t second_final_mode;
    bool unequal;
};
class Unequal : public testing::TestWithParam<UnequalCase> {};

// The driven axle is the rear; the front's driveline term takes the rear radius over its own.
TEST_P(Unequal, ScalesTheNonDrivenAxlesTerm) {
    // With radii 0.5 and 0.75 the front term is 3.0 x 0.75 / 0.5 = 4.5, and times the final drive
    // 9, while the rear stays at 6. The flag at 565 is set for layout 5 with differing radii, or
    // by second final mode 4 even on layout 2.
    const UnequalCase& u = GetParam();
    Bench b;
    b.block.set(564, u.layout);
    b.block.set(567, std::uint8_t{1});
    b.block.set_f(708, F{0x3F000000u});
    b.block.set_f(712, F{u.rear_radius});
    b.spec.set8(at::second_final_mode, u.second_final_mode);
    b.spec.set16(at::drive_8, 300);
    b.spec.set16(at::drive_10, 300);
    Context c = b.context();
    // The gearbox stage normally leaves the final drive here. It is not run in this test, and the
    // default of zero would make both products zero and hide the scaling.
    c.final_drive = F{0x40000000u};
    conversion::driveline(c);
    EXPECT_EQ(b.u8(565), u.unequal ? 1u : 0u);
    const F v = mul(torv::ee::from_int(300), k::hundredth);
    const F front = u.unequal ? mul(v, div(F{u.rear_radius}, F{0x3F000000u})) : v;
    EXPECT_EQ(b.f(752), mul(front, F{0x40000000u}).bits);
    EXPECT_EQ(b.f(756), mul(v, F{0x40000000u}).bits) << "the driven axle is never scaled";
}

INSTANTIATE_TEST_SUITE_P(Cases, Unequal,
                         testing::Values(UnequalCase{"layout 5 radii differ", 5, 0x3F400000u, 0, true},
                                         UnequalCase{"layout 5 radii equal", 5, 0x3F000000u, 0, false},
                                         UnequalCase{"layout 2 radii differ", 2, 0x3F400000u, 0, false},
                                         UnequalCase{"second final mode 4", 2, 0x3F400000u, 4, true}),
                         test::NoteName{});

// Ratios 1 and 2 equal and tiny gear speeds: the engine speed in the next gear is the up-shift
// speed and the speed at 100 km/h is 0, so the down-shift speed shows n itself.
Bench shift_bench(std::uint8_t average) {
    // Three equal ratios, wheel radii of 1.0 and a launch speed of 1000. The byte given to the
    // function is the program's switch for averaging the first down-shift; all else is the same
    // for each caller.
    Bench b;
    b.bytes[0x620DEA] = average;
    b.block.set(566, std::uint8_t{3});
    b.block.set_f(708, F{0x3F800000u});
    b.block.set_f(712, F{0x3F800000u});
    b.block.set(567, std::uint8_t{1});
    for (std::uint32_t i = 1; i <= 3; ++i) b.block.set_f(628 + 4 * i, F{0x3C23D70Au}); // 0.01
    b.spec.set8(at::power_rev, 70);
    b.spec.set8(at::engine_83, 100);
    return b;
}

TEST(Driveline, TheFirstDownShiftIsAveragedWithTheLaunchOnlyWithTheProgramsByte) {
    Bench plain = shift_bench(0), averaged = shift_bench(1);
    plain.run({conversion::driveline});
    averaged.run({conversion::driveline});
    // The unaveraged first down-shift. With the program's byte set, the first becomes (1000 + n) /
    // 2, a whole-number division that drops a half, and the second at 614 must still be n.
    const std::uint32_t n = plain.u16(612);
    EXPECT_GT(n, 6900u);
    EXPECT_EQ(plain.u16(608), 1000u);
    EXPECT_EQ(averaged.u16(612), (1000 + n) / 2);
    EXPECT_EQ(averaged.u16(614), n) << "only the first";
}

// The lower bound is the launch speed plus 500, so 1000 + 500 = 1500. Three gears have two
// down-shifts, and the third slot at 616 stays zero.
TEST(Driveline, NoDownShiftFallsBelowLaunchPlus500) {
    Bench b = shift_bench(0);
    b.block.set_f(712, F{0x38000000u}); // a tiny radius: a large engine speed at 100 km/h
    b.run({conversion::driveline});
    EXPECT_EQ(b.u16(612), 1500u);
    EXPECT_EQ(b.u16(614), 1500u);
    EXPECT_EQ(b.u16(616), 0u) << "gears - 1 speeds";
}

// Nine gears make eight down-shifts of two bytes, from 612 to 626. The next offset, 628, is the
// reverse ratio, so one entry too many would overwrite it.
TEST(Driveline, NineGearsKeepTheirDownShiftsInEightSlots) {
    Bench b = shift_bench(0);
    b.block.set(566, std::uint8_t{9});
    b.block.set_f(628, F{kSentinel});
    b.run({conversion::driveline});
    EXPECT_NE(b.u16(626), 0u);
    EXPECT_EQ(b.f(628), kSentinel) << "the reverse ratio after the eighth slot";
}

class RatioKind : public testing::TestWithParam<std::uint8_t> {};

// For kinds 1 and 2 the ratios after the first are divided by it: 1.5 / 2.0 = 0.75 and 1.0 / 2.0 =
// 0.5, while the first keeps its 2.0. The gear speeds divide the ratio by the radius, 2.0 / 0.5 =
// 4 and 1.5 / 0.5 = 3, and have to be taken before the ratios are replaced.
TEST_P(RatioKind, KindsOneAndTwoMakeRatiosRelativeToTheFirst) {
    Bench b;
    b.block.set(582, GetParam());
    b.block.set(566, std::uint8_t{3});
    b.block.set(567, std::uint8_t{0});
    b.block.set_f(708, F{0x3F000000u});
    b.block.set_f(632, F{0x40000000u}); // 2.0
    b.block.set_f(636, F{0x3FC00000u}); // 1.5
    b.block.set_f(640, F{0x3F800000u}); // 1.0
    b.run({conversion::driveline});
    const bool relative = GetParam() == 1 || GetParam() == 2;
    EXPECT_EQ(b.f(632), 0x40000000u);
    EXPECT_EQ(b.f(636), relative ? 0x3F400000u : 0x3FC00000u);
    EXPECT_EQ(b.f(640), relative ? 0x3F000000u : 0x3F800000u);
    EXPECT_EQ(b.f(672), 0x40800000u) << "gear speeds keep the raw ratios";
    EXPECT_EQ(b.f(676), 0x40400000u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RatioKind, testing::Values(0, 1, 2, 4));

struct RevCase {
    const char* note;
    std::uint8_t hundreds;
    std::uint8_t category;
    std::uint32_t rev_class;
};
class RevClass : public testing::TestWithParam<RevCase> {};

TEST_P(RevClass, ByUpShiftSpeed) {
    Bench b;
    b.spec.set8(at::power_rev, GetParam().hundreds);
    b.spec.set8(at::car_category, GetParam().category);
    b.run({conversion::driveline});
    EXPECT_EQ(b.u8(583), GetParam().rev_class);
}

// The classes change at 4500 and 5000 rpm, and the cases stand on and just below those limits.
// Category 5 gets class 4 whatever its speed: 4400 rpm alone would give class 1.
INSTANTIATE_TEST_SUITE_P(Cases, RevClass,
                         testing::Values(RevCase{"4400", 44, 0, 1}, RevCase{"4500", 45, 0, 2},
                                         RevCase{"4900", 49, 0, 2},
                                         RevCase{"5000", 50, 0, 3}, RevCase{"9000", 90, 0, 3},
                                         RevCase{"category 5", 44, 5, 4}),
                         test::NoteName{});

struct HalfTrackCase {
    const char* note;
    std::int16_t body_mm;
    std::uint8_t percent;
    bool moves;
};
class HalfTrack : public testing::TestWithParam<HalfTrackCase> {};

// Half track 0.75, tyre 0.25 wide: the outer edge at 0.875 against half the body width.
TEST_P(HalfTrack, MovesOnlyWhenAWidenedTyrePassesTheBody) {
    // The half track moves in by as much as the tyre passes the body. With a 1600 mm body the
    // limit is 0.8, the edge 0.875 is 0.075 over, and 0.75 becomes 0.675. It takes a width
    // percentage above 100 and a known body width; the rear has no percentage and stays.
    const HalfTrackCase& h = GetParam();
    Bench b;
    b.block.set_f(40, F{0x3F400000u});
    b.block.set_f(44, F{0x3F400000u});
    b.block.set_f(724, F{0x3E800000u});
    b.block.set_f(36, F{0x3F000000u});
    b.block.set_f(28, F{kSentinel});
    b.spec.set16(at::chassis_18, static_cast<std::uint16_t>(h.body_mm));
    b.spec.set8(at::chassis_33, h.percent);
    b.run({conversion::driveline});
    const F limit = mul(mul(torv::ee::from_int(h.body_mm), k::thousandth), k::half);
    const F front = h.moves ? torv::ee::sub(F{0x3F400000u}, torv::ee::sub(F{0x3F600000u}, limit)) : F{0x3F400000u};
    EXPECT_EQ(b.f(40), front.bits);
    EXPECT_EQ(b.f(44), 0x3F400000u);
    const F track = add(mul(front, F{0x3F000000u}), mul(F{0x3F400000u}, F{0x3F000000u}));
    // The mean track is twice the weighted half tracks. Adding 1 to the exponent field doubles the
    // value exactly, without a product that could lose a unit. The marker placed in this word must
    // be replaced even when nothing moved.
    EXPECT_EQ(b.f(28), track.bits + (1u << 23)) << "recomputed every time";
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfTrack,
                         testing::Values(HalfTrackCase{"widened past the body", 1600, 120, true},
                                         HalfTrackCase{"widened inside the body", 1800, 120, false},
                                         HalfTrackCase{"not widened", 1600, 100, false},
                                         HalfTrackCase{"no percentage", 1600, 0, false},
                                         HalfTrackCase{"no body width", 0, 120, false}),
                         test::NoteName{});

// --- Axle grips and aerodynamics ---

struct ClassGripCase {
    const char* note;
    std::int32_t mode;
    std::uint8_t front_byte;
    std::uint32_t percent; // the percentage the grip is scaled by, 0: unscaled
};
class ClassGrip : public testing::TestWithParam<ClassGripCase> {};

// Block byte 49 is the front's class and picks the entry 4 + class of the globals. A percentage
// byte of 0 stands for 100. Scaling by 100 is still a product in mode 2, and 100 x 0.01 lies below
// 1.0, so the expected grip has to include it. The rear grip here is the default of 900.
TEST_P(ClassGrip, ScalesTheFrontGripInModeTwo) {
    Bench b;
    b.in.mode = GetParam().mode;
    b.block.set(49, std::uint8_t{2});
    b.in.car_globals[4 + 2] = GetParam().front_byte;
    b.spec.set8(at::chassis_14, 100);
    b.run({conversion::aerodynamics});
    auto percent = [](std::int32_t p) { return mul(torv::ee::from_int(p), k::hundredth); };
    const F grip = mul(torv::ee::from_int(1000), k::thousandth);
    const auto p = static_cast<std::int32_t>(GetParam().percent);
    EXPECT_EQ(b.f(4048), p ? mul(grip, percent(p)).bits : grip.bits);
    const F rear = mul(torv::ee::from_int(900), k::thousandth);
    EXPECT_EQ(b.f(4052), b.in.mode == 2 ? mul(rear, percent(100)).bits : rear.bits);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassGrip,
                         testing::Values(ClassGripCase{"mode 2 byte 0", 2, 0, 100},
                                         ClassGripCase{"mode 2 byte 50", 2, 50, 50},
                                         ClassGripCase{"mode 1 byte 50", 1, 50, 0}),
                         test::NoteName{});

// Without a value in the Spec the area comes from the body: 1.75 x 1.25 x 1.2 x 0.5 = 1.3125. A
// nonzero Spec word replaces width and height altogether: 20000 is 2.0, times half the air factor
// 0.6 gives 1.2. The 30 percent share is applied to either.
TEST(Aerodynamics, DragAreaFromTheSpecOrFromTheBody) {
    Bench b;
    b.tables.aero.reference = F{0x3F99999Au};
    b.block.set_f(8, F{0x3FE00000u});  // 1.75
    b.block.set_f(12, F{0x3FA00000u}); // 1.25
    b.spec.set8(at::racing_12, 30);
    b.run({conversion::aerodynamics});
    const F body_area = mul(mul(mul(F{0x3FE00000u}, F{0x3FA00000u}), F{0x3F99999Au}), k::half);
    const F share = mul(torv::ee::from_int(30), k::hundredth);
    EXPECT_EQ(b.f(4196), share.bits);
    EXPECT_EQ(b.f(4200), mul(body_area, share).bits);

    b.spec.set16(at::variation_32, 20000);
    b.run({conversion::aerodynamics});
    const F given = mul(div(torv::ee::from_int(20000), k::ten_thousand), mul(F{0x3F99999Au}, k::half));
    EXPECT_EQ(b.f(4200), mul(given, share).bits);
}

// The percentage is multiplied in even when it is 0. A stage that skipped the product and stored a
// plain zero would give +0, and the sign expected here would be lost.
TEST(Aerodynamics, AZeroPercentageGivesTheAreasSignedZero) {
    Bench b;
    b.tables.aero.reference = F{0xBF800000u}; // a negative air factor: a negative area
    b.block.set_f(8, F{0x3F800000u});
    b.block.set_f(12, F{0x3F800000u});
    b.run({conversion::aerodynamics});
    EXPECT_EQ(b.f(4200), 0x80000000u);
    EXPECT_EQ(b.f(4204), 0x80000000u);
    EXPECT_EQ(b.f(4208), 0x80000000u);
}

// Kind 0 has to clear the four words, not leave them. The same bench is then run again with a kind
// set. The fourth byte is a divisor: 0 gives the fixed 300 and 4 gives 10 / 4 = 2.5.
TEST(Aerodynamics, MotorTerms) {
    Bench b;
    for (std::uint32_t o = 4216; o < 4232; o += 4) b.block.set_f(o, F{kSentinel});
    b.run({conversion::aerodynamics});
    for (std::uint32_t o = 4216; o < 4232; o += 4) EXPECT_EQ(b.f(o), 0u) << "kind 0 clears " << o;

    put(b.spec, at::racing_24, {7, 36, 0, 0, 45});
    b.tables.aero.reference = F{0x3F800000u};
    b.spec.set16(at::variation_32, 10000);
    b.run({conversion::aerodynamics});
    EXPECT_EQ(b.u8(4215), 7u);
    EXPECT_EQ(b.f(4216), mul(torv::ee::from_int(36), k::kmh_to_ms).bits);
    EXPECT_EQ(b.f(4220), 0u);
    EXPECT_EQ(b.f(4224), 0x43960000u) << "no divisor: 300";
    EXPECT_EQ(b.f(4228), mul(torv::ee::from_int(45), k::ninety_eight).bits);

    // On the Japanese release the last byte is a percentage of the drag area, 0.5 x 0.45 = 0.225,
    // where the other form multiplies it by 98. The flags are set before the first run, while the
    // program is still unbuilt.
    Bench jp;
    jp.flags.release = Release::japan;
    jp.spec = b.spec;
    jp.tables = b.tables;
    jp.run({conversion::aerodynamics});
    const F area = mul(div(torv::ee::from_int(10000), k::ten_thousand), mul(F{0x3F800000u}, k::half));
    EXPECT_EQ(jp.f(4228), mul(area, mul(torv::ee::from_int(45), k::hundredth)).bits);

    b.spec.set8(at::racing_24 + 3, 4);
    b.run({conversion::aerodynamics});
    EXPECT_EQ(b.f(4224), div(k::ten, torv::ee::from_int(4)).bits);
}

// --- Brakes ---

TEST(Brakes, ZeroFrontByteAndTheLargestByte) {
    // A front byte of 0 gives a zero torque, and the radius over torque at 4148 must then be 0
    // instead of a division by zero. The rear byte 255 stands for 2550, so the product has to be
    // made in a type wider than a byte. The level bytes are converted even though the front has no
    // brake.
    Bench b;
    b.block.set_f(708, F{0x3F000000u});
    b.block.set_f(712, F{0x3F000000u});
    put(b.spec, at::brake_3, {0, 255, 10});
    put(b.spec, at::brake_level_front, {15, 0, 90, 0});
    b.run({conversion::brakes});
    EXPECT_EQ(b.f(4112), 0u);
    EXPECT_EQ(b.f(4148), 0u);
    EXPECT_EQ(b.f(4132), mul(torv::ee::from_int(15), k::tenth).bits) << "slope from its own byte";
    EXPECT_EQ(b.f(4140), mul(torv::ee::from_int(90), k::hundredth).bits);
    const F rear = mul(torv::ee::from_int(2550), k::gravity);
    EXPECT_EQ(b.f(4116), rear.bits);
    EXPECT_EQ(b.f(4152), div(F{0x3F000000u}, rear).bits);
    EXPECT_EQ(b.f(4120), mul(torv::ee::from_int(100), k::gravity).bits);
}

// --- The car's own aids ---

struct AidCase {
    const char* note;
    std::uint8_t bits;
    std::uint8_t gain;
    std::uint8_t on;
};
class Aid : public testing::TestWithParam<AidCase> {};

// The channel switch needs a gain and at least one of wheel bits 4 and 5. The wheel bits are
// copied to 28 and 29 whether or not the channel is on. 0xCF sets all the other bits, which shows
// that they do not count as wheels, and the first channel at 48 must stay off.
TEST_P(Aid, AChannelNeedsAGainAndAWheel) {
    Bench b;
    b.spec.set8(at::asm_flags, GetParam().bits);
    b.spec.set8(at::asm_level_3, GetParam().gain);
    b.run({conversion::aids});
    EXPECT_EQ(b.u8(4248 + 48 + 2), GetParam().on);
    EXPECT_EQ(b.u8(4248 + 28), (GetParam().bits >> 4) & 1u);
    EXPECT_EQ(b.u8(4248 + 29), (GetParam().bits >> 5) & 1u);
    EXPECT_EQ(b.u8(4248 + 48), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Aid,
                         testing::Values(AidCase{"gain and wheel", 0x10, 20, 1},
                                         AidCase{"gain and other wheel", 0x20, 20, 1},
                                         AidCase{"no gain", 0x30, 0, 0}, AidCase{"no wheels", 0xCF, 20, 0}),
                         test::NoteName{});

// Levels 0 and 100 both give exactly 1.0. The product 100 x 0.01 would be 0x3F7FFFFF, so 100 has
// to be handled apart from the levels between.
TEST(Aids, TractionScale) {
    for (std::uint8_t level : {0, 100}) {
        Bench b;
        b.spec.set8(at::tcs_level, level);
        b.run({conversion::aids});
        EXPECT_EQ(b.f(4248 + 44), kOne) << int{level};
    }
    Bench b;
    b.spec.set8(at::tcs_level, 50);
    b.run({conversion::aids});
    EXPECT_EQ(b.f(4248 + 44), mul(torv::ee::from_int(50), k::hundredth).bits);
}

// --- Steering ---

TEST(Steering, ZeroLockAndZeroCamberGivePlusZero) {
    // Both words hold a marker and must become +0. Spec byte 41 acts as the switch for the camber
    // word: at 0 even the special car's table angle is not used. Once it is 3, the special car
    // takes the sine of the table's 0.5 and a normal car the sine of 3 degrees.
    Bench b;
    b.spec.set8(at::wheel_layout, 1); // the special car
    b.put32(0x6205F8, 0x3F000000);
    b.block.set_f(84, F{kSentinel});
    b.block.set_f(4100, F{kSentinel});
    b.run({conversion::steering});
    EXPECT_EQ(b.f(84), 0u);
    EXPECT_EQ(b.f(4100), 0u);
    b.spec.set8(41, 3);
    b.run({conversion::steering});
    EXPECT_EQ(b.f(4100), torv::ee::sin(F{0x3F000000u}).bits) << "the special car's table angle";
    b.spec.set8(at::wheel_layout, 0);
    b.run({conversion::steering});
    EXPECT_EQ(b.f(4100), torv::ee::sin(mul(torv::ee::from_int(3), k::degree)).bits);
}

// Steering reads the half track at 40, which driveline may have moved, so the stages must run in
// this order. At 100 percent the track stays 0.75 and the angle is the atan2 of 2.5 and 1.75; at
// 120 the moved track changes both ratios.
TEST(Steering, AWidenedTyrePastTheBodyChangesTheRatios) {
    auto ratios = [](std::uint8_t percent) {
        Bench b;
        b.block.set_f(24, F{0x40200000u}); // wheelbase 2.5
        b.block.set_f(40, F{0x3F400000u});
        b.block.set_f(724, F{0x3E800000u});
        b.spec.set16(at::chassis_18, 1600);
        b.spec.set8(at::chassis_33, percent);
        b.run({conversion::driveline, conversion::steering});
        return std::pair{b.f(268), b.f(272)};
    };
    const auto plain = ratios(100), widened = ratios(120);
    EXPECT_NE(plain.first, widened.first);
    EXPECT_NE(plain.second, widened.second);
    const torv::sim::Behaviour beh = rules::behaviour();
    const F angle = torv::sim::exact::atan2(beh, F{0x40200000u}, torv::ee::sub(F{0x40200000u}, F{0x3F400000u}));
    EXPECT_EQ(plain.first, div(angle, k::quarter_turn).bits);
}

// These settings go into the exact atan2 that the steering and chassis tests use for their
// expected values. If they changed, those expectations would move together with the code, so they
// are pinned separately here.
TEST(Steering, RulesBehaviourIsReleaseSevenAtSixtySteps) {
    const torv::sim::Behaviour beh = rules::behaviour();
    EXPECT_EQ(beh.release, torv::sim::Program::ombrel_third_asia);
    EXPECT_EQ(beh.steps_per_second, 60);
    for (std::uint8_t o : beh.overrides) EXPECT_EQ(o, 255u);
}

// --- Suspension, grips and travel ---

TEST(Chassis, CamberZeroIsMinusZeroAndToe128GivesTheAtanOfPlusZero) {
    // The grip at 4084 is looked up with the -0 itself, in the middle of a curve from 0.25 to
    // 0.75. Toe code 128 is the centre and 138 is ten steps of half a millimetre. The rear radius
    // is zero, so its angle is the atan2 of 0.005 and 0.
    Bench b;
    b.block.set_f(708, F{0x3E800000u});
    // A front camber grip curve from -0.1 to 0.1.
    b.block.set_f(976, F{0xBDCCCCCDu});
    b.block.set_f(980, F{0x3DCCCCCDu});
    b.block.set_f(1008, F{0x3E800000u});
    b.block.set_f(1012, F{0x3F400000u});
    b.block.set_curve(param::camber_grip_front, 2);
    b.spec.set8(at::toe_front, 128);
    b.spec.set8(at::toe_rear, 138);
    b.run({conversion::chassis});
    EXPECT_EQ(b.f(4068), 0x80000000u);
    EXPECT_EQ(b.f(4084), conversion::lookup_bisect(b.block, 952, F{0x80000000u}).bits);
    const torv::sim::Behaviour beh = rules::behaviour();
    EXPECT_EQ(b.f(4104), torv::sim::exact::atan2(beh, F{}, F{0x3E800000u}).bits);
    const F t = mul(mul(torv::ee::from_int(10), k::half), k::thousandth);
    EXPECT_EQ(b.f(4108), torv::sim::exact::atan2(beh, t, F{}).bits);
}

class Inertia : public testing::TestWithParam<Release> {};

// The default yaw inertia is 6000, and the European percentage does not touch it. Ballast adds its
// moment to the value at 276, 6100 here, but the inverse at 280 stays 1 / 6000. A value given in
// the Spec, 30 x 100 = 3000, is scaled on the European release to 1500.
TEST_P(Inertia, DefaultYawInertiaIsNotAdjustedAndTheBallastStaysOutOfItsInverse) {
    Bench b;
    b.flags.release = GetParam();
    b.bytes[0x620CD8 + 334] = 50;
    b.run({conversion::chassis});
    EXPECT_EQ(b.f(276), 0x45BB8000u);
    EXPECT_EQ(b.f(280), div(k::one, F{0x45BB8000u}).bits);

    b.spec.set8(at::ballast, 20);
    Context c = b.context();
    c.ballast_moment = F{0x42C80000u};
    conversion::chassis(c);
    EXPECT_EQ(b.f(276), add(F{0x45BB8000u}, F{0x42C80000u}).bits);
    EXPECT_EQ(b.f(280), div(k::one, F{0x45BB8000u}).bits);

    b.spec.set8(at::chassis_29, 30);
    b.run({conversion::chassis});
    const F raw = mul(torv::ee::from_int(30), k::hundred);
    const F adjusted = GetParam() == Release::europe ? mul(raw, div(torv::ee::from_int(50), k::hundred)) : raw;
    EXPECT_EQ(b.f(280), div(k::one, adjusted).bits);
}

INSTANTIATE_TEST_SUITE_P(Releases, Inertia, testing::Values(Release::us, Release::europe, Release::japan));

TEST(Chassis, BodyTermsTakeTheirOwnForms) {
    Bench b;
    b.pass_globals = true;
    // A byte whose two forms differ in the last bit.
    std::int32_t v = 1;
    while (mul(torv::ee::from_int(v), k::hundredth).bits == div(torv::ee::from_int(v), k::hundred).bits) ++v;
    ASSERT_LT(v, 256);
    for (std::uint32_t j = 0; j < 8; ++j) b.bytes[0x620DDD + j] = static_cast<std::uint8_t>(v);
    b.run({conversion::chassis});
    EXPECT_EQ(b.globals.body_switch, 0u);
    EXPECT_EQ(b.globals.body_terms[0].bits, 0u) << "nothing more without the switch";
    b.bytes[0x620DDA] = 2;
    // The first run built the program, so the changed switch byte would not be seen without this.
    b.program_.reset();
    b.run({conversion::chassis});
    EXPECT_EQ(b.globals.body_switch, 1u);
    const F scaled = mul(torv::ee::from_int(v), k::hundredth), divided = div(torv::ee::from_int(v), k::hundred);
    // Terms 2, 3, 6 and 7 use the division and 0, 1, 4 and 5 the product.
    for (std::uint32_t j = 0; j < 8; ++j)
        EXPECT_EQ(b.globals.body_terms[j].bits, (j & 2) ? divided.bits : scaled.bits) << j;
}

struct MotorCheckCase {
    const char* note;
    Release release;
    std::int16_t rear_mm;
    bool cleared;
};
class MotorCheck : public testing::TestWithParam<MotorCheckCase> {};

// A difference of 20 mm is accepted and one of 40 mm clears both the motor kind and its last term,
// whichever axle is lower. The limit is the 0.03 m constant listed near the end. The Japanese
// release leaves the motor as it is at the same 40 mm.
TEST_P(MotorCheck, ClearsTheMotorWhenTheRideHeightsDiffer) {
    Bench b;
    b.flags.release = GetParam().release;
    b.block.set(4215, std::uint8_t{7});
    b.block.set_f(4228, F{kSentinel});
    b.spec.set16(at::ride_height_front, 100);
    b.spec.set16(at::ride_height_rear, static_cast<std::uint16_t>(GetParam().rear_mm));
    b.run({conversion::chassis});
    EXPECT_EQ(b.u8(4215), GetParam().cleared ? 0u : 7u);
    EXPECT_EQ(b.f(4228), GetParam().cleared ? 0u : kSentinel);
}

INSTANTIATE_TEST_SUITE_P(Cases, MotorCheck,
                         testing::Values(MotorCheckCase{"equal", Release::us, 100, false},
                                         MotorCheckCase{"twenty mm", Release::us, 120, false},
                                         MotorCheckCase{"forty mm", Release::us, 140, true},
                                         MotorCheckCase{"forty mm lower", Release::europe, 60, true},
                                         MotorCheckCase{"forty mm on the japanese release", Release::japan, 140, false}),
                         test::NoteName{});

// The helper scales by a percentage byte on the European release and nowhere else: 3.0 at 50
// becomes 1.5. Bytes of 0 and 100 give back x unchanged, without a product that could alter its
// last bit.
TEST(Chassis, EuropeShareHalvesAt50AndLeavesAt0And100) {
    const F x{0x40400000u};
    for (auto [release, byte, want] : {std::tuple{Release::europe, 50, mul(x, div(torv::ee::from_int(50), k::hundred))},
                                       std::tuple{Release::europe, 0, x}, std::tuple{Release::europe, 100, x},
                                       std::tuple{Release::us, 50, x}, std::tuple{Release::japan, 50, x}}) {
        Bench b;
        b.flags.release = release;
        b.bytes[0x620CD8 + 337] = static_cast<std::uint8_t>(byte);
        EXPECT_EQ(conversion::europe_share(b.program(), 337, x).bits, want.bits) << byte;
    }
}

// A setting of zero gives 0 at offset 20, and the word at 24 is the share times the largest
// number, 0x7FFFFFFF, which stands in for the inverse of zero.
TEST(Chassis, SuspensionSettingZero) {
    Bench b;
    b.bytes[0x620DD9] = 1;
    put(b.spec, 88, {50, 0, 0, 0, 20});
    conversion::suspension(b.spec, b.program(), b.block, 776, 88, 0);
    EXPECT_EQ(b.f(776 + 20), 0u);
    EXPECT_EQ(b.f(776 + 24), mul(mul(torv::ee::from_int(20), k::hundredth), F{0x7FFFFFFFu}).bits);
}

struct DamperCase {
    const char* note;
    std::array<std::uint8_t, 4> e; // K, L, M, N bytes
    bool solved;
};
class Damper : public testing::TestWithParam<DamperCase> {};

// The closed form needs four nonzero bytes with N above L and M above K; equal values already
// fail, as the cases with 30 and 40 show. When it fails, the three results are written as zeros
// over the markers. The word at 848 belongs to a later step and keeps its marker either way.
TEST_P(Damper, ClosedFormOrZeros) {
    Bench b;
    for (std::uint32_t o : {800u, 804u, 808u, 848u}) b.block.set_f(o, F{kSentinel});
    for (std::uint32_t i = 0; i < 4; ++i) b.spec.set8(88 + 4 + i, GetParam().e[i]);
    conversion::suspension(b.spec, b.program(), b.block, 776, 88, 100);
    EXPECT_EQ(b.f(848), kSentinel) << "x48 untouched";
    if (!GetParam().solved) {
        for (std::uint32_t o : {800u, 804u, 808u}) EXPECT_EQ(b.f(o), 0u) << o;
        return;
    }
    EXPECT_NE(b.f(808), 0u);
    EXPECT_EQ(b.f(800) & 0x80000000u, 0x80000000u) << "T is negative";
}

INSTANTIATE_TEST_SUITE_P(Cases, Damper,
                         testing::Values(DamperCase{"solved", {10, 20, 20, 30}, true},
                                         DamperCase{"N at or below L", {10, 30, 40, 30}, false},
                                         DamperCase{"M at or below K", {40, 20, 40, 30}, false},
                                         DamperCase{"zero input", {0, 20, 40, 30}, false}),
                         test::NoteName{});

// Four wheels of 50 kg are 200 kg, more than the whole car's 100. The sprung mass would be
// negative, so none of the seven words made from it may be written.
TEST(Chassis, UnsprungMassesReachingTheMassLeaveTheSprungWordsAlone) {
    Bench b;
    b.bytes = test::convert_program_bytes();
    b.block.set_f(72, F{0x42C80000u}); // 100 kg
    put(b.spec, 88, {0, 0, 0, 200});   // 50 kg a wheel
    put(b.spec, 112, {0, 0, 0, 200});
    for (std::uint32_t o : {76u, 4160u, 4164u, 4176u, 4180u, 4184u, 4188u}) b.block.set_f(o, F{kSentinel});
    b.run({conversion::chassis});
    for (std::uint32_t o : {76u, 4160u, 4164u, 4176u, 4180u, 4184u, 4188u}) EXPECT_EQ(b.f(o), kSentinel) << o;
}

// The suspension blocks start at 776 and 864, 88 bytes apart, and their Spec bytes are 24 apart.
// In the first bench the words at 102 and 126 are zero, so the knee has to equal the bump limit on
// each axle.
TEST(Chassis, EqualTravelRangesLeaveBothDroopsAndKneeEqualsBumpWithoutD) {
    Bench b;
    b.bytes = test::convert_program_bytes();
    b.spec = test::turbo_car();
    for (std::uint32_t a = 0; a < 2; ++a) b.spec.set16(102 + 24 * a, 0);
    b.spec.set8(at::rear_axle, b.spec.u8(at::front_axle));
    b.run({conversion::chassis});
    EXPECT_EQ(b.f(776), b.f(780)) << "knee = bump limit";
    EXPECT_EQ(b.f(864), b.f(868));
    Bench e;
    e.bytes = test::convert_program_bytes();
    e.block.set_f(776 + 8, F{0x3F000000u});
    e.block.set_f(864 + 8, F{0x3F000000u});
    e.block.set_f(776 + 12, F{0x3F800000u});
    e.block.set_f(864 + 12, F{0x3F800000u});
    // Travel writes the droops from the bytes: equal bytes on both axles, equal ranges.
    e.run({conversion::chassis});
    EXPECT_EQ(e.f(844), e.f(776 + 8));
    EXPECT_EQ(e.f(932), e.f(864 + 8));
}

// base_grips runs again for the front alone, with bit 1. The rear records must keep their bits,
// and the front must come out different from the grip the whole conversion left there. Byte 4170
// is spoilt beforehand and must be put back to its former value.
TEST(Chassis, BaseGripsOfTheFrontLeaveTheRearAndRecomputeGripDiffers) {
    Bench b;
    b.bytes = test::convert_program_bytes();
    b.spec = test::turbo_car();
    Context c = b.context();
    conversion::limit_counts(c.spec);
    for (const auto& stage : conversion::stages()) stage.run(c);
    ParamBlock before = b.block;
    b.block.set(4170, std::uint8_t{7});
    conversion::base_grips(b.program(), b.block, 1);
    for (std::uint32_t j = 3; j < 6; ++j) EXPECT_EQ(b.f(param::tire(j)), before.f(param::tire(j)).bits) << j;
    EXPECT_NE(b.f(param::tire(0)), before.f(param::tire(0)).bits);
    EXPECT_EQ(b.u8(4170), before.get<std::uint8_t>(4170));
}

// The last stage saves the first down-shift before it changes it. All other stages are run first
// so that the value can be read at 612 in between; afterwards first_down_rpm() must give that
// value while 612 holds a new one.
TEST(Chassis, FirstDownRpmIsTheDownShiftBeforeTopSpeed) {
    Bench b;
    b.bytes = test::convert_program_bytes();
    b.spec = test::shifter_car();
    Context c = b.context();
    conversion::limit_counts(c.spec);
    const auto list = conversion::stages();
    for (std::size_t i = 0; i + 1 < list.size(); ++i) list[i].run(c);
    const std::uint16_t before = b.block.get<std::uint16_t>(612);
    list.back().run(c);
    EXPECT_EQ(b.block.first_down_rpm(), before);
    EXPECT_NE(b.u16(612), before) << "kind 1 rewrites the first down-shift";
}

// --- Top speed and hold ---

Bench whole(Spec (*car)(), Release release = Release::us) {
    // A bench ready for a whole conversion, with a two-point road table from 0 to 100 m/s. The
    // program is not yet built, so a caller may still change its bytes and flags.
    Bench b;
    b.bytes = test::convert_program_bytes();
    b.flags.release = release;
    b.spec = car();
    b.tables.road.count = 2;
    b.tables.road.curve_speed = {F{}, F{0x42C80000u}};
    b.tables.road.curve_factor = {F{0x3C23D70Au}, F{0x3D4CCCCDu}};
    b.tables.road.surface_coef[0] = F{kOne};
    return b;
}

// Starts from a fresh block each time, so an earlier conversion cannot influence the result. The
// program is the one already built, if there is one.
ParamBlock converted(Bench& b) {
    b.block = fresh_block();
    convert(b.spec, b.program(), b.tables, b.in, b.block, nullptr);
    return b.block;
}

TEST(TopAndHold, RevLimitZeroSkipsTheSpeedSearch) {
    Bench b = whole(&test::turbo_car);
    Context c = b.context();
    conversion::limit_counts(c.spec);
    for (const auto& stage : conversion::stages()) stage.run(c);
    // The rev limit is cleared after all stages have run, and the last one is called again. The
    // top speed must then be zero; the mask looks at the exponent field alone, so either sign of
    // zero is accepted.
    b.block.set(512, std::uint16_t{0});
    conversion::top_and_hold(c);
    EXPECT_EQ(b.f(4056) & 0x7F800000u, 0u);
}

TEST(TopAndHold, KindThreeEndsAtFiftyAndLeavesTheDownShift) {
    Bench b = whole(&test::hybrid_car);
    Context c = b.context();
    conversion::limit_counts(c.spec);
    for (const auto& stage : conversion::stages()) stage.run(c);
    ASSERT_EQ(b.u8(582), 3u);
    // A down-shift no stage would give, planted before the second call. Kind 3 must leave it
    // alone, while its top speed is the fixed constant just under 50.
    b.block.set(612, std::uint16_t{4321});
    conversion::top_and_hold(c);
    EXPECT_EQ(b.f(4056), 0x4247FFFFu);
    EXPECT_EQ(b.u16(612), 4321u);
}

// The speed table's count is a program byte: any count reads only the eight points (ASan),
// and counts of 1 to 8 read exactly their points.
TEST(TopAndHold, SpeedTableCountsStayInsideTheArrays) {
    // Fills all eight points and takes that result as the reference. Larger counts, up to the
    // largest 16-bit one, must give the same block, so reading stops at the eighth point.
    Bench eight = whole(&test::turbo_car);
    eight.tables.road.count = 8;
    for (std::uint32_t i = 2; i < 8; ++i) {
        eight.tables.road.curve_speed[i] = torv::ee::from_int(static_cast<std::int32_t>(200 + i));
        eight.tables.road.curve_factor[i] = F{0x3D4CCCCDu};
    }
    const ParamBlock at_eight = converted(eight);
    for (std::int16_t count : {std::int16_t{9}, std::int16_t{12}, std::int16_t{32767}}) {
        Bench b = eight;
        b.program_.reset();
        b.tables.road.count = count;
        EXPECT_EQ(converted(b).bytes, at_eight.bytes) << count;
    }
    Bench none = whole(&test::turbo_car);
    none.tables.road.count = 0;
    const ParamBlock at_zero = converted(none);
    Bench one = none;
    one.program_.reset();
    one.tables.road.count = 1;
    EXPECT_EQ(converted(one).bytes, at_zero.bytes) << "an absent table reads as its first point";
    // Counts of 0 and below behave like a count of 1: the first point is used and the count is not
    // taken as a size.
    one.tables.road.count = -4;
    EXPECT_EQ(converted(one).bytes, at_zero.bytes);
}

// Lays out the 32 bytes as the conversion reads them: the engine distance as a float at 4, the oil
// distance at 8, low byte first, and a flag at 20 that makes the block count for nothing.
std::array<std::uint8_t, 32> condition_block(std::uint32_t engine, std::uint32_t oil, std::uint8_t none = 0) {
    std::array<std::uint8_t, 32> c{};
    for (int i = 0; i < 4; ++i) {
        c[4 + i] = static_cast<std::uint8_t>(engine >> (8 * i));
        c[8 + i] = static_cast<std::uint8_t>(oil >> (8 * i));
    }
    c[20] = none;
    return c;
}

TEST(TopAndHold, ConditionFactor) {
    // The fixture program: wear from 2e6 to 2.2e7, oil wear from 1e6; fresh oil below -1e5.
    auto block_with = [](const std::array<std::uint8_t, 32>* condition, Release release = Release::us) {
        Bench b = whole(&test::turbo_car, release);
        b.in.condition = condition;
        return converted(b);
    };
    // The block without any condition is the yardstick: a factor of 1 must reproduce it byte for
    // byte, and any other factor must change something.
    const ParamBlock neutral = block_with(nullptr);
    const auto marked = condition_block(0x4B000000u, 0x4B000000u, 1);
    EXPECT_EQ(block_with(&marked).bytes, neutral.bytes) << "byte +20 set";
    const auto at_start = condition_block(0x49F42400u, 0);  // 2e6
    EXPECT_EQ(block_with(&at_start).bytes, neutral.bytes) << "K1 = 1 at the wear start";
    const auto at_end = condition_block(0x4BA7D8C0u, 0);    // 2.2e7
    const auto beyond = condition_block(0x4C000000u, 0);
    EXPECT_NE(block_with(&at_end).bytes, neutral.bytes);
    EXPECT_EQ(block_with(&at_end).bytes, block_with(&beyond).bytes) << "the full loss from the wear end on";

    const auto old_oil = condition_block(0, 0x4B000000u);
    // About -131000, below the fresh oil limit of -1e5, so the full gain applies. The Japanese
    // release ignores old oil but still takes this gain.
    const auto fresh_oil = condition_block(0, 0xC8000000u);
    EXPECT_NE(block_with(&old_oil).bytes, neutral.bytes);
    EXPECT_EQ(block_with(&old_oil, Release::japan).bytes, block_with(nullptr, Release::japan).bytes)
        << "old oil costs nothing on the Japanese full edition";
    EXPECT_NE(block_with(&fresh_oil, Release::japan).bytes, block_with(nullptr, Release::japan).bytes);

    // Old oil costs from the first oil byte (1e6) to its full loss at the second (5e6), the
    // reverse of the menus' reading of the two bytes.
    const auto oil_at_start = condition_block(0, 0x49742400u); // 1e6
    const auto oil_between = condition_block(0, 0x4A371B00u);  // 3e6
    const auto oil_at_end = condition_block(0, 0x4A989680u);   // 5e6
    EXPECT_EQ(block_with(&oil_at_start).bytes, neutral.bytes);
    EXPECT_NE(block_with(&oil_between).bytes, neutral.bytes);
    EXPECT_NE(block_with(&oil_between).bytes, block_with(&oil_at_end).bytes);
    EXPECT_EQ(block_with(&oil_at_end).bytes, block_with(&old_oil).bytes) << "the full loss from the second byte on";
}

// The condition factor K written out, one console operation a line; comparisons by key.
namespace plain_condition {

// Turns a pattern into an integer that sorts as the console compares. A zero exponent field gives
// 0, so denormals and both zeros are equal, and patterns with the highest exponent sort as
// ordinary large numbers, where a host float comparison would meet infinities and NaNs.
std::int32_t key(F x) {
    if (((x.bits >> 23) & 0xFFu) == 0) return 0;
    const auto magnitude = static_cast<std::int32_t>(x.bits & 0x7FFFFFFFu);
    return (x.bits >> 31) ? -magnitude : magnitude;
}
bool lt(F a, F b) { return key(a) < key(b); }
// Flips the sign bit alone, so +0 becomes -0. A subtraction from zero would not do that.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }

// Y is the engine distance and X the oil distance. The engine part is 1 minus the break-in loss
// below the negative break-in mark, climbs to 1 at zero, stays there to the wear start and falls
// by the wear loss until the wear end. The oil part is built the same way, except that fresh oil
// adds.
F factor(const ConditionTable& t, F Y, F X) {
    const F one{0x3F800000u};
    F K1;
    if (lt(Y, t.engine_break_in)) {
        const F a = neg(t.engine_break_in_loss);
        K1 = torv::ee::add(one, a);
    } else if (lt(Y, F{})) {
        const F a = torv::ee::mul(Y, t.engine_break_in_loss);
        const F b = torv::ee::div(a, t.engine_break_in);
        const F c = neg(b);
        K1 = torv::ee::add(one, c);
    } else if (!lt(t.engine_wear_start, Y)) {
        K1 = one;
    } else if (!lt(Y, t.engine_wear_end)) {
        const F a = neg(t.engine_wear_loss);
        K1 = torv::ee::add(one, a);
    } else {
        const F a = torv::ee::sub(Y, t.engine_wear_start);
        // Here the product comes before the quotient, while the oil part below divides first. Each
        // operation truncates, so the other order can change the last bit, and this test compares
        // bits.
        const F b = torv::ee::mul(a, t.engine_wear_loss);
        const F c = torv::ee::sub(t.engine_wear_end, t.engine_wear_start);
        const F d = torv::ee::div(b, c);
        const F e = neg(d);
        K1 = torv::ee::add(one, e);
    }
    F K2;
    if (lt(X, t.oil_fresh)) {
        K2 = torv::ee::add(one, t.oil_effect);
    } else if (lt(X, F{})) {
        const F a = torv::ee::mul(X, t.oil_effect);
        const F b = torv::ee::div(a, t.oil_fresh);
        K2 = torv::ee::add(one, b);
    } else if (t.oil_wear_off != 0 || !lt(t.oil_wear_start, X)) {
        K2 = one;
    } else {
        const F a = torv::ee::sub(X, t.oil_wear_start);
        const F b = torv::ee::sub(t.oil_wear_end, t.oil_wear_start);
        F r = torv::ee::div(a, b);
        // Holds the share of wear at 1 from the wear end on. If start and end are equal, the
        // division by zero gives the largest number, and this line turns it into the full loss.
        if (key(r) != 0 && lt(one, r)) r = one;
        const F c = torv::ee::mul(t.oil_effect, r);
        const F d = neg(c);
        K2 = torv::ee::add(one, d);
    }
    return torv::ee::mul(K1, K2);
}

} // namespace plain_condition

// The conversion's condition factor against the plain form over programs of every byte order
// of the two oil bytes (the first below, at and above the second) and distances around them.
TEST(TopAndHold, ConditionFactorMatchesThePlainFormBitForBit) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated. 400 programs
    // with 16 pairs of distances make 6400 comparisons.
    std::mt19937 gen(384);
    // One byte in four is forced to zero, since zero bytes make the marks meet and the divisors
    // vanish, cases that even chance would seldom give.
    auto byte = [&] { return static_cast<std::uint8_t>(gen() % 4 == 0 ? 0 : gen() % 256); };
    for (int round = 0; round < 400; ++round) {
        Bench b;
        for (std::uint32_t i = 0; i < 9; ++i) b.bytes[0x620DA8 + i] = byte();
        b.flags = test::ProgramFlags{true, false, round % 5 == 0 ? Release::japan : Release::us};
        const ConditionTable t = condition_table(b.program());
        const F marks[] = {t.engine_break_in, t.engine_wear_start, t.engine_wear_end, t.oil_fresh,
                           t.oil_wear_start,  t.oil_wear_end,      F{},               F{0x80000000u}};
        for (int k = 0; k < 16; ++k) {
            // Four kinds of distance: exactly on a mark, within a million of one, any bit pattern
            // at all, and a plain value within 30 million. The first two aim at the edges between
            // branches and the third brings in denormals and extreme exponents.
            auto distance = [&] {
                const F m = marks[gen() % 8];
                switch (gen() % 4) {
                case 0: return m;
                case 1: {
                    const auto d = static_cast<std::int32_t>(gen() % 2000000) - 1000000;
                    return torv::ee::add(m, torv::ee::from_int(d));
                }
                case 2: return F{static_cast<std::uint32_t>(gen())};
                default: {
                    const auto d = static_cast<std::int32_t>(gen() % 60000000) - 30000000;
                    return torv::ee::from_host(static_cast<float>(d));
                }
                }
            };
            const F y = distance(), x = distance();
            ASSERT_EQ(conversion::condition_factor(t, y, x).bits, plain_condition::factor(t, y, x).bits)
                << round << " " << std::hex << y.bits << " " << x.bits;
        }
    }
}

// Torque times speed is held to a power. Off, or with 1000 W against a cap of 8000, the torque
// comes back bit for bit. With no bend, 10000 W is cut to 8000 W, which is 80 N m at 100 rad/s.
TEST(TopAndHold, PowerCapped) {
    Bench b;
    const F t{0x42C80000u}, w{0x42C80000u}; // 100 N m at 100 rad/s: 10000 W
    EXPECT_EQ(conversion::power_capped(b.block, t, w).bits, t.bits) << "off";
    b.block.set(527, std::uint8_t{1});
    b.block.set_f(528, F{0x45FA0000u}); // f = 8000
    EXPECT_EQ(conversion::power_capped(b.block, t, w).bits, div(mul(F{0x45FA0000u}, k::one), w).bits) << "e = 0";
    EXPECT_EQ(conversion::power_capped(b.block, F{0x41200000u}, w).bits, 0x41200000u) << "below the cap";
    b.block.set_f(532, F{0x3F000000u}); // e = 0.5: the bend from 4000 W to 6000 W
    const F g = mul(F{0x42700000u}, w);  // 60 N m: 6000 W, inside the bend
    const F f8000{0x45FA0000u}, e{0x3F000000u};
    const F gap = torv::ee::sub(f8000, g);
    const F bend = div(mul(gap, gap), mul(add(e, e), f8000));
    // Inside the bend the power is f (1 - e / 2) less the square of the gap over 2 e f: 8000 x
    // 0.75 - 2000^2 / 8000 = 5500 W, so 60 N m becomes 55.
    const F J = torv::ee::sub(mul(f8000, torv::ee::sub(k::one, mul(e, k::half))), bend);
    EXPECT_EQ(conversion::power_capped(b.block, F{0x42700000u}, w).bits, div(J, w).bits);
}

TEST(ConditionTable, ZerosAndLargeBytes) {
    Bench b;
    const ConditionTable zero = condition_table(b.program());
    // The break-in and fresh oil marks are negated values, so a zero byte gives -0 for them and +0
    // for the rest.
    EXPECT_EQ(zero.engine_break_in.bits, 0x80000000u);
    EXPECT_EQ(zero.oil_fresh.bits, 0x80000000u);
    for (F v : {zero.engine_break_in_loss, zero.engine_wear_start, zero.engine_wear_end, zero.engine_wear_loss,
                zero.oil_effect, zero.oil_wear_start, zero.oil_wear_end})
        EXPECT_EQ(v.bits, 0u);
    EXPECT_EQ(zero.oil_wear_off, 0u);

    for (std::uint32_t a = 0x620DA8; a <= 0x620DB0; ++a) b.bytes[a] = 255;
    b.program_.reset();
    const ConditionTable full = condition_table(b.program());
    EXPECT_EQ(torv::ee::to_double(full.engine_wear_start), 25500000.0);
    // The end of the engine's wear is stored as a distance after the start. With both bytes at 255
    // it is twice the start, 51 million.
    EXPECT_EQ(full.engine_wear_end.bits, add(full.engine_wear_start, full.engine_wear_start).bits);
    EXPECT_EQ(full.oil_fresh.bits, mul(F{torv::ee::from_int(-25500000)}, k::half).bits);
    EXPECT_EQ(full.oil_effect.bits, mul(torv::ee::from_int(255), k::thousandth).bits);

    for (Release r : {Release::us, Release::europe, Release::japan}) {
        for (bool full_game : {true, false}) {
            Bench p;
            p.flags = test::ProgramFlags{full_game, false, r};
            // Of the six combinations, just the Japanese full edition turns oil wear off; other
            // editions of that release keep it.
            EXPECT_EQ(condition_table(p.program()).oil_wear_off, r == Release::japan && full_game ? 1u : 0u);
        }
    }
}

// --- Constants against an outside reading ---

// The decimal printed beside each pattern in the conversion's tables.
constexpr std::pair<std::string_view, std::string_view> kDecimals[] = {
    {"thousandth", "0.000999999931"}, {"hundredth", "0.00999999978"}, {"twentieth", "0.049999997"},
    {"tenth", "0.099999994"},         {"fifth", "0.199999988"},      {"quarter", "0.25"},
    {"point36", "0.360000044"},       {"half", "0.5"},               {"point9", "0.899999976"},
    {"one", "1.0"},                   {"gravity", "9.79999924"},     {"twenty", "20.0"},
    {"sixty", "60.0"},                {"ninety_eight", "97.99999"},  {"hundred", "100.0"},
    {"two_hundred", "200.0"},         {"two_fifty_five", "255.0"},   {"hp_torque", "716.199951"},
    {"default_mass", "1200.0"},       {"nine_thousand_eight_hundred", "9799.999"},
    {"rpm_to_rad", "0.104719743"},    {"degree", "0.0174532905"},    {"four_degrees", "0.069813162"},
    {"thirty_second", "0.03125"},     {"two_pi", "6.28318501"},      {"kmh_to_ms", "0.277777761"},
    {"inch", "0.025399999"},          {"half_inch", "0.012699999"},  {"quarter_turn", "0.78539807"},
    {"right_angle", "1.5707961"},     {"lateral_limit", "1.5707963"}, {"hundred_kmh", "2.7777774"},
    {"five", "5.0"},                  {"ten", "10.0"},               {"three_hundred", "300.0"},
    {"spring", "979.99988"},          {"two_thousand", "2000.0"},    {"four_thousand", "4000.0"},
    {"six_thousand", "6000.0"},       {"ten_thousand", "10000.0"},   {"ride_gap", "0.030000001"},
    {"top_speed_cap", "333.33331"},   {"kind3_top", "49.999996"},    {"kmh_per_ms", "3.5999999"},
    {"three_quarters", "0.75"},       {"two_and_half", "2.5"},       {"metric_hp", "0.7355"},
    {"class_four_hold", "13.596193"}};

// python3 reads each pattern as a float and finds the decimal within one unit of its last digit.
constexpr const char* kCheckConstants = R"(import struct, sys
from decimal import Decimal
bad = 0
for line in open(sys.argv[1]):
    name, bits, text = line.split()
    value = Decimal(struct.unpack('<f', struct.pack('<I', int(bits, 16)))[0])
    want = Decimal(text)
    unit = Decimal(1).scaleb(want.as_tuple().exponent)
    if abs(value - want) > unit:
        print('%s: %s reads %s, not %s' % (name, bits, value, text))
        bad += 1
sys.exit(1 if bad else 0)
)";

TEST(ConvertOutside, ConstantPatternsReadAsTheirDecimalsInPython) {
    // Without python3 the test ends here and counts as passed, so a pass on such a machine says
    // nothing about the constants.
    if (!test::require_program("python3")) return;
    const auto list = conversion::constants();
    // Equal sizes together with finding each name below mean that no constant is left out: a new
    // one in the conversion fails here until its decimal is added to the table.
    ASSERT_EQ(list.size(), std::size(kDecimals));
    std::string lines;
    for (const auto& [name, decimal] : kDecimals) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.name == name; });
        ASSERT_NE(it, list.end()) << name;
        char bits[16];
        // Eight hexadecimal digits and the end mark fit the 16 bytes. The script splits each line
        // at spaces, so a constant's name must not contain one.
        std::snprintf(bits, sizeof bits, "%08X", it->value.bits);
        lines += std::string(name) + " " + bits + " " + std::string(decimal) + "\n";
    }
    test::TempDir dir;
    test::write_file(dir / "constants.txt", lines);
    test::write_file(dir / "check.py", kCheckConstants);
    // The paths are put in quotes for the shell, in case the temporary directory has a space in
    // its name. The script prints each mismatch and exits with 1.
    EXPECT_EQ(test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "constants.txt").string() + "'"), 0);
}

} // namespace
} // namespace kelv::sim

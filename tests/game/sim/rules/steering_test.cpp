// Wheel steering and the steering force by hand-made cases: the tables read from a fake
// program (and python3's struct reading the same bytes), the geometric angles, the offset and
// the compliance, and the force's paths, modes, standstill, fade-in and wrap.

#include "game/sim/rules/steer_force.h"
#include "game/sim/rules/steering.h"

#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/tables.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>

namespace {

namespace rules = kelv::sim::rules;
using kelv::test::FakeProgram;
using torv::ee::F;

// Views a value's bits as a host float for tolerance checks and printing. Exact checks compare
// .bits instead, which tells -0 from +0 and still works for bit patterns that a host float would
// treat as NaN.
float host(F f) { return std::bit_cast<float>(f.bits); }
F fl(float v) { return torv::ee::from_host(v); }

// Puts a zero byte at both ends of 0x620000 to 0x623FFF. The addresses the tests fill, from
// 0x62028D up to 0x6221EF, lie between them, so a new table address outside this range needs the
// ends moved too.
FakeProgram table_area() {
    FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    return fake;
}
// With full false only the full_game flag changes, not the bytes. The tests use this to show that
// the same image then yields zeroed tables.
kelv::sim::Program program_of(const FakeProgram& fake, bool full = true) {
    kelv::test::ProgramFlags flags;
    flags.full_game = full;
    return kelv::test::test_program(fake.image(), flags);
}

// ---- steering tables

TEST(SteerTables, OffsetModeNeedsBothLimitBytes) {
    // A zero in either limit byte turns the mode to 0: mode 2 with limits 0 and 6 gives 0, and so
    // does mode 1 with 5 and 0. With both limits set, modes 1 and 2 come through unchanged.
    struct Case {
        std::uint8_t mode, a, b;
        std::int32_t want;
    } cases[] = {{2, 5, 6, 2}, {2, 0, 6, 0}, {1, 5, 0, 0}, {9, 0, 0, 0}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        FakeProgram fake = table_area();
        fake.put8(0x620DC5, c.mode).put8(0x620DC7, c.a).put8(0x620DC8, c.b);
        const auto program = program_of(fake);
        EXPECT_EQ(rules::steer_tables(program).offset_mode, c.want) << int{c.mode} << " " << int{c.a} << " " << int{c.b};
        const rules::Tables t = rules::tables(program, torv::sim::exact::Statics{});
        EXPECT_EQ(t.steer.offset_mode, c.want);
        EXPECT_EQ(t.slip_force.steer_mode, c.want) << "the tyre forces read the same mode";
    }
}

TEST(SteerTables, CurvesLimitsAndLeanAngles) {
    FakeProgram fake = table_area();
    // The curve's inputs are signed 16-bit values, low byte first, in thousands: FE FF is -2 and
    // gives -2000, 03 00 is 3 and gives 3000.
    fake.put8(0x620AF4, 0xFE).put8(0x620AF5, 0xFF); // -2
    fake.put8(0x620AF6, 0x03).put8(0x620AF7, 0x00); // 3
    // Dead band bytes are hundredths, so 50 gives 0.5. Slope bytes are hundredths of a degree
    // turned to radians, so 100 gives 1 degree, 0.01745.
    fake.put8(0x620AF8, 50).put8(0x620AF9, 100).put8(0x620AFA, 100).put8(0x620AFB, 0);
    // The scales differ byte by byte: the compliance limit 100 is 1 degree in hundredths, the gain
    // 2 becomes 200, and the damping 7 stays 7.
    fake.put8(0x620AF1, 100).put8(0x620AF2, 2).put8(0x620AF3, 7).put8(0x620AF0, 1);
    // The offset limit is in tenths of a degree, not hundredths: 10 gives 1 degree, 0.01745. The
    // gain 3 becomes 30, while the damping 4 and the scale bits 3 are taken as they are.
    fake.put8(0x620DC7, 10).put8(0x620DC9, 3).put8(0x620DCB, 4).put8(0x620DC6, 3);
    fake.put8(0x620288 + 5, 1);
    // The three lean angles are whole floats, 0x78 bytes apart, whose bits must arrive unchanged.
    // The third is the largest finite IEEE float, and the second is negative.
    fake.put32(0x6205F8, 0x3E32B8C2).put32(0x620670, 0xBDCCCCCD).put32(0x6206E8, 0x7F7FFFFF);
    const rules::SteerTables t = rules::steer_tables(program_of(fake));
    EXPECT_EQ(t.compliance_input.n, 2);
    EXPECT_EQ(host(t.compliance_input.x[0]), -2000.0f);
    EXPECT_EQ(host(t.compliance_input.x[1]), 3000.0f);
    EXPECT_EQ(t.compliance_input.y[0].bits, 0u);
    EXPECT_EQ(t.compliance_input.y[1].bits, 0x40000000u);
    // Both curves share the fixed input points 0 and 6; only their outputs come from the program's
    // bytes.
    for (const auto* c : {&t.compliance_dead, &t.compliance_slope}) {
        EXPECT_EQ(c->n, 2);
        EXPECT_EQ(c->x[0].bits, 0u);
        EXPECT_EQ(c->x[1].bits, 0x40C00000u);
    }
    EXPECT_NEAR(host(t.compliance_dead.y[0]), 0.5f, 1e-7);
    EXPECT_EQ(t.compliance_dead.y[1].bits, 0x3F800000u);
    EXPECT_NEAR(host(t.compliance_slope.y[0]), 0.017453291f, 1e-8);
    EXPECT_EQ(t.compliance_slope.y[1].bits, 0u);
    EXPECT_NEAR(host(t.compliance_limit), 0.017453291f, 1e-8);
    EXPECT_EQ(host(t.compliance_gain), 200.0f);
    EXPECT_EQ(host(t.compliance_damping), 7.0f);
    EXPECT_EQ(t.compliance_on, 1);
    EXPECT_NEAR(host(t.offset_limit[0]), 0.017453289f, 1e-8);
    EXPECT_EQ(host(t.offset_gain[0]), 30.0f);
    EXPECT_EQ(host(t.offset_damping[0]), 4.0f);
    EXPECT_EQ(t.offset_scale, 3);
    EXPECT_EQ(t.offset_surface[5], 1);
    EXPECT_EQ(t.lean[0].bits, 0x3E32B8C2u);
    EXPECT_EQ(t.lean[1].bits, 0xBDCCCCCDu);
    EXPECT_EQ(t.lean[2].bits, 0x7F7FFFFFu);

    const rules::SteerTables none = rules::steer_tables(program_of(fake, false));
    const rules::SteerTables zero{};
    // Comparing the raw bytes covers the whole struct, so a field added later is checked here
    // without a new line.
    EXPECT_EQ(std::memcmp(&none, &zero, sizeof none), 0);
}

// python3's struct reads the fixture's bytes as little-endian floats and finds our bits.
TEST(SteerTables, PythonStructReadsTheSameLeanFloats) {
    if (!kelv::test::require_program("python3")) return;
    FakeProgram fake = table_area();
    const std::uint32_t at[3] = {0x6205F8, 0x620670, 0x6206E8};
    // The values include a negative float and the smallest subnormal, 0x00000001. A reader that
    // flushed subnormals to zero would fail on the last one.
    const std::uint32_t bits[3] = {0x3F49FBE7, 0xC0490FDB, 0x00000001};
    std::ostringstream hex;
    for (int k = 0; k < 3; ++k) {
        fake.put32(at[k], bits[k]);
        // Writes the low byte first, as it lies in memory: 0x3F49FBE7 becomes e7fb493f. The width
        // holds for one output only, so it is set again for each byte; without it a byte below
        // 0x10 would lose its leading zero and fromhex would misread the line.
        for (int b = 0; b < 4; ++b) hex << std::hex << std::setw(2) << std::setfill('0') << ((bits[k] >> (8 * b)) & 0xFF);
        hex << '\n';
    }
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "bytes.txt", hex.str());
    // The script reads each line as a little-endian float, packs it again and prints the bits as a
    // decimal integer. Printing the float itself would bring decimal rounding into an exact
    // comparison.
    kelv::test::write_file(dir / "t.py",
                           "import struct, sys\n"
                           "for line in open(sys.argv[1]):\n"
                           "    v = struct.unpack('<f', bytes.fromhex(line.strip()))[0]\n"
                           "    print(struct.unpack('<I', struct.pack('<f', v))[0])\n");
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "t.py").string() + " " + (dir / "bytes.txt").string() +
                                      " > " + (dir / "out.txt").string()),
              0);
    std::istringstream in(kelv::test::read_file(dir / "out.txt"));
    const rules::SteerTables t = rules::steer_tables(program_of(fake));
    for (int k = 0; k < 3; ++k) {
        std::uint32_t want = 0;
        // Stops the test if the script printed fewer than three numbers, so a short output can't
        // pass as a match.
        ASSERT_TRUE(in >> want);
        EXPECT_EQ(t.lean[k].bits, want) << k;
    }
}

// ---- geometry

struct Steering {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    Steering() {
        auto& l = r->layout.bytes;
        // Clears the layout first, so a wheel that a test doesn't set up has side, mark and axle
        // 0. Byte 1 is the wheel count, which some tests lower afterwards.
        l = {};
        l[1] = 4;
        // The two ratios differ, and so do the front and rear toe, so a result shows which one was
        // picked.
        r->car.p.steer_ratio = {fl(0.5f), fl(0.25f)};
        r->extra.steer.toe = {fl(0.01f), fl(0.02f)};
        r->extra.steer.rear_ratio = fl(0.5f);
        // This is 1/60 cut to a float's 24 bits; rounding to nearest would end in 9 instead of 8.
        r->car.dt = F{0x3C888888u};
    }
    // Sides 0 and 1 are the two sides of the car and 2 is a centre wheel. A mark of 1 is a front
    // wheel, -1 a rear one and 0 an unsteered one. The mark is signed but stored in a byte, so -1
    // becomes 0xFF.
    void wheel(int i, std::uint8_t side, std::int8_t mark, std::uint8_t axle = 0) {
        r->layout.bytes[27 + i] = side;
        r->layout.bytes[43 + i] = static_cast<std::uint8_t>(mark);
        r->layout.bytes[19 + i] = axle;
    }
    F angle(int i, float command) { return rules::wheel_angle(r->car, r->extra.steer, r->layout, i, fl(command)); }
};

TEST(WheelAngle, RatioSideToeRearAndCentre) {
    Steering s;
    s.wheel(0, 0, 1);
    s.wheel(1, 1, 1);
    s.wheel(2, 2, 1);
    s.wheel(3, 0, -1, 1);
    // Side 0: a positive command takes ratio 0, a negative one ratio 1; toe is taken off.
    EXPECT_EQ(host(s.angle(0, 0.4f)), host(torv::ee::sub(torv::ee::mul(fl(0.4f), fl(0.5f)), fl(0.01f))));
    EXPECT_EQ(host(s.angle(0, -0.4f)), host(torv::ee::sub(torv::ee::mul(fl(-0.4f), fl(0.25f)), fl(0.01f))));
    // Side 1: ratio 1 for a positive command, toe added.
    EXPECT_EQ(host(s.angle(1, 0.4f)), host(torv::ee::add(torv::ee::mul(fl(0.4f), fl(0.25f)), fl(0.01f))));
    // A centre wheel: the raw command, no toe.
    EXPECT_EQ(s.angle(2, -0.3f).bits, fl(-0.3f).bits);
    // A rear wheel without rear steer: its toe alone (the rear toe).
    EXPECT_EQ(s.angle(3, 0.4f).bits, torv::ee::sub(F{}, fl(0.02f)).bits);
    // With rear steer: opposite the command, times the rear ratio and the side's ratio.
    s.r->extra.steer.rear_steer = 1;
    // q is -0.4 x 0.5 = -0.2. The side's ratio is still 0.5, the one side 0 takes for the positive
    // command, although q is negative: the angle is -0.2 x 0.5 - 0.02 = -0.12.
    const F q = torv::ee::mul(fl(-0.4f), fl(0.5f));
    EXPECT_EQ(s.angle(3, 0.4f).bits, torv::ee::sub(torv::ee::mul(q, fl(0.5f)), fl(0.02f)).bits);
    EXPECT_LT(host(s.angle(3, 0.4f)), 0.0f);
    s.r->extra.steer.rear_steer = 2;
    EXPECT_EQ(s.angle(3, 0.4f).bits, torv::ee::sub(F{}, fl(0.02f)).bits) << "only 1 steers the rear";
    // Beyond the count: the front toe alone, whatever the command.
    s.r->layout.bytes[1] = 3;
    // Rear steering is switched on again so that the count alone can explain the missing steer.
    // The toe is now the front 0.01, though the wheel's axle byte is still 1.
    s.r->extra.steer.rear_steer = 1;
    EXPECT_EQ(s.angle(3, 0.4f).bits, torv::ee::sub(F{}, fl(0.01f)).bits);
}

TEST(WheelSteer, LeanClassAboveTwoUsesClassZero) {
    Steering s;
    s.r->layout.bytes[0] = 1;
    s.r->layout.bytes[1] = 2;
    // Side 2 keeps ratio and toe out of the sum, so the angle before the lean is the bare command
    // 0.2.
    s.wheel(0, 2, 1);
    s.wheel(1, 2, 0);
    s.r->car.steer_cmd = fl(0.2f);
    s.r->car.roll = fl(0.3f);
    s.r->car.ground_roll = F{};
    rules::SteerTables t;
    t.lean = {fl(0.4f), fl(0.1f), fl(0.2f)};
    // Only three lean angles exist, so classes 3 and 200 would index past them; they must give the
    // same angle as class 0.
    for (std::uint8_t cls : {0, 3, 200}) {
        s.r->extra.steer.lean_class = cls;
        rules::wheel_steer(s.r->car, s.r->extra.steer, s.r->extra.tire, s.r->layout, t);
        // With class 0's angle 0.4 and a roll of 0.3 against level ground: 0.2 x 0.9211 x 1.0893 =
        // 0.2007. The lean lowers the angle and the roll raises it.
        const double want = 0.2 * std::cos(0.4) * (3.0 - 2.0 * std::cos(0.3));
        EXPECT_NEAR(host(s.r->car.w[0].steer), want, 1e-6) << int{cls};
        EXPECT_EQ(s.r->car.w[1].steer.bits, 0u) << "an unsteered wheel leans no angle";
    }
    s.r->extra.steer.lean_class = 1;
    rules::wheel_steer(s.r->car, s.r->extra.steer, s.r->extra.tire, s.r->layout, t);
    EXPECT_NEAR(host(s.r->car.w[0].steer), 0.2 * std::cos(0.1) * (3.0 - 2.0 * std::cos(0.3)), 1e-6);
}

// ---- offset and compliance

TEST(SteerOffset, StopsAtItsLimitWithZeroRate) {
    Steering s;
    s.wheel(0, 0, 1);
    rules::SteerTables t;
    t.offset_mode = 1;
    t.offset_limit = {fl(0.01f), fl(0.01f)};
    t.offset_gain = {fl(1000.0f), fl(1000.0f)};
    auto& w = s.r->car.w[0];
    w.slip_fade = fl(1.0f);
    w.slip_dir = fl(1.0f);
    w.steer = F{};
    // The rate alone carries the offset past the limit in one step: 2 / 60 is 0.033 against 0.01.
    // On reaching the limit the rate must drop to zero, or the old speed would keep pushing
    // against it in later steps.
    s.r->extra.steer.offset_rate[0] = fl(2.0f);
    rules::steer_offset(s.r->car, s.r->extra.steer, s.r->extra.tire, s.r->layout, t, 0);
    EXPECT_EQ(s.r->extra.tire.steer_offset[0].bits, fl(0.01f).bits);
    EXPECT_EQ(s.r->extra.steer.offset_rate[0].bits, 0u);
    // Mode 2 limits it about the wheel's angle.
    t.offset_mode = 2;
    w.steer = fl(-0.5f);
    w.slip_fade = F{};
    // The allowed band is now -0.51 to -0.49, around the wheel's -0.5. The offset starts above it
    // at -0.3 and is brought to the nearer edge, -0.49, even though that is far from zero.
    s.r->extra.tire.steer_offset[0] = fl(-0.3f);
    s.r->extra.steer.offset_rate[0] = fl(-5.0f);
    rules::steer_offset(s.r->car, s.r->extra.steer, s.r->extra.tire, s.r->layout, t, 0);
    EXPECT_EQ(s.r->extra.tire.steer_offset[0].bits, torv::ee::add(fl(-0.5f), fl(0.01f)).bits);
    EXPECT_EQ(s.r->extra.steer.offset_rate[0].bits, 0u);
}

TEST(SteerOffset, MarkedSurfaceAims) {
    Steering s;
    s.wheel(0, 0, 1);
    rules::SteerTables t;
    // On a marked surface the slip direction no longer counts: mode 2 aims at the wheel's own
    // angle and mode 1 at zero. On an unmarked one mode 1 aims halfway between them, (1.0 - 0.3) x
    // 0.5 = 0.35.
    t.offset_surface[7] = 1;
    auto& w = s.r->car.w[0];
    w.surface = 7;
    w.steer = fl(0.3f);
    w.slip_fade = fl(1.0f);
    w.slip_dir = fl(1.0f);
    t.offset_mode = 2;
    EXPECT_EQ(rules::offset_aim(s.r->car, s.r->extra.tire, s.r->layout, t, 0).bits, w.steer.bits);
    t.offset_mode = 1;
    EXPECT_EQ(rules::offset_aim(s.r->car, s.r->extra.tire, s.r->layout, t, 0).bits, 0u);
    w.surface = 8;
    EXPECT_EQ(rules::offset_aim(s.r->car, s.r->extra.tire, s.r->layout, t, 0).bits,
              torv::ee::mul(torv::ee::sub(fl(1.0f), fl(0.3f)), fl(0.5f)).bits);
    w.surface = 240; // not a surface of the table: unmarked
    // In mode 1 a marked surface would give exactly zero, so a nonzero aim shows that 240 was
    // taken as unmarked.
    EXPECT_NE(rules::offset_aim(s.r->car, s.r->extra.tire, s.r->layout, t, 0).bits, 0u);
}

TEST(SteerOffset, ScaleBitsPickTheScaledTerms) {
    // V = peak x wheels / weight = 1000 x 2 / 4000 = 0.5.
    const auto run = [](std::int32_t scale, F& offset, F& rate) {
        Steering s;
        s.wheel(0, 0, 1);
        s.r->layout.bytes[7] = 2;
        s.r->extra.steer.axle_weight = {fl(4000.0f), fl(4000.0f)};
        s.r->car.w[0].peak_force = fl(1000.0f);
        s.r->car.w[0].slip_fade = fl(1.0f);
        s.r->car.w[0].slip_dir = fl(0.2f);
        s.r->car.dt = fl(0.5f);
        rules::SteerTables t;
        t.offset_mode = 1;
        t.offset_scale = scale;
        t.offset_limit = {fl(0.06f), fl(0.06f)};
        t.offset_gain = {fl(1.0f), fl(1.0f)};
        rules::steer_offset(s.r->car, s.r->extra.steer, s.r->extra.tire, s.r->layout, t, 0);
        offset = s.r->extra.tire.steer_offset[0];
        rate = s.r->extra.steer.offset_rate[0];
    };
    F o, r;
    // The rate is updated first and the offset then moves by the new rate: 0.1 x 0.5 = 0.05, then
    // 0.05 x 0.5 = 0.025. With the old rate the first step would leave the offset at 0.
    run(0, o, r); // aim 0.1, h = 0.1, rate 0.05, offset 0.025
    EXPECT_NEAR(host(r), 0.05f, 1e-7);
    EXPECT_NEAR(host(o), 0.025f, 1e-7);
    run(2, o, r); // h halved
    EXPECT_NEAR(host(r), 0.025f, 1e-7);
    EXPECT_NEAR(host(o), 0.0125f, 1e-7);
    // Bit 1 scales the limit by V, 0.06 x 0.5 = 0.03, and bit 2 scales h. They act independently,
    // and 3 sets both.
    run(1, o, r); // limit 0.03: not reached
    EXPECT_NEAR(host(o), 0.025f, 1e-7);
    run(3, o, r); // h halved, limit 0.03
    EXPECT_NEAR(host(o), 0.0125f, 1e-7);
    // Reaching the limit would have zeroed the rate, so a nonzero rate confirms the offset stopped
    // short of it.
    EXPECT_NE(r.bits, 0u);
}

TEST(ComplianceSteer, DeadBandGroupSignAndTheWheelsAngle) {
    const auto run = [](float force, std::uint8_t lever, F& angle, F& steer) {
        Steering s;
        s.wheel(0, 0, 1);
        s.r->layout.bytes[35] = lever;
        s.r->car.w[0].force_a = fl(force);
        s.r->car.w[0].steer = fl(0.1f);
        s.r->car.dt = fl(0.5f);
        // Scales the force to the size the dead band is given in: 1500 x 0.001 = 1.5.
        s.r->extra.steer.inv_axle_load = {fl(0.001f), fl(0.001f)};
        rules::SteerTables t;
        t.compliance_on = 1;
        // Both curves are flat from 0 to 6, so the results don't depend on where the curves are
        // read.
        t.compliance_dead = {2, {F{}, fl(6.0f)}, {fl(0.5f), fl(0.5f)}};
        t.compliance_slope = {2, {F{}, fl(6.0f)}, {fl(0.1f), fl(0.1f)}};
        t.compliance_limit = fl(1.0f);
        t.compliance_gain = fl(1.0f);
        rules::compliance_steer(s.r->car, s.r->extra.steer, s.r->layout, t, 0);
        angle = s.r->extra.steer.compliance_angle[0];
        steer = s.r->car.w[0].steer;
    };
    F a, st;
    run(400.0f, 0, a, st); // e = 0.4 inside the dead band 0.5
    EXPECT_EQ(a.bits, 0u);
    EXPECT_EQ(st.bits, fl(0.1f).bits);
    run(-400.0f, 0, a, st);
    EXPECT_EQ(a.bits, 0u);
    run(1500.0f, 0, a, st); // E = (1.5 - 0.5) x 0.1 = 0.1; rate 0.05, angle 0.025
    EXPECT_NEAR(host(a), 0.025f, 1e-7);
    EXPECT_EQ(st.bits, torv::ee::add(fl(0.1f), a).bits);
    run(1500.0f, 1, a, st);
    EXPECT_NEAR(host(a), -0.025f, 1e-7) << "group 1 is negated";
    run(1500.0f, 3, a, st);
    EXPECT_NEAR(host(a), -0.025f, 1e-7) << "the group is the lever's lowest bit";
    // The dead band is taken from the force's size and the sign kept: -1.5 becomes -1.0, not -2.0,
    // which gives the mirrored angle -0.025.
    run(-1500.0f, 0, a, st);
    EXPECT_NEAR(host(a), -0.025f, 1e-7);
}

// ---- the steering force

struct Force {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    rules::ForceTables t{};
    rules::SteerTables st{};
    rules::ForceRace race{};
    Force() {
        auto& l = r->layout.bytes;
        l = {};
        l[1] = 2;
        l[43] = l[44] = 1;
        // The side force is divided by this value, so a force of 4000 on one wheel gives R = 1 and
        // the results can be worked out by hand.
        r->car.p.xe54 = fl(4000.0f);
        for (auto& m : t.modes) m.gains = {F{}, fl(1.0f), fl(1.0f)};
    }
    // Runs one step and returns the device byte. The record is kept between calls, so a second run
    // starts with the fade counter and force that the first one left.
    std::uint8_t run() {
        rules::steer_force(r->car, r->extra, r->layout, t, st, race);
        return r->extra.steer_force_byte;
    }
};

TEST(SteerForce, ComputerDrivenCarsTakeThePositionAlone) {
    // A nonzero control or driver kind takes this path. The byte is 128 minus position / 32, or /
    // 16 for kind 3: 320 gives 118 or 108. The division cuts towards zero, so -31 stays at 128.
    // The result is held to 0 to 255, unlike the force path, whose byte wraps: -4096 would give
    // 256 and becomes 255.
    struct Case {
        std::int8_t control;
        std::uint8_t driver;
        std::uint8_t kind;
        std::int16_t position;
        std::uint8_t want;
    } cases[] = {{1, 0, 0, 0, 128},     {1, 0, 0, 320, 118},    {2, 0, 3, 320, 108},   {0, 4, 0, 4096, 0},
                 {1, 0, 0, -4096, 255}, {1, 0, 3, 4096, 0},     {1, 0, 0, -31, 128},   {0, 1, 0, 32767, 0},
                 {2, 0, 3, -32768, 255}, {1, 0, 0, 4064, 1}};
    for (const Case& c : cases) {
        Force f;
        f.r->car.control = c.control;
        f.r->car.driver_kind = c.driver;
        f.r->extra.input.steer_kind = c.kind;
        f.r->extra.input.steer_prev = c.position;
        // The 5 here and the 9.0 below are marks: if either changes, the force path has run.
        f.r->extra.force_fade_steps = 5;
        f.r->extra.steer_force = fl(9.0f);
        EXPECT_EQ(f.run(), c.want) << c.position;
        EXPECT_EQ(f.r->extra.force_fade_steps, 5) << "the fade runs only on the force path";
        EXPECT_EQ(f.r->extra.steer_force.bits, fl(9.0f).bits);
    }
}

TEST(SteerForce, StandingStillTheCommandAlone) {
    // The force grows with the command up to 63.5 at 0.08727, which is 5 degrees, and stays there.
    // The byte is 128 minus the force cut towards zero: 63.5 gives 65, -63.5 gives 191, and half
    // the command gives 31.75 and so 97.
    struct Case {
        float command;
        std::uint8_t want;
    } cases[] = {{0.0f, 128}, {0.087266453f, 65}, {0.5f, 65}, {-0.2f, 191}, {0.04363323f, 97}};
    for (const Case& c : cases) {
        Force f;
        f.r->car.steer_cmd = fl(c.command);
        f.r->car.vel = {fl(0.3f), fl(0.3f), F{}};
        // A large side force is present on purpose; at this low speed it must not change the byte.
        f.r->car.w[0].force_a = fl(3000.0f);
        EXPECT_EQ(f.run(), c.want) << c.command;
        if (std::fabs(c.command) >= 0.087266453f) {
            EXPECT_NEAR(std::fabs(host(f.r->extra.steer_force)), 63.5f, 1e-4) << c.command;
        }
    }
    // Moving, the side force counts: R = 3000 / 4000 through the identity curve.
    Force f;
    f.r->car.vel = {fl(10.0f), F{}, F{}};
    f.r->car.w[0].force_a = fl(3000.0f);
    f.run();
    EXPECT_NEAR(host(f.r->extra.steer_force), 0.75f * 127.0f, 1e-3);
}

TEST(SteerForce, FadeInCounter) {
    // The share is (30 - count) / 30, so the force grows from nothing at 30 to full at 0. Counts
    // above 30 are not held back: 31 gives -1/30 and turns the force round.
    struct Case {
        std::uint8_t count;
        double share;
    } cases[] = {{0, 1.0}, {30, 0.0}, {29, 1.0 / 30}, {1, 29.0 / 30}, {31, -1.0 / 30}, {255, -225.0 / 30}};
    for (const Case& c : cases) {
        Force f;
        f.r->car.vel = {fl(10.0f), F{}, F{}};
        f.r->car.w[0].force_a = fl(2000.0f);
        f.r->extra.force_fade_steps = c.count;
        f.run();
        EXPECT_NEAR(host(f.r->extra.steer_force), 0.5 * 127.0 * c.share, 2e-3) << int{c.count};
        // The counter falls by one per run and stays at 0; going below would wrap it to 255.
        EXPECT_EQ(f.r->extra.force_fade_steps, c.count == 0 ? 0 : c.count - 1);
    }
    // 255: 0.5 x 127 x -7.5 = -476.25, 128 + 476 = 604, whose low byte is 92.
    Force f;
    f.r->car.vel = {fl(10.0f), F{}, F{}};
    f.r->car.w[0].force_a = fl(2000.0f);
    f.r->extra.force_fade_steps = 255;
    EXPECT_EQ(f.run(), 92);
}

TEST(SteerForce, RateFactorAboveOneWrapsTheByte) {
    Force f;
    f.r->car.vel = {fl(10.0f), F{}, F{}};
    f.r->car.w[0].force_a = fl(4000.0f); // R = 1: J = 1
    // Kind 3 with its flag at 0 selects mode 1, which is why the strengths and the rate table are
    // set in modes[1].
    f.r->extra.input.steer_kind = 3;
    f.r->extra.input.steer_prev = 50;
    f.r->extra.input.steer_prev2 = 0;
    auto& m = f.t.modes[1];
    m.strengths = {fl(1.0f), fl(1.0f), fl(1.0f)};
    m.rate_table = {3, {F{}, fl(10.0f), fl(20.0f)}, {fl(1.0f), fl(2.0f), fl(2.55f)}};
    f.race.strength = 0;
    f.race.damping = 1;
    // Δ = 50 is above the last point: J = 1 x 2.55, 2.55 x 127 = 323.85, 128 - 323 = -195 -> 61.
    EXPECT_EQ(f.run(), 61);
    // The stored force keeps its full size, about 323.85; only the byte made from it wraps.
    EXPECT_GT(host(f.r->extra.steer_force), 127.0f);
    // Against the steering's direction the factor is not applied.
    f.r->extra.input.steer_prev = -50;
    // Without the factor J stays 1, so the byte is 128 - 127 = 1.
    EXPECT_EQ(f.run(), 1);
    // Without the damping setting neither.
    f.r->extra.input.steer_prev = 50;
    f.race.damping = 0;
    EXPECT_EQ(f.run(), 1);
}

TEST(SteerForce, NoFrontWheelNoSideForceAlignOrOffset) {
    Force f;
    f.r->layout.bytes[43] = f.r->layout.bytes[44] = 0xFF; // both behind
    f.r->car.vel = {fl(10.0f), F{}, F{}};
    // The inputs of all three terms are nonzero from here on, so only the wheels' marks can
    // explain a zero force.
    f.r->car.w[0].force_a = fl(3000.0f);
    f.r->car.w[0].load = fl(3000.0f);
    f.r->car.lat = {fl(1.0f), F{}, F{}};
    f.r->car.g[0].normal = {fl(1.0f), F{}, F{}};
    f.t.modes[0].gains[0] = fl(1.0f);
    f.st.offset_mode = 1;
    f.t.offset_switch = 2;
    f.r->extra.tire.steer_offset[0] = fl(0.01f);
    f.t.modes[0].offset = {fl(1.0f), fl(1.0f)};
    f.r->extra.steer.offset_rate[0] = fl(1.0f);
    EXPECT_EQ(f.run(), 128);
    // Masking off the sign bit accepts both -0 and +0.
    EXPECT_EQ(f.r->extra.steer_force.bits & 0x7FFFFFFFu, 0u);
    // The same wheel in front: all three act.
    f.r->layout.bytes[43] = 1;
    EXPECT_NE(f.run(), 128);
}

TEST(SteerForce, ModesAndDeviceBytes) {
    // Kind 3 takes mode 2 with the flag and mode 1 without it; kinds 0 and 4 take mode 0 even if
    // the flag is set. The device bytes need kind 3 and a rough setting other than 1, so 2 still
    // sends them. Rough has no effect on the mode.
    struct Case {
        std::uint8_t kind, flag, rough;
        int mode;
        bool devices;
    } cases[] = {{3, 1, 0, 2, true}, {3, 0, 0, 1, true}, {3, 1, 1, 2, false}, {0, 1, 0, 0, false},
                 {4, 0, 0, 0, false}, {3, 0, 2, 1, true}};
    for (const Case& c : cases) {
        Force f;
        f.r->car.vel = {fl(10.0f), F{}, F{}};
        f.r->car.w[0].force_a = fl(4000.0f);
        for (int m = 0; m < 3; ++m) {
            // Gains that grow with the mode make the force name the mode used: mode 2 gives 0.3 x
            // 127 = 38.1.
            f.t.modes[m].gains = {F{}, fl(0.1f * (m + 1)), fl(0.1f * (m + 1))};
            f.t.modes[m].strengths = {fl(1.0f), fl(1.0f), fl(1.0f)};
            f.t.modes[m].bytes = {static_cast<std::uint8_t>(10 + m), 20, 30, 0};
        }
        f.race.strength = 0;
        f.race.rough = c.rough;
        f.r->extra.input.steer_kind = c.kind;
        f.r->extra.input.x10d3 = c.flag;
        // Starts the bytes at 9 so that the zeros expected without devices must have been written,
        // not left over.
        f.r->extra.force_device_bytes = {9, 9, 9};
        f.run();
        EXPECT_NEAR(host(f.r->extra.steer_force), 0.1f * (c.mode + 1) * 127.0f, 1e-3) << int{c.kind} << int{c.flag};
        const std::array<std::uint8_t, 3> want =
            c.devices ? std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(10 + c.mode), 20, 30}
                      : std::array<std::uint8_t, 3>{};
        EXPECT_EQ(f.r->extra.force_device_bytes, want) << int{c.kind} << " " << int{c.rough};
    }
}

// ---- force tables

TEST(ForceTables, ModeBytesAndTheirConversions) {
    std::array<std::uint8_t, 224> o{};
    for (int m = 0; m < 3; ++m) {
        // Modes lie 32 bytes apart. The last byte set is 64 + 154 = 218, still inside the 224.
        std::uint8_t* p = o.data() + 32 * m;
        p[124] = static_cast<std::uint8_t>(50 + m);
        p[129] = 100;
        p[130] = 0;
        p[131] = 10;
        // Mode 2 loses one of the two summed bytes and mode 1 loses p[136], so the loop covers
        // both ways the slip shares can be short of data.
        p[134] = static_cast<std::uint8_t>(m == 2 ? 0 : 30);
        p[135] = 10;
        p[136] = static_cast<std::uint8_t>(m == 1 ? 0 : 57);
        p[137] = 20;
        p[151] = 150;
        p[152] = 200;
        p[153] = 3;
        p[154] = 6;
    }
    const F a = fl(0.001f), b = fl(0.002f);
    for (int m = 0; m < 3; ++m) {
        const rules::ForceMode f = rules::force_mode(o.data(), a, b, m);
        // Hundredths doubled: 50, 51 and 52 give 1.0, 1.02 and 1.04, so reading another mode's
        // block would show.
        EXPECT_NEAR(host(f.gains[1]), (50 + m) * 0.02f, 1e-6) << "mode " << m << " reads 32 x m + 124";
        EXPECT_EQ(f.steering[1].bits, 0u) << "no centring gain without p[130]";
        EXPECT_NEAR(host(f.steering[0]), 1.0f / 4096, 1e-9);
        EXPECT_EQ(f.rate_table.n, 3);
        // Mode 0 divides by 200 x 60 and the others by 900 x 60. The first point, 30 x 8192 / R,
        // is therefore 20.48 in mode 0 but about 4.55 in modes 1 and 2.
        const double R = m == 0 ? 200.0 * 60.0 : 900.0 * 60.0;
        EXPECT_EQ(f.rate_table.x[0].bits, 0u);
        EXPECT_NEAR(host(f.rate_table.x[1]), 30 * 8192 / R, 1e-4);
        EXPECT_NEAR(host(f.rate_table.x[2]), 60 * 8192 / R, 1e-4);
        EXPECT_EQ(f.rate_table.y[0].bits, 0x3F800000u);
        EXPECT_NEAR(host(f.rate_table.y[1]), 1.5f, 1e-6);
        EXPECT_NEAR(host(f.words[1]), 8000.0f, 0.01f);
        // Shares with p[134] or p[135] and p[136].
        if (m == 1) {
            // With p[136] at zero the shares are switched off as a whole; shares[2] is one over
            // that angle and would divide by zero.
            EXPECT_EQ(f.slip_switch, 0);
            EXPECT_EQ(f.slip_shares[0].bits, 0u);
        } else {
            EXPECT_EQ(f.slip_switch, 1);
            // Mode 0 has u = 40 and shares 0.25 and 0.5; mode 2 has u = 10 and shares 1 and 2, so
            // a share may exceed 1.
            const double u = (m == 2 ? 0 : 30) + 10;
            EXPECT_NEAR(host(f.slip_shares[1]), 10 / u, 1e-6);
            EXPECT_NEAR(host(f.slip_shares[3]), 20 / u, 1e-6);
            EXPECT_NEAR(host(f.slip_shares[2]), 1.0 / (57 * 3.14159265 / 180), 1e-5);
        }
    }
    // A zero centring limit with a centring gain: the division's largest value.
    o[130] = 50;
    o[131] = 0;
    // Compared by bits, since 0x7FFFFFFF is a NaN to the host and would not even equal itself.
    EXPECT_EQ(rules::force_mode(o.data(), a, b, 0).steering[1].bits, 0x7FFFFFFFu);
}

TEST(ForceTables, ZeroWithoutTheFullEditionsTables) {
    FakeProgram fake = table_area();
    // The step 5 is odd, so no two of the 224 bytes are equal and a read from a wrong offset can't
    // give the right value.
    for (std::uint32_t k = 0; k < 224; ++k) fake.put8(0x622110 + k, static_cast<std::uint8_t>(k * 5 + 1));
    const rules::ForceTables none = rules::force_tables(program_of(fake, false));
    const rules::ForceTables zero{};
    EXPECT_EQ(std::memcmp(&none, &zero, sizeof none), 0);
    const rules::ForceTables full = rules::force_tables(program_of(fake));
    // Shows that the bytes do reach the tables; otherwise the zero result above would prove
    // nothing.
    EXPECT_NE(std::memcmp(&full, &zero, sizeof full), 0);
    // The switch is byte 0x63 of the block: 99 x 5 + 1 = 496, which the cast cuts to 240.
    EXPECT_EQ(full.offset_switch, static_cast<std::uint8_t>(0x63 * 5 + 1));
    const rules::Tables t = rules::tables(program_of(fake), torv::sim::exact::Statics{});
    EXPECT_EQ(std::memcmp(&t.force, &full, sizeof full), 0) << "the rule tables hold the same force tables";
}

} // namespace

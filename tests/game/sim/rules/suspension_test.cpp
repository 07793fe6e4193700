// The body globals on the fake program, the damper's cases, the geometry's cases and the
// suspension step's: hanging and standing wheels, the spring giving way, the half track by
// side, the leaning layout's camber and side lift, the contact states and the anti-roll
// force. Expected values are hand-worked (host doubles within a tolerance) or pinned bits
// the console operations give for the case.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/body.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/suspension.h"
#include "game/sim/rules/tables.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using kelv::sim::Record;
using rules::BodyGlobals;
using torv::ee::F;
using torv::sim::exact::Suspension;
using torv::sim::exact::Vec3;

F fl(float f) { return ee::from_host(f); }
double host(F f) { return static_cast<double>(ee::to_host(f)); }

constexpr F kStep{0x3C888888u};
constexpr F kSixty{0x42700000u};

kelv::test::FakeProgram blank() {
    kelv::test::FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    return fake;
}

BodyGlobals globals_of(const kelv::test::FakeProgram& fake, kelv::test::ProgramFlags flags = {}) {
    return rules::body_globals(kelv::test::test_program(fake.image(), flags));
}

// --- Body globals ---

TEST(BodyGlobals, BlendWordsInFieldOrderAndTheModeBytes) {
    auto fake = blank();
    for (std::uint32_t k = 0; k < 8; ++k) fake.put32(0x620CB8 + 4 * k, 0x3F000000u + k);
    for (std::uint32_t k = 0; k < 6; ++k) fake.put32(0x62076C + 4 * k, 0x40000000u + 16 * k);
    fake.put8(0x620E11, 3).put8(0x620DEC, 5).put8(0x620DD9, 7);
    fake.put8(0x620DDD, 99); // the blend bytes are not read while 0x620DDA is 0
    const BodyGlobals g = globals_of(fake);
    EXPECT_EQ(g.lateral_mode, 3);
    EXPECT_EQ(g.attitude_mode, 5);
    EXPECT_EQ(g.damper_model, 7);
    EXPECT_EQ(g.blend_on, 0u);
    const F* fields[8] = {&g.comp_blend_speed[0], &g.comp_blend_speed[1], &g.comp_blend_weight[0],
                          &g.comp_blend_weight[1], &g.reb_blend_speed[0], &g.reb_blend_speed[1],
                          &g.reb_blend_weight[0],  &g.reb_blend_weight[1]};
    for (std::uint32_t k = 0; k < 8; ++k) EXPECT_EQ(fields[k]->bits, 0x3F000000u + k) << k;
    for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(g.attitude_gains[k].bits, 0x40000000u + 16 * k) << k;
}

TEST(BodyGlobals, BlendBytesReplaceTheWordsSpeedsByAProductWeightsByAQuotient) {
    auto fake = blank();
    for (std::uint32_t k = 0; k < 8; ++k) fake.put32(0x620CB8 + 4 * k, 0x3F000000u + k);
    fake.put8(0x620DDA, 2);
    const std::uint8_t b[8] = {25, 40, 30, 70, 25, 55, 10, 100};
    for (std::uint32_t k = 0; k < 8; ++k) fake.put8(0x620DDD + k, b[k]);
    const BodyGlobals g = globals_of(fake);
    EXPECT_EQ(g.blend_on, 1u);
    // 25 x 0.0099999998 truncates to 0x3E7FFFFF; 25 / 100 gives 0x3E800000 (a quarter).
    EXPECT_EQ(g.comp_blend_speed[0].bits, 0x3E7FFFFFu);
    EXPECT_EQ(g.reb_blend_speed[0].bits, 0x3E7FFFFFu);
    EXPECT_NEAR(host(g.comp_blend_speed[1]), 0.40, 1e-6);
    EXPECT_NEAR(host(g.reb_blend_speed[1]), 0.55, 1e-6);
    EXPECT_NEAR(host(g.comp_blend_weight[0]), 0.30, 1e-6);
    EXPECT_NEAR(host(g.comp_blend_weight[1]), 0.70, 1e-6);
    EXPECT_NEAR(host(g.reb_blend_weight[0]), 0.10, 1e-6);
    EXPECT_EQ(g.reb_blend_weight[1].bits, 0x3F800000u); // 100 / 100
}

TEST(BodyGlobals, ProgramFlagOnlyForTheJapaneseFullEdition) {
    struct Case {
        bool full;
        kelv::sim::Release release;
        std::uint8_t flag;
    };
    const Case cases[] = {{true, kelv::sim::Release::japan, 1},
                          {true, kelv::sim::Release::us, 0},
                          {true, kelv::sim::Release::europe, 0},
                          {false, kelv::sim::Release::japan, 0}};
    for (const Case& c : cases) {
        kelv::test::ProgramFlags flags;
        flags.full_game = c.full;
        flags.release = c.release;
        EXPECT_EQ(globals_of(blank(), flags).program_flag, c.flag) << c.full << static_cast<int>(c.release);
    }
}

TEST(BodyGlobals, TheRuleTablesHoldThem) {
    auto fake = blank();
    fake.put8(0x620DD9, 1).put32(0x620CB8, 0x3E000000u).put32(0x62076C, 0x41200000u);
    const auto t = rules::tables(kelv::test::test_program(fake.image()), torv::sim::exact::Statics{});
    EXPECT_EQ(t.body.damper_model, 1);
    EXPECT_EQ(t.body.comp_blend_speed[0].bits, 0x3E000000u);
    EXPECT_EQ(t.body.attitude_gains[0].bits, 0x41200000u);
}

// python3's struct reads the fixture's words as little-endian floats and finds the bits kept.
TEST(BodyGlobals, WordsDecodeOutsideAsTheBitsKept) {
    if (!kelv::test::require_program("python3")) return;
    auto fake = blank();
    fake.put32(0x62076C, 0x3F4CCCCDu).put32(0x620770, 0xC1A00000u).put32(0x620CB8, 0x3DCCCCCDu)
        .put32(0x620CC0, 0x3F333333u);
    const auto image = fake.image();
    const BodyGlobals g = rules::body_globals(kelv::test::test_program(image));
    std::string script = "import struct\n";
    char line[160];
    for (const auto& [address, bits] :
         {std::pair{0x62076Cu, g.attitude_gains[0].bits}, std::pair{0x620770u, g.attitude_gains[1].bits},
          std::pair{0x620CB8u, g.comp_blend_speed[0].bits}, std::pair{0x620CC0u, g.comp_blend_weight[0].bits}}) {
        std::string hex;
        for (std::uint32_t k = 0; k < 4; ++k) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", image->memory[address + k - image->load]);
            hex += b;
        }
        std::snprintf(line, sizeof line,
                      "v = struct.unpack('<f', bytes.fromhex('%s'))[0]\n"
                      "print('%%08X' %% struct.unpack('<I', struct.pack('<f', v))[0], v)\n",
                      hex.c_str());
        script += line;
        (void)bits;
    }
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "decode.py", script);
    const auto out = dir / "out.txt";
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "decode.py").string() + "' > '" + out.string() + "'"), 0);
    char expect[256];
    std::snprintf(expect, sizeof expect, "%08X 0.800000011920929\n%08X -20.0\n%08X 0.10000000149011612\n%08X 0.699999988079071\n",
                  g.attitude_gains[0].bits, g.attitude_gains[1].bits, g.comp_blend_speed[0].bits,
                  g.comp_blend_weight[0].bits);
    EXPECT_EQ(kelv::test::read_file(out), expect);
}

// --- Damper ---

Suspension damper_suspension() {
    Suspension s{};
    s.bump_t = fl(0.05f);
    s.bump_o = fl(500.0f);
    s.bump_g = fl(0.5f);
    s.reb_t = fl(0.06f);
    s.reb_o = fl(800.0f);
    s.reb_g = fl(0.6f);
    return s;
}

struct DamperCase {
    const char* name;
    std::uint32_t v;
    double expect; // within 0.01 unless bits are given
    std::uint32_t bits = 0xFFFFFFFFu;
};

TEST(Damper, PiecewiseLinearCases) {
    const Suspension s = damper_suspension();
    const rules::AxleBody body{fl(300.0f), fl(0.1f), fl(3000.0f), fl(4000.0f)};
    BodyGlobals g{};
    g.damper_model = 1;
    const DamperCase cases[] = {
        {"at_bump_g", fl(-0.5f).bits, 3000.0, fl(3000.0f).bits},
        {"beyond_bump_g", fl(-2.0f).bits, 3000.0, fl(3000.0f).bits},
        {"at_reb_g", fl(0.6f).bits, -4000.0, fl(-4000.0f).bits},
        {"beyond_reb_g", fl(5.0f).bits, -4000.0, fl(-4000.0f).bits},
        {"plus_zero", 0u, 0.0, 0u},
        {"minus_zero", 0x80000000u, 0.0, 0u},
        {"zero_with_mantissa", 0x80000123u, 0.0, 0u},
        {"compression_between_knees", fl(-0.25f).bits, 500.0 + 0.2 * 2500.0 / 0.45},
        {"slow_compression", fl(-0.025f).bits, 250.0},
        {"rebound_between_knees", fl(0.3f).bits, -(800.0 + 0.24 * 3200.0 / 0.54)},
        {"slow_rebound", fl(0.03f).bits, -400.0},
    };
    for (const DamperCase& c : cases) {
        const F f = rules::damper(s, body, g, F{c.v}, 0);
        if (c.bits != 0xFFFFFFFFu) {
            EXPECT_EQ(f.bits, c.bits) << c.name;
        }
        EXPECT_NEAR(host(f), c.expect, 0.01) << c.name;
    }
}

TEST(Damper, PiecewiseZeroThresholdsGoStraightToTheSecondKnee) {
    Suspension s = damper_suspension();
    s.bump_t = F{};
    s.reb_t = F{0x80000000u};
    s.bump_g = fl(2.0f);
    s.reb_g = fl(2.0f);
    BodyGlobals g{};
    g.damper_model = 1;
    const rules::AxleBody body{fl(300.0f), F{}, fl(3000.0f), fl(4000.0f)};
    // No speed lies between 0 and a zero threshold, so the first knee's quotient never runs.
    EXPECT_NEAR(host(rules::damper(s, body, g, fl(-0.05f), 0)), 500.0 + 0.05 * 2500.0 / 2.0, 0.01);
    EXPECT_NEAR(host(rules::damper(s, body, g, fl(0.01f), 0)), -(800.0 + 0.01 * 3200.0 / 2.0), 0.01);
    // Equal knees leave no speed between them either: at or beyond them the limit force.
    s.bump_t = fl(0.5f);
    s.bump_g = fl(0.5f);
    EXPECT_EQ(rules::damper(s, body, g, fl(-0.5f), 0).bits, fl(3000.0f).bits);
    EXPECT_NEAR(host(rules::damper(s, body, g, fl(-0.25f), 0)), 250.0, 0.01);
}

TEST(Damper, SquareRootTreatsZeroAsReboundWithoutTheBlend) {
    const Suspension s = damper_suspension();
    const rules::AxleBody body{};
    BodyGlobals g{};
    // (-800) - (0.6 x sqrt(|0 - 0.06|)): sqrt(0.06) = 0.2449..., so -800.14697.
    for (const std::uint32_t zero : {0u, 0x80000000u}) {
        const F f = rules::damper(s, body, g, F{zero}, 1);
        EXPECT_NEAR(host(f), -800.0 - 0.6 * std::sqrt(0.06), 1e-3) << zero;
        EXPECT_EQ(f.bits, ee::sub(fl(-800.0f), ee::mul(fl(0.6f), ee::sqrt(fl(0.06f)))).bits);
    }
    // A blend speed of 0 does not blend a zero speed (0 is not below 0).
    g.blend_on = 1;
    EXPECT_EQ(rules::damper(s, body, g, F{}, 1).bits, rules::damper(s, body, BodyGlobals{}, F{}, 1).bits);
}

TEST(Damper, SquareRootClampsBeforeItsLawAndItsBlendTest) {
    const Suspension s = damper_suspension();
    const rules::AxleBody body{};
    BodyGlobals g{};
    EXPECT_EQ(rules::damper(s, body, g, fl(-3.0f), 0).bits, rules::damper(s, body, g, fl(-1.0f), 0).bits);
    EXPECT_EQ(rules::damper(s, body, g, fl(3.0f), 0).bits, rules::damper(s, body, g, fl(1.0f), 0).bits);
    EXPECT_NEAR(host(rules::damper(s, body, g, fl(-1.0f), 0)), 500.0 + 0.5 * std::sqrt(0.95), 1e-3);
    // With a blend speed of 2, a clamped -3.0 is blended as -1.0 is (3.0 would not be below 2).
    g.blend_on = 1;
    g.comp_blend_speed = {fl(2.0f), fl(2.0f)};
    g.comp_blend_weight = {fl(0.5f), fl(0.5f)};
    const F blended = rules::damper(s, body, g, fl(-1.0f), 0);
    EXPECT_EQ(rules::damper(s, body, g, fl(-3.0f), 0).bits, blended.bits);
    const double plain = 500.0 + 0.5 * std::sqrt(0.95), w = 500.0 + 0.5 * std::sqrt(1.95);
    EXPECT_NEAR(host(blended), plain * 0.5 + (w * 1.0 / 4.0) * 0.5, 1e-2);
}

TEST(Damper, SquareRootBlendsOnlyBelowTheAxlesBlendSpeed) {
    const Suspension s = damper_suspension();
    const rules::AxleBody body{};
    BodyGlobals g{};
    g.blend_on = 1;
    g.comp_blend_speed = {fl(0.25f), fl(0.5f)};
    g.comp_blend_weight = {fl(0.4f), fl(0.9f)};
    g.reb_blend_speed = {fl(0.25f), fl(0.5f)};
    g.reb_blend_weight = {fl(0.4f), fl(0.9f)};
    const BodyGlobals off{};
    for (const float v : {-0.25f, -0.3f, 0.25f, 0.75f})
        EXPECT_EQ(rules::damper(s, body, g, fl(v), 0).bits, rules::damper(s, body, off, fl(v), 0).bits) << v;
    // Below it: F (1 - W) + (w c^2 / V^2) W, with the front figures for axle 0 (and 2: its low bit).
    const double plain = 500.0 + 0.5 * std::sqrt(0.05), w = 500.0 + 0.5 * std::sqrt(0.20);
    for (const std::uint32_t axle : {0u, 2u})
        EXPECT_NEAR(host(rules::damper(s, body, g, fl(-0.1f), axle)), plain * 0.6 + (w * 0.01 / 0.0625) * 0.4, 1e-2);
    const double rplain = -800.0 - 0.6 * std::sqrt(0.04), rw = -800.0 - 0.6 * std::sqrt(0.44);
    EXPECT_NEAR(host(rules::damper(s, body, g, fl(0.1f), 1)), rplain * 0.1 + (rw * 0.01 / 0.25) * 0.9, 1e-2);
}

// --- Geometry ---

TEST(BodyAxes, ZeroAnglesGiveTheUnitAxesWithTheConsolesZeros) {
    Vec3 fwd, lat, up;
    rules::body_axes(F{}, F{}, F{}, fwd, lat, up);
    // fwd = ((-0) x 1, 1 x 1, +0); lat = (1 - 0, 0 + 0, (-1) x 0); up = (0 + 0, 0 - 0, 1).
    EXPECT_EQ(fwd.x.bits, 0x80000000u);
    EXPECT_EQ(fwd.y.bits, 0x3F800000u);
    EXPECT_EQ(fwd.z.bits, 0u);
    EXPECT_EQ(lat.x.bits, 0x3F800000u);
    EXPECT_EQ(lat.y.bits, 0u);
    EXPECT_EQ(lat.z.bits, 0x80000000u);
    EXPECT_EQ(up.x.bits, 0u);
    EXPECT_EQ(up.y.bits, 0u);
    EXPECT_EQ(up.z.bits, 0x3F800000u);
}

TEST(BodyAxes, AHeadingTurnsForwardAndLateralAboutUp) {
    Vec3 fwd, lat, up;
    rules::body_axes(F{}, F{}, fl(0.5f), fwd, lat, up);
    EXPECT_NEAR(host(fwd.x), -std::sin(0.5), 1e-6);
    EXPECT_NEAR(host(fwd.y), std::cos(0.5), 1e-6);
    EXPECT_NEAR(host(lat.x), std::cos(0.5), 1e-6);
    EXPECT_NEAR(host(lat.y), std::sin(0.5), 1e-6);
    rules::body_axes(fl(0.2f), fl(-0.1f), F{}, fwd, lat, up);
    EXPECT_NEAR(host(fwd.z), std::sin(0.2), 1e-6);
    EXPECT_NEAR(host(lat.z), -std::cos(0.2) * std::sin(-0.1), 1e-6);
    EXPECT_NEAR(host(up.z), std::cos(0.2) * std::cos(-0.1), 1e-6);
}

std::unique_ptr<Record> standing_car() {
    auto r = std::make_unique<Record>();
    r->layout = rules::default_wheel_layout();
    for (int i = 0; i < 4; ++i) r->layout.bytes[35 + i] = static_cast<std::uint8_t>(i / 2); // lever ends
    auto& c = r->car;
    c.dt = kStep;
    c.inv_dt = kSixty;
    c.up = {F{}, F{}, fl(1.0f)};
    c.ground_up = {F{}, F{}, fl(1.0f)};
    c.p.wheelbase = fl(2.5f);
    c.p.track = fl(1.5f);
    c.p.rear_weight = fl(0.5f);
    c.p.half_track = {fl(0.75f), fl(0.7f)};
    c.p.dist_front = fl(1.2f);
    c.p.dist_rear = fl(1.3f);
    c.p.tire_radius = {fl(0.3f), fl(0.31f)};
    for (auto& s : c.p.susp) {
        s.knee = fl(-0.08f);
        s.bump_limit = fl(-0.1f);
        s.droop = fl(0.1f);
        s.offset = fl(0.2f);
        s.x_static = fl(0.02f);
        s.k = fl(40000.0f);
        s.bump_t = fl(0.05f);
        s.bump_o = fl(500.0f);
        s.bump_g = fl(0.5f);
        s.reb_t = fl(0.06f);
        s.reb_o = fl(800.0f);
        s.reb_g = fl(0.6f);
        s.k2 = fl(1.0e6f);
        s.preload = fl(1000.0f);
        s.bump_damping = fl(2000.0f);
    }
    for (auto& b : r->extra.body.susp) b = {fl(300.0f), fl(0.12f), fl(3000.0f), fl(4000.0f)};
    r->extra.body.sidewall = {fl(0.05f), fl(0.05f)};
    r->extra.body.terrain = {fl(1.0f), fl(1.0f), fl(1.0f), fl(1.0f)};
    r->extra.chassis.mass_with_fuel = fl(1200.0f);
    for (auto& g : c.g) g.normal = {F{}, fl(1.0f), F{}};
    return r;
}

TEST(QueryPoints, TheHubDroppedByTheRestDropInCourseAxes) {
    auto r = standing_car();
    auto& c = r->car;
    c.pos = {fl(10.0f), fl(5.0f), fl(1.0f)};
    rules::query_points(c, r->extra.body, r->layout);
    // Rest drop of the front: (-0.02 - (0.3 - 0.05)) + 0.2 = -0.07.
    const double drop = (-0.02 - (0.3 - 0.05)) + 0.2;
    EXPECT_NEAR(host(rules::rest_drop(c, r->extra.body, r->layout, 0)), drop, 1e-6);
    EXPECT_EQ(c.g[0].x.bits, fl(10.0f).bits);
    EXPECT_NEAR(host(c.g[0].h), 1.0 + drop, 1e-6);
    EXPECT_EQ(c.g[0].z.bits, fl(-5.0f).bits); // the negated sum: pos.y 5 on a centred wheel
    EXPECT_NEAR(host(c.g[2].h), 1.0 + ((-0.02 - (0.31 - 0.05)) + 0.2), 1e-6);
}

TEST(QueryPoints, NoWheelsWriteNothingAndTheRestDropTakesTheAxleBytesLowestBit) {
    auto r = standing_car();
    auto& c = r->car;
    c.pos = {fl(10.0f), fl(5.0f), fl(1.0f)};
    std::memset(static_cast<void*>(c.g.data()), 0x5A, sizeof c.g);
    auto before = c.g;
    r->layout.bytes[1] = 0;
    rules::query_points(c, r->extra.body, r->layout);
    EXPECT_EQ(std::memcmp(&before, &c.g, sizeof before), 0);
    r->layout.bytes[1] = 4;
    r->layout.bytes[19] = 3; // the rear end
    EXPECT_EQ(rules::rest_drop(c, r->extra.body, r->layout, 0).bits, rules::rest_drop(c, r->extra.body, r->layout, 2).bits);
    r->layout.bytes[19] = 254; // the front end
    EXPECT_EQ(rules::rest_drop(c, r->extra.body, r->layout, 0).bits, rules::rest_drop(c, r->extra.body, r->layout, 1).bits);
}

F atan2_rules(F y, F x) { return torv::sim::exact::atan2(rules::behaviour(), y, x); }

TEST(GroundFrame, FlatGroundLevelsTheFrameAtItsHeight) {
    auto r = standing_car();
    auto& c = r->car;
    c.pos = {fl(3.0f), fl(4.0f), fl(1.2f)};
    c.pitch = fl(0.05f);
    c.roll = fl(-0.03f);
    for (auto& w : c.w) w.ground = fl(0.7f);
    rules::ground_frame(c, r->layout);
    EXPECT_EQ(c.ground_pitch.bits, atan2_rules(F{}, ee::mul(c.p.wheelbase, ee::cos(c.pitch))).bits);
    EXPECT_EQ(c.ground_roll.bits, atan2_rules(F{}, ee::mul(c.p.track, ee::cos(c.roll))).bits);
    EXPECT_TRUE(ee::is_zero(c.ground_pitch));
    EXPECT_EQ(c.ground_pos.z.bits, fl(0.7f).bits);
    EXPECT_EQ(c.ground_pos.x.bits, fl(3.0f).bits);
    EXPECT_EQ(c.ground_pos.y.bits, fl(4.0f).bits);
    EXPECT_EQ(c.ground_up.z.bits, 0x3F800000u);
}

TEST(GroundFrame, KindZeroSlopesAndTwoWheelsTakeZerosForTheRest) {
    auto r = standing_car();
    auto& c = r->car;
    // Front 1.0 and 0.8, rear 0.4 and 0.2: pitch atan2(0.6, 2.5), roll atan2(0.2, 1.5).
    const float g[4] = {1.0f, 0.8f, 0.4f, 0.2f};
    for (int i = 0; i < 4; ++i) c.w[i].ground = fl(g[i]);
    rules::ground_frame(c, r->layout);
    EXPECT_NEAR(host(c.ground_pitch), std::atan2(0.6, 2.5), 1e-6);
    EXPECT_NEAR(host(c.ground_roll), std::atan2(0.2, 1.5), 1e-6);
    EXPECT_NEAR(host(c.ground_pos.z), 0.6, 1e-6);
    // Two wheels: g2 = g3 = 0 whatever the rear wheels hold.
    r->layout.bytes[1] = 2;
    rules::ground_frame(c, r->layout);
    EXPECT_NEAR(host(c.ground_pitch), std::atan2((1.8 - 0.0) * 0.5, 2.5), 1e-6);
    EXPECT_NEAR(host(c.ground_pos.z), ((1.0 - 0.5) + (0.8 - 0.4)) * 0.5, 1e-6);
    // Heights summing to exactly zero give +0.
    c.w[0].ground = fl(-0.8f);
    c.w[1].ground = fl(0.8f);
    rules::ground_frame(c, r->layout);
    EXPECT_EQ(c.ground_pos.z.bits, 0u);
    // Also when the sum is a negative zero: every height -0 and a negative rear weight give
    // L = Q = -0 + (+0 x -0.5) = -0, and (-0) x 0.5 would keep the sign.
    r->layout.bytes[1] = 4;
    c.p.rear_weight = fl(-0.5f);
    for (auto& w : c.w) w.ground = F{0x80000000u};
    rules::ground_frame(c, r->layout);
    EXPECT_EQ(c.ground_pos.z.bits, 0u);
}

TEST(GroundFrame, KindsOneTwoAndThreeFollowTheirFormulas) {
    auto r = standing_car();
    auto& c = r->car;
    c.p.wheelbase = fl(2.0f);
    c.p.half_track = {fl(0.6f), fl(0.5f)};
    const float g[4] = {1.0f, 0.4f, 0.2f, 9.0f};
    for (int i = 0; i < 4; ++i) c.w[i].ground = fl(g[i]);
    r->layout.bytes[0] = 2; // one wheel ahead
    rules::ground_frame(c, r->layout);
    EXPECT_NEAR(host(c.ground_pitch), std::atan2(1.0 - 0.3, 2.0), 1e-6);
    EXPECT_NEAR(host(c.ground_pos.z), 1.0 + (0.3 - 1.0) * 0.5, 1e-6);
    EXPECT_NEAR(host(c.ground_roll), std::atan2(0.2, 1.0), 1e-6);
    const float h[4] = {0.4f, 0.2f, 1.0f, 9.0f};
    for (int i = 0; i < 4; ++i) c.w[i].ground = fl(h[i]);
    r->layout.bytes[0] = 3; // one wheel behind
    rules::ground_frame(c, r->layout);
    EXPECT_NEAR(host(c.ground_pitch), std::atan2(0.3 - 1.0, 2.0), 1e-6);
    EXPECT_NEAR(host(c.ground_pos.z), 0.3 + (1.0 - 0.3) * 0.5, 1e-6);
    EXPECT_NEAR(host(c.ground_roll), std::atan2(0.2, 1.2), 1e-6);
    // The leaning two-wheeler: wheel 0 on flat ground, wheel 1 on ground tilted across.
    r->layout.bytes[0] = 1;
    r->layout.bytes[1] = 2;
    c.w[0].ground = fl(0.5f);
    c.w[1].ground = fl(0.3f);
    c.g[0].normal = {F{}, fl(1.0f), F{}};
    c.g[1].normal = {fl(0.1f), fl(0.995f), F{}};
    rules::ground_frame(c, r->layout);
    EXPECT_NEAR(host(c.ground_pitch), std::atan2(0.2, 2.0), 1e-6);
    // The tilt is across the car's forward axis, so the whole 0.1 stays: roll = 0 + atan(0.1) x 0.5.
    EXPECT_NEAR(host(c.ground_roll), std::atan(0.1) * 0.5, 1e-5);
    EXPECT_NEAR(host(c.ground_pos.z), 0.5 + (0.3 - 0.5) * 0.5, 1e-6);
}

TEST(GroundFrame, KindsAboveThreeKeepPitchRollAndHeight) {
    for (const std::uint8_t kind : {4, 200}) {
        auto r = standing_car();
        auto& c = r->car;
        r->layout.bytes[0] = kind;
        c.pos = {fl(1.0f), fl(2.0f), fl(3.0f)};
        c.ground_pitch = fl(0.1f);
        c.ground_roll = fl(-0.2f);
        c.ground_pos.z = fl(7.0f);
        for (auto& w : c.w) w.ground = fl(0.3f);
        rules::ground_frame(c, r->layout);
        EXPECT_EQ(c.ground_pitch.bits, fl(0.1f).bits);
        EXPECT_EQ(c.ground_roll.bits, fl(-0.2f).bits);
        EXPECT_EQ(c.ground_pos.z.bits, fl(7.0f).bits);
        EXPECT_EQ(c.ground_pos.x.bits, fl(1.0f).bits);
        Vec3 f, l, u;
        rules::body_axes(fl(0.1f), fl(-0.2f), c.heading, f, l, u);
        EXPECT_EQ(c.ground_up.z.bits, u.z.bits);
    }
}

// --- Suspension ---

rules::SuspensionCar pack() { return rules::SuspensionCar{}; }

void step(Record& r, const BodyGlobals& g = BodyGlobals{}) {
    rules::suspension(r.car, r.extra.body, r.extra.chassis, r.layout, g, pack());
}

TEST(Suspension, AWheelAboveTheClampedTravelHangsAndAtTheDroopLimitStops) {
    auto r = standing_car();
    auto& w = r->car.w[0];
    w.susp = fl(0.08f);
    w.damper_v = fl(3.0f); // predicted 0.08 + 3/60: past the droop of 0.1
    w.load = fl(500.0f);
    r->car.susp_x = {fl(0.2f), fl(0.2f), fl(0.2f), fl(0.2f)};
    step(*r);
    EXPECT_EQ(w.susp.bits, fl(0.1f).bits);
    EXPECT_EQ(w.load.bits, 0u);
    EXPECT_EQ(w.spring_f.bits, ee::mul(fl(-0.1f), fl(40000.0f)).bits);
    EXPECT_EQ(w.damper_v.bits, 0u); // not 60 x 0.02 limited to 1
    EXPECT_EQ(r->extra.body.wheel_body_byte[0], 3);
    // Away from the limit the damper speed comes from the move, limited to 1.
    auto q = standing_car();
    q->car.w[0].susp = fl(0.0f);
    q->car.w[0].damper_v = fl(0.6f); // predicted 0.01
    q->car.susp_x = {fl(0.2f), fl(0.2f), fl(0.2f), fl(0.2f)};
    step(*q);
    EXPECT_NEAR(host(q->car.w[0].susp), 0.01, 1e-6);
    EXPECT_NEAR(host(q->car.w[0].damper_v), 0.6, 1e-5);
    EXPECT_EQ(q->extra.body.wheel_body_byte[0], 0);
    // While held, the set-up droop (0.12) is the limit.
    auto h = standing_car();
    h->car.hold = 1;
    h->extra.body.susp[0].x44 = fl(0.2f);
    h->car.w[0].susp = fl(0.08f);
    h->car.w[0].damper_v = fl(3.0f);
    h->car.susp_x = {fl(0.3f), fl(0.3f), fl(0.3f), fl(0.3f)};
    step(*h);
    EXPECT_NEAR(host(h->car.w[0].susp), 0.08 + 3.0 / 60.0, 1e-5);
}

TEST(Suspension, ExactlyZeroForceUnloadsButKeepsTheForcesANegativeOneClearsThem) {
    const F xg = fl(-0.05f);
    const F fs = ee::mul(ee::sub(F{}, xg), fl(40000.0f));
    for (const bool negative : {false, true}) {
        auto r = standing_car();
        BodyGlobals g{};
        g.damper_model = 1; // a still wheel: damper +0
        for (auto& s : r->car.p.susp) s.preload = negative ? ee::sub(-fs, fl(100.0f)) : -fs;
        for (int i = 0; i < 4; ++i) {
            r->car.susp_x[i] = xg;
            r->car.w[i].susp = xg;
            r->car.w[i].load = fl(900.0f);
        }
        step(*r, g);
        const auto& w = r->car.w[0];
        EXPECT_EQ(w.load.bits, 0u) << negative;
        EXPECT_EQ(w.damper_f.bits, 0u) << negative;
        EXPECT_EQ(w.spring_f.bits, negative ? (-r->car.p.susp[0].preload).bits : fs.bits) << negative;
        EXPECT_EQ(r->extra.body.wheel_body_byte[0], 3) << negative;
    }
}

TEST(Suspension, SpringRateGivesWayWheelByWheelInModeOne) {
    auto r = standing_car();
    auto& c = r->car;
    const F k = fl(40000.0f);
    struct Case {
        std::uint8_t index, mode, count;
        int wheel;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 0u},          // slot 0 loses its rate at once
        {0, 1, 1, 1, k.bits},      // slot 1: 7 - 1 above 0
        {0, 1, 7, 1, k.bits},      // d = 0: rate x 1.0
        {0, 1, 8, 1, 0u},          // d below 0
        {0, 1, 20, 3, k.bits},     // slot 3: 21 - 20
        {0, 1, 22, 3, 0u},
        {0, 1, 255, 2, 0u},        // a count above 34 as it is
        {0, 0, 30, 0, k.bits},     // another mode keeps the rate
        {0, 1, 0, 0, k.bits},      // no count
        {1, 1, 1, 3, 0u},          // (3 + 1) mod 4 = slot 0
        {4, 1, 1, 3, 0u},          // bit 2: slot 3 - 3 = 0
        {4, 1, 1, 0, k.bits},      // bit 2: slot 3 - 0 = 3
        {255, 1, 1, 1, k.bits},    // (1 + 255) mod 4 = 0, bit 2 set: slot 3, 21 - 1
        {255, 1, 21, 1, k.bits},   // d = 0
        {255, 1, 22, 1, 0u},
    };
    for (const Case& t : cases) {
        c.index = t.index;
        const F rate = rules::spring_rate(c, r->layout, t.wheel, t.mode, t.count);
        EXPECT_EQ(rate.bits, t.bits) << int(t.index) << " " << int(t.count) << " " << t.wheel;
    }
    c.p.susp[0].k = fl(-40000.0f);
    c.index = 0;
    EXPECT_EQ(rules::spring_rate(c, r->layout, 0, 1, 1).bits, 0x80000000u); // a zero of the rate's sign
}

std::unique_ptr<Record> steered_front() {
    auto r = standing_car();
    r->layout.bytes[43] = 1; // wheels 0 and 1 ahead, 2 and 3 behind
    r->layout.bytes[44] = 1;
    r->layout.bytes[45] = 0xFF;
    r->layout.bytes[46] = 0xFF;
    return r;
}

TEST(Suspension, HalfTrackBySideWithTheSwingArm) {
    auto r = standing_car();
    auto& c = r->car;
    c.p.swing_arm = {fl(0.5f), fl(0.5f)};
    const F t = fl(0.1f);
    const double arm = 0.75 - (1.0 - std::cos(std::atan2(0.1, 0.5))) * 0.5;
    for (const F travel : {t, fl(-0.3f), F{}}) {
        r->layout.bytes[27] = 2;
        EXPECT_EQ(rules::wheel_half_track(c, r->layout, 0, travel).bits, 0u);
    }
    r->layout.bytes[27] = 0;
    EXPECT_NEAR(host(rules::wheel_half_track(c, r->layout, 0, t)), -arm, 1e-6);
    r->layout.bytes[27] = 1;
    EXPECT_NEAR(host(rules::wheel_half_track(c, r->layout, 0, t)), arm, 1e-6);
    // Side 3 (the centre line in the layout's words) takes the half track as written.
    r->layout.bytes[27] = 3;
    EXPECT_NEAR(host(rules::wheel_half_track(c, r->layout, 0, t)), arm, 1e-6);
    // Without a swing arm the half track is the axle's; the lever byte's lowest bit picks it.
    c.p.swing_arm = {F{}, F{}};
    r->layout.bytes[35] = 5;
    EXPECT_EQ(rules::wheel_half_track(c, r->layout, 0, t).bits, fl(0.7f).bits);
}

TEST(Suspension, FrontCamberTakesTheSteeringByTheInnerAndOuterRatio) {
    auto r = steered_front();
    auto& c = r->car;
    c.p.camber = {fl(-0.02f), fl(-0.01f)};
    c.p.camber_gain = {fl(0.5f), fl(0.25f)};
    c.p.steer_camber = fl(0.1f);
    c.p.steer_ratio = {fl(1.2f), fl(0.8f)};
    const F t = fl(0.04f);
    // Wheel 0 steering right (e >= 0) takes ratio 0; wheel 1 takes -(ratio 1 x e).
    EXPECT_NEAR(host(rules::wheel_camber(c, r->layout, 0, fl(0.5f), t)), -0.02 + 0.02 + 0.05 * 1.2, 1e-6);
    EXPECT_NEAR(host(rules::wheel_camber(c, r->layout, 1, fl(0.5f), t)), -0.02 + 0.02 - 0.05 * 0.8, 1e-6);
    EXPECT_NEAR(host(rules::wheel_camber(c, r->layout, 0, fl(-0.5f), t)), -0.02 + 0.02 - 0.05 * 0.8, 1e-6);
    EXPECT_NEAR(host(rules::wheel_camber(c, r->layout, 1, fl(-0.5f), t)), -0.02 + 0.02 + 0.05 * 1.2, 1e-6);
    // A rear wheel and an uncounted front wheel take no steering.
    EXPECT_NEAR(host(rules::wheel_camber(c, r->layout, 2, fl(0.5f), t)), -0.01 + 0.01, 1e-6);
    r->layout.bytes[1] = 0;
    EXPECT_NEAR(host(rules::wheel_camber(c, r->layout, 0, fl(0.5f), t)), -0.02 + 0.02, 1e-6);
    // Without a partner the steering term is not rescaled.
    r->layout.bytes[1] = 4;
    r->layout.bytes[59] = 127;
    EXPECT_NEAR(host(rules::wheel_camber(c, r->layout, 0, fl(-0.5f), t)), -0.02 + 0.02 - 0.05, 1e-6);
}

TEST(Suspension, TheLeaningLayoutTakesCamberFromSteeringAndRollAndSetsSideLift) {
    auto r = steered_front();
    auto& c = r->car;
    r->layout.bytes[0] = 1;
    c.p.steer_camber = fl(0.1f);
    c.p.camber = {fl(0.3f), fl(0.3f)}; // not used by the leaning layout
    c.steer_cmd = fl(0.5f);
    c.roll = fl(0.3f);
    c.ground_roll = fl(0.1f);
    c.a_y = fl(4.0f);
    c.up.z = fl(0.9f);
    r->extra.body.attitude_term_a = fl(77.0f);
    step(*r);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(host(c.w[i].camber), 0.5 * 0.1 * std::cos(0.2), 1e-6) << i;
    EXPECT_NEAR(host(r->extra.body.attitude_term_a), 4.0 * 1200.0 * 0.9, 1e-2);
    r->layout.bytes[0] = 0;
    step(*r);
    EXPECT_EQ(r->extra.body.attitude_term_a.bits, 0u);
    EXPECT_GT(host(c.w[0].camber), 0.3 - 0.05);
}

// Stands each wheel still at its coordinate.
void place(Record& r, const float (&x)[4]) {
    for (int i = 0; i < 4; ++i) {
        r.car.susp_x[i] = fl(x[i]);
        r.car.w[i].susp = fl(x[i]);
        r.car.w[i].damper_v = F{};
    }
}

TEST(Suspension, ContactMovesThroughTouchDownGroundLiftOffAndAir) {
    auto r = standing_car();
    struct Step {
        bool ground;
        std::uint8_t contact;
    };
    // 0 -> 2 -> 1 -> 3 -> 0, then a touch-down that lifts off at once (2 -> 3) and a wheel that
    // lands again straight after lifting off (3 -> 2).
    const Step script[] = {{false, 0}, {true, 2}, {true, 1}, {true, 1}, {false, 3}, {false, 0}, {true, 2},
                           {false, 3}, {true, 2}, {true, 1}, {false, 3}, {false, 0}};
    int n = 0;
    for (const Step& s : script) {
        // The ground alone decides: compressed at -0.05, or out of reach at 0.3; the travel
        // speed starts each step from 0 so that no step overshoots into the next.
        r->car.susp_x = {fl(s.ground ? -0.05f : 0.3f), fl(-0.05f), fl(-0.05f), fl(-0.05f)};
        r->car.w[0].damper_v = F{};
        step(*r);
        EXPECT_EQ(r->extra.body.wheel_body_byte[0], s.contact) << "step " << n;
        ++n;
    }
}

TEST(Suspension, AnAirborneZeroRollRateKeepsPlusZeroOnTheUpperSide) {
    auto r = standing_car();
    auto& c = r->car;
    // u = -r for side 1 but +0 when r is a zero product: (-0) would flow into the sums.
    r->layout.bytes[43 + 1] = 0;
    c.roll_rate = F{};
    c.vel = {F{0x80000000u}, F{0x80000000u}, F{0x80000000u}};
    c.up = {fl(1.0f), fl(1.0f), fl(1.0f)};
    c.g[1].normal = {fl(1.0f), fl(1.0f), fl(-1.0f)};
    step(*r);
    EXPECT_EQ(r->extra.body.wheel_body_word[1].bits, 0u);
}

TEST(Suspension, AntiRollGrowsWithTheSquareOfTheDifferenceKeepsItsSignAndNeedsAPartner) {
    auto body_forces = [](float left, float right, float anti, std::uint8_t partner1) {
        auto r = standing_car();
        for (auto& s : r->car.p.susp) s.anti_roll = fl(anti);
        r->layout.bytes[60] = partner1;
        place(*r, {left, right, -0.05f, -0.05f});
        step(*r);
        return std::pair{host(r->car.body_force[0]), host(r->car.body_force[1])};
    };
    const auto base = body_forces(-0.02f, -0.04f, 0.0f, 0);
    const auto small = body_forces(-0.02f, -0.04f, 100000.0f, 0);
    const auto flipped = body_forces(-0.04f, -0.02f, 100000.0f, 0);
    const auto flipped_base = body_forces(-0.04f, -0.02f, 0.0f, 0);
    // d = 0.02: R = A d^2 = 40; wheel 0 (side 0) takes -R, wheel 1 (side 1) +R.
    EXPECT_NEAR(small.first - base.first, -40.0, 0.05);
    EXPECT_NEAR(small.second - base.second, 40.0, 0.05);
    // d = -0.02: R = -A d^2 = -40.
    EXPECT_NEAR(flipped.first - flipped_base.first, 40.0, 0.05);
    EXPECT_NEAR(flipped.second - flipped_base.second, -40.0, 0.05);
    // Twice the difference, four times the force.
    const auto wide = body_forces(-0.01f, -0.05f, 100000.0f, 0);
    const auto wide_base = body_forces(-0.01f, -0.05f, 0.0f, 0);
    EXPECT_NEAR(wide.first - wide_base.first, -160.0, 0.1);
    // Wheel 1 without a partner takes no share; wheel 0's axle still has its pair.
    const auto alone = body_forces(-0.02f, -0.04f, 100000.0f, 127);
    const auto alone_base = body_forces(-0.02f, -0.04f, 0.0f, 127);
    EXPECT_NEAR(alone.first - alone_base.first, -40.0, 0.05);
    EXPECT_EQ(alone.second, alone_base.second);
}

TEST(Suspension, BodyForceTakesDownforceAndLoadTransferByEnd) {
    auto r = steered_front();
    auto& c = r->car;
    const float x[4] = {-0.05f, -0.05f, -0.05f, -0.05f};
    place(*r, x);
    step(*r);
    const double spring = host(c.w[0].spring_f);
    auto q = steered_front();
    place(*q, x);
    q->car.downforce = {fl(400.0f), fl(600.0f)};
    q->car.drive_sum = fl(2000.0f);
    q->car.p.long_transfer = fl(0.1f);
    q->car.p.lat_transfer = fl(10.0f);
    q->car.a_y = fl(3.0f);
    step(*q);
    // Front: - 400/2 + 200 (t = 0.1 x 2000); rear: - 600/2 - 200; lateral h = 10 x -3 = -30:
    // side 1 takes - h, side 0 + h.
    EXPECT_NEAR(host(q->car.body_force[0]), spring - 200.0 + 200.0 - 30.0, 0.05);
    EXPECT_NEAR(host(q->car.body_force[1]), spring - 200.0 + 200.0 + 30.0, 0.05);
    EXPECT_NEAR(host(q->car.body_force[2]), spring - 300.0 - 200.0 - 30.0, 0.05);
    // An axle shared by one wheel scales the transfer by 2 / 1.
    q->layout.bytes[3] = 1;
    step(*q);
    EXPECT_NEAR(host(q->car.body_force[1]), spring - 400.0 + 400.0 + 30.0, 0.05);
    // With the lateral mode, the roll lever and each wheel's lateral force carry it instead.
    BodyGlobals lateral{};
    lateral.lateral_mode = 1;
    q->layout.bytes[3] = 2;
    q->extra.body.x1060 = fl(0.1f);
    q->extra.chassis.lateral_force[1] = fl(1000.0f);
    rules::suspension(q->car, q->extra.body, q->extra.chassis, q->layout, lateral, pack());
    const double lever = (-0.05 - 0.2) + 0.3;
    EXPECT_NEAR(host(q->car.body_force[1]), spring - 200.0 + 200.0 + (0.1 + lever) / 0.75 * 1000.0, 0.1);
}

TEST(SuspCoords, TheCoordinateFromTheBodysPoseAndTheGround) {
    auto r = standing_car();
    auto& c = r->car;
    c.pos.z = fl(0.5f);
    c.w[0].ground = fl(0.1f);
    c.w[0].bump = fl(0.01f);
    r->extra.body.terrain[0] = fl(0.5f);
    rules::susp_coords(c, r->extra.body, r->layout);
    const double drop = -0.07;
    const double t = ((0.5 + drop) - 0.11) * 1.0 / 0.5;
    EXPECT_NEAR(host(c.susp_x[0]), ((t - 0.3) + 0.2) - drop, 1e-6);
    // A zero cosine divides to the largest value of the quotient's sign.
    r->extra.body.terrain[1] = F{};
    c.w[1].ground = fl(0.1f);
    rules::susp_coords(c, r->extra.body, r->layout);
    EXPECT_EQ(ee::sub(ee::add(ee::sub(F{0x7FFFFFFFu}, fl(0.3f)), fl(0.2f)), rules::rest_drop(c, r->extra.body, r->layout, 1)).bits,
              c.susp_x[1].bits);
}

// The layout with each index byte cut to the entries its reader takes: at most four wheels and
// axles, an axle's first wheel by its low two bits, ends by their lowest bit, a wheel's lever by
// its low two bits (the roll term's index; the lever end is its lowest bit).
rules::WheelLayout folded(rules::WheelLayout l) {
    l.bytes[1] = std::min<std::uint8_t>(l.bytes[1], 4);
    l.bytes[2] = std::min<std::uint8_t>(l.bytes[2], 4);
    for (int k = 0; k < 4; ++k) {
        l.bytes[11 + k] &= 3;
        l.bytes[15 + k] &= 1;
        l.bytes[19 + k] &= 1;
        l.bytes[35 + k] &= 3;
    }
    return l;
}

// A hostile layout reads and writes only the entries that its folded form names: the same
// steps on the same record with the folded layout leave every byte of the car and its extra
// equal. An index that strays out of its array reads another field (or writes one) and
// shows as a difference; the sanitizers watch the reads that leave the record.
TEST(Suspension, HostileLayoutsStayInsideTheRecord) {
    auto r = standing_car();
    // Distinct ends, so that a wheel that takes the wrong end shows.
    r->car.p.susp[1].k = fl(52000.0f);
    r->car.p.susp[1].preload = fl(1300.0f);
    r->car.p.susp[1].offset = fl(0.17f);
    r->car.p.susp[1].anti_roll = fl(9000.0f);
    r->car.p.susp[0].anti_roll = fl(7000.0f);
    r->extra.body.sidewall = {fl(0.05f), fl(0.06f)};
    for (int i = 0; i < 4; ++i) r->car.w[i].susp = fl(-0.01f * float(i + 1));
    int compared = 0;
    for (int v = 0; v < 256; v += 17) {
        for (int b = 0; b < 67; ++b) r->layout.bytes[b] = static_cast<std::uint8_t>(v + b);
        r->layout.bytes[1] = static_cast<std::uint8_t>(v);
        r->car.index = static_cast<std::uint8_t>(v);
        auto q = std::make_unique<Record>();
        std::memcpy(static_cast<void*>(q.get()), r.get(), sizeof(Record));
        q->layout = folded(r->layout);
        rules::SuspensionCar p;
        p.mode = 1;
        p.stop_count = static_cast<std::uint8_t>(255 - v);
        for (Record* c : {r.get(), q.get()}) {
            rules::query_points(c->car, c->extra.body, c->layout);
            rules::susp_coords(c->car, c->extra.body, c->layout);
            rules::suspension(c->car, c->extra.body, c->extra.chassis, c->layout, BodyGlobals{}, p);
            rules::ground_frame(c->car, c->layout);
        }
        const auto* a = reinterpret_cast<const unsigned char*>(&r->car);
        const auto* b = reinterpret_cast<const unsigned char*>(&q->car);
        std::size_t first = sizeof(r->car);
        for (std::size_t k = 0; k < sizeof(r->car) && first == sizeof(r->car); ++k)
            if (a[k] != b[k]) first = k;
        EXPECT_EQ(first, sizeof(r->car)) << "the car's byte " << first << " differs at " << v;
        EXPECT_EQ(std::memcmp(&r->extra, &q->extra, sizeof(r->extra)), 0) << v;
        if (r->layout.wheel_count() > 0) ++compared;
    }
    EXPECT_GT(compared, 10) << "the layouts must count wheels";
}

} // namespace

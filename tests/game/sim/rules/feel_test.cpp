// The feel tables' readers and the engine sound: the cue table and the sway constants against
// a plain transcription (one console operation a line) and hand-worked figures, the reader over
// a fake program (its follow words checked by python3's struct), the engine sound against its
// plain rules over seeded random cars, its cases, and the view's start.

#include "game/sim/rules/feel.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/program/program.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/view_follow.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;

// The first three helpers turn host floats and bytes into console figures and back, so that
// expected values go through the same arithmetic as the rules.
F fl(float f) { return ee::from_host(f); }
float host(F f) { return std::bit_cast<float>(f.bits); }
F b(std::uint8_t v) { return ee::from_int(v); }

F plain_div(std::uint8_t v, std::uint32_t by) { return ee::div(b(v), F{by}); }
// Constants are held as bit patterns, so the host compiler's rounding has no part in them.
constexpr std::uint32_t kTen = 0x41200000u;
constexpr std::uint32_t kHundred = 0x42C80000u;
// One bit below the float nearest to 10 / 3.6 = 2.7777..., so a constant computed on the host
// would not match in the exact comparisons.
constexpr std::uint32_t kTenKmh = 0x4031C71Bu;

// Divides by ten and then by a hundred, rounding twice; a single division by 1000 could differ in
// the last bit. A byte of 20 gives 0.02.
F plain_q(std::uint8_t v) {
    const F t = ee::div(b(v), F{kTen});
    return ee::div(t, F{kHundred});
}

// Reads the 42 cue bytes in an order unlike that of the cues they fill. Bytes 5, 21, 32 to 37 and
// 39 feed no cue. Comparison is by bits, so the order of operations is part of the expected result
// and must not be regrouped.
std::array<F, 32> plain_cues(const std::uint8_t* p) {
    std::array<F, 32> c{};
    const F t14 = ee::div(b(p[14]), F{kTen});
    const F q15 = plain_q(p[15]);
    // The factor q15 is multiplied in twice, one product at a time: 5 x 0.02 = 0.1, then 0.1 x
    // 0.02 = 0.002. Squaring it first could round differently.
    const F c0 = ee::mul(t14, q15);
    c[0] = ee::mul(c0, q15);
    c[1] = ee::mul(b(p[16]), F{kTenKmh});
    c[2] = ee::mul(b(p[17]), F{kTenKmh});
    // The product is taken in integers, at most 25500, and converted afterwards, so it is exact.
    c[3] = ee::from_int(p[18] * 100);
    c[4] = ee::from_int(p[19] * 100);
    c[5] = plain_div(p[20], kTen);
    const F q22 = plain_q(p[22]);
    const F c6 = ee::mul(t14, q22);
    c[6] = ee::mul(c6, q22);
    c[7] = ee::mul(b(p[23]), F{kTenKmh});
    c[8] = ee::mul(b(p[24]), F{kTenKmh});
    c[9] = plain_div(p[25], kHundred);
    c[10] = plain_div(p[26], kHundred);
    c[11] = plain_div(p[27], kTen);
    c[12] = plain_div(p[6], kHundred);
    c[13] = plain_div(p[7], kHundred);
    c[14] = plain_div(p[8], kHundred);
    c[15] = ee::mul(b(p[9]), F{kTenKmh});
    c[16] = ee::mul(b(p[10]), F{kTenKmh});
    c[17] = plain_div(p[11], kHundred);
    c[18] = plain_div(p[12], kHundred);
    c[19] = plain_div(p[13], kTen);
    c[20] = plain_div(p[0], kHundred);
    c[21] = plain_div(p[1], kHundred);
    // The factor is one bit below the float nearest to 9.8.
    c[22] = ee::mul(b(p[2]), F{0x411CCCCCu});
    // Cue 24 has to be filled before cue 23, which subtracts it.
    c[24] = plain_div(p[4], kTen);
    const F t3 = plain_div(p[3], kTen);
    const F d23 = ee::sub(t3, c[24]);
    c[23] = ee::div(d23, F{0x4482E651u});
    // Cues 25 to 28 are the four gains of the engine sound: load level, drive level, spool and
    // blow-off. The first three count hundredths, up to 2.55, and the last counts tenths, up to
    // 25.5.
    c[25] = plain_div(p[28], kHundred);
    c[26] = plain_div(p[29], kHundred);
    c[27] = plain_div(p[30], kHundred);
    c[28] = plain_div(p[31], kTen);
    c[29] = plain_div(p[38], kHundred);
    c[30] = plain_div(p[40], kHundred);
    c[31] = plain_div(p[41], kHundred);
    return c;
}

TEST(CueTable, AgreesWithThePlainUnpackingOnRandomBytes) {
    std::mt19937 rng(107);
    for (int round = 0; round < 2000; ++round) {
        std::array<std::uint8_t, 42> p;
        // About one byte in five is forced to zero, so zero operands turn up often. The fixed seed
        // makes a failing round repeatable.
        for (std::uint8_t& v : p) v = static_cast<std::uint8_t>(rng() % 5 == 0 ? 0 : rng());
        const auto got = rules::cue_table(p.data());
        const auto want = plain_cues(p.data());
        for (int i = 0; i < 32; ++i) ASSERT_EQ(got[i].bits, want[i].bits) << round << " cue " << i;
    }
}

TEST(CueTable, FiguresWorkedByHand) {
    std::array<std::uint8_t, 42> p{};
    p[14] = 50, p[15] = 20;  // 5 x 0.02 x 0.02
    p[18] = 7;               // 700
    p[3] = 200, p[4] = 100;  // (20 - 10) / 1047.1974
    p[2] = 3;                // 3 g
    p[28] = 50, p[29] = 150, p[30] = 90, p[31] = 5;
    p[16] = 36;              // 100 km/h
    const auto c = rules::cue_table(p.data());
    EXPECT_NEAR(host(c[0]), 0.002f, 1e-8);
    EXPECT_EQ(host(c[3]), 700.0f);
    // The bytes become 200 / 10 = 20 and 100 / 10 = 10; their difference is divided by the
    // constant, and the 10 that was subtracted is cue 24 itself.
    EXPECT_NEAR(host(c[23]), 10.0f / 1047.1975f, 1e-8);
    EXPECT_NEAR(host(c[24]), 10.0f, 1e-6);
    EXPECT_NEAR(host(c[22]), 29.4f, 1e-4);
    EXPECT_NEAR(host(c[25]), 0.5f, 1e-7);
    EXPECT_NEAR(host(c[26]), 1.5f, 1e-6);
    EXPECT_NEAR(host(c[27]), 0.9f, 1e-7);
    EXPECT_NEAR(host(c[28]), 0.5f, 1e-7);
    EXPECT_NEAR(host(c[1]), 100.0f, 1e-4);
    EXPECT_EQ(c[5].bits, 0u); // a zero byte: +0
}

TEST(SwayConstants, FromTheirBytesSkippingTheSwitches) {
    const std::uint8_t t[10] = {9, 100, 25, 30, 4, 9, 50, 10, 200, 7};
    const rules::SwayConstants s = rules::sway_constants(t);
    EXPECT_NEAR(host(s.pitch_limit), 10.0f * 3.14159265f / 180.0f, 1e-6); // tenths of a degree
    EXPECT_NEAR(host(s.pitch_gain), 2.5f, 1e-6);
    EXPECT_EQ(host(s.pitch_spring), 30.0f);
    EXPECT_EQ(host(s.pitch_damping), 4.0f);
    EXPECT_NEAR(host(s.roll_limit), 5.0f * 3.14159265f / 180.0f, 1e-6);
    EXPECT_NEAR(host(s.roll_gain), 1.0f, 1e-6);
    EXPECT_EQ(host(s.roll_spring), 200.0f);
    EXPECT_EQ(host(s.roll_damping), 7.0f);
    // The last two checks fix the exact factors, which the tolerances above would not. The gain is
    // multiplied by a figure one bit below 0.1, not divided by ten.
    EXPECT_EQ(s.pitch_limit.bits, ee::mul(b(100), F{0x3AE4C385u}).bits);
    EXPECT_EQ(s.roll_gain.bits, ee::mul(b(10), F{0x3DCCCCCCu}).bits);
}

// A small fake program image with the tables at the addresses feel_tables reads. It keeps the
// slide bytes as written, so a test can work out the mended values for itself.
struct FeelFixture {
    kelv::test::FakeProgram fake;
    std::array<std::uint8_t, 528> slide{};
    FeelFixture() {
        // The lowest and highest addresses of the fixture; the tables written below all lie
        // between them.
        fake.put8(0x620000, 0).put8(0x6A7FFF, 0);
        // Both values are exact in binary, so the test can compare them with equality. The word
        // between the two is not part of the pair.
        fake.put32(0x69F4C8, std::bit_cast<std::uint32_t>(3.75f));
        fake.put32(0x69F4D0, std::bit_cast<std::uint32_t>(-0.0625f));
        // The switches differ, pitch on and roll off, so reading one for the other would show.
        const std::uint8_t sway[10] = {1, 100, 25, 30, 4, 0, 50, 10, 200, 7};
        fake.put(0x6202B0, sway);
        const std::uint8_t jolt[7] = {1, 10, 50, 5, 20, 3, 4};
        fake.put(0x6202BA, jolt);
        std::mt19937 rng(3);
        // Random filler makes a read from a wrong offset in the slide block very likely to change
        // a cue.
        for (std::uint8_t& v : slide) v = static_cast<std::uint8_t>(rng());
        slide[482] = 0; // mended to 1 before the cues are read
        // The pair is put in descending order on purpose: the reader must raise byte 490 to 201,
        // one more than byte 489.
        slide[489] = 200, slide[490] = 100;
        // These pairs already ascend, and the expected cues use them unchanged, so only bytes 482
        // and 490 differ between the fixture and the result.
        slide[496] = 1, slide[497] = 2, slide[503] = 1, slide[504] = 2, slide[513] = 1, slide[515] = 2;
        fake.put(0x6224B0, slide);
    }
};

TEST(FeelTables, ReadFromTheProgram) {
    const FeelFixture f;
    const kelv::sim::Program program = kelv::test::test_program(f.fake.image());
    const rules::FeelTables t = rules::feel_tables(program);
    EXPECT_EQ(host(t.follow_spring), 3.75f);
    EXPECT_EQ(host(t.follow_damping), -0.0625f);
    EXPECT_EQ(t.pitch_sway_on, 1);
    EXPECT_EQ(t.roll_sway_on, 0);
    const std::uint8_t sway[10] = {1, 100, 25, 30, 4, 0, 50, 10, 200, 7};
    const rules::SwayConstants want = rules::sway_constants(sway);
    EXPECT_EQ(t.sway.pitch_limit.bits, want.pitch_limit.bits);
    EXPECT_EQ(t.sway.roll_damping.bits, want.roll_damping.bits);
    EXPECT_EQ(t.jolt_bytes, (std::array<std::uint8_t, 7>{1, 10, 50, 5, 20, 3, 4}));
    // The cue bytes start at 480 in the slide block, so index 2 here is byte 482 and index 10 is
    // byte 490. The fixture's own array stays unmended.
    std::array<std::uint8_t, 42> cue_bytes;
    std::memcpy(cue_bytes.data(), f.slide.data() + 480, 42);
    cue_bytes[2] = 1;                            // byte 482 mended
    cue_bytes[10] = 201;                         // byte 490 raised above 489
    const auto cues = plain_cues(cue_bytes.data());
    for (int i = 0; i < 32; ++i) EXPECT_EQ(t.cues[i].bits, cues[i].bits) << i;
}

// python3's struct reads the fixture's two words as little-endian floats.
TEST(FeelTables, FollowWordsAsPythonsStructDecodesThem) {
    if (!kelv::test::require_program("python3")) return;
    const FeelFixture f;
    const auto image = f.fake.image();
    const kelv::sim::Program program = kelv::test::test_program(image);
    const rules::FeelTables t = rules::feel_tables(program);
    kelv::test::TempDir dir;
    std::string words;
    // Takes 12 bytes, the two words and the one between them, which is why the script reads
    // offsets 0 and 8. Subtracting the load address turns a program address into an index in the
    // image.
    for (std::uint32_t a = 0x69F4C8; a < 0x69F4D4; ++a) words.push_back(static_cast<char>(image->memory[a - image->load]));
    kelv::test::write_file(dir / "words.bin", words);
    // The hex form writes each float exactly and strtof reads it back without rounding, so the
    // comparison by bits below is fair.
    const std::string script = "import struct,sys; d=open(sys.argv[1],'rb').read(); "
                               "a=struct.unpack('<f',d[0:4])[0]; b=struct.unpack('<f',d[8:12])[0]; "
                               "open(sys.argv[2],'w').write(a.hex()+' '+b.hex())";
    ASSERT_EQ(kelv::test::run_command("python3 -c \"" + script + "\" '" + (dir / "words.bin").string() + "' '" +
                                      (dir / "out.txt").string() + "'"),
              0);
    std::istringstream in(kelv::test::read_file(dir / "out.txt"));
    std::string spring, damping;
    in >> spring >> damping;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(std::strtof(spring.c_str(), nullptr)), t.follow_spring.bits) << spring;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(std::strtof(damping.c_str(), nullptr)), t.follow_damping.bits) << damping;
}

// --- Engine sound -----------------------------------------------------------------------

std::uint8_t plain_toward(std::uint8_t level, std::int32_t n) {
    // Only the upper side is held. With n at most 127 and a level of at most 255, the result is at
    // most 191 and fits the byte.
    if (n > 127) n = 127;
    // The level moves halfway to n and the half is dropped, so a rising level stops one short:
    // from 62 toward 63, 125 / 2 is 62 again.
    const std::int32_t sum = level + n;
    return static_cast<std::uint8_t>(sum / 2);
}

// The reference for engine_sound, with each operation on its own line. It updates the car in
// place: both levels move halfway to their targets on each call, while spool and blow-off are
// scaled by their gains, so calling it twice is not the same as calling it once.
void plain_sound(Car& car, const rules::FeelTables& t, std::uint8_t kind, int mode) {
    if (mode != 3) {
        car.blowoff = F{};
        car.turbo_spool = 0;
        car.x4e4 = 0;
        car.x4e5 = 0;
        return;
    }
    const F idle_rpm = ee::from_int(car.p.e.idle);
    const F idle = ee::mul(idle_rpm, F{0x3DD6774Eu});
    // For kind 3 below idle only the two levels are cleared; spool and blow-off stay as they were,
    // unlike in the branch above. The comparison is strict, so a car exactly at idle sounds.
    if (kind == 3 && ee::compare(car.omega, idle) < 0) {
        car.x4e4 = 0;
        car.x4e5 = 0;
        return;
    }
    F l = car.turbo_load;
    // Only the upper side is limited; a negative load passes through.
    if (ee::compare(l, F{0x3F800000u}) > 0) l = F{0x3F800000u};
    const F sum = ee::add(car.torque_friction, car.torque_wot);
    // The share h is friction over friction plus full torque: 1 / (1 + 3) = 0.25. It is the load
    // at which the engine just carries its own friction.
    const F h = ee::div(car.torque_friction, sum);
    const F hh = ee::sub(l, h);
    // Clearing the sign bit gives the absolute value. Then k = |l - h| + h, which is l itself
    // above h and rises again below it: with h = 0.25, a load of 0 gives 0.5.
    const F ah = F{hh.bits & 0x7FFFFFFFu};
    F k = ee::add(ah, h);
    if (car.clutch != 1) k = ee::mul(k, F{0x3F000000u});
    // This comes on top of the clutch's halving, so a kind 3 car with clutch other than 1 has a
    // quarter of the load.
    if (kind == 3 && ee::compare(k, F{}) != 0) k = ee::mul(k, F{0x3F000000u});
    const F k127 = ee::mul(k, F{0x42FE0000u});
    const F kc = ee::mul(k127, t.cues[25]);
    car.x4e4 = plain_toward(car.x4e4, ee::to_int(kc));
    F pos = hh;
    // Below h the drive part counts as zero, so the drive level falls no lower than its base
    // share.
    if (ee::compare(hh, F{}) < 0) pos = F{};
    const F rest = ee::sub(F{0x3F800000u}, h);
    // Stretches the loads from h to 1 over 0 to 1: with h = 0.25, a load of 0.625 gives 0.375 /
    // 0.75 = 0.5.
    const F u = ee::div(pos, rest);
    const F y = ee::sub(F{0x3F800000u}, u);
    // Four squarings give the 16th power of y, so the drive level rises steeply just above h: at u
    // = 0.5 the remainder z is only 1 / 65536.
    const F y2 = ee::mul(y, y);
    const F y4 = ee::mul(y2, y2);
    const F y8 = ee::mul(y4, y4);
    const F z = ee::mul(y8, y8);
    const F oz = ee::sub(F{0x3F800000u}, z);
    const F share = ee::mul(oz, F{0x3F199999u});
    // The base of about 0.4 plus a share of up to about 0.6. Both constants lie just under those
    // figures, so the sum reaches 0.99999994 and not 1, and 127 times that truncates to 126.
    F e = ee::add(share, F{0x3ECCCCCCu});
    if (kind == 3 && ee::compare(e, F{}) != 0) e = ee::mul(e, F{0x3F000000u});
    const F e127 = ee::mul(e, F{0x42FE0000u});
    const F ec = ee::mul(e127, t.cues[26]);
    car.x4e5 = plain_toward(car.x4e5, ee::to_int(ec));
    const F spool = ee::mul(ee::from_int(car.turbo_spool), t.cues[27]);
    std::int32_t s = ee::to_int(spool);
    // The spool is held to 127 after its gain. The blow-off has no such limit.
    if (s > 127) s = 127;
    car.turbo_spool = static_cast<std::uint8_t>(s);
    car.blowoff = ee::mul(car.blowoff, t.cues[28]);
}

TEST(EngineSound, AgreesWithThePlainRulesOnRandomCars) {
    kelv::test::EeRandom rnd(3107);
    auto car = std::make_unique<Car>();
    auto want = std::make_unique<Car>();
    for (int round = 0; round < 10000; ++round) {
        *car = Car{};
        car->p.e.idle = static_cast<std::uint16_t>(rnd.u(4) == 0 ? 0 : rnd.u(9000));
        car->omega = rnd.f(-50.0f, 900.0f);
        car->turbo_load = rnd.f(-0.5f, 1.5f);
        car->torque_friction = rnd.f(-50.0f, 100.0f);
        car->torque_wot = rnd.f(-100.0f, 600.0f);
        // One car in ten gets torques that cancel, so h divides by zero, a case the random ranges
        // would hardly ever hit.
        if (rnd.u(10) == 0) car->torque_wot = ee::sub(F{}, car->torque_friction);
        car->clutch = static_cast<std::uint8_t>(rnd.u(5));
        car->x4e4 = static_cast<std::uint8_t>(rnd.u(256));
        car->x4e5 = static_cast<std::uint8_t>(rnd.u(256));
        car->turbo_spool = static_cast<std::uint8_t>(rnd.u(256));
        car->blowoff = rnd.f(0.0f, 100.0f);
        rules::FeelTables t{};
        for (int i = 25; i <= 28; ++i) t.cues[i] = rnd.f(0.0f, 3.0f);
        const std::uint8_t kind = static_cast<std::uint8_t>(rnd.u(3) == 0 ? 3 : rnd.u(256));
        // Two rounds in three use mode 3, since the other modes only clear figures and would leave
        // the arithmetic untested.
        const int mode = rnd.u(3) == 0 ? static_cast<int>(rnd.u(4)) : 3;
        *want = *car;
        rules::engine_sound(*car, t, kind, mode);
        plain_sound(*want, t, kind, mode);
        ASSERT_EQ(car->x4e4, want->x4e4) << round;
        ASSERT_EQ(car->x4e5, want->x4e5) << round;
        ASSERT_EQ(car->turbo_spool, want->turbo_spool) << round;
        ASSERT_EQ(car->blowoff.bits, want->blowoff.bits) << round;
    }
}

rules::FeelTables sound_cues(float load, float drive, float spool, float blow) {
    rules::FeelTables t{};
    t.cues[25] = fl(load);
    t.cues[26] = fl(drive);
    t.cues[27] = fl(spool);
    t.cues[28] = fl(blow);
    return t;
}

// A base car for the cases below: turning well above idle, clutch at 1 and a load of 1.5, which is
// cut to 1. With those, k is 1 and the load target is simply 127 times its gain.
std::unique_ptr<Car> running_car() {
    auto car = std::make_unique<Car>();
    car->p.e.idle = 800;
    car->omega = fl(300.0f);
    car->turbo_load = fl(1.5f);
    car->torque_friction = fl(1.0f);
    car->torque_wot = fl(3.0f); // h = 0.25
    car->clutch = 1;
    car->turbo_spool = 100;
    car->blowoff = fl(8.0f);
    return car;
}

TEST(EngineSound, FullLoadLevelHalvesItsGapEachStep) {
    auto car = running_car();
    const rules::FeelTables t = sound_cues(0.5f, 1.0f, 0.5f, 0.5f);
    // The drop of the half is visible at the end: the level rests at 62, one below its target.
    const int want[] = {31, 47, 55, 59, 61, 62, 62}; // toward to_int(127 x 0.5) = 63
    for (int w : want) {
        rules::engine_sound(*car, t, 0, 3);
        EXPECT_EQ(car->x4e4, w);
    }
    // The drive level: U = 1, Y = 0, e = 1.0 (0.99999994), n = 126.
    EXPECT_EQ(car->x4e5, 125);
    // A large gain is held to 127.
    auto other = running_car();
    // Without the limit the load target would be 127 x 2.55, about 323. Both targets become 127
    // and the levels rest one below.
    for (int i = 0; i < 20; ++i) rules::engine_sound(*other, sound_cues(2.55f, 2.0f, 1.0f, 1.0f), 0, 3);
    EXPECT_EQ(other->x4e4, 126);
    EXPECT_EQ(other->x4e5, 126);
}

TEST(EngineSound, AnOpenClutchHalvesTheLoad) {
    auto car = running_car();
    car->clutch = 2;
    // Twenty steps are more than enough for a level to settle, as the gap halves on each.
    for (int i = 0; i < 20; ++i) rules::engine_sound(*car, sound_cues(1.0f, 0.0f, 0.0f, 0.0f), 0, 3);
    EXPECT_EQ(car->x4e4, 62); // toward to_int(63.5) = 63
}

TEST(EngineSound, TurboFiguresDecayByTheirCues) {
    auto car = running_car();
    rules::engine_sound(*car, sound_cues(0.5f, 0.5f, 0.5f, 0.25f), 0, 3);
    EXPECT_EQ(car->turbo_spool, 50);
    EXPECT_EQ(host(car->blowoff), 2.0f);
    // A spool of 200 with a gain of 1 is brought down by the limit alone.
    car->turbo_spool = 200;
    rules::engine_sound(*car, sound_cues(0.5f, 0.5f, 1.0f, 0.25f), 0, 3);
    EXPECT_EQ(car->turbo_spool, 127);
}

TEST(EngineSound, AHybridBelowIdleIsSilentAndKeepsItsTurboFigures) {
    auto car = running_car();
    car->x4e4 = 90, car->x4e5 = 80;
    car->omega = fl(83.0f); // 800 rpm is 83.78 rad/s
    rules::engine_sound(*car, sound_cues(0.5f, 0.5f, 0.5f, 0.5f), 3, 3);
    EXPECT_EQ(car->x4e4, 0);
    EXPECT_EQ(car->x4e5, 0);
    EXPECT_EQ(car->turbo_spool, 100);
    EXPECT_EQ(host(car->blowoff), 8.0f);
    // Another powertrain at the same speed sounds.
    car->x4e4 = 90;
    rules::engine_sound(*car, sound_cues(0.5f, 0.5f, 0.5f, 0.5f), 0, 3);
    // The level falls halfway from 90 toward 63, and 153 / 2 is 76.
    EXPECT_EQ(car->x4e4, 76);
    // A hybrid above idle sounds at half its load and drive.
    car->omega = fl(84.0f);
    car->x4e4 = 0, car->x4e5 = 0;
    // Both targets are 63: half of 127 truncates to it, and the drive's figure just under 63.5
    // does as well.
    for (int i = 0; i < 20; ++i) rules::engine_sound(*car, sound_cues(1.0f, 1.0f, 0.5f, 0.5f), 3, 3);
    EXPECT_EQ(car->x4e4, 62);
    EXPECT_EQ(car->x4e5, 62);
}

TEST(EngineSound, AModeOtherThanThreeClearsTheLevelsSpoolAndBlowoff) {
    for (int mode : {0, 1, 2, 4}) {
        auto car = running_car();
        car->x4e4 = 90, car->x4e5 = 80;
        rules::engine_sound(*car, sound_cues(0.5f, 0.5f, 0.5f, 0.5f), 0, mode);
        EXPECT_EQ(car->x4e4, 0) << mode;
        EXPECT_EQ(car->x4e5, 0) << mode;
        EXPECT_EQ(car->turbo_spool, 0) << mode;
        EXPECT_EQ(car->blowoff.bits, 0u) << mode;
    }
}

TEST(EngineSound, ZeroTorquesAndZeroIdleStayInRange) {
    auto car = running_car();
    car->torque_friction = F{};
    car->torque_wot = F{}; // h is 0 / 0
    // Speed and idle are both zero, and zero is not below zero, so the kind 3 silence does not
    // apply.
    car->p.e.idle = 0;
    car->omega = F{};
    car->x4e4 = car->x4e5 = 0;
    // h is the largest figure: the load level saturates (127, halved toward), the drive level
    // rests at 0.4 x 0.5 x 127; an idle of 0 never silences the hybrid.
    for (int i = 0; i < 4; ++i) rules::engine_sound(*car, sound_cues(1.0f, 1.0f, 1.0f, 1.0f), 3, 3);
    // The load level goes 63, 95, 111, 119 toward 127, and the drive level 12, 18, 21, 23 toward
    // 25.
    EXPECT_EQ(car->x4e4, 119);
    EXPECT_EQ(car->x4e5, 23);
}

TEST(ViewStart, ZeroesTheStateAndTakesTheCarsHeadingAndPitch) {
    auto car = std::make_unique<Car>();
    car->heading = fl(2.5f);
    car->pitch = fl(-0.125f);
    rules::ViewState s;
    // Filling the state with a nonzero pattern makes sure that a field view_start fails to write
    // is seen by the byte comparison.
    std::memset(static_cast<void*>(&s), 0x5A, sizeof s);
    rules::view_start(*car, s);
    rules::ViewState want{};
    want.view_heading = fl(2.5f);
    want.view_pitch = fl(-0.125f);
    EXPECT_EQ(std::memcmp(&s, &want, sizeof s), 0);
}

} // namespace

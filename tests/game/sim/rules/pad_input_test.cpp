// Pad frames and mail, the controller tables, pedal curves and the brake pedal: cases by
// hand, python3's struct and float models from outside, and a plain one-operation-a-line
// form of the curves held bit for bit against ours.

#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/pedal_curve.h"

#include "engine/sim/exact/car.h"
#include "game/program/program.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <type_traits>
#include <vector>

namespace {

using kelv::sim::rules::PadFrame;
using kelv::sim::rules::PadMail;
using kelv::sim::rules::PadTables;
using kelv::sim::rules::PedalCurve;
using kelv::test::FakeProgram;
using torv::ee::F;

// Reinterprets the bits with no conversion, so an exponent of all ones shows up as infinity or NaN
// and the isfinite check below can see it.
float host(F f) { return std::bit_cast<float>(f.bits); }

// Fills the whole frame without regard to meaning, so fields also get values that no controller
// needs to send.
std::array<std::uint8_t, 32> random_frame_bytes(std::mt19937& rng) {
    std::array<std::uint8_t, 32> b{};
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

static_assert(std::is_trivially_copyable_v<kelv::sim::rules::InputExtra>);
// The edition test below compares whole tables with memcmp, which calls for a trivially copyable
// type.
static_assert(std::is_trivially_copyable_v<PadTables>);

// ---- frames

TEST(PadFrameBytes, EveryPatternReadsAndWritesBackUnchanged) {
    // The seed is fixed, so a failing round can be repeated.
    std::mt19937 rng(32);
    for (int round = 0; round < 20000; ++round) {
        const auto in = random_frame_bytes(rng);
        std::array<std::uint8_t, 32> out{};
        // The two zero fields are random here as well: they must be carried through like any other
        // field, neither forced to zero nor refused.
        PadFrame::from_bytes(in.data()).to_bytes(out.data());
        ASSERT_EQ(in, out) << round;
    }
}

// Each byte holds a different value, so a field read from the wrong place or with its bytes
// swapped cannot match: steer comes from bytes 4 and 5, 0xA4 and 0xA5, and must read 0xA5A4.
TEST(PadFrameBytes, FieldsSitAtTheirOffsetsLittleEndian) {
    std::array<std::uint8_t, 32> b{};
    for (int k = 0; k < 32; ++k) b[k] = static_cast<std::uint8_t>(0xA0 + k);
    const PadFrame f = PadFrame::from_bytes(b.data());
    EXPECT_EQ(f.analog, 0xA0);
    EXPECT_EQ(f.steer_source, 0xA1);
    // The top bit is set, so the signed fields must come out negative.
    EXPECT_EQ(f.shift, static_cast<std::int8_t>(0xA2));
    EXPECT_EQ(f.mail_length, 0xA3);
    EXPECT_EQ(f.steer, static_cast<std::int16_t>(0xA5A4));
    EXPECT_EQ(f.zero6, 0xA6);
    EXPECT_EQ(f.special, 0xA7);
    EXPECT_EQ(f.accel, 0xA9A8);
    EXPECT_EQ(f.brake, 0xABAA);
    EXPECT_EQ(f.reverse, 0xADAC);
    EXPECT_EQ(f.side_brake, 0xAFAE);
    EXPECT_EQ(f.mail[0], 0xB0);
    EXPECT_EQ(f.mail[5], 0xB5);
    EXPECT_EQ(f.zero22[0], 0xB6);
    EXPECT_EQ(f.zero22[9], 0xBF);
}

// python3's struct packs a table of fields as our to_bytes writes them, and unpacks random
// buffers into the fields our from_bytes reads.
TEST(PadFrameBytes, PythonStructAgreesBothWays) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    std::mt19937 rng(206);
    std::vector<PadFrame> frames;
    std::ostringstream fields, buffers;
    for (int k = 0; k < 300; ++k) {
        PadFrame f = PadFrame::from_bytes(random_frame_bytes(rng).data());
        // The first two frames are set by hand, since random bytes would hardly give a default
        // frame or the lowest steer value.
        if (k == 0) f = PadFrame{};
        if (k == 1) f.steer = -32768;
        frames.push_back(f);
        // The 8-bit fields are widened to int because a stream would print them as characters. A
        // line holds 27 numbers: 11 fields, 6 mail bytes and 10 trailing bytes, which the script
        // slices at 11 and 17.
        fields << int{f.analog} << ' ' << int{f.steer_source} << ' ' << int{f.shift} << ' ' << int{f.mail_length} << ' '
               << f.steer << ' ' << int{f.zero6} << ' ' << int{f.special} << ' ' << f.accel << ' ' << f.brake << ' '
               << f.reverse << ' ' << f.side_brake;
        for (auto v : f.mail) fields << ' ' << int{v};
        for (auto v : f.zero22) fields << ' ' << int{v};
        fields << '\n';
    }
    std::vector<std::array<std::uint8_t, 32>> raw;
    for (int k = 0; k < 300; ++k) {
        raw.push_back(random_frame_bytes(rng));
        // The width applies to one output only, so it is set again for each byte; without it 0x05
        // would print as one digit and shift the rest of the line.
        for (auto v : raw.back()) buffers << std::hex << std::setw(2) << std::setfill('0') << int{v};
        buffers << '\n';
    }
    kelv::test::write_file(dir / "fields.txt", fields.str());
    kelv::test::write_file(dir / "buffers.txt", buffers.str());
    // The leading < in the format means little endian with no padding, so the sizes add up to 32:
    // four single bytes, a signed 16-bit word, two bytes, four unsigned words, then 6 and 10
    // bytes.
    kelv::test::write_file(dir / "t.py",
                           "import struct, sys\n"
                           "fmt = '<BBbBhBBHHHH6s10s'\n"
                           "for line in open(sys.argv[1]):\n"
                           "    v = [int(t) for t in line.split()]\n"
                           "    print(struct.pack(fmt, *v[:11], bytes(v[11:17]), bytes(v[17:27])).hex())\n"
                           "for line in open(sys.argv[2]):\n"
                           "    u = struct.unpack(fmt, bytes.fromhex(line.strip()))\n"
                           "    print(' '.join(str(t) for t in u[:11]), u[11].hex(), u[12].hex())\n");
    // A script that fails ends the test here, before its output is read.
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "t.py").string() + " " + (dir / "fields.txt").string() + " " +
                                      (dir / "buffers.txt").string() + " > " + (dir / "out.txt").string()),
              0);
    std::istringstream in(kelv::test::read_file(dir / "out.txt"));
    // The script prints the packed frames first and the unpacked buffers after them, so the two
    // loops must read in that order from the same stream.
    for (const PadFrame& f : frames) {
        std::string hex;
        ASSERT_TRUE(in >> hex);
        std::array<std::uint8_t, 32> ours{};
        f.to_bytes(ours.data());
        std::ostringstream want;
        for (auto v : ours) want << std::hex << std::setw(2) << std::setfill('0') << int{v};
        ASSERT_EQ(hex, want.str());
    }
    for (const auto& b : raw) {
        const PadFrame f = PadFrame::from_bytes(b.data());
        long v[11];
        for (long& t : v) ASSERT_TRUE(in >> t);
        std::string mail, rest;
        ASSERT_TRUE(in >> mail >> rest);
        // Widened to long so that shift and steer keep their sign and compare directly with the
        // decimal numbers printed by the script.
        const long ours[11] = {f.analog, f.steer_source, f.shift, f.mail_length, f.steer,     f.zero6,
                               f.special, f.accel,       f.brake, f.reverse,     f.side_brake};
        for (int k = 0; k < 11; ++k) ASSERT_EQ(v[k], ours[k]) << k;
        std::ostringstream m, r;
        for (auto t : f.mail) m << std::hex << std::setw(2) << std::setfill('0') << int{t};
        for (auto t : f.zero22) r << std::hex << std::setw(2) << std::setfill('0') << int{t};
        ASSERT_EQ(mail, m.str());
        ASSERT_EQ(rest, r.str());
    }
}

// ---- the steering percentage and the full-throttle flag

TEST(PadHud, SteeringPercentAndFullThrottle) {
    // Analog steer is scaled as steer × 100 / 4096 and cut toward zero: −41 gives −1.0009, so −1,
    // and 40 gives 0.98, so 0. Digital steer of ±2 is ±100. The flag needs 4096 on an analog
    // accelerator, where 4095 is not enough, and any press in the digital rows.
    struct Case {
        std::uint8_t analog;
        std::int16_t steer;
        std::uint16_t accel;
        std::int8_t pct;
        std::uint8_t full;
    } cases[] = {
        {1, -41, 1, -1, 1},      {1, 40, 1, 0, 1},       {1, 4096, 1, 100, 1},  {1, -4096, 1, -100, 1},
        {0, -2, 1, -100, 1},     {0, 2, 1, 100, 1},      {0, 0, 1, 0, 1},       {2, 0, 4095, 0, 0},
        {2, 0, 4096, 0, 1},      {0, 0, 0, 0, 0},        {3, 4096, 4096, 100, 1},
        // The low byte of -800 (0xFCE0) is 0xE0.
        {1, -32768, 4096, static_cast<std::int8_t>(0xE0), 1},
    };
    for (const Case& c : cases) {
        torv::sim::exact::Car car{};
        // Starts set, so a 0 after the call shows that the call cleared it.
        car.full_throttle = 1;
        PadFrame f;
        f.analog = c.analog;
        f.steer = c.steer;
        f.accel = c.accel;
        kelv::sim::rules::pad_hud(car, f);
        EXPECT_EQ(car.steer_pct, c.pct) << int{c.analog} << " " << c.steer;
        EXPECT_EQ(car.full_throttle, c.full) << int{c.analog} << " " << c.accel;
    }
    torv::sim::exact::Car car{};
    PadFrame f;
    f.steer = -2;
    kelv::sim::rules::pad_hud(car, f);
    // −100 as a raw byte is 0x9C.
    EXPECT_EQ(static_cast<std::uint8_t>(car.steer_pct), 0x9C);
    EXPECT_EQ(car.full_throttle, 0) << "a cleared flag stays cleared";
}

// ---- mail

TEST(PadMailPost, TakesAndWritesByControl) {
    // The first four bytes are the pit part and the last two the command part. Controls 0 and 1
    // take both parts and give a length of 6; the other controls in the table take the pit part,
    // leave the command waiting and give a length of 4.
    const PadMail pit{1, 3, 4, 1, 0, 0};
    const PadMail command{0, 0, 0, 0, 4, 2};
    const PadMail both{2, 5, 6, 0, 10, 1};
    struct Case {
        PadMail mail;
        std::int8_t control;
        // Taking and writing are separate: with write false the mail is still removed from the
        // box, but the frame keeps its old length and bytes.
        bool write;
        PadMail left;
        std::uint8_t length;
        std::array<std::uint8_t, 6> frame_mail;
    } cases[] = {
        {PadMail{}, 0, true, PadMail{}, 6, {0, 0, 0, 0, 0, 0}},
        {PadMail{}, 3, true, PadMail{}, 4, {0, 0, 0, 0, 0xEE, 0xEE}},
        {pit, 1, true, PadMail{}, 6, {1, 3, 4, 1, 0, 0}},
        {command, 0, true, PadMail{}, 6, {0, 0, 0, 0, 4, 2}},
        {both, 2, true, PadMail{0, 0, 0, 0, 10, 1}, 4, {2, 5, 6, 0, 0xEE, 0xEE}},
        {both, -1, true, PadMail{0, 0, 0, 0, 10, 1}, 4, {2, 5, 6, 0, 0xEE, 0xEE}},
        {both, 0, false, PadMail{}, 0x77, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {both, 1, false, PadMail{}, 0x77, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {both, 5, false, PadMail{0, 0, 0, 0, 10, 1}, 0x77, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        // A pit byte set without its kind is not an answer: it stays.
        {PadMail{0, 9, 9, 9, 0, 0}, 0, true, PadMail{0, 9, 9, 9, 0, 0}, 6, {0, 0, 0, 0, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        PadFrame frame;
        // Filler values show what the call wrote: after a mail of length 4 the last two bytes must
        // still be 0xEE, and with write false the length must still be 0x77.
        frame.mail_length = 0x77;
        frame.mail.fill(0xEE);
        frame.steer = 1234;
        // A copy, because post_mail changes the mail it is given and the case keeps the original.
        PadMail mail = c.mail;
        kelv::sim::rules::post_mail(frame, mail, c.control, c.write);
        EXPECT_EQ(mail, c.left) << "case " << n;
        EXPECT_EQ(frame.mail_length, c.length) << "case " << n;
        EXPECT_EQ(frame.mail, c.frame_mail) << "case " << n;
        EXPECT_EQ(frame.steer, 1234);
        ++n;
    }
}

// ---- controller tables

constexpr std::uint32_t kLean[3][2] = {{0x620730, 4}, {0x620748, 5}, {0x62078C, 6}};

// Sets the two ends of a range that contains the table addresses used below; a test then puts in
// the bytes it cares about.
FakeProgram pad_area() {
    FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    return fake;
}

// The kind matters as well as the image, because one table value is switched off for kind 2.
// Tables are built afresh on each call, so a byte put later needs another call to show.
PadTables tables_of(const FakeProgram& fake, std::uint8_t kind = 0, bool full_game = true) {
    kelv::test::ProgramFlags flags;
    flags.full_game = full_game;
    return kelv::sim::rules::pad_tables(kelv::test::test_program(fake.image(), flags), kind);
}

TEST(ControllerTables, ConversionsOfTheirBytes) {
    FakeProgram fake = pad_area();
    // A ramp step is 100 / (60 × byte), held to at most 1: 7 gives 0.2380952, 200 gives 0.0083333,
    // and 1 would give 1.67 and so becomes 1. A zero byte also gives 1, a full move in one step,
    // instead of a division by zero.
    fake.put8(0x622124, 7).put8(0x622125, 0).put8(0x622126, 1).put8(0x622127, 200);
    // Speeds come in tens of km/h and are turned into m/s: 7 is 70 / 3.6, or 19.44. Zero counts as
    // 1 and gives 10 / 3.6, or 2.78.
    fake.put8(0x62213A, 7).put8(0x62213B, 0);
    // A byte of 7 gives 900 / (60 × 7 × 4096), or 0.00052315, and 1 gives seven times that. Zero
    // gives plain 1 / 4096 rather than dividing by zero.
    fake.put8(0x622171, 7).put8(0x622174, 0).put8(0x622172, 1);
    // The result is (value + 100) × 128 / 100, cut to a whole number and kept in eight bits: 4
    // gives 133.12, so 133, while 100 gives 256, which wraps to 0.
    const std::int8_t pace[5] = {0, 1, 4, 100, -99};
    for (int i = 0; i < 5; ++i) fake.put8(0x622088 + i, static_cast<std::uint8_t>(pace[i]));
    fake.put8(0x62213C, 2);
    fake.put8(0x62212C + 4, 9).put8(0x62212C + 5, 11).put8(0x62212C, 3);
    fake.put8(0x62213E, 0xFE); // -2 hundredths
    fake.put8(0x622141, 0);
    // The unequal pair of 5 and 6 must give 1 and the equal pair 0.
    fake.put8(0x622146, 5).put8(0x622148, 6).put8(0x622147, 6).put8(0x622149, 6);
    // The first byte is the kind of the curve and the second its percentage.
    fake.put8(0x622175, 1).put8(0x622176, 30);
    // The words count upward across the three separate runs of 4, 5 and 6, so the loop over lean
    // at the end proves both the addresses and the order of all 15.
    std::uint32_t bits = 0x3F000001;
    for (const auto& [at, count] : kLean)
        for (std::uint32_t i = 0; i < count; ++i) fake.put32(at + 4 * i, bits++);
    const PadTables t = tables_of(fake);

    EXPECT_NEAR(host(t.ramps[0]), 0.2380952f, 1e-7);
    EXPECT_EQ(t.ramps[1].bits, 0x3F800000u);
    EXPECT_EQ(t.ramps[2].bits, 0x3F800000u);
    EXPECT_NEAR(host(t.ramps[3]), 100.0 / 12000.0, 1e-7);
    EXPECT_NEAR(host(t.aid_speeds[0]), 19.444443f, 2e-6);
    EXPECT_EQ(t.aid_speeds[1].bits, 0x4031C71Bu);
    EXPECT_NEAR(host(t.kind6_ratio[0]), 0.00052315, 1e-8);
    EXPECT_EQ(t.kind6_ratio[1].bits, 0x39800000u);
    EXPECT_NEAR(host(t.kind6_ratio[2]), 900.0 / (60.0 * 4096.0), 1e-8);
    const std::uint8_t want_pace[5] = {128, 129, 133, 0, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.pace_bytes[i], want_pace[i]) << i;
    EXPECT_EQ(t.active_on, 2u);
    // The same byte reads as off for kind 2 and keeps its value for kinds 0 and 1.
    EXPECT_EQ(tables_of(fake, 2).active_on, 0u);
    EXPECT_EQ(tables_of(fake, 1).active_on, 2u);
    EXPECT_EQ(t.follower_gains[0].bits, 0x40400000u);
    EXPECT_EQ(t.follower_gains[4].bits, 0u) << "the side gains need the byte at 0x622120";
    EXPECT_EQ(t.follower_gains[5].bits, 0u);
    // The byte is signed: 0xFE is −2, not 254.
    EXPECT_NEAR(host(t.active_damping), -0.02f, 1e-8);
    // A zero byte does not give a zero window but about 6.28.
    EXPECT_EQ(t.active_window.bits, 0x40C90FDAu);
    EXPECT_EQ(t.follower_fast[0], 1u);
    EXPECT_EQ(t.follower_fast[1], 0u);
    EXPECT_EQ(t.pedal_curves[0].kind, 1u);
    // One step below the nearest float to 0.3, which is 0x3E99999A, because the console's
    // multiplication cuts the result instead of rounding it.
    EXPECT_EQ(t.pedal_curves[0].gain.bits, 0x3E999999u);
    EXPECT_EQ(t.pedal_curves[1].kind, 0u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(t.lean[i].bits, 0x3F000001u + i) << i;

    // With this byte set, the 9 and 11 put in earlier come through as gains 4 and 5.
    fake.put8(0x622120, 1);
    const PadTables side = tables_of(fake);
    EXPECT_EQ(side.follower_gains[4].bits, 0x41100000u);
    EXPECT_EQ(side.follower_gains[5].bits, 0x41300000u);
}

TEST(ControllerTables, PaceBytesWrapInEightBits) {
    // The division cuts toward zero before the wrap: −101 gives −1.28, so −1 and then 255, and
    // −128 gives −35.84, so −35 and then 221. At the other end 127 gives 290, which wraps to 34.
    const std::int8_t pace[5] = {-100, -101, -128, 127, 25};
    const std::uint8_t want[5] = {0, 255, 221, 34, 160};
    FakeProgram fake = pad_area();
    for (int i = 0; i < 5; ++i) fake.put8(0x622088 + i, static_cast<std::uint8_t>(pace[i]));
    const PadTables t = tables_of(fake);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.pace_bytes[i], want[i]) << int{pace[i]};
}

TEST(ControllerTables, ZeroWithoutTheFullEditionsTables) {
    FakeProgram fake = pad_area();
    // The areas are filled with data first, so zeros in the result cannot come from an empty
    // image.
    for (std::uint32_t a = 0x622080; a < 0x6221E0; ++a) fake.put8(a, static_cast<std::uint8_t>(a * 7 + 1));
    for (std::uint32_t a = 0x620250; a < 0x620260; ++a) fake.put8(a, 0x41);
    for (std::uint32_t a = 0x620730; a < 0x6207A4; ++a) fake.put8(a, 0x42);
    const PadTables zero = tables_of(fake, 0, false);
    const PadTables none{};
    EXPECT_EQ(std::memcmp(&zero, &none, sizeof zero), 0);
    // A zeroed table must still be usable: kind 0 hands the pedal value through unchanged.
    for (const PedalCurve& c : zero.pedal_curves) {
        EXPECT_EQ(c.kind, 0u);
        EXPECT_EQ(kelv::sim::rules::pedal_curve(c, F{0x3F123456u}, nullptr).bits, 0x3F123456u);
    }
    // The same bytes with the full edition's tables fill them.
    const PadTables full = tables_of(fake);
    EXPECT_NE(std::memcmp(&full, &none, sizeof full), 0);
    // Four equal filler bytes make up each word, which shows that these entries were read from the
    // filled ranges.
    EXPECT_EQ(full.least_lock[1][0].bits, 0x41414141u);
    EXPECT_EQ(full.lean[14].bits, 0x42424242u);
}

// ---- pedal curves

int ulps(F a, std::uint32_t b) { return std::abs(static_cast<int>(a.bits) - static_cast<int>(b)); }

TEST(PedalCurves, TheirShapesAtKnownPoints) {
    using kelv::sim::rules::pedal_curve;
    using kelv::sim::rules::pedal_curve_of;
    // At 30 percent the curve is 0.7a + 0.3a², stored as 0.3 × (a − shift)² + offset with a shift
    // of −0.7 / 0.6. Half travel gives 0.35 + 0.075 = 0.425, and the slope there is 0.6 × 1.6667,
    // or 1.
    const PedalCurve q = pedal_curve_of(1, 30);
    EXPECT_EQ(q.gain.bits, 0x3E999999u);
    EXPECT_NEAR(host(q.shift), -1.1666667f, 2e-7);
    EXPECT_NEAR(host(q.offset), -0.4083333f, 2e-7);
    F slope;
    EXPECT_LE(ulps(pedal_curve(q, F{0x3F000000u}, &slope), std::bit_cast<std::uint32_t>(0.425f)), 1);
    EXPECT_LE(ulps(slope, 0x3F800000u), 1);
    EXPECT_LE(ulps(pedal_curve(q, F{0x3F800000u}, nullptr), 0x3F800000u), 1);
    // The curve is worked out on the size of the input and the sign put back, so negative input
    // mirrors positive.
    EXPECT_LE(ulps(pedal_curve(q, F{0xBF000000u}, nullptr), std::bit_cast<std::uint32_t>(-0.425f)), 1);

    const PedalCurve r = pedal_curve_of(2, 100);
    // Both are negative zeros, left by flipping the sign of a zero result. The bits are compared
    // because the console's order of operations produces exactly these.
    EXPECT_EQ(r.shift.bits, 0x80000000u);
    EXPECT_EQ(r.offset.bits, 0x80000000u);
    EXPECT_EQ(r.gain.bits, 0x3F800000u);
    // At 100 percent the shape is a plain square root, so 0.25 gives 0.5.
    EXPECT_EQ(pedal_curve(r, F{0x3E800000u}, nullptr).bits, 0x3F000000u);
    // The true slope at zero is infinite, so the root in the divisor is held at 0.01 or more: 1 /
    // (2 × 0.01) is 50.
    pedal_curve(r, F{}, &slope);
    EXPECT_EQ(slope.bits, 0x42480000u) << "the 0.01 floor";

    // At zero percent the eighth-power term drops out, leaving a straight line of slope 1.
    const PedalCurve e0 = pedal_curve_of(3, 0);
    for (std::uint32_t x : {0x3E800000u, 0x3F000000u, 0x3F400000u, 0xBF000000u}) {
        EXPECT_EQ(pedal_curve(e0, F{x}, &slope).bits, x);
        EXPECT_EQ(slope.bits, 0x3F800000u);
    }
    // 0.7 × 0.5 is 0.35, and 0.3 × 0.5⁸ adds 0.00117.
    EXPECT_NEAR(host(pedal_curve(pedal_curve_of(3, 30), F{0x3F000000u}, nullptr)), 0.35117188f, 1e-7);

    // A kind without a shape of its own passes the value through, sign included, with a slope of
    // 1, whatever the percentage.
    for (std::uint32_t kind : {0u, 4u, 77u}) {
        const PedalCurve c = pedal_curve_of(kind, 50);
        EXPECT_EQ(pedal_curve(c, F{0xBF234567u}, &slope).bits, 0xBF234567u);
        EXPECT_EQ(slope.bits, 0x3F800000u);
    }
}

TEST(PedalCurves, AnyPercentGivesFiniteCoefficients) {
    for (std::uint32_t kind = 0; kind <= 4; ++kind)
        for (int percent : {-1, 0, 100, 101, INT_MIN, INT_MAX}) {
            const PedalCurve c = kelv::sim::rules::pedal_curve_of(kind, percent);
            for (F v : {c.shift, c.offset, c.gain}) {
                // An exponent of all ones is an ordinary large number on the console but infinity
                // or NaN on the host, so no coefficient may carry it.
                EXPECT_NE((v.bits >> 23) & 0xFF, 0xFFu) << kind << " " << percent;
                EXPECT_TRUE(std::isfinite(host(v))) << kind << " " << percent;
            }
        }
    // A negative percent counts as 100 where the shape takes the unsigned value.
    using kelv::sim::rules::pedal_curve_of;
    // The sign is looked at before the clamped percentage is used here, so −1 gives no bend at
    // all.
    EXPECT_EQ(pedal_curve_of(3, -1).gain.bits, 0u);
    // Kind 1 divides by twice its gain, so the gain never falls below about 0.001.
    EXPECT_EQ(pedal_curve_of(1, -5).gain.bits, 0x3A83126Eu);
    EXPECT_EQ(pedal_curve_of(1, 250).gain.bits, pedal_curve_of(1, 100).gain.bits);
}

// The curves as written: one console operation a line, in the written order.
F twice_plain(F a) {
    // A zero exponent is returned as it is, since adding to the exponent would turn a zero into a
    // small number.
    if (((a.bits >> 23) & 0xFF) == 0) return a;
    // Doubling past the largest number stays at the largest size with its sign; there is no
    // infinity to go to.
    if (((a.bits >> 23) & 0xFF) == 0xFF) return F{(a.bits & 0x80000000u) | 0x7FFFFFFFu};
    // Adding one to the exponent doubles the value exactly: 0x3F800000, 1.0, becomes 0x40000000,
    // 2.0.
    return F{a.bits + 0x800000u};
}
// Flips the bit even on zero, which is how the negative zeros in the coefficients arise.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }

// Works out the coefficients a second time from the percentage, one operation after another. Every
// operation may cut its result, so regrouping a product or sum can change the last bit and break
// the comparison with pedal_curve_of.
PedalCurve plain_curve_of(std::uint32_t kind, int percent) {
    using namespace torv::ee;
    PedalCurve c;
    c.kind = kind;
    // A negative percent becomes a huge unsigned number and so clamps to 100. That is why kinds 1
    // and 3 test the signed percent before using k.
    const std::uint32_t m = static_cast<std::uint32_t>(percent) < 100u ? static_cast<std::uint32_t>(percent) : 100u;
    const F kf = from_int(static_cast<std::int32_t>(m));
    const F k = mul(kf, F{0x3C23D70Au});
    if (kind == 3) {
        c.gain = percent <= 0 ? F{} : k;
        // The two weights add up to 1, so full travel still gives full output.
        c.offset = add(F{0x3F800000u}, neg(c.gain));
        return c;
    }
    if (kind == 2) {
        F o{};
        if (percent < 100) {
            // Negative percentages count as zero before the subtraction; 100 minus INT_MIN would
            // overflow.
            const int left = 100 - (percent > 0 ? percent : 0);
            const F lf = from_int(left);
            o = mul(lf, F{0x3C23D70Au});
        }
        // d runs from 2 at zero percent down to 1 at 100. At 50 percent it is 1.5, the shift is
        // −1.5625 / 9 and the offset −0.625, so full travel gives 1.5 × 1.08333 − 0.625 = 1.
        const F d = add(F{0x3F800000u}, o);
        const F e = mul(d, d);
        const F g = add(e, F{0xBF800000u});
        const F j = mul(g, g);
        const F q = is_zero(e) ? F{} : mul(e, F{0x40800000u});
        const F r = div(neg(j), q);
        const F kk = sqrt(neg(r));
        // The offset cancels the root's value at zero travel, so a released pedal still gives
        // zero.
        const F l = mul(neg(d), kk);
        c.shift = r;
        c.offset = l;
        c.gain = d;
        return c;
    }
    if (kind == 1) {
        F f = F{0x3A83126Eu};
        if (percent > 0) {
            f = k;
            // Keeps the divisor f2 in the next steps away from zero.
            if (is_zero(k) || compare(k, F{0x3A83126Eu}) < 0) f = F{0x3A83126Eu};
        }
        const F f2 = twice_plain(f);
        const F o = add(F{0x3F800000u}, neg(f));
        const F v = div(neg(o), f2);
        // Multiplied by v in two steps, as (−f × v) × v; squaring v first could cut differently.
        const F w = mul(neg(f), v);
        const F e = mul(w, v);
        c.shift = v;
        c.offset = e;
        c.gain = f;
    }
    return c;
}

F plain_curve(const PedalCurve& c, F x, F& slope) {
    using namespace torv::ee;
    const bool negative = !is_zero(x) && (x.bits >> 31) != 0;
    // A zero input becomes plain positive zero and is not treated as negative.
    const F a = is_zero(x) ? F{} : F{x.bits & 0x7FFFFFFFu};
    F y = a;
    slope = F{0x3F800000u};
    if (c.kind == 3) {
        const F x2 = mul(a, a);
        const F x4 = mul(x2, x2);
        const F x3 = mul(a, x2);
        const F t = mul(c.gain, x4);
        // The eighth power is built as x4 × (gain × x4), so the gain is multiplied in before the
        // last product, and that order decides the last bit.
        const F t8 = mul(x4, t);
        const F h = mul(c.offset, a);
        y = add(t8, h);
        const F s8 = mul(c.gain, F{0x41000000u});
        F u = mul(s8, x4);
        u = mul(u, x3);
        // The derivative: 8 × gain × a⁷ plus the straight part.
        slope = add(u, c.offset);
    } else if (c.kind == 2) {
        const F d = add(a, neg(c.shift));
        const F r = sqrt(d);
        const F gr = mul(c.gain, r);
        y = add(gr, c.offset);
        F rr = r;
        // Limits the slope to 50 times the gain and keeps the division below from meeting zero
        // when the root vanishes.
        if (is_zero(r) || compare(F{r.bits & 0x7FFFFFFFu}, F{0x3C23D70Au}) < 0) rr = F{0x3C23D70Au};
        const F r2 = twice_plain(rr);
        slope = div(c.gain, r2);
    } else if (c.kind == 1) {
        const F w = add(a, neg(c.shift));
        const F l = mul(c.gain, w);
        const F lw = mul(l, w);
        y = add(lw, c.offset);
        const F g2 = twice_plain(c.gain);
        slope = mul(g2, w);
    }
    // Sets the sign bit rather than flipping it, so with arbitrary coefficients a result that is
    // already negative stays negative.
    if (negative) y.bits |= 0x80000000u;
    return y;
}

// Compares bits, since a float comparison would call the two zeros equal and a NaN pattern unequal
// to itself.
bool same(const PedalCurve& a, const PedalCurve& b) {
    return a.kind == b.kind && a.shift.bits == b.shift.bits && a.offset.bits == b.offset.bits &&
           a.gain.bits == b.gain.bits;
}

TEST(PedalCurves, MatchThePlainFormBitForBit) {
    kelv::test::EeRandom r(208);
    for (int round = 0; round < 100000; ++round) {
        const std::uint32_t kind = r.u(6);
        int percent = static_cast<int>(r.u(141)) - 20;
        // Now and then takes a percentage at the very ends of int, where careless subtraction or
        // negation would overflow.
        if (r.u(50) == 0) percent = r.u(2) ? INT_MIN + static_cast<int>(r.u(5)) : INT_MAX - static_cast<int>(r.u(5));
        const PedalCurve ours = kelv::sim::rules::pedal_curve_of(kind, percent);
        ASSERT_TRUE(same(ours, plain_curve_of(kind, percent))) << kind << " " << percent;
        // Built curves and curves of any coefficients.
        PedalCurve c = ours;
        // A built curve of kind 2 has a shift of zero or less, so its root never sees a negative
        // number. Free coefficients reach that case too, and both forms must still agree.
        if (r.u(4) == 0) c = PedalCurve{kind, r.f(-4, 4), r.f(-4, 4), r.f(-4, 4)};
        const F x = r.f(-1.5f, 1.5f);
        F s1, s2;
        const F y1 = kelv::sim::rules::pedal_curve(c, x, &s1);
        const F y2 = plain_curve(c, x, s2);
        ASSERT_EQ(y1.bits, y2.bits) << kind << " " << percent << " " << std::hex << x.bits;
        ASSERT_EQ(s1.bits, s2.bits) << kind << " " << percent << " " << std::hex << x.bits;
        // Asking for no slope must not change the value.
        ASSERT_EQ(kelv::sim::rules::pedal_curve(c, x, nullptr).bits, y1.bits);
    }
}

// python3 evaluates the three shapes in double from the percent alone.
TEST(PedalCurves, PythonDoublesAgreeWithinATolerance) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // The script uses the expanded formulas straight from the percentage, not shift, offset and
    // gain, so a mistake in the way the coefficients are derived cannot cancel out.
    kelv::test::write_file(dir / "t.py",
                           "import math\n"
                           "for kind in (1, 2, 3):\n"
                           "  for p in range(1, 101, 3):\n"
                           "    for i in range(-20, 21):\n"
                           "      x = i / 20.0\n"
                           "      a = abs(x)\n"
                           "      if kind == 1:\n"
                           "        f = max(p / 100.0, 0.001); y = (1 - f) * a + f * a * a\n"
                           "      elif kind == 3:\n"
                           "        k = p / 100.0; y = (1 - k) * a + k * a ** 8\n"
                           "      else:\n"
                           "        d = 1 + (100 - p) / 100.0; r = -((d * d - 1) ** 2) / (4 * d * d)\n"
                           "        y = d * math.sqrt(a - r) - d * math.sqrt(-r)\n"
                           "      print(kind, p, i, repr(math.copysign(y, x) if x < 0 else y))\n");
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "t.py").string() + " > " + (dir / "out.txt").string()), 0);
    std::istringstream in(kelv::test::read_file(dir / "out.txt"));
    int kind, p, i, lines = 0;
    double want;
    while (in >> kind >> p >> i >> want) {
        const PedalCurve c = kelv::sim::rules::pedal_curve_of(static_cast<std::uint32_t>(kind), p);
        const F y = kelv::sim::rules::pedal_curve(c, torv::ee::from_host(static_cast<float>(i) / 20.0f), nullptr);
        // The tolerance covers cancellation in single precision: at 1 percent kind 1 has an offset
        // of about −24.5, where neighbouring floats are already 2e-6 apart.
        ASSERT_NEAR(host(y), want, 1e-5) << kind << " " << p << " " << i;
        ++lines;
    }
    // The loop stops at the first failed read, so the count of 34 percentages × 41 points for
    // three shapes catches output that ends early.
    EXPECT_EQ(lines, 3 * 34 * 41);
}

// ---- brake pedal

TEST(BrakePedal, SetsAtMostTheFirstFourWheels) {
    const F v{0x3F400000u};
    // The counts go past four on purpose: 6 and 255 must fill the four wheels checked here and
    // write the same value as a count of 4.
    for (int wheels : {0, 1, 2, 4, 6, 255}) {
        // A fresh car in each round, so a wheel brake of 0 means that the call left that wheel
        // alone.
        torv::sim::exact::Car car{};
        kelv::sim::rules::WheelLayout layout;
        // The wheel count is read from byte 1 of the layout.
        layout.bytes[1] = static_cast<std::uint8_t>(wheels);
        kelv::sim::rules::brake_pedal(car, layout, v);
        EXPECT_EQ(car.brake_pedal.bits, v.bits);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(car.w[i].brake.bits, i < wheels ? v.bits : 0u) << wheels << " " << i;
    }
}

} // namespace

// Car snapshots on a real session: the motion read from a driving car on the field disc's
// ring and forced back into it, the entry bytes, the inputs a receiver drives a remote car
// with, and the checks of a received snapshot. An outside decoder (python3, struct) reads a
// written snapshot by its byte table and quantises by the rounding rule written out.

#include "engine/net/snapshot.h"
#include "game/course/runway.h"
#include "game/net/car_snapshot.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "tests/support/driving_car.h"
#include "tests/support/field_disc.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kelv::net {
namespace {

using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;

// One car rolling round the ring for a few steps.
struct Ring {
    // Builds a session with one car on the ring and drives it for 30 steps with some throttle and
    // steering, so that speeds, wheels and steering hold real values when a test starts. Settling
    // at the start is set to 0 steps, and the car is given its state by drive_turbo_car instead.
    Ring() {
        test::FieldDiscSpec spec;
        const test::Rnw4 road = test::field_ring(spec);
        auto runway = std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
        program = test::spec_program(test::driving_program_bytes());
        std::vector<sim::Entry> entries(1);
        entries[0].equipment = test::full_car(db);
        sim::Session::Options options;
        options.settle_steps = 0;
        session = std::make_unique<sim::Session>(db.db(), program, runway, entries, std::nullopt, &options);
        test::drive_turbo_car(*session, 0, program, {60.0f, 0, 0, 3.14159265f}, 12.0f);
        std::vector<race::CarInput> inputs(1);
        inputs[0].throttle = 0.4f;
        inputs[0].steer = 0.1f;
        for (int k = 0; k < 30; ++k) session->step_once(inputs);
    }
    // A reference to the live car in the session. Tests read results through it and also write
    // fields directly to set up a case.
    torv::sim::exact::Car& car() { return session->sim_cars[0]; }

    // The program and the part database are declared before the session built from them. Members
    // are destroyed in reverse order, so the session goes first.
    sim::Program program;
    test::PartDb db;
    std::unique_ptr<sim::Session> session;
};

// Copies the whole object, so a comparison catches a change in any field, including those no test
// names. Padding is copied too, which does no harm because a car is compared with itself a moment
// later.
std::vector<std::uint8_t> bytes_of(const torv::sim::exact::Car& car) {
    std::vector<std::uint8_t> out(sizeof car);
    std::memcpy(out.data(), &car, sizeof car);
    return out;
}

TEST(CarSnapshot, TheMotionOfADrivingCarPutBackChangesNothing) {
    Ring ring;
    const auto& c = ring.car();
    // A car at rest would make this test pass with little proven, since most numbers would be
    // zero.
    ASSERT_GT(std::fabs(to_host(c.vel.x)) + std::fabs(to_host(c.vel.y)), 5.0f) << "the car rolls";
    const torv::net::CarMotion m = car_motion(*ring.session, 0);
    // Floats are compared by their bits, so a value that was merely rounded close would fail. Rim
    // speed is the exception: the motion carries it as a 16-bit number at 128 steps per unit.
    EXPECT_EQ(m.pos[0].bits, c.pos.x.bits);
    EXPECT_EQ(m.vel[2].bits, c.vel.z.bits);
    EXPECT_EQ(m.steer_cmd.bits, c.steer_cmd.bits);
    EXPECT_EQ(m.axle_speed[1].bits, c.axle_speed[1].bits);
    EXPECT_EQ(m.gear, c.gear);
    EXPECT_EQ(m.rim_speed_q[2], quantise(c.w[2].rim_speed, 128));
    EXPECT_NE(m.rim_speed_q[2], 0) << "the wheels turn";
    const auto before = bytes_of(ring.car());
    // Putting back the car's own motion reports a distance of 0 and must be a true no-op. The
    // quantised fields are coarser than the car's floats, so writing them back blindly would
    // already change bytes.
    EXPECT_EQ(put_motion(*ring.session, 0, m), 0.0f);
    EXPECT_EQ(bytes_of(ring.car()), before) << "no field changed and no settle step ran";
}

TEST(CarSnapshot, PutMotionMovesTheCarAndSettlesIt) {
    Ring ring;
    torv::net::CarMotion m = car_motion(*ring.session, 0);
    const F fwd_x = ring.car().fwd.x;
    // Offsets of 3 and -4 give a distance of 5, which is the value put_motion returns. The
    // tolerance allows for the rounding of the two float additions.
    m.pos[0] = from_host(to_host(m.pos[0]) + 3.0f);
    m.pos[1] = from_host(to_host(m.pos[1]) - 4.0f);
    m.heading = from_host(to_host(m.heading) + 0.5f);
    const float distance = put_motion(*ring.session, 0, m);
    EXPECT_NEAR(distance, 5.0f, 1e-4f);
    EXPECT_EQ(ring.car().pos.x.bits, m.pos[0].bits);
    EXPECT_NE(ring.car().fwd.x.bits, fwd_x.bits) << "the body axes follow the new heading";

    // A quantised number that differs replaces the value; one that matches keeps its precision.
    const F susp1 = ring.car().w[1].susp;
    // Suspension has 65536 steps per unit, so 6554 is about 0.1. Pitch rate has 1024, so -512 is
    // -0.5. The second wheel's number still matches its value, and the bit comparison shows that
    // its finer float was not replaced by the rounded one.
    m.susp_q[0] = 6554;
    m.pitch_rate_q = -512;
    put_motion(*ring.session, 0, m);
    EXPECT_EQ(ring.car().w[0].susp.bits, from_host(6554.0f / 65536.0f).bits);
    EXPECT_EQ(ring.car().pitch_rate.bits, from_host(-0.5f).bits);
    EXPECT_EQ(ring.car().w[1].susp.bits, susp1.bits);
}

// The divisions by powers of two are exact, so the halves really are halves: 2.5 must give 3,
// where rounding to even would give 2. At the low end a scaled -32767 already becomes -32768,
// while 32766 passes unchanged. A scaled 0.6 is about 39322 and stops at 32767.
TEST(CarSnapshot, QuantisingRoundsHalvesAwayFromZeroAndSaturates) {
    struct Case {
        float value;
        double scale;
        std::int16_t want;
    } const cases[] = {
        {0.6f, 65536, 32767},           {-0.6f, 65536, -32768},        {-32767.0f / 65536, 65536, -32768},
        {32766.0f / 65536, 65536, 32766}, {0.5f / 1024, 1024, 1},       {-0.5f / 1024, 1024, -1},
        {1.5f / 128, 128, 2},           {2.5f / 128, 128, 3},          {-2.5f / 128, 128, -3},
        {0.49f / 1024, 1024, 0},        {0, 128, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(quantise(from_host(c.value), c.scale), c.want) << c.value;
}

TEST(CarSnapshot, EntryBytesComeFromTheCarAndTheRaceEntry) {
    Ring ring;
    // The values have higher bits set that the entry must drop: 13 keeps its low three bits as 5,
    // and 6 keeps its low two as 2. The steering mode is taken from the race entry's input and the
    // last two flags from the arguments.
    ring.car().pedal_style = 0x0D;
    ring.car().control = 6;
    ring.car().driver_kind = 0x17;
    ring.session->extras[0].input.steer_class = 3;
    const torv::net::CarEntry e = car_entry(*ring.session, 0, true, false);
    EXPECT_EQ(e.pedal_style, 5);
    EXPECT_EQ(e.control, 2);
    EXPECT_EQ(e.driver_kind, 7);
    EXPECT_EQ(e.steer_mode, 3);
    EXPECT_TRUE(e.asm_);
    EXPECT_FALSE(e.tcs);
}

TEST(CarSnapshot, MakeSnapshotClampsLapsAndFillsTheDerivedFields) {
    Ring ring;
    ring.car().rev_limiter = 1;
    const torv::net::PadInput inputs[3] = {{1}, {2}, {3}};
    // The lap count has to fit 0 to 255, so 300 becomes 255 and -4 becomes 0. Seven inputs are cut
    // to the three a snapshot holds, and -1 to none. The time of 4500 ticks is 1.5 seconds, at
    // 3000 ticks a second.
    torv::net::CarSnapshot s = make_snapshot(*ring.session, 0, {}, 9, 4500, 300, inputs, 7);
    EXPECT_EQ(s.car, 0);
    EXPECT_EQ(s.laps, 255);
    EXPECT_TRUE(s.rev_limit);
    EXPECT_EQ(s.input_count, 3);
    EXPECT_EQ(s.inputs[2].buttons, 3);
    EXPECT_EQ(s.seconds, 1.5f);
    const auto& c = ring.car();
    // World coordinates swap axes: the car's z becomes the second number and its y, negated, the
    // third. Velocity follows the same rule.
    EXPECT_EQ(s.world_pos[0], to_host(c.pos.x));
    EXPECT_EQ(s.world_pos[1], to_host(c.pos.z));
    EXPECT_EQ(s.world_pos[2], -to_host(c.pos.y));
    EXPECT_EQ(s.world_vel[2], -to_host(c.vel.y));
    EXPECT_EQ(make_snapshot(*ring.session, 0, {}, 1, 0, -4, inputs, -1).laps, 0);
    EXPECT_EQ(make_snapshot(*ring.session, 0, {}, 1, 0, -4, inputs, -1).input_count, 0);
}

TEST(CarSnapshot, SaneRefusesOutOfRangeSnapshotsAndNormalisesInputs) {
    const auto ok = [] {
        torv::net::CarSnapshot s;
        s.motion.gear = 1;
        return s;
    };
    auto s = ok();
    EXPECT_TRUE(sane(s, 0));
    // At 3000 ticks a second these limits are 10 minutes before zero and 24 hours after it. Both
    // ends are still accepted and one tick further is refused.
    for (std::int32_t tick : {-1800000, 259200000}) {
        s = ok(), s.tick = tick;
        EXPECT_TRUE(sane(s, 6)) << tick;
    }
    for (std::int32_t tick : {-1800001, 259200001}) {
        s = ok(), s.tick = tick;
        EXPECT_FALSE(sane(s, 6)) << tick;
    }
    // The second argument bounds the gear by the car's gearbox: gear 2 is refused with 0 and
    // accepted with 2.
    s = ok(), s.motion.gear = 2;
    EXPECT_FALSE(sane(s, 0));
    EXPECT_TRUE(sane(s, 2));
    s = ok(), s.motion.clutch = 4;
    EXPECT_FALSE(sane(s, 6));
    // Each word at its limit passes and just past it fails.
    const float limits[14] = {100000, 100000, 100000, 500, 500, 500, 1000, 7, 7, 100, 10000, 4, 10000, 10000};
    for (std::size_t k = 0; k < 14; ++k) {
        for (float sign : {1.0f, -1.0f}) {
            s = ok();
            auto words = [&](torv::net::CarMotion& m) -> F& {
                F* all[14] = {&m.pos[0], &m.pos[1], &m.pos[2], &m.vel[0], &m.vel[1], &m.vel[2], &m.heading,
                              &m.pitch,  &m.roll,   &m.yaw_rate, &m.omega, &m.steer_cmd, &m.axle_speed[0],
                              &m.axle_speed[1]};
                return *all[k];
            };
            words(s.motion) = from_host(sign * limits[k]);
            EXPECT_TRUE(sane(s, 6)) << k;
            words(s.motion) = from_host(sign * limits[k] * 1.001f);
            EXPECT_FALSE(sane(s, 6)) << k;
            // These bit patterns are infinity and a negative NaN in IEEE terms. A NaN compares
            // false with everything, so a check written as "greater than the limit" would let it
            // through.
            words(s.motion) = sign > 0 ? 0x7F800000u : 0xFFC00000u;
            EXPECT_FALSE(sane(s, 6)) << k;
        }
    }
    s = ok();
    s.input_count = 3;
    // Bad inputs do not condemn the snapshot: sane rewrites them in place. Steering is held to
    // 4096 either way, pedals to 4096 and shifts to one step. In the modes, 5 becomes 3, 6 stays,
    // and 15 becomes 11 because the 8 is kept while the 7 below it turns into 3.
    s.inputs[0] = {0, 5, -2, -5000, 5000, 4097, 60000, 4096};
    s.inputs[1] = {0, 15, 3, 5000};
    s.inputs[2] = {0, 6, 1, 4096};
    ASSERT_TRUE(sane(s, 6));
    EXPECT_EQ(s.inputs[0], (torv::net::PadInput{0, 3, -1, -4096, 4096, 4096, 4096, 4096}));
    EXPECT_EQ(s.inputs[1].modes, 11);
    EXPECT_EQ(s.inputs[1].shift, 1);
    EXPECT_EQ(s.inputs[1].steer, 4096);
    EXPECT_EQ(s.inputs[2].modes, 6);
}

TEST(CarSnapshot, PadInputReadsComputerPedalsOrThePadFrame) {
    race::CarInput cpu;
    cpu.computer = 1;
    cpu.throttle = 0.5f;
    cpu.brake = 1.7f;
    cpu.reverse = 1;
    // For a computer car the pedals come from floats scaled by 4096: 0.5 gives 2048, and 1.7 is
    // held at 4096. Reverse is passed on as 1, not scaled.
    EXPECT_EQ(pad_input(cpu), (torv::net::PadInput{0, 0, 0, 0, 2048, 4096, 1, 0}));

    sim::rules::PadFrame f;
    f.analog = 0x3F;
    f.steer_source = 0x0E;
    f.shift = -1;
    f.steer = -1234;
    f.special = 1;
    f.accel = 4000, f.brake = 12, f.reverse = 5, f.side_brake = 6;
    std::array<std::uint8_t, 32> bytes{};
    f.to_bytes(bytes.data());
    race::CarInput pad;
    pad.pad_bytes = bytes.data();
    // The pad frame is packed into fewer bits: 0x3F keeps its low five, 0x0E its low three as 6,
    // and the special flag is added to the modes as 8. An input with neither a computer driver nor
    // pad bytes gives all zeros.
    EXPECT_EQ(pad_input(pad), (torv::net::PadInput{0x1F, 6 | 8, -1, -1234, 4000, 12, 5, 6}));
    EXPECT_EQ(pad_input(race::CarInput{}), torv::net::PadInput{});
}

TEST(CarSnapshot, DriverInputDrivesAComputerCarOrWritesThePadRecord) {
    torv::net::CarMotion motion;
    motion.steer_cmd = from_host(-0.25f);
    const torv::net::PadInput in{9, 2 | 8, -1, 300, 2048, 1024, 1, 7};
    std::array<std::uint8_t, 32> record{};
    torv::net::CarEntry entry;
    entry.control = 2;
    // Control 2 takes the computer path: pedals are divided by 4096 back to floats, the steering
    // comes from the motion's steer_cmd and not from the input's 300, and no pad record is handed
    // over.
    race::CarInput cpu = driver_input(in, entry, motion, record, true);
    EXPECT_EQ(cpu.computer, 1);
    EXPECT_EQ(cpu.control, 2);
    EXPECT_EQ(cpu.throttle, 0.5f);
    EXPECT_EQ(cpu.brake, 0.25f);
    EXPECT_EQ(cpu.reverse, 1);
    EXPECT_EQ(cpu.steer_angle, -0.25f);
    EXPECT_EQ(cpu.pad_bytes, nullptr);

    entry.control = 0;
    // With control 0 the input is written into the record and the result points at it, so the
    // record must live as long as the CarInput. The last argument tells whether the input is new;
    // an old one must not repeat its gear change.
    race::CarInput stale = driver_input(in, entry, motion, record, false);
    EXPECT_EQ(stale.computer, 0);
    EXPECT_EQ(stale.control, 2);
    // The angle is a NaN, which is not equal even to itself, so its bits are compared.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(stale.steer_angle), 0x7FC00000u);
    ASSERT_EQ(stale.pad_bytes, record.data());
    const auto f = sim::rules::PadFrame::from_bytes(record.data());
    EXPECT_EQ(f.shift, 0) << "a repeated input shifts no gear";
    EXPECT_EQ(f.analog, 9);
    EXPECT_EQ(f.steer_source, 2);
    EXPECT_EQ(f.special, 1);
    EXPECT_EQ(f.steer, 300);
    EXPECT_EQ(f.accel, 2048);
    EXPECT_EQ(f.brake, 1024);
    EXPECT_EQ(f.reverse, 1);
    EXPECT_EQ(f.side_brake, 7);
    // Reading the record back gives the original input except for the shift, so writing and
    // reading agree on how the modes 2 and 8 are split between two fields.
    EXPECT_EQ(pad_input(stale), (torv::net::PadInput{9, 2 | 8, 0, 300, 2048, 1024, 1, 7}));
    driver_input(in, entry, motion, record, true);
    EXPECT_EQ(sim::rules::PadFrame::from_bytes(record.data()).shift, -1);
}

#ifdef KELV_NET_TEST_DIR
// The outside decoder agrees with the fields set and with the rounding rule written out.
TEST(CarSnapshot, AnOutsideDecoderReadsTheWrittenSnapshot) {
    Ring ring;
    const torv::net::PadInput inputs[3] = {{3, 2, 1, -77, 4096, 0, 0, 12}, {3, 2, 1, -77, 4096, 0, 0, 12},
                                           {4, 1, -1, 55, 1, 2, 3, 0}};
    torv::net::CarSnapshot s = make_snapshot(*ring.session, 0, {2, 3, false, true, 1, 4}, 77, -250, 3, inputs, 3);
    // Replaces the session's index 0, so the decoder has to find a car number that cannot be
    // mistaken for a zero byte.
    s.car = 6;
    torv::net::Writer w;
    torv::net::write_snapshot(w, s);
    // The process id keeps test runs at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("kelv_snapshot_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The surrounding block closes both files before python3 starts. Without it the values
        // could still sit in the stream's buffer and the script would read a short file.
        std::ofstream(dir / "snapshot.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(w.data.data()), static_cast<std::streamsize>(w.data.size()));
        std::ofstream values(dir / "values.txt");
        for (std::uint32_t bits = 0; bits < 40; ++bits) {
            // Halves and near-halves at each scale, both signs.
            const float v = (static_cast<float>(bits) - 20.0f) * 0.5f;
            values << std::bit_cast<std::uint32_t>(v / 1024) << " 1024\n";
            values << std::bit_cast<std::uint32_t>(v / 128) << " 128\n";
            values << std::bit_cast<std::uint32_t>(v / 65536 + 1e-7f) << " 65536\n";
        }
        values << std::bit_cast<std::uint32_t>(0.6f) << " 65536\n" << std::bit_cast<std::uint32_t>(-0.6f) << " 65536\n";
    }
    const std::string command = "python3 " KELV_NET_TEST_DIR "/snapshot_check.py " + (dir / "snapshot.bin").string() +
                                " " + (dir / "values.txt").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // The output is read to its end before the pipe is closed. A script that exits with an error
    // fails the test with its own output shown, and the directory then stays behind because the
    // removal is not reached.
    ASSERT_EQ(::pclose(pipe), 0) << out;
    std::filesystem::remove_all(dir);

    std::istringstream lines(out);
    std::string key;
    std::map<std::string, std::vector<long long>> got;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        row >> key;
        // Numbers under a repeated key are appended to the same list, which is how many "rule"
        // lines become one long row.
        for (long long v; row >> v;) got[key].push_back(v);
    }
    const auto& m = s.motion;
    EXPECT_EQ(got["head"], (std::vector<long long>{6, 77, -250, 0, 3, 2, 3, 0, 1, 1, 4}));
    std::vector<long long> words;
    for (F f : torv::net::motion_words(m)) words.push_back(f.bits);
    EXPECT_EQ(got["words"], words);
    // The order is that of the decoder's output: the two rates, the rim speeds, the suspension
    // values, then gear and clutch.
    std::vector<long long> q = {m.pitch_rate_q, m.roll_rate_q};
    for (auto v : m.rim_speed_q) q.push_back(v);
    for (auto v : m.susp_q) q.push_back(v);
    q.push_back(m.gear), q.push_back(m.clutch);
    EXPECT_EQ(got["quantised"], q);
    EXPECT_EQ(got["input0"], (std::vector<long long>{3, 2, 1, -77, 4096, 0, 0, 12}));
    EXPECT_EQ(got["input1"], got["input0"]);
    EXPECT_EQ(got["input2"], (std::vector<long long>{4, 1, -1, 55, 1, 2, 3, 0}));
    EXPECT_EQ(got["size"], (std::vector<long long>{static_cast<long long>(w.data.size())}));
    // The quantised motion words agree with the rule as the decoder computes it.
    std::vector<long long> rule = got["rule"];
    // There are 40 values at 3 scales plus the 2 saturating ones, 122 in all, with three numbers
    // each: the float's bits, the scale and the expected result. That makes 366, and checking it
    // first keeps k + 2 inside the list.
    ASSERT_EQ(rule.size(), 40u * 3 * 3 + 6);
    for (std::size_t k = 0; k < rule.size(); k += 3) {
        const F value = static_cast<std::uint32_t>(rule[k]);
        EXPECT_EQ(quantise(value, static_cast<double>(rule[k + 1])), rule[k + 2]) << to_host(value);
    }
    // car_motion's own words follow the same rule.
    EXPECT_EQ(m.susp_q[0], quantise(ring.car().w[0].susp, 65536));
}
#endif

} // namespace
} // namespace kelv::net

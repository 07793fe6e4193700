// Two converted cars (the drive tests' sprung car) race 3,600 steps side by side on a long
// synthetic course under scripted pads: analog throttle, a small weave on the stick and
// braking toward the end, with the stick also holding each car in its lane as a player
// would (at 50 steps a second a car left alone yaws away at speed and under braking). The
// run first shows that both cars leave the grid after the go event, cover more than 500 m,
// steer, and stay on the road for the whole run; then
// the digest of the cars' images, the race clock, the order and the random unit is pinned
// for releases 0, 1 and 6; equal setups give equal digests, and the same race on two
// threads at once gives the same. The 50 Hz releases step 50 times a second.

#include "engine/base/sha256.h"
#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/race_start.h"

#include "tests/support/exact_grid.h"
#include "tests/support/phase_road_car.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
using torv::sim::Program;

constexpr int kSteps = 3600;

using kelv::test::grid_car;
using kelv::test::GridPlacer;

struct Outcome {
    std::string digest;
    int go_step = -1;
    float covered[2] = {0, 0};
    float widest = 0; // the largest |x| of either car over the whole run
    float steered = 0; // the largest steering command of either car
    float top_speed = 0;
};

// The player holds the car in its lane as a player does on screen: the stick steers back
// toward the lane's line and against the heading's drift and the yaw rate (stick units,
// positive to the left, which is +x for a car heading down the course).
int keep_lane(const Car& c, float lane) {
    const float off = to_host(c.pos.x) - lane;
    const float drift = to_host(c.heading) - 3.14159265f;
    const float s = -800.0f * off - 20000.0f * drift - 4000.0f * to_host(c.yaw_rate);
    return static_cast<int>(std::clamp(s, -4096.0f, 4096.0f));
}

Outcome race(Program release) {
    ProgramData program = kelv::test::drive_program(release, kelv::test::grid_steps(release));
    for (std::uint32_t k = 0; k < 16; ++k) program.poke(ProgramData::Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k % 3));
    // The stick's steering settings: gain 100, damping 20, no centring, every rate 300 degrees
    // a second (without them the stick never moves the wheels).
    const std::uint8_t steering[7] = {100, 200, 0, 30, 30, 30, 30};
    for (std::uint32_t k = 0; k < 7; ++k) program.poke(ProgramData::Table::controller_settings, 12 + k, steering[k]);
    const torv::data::CarDatabase database;
    const RaceConfig config{};
    RaceSetup s;
    s.program = &program;
    s.database = &database;
    s.course = RaceCourse::load(kelv::test::large_race_course_file(10, 3000, 2), program);
    s.config = &config;
    s.mode = Conductor::single_player;
    for (std::uint32_t i = 0; i < 2; ++i) {
        StartEntry e;
        e.grid_slot = i;
        s.entries.push_back(e);
    }
    std::optional<GridPlacer> placer;
    placer.emplace(std::vector<Car>{grid_car(release, -2.0f, 14.0f), grid_car(release, 2.0f, 8.0f)});
    ExactRace r(s);
    placer.reset();
    r.start.requested = 1;
    r.start.type = 1;

    Outcome out;
    float at_go[2] = {0, 0};
    std::vector<ThirdPadFrame> pads(2);
    const float lane[2] = {-2.0f, 2.0f};
    for (int k = 0; k < kSteps; ++k) {
        const float t = static_cast<float>(k) / kSteps;
        for (std::size_t i = 0; i < 2; ++i) {
            ThirdPadFrame& p = pads[i];
            p.present = 0x07; // analog stick, accelerator and brake
            p.steer_kind = 2;
            const bool weave = t > 0.3f && t < 0.4f;
            const int wobble = weave ? (k % 120 < 60 ? 60 : -60) * (i == 0 ? 1 : -1) : 0;
            p.steer = static_cast<std::int16_t>(std::clamp(wobble + keep_lane(r.cars[i], lane[i]), -4096, 4096));
            p.cross = static_cast<std::uint16_t>(t < 0.6f ? 1200 + 200 * static_cast<int>(i) : 0);
            p.square = static_cast<std::uint16_t>(t > 0.75f ? 300 : 0);
        }
        r.step(pads);
        for (const RaceEvent& e : r.events)
            if (e.kind == 4 && out.go_step < 0) {
                out.go_step = k;
                for (std::size_t i = 0; i < 2; ++i) at_go[i] = to_host(r.cars[i].pos.y);
            }
        for (const Car& c : r.cars) {
            out.widest = std::max(out.widest, std::fabs(to_host(c.pos.x)));
            out.top_speed = std::max(out.top_speed, to_host(c.speed));
            out.steered = std::max(out.steered, std::fabs(to_host(c.steer_cmd)));
        }
    }
    for (std::size_t i = 0; i < 2; ++i) out.covered[i] = at_go[i] - to_host(r.cars[i].pos.y);

    std::vector<std::uint8_t> state;
    for (const Car& c : r.cars) {
        std::vector<std::uint8_t> image(kImageSize, 0);
        store_image(c, image);
        state.insert(state.end(), image.begin(), image.end());
    }
    for (const std::uint32_t w : {r.flow.clock, r.random.r, static_cast<std::uint32_t>(r.order[0]), static_cast<std::uint32_t>(r.order[1])})
        for (int b = 0; b < 4; ++b) state.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    out.digest = torv::sha256_hex(state);
    return out;
}

class TwoCarRace : public ::testing::TestWithParam<int> {};

TEST_P(TwoCarRace, BothCarsDriveAndTheRunIsPinned) {
    const auto release = static_cast<Program>(GetParam());
    const Outcome run = race(release);
    ASSERT_GE(run.go_step, 3 * kelv::test::grid_steps(release)) << "the countdown ends in a go";
    for (int i = 0; i < 2; ++i) ASSERT_GT(run.covered[i], 500.0f) << "car " << i;
    ASSERT_GT(run.steered, 0.001f) << "the stick steers the wheels";
    ASSERT_LT(run.widest, 4.5f) << "both stay on the road";
    ASSERT_GT(run.top_speed, 15.0f);
    EXPECT_EQ(race(release).digest, run.digest) << "equal setups";
    const std::string pins[3] = {"2384b30fe421e55d70707364a4ad4db58b8673d320e485283764b07f5046a2bd",
                                 "c9333cebf919ec7ebfb276110cd5ce20ae4b65e591d9b0a30138a79bb3c78a4c",
                                 "bd558a275e4c08c5fe49dff84caac701d4a3241e69e76082eea951994d435a42"};
    const int which = GetParam() == 0 ? 0 : GetParam() == 1 ? 1 : 2;
    EXPECT_EQ(run.digest, pins[which]) << "covered " << run.covered[0] << " and " << run.covered[1] << ", top speed "
                                       << run.top_speed;
}

INSTANTIATE_TEST_SUITE_P(Releases, TwoCarRace, ::testing::Values(0, 1, 6));

TEST(TwoCarRaceThreads, TheSameRaceOnTwoThreadsGivesTheSameDigest) {
    const std::string here = race(Program::ntsc_u).digest;
    std::string a, b;
    std::thread ta([&] { a = race(Program::ntsc_u).digest; });
    std::thread tb([&] { b = race(Program::ntsc_u).digest; });
    ta.join();
    tb.join();
    EXPECT_EQ(a, here);
    EXPECT_EQ(b, here);
}

} // namespace

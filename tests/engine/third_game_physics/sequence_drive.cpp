// A car made by the parameter converter from a synthetic database car, with a road car's
// tracks, dampers and travel, runs the whole per-car sequence of a race tick for 600 steps on
// the synthetic phase road: the first half of the tick, the race's collision step and the
// chassis step with tyre wear, pit flags and flaps. The script drives it up the road, changes
// lane and brakes to a stop. The run first shows that the car moves along the road, its wheels
// keep ground contact and turn, the suspension travels over the surface bumps, tyres wear and
// brakes heat; then the car's whole 5,852-byte image is pinned for releases 0, 3 and 6.

#include "engine/base/sha256.h"
#include "tests/support/phase_road_car.h"
#include "tests/support/phase_road.h"
#include "tests/support/phase_road_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
namespace ee = torv::ee;

constexpr int kSteps = 600;

float host(F v) { return ee::to_host(v); }

// A launch at 0.3 throttle, then 0.2 up to 55 % of the run, a lane change to the left and back
// from 30 % to 60 %, coasting, then light braking from 70 % on (harder braking locks the
// wheels, which then neither turn nor heat their brakes).
kelv::test::PhaseControls script(int n) {
    const float t = static_cast<float>(n) / static_cast<float>(kSteps);
    const float throttle = t < 0.1f ? 0.3f : t < 0.55f ? 0.2f : 0.0f;
    const float steer = t >= 0.3f && t < 0.45f ? 0.02f : t >= 0.45f && t < 0.6f ? -0.02f : 0.0f;
    const float brake = t >= 0.7f ? 0.02f : 0.0f;
    return {from_host(throttle), from_host(brake), from_host(steer)};
}

struct Marks {
    float start_x = 0, end_x = 0;
    float most_y = 0;     // the largest |pos.y|
    float top_speed = 0;
    int missed = 0;       // wheel steps without ground
    int unloaded = 0;     // wheel steps without load, after the first 30 steps
    std::array<int, 4> turns{}; // times a wheel's angle came back into one turn
    std::array<float, 4> travel_min{}, travel_max{};
    int bumped = 0;       // wheel steps with a surface bump
    std::array<float, 4> wear_start{}, wear_end{};
    float hottest = 0;    // brake heat
    float end_speed = 0;
};

Marks drive(Program release, std::string& digest) {
    kelv::test::DriveCar made = kelv::test::drive_car(release, true);
    kelv::test::phase_road_tables(made.inputs);
    kelv::test::PhaseRoadRace race(made.inputs);
    Car& car = made.car;
    // On the road 10 m from its start.
    kelv::test::place_on_phase_road(car, -40.0f, 0.0f);
    race.enter(car);

    Marks m;
    m.start_x = host(car.pos.x);
    m.travel_min.fill(1e9f);
    m.travel_max.fill(-1e9f);
    for (int i = 0; i < 4; ++i) m.wear_start[i] = host(car.w[i].wear);
    for (int n = 0; n < kSteps; ++n) {
        std::array<float, 4> spin{};
        for (int i = 0; i < 4; ++i) spin[i] = host(car.w[i].spin);
        race.tick(car, script(n));
        m.most_y = std::max(m.most_y, std::fabs(host(car.pos.y)));
        m.top_speed = std::max(m.top_speed, host(car.speed));
        m.hottest = std::max(m.hottest, host(car.w[0].brake_heat));
        for (int i = 0; i < 4; ++i) {
            const auto& w = car.w[i];
            m.missed += car.g[i].miss != 0;
            if (n >= 30 && !(host(w.load) > 0)) ++m.unloaded;
            // Turning forward, the angle drops by a turn when it wraps.
            if (host(w.spin) < spin[i] - 3.0f) ++m.turns[i];
            m.bumped += host(w.bump) != 0;
            if (n >= 30) {
                m.travel_min[i] = std::min(m.travel_min[i], host(car.susp_x[i]));
                m.travel_max[i] = std::max(m.travel_max[i], host(car.susp_x[i]));
            }
        }
    }
    m.end_x = host(car.pos.x);
    m.end_speed = host(car.speed);
    for (int i = 0; i < 4; ++i) m.wear_end[i] = host(car.w[i].wear);
    std::vector<std::uint8_t> image(kImageSize, 0);
    store_image(car, image);
    digest = torv::sha256_hex(image);
    return m;
}

class SequenceReleases : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(ThreeReleases, SequenceReleases, ::testing::Values(0, 3, 6));

TEST_P(SequenceReleases, TheWholeSequenceDrivesUpThePhaseRoadThenIsPinned) {
    std::string digest;
    const Marks m = drive(static_cast<Program>(GetParam()), digest);
    // Moves along the road and stays on it.
    EXPECT_GT(m.end_x - m.start_x, 40.0f);
    EXPECT_LT(m.end_x, kelv::test::kPhaseRoadX1 - 5.0f);
    EXPECT_LT(m.most_y, kelv::test::kPhaseRoadZ1 - 1.5f);
    EXPECT_GT(m.top_speed, 10.0f);
    // Every wheel finds the ground at every step and, once the body has settled, carries load
    // but for a bump's step now and then; every wheel turns.
    EXPECT_EQ(m.missed, 0);
    EXPECT_LE(m.unloaded, 4 * (kSteps - 30) / 100);
    for (int i = 0; i < 4; ++i) EXPECT_GE(m.turns[i], 10) << i;
    // The suspension follows the bumps.
    EXPECT_GT(m.bumped, 1000);
    for (int i = 0; i < 4; ++i) EXPECT_GT(m.travel_max[i] - m.travel_min[i], 0.004f) << i;
    // Tyres wear, brakes heat, and the car stops.
    for (int i = 0; i < 4; ++i) EXPECT_GT(m.wear_end[i], m.wear_start[i]) << i;
    EXPECT_GT(m.hottest, 0.05f);
    EXPECT_LT(m.end_speed, 0.5f);
    const char* pins[3] = {"4cf70434e1252dbc3b40298e105b886ea5da084353bd59dfdae1c428079f71a8",
                           "ea55d7b9ccaad6a98338beb5e21494884dd2793b05fdc57f7883b9b4e9c06afe",
                           "68f1c90a504c701206dc4d4e81a59f55d1446478766ab52334c1ded0eae6252b"};
    const int which = GetParam() == 0 ? 0 : GetParam() == 3 ? 1 : 2;
    EXPECT_EQ(digest, pins[which]);
}

} // namespace

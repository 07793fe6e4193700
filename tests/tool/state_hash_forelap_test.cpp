// state-hash's digest lines over a headless Forelap race: two cars from a standing start on
// the Forelap fixture's walled strip, 60 s at fixed throttles, each holding a lane, a line
// every 10 s. The fixture's program is found through routine records of its own, which a
// disc's program cannot name, so the race runs in the test's process under the command's
// own digest routine.

#include "game/sim/session.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/race_progress.h"
#include "tool/field_run.h"
#include "tool/state_digests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelv::race::CarInput;

constexpr float kAlongX = 1.5707964f; // a start place's heading facing +x
constexpr int kSegments = 400;         // 4 km of road: room for a minute of driving
constexpr int kSteps = 60 * 60;
constexpr int kEvery = 10 * 60;

// A driver holding its lane along the strip: steering against its drift across the road and
// its heading's turn off the road's line.
float keep_lane(const kelv::race::CarState& c, float lane) {
    const float steer = 0.05f * (lane - c.position[2]) - c.forward[2];
    return std::clamp(steer, -0.5f, 0.5f);
}

TEST(StateHashForelap, ATwoCarRaceDrivesAndGivesItsPinnedLines) {
    kelv::test::ForelapStripRace race(kSegments, {{320, 0, 12, kAlongX}, {315, 0, 7, kAlongX}});
    auto session = race.session(0);
    std::vector<CarInput> in(2);
    in[0].throttle = 0.7f;
    in[1].throttle = 0.8f;
    kelv::test::RaceProgress progress(*race.runway);
    std::vector<float> start_x;
    std::vector<std::int32_t> first;
    for (std::size_t i = 0; i < 2; ++i) {
        start_x.push_back(session->cars()[i].position[0]);
        first.push_back(session->crossings(i));
    }
    std::string out;
    for (int step = 1; step <= kSteps; ++step) {
        for (std::size_t i = 0; i < 2; ++i) in[i].steer = keep_lane(session->cars()[i], race.runway->places[i].z);
        session->step_once(in);
        progress.see(session->cars());
        const double t = static_cast<double>(session->step_count) * kelv::sim::ai::kStepSeconds;
        if (step % kEvery == 0) out += kelvtool::digest_line(*session, t) + "\n";
    }
    ASSERT_EQ(session->step_count, static_cast<std::uint64_t>(kSteps));
    // The race made progress before its digests are compared: both cars pulled away, crossed
    // the line once and kept to their lanes between the road's walls.
    for (std::size_t i = 0; i < 2; ++i) {
        const kelv::race::CarState& c = session->cars()[i];
        progress.laps(i, session->crossings(i) - first[i]);
        EXPECT_EQ(session->crossings(i) - first[i], 1) << i;
        EXPECT_GT(c.position[0] - start_x[i], 700.0f) << i;
        EXPECT_LT(c.position[0], 10.0f * kSegments) << i;
        EXPECT_NEAR(c.position[2], race.runway->places[i].z, 2.0f) << i;
    }
    ASSERT_EQ(progress.failure(1), "");
    std::ifstream golden(std::string(KELVTOOL_TESTS) + "/state_hash_forelap.txt");
    std::stringstream want;
    want << golden.rdbuf();
    EXPECT_EQ(out, want.str()) << "the golden digests of the Forelap strip race";
}

} // namespace

// Building the exact race field over a synthetic world whose cars drive: a new race's cars,
// grid, entries, recording and slots; the replay road; every refusal of the build with its
// message and the warnings of what it leaves out; and the spark points of the cars.

#include "engine/third_game_race/exact_field.h"

#include "engine/base/ee_float.h"
#include "engine/third_game_exact/race_changes.h"
#include "tests/support/exact_field_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace torv::race {
namespace {

using kelv::test::ExactFieldFixture;
using kelv::test::make_fixture_field;
using sim::exact::Conductor;
using sim::exact::RaceChange;

const ExactFieldFixture& fixture() {
    static const ExactFieldFixture f;
    return f;
}

float along(const sim::exact::Car& car) { return -ee::to_host(car.pos.y); }

TEST(ExactFieldBuild, ASingleRaceBuildsAndItsCarsDrive) {
    FieldConfig config = fixture().config();
    config.opponent_count = 3;
    std::string error;
    auto field = make_fixture_field(fixture().database, config, &error);
    ASSERT_TRUE(field) << error;
    sim::exact::ExactRace& race = *field->race;
    ASSERT_EQ(race.cars.size(), 4u);
    std::vector<float> start;
    for (const auto& car : race.cars) start.push_back(along(car));
    std::vector<sim::exact::ThirdPadFrame> pads(race.cars.size(), kelv::test::fixture_throttle());
    for (int k = 0; k < 600; ++k) race.step(pads);
    for (std::size_t i = 0; i < race.cars.size(); ++i) {
        EXPECT_GT(along(race.cars[i]) - start[i], 50.0f) << "car " << i << " drove up the strip";
        EXPECT_GT(ee::to_host(race.cars[i].speed), 5.0f) << "car " << i;
        EXPECT_NEAR(ee::to_host(race.cars[i].pos.x), i % 2 == 0 ? 7.0f : 3.0f, 1.0f) << "car " << i << " kept its lane";
    }
}

} // namespace
} // namespace torv::race

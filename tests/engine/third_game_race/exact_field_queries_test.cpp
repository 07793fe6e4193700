// The exact field's answers over fields the build made on the synthetic world, while their
// cars drive up the strip under a held throttle: the race time through the countdown and
// after it, the standings and places of a single race and of an online race with a remote
// car, and the prediction race of that remote car.

#include "engine/third_game_race/exact_access.h"
#include "engine/third_game_race/exact_field.h"

#include "engine/base/ee_float.h"
#include "tests/support/exact_field_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kelv::test::ExactFieldFixture;
using kelv::test::make_fixture_field;
using torv::race::ExactField;
using torv::race::FieldConfig;

const ExactFieldFixture& fixture() {
    static const ExactFieldFixture f;
    return f;
}

float along(const torv::sim::exact::Car& car) { return -torv::ee::to_host(car.pos.y); }

// One race step with every car's throttle held, as the player's step runs it.
void step(ExactField& field) {
    std::vector<torv::sim::exact::ThirdPadFrame> pads(field.race->cars.size(), kelv::test::fixture_throttle());
    field.race->step(pads);
    field.stepped = true;
}

int lap_difference(const torv::sim::exact::Car& car) { return car.laps - car.lap_base; }

TEST(ExactFieldQueries, TheRaceTimeRunsThroughTheCountdownIntoTheClock) {
    FieldConfig config = fixture().config();
    config.opponent_count = 2;
    std::string error;
    auto field = make_fixture_field(fixture().database, config, &error);
    ASSERT_TRUE(field) << error;
    ASSERT_EQ(field->setup.start_type, 1);
    EXPECT_EQ(field->race_time(), -4.0);
    EXPECT_EQ(field->tick_hz(), 60.0);

    const float start = along(field->race->cars[0]);
    double before = field->race_time();
    int counted = 0, clocked = 0;
    for (int k = 0; k < 600; ++k) {
        step(*field);
        const double now = field->race_time();
        const bool counting = field->race->start.count > 0;
        // Each step is a sixtieth of a second, in the countdown as on the clock; the step that
        // ends the count also runs the clock, so the time goes from -1/60 s to 1/60 s.
        const bool go = !counting && counted > 0 && clocked == 0;
        (counting ? counted : clocked) += 1;
        if (go) {
            EXPECT_NEAR(before, -1.0 / 60.0, 1e-9);
            EXPECT_NEAR(now, 1.0 / 60.0, 1e-9);
        } else {
            EXPECT_NEAR(now - before, 1.0 / 60.0, 1e-9) << "step " << k;
        }
        before = now;
    }
    EXPECT_GT(counted, 100);
    EXPECT_GT(clocked, 100);
    EXPECT_GT(field->race_time(), 0.0);
    EXPECT_EQ(field->race_time(), field->race->flow.clock / 3000.0);
    EXPECT_GT(along(field->race->cars[0]) - start, 20.0f) << "the player's car drove";
}

TEST(ExactFieldQueries, TheStandingsOfASingleRaceFollowItsRunningOrder) {
    FieldConfig config = fixture().config();
    config.opponent_count = 3;
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    for (int k = 0; k < 600; ++k) step(*field);

    const auto list = field->standings();
    ASSERT_EQ(list.size(), 4u);
    std::vector<int> codes;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const int n = field->race->order[k];
        EXPECT_EQ(list[k].car, n == 0 ? -1 : n - field->first_opponent) << k;
        const auto& car = field->race->cars[static_cast<std::size_t>(n)];
        EXPECT_EQ(list[k].laps, std::max(lap_difference(car) - 1, 0));
        EXPECT_GT(list[k].distance, 0.0) << "car " << n << " is on its way";
        codes.push_back(list[k].car);
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{-1, 0, 1, 2}));
    EXPECT_EQ(field->player_position(), field->race->cars[0].rank);
    EXPECT_GE(field->player_position(), 1);
    EXPECT_LE(field->player_position(), 4);
}

TEST(ExactFieldQueries, AnOnlineRaceRanksARemoteCarAheadOnLapsAndPredictsIt) {
    FieldConfig config = fixture().config();
    config.opponent_count = 1;
    config.remotes.push_back({.label = "friend", .grid_slot = 5, .car = {.label = "rival2"}});
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    ASSERT_EQ(field->first_remote, 2);
    const int remote = field->first_remote - field->first_opponent;
    EXPECT_EQ(field->race_time(), -4.0);
    EXPECT_TRUE(field->opponent_remote(remote));
    EXPECT_FALSE(field->opponent_remote(0));
    for (int k = 0; k < 300; ++k) step(*field);

    // The remote car reported a lap more than anybody.
    auto& remote_car = field->race->cars[static_cast<std::size_t>(field->first_remote)];
    int most = 0;
    for (const auto& car : field->race->cars) most = std::max(most, lap_difference(car));
    remote_car.laps = static_cast<std::int16_t>(remote_car.lap_base + most + 1);
    auto list = field->standings();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].car, remote);
    const int player_at =
        static_cast<int>(std::find_if(list.begin(), list.end(), [](const auto& s) { return s.car == -1; }) - list.begin());
    EXPECT_EQ(field->player_position(), player_at + 1);
    EXPECT_GE(field->player_position(), 2);

    field->set_remote_finish(remote, 95.0);
    field->set_remote_finish(remote, 90.0);
    list = field->standings();
    EXPECT_TRUE(list[0].finished);
    EXPECT_EQ(list[0].finish_time, 95.0);

    torv::net::CarEntry entry;
    entry.control = 1;
    auto shadow = torv::race::exact_shadow(*field, remote, entry);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->cars.size(), 1u);
    EXPECT_EQ(shadow->flow_gate, 3);
    EXPECT_EQ(torv::race::exact_shadow(*field, 0, entry), nullptr) << "a local opponent has no prediction";
}

} // namespace

// The exact field's answers over fields the build made on the synthetic world, while the
// player's step runs their race as a race screen drives it (control inputs or a pad with the
// throttle held): the race time through the countdown and after it, the standings and places
// of a single race and of an online race with a remote car posed ahead as the network reports
// it, and the prediction race of that remote car.

#include "engine/third_game_race/exact_access.h"
#include "engine/third_game_race/exact_field.h"

#include "engine/base/ee_float.h"
#include "engine/input/pad_state.h"
#include "tests/support/exact_field_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

std::vector<float> starts(const ExactField& field) {
    std::vector<float> at;
    for (const auto& car : field.race->cars) at.push_back(along(car));
    return at;
}

// The player's step with the throttle held, as a race screen hands it control inputs.
void step(ExactField& field) {
    torv::sim::ControlInputs in;
    in.throttle = 0.8f;
    field.player().step(in, 0);
}

// The player's step with cross (the accelerator) held, as a race screen hands it its pad:
// the pad is set again before every step, the step lets go of it.
void pad_step(ExactField& field) {
    torv::PadState pad;
    pad.active = true;
    pad.press(torv::PadButton::Cross, 0.8f);
    field.player().set_pad(&pad);
    field.player().step({}, 0);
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

    struct Sample {
        int count;
        std::uint32_t clock;
        double time;
    };
    std::vector<Sample> samples;
    const float start = along(field->race->cars[0]);
    for (int k = 0; k < 600; ++k) {
        step(*field);
        samples.push_back({field->race->start.count, field->race->flow.clock, field->race_time()});
    }
    ASSERT_FALSE(field->stopped);
    ASSERT_TRUE(field->stepped);
    ASSERT_EQ(field->record->frames, 600u);
    ASSERT_GT(along(field->race->cars[0]) - start, 20.0f) << "the player's car drove";

    double before = -4.0;
    int counted = 0, clocked = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const Sample& s = samples[k];
        if (s.count > 0) {
            EXPECT_EQ(s.time, -static_cast<double>(s.count) / 60.0) << "step " << k;
            EXPECT_EQ(clocked, 0) << "the count does not come back";
            ++counted;
        } else {
            EXPECT_EQ(s.time, static_cast<double>(s.clock) / 3000.0) << "step " << k;
            // The step that ends the count also runs the clock: -1/60 s to 1/60 s.
            if (clocked == 0) {
                EXPECT_NEAR(before, -1.0 / 60.0, 1e-9);
            }
            ++clocked;
        }
        // A sixtieth of a second a step, in the countdown as on the clock.
        const double expected = counted > 0 && clocked == 1 && s.count == 0 ? 2.0 / 60.0 : 1.0 / 60.0;
        EXPECT_NEAR(s.time - before, expected, 1e-9) << "step " << k;
        before = s.time;
    }
    EXPECT_GT(counted, 100);
    EXPECT_GT(clocked, 100);
    EXPECT_GT(field->race_time(), 0.0);
}

TEST(ExactFieldQueries, TheStandingsOfASingleRaceFollowItsRunningOrder) {
    for (const bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "pad" : "control inputs");
        FieldConfig config = fixture().config();
        config.opponent_count = 3;
        auto field = make_fixture_field(fixture().database, config);
        ASSERT_TRUE(field);
        const std::vector<float> start = starts(*field);
        for (int k = 0; k < 600; ++k) padded ? pad_step(*field) : step(*field);
        ASSERT_FALSE(field->stopped);
        for (std::size_t i = 0; i < start.size(); ++i)
            ASSERT_GT(along(field->race->cars[i]) - start[i], 20.0f) << "car " << i << " drove up the strip";
        EXPECT_GT(field->laps.race_distance(), 20.0);

        const auto list = field->standings();
        ASSERT_EQ(list.size(), 4u);
        std::vector<int> codes;
        for (std::size_t k = 0; k < list.size(); ++k) {
            const int n = field->race->order[k];
            EXPECT_EQ(list[k].car, n == 0 ? -1 : n - field->first_opponent) << k;
            const auto& car = field->race->cars[static_cast<std::size_t>(n)];
            EXPECT_EQ(list[k].laps, std::max(lap_difference(car) - 1, 0));
            EXPECT_GT(list[k].distance, 0.0) << "car " << n << " is on its way";
            EXPECT_FALSE(list[k].finished);
            if (k > 0) {
                EXPECT_GE(list[k - 1].distance, list[k].distance) << "the leader is ahead on the road";
            }
            codes.push_back(list[k].car);
        }
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<int>{-1, 0, 1, 2}));
        EXPECT_EQ(field->player_position(), field->race->cars[0].rank);
        const auto player_at = std::find_if(list.begin(), list.end(), [](const auto& s) { return s.car == -1; });
        EXPECT_EQ(field->player_position(), static_cast<int>(player_at - list.begin()) + 1);
    }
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
    const std::vector<float> start = starts(*field);
    // The network reports the remote car beside the player and drawing away from it, half a
    // metre a step up to 160 m: the race counts its laps as it passes the lines.
    const auto& player_car = field->race->cars[0];
    torv::race::RemoteCar::Pose pose;
    torv::sim::exact::Car reported;
    for (int k = 0; k < 900; ++k) {
        reported = player_car;
        const float ahead = std::min(0.5f * static_cast<float>(k), 160.0f);
        reported.pos.x = torv::ee::from_host(5.0f);
        reported.pos.y = torv::ee::from_host(torv::ee::to_host(player_car.pos.y) - ahead);
        pose.car = &reported;
        pose.state = field->cars[0].state;
        pose.state.position.x = 1000.0f + static_cast<float>(k);
        field->set_remote_pose(remote, pose);
        step(*field);
    }
    ASSERT_FALSE(field->stopped);
    for (int i = 0; i < field->first_remote; ++i)
        ASSERT_GT(along(field->race->cars[static_cast<std::size_t>(i)]) - start[static_cast<std::size_t>(i)], 100.0f)
            << "local car " << i << " drove";
    const auto& remote_car = field->race->cars[static_cast<std::size_t>(field->first_remote)];
    for (int i = 0; i < field->first_remote; ++i)
        ASSERT_GT(lap_difference(remote_car), lap_difference(field->race->cars[static_cast<std::size_t>(i)]))
            << "the remote car is a lap ahead of car " << i;
    EXPECT_EQ(field->opponent_state(remote).position.x, 1899.0f) << "the slot shows the reported state";
    EXPECT_TRUE(field->take_remote_hits().empty()) << "nobody touched the remote car";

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

    // A finished remote car is a ghost from the next step on, and stays first.
    step(*field);
    EXPECT_EQ(remote_car.ghost, 1);
    EXPECT_EQ(field->standings()[0].car, remote);

    torv::net::CarEntry entry;
    entry.control = 1;
    auto shadow = torv::race::exact_shadow(*field, remote, entry);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->cars.size(), 1u);
    EXPECT_EQ(shadow->flow_gate, 3);
    EXPECT_EQ(torv::race::exact_shadow(*field, 0, entry), nullptr) << "a local opponent has no prediction";
}

} // namespace

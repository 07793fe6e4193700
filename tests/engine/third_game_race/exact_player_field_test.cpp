// The player step and lap source of fields built by make_exact_field over the synthetic world:
// the player drives away and its lap source follows, every step is recorded, and a replay of
// the recording, built as a field of its own, ends matching it.

#include "engine/third_game_exact/race_hash.h"
#include "engine/third_game_race/exact_field.h"
#include "tests/support/exact_field_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelv::test::ExactFieldFixture;
using kelv::test::make_fixture_field;
using torv::ee::to_host;

// Ten seconds at 1/60 s a step. The replay's log line below spells out 600, so the two have to
// change together.
constexpr int kSteps = 600;

torv::sim::ControlInputs throttle(float amount) {
    torv::sim::ControlInputs in;
    in.throttle = amount;
    return in;
}

TEST(ExactPlayerField, ThePlayerDrivesAndItsLapSourceFollows) {
    ExactFieldFixture world;
    auto config = world.config();
    config.opponent_count = 2;
    std::string error;
    auto field = make_fixture_field(world.database, config, &error);
    ASSERT_TRUE(field) << error;
    ASSERT_EQ(field->race->cars.size(), 3u);
    // The start height and distance are copied before the first step, because the state is read
    // again after the drive.
    const float start_z = field->player().state().position.z;
    double distance = field->laps.race_distance();
    for (int k = 0; k < kSteps; ++k) field->player().step(throttle(0.8f), 1.0 / 60.0);
    ASSERT_FALSE(field->stopped);
    EXPECT_TRUE(field->stepped);
    EXPECT_EQ(field->record->frames, static_cast<std::uint32_t>(kSteps));
    const auto& moved = field->player().state().position;
    // The moves along x and z are added as absolute values, so the check holds whichever way the
    // road runs.
    EXPECT_GT(std::abs(moved.z - start_z) + std::abs(moved.x - field->player_grid_.position.x), 5.0f)
        << "the player drove";
    EXPECT_GT(field->laps.race_distance(), distance + 5.0);
    EXPECT_GE(field->laps.lap_progress(), 0.0f);
    EXPECT_LE(field->laps.lap_progress(), 1.0f);
    EXPECT_GT(field->player().state().speed_kmh, 10.0f);
    EXPECT_EQ(field->steps, kSteps);
    EXPECT_EQ(field->cars[0].prev_state.rpm != 0 || field->cars[0].state.rpm != 0, true);
}

TEST(ExactPlayerField, ABuiltReplayOfTheRecordingMatchesIt) {
    ExactFieldFixture world;
    auto config = world.config();
    config.opponent_count = 1;
    std::string error;
    auto first = make_fixture_field(world.database, config, &error);
    ASSERT_TRUE(first) << error;
    for (int k = 0; k < kSteps; ++k) {
        // A change in mid-race, written into the record, so the replay has to apply it at the same
        // step to end in the same state.
        if (k == 30) first->player().set_engine_condition({40000u, 100.0f, 20.0f});
        first->player().step(throttle(k < 400 ? 0.9f : 0.3f), 1.0 / 60.0);
    }
    ASSERT_FALSE(first->stopped);
    // Taken after the last step, since the replay compares its own final state with this hash.
    first->record->hash = torv::sim::exact::race_hash(*first->race);

    const auto play = [&](std::shared_ptr<const torv::sim::exact::RaceRecord> record) {
        kelv::test::LogCapture log;
        auto replay_config = world.config();
        replay_config.replay = record;
        std::string why;
        auto replay = make_fixture_field(world.database, replay_config, &why);
        EXPECT_TRUE(replay) << why;
        // ASSERT_TRUE cannot be used in a lambda that returns a value, so a failed build is
        // reported above and left here by hand.
        if (!replay) return std::optional<bool>();
        // The inputs are zero on purpose: the replay has to drive from the recorded frames, and
        // live inputs taken instead would make the race differ.
        for (int k = 0; k < kSteps; ++k) replay->player().step(throttle(0.0f), 1.0 / 60.0);
        EXPECT_EQ(log.count_containing("Race (exact): the replay's 600 frames played; the race "), 1);
        return replay->replay_matches;
    };
    EXPECT_EQ(play(first->record), std::optional<bool>(true));
    // A deep copy, so that the first record stays as it was. Kind 2 is the engine condition and
    // its first value the odometer: 900000 in place of 40000 leaves a different final race.
    auto altered = std::make_shared<torv::sim::exact::RaceRecord>(*first->record);
    for (auto& c : altered->changes)
        if (c.kind == 2) c.value1 = 900000u;
    EXPECT_EQ(play(altered), std::optional<bool>(false));
}

} // namespace

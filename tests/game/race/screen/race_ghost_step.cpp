// The ghost lap of the live step on a race over the simulation session of a synthetic disc:
// the lap start's snapshot, the pad records and their wholeness, the ghost driven from kept
// pad records until they end, the world's ghost car, and the lap clock's phase.

#include "game/race/screen/race_run.h"

#include "game/app/app.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

namespace kelv {
namespace {

using test::SessionApp;
using test::stock_cars;
using test::fake_tables;
using test::free_run;

TEST(RaceGhostStep, GhostLapsRunOnlyWhenWantedOverASession) {
    SessionApp disc(stock_cars());
    Race race(disc.app, free_run(), disc.app.db()->cars(), fake_tables());
    ASSERT_NE(race.world->session, nullptr);
    race.begin_run(false, false);
    EXPECT_FALSE(race.ghosts.on());
    race.ghosts.set_wanted(true);
    race.begin_run(false, false);
    EXPECT_TRUE(race.ghosts.on());
    race.begin_run(true, false);
    EXPECT_FALSE(race.ghosts.on());
    race.setup.sequence = "single_race";
    race.begin_run(false, false);
    EXPECT_FALSE(race.ghosts.on());
}

TEST(RaceGhostStep, TheFirstCrossingTakesTheSnapshotAndTheKeptLapDrivesTheGhostUntilItsRecordsEnd) {
    SessionApp disc(stock_cars());
    Race race(disc.app, free_run(), disc.app.db()->cars(), fake_tables());
    race.ghosts.set_wanted(true);
    race.begin_run(false, false);
    ASSERT_TRUE(race.ghosts.on());
    const std::int32_t start = race.flow.cars[0].crossings;
    EXPECT_EQ(race.ghosts.laps(), start);
    EXPECT_FALSE(race.ghosts.lap_recording());
    // No crossing counted yet: no snapshot.
    race.step(input::RaceInput{}, false);
    if (race.flow.cars[0].crossings == start) {
        EXPECT_FALSE(race.ghosts.lap_recording());
        EXPECT_EQ(race.ghosts.lap_start(), nullptr);
    }
    // Past the countdown, where the ghost steps.
    for (int k = 0; k < 200 && race.flow.hold_left > 1; ++k) race.step(input::RaceInput{}, false);
    ASSERT_LE(race.flow.hold_left, 1);
    // A counted crossing: the snapshot, no ghost, and recording starts.
    race.ghosts.set_laps(race.flow.cars[0].crossings - 1);
    race.step(input::RaceInput{}, false);
    ASSERT_NE(race.ghosts.lap_start(), nullptr);
    EXPECT_TRUE(race.ghosts.lap_recording());
    EXPECT_TRUE(race.ghosts.lap_pads_whole());
    EXPECT_TRUE(race.ghosts.lap_pads().empty());
    EXPECT_EQ(race.ghosts.session(), nullptr);
    EXPECT_FALSE(race.world->ghost.has_value());
    // The player's pad steps are recorded; a step driven by the computer spoils the lap.
    race.step(input::RaceInput{}, false);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.ghosts.lap_pads().size(), 2u);
    EXPECT_TRUE(race.ghosts.lap_pads_whole());
    race.step(input::RaceInput{}, true);
    EXPECT_FALSE(race.ghosts.lap_pads_whole());
    // A kept lap of three records: the next lap start makes the ghost from its start copy.
    auto kept = std::make_shared<Race::GhostLap>();
    kept->start = race.ghosts.lap_start();
    kept->pads.assign(3, race.ghosts.lap_pads().front());
    kept->time_ms = 61234;
    race.ghosts.set_lap(kept);
    test::LogCapture log;
    race.ghosts.set_laps(race.flow.cars[0].crossings - 1);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(log.count("Drive: the ghost's lap of 61234 ms starts"), 1u);
    ASSERT_NE(race.ghosts.session(), nullptr);
    EXPECT_EQ(race.ghosts.step(), 0u);
    ASSERT_TRUE(race.world->ghost.has_value());
    EXPECT_EQ(race.world->ghost_opacity, 0.5f);
    // Hidden while `ghost_shown` is clear.
    race.ghosts.set_shown(false);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.ghosts.step(), 1u);
    EXPECT_FALSE(race.world->ghost.has_value());
    race.ghosts.set_shown(true);
    race.step(input::RaceInput{}, false);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.ghosts.step(), 3u);
    ASSERT_NE(race.ghosts.session(), nullptr);
    EXPECT_TRUE(log.starting("Drive: the ghost's lap over").empty());
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.ghosts.session(), nullptr);
    EXPECT_FALSE(race.world->ghost.has_value());
    const auto over = log.starting("Drive: the ghost's lap over at (");
    ASSERT_EQ(over.size(), 1u);
    EXPECT_NE(over[0].text.find(" km/h"), std::string::npos);
    // Gone until the next lap start.
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.ghosts.session(), nullptr);
}

TEST(RaceGhostStep, TheLapClockIsThePhaseOfTheLapStartInTheStep) {
    // A lap that started 20 ticks before the end of the last step.
    const Race::LapClock c = lap_clock_at(3020, 1000);
    EXPECT_EQ(c.ticks, 20);
    EXPECT_EQ(c.remainder, 2);
    EXPECT_EQ(c.zero, 0);
    EXPECT_FLOAT_EQ(c.share, 0.4f);
    for (const std::uint8_t b : c.rest) EXPECT_EQ(b, 0);
    // Clamped to one step.
    EXPECT_EQ(lap_clock_at(2000, 1000).ticks, 0);
    EXPECT_EQ(lap_clock_at(4000, 1000).ticks, 50);
    EXPECT_FLOAT_EQ(lap_clock_at(4000, 1000).share, 1.0f);
    // The snapshot of a live step takes the flow's values after its step.
    SessionApp disc(stock_cars());
    Race race(disc.app, free_run(), disc.app.db()->cars(), fake_tables());
    race.ghosts.set_wanted(true);
    race.begin_run(false, false);
    for (int k = 0; k < 5; ++k) race.step(input::RaceInput{}, false);
    race.ghosts.set_laps(race.flow.cars[0].crossings - 1);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.ghosts.lap_clock().ticks, lap_clock_at(race.flow.clock, race.flow.cars[0].mark_ms).ticks);
    EXPECT_EQ(race.ghosts.lap_start_laps(), race.flow.cars[0].crossings);
    EXPECT_EQ(race.ghosts.lap_start_distance(), race.world->simulation->cars()[0].distance);
}

} // namespace
} // namespace kelv

// Ghost laps and the data logger's laps on a race over the simulation session of a synthetic
// disc: which laps are kept, ghosts from best-lap recordings, and the logger's runs over their
// own copies of the lap start.

#include "game/race/screen/race_run.h"

#include "game/app/app.h"
#include "game/session/game_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::SessionApp;
using test::stock_cars;
using test::fake_tables;
using test::free_run;

// Builds the raw bytes of one pad record with only throttle and shift set. The copy length comes
// from the 32-byte array, so the record must hold at least 32 bytes. The other fields keep their
// defaults, which lets a test compare whole records with ==.
std::array<std::uint8_t, 32> pad_bytes(std::int16_t throttle, std::int8_t shift = 0) {
    replay::PadRecord record;
    record.throttle = throttle;
    record.button_signed = shift;
    std::array<std::uint8_t, 32> bytes{};
    std::memcpy(bytes.data(), &record, bytes.size());
    return bytes;
}

// The race is built from the disc's app and car list, so disc must stay declared before race:
// members are built in this order and destroyed in reverse.
struct GhostRace {
    SessionApp disc{stock_cars()};
    Race race{disc.app, free_run(), disc.app.db()->cars(), fake_tables()};

    // Past the countdown, where the player's car is free to move.
    void go() {
        race.begin_run(false, false);
        // The bound of 400 steps ends the loop even if the countdown never runs down; the 30
        // further steps carry the race beyond it.
        for (int k = 0; k < 400 && race.flow.hold_left > 1; ++k) race.step(input::RaceInput{}, false);
        for (int k = 0; k < 30; ++k) race.step(input::RaceInput{}, false);
    }
    // A lap ready to keep: the start session, n full-throttle records, no computer step.
    void lap(std::size_t n) {
        // The start is a one-car session taken of the race as it stands now, so a test that wants
        // a moving car calls go() first. The world's session must not be null here.
        race.ghosts.set_lap_start(std::shared_ptr<const sim::Session>(race.world->session->solo(0)));
        race.ghosts.edit_lap_pads().clear();
        // Shift up every tenth step, so the run's state moves on step by step.
        for (std::size_t i = 0; i < n; ++i)
            race.ghosts.edit_lap_pads().push_back(pad_bytes(4096, i % 10 == 5 ? -1 : 0));
        race.ghosts.set_lap_pads_whole(true);
    }
};

TEST(GhostLaps, OnlyAWholeTimedFasterLapIsKeptAndTheKeptOneStaysOnAnEqualTime) {
    GhostRace g;
    ASSERT_NE(g.race.world->session, nullptr);
    struct Case {
        const char* name;
        bool start;
        bool whole;
        std::int64_t ms;
        std::size_t pads;
    };
    // Each row breaks one condition and keeps the others good. The computer-driven row has a time
    // of 1 ms, which is still positive, so only its cleared whole flag can refuse it.
    const Case refused[] = {
        {"no lap start", false, true, 60000, 10},
        {"the computer drove for a moment", true, false, 1, 10},
        {"no time", true, true, 0, 10},
        {"a negative time", true, true, -5, 10},
        {"no pad records", true, true, 60000, 0},
    };
    for (const Case& c : refused) {
        // lap() refills the start, the records and the flag for every case, so it has to run
        // before the case's own changes; the other way round it would undo them.
        g.lap(c.pads);
        if (!c.start) g.race.ghosts.edit_lap_start().reset();
        g.race.ghosts.set_lap_pads_whole(c.whole);
        g.race.keep_ghost(c.ms);
        EXPECT_EQ(g.race.ghosts.lap(), nullptr) << c.name;
    }
    test::LogCapture log;
    g.lap(12);
    // Taken before keep_ghost, which empties lap_start. Finding the same address in the kept lap
    // shows that the session was handed over and not copied.
    const sim::Session* start = g.race.ghosts.lap_start().get();
    g.race.ghosts.edit_lap_clock().ticks = 7;
    g.race.ghosts.edit_lap_clock().remainder = 1;
    g.race.ghosts.edit_lap_clock().share = 0.25f;
    g.race.keep_ghost(61000);
    ASSERT_NE(g.race.ghosts.lap(), nullptr);
    EXPECT_EQ(g.race.ghosts.lap()->time_ms, 61000);
    EXPECT_EQ(g.race.ghosts.lap()->pads.size(), 12u);
    EXPECT_EQ(g.race.ghosts.lap()->start.get(), start);
    EXPECT_EQ(g.race.ghosts.lap_start(), nullptr) << "no lap-start session until the next snapshot";
    EXPECT_TRUE(g.race.ghosts.lap_pads().empty());
    // The kept clock is 48 raw bytes: ticks in byte 0, remainder in byte 1 and share as a
    // little-endian float from byte 8. For 0.25f those four bytes are 00 00 80 3E, read back as
    // 0x3E800000.
    const std::array<std::uint8_t, 48> clock = g.race.ghosts.lap()->clock;
    EXPECT_EQ(clock[0], 7);
    EXPECT_EQ(clock[1], 1);
    EXPECT_EQ(clock[8] | clock[9] << 8 | clock[10] << 16 | clock[11] << 24, 0x3E800000) << "0.25f";
    EXPECT_TRUE(log.has("Drive: the ghost: a lap of 61000 ms, 12 records"));

    const auto kept = g.race.ghosts.lap();
    g.lap(5);
    // Only a smaller time replaces the kept lap. A refused call leaves the five records and their
    // start in place, so 61000, 61001 and then 60999 try the same lap without another lap() call.
    g.race.keep_ghost(61000);
    EXPECT_EQ(g.race.ghosts.lap(), kept) << "an equal lap leaves the kept one";
    EXPECT_NE(g.race.ghosts.lap_start(), nullptr) << "a lap not kept leaves its start";
    g.race.keep_ghost(61001);
    EXPECT_EQ(g.race.ghosts.lap(), kept);
    g.race.keep_ghost(60999);
    ASSERT_NE(g.race.ghosts.lap(), kept);
    EXPECT_EQ(g.race.ghosts.lap()->time_ms, 60999);
    EXPECT_EQ(g.race.ghosts.lap()->pads.size(), 5u);
    EXPECT_EQ(kept->pads.size(), 12u) << "the old record is not changed";
    EXPECT_TRUE(log.has("Drive: the ghost: a lap of 60999 ms, 5 records"));
}

// Fills the first 20 state bytes with A0 to B3 while a ghost takes only the first 16, so a copy
// running on past byte 15 shows up in the clock comparison. The count is one more than the pads:
// 30 pads give 31.
replay::ControlStream stream_with_state(std::size_t pads) {
    replay::ControlStream stream;
    stream.recorder_state.assign(replay::kRecorderState, 0);
    for (std::size_t i = 0; i < 20; ++i) stream.recorder_state[i] = static_cast<std::uint8_t>(0xA0 + i);
    replay::PadRecord record;
    record.throttle = 2048;
    stream.pads.assign(pads, record);
    stream.count = static_cast<std::uint32_t>(pads + 1);
    return stream;
}

TEST(GhostLaps, ARecordingOfOneStreamWithItsStartStateMakesAGhostAndOthersMakeNone) {
    GhostRace g;
    replay::Demonstration demo;
    demo.run_ms = 58123;
    demo.recorders = {stream_with_state(30)};
    const auto lap = g.race.ghost_from(demo);
    ASSERT_NE(lap, nullptr);
    EXPECT_EQ(lap->time_ms, 58123);
    ASSERT_EQ(lap->pads.size(), 30u);
    EXPECT_EQ(lap->pads[3], pad_bytes(2048));
    ASSERT_NE(lap->start, nullptr);
    EXPECT_EQ(lap->start->sim_cars.size(), 1u) << "a one-car session";
    std::array<std::uint8_t, 48> clock{};
    for (std::size_t i = 0; i < 16; ++i) clock[i] = static_cast<std::uint8_t>(0xA0 + i);
    EXPECT_EQ(lap->clock, clock) << "the start state's first 16 bytes and 32 zeros";

    // Each variant is a copy of the good recording with a single change, so its null result can
    // only come from that change.
    replay::Demonstration two = demo;
    two.recorders.push_back(stream_with_state(30));
    EXPECT_EQ(g.race.ghost_from(two), nullptr) << "two control streams";
    replay::Demonstration untimed = demo;
    untimed.run_ms = 0;
    EXPECT_EQ(g.race.ghost_from(untimed), nullptr);
    replay::Demonstration stateless = demo;
    stateless.recorders[0].recorder_state.resize(replay::kRecorderState - 1);
    EXPECT_EQ(g.race.ghost_from(stateless), nullptr);
    replay::Demonstration none = demo;
    none.recorders.clear();
    EXPECT_EQ(g.race.ghost_from(none), nullptr);

    replay::Demonstration empty = demo;
    // Unlike keep_ghost, which refuses a lap without records, ghost_from accepts an empty stream
    // as long as its time and start state are there.
    empty.recorders = {stream_with_state(0)};
    const auto still = g.race.ghost_from(empty);
    ASSERT_NE(still, nullptr) << "no pad records still make a ghost";
    EXPECT_TRUE(still->pads.empty());
}

TEST(LoggerLaps, TrackBWithOnlyTrackAGivesNoneAndTwoCallsRunIndependentlyFromTheLapStart) {
    GhostRace g;
    EXPECT_FALSE(g.race.logger_run(0)) << "no lap";
    g.go();
    g.lap(90);
    g.race.keep_ghost(40000);
    ASSERT_NE(g.race.ghosts.lap(), nullptr);
    EXPECT_FALSE(g.race.logger_run(1)) << "Track B while only Track A is loaded";
    EXPECT_FALSE(g.race.logger_run(7));

    std::optional<menu::LoggerLap> first = g.race.logger_run(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->steps, 90u);
    std::vector<menu::LoggerPicture> a;
    menu::LoggerPicture p;
    for (int k = 0; k < 60; ++k) {
        ASSERT_TRUE(first->run(p));
        a.push_back(p);
    }
    // The second run is made while the first stands at step 60 of 90, so state shared between them
    // would show as a difference in these steps. The comparison is exact: the same start and
    // records must give the same floats.
    std::optional<menu::LoggerLap> second = g.race.logger_run(0);
    ASSERT_TRUE(second);
    for (int k = 0; k < 60; ++k) {
        ASSERT_TRUE(second->run(p));
        EXPECT_EQ(p.distance, a[static_cast<std::size_t>(k)].distance) << "step " << k;
        EXPECT_EQ(p.speed, a[static_cast<std::size_t>(k)].speed) << "step " << k;
        EXPECT_EQ(p.gear, a[static_cast<std::size_t>(k)].gear) << "step " << k;
        EXPECT_EQ(p.x, a[static_cast<std::size_t>(k)].x) << "step " << k;
    }
    int more = 0;
    while (first->run(p)) ++more;
    EXPECT_EQ(more, 30) << "the first run ends with its records, where it was";
    EXPECT_FALSE(first->run(p));
    int rest = 0;
    while (second->run(p)) ++rest;
    EXPECT_EQ(rest, 30) << "the second run counts its own records";

    // The lap ran on copies: the kept start did not move.
    std::optional<menu::LoggerLap> third = g.race.logger_run(0);
    ASSERT_TRUE(third);
    ASSERT_TRUE(third->run(p));
    EXPECT_EQ(p.distance, a[0].distance);
    EXPECT_EQ(p.gear, a[0].gear);
}

TEST(LoggerLaps, ALapWithoutPadRecordsRunsFalseAtOnceAndLeavesThePicture) {
    GhostRace g;
    replay::Demonstration demo;
    demo.run_ms = 1000;
    demo.recorders = {stream_with_state(0)};
    // The lap goes into the source slot, which logger_run(1) reads; logger_run(0) reads the lap
    // that keep_ghost stores.
    g.race.ghosts.set_source(g.race.ghost_from(demo));
    ASSERT_NE(g.race.ghosts.source(), nullptr);
    std::optional<menu::LoggerLap> lap = g.race.logger_run(1);
    ASSERT_TRUE(lap);
    EXPECT_EQ(lap->steps, 0u);
    menu::LoggerPicture p;
    p.distance = 12.5f;
    p.gear = 4;
    EXPECT_FALSE(lap->run(p));
    EXPECT_EQ(p.distance, 12.5f);
    EXPECT_EQ(p.gear, 4);
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

TEST(LoggerLaps, ALapCrossingTheLineCountsOnAboveTheLapLength) {
    struct Step {
        float d;
        float want;
    };
    // Lap length 1000: forward across the line, a car backing over it, and a first value
    // near the line that is taken as it is.
    const std::vector<Step> steps = {{990, 990}, {998, 998}, {3, 1003}, {40, 1040}, {520, 1520},
                                     {980, 1980}, {10, 2010}, {995, 1995}, {999, 1999}};
    // The object carries its lap count from call to call, so each run needs its own. The fall from
    // 998 to 3 on a lap of 1000 adds a lap and gives 1003; the rise from 10 to 995 is the car
    // backing over the line, so a lap comes off and 2010 is followed by 1995.
    LapDistance unwrap;
    for (const Step& s : steps) EXPECT_EQ(unwrap.next(s.d, 1000), s.want) << s.d;
    LapDistance flat;
    EXPECT_EQ(flat.next(990, 0), 990);
    EXPECT_EQ(flat.next(3, 0), 3) << "no lap length: no unwrapping";
}

} // namespace
} // namespace kelv

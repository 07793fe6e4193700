// The solo recorders: construction, recorded laps moved between slots by recorder events,
// the layout change, the ghost and the run recording. Laps are written through the
// recorders from a steering and throttle sequence.

#include "engine/third_game_exact/solo_recorders.h"

#include "engine/base/bytes.h"
#include "tests/support/third_pad_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using namespace torv::sim::exact;

RecorderEvent ev(std::uint8_t kind, std::uint32_t value = 0) { return RecorderEvent{kind, 0, value, 0, {}}; }

// One free-run lap: the frames go to the player and the lap recorders, then the flow's lap end
// closes the lap, gives it a time and makes it the best.
void record_lap(SoloRecorders& s, const std::vector<ThirdPadFrame>& frames, std::uint32_t time) {
    for (const auto& f : frames) {
        s.player_frame(f);
        s.lap_frame(f);
    }
    s.apply(ev(0));
    s.apply(ev(1, time));
    s.apply(ev(2, time));
}

TEST(SoloRecorders, ANewSetIsEmptyAndGivesTheStartingSoloBlock) {
    for (bool free_run : {false, true}) {
        SoloRecorders s(free_run, false);
        EXPECT_TRUE(s.stores_empty());
        EXPECT_EQ(SoloRecorders::slot_of(s.lap), 1u);
        EXPECT_EQ(SoloRecorders::slot_of(s.best), 2u);
        EXPECT_EQ(s.ghost_store[2 * 32768 + 16], 0xFF);
        EXPECT_EQ(s.ghost_store[2 * 32768 + 19], 0x15);
        s.set_layout(true); // allowed on empty stores, even in free run
        EXPECT_EQ(s.later_layout, 1);
        EXPECT_TRUE(s.lap.later && s.best.later && s.ghost.later && s.player.later);
    }
    const SoloRecorders s(false, false);
    const SoloInputs in = s.inputs(torv::sim::own_behaviour(torv::sim::Program::ntsc_u));
    EXPECT_TRUE(in.lap_recorded);
    EXPECT_EQ(in.best_recorded, kNoTime);
    EXPECT_FALSE(in.has_ghost);
    EXPECT_EQ(in.ghost_lap, kNoTime);
    EXPECT_EQ(in.ghost_start, nullptr);
    EXPECT_EQ(in.best_start, &s.snapshots[1]);
    EXPECT_EQ(in.best_to_ghost, 1);
}

TEST(SoloRecorders, AFreeRunWithALapRefusesAnotherLayout) {
    SoloRecorders s(true, false);
    record_lap(s, kelv::test::third_steering_sweep(600), 61234);
    EXPECT_FALSE(s.stores_empty());
    EXPECT_EQ(s.snapshots[2].time, 61234u);
    const SoloRecorders before = s;
    try {
        s.set_layout(true);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the free run's recordings are another program's (the store layout differs)");
    }
    EXPECT_EQ(s.later_layout, 0);
    EXPECT_EQ(s.ghost_store, before.ghost_store);
    EXPECT_EQ(s.lap.recorder.header, before.lap.recorder.header);
    EXPECT_FALSE(s.lap.later);
    // Outside free run the layout may change.
    SoloRecorders trial(false, false);
    record_lap(trial, kelv::test::third_steering_sweep(60), 5000);
    trial.set_layout(true);
    EXPECT_EQ(trial.lap.recorder.header, 32768u + kPadLaterSlotHeader);
}

TEST(SoloRecorders, TheBestLapBecomesTheGhostAndPlaysBack) {
    const auto frames = kelv::test::third_steering_sweep(900);
    SoloRecorders s(false, false);
    EXPECT_EQ(s.ghost_frame(), ThirdPadFrame{});
    EXPECT_EQ(s.ghost.recorder.frames, 0u); // no recorder moved
    record_lap(s, frames, 70000);
    s.apply(ev(3, 70000));
    EXPECT_EQ(s.ghost_empty, 0);
    EXPECT_EQ(s.snapshots[0].time, 70000u);
    EXPECT_EQ(0, std::memcmp(s.ghost_store.data(), s.ghost_store.data() + 2 * 32768, 32768));
    // A free run's ghost reads slot 0 in the slot layout, where the best lap's copy lands.
    SoloRecorders play(true, false);
    ASSERT_TRUE(play.ghost_from_best(s));
    play.start();
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(play.ghost_frame(), frames[i]) << "frame " << i;
    EXPECT_EQ(play.ghost_frame(), ThirdPadFrame{});
}

TEST(SoloRecorders, ApplyKeepsWhatEachEventLeaves) {
    SoloRecorders s(false, false);
    s.best_goes_to_ghost = 0;
    record_lap(s, kelv::test::third_steering_sweep(120), 4000);
    const SoloRecorders before = s;
    s.apply(ev(3, 4000));
    EXPECT_EQ(s.ghost_empty, 1);
    EXPECT_EQ(s.ghost_store, before.ghost_store);
    EXPECT_EQ(s.ghost.recorder.frames, before.ghost.recorder.frames);
    s.apply(ev(9));
    EXPECT_EQ(s.ghost_store, before.ghost_store);

    s.snapshots[1].time = 111;
    s.snapshots[1].input = 222;
    s.snapshots[1].input_delta = 333;
    RecorderEvent lap = ev(5);
    lap.state.time = 9;
    lap.state.input = 8;
    lap.state.input_delta = 7;
    lap.state.units = 40;
    lap.state.phase = 2;
    lap.state.car.index = 3;
    lap.state.has_body = true;
    s.apply(lap);
    const Snapshot& got = s.snapshots[1];
    EXPECT_EQ(got.time, 111u);
    EXPECT_EQ(got.input, 222u);
    EXPECT_EQ(got.input_delta, 333u);
    EXPECT_EQ(got.units, 40);
    EXPECT_EQ(got.phase, 2);
    EXPECT_EQ(got.car.index, 3);
    EXPECT_TRUE(got.has_body);
    EXPECT_FALSE(s.lap.recorder.written); // the lap recorder restarted
}

TEST(SoloRecorders, GhostFromBestNeedsARecordedBest) {
    SoloRecorders other(false, false);
    other.snapshots[2].time = 5000; // a time, but nothing recorded
    SoloRecorders s(false, false);
    const SoloRecorders before = s;
    EXPECT_FALSE(s.ghost_from_best(other));
    EXPECT_EQ(s.ghost_empty, 1);
    EXPECT_EQ(s.ghost_store, before.ghost_store);
    EXPECT_FALSE(s.ghost_from_best(SoloRecorders(false, false)));
}

TEST(SoloRecorders, RunRecordingEndsAtTheLengthWord) {
    SoloRecorders s(false, false);
    EXPECT_TRUE(s.run_recording().empty()); // not closed
    const auto frames = kelv::test::third_random_pads(7, 500);
    for (const auto& f : frames) EXPECT_EQ(s.player_frame(f), f);
    s.end();
    const auto run = s.run_recording();
    ASSERT_GT(run.size(), 8u);
    const std::uint32_t w = torv::ByteView(run).u32(4);
    EXPECT_EQ(run.size(), w + 1);
    // Analysing the run plays the frames back in place of the pad.
    SoloRecorders replay(false, false);
    replay.analysis(run, {});
    EXPECT_EQ(replay.ghost_empty, 1);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(replay.player_frame(ThirdPadFrame{}), frames[i]) << i;

    s.run_store[4] = s.run_store[5] = s.run_store[6] = s.run_store[7] = 0xFF;
    EXPECT_TRUE(s.run_recording().empty());
}

TEST(SoloRecorders, StoresAreCutAtTheirSize) {
    SoloRecorders s(false, false);
    std::vector<std::uint8_t> big(200000, 0xAB);
    s.run_to_ghost(big);
    ASSERT_EQ(s.ghost_store.size(), kPadPoolBytes);
    EXPECT_EQ(s.ghost_store.back(), 0xAB);
    EXPECT_EQ(s.ghost_empty, 0);
    s.analysis(big, std::span(big).first(10));
    EXPECT_EQ(s.run_store.size(), kPadPoolBytes);
    EXPECT_EQ(s.ghost_store[9], 0xAB);
    EXPECT_EQ(s.ghost_store[10], 0);
}

TEST(SoloRecorders, TheLapCheckFollowsItsRule) {
    SoloRecorders s(true, false);
    s.player.recorder.close(s.run_store); // the run ended, the lap goes on
    EXPECT_FALSE(s.inputs(torv::sim::own_behaviour(torv::sim::Program::ntsc_j)).lap_recorded);
    EXPECT_TRUE(s.inputs(torv::sim::own_behaviour(torv::sim::Program::ntsc_u)).lap_recorded);
    torv::sim::Behaviour b = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    b.overrides[static_cast<std::size_t>(torv::sim::Rule::free_run_lap_check)] = 2;
    EXPECT_FALSE(s.inputs(b).lap_recorded);
    s.lap.recorder.frames = 36000;
    EXPECT_FALSE(s.inputs(torv::sim::own_behaviour(torv::sim::Program::ntsc_u)).lap_recorded);
    // In free run the ghost reads its own slot: its snapshot and time are the ghost's.
    s.snapshots[0].time = 4321;
    const SoloInputs in = s.inputs(b);
    EXPECT_EQ(in.ghost_lap, 4321u);
    EXPECT_EQ(in.ghost_start, &s.snapshots[0]);
}

} // namespace

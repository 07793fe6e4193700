#pragma once

// A free-run demonstration of a race's own session entries whose first control stream carries a
// recorder state: car 0's record and the two lap-clock marks. Header only: it compiles with the
// test's own include paths.

#include "game/race/flow/demo_run.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/recording.h"
#include "game/race/world/race_world.h"
#include "game/sim/snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kelv::test {

// `car` is stored as car 0's recorded moment; the marks are the state's bytes 2 and 3.
inline sim::ai::DemoRun resumed_free_run(const RaceWorld& world, const sim::Record& car, std::uint32_t laps,
                                         std::uint8_t first_mark, std::uint8_t second_mark) {
    std::vector<std::uint8_t> state(replay::kRecorderState, 0);
    state[2] = first_mark;
    state[3] = second_mark;
    sim::store_car_record(car, std::span(state).subspan(84, sim::kSnapshotSize));
    race::RecordingSetup recording;
    recording.kind = "RaceFreeRun";
    recording.laps = laps;
    replay::Demonstration d =
        race::make_recording(recording, world.session_entries, std::vector<replay::PadRecord>(30));
    EXPECT_FALSE(d.recorders.empty());
    if (!d.recorders.empty()) d.recorders.front().recorder_state = state;
    return sim::ai::DemoRun::from_demonstration("resumed", d, 60);
}

} // namespace kelv::test

// Race playback: when changes are applied, how extra steps are handed out, seeking, and
// recorded races that end with the recording's hash after their file's round trip: four
// cars under scripted pads and changes, and a free run whose late ghost asks for extra steps.

#include "engine/third_game_exact/race_playback.h"

#include "engine/third_game_exact/race_changes.h"
#include "engine/third_game_exact/race_hash.h"
#include "engine/third_game_exact/race_start.h"
#include "tests/support/exact_grid.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/phase_road_car.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
using torv::sim::Program;

// The fields left alone keep their defaults, so two frames built from the same number compare
// equal as whole frames.
ThirdPadFrame steer(int s) {
    ThirdPadFrame f;
    f.steer_kind = 2;
    f.steer = static_cast<std::int16_t>(s);
    return f;
}

// Car i's pad in frame k steers 100 * k + i + 1, so a steer value alone names its frame and car:
// 702 is frame 7, car 1. That holds for up to 100 cars.
RaceRecord record_of(int cars, std::uint32_t frames) {
    RaceRecord r;
    r.entries.resize(static_cast<std::size_t>(cars));
    for (std::uint32_t k = 0; k < frames; ++k) {
        std::vector<ThirdPadFrame> f;
        for (int i = 0; i < cars; ++i) f.push_back(steer(static_cast<int>(100 * k) + i + 1));
        r.add_frame(f);
    }
    return r;
}

// The fixture is a member, so it outlives each race that a test body builds from its setup.
struct PlaybackTest : ::testing::Test {
    kelv::test::MinimalRace fixture;
    ExactRace race(int cars) { return ExactRace(fixture.setup(cars, Conductor::single_player)); }
};

TEST_F(PlaybackTest, ChangesApplyBeforeTheStepOfTheirFrame) {
    RaceRecord rec = record_of(2, 10);
    // A change reads frame, kind, car, then three values. Kind 6 puts its first value in
    // start.count and kind 8 puts its value's bits in flow_gate_level; 0x3F000000 is 0.5 as a
    // float.
    rec.changes = {{0, 6, 0, 5, 0, 0}, {7, 8, 0, 0x3F000000u, 0, 0}};
    ExactRace r = race(2);
    RacePlayback play(&rec);
    // The test never steps the race itself, so what shows in it after this call was put there by
    // next.
    play.next(r);
    EXPECT_EQ(r.start.count, 5) << "frame 0's change before the first step";
    // With the call above, these six hand out frames 0 to 6, and the gate level must stay clear of
    // frame 7's value throughout.
    for (int k = 1; k < 7; ++k) {
        play.next(r);
        EXPECT_NE(r.flow_gate_level.bits, 0x3F000000u) << k;
    }
    const auto frames = play.next(r);
    EXPECT_EQ(r.flow_gate_level.bits, 0x3F000000u) << "frame 7's change before the eighth";
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], steer(702));
    // The counter names the frame that comes next: eight have been handed out, 0 to 7.
    EXPECT_EQ(play.frame, 8u);
}

TEST_F(PlaybackTest, ExtraStepsAreHandedOutInOrderWithinTheirFrame) {
    RaceRecord rec = record_of(3, 5);
    // Each entry is a frame number and one pad per car. Frame 3 has two entries, to check their
    // order; frame 4 has one entry longer than the span offered below and one shorter.
    rec.extra_steps = {{1, {steer(11)}}, {3, {steer(31)}}, {3, {steer(32)}},
                       {4, std::vector<ThirdPadFrame>(8, steer(48))}, {4, {steer(42), steer(43)}}};
    ExactRace r = race(3);
    RacePlayback play(&rec);
    for (int k = 0; k < 4; ++k) play.next(r); // frame 1's extra step goes stale unasked
    ASSERT_TRUE(r.extra_step_hook);
    std::vector<ThirdPadFrame> span(1);
    // The hook is called by hand here, in the place of a race flow that wants another step inside
    // frame 3.
    r.extra_step_hook(span);
    EXPECT_EQ(span[0], steer(31));
    r.extra_step_hook(span);
    EXPECT_EQ(span[0], steer(32));
    // No recorded pad steers -1, so an untouched span can be told from one that was filled again.
    span[0] = steer(-1);
    r.extra_step_hook(span);
    EXPECT_EQ(span[0], steer(-1)) << "a third call leaves the span alone";

    play.next(r);
    std::vector<ThirdPadFrame> four(4, steer(-2));
    r.extra_step_hook(four);
    // Eight pads were recorded but the span has room for four, so copying stops at the span's end.
    EXPECT_EQ(four, std::vector<ThirdPadFrame>(4, steer(48)));
    four.assign(4, steer(-2));
    r.extra_step_hook(four);
    // Only two pads were recorded this time: the first two places are filled and the rest keep the
    // caller's -2.
    EXPECT_EQ(four, (std::vector<ThirdPadFrame>{steer(42), steer(43), steer(-2), steer(-2)}));
}

TEST_F(PlaybackTest, SeekSkipsWhatCameBefore) {
    RaceRecord rec = record_of(2, 20);
    // One change and one extra step lie before the target frame 10, one of each lies on it, and a
    // last change lies after it.
    rec.changes = {{5, 6, 0, 77, 0, 0}, {10, 8, 0, 0x40000000u, 0, 0}, {12, 6, 0, 3, 0, 0}};
    rec.extra_steps = {{9, {steer(9)}}, {10, {steer(10)}}};
    ExactRace r = race(2);
    // Taken before playback, so that neither frame 5's 77 nor frame 12's 3 can slip in unseen.
    const int count = r.start.count;
    RacePlayback play(&rec);
    play.seek(10);
    // Both indices stop at the first entry that is not before frame 10, so entries on the target
    // frame are still to come.
    EXPECT_EQ(play.next_change, 1u);
    EXPECT_EQ(play.next_extra, 1u);
    const auto frames = play.next(r);
    EXPECT_EQ(r.flow_gate_level.bits, 0x40000000u);
    EXPECT_EQ(r.start.count, count) << "the change at frame 5 is not applied again";
    // 100 * 10 + 0 + 1: the pads come from the target frame as well.
    EXPECT_EQ(frames[0], steer(1001));
    EXPECT_EQ(frames[1], steer(1002));
    std::vector<ThirdPadFrame> one(1);
    r.extra_step_hook(one);
    // Frame 9's extra step was passed over by the seek; otherwise it would be served first here.
    EXPECT_EQ(one[0], steer(10));
}

TEST_F(PlaybackTest, CarsWithoutAListPlayEmptyFramesAndTheEndStops) {
    // The record lists pads for one car and the race has three. The result is sized by the race,
    // and cars beyond the record get empty frames.
    RaceRecord rec = record_of(1, 2);
    ExactRace r = race(3);
    {
        RacePlayback play(&rec);
        const auto frames = play.next(r);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0], steer(1));
        EXPECT_TRUE(frames[1].empty());
        EXPECT_TRUE(frames[2].empty());
        // The call to next above used up frame 0, so this step plays frame 1 and the following one
        // finds the record at its end without advancing the counter.
        EXPECT_TRUE(play.step(r));
        EXPECT_FALSE(play.step(r)) << "two frames recorded";
        EXPECT_EQ(play.frame, 2u);
        EXPECT_TRUE(play.next(r)[0].empty()) << "next goes on past the end with empty frames";
        ASSERT_TRUE(r.extra_step_hook);
    }
    // The race outlives the playback here, so a hook left behind would go on serving a playback
    // that no longer exists.
    EXPECT_FALSE(r.extra_step_hook) << "the playback takes its hook with it";
    // Without a record, step refuses at once, while next still returns one frame per car and
    // leaves the counter at 0.
    RacePlayback none;
    EXPECT_FALSE(none.step(r));
    EXPECT_EQ(none.next(r).size(), 3u);
    EXPECT_EQ(none.frame, 0u);
}

// The round trip: four driving cars on the lap strip.
using kelv::test::grid_car;

// Four cars in two columns, numbered from the front.
struct GridPlacer : kelv::test::GridPlacer {
    // The grid comes from a static function because the base is initialised first, before a member
    // of this type could be used.
    explicit GridPlacer(Program release) : kelv::test::GridPlacer(cars(release)) {}
    static std::vector<Car> cars(Program release) {
        std::vector<Car> grid;
        for (int i = 0; i < 4; ++i) {
            // Car 0 is placed with 1.5 and 30, car 3 with 8.4 and 12; a larger second number is
            // further forward.
            grid.push_back(grid_car(release, 1.5f + 2.3f * static_cast<float>(i), 30.0f - 6.0f * static_cast<float>(i)));
            grid.back().index = static_cast<std::uint8_t>(i);
        }
        return grid;
    }
};

class PlaybackRoundTrip : public ::testing::TestWithParam<int> {};

// Records a race while it runs, sends the record through its file form, and replays it in a fresh
// race. Equal hashes at the end mean that the file carried what was needed to repeat the run.
TEST_P(PlaybackRoundTrip, AReplayedFileEndsWithTheRecordingsHash) {
    const auto release = static_cast<Program>(GetParam());
    const int hz = kelv::test::grid_steps(release);
    ProgramData program = kelv::test::drive_program(release, hz);
    // Sixteen entries four bytes apart get 0, 1, 2 in turn. The recording and its replays use this
    // same program, so the poke must come before the first race is made.
    for (std::uint32_t k = 0; k < 16; ++k) program.poke(ProgramData::Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k % 3));
    const torv::data::CarDatabase database;
    const RaceConfig config{};
    const auto course = RaceCourse::load(kelv::test::lap_strip_course_file(8), program);
    // The setup keeps the addresses of program, database and config, so these locals must outlive
    // the races made from it.
    RaceSetup s;
    s.program = &program;
    s.database = &database;
    s.course = course;
    s.config = &config;
    s.mode = Conductor::single_player;
    for (std::uint32_t i = 0; i < 4; ++i) {
        StartEntry e;
        e.grid_slot = i;
        s.entries.push_back(e);
    }

    // The placer lives only until the race has been constructed. Recording and replay both go
    // through this function and so begin from the same grid.
    const auto make = [release](const RaceSetup& setup) {
        GridPlacer placer(release);
        return std::make_unique<ExactRace>(setup);
    };
    const int steps = 22 * hz;
    std::vector<int> laps_at_start(4);
    std::vector<float> start_along(4);
    const auto recording = make(s);
    ExactRace& r = *recording;
    // The record is taken from the setup before the first step; the setup for the replay is later
    // rebuilt from it.
    RaceRecord rec = RaceRecord::of(s, "four cars");
    // Extra steps asked for inside r.step go into the record as they happen, with the pads they
    // were given.
    r.extra_step_hook = [&rec](std::span<ThirdPadFrame> frames) { rec.add_nested(frames); };
    for (std::size_t i = 0; i < 4; ++i) {
        laps_at_start[i] = r.cars[i].laps;
        // Cars advance towards negative y, so the sign is turned to make distance grow as they
        // drive.
        start_along[i] = -to_host(r.cars[i].pos.y);
    }
    std::vector<ThirdPadFrame> pads(4);
    int go = -1, finish = -1;
    for (int k = 0; k < steps; ++k) {
        // Each change is both recorded and applied, and this happens before the step of its frame.
        // Playback keeps the same order, without which the two races would drift apart.
        const auto change = [&](RaceChange c) {
            rec.add_change(c);
            apply_change(r, c);
        };
        if (k == 0) {
            change({0, 7, 0, 1, 0, 0}); // a standing start
            change({0, 5, 0, 0, 0, 0}); // the countdown
        }
        // Kind 1 sets a car's pedal style. Making this change well into the race tests one that
        // playback must hold back until its frame comes.
        if (k == 8 * hz) change({0, 1, 2, 1, 0, 0});
        for (std::size_t i = 0; i < 4; ++i) {
            ThirdPadFrame& p = pads[i];
            p.present = 0x07;
            p.steer_kind = 2;
            // Steering swaps sides every hz steps, 20 then -20, so the pads vary over time.
            p.steer = static_cast<std::int16_t>(k % (2 * hz) < hz ? 20 : -20);
            // The cars get 1500, 1650, 1800 and 1950, so no two pad lists are alike and a mix-up
            // between cars has something to show.
            p.cross = static_cast<std::uint16_t>(1500 + 150 * static_cast<int>(i));
            p.square = 0;
            p.shift = 0;
        }
        // The frame is added before the step, so an extra step asked for during that step is
        // recorded after the frame it belongs to.
        rec.add_frame(pads);
        r.step(pads);
        // Keeps the first step with an event of kind 4; -1 means none has been seen yet.
        for (const RaceEvent& e : r.events)
            if (e.kind == 4 && go < 0) go = k;
        if (r.cars[3].finished != 0 && finish < 0) finish = k;
    }
    // After the finish the end of the race drives the cars; before the go they stand.
    ASSERT_GE(go, 0);

    rec.hash = race_hash(r);
    // These checks make sure that the cars really raced. Two races that stood still could match
    // without proving anything.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(r.cars[i].laps, laps_at_start[i]) << "car " << i << " counted a lap";
        EXPECT_GT(-to_host(r.cars[i].pos.y) - start_along[i], 150.0f) << "car " << i << " drove";
    }
    EXPECT_GT(to_host(r.cars[0].f3e4), 0.0f);
    EXPECT_EQ(rec.frames, static_cast<std::uint32_t>(steps));

    const std::vector<std::uint8_t> file = rec.serialize();
    const RaceRecord back = RaceRecord::parse(file);
    // Writing the parsed record again must give the same bytes, so parsing kept everything that
    // the file holds.
    EXPECT_EQ(back.serialize(), file);
    EXPECT_EQ(back.changes, rec.changes);

    // The program, database and course are handed in again; the rest of the setup comes from the
    // record. The playback is declared after the race, so it is destroyed first and can still
    // clear its hook there.
    const auto play_back = [&](const RaceRecord& record) {
        const auto replay = make(record.setup(program, database, course));
        RacePlayback play(&record);
        while (play.step(*replay)) {
        }
        EXPECT_EQ(play.frame, record.frames);
        return race_hash(*replay);
    };
    EXPECT_EQ(play_back(back), rec.hash);
    // One pad frame of one car changed: the replay no longer matches.
    RaceRecord other = back;
    // Pads are indexed by car, then frame. The frame lies 3 * hz steps after the go, when car 3 is
    // driving, so its cross value dropping from 1950 to 0 for a single step has an effect.
    other.pads[3][static_cast<std::size_t>(go + 3 * hz)].cross = 0;
    EXPECT_NE(play_back(other), rec.hash);
}

// The test casts each number to a Program, so the recording and its replays run once for each.
INSTANTIATE_TEST_SUITE_P(Releases, PlaybackRoundTrip, ::testing::Values(0, 6));

// A free run with a ghost that restarts late at every lap start: the flow asks for extra
// steps, which the recording keeps and the playback serves.
class PlaybackFreeRun : public ::testing::TestWithParam<int> {};

TEST_P(PlaybackFreeRun, AGhostsExtraStepsReplay) {
    const auto release = static_cast<Program>(GetParam());
    const int hz = kelv::test::grid_steps(release);
    ProgramData program = kelv::test::drive_program(release, hz);
    for (std::uint32_t k = 0; k < 16; ++k) program.poke(ProgramData::Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k % 3));
    const torv::data::CarDatabase database;
    const RaceConfig config{};
    const auto course = RaceCourse::load(kelv::test::lap_strip_course_file(8), program);
    RaceSetup s;
    s.program = &program;
    s.database = &database;
    s.course = course;
    s.config = &config;
    s.mode = Conductor::free_run;
    for (std::uint32_t i = 0; i < 2; ++i) {
        StartEntry e;
        e.grid_slot = i;
        s.entries.push_back(e);
    }
    auto solo = std::make_shared<SoloRecorders>(true, later_store(program.behaviour));
    solo->ghost_empty = 0;
    // Every snapshot gets the same car, whose index 1 matches ghost_car below. The fraction is 1 -
    // 1/4096, just short of a whole, which is what makes the ghost late.
    for (Snapshot& snap : solo->snapshots) {
        snap.car = grid_car(release, 6.0f, 20.0f);
        snap.car.index = 1;
        snap.fraction = F{0x3F7FF000u};
        snap.time = 80000;
    }
    s.recorders = solo;
    s.ghost_car = 1;
    s.ghost_hold = 1;
    const auto make = [release](const RaceSetup& setup) {
        GridPlacer placer(release);
        return std::make_unique<ExactRace>(setup);
    };
    const auto r = make(s);
    RaceRecord rec = RaceRecord::of(s, "free run");
    r->extra_step_hook = [&rec](std::span<ThirdPadFrame> frames) {
        // The pad is changed before it is stored, so the step and the record see the same 900. In
        // the other order the record would keep a pad that the race never used. Index 1 needs a
        // span of at least two cars.
        frames[1].cross = 900; // what the ghost was given then
        rec.add_nested(frames);
    };
    const float along0 = -to_host(r->cars[0].pos.y);
    const int laps0 = r->cars[0].laps;
    std::vector<ThirdPadFrame> pads(2);
    for (int k = 0; k < 30 * hz; ++k) {
        if (k == 0)
            for (const RaceChange c : {RaceChange{0, 7, 0, 1, 0, 0}, RaceChange{0, 5, 0, 0, 0, 0}}) {
                rec.add_change(c);
                apply_change(*r, c);
            }
        for (std::size_t i = 0; i < 2; ++i) {
            pads[i].present = 0x07;
            pads[i].steer_kind = 2;
            // 1800 for the player and 1600 for the ghost. The extra steps use 900 instead, so a
            // replay that merely repeated the frame's pads would feed the ghost something else.
            pads[i].cross = static_cast<std::uint16_t>(1800 - 200 * static_cast<int>(i));
        }
        rec.add_frame(pads);
        r->step(pads);
    }
    rec.hash = race_hash(*r);
    EXPECT_GT(r->cars[0].laps, laps0);
    EXPECT_GT(-to_host(r->cars[0].pos.y) - along0, 150.0f);
    // If no extra step had been asked for, the rest would pass without testing what this run is
    // for.
    ASSERT_FALSE(rec.extra_steps.empty()) << "the late ghost asked for an extra step";

    const auto file = rec.serialize();
    const RaceRecord back = RaceRecord::parse(file);
    EXPECT_EQ(back.serialize(), file);
    ASSERT_EQ(back.extra_steps.size(), rec.extra_steps.size());
    // The replay's setup comes from the parsed record alone, so the ghost's snapshots must have
    // travelled through the file.
    const auto replay = make(back.setup(program, database, course));
    RacePlayback play(&back);
    while (play.step(*replay)) {
    }
    EXPECT_EQ(race_hash(*replay), rec.hash);
    // The index has reached the end of the list, so no recorded extra step is still waiting.
    EXPECT_EQ(play.next_extra, rec.extra_steps.size());
}

INSTANTIATE_TEST_SUITE_P(Releases, PlaybackFreeRun, ::testing::Values(0, 6));

} // namespace

// The access functions over an exact field made directly and over a field that is not exact:
// neutral answers, the dashboard figures, the recording and its closing, course-out hits,
// shadow races of remote cars, the ghost, the logger jump and the solo recorders.

#include "engine/third_game_race/exact_access.h"

#include "engine/net/exact_entry.h"
#include "engine/third_game_exact/race_hash.h"
#include "engine/third_game_physics/hybrid_store.h"
#include "engine/third_game_race/exact_field.h"
#include "engine/third_game_race/state_blend.h"

#include "tests/support/exact_step_field.h"
#include "tests/support/hybrid_cars.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_field_double.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace {

using kelv::test::FieldOverRace;
using torv::ee::from_host;
using torv::ee::to_host;
using torv::race::CarDisplay;
using torv::sim::Program;
using torv::sim::exact::Conductor;
using torv::sim::exact::RaceRecord;
using torv::sim::exact::SoloRecorders;

// The returned pointer and the field share one record. A test can therefore change the frame
// count, or read the changes added later, through the pointer it holds.
std::shared_ptr<RaceRecord> new_record(FieldOverRace& f) {
    auto record = std::make_shared<RaceRecord>(RaceRecord::of(f.field->setup, "test"));
    f.field->record = record;
    return record;
}

// Passed as the setup hook of FieldOverRace by tests that need race->solo to have a value. Without
// such a hook the race has no solo recorders, and exact_solo_recorders gives null.
void solo_recorders(torv::sim::exact::RaceSetup& setup, bool free_run) {
    setup.recorders = std::make_shared<SoloRecorders>(free_run, false);
}

// The odd start values 1234 and 99 show that a refused call leaves its output arguments as they
// were, so callers may keep what they had. exact_logger_record returns nothing, so here it only
// has to get through the call.
TEST(ExactAccess, AFieldThatIsNotExactGetsTheNeutralAnswers) {
    kelv::test::RaceFieldDouble other;
    torv::sim::VehicleState state;
    state.rpm = 1234;
    CarDisplay display;
    display.rpm = 99;
    const torv::sim::VehicleSetup* setup = nullptr;
    EXPECT_EQ(torv::race::exact_race_of(other), nullptr);
    EXPECT_TRUE(torv::race::exact_best_laps(other).first.empty());
    EXPECT_TRUE(torv::race::exact_best_laps(other).second.empty());
    EXPECT_EQ(torv::race::exact_frames_of(other), nullptr);
    EXPECT_EQ(torv::race::exact_lap_source(other), nullptr);
    EXPECT_EQ(torv::race::exact_shadow(other, 0, {}), nullptr);
    EXPECT_FALSE(torv::race::exact_player_entry(other).has_value());
    EXPECT_EQ(torv::race::exact_recording(other), nullptr);
    EXPECT_FALSE(torv::race::exact_close_recording(other));
    EXPECT_FALSE(torv::race::exact_exit_finish(other, true));
    EXPECT_FALSE(torv::race::exact_ghost(other, 0.5f, state, &setup));
    EXPECT_EQ(state.rpm, 1234);
    EXPECT_EQ(setup, nullptr);
    EXPECT_FALSE(torv::race::exact_car_display(other, 0, 0.5f, display));
    EXPECT_EQ(display.rpm, 99);
    EXPECT_FALSE(torv::race::exact_playback_matches(other).has_value());
    EXPECT_FALSE(torv::race::exact_report_hit(other, 0, 1));
    EXPECT_EQ(torv::race::exact_logger_tables(other), nullptr);
    EXPECT_EQ(torv::race::exact_solo_recorders(other), nullptr);
    EXPECT_FALSE(torv::race::exact_logger_jump(other, 0, 0));
    EXPECT_FALSE(torv::race::exact_analysis_field(other));
    EXPECT_EQ(torv::race::exact_device_frame(other, 0), 0u);
    torv::race::exact_logger_record(other, true);
    EXPECT_FALSE(torv::race::exact_best_lap_to_ghost(other));
    EXPECT_FALSE(torv::race::exact_ghost_from_best(other, SoloRecorders(true, false)));
}

TEST(ExactAccess, TheExactFieldHandsOutItsOwnParts) {
    FieldOverRace f(2);
    f.field->analysis = true;
    const torv::race::RaceField& field = *f.field;
    // The checks compare addresses, not contents: the access functions must hand out the field's
    // live objects, so that a later change in the race is seen through a pointer taken earlier.
    EXPECT_EQ(torv::race::exact_race_of(field), f.field->race.get());
    EXPECT_EQ(torv::race::exact_frames_of(field), &f.field->frames);
    EXPECT_EQ(torv::race::exact_lap_source(field), &f.field->laps);
    EXPECT_EQ(torv::race::exact_logger_tables(field), &f.field->race->flow.logger);
    EXPECT_EQ(torv::race::exact_solo_recorders(field), nullptr);
    EXPECT_TRUE(torv::race::exact_analysis_field(field));
    EXPECT_FALSE(torv::race::exact_playback_matches(field).has_value());
    // An empty optional means there is no verdict and false means a mismatch. Comparing with an
    // optional holding false keeps the two apart, which a plain truth test of the result would
    // not.
    f.field->replay_matches = false;
    EXPECT_EQ(torv::race::exact_playback_matches(field), std::optional<bool>(false));
    f.car(0).best_lap = 61000;
    EXPECT_EQ(torv::race::exact_best_laps(field).first.front(), 61000u);

    torv::race::exact_logger_record(*f.field, true);
    EXPECT_TRUE(f.field->race->flow_inputs.logger_snapshots);
    torv::race::exact_logger_record(*f.field, false);
    EXPECT_FALSE(f.field->race->flow_inputs.logger_snapshots);
}

TEST(ExactAccess, SoloKindsAreTheFiveSoloConductors) {
    // The loop tries each value a byte can hold, so 4 and 5, which lie between the solo values,
    // must answer false, and so must values beyond them.
    for (int c = 0; c < 256; ++c) {
        const bool solo = c == 1 || c == 2 || c == 3 || c == 6 || c == 7;
        EXPECT_EQ(torv::race::exact_solo_kind(static_cast<Conductor>(c)), solo) << c;
    }
}

TEST(ExactAccess, CarDisplayFigures) {
    FieldOverRace f(2);
    torv::race::CarSlot& slot = f.field->cars[1];
    // Previous and current state differ so that the blend shows: at 0.5, speeds 100 and 200 give
    // 150 and engine speeds 3000 and 5000 give 4000. The gear is a whole number and is expected as
    // the current state has it.
    slot.prev_state.speed_kmh = 100;
    slot.state.speed_kmh = 200;
    slot.prev_state.rpm = 3000;
    slot.state.rpm = 5000;
    slot.state.gear = 3;
    slot.setup.rev_limit = 8000;
    // A shift_rpm of 0 means the setup has none, and the figure is then derived from the rev
    // limit: 8000 gives 7500 below. A value that is not 0 is used as it stands, as 6800 shows
    // further on.
    slot.setup.shift_rpm = 0;
    auto& car = f.car(1);
    // Steering is a percentage in the car and a fraction of opposite sign in the display, so 50
    // becomes -0.5 and -100 becomes 1.0. The pedal values 0.75 and 0.125 are exact in binary,
    // which lets the test compare them without a tolerance.
    car.steer_pct = 50;
    car.throttle_pedal = from_host(0.75f);
    car.brake_pedal = from_host(0.125f);

    CarDisplay d;
    d.hybrid = true; // the defaults are put back first
    d.hybrid_flow = false;
    ASSERT_TRUE(torv::race::exact_car_display(*f.field, 1, 0.5f, d));
    EXPECT_EQ(d.speed_kmh, 150.0f);
    EXPECT_EQ(d.rpm, 4000.0f);
    EXPECT_EQ(d.gear, 3);
    EXPECT_EQ(d.rev_limit, 8000.0f);
    EXPECT_EQ(d.shift_rpm, 7500.0f);
    EXPECT_EQ(d.steer, -0.5f);
    EXPECT_EQ(d.throttle_pedal, 0.75f);
    EXPECT_EQ(d.brake_pedal, 0.125f);
    EXPECT_FALSE(d.hybrid);
    EXPECT_EQ(d.hybrid_charge, 0.0f);
    EXPECT_TRUE(d.hybrid_flow);

    slot.setup.shift_rpm = 6800;
    car.steer_pct = -100;
    // A blend of 1.0 must give exactly the current state, so the speed is 200 with nothing left of
    // the previous 100.
    ASSERT_TRUE(torv::race::exact_car_display(*f.field, 1, 1.0f, d));
    EXPECT_EQ(d.shift_rpm, 6800.0f);
    EXPECT_EQ(d.steer, 1.0f);
    EXPECT_EQ(d.speed_kmh, 200.0f);

    // Cars that are not in both the slots and the race: false, the figures untouched.
    f.field->cars.resize(3);
    // The slots now number three while the race still has two cars. Index 2 therefore passes a
    // check against the slots alone and must be stopped by the race; 3 is outside both, and the
    // extreme values guard the index arithmetic and the sign check.
    for (int n : {-1, 2, 3, INT_MAX, INT_MIN}) {
        CarDisplay untouched;
        untouched.rpm = 42;
        EXPECT_FALSE(torv::race::exact_car_display(*f.field, n, 0.5f, untouched)) << n;
        EXPECT_EQ(untouched.rpm, 42.0f) << n;
    }
}

// A car counts as hybrid only if its layout is 7, its own release allows it and the program's
// table gives a capacity. Each case after the first changes one of these three, so a failure
// points to the condition that broke.
TEST(ExactAccess, CarDisplayHybridFigures) {
    struct Case {
        std::uint8_t layout;
        Program car_release;
        bool table;
        bool hybrid;
    };
    const Case cases[] = {
        {7, Program::ombrel_first, true, true},
        {6, Program::ombrel_first, true, false},
        {7, Program::ntsc_j, true, false},       // rule 56 follows a release below 3
        {7, Program::ombrel_first, false, false}, // no hybrid table: no capacity
    };
    for (const Case& c : cases) {
        FieldOverRace f(1);
        // The program is of the same release in all cases; only the car's own release varies. The
        // third case thus shows that the car's release decides, not that of the program whose
        // tables are read.
        auto program = torv::sim::exact::ProgramData::synthetic(Program::ombrel_first);
        if (c.table) {
            const auto table = kelv::test::hybrid_table();
            program.tables[static_cast<std::size_t>(torv::sim::exact::ProgramData::Table::layout7_settings)].bytes.assign(
                table.begin(), table.end());
        }
        // The program is replaced in the field after the race has been built. The first and last
        // cases differ only in this table, so the display has to look the capacity up through the
        // field at the time of the call.
        f.field->program = std::make_shared<const torv::sim::exact::ProgramData>(program);
        auto& car = f.car(0);
        car.p.d.layout = c.layout;
        car.emulation = torv::sim::own_behaviour(c.car_release);
        const float capacity = to_host(kelv::test::hybrid_settings_of(Program::ombrel_first).power);
        // The charge is a share of the capacity, so a capacity of zero would make the quarter
        // stored below meaningless.
        ASSERT_GT(capacity, 0.0f);
        torv::sim::exact::set_hybrid_store(car, from_host(capacity / 4));
        // A negative flow must show as false. The default is true, so a hybrid car gives false
        // here and a car that is not hybrid keeps the default, which is why the expected value is
        // the opposite of c.hybrid.
        torv::sim::exact::set_hybrid_flow(car, -5);
        CarDisplay d;
        ASSERT_TRUE(torv::race::exact_car_display(*f.field, 0, 0.0f, d));
        EXPECT_EQ(d.hybrid, c.hybrid) << int(c.layout) << " " << int(c.car_release);
        EXPECT_EQ(d.hybrid_charge, c.hybrid ? 0.25f : 0.0f);
        EXPECT_EQ(d.hybrid_flow, !c.hybrid);
    }
}

TEST(ExactAccess, ClosingTheRecordingKeepsTheFirstMomentsRecordAndHash) {
    FieldOverRace f(2);
    auto record = new_record(f);
    // The clock is part of what the race hash covers. Setting it here and moving it later gives
    // two moments with different hashes.
    f.field->race->flow.clock = 3000;
    const std::uint64_t first_hash = torv::sim::exact::race_hash(*f.field->race);

    // Open: a fresh copy each time, with the race's hash of the moment.
    const auto a = f.field->recording();
    const auto b = f.field->recording();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), record.get());
    EXPECT_EQ(a->hash, first_hash);

    // From here on the field answers with one kept copy. While the recording was open, two calls
    // gave two objects; after closing, the pointers must be equal.
    EXPECT_TRUE(torv::race::exact_close_recording(*f.field));
    const auto closed = f.field->recording();
    EXPECT_EQ(closed->hash, first_hash);

    // Both the race and the live record move on after the closing. The check on the hash proves
    // that a recording made now would differ, so the comparisons below cannot pass by chance.
    f.field->race->flow.clock = 6000;
    record->frames = 77;
    ASSERT_NE(torv::sim::exact::race_hash(*f.field->race), first_hash);
    // Closing again still answers true but must not replace the kept copy: the hash stays that of
    // clock 3000, and the frame count stays 0 although the live record says 77.
    EXPECT_TRUE(f.field->close_recording());
    EXPECT_EQ(f.field->recording().get(), closed.get());
    EXPECT_EQ(torv::race::exact_recording(*f.field).get(), closed.get());
    EXPECT_EQ(f.field->recording()->hash, first_hash);
    EXPECT_EQ(f.field->recording()->frames, 0u);
}

TEST(ExactAccess, ARecordingIsNotClosedWhileAReplayIsHeldOrWithoutOne) {
    FieldOverRace f(1);
    EXPECT_EQ(f.field->recording(), nullptr);
    EXPECT_FALSE(f.field->close_recording());
    EXPECT_FALSE(torv::race::exact_exit_finish(*f.field, false));

    auto replay = std::make_shared<const RaceRecord>(RaceRecord::of(f.field->setup, "replay"));
    // A live record is present as well, so the refusals below come from the replay alone. The
    // replay also takes precedence in recording(), which hands out that very object and not a
    // copy.
    new_record(f);
    f.field->replay = replay;
    EXPECT_FALSE(f.field->close_recording());
    EXPECT_FALSE(torv::race::exact_exit_finish(*f.field, true));
    EXPECT_EQ(f.field->closed_recording, nullptr);
    EXPECT_EQ(f.field->recording().get(), replay.get());
}

TEST(ExactAccess, TheRecordingCarriesAnEndedCopyOfTheSoloRecordersRun) {
    FieldOverRace f(1, 1, Conductor::time_trial, {}, 60, [](auto& s) { solo_recorders(s, false); });
    new_record(f);
    ASSERT_TRUE(f.field->race->solo.has_value());
    const torv::sim::exact::ThirdPadFrame frame{};
    // The run needs some recorded frames, so that ending it has something to write out and a
    // wrongly ended live recorder would show in its frame count or position.
    for (int k = 0; k < 30; ++k) (void)f.field->race->solo->player_frame(frame);
    const auto before = f.field->race->solo->player.recorder;

    // The expected bytes come from a separate copy that is ended by hand. Ending the live
    // recorders here would spoil the comparison with the state saved in before.
    SoloRecorders ended = *f.field->race->solo;
    ended.end();
    const auto copy = f.field->recording();
    EXPECT_EQ(copy->run_recording, ended.run_recording());
    // Asking for the recording in mid-run must leave the live recorder open and at the same
    // position, or the frames that follow would be lost to the run.
    const auto after = f.field->race->solo->player.recorder;
    EXPECT_EQ(after.closed, before.closed);
    EXPECT_EQ(after.frames, before.frames);
    EXPECT_EQ(after.pos, before.pos);
}

TEST(ExactAccess, ExitFinishClosesTheRecordingsAndEndsThePlayersRun) {
    // On the pit lane (x535 bit 4) a finish ends the run in the pits (driver kind 7); quitting
    // slows the car down instead. Only a finished free run closes the lap recording too.
    for (bool quit : {true, false}) {
        // Each pass needs a new field, because the call closes the recording and marks the car as
        // finished, and neither is undone.
        FieldOverRace f(1, 1, Conductor::free_run, {}, 60, [](auto& s) { solo_recorders(s, true); });
        new_record(f);
        f.car(0).x535 = 16;
        auto& solo = *f.field->race->solo;
        ASSERT_FALSE(solo.player.recorder.closed);
        ASSERT_FALSE(solo.lap.recorder.closed);
        EXPECT_TRUE(torv::race::exact_exit_finish(*f.field, quit));
        EXPECT_NE(f.field->closed_recording, nullptr);
        EXPECT_TRUE(solo.player.recorder.closed) << quit;
        EXPECT_EQ(solo.lap.recorder.closed, !quit);
        // The car is marked as finished in both cases; only the driver kind and the lap recording
        // tell a finish from quitting.
        EXPECT_EQ(f.car(0).finished, 1);
        EXPECT_EQ(f.car(0).driver_kind == 7, !quit);
    }
}

TEST(ExactAccess, ReportedHitsAreAppliedAndRecordedUnlessAReplayPlays) {
    FieldOverRace f(2);
    auto record = new_record(f);
    // The change must carry the frame count of the record at the time of the hit, so 12 is
    // expected in change.frame.
    record->frames = 12;
    EXPECT_TRUE(torv::race::exact_report_hit(*f.field, 1, 0x12345));
    ASSERT_EQ(record->changes.size(), 1u);
    const auto& change = record->changes[0];
    EXPECT_EQ(change.kind, 11);
    EXPECT_EQ(change.car, 1);
    EXPECT_EQ(change.frame, 12u);
    EXPECT_EQ(change.value1, 0x12345u);
    EXPECT_EQ(change.value2, 0u);
    EXPECT_EQ(change.value3, 0u);

    // Cars outside the race: true, nothing recorded.
    for (int car : {-1, 2, 255, INT_MAX}) EXPECT_TRUE(torv::race::exact_report_hit(*f.field, car, 1)) << car;
    EXPECT_EQ(record->changes.size(), 1u);

    // During a replay: true, and neither the race nor the recording changes.
    f.field->replay = std::make_shared<const RaceRecord>(RaceRecord::of(f.field->setup, "replay"));
    // The hash is taken after the replay is set and just before the hit, so the comparison covers
    // the hit alone.
    const std::uint64_t hash = torv::sim::exact::race_hash(*f.field->race);
    EXPECT_TRUE(torv::race::exact_report_hit(*f.field, 1, 7));
    EXPECT_EQ(record->changes.size(), 1u);
    EXPECT_EQ(torv::sim::exact::race_hash(*f.field->race), hash);
}

TEST(ExactAccess, ShadowRacesOfRemoteCars) {
    // Cars 0 player, 1 local opponent, 2 remote (opponent 1).
    FieldOverRace f(3);
    f.remote_cars(1);
    f.field->cars[2].label = "car_r";
    torv::net::CarEntry entry;
    entry.pedal_style = 1;
    entry.steer_mode = 2;
    entry.control = 1;

    // The second argument counts opponents, not cars: opponent n is car n + 1, as car 0 is the
    // player. Opponent 2 would be car 3, past the end, and -2 would be car -1.
    EXPECT_EQ(torv::race::exact_shadow(*f.field, 0, entry), nullptr); // a local opponent
    EXPECT_EQ(torv::race::exact_shadow(*f.field, 2, entry), nullptr);
    EXPECT_EQ(torv::race::exact_shadow(*f.field, -2, entry), nullptr);

    auto shadow = torv::race::exact_shadow(*f.field, 1, entry);
    ASSERT_NE(shadow, nullptr);
    // The shadow holds the remote car alone, with effects off. Its flow gate follows the control
    // byte of the entry: 3 for control 1, and 0 for control 0.
    EXPECT_EQ(shadow->cars.size(), 1u);
    EXPECT_EQ(shadow->flow_gate, 3);
    EXPECT_EQ(shadow->effects_on, 0);
    entry.control = 0;
    EXPECT_EQ(torv::race::exact_shadow(*f.field, 1, entry)->flow_gate, 0);

    // The setup has no entry for the car: no race.
    f.field->setup.entries.resize(2);
    EXPECT_EQ(torv::race::exact_shadow(*f.field, 1, entry), nullptr);

    // A race that refuses to be built is logged and gives none.
    f.field->setup.entries.resize(3);
    f.field->setup.program = nullptr;
    kelv::test::LogCapture log;
    EXPECT_EQ(torv::race::exact_shadow(*f.field, 1, entry), nullptr);
    EXPECT_TRUE(log.has(
        "Online: no prediction for car_r (ExactRace: the setup needs the program's tables, the cars and the course)"))
        << ::testing::PrintToString(log.texts());
}

TEST(ExactAccess, NoShadowRacesWithoutRemoteCars) {
    // Opponent 0 exists here as car 1 but is local, so being a valid opponent is not enough for a
    // shadow race.
    FieldOverRace f(2);
    EXPECT_EQ(torv::race::exact_shadow(*f.field, 0, {}), nullptr);
}

TEST(ExactAccess, ThePlayersEntryBytes) {
    FieldOverRace f(1);
    auto& car = f.car(0);
    // The car's values are wider than the entry's fields and are cut to fit. For example, -3 ends
    // in the bits 101, so the steer mode is 5, and 0x35 loses its upper digit and gives 5. The
    // flags turn into booleans, where any value but 0, such as 2, is true.
    car.pedal_style = 9;
    car.wheel_type = -3;
    car.control = 7;
    car.driver_kind = 0x35;
    f.field->options.human.entry_flag_a = 0;
    f.field->options.human.entry_flag_b = 2;
    const auto entry = torv::race::exact_player_entry(*f.field);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->pedal_style, 1);
    EXPECT_EQ(entry->steer_mode, 5);
    EXPECT_FALSE(entry->asm_);
    EXPECT_TRUE(entry->tcs);
    EXPECT_EQ(entry->control, 3);
    EXPECT_EQ(entry->driver_kind, 5);
}

TEST(ExactAccess, TheGhostIsBlendedOnlyWhenItIsDrawn) {
    // Car 1 is the time trial's ghost.
    FieldOverRace f(2);
    f.field->first_opponent = 2;
    f.field->cars[1].prev_state.speed_kmh = 10;
    f.field->cars[1].state.speed_kmh = 30;
    torv::sim::VehicleState out;
    out.rpm = 77;
    const torv::sim::VehicleSetup* setup = nullptr;

    EXPECT_FALSE(torv::race::exact_ghost(*f.field, 0.5f, out, &setup)); // no ghost
    // The field has two cars, so 2 is the first index past the end. These values must be refused
    // before a car is looked up.
    for (int bad : {2, 5, INT_MAX}) {
        f.field->ghost_index = bad;
        EXPECT_FALSE(torv::race::exact_ghost(*f.field, 0.5f, out, &setup)) << bad;
    }
    f.field->ghost_index = 1;
    f.car(1).ghost = 1;
    f.field->setup.ghost_draw = 1;
    f.car(1).control = 1; // drawn as mode 0: not shown
    EXPECT_FALSE(torv::race::exact_ghost(*f.field, 0.5f, out, &setup));
    // None of the refused calls may have written to the outputs, so the start values are still
    // there after all of them.
    EXPECT_EQ(out.rpm, 77.0f);
    EXPECT_EQ(setup, nullptr);

    f.car(1).control = 0;
    ASSERT_TRUE(torv::race::exact_ghost(*f.field, 0.5f, out, &setup));
    EXPECT_EQ(out.speed_kmh, 20.0f);
    // The setup pointer leads into the field's own slot and is not a copy, so it holds only as
    // long as the slots are not moved, for instance by a resize. The argument may also be left
    // out, as the next call does.
    EXPECT_EQ(setup, &f.field->cars[1].setup);
    EXPECT_TRUE(torv::race::exact_ghost(*f.field, 1.0f, out));
    EXPECT_EQ(out.speed_kmh, 30.0f);
}

TEST(ExactAccess, LoggerJumpsMoveThePlaybackOnlyWhenTheLoggerHasThePosition) {
    FieldOverRace f(1);
    f.field->playback.frame = 40;
    // The logger has no tables yet, so the jump is refused, and a refusal must change neither the
    // playback frame nor no_replay_check.
    EXPECT_FALSE(torv::race::exact_logger_jump(*f.field, 5, 300));
    EXPECT_EQ(f.field->playback.frame, 40u);
    EXPECT_FALSE(f.field->no_replay_check);

    f.field->race->flow.logger.resize(1);
    // Only position 5 gets a snapshot. Position 6 is still refused although the car's table now
    // exists, while 5 moves the playback from 40 to 300 and sets no_replay_check.
    f.field->race->flow.logger[0][5] = torv::sim::exact::Snapshot{};
    EXPECT_FALSE(torv::race::exact_logger_jump(*f.field, 6, 300));
    EXPECT_EQ(f.field->playback.frame, 40u);
    EXPECT_TRUE(torv::race::exact_logger_jump(*f.field, 5, 300));
    EXPECT_EQ(f.field->playback.frame, 300u);
    EXPECT_TRUE(f.field->no_replay_check);
}

TEST(ExactAccess, SoloRecorderFramesAndGhostsOfAFreeRun) {
    FieldOverRace f(2, 1, Conductor::free_run, {}, 60, [](auto& s) {
        solo_recorders(s, true);
        s.ghost_car = 1;
    });
    ASSERT_NE(torv::race::exact_solo_recorders(*f.field), nullptr);
    auto& solo = *f.field->race->solo;
    f.field->race->ghost_car = 1;
    // The two counts differ so that the answer shows which recorder was read: car 0 gives the
    // player's 120, car 1 as the ghost gives 45, and a car that is neither gives 0.
    solo.player.recorder.frames = 120;
    solo.ghost.recorder.frames = 45;
    EXPECT_EQ(torv::race::exact_device_frame(*f.field, 0), 120u);
    EXPECT_EQ(torv::race::exact_device_frame(*f.field, 1), 45u);
    EXPECT_EQ(torv::race::exact_device_frame(*f.field, 2), 0u);
    // Even with the ghost car number at 0, car 0 must answer with the player's 120 and not the
    // ghost's 45.
    f.field->race->ghost_car = 0;
    EXPECT_EQ(torv::race::exact_device_frame(*f.field, 0), 120u);

    EXPECT_TRUE(torv::race::exact_best_lap_to_ghost(*f.field));
    const SoloRecorders other(true, false);
    // The copy is taken after the best lap went to the ghost, so it starts from the same state as
    // the live recorders. The expected answer is worked out on it, which leaves the live ones
    // untouched until the access function runs.
    SoloRecorders copy = solo;
    const bool expected = copy.ghost_from_best(other);
    EXPECT_EQ(torv::race::exact_ghost_from_best(*f.field, other), expected);

    // Not while a replay is held.
    f.field->replay = std::make_shared<const RaceRecord>(RaceRecord::of(f.field->setup, "replay"));
    EXPECT_FALSE(torv::race::exact_best_lap_to_ghost(*f.field));
    EXPECT_FALSE(torv::race::exact_ghost_from_best(*f.field, other));
}

TEST(ExactAccess, BestLapsGoToTheGhostOnlyInAFreeRun) {
    // This race has solo recorders, so the refusal comes from its not being a free run. The second
    // field has no solo recorders at all and must give the same refusal, and 0 as its device
    // frame.
    FieldOverRace f(1, 1, Conductor::time_trial, {}, 60, [](auto& s) { solo_recorders(s, false); });
    EXPECT_FALSE(torv::race::exact_best_lap_to_ghost(*f.field));
    EXPECT_FALSE(torv::race::exact_ghost_from_best(*f.field, SoloRecorders(true, false)));
    FieldOverRace none(1);
    EXPECT_FALSE(torv::race::exact_best_lap_to_ghost(*none.field));
    EXPECT_EQ(torv::race::exact_device_frame(*none.field, 0), 0u);
}

} // namespace

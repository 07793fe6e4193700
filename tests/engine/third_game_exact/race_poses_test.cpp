// The exact race's single-car operations: posing, impulses, hand-overs to the autopilot and
// the end of a run, body and car restores, the data logger's jumps with the recorders, the
// recorded changes of a race record, and the computer drivers' hand-overs.

#include "engine/third_game_exact/race_changes.h"

#include "engine/third_game_exact/autopilot.h"
#include "tests/support/ai_courses.h"
#include "tests/support/minimal_exact_race.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::sim::Rule;

F f(float x) { return from_host(x); }

class RacePoses : public ::testing::Test {
protected:
    // The index is set to the slot number, so each car can be told from its neighbours. The
    // fixture is a member and stays alive as long as the test's races.
    ExactRace race(int cars, Conductor mode = Conductor::single_player) {
        ExactRace r(fixture.setup(cars, mode));
        for (std::size_t i = 0; i < r.cars.size(); ++i) r.cars[i].index = static_cast<std::uint8_t>(i);
        return r;
    }
    kelv::test::MinimalRace fixture;
};

// Every mirrored member of the car as (name, bits), in visit order.
std::vector<std::pair<std::string, std::uint64_t>> members(const Car& car) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    // The visitor takes members of different types, so one walk covers the whole car. The number
    // added to the name keeps the elements of an array apart.
    fields(car, [&](const char* name, int index, std::uint32_t, const auto& member) {
        std::uint64_t bits = 0;
        // The bits go into a zeroed 64-bit word, so narrow members compare cleanly and floats
        // compare by pattern: 0 and -0 differ, and a NaN equals itself. A member must not be wider
        // than eight bytes.
        std::memcpy(&bits, &member, sizeof(member));
        out.emplace_back(std::string(name) + "#" + std::to_string(index), bits);
    });
    return out;
}

// Distinct values in every mirrored member.
Car patterned(std::uint32_t seed) {
    Car car{};
    std::uint32_t k = seed;
    fields(car, [&](const char*, int, std::uint32_t, auto& member) {
        // The unsigned arithmetic wraps by definition, so the same seed gives the same car each
        // time. Floats take all 32 bits as they are; integers drop the low eight, which repeat
        // quickly in this kind of generator, and are cut to their own width.
        k = k * 1103515245u + 12345u;
        using T = std::remove_reference_t<decltype(member)>;
        if constexpr (std::is_same_v<T, F>)
            member = F{k};
        else
            member = static_cast<T>(k >> 8);
    });
    return car;
}

// Source and target are filled with different patterns, then every member is checked: those in the
// list must come from the source and the others must keep the target's value.
TEST_F(RacePoses, PoseCopiesTheMotionStateAndNothingElse) {
    const std::set<std::string> motion = {
        "pos.x", "pos.y", "pos.z", "vel.x", "vel.y", "vel.z", "fwd.x", "fwd.y", "fwd.z", "lat.x", "lat.y", "lat.z",
        "up.x", "up.y", "up.z", "pitch", "roll", "heading", "yaw_rate", "pitch_rate", "roll_rate", "speed",
        "lat_speed", "road_seg", "dt", "time_scale", "steer_pct", "steer_cmd", "throttle_pedal", "brake_pedal",
        "handbrake", "gear", "rpm", "omega", "rev_limiter"};
    ExactRace r = race(2);
    // Only bit 16 of this byte is copied. The two values are that bit alone and everything but
    // that bit, so it is tested both being set and being cleared.
    for (const std::uint8_t source_x535 : {0x10, 0xEF}) {
        Car source = patterned(7);
        source.x535 = source_x535;
        r.cars[1] = patterned(99);
        // The target holds the complement, so every bit differs beforehand. For 0x10 the target
        // goes from 0xEF to 0xFF; for 0xEF it goes from 0x10 to 0.
        r.cars[1].x535 = static_cast<std::uint8_t>(~source_x535);
        const Car before = r.cars[1];
        r.pose(1, source);
        const auto got = members(r.cars[1]), from = members(source), kept = members(before);
        ASSERT_EQ(got.size(), from.size());
        std::size_t copied = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::string name = got[i].first.substr(0, got[i].first.find('#'));
            if (name == "x535") {
                EXPECT_EQ(got[i].second, (kept[i].second & ~16u) | (from[i].second & 16u));
            } else if (motion.count(name) != 0) {
                EXPECT_EQ(got[i].second, from[i].second) << name;
                ++copied;
            } else {
                EXPECT_EQ(got[i].second, kept[i].second) << name;
            }
        }
        // A name in the list that matched no member would otherwise go unnoticed, as the loop only
        // looks at members that exist.
        EXPECT_EQ(copied, motion.size());
        // Posing a car does not mark it as posed; that flag is set separately through set_posed.
        EXPECT_FALSE(r.is_posed(1));
    }
}

TEST_F(RacePoses, BadIndicesThrowBeforeAnythingChanges) {
    ExactRace r = race(2);
    EXPECT_FALSE(r.is_posed(0));
    EXPECT_FALSE(r.is_posed(1));
    r.set_posed(1, true);
    EXPECT_TRUE(r.is_posed(1));
    EXPECT_FALSE(r.is_posed(0));
    const Car source = patterned(3);
    const auto before = members(r.cars[0]);
    // With two cars, 2 is the first index past the end; -1 checks that a negative number is
    // refused as well.
    for (const int bad : {2, -1, 40}) {
        EXPECT_THROW(r.set_posed(bad, true), std::out_of_range);
        EXPECT_THROW(r.is_posed(bad), std::out_of_range);
        EXPECT_THROW(r.pose(bad, source), std::out_of_range);
        EXPECT_THROW(r.apply_impulse(bad, F{}, F{}, f(1), f(1)), std::out_of_range);
        EXPECT_THROW(r.drive_on(bad), std::out_of_range);
        EXPECT_THROW(r.hand_back(bad), std::out_of_range);
        EXPECT_THROW(r.end_run(bad, 3), std::out_of_range);
    }
    EXPECT_EQ(members(r.cars[0]), before);
    // Car 1 still exists but its body does not, so checking the index against the cars alone would
    // not be enough.
    r.bodies.pop_back(); // an impulse needs the car's body too
    EXPECT_THROW(r.apply_impulse(1, F{}, F{}, f(1), f(1)), std::out_of_range);
}

TEST_F(RacePoses, AnImpulseMovesTheCarThroughItsBodysInverseMassAndInertia) {
    ExactRace r = race(1);
    r.bodies[0].inv_mass = f(0.001f);
    r.bodies[0].inv_inertia = f(0.0005f);
    Car& c = r.cars[0];
    c.pos = {f(10), f(-20), f(1)};
    c.vel = {f(3), f(4), F{}};
    c.yaw_rate = f(0.25f);
    // The impulse acts at the car's own position, so there is no lever arm: x speed goes from 3 to
    // 3.5, y speed from 4 to 3.8, and the yaw rate keeps its exact bits.
    r.apply_impulse(0, c.pos.x, c.pos.y, f(500), f(-200));
    EXPECT_EQ(c.vel.x, torv::ee::add(f(3), torv::ee::mul(f(500), f(0.001f))));
    EXPECT_EQ(c.vel.y, torv::ee::add(f(4), torv::ee::mul(f(-200), f(0.001f))));
    EXPECT_EQ(c.yaw_rate.bits, f(0.25f).bits);
    // Off the centre the yaw rate takes the moment, one console operation a line.
    const F rx = torv::ee::sub(f(12), c.pos.x);
    const F ry = torv::ee::sub(f(-19), c.pos.y);
    const F a = torv::ee::mul(rx, f(100));
    const F b = torv::ee::mul(f(50), ry);
    const F moment = torv::ee::sub(a, b);
    const F turn = torv::ee::mul(moment, f(0.0005f));
    // This must be worked out before the second impulse, which overwrites the yaw rate it starts
    // from.
    const F expected = torv::ee::add(c.yaw_rate, turn);
    r.apply_impulse(0, f(12), f(-19), f(50), f(100));
    EXPECT_EQ(c.yaw_rate.bits, expected.bits);
}

TEST(Autopilot, HandOversAskThePlanForTheirLines) {
    struct Case {
        int driver_kind, control;
        bool answer;
        int after_drive_on, after_pit_exit;
        std::vector<int> asked; // drive_on's, then pit_exit's
    };
    // A car of kind 5 is taken over without a question, so only pit_exit's 7 is logged. A car of
    // kind 0 with control 1 asks nothing in either call, so the false answer does not hold it
    // back. Where a line is asked for and refused, the kind stays as it was.
    const Case cases[] = {
        {0, 0, true, 1, 0, {6, 7}},   {0, 0, false, 0, 0, {6, 7}}, {3, 0, false, 3, 3, {6, 7}},
        {3, 1, true, 1, 0, {6, 6}},   {5, 0, false, 1, 5, {7}},    {0, 1, false, 1, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> asked;
        CoursePlan plan;
        // The scripted answer also logs the line asked for, so one list shows the questions of
        // both calls in order.
        plan.answer = [&](Car&, int line) {
            asked.push_back(line);
            return c.answer;
        };
        Car a{};
        a.driver_kind = static_cast<std::uint8_t>(c.driver_kind);
        a.control = static_cast<std::int8_t>(c.control);
        // The copy is made before drive_on changes the first car, so both calls start from the
        // same state.
        Car b = a;
        // A state other than 0 shows that pit_exit resets it, even where the plan refuses the
        // line.
        b.ai.state = 4;
        const bool taken = drive_on(a, plan);
        EXPECT_EQ(taken, a.driver_kind == 1) << c.driver_kind << "/" << c.control;
        EXPECT_EQ(a.driver_kind, c.after_drive_on) << c.driver_kind << "/" << c.control;
        pit_exit(b, plan);
        EXPECT_EQ(b.driver_kind, c.after_pit_exit) << c.driver_kind << "/" << c.control;
        EXPECT_EQ(b.ai.state, 0);
        EXPECT_EQ(asked, c.asked) << c.driver_kind << "/" << c.control;
    }
    CoursePlan open;
    open.answer = [](Car&, int) { return true; };
    Car car{};
    EXPECT_TRUE(stop_lap(car, open));
    EXPECT_EQ(car.driver_kind, 5);
}

// Without a scripted answer the hand-overs put the car on its line through the course plan,
// and a plan without an AI course refuses.
TEST(Autopilot, HandOversPutTheCarOnLineSixThroughTheCourse) {
    const AiCourse ring = kelv::test::ring_course(100, 24, 0);
    // The plan is given the ring's address, so the ring must outlive it.
    CoursePlan plan(&ring, WearParams{});
    Car car{};
    car.ai.line = 2;
    car.f3e4 = from_host(40);
    EXPECT_TRUE(stop_lap(car, plan));
    EXPECT_EQ(car.driver_kind, 5);
    EXPECT_EQ(car.ai.line, 6);
    Car pad{};
    pad.ai.line = 2;
    EXPECT_TRUE(drive_on(pad, plan));
    EXPECT_EQ(pad.driver_kind, 1);
    EXPECT_EQ(pad.ai.line, 6);
    CoursePlan none;
    Car other{};
    other.ai.line = 2;
    // A refusal leaves both the driver kind and the line untouched.
    EXPECT_FALSE(stop_lap(other, none));
    EXPECT_EQ(other.driver_kind, 0);
    EXPECT_EQ(other.ai.line, 2);
}

// The car counts as finished whatever the plan answers; the answer only decides whether its driver
// kind changes.
TEST_F(RacePoses, EndRunFinishesTheCarAndDrivesItByKind) {
    struct Case {
        int kind, driver_kind;
        std::uint8_t x535;
        bool answer;
        int after;
    };
    // Kind 1 leads to driver 6, kind 2 to 7 and kind 3 to 1. Kind 4 looks at bit 16 of x535: set
    // gives 7, clear gives 1. A car already at driver kind 3 keeps it through a kind 2 end.
    const Case cases[] = {
        {1, 0, 0, true, 6},    {1, 0, 0, false, 0}, {2, 0, 0, true, 7}, {3, 0, 0, true, 1}, {3, 0, 0, false, 0},
        {4, 0, 16, true, 7},   {4, 0, 0, true, 1},  {2, 3, 0, true, 3},
    };
    for (const Case& c : cases) {
        ExactRace r = race(1);
        r.line_answers = [&](Car&, int) { return c.answer; };
        r.cars[0].driver_kind = static_cast<std::uint8_t>(c.driver_kind);
        r.cars[0].x535 = c.x535;
        r.end_run(0, c.kind);
        EXPECT_EQ(r.cars[0].finished, 1);
        EXPECT_EQ(r.cars[0].driver_kind, c.after) << c.kind << " from " << c.driver_kind;
    }
}

TEST_F(RacePoses, RestoreCarKeepsTheCarsOwnSlotBytesAndTimesTheLapFromTheSnapshot) {
    Car car = patterned(5);
    car.index = 3;
    car.control = 1;
    car.ghost = 1;
    Snapshot s;
    // Car and snapshot are patterned from different seeds, so a member that was not restored shows
    // up in the comparison.
    s.car = patterned(6);
    s.car.index = 9;
    s.units = 40;
    restore_car(car, s, 3002);
    EXPECT_EQ(car.index, 3);
    EXPECT_EQ(car.control, 1);
    EXPECT_EQ(car.ghost, 1);
    EXPECT_EQ(car.x530, 1014u); // (40 + 3002) / 3
    // The expected car is the snapshot's with four exceptions: index, control and ghost stay the
    // car's own, and x530 is worked out from the units and the clock.
    Car expected = s.car;
    expected.index = 3;
    expected.control = 1;
    expected.ghost = 1;
    expected.x530 = 1014;
    EXPECT_EQ(first_difference(car, expected), "");
}

TEST_F(RacePoses, RestoreBodyRebuildsUnlessTheReplayRuleSaysNotAndPutsBackTheContactWords) {
    // Only the value 2 stops the rebuild; 255 and 1 both let it happen.
    for (const int rule : {255, 2, 1}) {
        ExactRace r = race(2);
        r.cars[1].emulation.overrides[static_cast<std::size_t>(Rule::replay_lap_start)] = static_cast<std::uint8_t>(rule);
        auto& body = r.bodies[1];
        const F built_mass = body.inv_mass;
        const auto built_points = body.points;
        // The mass and one point are spoiled first. After a rebuild the built values are back;
        // under rule 2 the spoiled ones remain.
        body.inv_mass = f(123);
        body.points[2].x = f(77);
        body.points[2].flags = 5;
        Snapshot s;
        // Each word holds its own position, so a misplaced one can be seen. Point g owns words 16
        // * g onwards: word 4 of point 2 is 0x1000 + 36.
        for (std::size_t w = 0; w < s.body.size(); ++w) s.body[w] = 0x1000u + static_cast<std::uint32_t>(w);
        s.has_body = true;
        r.restore_body(1, s);
        EXPECT_EQ(body.inv_mass, rule == 2 ? f(123) : built_mass) << rule;
        EXPECT_EQ(body.points[2].x, rule == 2 ? f(77) : built_points[2].x) << rule;
        for (std::size_t g = 0; g < 8; ++g) {
            std::uint32_t words[16];
            // Each point is read as sixteen 32-bit words. The last twelve come from the snapshot
            // under every rule, and the first four do not.
            std::memcpy(words, &body.points[g], sizeof(words));
            for (std::size_t w = 4; w < 16; ++w) EXPECT_EQ(words[w], 0x1000u + 16 * g + w) << g << " " << w;
        }
        EXPECT_EQ(body.points[0].dir_x, built_points[0].dir_x); // words 0..3 keep theirs
    }
    ExactRace r = race(1);
    const auto before = r.bodies[0].points[0].flags;
    Snapshot s;
    s.has_body = true;
    s.body.fill(0xFFFFFFFFu);
    // The race has one body, so 1 and -1 are both out of range. Here they are ignored, where
    // posing a car would throw.
    r.restore_body(1, s);
    r.restore_body(-1, s);
    EXPECT_EQ(r.bodies[0].points[0].flags, before);
}

TEST_F(RacePoses, LoggerJumpsRestoreTheExactMarkAndRewindTheRecorder) {
    auto setup = fixture.setup(2, Conductor::time_trial);
    setup.recorders = std::make_shared<SoloRecorders>(false, false);
    ExactRace r(setup);
    ASSERT_TRUE(r.solo);
    // A recorded run of 20 frames in the player's store.
    for (int k = 0; k < 20; ++k) {
        // Each frame steers differently, so the stored run is not one value repeated and seeking
        // has real data to pass over.
        ThirdPadFrame frame{};
        frame.steer = static_cast<std::int16_t>(k * 300);
        r.solo->player_frame(frame);
    }
    r.close_recordings(false);
    EXPECT_TRUE(r.solo->player.recorder.closed);
    // A refused jump must leave this request standing, while a successful one clears it.
    r.start.requested = 1;
    EXPECT_FALSE(r.logger_jump(0)); // no logger maps
    // There is now one map, holding marks at positions 0 and 5. Position 3 has none, so that jump
    // is refused and the car does not move.
    r.flow.logger.resize(1);
    Snapshot s;
    s.car.pos.x = f(42);
    s.units = 30;
    s.input = 7;
    r.flow.logger[0][0] = s;
    r.flow.logger[0][5] = s;
    r.flow.logger[0][5].input = 12;
    EXPECT_FALSE(r.logger_jump(3));
    EXPECT_EQ(r.start.requested, 1u);
    EXPECT_EQ(r.cars[0].pos.x, F{});
    r.flow.clock = 900;
    struct Case {
        int position;
        std::uint32_t mode;
        std::uint32_t frame;
    };
    // The recorder goes to the frame in the mark's input: 12 for position 5 in both modes, 7 for
    // position 0. In mode 2, position 0 goes to frame 0 instead.
    const Case cases[] = {{5, 0, 12}, {0, 0, 7}, {0, 2, 0}, {5, 2, 12}};
    for (const Case& c : cases) {
        r.solo->player.mode = c.mode;
        // The copy is taken before the jump and moved with seek directly, so both recorders start
        // from the same state and must end at the same place in the store.
        ControlRecorder expected = r.solo->player.recorder;
        expected.seek(r.solo->run_store, c.frame, false);
        EXPECT_TRUE(r.logger_jump(c.position));
        EXPECT_EQ(r.start.requested, 0u);
        EXPECT_EQ(r.cars[0].pos.x, f(42));
        // (30 + 900) / 3, from the mark's units and the flow clock, as when a car is restored
        // directly.
        EXPECT_EQ(r.cars[0].x530, 310u);
        EXPECT_EQ(r.solo->player.recorder.frames, expected.frames) << c.position << " mode " << c.mode;
        EXPECT_EQ(r.solo->player.recorder.pos, expected.pos) << c.position << " mode " << c.mode;
        EXPECT_EQ(r.solo->player.recorder.frames, c.frame);
    }
}

TEST_F(RacePoses, RecordedChangesActOnTheRace) {
    ExactRace r = race(2, Conductor::time_trial);
    const auto apply = [&r](std::uint8_t kind, std::uint8_t car, std::uint32_t v1, std::uint32_t v2 = 0, std::uint32_t v3 = 0) {
        RaceChange change;
        change.kind = kind;
        change.car = car;
        change.value1 = v1;
        change.value2 = v2;
        change.value3 = v3;
        apply_change(r, change);
    };
    // Only the low part of the value counts: 0x1203 gives style 3. The gate change further down
    // treats 0x102 the same way and gives 2.
    apply(1, 1, 0x1203);
    EXPECT_EQ(r.cars[1].pedal_style, 3);
    // The three values are float bits: 1, 2 and 3.
    apply(2, 0, 0x3F800000u, 0x40000000u, 0x40400000u);
    EXPECT_EQ(r.cars[0].odometer, f(1));
    EXPECT_EQ(r.cars[0].engine_wear, f(2));
    EXPECT_EQ(r.cars[0].oil, f(3));
    // Kind 3 hands the car to the autopilot, which may ask for a line, so the answer is fixed to
    // yes. Kind 4 then gives the car back.
    r.line_answers = [](Car&, int) { return true; };
    apply(3, 1, 0);
    EXPECT_EQ(r.cars[1].driver_kind, 1);
    apply(4, 1, 0);
    EXPECT_EQ(r.cars[1].driver_kind, 0);
    apply(5, 0, 0);
    EXPECT_EQ(r.start.requested, 1u);
    apply(6, 0, 77);
    EXPECT_EQ(r.start.count, 77);
    // The start type is held in two places, and the change must update both or they would
    // disagree; the flow gate is the same.
    apply(7, 0, 3);
    EXPECT_EQ(r.start.type, 3);
    EXPECT_EQ(r.flow_inputs.start_type, 3);
    apply(8, 0, 0x3E800000u);
    EXPECT_EQ(r.flow_gate_level, f(0.25f));
    apply(9, 0, 0x102);
    EXPECT_EQ(r.flow_gate, 2);
    EXPECT_EQ(r.flow_inputs.flow_gate, 2);
    // Setting the timer also switches it on.
    apply(10, 0, 90);
    EXPECT_EQ(r.start.timer_on, 1u);
    EXPECT_EQ(r.start.timer, 90);
}

TEST_F(RacePoses, ACourseOutChangeMarksThePlayerInTheTimedSoloModes) {
    const std::pair<Conductor, int> cases[] = {{Conductor::time_trial, 1}, {Conductor::licence, 1},
                                               {Conductor::licence_pace_car, 1}, {Conductor::free_run, 0},
                                               {Conductor::single_player, 0}};
    for (const auto& [mode, out] : cases) {
        ExactRace r = race(2, mode);
        RaceChange change;
        change.kind = 11;
        // The value is 2 but the mark ends as 1, so the value is not simply copied. The car is
        // left at its default and the mark lands on car 0.
        change.value1 = 2;
        apply_change(r, change);
        EXPECT_EQ(r.cars[0].course_out, out) << conductor_name(mode);
    }
}

TEST_F(RacePoses, ChangesWithABadCarOrAnUnknownKindDoNothing) {
    // In this mode a change of kind 11 does mark a car, so when nothing happens below, the bad car
    // index is the reason and not the mode.
    ExactRace r = race(2, Conductor::time_trial);
    // Every line is granted, so a hand-over that does nothing cannot be put down to a refusing
    // plan.
    r.line_answers = [](Car&, int) { return true; };
    const auto cars = [&r] {
        std::vector<std::vector<std::pair<std::string, std::uint64_t>>> all;
        for (const Car& c : r.cars) all.push_back(members(c));
        return all;
    };
    const auto before = cars();
    const RaceInfoStart start = r.start;
    for (const std::uint8_t kind : {1, 2, 3, 4, 11})
        for (const std::uint8_t car : {2, 200}) apply_change(r, RaceChange{0, kind, car, 2, 0x7F000000u, 1});
    // These kinds lie on either side of the known 1 to 11 and come with a valid car, so it is the
    // kind that is turned away.
    for (const std::uint8_t kind : {0, 12, 99, 255}) apply_change(r, RaceChange{0, kind, 0, 2, 2, 2});
    EXPECT_EQ(cars(), before);
    EXPECT_EQ(r.start.requested, start.requested);
    EXPECT_EQ(r.start.count, start.count);
    EXPECT_EQ(r.flow_gate, 0);
}

TEST(NewRun, ClearsTheLapCountsAndReleasesTheList) {
    EntryRecords e;
    e.no_history = 1;
    e.laps = 4;
    e.dropped = 2;
    e.total = 9;
    // The list is filled so that it owns memory. A capacity of 0 afterwards shows that the memory
    // was given back, which clear alone does not do.
    e.history.assign(500, 3);
    e.best_lap = 1234;
    new_run(e);
    EXPECT_EQ(e.no_history + e.laps + e.dropped + e.total, 0u);
    EXPECT_TRUE(e.history.empty());
    EXPECT_EQ(e.history.capacity(), 0u);
    // The best lap belongs to more than one run and must survive.
    EXPECT_EQ(e.best_lap, 1234u);
}

} // namespace

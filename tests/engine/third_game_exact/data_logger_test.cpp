// The data logger's marks: positions through a multi-lap licence, the end of a stretch with
// and without snapshots, and the start of one with its car image, body hook and step phase.

#include "engine/third_game_exact/data_logger.h"

#include "engine/third_game_exact/race_course.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::sim::Program;

CourseQuery marks(int logger_marks) {
    static const auto course = RaceCourse::load(kelv::test::RaceCourseFile{}.bytes(), ProgramData::synthetic(Program::ntsc_u));
    CourseQuery q = *course->query;
    q.marks.clear();
    for (int i = 0; i < logger_marks; ++i) q.marks.push_back({2, 1, {}});
    return q;
}

std::vector<Car> field(int n) {
    std::vector<Car> cars(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) cars[static_cast<std::size_t>(i)].index = static_cast<std::uint8_t>(i);
    return cars;
}

TEST(LoggerEntry, ThreeLapLicenceRunsThePositionsOnThroughTheLaps) {
    const CourseQuery q = marks(4);
    ASSERT_EQ(q.logger_marks(), 4);
    RaceFlowInputs in;
    in.course = &q;
    in.conductor = 2;
    in.finish_kind = 3;
    in.event_laps = 3;
    Car c;
    // The line that ends lap 1: lap count 2, four marks passed.
    c.laps = 2;
    c.x493 = 4;
    EXPECT_EQ(logger_entry(c, true, in), 8);
    EXPECT_EQ(logger_entry(c, false, in), 9);
    // The first mark of lap 2.
    c.x493 = 1;
    EXPECT_EQ(logger_entry(c, true, in), 5);
    EXPECT_EQ(logger_entry(c, false, in), 6);
    c.laps = -1; // a signed count
    c.x493 = 0;
    EXPECT_EQ(logger_entry(c, false, in), -10);

    struct Case {
        int mode;
        std::uint8_t finish_kind;
        std::uint8_t event_laps;
    };
    c.laps = 2;
    c.x493 = 3;
    for (const Case other : {Case{8, 3, 1}, Case{2, 1, 3}, Case{1, 3, 3}, Case{6, 3, 3}}) {
        in.conductor = static_cast<std::uint8_t>(other.mode);
        in.finish_kind = other.finish_kind;
        in.event_laps = other.event_laps;
        EXPECT_EQ(logger_entry(c, true, in), 3) << other.mode;
    }
}

TEST(LoggerEnd, WithoutSnapshotsOnlyTheEvent) {
    auto cars = field(2);
    cars[1].index = 5;
    RaceFlowInputs in;
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    logger_end(cars, 1, 3, 1000, in, flow, ev);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, 13);
    EXPECT_EQ(ev[0].car, 5);
    EXPECT_TRUE(flow.logger.empty());
    logger_end(cars, 2, 3, 1000, in, flow, ev);
    EXPECT_EQ(ev.size(), 1u);
}

TEST(LoggerEnd, AnUnstartedPositionGetsADefaultEntryWithItsTimeAndInputDelta) {
    auto cars = field(2);
    RaceFlowInputs in;
    in.logger_snapshots = true;
    in.logger_inputs[1] = 70;
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    logger_end(cars, 1, 2, 1234, in, flow, ev);
    ASSERT_EQ(flow.logger.size(), 2u);
    const Snapshot& s = flow.logger[1].at(2);
    EXPECT_EQ(s.time, 1234u);
    EXPECT_EQ(s.input_delta, 70u);
    EXPECT_FALSE(s.has_body);
    flow.logger[1][2].input = 100;
    logger_end(cars, 1, 2, 99, in, flow, ev);
    EXPECT_EQ(flow.logger[1].at(2).input_delta, static_cast<std::uint32_t>(70 - 100));
}

TEST(LoggerStart, TakesTheCarTheBodyHookAndWhereInTheStepTheCrossingFell) {
    auto cars = field(3);
    cars[2].index = 0; // its image is car 0's
    cars[0].rpm = 4321;
    RaceFlowInputs in;
    in.behaviour = torv::sim::own_behaviour(Program::ntsc_u);
    in.logger_inputs[2] = 500;
    in.logger_flags[2] = true;
    RaceFlow flow;
    flow.clock = 7;
    flow.logger.resize(3);
    flow.logger[2][0].input = 120;
    flow.logger[2][4].time = 77;
    int hooked = -1;
    std::uint32_t seen_input = 0;
    RaceFlowHooks hooks;
    hooks.save_body = [&](int k, Snapshot& s) {
        hooked = k;
        seen_input = s.input; // still the old header
        s.has_body = true;
    };
    logger_start(cars, 2, 4, 0x1234, F{0x3F000000u}, in, flow, hooks);
    const Snapshot& s = flow.logger[2].at(4);
    EXPECT_EQ(hooked, 0);
    EXPECT_EQ(seen_input, 0u);
    EXPECT_TRUE(s.has_body);
    EXPECT_EQ(s.car.rpm, 4321);
    EXPECT_EQ(s.units, 0x34);
    EXPECT_EQ(s.input, 380u); // less the recording's start at position 0
    EXPECT_EQ(s.fraction.bits, 0x3F000000u);
    EXPECT_EQ(s.phase, (50u + 7u) % 3u);
    EXPECT_EQ(s.time, 77u);

    // Position 0 itself, or no flag, takes the input as it is; an index past the field takes
    // the car itself.
    cars[1].index = 9;
    cars[1].rpm = 11;
    in.logger_inputs[1] = 500;
    logger_start(cars, 1, 0, 0, F{}, in, flow, {});
    EXPECT_EQ(flow.logger[1].at(0).input, 500u);
    EXPECT_EQ(flow.logger[1].at(0).car.rpm, 11);
    in.behaviour.steps_per_second = 50;
    flow.clock = 1;
    logger_start(cars, 1, 1, 0, F{}, in, flow, {});
    EXPECT_EQ(flow.logger[1].at(1).phase, (60u + 1u) % 3u);
}

} // namespace

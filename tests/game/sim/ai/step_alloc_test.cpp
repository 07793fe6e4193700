// A race step of a 16-car field allocates nothing once warmed up: the session steps through the
// field, with the pit stops judging every car before and after and tyre wear on (so the pit
// stops read every wheel's grip and wear), while every operator new of the program is counted.

#include "game/sim/ai/field.h"
#include "game/sim/ai/pit_stops.h"

#include "game/course/runway.h"
#include "game/program/program.h"
#include "game/sim/session.h"
#include "tests/support/course_files.h"
#include "tests/support/driving_car.h"
#include "tests/support/new_counter.h"
#include "tests/support/race_progress.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelv::sim::ai {
namespace {

TEST(RaceStep, SixteenCarsWithPitStopsAllocateNothingIn600Steps) {
    constexpr std::size_t kCars = 16;
    test::PartDb db;
    const Equipment car = test::full_car(db);
    const Program program = test::spec_program(test::driving_program_bytes());
    test::Rnw4 road = test::start_road({{32, 0, 200, 0}, {40, 0, 180, 0}, {24, 0, 160, 0}});
    test::add_clusters(road, 6);
    auto runway = std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
    std::vector<Entry> entries(kCars);
    for (Entry& e : entries) e.equipment = car;
    Session::Options options;
    options.settle_steps = 0;
    Session session(db.db(), program, runway, entries, std::nullopt, &options);
    for (std::size_t i = 0; i < kCars; ++i) {
        const course::Runway::Place place{14.0f + 12.0f * static_cast<float>(i % 4), 0,
                                          176.0f - 12.0f * static_cast<float>(i / 4), 0};
        test::drive_turbo_car(session, i, program, place, 12.0f);
    }
    session.wear_on = true;

    std::vector<std::size_t> driven(kCars);
    for (std::size_t i = 0; i < kCars; ++i) driven[i] = i;
    Pace pace;
    pace.draw_keep = pace.threat_on = 1;
    Field field(session, course::AiData{}, program, driven, pace);
    PitHooks hooks = session_pit_hooks(session);
    long long grip_reads = 0;
    hooks.tire_grips = [&grip_reads, read = hooks.tire_grips](std::size_t i, std::vector<torv::ee::F>& out) {
        ++grip_reads;
        read(i, out);
    };
    PitStops pits(field, program, kCars, std::move(hooks), PitRace{3, 1, 0, 1, 20, 0});
    std::vector<race::CarInput> inputs(kCars);
    for (race::CarInput& in : inputs) in.throttle = 0.5f;

    test::RaceProgress progress(*runway);
    float start_z[kCars];
    for (std::size_t i = 0; i < kCars; ++i) start_z[i] = session.cars()[i].position[2];
    const auto step = [&] {
        pits.before(field, inputs);
        field.step(session, inputs, -1, 0);
        pits.after(session, field);
        progress.see(session.cars());
    };
    for (int k = 0; k < 60; ++k) step();

    const std::uint64_t steps_before = session.step_count;
    grip_reads = 0;
    const long long before = kelv::test::new_count();
    for (int k = 0; k < 600; ++k) step();
    const long long made = kelv::test::new_count() - before;

    // The steps did their work: 600 steps counted, every car on the road and moving.
    ASSERT_EQ(session.step_count - steps_before, 600u);
    ASSERT_EQ(progress.failure(0), "");
    for (std::size_t i = 0; i < kCars; ++i) {
        EXPECT_GT(std::abs(session.cars()[i].position[2] - start_z[i]), 5.0f) << "car " << i << " did not move";
    }
    EXPECT_EQ(grip_reads, 600 * static_cast<long long>(kCars)) << "the pit stops read every car's tyres every step";
    EXPECT_EQ(made, 0) << "allocations in 600 steps of 16 cars";
}

} // namespace
} // namespace kelv::sim::ai

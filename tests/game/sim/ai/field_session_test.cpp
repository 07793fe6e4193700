/*
 * Runs the computer drivers against a real Session instead of fakes, to check what crosses between
 * the two. Race builds a session of identical cars on a straight made-up road, and each test puts
 * a Field with a chosen list of driven cars on top of it. The Field reads the cars through
 * SessionCars, a view of the session's own objects, and writes back through the inputs, the start
 * holds and the finish flags. The last test takes the drivers' data from a disc, as Field::open
 * does, and checks the errors it lets out.
 */
#include "game/sim/ai/field.h"

#include "game/course/runway.h"
#include "game/program/program.h"
#include "game/disc/disc.h"
#include "game/sim/session.h"
#include "engine/base/error.h"
#include "tests/support/course_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

namespace kelv::sim::ai {
namespace {

struct Race {
    // The order of the members matters: the car is built from the parts database, and the session
    // from the database, the program and the car. Being last, the session is also destroyed before
    // the things it was built from.
    test::PartDb db;
    Equipment car;
    Program program;
    std::unique_ptr<Session> session;
    explicit Race(std::size_t cars = 3) : car(test::full_car(db)), program(test::spec_program(test::race_program_bytes())) {
        std::vector<Entry> e(cars);
        for (Entry& x : e) x.equipment = car;
        Session::Options o;
        // With no settling steps the session's step count starts at zero, so the first Field step
        // is expected to bring it to 1.
        o.settle_steps = 0;
        auto runway = std::make_shared<const course::Runway>(course::Runway::parse(test::start_road({{32, 0, 100, 0}}).bytes()));
        session = std::make_unique<Session>(db.db(), program, std::move(runway), e, std::nullopt, &o);
    }
};

TEST(FieldOverSession, StepsTheSessionAndMarksTheDrivenInputs) {
    Race r;
    Pace pace;
    pace.draw_keep = pace.staggered = pace.threat_on = 1;
    const std::size_t list[] = {1, 2};
    Field f(*r.session, course::AiData{}, r.program, list, pace);
    EXPECT_EQ(f.cars().size(), 3u);
    // Compares addresses: the view has to hand out the session's own records, since a copy would
    // lose what the drivers write.
    EXPECT_EQ(&f.cars().record(2), &r.session->sim_cars[2]);
    EXPECT_EQ(&f.cars().state(1), &r.session->cars()[1]);
    ASSERT_NE(f.driver(1), nullptr);
    // Car 2 gets control 1 while car 1 keeps the 2 it was built with, so the inputs show that the
    // value comes from each driver.
    f.driver(2)->control = 1;
    std::vector<race::CarInput> inputs(3);
    f.step(*r.session, inputs, -1, 0);
    EXPECT_EQ(r.session->step_count, 1u);
    EXPECT_EQ(f.steps, 1u);
    EXPECT_EQ(f.clock, 50u);
    EXPECT_EQ(inputs[0].computer, 0);
    EXPECT_EQ(inputs[1].computer, 1);
    EXPECT_EQ(inputs[1].control, 2);
    EXPECT_EQ(inputs[2].control, 1);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(r.session->sim_cars[i].time_scale.bits, 0x3F800000u) << i;
    EXPECT_EQ(f.places.size(), 3u);
    // A last argument other than 0 makes this a held step.
    f.step(*r.session, inputs, -1, 1);
    EXPECT_EQ(f.steps, 1u);
    EXPECT_EQ(r.session->step_count, 1u) << "a held step is not counted";
}

TEST(FieldOverSession, TheLapLengthIsTheRunwaysMeasuredLap) {
    Race r;
    // One view is kept for the whole test while the runway is swapped and then removed, so a
    // length remembered from the first call would be caught. Without a runway the length is 0.
    const SessionCars view(*r.session);
    const float measured = course::course_length(*r.session->runway);
    ASSERT_GT(measured, 0.0f) << "the road's gates give a lap";
    EXPECT_EQ(view.lap_length(), measured);
    // A runway put in without its road ground is measured itself.
    course::Runway longer = *r.session->runway;
    longer.lap_length = 2.0f * measured;
    r.session->runway = std::make_shared<const course::Runway>(std::move(longer));
    EXPECT_EQ(view.lap_length(), 2.0f * measured);
    r.session->runway.reset();
    EXPECT_EQ(view.lap_length(), 0.0f);
}

TEST(FieldOverSession, StartDelaysInStepsForEntriesUpTo31WhenStaggered) {
    Race r(5);
    Pace pace;
    pace.draw_keep = pace.staggered = 1;
    // Delays count in units of 60 steps: 1 gives 60 and 2 gives 120, while the negative one gives
    // 0.
    pace.start_delays[3] = 2;
    pace.start_delays[1] = 1;
    pace.start_delays[2] = -4;
    pace.start_delays[0] = 5;
    const std::size_t list[] = {1, 2, 3, 4};
    Field f(*r.session, course::AiData{}, r.program, list, pace);
    f.driver(4)->entry = 32;
    f.apply_start_delays(*r.session);
    EXPECT_EQ(r.session->controls.start_holds, (std::vector<std::uint32_t>{0, 60, 0, 120, 0})) << "car 0 has no driver";
    // The entry is now in range and has a delay of 9, which would give 540 steps, so only the
    // staggered switch keeps the hold at 0.
    f.pace.staggered = 0;
    f.pace.start_delays[4] = 9;
    f.driver(4)->entry = 4;
    f.apply_start_delays(*r.session);
    EXPECT_EQ(r.session->controls.start_holds[4], 0u);
}

TEST(FieldOverSession, FinishRunMarksTheCarFinishedUnderTheRules) {
    Race r;
    ASSERT_TRUE(r.session->rules_on);
    Pace pace;
    pace.draw_keep = 1;
    const std::size_t list[] = {1};
    Field f(*r.session, course::AiData{}, r.program, list, pace);
    f.finish_run(*r.session, 1, 2);
    EXPECT_EQ(r.session->sim_cars[1].finished, 1);
    EXPECT_EQ(r.session->extras[1].phase.judge_off, 1);
    EXPECT_EQ(f.kind(1), 7);
    f.finish_run(*r.session, 0, 2);
    EXPECT_EQ(r.session->sim_cars[0].finished, 1) << "a car without a driver is marked too";
    // Car 7 is beyond the session's three cars; the call has to come back without an exception.
    f.finish_run(*r.session, 7, 2);
    r.session->rules_on = false;
    f.finish_run(*r.session, 2, 2);
    EXPECT_EQ(r.session->sim_cars[2].finished, 0);
}

TEST(FieldOverSession, OpenNamesTheMissingFileAndPassesParserErrorsOut) {
    if (!test::require_program("xorriso")) return;
    test::TempDir dir;
    test::CourseBytes bad = test::drivers_file({{1, test::fixed_lines({{test::AiPoint{}}})}});
    test::set_u32(bad, 128 + 8, 0x7FFFFFF0u);
    const test::CourseBytes good = test::drivers_file({{1, test::fixed_lines({{}, {test::AiPoint{}}})}});
    std::vector<test::GameFile> files = {{"crs/bad.ad", std::string(bad.begin(), bad.end()), false},
                                         {"crs/good.ad", std::string(good.begin(), good.end()), false}};
    const auto disc = Disc::open(test::make_game_iso(dir / "game.iso", test::full_disc(files)).string());
    Race r;
    Pace pace;
    const std::size_t list[] = {0, 2};
    // Catches every standard exception and so says nothing of the type, which is why the bad file
    // is also checked for FormatError on its own.
    const auto message = [&](const std::string& course) {
        try {
            (void)Field::open(*disc, course, *r.session, list, pace);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("X"), "ai: no driver file crs/X.ad");
    EXPECT_EQ(message(""), "ai: no driver file crs/.ad");
    EXPECT_THROW((void)Field::open(*disc, "bad", *r.session, list, pace), torv::FormatError);
    EXPECT_EQ(message("bad"), "AI file: line out of range");
    const std::unique_ptr<Field> f = Field::open(*disc, "good", *r.session, list, pace);
    ASSERT_NE(f->driver(2), nullptr);
    EXPECT_EQ(f->driver(1), nullptr);
}

} // namespace
} // namespace kelv::sim::ai

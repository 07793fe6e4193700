#include "game/sim/ai/field.h"

#include "game/course/runway.h"
#include "game/sim/program.h"
#include "game/sim/session.h"
#include "tests/support/course_files.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

namespace kelv::sim::ai {
namespace {

struct Race {
    test::PartDb db;
    Equipment car;
    Program program;
    std::unique_ptr<Session> session;
    Race() : car(test::full_car(db)), program(test::spec_program(test::race_program_bytes())) {
        std::vector<Entry> e(3);
        for (Entry& x : e) x.equipment = car;
        Session::Options o;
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
    EXPECT_EQ(&f.cars().record(2), &r.session->sim_cars[2]);
    EXPECT_EQ(&f.cars().state(1), &r.session->cars()[1]);
    ASSERT_NE(f.driver(1), nullptr);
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
    f.step(*r.session, inputs, -1, 1);
    EXPECT_EQ(f.steps, 1u);
    EXPECT_EQ(r.session->step_count, 1u) << "a held step is not counted";
}

} // namespace
} // namespace kelv::sim::ai

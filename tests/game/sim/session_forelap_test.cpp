// A Forelap race stepped by the Session: the builder's program, the fixture database's car
// and a walled strip road; three cars, one computer-driven by its input.

#include "game/course/runway_vxrw.h"
#include "game/program/program.h"
#include "game/program/program_tables.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/session.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_progress.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

constexpr std::size_t kCars = 3;

struct Fixture {
    test::PartDb db;
    Equipment car;
    Program program;
    std::shared_ptr<const course::Runway> runway;
    Fixture() : car(test::full_car(db)) {
        test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
        r.put_bytes(test::forelap_race_program_bytes());
        auto image = std::make_shared<torv::CoreImage>();
        image->entry = image->load = test::kForelapBase;
        image->memory = r.image;
        image->size = static_cast<std::uint32_t>(r.image.size());
        program = Program::from_core(image, true, shipped_tables(), r.routines);
        course::Runway road = course::runway_from_vxrw(test::walled_strip_vxrw(40, 20, 0).bytes());
        road.places = {{150, 0, 10, 0}, {140, 0, 6, 0}, {130, 0, 14, 0}};
        runway = std::make_shared<const course::Runway>(std::move(road));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::unique_ptr<Session> race(float start_speed) {
    Fixture& f = fixture();
    std::vector<Entry> e(kCars);
    for (Entry& x : e) {
        x.equipment = f.car;
        x.start_speed = start_speed;
    }
    Session::Options o;
    o.settle_steps = 0;
    auto s = std::make_unique<Session>(f.db.db(), f.program, f.runway, e, std::nullopt, &o);
    test::forelap_make_drivable(s->sim_cars, s->car_parts, kCars);
    return s;
}

std::vector<race::CarInput> inputs() {
    std::vector<race::CarInput> in(kCars);
    for (std::size_t i = 0; i < kCars; ++i) {
        in[i].throttle = 0.6f + 0.1f * static_cast<float>(i);
        in[i].steer = 0.02f * static_cast<float>(i);
    }
    in[2].computer = 1;
    return in;
}

std::vector<std::uint8_t> bytes_of(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

TEST(SessionForelap, TheBuildersProgramRunsAForelapRace) {
    auto s = race(0);
    EXPECT_TRUE(s->forelap_tables.has_value());
    ASSERT_TRUE(s->collision != nullptr);
    EXPECT_EQ(s->collision->bodies.size(), kCars);
    for (int step = 0; step < 10; ++step) s->step_once(inputs());
    EXPECT_EQ(s->step_count, 10u);
}

// Every car has the builder's four wheels and stands on the road for its first two seconds.
TEST(SessionForelap, TheCarsStandOnTheirWheels) {
    auto s = race(0);
    for (std::size_t i = 0; i < kCars; ++i) EXPECT_EQ(s->car_parts[i].layout.wheel_count(), 4) << i;
    test::RaceProgress progress(*fixture().runway);
    for (int step = 0; step < 120; ++step) {
        s->step_once(inputs());
        progress.see(s->cars());
    }
    EXPECT_EQ(progress.failure(false), "");
    for (std::size_t i = 0; i < kCars; ++i) {
        // At rest on the road at height 0, not falling through it.
        EXPECT_NEAR(s->cars()[i].position[1], 0.12f, 0.05f) << i;
        EXPECT_NEAR(s->cars()[i].velocity[1], 0.0f, 0.05f) << i;
    }
}

// A car's memory carries its Forelap share: the car part, feel part, collision body and the
// flaps' generator come back as saved after the field has moved on.
TEST(SessionForelap, RestoringACarBringsBackItsForelapShare) {
    auto s = race(27.7777f);
    for (int step = 0; step < 30; ++step) s->step_once(inputs());
    std::vector<Session::Memory> saved(kCars);
    for (std::size_t i = 0; i < kCars; ++i) s->save(i, saved[i]);
    const auto body = [](const torv::sim::collide::exact::Body& b) {
        return std::vector<std::uint32_t>{b.pos_x.bits, b.pos_y.bits, b.in_vel_x.bits, b.in_vel_y.bits,
                                          b.heading.bits, b.peak.bits, static_cast<std::uint32_t>(b.peak_timer)};
    };
    for (int step = 0; step < 30; ++step) s->step_once(inputs());
    s->feel_parts[1].penalty = 77;
    s->car_parts[1].mileage = 999;
    s->collision->bodies[1].peak_timer = 12345;
    s->forelap_random.r = saved[0].forelap_random.r ^ 1u;
    EXPECT_NE(body(s->collision->bodies[1]), body(saved[1].forelap_body));
    for (std::size_t i = 0; i < kCars; ++i) s->restore(i, saved[i]);
    for (std::size_t i = 0; i < kCars; ++i) {
        EXPECT_EQ(s->feel_parts[i].penalty, saved[i].feel_part.penalty) << i;
        EXPECT_EQ(s->feel_parts[i].share.bits, saved[i].feel_part.share.bits) << i;
        EXPECT_EQ(s->car_parts[i].mileage, saved[i].car_part.mileage) << i;
        EXPECT_EQ(bytes_of(&s->car_parts[i].tire, sizeof s->car_parts[i].tire),
                  bytes_of(&saved[i].car_part.tire, sizeof saved[i].car_part.tire))
            << i;
        EXPECT_EQ(body(s->collision->bodies[i]), body(saved[i].forelap_body)) << i;
        EXPECT_EQ(s->collision->bodies[i].course, &s->collision->course()) << i;
        EXPECT_EQ(s->collision->bodies[i].rumble_out, nullptr) << i;
    }
    EXPECT_EQ(s->forelap_random.r, saved[0].forelap_random.r);
}

TEST(SessionForelap, TheStagesComeInOrderWithTheLogOn) {
    auto s = race(0);
    forelap::calls().clear();
    forelap::log_calls(true);
    s->step_once(inputs());
    forelap::log_calls(false);
    std::vector<std::string> expected;
    for (const char* stage : {"prep", "pad", "drive"})
        for (std::size_t i = 0; i < kCars; ++i) expected.push_back(std::string(stage) + " " + std::to_string(i));
    expected.push_back("collision 3");
    expected.push_back("proximity 3");
    for (std::size_t i = 0; i < kCars; ++i) expected.push_back("part " + std::to_string(i));
    for (std::size_t i = 0; i < kCars; ++i) {
        expected.push_back("chassis " + std::to_string(i));
        expected.push_back("wear " + std::to_string(i));
    }
    EXPECT_EQ(forelap::calls(), expected);
    forelap::calls().clear();
}

} // namespace
} // namespace kelv::sim

// Laps on an RNW4 road, which stores no lap length: a car driven forward across the start
// gate of a built ring gains one lap, and its distance along the course rises through the
// gate (up to the measured lap, then on from 0), as the session, the road ground and the
// computer drivers all measure it with the same lap length.

#include "game/course/runway.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/session.h"
#include "game/sim/stock.h"
#include "tests/support/course_files.h"
#include "tests/support/driving_car.h"
#include "tests/support/field_disc.h"
#include "tests/support/race_progress.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kelv::sim {
namespace {

TEST(SessionLap, ACarDrivenAcrossTheStartGateOfABuiltRingGainsALap) {
    test::FieldDiscSpec ring;
    const test::Rnw4 road = test::field_ring(ring);
    auto runway = std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
    ASSERT_EQ(runway->lap_length, 0.0f) << "an RNW4 road stores no lap length";
    const float lap = course::course_length(*runway);
    // 32 gates round a circle of 60: the last gate's distance plus the chord back to the first.
    const double chord = 2 * 60 * std::sin(3.14159265358979 / 32);
    ASSERT_NEAR(lap, 60 * 2 * 3.14159265358979 * 31 / 32 + chord, 0.01);
    EXPECT_EQ(RoadGround(runway).lap_length(), lap);

    const Program program = test::spec_program(test::driving_program_bytes());
    test::PartDb db;
    std::vector<Entry> entries(1);
    entries[0].equipment = test::full_car(db);
    Session::Options options;
    options.settle_steps = 0;
    Session s(db.db(), program, runway, entries, std::nullopt, &options);
    // 10 m before the start gate, on the middle of the road, facing along it at 12 m/s.
    const float before = -10.0f / 60.0f;
    test::drive_turbo_car(s, 0, program,
                          {60.0f * std::cos(before), 0, -60.0f * std::sin(before), 3.14159265f + before}, 12.0f);

    test::RaceProgress progress(*runway);
    std::vector<race::CarInput> inputs(1);
    inputs[0].throttle = 0.3f;
    std::vector<float> distances;
    std::vector<std::int32_t> crossings;
    for (int step = 0; step < 90; ++step) {
        s.step_once(inputs);
        progress.see(s.cars());
        distances.push_back(s.cars()[0].distance);
        crossings.push_back(s.cars()[0].crossings);
    }
    ASSERT_EQ(progress.failure(0), "");
    // It starts behind the line, in the lap's last metres, and ends past it.
    EXPECT_GT(distances.front(), lap - 12.0f);
    EXPECT_LT(distances.back(), 20.0f);
    EXPECT_GT(distances.back(), 2.0f);
    EXPECT_EQ(crossings.back(), crossings.front() + 1) << "one lap gained at the gate";
    int wraps = 0;
    for (std::size_t k = 1; k < distances.size(); ++k) {
        if (distances[k] < distances[k - 1] - lap / 2) {
            ++wraps;
            EXPECT_EQ(crossings[k], crossings[k - 1] + 1) << k;
            continue;
        }
        EXPECT_GT(distances[k], distances[k - 1]) << "the distance falls at step " << k;
    }
    EXPECT_EQ(wraps, 1);
}

// The walled stadium of the race fixtures: its gates lie on its middle line, evenly along a lap
// of two straights and two half circles, and its walls close along both edges; with no
// straights its middle line is the ring's.
TEST(SessionLap, TheWalledStadiumsGatesAndWallsFollowItsMiddleLine) {
    test::FieldDiscSpec spec;
    spec.radius = 40;
    spec.straight = 150;
    spec.gates = 48;
    spec.walls = true;
    const course::Runway runway = course::Runway::parse(test::field_ring(spec).bytes());
    const double lap = 2 * 150 + 2 * 3.14159265358979 * 40;
    const auto off_line = [](float x, float z) { return test::off_stadium_line(40, 150, x, z); };
    EXPECT_NEAR(course::course_length(runway), lap, 0.01);
    ASSERT_EQ(runway.checkpoints.size(), 48u);
    for (std::size_t k = 0; k < 48; ++k) {
        const auto& g = runway.checkpoints[k];
        EXPECT_NEAR(g.distance, lap * static_cast<double>(k) / 48, 0.01) << k;
        // Each gate runs across the road, 16 m wide, its centre on the middle line.
        const float x = g.centre[0], z = g.centre[2];
        EXPECT_LT(std::fabs(off_line(x, z)), 0.001f) << k;
        EXPECT_NEAR(std::hypot(g.second_side[0] - g.first_side[0], g.second_side[2] - g.first_side[2]), 16.0, 0.001) << k;
    }
    // Two closed walls of 48 points 7.5 m off the middle line, each segment under 14 m.
    ASSERT_EQ(runway.walls.size(), 96u);
    for (const auto& w : runway.walls) EXPECT_NEAR(std::fabs(off_line(w.x, w.z)), 7.5f, 0.001f) << w.x << ", " << w.z;
    EXPECT_EQ(runway.wall_segments().size(), 96u);
    for (const auto& [a, b] : runway.wall_segments()) {
        const auto& p = runway.walls[a];
        const auto& q = runway.walls[b];
        EXPECT_LT(std::hypot(q.x - p.x, q.z - p.z), 14.0f) << a << " to " << b;
    }
    ASSERT_EQ(runway.places.size(), 1u);
    EXPECT_EQ(runway.places[0].x, 40.0f);
    EXPECT_EQ(runway.places[0].z, -3.0f);
    for (double along : {0.0, 10.0, 200.0, 333.3, 600.0}) {
        const test::StadiumPoint ring = test::stadium_point(60, 0, along);
        const double a = along / 60;
        EXPECT_NEAR(ring.x, 60 * std::cos(a), 1e-4) << along;
        EXPECT_NEAR(ring.z, -60 * std::sin(a), 1e-4) << along;
    }
}

// The stadium's walls stand along both edges and face the road: a car driven from the start
// place at a set steering angle meets the wall on the side it turns to (straight on, the outer
// one where the first bend begins), and for the two seconds after the meeting it stays on the
// road side of that wall, on its wheels.
TEST(SessionLap, TheWalledStadiumsWallsMeetACarOnEitherSide) {
    test::FieldDiscSpec spec;
    spec.radius = 40;
    spec.straight = 150;
    spec.gates = 48;
    spec.walls = true;
    auto runway = std::make_shared<const course::Runway>(course::Runway::parse(test::field_ring(spec).bytes()));
    const Program program = test::spec_program(test::driving_disc_program_bytes());
    test::PartDb db;
    test::list_driving_stock(db, "driver", 2, 900);
    struct Case {
        float angle; // radians
        float side;  // +1 the outer wall, -1 the inner one
    };
    for (const Case c : {Case{0, 1}, Case{-0.1f, 1}, Case{0.1f, -1}}) {
        std::vector<Entry> entries(1);
        ASSERT_TRUE(stock_car(db.db(), program, "driver", entries[0].equipment));
        Session::Options options;
        options.settle_steps = 0;
        Session s(db.db(), program, runway, entries, std::nullopt, &options);
        const auto& place = runway->places[0];
        s.setup(0, {place.x, place.y, place.z, place.heading}, 0, 12.0f, false, nullptr, 0, 0, {});
        test::RaceProgress progress(*runway);
        std::vector<race::CarInput> inputs(1);
        inputs[0].throttle = 1;
        inputs[0].steer_angle = c.angle;
        float met = 0, widest = 0;
        int after = -1;
        for (int step = 0; step < 60 * 20 && after < 120; ++step) {
            s.step_once(inputs);
            progress.see(s.cars());
            const race::CarState& car = s.cars()[0];
            const float off = test::off_stadium_line(40, 150, car.position[0], car.position[2]);
            if (met == 0 && car.contact_kind == 1) met = off;
            if (met != 0) {
                ++after;
                widest = std::max(widest, off * c.side);
            }
        }
        ASSERT_EQ(progress.failure(0), "") << c.angle;
        ASSERT_NE(met, 0) << "at " << c.angle << " the car met no wall";
        EXPECT_GT(met * c.side, 6.0f) << "at " << c.angle << " it met the wall on the other side, or in the road";
        EXPECT_LT(widest, 7.5f) << "at " << c.angle << " it passed the wall";
    }
}

// The driving car of the database rows, built as a race builds a stock car (no session car
// replaced afterwards): from its rows and the program's complete wheel layout row it stands
// on its four wheels, drives forward across the gate and gains the lap.
TEST(SessionLap, TheDatabaseDrivingCarStandsOnItsWheelsAndDrivesAcrossTheGate) {
    test::FieldDiscSpec ring;
    const test::Rnw4 road = test::field_ring(ring);
    auto runway = std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
    const float lap = course::course_length(*runway);
    const Program program = test::spec_program(test::driving_disc_program_bytes());
    test::PartDb db;
    test::list_driving_stock(db, "driver", 2, 900);
    test::list_driving_stock(db, "second", 3, 901);
    std::vector<Entry> entries(1);
    ASSERT_TRUE(stock_car(db.db(), program, "driver", entries[0].equipment));
    Equipment second;
    ASSERT_TRUE(stock_car(db.db(), program, "second", second));
    for (std::uint32_t at = place::brake; at < Equipment::kSize; ++at)
        EXPECT_EQ(second.bytes[at], entries[0].equipment.bytes[at]) << "two labels share the car's rows: byte " << at;
    Session::Options options;
    options.settle_steps = 0;
    Session s(db.db(), program, runway, entries, std::nullopt, &options);
    const float before = -10.0f / 60.0f;
    s.setup(0, {60.0f * std::cos(before), 0, -60.0f * std::sin(before), 3.14159265f + before}, 0, 12.0f, false, nullptr,
            0, 0, {});
    EXPECT_EQ(s.wheel_layouts[0].wheel_count(), 4) << "the program's layout row gives four wheels";

    test::RaceProgress progress(*runway);
    std::vector<race::CarInput> inputs(1);
    inputs[0].throttle = 0.3f;
    std::int32_t first = 0;
    for (int step = 0; step < 90; ++step) {
        s.step_once(inputs);
        progress.see(s.cars());
        if (step == 0) first = s.cars()[0].crossings;
    }
    ASSERT_EQ(progress.failure(0), "");
    EXPECT_GT(progress.top_speed(), 10.0f);
    EXPECT_EQ(s.cars()[0].crossings, first + 1);
    EXPECT_GT(s.cars()[0].distance, 2.0f);
    EXPECT_LT(s.cars()[0].distance, 20.0f) << "of a lap of " << lap;
    for (const race::CarState::Wheel& w : s.cars()[0].wheels) EXPECT_EQ(w.contact, 1) << "every wheel on the road";
}

} // namespace
} // namespace kelv::sim

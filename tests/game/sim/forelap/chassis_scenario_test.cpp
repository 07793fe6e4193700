#include "game/sim/forelap/chassis.h"

#include "engine/base/sha256.h"
#include "game/sim/rules/ground_frame.h"
#include "tests/game/sim/forelap/chassis_cases.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::sim::forelap {
namespace {

using torv::ee::add;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::to_host;

// The fixture cars' tables, as the fixture field reads them.
const Tables& fixture_tables() {
    static const Tables t = [] {
        auto bytes = kelv::test::forelap_table_bytes();
        for (const auto& [a, b] : kelv::test::convert_program_bytes()) bytes.emplace(a, b);
        return tables(kelv::test::forelap_program(bytes));
    }();
    return t;
}

// Stands a fixture car still and level at (x, y) over the ground, `drop` above its resting
// height: the ground under its wheels, the ground frame, the body at the ground's pitch and
// roll with its centre of gravity over the ground's centre.
void stand(kelv::test::ForelapField& f, std::size_t i, float x, float y, float drop) {
    Car& car = f.cars[i];
    CarPart& part = f.parts[i];
    car.pos = {from_host(x), from_host(y), from_int(50)};
    car.vel = {};
    car.pitch = car.roll = car.heading = F{};
    car.pitch_rate = car.roll_rate = car.yaw_rate = F{};
    car.hold = 0;
    car.race_hold = 0;
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    rules::hub_offsets_z(car, part.layout);
    rules::hub_offsets_xy(car, part.layout);
    ground_contact(car, part, *f.ground, f.bumps, true);
    ground_frame(car);
    car.pitch = car.ground_pitch;
    car.roll = car.ground_roll;
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    car.pos.z = add(add(car.ground_pos.z, mul(car.up.z, car.p.cog_height)), from_host(drop));
    for (auto& w : car.w) w.susp = car.p.susp[0].x_static;
    rules::hub_offsets_z(car, part.layout);
    rules::hub_offsets_xy(car, part.layout);
}

// The fixture cars convert without dampers and take the default layout, whose wheels have
// no lengthwise marks (so nothing holds the body's pitch): give them a four-wheeled car's
// marks (front ahead, rear behind, each on its own end) and dampers.
void damped(Car& car, CarPart& part) {
    auto& l = part.layout.bytes;
    for (int i = 0; i < 4; ++i) {
        l[35 + i] = i < 2 ? 0 : 1;
        l[43 + i] = i < 2 ? 1 : 0xFF;
    }
    for (auto& s : car.p.susp) {
        s.bump_g = from_int(600);
        s.reb_g = from_int(900);
    }
}

// One step of the field, then the bodies moved by their velocities over the step (the drive
// step's motion, which these stages leave to it).
void step(kelv::test::ForelapField& f) {
    kelv::test::forelap_step(f);
    for (auto& car : f.cars) {
        car.pos.x = add(car.pos.x, mul(car.vel.x, car.dt));
        car.pos.y = add(car.pos.y, mul(car.vel.y, car.dt));
        car.pos.z = add(car.pos.z, mul(car.vel.z, car.dt));
    }
}

TEST(ForelapChassisScenario, FixtureCarsDroppedOnAFlatRoadSettle) {
    const auto ground = test::ground_road(20, 20, 5.0f, 0, 0, 0, 0, 1.0f, 3);
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    f.ground = &ground;
    f.body_tables = &fixture_tables();
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        damped(f.cars[i], f.parts[i]);
        stand(f, i, 20.0f + 20.0f * static_cast<float>(i), -50.0f, 0.5f);
    }
    // Over the last second: the lowest and highest height, pitch and roll of each car.
    struct Range {
        float lo = 1e9f, hi = -1e9f;
        void add(float v) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    const std::size_t n = f.cars.size();
    std::vector<float> start(n), lowest(n, 1e9f);
    std::vector<Range> height(n), pitch(n), roll(n);
    for (std::size_t i = 0; i < n; ++i) start[i] = to_host(f.cars[i].pos.z);
    for (int k = 0; k < 900; ++k) {
        step(f);
        for (std::size_t i = 0; i < n; ++i) {
            const Car& car = f.cars[i];
            lowest[i] = std::min(lowest[i], to_host(car.pos.z));
            if (k < 840) continue;
            height[i].add(to_host(car.pos.z));
            pitch[i].add(to_host(car.pitch));
            roll[i].add(to_host(car.roll));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Car& car = f.cars[i];
        // It fell onto its springs and came to rest above the road (its dampers leave a
        // flutter of well below a millimetre and a milliradian).
        EXPECT_LT(lowest[i], start[i] - 0.45f);
        EXPECT_GT(height[i].lo, 1.0f);
        EXPECT_LT(height[i].hi - height[i].lo, 0.001f);
        EXPECT_LT(pitch[i].hi - pitch[i].lo, 0.001f);
        EXPECT_LT(roll[i].hi - roll[i].lo, 0.001f);
        EXPECT_LT(std::fabs(to_host(car.vel.z)), 0.01f);
        // Every wheel carries load, the sum near the car's weight.
        float sum = 0;
        for (int w = 0; w < f.parts[i].layout.wheel_count(); ++w) {
            EXPECT_GT(to_host(car.w[w].load), 0.0f) << w;
            sum += to_host(car.w[w].load);
        }
        EXPECT_NEAR(sum, to_host(car.p.mass) * 9.8f, 0.1f * to_host(car.p.mass) * 9.8f);
    }
}

} // namespace
} // namespace kelv::sim::forelap

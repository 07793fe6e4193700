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
    kelv::test::forelap_give_dampers(car);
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

// The field's first fixture car alone, damped, standing at (x, y) over `ground`.
kelv::test::ForelapField lone_car(const torv::sim::exact::CourseGround& ground, float x, float y, float drop) {
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    f.cars.resize(1);
    f.parts.resize(1);
    f.feels.resize(1);
    f.speed.resize(1);
    f.pads.resize(1);
    f.aid_races.resize(1);
    f.ground = &ground;
    f.body_tables = &fixture_tables();
    damped(f.cars[0], f.parts[0]);
    stand(f, 0, x, y, drop);
    return f;
}

// Across a road rising 10 degrees to the car's right, the ground frame's roll is python3's
// arc tangent of the side height difference over the track, and about -10 degrees.
TEST(ForelapChassisScenario, TheGroundRollAcrossASideSlopeIsTheSideHeightDifferenceOverTheTrack) {
    const float slope = static_cast<float>(std::tan(10.0 * M_PI / 180.0));
    const auto ground = test::ground_road(20, 20, 5.0f, 0, 0, slope, 0, 1.0f, 3);
    kelv::test::ForelapField f = lone_car(ground, 50.0f, -50.0f, 0.1f);
    for (int k = 0; k < 300; ++k) step(f);
    const Car& car = f.cars[0];
    for (const auto& g : car.g) ASSERT_EQ(g.miss, 0);
    char line[256];
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g", to_host(car.w[0].ground), to_host(car.w[1].ground),
                  to_host(car.w[2].ground), to_host(car.w[3].ground), to_host(car.p.rear_weight), to_host(car.p.track));
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "grounds.txt", line);
    ASSERT_EQ(kelv::test::run_command(
                  "python3 -c 'import math,sys; g0,g1,g2,g3,rw,t=map(float,open(sys.argv[1]).read().split()); "
                  "l=g0+(g2-g0)*rw; r=g1+(g3-g1)*rw; print(repr(math.atan2(l-r,t)))' '" +
                  (dir / "grounds.txt").string() + "' > '" + (dir / "roll.txt").string() + "'"),
              0);
    const double want = std::stod(kelv::test::read_file(dir / "roll.txt"));
    EXPECT_NEAR(to_host(car.ground_roll), want, 1e-5);
    // The left wheels (side 0) stand lower: the ground rolls to the left by about the slope.
    EXPECT_LT(want, 0.0);
    EXPECT_NEAR(to_host(car.ground_roll), -10.0 * M_PI / 180.0, 0.02);
    // The body follows the ground.
    EXPECT_NEAR(to_host(car.roll), to_host(car.ground_roll), 0.02);
}

// Rows of bumpy surfaces across the road: wave rows of two kinds, one scaled by the speed
// ramp, and smooth rows between.
torv::sim::exact::CourseGround bump_road() {
    kelv::test::Vxrw v = kelv::test::flat_vxrw(20, 100, 4.0f, 1, -40, -200, 0, 0, 1.0f);
    auto& seg = v.segments[0];
    for (std::size_t t = 0; t < seg.triangles.size(); ++t) {
        const std::size_t row = t / 40;
        seg.triangles[t].surface = static_cast<std::uint32_t>(1 + (row / 3) % 3);
        seg.triangles[t].flags = 0;
    }
    kelv::test::cover_every_triangle(v, {-40, 40}, {-200, 200});
    return torv::sim::exact::CourseGround(torv::course::Road::parse(v.bytes()));
}

torv::sim::exact::SurfaceBumps bump_rows() {
    torv::sim::exact::SurfaceBumps b;
    b.scales[1] = from_host(0.02f);
    b.rates[1] = from_host(4.2f);
    b.scales[2] = from_host(0.03f);
    b.rates[2] = from_host(2.5f);
    b.bytes_a[2] = 1;
    b.bytes_b[2] = 1;
    return b;
}

std::string drive_over_bumps(const torv::sim::exact::CourseGround& ground, float& travelled, float& highest_bump,
                             float& heave) {
    kelv::test::ForelapField f = lone_car(ground, 0.0f, -150.0f, 0.0f);
    f.bumps = bump_rows();
    Car& car = f.cars[0];
    for (int k = 0; k < 120; ++k) step(f); // settle
    car.vel.y = from_int(15);
    const float y0 = to_host(car.pos.y);
    float lo = 1e9f, hi = -1e9f;
    highest_bump = 0;
    std::vector<std::uint8_t> records;
    for (int k = 0; k < 600; ++k) {
        step(f);
        for (int i = 0; i < 4; ++i) highest_bump = std::max(highest_bump, std::fabs(to_host(car.w[i].bump)));
        lo = std::min(lo, to_host(car.pos.z));
        hi = std::max(hi, to_host(car.pos.z));
        for (const auto& g : car.g)
            if (g.miss != 0) return "off the road";
        std::vector<std::uint8_t> image(torv::sim::exact::kImageSize, 0);
        torv::sim::exact::store_image(car, image);
        records.insert(records.end(), image.begin(), image.end());
    }
    travelled = to_host(car.pos.y) - y0;
    heave = hi - lo;
    return torv::sha256_hex(records);
}

TEST(ForelapChassisScenario, ACarDrivenOverBumpRowsRunsThePinnedWay) {
    const auto ground = bump_road();
    float travelled = 0, bump = 0, heave = 0;
    const std::string digest = drive_over_bumps(ground, travelled, bump, heave);
    // Progress: it drove 150 m over the rows, its wheels met bumps and its body moved on them.
    EXPECT_NEAR(travelled, 150.0f, 1.0f);
    EXPECT_GT(bump, 0.01f);
    EXPECT_GT(heave, 0.002f);
    float t2 = 0, b2 = 0, h2 = 0;
    EXPECT_EQ(drive_over_bumps(ground, t2, b2, h2), digest);
    EXPECT_EQ(digest, "6c1e8b26f6f443ceee4abeacd859e75de7349901bd1b1b0cf72dfa613bbfa7a0");
}

} // namespace
} // namespace kelv::sim::forelap

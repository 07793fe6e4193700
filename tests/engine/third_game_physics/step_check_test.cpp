// The hub offsets, hub velocities and slip gains of a few driving cars recomputed outside our
// console float by step_check.py in single precision (Python's struct), which rounds each
// operation to nearest where the console truncates: every value agrees within four units in
// the last place.

#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/suspension_coords.h"

#include "tests/engine/third_game_physics/script_values.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;

struct Driving {
    float heading, pitch, speed, drift, yaw, vx;
    Statics slip;
};

Car driving_car(const Driving& d) {
    Car car{};
    const float ch = std::cos(d.heading), sh = std::sin(d.heading), sp = std::sin(d.pitch);
    car.fwd = {from_host(ch), from_host(sh), from_host(sp)};
    car.lat = {from_host(-sh), from_host(ch), from_host(0.3f * sp + 0.01f)};
    car.p.half_track = {from_host(0.755f), from_host(0.745f)};
    car.p.dist_front = from_host(1.21f);
    car.p.dist_rear = from_host(1.39f);
    car.vel = {from_host(d.speed * ch - d.drift * sh), from_host(d.speed * sh + d.drift * ch), from_host(d.speed * sp)};
    car.ground_fwd = car.fwd;
    car.ground_lat = car.lat;
    car.yaw_rate = from_host(d.yaw);
    return car;
}

// Signed distance in units of the last place between two values of one sign.
long long ulps(F a, F b) {
    auto ordered = [](F x) {
        const long long m = x.bits & 0x7FFFFFFF;
        return (x.bits >> 31) != 0 ? -m : m;
    };
    return std::llabs(ordered(a) - ordered(b));
}

std::map<std::string, std::uint32_t> outside(const Car& car, F vx, const Statics& s) {
    std::string words;
    char word[16];
    for (F v : {car.fwd.x, car.fwd.y, car.fwd.z, car.lat.x, car.lat.y, car.lat.z, car.p.half_track[0], car.p.half_track[1],
                car.p.dist_front, car.p.dist_rear, car.vel.x, car.vel.y, car.vel.z, car.ground_fwd.x, car.ground_fwd.y,
                car.ground_fwd.z, car.ground_lat.x, car.ground_lat.y, car.ground_lat.z, car.yaw_rate, vx, kSlip.reference,
                F{}, F{}, F{}}) {
        std::snprintf(word, sizeof word, " %08X", v.bits);
        words += word;
    }
    for (std::uint8_t b : s.copied) words += " " + std::to_string(b);
    return kelv::test::script_values("step_check.py", words);
}

TEST(StepCheck, SinglePrecisionOutsideAgreesWithinFourUnits) {
    if (!kelv::test::require_program("python3")) return;
    Statics braking;
    braking.copied = {5, 5, 1, 1, 40, 60, 30, 20};
    Statics off;
    off.copied = {0, 0, 0, 0, 40, 60, 30, 20};
    // Headings near the axes and slides well above the yaw's share keep every sum clear of
    // cancellation, which would magnify the rounding difference.
    const Driving cars[] = {{0.0f, 0.02f, 25.0f, 4.0f, 0.4f, 3.1f, braking},
                            {1.5707964f, -0.05f, 41.0f, -5.0f, -0.3f, 7.7f, braking},
                            {3.1415927f, 0.01f, 12.5f, 3.0f, 0.15f, 60.0f, braking},
                            {-1.5707964f, 0.0f, 60.0f, 6.0f, 0.5f, 1.0f, off}};
    for (const Driving& d : cars) {
        SCOPED_TRACE(d.heading);
        Car car = driving_car(d);
        hub_offsets(car);
        hub_velocities(car);
        const F vx = from_host(d.vx);
        const auto values = outside(car, vx, d.slip);
        ASSERT_EQ(values.size(), 12u + 2u + 8u + 2u);
        auto near = [&](const char* name, F ours) {
            ASSERT_TRUE(values.count(name)) << name;
            EXPECT_LE(ulps(ours, F{values.at(name)}), 4) << name << " " << ours.bits << " vs " << values.at(name);
        };
        const char* axes = "xyz";
        for (int i = 0; i < 4; ++i) {
            const F hub[3] = {car.w[i].hub.x, car.w[i].hub.y, car.w[i].hub.z};
            for (int c = 0; c < 3; ++c) near(("hub" + std::to_string(i) + "_" + axes[c]).c_str(), hub[c]);
            near(("hub" + std::to_string(i) + "_vx").c_str(), car.w[i].hub_vx);
            near(("hub" + std::to_string(i) + "_vy").c_str(), car.w[i].hub_vy);
        }
        near("speed", car.speed);
        near("lat_speed", car.lat_speed);
        near("gain0", slip_gain(d.slip, 0, vx, kSlip));
        near("gain1", slip_gain(d.slip, 1, vx, kSlip));
    }
}

} // namespace

#pragma once

// Hybrid cars (drive layout 7) for the exact physics tests and benchmarks: settings decoded
// from a plausible 27-byte hybrid table, a car driving on them, and seeded random cars and
// settings whose fields cover zeros, signed zeros, the largest values and odd patterns.

#include "engine/base/bytes.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "tests/support/byte_pattern.h"
#include "tests/support/ee_random.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::test {

// Front 60, rear 80 power; drive and recovery torques 200, 150 (front) and 250, 180 (rear);
// front ratio 8.0; store of 100 x (2 x 60 + 80); recovery powers 40, 60; charge at 3000 rpm;
// levels at 10 % and 90 %; demand gears 1 to 4, none at or below 0; front share 40 %; yaw
// gains of 100 / 980 with bands of 5 % and 8 %.
inline std::array<std::uint8_t, 27> hybrid_table() {
    return {60, 80, 20, 25, 15, 18, 80, 100, 8, 12, 30, 5, 30, 20, 10, 90, 30, 1, 4, 0, 40, 100, 100, 5, 100, 100, 8};
}

inline torv::sim::exact::Hybrid hybrid_settings_of(torv::sim::Program release) {
    const auto table = hybrid_table();
    return torv::sim::exact::hybrid_settings(table, torv::sim::own_behaviour(release));
}

// A hybrid car at 4000 rpm in third gear, half throttle, turning gently, the store half full
// (bytes 4 to 7 of `later`), its front wheels rolling at 30 and braked slightly.
inline torv::sim::exact::Car hybrid_car_driving(torv::sim::Program release, const torv::sim::exact::Hybrid& h) {
    using torv::ee::from_host;
    torv::sim::exact::Car car{};
    car.emulation = torv::sim::own_behaviour(release);
    car.p.d.layout = 7;
    car.p.wheelbase = from_host(2.6f);
    car.p.tire_radius = {from_host(0.32f), from_host(0.33f)};
    for (auto& tire : car.p.tire) {
        tire.grip = from_host(1.1f);
        tire.curve_a.n = 3;
        tire.curve_a.x[0] = from_host(0.0f);
        tire.curve_a.x[1] = from_host(0.1f);
        tire.curve_a.x[2] = from_host(0.4f);
        tire.curve_a.y[0] = from_host(0.0f);
        tire.curve_a.y[1] = from_host(0.9f);
        tire.curve_a.y[2] = from_host(1.0f);
    }
    car.rpm = 4000;
    car.gear = 3;
    car.clutch = 0;
    car.throttle = from_host(0.5f);
    car.throttle_pedal = from_host(0.55f);
    car.torque_wot = from_host(280.0f);
    car.torque_friction = from_host(25.0f);
    car.dt = from_host(1.0f / 60.0f);
    car.speed = from_host(30.0f);
    car.steer_cmd = from_host(0.05f);
    car.a_y = from_host(2.0f);
    for (int i = 0; i < 4; ++i) {
        car.w[i].rim_speed = from_host(30.0f + static_cast<float>(i));
        car.w[i].brake = from_host(i < 2 ? 0.1f : 0.0f);
        car.t[i].react_brake = from_host(i < 2 ? 40.0f : 0.0f);
        car.t[i].torque = from_host(10.0f);
    }
    const torv::ee::F half = torv::ee::mul(h.power, torv::ee::F{0x3F000000u});
    torv::put_le32_at(car.later.special, 0, half.bits);
    return car;
}

// Random settings and cars: every value a hybrid step reads drawn over its range or as one
// of EeRandom's edge patterns; the rest of the car random bytes.
class HybridRandom : public EeRandom {
public:
    using EeRandom::EeRandom;

    torv::sim::Behaviour behaviour() {
        torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<torv::sim::Program>(u(8)));
        if (u(4) == 0) b.overrides[static_cast<int>(torv::sim::Rule::soft_doubles)] = static_cast<std::uint8_t>(u(8));
        return b;
    }

    torv::sim::exact::Hybrid settings() {
        torv::sim::exact::Hybrid h;
        h.present = static_cast<std::uint8_t>(u(2));
        h.h0 = f(0, 200);
        h.h1 = f(0, 200);
        for (auto& t : h.tens) t = f(0, 500);
        h.h6_tenth = f(0, 20);
        h.power = f(0, 30000);
        for (auto& v : h.fives) v = f(0, 200);
        h.h10_hundred = f(0, 8000);
        h.h11_per_100000 = f(0, 0.01f);
        h.h12_percent = f(0, 1);
        h.h13 = f(0, 100);
        h.power_shares = {f(0, 15000), f(0, 30000)};
        h.h16_per_h0 = f(0, 1);
        for (auto& r : h.raw) r = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : u(8));
        h.h20_percent = f(0, 1);
        h.per_980_a = {f(0, 0.3f), f(0, 0.3f)};
        h.h23_percent = f(0, 1);
        h.per_980_b = {f(0, 0.3f), f(0, 0.3f)};
        h.h26_percent = f(0, 1);
        h.r_per_t = f(0, 100);
        return h;
    }

    torv::sim::exact::Car car(const torv::sim::exact::Hybrid& h) {
        using torv::ee::F;
        torv::sim::exact::Car car{};
        const std::vector<std::uint8_t> image = random_bytes(torv::sim::exact::kImageSize, static_cast<unsigned>(rng_()));
        torv::sim::exact::load_image(car, image);
        car.emulation = behaviour();
        car.p.d.layout = static_cast<std::uint8_t>(u(4) == 0 ? u(8) : 7);
        car.rpm = static_cast<std::int16_t>(u(5) == 0 ? u(65536) : u(9000));
        car.gear = static_cast<std::uint8_t>(u(8));
        car.clutch = static_cast<std::uint8_t>(u(5));
        car.throttle = f(0, 1.2f);
        car.throttle_pedal = f(0, 1.2f);
        car.brake_pedal = f(0, 1);
        car.torque_wot = f(0, 600);
        car.torque_friction = f(-50, 50);
        car.dt = f(0, 0.05f);
        car.speed = f(-10, 90);
        car.steer_cmd = f(-0.6f, 0.6f);
        car.p.wheelbase = f(1, 4);
        car.p.tire_radius = {f(0.2f, 0.5f), f(0.2f, 0.5f)};
        car.a_y = f(-20, 20);
        for (auto& tire : car.p.tire) {
            tire.grip = f(0, 2);
            tire.curve_a.n = static_cast<std::int16_t>(u(9));
            for (int k = 0; k < 8; ++k) {
                tire.curve_a.x[k] = f(0, 1);
                tire.curve_a.y[k] = f(0, 2);
            }
        }
        for (int i = 0; i < 4; ++i) {
            car.w[i].rim_speed = f(-40, 40);
            car.w[i].brake = f(0, 1);
            car.t[i].react_brake = f(-300, 300);
            car.t[i].torque = f(-500, 500);
        }
        const F energy = u(4) == 0 ? h.power : f(0, 30000);
        torv::put_le32_at(car.later.special, 0, energy.bits);
        car.later.special[4] = static_cast<std::uint8_t>(u(256));
        car.later.special[5] = static_cast<std::uint8_t>(static_cast<int>(u(201)) - 100);
        return car;
    }
};

} // namespace kelv::test

#pragma once

// Seeded random cars for the car step's driveline, steering, hub and slip operations: random
// image bytes under everything, then the fields these steps read drawn over their ranges
// with the edge patterns of EeRandom (zeros of both signs, denormals, the largest values),
// layouts, gears, clutch states and wheel flags now and then outside the console's values,
// the electric drive on one car in four, and random slip bytes and condition values.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "tests/support/body_cars.h"

#include <cstdint>
#include <vector>

namespace kelv::test {

// Engine fields under which the combustion output is `closed` at zero throttle, rising
// linearly to `full` at full throttle: no turbo, no power cap, the limiter clear and the rev
// limit above any rpm.
inline void linear_engine(torv::sim::exact::Car& car, torv::ee::F closed, torv::ee::F full) {
    car.electric.on = 0;
    car.p.e.boost_max = torv::ee::F{};
    car.p.e.power_cap_on = 0;
    car.p.e.rev_limit = 65535;
    car.rev_limiter = 0;
    car.torque_friction = -closed;
    car.torque_wot = full;
}

// A call of engine_torque writes turbo_load_prev (the throttle, or the last load): marking it
// with a pattern no step makes shows whether a step called the engine.
inline constexpr std::uint32_t kEngineMark = 0x7F7F1234u;
inline void mark_engine_call(torv::sim::exact::Car& car) {
    car.turbo_load_prev = torv::ee::F{kEngineMark};
    if (car.turbo_load.bits == kEngineMark) car.turbo_load = torv::ee::F{};
}
inline bool engine_called(const torv::sim::exact::Car& car) { return car.turbo_load_prev.bits != kEngineMark; }

// engine_output clears a set combustion limiter far below the rev limit and writes the
// electric one as 0 or 1: marking the limiter 0xA5 with the rev limit at its top shows a call.
inline void mark_output_call(torv::sim::exact::Car& car) {
    car.rev_limiter = 0xA5;
    car.p.e.rev_limit = 65535;
}
inline bool output_called(const torv::sim::exact::Car& car) { return car.rev_limiter != 0xA5; }

class StepRandom : public BodyRandom {
public:
    using BodyRandom::BodyRandom;

    // The release given; rules "the soft doubles", "the drive layout", "atan2f", "the engine
    // condition factor" and "the slip angle's direction" now and then following another.
    torv::sim::Behaviour step_behaviour(torv::sim::Program release) {
        torv::sim::Behaviour b = torv::sim::own_behaviour(release);
        b.steps_per_second = u(2) == 0 ? 50 : 60;
        for (torv::sim::Rule r : {torv::sim::Rule::soft_doubles, torv::sim::Rule::drive_layout, torv::sim::Rule::atan2f,
                                  torv::sim::Rule::engine_condition, torv::sim::Rule::slip_angle_direction})
            if (u(4) == 0) b.overrides[static_cast<int>(r)] = static_cast<std::uint8_t>(u(8));
        return b;
    }

    // A speed now and then near one of the steps' thresholds.
    torv::ee::F speed() {
        static constexpr float marks[] = {2.7777779f, 1.3888889f, 0.2777778f, 0.017361112f, 50.0f};
        switch (u(6)) {
        case 0: {
            const float m = marks[u(5)];
            return near(torv::ee::from_host(u(2) == 0 ? m : -m), 0.01f);
        }
        case 1: return f(-3, 3);
        default: return f(-90, 90);
        }
    }

    torv::sim::exact::Car step_car(torv::sim::Program release) {
        torv::sim::exact::Car car{};
        const std::vector<std::uint8_t> image = random_bytes(torv::sim::exact::kImageSize, static_cast<unsigned>(rng_()));
        torv::sim::exact::load_image(car, image);
        car.emulation = step_behaviour(release);
        car.dt = u(8) == 0 ? f(0, 0.1f) : torv::ee::from_host(1.0f / static_cast<float>(car.emulation.steps_per_second));
        auto& d = car.p.d;
        d.layout = static_cast<std::uint8_t>(u(6) == 0 ? u(256) : u(10));
        d.kind = static_cast<std::uint8_t>(u(4));
        d.awd_k = f(0, 1);
        d.ratio[0] = f(-4, 0);
        for (int g = 1; g < 8; ++g) d.ratio[g] = f(0, 4);
        d.launch_rpm = static_cast<std::uint16_t>(u(4) == 0 ? u(65536) : u(4000));
        d.diff_type = {static_cast<std::uint8_t>(u(3)), static_cast<std::uint8_t>(u(3))};
        car.p.e.idle = static_cast<std::uint16_t>(u(6) == 0 ? u(65536) : u(1500));
        car.gear = static_cast<std::uint8_t>(u(6) == 0 ? u(256) : u(8));
        car.clutch = static_cast<std::uint8_t>(u(6) == 0 ? u(256) : u(4));
        car.axle_speed = {f(-300, 300), f(-300, 300)};
        car.omega = f(-100, 1000);
        car.rpm = static_cast<std::int16_t>(u(5) == 0 ? u(65536) : u(9000));
        car.speed = speed();
        car.throttle = near(torv::ee::F{0x3E800000u}, 1.2f);
        car.throttle_pedal = u(2) == 0 ? torv::ee::F{} : f(0, 1);
        car.clutch_req = u(3) == 0 ? torv::ee::F{} : f(0, 1);
        car.control = static_cast<std::int8_t>(u(3));
        car.driver_kind = static_cast<std::uint8_t>(u(3) == 0 ? u(3) : 0);
        car.pedal_style = static_cast<std::uint8_t>(u(8));
        car.handbrake = f(0, 1);
        car.p.handbrake_torque = f(0, 3000);
        car.p.brake_torque = {f(0, 5000), f(0, 5000)};
        car.electric.on = static_cast<std::uint8_t>(u(4) == 0);
        car.electric.max_torque = f(0, 400);
        car.electric.power = f(0, 50000);
        car.steer_cmd = f(-1, 1);
        car.p.steer_ratio = {f(0, 1), f(0, 1)};
        car.p.toe = {f(-0.01f, 0.01f), f(-0.01f, 0.01f)};
        car.fwd = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.lat = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.p.dist_front = f(0.5f, 2);
        car.p.dist_rear = f(0.5f, 2);
        car.p.half_track = {f(0.5f, 1), f(0.5f, 1)};
        car.vel = {f(-80, 80), f(-80, 80), f(-10, 10)};
        car.ground_fwd = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.ground_lat = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.yaw_rate = f(-3, 3);
        car.p.inv_tire_radius = {f(2, 4), f(2, 4)};
        car.odometer.bits = u(4) == 0 ? 3999999910u - u(40) : u(2) == 0 ? u(4000000000u) : static_cast<std::uint32_t>(rng_());
        car.odo_carry = f(0, 3);
        car.dist_total = u(4) == 0 ? near(torv::ee::F{0x4AF42400u}, 8) : f(0, 8e6f);
        car.engine_wear = f(0, 5e4f);
        car.oil = f(-5e4f, 5e4f);
        car.max_speed = f(0, 90);
        car.speedo = near(car.speed, 2);
        car.finished = static_cast<std::uint8_t>(u(3) == 0 ? 1 + u(255) : 0);
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            w.brake = u(3) == 0 ? torv::ee::F{} : f(0, 1);
            w.load = u(3) == 0 ? torv::ee::F{} : f(0, 6000);
            w.steer = f(-0.6f, 0.6f);
            w.flags = static_cast<std::uint8_t>(u(2) == 0 ? 0 : u(4) == 0 ? u(256) : u(4));
            w.hub_vx = speed();
            w.hub_vy = u(3) == 0 ? torv::ee::F{} : f(-10, 10);
            w.rim_speed = u(3) == 0 ? near(w.hub_vx, 0.02f) : speed();
        }
        return car;
    }

    // A step car with the engine and gearbox fields drawn over their ranges and now and then
    // on the rules' thresholds: rpm at the rev limit and 500 below it, exact full pedals,
    // turbo and power-cap engines, lockouts and kickdown counts near their limits.
    torv::sim::exact::Car engine_car(torv::sim::Program release) {
        using torv::ee::F;
        torv::sim::exact::Car car = step_car(release);
        auto& b = car.emulation;
        if (u(6) == 0) b.overrides[static_cast<int>(torv::sim::Rule::driveline_block)] = static_cast<std::uint8_t>(u(8));
        if (u(6) == 0) b.overrides[static_cast<int>(torv::sim::Rule::layout7_step)] = static_cast<std::uint8_t>(u(8));
        auto& e = car.p.e;
        e.rev_limit = static_cast<std::uint16_t>(u(8) == 0 ? u(65536) : 5000 + u(4000));
        e.torque.n = static_cast<std::int16_t>(u(8) == 0 ? static_cast<int>(u(40)) - 10 : 1 + u(16));
        for (int i = 0; i < 16; ++i) {
            e.torque.x[i] = torv::ee::from_int(i * 60);
            e.torque.y[i] = f(0, 600);
        }
        e.friction = f(0, 0.2f);
        e.power_cap_on = static_cast<std::uint8_t>(u(3) == 0 ? 1 + u(255) : 0);
        e.power_cap = f(0, 300000);
        e.power_cap_soft = u(5) == 0 ? F{} : f(0, 1);
        const bool turbo = u(2) == 0;
        e.boost_max = !turbo ? (u(2) == 0 ? F{} : F{0x80000000u}) : u(8) == 0 ? f(-1, 0) : f(0, 1.5f);
        for (int s = 0; s < 2; ++s) {
            e.turbo_peak[s] = u(4) == 0 ? F{} : f(0, 1);
            e.turbo_rate[s] = f(0, 30);
            e.turbo_knee[s] = static_cast<std::int16_t>(u(8) == 0 ? u(65536) : 2000 + u(5000));
            e.turbo_shape[s] = static_cast<std::uint8_t>(u(4));
            e.turbo_coef[s] = f(0, 1e-6f);
            car.turbo_lag[s] = static_cast<std::int16_t>(u(6) == 0 ? u(65536) : u(9000));
        }
        const int limit = e.rev_limit;
        switch (u(5)) {
        case 0: car.rpm = static_cast<std::int16_t>(limit); break;
        case 1: car.rpm = static_cast<std::int16_t>(limit - 500 + static_cast<int>(u(3)) - 1); break;
        default: break;
        }
        car.rev_limiter = static_cast<std::uint8_t>(u(2));
        car.torque_wot = f(0, 600);
        car.torque_friction = f(0, 80);
        car.turbo_load = f(0, 2);
        car.turbo_load_prev = f(0, 2);
        car.intake = f(0, 2);
        car.blowoff_state = static_cast<std::uint8_t>(u(8) == 0 ? u(256) : u(2));
        car.throttle = u(5) == 0 ? F{0x3F800000u} : u(5) == 0 ? F{} : f(0, 1);
        car.throttle_pedal = u(5) == 0 ? F{0x3DCCCCCDu} : u(4) == 0 ? F{} : f(0, 1);
        car.brake_pedal = u(5) == 0 ? F{0x3F800000u} : u(3) == 0 ? F{} : f(0, 1);
        car.race_hold = static_cast<std::uint8_t>(u(6) == 0);
        car.hold = static_cast<std::uint16_t>(u(6) == 0 ? 1 + u(100) : 0);
        car.electric.shift_held = static_cast<std::uint8_t>(u(5) == 0);
        car.clutch_engine = f(-100, 900);
        car.clutch_wheel = u(5) == 0 ? car.clutch_engine : f(-100, 900);
        car.clutch_req = u(3) == 0 ? F{0x3F800000u} : car.clutch_req;
        car.later.ratio = f(0, 4);
        car.p.d.inv_engine_inertia = f(0, 10);
        car.p.tire_radius = {f(0.2f, 0.5f), f(0.2f, 0.5f)};
        car.p.brake_slip_scale = {f(0, 2), f(0, 2)};
        auto& d = car.p.d;
        d.gears = static_cast<std::uint8_t>(u(8) == 0 ? u(256) : 1 + u(7));
        d.up_rpm = static_cast<std::uint16_t>(u(8) == 0 ? u(65536) : 4000 + u(4000));
        for (auto& r : d.down_rpm) r = static_cast<std::uint16_t>(u(8) == 0 ? u(65536) : 1500 + u(3000));
        for (int g = 0; g < 8; ++g) d.gear_speed[g] = u(10) == 0 ? F{} : f(5, 200);
        car.antihunt = static_cast<std::uint16_t>(u(3) == 0 ? u(3) : u(6) == 0 ? u(65536) : 0);
        car.shift_lockout = static_cast<std::uint8_t>(u(3) == 0 ? u(3) : u(8) == 0 ? u(256) : 0);
        car.kickdown = static_cast<std::uint8_t>(u(8) == 0 ? u(256) : u(4));
        car.kickdown_timer = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : 0);
        car.kickdown_count = static_cast<std::uint8_t>(u(3) == 0 ? 9 + u(55) : u(8) == 0 ? u(256) : u(3));
        car.reverse_req = static_cast<std::int8_t>(u(4) == 0 ? 1 : 0);
        car.shift_req = static_cast<std::int8_t>(u(3) == 0 ? 0 : u(8) == 0 ? static_cast<int>(u(256)) - 128 : u(2) == 0 ? 1 : -1);
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            w.surface = static_cast<std::uint8_t>(u(8) == 0 ? u(256) : u(16));
            w.slip_ratio = f(-2, 2);
            w.slip_gain = f(0, 2);
        }
        for (auto& t : car.p.tire) {
            t.slip_brake = u(6) == 0 ? F{} : f(-0.3f, 0);
            t.slip_drive = f(0, 0.3f);
        }
        return car;
    }

    torv::sim::exact::Statics statics() {
        torv::sim::exact::Statics s;
        for (auto& b : s.copied) b = static_cast<std::uint8_t>(u(4) == 0 ? 0 : u(3) == 0 ? u(256) : u(60));
        return s;
    }

    torv::sim::exact::Condition condition() {
        torv::sim::exact::Condition c;
        for (auto& v : c.values) v = f(0, 1e5f);
        return c;
    }
};

} // namespace kelv::test

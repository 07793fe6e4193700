#pragma once

// Seeded random cars for the car step's grip preparation, aerodynamics, tyre curves and
// forces, forward, lateral and yaw steps and stop hold: the engine car of StepRandom with the
// fields these steps read drawn over their ranges (edge patterns now and then), six tyre
// records with ascending curves, wear near the wear limits, speeds and rim speeds near the
// hold's limits, and the race inputs the steps take (slipstream, wear limits, a rolling curve).

#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/sim/exact/table_readers.h"
#include "tests/support/step_cars.h"

#include <array>
#include <cstdint>

namespace kelv::test {

class ChassisRandom : public StepRandom {
public:
    using StepRandom::StepRandom;

    // n mostly within the table, now and then outside; x ascending over [lo, hi].
    template <int N>
    void curve(torv::sim::exact::Table<N>& t, float lo, float hi, float ylo, float yhi) {
        t.n = static_cast<std::int16_t>(u(10) == 0 ? static_cast<int>(u(40)) - 10 : 1 + static_cast<int>(u(N)));
        for (int k = 0; k < N; ++k) {
            t.x[k] = torv::ee::from_host(lo + (hi - lo) * static_cast<float>(k) / static_cast<float>(N - 1));
            t.y[k] = f(ylo, yhi);
        }
        if (u(8) == 0) t.x[u(N)] = f(lo, hi);
    }

    void tyre(torv::sim::exact::TireRecord& t) {
        t.grip = f(0.5f, 1.5f);
        for (auto& m : t.mu) m = f(0.3f, 1.2f);
        curve(t.curve_a, 0.0f, 1.5707964f, 0.0f, 1.2f);
        curve(t.curve_b, 0.0f, 1.5707964f, 0.0f, 0.6f);
        curve(t.curve_c, -1.0f, 1.0f, -1.2f, 1.2f);
        for (auto& d : t.curve_d) d = f(0.5f, 1.5f);
        curve(t.load_curve, 0.0f, 20000.0f, 0.5f, 1.5f);
    }

    // A wear near one of the limits: exactly on it, just off it, or anywhere.
    torv::ee::F wear_near(const torv::sim::exact::WearParams& p) {
        const torv::ee::F marks[5] = {p.start_wear, torv::ee::F{}, p.wear_a, p.wear_b, p.wear_limit};
        switch (u(4)) {
        case 0: return marks[u(5)];
        case 1: return torv::ee::add(marks[u(5)], f(-500, 500));
        default: return f(-60000, 360000);
        }
    }

    // The limits in their order, all zero (wear off) one time in six, or anything.
    torv::sim::exact::WearParams wear_params() {
        using torv::ee::from_host;
        torv::sim::exact::WearParams p{};
        switch (u(8)) {
        case 0: return p;
        case 1:
            p = {f(-5e4f, 5e4f), f(0, 1), f(-5e4f, 5e5f), f(0, 1), f(-5e4f, 5e5f), f(0, 1),
                 f(-5e4f, 5e5f), f(0, 1), f(-1, 1), f(0, 2)};
            return p;
        default: break;
        }
        p.start_wear = from_host(-10000.0f * static_cast<float>(1 + u(5)));
        p.start_grip_loss = f(0, 0.3f);
        p.wear_a = from_host(10000.0f * static_cast<float>(1 + u(5)));
        p.grip_a = f(0, 0.2f);
        p.wear_b = torv::ee::add(p.wear_a, from_host(10000.0f * static_cast<float>(1 + u(10))));
        p.grip_b = f(0, 0.4f);
        p.wear_limit = torv::ee::add(p.wear_b, from_host(10000.0f * static_cast<float>(1 + u(10))));
        p.grip_limit = f(0, 0.8f);
        p.grip_keep = f(-1, 1);
        p.wear_scale = f(0, 2);
        return p;
    }

    torv::sim::exact::Slipstream slipstream() {
        torv::sim::exact::Slipstream s;
        s.values = {f(0, 1), f(0, 1), f(0, 10), f(0, 10)};
        return s;
    }

    // The slip bytes of StepRandom with the rolling curve and the surfaces' coefficients.
    torv::sim::exact::Statics rolling_statics() {
        torv::sim::exact::Statics s = statics();
        s.point_count = static_cast<std::uint16_t>(u(10) == 0 ? u(65536) : 1 + u(8));
        for (int i = 0; i < 16; ++i) {
            s.speed_points[i] = torv::ee::from_host(10.0f * static_cast<float>(i));
            s.resistance_points[i] = f(0, 0.05f);
            s.surface_factors[i] = f(0, 2);
        }
        if (u(8) == 0) s.speed_points[u(16)] = f(0, 100);
        return s;
    }

    torv::sim::exact::Car chassis_car(torv::sim::Program release, const torv::sim::exact::WearParams& wear) {
        using torv::ee::F;
        torv::sim::exact::Car car = engine_car(release);
        auto& b = car.emulation;
        if (u(6) == 0) b.overrides[static_cast<int>(torv::sim::Rule::angle_wrap)] = static_cast<std::uint8_t>(u(8));
        auto& p = car.p;
        for (auto& t : p.tire) tyre(t);
        for (auto& i : p.tire_index) i = static_cast<std::uint8_t>(u(10) == 0 ? u(256) : u(6));
        for (int a = 0; a < 2; ++a) {
            p.width[a] = f(0.15f, 0.35f);
            p.camber[a] = f(-0.05f, 0.05f);
            p.axle_grip[a] = f(0.8f, 1.2f);
            curve(p.camber_grip[a], -0.1f, 0.1f, 0.8f, 1.1f);
            p.wheel_mass[a] = u(6) == 0 ? F{} : f(5, 40);
            p.downforce_coef[a] = f(0, 2);
        }
        p.mass = f(800, 2000);
        p.inv_mass = torv::ee::div(F{0x3F800000u}, p.mass);
        p.inv_yaw_inertia = f(0, 0.001f);
        p.drag_coef = f(0, 1);
        car.time_scale = u(3) == 0 ? f(0, 2) : F{0x3F800000u};
        car.hold = static_cast<std::uint16_t>(u(4) == 0 ? u(3) : u(8) == 0 ? u(65536) : 0);
        car.x51d = static_cast<std::uint8_t>(u(3) == 0 ? u(3) : u(3) == 0 ? 255 : u(256));
        car.x535 = static_cast<std::uint8_t>(u(256));
        car.slip_target = u(3) == 0 ? F{} : f(0, 1);
        car.slip_filter = u(4) == 0 ? F{0x3F800000u} : f(0, 1);
        car.roll = f(-0.1f, 0.1f);
        car.ground_roll = f(-0.1f, 0.1f);
        car.driver_kind = static_cast<std::uint8_t>(u(6) == 0 ? 8 : car.driver_kind);
        car.drive_sum = f(-5000, 5000);
        car.rolling = f(-500, 0);
        car.x4d0 = f(-1000, 1000);
        car.x4d4 = f(-1000, 1000);
        car.drag = f(-2000, 0);
        car.a_x = f(-20, 20);
        car.a_y = f(-20, 20);
        car.inv_dt = torv::ee::div(F{0x3F800000u}, car.dt);
        car.lat_speed = f(-5, 5);
        car.yaw_rate = u(8) == 0 ? f(-7, 7) : f(-2, 2);
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            auto& t = car.t[i];
            w.wear = wear_near(wear);
            w.wear_grip = f(0, 1);
            w.peak_force = u(8) == 0 ? F{} : f(0, 8000);
            w.slip_fade = u(4) == 0 ? F{} : u(3) == 0 ? F{0x3F800000u} : f(0, 1);
            w.slip_dir = angle();
            w.circle = f(0.5f, 1.5f);
            w.force_a = f(-6000, 6000);
            w.force_b = f(-6000, 6000);
            w.fx_drive = f(-6000, 6000);
            w.fx_brake = f(-6000, 6000);
            w.rim_speed = u(3) == 0 ? near(F{0x3FB1C71Du}, 0.05f) : w.rim_speed;
            if (u(4) == 0) w.hub_vx = torv::ee::add(w.rim_speed, near(F{0x3F0E38E4u}, 0.02f));
            t.long_frac = f(-1.2f, 1.2f);
            t.slip_state = static_cast<std::int8_t>(u(3) == 0 ? static_cast<int>(u(256)) - 128 : static_cast<int>(u(3)) - 1);
            t.slip_sign = static_cast<std::int8_t>(u(3) == 0 ? static_cast<int>(u(256)) - 128 : static_cast<int>(u(3)) - 1);
            torv::ee::sin_and_cos(w.steer, t.steer_sin, t.steer_cos);
            if (u(8) == 0) t.steer_cos = f(-1, 1);
        }
        return car;
    }
};

} // namespace kelv::test

#pragma once

// Cars for the exact body steps' tests and benchmarks: a car standing on a gently sloped road
// with its wheels loaded and pressed past their bump limits, and seeded random cars whose
// angles, forces, hold counters, bump masks and ground values cover zeros, signed zeros, the
// largest values, odd patterns and the hold's phase limits at both step rates. Their suspension
// coordinates come from the real recomputation over ground and bump heights chosen to give
// the wanted values (press_wheels).

#include "engine/sim/exact/car.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "tests/support/hybrid_cars.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::test {

// Sets the ground and bump under each wheel, with a terrain factor of 1 and offsets equal to
// the tyre radii, so that suspension_coords after hub_offsets_z on the car's present axes
// gives exactly x[i]: the ground at the hub's height and a bump of -x[i].
inline void press_wheels(torv::sim::exact::Car& car, const std::array<torv::ee::F, 4>& x) {
    using torv::ee::F;
    car.terrain = F{0x3F800000u};
    for (int a = 0; a < 2; ++a) car.p.susp[a].offset = car.p.tire_radius[a] = F{};
    torv::sim::exact::Car hubs = car;
    torv::sim::exact::hub_offsets_z(hubs);
    for (int i = 0; i < 4; ++i) {
        car.w[i].ground0 = torv::ee::add(car.pos.z, hubs.w[i].hub.z);
        car.w[i].bump = F{x[i].bits ^ 0x80000000u};
    }
}

inline torv::sim::Behaviour body_behaviour(torv::sim::Program release, int steps_per_second) {
    torv::sim::Behaviour b = torv::sim::own_behaviour(release);
    b.steps_per_second = steps_per_second;
    return b;
}

// A car at rest on a road sloping up ahead and to the left, its suspension forces holding
// about its weight, the rear wheels braked; the stand-in's suspension coordinates press the
// left wheels 2 and 3 cm past their 5 cm bump limits. press_wheels again after changing the
// axes or the body height.
inline torv::sim::exact::Car body_car_on_slope(torv::sim::Program release, int steps_per_second) {
    using torv::ee::from_host;
    torv::sim::exact::Car car{};
    car.emulation = body_behaviour(release, steps_per_second);
    car.dt = from_host(1.0f / static_cast<float>(steps_per_second));
    car.pitch = from_host(0.02f);
    car.roll = from_host(-0.01f);
    car.heading = from_host(1.2f);
    car.pitch_rate = from_host(0.1f);
    car.roll_rate = from_host(-0.05f);
    car.pos = {from_host(120.0f), from_host(-40.0f), from_host(3.3f)};
    car.vel = {from_host(1.5f), from_host(0.5f), from_host(-0.4f)};
    car.p.pitch_lever = {from_host(1.3f), from_host(1.4f)};
    car.p.roll_lever = {from_host(0.8f), from_host(0.78f)};
    car.p.width = {from_host(0.3f), from_host(0.32f)};
    car.p.pitch_tire = {from_host(0.35f), from_host(0.35f)};
    car.p.dist_front = from_host(1.2f);
    car.p.dist_rear = from_host(1.4f);
    car.p.half_track = {from_host(0.75f), from_host(0.74f)};
    car.p.inv_sprung_mass = from_host(1.0f / 1100.0f);
    car.p.rear_weight = from_host(0.46f);
    car.p.track = from_host(1.5f);
    car.p.wheelbase = from_host(2.6f);
    car.p.susp[0].bump_limit = from_host(0.05f);
    car.p.susp[1].bump_limit = from_host(0.05f);
    car.terrain = from_host(1.0f);
    car.bump_mask = 0x05;
    for (int i = 0; i < 4; ++i) {
        car.body_force[i] = from_host(2600.0f + 100.0f * static_cast<float>(i));
        car.w[i].damper_f = from_host(i % 2 == 0 ? 40.0f : -30.0f);
        car.w[i].fx_drive = from_host(i < 2 ? 0.0f : 300.0f);
        car.w[i].fx_brake = from_host(i < 2 ? -50.0f : -420.0f);
        car.t[i].steer_cos = from_host(i < 2 ? 0.998f : 1.0f);
        car.w[i].ground = from_host(3.0f + (i < 2 ? 0.05f : 0.0f) + (i % 2 == 0 ? 0.02f : 0.0f));
    }
    car.ground_pos.z = from_host(3.03f);
    press_wheels(car, {from_host(0.03f), from_host(0.06f), from_host(0.02f), from_host(0.07f)});
    return car;
}

class BodyRandom : public HybridRandom {
public:
    using HybridRandom::HybridRandom;

    // The release and rate given; rules "the soft doubles", "the angle wrap" and "atan2f"
    // now and then following another release.
    torv::sim::Behaviour behaviour(torv::sim::Program release, int steps_per_second) {
        torv::sim::Behaviour b = body_behaviour(release, steps_per_second);
        for (torv::sim::Rule r : {torv::sim::Rule::soft_doubles, torv::sim::Rule::angle_wrap, torv::sim::Rule::atan2f})
            if (u(4) == 0) b.overrides[static_cast<int>(r)] = static_cast<std::uint8_t>(u(8));
        return b;
    }

    // Mostly within a turn, now and then many turns or an edge pattern.
    torv::ee::F angle() {
        switch (u(10)) {
        case 0: return f(-300, 300);
        case 1: return f(-4e6f, 4e6f);
        default: return f(-3.3f, 3.3f);
        }
    }

    // Within a few steps of the hold's phase limits at either rate, or anywhere.
    std::uint16_t hold() {
        static constexpr std::array<int, 11> limits{0, 25, 30, 100, 120, 225, 250, 270, 300, 65535, 1000};
        switch (u(4)) {
        case 0: return static_cast<std::uint16_t>(u(65536));
        case 1: return 0;
        default: {
            const int v = limits[u(limits.size())] + static_cast<int>(u(5)) - 2;
            return static_cast<std::uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
        }
        }
    }

    // A value near `base`: now exactly it, now just off it, now the edge patterns.
    torv::ee::F near(torv::ee::F base, float spread) {
        switch (u(4)) {
        case 0: return base;
        case 1: return torv::ee::add(base, f(-spread, spread));
        default: return f(-spread, spread);
        }
    }

    // Random image bytes under every field the body steps read, drawn over its range; the
    // suspension coordinates near the bump limits, exactly placed or over a random terrain
    // factor and bumps.
    torv::sim::exact::Car car(torv::sim::Program release, int steps_per_second) {
        using torv::ee::F;
        torv::sim::exact::Car car{};
        const std::vector<std::uint8_t> image = random_bytes(torv::sim::exact::kImageSize, static_cast<unsigned>(rng_()));
        torv::sim::exact::load_image(car, image);
        car.emulation = behaviour(release, steps_per_second);
        const float dt = 1.0f / static_cast<float>(steps_per_second);
        car.dt = u(8) == 0 ? f(0, 0.1f) : torv::ee::from_host(dt);
        car.pitch = angle();
        car.roll = angle();
        car.heading = angle();
        car.pitch_rate = f(-3, 3);
        car.roll_rate = f(-3, 3);
        car.pos = {f(-2000, 2000), f(-2000, 2000), f(-50, 50)};
        car.vel = {f(-80, 80), f(-80, 80), f(-20, 20)};
        car.fwd = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.lat = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.up = {f(-1, 1), f(-1, 1), f(-1, 1)};
        for (int i = 0; i < 4; ++i) {
            car.body_force[i] = f(-8000, 8000);
            car.w[i].damper_f = f(-2000, 2000);
            car.w[i].fx_drive = f(-6000, 6000);
            car.w[i].fx_brake = f(-6000, 6000);
            car.t[i].steer_cos = f(0.8f, 1);
            car.w[i].ground = f(-50, 50);
        }
        for (int a = 0; a < 2; ++a) {
            car.p.pitch_lever[a] = f(0, 2);
            car.p.roll_lever[a] = f(0, 2);
            car.p.width[a] = f(0, 1);
            car.p.pitch_tire[a] = f(0, 1);
            car.p.susp[a].bump_limit = f(0, 0.2f);
        }
        car.p.dist_front = f(0.5f, 2);
        car.p.dist_rear = f(0.5f, 2);
        car.p.half_track = {f(0.5f, 1), f(0.5f, 1)};
        car.p.inv_sprung_mass = f(0.0002f, 0.003f);
        car.p.rear_weight = f(0, 1);
        car.p.track = f(1, 2);
        car.p.wheelbase = f(1, 4);
        car.hold = hold();
        car.ground_pos = {f(-2000, 2000), f(-2000, 2000), f(-50, 50)};
        if (u(2) == 0) car.pos.z = torv::ee::add(car.ground_pos.z, f(-0.5f, 0.8f));
        car.ground_fwd = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.ground_lat = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.bump_mask = static_cast<std::uint8_t>(u(3) == 0 ? 0 : u(256));
        std::array<F, 4> x;
        for (int i = 0; i < 4; ++i) x[i] = near(car.p.susp[i / 2].bump_limit, 0.3f);
        press_wheels(car, x);
        if (u(2) == 0) {
            car.terrain = f(0, 1.2f);
            for (int a = 0; a < 2; ++a) {
                car.p.tire_radius[a] = f(0.25f, 0.4f);
                car.p.susp[a].offset = torv::ee::add(car.p.tire_radius[a], f(-0.1f, 0.1f));
            }
        }
        return car;
    }
};

} // namespace kelv::test

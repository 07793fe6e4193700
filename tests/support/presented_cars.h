#pragma once

// Stand-ins for the third game's presented vehicle records (state and telemetry), with the
// members the race sound reads under their record names, until the race field's records exist.
// A car builder that drives along z and closes in on the listener. Header-only.

#include "engine/third_game_race/sim_vec.h"

#include <array>
#include <cstdint>

namespace kelv::test {

struct PresentedWheel {
    float contact_x = 0;
    float ground = 0;
    float contact_z = 0;
    float angular_speed = 0; // radians per second
    float load = 0;
    bool contact = false;
    std::int32_t surface = 0;
};

struct PresentedLook {
    std::int32_t mood = 0;
};

struct PresentedState {
    torv::sim::Vec3 position;
    torv::sim::Vec3 velocity;
    std::array<PresentedWheel, 4> wheels{};
    float rpm = 0;
    float throttle = 0;
    float speed_kmh = 0;
    PresentedLook look;
};

struct PresentedTelemetry {
    std::array<float, 4> slip_intensity{};
    std::array<float, 4> skid_pitch{1, 1, 1, 1};
    float throttle = 0;
    float boost = 0;
    float spin = 0;
    std::array<std::int32_t, 2> turbo_lag{};
};

// A car at (x, 0, z) moving along z at `speed` m/s, its wheels on the road 0.8 m to each side
// and 1.3 m ahead and behind, all touching with `load`.
inline PresentedState car_at(float x, float z, float speed, float rpm, float throttle, float load = 3000) {
    PresentedState s;
    s.position = {x, 0, z};
    s.velocity = {0, 0, speed};
    s.rpm = rpm;
    s.throttle = throttle;
    s.speed_kmh = speed * 3.6f;
    const float dx[4] = {-0.8f, 0.8f, -0.8f, 0.8f};
    const float dz[4] = {1.3f, 1.3f, -1.3f, -1.3f};
    for (std::size_t i = 0; i < 4; ++i) {
        s.wheels[i].contact_x = x + dx[i];
        s.wheels[i].contact_z = z + dz[i];
        s.wheels[i].angular_speed = speed / 0.3f;
        s.wheels[i].load = load;
        s.wheels[i].contact = load > 0;
    }
    return s;
}

} // namespace kelv::test

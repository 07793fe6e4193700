#pragma once

// What presents a third-game car to cameras, visuals, HUD, rumble, sound and online play:
// its fixed geometry (VehicleSetup), where it is and how it moves after a step
// (VehicleState), the forces, slips and aids of the step (VehicleTelemetry) and its spec
// figures (VehicleFacts). Host floats in host axes: a console vector (x, y, z) is (x, z, -y).
// Wheels 0 and 1 are the front pair, 2 and 3 the rear; even wheels are on the left.
//
// Threads: plain values.

#include "engine/third_game_exact/driver_moods.h"
#include "engine/third_game_exact/engine_condition.h"
#include "engine/third_game_race/sim_quat.h"
#include "engine/third_game_race/sim_vec.h"

#include <array>
#include <cstdint>
#include <vector>

namespace torv::sim {

struct WheelSetup {
    float x = 0, y = 0, z = 0;
    float travel = 0;
    float ride_height = 0;
    float radius = 0.3f;
    float width = 0.2f;
};

struct VehicleSetup {
    std::array<WheelSetup, 4> wheels{};
    Vec3 centre;
    float body_front = 2.25f, body_rear = 2.25f;
    float wheelbase = 2.6f;
    float length = 4.5f;
    float width = 1.75f, height = 1.35f;
    float max_lock = 0.55f;
    std::int32_t gears = 5;
    float idle_rpm = 900, rev_limit = 7000;
    float tach_max = 8000;
    float shift_rpm = 6800;
    bool turbo = false;
    float boost_max = 0;
};

struct WheelState {
    float contact_x = 0;
    float ground = 0;
    float contact_z = 0;
    float steer = 0;
    float spin_angle = 0;
    float spin_step = 0; // the angle's change in the last step
    float angular_speed = 0;
    float travel = 0;
    float slip_ratio = 0;
    float slip_dir = 0;
    float load = 0;
    bool contact = false;
    std::int32_t surface = 0; // material + 256 x ground flags
    float flap = 0;
    float camber = 0;
    float brake_heat = 0;
};

struct VehicleState {
    Vec3 position;
    Quat rotation;
    Vec3 velocity;
    Vec3 spin;
    std::array<WheelState, 4> wheels{};
    float rpm = 0;
    std::int32_t gear = 0; // -1 reverse
    float throttle = 0;
    float speed_kmh = 0;
    bool rev_limiter = false;
    float steer = 0; // positive to the right
    exact::SpecialLook look;
};

struct VehicleTelemetry {
    float clutch_torque = 0;
    float clutch_closed = 1.0f;
    bool clutch_one = true;
    std::int32_t clutch_state = 1;
    float pitch = 0, roll = 0, pitch_rate = 0, roll_rate = 0;
    float front_steer = 0;
    float steer_rate = 0;
    float lat_g = 0, yaw_accel = 0;
    std::array<float, 4> slip_angle{};
    std::array<float, 4> drive_force{};
    std::array<float, 4> force_a{};
    std::array<float, 4> peak_force{};
    std::array<float, 4> slip_gain{};
    std::array<float, 4> brake{};
    std::array<float, 4> brake_torque{};
    float drag = 0;
    float downforce = 0;
    float brake_shake = 0; // vibration levels 0 .. 1
    float drive_shake = 0;
    bool tcs_active = false;
    float understeer = 0, oversteer = 0, throttle = 0;
    float boost = 0; // the turbo's boost above 1
    float slip_filter = 0, turbo_load = 0;
    std::array<std::int32_t, 2> turbo_lag{};
    std::array<float, 4> wear{};
    std::array<float, 4> wear_grip{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::int32_t, 4> wear_level{};
    std::array<float, 4> slip_intensity{};
    std::array<float, 4> smoke_emit{};
    std::array<float, 4> skid_pitch{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> brake_heat{};
    bool x535_bit2 = false, x535_bit4 = false;
    std::array<bool, 2> diff_lock{};
    float wall_impulse = 0;
    std::int32_t tcs_status = -1, ascc_status = -1;
    std::int32_t rumble = -1, steer_force = -1;
    std::int32_t steer_pct = -1000;
    float throttle_pedal = 0, brake_pedal = 0;
    bool human = false;
    bool live = false;
    float dirt = -1.0f;
};

struct VehicleFacts {
    float mass = 1300;
    float front_weight = 0.55f;
    float front_overhang = 2.25f, rear_overhang = 2.25f;
    float width = 1.75f;
    float length = 4.5f;
    bool turbo = false;
    std::vector<float> gear_ratios; // first gear first, at most seven
    float final_ratio = 0;
    std::uint8_t drive_kind = 0; // the drive layout's class, 0 to 2
};

static_assert(sizeof(WheelSetup) == 28);
static_assert(sizeof(VehicleSetup) == 180);
static_assert(sizeof(WheelState) == 64);
static_assert(sizeof(VehicleState) == 360);
static_assert(sizeof(VehicleTelemetry) == 368);
static_assert(sizeof(VehicleFacts) == 64);

} // namespace torv::sim

#pragma once

// A third-game car described in host floats and SI units, built from the car database with
// the console's order of part factors, and the showroom figures derived from it. No program
// data is needed.
//
// Threads: reads the database only; any thread.

#include "engine/sim/exact/car_settings.h"
#include "engine/third_game_data/car_database.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torv::sim {

struct TurboSpec {
    bool active = false;
    float limit = 1.0F; // the highest boost multiplier
    bool stage0_present = false;
    float stage0_peak = 0, stage0_peak_rpm = 0, stage0_rate = 0;
    bool stage1_present = false;
    float stage1_peak = 0, stage1_peak_rpm = 0, stage1_rate = 0;
};

struct CarSpec {
    std::string label;
    std::string name;
    float mass = 1400;       // kg with driver
    std::int32_t weight = 0; // kg without driver
    float front_share = 0.55F;
    float wheelbase = 2.6F;
    float length = 4.5F;
    float width = 1.75F;
    float height = 1.35F;
    float front_length = 0, rear_length = 0; // ahead of and behind the axle centre
    float engine_figure = 0;                 // the engine record's u16 at 58
    float front_track = 1.5F;
    float front_tire_radius = 0.32F;
    float front_tire_width = 0.225F;
    float front_ride_height = 0;
    float rear_track = 1.5F;
    float rear_tire_radius = 0.32F;
    float rear_tire_width = 0.225F;
    float rear_ride_height = 0;
    std::vector<float> curve_speeds;  // rpm, increasing
    std::vector<float> curve_torques; // N·m
    float idle = 900;
    float max_rpm = 7000;
    float shift_rpm = 0; // 0 = none given
    TurboSpec turbo;
    bool electric = false;
    std::vector<float> ratios; // forward, first gear first
    float reverse = 3.3F;      // positive
    float final_drive = 4.0F;
    std::uint8_t drive_type = 0; // 0 FR, 1 FF, 2 4WD, 3 MR, 4 RR
    float drag = 0;              // per (m/s)²
    float front_downforce = 0, rear_downforce = 0;

    // The largest curve torque, at least 0.
    float peak_torque() const;
    // The engine speed of peak power; max rpm when idle is not at or below it.
    float peak_power_rpm() const;
    float peak_power_kw() const;
};

// A car, variant or arcade car by label with its stock parts and settings. On failure the
// result is empty and `err`, when not null, gets the message.
std::optional<CarSpec> build_car_spec(const data::CarDatabase& db, const std::string& label, std::string* err);
std::optional<CarSpec> build_car_spec(const data::CarDatabase& db, const std::string& label,
                                      const data::Parts& parts, std::string* err);
std::optional<CarSpec> build_car_spec(const data::CarDatabase& db, const std::string& label,
                                      const data::Parts& parts, const CarSettings& settings, std::string* err);

// The torque curve of `count` points (limited to 0..16) from raw torques and speed bytes
// (hundreds of rpm), scaled by a, b and c and shaped by an active turbo; returns the count.
int build_torque_curve(const std::array<std::uint16_t, 16>& torques, const std::array<std::uint8_t, 16>& speeds,
                       int count, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::array<float, 16>& out_speeds,
                       std::array<float, 16>& out_torques, const TurboSpec* turbo);

// The forward ratios for `count` gears; missing ones (0 or less) filled geometrically.
std::vector<float> fill_ratios(std::array<float, 7> ratios, int count);

// The showroom top speed in m/s.
float showroom_top_speed(const CarSpec& spec);

} // namespace torv::sim

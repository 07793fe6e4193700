#pragma once

// The data of the driving aids: the race-wide aid constants of the program tables, the
// race's aid limits, the per-step brake shares and the builders that turn eleven packed aid
// bytes (a car's block or a computer driver's record) into a car's aid settings.
//
// Any byte is safe: class factors of any signed byte, aid bytes and driver records of any
// value; `tire_index` reads inside the table whatever the wheel and the surface.
//
// Threads: plain values and pure functions; any thread. Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>
#include <span>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Aids;

// Read once per session; the program addresses are those of the reference release.
struct AidTables {
    std::uint8_t oversteer_angle_low{};  // degrees: slip-angle threshold at standstill
    std::uint8_t oversteer_angle_high{}; // degrees: the threshold at full speed factor
    std::uint8_t oversteer_gain_low{};   // tenths
    std::uint8_t oversteer_gain_high{};  // tenths
    std::uint8_t steer_relief_angle{};   // degrees of steering at which the brake relief is full
    std::uint8_t steer_relief_front{};   // percent
    std::uint8_t steer_relief_rear{};    // percent
    std::uint8_t brake_curve_front{};    // percent toward the falling slip curve (0 off)
    std::uint8_t brake_curve_rear{};
    std::uint8_t tcs_mode{};             // 0 slip_drive x lateral factor, 1 rising curve too, else slip_drive
    std::uint8_t understeer_scaled{};
    std::uint8_t oversteer_scaled{};
    std::uint8_t understeer_filtered{};
    std::uint8_t oversteer_filtered{};
    std::uint8_t ascc_throttle_cut{};
    std::uint8_t tcs_speed_ramp{};
    std::uint8_t tcs_ramp_low{};  // tens of km/h
    std::uint8_t tcs_ramp_high{}; // tens of km/h
    std::uint8_t tcs_ramp_boost{}; // percent
    F ascc_throttle_gain;
    F understeer_scale;
    F oversteer_scale;
    std::uint8_t ascc_understeer_counts{};
    std::uint8_t ascc_understeer_on_throttle{};
    std::uint8_t ascc_e_quiet{};
    std::array<F, 5> tcs_class_factor{};
    bool tcs_filter_kept = false; // the Japanese release: low-speed cuts leave the filter alone
};

// The race's aid limits, in km/h (0: none); the session writes `pace_speed` before each
// car's aid step.
struct AidRace {
    std::uint8_t steer_relief{};
    std::array<std::uint8_t, 2> speed_limit{}; // [0] control other than 2, [1] control 2
    std::uint8_t penalty_limit{};
    std::uint8_t empty_limit{};
    std::uint8_t pace_speed{};
    F pace_until; // course distance at which the pace is released
};

// One step's brake shares: per axle by the wheel's axle byte, per wheel by its slot
// (side + 2 x axle).
struct BrakeShares {
    std::array<F, 2> brake{};
    std::array<F, 2> slip{};
    std::array<F, 4> wheel_slip{};
    std::array<F, 4> wheel_brake{};
    std::array<F, 4> wheel_add{};
};

// The packed form of one `Aids`, in this order.
struct AidBytes {
    std::uint8_t a_gain{}, a_thr{}, d_gain{}, wheel_bits{}, c_gain{}, c_thr{}, e_gain{};
    std::uint8_t tcs_lat_a{}, tcs_lat_b{}, tcs_gain{}, tcs_scale{};
};

// A computer driver's record as `driver_block` reads it: bytes 0x09 to 0x18.
inline constexpr std::size_t kDriverRecordBytes = 0x19;

AidTables aid_tables(const Program& program);
// Entry k: (signed byte k + 100) / 100; -100 gives exactly 0, below it a negative factor.
std::array<F, 5> tcs_classes(const std::int8_t* bytes);
bool block_tcs_on(const Aids& aids);
bool block_ascc_on(const Aids& aids, const AidTables& tables);
// The wheel's tyre record number, unreduced: its end's row (the front row for a wheel the
// layout does not count) at the surface class, entry 0 for a class of 24 or more.
std::uint8_t tire_index(const TireExtra& tire, const WheelLayout& layout, int wheel, std::uint8_t surface);
// The record that number names, taken modulo the six records.
const TireCopy& indexed_tire(const TireExtra& tire, const WheelLayout& layout, int wheel, std::uint8_t surface);
Aids aid_block(const AidBytes& bytes);
Aids driver_block(std::span<const std::uint8_t, kDriverRecordBytes> record);
BrakeShares brake_shares();

} // namespace kelv::sim::rules

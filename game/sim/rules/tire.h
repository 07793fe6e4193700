#pragma once

// The fourth game's tyre model: per wheel and step, the wheel's load, surface, slip and steer
// become a peak grip force, a longitudinal force and a lateral force, in console floats, in
// the console's order of operations.
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()`; a wheel's end
// is its axle byte's lowest bit; surfaces are taken modulo 24 and tyre record numbers modulo
// 6; curve lookups use at most the points a curve holds (+0 without reading for a count
// below 1); divisions by zero saturate as the console's do.
//
// Threads: plain values and pure operations on the records passed; any thread. Nothing
// allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

using torv::ee::F;

// Index 0 is the locking side (the tyre turns slower than the ground), 1 the spinning side.
struct SlipBytes {
    std::array<std::uint8_t, 2> fade_speed{}; // km/h below which the slip ratio fades (0: none)
    std::array<std::uint8_t, 2> gain_mode{};  // 0 no gain; 2 also scales the wheel force
    std::array<std::uint8_t, 2> gain_floor{}; // percent: the gain at standstill
    std::array<std::uint8_t, 2> gain_speed{}; // km/h at which the gain reaches 1
};

// The eight bytes as they lie in the program, in field order.
SlipBytes slip_bytes(const std::array<std::uint8_t, 8>& bytes);

// The road's rolling table: a speed curve of up to eight points (m/s to factor) and one
// coefficient per road surface. The count is the program's byte, which may exceed eight.
struct RoadTables {
    std::int16_t count = 0;
    std::array<F, 8> curve_speed{};
    std::array<F, 8> curve_factor{};
    std::array<F, 24> surface_coef{};
};

struct SlipForceGlobals {
    std::int32_t steer_mode = 0; // 0 steer as is, 1 add the wheel's offset, 2 the offset alone
    F camber_range;              // degrees
    F camber_gain;
    std::uint8_t slip_average = 0;
};

// One tyre record of a car.
using Tire = TireCopy;

// The record of wheel `wheel` on `surface`: tire[tire_index[end][surface mod 24] mod 6], the
// front row for a wheel the layout does not count.
const Tire& tire_record(const TireExtra& extra, const WheelLayout& layout, int wheel, std::uint8_t surface);
// load ÷ the wheel's tyre width (the front width for an uncounted wheel).
F load_per_width(const TireExtra& extra, const WheelLayout& layout, int wheel, F load);
// 1.0 without the race's three class factors; else the factor of the surface's front tyre
// record number, at most 2.
F driver_grip(const TireExtra& extra, const std::array<F, 3>* class_grip, std::uint8_t surface);

// Writes w.peak_force and combine_mode of every wheel; `wear` multiplies in w.wear_grip.
void peak_force(torv::sim::exact::Car& car, TireExtra& extra, const WheelLayout& layout, bool wear,
                const std::array<F, 3>* class_grip);
// The slip gain of a side (0 locking, 1 spinning; the lowest bit) at a ground speed.
F slip_gain(const SlipBytes& slip, int side, F speed);
// One wheel's slip ratio against its longitudinal ground speed; writes t.slip_state,
// t.slip_sign, w.slip_gain and w.slip_ratio of the wheel (its low two bits).
F slip_ratio(torv::sim::exact::Car& car, const TireExtra& extra, int wheel, const Tire& tire, F ground_speed,
             const SlipBytes& slip);
void slip_ratios(torv::sim::exact::Car& car, const TireExtra& extra, const WheelLayout& layout, const SlipBytes& slip);
// Writes t.long_frac and w.circle of every wheel from its slip ratio.
void tire_curves(torv::sim::exact::Car& car, const TireExtra& extra, const WheelLayout& layout);
// Writes t.react_drive, t.react_brake, w.fx_drive and w.fx_brake of every wheel.
void tire_long_force(torv::sim::exact::Car& car, const WheelLayout& layout, const SlipBytes& slip);
// Clears drive_sum and a_x and writes rolling. The speed curve uses at most its eight points
// whatever the count says.
void rolling_resistance(torv::sim::exact::Car& car, const WheelLayout& layout, const RoadTables& road);
// The slip angle folded into [0, π/2], and its sign.
F slip_angle_fold(F angle, F& sign);
// The direction of the ground speed (forward x, lateral y) and its low-speed fade.
F slip_angle(F x, F y, F& fade);
// Writes w.slip_dir and w.slip_fade of every wheel.
void slip_angles(torv::sim::exact::Car& car, const WheelLayout& layout);
// Writes t.slip_angle, w.force_a and w.force_b of every wheel, its slip_curve_value and
// slip_force_term, and mean_slip; w.steer is left as it was.
void tire_slip_force(torv::sim::exact::Car& car, TireExtra& extra, const WheelLayout& layout,
                     const SlipForceGlobals& globals);

} // namespace kelv::sim::rules

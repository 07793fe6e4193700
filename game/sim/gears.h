#pragma once

// Gear ratios of an adjustable gearbox from one top-speed setting (console float arithmetic,
// bit for bit), their application to a car's equipment, the shown figures of a Spec (host
// single precision) and the radius of the driven wheels.
//
// Any Spec gives a result: counts, ratios, radii and rev limits of 0 or out of range never
// index past an array, and float-to-integer conversions saturate.
//
// Threads: no state; any thread.

#include "engine/base/ee_float.h"
#include "game/sim/record/spec.h"

#include <array>
#include <cstdint>

namespace kelv::db {
class SpecDb;
}

namespace kelv::sim {

struct Program;
struct Equipment;

// Fills out[0] (reverse) and out[1 .. min(gear_count, 7)] with ratios × 1000; the caller
// zeroes the eight values. `top_speed` in km/h.
void gear_ratios(const Spec& spec, const Program& program, int top_speed, std::int16_t* out);

// Rewrites the equipment's reverse and forward gear settings from its top-speed setting;
// false, the equipment unchanged, for a fixed or absent gearbox, a gear count of 0 or above 7,
// a calculation that cannot give ratios (a final drive, top speed, rev limit or driven tyre
// radius of 0), or a program of neither edition.
bool computed_gears(db::SpecDb& db, const Program& program, Equipment& equipment);

struct SpecFigures {
    float peak_power = 0;  // PS
    float peak_torque = 0; // kgf·m
    std::int32_t peak_power_rpm = 0;
    std::int32_t peak_torque_rpm = 0;
    std::int32_t limit_rpm = 0;
    std::array<float, 2> tire_radius{}; // front, rear (m)
};

SpecFigures spec_figures(const Spec& spec);

// The tyre radius (m) of the axle that the conversion's drive stage names as driven.
torv::ee::F driven_tire_radius(const Spec& spec, const Program& program);

} // namespace kelv::sim

namespace kelv::sim {

// The car's specification as the earlier car model's 994-byte core spec (byte 200 the gear
// count). Declared for the Forelap edition's gear calculation; its body comes with the core
// model conversion, and nothing calls it before then.
void core_spec(const Spec& spec, std::array<std::uint8_t, 994>& out);

} // namespace kelv::sim

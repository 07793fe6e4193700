#pragma once

// A garage car's engine condition: odometer, engine wear and oil, advanced by the distance
// driven, and the power factor they give.
//
// Threads: pure functions; any thread.

#include <cstdint>

namespace torv::sim {

struct EngineCondition {
    std::uint32_t odometer = 0; // units of two distance units, at most 3,999,999,910
    float engine = 0;           // negative while new, at most 600,000
    float oil = 0;              // −300,000 after an oil change; 300,000 when worn
};

float engine_condition_factor(float engine, float oil);
void engine_condition_step(float& engine, float& oil, float distance);
// Returns the part of `distance` not counted.
float odometer_step(std::uint32_t& odometer, float distance);
bool oil_worn(float oil);

} // namespace torv::sim

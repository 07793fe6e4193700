#pragma once

// The race field's records and calls that the exact race uses, in their least form until the
// field, track and computer drivers of the third game land: the pass-by state, the pit lane's
// inputs and events, a car's chassis outputs, the course plan, and the gap, catch-up and
// pass-by steps, which change nothing yet.
//
// Threads: plain values and free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/proximity.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_physics/tyre_effect_requests.h"

#include <array>
#include <cstdint>
#include <span>

namespace torv::sim::exact {

class AiCourse;
class CourseQuery;

// Per pair of the first 32 cars: a counter and a state.
struct PassByState {
    std::array<std::array<std::uint8_t, kFlowCars>, kFlowCars> counters{};
    std::array<std::array<std::uint8_t, kFlowCars>, kFlowCars> states{};
};

struct PitInputs {
    const RaceFlowInputs* flow = nullptr;
    std::uint32_t clock = 0;
    F lap_length;
    std::uint8_t pits = 0;          // both of the AI course's pit lists hold points
    std::uint8_t free_practice = 0;
    WearParams wear{};
    const RaceConfig* config = nullptr;
    std::uint8_t flow_gate = 0;
};

struct PitEvent {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    friend bool operator==(const PitEvent&, const PitEvent&) = default;
};

struct ChassisOutputs {
    std::array<TyreEffect, 4> effects{}; // in wheel order
};

struct CoursePlan {
    const AiCourse* course = nullptr;
    WearParams wear{};
    const StopZone* stop_zone = nullptr;
    const CourseQuery* query = nullptr;

    // The course query's lap length; 0 without a query.
    F lap_length() const;
    void replan(Car& car, int line);
};

// Writes the gap code and gap of car a against car b; the caller zeroes both first.
void race_gap(const Car& a, const Car& b, F lap_length, int& code, F& gap);
using RaceGap = void (*)(const Car& a, const Car& b, F lap_length, int& code, F& gap);

void rubber_band(std::span<Car> cars, std::span<const int> order, int mode, const RubberBand& params, F lap_length,
                 bool cap);
void pass_by_step(PassByState& state, const Proximity& proximity, int cars, bool fifty_steps);

// True when the gate byte is 0; otherwise every car's flow falls by `level`, wrapping below
// zero by adding 1.0, and the answer is whether any car's flow went below zero.
bool race_flow_gate(std::span<Car> cars, std::uint8_t gate, F level);
// Kind 4 becomes (x535 >> 3) & 2; a car not yet finished is marked finished and, when it is
// a computer driver of kind 2, 3 or 4, answers false; otherwise true.
bool end_of_run_head(Car& car, int& kind);
// A computer driver's reaction to a hit: nothing yet.
void hit_mood(Car& car, const MoodTables& moods, int kind, int point);
// The car has rested the required steps: never yet.
bool sitting(const Car& car);

} // namespace torv::sim::exact

#pragma once

// The race field's records and calls that the exact race uses: the pass-by state, the pit
// lane's inputs and events, a car's chassis outputs, the course plan, a car's tick inputs,
// the flow step's inputs, the gap and catch-up steps, and the pass-by step. The tick itself
// is race_tick.h.
//
// Threads: plain values and free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/proximity.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/base/game_random.h"
#include "engine/third_game_exact/ai_inputs.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_hooks.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_physics/field_inputs.h"
#include "engine/third_game_physics/ground_contact.h"
#include "engine/third_game_physics/tyre_effect_requests.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace torv::sim::exact {

class AiCourse;
class CourseQuery;

// Per pair of the first 32 cars: a closeness count and a state (0 none, 1 in the other's
// slipstream a while, 2 the other close ahead, 3 alongside).
struct PassByState {
    std::array<std::array<std::int16_t, kFlowCars>, kFlowCars> counters{};
    std::array<std::array<std::uint8_t, kFlowCars>, kFlowCars> states{};
};

struct PitInputs {
    const RaceFlowInputs* flow = nullptr; // filled by the flow step
    std::uint32_t clock = 0;              // filled by the flow step
    F lap_length;
    std::uint8_t pits = 0;       // 1: the race has a pit lane; any other value turns pit_lane off
    std::uint8_t pit_forced = 0; // every car needs its stop
    WearParams wear{};
    const RaceConfig* config = nullptr;
    std::uint8_t drive_mode = 0; // the race's flow gate byte
};

// kind 1: the car entered the pit lane; 6: it left at the exit. `car` is its index.
struct PitEvent {
    std::uint32_t kind = 0;
    std::uint32_t car = 0;
    friend bool operator==(const PitEvent&, const PitEvent&) = default;
};

// What the chassis stage gives for one car; whatever no step writes is zero.
struct ChassisOutputs {
    GroundCounts counts{};
    std::array<TyreEffect, 4> effects{}; // in wheel order
};

// The course plan over the AI course, the race's wear and its stop zone and course query
// (each may be none; owns none of them; braking writes each car's stop point into the zone).
// Without an AI course every answer is neutral: no braking cut, no target move, no lane, no
// line taken, lap length and stop points 0.
struct CoursePlan : AiPlan {
    const AiCourse* course = nullptr;
    WearParams wear{};
    StopZone* zone = nullptr;
    const CourseQuery* query = nullptr;

    CoursePlan() = default;
    CoursePlan(const AiCourse* ai, WearParams wear_params, StopZone* stop = nullptr,
               const CourseQuery* course_query = nullptr)
        : course(ai), wear(wear_params), zone(stop), query(course_query) {}

    const StopZone* stop_zone() const override { return zone; }
    F braking(Car& car) override;
    F target(const Car& car, int line, int section, F distance, F& x, F& y) const override;
    F line_heading(const Car& car, int line, int section, F position) const override;
    void speed_control(Car& car, F target_speed, F gain) const override;
    bool request_line(Car& car, int line, bool force) const override;
    void replan(Car& car) const override;
    int lane_left(int line, int section, F position) const override;
    int lane_right(int line, int section, F position) const override;
    // The AI course's lap length.
    F lap_length() const override;
    // The section points of the AI course's line 4.
    int stop_count() const override;
    F stop_distance(int i) const override;
};

// One car's inputs to the tick, rebuilt every step.
struct CarInputs {
    ThirdPadFrame pad{};
    AiInputs ai{};
    std::uint8_t pits = 0; // the race has a pit lane: handed to the ground contact
    F pit_heading;         // the heading of the car's pit box: handed to the attitude step
    std::array<std::uint32_t, 2> draw_modes{};
    PitMode pit_mode{};
    std::uint8_t posed = 0; // bit 0: the caller placed the car; the tick passes over it
};

// What one call of the flow step works on. Every entry of `order` from `first` on names a
// car, and `contact` and `wall_contact` have an entry for each.
struct FlowStep {
    RaceFlowInputs inputs;
    RaceFlow* flow = nullptr;
    std::span<const int> order;
    std::size_t first = 0;
    std::span<const std::uint8_t> contact;
    std::span<const std::uint8_t> wall_contact;
    std::uint8_t start = 0; // 1: the race mode's start step first
    PitInputs pit;          // its flow and clock are filled by the step
    std::vector<RaceEvent>* events = nullptr;
    std::vector<PitEvent>* pit_events = nullptr;
    std::function<void()> on_step;
    std::function<void(int, Snapshot&)> on_save;
    std::function<void(int, const Snapshot&)> on_restore;
};

// How far car a is ahead of car b: whole laps and a distance of the same sign (a lap less
// and a lap length more or less when the two disagree).
void race_gap(const Car& a, const Car& b, F lap_length, int& code, F& gap);
using RaceGap = void (*)(const Car& a, const Car& b, F lap_length, int& code, F& gap);

// Sets `time_scale` against the reference car (mode 1) or each car's neighbour toward the
// reference's place (modes 0 and 2, 0 chaining the scales); `order` is the running order,
// leader first; an entry naming no car is passed over.
void rubber_band(std::span<Car> cars, std::span<const int> order, int mode, const RubberBand& params, F lap_length,
                 bool cap);
void pass_by_step(PassByState& state, const Proximity& proximity, int cars, bool fifty_steps);

// True when the gate byte is 0; otherwise every car's flow falls by `level`, wrapping below
// zero by adding 1.0, and the answer is whether any car's flow went below zero.
bool race_flow_gate(std::span<Car> cars, std::uint8_t gate, F level);
// Kind 4 becomes 2 on the pit lane (x535 bit 4), else 0; a car not yet finished is marked
// finished and, while in pit entry, stop or leave (driver_kind 2, 3 or 4), answers false;
// otherwise true.
bool end_of_run_head(Car& car, int& kind);
// A computer driver's reaction to a hit (driver_moods.cpp).
void hit_mood(Car& car, const MoodTables& moods, int kind, int point);
// The car has rested the required steps (driver_moods.cpp).
bool sitting(const Car& car);

} // namespace torv::sim::exact

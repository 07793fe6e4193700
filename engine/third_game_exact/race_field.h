#pragma once

// The race field's records and calls that the exact race uses: the pass-by state, the pit
// lane's inputs and events, a car's chassis outputs, the course plan, the gap and catch-up
// steps, and the pass-by step.
//
// Threads: plain values and free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/proximity.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/base/game_random.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_hooks.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_physics/field_inputs.h"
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

// The course plan over the AI course, the race's wear and its stop zone and course query
// (each may be none; owns none of them; braking writes each car's stop point into the zone). Without an AI course every answer is neutral: no
// braking cut, no target move, no lane, no line taken, lap length and stop points 0.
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
    int stop_count() const override;
    F stop_distance(int i) const override;
};

// One car's inputs to the tick, rebuilt every step.
struct CarInputs {
    ThirdPadFrame frame{};
    std::int32_t start_count = 0;
    std::uint32_t clock = 0;
    std::uint32_t zero = 0;
    std::uint32_t front_hit = 0; // of body min(index, n - 1) after the last collision step
    std::uint32_t rear_hit = 0;
    std::uint8_t course_category = 0;
    std::uint8_t config_0 = 0;
    std::uint8_t pits = 0;
    std::uint32_t pit_box_heading = 0;
    std::uint32_t draw_a = 0;
    std::uint32_t draw_b = 0;
    PitMode pit{};
    std::uint8_t posed = 0; // the tick passes over the car
};

// What one call of the flow tick works on.
struct FlowStep {
    RaceFlowInputs flow_inputs;
    RaceFlow* flow = nullptr;
    std::array<std::int32_t, kFlowCars>* order = nullptr;
    int cars = 0;
    bool nested = false; // an extra step
    std::span<std::uint8_t> touched;
    std::span<std::uint8_t> wall_touched;
    std::uint8_t normal_step = 0;
    PitInputs pit_inputs;
    std::vector<RaceEvent>* events = nullptr;
    std::vector<PitEvent>* pit_events = nullptr;
    std::function<void()> extra_step;
    std::function<void(int, Snapshot&)> save_body;
    std::function<void(int, const Snapshot&)> restore_body;
};

// The first half of the per-car tick for every car not marked posed: the grip preparation,
// the pad step of a car the pad drives (computer drivers are not built yet), wheel steering,
// slip ratios, the driving aids and the dynamics phase up to brake heat.
void tick_until_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race,
                          CoursePlan& plan);
// The second half: the proximity step over every car when a record is given; then for every
// car not marked posed the chassis phase, after which the callback
// gets (position in the span, the car's chassis outputs, the random unit); then tyre wear and
// pit flags of all those cars, then their flaps.
using ChassisCallback = std::function<void(int, const ChassisOutputs&, torv::Vu0Random&)>;
void tick_after_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race,
                          Proximity* proximity, torv::Vu0Random& random, const ChassisCallback& on_outputs);

// The flow of one step: the mode's start in a normal step, then race_flow_car for every car
// along the order from the nested flag on; order entries naming no car are passed over. The
// flow's hooks reach the plan for the computer drivers' hand-overs.
void tick_flow(std::span<Car> cars, FlowStep& step, CoursePlan& plan);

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
// Kind 4 becomes (x535 >> 3) & 2; a car not yet finished is marked finished and, when it is
// a computer driver of kind 2, 3 or 4, answers false; otherwise true.
bool end_of_run_head(Car& car, int& kind);
// A computer driver's reaction to a hit (driver_moods.cpp).
void hit_mood(Car& car, const MoodTables& moods, int kind, int point);
// The car has rested the required steps (driver_moods.cpp).
bool sitting(const Car& car);

} // namespace torv::sim::exact

#pragma once

// One step of every car of an exact race, cut around the race's own collision step, and the
// race flow step after it. Each phase is a pass over the cars in index order, skipping
// posed cars (CarInputs::posed bit 0), finished for every car before the next begins; the
// proximity step, the collision callback and the flow still see posed cars. Rules read from
// the first car's behaviour apply to all: "the layout 7 car's step" (56) at release 3 or
// more runs the hybrid, mood, stop-count and wing steps.
//
// Errors: std::invalid_argument when inputs.size() != cars.size() or there are more than
// 32 cars; tick_flow throws std::invalid_argument without a flow state or event lists and
// std::out_of_range when an order entry it steps names no car or a car without contact
// entries; both are checked before anything runs. An empty collide or on_chassis raises
// std::bad_function_call (on_chassis at the first car stepped).
//
// TickStages is a test seam: every step the tick and tick_flow call, as plain function
// pointers; kTickStages holds the real ones. Nothing here allocates; the flow step's hooks
// keep their captures inside std::function.
//
// Threads: free functions over the caller's cars, plan, records and random.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/proximity.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/ai_inputs.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_physics/field_inputs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace torv::sim::exact {

inline constexpr std::size_t kTickCars = 32;

// The four class grip percentages: config_word's bytes as signed bytes, byte 0 lowest.
using ClassGrips = std::array<std::int8_t, 4>;
ClassGrips class_grips(const RaceInputs& race);

// What the chassis stage reads: the race's parts by pointer (none where absent) and the
// car's own members, set per car.
struct ChassisInputs {
    const CourseGround* ground = nullptr;
    const SurfaceBumps* bumps = nullptr;
    std::uint8_t pits = 0;
    F pit_heading;
    const SteerFeel* steer_feel = nullptr;
    const EffectTables* effect_tables = nullptr;
    std::uint8_t course_code = 0;
    std::array<F, 4> sound_scales{};
    std::array<std::uint32_t, 2> draw_modes{};
    Condition condition{};
    const CourseOut* course_out = nullptr;  // none when its first byte is 0
    const Kind7Ride* kind7_ride = nullptr;  // none when its first byte is 0
};
ChassisInputs chassis_inputs(const RaceInputs& race);

using ChassisCallback = std::function<void(int, const ChassisOutputs&, torv::Vu0Random&)>;
using CollideCallback = std::function<void(std::span<Car>)>;

struct TickStages {
    void (*save_previous)(Car&);
    void (*hybrid_step)(Car&);
    int (*rival_level)(int index, int count, const RaceInputs& race);
    void (*mood_step)(Car&, const MoodTables&, int rival, bool soft);
    void (*prep)(Car&, const RaceInputs&);
    void (*driver_input)(Car&, const PadConstants&, const ThirdPadFrame&, std::uint8_t category, const AiInputs&,
                         AiPlan&);
    void (*stop_count_step)(Car&);
    void (*wheel_steer)(Car&);
    void (*slip_ratios)(Car&, const Statics&);
    void (*aids)(Car&, const AidInputs&);
    void (*dynamics)(Car&, const Statics&, const GearSettings&, const ClassGrips&);
    void (*brake_heat)(Car&, const BrakeHeatConsts&);
    void (*clear_feedback)(Car&);
    void (*proximity)(std::span<Car>, Proximity&);
    void (*wing_step)(Car&);
    ChassisOutputs (*chassis)(Car&, const ChassisInputs&);
    void (*tire_wear)(Car&, const WearParams&);
    void (*wear_flags)(Car&, const WearParams&, const PitMode&);
    void (*flaps)(Car&, torv::Vu0Random&);
    void (*tick_flow)(std::span<Car>, FlowStep&, AiPlan&);
};
extern const TickStages kTickStages;

void tick(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race, AiPlan& plan,
          const CollideCallback& collide, Proximity* proximity, torv::Vu0Random& random,
          const ChassisCallback& on_chassis, FlowStep* flow, const TickStages& stages = kTickStages);
void tick_until_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race,
                          AiPlan& plan, const TickStages& stages = kTickStages);
void tick_after_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race,
                          Proximity* proximity, torv::Vu0Random& random, const ChassisCallback& on_chassis,
                          const TickStages& stages = kTickStages);

// The race flow step: the start step when step.start is 1, then race_flow_car for the cars
// of step.order from step.first on, with the hooks bound to the pit lane and the plan; a new
// pit event also lands in step.events as race event {18, car, 2, 0, 0, kind, 0}.
void tick_flow(std::span<Car> cars, FlowStep& step, AiPlan& plan);
// The hand-over hooks of the flow (end of run, pit exit, replan, drive on, stop lap) bound
// to the plan, with `pit` for the end of run; both must outlive the hooks.
RaceFlowHooks hand_over_hooks(const PitInputs& pit, AiPlan& plan);

// The drive and tyre-force stage of one car.
void dynamics(Car& car, const Statics& statics, const GearSettings& gears, const ClassGrips& grips);
// The ground, suspension and feel stage of one car.
ChassisOutputs chassis(Car& car, const ChassisInputs& inputs);
void clear_feedback(Car& car);
// Under "the soft doubles" at release 6 or more, for a computer-driven car or one with a
// driver kind: friction circle and slip fade of every wheel scaled by 1 + c x 0.01, c the
// class grip of its drive class; c 0 changes nothing.
void class_grip_scale(Car& car, const ClassGrips& grips);

} // namespace torv::sim::exact

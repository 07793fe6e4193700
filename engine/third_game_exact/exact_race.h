#pragma once

// The exact race of the third game: the cars of one race in the console car record's form,
// their collision bodies, the course, the race flow, the sparks, the solo recorders and what
// the per-car tick reads, built from a RaceSetup in the console's order. A race owns all of
// it; the course and its own copy of the program's tables are shared and const.
//
// Errors (std::runtime_error): "ExactRace: the setup needs the program's tables, the cars and
// the course"; "ExactRace: a race has 1 to 32 cars"; "course: the Env0 block is too short for
// the tyre effects" (effects on, and a tyre effect kind in use lies past the block); "race
// start: one car image and block per entry" (a placer that leaves cars out); race_config's
// "event record: too short for the race configuration"; SoloRecorders::set_layout's refusal
// of another layout's recordings; the race start's own errors pass through. A race that fails
// to build leaves nothing behind. A step's tyre smoke reads the Env0 block through a bounded
// reader (FormatError "read past end of buffer"), which the construction check rules out.
// Steps read no car, body or frame outside their vectors, whatever the flow records hold.
// The single-car operations throw std::out_of_range for an index naming no car.
//
// Threads: one thread at a time steps or changes a race; races share nothing writable.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/sim/collide/body.h"
#include "engine/sim/collide/step.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/proximity.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_course.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_exact/race_setup.h"
#include "engine/third_game_exact/solo_recorders.h"
#include "engine/third_game_exact/tyre_smoke.h"
#include "engine/third_game_physics/sparks.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace torv::sim::exact {

// The start countdown.
struct RaceInfoStart {
    std::uint32_t requested = 0;
    std::int32_t type = 0; // 0 counted start, 1, 2, 3, -1
    std::int32_t seconds = 0;
    std::int32_t count = 0; // frames left
    std::uint32_t timer_on = 0;
    std::int32_t timer = 0;
};

// One hit of a car: kind 0 a wall, 1 a car.
struct HitRecord {
    std::int32_t car = 0;
    std::int32_t kind = 0;
    std::int32_t point = 0;
    F strength;
    friend bool operator==(const HitRecord&, const HitRecord&) = default;
};

// One car-to-car contact, in host floats for sound and effects.
struct ContactRecord {
    std::int32_t a = 0;
    std::int32_t b = 0;
    float at_x = 0, at_y = 0;
    float impulse_x = 0, impulse_y = 0;
    friend bool operator==(const ContactRecord&, const ContactRecord&) = default;
};

// The collision step over all bodies and over one body against the walls.
using StepAll = void (*)(std::vector<collide::exact::Body>&, std::vector<collide::exact::Response>*, int);
using StepWalls = void (*)(std::vector<collide::exact::Body>&, int, std::vector<collide::exact::Response>*, int);

class ExactRace {
public:
    explicit ExactRace(const RaceSetup& setup);

    // Each car's place, velocity, road segment, heading and yaw rate into its body.
    void copy_in();
    void start_countdown() { start.requested = 1; }
    void set_start_count(int count) { start.count = count; }
    void set_start_type(int type);
    void set_flow_byte(std::uint8_t gate);
    // Cars 0..31 only; other indices do nothing.
    void set_logger_input(int car, std::uint32_t value, bool flag);

    // The collision step between the tick's halves; `first` is 1 in an extra step.
    void collide(int first);
    // One hit of a car: its record, mood, course-out and strongest normalised hit.
    void hit(int car, int kind, int point, F strength);
    // The smoke and leaves of one car's tyre effect requests, when effects are on.
    void emit(int car, const ChassisOutputs& outputs);

    // One console frame: the start countdown, the cars, the flow and the sparks. Frame i is
    // car i's; cars past the span get a zero frame.
    void step(std::span<const ThirdPadFrame> frames);
    // The same without the start countdown and the sparks.
    void race_step(std::span<const ThirdPadFrame> frames);
    // The frame the race uses for the car after the solo recorders, recording as a step does.
    ThirdPadFrame device_frame(int car, const ThirdPadFrame& frame);
    void spark_frame();
    static void race_info_frame(RaceInfoStart& start, std::vector<RaceEvent>& events, int steps_per_second);
    // The tick, collisions and flow; nested is 1 in an extra step, which leaves car 0 out.
    void run(std::span<const ThirdPadFrame> frames, int nested);
    void flow_after(CoursePlan& plan, std::span<const ThirdPadFrame> frames, int nested);
    // The other cars one frame on, from the first 32 of the step's frames. An extra step
    // asked for while one runs does nothing.
    void extra_step(std::span<const ThirdPadFrame> frames);
    void apply_recorder_events();

    // Single cars between steps. A car index not below the car count (for apply_impulse also
    // the body count) throws std::out_of_range before anything changes.
    void set_posed(int car, bool on);
    bool is_posed(int car) const;
    // The motion state of `source` (pose_motion); the posed byte stays.
    void pose(int car, const Car& source);
    // An impulse (jx, jy) at the point (px, py), through the body's inverse mass and inertia.
    void apply_impulse(int car, F px, F py, F jx, F jy);
    void drive_on(int car);
    void hand_back(int car);
    void end_run(int car, int value);
    // Closes the player's recording over the run store, and the lap's too when asked; only
    // with the solo recorders engaged.
    void close_recordings(bool lap_too);
    // Rebuilds body `car` (unless the car's replay lap-start restore is release 2) and puts
    // back the contact words the snapshot saved; a car index naming no body does nothing.
    void restore_body(int car, const Snapshot& snapshot);
    // Restores car 0 (and a recorded ghost as car 1) to the data logger's snapshot at
    // exactly `position`, with the recorders; false when car 0's map has no such entry.
    bool logger_jump(int position);
    // The plan the race's computer-driver hand-overs use: the course's AI course and the
    // race's wear, with the line answers below.
    CoursePlan course_plan() const;

    // Shared inputs.
    std::shared_ptr<const RaceCourse> course;
    std::shared_ptr<const ProgramData> program;
    // Race settings.
    Conductor mode = Conductor::single_player;
    RaceConfig config{};
    // The tick's inputs, read as one block.
    RaceInputs inputs{};
    RubberBand rubber_band{};
    std::int32_t rubber_band_mode = 0;
    bool rubber_band_cap = false;
    RaceFlowInputs flow_inputs;
    PitInputs pit_inputs;
    std::array<std::uint32_t, 16> effect_kinds{};
    std::array<F, 8> effect_scales{};
    RaceInfoStart start;
    std::uint8_t flow_gate = 0;
    F flow_gate_level{};
    std::uint32_t logger_times = 0;
    std::uint32_t ghost_draw = 0;
    std::uint8_t effects_on = 0;
    std::uint8_t course_category = 0;
    // Cars.
    std::vector<Car> cars;
    std::vector<collide::exact::Body> bodies;
    std::array<std::int32_t, kFlowCars> order{};
    // Flow.
    RaceFlow flow;
    GapMatrix gaps;
    Proximity proximity;
    PassByState pass_by;
    torv::Vu0Random random;
    // Recording.
    std::function<void(std::span<ThirdPadFrame>)> extra_step_hook;
    std::optional<SoloRecorders> solo;
    std::int32_t ghost_car = -1;
    std::uint8_t ghost_hold = 0;
    std::size_t recorder_events_done = 0;
    std::uint8_t gate_open = 0;
    std::vector<CarInputs> car_inputs;
    bool in_extra_step = false;
    // Frame outputs.
    std::vector<RaceEvent> events;
    std::vector<PitEvent> pit_events;
    std::vector<HitRecord> hits;
    std::vector<ContactRecord> contacts;
    std::vector<SmokePuff> smoke;
    std::vector<std::vector<SparkPoint>> spark_points;
    bool any_spark_points = false;
    Sparks sparks;
    // One byte a car.
    std::vector<std::uint8_t> touched;
    std::vector<std::uint8_t> wall_touched;
    std::vector<std::uint8_t> posed;
    // The collision step's two forms; tests and benchmarks may put their own.
    StepAll step_all = collide::exact::step_all;
    StepWalls step_walls = collide::exact::step_walls;
    // The computer drivers' answers to requests for a line; empty takes every request.
    std::function<bool(Car&, int)> line_answers;
};

// The seed of the race's random unit: the float whose bits are 0x3DCCCCCD.
inline constexpr std::uint32_t kRaceSeedBits = 0x3DCCCCCDu;

} // namespace torv::sim::exact

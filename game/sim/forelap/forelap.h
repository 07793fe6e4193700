#pragma once

// The Forelap edition's car model as the session sees it: its tables (tables.h), per-car
// records, the car build and the start operations, and the per-step operations. Step
// preparation, the pad input (pad_input.h), the driving aids (aids.h), the speeds and speed part, tyre wear and flaps,
// the wheel steering, slip ratios, drive step, brake heat, the feel outputs, the collision
// adapter, hits and proximity compute in console floats.
//
// Any record bytes are safe: wheel loops run over min(`count`, 4) wheels, curve lookups read
// at most the points a curve holds (+0 for a count below 1), surfaces are taken modulo 24,
// divisions by zero saturate as the console's do.
//
// Threads: plain functions on the caller's records; the stage log is per thread.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/course/exact_course.h"
#include "engine/sim/collide/body.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/proximity.h"
#include "engine/sim/exact/race_inputs.h"
#include "game/sim/collide/body.h"
#include "game/sim/forelap/aids.h"
#include "game/sim/forelap/convert.h"
#include "game/sim/forelap/pad_input.h"
#include "game/sim/forelap/tables.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/moods.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::db {
class SpecDb;
}
namespace torv::course {
struct Road;
}

namespace kelv::sim::rules {
struct SteerTables;
}

namespace kelv::sim {
struct Program;
struct Spec;
struct Equipment;
} // namespace kelv::sim

namespace kelv::sim::forelap {

using torv::ee::F;
using torv::sim::exact::Car;

// The Forelap state of one car beside its core record.
struct CarPart {
    rules::TireExtra tire;
    std::array<F, 2> sidewall{};
    std::uint8_t part_kind{};
    F part_low, part_high, part_rate, part_down_coef;
    rules::HybridState hybrid;
    F fuel_total;
    F fuel_mark;
    F dist_mark;
    std::uint16_t mileage{};
    std::uint8_t mileage_countdown = 30;
    std::uint8_t gear_class{};
    std::uint8_t body_kind{};
    F front_share;
    std::array<F, 4> steer_offset_rate{};
    std::array<F, 2> xe_pair{};
    F side_force;
    rules::ChassisExtra chassis;
    rules::WheelLayout layout = rules::default_wheel_layout();
    rules::DriveExtra drive;
};

// The steering force's output byte (128: no force) and its filter's memory.
struct ForcePart {
    std::uint8_t level = 128;
    std::uint8_t hold_count{};
    F held;
};

// One car's speed part, steering force and penalty countdown (in steps).
struct FeelPart {
    F share; // the speed part's deployment, 0..1
    // Of its members the speed part uses x1078 (low speed, high speed, rate),
    // speed_part_state (deployed, tilt state) and level2 (the tilt).
    rules::NearExtra near;
    ForcePart force;
    std::uint16_t penalty{};
};

// The race's pit rule: `on` 1 raises pit flags; `mode` 4 also lets a player-driven car's
// wheel byte x28 raise them.
struct PitRule {
    std::uint8_t on = 1;
    std::uint32_t mode = 0;
};

// One car built from its spec and equipment: only `car`'s parameter block is written. `mode` is
// 2 on dirt, else 0; `base` the console address of the car's record; `image_out` may be null.
CarPart build_car(db::SpecDb& db, const Spec& spec, const Equipment& equipment, int mode, bool switch_a,
                  bool switch_b, const Tables& tables, std::uint32_t base, Car& car, Image* image_out,
                  const ConvertIn& in);

// The 5,852-byte console car record the build loads: the image packed at bytes 16..3775, the
// rest 0.
std::vector<std::uint8_t> car_record(const Image& image, std::uint32_t base);

// The car part of a built car and its pieces.
using TireKinds = std::array<std::array<std::uint8_t, 3>, 6>;
CarPart car_part(const Car& car, const Image& image, const Tables& tables);
rules::TireExtra tire_extra(const torv::sim::exact::Params& p, const TireKinds& kinds, const Tables& tables);
// Bytes 436, 437, 438 of each of the image's six tyre blocks.
TireKinds tire_kinds(const Image& image);
rules::DriveExtra drive_extra(const torv::sim::exact::Params& p);
// The members taken from the image alone.
void image_part(CarPart& part, const Image& image);
// Each of the four wheels' tyre kind for its surface.
void wheel_kinds(const Car& car, CarPart& part);

// Fits the tyres of the opponent car that the program names for a grip level ("high" or
// "low"); false, the equipment unchanged, when anything is missing.
bool fit_grip_tires(db::SpecDb& db, const Program& program, const std::string& level, Equipment& equipment);

// The hybrid state and mileage meter: started for a car of transmission kind 3 only.
void hybrid_start(const Car& car, CarPart& part);
std::uint16_t mileage(F fuel, F distance);
// One use of the meter: every 30th updates the figure.
void mileage_tick(const Car& car, CarPart& part);
// The engine speed giving power x, from the car's torque curve (0 for a curve of no points).
F hybrid_engine_speed(const Car& car, F x);

// Start poses.
std::uint8_t gear_for_speed(const Car& car, F v);
F wheel_angle_by(const Car& car, const CarPart& part, int wheel, F a);

// The core collision over the race's road: one body per car in car order, the cars' motion
// copied in before each step and back after it. Steps on one thread at a time.
class Collision {
public:
    struct Contact {
        float strength = 0; // 0 to 1
        std::uint8_t kind{}; // 0 none, 1 wall, 2 another car
        std::int32_t other = -1;
    };

    Collision(std::shared_ptr<const torv::course::Road> road, const std::vector<Car>& cars);
    // One step of the first min(bodies, cars) cars: contacts gets one record each; the hits
    // are appended when a list is given (no responses are collected without one).
    void step(std::vector<Car>& cars, std::vector<Contact>& contacts, std::vector<collide::Hit>* hits);
    // The adapter's own halves of step, around the core step: the first min(bodies, cars)
    // cars' motion into the bodies (each body keeps a pointer to its car's hit_rumble until
    // unload); then the hits of the core step's responses, the contacts and the resolved motion out.
    void load(std::vector<Car>& cars);
    void unload(std::vector<Car>& cars, std::span<const torv::sim::collide::exact::Response> responses,
                std::vector<Contact>& contacts, std::vector<collide::Hit>* hits);

    const torv::sim::CourseCollision& course() const { return *course_; }
    std::vector<torv::sim::collide::exact::Body> bodies;

private:
    std::shared_ptr<const torv::course::Road> road_;
    std::unique_ptr<torv::sim::CourseCollision> course_;
    std::vector<torv::sim::collide::exact::Response> responses_;
};

void pose_wheels(Car& car, CarPart& part, const Tables& tables);
void ground_frame(Car& car);
void standing_start(Car& car, CarPart& part);
// Each tyre's starting wear: the bottom of the early stage while wear is on.
void tyres_start(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear);
// The speed part's start from the car's speed.
void part_start(const Car& car, const CarPart& part, FeelPart& feel);
void moving_start(Car& car, const CarPart& part, F speed);

// The step's preparation: hold counters, step length, aero, engine torques, wear grip, peak
// forces and slip angles. `start_hold` above 0 holds the race.
void prep(Car& car, const CarPart& part, const FeelPart& feel, const StepTables& step, int start_hold,
          const torv::sim::exact::WearParams& wear);
// Slipstream filter, drag, downforce and the speed part's downforce.
void aero(Car& car, const CarPart& part, const FeelPart& feel, const StepTables& step);
// The engine's condition: the wear factor times the oil factor.
F condition_factor(const torv::sim::exact::Condition& condition, F wear, F oil);
// Each tyre's wear grip and level; false, nothing changed, without wear or on flagged ground.
bool wear_grip(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear);
void peak_force(Car& car, const CarPart& part, bool use_wear);
// Each wheel's steering angle, then (with `surface_steer.mode` set) its surface offset and rate.
void wheel_steer(Car& car, CarPart& part, const Tables& tables);
// A wheel's steering angle from `steer_cmd`: the lean law for wheels in line, else ratio and toe.
F wheel_angle(const Car& car, const CarPart& part, const Tables& tables, int wheel);
// The full edition's slip ratio, or for a tyre with kind byte 429 set a ratio over a reference speed.
void slip_ratios(Car& car, const rules::TireExtra& tire, const rules::WheelLayout& layout, const Tables& tables);
// The drive step: tyres, drivetrain (or the hybrid box), forward motion, lateral force and
// yaw, and the hold rule. `grip_by_class`: percent grip changes by drive class for computer
// drivers. The hybrid record lives only during the axle step, also when that step throws.
void dynamics(Car& car, CarPart& part, const std::array<std::int8_t, 4>& grip_by_class, const Tables& tables);
void class_grip(Car& car, const rules::WheelLayout& layout, const std::array<std::int8_t, 4>& grip_by_class);
// A zero grip sum gives lat_g the division's largest value.
void lateral_yaw(Car& car, const CarPart& part, bool airborne, const Tables& tables);
void stop_hold(Car& car, const rules::WheelLayout& layout, bool airborne);
void brake_heat(Car& car, const rules::WheelLayout& layout, const torv::sim::exact::BrakeHeatConsts& consts);
// feedback = 0 unless hit_kind is 2.
void clear_hit(Car& car);
// Zones, contact and slipstream of the first 32 cars; every car's zones and contact cleared.
void proximity(std::span<Car> cars, torv::sim::exact::Proximity& record);
void part_step(Car& car, const CarPart& part, FeelPart& feel);
// Kinds 1 and 2 add the part's rear downforce under the slipstream's reduction.
void part_downforce(Car& car, const CarPart& part, const FeelPart& feel,
                    const torv::sim::exact::Slipstream& slipstream);
void tire_wear(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear);
// Raises the pit bits of x535 (0x04, with 0x08 for a computer driver) for worn tyres.
void wear_flags(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear, const PitRule& rule);
// Each wheel's flap; draws from `random` per wheel, the kick before the rough-surface draw.
void flaps(Car& car, const CarPart& part, const StepTables& step, torv::Vu0Random& random);
// `flag` lets flagged ground raise bit 0x10 of x535 (the session: bit 0 of its pit rule's `on`).
void ground_contact(Car& car, CarPart& part, const torv::sim::exact::CourseGround& ground,
                    const torv::sim::exact::SurfaceBumps& bumps, bool flag);
void terrain(Car& car, CarPart& part);
void suspension(Car& car, CarPart& part, const Tables& tables);
void attitude(Car& car, const rules::WheelLayout& layout, const Tables& tables, F side_force);
void bump_nudge(Car& car, CarPart& part);
// rumble[1] the level 0..127; both 0 for a computer-driven car; rumble[0] otherwise kept.
void pad_rumble(const Car& car, const rules::WheelLayout& layout, std::array<std::uint8_t, 2>& rumble);
// The Forelap steering block as steering tables: the offset mode, scale mode and per-axle members.
rules::SteerTables steer_tables(const Tables& tables);
// The wheel's force byte into `force.level`; unknown filter kinds give no force.
void steer_force(const Car& car, ForcePart& force, const CarPart& part, const ForceTables& tables,
                 const rules::SteerTables& steer, std::uint8_t course_kind, int class_index);
// 1 for surfaces 2 to 5; 2 for 6 and 12 to 14; 0 otherwise.
std::uint32_t slide_kind(std::uint8_t surface);
// Each wheel's slide sound and smoke, and the car's dirt (0 .. 0x3F4CCCCC).
void tire_effects(Car& car, const rules::WheelLayout& layout, const rules::SlideTables& slide,
                  std::uint8_t course_kind);
// 3, or 1 for a ghost.
std::uint32_t draw_mode(const Car& car, std::uint32_t a, std::uint32_t b);
// Hub velocities and speed, odometer, distance, engine wear and oil, top speed, free wheels.
// The odometer (the u32 in the bits of `odometer`) stops at 3,999,999,910.
void speeds(Car& car, FeelPart& feel, const rules::WheelLayout& layout, const rules::SpeedTables& tables,
            const torv::sim::exact::Condition& condition);
// Whether the hit earns a penalty; `serving`: the car's penalty countdown runs.
bool hit_penalty(const Car& car, const rules::HitRules& rules, int kind, int part, F strength, bool serving);

// The session's stage log on this thread, oldest first: empty unless a test turns it on.
std::vector<std::string>& calls();
void log_calls(bool on);
bool logging_calls();

} // namespace kelv::sim::forelap

#pragma once

// The Forelap edition's car model as the session sees it: its tables (tables.h), per-car
// records and the start operations. The per-car operations are not built yet: they change
// nothing but log their calls in `calls`.
//
// Threads: the call log is per thread.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "game/sim/forelap/tables.h"
#include "game/sim/rules/wheel_layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::db {
class SpecDb;
}
namespace torv::course {
struct Road;
}

namespace kelv::sim {
struct Program;
struct Spec;
struct Equipment;
} // namespace kelv::sim

namespace kelv::sim::forelap {

using torv::ee::F;
using torv::sim::exact::Car;

struct CarPart {
    rules::WheelLayout layout = rules::default_wheel_layout();
    std::uint8_t pad{};
    std::uint8_t speed_index{};
    // The mean slip the tyre model leaves for the drivers' steering gain.
    F mean_slip;
};

struct FeelPart {
    std::uint16_t penalty{};
    std::uint16_t aid{};
    std::uint8_t countdown{};
    std::uint8_t force{};
    std::array<F, 2> after{};
};

struct Contact {
    F strength;
    std::uint8_t kind{};
    std::int32_t other = -1;
};

struct BuildArgs {
    std::int8_t driver{};
    std::array<std::uint8_t, 12> rules{};
};
CarPart build_car(db::SpecDb& db, const Spec& spec, const Equipment& equipment, int surface, bool first_switch,
                  bool second_switch, const Tables& tables, std::uint32_t base, Car& car, std::vector<std::uint8_t>& work,
                  const BuildArgs& args);

struct Hit;

class Collision {
public:
    Collision(std::shared_ptr<const torv::course::Road> road, const std::vector<Car>& cars);
    // One step: one contact record per car and the step's hits.
    void step(std::vector<Car>& cars, std::vector<Contact>& contacts, std::vector<Hit>& hits);
};

void pose_wheels(Car& car, const CarPart& part, const Tables& tables);
void ground_frame(Car& car);
void standing_start(Car& car, const CarPart& part);
void tyres_start(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear);
void part_start(Car& car, const CarPart& part, FeelPart& feel);
void hybrid_start(Car& car, const CarPart& part);
void moving_start(Car& car, const CarPart& part, F speed);

// The Forelap step's records: the proximity record of the field, a 16-byte aid pad frame,
// the aid race record, and one hit of its collision.
struct Proximity {};
using AidPadFrame = std::array<std::uint8_t, 16>;
struct AidRace {
    std::uint8_t dirt = 0;
    std::uint16_t word = 0;
    std::uint8_t byte = 0;
    std::uint8_t aid_on = 0;
};
struct Hit {
    std::int32_t car = 0;
    std::int32_t kind = 0;
    std::int32_t part = 0;
    F strength;
};

void prep(Car& car, CarPart& part, FeelPart& feel, const StepTables& step, bool held,
          const torv::sim::exact::WearParams& wear);
void pad_watched(Car& car, const AidPadFrame& frame, const Tables& tables, std::uint8_t pad);
void driver_input_pad(Car& car, const torv::sim::exact::PadConstants& pad, const AidPadFrame& frame,
                      std::uint8_t aid_input, const rules::WheelLayout& layout, const Tables& tables,
                      std::uint8_t pad_byte);
void ai_steer_pct(Car& car);
void wheel_steer(Car& car, CarPart& part, const Tables& tables);
void slip_ratios(Car& car, CarPart& part, const rules::WheelLayout& layout, const Tables& tables);
void aids(Car& car, CarPart& part, const AidTables& tables, const AidRace& race,
          const torv::sim::exact::AidInputs& inputs);
void dynamics(Car& car, CarPart& part, const torv::sim::exact::Statics& statics, const Tables& tables);
void brake_heat(Car& car, const rules::WheelLayout& layout, const torv::sim::exact::BrakeHeatConsts& consts);
void clear_hit(Car& car);
void proximity(std::vector<Car>& cars, Proximity& record);
void part_step(Car& car, CarPart& part, FeelPart& feel);
void tire_wear(Car& car, CarPart& part, const torv::sim::exact::WearParams& wear);
void wear_flags(Car& car, CarPart& part, const torv::sim::exact::WearParams& wear, std::uint8_t pit_rule);
void flaps(Car& car, CarPart& part, const StepTables& step, torv::Vu0Random& random);
void ground_contact(Car& car, CarPart& part, const torv::sim::exact::CourseGround& ground,
                    const torv::sim::exact::SurfaceBumps& bumps, std::uint8_t pit_rule);
void terrain(Car& car, CarPart& part);
void suspension(Car& car, CarPart& part, const Tables& tables);
void attitude(Car& car, const rules::WheelLayout& layout, const Tables& tables, F word);
void bump_nudge(Car& car, CarPart& part);
void pad_rumble(Car& car, const rules::WheelLayout& layout, std::array<std::uint8_t, 2>& rumble);
void steer_force(Car& car, FeelPart& feel, CarPart& part, const ForceTables& force, std::uint8_t aid_input, int mode);
void tire_effects(Car& car, const rules::WheelLayout& layout, const rules::SlideTables& slide,
                  std::uint8_t aid_input);
std::uint8_t draw_mode(const Car& car, int a, int b);
void speeds(Car& car, FeelPart& feel, const rules::WheelLayout& layout, const rules::SpeedTables& tables,
            const std::array<std::uint8_t, 128>& condition);
// Whether the hit gives a penalty.
bool hit_penalty(Car& car, const std::array<std::uint8_t, 4>& rules, int kind, int part, F strength, bool counting);

// The operations' calls on this thread, oldest first.
std::vector<std::string>& calls();

} // namespace kelv::sim::forelap

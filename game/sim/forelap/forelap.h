#pragma once

// The Forelap edition's car model as the session sees it: its tables, per-car records and the
// start operations. In this build the model's tables are not present, so `tables` answers
// nothing unless a test installs a source; the records are empty and the operations change
// nothing but log their calls in `calls`.
//
// Threads: the table source is process-wide (set it before sessions are built); the call log
// is per thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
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

struct Tables {};
struct AidTables {};
struct StepTables {};
struct FeelTables {};
struct SlideTables {};
struct ForceTables {};
struct SpeedTables {};

struct CarPart {
    rules::WheelLayout layout = rules::default_wheel_layout();
    std::uint8_t pad{};
    std::uint8_t speed_index{};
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

using TableSource = std::function<std::optional<Tables>(const Program&)>;
// Null restores the build's own answer (nothing).
void set_table_source(TableSource source);

std::optional<Tables> tables(const Program& program);
void race_inputs(torv::sim::exact::RaceInputs& inputs, const Tables& tables);
void race_rules(torv::sim::exact::RaceInputs& inputs, const Tables& tables, const std::array<std::uint8_t, 128>* rules,
                bool flag);
AidTables aid_tables(const Program& program);
StepTables step_tables(const Program& program);
FeelTables feel_tables(const Program& program, const std::array<F, 4>& figures);
SlideTables slide_tables(const Program& program);
ForceTables force_tables(const Program& program, std::uint32_t controls);
SpeedTables speed_tables(const Program& program, std::uint8_t index);

struct BuildArgs {
    std::int8_t driver{};
    std::array<std::uint8_t, 12> rules{};
};
CarPart build_car(db::SpecDb& db, const Spec& spec, const Equipment& equipment, int surface, bool first_switch,
                  bool second_switch, const Tables& tables, std::uint32_t base, Car& car, std::vector<std::uint8_t>& work,
                  const BuildArgs& args);

class Collision {
public:
    Collision(std::shared_ptr<const torv::course::Road> road, const std::vector<Car>& cars);
};

void pose_wheels(Car& car, const CarPart& part, const Tables& tables);
void ground_frame(Car& car);
void standing_start(Car& car, const CarPart& part);
void tyres_start(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear);
void part_start(Car& car, const CarPart& part, FeelPart& feel);
void hybrid_start(Car& car, const CarPart& part);
void moving_start(Car& car, const CarPart& part, F speed);

// The operations' calls on this thread, oldest first.
std::vector<std::string>& calls();

} // namespace kelv::sim::forelap

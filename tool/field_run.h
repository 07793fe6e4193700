#pragma once

// Headless field runs for the tool: a field of computer-driven cars raced on one course of a
// disc without a window or a player, stepped at 60 steps a second until every car has
// finished its laps or the time budget is used up. Part of the tool; the game never links it.
//
// Failures throw std::runtime_error: "run: no car " + label, "run: no course " + course,
// "run: " + course + " is not a course", "run: the course " + course + " has no road"; the
// session's and the drivers' refusals ("session: no cars", "ai: no driver file crs/" + course
// + ".ad", ...) pass through. No partial result is returned.
//
// Outside values: a NaN, infinite or huge `seconds` is clamped before it becomes a step
// count (NaN asks for the default budget); any lap count is safe.
//
// Threads: everything runs on the calling thread, the callbacks between steps. The table
// override of `set_run_tables` is process-wide and meant to be set once, before any run.

#include "game/sim/ai/field.h"
#include "game/sim/ai/grid.h"
#include "game/sim/session.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv {
class Disc;
}
namespace kelv::db {
class SpecDb;
}
namespace kelv::sim {
struct TableSpec;
}

namespace kelv::sim::ai {

struct FieldCar {
    std::string label;
    Entry entry;
};

using Incidents = Field::Incidents;

struct CarRun {
    std::string label;
    std::vector<double> lap_times;
    double total = 0;
    bool finished = false;
    Incidents incidents{};
    float top_speed = 0; // m/s
};

struct FieldRun {
    std::string course;
    float lap_length = 0;
    double seconds = 0;
    std::vector<CarRun> cars;
    std::vector<std::string> notes;
};

using AfterStep = std::function<void(const Session&, const Field&)>;
using BeforeStep = std::function<void(Session&, Field&)>;

// One sixtieth of a second in single precision, as a double.
inline constexpr double kStepSeconds = static_cast<double>(1.0f / 60.0f);

// The disc's car database with the language "american", its folders listed in the volume's
// sorted order.
db::SpecDb open_specdb(Disc& disc);

// The disc's program tables, read with the tables `set_run_tables` gave (the shipped ones
// unless a test set others).
Program load_run_program(Disc& disc);
// Other tables in place of the shipped ones for every later run (tests); null restores the
// shipped ones. The spec must outlive every run.
void set_run_tables(const TableSpec* spec);
// The tables `set_run_tables` gave; null for the shipped ones.
const TableSpec* run_tables();
// A session of the cars on the course, its program read as load_run_program reads it.
std::unique_ptr<Session> open_run_session(Disc& disc, const std::string& course, std::span<const std::string> cars);

// The step budget of `seconds`: trunc(seconds x 60) clamped to [0, 2^40]; NaN gives 0.
std::uint64_t step_budget(double seconds);

// An after-step callback that says on standard error, every `every` seconds of the race,
// how far it is ("<what>: 30 s raced"), then calls `then` (may be empty).
AfterStep with_progress(std::string what, double every, AfterStep then);

// Stock cars from labels; throws "run: no car " + label before anything is raced.
FieldRun run_field(Disc& disc, const std::string& course, const std::vector<std::string>& labels, int laps,
                   const Pace& pace, double seconds, const AfterStep& after_step);

FieldRun run_field(Disc& disc, const std::string& course, const std::vector<FieldCar>& cars, int laps,
                   const Pace& pace, double seconds, const AfterStep& after_step, const BeforeStep& before_step);

} // namespace kelv::sim::ai

#pragma once

// The sweep command's shared pieces: the text option word, the filter word, a course's road,
// the headless field run with its per-car measures, and the outcome texts of the sweep lines.
// Part of the tool; the game never links it.
//
// load_road throws std::runtime_error "no file crs/" + label, "not a course" or "no road";
// drive passes the session's and the drivers' errors through.
//
// Outside values: the option words are clamped before any integer conversion (NaN takes the
// default); a car whose state holds a NaN or an infinity counts nothing in that step.
//
// Threads: everything runs on the calling thread.

#include "game/course/runway.h"
#include "game/sim/state/simulation.h"
#include "tool/field_run.h"

#include <array>
#include <cstdint>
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

namespace kelvtool {

// One car's record of a field run.
struct Measure {
    double metres = 0;
    double top_kmh = 0;
    double to100_s = -1;
    double stuck_s = 0;
    std::int32_t laps = 0;
    std::vector<double> lap_times;
    bool nan = false;
    std::vector<std::int32_t> spins_at;
};

// The rest of the first word that begins with name=; `fallback` when none does.
std::string option_str(const std::vector<std::string>& words, const std::string& name, const std::string& fallback);
// The first word after the request word that is empty or holds no "="; empty when none.
std::string filter_word(const std::vector<std::string>& words);
// The filter is empty or occurs in the label.
bool matches(const std::string& label, const std::string& filter);
// The names of "crs/" that hold no "." and no "/" and match the filter, in listing order.
std::vector<std::string> course_names(kelv::Disc& disc, const std::string& filter);

// The road of "crs/" + course.
std::shared_ptr<const kelv::course::Runway> load_road(kelv::Disc& disc, const std::string& course);

// A field of computer-driven cars on the course: 120 held steps, then at most
// trunc(seconds x 60) steps, ending early once every car counted in a step has `laps` timed
// laps (never with laps 0). One measure and one incident record per entry, in entry order.
std::vector<Measure> drive(kelv::Disc& disc, kelv::db::SpecDb& db, const kelv::sim::Program& program,
                           const std::string& course, std::shared_ptr<const kelv::course::Runway> road,
                           std::span<const kelv::sim::Entry> entries, double seconds, int laps,
                           std::vector<kelv::sim::ai::Incidents>& incidents);

// Every spin place of the measures sorted ascending, the first eight joined by ","; "-" when
// there are none.
std::string spin_places(std::span<const Measure> measures);

// Outcome words, each followed by one space, the last removed; "-" for none.
std::string flag_text(const std::vector<std::string>& flags);

// The courses sweep's time budget: laps x max(lap length / 5, 400) + 60 seconds.
double course_seconds(int laps, double lap_m);

// What a course run of the courses sweep ended with.
struct CourseOutcome {
    int laps = 1;
    std::size_t cars = 0;
    bool raced = false;
    bool no_driver = false;
    bool error = false;
    std::vector<Measure> measures;
    std::vector<kelv::sim::ai::Incidents> incidents;
};
// NAN (once per car), NOLAP, STUCK, SPINS, NODRIVER, ERROR.
std::vector<std::string> course_flags(const CourseOutcome& outcome);

// NAN, STILL or SLOW, STUCK, SPINS, WALLS of one car of the cars sweep.
std::vector<std::string> car_flags(const Measure& measure, const kelv::sim::ai::Incidents& incidents);

// The pad sweep's 32-byte frame of an input: `kind` 0 steers digitally (-2, 0, +2).
std::array<std::uint8_t, 32> sweep_pad_frame(const kelv::race::CarInput& input, int kind, int shift);

} // namespace kelvtool

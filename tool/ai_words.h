#pragma once

// The words of the ai command and the reports that share its command line: options
// (name=value), flags, comma lists, the fixed test field and the time format; and the
// ai command's requests over recorded driving.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelv {
class Disc;
}
namespace kelv::sim {
class Session;
struct Program;
}
namespace kelv::sim::ai {
class Field;
}

namespace kelvtool {

// The ten test cars, in order.
const std::vector<std::string>& default_field();
// The number the first word beginning with name= begins with after the "=" (0 when none);
// `fallback` when no word begins so. NaN and infinities come back as written.
double option(const std::vector<std::string>& words, const std::string& name, double fallback);
// Some word equals the name.
bool flag(const std::vector<std::string>& words, const std::string& name);
// The non-empty pieces between commas, in order.
std::vector<std::string> split(const std::string& text);
// Toward zero, saturated to int; NaN gives `fallback`.
int clamp_int(double value, int fallback);
// The whole number the word begins with, saturated to int; 0 when none.
int leading_int(const std::string& word);
// The words without options (name=value) and without the flag "stock".
std::vector<std::string> positional(const std::vector<std::string>& args);
// A course run's cars from its positional words: the first six test cars without a second
// word, the first n (at most ten) for a word of digits, else the word's comma list.
std::vector<std::string> course_cars(const std::vector<std::string>& words);
// A course run's laps: 3 without a third word, else that whole number, 1 below 2; a flag word
// ("player", "rules", "flag") there reads as 0, any other word throws WordError.
int course_laps(const std::vector<std::string>& words);
// "%d'%06.3f": whole minutes and the seconds left; "-" for a time that is not finite.
std::string race_time(double seconds);

// The B-Vex control of the last "bvex=<car>[,<pace>[,<a>,<b>,<c>]]" word: a before-step
// callback that makes the car a B-Vex driver with the pace command (2 by default) and the
// skill given or read from the program's B-Vex tables (with the word "flag"), once, and
// passes the driver's shift factor to the session every step. Empty without a usable word;
// a car index past the cars (or negative) does nothing.
std::function<void(kelv::sim::Session&, kelv::sim::ai::Field&)> bvex_control(const std::vector<std::string>& words, const kelv::sim::Program& program);

// ai demo <name or all> [frames]: 1 when a named demonstration cannot be read, else 0.
int ai_demo(kelv::Disc& disc, const std::vector<std::string>& words);
// ai demo-run <name> [hold=N]: 1 when the demonstration, its event, course or road is
// missing, else 0.
int ai_demo_run(kelv::Disc& disc, const std::vector<std::string>& all, const std::vector<std::string>& words);

} // namespace kelvtool

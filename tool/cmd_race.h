#pragma once

// The race command's shared pieces: the course reader, the request functions beside the
// dispatcher and the driver-set report. Every request prints fixed formats on standard output
// and lets the readers' FormatError pass out to the tool shell.

#include "tool/commands.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

// "crs/" + label unless the label begins with "crs/". Throws FormatError "no file <path>" and
// "<path> is not a course".
std::vector<std::uint8_t> read_course(Disc& disc, const std::string& label);

// Words: course, [section = 1], [time = 1230]. 1 when a script stopped, else 0.
int race_script(Disc& disc, const Args& args);
// Word: event label prefix (empty: every event whose rules have a kind). 0.
int race_license_rules(Disc& disc, const Args& args);
// Every course's start data. 0.
int race_starts(Disc& disc, const Args& args);

// The driver request's report of one file (a CAR4 car file or a driver model set itself),
// written to `out`. Throws the readers' FormatError; what was written stays written.
void race_driver_report(std::span<const std::uint8_t> file, std::FILE* out);

// The rail run's step count for its seconds word: floor(seconds x 60) with the seconds read by
// strtof, 120 when absent or not a number, clamped to 0 .. kMaxRailSeconds.
inline constexpr double kMaxRailSeconds = 86400;
std::uint64_t rail_steps(const Args& args);

} // namespace kelvtool

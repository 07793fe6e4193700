#pragma once

// The reports of the car, road and drive sub-programs (sim_main), over values already read:
// a car's figure line from its built Spec, a road's report, the drive table of a session's
// first car and the dump of its exact car state. Everything prints on standard output.
//
// Outside values: any Runway (no triangles, checkpoints off the mesh, grid places anywhere)
// gives a report; the RoadGround it builds may throw torv::FormatError for a runway the
// parser would refuse. Any seconds value gives a step count (NaN the default, infinities and
// huge values capped).
//
// Threads: one call at a time (they write standard output).

#include "engine/sim/exact/car.h"
#include "game/course/runway.h"
#include "game/sim/session.h"
#include "game/sim/record/spec.h"

#include <cstdint>
#include <string>

namespace kelvtool {

// "%-34s %4d kg  ..." with the gear ratios (at most 11), the final drive and the tyre radii.
void print_spec_figures(const std::string& label, const kelv::sim::Spec& spec);

void road_report(const std::string& label, const kelv::course::Runway& runway, bool detail);

enum class DriveMode { plain, careful, straight };

inline constexpr double kDriveSeconds = 30;
// The longest drive: one day of racing time.
inline constexpr double kMaxDriveSeconds = 86'400;

// The drive's step count: seconds x 60 + 0.5 truncated, NaN taken as the default 30 s and the
// value clamped to [-1 day, 1 day] first; below 0 nothing is driven.
std::int64_t drive_steps(double seconds);

// Car 0 of the session driven `steps` + 1 steps after 90 held ones, in the mode: the time table
// (a row a second) and the standing 400 m line.
void drive_table(kelv::sim::Session& session, std::int64_t steps, DriveMode mode);

// The detail lines of an exact car state.
void print_car_detail(const torv::sim::exact::Car& car);

} // namespace kelvtool

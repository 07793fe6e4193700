#pragma once

// The per-car start operations of the exact race: a car put at rest or given a start speed,
// a stepless gearbox's ratio, fresh tyres, the race configuration's computer-driver
// overrides, a special car's moving wing with its later bytes, and the running order's reset.
// The pit lane and the race flow use them while the race runs.
//
// None fails; a wheel, gear or ratio index from the car is masked into its array.
//
// Threads: free functions over the caller's car, one car at a time.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"

#include <array>
#include <cstdint>
#include <span>

namespace torv::sim::exact {

// The moving wing's position (Car::Later bytes 4 to 7) and its raise request (byte 8).
F wing(const Car& car);
void set_wing(Car& car, F position);
std::uint8_t wing_up(const Car& car);
void set_wing_up(Car& car, std::uint8_t request);

// At rest in first gear, the drivetrain, motion, controls and feedback cleared.
void standing_start(Car& car);
// Speed v (m/s) along the heading in the gear for it, the engine turning to match.
void moving_start(Car& car, F v);
// For a stepless gearbox (p.d.kind 1): the ratio that holds the engine at its target speed,
// with omega scaled by it; false, changing nothing, for any other gearbox. `later_rules`
// picks the later rpm constant.
bool stepless_ratio(const Driveline& d, F& omega, F& ratio, bool later_rules);
// Fresh tyres and cold brakes; worn to the race's start wear when wear runs.
void tyres_start(Car& car, const WearParams& wear);
// The configuration's per-class throttle, brake, speed and offset overrides (bytes 12, 16,
// 20 and 24 plus the class), spread over a computer field by car index.
void event_overrides(Car& car, const RaceConfig& config, int drive_mode, int drive_class);
// One step of the moving wing of special cars 2, 8, 9 and 10; others are left alone.
void wing_step(Car& car);
// The first 32 places: -1, then order[i] = i and rank i + 1 for every car.
void rank_reset(std::span<Car> cars, std::array<std::int32_t, 32>& order);

} // namespace torv::sim::exact

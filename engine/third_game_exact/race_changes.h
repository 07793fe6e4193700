#pragma once

// The recorded changes of a race record replayed on an exact race, and the car and entry
// resets they and the data logger's jumps use.
//
// Bad input: apply_change ignores a car index not below the car count (kinds 1 to 4 and 11)
// and any kind outside 1..11. A snapshot of any bytes restores into a car without a read
// outside it; the car's slot, control and ghost bytes are its own.
//
// Threads: free functions over the caller's values; one thread at a time per race.

#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_exact/snapshot.h"

#include <cstdint>

namespace torv::sim::exact {

// Copies the motion state: pos, vel, fwd, lat, up, the attitude and its rates, speeds, road
// segment, step length and time scale, the controls, gear, rpm, omega, the rev limiter and
// bit 4 of x535. Every other field of `to` stays.
void pose_motion(Car& to, const Car& from);
// The snapshot's car with the car's own index, control and ghost bytes; x530 := (the
// snapshot's units + clock) / 3.
void restore_car(Car& car, const Snapshot& snapshot, std::uint32_t clock);
// The entry's four leading words := 0 and its lap list emptied, its storage released.
void new_run(EntryRecords& records);
void apply_change(ExactRace& race, const RaceChange& change);

} // namespace torv::sim::exact

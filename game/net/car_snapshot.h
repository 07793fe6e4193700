#pragma once

// The online race's car snapshots on the game side: the motion, entry bytes and pad inputs
// read from a simulation session's car, the motion written back into a car, the input with
// which a receiver drives a remote car for one step, and the check of a received snapshot.
//
// Bad input: `sane` refuses non-finite or out-of-range motion words, a gear past the car's
// gears, a clutch above 3 and a tick outside ten minutes before to 24 hours after the start,
// and clamps the inputs into their ranges.
//
// Threads: plain functions on the caller's session and records.

#include "engine/net/snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelv::sim {
class Session;
}
namespace kelv::race {
struct CarInput;
}

namespace kelv::net {

// x = v × scale in double precision, rounded half away from zero, saturated to 16 bits.
std::int16_t quantise(torv::ee::F value, double scale);

torv::net::CarMotion car_motion(const sim::Session& session, std::size_t car);
// Forces the car onto the motion; the distance in metres between its old and new position.
float put_motion(sim::Session& session, std::size_t car, const torv::net::CarMotion& motion);
torv::net::CarEntry car_entry(const sim::Session& session, std::size_t car, bool asm_aid, bool tcs);
torv::net::PadInput pad_input(const race::CarInput& input);
// The input that drives a remote car for one step; a pad input is written into `record`,
// which must outlive the step. `fresh`: the input of exactly this step (a shift acts once).
race::CarInput driver_input(const torv::net::PadInput& input, const torv::net::CarEntry& entry,
                            const torv::net::CarMotion& motion, std::array<std::uint8_t, 32>& record, bool fresh);
torv::net::CarSnapshot make_snapshot(const sim::Session& session, std::size_t car, const torv::net::CarEntry& entry,
                                     std::uint32_t counter, std::int32_t tick, std::int32_t laps,
                                     const torv::net::PadInput* inputs, std::int32_t count);
void complete_snapshot(torv::net::CarSnapshot& snapshot);
bool sane(torv::net::CarSnapshot& snapshot, int gears);

} // namespace kelv::net

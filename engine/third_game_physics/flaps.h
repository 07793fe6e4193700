#pragma once

// The body flaps: per wheel a flap swinging between -1 and 1 as a damped spring, driven by the
// car's longitudinal acceleration and random kicks from the race's one random unit: one draw
// a wheel every call, and a second while the wheel rolls forward under load on a surface whose
// tyre record index is not 0. Pure functions of the car and the unit; any thread, one race at
// a time.

#include "engine/base/game_random.h"
#include "engine/sim/exact/car.h"

#include <cstdint>

namespace torv::sim::exact {

// p.tire_index[16 x axle + kind]: the index tire_record picks (kind mod 16, the axle the
// lowest bit of wheel / 2).
std::uint8_t tire_record_index(const Params& p, int wheel, std::uint8_t kind);
void flaps(Car& car, Vu0Random& random);

} // namespace torv::sim::exact

#pragma once

// The rules of the exact race that look at pairs of cars, in console floats: the proximity
// step (each car's place in the other's frame, the zones around each car, the contact
// intensity of a computer driver closing on a car ahead, the slipstream each car gets) and
// the parts of the rubber band (`race_gap`, `rubber_band` and `race_flow_gate` are declared
// with the race field's steps).
//
// Position codes: longitudinal zone 1..6 (behind far .. ahead far) in the low four bits,
// lateral zone 1..7 (left far .. right far) in the high four; 0 out of view or beyond 50.
// `ai.zone` bytes: 0 ahead, 1 ahead left, 2 ahead right, 3 left, 4 right, 5 behind left,
// 6 behind right, 7 behind; 2 marks a car there, 1 a car reaching into it.
//
// Threads: free functions over the caller's cars and records; one thread at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/proximity.h"
#include "engine/third_game_exact/race_modes.h"

#include <cstdint>
#include <span>

namespace torv::sim::exact {

// The geometry of a pair (a, b).
struct PairView {
    F a_forward; // how far b is ahead of a
    F a_lateral;
    F b_forward; // how far a is ahead of b
    F b_lateral;
    F distance;
};

// False for a ghost, a pair on different sides of the pit lane, farther than 100 apart or
// too far apart in height; `distance` is written whenever the pit lane test passes.
bool pair_view(const Car& a, const Car& b, PairView& view);
std::uint8_t position_code(F distance, F forward, F lateral, F front, F rear, F half_width);
void zone_cells(Car& car, F distance, F forward, F lateral, F front, F rear, F half_width);
// The free gap from a's front to b's rear and how fast a closes on it, for a computer car
// with b ahead inside the pair's width.
bool gap_closing(const Car& a, const Car& b, F forward, F lateral, F& gap, F& closing);
// Raises `ai.contact` to this pair's intensity.
void contact_intensity(Car& car, F gap, F closing);
// The slipstream this car gives a car at (forward, lateral) behind it.
F slipstream_factor(const Car& car, F forward, F lateral);
// The whole step over the first 32 cars of the span.
void proximity(std::span<Car> cars, Proximity& proximity);

// Laps done: `laps` less `lap_base`.
int lap_count(const Car& car);
F speed_up(const RubberBand& band, const Car& car, int laps, F gap);
F slow_down(const RubberBand& band, int laps, F gap);
// Writes the car's `time_scale` against the reference and answers its new scale.
F band_scale(const RubberBand& band, const Car& reference, Car& car, F lap_length, F scale, bool cap);

} // namespace torv::sim::exact

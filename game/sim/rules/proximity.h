#pragma once

// The near-car pass of the full car model: after the cars have moved and collided, every pair
// of the first six cars is seen from both sides; each car's near part gets its zones, its
// threat and follow choices and its caution, the session's pair record gets the pair's
// position codes and slipstream shares, and each car's `slip_target` the slipstream it draws.
// All arithmetic is console-float arithmetic in a fixed order.
//
// Outside bytes: a snapshot may hold any `follow_car`, `threat_car` or `index`; the pass
// reads no array through them, and the follow walk ends after at most six links.
//
// Threads: runs on the session's thread; the near parts and the pair record belong to it.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"

#include <array>
#include <cstdint>
#include <span>

namespace kelv::sim::rules {

using torv::sim::exact::Car;

// At most this many cars take part in the pass.
inline constexpr int kNearCars = 6;

// One car of the pass, in session order. The pass writes the car's `slip_target`.
struct NearCar {
    Car* car = nullptr;
    NearExtra* near = nullptr;
};

// Row i, column k: car k as car i sees it. The diagonal is never written.
struct NearPairs {
    std::array<std::array<F, kNearCars>, kNearCars> slip{};
    std::array<std::array<std::uint8_t, kNearCars>, kNearCars> codes{};
};

// One pair j, k: k's place along j's forward and lateral axes, j's along k's, and the distance.
struct PairView {
    F fwd_jk, lat_jk, fwd_kj, lat_kj, dist;
};

void proximity(std::span<const NearCar> cars, NearPairs& pairs, F lap_length, std::uint8_t mode, bool japan);

// `ghost` set or near mode 4: the car takes no part.
bool left_out(const Car& car, const NearExtra& near);
// Clears this step's results; the follow link and the train stay.
void near_reset(NearExtra& near);
bool pair_view(const Car& j, const NearExtra& near_j, const Car& k, const NearExtra& near_k, PairView& view);
// High nibble from the lateral place, low nibble from the forward place; 0 beyond 50.0.
std::uint8_t position_code(F dist, F fwd, F lat, F front_len, F rear_len, F width);
void zones(NearExtra& near, F dist, F fwd, F lat, F front_len, F rear_len, F width);
bool closing(const Car& j, const NearExtra& near_j, const Car& k, const NearExtra& near_k, F lap_length, F lat, F& gap,
             F& closing_speed, bool japan);
void threat(NearExtra& near, const Car& other, F gap, F closing_speed);
// `threat`, then the follow and caution rule.
void contact(NearExtra& near, const Car& other, F gap, F closing_speed);
// Stops following the other car.
void let_go(NearExtra& near, const Car& other);
// The share of the leader's slipstream at (fwd, lat) in the leader's frame.
F slipstream(const Car& leader, F fwd, F lat);

// mul(x, power) for a positive power of two: the console multiplier gives the exact product
// when the second operand is a power of two, so in the ordinary field range this moves the
// exponent and skips the multiplier's slow path (exact products take it); elsewhere mul.
F times_power_of_two(F x, F power);

} // namespace kelv::sim::rules

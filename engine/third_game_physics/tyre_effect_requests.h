#pragma once

// One wheel's effect request of a chassis step, the record the tyre smoke and the thrown
// leaves read, 64 bytes. Fields in record order; every value is a console float except where
// the type says otherwise. Plain data and a pure function; any thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

struct TyreEffect {
    std::int32_t wheel{};
    std::uint32_t surface{}; // a byte value
    F x;                     // car x plus hub x
    F ground;                // ground height under the wheel
    F z;                     // car y plus hub y, negated
    F heading;               // car heading plus the wheel's steer angle
    F ground_attr;
    Vec3 normal;
    F plane_d;               // the contact plane's d less normal y times 0.05
    F smoke;
    F slip;
    F hub_speed;
    F rim_speed;
    std::uint8_t flags{}; // bit 0x20 asks for leaves
};

static_assert(sizeof(TyreEffect) == 64);

inline constexpr std::uint8_t kLeafFlag = 0x20;

// The four wheels' requests in wheel order, from the car as the chassis step leaves it; a
// wheel off the ground gives its kept values.
std::array<TyreEffect, 4> tyre_effect_requests(const Car& car);

} // namespace torv::sim::exact

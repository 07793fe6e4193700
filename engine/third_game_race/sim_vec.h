#pragma once

// The host vector the third game's race hands out: x and z span the ground, y is height.

namespace torv::sim {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

} // namespace torv::sim

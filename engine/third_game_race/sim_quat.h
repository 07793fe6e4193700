#pragma once

// The host rotation the third game's race hands out, w first; (1, 0, 0, 0) turns nothing.

namespace torv::sim {

struct Quat {
    float w = 1, x = 0, y = 0, z = 0;
};

} // namespace torv::sim

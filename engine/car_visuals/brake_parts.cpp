#include "engine/car_visuals/brake_parts.h"

#include <cmath>

namespace torv {

float brake_glow_fix(float glow, float scale) {
    const float v = glow * glow * scale * 128.0f;
    if (!(v > 0.0f)) return 0.0f;
    return std::trunc(std::fmin(v, 255.0f)) / 128.0f;
}

} // namespace torv

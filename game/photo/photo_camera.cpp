#include "game/photo/photo_camera.h"

#include <algorithm>

namespace kelv::photo {

float stick(int byte) {
    const int b = byte - 128;
    if (b >= 0)
        return std::clamp(static_cast<float>(b - 8) / 120.0f, 0.0f, 1.0f);
    return std::clamp(static_cast<float>(b + 8) / 120.0f, -1.0f, 0.0f);
}

} // namespace kelv::photo

#pragma once

// One bone of a model set's skeleton: the node of a motion's scene program that moves it, its
// slot in the skinning palette and its own matrix, which the palette applies before the node's.

#include "engine/render/render_math.h"

#include <cstdint>
#include <string>

namespace kelv::mdls {

struct Bone {
    std::string name;
    std::int32_t index = 0;
    torv::render::Mat4 matrix;
};

} // namespace kelv::mdls

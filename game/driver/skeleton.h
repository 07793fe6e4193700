#pragma once

// A driver figure's posture skeleton: 20 bones of 18 console floats each (position 0 to 2,
// rotation quaternion x, y, z, w 3 to 6, a third vector 7 to 9, two values 10 and 11, two
// further vectors 12 to 14 and 15 to 17), plus the bone matrices a figure is drawn with.
// Header only, so that libraries below the driver figures may carry skeletons.

#include "engine/base/ee_float.h"
#include "engine/render/render_math.h"

#include <array>
#include <cstddef>
#include <vector>

namespace kelv::race::posture {

inline constexpr std::size_t kSkeletonBones = 20;
inline constexpr std::size_t kBoneValues = 18;

struct Skeleton {
    using Bone = std::array<torv::ee::F, kBoneValues>;
    std::vector<torv::render::Mat4> bones; // one matrix per bone, as drawn
    std::array<Bone, kSkeletonBones> values{};
};

} // namespace kelv::race::posture

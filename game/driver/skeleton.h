#pragma once

// A driver figure's posture skeleton: 20 bones of 18 console floats each (pos, rot, rest,
// length, inv_length, left_joint, right_joint, in this order; value j of a bone is its j-th
// float in that order), plus the bone matrices a figure is drawn with. Header only, so that
// libraries below the driver figures may carry skeletons.

#include "engine/base/ee_float.h"
#include "engine/render/render_math.h"
#include "game/driver/posture_rotations.h"

#include <array>
#include <cstddef>
#include <vector>

namespace kelv::race::posture {

inline constexpr std::size_t kSkeletonBones = 20;
inline constexpr std::size_t kBoneValues = 18;

struct Bone {
    V3 pos;         // where the bone starts
    Quat rot;       // its turn from the rest pose
    V3 rest;        // start to end at rest
    F length{};     // |rest|
    F inv_length{}; // 1 / length, 0 for a zero length
    V3 left_joint;  // pelvis and scapula: offsets of their left and right children
    V3 right_joint;

    static constexpr std::size_t size() { return kBoneValues; }
    F& operator[](std::size_t j) { return *slot(*this, j); }
    const F& operator[](std::size_t j) const { return *slot(*this, j); }

private:
    template <class B>
    static auto slot(B& b, std::size_t j) -> decltype(&b.length) {
        switch (j) {
        case 0: return &b.pos.x;
        case 1: return &b.pos.y;
        case 2: return &b.pos.z;
        case 3: return &b.rot.x;
        case 4: return &b.rot.y;
        case 5: return &b.rot.z;
        case 6: return &b.rot.w;
        case 7: return &b.rest.x;
        case 8: return &b.rest.y;
        case 9: return &b.rest.z;
        case 10: return &b.length;
        case 11: return &b.inv_length;
        case 12: return &b.left_joint.x;
        case 13: return &b.left_joint.y;
        case 14: return &b.left_joint.z;
        case 15: return &b.right_joint.x;
        case 16: return &b.right_joint.y;
        default: return &b.right_joint.z;
        }
    }
};

struct Skeleton {
    std::vector<torv::render::Mat4> bones; // one matrix per bone, as drawn
    std::array<Bone, kSkeletonBones> values{};
};

} // namespace kelv::race::posture

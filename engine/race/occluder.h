#pragma once

// The line-of-sight test over a course's solid scenery: a bounding volume hierarchy over the
// triangles of the level-0 meshes, built once per course (binned surface-area splits, 16
// bins, up to depth 48, then median splits; leaves of at most 4 triangles; boxes widened by
// 0.001 on each side). Primitives with flag bit 0x40 or 0x02 (blended) cast no occlusion;
// triangles with an index past the mesh, a vertex number past its vertices or a corner that
// is not a finite number are skipped without a message.
//
// Threads: `add` and `build` on one thread; once built, `blocked` is const, allocates
// nothing and may run on any number of threads at once.

#include "engine/scene/scene.h"

#include <array>
#include <cstdint>
#include <vector>

namespace torv::race {

using Vec3 = std::array<float, 3>;

class Occluder {
public:
    // The first corner and the two edges to the others.
    struct Triangle {
        Vec3 p0{}, e1{}, e2{};
    };
    // `count` 0: an inner node whose children are `first` and `first` + 1; else a leaf
    // holding the triangles `first` to `first` + `count` - 1.
    struct Node {
        Vec3 min{}, max{};
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    static constexpr std::uint32_t kLeafTriangles = 4;
    static constexpr std::uint32_t kBins = 16;
    static constexpr std::uint32_t kSplitDepth = 48;
    static constexpr float kMargin = 0.001f;
    static constexpr float kNear = 0.05f;
    // Segment ends closer than this are one point.
    static constexpr float kSamePoint = 0.001f;
    // The walk's pending nodes: one per level of the path, and the tree is fewer than 128
    // levels deep for any triangle count a vector can hold.
    static constexpr std::size_t kStack = 128;

    // Appends the solid triangles of the meshes; `build` must run again to cover them.
    void add(const std::vector<torv::scene::Mesh>& meshes);
    // Rebuilds the nodes over every triangle added so far and reorders the triangles.
    void build();
    // True when a triangle crosses origin + t x direction for some 0.05 < t < limit; false
    // without nodes.
    bool blocked(const Vec3& origin, const Vec3& direction, float limit) const;
    // Whether the scenery hides `to` from `from`: `blocked` along the segment; false when the
    // points are within kSamePoint of each other or a value is not a finite number.
    bool blocked_between(const Vec3& from, const Vec3& to) const;

    const std::vector<Triangle>& triangles() const { return triangles_; }
    const std::vector<Node>& nodes() const { return nodes_; }

private:
    std::vector<Triangle> triangles_;
    std::vector<Node> nodes_;
};

} // namespace torv::race

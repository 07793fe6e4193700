#pragma once

// Model parts that change after building. AnimatedNodes: nodes whose program operands the
// container's animators drive; each frame the animators advance, the nodes run again with the
// animated operands and their meshes are assembled from geometry stored per distinct draw.
// MorphDraws: a car body's variant draws (branch switches, morph weights), assembled into one
// mesh for a car state. Neither is safe for concurrent use; `meshes` must not run beside
// `update` or `reset` of the same object.

#include "engine/scene/scene.h"
#include "engine/gs/vxm1.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace torv::vxm1 {

// Geometry in model space: vertices, their blend targets (one each, or none), indices from the
// part's first vertex, primitives whose first_index counts from the part's first index.
struct MeshPart {
    std::vector<scene::Vertex> vertices;
    std::vector<scene::Vertex> morph_vertices;
    std::vector<std::uint32_t> indices;
    std::vector<scene::Primitive> primitives;
};

// Appends the part blended by `fraction` towards its morph vertices and, when `transformed`,
// placed by `matrix`.
void append_part(scene::Mesh& mesh, const MeshPart& part, float fraction, const Matrix& matrix, bool transformed);

class AnimatedNodes {
public:
    using Part = MeshPart;

    std::shared_ptr<const std::vector<std::uint8_t>> data; // the bytes `vxm1` views
    Vxm1 vxm1;
    RunParams params;
    std::vector<std::uint32_t> nodes;
    std::vector<Vxm1::Animator> animators;
    std::vector<float> values;
    Overrides overrides;
    std::map<std::vector<std::uint32_t>, Part> parts;

    AnimatedNodes() = default;
    AnimatedNodes(const AnimatedNodes&) = delete;
    AnimatedNodes& operator=(const AnimatedNodes&) = delete;
    // The source is left empty.
    AnimatedNodes(AnimatedNodes&& other) noexcept;
    AnimatedNodes& operator=(AnimatedNodes&& other) noexcept;
    ~AnimatedNodes() = default;

    // Draws that differ only in matrix, morph fields, branches, program position or 24-bit
    // colour share a key.
    static std::vector<std::uint32_t> key(const Draw& draw);

    // Advances every animator by dt and writes its value under each of its targets. Values that
    // are not finite restart kind-7 weights at 0 and kind-5 chunk numbers at chunk 0.
    void update(float dt);
    void reset();
    // One mesh per animated node that gives a primitive; a node whose run fails gives none.
    std::vector<scene::Mesh> meshes() const;
    void rebase_textures(int offset);
};

class MorphDraws {
public:
    using Part = MeshPart;

    struct Entry {
        std::uint8_t selector = 0;       // the car's weight driving the parts; 0: none
        Branches branches = kNoBranches; // branch choices that must hold; -1: any
        float fraction = 0;              // blend fraction when selector is 0
        Matrix matrix = kIdentity;
        std::uint8_t transformed = 0;
        std::vector<Part> parts;         // one per morph frame, else one; never empty
    };

    std::vector<Entry> entries;
    std::int32_t lod = 0;

    // Zero or one mesh ("morph") for the car's branch choices and weights.
    std::vector<scene::Mesh> meshes(const CarCallback& car) const;
    std::vector<int> ids() const;
    std::vector<int> branch_ids() const;
    std::vector<int> textures() const;
    void map_textures(const std::vector<int>& map);
    void rebase_textures(int offset);
};

} // namespace torv::vxm1

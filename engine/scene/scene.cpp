#include "engine/scene/scene.h"

#include <utility>

namespace torv::scene {

Model& Model::operator=(Model&& other) noexcept {
    if (this == &other) return *this;
    name = std::exchange(other.name, {});
    meshes = std::exchange(other.meshes, {});
    textures = std::exchange(other.textures, {});
    bounds_min = other.bounds_min;
    bounds_max = other.bounds_max;
    return *this;
}

void Model::compute_bounds() {
    auto mesh = meshes.begin();
    while (mesh != meshes.end() && mesh->vertices.empty()) ++mesh;
    if (mesh == meshes.end()) return;
    // Local corners, so the loop keeps them in registers rather than reloading the members.
    std::array<float, 3> lo = mesh->vertices.front().position;
    std::array<float, 3> hi = lo;
    for (; mesh != meshes.end(); ++mesh) {
        for (const Vertex& v : mesh->vertices) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                // Comparisons with NaN are false, so such coordinates change nothing.
                const float c = v.position[axis];
                lo[axis] = c < lo[axis] ? c : lo[axis];
                hi[axis] = c > hi[axis] ? c : hi[axis];
            }
        }
    }
    bounds_min = lo;
    bounds_max = hi;
}

} // namespace torv::scene

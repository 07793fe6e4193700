/*
 * Moves a scene model from one object to another and works out the box that encloses the vertices
 * of all its meshes.
 */
#include "engine/course/scene.h"

#include <utility>

namespace torv::scene {

// The source is left with no name, meshes or textures, but keeps its bounds, which are only
// copied.
Model& Model::operator=(Model&& other) noexcept {
    if (this == &other) return *this;
    name = std::exchange(other.name, {});
    meshes = std::exchange(other.meshes, {});
    textures = std::exchange(other.textures, {});
    bounds_min = other.bounds_min;
    bounds_max = other.bounds_max;
    return *this;
}

// The first vertex sets both corners; a model without vertices keeps its old bounds.
void Model::compute_bounds() {
    bool first = true;
    for (const Mesh& mesh : meshes) {
        for (const Vertex& v : mesh.vertices) {
            if (first) {
                bounds_min = v.position;
                bounds_max = v.position;
                first = false;
                continue;
            }
            for (std::size_t axis = 0; axis < 3; ++axis) {
                // Comparisons with NaN are false, so such coordinates change nothing.
                if (v.position[axis] < bounds_min[axis]) bounds_min[axis] = v.position[axis];
                if (v.position[axis] > bounds_max[axis]) bounds_max[axis] = v.position[axis];
            }
        }
    }
}

} // namespace torv::scene

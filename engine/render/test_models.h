#pragma once

#include "engine/scene/scene.h"

#include <cstdint>
#include <string>

// Scene models built from code: the model viewer's ground grid, and the mesh builders with
// the three demonstration models of the engine layer. Pure functions; any thread.
namespace torv::render {

// One textured quad under the box, its line texture repeating every cell; the cell is the
// power of ten below half the box's largest side.
scene::Model make_ground_grid(const float min[3], const float max[3]);

void add_vertex(scene::Mesh& mesh, float px, float py, float pz, float nx, float ny, float nz, float u, float v,
                std::uint32_t color);
// A primitive over the indices from first to the end of the list; nothing when none are new.
void add_primitive(scene::Mesh& mesh, std::uint32_t first, int texture, std::uint32_t flags);

// A colour of 0 colours each vertex by its normal.
void append_sphere(scene::Mesh& mesh, float cx, float cy, float cz, float radius, int segments, int rings,
                   std::uint32_t color);
void append_box(scene::Mesh& mesh, float cx, float cy, float cz, float hx, float hy, float hz, std::uint32_t color);
// Facing +z at depth z; texture coordinates 0 to tiles with v running downwards.
void append_quad(scene::Mesh& mesh, float cx, float cy, float z, float width, float height, float tiles,
                 std::uint32_t color);
scene::Texture checker(const std::string& name, std::uint32_t size, std::uint32_t cells, std::uint32_t color_a,
                       std::uint32_t color_b, bool clamp);

// index modulo 3 (negative values wrap): materials, environment map with an unlit pyramid,
// spheres at three levels of detail.
scene::Model make_test_model(int index);
std::string test_model_name(int index);

} // namespace torv::render

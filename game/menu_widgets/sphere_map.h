#pragma once

// The reflection picture of the menus' car stage: for every point of a square picture, the
// colour of the stage seen from a point near the car along the direction a mirror sphere
// reflects there, by one ray per pixel against every triangle of the stage model.
//
// The work is size² × triangles ray tests: run it off the main thread. At most 65,536
// triangles are taken (later ones are skipped); a raised stop flag, checked once per row,
// ends the work at once and leaves the rows not reached black.
//
// Threads: any; the model is only read.

#include "engine/scene/scene.h"

#include <array>
#include <atomic>
#include <vector>

namespace kelv::menu {

inline constexpr std::size_t kMaxSphereTriangles = 65536;

using SphereBasis = std::array<std::array<float, 3>, 3>; // right, up, back of the picture

// The world direction of the picture point (u, v), both 0..1 (u right, v down); `inside`
// tells whether the point is on the map's disc.
std::array<float, 3> sphere_map_direction(float u, float v, const SphereBasis& basis, bool& inside);

// size × size red, green, blue triples (0..255), row after row from the top; black off the
// disc and where no triangle is hit. Empty for a size of 0 or below.
std::vector<std::array<float, 3>> sphere_map(const torv::scene::Model& model, const std::array<float, 3>& origin,
                                             const SphereBasis& basis, int size,
                                             const std::atomic<bool>* stop = nullptr);

} // namespace kelv::menu

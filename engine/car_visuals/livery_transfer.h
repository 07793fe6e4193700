#pragma once

// Carrying a livery from a car's first level of detail to its lower levels by geometry: each
// target triangle of levels 1 and up is rasterised in texture space at twice the texture's
// resolution, each sample takes the livery of the nearest level-0 source triangle that faces
// within 60 degrees and lies closer than 0.06, and the texture comes back at twice its size
// with the coverage as its livery mask. Meshes named "wheel_..." take no part on either side.
// Pure; any thread, on a target it alone holds.

#include "engine/scene/scene.h"

namespace torv::livery_transfer {

inline constexpr double kCell = 0.06;
// Source triangles whose cell box holds more cells than this are tried for every sample
// instead of being entered in each cell.
inline constexpr std::uint64_t kMaxCellsPerTriangle = 4096;

// The number of target textures changed; 0 when the source carries no livery mask.
int apply(scene::Model& target, const scene::Model& source);

} // namespace torv::livery_transfer

#pragma once

// Finds the windows of car bodies of the third game's format, whose models do not mark them:
// dark grey faces high on the body, faces at exactly their corners, and dark faces next to
// them get the glass bit. Only meshes named exactly "body" are examined. Texture statistics
// are computed at most once per texture and call. Pure function; any thread.

#include "engine/scene/scene.h"

#include <cstdint>

namespace torv {

inline constexpr std::uint32_t kGlassBit = 0x10000;

// Marks glass in place; a body's primitive and index lists may grow (a primitive can split
// into its far and its near triangles).
void mark_car_glass(scene::Model& model);

} // namespace torv

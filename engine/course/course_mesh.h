#pragma once

// Debug meshes of a course for inspection (the VXRW road coloured by triangle flags, flat
// ribbons along polylines) and the joining of built models. Every mesh built here is a
// default mesh with one primitive over all its indices (texture -1, flags 40), vertex normals
// (0, 1, 0) and texture coordinates (0, 0). Pure functions of their inputs.

#include "engine/course/road.h"
#include "engine/scene/scene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torv::course {

inline constexpr std::uint32_t kDebugPrimitiveFlags = 40;

// Moves the source's textures and meshes to the end of the destination's, moving the source's
// texture indices past the destination's textures (-1 stays). Name and bounds stay.
void append_model(scene::Model& destination, scene::Model&& source);

// The road's triangles, 0.05 above it, coloured by their flags word.
scene::Mesh make_road_mesh(const Road& road);
// The packed colour of a road triangle's flags word in the debug road mesh.
std::uint32_t road_flags_colour(std::uint32_t flags);

// A flat band of `width` along the points, `lift` above them.
scene::Mesh make_ribbon(const std::vector<Vec3>& points, float width, std::uint32_t colour, float lift, const std::string& name);

} // namespace torv::course

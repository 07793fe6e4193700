#pragma once

// The fourth game's course as one model for the viewers: its MDLS scenery parts converted in
// a fixed order (sections 1, 5, 27, 17, 22, 21), and debug meshes of its RNW4 road (triangles
// coloured by flags, walls and start places). Errors of the course file, the model-set
// conversion and the road pass out. Every mesh built here is a default
// mesh with one primitive over all its indices (texture -1, flags 40), vertex normals
// (0, 1, 0) and texture coordinates (0, 0). Pure functions of their inputs.

#include "engine/scene/scene.h"
#include "game/course/runway.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace torv::texture_pack {
class Pack;
}

namespace kelv::course {

// Packed RGBA, red lowest; a triangle's flags byte modulo 12 picks the road colour.
inline constexpr std::array<std::uint32_t, 12> kRoadPalette{0xFF808080u, 0xFF40B040u, 0xFF30A0E0u, 0xFF4060C0u,
                                                            0xFFC0A040u, 0xFF3030C0u, 0xFFC060C0u, 0xFF60C0C0u,
                                                            0xFF2080F0u, 0xFFA0A0A0u, 0xFF207020u, 0xFF8040A0u};
inline constexpr std::uint32_t kWallColour = 0xFF4040E0u;
inline constexpr std::uint32_t kStartMarkerColour = 0xFF40E0E0u;

// Parts of a course model (sections 1, 17, 22, 21, 27, 5 and the road 55), and two values
// handed to the model-set conversion's build options.
struct ModelOptions {
    bool world = false;
    bool after = false;
    bool far = false;
    bool sky = false;
    bool course_line = false;
    bool environment = false;
    bool road = false;
    std::uint8_t build_byte = 0;
    std::uint32_t build_word = 0;
    const torv::texture_pack::Pack* texture_pack = nullptr; // the pictures that replace textures
};

// "road": every triangle's own three vertices, 0.05 above the road.
torv::scene::Mesh make_road_mesh(const Runway& runway);
// "walls": a quad `height` high for each wall segment, and a 1.5 high marker 4 long from each
// start place along its heading.
torv::scene::Mesh make_wall_mesh(const Runway& runway, float height);

torv::scene::Model build_course_model(std::span<const std::uint8_t> bytes, const ModelOptions& options, const std::string& name);

} // namespace kelv::course

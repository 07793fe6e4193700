#pragma once

// The procedural tyre of cars of the third game's format. Wheel coordinates: x along the axle
// with the outer face toward -x, y up, z along the car; angles around the axle run from +z (0)
// toward +y. Pure functions; any thread.

#include "engine/scene/scene.h"

#include <cstdint>
#include <vector>

namespace torv {

inline constexpr std::uint32_t kTyreTwoSided = 0x2;     // TyreShape::flags: closed on both sides
inline constexpr std::uint32_t kTyreBlackFlags = 0x20;  // the untextured black inner surfaces
inline constexpr std::uint32_t kTyreBandFlags = 0x69;   // the translucent band

struct TyreShape {
    float radius = 0;
    float width = 0;
    float sidewall = 0;
    std::uint32_t flags = 0;
    float tread_count = 2;  // how often the tyre texture wraps around
    float specular_exponent = 8;
};

struct TyreDetail {
    int segments = 18;  // below 4 used as 3
    bool shoulders = true;
    bool back_faces = true;
    bool band = true;
    float inset = -0.004f;  // the outer face's offset along the axle
};

TyreDetail menu_tyre_detail();
// Level 0 (or negative) 18 segments, 1 twelve without band, 2 and above 8 plain.
TyreDetail race_tyre_detail(int level);

// Grey lit rubber: ambient 0.3, diffuse 0.15, specular 0.9, the given exponent.
scene::Material tyre_material(float specular_exponent);

// The mesh "tyre" (the textured primitive, then the black one), then the mesh "band" for a
// one-sided tyre whose detail asks for it. `texture` -1: untextured.
std::vector<scene::Mesh> build_tyre(const TyreShape& shape, const TyreDetail& detail, std::int32_t texture, bool mirrored,
                                    float phase);

} // namespace torv

#pragma once

// The light on a car at a place of the course: the course's lamps picked from the road under
// the car (lamp mode) or the sun's car lights scaled by the road's baked light (sun mode).
// Pure; any thread.

#include "engine/race/sun_params.h"
#include "engine/render/draw_item.h"
#include "game/course/runway.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::race {

struct CarLight {
    bool lit = false;       // the record carries lights
    bool lamp_mode = false; // lit by the course's lamps rather than by the sun lights
    std::array<float, 3> scales{1.0f, 1.0f, 1.0f}; // the road's light scale at the car (sun mode)
    float shade = 1.0f;     // darkness of the cast shadow (sun mode), 0 to 1
    torv::render::ItemLights lights; // count, ambient, directions, diffuse, specular
    // Per lamp used (lamp mode): cast direction x, 0, z, and strength.
    std::vector<std::array<float, 4>> shadow_casts;
};

// `top` is the height above which road is ignored when the runway is searched downward.
CarLight car_light(const course::Runway& runway, const torv::race::SunParams& sun, const torv::render::Vec3& position,
                   float top);

} // namespace kelv::race

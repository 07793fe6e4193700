#pragma once

// What the levels of detail of a car file's body hold, examined the way the car visual builds
// them: the draw program's first level switch at depth 0, whether the program draws the wheels
// itself, and per level its triangle count and the size of what it draws. For the developer
// tool's car-levels report; the game does not call it.
//
// Errors of the car file parser and the model builder (torv::FormatError) pass to the caller.
// Pure; any thread.

#include "game/race/visuals/car_visual_build.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::race {

struct BodyLods {
    struct Level {
        std::int32_t level = 0;
        std::int32_t triangles = 0;
        float size_x = 0;
        float size_y = 0;
        float size_z = 0;
        bool thin = false; // no triangle, or fewer than a tenth of level 0's
    };

    bool has_select = false;
    std::array<float, 3> centre{};
    float size = 0;
    std::int32_t branches = 0;
    bool wheels_in_body = false;
    std::vector<Level> level_stats;
    std::vector<car_build::Switch> selects; // every level switch, in program order
};

BodyLods body_lods(std::span<const std::uint8_t> car_file);

} // namespace kelv::race

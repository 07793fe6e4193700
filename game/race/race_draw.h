#pragma once

// The screen points of an online race's car labels.

#include "game/race/simulation.h"
#include "game/race/view_pose.h"

#include <SDL3/SDL.h>

#include <cstdint>

namespace kelv::race {

// An online race's car label: the car, its screen point, depth and whether it shows.
struct CarLabel {
    std::size_t car = 0;
    float x = 0;
    float y = 0;
    float depth = 0;
    bool visible = false;
};
// The label of a car at `position` for the pose drawn into the rectangle: visible more than a
// metre in front and within the view (1.05 of its width), else at (0, 0).
CarLabel car_label(std::size_t car, const CarState::V3& position, const ViewPose& pose, const SDL_FRect& rect);

} // namespace kelv::race

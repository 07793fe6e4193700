#pragma once

// Drawing a race between two fixed steps: car states and view poses blended by the drawing's
// fraction of a step, and the screen points of an online race's car labels.

#include "game/race/simulation.h"
#include "game/race/view_pose.h"

#include <SDL3/SDL.h>

#include <cstdint>

namespace kelv::race {

// The state a fraction f of the way from a to b: places, axes, speeds, pedals and wheel places
// blended; counters, gear and flags taken from b. f of 1 or more (or NaN) gives b.
CarState blend_states(const CarState& a, const CarState& b, float f);
// The pose a fraction f of the way from a to b: the eye, the view's axes and the field of view
// blended (`order` the blend's kind, 3 for the race view); flags from b. f of 1 or more gives b.
ViewPose blend_poses(const ViewPose& a, const ViewPose& b, float f, int order);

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

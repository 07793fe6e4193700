#pragma once

// The screen points of an online race's car labels, the race view's picture grade and the
// music-cut director's effect strength.

#include "game/net/online_race_ui.h"
#include "game/race/flow/dive_director.h"
#include "game/race/flow/picture_settings.h"
#include "game/race/flow/start_camera.h"
#include "game/race/visuals/view_pose.h"
#include "game/race/world/race_world.h"
#include "game/sim/state/simulation.h"

#include <SDL3/SDL.h>

#include <cstdint>

namespace kelv::race {

// An online race's car label: the car, its screen point, depth and whether it shows.
using CarLabel = net::CarLabel;
// The label of a car at `position` for the pose drawn into the rectangle: visible more than a
// metre in front and within the view (1.05 of its width), else at (0, 0).
CarLabel car_label(std::size_t car, const CarState::V3& position, const ViewPose& pose, const SDL_FRect& rect);

// The picture settings' grade, or the course's own correction (both switches set) with an
// out_max of 235, switched on.
PostGrade race_grade(const PictureSettings& settings, const RaceWorld::CourseCorrection& course);
// The music-cut effect strength, at most 0.8: the pull of a round or above shot when above 0,
// else the trail.
float dive_strength(ShotKind kind, float trail, float pull);

} // namespace kelv::race

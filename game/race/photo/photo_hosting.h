#pragma once

// The geometry the race screen answers the in-race photo pause with, over one car's box
// (minimum x, y, z then maximum x, y, z, body coordinates) and body matrix: the focus
// distance along a view, where an obstacle cuts a camera's way short, whether an eye is
// inside the car, the car's frame on the screen, the car's movement over one frame, and the
// replay script's roadside places near the car.
//
// An occluder without nodes blocks nothing. Pure; any thread.

#include "engine/race/occluder.h"
#include "engine/render/render_math.h"
#include "game/race/photo/photo_shots.h"
#include "game/race/flow/replay_script.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace kelv::race {

using PhotoBox = std::array<float, 6>;

inline constexpr float kPhotoFocusFar = 500.0f;
inline constexpr std::size_t kPhotoMaxSpots = 63;

// Metres from the eye along the view's look direction to the car's box (at least 0.1), or to
// the first obstacle (at most kPhotoFocusFar) when the look misses the car.
float photo_focus_at(const torv::race::Occluder* occluder, const PhotoBox& box, const torv::render::Mat4& body,
                     const torv::render::Vec3& eye, const torv::render::Mat4& view);
// `to`, or the point 0.15 m short of the first obstacle between the two points.
torv::render::Vec3 photo_sight(const torv::race::Occluder* occluder, const torv::render::Vec3& from,
                               const torv::render::Vec3& to);
// True when the point lies in the car's box widened by `margin` (down to the ground below it).
bool photo_eye_blocked(const PhotoBox& box, const torv::render::Mat4& body, const torv::render::Vec3& point,
                       float margin);
// The car's screen rectangle (centre x, y, minimum x, y, maximum x, y, each in [-1, 1]) in the
// view scaled by sx and sy; none when it is off the screen. Corners behind the camera push the
// rectangle to the screen edge on their side.
std::optional<std::array<float, 6>> photo_car_frame(const PhotoBox& box, const torv::render::Mat4& body,
                                                    const torv::render::Mat4& view, float sx, float sy);
// The roadside places of the script whose range holds the script distance d, or d - period or
// d + period when the period is positive; script order, at most kPhotoMaxSpots.
std::vector<photo::RoadsideSpot> photo_spots(const ReplayScript& script, float d, float period);

} // namespace kelv::race

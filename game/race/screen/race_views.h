#pragma once

// Helpers of the race's views (the members are the race's, race_run.h): the view cycles, the
// lens conversion and the lens log's period.

#include "game/course/runway.h"
#include "game/race/visuals/view_pose.h"
#include "game/sim/state/simulation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv {

class RaceWorld;

// The view button's cycle: 0, 1, 6; with all views 0, 100, 5, 1, 101, 6, then -1 when the
// course has replay shots.
std::vector<std::int32_t> view_cycle(bool all_views, bool shots);
// A field of view (radians) converted by k: 2·atan(tan(fov / 2)·k), host floats.
float convert_fov(float fov, float k);
// The lens of every camera but the drive camera: by 10/7 on a Forelap test course; else,
// unless the near distance is fixed, near = 0.07002083 / max(tan(fov / 2), 0.0001), then
// converted by 1.4556166.
void adjust_lens(race::ViewPose& pose, bool forelap);
// KELV_LENS_LOG's period: a whole positive number, else 0 (nothing logged).
std::uint64_t lens_log_period(const char* text);
// The listener's kind (0 cockpit, 1 chase, 2 outside): 0 for a cockpit pose; else, while the
// start camera runs or a replay plays, 2; else 1 for view kinds 1 and 101 and 2 for the others.
int listener_kind(bool cockpit, bool start_or_replay, std::int32_t view);
// A car's drawn body matrix (a translation to its position without a visual) and its camera
// mounts (none without a visual).
torv::render::Mat4 body_of(const RaceWorld& world, std::size_t car, const race::CarState& state);
std::span<const race::CameraMount> mounts_of(const RaceWorld& world, std::size_t car);
// Where the start cameras stand: the course's first start place with its height put on the
// ground from 50 above it; the zero place without one.
course::Runway::Place first_start_place(const course::Runway& runway);
// Where a car is `seconds` after the shown frame in the kept frames: frame `frame_index` +
// trunc(max(seconds, 0) × 60); none past the last frame or the frame's cars.
std::optional<torv::render::Vec3> frame_position(std::span<const std::vector<race::CarState>> frames,
                                                 std::size_t frame_index, std::size_t car, float seconds);

} // namespace kelv

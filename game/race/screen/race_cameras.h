/*
 * Holds the state of the race's cameras and decides nothing itself except how a dissolve is
 * counted. Race, a friend, works on the private fields directly, while others go through the edit
 * and set functions. Several fields come in pairs, the current value and the one of the step
 * before, and Race::render swaps the pairs to compute the earlier pose and blend from it. A
 * dissolve is handed over through a pending flag that the drawing clears.
 */
#pragma once

// The race's camera set: the drive, replay, scenic and start cameras with the course's shot
// lists, the dissolve between shots, the failed-test and Forelap finish orbits, the shown pose
// and the copies of the step before that the drawing blends from. The race steps it.
//
// Threads: the main thread only.

#include "game/sim/state/simulation.h"
#include "game/race/flow/camera_motion.h"
#include "game/race/flow/drive_camera.h"
#include "game/race/flow/forelap_cameras.h"
#include "game/race/flow/replay_camera.h"
#include "game/race/flow/replay_script.h"
#include "game/race/flow/start_camera.h"
#include "game/race/visuals/view_pose.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

class RaceCameras {
public:
    const race::DriveCamera& drive_camera() const { return drive_camera_; }
    const race::ReplayScript& replay_script() const { return replay_script_; }
    const race::ReplayCamera& replay_camera() const { return replay_camera_; }
    const race::ViewPose& view_pose() const { return view_pose_; }
    bool view_shown() const { return view_shown_; }
    bool view_cut() const { return view_cut_; }
    bool dissolve_pending() const { return dissolve_pending_; }
    std::int32_t dissolve_steps() const { return dissolve_steps_; }
    std::int32_t dissolve_left() const { return dissolve_left_; }
    float orbit_degrees() const { return orbit_degrees_; }
    float orbit_degrees_before() const { return orbit_degrees_before_; }
    const race::StartCamera& start_camera() const { return start_camera_; }
    const race::ForelapFinishCamera& forelap_finish_camera() const { return forelap_finish_camera_; }
    const race::ScenicCamera& scenic_camera() const { return scenic_camera_; }
    const std::vector<race::CarState>& cars_before() const { return cars_before_; }
    const std::optional<std::int32_t>& view_saved() const { return view_saved_; }
    const std::optional<std::int32_t>& view_pending() const { return view_pending_; }
    bool opening_shots() const { return opening_shots_; }
    // Tests and the race screen set these.
    std::vector<race::CarState>& edit_cars_before() { return cars_before_; }
    void set_cars_before(std::vector<race::CarState> value) { cars_before_ = std::move(value); }
    void set_dissolve_left(std::int32_t value) { dissolve_left_ = value; }
    void set_dissolve_pending(bool value) { dissolve_pending_ = value; }
    void set_dissolve_steps(std::int32_t value) { dissolve_steps_ = value; }
    race::DriveCamera& edit_drive_camera() { return drive_camera_; }
    // Moving the current camera leaves this copy alone, so the next smoothed frame glides from the
    // old place to the new one. To jump without a glide, set this copy as well or mark the view as
    // cut.
    race::DriveCamera& edit_drive_camera_before() { return drive_camera_before_; }
    void set_drive_camera_before(race::DriveCamera value) { drive_camera_before_ = std::move(value); }
    race::ForelapFinishCamera& edit_forelap_finish_camera() { return forelap_finish_camera_; }
    void set_orbit_degrees(float value) { orbit_degrees_ = value; }
    race::ReplayCamera& edit_replay_camera() { return replay_camera_; }
    void set_replay_camera(race::ReplayCamera value) { replay_camera_ = std::move(value); }
    race::ReplayScript& edit_replay_script() { return replay_script_; }
    void set_replay_script(race::ReplayScript value) { replay_script_ = std::move(value); }
    race::ScenicCamera& edit_scenic_camera() { return scenic_camera_; }
    race::ReplayScript& edit_scenic_script() { return scenic_script_; }
    race::StartCamera& edit_start_camera() { return start_camera_; }
    race::StartCamera& edit_start_camera_before() { return start_camera_before_; }
    void set_start_camera_before(race::StartCamera value) { start_camera_before_ = std::move(value); }
    void set_tv_steps(std::uint64_t value) { tv_steps_ = value; }
    void set_view_cut(bool value) { view_cut_ = value; }
    void set_view_pending(std::optional<std::int32_t> value) { view_pending_ = std::move(value); }
    race::ViewPose& edit_view_pose() { return view_pose_; }
    void set_view_pose(race::ViewPose value) { view_pose_ = std::move(value); }
    void set_view_shown(bool value) { view_shown_ = value; }
    void set_view_shown_before(bool value) { view_shown_before_ = value; }

private:
    // Race's stepping and drawing touch the fields without the setters, so a rule added to a
    // setter does not reach them.
    friend class Race;
    // A dissolve of n steps (at most INT32_MAX), pending until the drawing takes it.
    void start_dissolve(long n) {
        // Length and remaining steps start equal, so the first drawn share is 1. The cap comes
        // before the cast because a long may be wider than 32 bits.
        dissolve_pending_ = true;
        dissolve_steps_ = dissolve_left_ = static_cast<std::int32_t>(std::min<long>(n, INT32_MAX));
    }
    // One step of a running dissolve; its length goes with its end.
    void count_dissolve() {
        // A pending dissolve does not count, so steps run before the next drawing take nothing
        // from it. Example: start_dissolve(2) stays at 2 until drawn with share 1, the next step
        // leaves 1 of 2 (share 0.5), and the one after leaves 0 and clears the length.
        if (dissolve_left_ > 0 && !dissolve_pending_) --dissolve_left_;
        if (dissolve_left_ == 0) dissolve_steps_ = 0;
    }
    // No dissolve pending or running.
    void end_dissolve() {
        // The pending flag must go too, or the next drawing would still report a transition start
        // to the world.
        dissolve_pending_ = false;
        dissolve_steps_ = dissolve_left_ = 0;
    }
    race::DriveCamera drive_camera_;
    // Together with the other fields ending in "before_", this must describe one and the same
    // step, since the drawing swaps them in as a set.
    race::DriveCamera drive_camera_before_;
    race::ReplayScript replay_script_;
    race::ReplayCamera replay_camera_;
    race::ViewPose view_pose_;
    race::ViewPose view_pose_before_;
    bool view_shown_ = false;
    bool view_shown_before_ = false;
    // Stops the blending of the pose for a frame; the cars are still smoothed.
    bool view_cut_ = false;
    bool dissolve_pending_ = false;
    // Full length, the divisor of the transition share. Above 0 it also makes the drawing use the
    // replay effect view, so it has to return to 0 when the dissolve ends.
    std::int32_t dissolve_steps_ = 0;
    std::int32_t dissolve_left_ = 0;
    float orbit_degrees_ = 0;
    float orbit_degrees_before_ = 0;
    race::CameraMotion start_clips_;
    race::CameraMotion start_clips_more_;
    std::array<race::ReplayScript, 2> start_scripts_;
    race::StartCamera start_camera_;
    race::StartCamera start_camera_before_;
    race::ForelapFinishCamera forelap_finish_camera_;
    race::ReplayScript scenic_script_;
    race::ScenicCamera scenic_camera_;
    // Blended with the current states by index, so a size that differs from the current car count
    // turns smoothing off for that frame.
    std::vector<race::CarState> cars_before_;
    std::optional<std::int32_t> view_saved_;
    std::optional<std::int32_t> view_pending_;
    std::uint64_t tv_steps_ = 0;
    // Set by the drawing while it asks for the previous step's pose.
    bool previous_step_ = false;
    // Handed to the start message as its opening-shot input.
    bool opening_shots_ = false;
};

} // namespace kelv

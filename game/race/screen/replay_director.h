/*
 * Holds the state of a replay's view between frames and has no logic of its own. The race screen
 * and tests write through the setters and edit_ references, while Race, as a friend, works on the
 * fields directly. The setters are plain stores: none checks its value or updates a related field,
 * so fields that belong together have to be set together by the caller.
 */
#pragma once

// What a replay's view keeps: the replay view and its pad, the captions and seconds, the
// music clock and song markers, the dive director with its clock, and the car shown.
//
// Threads: the main thread only.

#include "game/race/flow/dive_clock.h"
#include "game/race/flow/dive_director.h"
#include "game/race/flow/replay_view.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

class ReplayDirector {
public:
    const race::ReplayView& replay_view() const { return replay_view_; }
    std::int32_t replay_view_mode() const { return replay_view_mode_; }
    const race::ReplayPad& replay_pad() const { return replay_pad_; }
    bool all_views() const { return all_views_; }
    const std::string& caption() const { return caption_; }
    float caption_age() const { return caption_age_; }
    float replay_seconds() const { return replay_seconds_; }
    float music_time() const { return music_time_; }
    float music_time_before() const { return music_time_before_; }
    bool music_off() const { return music_off_; }
    float music_length() const { return music_length_; }
    bool cut_request() const { return cut_request_; }
    const race::DiveDirector& dive_director() const { return dive_director_; }
    const race::DiveClock& dive_clock() const { return dive_clock_; }
    bool dive_tried() const { return dive_tried_; }
    std::uint32_t dive_seed() const { return dive_seed_; }
    std::size_t focus_car() const { return focus_car_; }
    // Tests and the race screen set these.
    void set_all_views(bool value) { all_views_ = value; }
    // Leaves caption_age_ as it was, so a caller that puts up a new text also sets its age.
    void set_caption(std::string value) { caption_ = std::move(value); }
    void set_caption_age(float value) { caption_age_ = value; }
    race::DiveDirector& edit_dive_director() { return dive_director_; }
    // There is no getter for this flag; outside the class only Race can read it.
    void set_dive_loaded(bool value) { dive_loaded_ = value; }
    void set_dive_tried(bool value) { dive_tried_ = value; }
    // The index is stored without a range check, so the caller keeps it below the number of cars.
    void set_focus_car(std::size_t value) { focus_car_ = value; }
    void set_music_length(float value) { music_length_ = value; }
    void set_music_off(bool value) { music_off_ = value; }
    // Does not move music_time_before_, so after a jump the two times can lie any distance apart.
    void set_music_time(float value) { music_time_ = value; }
    race::ReplayPad& edit_replay_pad() { return replay_pad_; }
    void set_replay_pad(race::ReplayPad value) { replay_pad_ = std::move(value); }
    void set_replay_seconds(float value) { replay_seconds_ = value; }
    race::ReplayView& edit_replay_view() { return replay_view_; }
    void set_replay_view_mode(std::int32_t value) { replay_view_mode_ = value; }

private:
    friend class Race;
    race::ReplayView replay_view_;
    // frame_settings gives 2 for the "DIVE" replay mode and otherwise 1 minus the replay display
    // flag: 0 with the display on, 1 with it off. The starting value equals the display being off.
    std::int32_t replay_view_mode_ = 1;
    race::ReplayPad replay_pad_;
    bool all_views_ = false;
    std::string caption_;
    // Starts at -1, which keeps the state before any caption apart from an age of 0.
    float caption_age_ = -1;
    float replay_seconds_ = 0;
    std::string song_name_;
    float music_time_ = 0;
    float music_time_before_ = 0;
    bool music_off_ = false;
    float music_length_ = 0;
    race::MusicMarkers song_markers_;
    // Has a getter but no setter, as do music_time_before_, dive_clock_ and dive_seed_: these
    // change only through Race.
    bool cut_request_ = false;
    race::DiveDirector dive_director_;
    race::DiveClock dive_clock_;
    bool dive_tried_ = false;
    bool dive_loaded_ = false;
    std::uint32_t dive_seed_ = 0;
    std::size_t focus_car_ = 0;
};

} // namespace kelv

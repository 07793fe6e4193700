/*
 * Collects what a run produces for its result board and displays. Race fills the fields directly
 * as a friend, and other code reads them through the getters or changes them through the setters
 * and edit_ references. Two private methods put part of the state back at a run's start, one for
 * splits and one for the result; fields that neither names keep their values from the run before.
 * In many fields -1 stands for "none yet", because 0 is a usable time, count or car index.
 */
#pragma once

// The result board of a run with its records: the board, the test's result, the top speed,
// lap and split leaders, split points and gaps, the wrong-way flag, the g meter and the pit
// marks seen, the distance run and the board's lap words.
//
// Threads: the main thread only.

#include "game/sim/state/simulation.h"
#include "game/race/flow/result_board.h"
#include "game/race/flow/split_rules.h"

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

class RunResults {
public:
    // A default Leader reads as car 0 with time 0, not as "nobody". The leader maps show absence
    // by a missing key, so look up with find: operator[] would insert such an entry.
    struct Leader {
        std::int64_t time = 0;
        std::int64_t car = 0;
    };

    const race::ResultBoard& board() const { return board_; }
    std::int64_t result_ms() const { return result_ms_; }
    const std::string& result_note() const { return result_note_; }
    std::int64_t top_speed_bits() const { return top_speed_bits_; }
    std::int32_t since_end() const { return since_end_; }
    std::int32_t split_since() const { return split_since_; }
    std::int32_t focus_since() const { return focus_since_; }
    std::int64_t lap_gap_ms() const { return lap_gap_ms_; }
    std::int32_t lap_gap_car() const { return lap_gap_car_; }
    const race::SplitLists& splits() const { return splits_; }
    const std::vector<float>& split_points() const { return split_points_; }
    const std::vector<float>& split_last() const { return split_last_; }
    const std::vector<std::uint32_t>& laps_seen() const { return laps_seen_; }
    float g_meter() const { return g_meter_; }
    const std::map<std::int32_t, Leader>& lap_leaders() const { return lap_leaders_; }
    // The map sorts by the first number of the key, then by the second.
    const std::map<std::pair<std::int32_t, std::int32_t>, Leader>& split_leaders() const { return split_leaders_; }
    std::int32_t shown_laps() const { return shown_laps_; }
    float distance_run() const { return distance_run_; }
    bool wrong_way() const { return wrong_way_; }
    const std::string& lap_label() const { return lap_label_; }
    const std::string& laps_label() const { return laps_label_; }
    // Tests and the race screen set these.
    std::map<std::int32_t, Leader>& edit_lap_leaders() { return lap_leaders_; }
    race::ResultBoard& edit_board() { return board_; }
    void set_focus_since(std::int32_t value) { focus_since_ = value; }
    void set_lap_gap_car(std::int32_t value) { lap_gap_car_ = value; }
    void set_lap_gap_ms(std::int64_t value) { lap_gap_ms_ = value; }
    void set_lap_label(std::string value) { lap_label_ = std::move(value); }
    void set_laps_label(std::string value) { laps_label_ = std::move(value); }
    // This mark, the pit stage and the split gap, lap and point values have setters but no
    // getters, so they are read back only inside the class or by Race.
    void set_pit_mark_seen(std::int32_t value) { pit_mark_seen_ = value; }
    void set_pit_stage_seen(std::int32_t value) { pit_stage_seen_ = value; }
    void set_result_ms(std::int64_t value) { result_ms_ = value; }
    std::string& edit_result_note() { return result_note_; }
    void set_result_note(std::string value) { result_note_ = std::move(value); }
    void set_since_end(std::int32_t value) { since_end_ = value; }
    void set_split_gap_car(std::int32_t value) { split_gap_car_ = value; }
    void set_split_gap_ms(std::int64_t value) { split_gap_ms_ = value; }
    void set_split_lap_ms(std::int64_t value) { split_lap_ms_ = value; }
    void set_split_point(std::int32_t value) { split_point_ = value; }
    // Adding or removing points here does not resize splits_; the lists take their new size at the
    // next begin_splits.
    std::vector<float>& edit_split_points() { return split_points_; }
    race::SplitLists& edit_splits() { return splits_; }
    void set_split_points(std::vector<float> value) { split_points_ = std::move(value); }
    void set_split_since(std::int32_t value) { split_since_ = value; }

private:
    friend class Race;
    // The run start's split part: no split points passed, the lists sized to the points.
    void begin_splits() {
        // split_points_ itself is kept, and must already hold the coming run's points, because the
        // lists are sized from it below.
        split_last_.clear();
        split_since_ = -1;
        // One more than the points: 3 points give 4, and a course without points still gives 1.
        splits_.reset(static_cast<int>(split_points_.size()) + 1);
        laps_seen_.clear();
        lap_gap_ms_ = 0;
        // Only the lap gap is cleared here. The split gap, split_point_, split_progress_ and both
        // leader maps stay as they were, so a caller that needs them fresh clears them itself.
        lap_gap_car_ = -1;
    }
    // The run start's result part: no distance, end, result or top speed.
    void begin_result() {
        // Touches neither the board nor the g meter, the wrong-way flag or focus_since_.
        distance_run_ = 0;
        since_end_ = -1;
        // A result of 0 ms would read as a time, so -1 marks a run without one.
        result_ms_ = -1;
        result_note_.clear();
        top_speed_bits_ = 0;
    }
    race::ResultBoard board_;
    std::int64_t result_ms_ = -1;
    std::string result_note_;
    std::int64_t top_speed_bits_ = 0;
    std::int32_t since_end_ = -1;
    std::int32_t split_since_ = -1;
    std::int32_t focus_since_ = -1;
    std::int64_t lap_gap_ms_ = 0;
    std::int32_t lap_gap_car_ = -1;
    std::int32_t split_gap_car_ = -1;
    race::SplitLists splits_;
    std::vector<float> split_points_;
    std::vector<float> split_last_;
    std::vector<std::uint32_t> laps_seen_;
    float g_meter_ = 0;
    // Neither this nor split_progress_ has an accessor, so their values stay between this class
    // and Race. Neither begin method resets them.
    race::CarState::V3 velocity_before_{};
    std::map<std::int32_t, Leader> lap_leaders_;
    std::map<std::pair<std::int32_t, std::int32_t>, Leader> split_leaders_;
    std::int32_t shown_laps_ = 0;
    std::int32_t split_point_ = -1;
    std::int64_t split_lap_ms_ = 0;
    std::int64_t split_gap_ms_ = 0;
    std::vector<std::pair<float, std::int32_t>> split_progress_;
    std::int32_t pit_mark_seen_ = 0;
    std::int32_t pit_stage_seen_ = 0;
    float distance_run_ = 0;
    bool wrong_way_ = false;
    // These words stand until set_lap_label and set_laps_label replace them, and a new run does
    // not bring them back.
    std::string lap_label_ = "Lap";
    std::string laps_label_ = "Laps";
};

} // namespace kelv
